// A time kept together with its conversion into the other time form, each recomputed only when
// marked stale. The containers cache their absolute origin, start and end in these.
#pragma once

#include "model/XTime.h"

class CCachedTime {
public:
    enum { kSeconds = 0, kMusical = 1 };

    // value = ticks (whole) on the converter, other = 0 on the converter, both stale.
    CCachedTime(ITimeConvert* converter, LONG ticks);

    // The value is fresh from now on; its conversion is not.
    void Assign(const CXTime& t);
    // The value in domain 1 (musical) or any other (seconds).
    const CXTime& Get(int domain);
    const CXTime& GetValue() const { return value; }

    void SetConverter(ITimeConvert* converter);
    void Invalidate() { dirty = otherDirty = 1; }
    BOOL IsDirty() const { return dirty ? TRUE : FALSE; }

    CXTime value;
    BYTE dirty;
    BYTE otherDirty;
    CXTime other;
};
