/*
 * Checks the conversions between stored MIDI events and short messages against values worked out
 * by hand. One direction turns a patch event into bank controllers and a program change; the other
 * gathers a run of controllers into a single parameter event, or folds bank controllers into the
 * patch that follows them. The controller tests carry an RpnState from call to call, so their
 * steps depend on order. A vector-backed list takes the results of the inserting functions, and
 * its text dump lets a whole list be compared at once. The laws that turn 7-bit levels into gains
 * are checked on their own.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "model/Event.h"
#include "seqengine/MidiConvert.h"

namespace {

CEvent Patch(int channel, int patch, int method, int bank) {
    CEvent e(static_cast<BYTE>(0xC0 | channel), bank, patch);
    SetPatchFields(e, patch, method, bank);
    return e;
}

// Status goes in the low byte and the data bytes above it, so Msg(0xB3, 0, 2) is 0x0200B3. A
// two-byte message leaves the third byte zero.
DWORD Msg(int s, int d1, int d2 = 0) { return static_cast<DWORD>(s | d1 << 8 | d2 << 16); }

}  // namespace

// Method 0 splits the bank into two 7-bit halves: 300 is 2 * 128 + 44, so controller 0 carries 2
// and controller 32 carries 44. Method 1 sends controller 0 alone with the low seven bits. Method
// 2 sends controller 32 alone, with 100 as it is but 300 as 2. Method 3 sends the bank as a
// program change of its own, ahead of the real one.
TEST(PatchMessages, EachBankMethodGivesItsControllersThenTheProgram) {
    struct Case {
        int patch, method, bank;
        std::vector<DWORD> expected;
    } cases[] = {
        {5, 0, 300, {Msg(0xB3, 0, 2), Msg(0xB3, 32, 44), Msg(0xC3, 5)}},
        {5, 0, 20000, {}},                  // outside 0..16383: nothing at all
        {5, 0, -1, {Msg(0xC3, 5)}},         // no bank: the program alone
        {5, 3, 40, {Msg(0xC3, 127), Msg(0xC3, 5)}},  // 100 + 40 capped at 127
        {5, 3, 7, {Msg(0xC3, 107), Msg(0xC3, 5)}},
        {5, 1, 300, {Msg(0xB3, 0, 300 & 127), Msg(0xC3, 5)}},
        {5, 2, 300, {Msg(0xB3, 32, 2), Msg(0xC3, 5)}},
        {5, 2, 100, {Msg(0xB3, 32, 100), Msg(0xC3, 5)}},
        {5, 7, 300, {}},                    // unknown method
        {255, 0, 300, {Msg(0xB3, 0, 2), Msg(0xB3, 32, 44)}},  // no patch: the bank alone
        {200, 1, 2, {Msg(0xB3, 0, 2), Msg(0xC3, 200 & 127)}},
    };
    for (const Case& c : cases) {
        // Three entries hold the longest result, two bank controllers and a program. The returned
        // count says how many were filled, and just those are compared.
        DWORD out[3];
        const int n = PatchMessages(Patch(3, c.patch, c.method, c.bank), 3, out);
        EXPECT_EQ(std::vector<DWORD>(out, out + n), c.expected) << c.patch << " " << c.method << " " << c.bank;
    }
}

TEST(PatchMessages, ExpandedEventsKeepTimeChannelAndPort) {
    CEvent patch = Patch(9, 5, 0, 300);
    patch.SetTicks(1920);
    patch.port = 4;
    CEvent out[3];
    ASSERT_EQ(ExpandPatchEvent(patch, out), 3);
    EXPECT_EQ(out[0].GetKind(), 0xB0);
    EXPECT_EQ(out[0].GetCtrlNum(), 0);
    EXPECT_EQ(out[0].GetCtrlVal(), 2);
    EXPECT_EQ(out[1].GetCtrlNum(), 32);
    EXPECT_EQ(out[1].GetCtrlVal(), 44);
    EXPECT_EQ(out[2].GetKind(), 0xC0);
    EXPECT_EQ(GetPatchNumber(out[2]), 5);
    // The bank has already gone out in the two controllers, so the program event carries none;
    // otherwise expanding it again would send the bank twice.
    EXPECT_EQ(GetPatchBank(out[2]), -1);
    for (const CEvent& e : out) {
        EXPECT_EQ(e.GetChannel(), 9);
        EXPECT_EQ(e.port, 4);
        // Fixed ticks keep the whole tick above 16 fractional bits, hence the shift.
        EXPECT_EQ(e.GetFixedTicks(), 1920LL << 16);
    }
    // 16384 is the first bank that does not fit in two 7-bit halves, and the program is withheld
    // along with it.
    EXPECT_EQ(ExpandPatchEvent(Patch(0, 5, 0, 16384), out), 0);
}

// Plays the part of a caller that remembers the event it added last. The test framework builds a
// new fixture for each test, so a test starts with no parameter selected and no previous event.
class Translate : public ::testing::Test {
protected:
    // Feeds controllers on channel 1 at the ticks given; the results in order.
    int Feed(int controller, int value, LONG tick = 0) {
        CEvent out;
        // The previous event is passed by pointer because a merge rewrites it in place. Until
        // something has been added the pointer is null, and there is nothing to merge into.
        const int r = TranslateController(state, tick, 2, 1, controller, value, hasLast ? &last : nullptr, &out, TRUE);
        // Only an added event is copied out. After a merge the new value is already in last, and
        // after kTranslateNothing the old event has to stay as it was.
        if (r == kTranslateAdd) {
            last = out;
            hasLast = true;
        }
        return r;
    }
    RpnState state;
    CEvent last;
    bool hasLast = false;
};

// Controllers 101 and 100 select the parameter and 6 and 38 give the high and low halves of its
// value. The selection alone yields no event. Here 12 * 128 = 1536 is stored first, and the 5
// arriving 960 ticks later completes it to 1541.
TEST_F(Translate, RegisteredRunBecomesOneEventAndDataEntryLsbCompletesIt) {
    EXPECT_EQ(Feed(101, 0), kTranslateNothing);
    EXPECT_EQ(Feed(100, 7), kTranslateNothing);
    EXPECT_EQ(Feed(6, 12, 100), kTranslateAdd);
    EXPECT_EQ(last.GetKind(), 0x60);
    EXPECT_EQ(last.GetChannel(), 1);
    EXPECT_EQ(last.port, 2);
    EXPECT_EQ(last.GetCtrlNum(), 7);
    EXPECT_EQ(last.GetCtrlVal(), 12 * 128);
    EXPECT_EQ(Feed(38, 5, 100 + 960), kTranslateMerged);
    EXPECT_EQ(last.GetCtrlVal(), 12 * 128 + 5);
    // The previous event no longer holds MSB << 7: a second LSB makes an event of its own.
    EXPECT_EQ(Feed(38, 9, 1100), kTranslateAdd);
    EXPECT_EQ(last.GetCtrlVal(), 12 * 128 + 9);
}

TEST_F(Translate, DataEntryLsbTooLateIsAnEventOfItsOwn) {
    Feed(101, 0);
    Feed(100, 7);
    Feed(6, 12, 0);
    // One tick more than the 960 that still merge. The new event repeats the high half from the
    // run state, so it is complete in itself.
    EXPECT_EQ(Feed(38, 5, 961), kTranslateAdd);
    EXPECT_EQ(last.GetCtrlVal(), 12 * 128 + 5);
}

TEST_F(Translate, NonRegisteredNumbersAndLsbOnlySelection) {
    Feed(99, 3);
    Feed(98, 4);
    EXPECT_EQ(Feed(6, 1), kTranslateAdd);
    EXPECT_EQ(last.GetKind(), 0x70);
    EXPECT_EQ(last.GetCtrlNum(), 3 * 128 + 4);
    // 100 alone after a non-registered run: registered with MSB 0.
    Feed(100, 9);
    Feed(6, 2);
    EXPECT_EQ(last.GetKind(), 0x60);
    // The 3 sent earlier on controller 99 is not carried over, or the number would be 3 * 128 + 9
    // = 393.
    EXPECT_EQ(last.GetCtrlNum(), 9);
}

// Increment and decrement move the 14-bit value by one, from 127 * 128 + 126 = 16382 to 16383. At
// either end a further step gives no event rather than a repeated value.
TEST_F(Translate, IncrementReachesTheTopAndDecrementStopsAtZero) {
    Feed(101, 0);
    Feed(100, 0);
    Feed(6, 127);
    Feed(38, 126, 2000);  // too late to merge: a new event at 16382
    EXPECT_EQ(last.GetCtrlVal(), 16382);
    EXPECT_EQ(Feed(96, 0), kTranslateAdd);
    EXPECT_EQ(last.GetCtrlVal(), 16383);
    EXPECT_EQ(Feed(96, 0), kTranslateNothing);
    // The high half alone clears the low half too: the value falls from 16383 to 0, not to 127.
    Feed(6, 0);
    EXPECT_EQ(last.GetCtrlVal(), 0);
    EXPECT_EQ(Feed(97, 0), kTranslateNothing);
}

TEST_F(Translate, WithoutARunOrWithTranslationOffEverythingIsPlain) {
    // With no parameter selected, data entry remains controller 6 with its raw 12, not 12 * 128.
    EXPECT_EQ(Feed(6, 12), kTranslateAdd);
    EXPECT_EQ(last.GetKind(), 0xB0);
    EXPECT_EQ(last.GetCtrlNum(), 6);
    EXPECT_EQ(last.GetCtrlVal(), 12);
    CEvent out;
    EXPECT_EQ(TranslateController(state, 0, 0, 0, 101, 0, nullptr, &out, FALSE), kTranslateAdd);
    EXPECT_EQ(out.GetKind(), 0xB0);
    EXPECT_EQ(out.GetCtrlNum(), 101);
    EXPECT_EQ(state.kind, 2);  // the run state is untouched
    EXPECT_EQ(Feed(7, 100), kTranslateAdd);
    EXPECT_EQ(last.GetCtrlNum(), 7);
}

// The stepped law doubles every 8 steps around 103 and runs straight between doublings: 100 lies
// 5/8 of the way from 0.5 at 95 to 1.0 at 103, which is 13/16. For 6 the same line gives 7.5/32768
// and 7/32768 is expected, so the fraction is cut off. Values outside 0 to 127 give unity.
TEST(LevelLaws, HandComputedValues) {
    EXPECT_DOUBLE_EQ(VolumeLawSteps(103), 1.0);
    EXPECT_DOUBLE_EQ(VolumeLawSteps(111), 2.0);
    EXPECT_DOUBLE_EQ(VolumeLawSteps(95), 0.5);
    EXPECT_DOUBLE_EQ(VolumeLawSteps(0), 0.0);
    EXPECT_DOUBLE_EQ(VolumeLawSteps(127), 8.0);
    EXPECT_DOUBLE_EQ(VolumeLawSteps(6), 7.0 / 32768);
    EXPECT_DOUBLE_EQ(VolumeLawSteps(100), 13.0 / 16);  // (15 - (-102 & 7)) / 2^4
    EXPECT_DOUBLE_EQ(VolumeLawSteps(128), 1.0);
    EXPECT_NEAR(VolumeLawPower(103), 1.0, 1e-6);
    EXPECT_NEAR(VolumeLawPower(127), std::pow(127 * 0.009708738, 6), 1e-12);
    EXPECT_NEAR(SquareLaw(127), 1.0, 1e-4);
    EXPECT_DOUBLE_EQ(SquareLaw(-1), 1.0);
}

// The two laws differ clearly at 111: 2.0 by steps, about 1.57 by the power law. Method 0 alone
// takes the steps.
TEST(LevelLaws, VolumeMethodChoosesTheLaw) {
    EXPECT_EQ(VolumeLaw(111, 0), 2.0);
    for (int method : {1, 2, kVolumeMethodUnread}) EXPECT_EQ(VolumeLaw(111, method), VolumeLawPower(111)) << method;
}

namespace {

// Events in a vector, kept by the caller's indexes.
class VectorList : public IMidiEventList {
public:
    int GetCount() override { return static_cast<int>(events.size()); }
    // The pointer goes into the vector's storage, so it holds only until the next insertion or
    // removal.
    CEvent* GetAt(int i) override { return i >= 0 && i < GetCount() ? &events[i] : nullptr; }
    LONG GetTicks(int i) override { return static_cast<LONG>(events[i].GetFixedTicks() >> 16); }
    BOOL InsertAt(int i, const CEvent& e) override {
        // Refuses before touching the vector, as a list that ran out of room would.
        if (failInsert) return FALSE;
        events.insert(events.begin() + i, e);
        return TRUE;
    }
    void RemoveAt(int i) override { events.erase(events.begin() + i); }
    // Takes a copy, so the caller's event keeps its own time. Nothing is sorted: callers add in
    // the order they want the indexes to have.
    CEvent& Add(CEvent e, LONG tick) {
        e.SetTicks(tick);
        events.push_back(e);
        return events.back();
    }
    // "tick kind d1 d2" of each event; patches as "tick C patch method bank".
    std::vector<std::string> Dump() {
        std::vector<std::string> out;
        for (int i = 0; i < GetCount(); ++i) {
            const CEvent& e = events[i];
            std::string s = std::to_string(GetTicks(i)) + " ";
            // GetKind leaves out the channel, so the text does not show it. Kinds other than
            // patches and controllers appear as a decimal number, a note as 144.
            if (e.GetKind() == 0xC0)
                s += "C " + std::to_string(GetPatchNumber(e)) + " " + std::to_string(GetPatchBankMethod(e)) + " " +
                     std::to_string(GetPatchBank(e));
            else if (e.GetKind() == 0xB0)
                s += "B " + std::to_string(e.GetCtrlNum()) + " " + std::to_string(e.GetCtrlVal());
            else
                s += std::to_string(e.GetKind());
            out.push_back(s);
        }
        return out;
    }
    std::vector<CEvent> events;
    bool failInsert = false;
};

}  // namespace

// The arguments are method, bank, patch, channel, list, tick, index and spacing. With a spacing of
// 10 the first call puts its two controllers at 80 and 90, ahead of the program at 100. Position
// comes from the index and not from the tick, which is why the event at tick 0 stands sixth.
TEST(PatchInStream, InsertedMessagesAreSpacedBeforeTheProgram) {
    VectorList list;
    ASSERT_TRUE(InsertPatchWithBank(0, 300, 5, 2, &list, 100, 0, 10));
    ASSERT_TRUE(InsertPatchWithBank(1, 9, 6, 2, &list, 500, 3, 10));
    ASSERT_TRUE(InsertPatchWithBank(3, 40, -1, 2, &list, 0, 5, 10));  // t0 kept at 0, no program
    ASSERT_TRUE(InsertPatchWithBank(0, -1, 7, 2, &list, 900, 6, 10));
    EXPECT_EQ(list.Dump(), (std::vector<std::string>{"80 B 0 2", "90 B 32 44", "100 C 5 0 -1", "499 B 0 9",
                                                     "509 C 6 0 -1", "0 C 127 0 -1", "900 C 7 0 -1"}));
    list.failInsert = true;
    EXPECT_FALSE(InsertPatchWithBank(0, 1, 1, 0, &list, 0, 0, 1));
}

// The values 2 and 44 on the patch's channel combine to bank 300 and leave the list. The patch
// then goes in behind what remains, although two entries before its given index are gone.
TEST(PatchInStream, BankControllersBeforeAPatchFoldIntoIt) {
    VectorList list;
    list.Add(CEvent(0xB1, 0, 2), 100);
    list.Add(CEvent(0xB2, 32, 9), 150);  // another channel: not taken
    list.Add(CEvent(0xB1, 32, 44), 200);
    CEvent patch(0xC1);
    SetPatchFields(patch, 5, 0, -1);
    patch.SetTicks(1000);
    ASSERT_TRUE(MergeBankIntoPatch(patch, &list, 3, 3));
    EXPECT_EQ(list.Dump(), (std::vector<std::string>{"150 B 32 9", "1000 C 5 0 300"}));
}

// A program change of 103 shortly before the patch reads as method 3 with bank 103 - 100 = 3. The
// note on the same channel still needs that program, so it stays in the list.
TEST(PatchInStream, ANoteBetweenKeepsTheFoundEventsAndWindowsLimitTheSearch) {
    VectorList list;
    list.Add(CEvent(0xC1, -1, 103), 900);
    CEvent note(0x91);
    note.SetData2(64);
    list.Add(note, 950);
    CEvent patch(0xC1);
    SetPatchFields(patch, 5, 0, -1);
    patch.SetTicks(1000);
    ASSERT_TRUE(MergeBankIntoPatch(patch, &list, 2, 2));
    EXPECT_EQ(list.Dump(), (std::vector<std::string>{"900 C 103 0 -1", "950 144", "1000 C 5 3 3"}));

    VectorList far;
    far.Add(CEvent(0xB1, 0, 4), 5000 - 3841);  // too far for the controllers
    // Exactly 3840 ticks back is still inside the controller window, while the program form
    // reaches back no more than 120. With controller 0 found alone the patch gets method 1 and
    // bank 6.
    far.Add(CEvent(0xB1, 0, 6), 5000 - 3840);
    far.Add(CEvent(0xC1, -1, 103), 5000 - 121);  // too far for the program form
    patch.SetTicks(5000);
    ASSERT_TRUE(MergeBankIntoPatch(patch, &far, 3, 3));
    EXPECT_EQ(far.Dump(), (std::vector<std::string>{"1159 B 0 4", "4879 C 103 0 -1", "5000 C 5 1 6"}));
}

// Five controllers succeed but leave two events. Success therefore does not mean that something
// was added: the selection is absorbed, and the 7 joins the 1 to make 135.
TEST(PatchInStream, TranslateAndInsertAppendsMergesOrDrops) {
    VectorList list;
    RpnState state;
    ASSERT_TRUE(TranslateAndInsert(state, &list, 0, 0, 3, 101, 0));
    ASSERT_TRUE(TranslateAndInsert(state, &list, 0, 0, 3, 100, 2));
    ASSERT_TRUE(TranslateAndInsert(state, &list, 10, 0, 3, 6, 1));
    ASSERT_TRUE(TranslateAndInsert(state, &list, 20, 0, 3, 38, 7));
    ASSERT_TRUE(TranslateAndInsert(state, &list, 30, 0, 3, 7, 90));
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.events[0].GetKind(), 0x60);
    EXPECT_EQ(list.events[0].GetCtrlNum(), 2);
    EXPECT_EQ(list.events[0].GetCtrlVal(), 128 + 7);
    EXPECT_EQ(list.events[1].GetCtrlNum(), 7);
}

TEST(LevelLaws, FaderFormsGoThroughTheTaper) {
    EXPECT_NEAR(SquareLawFader(101), 1.0, 1e-6);  // 101/127 is unity on the taper
    EXPECT_EQ(SquareLawFader(0), 0.0);
    // Balance is half the quieter gain over the louder, measured from the louder side: 0.5 / 1.0 /
    // 2 = 0.25, and with the sides exchanged 1 - 0.5 / 2.0 / 2 = 0.875. Equal gains give the
    // middle.
    double position = 0, balance = 0;
    VolumeLawPair(103, 95, 0, &position, &balance);  // gains 1.0 and 0.5
    EXPECT_NEAR(position, 101.0 / 127, 1e-5);
    EXPECT_DOUBLE_EQ(balance, 0.25);
    VolumeLawPair(95, 111, 0, &position, &balance);  // 0.5 and 2.0
    EXPECT_DOUBLE_EQ(balance, 1.0 - 0.125);
    VolumeLawPair(60, 60, 0, &position, &balance);
    EXPECT_DOUBLE_EQ(balance, 0.5);
}
