// The criteria the event filter page edits: the 69 values in their order with their kinds,
// starting values and limits; what they show of a slot (bank minus one, wheel about its centre,
// channels from 1, ticks in the display timebase) and what they write back; and, criterion by
// criterion, the events a slot written from them lets through and holds back.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "commands/filter/EventFilterCriteria.h"
#include "commands/filter/EventFilterSlots.h"
#include "foundation/props/PropBool.h"
#include "foundation/props/PropHelpers.h"
#include "foundation/props/PropInt.h"
#include "foundation/props/PropPitch.h"
#include "foundation/props/PropTime.h"
#include "foundation/props/PropVel.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "platform/com/Variant.h"
#include "tests/foundation/props/FakeTimeHost.h"

namespace criteriatest {

// Checks the event filter page's criteria from three sides: the fixed list of values, their
// exchange with a filter slot, and the events that the slot then passes or stops. A hand-written
// list states the kind, start and limits expected at each index, and the first test compares it
// with the real criteria. The later tests find a value by its control id and change it through
// text or a variant. A change reaches the filter only when StoreTo writes the criteria into the
// slot, so LoadFrom, Parse, StoreTo and EventPassesFilter must run in that order. The slots are
// shared by the whole process, so the fixture resets them before and after each test.
enum Kind { kSwitch, kPitch, kVel, kDur, kWord, kInt };

// The initial value is checked for every kind. The limits are compared through GetLimits for kWord
// and kInt alone; velocities are tried with literal texts instead, and for switches, pitches and
// durations the two numbers are mere fillers.
struct Expected {
    Kind kind;
    int32_t initial, minimum, maximum;
};

// The list as the criteria are described: switches, and pairs of a low and a high bound.
std::vector<Expected> DescribedList() {
    // The order of the entries is the thing under test, since entry i is held against GetAt(i).
    // Inserting or moving one shifts all that follow.
    std::vector<Expected> list;
    auto s = [&](int n = 1) {
        for (int i = 0; i < n; ++i) list.push_back({kSwitch, 0, 0, 1});
    };
    // Both bounds of a pair get the same start and limits, so a pair whose ends start apart cannot
    // use this helper.
    auto pair = [&](Kind k, int32_t initial, int32_t lo, int32_t hi) {
        list.push_back({k, initial, lo, hi});
        list.push_back({k, initial, lo, hi});
    };
    s(2);
    pair(kPitch, 0, 0, 127);
    // The comma operator runs left to right, so the switch is appended before the pair it stands
    // in front of.
    s(), pair(kVel, 0, 0, 127);
    // The low bound starts at 0 and the high one at the largest 32-bit value, so an untouched
    // duration range takes in every length; hence two separate entries instead of a pair.
    s(), list.push_back({kDur, 0, 0, 0}), list.push_back({kDur, 2147483647, 0, 0});
    s(2), pair(kPitch, 0, 0, 127);
    s(), pair(kWord, 0, 0, 127);
    s(2), pair(kWord, 0, 0, 127);
    s(), pair(kWord, 0, 0, 127);
    // The lower limit is -1 because a bank is shown as its stored number minus one, which makes -1
    // stand for a patch change without a bank.
    s(2), pair(kInt, 0, -1, 16383);
    s(), pair(kWord, 0, 0, 127);
    s(2), pair(kWord, 0, 0, 127);
    s(2), pair(kInt, 0, -8192, 16383);
    pair(kWord, 1, 1, 16);
    // 99 is the limit of a beat before any slot is loaded; LoadFrom lowers it to the meter's
    // numerator.
    pair(kWord, 1, 1, 99);
    pair(kWord, 1, 0, 1919);
    // Forty-five entries stand before these eleven switches and thirteen follow them, which gives
    // the 69 that kCount must equal.
    s(11);
    pair(kWord, 0, 0, 16383), s(), pair(kWord, 0, 0, 16383);
    s(2), pair(kWord, 0, 0, 16383), s(), pair(kWord, 0, 0, 16383);
    s();
    return list;
}

// Reads any kind of value as a number through its variant form. A failed conversion is recorded as
// a test failure but does not stop the test, because gtest's ASSERT macros need a function
// returning void.
int32_t ValueOf(const CProperty& p) {
    VARIANT v;
    VariantInit(&v);
    p.GetVariant(&v);
    int32_t n = 0;
    EXPECT_TRUE(VariantAsI4(v, &n));
    VariantClear(&v);
    return n;
}

// Each UTF-16 unit is cut down to one char, so the result is faithful for ASCII text alone.
std::string Text(const CProperty* p) {
    CString t;
    p->Format(t);
    std::string out;
    for (int i = 0; i < t.GetLength(); ++i) out += static_cast<char>(t[i]);
    return out;
}

class EventFilterCriteriaTest : public ::testing::Test {
protected:
    // The criteria get the owner after the owner has its host, so the display timebase is
    // reachable from the start.
    void SetUp() override {
        ASSERT_TRUE(ResetEventFilterSlots(-1, 1, nullptr));
        owner.host = &host;
        SetCriteriaDocument(&criteria, &owner, nullptr);
    }
    void TearDown() override { ResetEventFilterSlots(-1, 1, nullptr); }

    // Members are destroyed in reverse order, so the criteria go first, while the owner and host
    // they were given still exist. Keep this order.
    proptest::FakeTimeHost host;
    proptest::FakeOwner owner;
    CEventFilterCriteria criteria;
};

TEST_F(EventFilterCriteriaTest, SixtyNineValuesOfTheDescribedKindsStartsAndLimits) {
    const std::vector<Expected> list = DescribedList();
    // This has to be fatal: the loop below indexes the list up to kCount, and a shorter list would
    // be read past its end.
    ASSERT_EQ(list.size(), static_cast<size_t>(CEventFilterCriteria::kCount));
    EXPECT_EQ(criteria.GetAt(CEventFilterCriteria::kCount), nullptr);
    EXPECT_EQ(criteria.GetAt(-1), nullptr);
    std::vector<UINT> controls;
    for (int i = 0; i < CEventFilterCriteria::kCount; ++i) {
        SCOPED_TRACE("value " + std::to_string(i));
        const CProperty* p = criteria.GetAt(i);
        ASSERT_NE(p, nullptr);
        const Expected& e = list[static_cast<size_t>(i)];
        // A dynamic_cast also succeeds for a derived class, so this proves that the value is at
        // least of the kind named.
        switch (e.kind) {
        case kSwitch: EXPECT_NE(dynamic_cast<const CPropBool*>(p), nullptr); break;
        case kPitch: EXPECT_NE(dynamic_cast<const CPropPitch*>(p), nullptr); break;
        case kVel: EXPECT_NE(dynamic_cast<const CPropVel*>(p), nullptr); break;
        case kDur: EXPECT_NE(dynamic_cast<const CPropDur*>(p), nullptr); break;
        case kWord: EXPECT_NE(dynamic_cast<const CPropWord*>(p), nullptr); break;
        case kInt: EXPECT_NE(dynamic_cast<const CPropInt*>(p), nullptr); break;
        }
        EXPECT_EQ(ValueOf(*p), e.initial);
        if (e.kind == kWord || e.kind == kInt) {
            CProperty* lo = nullptr;
            CProperty* hi = nullptr;
            // GetLimits hands out two new properties that the caller must delete, hence the
            // unique_ptrs right after it.
            ASSERT_TRUE(p->GetLimits(&lo, &hi));
            std::unique_ptr<CProperty> low(lo), high(hi);
            EXPECT_EQ(ValueOf(*low), e.minimum);
            EXPECT_EQ(ValueOf(*high), e.maximum);
        }
        if (e.kind == kVel) {
            // Parsing into a clone leaves the criterion itself at its starting value.
            std::unique_ptr<CProperty> copy(p->Clone());
            EXPECT_TRUE(copy->Parse(u"0"));
            EXPECT_TRUE(copy->Parse(u"127"));
            EXPECT_FALSE(copy->Parse(u"128"));
        }
        controls.push_back(CEventFilterCriteria::BindingAt(i).control);
        EXPECT_EQ(CEventFilterCriteria::IndexOfControl(controls.back()), i);
    }
    // One control each, all of the page's 1506 .. 1575 but the two buttons.
    std::sort(controls.begin(), controls.end());
    // Sorting puts equal ids side by side. With 69 distinct ids from 1506 to 1575, exactly one
    // number is left over, and the last check places it at 1574.
    EXPECT_EQ(std::adjacent_find(controls.begin(), controls.end()), controls.end());
    EXPECT_EQ(controls.front(), 1506u);
    EXPECT_EQ(controls.back(), 1575u);
    EXPECT_EQ(CEventFilterCriteria::IndexOfControl(1574), -1);
}

// Loads a slot filled with awkward bounds, compares what is shown, then stores it unchanged and
// expects the same slot back.
TEST_F(EventFilterCriteriaTest, ASlotShowsInDisplayTermsAndWritesBackAsItWas) {
    EventFilterSlot* slot = GetEventFilterSlot(0);
    // A reset with a project: beats 1..numerator, ticks 0..3839.
    slot->ranges[kRangeBeat] = {2, 3, FALSE};
    slot->ranges[kRangeTick] = {0, 3839, FALSE};
    // Stored banks are one higher than shown, so 0 to 16384 appears as -1 to 16383.
    slot->ranges[kRangeBank] = {0, 16384, TRUE};
    slot->ranges[kRangeWheel] = {4096, 16383, FALSE};
    slot->ranges[kRangeChannel] = {2, 15, FALSE};
    // Bit 0x80 marks a pitch class, here 4 for E in any octave; the bits from 0x100 up hold a
    // spelling. Both must survive the round trip and not be reduced to a plain key.
    slot->ranges[kRangeKey] = {0x80 | 4, 0x200 | 61, FALSE};
    slot->include[kFilterLyric] = FALSE;
    // The copy must be taken before StoreTo writes over the slot.
    const EventFilterSlot before = *slot;
    host.ppq = 480;
    criteria.LoadFrom(slot, 3, 480);
    // Values are looked up by control id because the list does not run in id order, so an index
    // cannot be worked out from an id.
    const auto at = [&](UINT control) { return criteria.GetAt(CEventFilterCriteria::IndexOfControl(control)); };
    struct Shown {
        UINT control;
        int32_t value;
    } shown[] = {
        {1546, -1},   {1547, 16383}, {1557, 4096 - 8192}, {1558, 8191}, {1568, 3},          {1569, 16}, {1570, 2},
        {1571, 3},    {1572, 0},     {1573, 1919},        {1508, 0x84}, {1509, 0x200 | 61}, {1515, 0x7FFFFFFF},
    };
    for (const Shown& s : shown) EXPECT_EQ(ValueOf(*at(s.control)), s.value) << s.control;
    // Switches: the bank's outside box and the kinds' boxes.
    EXPECT_NE(ValueOf(*at(1545)), 0);
    EXPECT_NE(ValueOf(*at(1562)), 0);
    EXPECT_EQ(ValueOf(*at(1563)), 0);
    // The beat values take the meter's numerator as their limit.
    std::unique_ptr<CProperty> beat(at(1571)->Clone());
    // With a numerator of 3, beat 4 is refused and beat 3 still fits.
    EXPECT_FALSE(beat->Parse(u"4"));
    EXPECT_TRUE(beat->Parse(u"3"));
    // Shown as a note name, a pitch class with "?"; the duration in beats.
    EXPECT_EQ(Text(at(1508)), "E ?");
    EXPECT_EQ(Text(at(1514)), "0");

    criteria.StoreTo(slot, 480);
    // Ranges the test never set are compared too, so the reset's own bounds must also come through
    // unchanged. Tick 3839 is the telling one: it is shown as 1919 at 480 a quarter, and must
    // return as 3839, not 3838.
    for (int r = 0; r < kFilterRanges; ++r) {
        SCOPED_TRACE("range " + std::to_string(r));
        const EventFilterRange want = r == kRangeBeat ? EventFilterRange{2, 3, FALSE} : before.ranges[r];
        EXPECT_EQ(slot->ranges[r].low, want.low);
        EXPECT_EQ(slot->ranges[r].high, want.high);
        EXPECT_EQ(slot->ranges[r].outside, want.outside);
    }
    for (int k = 0; k < kFilterKinds; ++k) EXPECT_EQ(slot->include[k], before.include[k]) << k;

    // Display ticks back to 960 a quarter: the high bound reaches the last tick of its display tick.
    ASSERT_TRUE(at(1572)->Parse(u"240"));
    // One display tick covers two stored ticks here: 479 stands for 958 and 959, so the high bound
    // becomes 959, while a low bound of 240 becomes 480.
    ASSERT_TRUE(at(1573)->Parse(u"479"));
    criteria.StoreTo(slot, 480);
    EXPECT_EQ(slot->ranges[kRangeTick].low, 480u);
    EXPECT_EQ(slot->ranges[kRangeTick].high, 959u);
}

// Takes the event by value and returns it, so that a position can be set inside the table of
// cases; Channel below works the same way.
CEvent At(CEvent e, LONG ticks) {
    e.SetTicks(ticks);
    return e;
}

// Channels count from 0 in an event but from 1 on the page, so the event for channel 2 carries 1.
CEvent Note(int key, int velocity, DWORD duration = 240, BYTE channel = 0) {
    CEvent e(EventKind::NOTE, key, velocity);
    e.SetDuration(duration);
    e.SetChannel(channel);
    return e;
}

CEvent Channel(CEvent e, BYTE channel) {
    e.SetChannel(channel);
    return e;
}

TEST_F(EventFilterCriteriaTest, EachCriterionLetsThroughAndHoldsBackTheRightEvents) {
    const BYTE sysx[] = {0xF0, 0x7E, 0xF7};
    // Many pairs sit right at a bound, so an off-by-one shows up: "1:000" is 960 ticks, which
    // passes at 960 and fails at 959. C5 is key 60, so C5 to C6 lets 72 through and stops 73.
    // Wheel events hold the raw value, so outside -100 to 100 passes 8293 and stops 8092.
    struct Case {
        const char* name;
        std::vector<std::pair<UINT, const char16_t*>> typed;  // control, text
        CEvent passes, fails;
    } cases[] = {
        {"keys C5 to C6", {{1508, u"C5"}, {1509, u"C6"}}, Note(72, 100), Note(73, 100)},
        {"keys outside C5 to C6", {{1507, u"1"}, {1508, u"C5"}, {1509, u"C6"}}, Note(59, 100), Note(60, 100)},
        {"pitch class D", {{1508, u"D?"}}, Note(38, 100), Note(40, 100)},
        {"velocities 50 to 90", {{1511, u"50"}, {1512, u"90"}}, Note(50, 50), Note(60, 91)},
        {"velocities outside 1 to 64", {{1510, u"1"}, {1511, u"1"}, {1512, u"64"}}, Note(60, 65), Note(60, 64)},
        {"durations of a beat and more", {{1514, u"1:000"}}, Note(60, 90, 960), Note(60, 90, 959)},
        {"notes left out", {{1506, u"0"}}, CEvent(EventKind::CONTROL, 7, 1), Note(60, 90)},
        {"key aftertouch on C5", {{1518, u"C5"}, {1519, u"C5"}}, CEvent(EventKind::KEYAFT, 60, 9), CEvent(EventKind::KEYAFT, 61, 9)},
        {"key pressures 10 to 20", {{1521, u"10"}, {1522, u"20"}}, CEvent(EventKind::KEYAFT, 60, 20), CEvent(EventKind::KEYAFT, 60, 21)},
        {"controller 7", {{1525, u"7"}, {1526, u"7"}}, CEvent(EventKind::CONTROL, 7, 0), CEvent(EventKind::CONTROL, 10, 0)},
        {"controller values 64 up", {{1528, u"64"}, {1529, u"127"}}, CEvent(EventKind::CONTROL, 1, 64), CEvent(EventKind::CONTROL, 1, 63)},
        {"controllers left out", {{1523, u"0"}}, Note(60, 1), CEvent(EventKind::CONTROL, 1, 63)},
        {"patch changes without a bank", {{1546, u"-1"}, {1547, u"-1"}}, CEvent(EventKind::PATCH, -1, 5), CEvent(EventKind::PATCH, 5, 5)},
        {"bank 5", {{1546, u"5"}, {1547, u"5"}}, CEvent(EventKind::PATCH, 5, 5), CEvent(EventKind::PATCH, -1, 5)},
        {"banks outside 0 to 9", {{1545, u"1"}, {1546, u"0"}, {1547, u"9"}}, CEvent(EventKind::PATCH, -1, 5), CEvent(EventKind::PATCH, 9, 5)},
        {"patches 10 to 20", {{1549, u"10"}, {1550, u"20"}}, CEvent(EventKind::PATCH, -1, 20), CEvent(EventKind::PATCH, -1, 21)},
        {"channel pressures 100 up", {{1553, u"100"}, {1554, u"127"}}, CEvent(EventKind::CHANAFT, 100), CEvent(EventKind::CHANAFT, 99)},
        {"channel aftertouch left out", {{1551, u"0"}}, Note(60, 1), CEvent(EventKind::CHANAFT, 99)},
        {"wheel at and above the centre", {{1557, u"0"}, {1558, u"8191"}}, CEvent(EventKind::WHEEL, 8192), CEvent(EventKind::WHEEL, 8191)},
        {"wheel outside -100 to 100", {{1556, u"1"}, {1557, u"-100"}, {1558, u"100"}}, CEvent(EventKind::WHEEL, 8192 + 101), CEvent(EventKind::WHEEL, 8192 - 100)},
        {"channel 2", {{1568, u"2"}, {1569, u"2"}}, Channel(CEvent(EventKind::CONTROL, 1, 1), 1), Channel(CEvent(EventKind::CONTROL, 1, 1), 0)},
        {"beat 2", {{1570, u"2"}, {1571, u"2"}}, At(Note(60, 9), 960 + 5), At(Note(60, 9), 5)},
        {"ticks 480 to 959", {{1572, u"480"}, {1573, u"959"}}, At(Note(60, 9), 480), At(Note(60, 9), 960 + 479)},
        {"RPN 100", {{1532, u"100"}, {1533, u"100"}}, CEvent(EventKind::RPN, 100, 3), CEvent(EventKind::RPN, 101, 3)},
        {"RPN numbers outside 100", {{1531, u"1"}, {1532, u"100"}, {1533, u"100"}}, CEvent(EventKind::RPN, 101, 3), CEvent(EventKind::RPN, 100, 3)},
        {"RPN values outside 0 to 10", {{1534, u"1"}, {1535, u"0"}, {1536, u"10"}}, CEvent(EventKind::RPN, 1, 11), CEvent(EventKind::RPN, 1, 5)},
        {"RPN left out", {{1530, u"0"}}, CEvent(EventKind::NRPN, 1, 1), CEvent(EventKind::RPN, 1, 1)},
        {"NRPN 16000 up", {{1539, u"16000"}, {1540, u"16383"}}, CEvent(EventKind::NRPN, 16000, 1), CEvent(EventKind::NRPN, 15999, 1)},
        {"NRPN values outside 5", {{1541, u"1"}, {1542, u"5"}, {1543, u"5"}}, CEvent(EventKind::NRPN, 1, 6), CEvent(EventKind::NRPN, 1, 5)},
        {"NRPN left out", {{1537, u"0"}}, CEvent(EventKind::RPN, 1, 1), CEvent(EventKind::NRPN, 1, 1)},
        {"text left out", {{1562, u"0"}}, CEvent(EventKind::LYRIC, u"la"), CEvent(EventKind::TEXT, u"la")},
        {"lyrics left out", {{1563, u"0"}}, CEvent(EventKind::TEXT, u"la"), CEvent(EventKind::LYRIC, u"la")},
        {"system exclusive data left out", {{1561, u"0"}}, CEvent(EventKind::TEXT, u"la"), CEvent(EventKind::SYSXDATA, sysx, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this reset, the bounds typed for one case would still restrict the next, as
        // LoadFrom would read them back from the slot.
        ASSERT_TRUE(ResetEventFilterSlots(0, 1, nullptr));
        EventFilterSlot* slot = GetEventFilterSlot(0);
        // At 960 a quarter, display ticks equal stored ticks, so the typed tick bounds reach the
        // slot unscaled.
        criteria.LoadFrom(slot, 4, 960);
        for (const auto& [control, text] : c.typed) {
            // An unknown control gives index -1, for which GetAt returns null, and the check below
            // then stops the test.
            CProperty* p = criteria.GetAt(CEventFilterCriteria::IndexOfControl(control));
            ASSERT_NE(p, nullptr) << control;
            // Fatal, because a refused text would leave the old bound and the verdicts below would
            // say nothing about this criterion.
            ASSERT_TRUE(p->Parse(text)) << control;
        }
        // The filter reads the slot and not the criteria, so what was typed has no effect on
        // events until this call.
        criteria.StoreTo(slot, 960);
        EXPECT_TRUE(EventPassesFilter(0, c.passes, nullptr));
        EXPECT_FALSE(EventPassesFilter(0, c.fails, nullptr));
    }
}

// Values beyond a criterion's limits are refused and leave it as it was.
TEST_F(EventFilterCriteriaTest, TextOutsideTheLimitsIsRefused) {
    // Most of these lie one step past a limit, such as 128 for a controller or 0 and 17 for the
    // channels 1 to 16. The last three are texts their kind cannot take: an unknown note name, a
    // negative duration and a word for a switch.
    struct Case {
        UINT control;
        const char16_t* text;
    } cases[] = {{1525, u"128"}, {1546, u"-2"}, {1557, u"16384"}, {1568, u"0"}, {1569, u"17"},
                 {1532, u"16384"}, {1508, u"X5"}, {1514, u"-1"}, {1506, u"yes"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        CProperty* p = criteria.GetAt(CEventFilterCriteria::IndexOfControl(c.control));
        ASSERT_NE(p, nullptr);
        // Nothing is loaded in this test, so this is the criterion's starting value, for instance
        // 1 for the low channel.
        const int32_t before = ValueOf(*p);
        EXPECT_FALSE(p->Parse(c.text));
        EXPECT_EQ(ValueOf(*p), before);
    }
}

// The key bounds take back through a variant (a preset) every value they can hold: a pitch class
// in any octave and a typed spelling too; nothing else.
TEST_F(EventFilterCriteriaTest, KeyBoundsTakeBackTheirPitchClassesAndSpellings) {
    // The shift binds tighter than the bar, so 61 | 2 << 8 is 573: key 61 with spelling 2. Pitch
    // classes end at 11 and spellings at 3, so 128 + 12 and spelling 4 are refused.
    struct Case {
        int32_t value;
        bool taken;
    } cases[] = {{60, true},           {128 + 11, true},        {61 | 2 << 8, true}, {(128 + 4) | 3 << 8, true},
                 {128 + 12, false},    {60 | 4 << 8, false},    {-1, false},         {0x10000, false}};
    // These are the low and high key bounds of notes and of key aftertouch.
    for (UINT control : {1508u, 1509u, 1518u, 1519u})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(control) + " " + std::to_string(c.value));
            CProperty* p = criteria.GetAt(CEventFilterCriteria::IndexOfControl(control));
            // Each round starts from 62, a value that no accepted case uses, so a refused variant
            // can be told from one that was taken.
            ASSERT_TRUE(p->Parse(u"D5"));
            VARIANT v;
            VariantInit(&v);
            SetVariantI4(&v, c.value);
            EXPECT_EQ(p->SetVariant(v), c.taken ? TRUE : FALSE);
            EXPECT_EQ(ValueOf(*p), c.taken ? c.value : 62);
            // A copy is of the same kind.
            std::unique_ptr<CProperty> copy(p->Clone());
            // Both are offered the same variant again; the clone must take or refuse it just as
            // its original does.
            EXPECT_TRUE(copy->SetVariant(v) == p->SetVariant(v));
        }
}

}  // namespace criteriatest
