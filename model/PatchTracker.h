// The bank and patch in effect on a track at a tick, asked again and again for rising ticks: each
// search goes back only through the events the one before had not looked at.
#pragma once

#include "platform/win/Types.h"

class CEvent;

// A time-ordered view of a track's events.
struct IPatchEventIndex {
    virtual LONG Count() const = 0;
    virtual const CEvent* At(LONG position) const = 0;
    // The first position after every event at or before the tick (the count when none).
    virtual LONG FirstAfter(LONG tick) const = 0;

protected:
    ~IPatchEventIndex() = default;
};

class CPatchTracker {
public:
    void Init() { *this = CPatchTracker(); }
    // The next query starts a new walk.
    void Reset() {
        m_reset = TRUE;
        m_found = FALSE;
    }
    // trackBank and trackPatch are the track's own settings, in effect before any patch change.
    void Update(LONG trackBank, LONG trackPatch, const IPatchEventIndex& index, LONG tick);
    LONG GetBank() const { return m_bank; }
    LONG GetPatch() const { return m_patch; }

private:
    BOOL m_reset = TRUE;
    BOOL m_found = FALSE;
    LONG m_lastIndex = 0;
    LONG m_lastTick = 0;
    LONG m_bank = 0;
    LONG m_patch = 0;
};
