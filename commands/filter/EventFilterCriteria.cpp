/*
 * Keeps the editable values of the event filter page and converts them to and from a filter slot's
 * record. One constant table drives the work: a row gives a value's property class, its first
 * value and limits, and the slot field it edits, and the row's position is the value's index.
 * LoadFrom fills the properties from a slot, and StoreTo writes them back, reversing the same
 * shifts and tick scaling. A single global object holds the properties, so they carry over from
 * one use to the next until LoadFrom replaces them.
 */
#include "commands/filter/EventFilterCriteria.h"

#include <algorithm>
#include <new>

#include "commands/filter/EventFilterSlots.h"
#include "foundation/props/PitchStr.h"
#include "foundation/props/PropBool.h"
#include "foundation/props/PropHelpers.h"
#include "foundation/props/PropInt.h"
#include "foundation/props/PropPitch.h"
#include "foundation/props/PropTime.h"
#include "foundation/props/PropVel.h"

namespace {

// Decides which property class Make builds. The static_casts in this code are valid only because
// they go by the kind of the same row.
enum Kind : int { kBool, kPitch, kVel, kDur, kWord, kInt };

// One row of the table. A row missing from the table would be filled with zeros, which reads as a
// kBool value bound to control 0, so kCount has to change together with the rows. The limits are
// not used for kDur, and the beat and tick rows get new ones in LoadFrom.
struct Entry {
    Kind kind;
    CEventFilterCriteria::Binding binding;
    int32_t initial, minimum, maximum;
};

using C = CEventFilterCriteria;

// In the page's order; a pair is the low and the high bound of one range.
constexpr Entry kEntries[C::kCount] = {
    {kBool, {1506, C::kInclude, kFilterNote}, 0, 0, 1},
    {kBool, {1507, C::kOutside, kRangeKey}, 0, 0, 1},
    {kPitch, {1508, C::kLow, kRangeKey}, 0, 0, 127},
    {kPitch, {1509, C::kHigh, kRangeKey}, 0, 0, 127},
    {kBool, {1510, C::kOutside, kRangeVelocity}, 0, 0, 1},
    {kVel, {1511, C::kLow, kRangeVelocity}, 0, 0, 127},
    {kVel, {1512, C::kHigh, kRangeVelocity}, 0, 0, 127},
    {kBool, {1513, C::kOutside, kRangeDuration}, 0, 0, 1},
    {kDur, {1514, C::kLow, kRangeDuration}, 0, 0, 0},
    {kDur, {1515, C::kHigh, kRangeDuration}, 2147483647, 0, 0},
    {kBool, {1516, C::kInclude, kFilterKeyAft}, 0, 0, 1},
    {kBool, {1517, C::kOutside, kRangeAftKey}, 0, 0, 1},
    {kPitch, {1518, C::kLow, kRangeAftKey}, 0, 0, 127},
    {kPitch, {1519, C::kHigh, kRangeAftKey}, 0, 0, 127},
    {kBool, {1520, C::kOutside, kRangeAftPressure}, 0, 0, 1},
    {kWord, {1521, C::kLow, kRangeAftPressure}, 0, 0, 127},
    {kWord, {1522, C::kHigh, kRangeAftPressure}, 0, 0, 127},
    {kBool, {1523, C::kInclude, kFilterControl}, 0, 0, 1},
    {kBool, {1524, C::kOutside, kRangeCtrlNumber}, 0, 0, 1},
    {kWord, {1525, C::kLow, kRangeCtrlNumber}, 0, 0, 127},
    {kWord, {1526, C::kHigh, kRangeCtrlNumber}, 0, 0, 127},
    {kBool, {1527, C::kOutside, kRangeCtrlValue}, 0, 0, 1},
    {kWord, {1528, C::kLow, kRangeCtrlValue}, 0, 0, 127},
    {kWord, {1529, C::kHigh, kRangeCtrlValue}, 0, 0, 127},
    {kBool, {1544, C::kInclude, kFilterPatch}, 0, 0, 1},
    {kBool, {1545, C::kOutside, kRangeBank}, 0, 0, 1},
    {kInt, {1546, C::kLow, kRangeBank}, 0, -1, 16383},
    {kInt, {1547, C::kHigh, kRangeBank}, 0, -1, 16383},
    {kBool, {1548, C::kOutside, kRangePatch}, 0, 0, 1},
    {kWord, {1549, C::kLow, kRangePatch}, 0, 0, 127},
    {kWord, {1550, C::kHigh, kRangePatch}, 0, 0, 127},
    {kBool, {1551, C::kInclude, kFilterChanAft}, 0, 0, 1},
    {kBool, {1552, C::kOutside, kRangeChanPressure}, 0, 0, 1},
    {kWord, {1553, C::kLow, kRangeChanPressure}, 0, 0, 127},
    {kWord, {1554, C::kHigh, kRangeChanPressure}, 0, 0, 127},
    {kBool, {1555, C::kInclude, kFilterWheel}, 0, 0, 1},
    {kBool, {1556, C::kOutside, kRangeWheel}, 0, 0, 1},
    {kInt, {1557, C::kLow, kRangeWheel}, 0, -8192, 16383},
    {kInt, {1558, C::kHigh, kRangeWheel}, 0, -8192, 16383},
    {kWord, {1568, C::kLow, kRangeChannel}, 1, 1, 16},
    {kWord, {1569, C::kHigh, kRangeChannel}, 1, 1, 16},
    {kWord, {1570, C::kLow, kRangeBeat}, 1, 1, 99},
    {kWord, {1571, C::kHigh, kRangeBeat}, 1, 1, 99},
    {kWord, {1572, C::kLow, kRangeTick}, 1, 0, 1919},
    {kWord, {1573, C::kHigh, kRangeTick}, 1, 0, 1919},
    {kBool, {1560, C::kInclude, kFilterSysxBank}, 0, 0, 1},
    {kBool, {1561, C::kInclude, kFilterSysxData}, 0, 0, 1},
    {kBool, {1562, C::kInclude, kFilterText}, 0, 0, 1},
    {kBool, {1563, C::kInclude, kFilterLyric}, 0, 0, 1},
    {kBool, {1559, C::kInclude, kFilterAudio}, 0, 0, 1},
    {kBool, {1564, C::kInclude, kFilterMci}, 0, 0, 1},
    {kBool, {1565, C::kInclude, kFilterExpression}, 0, 0, 1},
    {kBool, {1566, C::kInclude, kFilterChord}, 0, 0, 1},
    {kBool, {1567, C::kInclude, kFilterHairpin}, 0, 0, 1},
    {kBool, {1575, C::kInclude, kFilterShape}, 0, 0, 1},
    {kBool, {1530, C::kInclude, kFilterRpn}, 0, 0, 1},
    {kWord, {1532, C::kLow, kRangeRpnNumber}, 0, 0, 16383},
    {kWord, {1533, C::kHigh, kRangeRpnNumber}, 0, 0, 16383},
    {kBool, {1534, C::kOutside, kRangeRpnValue}, 0, 0, 1},
    {kWord, {1535, C::kLow, kRangeRpnValue}, 0, 0, 16383},
    {kWord, {1536, C::kHigh, kRangeRpnValue}, 0, 0, 16383},
    {kBool, {1537, C::kInclude, kFilterNrpn}, 0, 0, 1},
    {kBool, {1538, C::kOutside, kRangeNrpnNumber}, 0, 0, 1},
    {kWord, {1539, C::kLow, kRangeNrpnNumber}, 0, 0, 16383},
    {kWord, {1540, C::kHigh, kRangeNrpnNumber}, 0, 0, 16383},
    {kBool, {1541, C::kOutside, kRangeNrpnValue}, 0, 0, 1},
    {kWord, {1542, C::kLow, kRangeNrpnValue}, 0, 0, 16383},
    {kWord, {1543, C::kHigh, kRangeNrpnValue}, 0, 0, 16383},
    {kBool, {1531, C::kOutside, kRangeRpnNumber}, 0, 0, 1},
};

// A key bound of the page: a note or a pitch class in any octave, with the spelling typed. A
// preset brings it back whole, which a plain pitch's variant (a note alone) would refuse.
class CPropFilterKey final : public CPropPitch {
public:
    using CPropPitch::CPropPitch;
    // Keeps the derived class in a copy, so that the copy accepts the same variants in SetVariant.
    // Null without memory.
    CProperty* Clone() const override { return new (std::nothrow) CPropFilterKey(*this); }
    // The low byte holds the note or pitch class and the high byte the spelling, 0 to 3. So 0x0400
    // is refused for its high byte of 4, and a refused value leaves the property as it was.
    BOOL SetVariant(const VARIANT& value) override {
        int32_t v = 0;
        if (!VariantAsI4(value, &v) || v < 0 || v > 0xFFFF) return FALSE;
        if ((v & 0xFF) >= PITCH_ANY_OCTAVE + 12 || (v >> 8) > 3) return FALSE;
        SetValue(v);
        return TRUE;
    }
};

// Null without memory, which is why the loops over m_values skip null entries. The caller owns the
// result.
CProperty* Make(const Entry& e) {
    switch (e.kind) {
    case kBool: return new (std::nothrow) CPropBool(e.initial);
    case kPitch: return new (std::nothrow) CPropFilterKey(e.initial, 0, e.minimum, e.maximum);
    case kVel: return new (std::nothrow) CPropVel(nullptr, e.initial, e.minimum, e.maximum);
    case kDur: return new (std::nothrow) CPropDur(nullptr, e.initial);
    case kWord:
        return new (std::nothrow)
            CPropWord(static_cast<WORD>(e.initial), static_cast<WORD>(e.minimum), static_cast<WORD>(e.maximum));
    case kInt: return new (std::nothrow) CPropInt(e.initial, e.minimum, e.maximum);
    }
    return nullptr;
}

// What a bound shows beside what the record holds: the bank is stored plus one, the wheel plus
// 8192, the channel minus one.
int32_t Shift(int range) {
    // This is added on loading and subtracted on storing: a stored bank of 0 shows as -1, a stored
    // wheel of 8192 as 0 and a stored channel of 0 as 1.
    switch (range) {
    case kRangeBank: return -1;
    case kRangeWheel: return -8192;
    case kRangeChannel: return 1;
    default: return 0;
    }
}

// Valid only for kLow and kHigh fields. For kInclude the index is a kind and not a range, so the
// callers deal with that field first.
DWORD* Bound(EventFilterSlot* slot, const CEventFilterCriteria::Binding& b) {
    EventFilterRange& r = slot->ranges[b.index];
    return b.field == C::kLow ? &r.low : &r.high;
}

// Widened to 64 bits before the multiplication so that large tick counts don't overflow. The
// division rounds down: 3839 at a timebase of 480 gives 1919.
int32_t ToDisplayTicks(DWORD ticks, LONG timebase) {
    return static_cast<int32_t>(static_cast<LONGLONG>(ticks) * timebase / 960);
}

// The kind must be the one the property was built with, as nothing checks the cast.
void SetNumber(CProperty* p, Kind kind, int32_t v) {
    switch (kind) {
    case kPitch: static_cast<CPropPitch*>(p)->SetValue(v); break;
    case kVel: static_cast<CPropVel*>(p)->SetValue(v); break;
    case kDur: static_cast<CPropDur*>(p)->SetTicks(v); break;
    case kWord: static_cast<CPropWord*>(p)->SetValue(static_cast<WORD>(v)); break;
    case kInt: static_cast<CPropInt*>(p)->SetValue(v); break;
    case kBool: static_cast<CPropBool*>(p)->SetValue(v); break;
    }
}

int32_t GetNumber(const CProperty* p, Kind kind) {
    switch (kind) {
    case kPitch: return static_cast<const CPropPitch*>(p)->GetValue();
    case kVel: return static_cast<const CPropVel*>(p)->GetValue();
    // A negative duration is read as 0, since StoreTo casts the result to an unsigned value.
    case kDur: return std::max(static_cast<const CPropDur*>(p)->GetTicks(), 0);
    case kWord: return static_cast<const CPropWord*>(p)->GetValue();
    case kInt: return static_cast<const CPropInt*>(p)->GetValue();
    case kBool: return static_cast<const CPropBool*>(p)->GetValue();
    }
    return 0;
}

}  // namespace

CEventFilterCriteria::CEventFilterCriteria() {
    for (int i = 0; i < kCount; ++i) m_values[i] = Make(kEntries[i]);
}

CEventFilterCriteria::~CEventFilterCriteria() {
    for (CProperty*& p : m_values) {
        delete p;
        p = nullptr;
    }
}

CProperty* CEventFilterCriteria::GetAt(int i) const { return i >= 0 && i < kCount ? m_values[i] : nullptr; }

// Clamps the index instead of failing, unlike GetAt: -1 gives the first row's binding and kCount
// the last one's.
const CEventFilterCriteria::Binding& CEventFilterCriteria::BindingAt(int i) {
    return kEntries[std::clamp(i, 0, kCount - 1)].binding;
}

// Searches the table because control ids don't follow its order: 1544 comes right after 1529, at
// index 24, and 1531 is the last row, at index 68.
int CEventFilterCriteria::IndexOfControl(UINT control) {
    for (int i = 0; i < kCount; ++i)
        if (kEntries[i].binding.control == control) return i;
    return -1;
}

// Changes the slot as well as the properties: the new beat range and the tick range's high bound
// stay in the record even if StoreTo is never called. The numerator is held to 1..65535 because
// the beat properties store a WORD, and a timebase of 0 or less is taken as 960 so that the
// scaling stays defined.
void CEventFilterCriteria::LoadFrom(EventFilterSlot* slot, LONG numerator, LONG timebase) {
    if (!slot) return;
    numerator = std::clamp<LONG>(numerator, 1, 0xFFFF);
    if (timebase <= 0) timebase = 960;
    // Saved before the next lines overwrite it, because the beat property still has to show the
    // old low bound.
    const DWORD beatLow = slot->ranges[kRangeBeat].low;
    slot->ranges[kRangeBeat].low = 1;
    slot->ranges[kRangeBeat].high = static_cast<DWORD>(numerator);
    slot->ranges[kRangeTick].high = 3839;
    for (int i = 0; i < kCount; ++i) {
        const Entry& e = kEntries[i];
        CProperty* p = m_values[i];
        if (!p) continue;
        const Binding& b = e.binding;
        if (b.field == kInclude) {
            SetNumber(p, kBool, slot->include[b.index]);
        } else if (b.field == kOutside) {
            SetNumber(p, kBool, slot->ranges[b.index].outside);
        } else if (b.index == kRangeBeat) {
            // With a numerator of 4, an old low bound of 7 shows as 4 and one of 0 as 1, while the
            // high value is 4 whatever the record held.
            auto* word = static_cast<CPropWord*>(p);
            word->SetLimits(1, static_cast<WORD>(numerator));
            word->SetValue(static_cast<WORD>(b.field == kLow ? std::clamp<DWORD>(beatLow, 1, numerator) : numerator));
        } else if (b.index == kRangeTick) {
            // The upper limit follows the timebase: 1919 at 480 and 3839 at 960. Both the limit
            // and the value are capped at 0xFFFF so that the cast to WORD can't wrap.
            auto* word = static_cast<CPropWord*>(p);
            word->SetLimits(0, static_cast<WORD>(std::min<int32_t>(ToDisplayTicks(3839, timebase), 0xFFFF)));
            word->SetValue(static_cast<WORD>(std::clamp<int32_t>(ToDisplayTicks(*Bound(slot, b), timebase), 0, 0xFFFF)));
        } else {
            SetNumber(p, e.kind, static_cast<int32_t>(*Bound(slot, b)) + Shift(b.index));
        }
    }
}

// Needs the timebase that LoadFrom was given, or the tick bounds come back scaled differently.
// Bounds are written as they stand, so a low value above its high one is neither swapped nor
// refused.
void CEventFilterCriteria::StoreTo(EventFilterSlot* slot, LONG timebase) const {
    if (!slot) return;
    if (timebase <= 0) timebase = 960;
    for (int i = 0; i < kCount; ++i) {
        const Entry& e = kEntries[i];
        const CProperty* p = m_values[i];
        if (!p) continue;
        const Binding& b = e.binding;
        const int32_t v = GetNumber(p, e.kind);
        if (b.field == kInclude) {
            slot->include[b.index] = v ? TRUE : FALSE;
        } else if (b.field == kOutside) {
            slot->ranges[b.index].outside = v ? TRUE : FALSE;
        } else if (b.index == kRangeTick) {
            // For the high bound the start of the following display tick is converted and one tick
            // taken off, so that the whole display tick is covered. At a timebase of 480, display
            // tick 100 is stored as low 200 and high 201.
            const LONGLONG shown = b.field == kLow ? v : v + 1;
            // Above 960 the high bound can come to -1: at 1920, display tick 0 gives 1 * 960 /
            // 1920 - 1. It is raised to 0 below, as the unsigned cast would turn it into a huge
            // bound.
            const LONGLONG ticks = shown * 960 / timebase - (b.field == kLow ? 0 : 1);
            *Bound(slot, b) = static_cast<DWORD>(std::max<LONGLONG>(ticks, 0));
        } else {
            *Bound(slot, b) = static_cast<DWORD>(v - Shift(b.index));
        }
    }
}

namespace {
// Built during static initialization; the table it reads is constexpr and therefore already in
// place by then.
CEventFilterCriteria g_criteria;
}  // namespace

CEventFilterCriteria& GetEventFilterCriteria() { return g_criteria; }

// Works from the table's kinds, so it fits only an object whose properties were built from the
// same rows. Kinds that need neither a time host nor a MIDI source are left alone.
void SetCriteriaDocument(CEventFilterCriteria* criteria, ITimePropertyHostProvider* time, IMidiNoteSource* midi) {
    if (!criteria) return;
    for (int i = 0; i < CEventFilterCriteria::kCount; ++i) {
        CProperty* p = criteria->GetAt(i);
        if (!p) continue;
        switch (kEntries[i].kind) {
        case kDur: static_cast<CPropDur*>(p)->SetOwner(time); break;
        case kPitch: static_cast<CPropPitch*>(p)->SetMidiSource(midi); break;
        case kVel: static_cast<CPropVel*>(p)->SetMidiSource(midi); break;
        default: break;
        }
    }
}
