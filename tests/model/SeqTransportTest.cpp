/*
 * Checks how a project moves its now time, rewinds, brackets engine updates and converts times for
 * display. The fake transport answers the project's questions from plain fields and logs its
 * commands as text, so a test compares the log to see what reached the engine and in which order.
 * Times are passed in 1/65536 of a tick, and the fixture's tempo and sample rate make the expected
 * sample positions easy to work out. A test clears the log once its setup calls are done, and
 * TearDown stops the fake engine before it closes the project.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/props/PropTime.h"
#include "model/EngineLockWake.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/SeqHosts.h"
#include "model/SeqPerProjectHost.h"
#include "model/TempoMap.h"
#include "model/TimeInterfaces.h"
#include "tests/model/FakeProjectHost.h"
#include "tests/model/FakeSeqProject.h"
#include "platform/win/Sync.h"

namespace {

// One tick in the fixed-point form the project uses. The 64-bit type matters: 40000 ticks times
// 65536 would not fit in 32 bits.
constexpr LONGLONG kTick = 65536;

struct FakeTransport : ISeqTransportServices {
    std::vector<std::string> log;
    BOOL recording = FALSE, blocking = FALSE, looping = FALSE;
    // Returned by RestartEngine. TRUE tells the end of an update bracket to poll IsEngineRunning
    // until the engine is back.
    BOOL waitForResume = TRUE;
    // With 3, three polls answer FALSE and the fourth TRUE, which leaves the count at -1. A test
    // that restarts again has to set it anew.
    int pollsUntilRunning = 3;  // negative: never runs again
    // Runs inside RestartEngine, while the project is still holding the engine lock, so a test can
    // look at the state in the middle of a restart.
    std::function<void()> duringRestart;

    BOOL IsRecording() override { return recording; }
    void GetTopologyState(CSeq*, BOOL* b, BOOL* l) override { *b = blocking, *l = looping; }
    void OnGraphUpdateBegin(CSeq*) override { log.push_back("graph begin"); }
    void ResetPlaybackCursors() override { log.push_back("reset cursors"); }
    void SetDocumentPosition(CSeq*, LONGLONG a, LONGLONG b) override {
        log.push_back("position " + std::to_string(a) + " " + std::to_string(b));
    }
    void SetDocumentFrom(CSeq*, LONGLONG s) override { log.push_back("from " + std::to_string(s)); }
    void SetDocumentThru(CSeq*, LONGLONG s) override { log.push_back("thru " + std::to_string(s)); }
    LONG GetSampleRate(CSeq*) override { return 48000; }
    LONG GetFramesPerFoot(CSeq*) override { return 16; }
    BOOL RestartEngine(CSeq*, LONGLONG pos, BOOL changed) override {
        log.push_back("restart " + std::to_string(pos) + (changed ? " rebuilt" : ""));
        if (duringRestart) duringRestart();
        return waitForResume;
    }
    // Once the count is negative, the first half fails and the decrement is skipped, so the value
    // stays at -1 however often it is polled.
    BOOL IsEngineRunning() override { return pollsUntilRunning >= 0 && pollsUntilRunning-- == 0; }
    LONG GetAudioInputCount(CSeq*) override { return 0; }
    LONG GetMidiOutDevCount() override { return 0; }
    BOOL IsRenderStreaming() override { return FALSE; }
    // The ids arrive in a set, so the log lists them in ascending order and without duplicates.
    void RebuildGraph(CSeq*, const std::set<LONG>& ids) override {
        std::string s = "rebuild";
        for (LONG id : ids) s += " " + std::to_string(id);
        log.push_back(s);
    }
};

using Log = std::vector<std::string>;

struct ReadyEngine : FakeEngineObjects {
    int setups = 0;
    void FinishDocumentSetup(CAudDocument*) override { ++setups; }
};

// A project with a real time server at 120 BPM and 48000 samples a second: 1920 ticks are one
// second and 48000 samples.
class SeqTransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        projectServices.engineObjects = &eng;
        projectServices.hostParts = &hostFactory;
        projectServices.transport = &fake;
        seq = CSeq::CreateProject(projectServices, nullptr, TRUE, 0);
        ASSERT_NE(seq, nullptr);
        ts = seq->GetTimeServerObject();
        // Matches the rate that the fake transport reports, so sample positions agree whichever of
        // the two a conversion uses.
        ts->SetSampleRate(48000);
        TempoEntry e;
        MakeTempoEntry(&e, 0, 12000);
        ASSERT_TRUE(seq->GetTempoMap()->SetTempoEntry(nullptr, e, nullptr));
        // Removes anything that creating and tuning the project logged, so tests start with an
        // empty log.
        fake.log.clear();
    }
    void TearDown() override {
        // A test may end with its project still playing, and Close refuses such a project.
        eng.busy = FALSE;
        EXPECT_EQ(CSeq::Close(seq), S_OK);
    }
    LONG Now() {
        // Starts at -1, so a call that fails to write a time does not look like position 0.
        LONG t = -1;
        seq->GetNowTicks(&t);
        return t;
    }
    BOOL MoveTo(LONG ticks) { return seq->SetNowTime(CXTime(ts, ticks * kTick)); }
    // The engine has to be both bound to this project and busy; either one alone does not make
    // this the playing project.
    void PlayingThis() {
        eng.engineSeq = seq;
        eng.busy = TRUE;
    }
    // Takes whole ticks and publishes after all four fields are set, so the project does not see a
    // half-changed loop.
    void Loop(LONG start, LONG end) {
        seq->m_loop.m_loopEnable = seq->m_loop.m_loopArmed = TRUE;
        seq->m_loop.m_loopStart = start * kTick;
        seq->m_loop.m_loopEnd = end * kTick;
        seq->m_loop.PublishLoop();
    }

    ReadyEngine eng;
    ProjectServices projectServices;
    FakeHostFactory hostFactory;
    FakeTransport fake;
    CSeq* seq = nullptr;
    ITimeServer* ts = nullptr;
};

TEST_F(SeqTransportTest, NowTimeIsKeptBeforeReadyAndRefusedWhileTheEngineCannotMove) {
    // While the file is read the saved position is stored, and nothing reaches the engine.
    EXPECT_TRUE(MoveTo(2880));
    EXPECT_EQ(Now(), 2880);
    EXPECT_TRUE(fake.log.empty());

    seq->SetReady(TRUE);
    seq->SetReady(TRUE);
    EXPECT_EQ(eng.setups, 1);  // the audio document finishes its setup once
    EXPECT_TRUE(MoveTo(1920));
    EXPECT_EQ(Now(), 1920);
    // 1920 ticks are one second, hence sample 48000. The cursors are reset before the position is
    // set.
    EXPECT_EQ(fake.log, (Log{"reset cursors", "position 48000 48000"}));
    CXTime now;
    seq->GetNowTime(&now);
    EXPECT_DOUBLE_EQ(now.GetSeconds(), 1.0);
    fake.log.clear();
    EXPECT_TRUE(MoveTo(1920));  // already there
    EXPECT_TRUE(fake.log.empty());

    // Recording or a blocking topology refuses a move outright. A looping topology refuses it only
    // while the project's own loop is in force, so the last row moves.
    struct {
        BOOL recording, blocking, looping, loopInForce, moves;
    } rows[] = {
        {TRUE, FALSE, FALSE, FALSE, FALSE},
        {FALSE, TRUE, FALSE, FALSE, FALSE},
        {FALSE, FALSE, TRUE, TRUE, FALSE},
        {FALSE, FALSE, TRUE, FALSE, TRUE},
    };
    // Goes up by 100 with each row, because a move to the current position succeeds without doing
    // anything and would prove nothing.
    LONG target = 100;
    for (auto& r : rows) {
        fake.recording = r.recording, fake.blocking = r.blocking, fake.looping = r.looping;
        seq->m_loop.m_loopEnable = seq->m_loop.m_loopArmed = r.loopInForce;
        seq->m_loop.PublishLoop();
        const LONG before = Now();
        EXPECT_EQ(MoveTo(target), r.moves) << target;
        EXPECT_EQ(Now(), r.moves ? target : before) << target;
        target += 100;
    }
}

TEST_F(SeqTransportTest, HalfTicksRoundUpAndTheLoopEndWrapsWhilePlaying) {
    ASSERT_EQ(seq->SetNowFixedTicks(0x18000), S_OK);  // 1.5 ticks
    EXPECT_EQ(Now(), 2);
    ASSERT_EQ(seq->SetNowFixedTicks(0x14000), S_OK);  // 1.25 ticks
    EXPECT_EQ(Now(), 1);

    seq->SetReady(TRUE);
    // The loop runs from two to four seconds. While stopped, 8000 is accepted although it lies
    // past the end at 7680.
    Loop(3840, 7680);
    EXPECT_TRUE(MoveTo(8000));  // stopped: no wrap
    EXPECT_EQ(Now(), 8000);
    PlayingThis();
    EXPECT_TRUE(MoveTo(9000));
    // 9000 lies past the loop end, so the move lands on the loop start: 3840 ticks, or 2 seconds
    // times 48000, which is sample 96000. The engine gets the wrapped position, not the one asked
    // for.
    EXPECT_EQ(Now(), 3840);
    EXPECT_EQ(fake.log.back(), "position 96000 96000");
}

TEST_F(SeqTransportTest, RewindGoesToPlayStartThenLoopStartThenZero) {
    seq->SetReady(TRUE);
    EXPECT_TRUE(seq->Rewind());  // at 0 without a loop: stays
    EXPECT_TRUE(fake.log.empty());

    Loop(3840, 7680);
    seq->SetPlayStartTime(5000 * kTick);
    ASSERT_TRUE(MoveTo(6000));
    // Each rewind takes the next target before the current position: 6000 goes to play start 5000,
    // then to loop start 3840, then to 0, where a further rewind still succeeds and stays.
    LONG expected[] = {5000, 3840, 0, 0};
    for (LONG e : expected) {
        EXPECT_TRUE(seq->Rewind());
        EXPECT_EQ(Now(), e);
    }

    // Without a loop (and without rewind-to-loop-start) the second rewind goes to zero.
    seq->m_loop.m_loopArmed = FALSE;
    seq->m_loop.PublishLoop();
    ASSERT_TRUE(MoveTo(6000));
    EXPECT_TRUE(seq->Rewind());
    EXPECT_EQ(Now(), 5000);
    EXPECT_TRUE(seq->Rewind());
    EXPECT_EQ(Now(), 0);
    // rewind-to-loop-start alone is enough for the loop start.
    seq->m_loop.m_rewindToLoopStart = TRUE;
    seq->m_loop.PublishLoop();
    // Starts at the play start itself, which is then no longer a target, so one rewind shows
    // whether the loop start is used.
    ASSERT_TRUE(MoveTo(5000));
    EXPECT_TRUE(seq->Rewind());
    EXPECT_EQ(Now(), 3840);
}

TEST_F(SeqTransportTest, FromAndThruReachTheAudioDocumentAsSamples) {
    seq->SetFromTime(960 * kTick);
    seq->SetThruTime(3840 * kTick);
    EXPECT_EQ(seq->GetFromTime(), 960 * kTick);
    EXPECT_EQ(seq->GetThruTime(), 3840 * kTick);
    // At 1920 ticks a second, 960 ticks are half a second or 24000 samples, and 3840 ticks are two
    // seconds or 96000.
    EXPECT_EQ(fake.log, (Log{"from 24000", "thru 96000"}));

    // Accepted because the engine is not busy yet. The same call with 0 is ignored once this
    // project is playing.
    seq->SetPlayState(2);
    PlayingThis();
    seq->SetPlayState(0);  // the engine's project while it plays keeps its state
    EXPECT_EQ(seq->GetPlayState(), 2);
}

TEST_F(SeqTransportTest, EngineUpdatesNestAndTheOutermostRestartsABusyEngine) {
    EXPECT_EQ(seq->BeginEngineUpdate(TRUE), 1);
    EXPECT_EQ(seq->BeginEngineUpdate(FALSE), 2);
    // An inner end reports the remaining depth and leaves the engine alone; the work waits for the
    // outermost end.
    EXPECT_EQ(seq->EndEngineUpdate(TRUE), 1);
    EXPECT_EQ(seq->EndEngineUpdate(FALSE), 0);
    EXPECT_EQ(seq->EndEngineUpdate(FALSE), 0);  // unbalanced end: the depth stays at 0
    EXPECT_EQ(seq->GetEngineUpdateDepth(), 0);
    // Only the opening call with TRUE logs a graph begin. The engine is not playing, so the
    // closing end rebuilds the graph without a restart.
    EXPECT_EQ(fake.log, (Log{"graph begin", "rebuild"}));
    {
        CSeq::EngineUpdateGuard guard(seq);
        EXPECT_EQ(seq->GetEngineUpdateDepth(), 1);
    }
    EXPECT_EQ(seq->GetEngineUpdateDepth(), 0);

    // Playing: a move prepares the engine, and the end of the bracket restarts it there.
    seq->SetReady(TRUE);
    PlayingThis();
    seq->BeginEngineUpdate(FALSE);
    ASSERT_TRUE(MoveTo(1920));
    EXPECT_TRUE(seq->IsEnginePrepared());
    fake.log.clear();
    EXPECT_EQ(seq->EndEngineUpdate(TRUE), 0);
    // The position is the 1920 ticks moved to inside the bracket, as samples, and TRUE at the end
    // marks the graph as rebuilt.
    EXPECT_EQ(fake.log, (Log{"restart 48000 rebuilt"}));
    EXPECT_EQ(fake.pollsUntilRunning, -1);  // waited until the engine ran
    EXPECT_FALSE(seq->IsEnginePrepared());
    EXPECT_TRUE(seq->HasGraphChanged());

    // The engine lock is held through the restart: a move from another thread gives up. The play
    // thread turned away meanwhile is woken once the lock is released, not before.
    ASSERT_TRUE(MoveTo(3840));
    // An auto-reset event that starts unsignalled: a successful wait consumes the signal, so the
    // last wait below can succeed only through a signal still pending.
    HANDLE released = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(released, nullptr);
    SetEngineLockReleaseEvent(released);
    // Both results start at values the test does not expect, so the checks also fail if the
    // callback never runs.
    BOOL moved = TRUE;
    DWORD duringHold = WAIT_FAILED;
    fake.duringRestart = [&] {
        // The move has to come from another thread to compete for the lock. Joining it here keeps
        // the attempt within the restart, while the lock is held.
        std::thread([&] { moved = MoveTo(100); }).join();
        // A zero timeout only looks at the event and returns at once, so the probe cannot delay
        // the restart.
        duringHold = WaitForSingleObject(released, 0);
    };
    // The earlier wait left the count at -1, which means never running; 0 lets the first poll
    // succeed.
    fake.pollsUntilRunning = 0;
    seq->BeginEngineUpdate(FALSE);
    seq->EndEngineUpdate(FALSE);
    EXPECT_FALSE(moved);
    EXPECT_EQ(Now(), 3840);
    EXPECT_EQ(duringHold, static_cast<DWORD>(WAIT_TIMEOUT)) << "woken while the lock was still held";
    EXPECT_EQ(WaitForSingleObject(released, 0), static_cast<DWORD>(WAIT_OBJECT_0)) << "the release woke nothing";
    // Unregistered before the handle is closed, since a later release of the lock would otherwise
    // signal a closed handle.
    SetEngineLockReleaseEvent(nullptr);
    CloseHandle(released);
    // The callback refers to locals of this test by reference and would start another move if a
    // later restart ran it.
    fake.duringRestart = nullptr;

    // Recording: no restart, the graph is rebuilt without a position.
    ASSERT_TRUE(MoveTo(960));
    // Set after the move to 960, because moves are refused while recording.
    fake.recording = TRUE;
    fake.log.clear();
    seq->BeginEngineUpdate(FALSE);
    seq->EndEngineUpdate(TRUE);
    EXPECT_EQ(fake.log, (Log{"rebuild"}));
}

TEST_F(SeqTransportTest, TheUpdateSetStartsEmptyWithEachBracketAndGoesToTheRebuild) {
    seq->AddToUpdateSet(9);  // outside a bracket: gone when one opens
    seq->BeginEngineUpdate(FALSE);
    seq->AddToUpdateSet(5);
    seq->BeginEngineUpdate(FALSE);  // nested: the set stays
    seq->AddToUpdateSet(3);
    seq->AddToUpdateSet(5);
    EXPECT_EQ(seq->EndEngineUpdate(TRUE), 1);
    // Closes with FALSE, yet the graph is rebuilt: the TRUE given by the inner end is remembered
    // until the outermost one.
    EXPECT_EQ(seq->EndEngineUpdate(FALSE), 0);
    EXPECT_EQ(fake.log, (Log{"rebuild 3 5"}));
}

TEST_F(SeqTransportTest, AnEngineThatNeverResumesEndsTheWaitWithAnError) {
    seq->SetReady(TRUE);
    PlayingThis();
    ASSERT_TRUE(MoveTo(1920));
    fake.pollsUntilRunning = -1;
    // Cleared first, so the timeout code below must come from this wait.
    SetSeqLastError(S_OK);
    seq->BeginEngineUpdate(FALSE);
    EXPECT_EQ(seq->EndEngineUpdate(FALSE), 0);
    EXPECT_EQ(GetSeqLastError(), kEngineResumeTimeout);
    EXPECT_FALSE(seq->IsEnginePrepared());
    EXPECT_TRUE(MoveTo(960));  // the engine lock was given back
}

// Stands for the object that owns a time property; the property reaches the project's conversions
// through it.
struct HostOwner : ITimePropertyHostProvider {
    ITimePropertyHost* host = nullptr;
    ITimePropertyHost* GetTimePropertyHost() override { return host; }
};

TEST_F(SeqTransportTest, TimePropertiesFormatAndParseThroughTheProjectsMaps) {
    MeterEntry three{};
    three.measure = 1, three.beats = 3, three.beatUnit = 2;
    ASSERT_TRUE(seq->GetMeterMap()->ResetToEntry(three));
    HostOwner owner;
    owner.host = seq->GetTimePropertyHost();
    // A 3/4 measure holds 3 times 960, so 2880 ticks. Position 3850 is therefore one whole
    // measure, one beat and 10 ticks, counted from measure 1, beat 1.
    LONG ticks = 2880 + 960 + 10;  // measure 2, beat 2, tick 10 in 3/4
    LONG low = 0, high = 1000000;
    CPropMBT mbt(&owner, &ticks, &low, &high);
    CString text;
    mbt.Format(text);
    EXPECT_EQ(text, CString(u"2:02:010"));
    ASSERT_TRUE(mbt.Parse(u"3:1:0"));
    // Measure 3 starts after two full measures, 2 times 2880. The failed parse that follows has to
    // leave this value as it is.
    EXPECT_EQ(mbt.GetTicks(), 5760);
    EXPECT_FALSE(mbt.Parse(u"three"));
    EXPECT_EQ(mbt.GetTicks(), 5760);

    // The display timebase halves the shown ticks; the time inside stays.
    seq->SetReady(TRUE);
    ASSERT_TRUE(MoveTo(3850));
    mbt.SetTicks(3850);
    // Halving the timebase changes the text only: 10 stored ticks are shown as 5, and 100 typed
    // ticks are stored as 200. The now time stays at 3850.
    seq->ChangeTimebase(480, TRUE);
    EXPECT_EQ(owner.host->GetTimebase(), 480);
    mbt.Format(text);
    EXPECT_EQ(text, CString(u"2:02:005"));
    EXPECT_EQ(Now(), 3850);
    ASSERT_TRUE(mbt.Parse(u"2:2:100"));
    EXPECT_EQ(mbt.GetTicks(), 2880 + 960 + 200);
    seq->ChangeTimebase(500, TRUE);  // not a timebase: refused by the time server
    EXPECT_EQ(seq->GetTimebase(), 480);
    PlayingThis();
    seq->ChangeTimebase(960, TRUE);  // not while this project plays
    EXPECT_EQ(seq->GetTimebase(), 480);

    // SMPTE at 25 frames a second with a 10-frame offset: one second (1920 ticks) is frame 35.
    seq->GetTempoMap()->SetSmpteFormat(1);
    seq->GetTempoMap()->SetSmpteOffset(10);
    ITimePropertyHost* h = owner.host;
    const LONG second = 1920;
    EXPECT_EQ(h->TicksToFrames(&second), 35);
    LONG back = 0;
    // The way back takes the offset off first: 35 minus 10 leaves 25 frames, one second, 1920
    // ticks.
    h->FramesToTicks(&back, 35);
    EXPECT_EQ(back, 1920);
    EXPECT_EQ(h->GetFrameOffset(), 10);
    EXPECT_DOUBLE_EQ(h->GetFrameRate(), 25.0);
    EXPECT_EQ(h->TicksToSamples(&second, 0), 48000);
    EXPECT_EQ(h->GetSampleRate(), 48000);
    EXPECT_EQ(h->GetFramesPerFoot(), 16);
    EXPECT_EQ(h->GetTimeServer(), static_cast<ITimeConvert*>(ts));
    // The -1 values show that a failed parse writes nothing to its outputs.
    LONG hh = -1, mm = -1, ss = -1, ff = -1;
    EXPECT_FALSE(h->ParseHmsf(u"noon", &hh, &mm, &ss, &ff));
    EXPECT_EQ(hh, -1);
    const WCHAR typed[] = u"01:02:03:04";
    ASSERT_TRUE(h->ParseHmsf(typed, &hh, &mm, &ss, &ff));
    // Packs the four parts into one number, so a single comparison checks 1, 2, 3 and 4 and their
    // order.
    EXPECT_EQ(hh * 1000000 + mm * 10000 + ss * 100 + ff, 1020304);
    EXPECT_EQ(CString(typed), CString(u"01:02:03:04"));  // the caller's text is not split
}

TEST(SeqTimePropertyHost, AProjectWithoutMapsAnswersZero) {
    CSeq seq(nullptr);
    ITimePropertyHost* h = seq.GetTimePropertyHost();
    // The outputs start at non-zero values, so the zeros expected below must have been written by
    // the calls.
    LONG t = 5, m = 9, b = 9, k = 9;
    EXPECT_EQ(h->GetTimebase(), 0);
    // MbtToTicks returns a pointer to the ticks it wrote, so it can be dereferenced even when
    // there is no meter map.
    EXPECT_EQ(*h->MbtToTicks(&t, 2, 1, 0), 0);
    h->TicksToMbt(&t, &m, &b, &k);
    EXPECT_EQ(m + b + k, 0);
    EXPECT_FALSE(h->ParseMbt(u"1:1:0", &m, &b, &k));
    EXPECT_FALSE(h->ParseHmsfAsMbt(u"00:00:01:00", &m, &b, &k));
    EXPECT_EQ(h->GetFrameRate(), 0.0);
    EXPECT_EQ(h->GetSampleRate(), 0);
    EXPECT_EQ(h->GetTimeServer(), nullptr);
}

}  // namespace
