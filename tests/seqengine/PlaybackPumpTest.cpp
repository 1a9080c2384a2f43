// The playback pump over a real project: what reaches the play block, in which order, with
// which bytes, and how windows, loops and full blocks follow each other.
#include "model/TempoMap.h"
#include "tests/seqengine/PumpFixture.h"

namespace pumptest {
namespace {

// The first block sets the core's tempo and meter itself; later blocks carry the notes of their
// window only, each once, on the track's output with its display index.
TEST_F(PumpTest, FirstBlockSetsTempoAndMeterAndWindowsFollowEachOther) {
    CStream* c = NewClip(0, 2);
    ASSERT_NE(c, nullptr);
    for (int i = 0; i < 4; ++i) c->AppendEvent(Note(480 * i, 60 + i, 100, 240));
    EXPECT_EQ(Pump(0, 960, true), (std::vector<std::string>{"0 k1 643C90 o102 x240 t0", "480 k1 643D90 o102 x240 t0"}));
    EXPECT_EQ(core.calls, (std::vector<std::string>{"ppq 960", "tempo 10000", "offset 0", "beats 4", "clocks 24"}));
    EXPECT_EQ(Pump(960, 1920), (std::vector<std::string>{"960 k1 643E90 o102 x240 t0", "1440 k1 643F90 o102 x240 t0"}));
    EXPECT_TRUE(Pump(1920, 2880).empty());
    EXPECT_EQ(pump->GetPumpPosition(), 2880);
}

}  // namespace
}  // namespace pumptest

namespace pumptest {
namespace {

using Lines = std::vector<std::string>;

// At one tick: tempo, meter, then the tracks in ascending id whatever their display order, and
// within a track the order the events were queued in. The first block after a wrap carries the
// tempo and meter in effect at the loop start as its first two entries.
TEST_F(PumpTest, SameTickOrderTempoMeterThenTracksByIdThenQueueOrder) {
    CStream* three = NewClip(3, 0);  // display index 0
    CStream* one = NewClip(1, 1);    // display index 1
    ASSERT_TRUE(three && one);
    three->AppendEvent(Control(0, 7, 100));
    three->AppendEvent(Note(0, 60, 90, 10));
    one->AppendEvent(Note(0, 64, 80, 10));
    const Lines play = {"0 k1 504090 o101 x10 t1", "0 k1 6407B0 o100 x0 t0", "0 k1 5A3C90 o100 x10 t0"};
    EXPECT_EQ(Pump(0, 960, true), play);
    Lines wrapped = {"0 k4 002710 o0 x0 t0", "0 k5 000418 o0 x0 t0"};
    wrapped.insert(wrapped.end(), play.begin(), play.end());
    EXPECT_EQ(Pump(0, 960, false, true), wrapped);
}

// Note velocities 0 play as 1; wheel values reach the block as their two 7-bit halves.
TEST_F(PumpTest, VelocityFloorAndWheelBytes) {
    CStream* c = NewClip(0, 0);
    ASSERT_NE(c, nullptr);
    c->AppendEvent(Note(0, 60, 0, 10));
    const int wheels[] = {-8192, 8191, 0};
    for (int i = 0; i < 3; ++i) {
        CEvent w(static_cast<BYTE>(EventKind::WHEEL | 2));
        w.SetValue14(wheels[i] + 8192);
        w.SetTicks(10 + i);
        c->AppendEvent(w);
    }
    EXPECT_EQ(Pump(0, 960, true), (Lines{"0 k1 013C90 o100 x10 t0", "10 k1 0000E2 o100 x0 t0", "11 k1 7F7FE2 o100 x0 t0",
                                         "12 k1 4000E2 o100 x0 t0"}));
}

TEST_F(PumpTest, VelocityEnvelopeValues) {
    struct Case {
        double v;
        int velocity, expected;
    } cases[] = {{1.0, 1, 127},   {1.0, 0, 126}, {0.0, 127, 1}, {0.0, 100, 1}, {0.5, 64, 64},
                 // Offsets of -24.8 and +24.8 round to 25 either way.
                 {0.5 - 24.8 / 252.0, 100, 75}, {0.5 + 24.8 / 252.0, 100, 125}};
    for (const Case& k : cases) EXPECT_EQ(PumpEnvelopeVelocity(k.velocity, &k.v), k.expected) << k.v << " " << k.velocity;
    EXPECT_EQ(PumpEnvelopeVelocity(0, nullptr), 1);
}

// Keys moved out of range fold into the lowest or the top octave, keeping their pitch class.
TEST_F(PumpTest, TransposedKeysFoldIntoRange) {
    struct Case {
        int key, shift, transpose, expected;
    } cases[] = {{60, 0, 0, 60}, {120, 0, 12, 120}, {127, 5, 24, 120}, {5, 0, -12, 5}, {0, -1, 0, 11}, {64, 2, -3, 63}};
    for (const Case& k : cases)
        EXPECT_EQ(PumpShiftedKey(k.key, k.shift, k.transpose), k.expected) << k.key << " " << k.shift << " " << k.transpose;
}

// A note that would ring past the loop end is cut there; one past its clip's end at the end.
TEST_F(PumpTest, NotesAreCutAtTheLoopEndAndAtTheClipEnd) {
    LoopTo(1920);
    CStream* a = NewClip(0, 0);
    CStream* b = NewClip(1, 1, 1000);
    ASSERT_TRUE(a && b);
    a->AppendEvent(Note(1800, 60, 100, 480));
    b->AppendEvent(Control(0, 1, 0));
    b->AppendEvent(Note(900, 62, 100, 480));
    b->AppendEvent(Control(1000, 2, 0));      // at the end of a window cut short: not played
    b->AppendEvent(Note(1100, 64, 100, 10));  // outside the clip: not played
    // A clip whose window ends where its content ends plays what lies at its last tick.
    CStream* c = NewClip(2, 2, 1500);
    ASSERT_NE(c, nullptr);
    c->AppendEvent(Control(0, 3, 0));
    c->AppendEvent(Control(1500, 4, 0));
    EXPECT_EQ(Pump(0, 1919, true, false, true),
              (Lines{"0 k1 0001B0 o101 x0 t1", "0 k1 0003B0 o102 x0 t2", "900 k1 643E90 o101 x100 t1",
                     "1500 k1 0004B0 o102 x0 t2", "1800 k1 643C90 o100 x120 t0"}));
}

// A slice with more entries than a block ends the block early; the rest comes in the next one,
// each entry once.
TEST_F(PumpTest, AFullBlockEndsEarlyAndTheRestGoesNext) {
    CStream* c = NewClip(0, 0);
    ASSERT_NE(c, nullptr);
    for (int t = 0; t < 2000; ++t) {
        c->AppendEvent(Note(t, 40, 100, 1));
        c->AppendEvent(Note(t, 41, 100, 1));
    }
    Lines all = Pump(0, 3000, true);
    EXPECT_EQ(all.size(), static_cast<size_t>(SeqPlayBuffer::kEntries));
    EXPECT_EQ(block->endTick, SeqPlayBuffer::kEntries / 2);
    const LONG next = block->endTick;
    Lines rest = Pump(next, 3000);
    EXPECT_EQ(rest.size(), 4000u - SeqPlayBuffer::kEntries);
    all.insert(all.end(), rest.begin(), rest.end());
    ASSERT_EQ(all.size(), 4000u);
    for (int t = 0; t < 2000; ++t) {
        EXPECT_EQ(all[2 * t], std::to_string(t) + " k1 642890 o100 x1 t0");
        EXPECT_EQ(all[2 * t + 1], std::to_string(t) + " k1 642990 o100 x1 t0");
    }
    EXPECT_EQ(pump->GetQueues().GetCounts().deferredEntries, 2u);
    EXPECT_EQ(pump->GetPumpPosition(), 3000);  // what was gathered once is counted once
}

// With MIDI effects the windows gather ahead by "MfxLookAhead" (0 or less: 3840); an effect's
// output that falls before its block plays at the block's first tick rather than never.
TEST_F(PumpTest, LateEffectOutputPlaysAtTheBlocksFirstTick) {
    SetSeqOptionInt(u"MfxLookAhead", 0);
    pump = std::make_unique<CPlaybackPump>(services);
    pump->SetProject(seq);
    CStream* c = NewClip(0, 0);
    ASSERT_NE(c, nullptr);
    // The pump walks the tracks as play start publishes them.
    pump->GetQueues().RefreshPlayedClips(seq, TRUE);
    EXPECT_EQ(pump->GetMfxLookAhead(), 0);
    plugIns.shifts[0] = -5000;
    EXPECT_EQ(pump->GetMfxLookAhead(), 3840);
    c->AppendEvent(Note(6000, 60, 100, 10));
    EXPECT_TRUE(Pump(0, 960, true).empty());
    EXPECT_TRUE(Pump(960, 1920).empty());
    EXPECT_EQ(Pump(1920, 2880), (Lines{"1920 k1 643C90 o100 x10 t0"}));
    EXPECT_EQ(pump->GetQueues().GetCounts().lateEvents, 1u);
    ASSERT_EQ(plugIns.windows.size(), 3u);
    EXPECT_EQ(plugIns.windows[0], (std::pair<LONG, LONG>(0, 4799)));
    EXPECT_EQ(plugIns.windows[2], (std::pair<LONG, LONG>(5760, 6719)));
}

// A port beyond every range, and a synth port without a synth, reach no device. A synth that
// exists gets the events, in the core's running time when it asks for it.
TEST_F(PumpTest, UnknownPortsReachNoDeviceAndSynthPortsReachTheSynth) {
    CStream* lost = NewClip(0, 9);
    CStream* synth = NewClip(1, 5);
    ASSERT_TRUE(lost && synth);
    lost->AppendEvent(Note(100, 60, 100, 10));
    synth->AppendEvent(Note(200, 62, 100, 10));
    EXPECT_TRUE(Pump(0, 960, true).empty());
    EXPECT_EQ(pump->GetQueues().GetCounts().unroutedEvents, 2u);
    EXPECT_TRUE(plugIns.synthTimes.empty());

    plugIns.synth = true;
    plugIns.runningTime = true;
    pump->SetPumpPosition(10000);
    EXPECT_TRUE(Pump(0, 960, true).empty());
    EXPECT_EQ(plugIns.synthTimes, (std::vector<LONG>{10200}));
    EXPECT_EQ(plugIns.lastTrackIndex, 1);
}

// A synth-driven track's automated mute follows its state records at their ticks and is carried
// from one window to the next: notes at 100, 1000, 1200, 1400, 1600 and 2000, the mute on at
// 1100, off at 1500 and on again at 1700; the synth hears 100, 1000 and 1600 only. (The records
// also go to the core, for the track's play record.)
TEST_F(PumpTest, ASynthTracksAutomatedMuteFollowsItsStateRecordsAcrossWindows) {
    CStream* c = NewClip(1, 5);
    ASSERT_NE(c, nullptr);
    for (LONG t : {100, 1000, 1200, 1400, 1600, 2000}) c->AppendEvent(Note(t, 60, 100, 10));
    CTrack* track = c->GetTrack();
    plugIns.synth = true;
    EXPECT_TRUE(Pump(0, 960, true).empty());
    EXPECT_EQ(plugIns.synthTimes, (std::vector<LONG>{100}));
    CPumpQueues& q = pump->GetQueues();
    ASSERT_TRUE(q.DeliverMuteState(track, 1100, TRUE));
    ASSERT_TRUE(q.DeliverMuteState(track, 1500, FALSE));
    ASSERT_TRUE(q.DeliverMuteState(track, 1700, TRUE));
    EXPECT_EQ(Pump(960, 1920).size(), 3u);
    EXPECT_EQ(plugIns.synthTimes, (std::vector<LONG>{100, 1000, 1600}));
    EXPECT_TRUE(Pump(1920, 2880).empty());
    EXPECT_EQ(plugIns.synthTimes, (std::vector<LONG>{100, 1000, 1600})) << "the mute from 1700 holds in the next window";
}

// The pump position grows by each window (one more at the loop end) and across the jump back;
// an empty window leaves it where it is.
TEST_F(PumpTest, ThePumpPositionNeverMovesBack) {
    LoopTo(1920);
    CStream* c = NewClip(0, 0);
    ASSERT_NE(c, nullptr);
    c->AppendEvent(Note(0, 60, 100, 10));
    c->AppendEvent(Note(1919, 61, 100, 10));
    EXPECT_EQ(Pump(0, 960, true).size(), 1u);
    EXPECT_EQ(pump->GetPumpPosition(), 960);
    EXPECT_TRUE(Pump(960, 900).empty());
    EXPECT_EQ(pump->GetPumpPosition(), 960);
    EXPECT_EQ(Pump(960, 1919, false, false, true), (Lines{"1919 k1 643D90 o100 x1 t0"}));
    EXPECT_EQ(pump->GetPumpPosition(), 1920);
    EXPECT_EQ(Pump(0, 960, false, true), (Lines{"0 k4 002710 o0 x0 t0", "0 k5 000418 o0 x0 t0", "0 k1 643C90 o100 x10 t0"}));
    EXPECT_EQ(pump->GetPumpPosition(), 2880);
}

// Banks of up to 16 bytes travel through the queues in time order and then go to the pending
// list with the message; longer banks and MCI commands go there at once; a muted track sends
// none of them.
TEST_F(PumpTest, SystemExclusiveBanksAndMciCommandsGoToThePendingList) {
    CSysxBank* small = CSysxBank::Create(seq, 1);
    CSysxBank* large = CSysxBank::Create(seq, 2);
    ASSERT_TRUE(small && large);
    const BYTE bytes[20] = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
    ASSERT_TRUE(small->AppendData(bytes, 9));
    ASSERT_TRUE(large->AppendData(bytes, 20));
    CStream* c = NewClip(0, 2);
    ASSERT_NE(c, nullptr);
    for (int n : {1, 2}) {
        CEvent bank(EventKind::SYSX);
        bank.value16 = static_cast<WORD>(n);
        bank.SetTicks(100 * n);
        c->AppendEvent(bank);
    }
    CEvent mci(EventKind::MCI);
    mci.SetText(u"play cd");
    mci.SetTicks(300);
    c->AppendEvent(mci);
    EXPECT_TRUE(Pump(0, 960, true).empty());
    EXPECT_EQ(sysx.log, (Lines{"bank 2 @200", "mci @300", "sysx 9 bytes port 2 @100"}));

    sysx.log.clear();
    CTrack* track = c->GetTrack();
    track->GetStrip().SetMuteState(CStrip::kMuteExplicit, 0);
    EXPECT_TRUE(Pump(0, 960, true).empty());
    EXPECT_TRUE(sysx.log.empty());
}

// Under a chain's look-ahead the output queue holds notes gathered for later blocks when a bank
// is handed over behind them: the bank still leaves for the pending list at once, and the notes
// waiting before it play in their blocks.
TEST_F(PumpTest, ABankHandedOverBehindLookAheadNotesStillGoesToThePendingList) {
    CSysxBank* small = CSysxBank::Create(seq, 1);
    ASSERT_NE(small, nullptr);
    const BYTE bytes[] = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
    ASSERT_TRUE(small->AppendData(bytes, 9));
    CStream* c = NewClip(0, 0);
    ASSERT_NE(c, nullptr);
    plugIns.shifts[0] = 0;
    for (LONG tick : {100, 1000, 2000, 3000}) c->AppendEvent(Note(tick, 60, 100, 10));
    CEvent bank(EventKind::SYSX);
    bank.value16 = 1;
    bank.SetTicks(5000);  // gathered by the second window, after the notes already waiting
    c->AppendEvent(bank);
    EXPECT_EQ(Pump(0, 960, true), (Lines{"100 k1 643C90 o100 x10 t0"}));
    EXPECT_TRUE(sysx.log.empty());
    EXPECT_EQ(Pump(960, 1920), (Lines{"1000 k1 643C90 o100 x10 t0"}));
    EXPECT_EQ(sysx.log, (Lines{"sysx 9 bytes port 0 @5000"}));
    EXPECT_EQ(Pump(1920, 2880), (Lines{"2000 k1 643C90 o100 x10 t0"}));
    EXPECT_EQ(Pump(2880, 3840), (Lines{"3000 k1 643C90 o100 x10 t0"}));
    EXPECT_EQ(sysx.log.size(), 1u);
}

}  // namespace
}  // namespace pumptest

namespace pumptest {
namespace {

// Finished once every clip is exhausted, the queues are idle and the core has played out.
TEST_F(PumpTest, FinishedWhenEveryClipIsPlayedAndTheCoreIsDrained) {
    CStream* c = NewClip(0, 0);
    ASSERT_NE(c, nullptr);
    c->AppendEvent(Note(100, 60, 100, 10));
    c->AppendEvent(Note(1500, 62, 100, 10));
    Pump(0, 960, true);
    EXPECT_FALSE(pump->IsPumpFinished());
    Pump(960, 1920);
    Pump(1920, 2880);
    core.drained = FALSE;
    EXPECT_FALSE(pump->IsPumpFinished());
    core.drained = TRUE;
    EXPECT_TRUE(pump->IsPumpFinished());
}

// The soft-synth pump walks the project in windows of samples on the soft-synth path: tracks on
// hardware ports are left out, a synth port's events reach the synth, and the windows follow
// each other from the project's current tick.
TEST_F(PumpTest, TheSoftSynthPumpWalksWindowsOfSamples) {
    CStream* hardware = NewClip(0, 0);
    CStream* synth = NewClip(1, 5);
    ASSERT_TRUE(hardware && synth);
    hardware->AppendEvent(Note(10, 60, 100, 10));
    synth->AppendEvent(Note(20, 62, 100, 10));
    synth->AppendEvent(Note(2000, 64, 100, 10));
    plugIns.synth = true;
    ASSERT_TRUE(pump->GetQueues().RefreshPlayedClips(seq, TRUE));
    CSoftSynthPump soft(pump.get());
    soft.SetProject(seq);
    ASSERT_EQ(soft.Reset(), S_OK);
    CTempoMap* tempo = seq->GetTempoMap();
    ASSERT_NE(tempo, nullptr);
    const LONG samples = tempo->TicksToSamples(960, 0);
    ASSERT_GT(samples, 0);
    ASSERT_EQ(soft.Pump(samples), S_OK);
    EXPECT_EQ(soft.GetLastStart(), 0);
    EXPECT_NEAR(soft.GetLastEnd(), 960, 1);
    EXPECT_EQ(plugIns.synthTimes, (std::vector<LONG>{20}));
    EXPECT_EQ(pump->GetActiveClipCount(), 1);  // the hardware track is not pumped here
    EXPECT_EQ(soft.IsDone(0, samples), 0);
    ASSERT_EQ(soft.Pump(samples), S_OK);
    ASSERT_EQ(soft.Pump(samples), S_OK);
    EXPECT_EQ(plugIns.synthTimes, (std::vector<LONG>{20, 2000}));
    EXPECT_TRUE(pump->GetQueues().IsIdle());  // nothing waits for a block that is never played
    EXPECT_EQ(soft.IsDone(tempo->TicksToSamples(4000, 0), samples), 1);
    ASSERT_EQ(soft.Locate(), S_OK);
    EXPECT_EQ(soft.GetLastEnd(), -1);
    EXPECT_EQ(plugIns.notices.back(), "2 0 0 3");
}

}  // namespace
}  // namespace pumptest
