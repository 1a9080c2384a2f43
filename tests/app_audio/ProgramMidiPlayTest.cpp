// A MIDI file opened by the program's project document plays through the program's sequencer
// engine (clock managers on the core's timer, the pump, the play thread) to a virtual output:
// its notes, channels and times are those midicsv reads from the file, at the file's tempos.
#include <map>

#include "app/IdleUpdate.h"
#include "midiplugins/host/ProjectFxContext.h"
#include "platform/mfc/View.h"
#include "midiplugins/events/MidiFxChain.h"
#include "model/PitchSnapper.h"
#include "model/XTime.h"
#include "platform/win/NativePath.h"
#include "platform/win/Text.h"
#include "tests/app_audio/DocumentFolder.h"
#include "tests/app_audio/ProgramPlayback.h"
#include "tests/midiplugins/TestFxStore.h"
#include "tests/support/JackServer.h"
#include "tests/support/VirtualMidiTools.h"

namespace playtest {
namespace {

using ProgramMidiPlay = ProgramPlayback;

// A note due at the start sounds while the command that starts playback runs, or within the
// core's millisecond of its return: the command's own work is not counted against it.
void ExpectSoundsAtOnce(double noteMs, double commandMs, double returnedMs) {
    EXPECT_GE(noteMs, commandMs);
    EXPECT_LE(noteMs, returnedMs + 2.0);
}

TEST_F(ProgramMidiPlay, AMidiFilePlaysToTheOutputAsMidicsvReadsIt) {
    TALVO_REQUIRE_COMMAND("midicsv");
    ASSERT_NO_FATAL_FAILURE(OpenSong(TwoTempoSong()));
    TalvoMidiOutClearCapture(0);
    TalvoMidiOutClearCapture(1);
    const double started = timeGetTime();
    ASSERT_TRUE(commands->Execute(CTransportCommands::kPlay, doc->GetSeq()));
    const double startReturned = timeGetTime();
    EXPECT_TRUE(commands->IsPlaying());
    EXPECT_TRUE(commands->IsChecked(CTransportCommands::kPlay));
    EXPECT_EQ(engine->Host()->GetEngineSeq(), doc->GetSeq());
    // 4.8 s at 100 BPM, then 3.2 s at 150: it ends by itself.
    ASSERT_TRUE(PlayToTheEnd(12000));
    EXPECT_FALSE(commands->IsPlaying());

    std::vector<Played> expected = NotesByMidicsv(song);
    std::vector<Played> played = NotesCaptured(0);
    ASSERT_EQ(expected.size(), 31u + 16u);
    ASSERT_EQ(played.size(), expected.size());
    // The first note (the drum at tick 0) sounds as playback starts.
    ExpectSoundsAtOnce(played[0].ms, started, startReturned);
    Normalise(&expected);
    Normalise(&played);
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(played[i].channel, expected[i].channel);
        EXPECT_EQ(played[i].key, expected[i].key);
        // The core's clock runs in whole milliseconds.
        EXPECT_NEAR(played[i].ms, expected[i].ms, 2.0);
    }
    // Every note also ended, and nothing went to the other output.
    int ends = 0;
    for (const TalvoMidiSent& m : TalvoMidiOutCaptured(0))
        if ((m.bytes[0] & 0xF0) == 0x80 || ((m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] == 0)) ++ends;
    EXPECT_EQ(ends, static_cast<int>(expected.size()));
    EXPECT_TRUE(TalvoMidiOutCaptured(1).empty());
}

// Stop halts the notes where they are and, without the sticky now time, keeps the now time there;
// stop and rewind goes back to the start, and the next play begins with the first note again.
TEST_F(ProgramMidiPlay, StopKeepsTheNowTimeAndRewindPlaysFromTheStart) {
    commands->SetStickyNowSource([] { return FALSE; });
    ASSERT_NO_FATAL_FAILURE(OpenSong(TwoTempoSong()));
    ASSERT_TRUE(commands->Execute(CTransportCommands::kPlay, doc->GetSeq()));
    EXPECT_FALSE(PlayToTheEnd(1500));
    EXPECT_TRUE(commands->IsEnabled(CTransportCommands::kStop, doc->GetSeq()));
    ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, doc->GetSeq()));
    EXPECT_FALSE(commands->IsPlaying());
    EXPECT_FALSE(commands->IsEnabled(CTransportCommands::kStop, doc->GetSeq()));
    LONG now = 0;
    doc->GetSeq()->GetNowTicks(&now);
    // 1.5 s at 100 BPM and 960 ticks a quarter is 2400 ticks.
    EXPECT_NEAR(now, 2400, 40);
    // No note is left sounding.
    int starts = 0, ends = 0;
    for (const TalvoMidiSent& m : TalvoMidiOutCaptured(0)) {
        if ((m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] > 0) ++starts;
        if ((m.bytes[0] & 0xF0) == 0x80 || ((m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] == 0)) ++ends;
    }
    EXPECT_GT(starts, 5);
    EXPECT_GE(ends, starts);

    ASSERT_TRUE(commands->Execute(CTransportCommands::kStopAndRewind, doc->GetSeq()));
    doc->GetSeq()->GetNowTicks(&now);
    EXPECT_EQ(now, 0);
    TalvoMidiOutClearCapture(0);
    const double restarted = timeGetTime();
    ASSERT_TRUE(commands->Execute(CTransportCommands::kPlayStop, doc->GetSeq()));
    const double restartReturned = timeGetTime();
    EXPECT_FALSE(PlayToTheEnd(100));
    const std::vector<Played> again = NotesCaptured(0);
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(again[0].channel, 9);  // the drum on the downbeat comes first
    ExpectSoundsAtOnce(again[0].ms, restarted, restartReturned);
    ASSERT_TRUE(commands->Execute(CTransportCommands::kPlayStop, doc->GetSeq()));
    EXPECT_FALSE(commands->IsPlaying());
}

// Where the now time stands after a stop, by the sticky now time: on, a stop goes back to where
// playback started and stop-and-rewind too; off, a stop keeps the place (the next rewind position)
// and stop-and-rewind goes on to the start. Playback that ends by itself goes back to where it
// started with it on and stays at the end with it off.
TEST_F(ProgramMidiPlay, TheStickyNowTimeDecidesWhereAStopLeavesTheNowTime) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(TwoTempoSong()));
    CSeq* seq = doc->GetSeq();
    // 1 s at 100 BPM is 1600 ticks; the song's last note ends at 15120 ticks.
    struct Case {
        BOOL sticky;
        UINT command;
        bool toTheEnd;
        LONG expected;
    };
    const Case cases[] = {
        {TRUE, CTransportCommands::kStop, false, 1600},
        {TRUE, CTransportCommands::kStopAndRewind, false, 1600},
        {TRUE, 0, true, 1600},
        {FALSE, CTransportCommands::kStop, false, 1600 + 2400},
        {FALSE, CTransportCommands::kStopAndRewind, false, 0},
        {FALSE, 0, true, -1},  // where it ended
        // The alternate stop swaps keeping and going back.
        {TRUE, CTransportCommands::kPlayStopAlternate, false, 1600 + 2400},
        {FALSE, CTransportCommands::kPlayStopAlternate, false, 1600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "sticky " << c.sticky << ", command " << c.command);
        commands->SetStickyNowSource([&c] { return c.sticky; });
        ASSERT_TRUE(seq->SetNowTime(CXTime(seq->GetTimeServer(), LONGLONG(1600) << 16)));
        ASSERT_TRUE(commands->Execute(CTransportCommands::kPlay, seq));
        if (c.toTheEnd) {
            ASSERT_TRUE(PlayToTheEnd(12000));
        } else {
            EXPECT_FALSE(PlayToTheEnd(1500));
            ASSERT_TRUE(commands->Execute(c.command, seq));
        }
        EXPECT_FALSE(commands->IsPlaying());
        LONG now = -1;
        seq->GetNowTicks(&now);
        if (c.expected >= 0) {
            EXPECT_NEAR(now, c.expected, 40);
        } else {
            EXPECT_GE(now, 15120);
        }
        // The place kept is where the next rewind goes.
        if (c.sticky == (c.command == CTransportCommands::kPlayStopAlternate) &&
            c.command != CTransportCommands::kStopAndRewind) {
            EXPECT_EQ((seq->GetPlayStartTime() + 0x8000) >> 16, now);
        }
    }
    // A project that followed an outside clock (state 2) has its now time placed by stops again once
    // played: the play makes the state 0 (no audio track), and the stop goes back.
    commands->SetStickyNowSource([] { return TRUE; });
    seq->SetPlayState(2);
    ASSERT_TRUE(seq->SetNowTime(CXTime(seq->GetTimeServer(), 0)));
    ASSERT_TRUE(commands->Execute(CTransportCommands::kPlay, seq));
    EXPECT_EQ(seq->GetPlayState(), 0);
    EXPECT_FALSE(PlayToTheEnd(1000));
    seq->SetPlayState(2);  // refused while the engine plays the project
    EXPECT_EQ(seq->GetPlayState(), 0);
    ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, seq));
    LONG now = -1;
    seq->GetNowTicks(&now);
    EXPECT_EQ(now, 0);
}

// With the sticky now time a stop goes back to where playback started, but not after the engine
// stopped on its own: here the engine's pump threads are stopped, so nothing refills the core's
// blocks, and it plays out what they hold and halts. The now time then stays where playback
// ended; the next stop, with the pump running again and nothing wrong, goes back again.
TEST_F(ProgramMidiPlay, AStopAfterTheEngineRanDryKeepsTheNowTimeEvenWithTheStickyNowTime) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(TwoTempoSong()));
    CSeq* seq = doc->GetSeq();
    commands->SetStickyNowSource([] { return TRUE; });
    ASSERT_TRUE(seq->SetNowTime(CXTime(seq->GetTimeServer(), LONGLONG(1600) << 16)));
    ASSERT_TRUE(commands->Execute(CTransportCommands::kPlay, seq));
    EXPECT_FALSE(PlayToTheEnd(1000));
    engine->StopPumpThreads();
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(TalvoMmAdvance(10));
    EXPECT_TRUE(engine->Core()->IsEndReached());
    EXPECT_TRUE(commands->IsPlaying());  // the idle step has not seen it yet
    ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, seq));
    LONG now = -1;
    seq->GetNowTicks(&now);
    // 1 s at 100 BPM is 1600 ticks: at least one more second played before the core ran dry.
    EXPECT_GE(now, 1600 + 2 * 1600 - 40);
    EXPECT_EQ((seq->GetPlayStartTime() + 0x8000) >> 16, now);

    ASSERT_TRUE(engine->StartPumpThreads(FALSE));
    const LONG second = now;
    ASSERT_TRUE(commands->Execute(CTransportCommands::kPlay, seq));
    EXPECT_FALSE(PlayToTheEnd(1000));
    ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, seq));
    seq->GetNowTicks(&now);
    EXPECT_NEAR(now, second, 40);
}

// An edit holds the project while the core plays on past the blocks the play thread filled: the
// pump is late, not done. Playback goes on; once the edit lets go, what fell due meanwhile goes
// out at once and the rest at its times, and the song ends at its own end with every note
// midicsv reads in the file.
TEST_F(ProgramMidiPlay, APumpHeldPastABlockSwitchPlaysOnAndCatchesUp) {
    TALVO_REQUIRE_COMMAND("midicsv");
    ASSERT_NO_FATAL_FAILURE(OpenSong(TwoTempoSong()));
    CSeq* seq = doc->GetSeq();
    TalvoMidiOutClearCapture(0);
    TalvoMidiOutClearCapture(1);
    ASSERT_TRUE(commands->Execute(CTransportCommands::kPlay, seq));
    EXPECT_FALSE(PlayToTheEnd(500));
    // The play thread holds the project while it fills a block: the edit waits for it.
    ASSERT_TRUE(talvotest::WaitUntil([&] { return seq->TryEnterEngineLock() != FALSE; }));
    ISeqCore* core = engine->Core();
    ITimerCore* face = core->GetTimerFace();
    // The clock runs until the core has played its block out with none queued behind it.
    auto starved = [&] {
        const int index = face->GetCurrentWindow();
        if (index == 0) return true;  // ended
        const SeqPlayBuffer* played = face->GetWindow(index - 1);
        const SeqPlayBuffer* queued = face->GetWindow(2 - index);
        return !queued->filled.load(std::memory_order_acquire) && core->GetCurrentTick() >= played->endTick;
    };
    int steps = 0;
    for (; steps < 1000 && !starved(); ++steps) ASSERT_TRUE(TalvoMmAdvance(10));
    ASSERT_TRUE(starved());
    const double starvedAt = timeGetTime();
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(TalvoMmAdvance(10));
    EXPECT_NE(face->GetCurrentWindow(), 0);
    EXPECT_FALSE(core->IsEndReached());
    EXPECT_TRUE(engine->Host()->IsSequencerBusy());
    const double released = timeGetTime();
    seq->LeaveEngineLock();
    ASSERT_TRUE(PlayToTheEnd(12000));
    EXPECT_FALSE(commands->IsPlaying());

    const std::vector<Played> expected = NotesByMidicsv(song);
    const std::vector<Played> played = NotesCaptured(0);
    ASSERT_EQ(expected.size(), 31u + 16u);
    ASSERT_EQ(played.size(), expected.size());
    EXPECT_TRUE(TalvoMidiOutCaptured(1).empty());
    // The drum at tick 0 sounds as playback starts: the song's times count from it.
    const double origin = played[0].ms;
    std::vector<bool> used(played.size(), false);
    int late = 0;
    for (const Played& e : expected) {
        SCOPED_TRACE(::testing::Message() << "channel " << e.channel << ", key " << e.key << " at " << e.ms);
        const double due = origin + e.ms;
        // The first of its channel and key not yet matched that did not sound early.
        size_t match = played.size();
        for (size_t i = 0; i < played.size() && match == played.size(); ++i)
            if (!used[i] && played[i].channel == e.channel && played[i].key == e.key && played[i].ms >= due - 2.0)
                match = i;
        ASSERT_LT(match, played.size());
        used[match] = true;
        const double at = played[match].ms;
        if (due < starvedAt - 10.0 || due >= released + 1000.0) {
            EXPECT_NEAR(at, due, 2.0);
        } else if (due < released) {
            // Fell due while the pump was held: it goes out once the pump has caught up, late.
            EXPECT_GE(at, released);
            EXPECT_LE(at, released + 500.0);
            ++late;
        }
    }
    EXPECT_GT(late, 0);
}

// The alternate play-or-stop starts as play does; stop and rewind with Shift held plays again from
// the start only while the second loop switch is on.
TEST_F(ProgramMidiPlay, StopAndRewindWithShiftPlaysAgainWhenTheSecondLoopSwitchIsOn) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(TwoTempoSong()));
    CSeq* seq = doc->GetSeq();
    commands->SetStickyNowSource([] { return FALSE; });
    EXPECT_TRUE(commands->IsEnabled(CTransportCommands::kPlayStopAlternate, seq));
    EXPECT_FALSE(commands->IsEnabled(CTransportCommands::kPlayStopAlternate, nullptr));
    struct Case {
        BOOL armed;
        BOOL shift;
        bool playsAgain;
    };
    const Case cases[] = {{TRUE, TRUE, true}, {TRUE, FALSE, false}, {FALSE, TRUE, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "armed " << c.armed << ", shift " << c.shift);
        seq->m_loop.m_loopArmed = c.armed;
        seq->m_loop.PublishLoop();
        commands->SetShiftSource([&c] { return c.shift; });
        ASSERT_TRUE(seq->SetNowTime(CXTime(seq->GetTimeServer(), LONGLONG(1600) << 16)));
        ASSERT_TRUE(commands->Execute(CTransportCommands::kPlayStopAlternate, seq));
        EXPECT_TRUE(commands->IsChecked(CTransportCommands::kPlayStopAlternate));
        EXPECT_FALSE(PlayToTheEnd(1000));
        TalvoMidiOutClearCapture(0);
        const double stopped = timeGetTime();
        ASSERT_TRUE(commands->Execute(CTransportCommands::kStopAndRewind, seq));
        const double stopReturned = timeGetTime();
        EXPECT_EQ(commands->IsPlaying() != FALSE, c.playsAgain);
        if (c.playsAgain) {
            // From the start: the downbeat's drum is heard first, at once.
            EXPECT_FALSE(PlayToTheEnd(100));
            const std::vector<Played> again = NotesCaptured(0);
            ASSERT_FALSE(again.empty());
            EXPECT_EQ(again[0].channel, 9);
            ExpectSoundsAtOnce(again[0].ms, stopped, stopReturned);
            ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, seq));
        } else {
            LONG now = -1;
            seq->GetNowTicks(&now);
            EXPECT_EQ(now, 0);
            EXPECT_TRUE(NotesCaptured(0).empty());
        }
    }
}

// Closing the project while it plays stops the sequencer and lets it go, and the transport too.
TEST_F(ProgramMidiPlay, ClosingThePlayingProjectStopsAndUnbindsIt) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(TwoTempoSong()));
    ASSERT_TRUE(commands->Execute(CTransportCommands::kPlay, doc->GetSeq()));
    EXPECT_FALSE(PlayToTheEnd(300));
    doc.reset();
    EXPECT_FALSE(engine->Host()->IsPlaying());
    EXPECT_EQ(engine->Host()->GetEngineSeq(), nullptr);
    EXPECT_FALSE(commands->IsPlaying());
    // The transport no longer names it: a stop and rewind after the close finds no project.
    EXPECT_EQ(transport.GetProject(), nullptr);
    EXPECT_TRUE(transport.StopPlayback(TRUE));
}

// An engine time answers for the host it was made with: the projects' and a second one over the
// same host see the project play, one made with no host answers as the absent link does.
TEST_F(ProgramMidiPlay, AnEngineTimeAnswersForTheHostItWasMadeWith) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(TwoTempoSong()));
    CSeq* seq = doc->GetSeq();
    CProgramEngineTime second(AbsentProjectServices().engineTime, engine->Host()),
        withNone(AbsentProjectServices().engineTime);
    ASSERT_TRUE(commands->Execute(CTransportCommands::kPlay, seq));
    ISeqEngineTimeLink* const overTheHost[] = {&*engineTime, &second};
    for (ISeqEngineTimeLink* time : overTheHost) {
        EXPECT_TRUE(time->IsSequencerBusy());
        EXPECT_EQ(time->GetEngineTimeServer(), seq->GetTimeServerObject());
        EXPECT_EQ(time->GetEnginePlayState(), seq->GetPlayState());
    }
    EXPECT_FALSE(withNone.IsSequencerBusy());
    EXPECT_EQ(withNone.GetEngineTimeServer(), nullptr);
    EXPECT_EQ(withNone.GetEnginePlayState(), AbsentProjectServices().engineTime->GetEnginePlayState());
    ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, seq));
    EXPECT_FALSE(second.IsSequencerBusy());
}

// A plug-in drives the program's transport through its host context: play, the now time in
// measures and beats while it plays, the loop switches, stop.
TEST_F(ProgramMidiPlay, APlugInDrivesTheTransportThroughItsHostContext) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(TwoTempoSong()));
    CMidiFxContext* context = GetMidiFxContextOf(doc->GetSeq()->GetMidiFxContext());
    ASSERT_NE(context, nullptr);
    ITalvoTransport* t = nullptr;
    ASSERT_EQ(static_cast<IMfxTempoMap*>(context)->QueryInterface(IID_ITalvoTransport, reinterpret_cast<void**>(&t)), S_OK);
    ASSERT_EQ(t->SetTransportState(kTransportBusy, TRUE), S_OK);
    BOOL busy = FALSE;
    ASSERT_EQ(t->GetTransportState(kTransportBusy, &busy), S_OK);
    EXPECT_TRUE(busy);
    EXPECT_FALSE(PlayToTheEnd(1500));
    // 1.5 s at 100 BPM: two and a half beats, so bar 1, beat 3 (of 4), as the plug-ins count them.
    MfxTimeValue now{};
    now.format = MFX_TIME_MBT;
    ASSERT_EQ(t->GetTransportTime(0, &now), S_OK);
    EXPECT_EQ(now.mbt.measure, 1);
    EXPECT_EQ(now.mbt.beat, 3);
    ASSERT_EQ(t->SetTransportState(kTransportBusy, FALSE), S_OK);
    EXPECT_FALSE(commands->IsPlaying());
    // State 5 is the two loop switches of the transport settings; automatic punch stays as it was.
    ASSERT_EQ(t->SetTransportState(kTransportLoopSwitches, TRUE), S_OK);
    EXPECT_TRUE(doc->GetSeq()->GetShuttleProps().IsLoopInForce());
    EXPECT_FALSE(doc->GetSeq()->IsAutoPunch());
    BOOL looping = FALSE;
    ASSERT_EQ(t->GetTransportState(kTransportLoopSwitches, &looping), S_OK);
    EXPECT_TRUE(looping);
    ASSERT_EQ(t->SetTransportState(kTransportLoopSwitches, FALSE), S_OK);
    EXPECT_FALSE(doc->GetSeq()->GetShuttleProps().m_loopEnable || doc->GetSeq()->GetShuttleProps().m_loopArmed);
    ASSERT_EQ(t->GetTransportState(kTransportLoopSwitches, &looping), S_OK);
    EXPECT_FALSE(looping);
    EXPECT_EQ(t->SetTransportState(7, TRUE), E_INVALIDARG);
    // The plug-in's now time moves through the project's document: its views hear it.
    struct NowHints : CView {
        void OnDraw(CDC*) override {}
        void OnUpdate(CView*, LPARAM hint, CObject*) override { heard += hint == kHintNowTime; }
        int heard = 0;
    } view;
    doc->AddView(&view);
    MfxTimeValue at{};
    at.format = MFX_TIME_TICKS;
    at.ticks = 960;
    ASSERT_EQ(t->SetTransportTime(0, &at), S_OK);
    EXPECT_EQ(view.heard, 1);
    LONG ticks = 0;
    doc->GetSeq()->GetNowTicks(&ticks);
    EXPECT_EQ(ticks, 960);
    t->Release();
}

// A key offset set on the tracks' strips while the song plays is heard from the next note on:
// the notes before the change keep their keys, those after it sound an octave up.
TEST_F(ProgramMidiPlay, AKeyOffsetChangedWhilePlayingTransposesTheNextNotes) {
    TALVO_REQUIRE_COMMAND("midicsv");
    ASSERT_NO_FATAL_FAILURE(OpenSong(TwoTempoSong()));
    CSeq* seq = doc->GetSeq();
    TalvoMidiOutClearCapture(0);
    ASSERT_TRUE(commands->Execute(CTransportCommands::kPlay, seq));
    constexpr ULONGLONG kChange = 2000;
    ASSERT_TRUE(PlayToTheEnd(12000, [&](ULONGLONG t) {
        if (t != kChange) return;
        for (LONG i = 0, n = seq->GetTrackCount(FALSE); i < n; ++i) {
            CTrack* track = nullptr;
            if (seq->GetTrack(i, &track) == S_OK && track && !track->IsAudioTrack()) track->GetStrip().SetKeyOffset(12);
        }
    }));
    std::vector<Played> expected = NotesByMidicsv(song), played = NotesCaptured(0);
    ASSERT_EQ(played.size(), expected.size());
    Normalise(&expected);
    Normalise(&played);
    int before = 0, after = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        // The notes within a step of the change may fall on either side of it.
        if (std::abs(expected[i].ms - double(kChange)) < 20.0) continue;
        const bool later = expected[i].ms > double(kChange);
        EXPECT_EQ(played[i].key, expected[i].key + (later ? 12 : 0)) << "at " << expected[i].ms << " ms";
        ++(later ? after : before);
    }
    EXPECT_GT(before, 0);
    EXPECT_GT(after, 0);
}

// Snap to scale on the tracks plays the clips' notes moved into the scale, the way the editors
// would enter them (nearest degree, a tie upwards): the chromatic run 60..72 and the drums' C
// come out in C major, and after the change of root to D in D major. Every note ends on the key
// it sounded. The moves by pitch class were worked out by hand from the two scales.
TEST_F(ProgramMidiPlay, SnapToScaleMovesThePlayedNotesIntoTheTracksScale) {
    TALVO_REQUIRE_COMMAND("midicsv");
    ASSERT_NO_FATAL_FAILURE(OpenSong(TwoTempoSong()));
    CSeq* seq = doc->GetSeq();
    // The major scale: semitones 0 2 4 5 7 9 11 are the degree bits 0 3 6 7 10 13 16.
    constexpr DWORD kMajor = 0x124C9;
    constexpr int kUpOnC[12] = {0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0};
    constexpr int kUpOnD[12] = {1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0};
    std::vector<CPitchSnapper*> snappers;
    for (LONG i = 0, n = seq->GetTrackCount(FALSE); i < n; ++i) {
        CTrack* track = nullptr;
        if (seq->GetTrack(i, &track) != S_OK || !track || track->IsAudioTrack() || track->GetClipCount() == 0) continue;
        CPitchSnapper* snapper = CPitchSnapper::OfTrack(track);
        ASSERT_NE(snapper, nullptr);
        ASSERT_TRUE(snapper->SetScale(u"Major", kMajor));
        snapper->SetRoot(0);
        snapper->SetEnabled(TRUE);
        EXPECT_NE(CPitchSnapper::PlayWordOf(track), 0u);
        snappers.push_back(snapper);
    }
    ASSERT_EQ(snappers.size(), 2u);
    TalvoMidiOutClearCapture(0);
    ASSERT_TRUE(commands->Execute(CTransportCommands::kPlay, seq));
    constexpr ULONGLONG kChange = 2500;
    ASSERT_TRUE(PlayToTheEnd(12000, [&](ULONGLONG t) {
        if (t == kChange)
            for (CPitchSnapper* s : snappers) s->SetRoot(2);
    }));
    std::vector<Played> expected = NotesByMidicsv(song), played = NotesCaptured(0);
    ASSERT_EQ(played.size(), expected.size());
    Normalise(&expected);
    Normalise(&played);
    // The pump gathers the notes a little ahead of their time: those it had gathered when the
    // root changed keep the old scale. A second after the change every note has the new one.
    constexpr double kGathered = 1000.0;
    int inC = 0, inD = 0, moved = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const double at = expected[i].ms;
        const int key = expected[i].key;
        const int onC = key + kUpOnC[key % 12], onD = key + kUpOnD[key % 12];
        EXPECT_EQ(played[i].channel, expected[i].channel);
        if (at > double(kChange) - 20.0 && at < double(kChange) + kGathered) {
            EXPECT_TRUE(played[i].key == onC || played[i].key == onD) << "from " << key << " at " << at << " ms";
            continue;
        }
        const bool later = at > double(kChange);
        const int want = later ? onD : onC;
        EXPECT_EQ(played[i].key, want) << "from " << key << " at " << at << " ms";
        moved += want != key;
        ++(later ? inD : inC);
    }
    EXPECT_GT(inC, 10);
    EXPECT_GT(inD, 10);
    EXPECT_GT(moved, 10);
    // Each key that sounded is released as often as it was struck.
    std::map<int, int> held;
    for (const TalvoMidiSent& m : TalvoMidiOutCaptured(0)) {
        if (m.isLong || m.bytes.size() != 3) continue;
        const int kind = m.bytes[0] & 0xF0, note = (m.bytes[0] & 0x0F) * 128 + m.bytes[1];
        if (kind == 0x90 && m.bytes[2] > 0) ++held[note];
        else if (kind == 0x80 || kind == 0x90) --held[note];
    }
    for (const auto& [note, count] : held) EXPECT_EQ(count, 0) << "channel " << note / 128 << " key " << note % 128;
}

// Snapping off again plays the keys as the clips hold them.
TEST_F(ProgramMidiPlay, SnapToScaleSwitchedOffPlaysTheClipsKeys) {
    TALVO_REQUIRE_COMMAND("midicsv");
    ASSERT_NO_FATAL_FAILURE(OpenSong(TwoTempoSong(1)));
    CSeq* seq = doc->GetSeq();
    for (LONG i = 0, n = seq->GetTrackCount(FALSE); i < n; ++i) {
        CTrack* track = nullptr;
        if (seq->GetTrack(i, &track) != S_OK || !track || track->IsAudioTrack()) continue;
        CPitchSnapper* snapper = CPitchSnapper::OfTrack(track);
        ASSERT_NE(snapper, nullptr);
        ASSERT_TRUE(snapper->SetScale(u"Major", 0x124C9));
        snapper->SetEnabled(TRUE);
        snapper->SetEnabled(FALSE);
        EXPECT_EQ(CPitchSnapper::PlayWordOf(track), 0u);
    }
    TalvoMidiOutClearCapture(0);
    ASSERT_TRUE(commands->Execute(CTransportCommands::kPlay, seq));
    ASSERT_TRUE(PlayToTheEnd(6000));
    std::vector<Played> expected = NotesByMidicsv(song), played = NotesCaptured(0);
    ASSERT_EQ(played.size(), expected.size());
    Normalise(&expected);
    Normalise(&played);
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(played[i].key, expected[i].key) << i;
}

// With the program's audio engine as well: a project file holds the engine's parts.
class ProgramMidiProject : public ProgramPlayback {
protected:
    ProgramMidiProject() : ProgramPlayback(true) {}
};

// The transpose effect in the chain of each MIDI track with notes plays the song an octave up
// and is saved with the project. Opened again where the effect is not installed, the load names
// it among the missing components once for each chain that held it, each chain keeps its place,
// the song plays as written, and the project saved again holds the first save's bytes (the
// effect's class, name and state kept).
TEST_F(ProgramMidiProject, AMidiEffectThatCannotBeMadeKeepsItsStateAndTheTrackPlaysDry) {
    TALVO_REQUIRE_COMMAND("midicsv");
    ASSERT_TRUE(RegisterTestFx(kTransposeFxClass, u"" TALVO_TRANSPOSE_FX, u"Transpose"));
    ASSERT_NO_FATAL_FAILURE(OpenSong(TwoTempoSong(), true));
    // The song from its start to its end on output 0: the notes captured, in Normalise's order.
    auto playTheSong = [&] {
        TalvoMidiOutClearCapture(0);
        CSeq* playing = doc->GetSeq();
        playing->SetNowTime(CXTime(playing->GetTimeServer(), 0));
        EXPECT_TRUE(commands->Execute(CTransportCommands::kPlay, playing));
        EXPECT_TRUE(PlayToTheEnd(12000));
        std::vector<Played> notes = NotesCaptured(0);
        Normalise(&notes);
        return notes;
    };
    std::vector<Played> expected = NotesByMidicsv(song);
    Normalise(&expected);
    auto chainsWithNotes = [&] {
        std::vector<CMidiFxChain*> chains;
        CSeq* seq = doc->GetSeq();
        for (LONG i = 0, n = seq->GetTrackCount(FALSE); i < n; ++i) {
            CTrack* track = nullptr;
            if (seq->GetTrack(i, &track) != S_OK || !track || track->IsAudioTrack() || track->GetTotalEventCount() == 0)
                continue;
            EXPECT_TRUE(seq->GetMidiFxInsert(track->GetId(), nullptr, TRUE));
            chains.push_back(seq->GetMidiFxInsert(track->GetId())->GetChain());
        }
        return chains;
    };
    const std::vector<CMidiFxChain*> chains = chainsWithNotes();
    ASSERT_EQ(chains.size(), 2u) << "the melody and the drums";
    for (CMidiFxChain* chain : chains) {
        FxPlugInInfo fx;
        fx.classId = kTransposeFxClass;
        ASSERT_EQ(chain->InsertPlugIn(0, &fx, 0), S_OK);
    }
    std::vector<Played> played = playTheSong();
    ASSERT_EQ(played.size(), expected.size());
    for (size_t i = 0; i < played.size(); ++i) EXPECT_EQ(played[i].key, expected[i].key + 12) << i;
    const std::string first = dir.file("first.tvp"), second = dir.file("second.tvp");
    ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(first).c_str())) << doc->GetLastFileResult();
    doc.reset();

    ASSERT_TRUE(doctest::UninstallClass(kTransposeFxClass));
    doc.reset(new CFenwirthMFCDoc(services, audio.get()));
    doc->m_bAutoDelete = FALSE;
    ASSERT_TRUE(doc->OnOpenDocument(TalvoWidePath(first).c_str())) << doc->GetLastFileResult();
    CSeq* seq = doc->GetSeq();
    const std::u16string report(seq->GetMissingReport().GetString());
    EXPECT_EQ(doctest::MissingReportLines(seq), 2u) << "one line for each chain that held it: " << Utf16ToUtf8(report);
    EXPECT_NE(report.find(u"Transpose"), std::u16string::npos) << Utf16ToUtf8(report);
    ASSERT_EQ(seq->GetMissingPlugIns().size(), 1u);
    EXPECT_EQ(seq->GetMissingPlugIns().begin()->first, kTransposeFxClass);
    const std::vector<CMidiFxChain*> kept = chainsWithNotes();
    ASSERT_EQ(kept.size(), 2u);
    for (CMidiFxChain* chain : kept) {
        ASSERT_EQ(chain->GetCount(), 1) << "its place in the chain is kept";
        EXPECT_TRUE(chain->GetAt(0)->placeholder);
    }
    played = playTheSong();
    ASSERT_EQ(played.size(), expected.size());
    for (size_t i = 0; i < played.size(); ++i) EXPECT_EQ(played[i].key, expected[i].key) << i;
    ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(second).c_str())) << doc->GetLastFileResult();
    doctest::ExpectSameButFileStats(first, second);
}

}  // namespace
}  // namespace playtest
