// The name of a drum map row as text: the row holds it in a fixed buffer, not always ended.
#pragma once

#include "midiplugins/DrumMap.h"
#include "platform/mfc/String.h"

inline CString DrumMapEntryName(const DrumMapEntry& entry) {
    int n = 0;
    while (n < 32 && entry.name[n]) ++n;
    return CString(entry.name, n);
}
