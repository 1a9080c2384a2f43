/*
 * Keeps three filter slots in module state and uses them to test an event against a slot, to move
 * an event's values from slot 1's ranges to slot 2's, and to deselect what fails slot 0. The entry
 * points fill the slots with defaults on first use, so no start-up call is needed. A test checks a
 * channel event's channel and position first, then the flag and ranges of its kind. Mapping
 * ignores the include flags and leaves it to the caller to filter first.
 */
#include "commands/filter/EventFilterSlots.h"

#include <algorithm>

#include "commands/selection/EvtSel.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/MeterMap.h"
#include "model/Stream.h"
#include "model/XTime.h"

namespace {

EventFilterSlot g_slots[3];
bool g_reset = false;

// The ranges start from the plain 0 to 127 and the wider values are then opened up one by one. A
// mode of -1 keeps the include flags, 0 clears them and another value sets them.
void ResetSlot(EventFilterSlot* s, int mode, const CMeterMap* meters) {
    for (EventFilterRange& r : s->ranges) r = EventFilterRange{};
    if (mode != -1)
        for (BOOL& include : s->include) include = mode ? TRUE : FALSE;
    s->ranges[kRangeDuration].high = 0x7FFFFFFF;
    s->ranges[kRangeWheel].high = 16383;
    s->ranges[kRangeChannel].high = 15;
    s->ranges[kRangeBank].high = 16384;
    for (int r : {kRangeRpnNumber, kRangeRpnValue, kRangeNrpnNumber, kRangeNrpnValue}) s->ranges[r].high = 16383;
    if (meters) {
        // The beat range reaches the longest measure of the project: with meters of 4 and 7 beats
        // it becomes 1 to 7. Starting at 1 keeps the range valid for an empty meter map.
        LONG numerator = 1;
        for (LONG i = 0; i < meters->GetCount(); ++i)
            if (const MeterEntry* e = meters->GetEntry(i)) numerator = std::max(numerator, e->beats);
        s->ranges[kRangeBeat] = {1, static_cast<DWORD>(numerator), FALSE};
        s->ranges[kRangeTick] = {0, 3839, FALSE};
    }
}

// The fill happens once, so later calls keep what has been written into a slot since.
void EnsureSlots() {
    if (g_reset) return;
    g_reset = true;
    for (EventFilterSlot& s : g_slots) ResetSlot(&s, 1, nullptr);
}

// The bounds may come in either order. A negative value cast to DWORD turns into a huge one, so it
// lies outside an ordinary range such as 0 to 127.
BOOL InRange(const EventFilterRange& r, DWORD v) {
    const DWORD lo = std::min(r.low, r.high), hi = std::max(r.low, r.high);
    const BOOL inside = v >= lo && v <= hi;
    return r.outside ? !inside : inside;
}

// The key's range without the spelling bits; a low bound with bit 7 set is a pitch class.
BOOL KeyMatches(const EventFilterRange& r, int key) {
    const DWORD low = r.low & 0xFF, high = r.high & 0xFF;
    // A low bound of 0x84 matches keys 4, 16, 28 and so on; the high bound and the outside flag
    // play no part here.
    if (low & 0x80) return static_cast<DWORD>(key % 12) == (low & 0x7F);
    return InRange({low, high, r.outside}, static_cast<DWORD>(key));
}

// Linear mapping, truncated: from 0..127 onto 64..127 the value 100 gives 64 + 100 * 63 / 127 =
// 113. Unlike InRange it takes the bounds in their given order, so a target of 127..0 inverts the
// values. Equal bounds on either side return the target's low, which also avoids a division by
// zero. A value outside the source range can land outside the target, hence the clamps in the
// callers.
LONG Map(DWORD v, int r) {
    const EventFilterRange& a = g_slots[1].ranges[r];
    const EventFilterRange& b = g_slots[2].ranges[r];
    if (a.low == a.high || b.low == b.high) return static_cast<LONG>(b.low);
    const LONGLONG l1 = a.low, h1 = a.high, l2 = b.low, h2 = b.high;
    return static_cast<LONG>(l2 + (static_cast<LONGLONG>(v) - l1) * (h2 - l2) / (h1 - l1));
}

int Byte(LONG v) { return static_cast<int>(std::clamp<LONG>(v, 0, 127)); }

// A pitch class as target keeps the octave: key 64 with a low bound of 0x82 becomes 5 * 12 + 2 =
// 62.
void MapKey(CEvent* e, int range) {
    const DWORD low = g_slots[2].ranges[range].low & 0xFF;
    const int key = e->GetKey();
    const LONG mapped = (low & 0x80) ? (key / 12) * 12 + static_cast<LONG>(low & 0x7F) : Map(key, range);
    e->SetKey(Byte(mapped));
}

}  // namespace

EventFilterSlot* GetEventFilterSlot(int slot) {
    if (slot < 0 || slot > 2) return nullptr;
    EnsureSlots();
    return &g_slots[slot];
}

BOOL ResetEventFilterSlots(int slot, int mode, const CMeterMap* meters) {
    // Running the first fill here keeps a later call from overwriting this reset with the
    // defaults.
    EnsureSlots();
    if (slot != -1) {
        if (slot < 0 || slot > 2) return FALSE;
        ResetSlot(&g_slots[slot], mode, meters);
        return TRUE;
    }
    for (EventFilterSlot& s : g_slots) ResetSlot(&s, mode, meters);
    return TRUE;
}

BOOL EventPassesFilter(int slot, const CEvent& e, const CMeterMap* meters) {
    const EventFilterSlot* s = GetEventFilterSlot(slot);
    if (!s) return TRUE;
    const BYTE kind = e.GetKind();
    if (e.IsChannelEvent()) {
        if (!InRange(s->ranges[kRangeChannel], e.GetChannel())) return FALSE;
        const LONG ticks = static_cast<LONG>(std::clamp<LONGLONG>(e.GetFixedTicks() / xtime::kFixedPerTick, 0, 0x7FFFFFFF));
        // Without meters a beat is 960 ticks: tick 2000 is beat 3, tick 80.
        LONG measure = 1, beat = 1 + ticks / 960, tick = ticks % 960;
        if (meters) meters->TicksToMbt(ticks, &measure, &beat, &tick);
        if (!InRange(s->ranges[kRangeBeat], static_cast<DWORD>(beat)) ||
            !InRange(s->ranges[kRangeTick], static_cast<DWORD>(tick)))
            return FALSE;
        const auto r = [s](int range, LONG v) { return InRange(s->ranges[range], static_cast<DWORD>(v)); };
        switch (kind) {
        case EventKind::NOTE:
            return s->include[kFilterNote] && KeyMatches(s->ranges[kRangeKey], e.GetKey()) &&
                   r(kRangeVelocity, e.GetVelocity()) && r(kRangeDuration, static_cast<LONG>(e.GetDurationTicks()));
        case EventKind::KEYAFT:
            return s->include[kFilterKeyAft] && KeyMatches(s->ranges[kRangeAftKey], e.GetKey()) &&
                   r(kRangeAftPressure, e.GetAftVal());
        case EventKind::CONTROL:
            return s->include[kFilterControl] && r(kRangeCtrlNumber, e.GetCtrlNum()) && r(kRangeCtrlValue, e.GetCtrlVal());
        case EventKind::PATCH:
            // An event without a bank holds -1, so its bank plus one is 0.
            return s->include[kFilterPatch] && r(kRangePatch, static_cast<signed char>(e.data1)) &&
                   r(kRangeBank, static_cast<SHORT>(e.attr) + 1);
        case EventKind::CHANAFT: return s->include[kFilterChanAft] && r(kRangeChanPressure, e.GetAftVal());
        case EventKind::WHEEL: return s->include[kFilterWheel] && r(kRangeWheel, e.GetValue14());
        case EventKind::RPN:
            return s->include[kFilterRpn] && r(kRangeRpnNumber, e.GetCtrlNum()) && r(kRangeRpnValue, e.GetCtrlVal());
        case EventKind::NRPN:
            return s->include[kFilterNrpn] && r(kRangeNrpnNumber, e.GetCtrlNum()) && r(kRangeNrpnValue, e.GetCtrlVal());
        default: return TRUE;
        }
    }
    // Other events have no ranges to meet: the include flag alone decides, and a kind not listed
    // passes.
    switch (kind) {
    case 0xF0: return s->include[kFilterSysxBank];
    case 8: return s->include[kFilterSysxData];
    case 1: return s->include[kFilterText];
    case 2: return s->include[kFilterLyric];
    case EventKind::WAVE: return s->include[kFilterAudio];
    case 3: return s->include[kFilterMci];
    case 5: return s->include[kFilterExpression];
    case 7: return s->include[kFilterChord];
    case 6: return s->include[kFilterHairpin];
    case EventKind::SHAPE: return s->include[kFilterShape];
    default: return TRUE;
    }
}

void InterpolateEvent(CEvent* e) {
    if (!e) return;
    EnsureSlots();
    switch (e->GetKind()) {
    case EventKind::CONTROL: {
        const int number = e->GetCtrlNum(), value = e->GetCtrlVal();
        e->SetCtrlNum(Byte(Map(static_cast<DWORD>(number), kRangeCtrlNumber)));
        e->SetCtrlVal(Byte(Map(static_cast<DWORD>(value), kRangeCtrlValue)));
        break;
    }
    case EventKind::PATCH:
        e->SetData1(Byte(Map(static_cast<DWORD>(e->GetKey()), kRangePatch)));
        // The bank is mapped in the filter's form, bank plus one, and then shifted back; the lower
        // clamp of -1 keeps an event without a bank possible.
        e->attr = static_cast<WORD>(std::clamp<LONG>(Map(static_cast<DWORD>(static_cast<SHORT>(e->attr) + 1), kRangeBank) - 1, -1, 16383));
        break;
    case EventKind::CHANAFT: e->SetAftVal(Byte(Map(static_cast<DWORD>(e->GetAftVal()), kRangeChanPressure))); break;
    case EventKind::WHEEL:
        e->SetValue14(static_cast<int>(std::clamp<LONG>(Map(static_cast<DWORD>(e->GetValue14()), kRangeWheel), 0, 16383)));
        break;
    // Leaves before the channel mapping at the end, as EventPassesFilter handles this kind outside
    // its channel branch too.
    case EventKind::WAVE: e->SetData2(Byte(Map(static_cast<DWORD>(e->GetVelocity()), kRangeVelocity))); return;
    case EventKind::RPN:
    case EventKind::NRPN: {
        const bool rpn = e->GetKind() == EventKind::RPN;
        const int number = e->GetCtrlNum(), value = e->GetCtrlVal();
        e->SetCtrlNum(static_cast<int>(std::clamp<LONG>(Map(static_cast<DWORD>(number), rpn ? kRangeRpnNumber : kRangeNrpnNumber), 0, 16383)));
        e->SetCtrlVal(static_cast<int>(std::clamp<LONG>(Map(static_cast<DWORD>(value), rpn ? kRangeRpnValue : kRangeNrpnValue), 0, 16383)));
        break;
    }
    case EventKind::NOTE:
        MapKey(e, kRangeKey);
        e->SetData2(Byte(Map(static_cast<DWORD>(e->GetVelocity()), kRangeVelocity)));
        e->SetDuration(static_cast<DWORD>(std::max<LONG>(Map(e->GetDurationTicks(), kRangeDuration), 0)));
        break;
    case EventKind::KEYAFT:
        MapKey(e, kRangeAftKey);
        e->SetAftVal(Byte(Map(static_cast<DWORD>(e->GetAftVal()), kRangeAftPressure)));
        break;
    default: return;
    }
    e->SetChannel(static_cast<BYTE>(std::clamp<LONG>(Map(e->GetChannel(), kRangeChannel), 0, 15)));
}

void CopyFilterFields() {
    EnsureSlots();
    // Flags 6 to 15 and the ranges of slot 2 stay as they are.
    for (int k : {0, 1, 2, 16, 17, 3, 4, 5}) g_slots[2].include[k] = g_slots[1].include[k];
}

LONG DeselectFailingEvents(CTrkEvtSelection* selection, const CMeterMap* meters) {
    if (!selection) return 0;
    LONG count = 0;
    for (int i = 0; i < selection->GetEntryCount(); ++i) {
        CEvtSel* entry = selection->GetEntryAt(i);
        CStream* stream = entry ? entry->GetStream() : nullptr;
        if (!stream) continue;
        for (LONG k = stream->GetEventCount() - 1; k >= 0; --k) {
            if (!selection->IsEventInSelection(stream, k)) continue;
            CEvent ev;
            // An event that cannot be read stays selected, as does one that passes.
            if (!stream->GetAbsoluteEvent(&ev, k) || EventPassesFilter(0, ev, meters)) continue;
            if (selection->DeselectEvent(stream, k)) ++count;
        }
    }
    return count;
}
