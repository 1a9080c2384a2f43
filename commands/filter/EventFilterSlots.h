// The program's three event filters: which kinds of event take part and, per value, a range the
// value must lie in (or outside of). Slot 0 serves Select by Filter, slot 1 the search and the
// source range of Interpolate, slot 2 Interpolate's target range. The slots live for the life of
// the program; nothing saves them. Interface thread only.
#pragma once

#include "platform/win/Types.h"

class CEvent;
class CMeterMap;
class CTrkEvtSelection;

// The kinds, in the order of the include flags.
enum : int { kFilterNote = 0, kFilterKeyAft, kFilterControl, kFilterPatch, kFilterChanAft, kFilterWheel,
             kFilterSysxBank, kFilterSysxData, kFilterText, kFilterLyric, kFilterAudio, kFilterMci,
             kFilterExpression, kFilterChord, kFilterHairpin, kFilterShape, kFilterRpn, kFilterNrpn, kFilterKinds };
// The ranges.
enum : int { kRangeKey = 0, kRangeVelocity, kRangeDuration, kRangeAftKey, kRangeAftPressure, kRangeCtrlNumber,
             kRangeCtrlValue, kRangePatch, kRangeChanPressure, kRangeWheel, kRangeChannel, kRangeBeat, kRangeTick,
             kRangeBank, kRangeRpnNumber, kRangeRpnValue, kRangeNrpnNumber, kRangeNrpnValue, kFilterRanges };

struct EventFilterRange {
    DWORD low = 0;
    DWORD high = 127;
    BOOL outside = FALSE;
};

struct EventFilterSlot {
    BOOL include[kFilterKinds] = {};
    EventFilterRange ranges[kFilterRanges];
};

// The slot's record (0..2); null for another slot.
EventFilterSlot* GetEventFilterSlot(int slot);
// One slot (all three with -1) back to its defaults; mode sets every include flag unless it is -1.
// meters: the active project's, for the beat range (null: 1..127 beats and ticks 0..127).
BOOL ResetEventFilterSlots(int slot, int mode, const CMeterMap* meters);
// Whether the event passes the slot (its time through the meters for the beat and tick ranges);
// a slot outside 0..2 passes every event.
BOOL EventPassesFilter(int slot, const CEvent& event, const CMeterMap* meters);
// The event's values mapped from slot 1's ranges onto slot 2's.
void InterpolateEvent(CEvent* event);
// Slot 1's include flags of the eight channel kinds (note, key aftertouch, controller, patch,
// channel aftertouch, wheel, RPN, NRPN) into slot 2: the target takes the kinds of the source.
void CopyFilterFields();
// Every selected event that fails slot 0 is deselected; the count deselected.
LONG DeselectFailingEvents(CTrkEvtSelection* selection, const CMeterMap* meters);
