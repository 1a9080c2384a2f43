// The transport commands over a real core, pump and virtual output: loops, the end of a song,
// the count-in, song position, and what a stop leaves behind.
#include <cmath>
#include <map>

#include "tests/seqengine/HostFixture.h"
#include "tests/support/VirtualMidiTools.h"

namespace hosttest {
namespace {

// Counts the count-in beats it is shown and lets the virtual clock run while the host waits.
class AdvancingFeedback final : public ISeqStartFeedback {
public:
    BOOL ShowCountIn(LONG beatsLeft) override {
        if (shown.empty() || shown.back() != beatsLeft) shown.push_back(beatsLeft);
        return !TalvoMmAdvance(10) || abortAt == beatsLeft;
    }
    BOOL WaitForMidiClock() override { return FALSE; }
    BOOL WaitForTimeCode(LONG) override { return FALSE; }
    BOOL ShowTimeCode(LONG, LONG, LONG, LONG) override { return FALSE; }
    BOOL WaitForOtherSync() override { return FALSE; }
    std::vector<LONG> shown;
    LONG abortAt = -1;
};

// Every note-on (velocity above 0) is followed by its note-off before the key sounds again, and
// none is left sounding.
void ExpectNotesClosed(const std::vector<TalvoMidiSent>& sent) {
    std::map<int, int> sounding;
    for (const TalvoMidiSent& m : sent) {
        if (m.isLong || m.bytes.size() < 3) continue;
        const int status = m.bytes[0] & 0xF0;
        const int key = (m.bytes[0] & 0x0F) << 8 | m.bytes[1];
        if (status == 0x90 && m.bytes[2] > 0) {
            EXPECT_EQ(sounding[key], 0) << "key " << (key & 0x7F) << " struck again while it sounds";
            ++sounding[key];
        } else if (status == 0x80 || status == 0x90) {
            if (sounding[key] > 0) --sounding[key];
        }
    }
    for (const auto& [key, n] : sounding) EXPECT_EQ(n, 0) << "key " << (key & 0x7F) << " left sounding";
}

std::vector<int> NoteOnKeys(const std::vector<TalvoMidiSent>& sent) {
    std::vector<int> keys;
    for (const TalvoMidiSent& m : sent)
        if (!m.isLong && m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] > 0) keys.push_back(m.bytes[1]);
    return keys;
}

// Loop 1:1:000 to 3:1:000 in 4/4 at 120: three passes play bars 1 and 2 three times (the note in
// bar 3 never), and every note is closed, the last ones by the stop.
TEST_F(HostTest, ThreeLoopPassesPlayBarsOneAndTwoThriceWithEveryNoteClosed) {
    ASSERT_TRUE(ready);
    CStream* clip = NewClip(0, 0);
    ASSERT_NE(clip, nullptr);
    for (int beat = 0; beat < 8; ++beat) clip->AppendEvent(HostNote(beat * 960, 60 + beat, 100, 900));
    clip->AppendEvent(HostNote(7680, 80, 100, 480));
    SetLoop(0, 7680);
    ASSERT_TRUE(host->SetEngineSeq(seq, FALSE));
    TalvoMidiOutClearCapture(0);
    ASSERT_TRUE(host->StartPlayback(nullptr, nullptr));
    EXPECT_EQ(playThread.resumes, 1);
    // Three passes of 4 s; the fourth would start at 12 s.
    EXPECT_EQ(Run(11900), 0);
    EXPECT_TRUE(host->IsSequencerBusy());
    ASSERT_TRUE(host->StopPlayback(FALSE));
    EXPECT_FALSE(host->IsPlaying());
    EXPECT_EQ(playThread.suspends, 1);

    const std::vector<TalvoMidiSent> sent = TalvoMidiOutCaptured(0);
    std::vector<int> expected;
    for (int pass = 0; pass < 3; ++pass)
        for (int beat = 0; beat < 8; ++beat) expected.push_back(60 + beat);
    EXPECT_EQ(NoteOnKeys(sent), expected);
    ExpectNotesClosed(sent);
    // The windows: the one the next would carry past the loop end ends at its last tick.
    bool cut = false, wrapped = false;
    for (size_t i = 0; i + 1 < timer->windows.size(); ++i) {
        if (timer->windows[i] == "6720 7679 0 1") {
            cut = true;
            wrapped = timer->windows[i + 1].rfind("0 ", 0) == 0 && timer->windows[i + 1].find(" 1 0") != std::string::npos;
        }
    }
    EXPECT_TRUE(cut);
    EXPECT_TRUE(wrapped);
}

// Looping stays on until stopped; with the loop switched off while playing the poll stops at the
// loop end.
TEST_F(HostTest, WithTheLoopOnThePollNeverStopsAndWithLoopingOffItStopsAtTheLoopEnd) {
    ASSERT_TRUE(ready);
    CStream* clip = NewClip(0, 0);
    ASSERT_NE(clip, nullptr);
    clip->AppendEvent(HostNote(0, 60, 100, 100));
    clip->AppendEvent(HostNote(20000, 61, 100, 100));
    SetLoop(0, 1920);
    ASSERT_TRUE(host->SetEngineSeq(seq, FALSE));
    ASSERT_TRUE(host->StartPlayback(nullptr, nullptr));
    EXPECT_EQ(Run(3000), 0);
    seq->m_loop.m_loopArmed = FALSE;  // the region stays, looping ends
    seq->m_loop.PublishLoop();
    core->SetLoop(FALSE, 0, 1920);
    const int r = Run(3000);
    EXPECT_EQ(r, 1);
    EXPECT_FALSE(host->IsPlaying());
    EXPECT_GE(core->GetCurrentTick(), 1920);
}

// Without a loop the poll stops once the last note has played and its note-off gone out, and not
// before.
TEST_F(HostTest, WithoutALoopThePollStopsAtTheEnd) {
    ASSERT_TRUE(ready);
    CStream* clip = NewClip(0, 0);
    ASSERT_NE(clip, nullptr);
    for (int beat = 0; beat < 4; ++beat) clip->AppendEvent(HostNote(beat * 960, 60 + beat, 100, 480));
    ASSERT_TRUE(host->SetEngineSeq(seq, FALSE));
    TalvoMidiOutClearCapture(0);
    ASSERT_TRUE(host->StartPlayback(nullptr, nullptr));
    // The last note ends at 3360 ticks: 1.75 s.
    ULONGLONG elapsed = 0;
    int r = 0;
    while (elapsed < 10000 && (r = Run(10)) == 0) elapsed += 10;
    EXPECT_EQ(r, 1);
    EXPECT_GE(elapsed, 1740u);
    EXPECT_LT(elapsed, 3000u);
    EXPECT_FALSE(host->IsPlaying());
    EXPECT_EQ(host->PollTransport(), 0);
    const std::vector<TalvoMidiSent> sent = TalvoMidiOutCaptured(0);
    EXPECT_EQ(NoteOnKeys(sent), (std::vector<int>{60, 61, 62, 63}));
    ExpectNotesClosed(sent);
    // The stop keeps the position where it stopped.
    LONG now = 0;
    seq->GetNowTicks(&now);
    EXPECT_GE(now, 3360);
    // The end parks the play thread, so the next play resumes it (which clears a failure the
    // pump's end left) and plays the song again.
    EXPECT_EQ(playThread.suspends, 1);
    seq->SetNowTime(CXTime(seq->GetTimeServer(), 0));
    TalvoMidiOutClearCapture(0);
    ASSERT_TRUE(host->StartPlayback(nullptr, nullptr));
    EXPECT_EQ(playThread.resumes, 2);
    elapsed = 0;
    while (elapsed < 10000 && (r = Run(10)) == 0) elapsed += 10;
    EXPECT_EQ(r, 1);
    EXPECT_EQ(playThread.suspends, 2);
    EXPECT_EQ(NoteOnKeys(TalvoMidiOutCaptured(0)), (std::vector<int>{60, 61, 62, 63}));
}

// Key and velocity offsets set on the strip while stopped play from the start: the start's locate
// clears the tracks' play records, and the tracks' output state goes to them again.
TEST_F(HostTest, TheStripsOffsetsSetWhileStoppedPlayFromTheStart) {
    ASSERT_TRUE(ready);
    CStream* clip = NewClip(0, 0);
    ASSERT_NE(clip, nullptr);
    for (int beat = 0; beat < 2; ++beat) clip->AppendEvent(HostNote(beat * 960, 60 + beat, 100, 480));
    CTrack* track = nullptr;
    ASSERT_TRUE(SUCCEEDED(seq->GetTrackById(0, &track)) && track);
    track->GetStrip().SetKeyOffset(12);
    track->GetStrip().SetVelocityOffset(-20);
    ASSERT_TRUE(host->SetEngineSeq(seq, FALSE));
    TalvoMidiOutClearCapture(0);
    ASSERT_TRUE(host->StartPlayback(nullptr, nullptr));
    ULONGLONG elapsed = 0;
    int r = 0;
    while (elapsed < 10000 && (r = Run(10)) == 0) elapsed += 10;
    EXPECT_EQ(r, 1);
    std::vector<std::string> ons;
    for (const TalvoMidiSent& m : Captured(0x9))
        if (m.bytes.size() == 3 && m.bytes[2] != 0) ons.push_back(HostBytes(m));
    EXPECT_EQ(ons, (std::vector<std::string>{"90 48 50", "90 49 50"}));
    ExpectNotesClosed(TalvoMidiOutCaptured(0));
}

// A count-in of two measures in 3/4 before recording: 5760 ticks, 6 beats shown and 6 clicks on
// the metronome's channel, one a beat, and none on the downbeat that ends it; playback starts
// after them. With the click on while recording, the song's clicks go on from that downbeat,
// one a beat, the downbeat clicked once.
TEST_F(HostTest, CountInOfTwoMeasuresInThreeFourClicksSixTimesOver5760Ticks) {
    ASSERT_TRUE(ready);
    SetMeter(3, 2);
    CStream* clip = NewClip(0, 0);
    ASSERT_NE(clip, nullptr);
    clip->AppendEvent(HostNote(0, 60, 100, 100));
    ASSERT_TRUE(host->SetEngineSeq(seq, FALSE));
    for (const BOOL clickRecording : {FALSE, TRUE}) {
        SCOPED_TRACE(clickRecording ? "clicking while recording" : "count-in only");
        CMetronome& met = *seq->GetMetronome();
        met.m_countInLength = 2;
        met.m_countInUnit = CMetronome::kCountInMeasures;
        met.m_clickRecording = clickRecording;
        met.m_clickPlayback = FALSE;
        met.m_port = 1;
        ASSERT_TRUE(seq->SetNowTime(CXTime(seq->GetTimeServer(), 0)));
        ASSERT_TRUE(host->BeginRecording());
        TalvoMidiOutClearCapture(0);
        TalvoMidiOutClearCapture(1);
        AdvancingFeedback feedback;
        const DWORD before = timeGetTime();
        ASSERT_TRUE(host->StartPlayback(&feedback, nullptr));
        const DWORD counted = timeGetTime() - before;
        Run(600);
        ASSERT_TRUE(host->StopPlayback(FALSE));

        ASSERT_FALSE(feedback.shown.empty());
        EXPECT_EQ(feedback.shown.front(), 6);
        EXPECT_EQ(feedback.shown.back(), 1);
        EXPECT_NEAR(static_cast<double>(counted), 3000.0, 20.0);  // 5760 ticks at 120
        std::vector<DWORD> clicks;
        for (const TalvoMidiSent& m : Captured(0x9, 1))
            if (m.bytes[0] == 0x99 && m.bytes[2] > 0) clicks.push_back(m.time);
        ASSERT_GE(clicks.size(), 6u);
        for (size_t i = 1; i < clicks.size(); ++i) EXPECT_NEAR(double(clicks[i] - clicks[i - 1]), 500.0, 20.0) << i;
        // The song's first note comes after the count-in, a beat after its last click; the
        // downbeat is clicked by the song's metronome alone, when that is on.
        const std::vector<TalvoMidiSent> notes = Captured(0x9, 0);
        ASSERT_FALSE(notes.empty());
        const double downbeat = double(notes.front().time);
        EXPECT_NEAR(downbeat - double(clicks[5]), 500.0, 20.0);
        size_t onDownbeat = 0, countIn = 0;
        for (DWORD t : clicks) {
            if (std::fabs(double(t) - downbeat) <= 20.0) ++onDownbeat;
            if (double(t) < downbeat - 20.0) ++countIn;
        }
        EXPECT_EQ(countIn, 6u);
        std::string times;
        for (DWORD t : clicks) times += " " + std::to_string(long(t) - long(downbeat));
        EXPECT_EQ(onDownbeat, clickRecording ? 1u : 0u) << "clicks from the downbeat (ms):" << times;
        if (!clickRecording) {
            EXPECT_EQ(clicks.size(), 6u);
        }
    }
}

// While recording, every poll gives the recording side its turn (it stores what the input thread
// recorded), whatever clock runs the transport.
TEST_F(HostTest, EveryPollWhileRecordingGivesTheRecordingItsTurnUnderEachClock) {
    ASSERT_TRUE(ready);
    CStream* clip = NewClip(0, 0);
    ASSERT_NE(clip, nullptr);
    clip->AppendEvent(HostNote(0, 60, 100, 100000));  // the song lasts beyond the polls
    const struct {
        const char* name;
        BOOL external, loops;
    } cases[] = {{"internal, loops", FALSE, TRUE}, {"internal, no loop", FALSE, FALSE}, {"external", TRUE, FALSE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        timer->externalSync = c.external;
        timer->loops = c.loops;
        ASSERT_TRUE(host->SetEngineSeq(seq, FALSE));
        ASSERT_TRUE(host->BeginRecording());
        ASSERT_TRUE(host->StartPlayback(nullptr, nullptr));
        side.flushes = 0;
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(TalvoMmAdvance(10));
            ASSERT_EQ(host->PollTransport(), 0);
        }
        EXPECT_EQ(side.flushes, 3);
        ASSERT_TRUE(host->StopPlayback(FALSE));
    }
}

// An abort during the count-in stops: nothing plays and the engine is free again.
TEST_F(HostTest, AnAbortDuringTheCountInStopsBeforeAnythingPlays) {
    ASSERT_TRUE(ready);
    seq->GetMetronome()->m_countInLength = 1;
    CStream* clip = NewClip(0, 0);
    ASSERT_NE(clip, nullptr);
    clip->AppendEvent(HostNote(0, 60, 100, 100));
    ASSERT_TRUE(host->SetEngineSeq(seq, FALSE));
    ASSERT_TRUE(host->BeginRecording());
    TalvoMidiOutClearCapture(0);
    AdvancingFeedback feedback;
    feedback.abortAt = 2;
    EXPECT_FALSE(host->StartPlayback(&feedback, nullptr));
    EXPECT_FALSE(host->IsPlaying());
    EXPECT_FALSE(host->IsRecording());
    ASSERT_TRUE(TalvoMmAdvance(1000));
    for (const TalvoMidiSent& m : Captured(0x9, 0)) EXPECT_EQ(m.bytes[0], 0x99) << HostBytes(m);  // clicks only
    EXPECT_TRUE(host->SetEngineSeq(seq, FALSE));
}

// Song position for tick 1000 is sixteenth 4: F2 04 00 to each clock output; rounding moves the
// position to 960, and a start from 1000 starts there.
TEST_F(HostTest, SongPositionForTick1000IsF20400) {
    ASSERT_TRUE(ready);
    side.sync.clockOut = TRUE;
    side.sync.songPosition = TRUE;
    side.sync.clockPorts = {1};
    side.sync.delayUnits = 2;
    ASSERT_TRUE(seq->SetNowTime(CXTime(seq->GetTimeServer(), 1000LL << 16)));
    ASSERT_TRUE(host->SetEngineSeq(seq, FALSE));
    TalvoMidiOutClearCapture(1);
    LONG now = 0;
    DWORD deadline = 0;
    const DWORD t0 = GetTickCount();
    EXPECT_EQ(host->SendSongPosition(&now, FALSE, &deadline), 1000);
    EXPECT_EQ(now, 1000);
    EXPECT_EQ(deadline - t0, 108u);
    std::vector<std::string> sent;
    for (const TalvoMidiSent& m : TalvoMidiOutCaptured(1)) sent.push_back(HostBytes(m));
    EXPECT_EQ(sent, (std::vector<std::string>{"F2 04 00"}));
    EXPECT_TRUE(TalvoMidiOutCaptured(0).empty());

    LONG start = -1;
    ASSERT_TRUE(host->StartPlayback(nullptr, &start));
    EXPECT_EQ(start, 960);
    EXPECT_EQ(HostBytes(TalvoMidiOutCaptured(1).at(1)), "F2 04 00");
}

// The positions past the last the message can carry are sent as the last.
TEST_F(HostTest, SongPositionsBeyondTheMessageAreHeldAtItsEnd) {
    ASSERT_TRUE(ready);
    side.sync.clockOut = TRUE;
    side.sync.songPosition = TRUE;
    side.sync.clockPorts = {0};
    ASSERT_TRUE(host->SetEngineSeq(seq, FALSE));
    struct Case {
        LONG tick;
        const char* bytes;
    } cases[] = {{0, "F2 00 00"}, {239, "F2 00 00"}, {240 * 128, "F2 00 01"}, {240 * 0x3FFF, "F2 7F 7F"},
                 {240 * 0x4000 + 5, "F2 7F 7F"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(seq->SetNowTime(CXTime(seq->GetTimeServer(), static_cast<LONGLONG>(c.tick) << 16)));
        TalvoMidiOutClearCapture(0);
        host->SendSongPosition(nullptr, FALSE, nullptr);
        ASSERT_EQ(TalvoMidiOutCaptured(0).size(), 1u) << c.tick;
        EXPECT_EQ(HostBytes(TalvoMidiOutCaptured(0)[0]), c.bytes) << c.tick;
    }
}

// Starting at or after the loop end starts at the loop start.
TEST_F(HostTest, AStartAtTheLoopEndStartsAtTheLoopStart) {
    ASSERT_TRUE(ready);
    SetLoop(960, 1920);
    ASSERT_TRUE(seq->SetNowTime(CXTime(seq->GetTimeServer(), 1920LL << 16)));
    ASSERT_TRUE(host->SetEngineSeq(seq, FALSE));
    LONG start = -1;
    ASSERT_TRUE(host->StartPlayback(nullptr, &start));
    EXPECT_EQ(start, 960);
    EXPECT_FALSE(host->StartPlayback(nullptr, nullptr));  // already playing
}

// A loop edited while playing is heard from its next tick: the block the timer plays is cut at a
// new end inside it or runs on past the old end it stopped at, and the block queued behind it is
// filled again, so no note of the old loop plays and none of the new one comes late. One note a
// beat (key 60 + beat, 500 ms a beat at 120), the loop edited 1.8 s in (tick 3456), while the
// block that ends at 3839 plays: each note-on comes at its beat's time, by hand from the loop.
TEST_F(HostTest, ALoopEditedWhilePlayingReshapesTheQueuedBlocks) {
    struct Case {
        const char* name;
        BOOL on0;
        LONG start0, end0;
        BOOL on;
        LONG start, end;
        std::vector<std::pair<int, long>> heard;  // key, ms
    };
    const std::vector<Case> cases = {
        {"shortened inside the played block", TRUE, 0, 7680, TRUE, 0, 3840,
         {{60, 0}, {61, 500}, {62, 1000}, {63, 1500}, {60, 2000}, {61, 2500}, {62, 3000}, {63, 3500}, {60, 4000}}},
        {"switched on inside the played block", FALSE, 0, 7680, TRUE, 0, 3840,
         {{60, 0}, {61, 500}, {62, 1000}, {63, 1500}, {60, 2000}, {61, 2500}, {62, 3000}, {63, 3500}, {60, 4000}}},
        {"lengthened past the played block's end", TRUE, 0, 3840, TRUE, 0, 5760,
         {{60, 0}, {61, 500}, {62, 1000}, {63, 1500}, {64, 2000}, {65, 2500}, {60, 3000}, {61, 3500}, {62, 4000}}},
        {"switched off", TRUE, 0, 3840, FALSE, 0, 3840,
         {{60, 0}, {61, 500}, {62, 1000}, {63, 1500}, {64, 2000}, {65, 2500}, {66, 3000}, {67, 3500}}},
        {"start moved later", TRUE, 0, 3840, TRUE, 1920, 3840,
         {{60, 0}, {61, 500}, {62, 1000}, {63, 1500}, {62, 2000}, {63, 2500}, {62, 3000}, {63, 3500}, {62, 4000}}},
        // Past the new end the played block plays out and the next starts at the loop start.
        {"end moved before the now time", TRUE, 0, 7680, TRUE, 0, 1920,
         {{60, 0}, {61, 500}, {62, 1000}, {63, 1500}, {60, 2000}, {61, 2500}, {60, 3000}, {61, 3500}, {60, 4000}}},
    };
    ASSERT_TRUE(ready);
    CStream* clip = NewClip(0, 0);
    ASSERT_NE(clip, nullptr);
    for (int beat = 0; beat < 8; ++beat) clip->AppendEvent(HostNote(beat * 960, 60 + beat, 100, 400));
    ASSERT_TRUE(host->SetEngineSeq(seq, FALSE));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(host->SetLoopRegion(seq, c.on0, LONGLONG(c.start0) << 16, LONGLONG(c.end0) << 16));
        ASSERT_TRUE(seq->SetNowTime(CXTime(seq->GetTimeServer(), 0)));
        TalvoMidiOutClearCapture(0);
        ASSERT_TRUE(host->StartPlayback(nullptr, nullptr));
        ASSERT_EQ(Run(1800), 0);
        ASSERT_TRUE(host->SetLoopRegion(seq, c.on, LONGLONG(c.start) << 16, LONGLONG(c.end) << 16));
        Run(2400);
        host->StopPlayback(FALSE);
        const std::vector<TalvoMidiSent> sent = TalvoMidiOutCaptured(0);
        std::vector<std::pair<int, long>> heard;
        long first = -1;
        for (const TalvoMidiSent& m : sent) {
            if (m.isLong || m.bytes.size() != 3 || (m.bytes[0] & 0xF0) != 0x90 || m.bytes[2] == 0) continue;
            if (first < 0) first = long(m.time);
            heard.emplace_back(m.bytes[1], long(m.time) - first);
        }
        std::string got;
        for (const auto& [key, ms] : heard) got += " " + std::to_string(key) + "@" + std::to_string(ms);
        ASSERT_EQ(heard.size(), c.heard.size()) << got;
        for (size_t i = 0; i < heard.size(); ++i) {
            EXPECT_EQ(heard[i].first, c.heard[i].first) << "note " << i;
            EXPECT_NEAR(heard[i].second, c.heard[i].second, 10) << "note " << i;
        }
        ExpectNotesClosed(sent);
    }
}

// A loop end set at or before the loop start becomes one tick past it.
TEST_F(HostTest, ALoopEndAtTheStartBecomesOneTickPastIt) {
    ASSERT_TRUE(ready);
    ASSERT_TRUE(host->SetEngineSeq(seq, FALSE));
    ASSERT_TRUE(host->SetLoopRegion(seq, TRUE, 960LL << 16, 960LL << 16));
    EXPECT_EQ(seq->m_loop.m_loopEnd, (960LL << 16) + 65536);
    ASSERT_TRUE(host->SetLoopRegion(seq, TRUE, 960LL << 16, 100LL << 16));
    EXPECT_EQ(seq->m_loop.m_loopEnd, (960LL << 16) + 65536);
    ASSERT_TRUE(host->SetLoopRegion(seq, FALSE, 960LL << 16, 100LL << 16));
    EXPECT_EQ(seq->m_loop.m_loopEnd, 100LL << 16);
}

}  // namespace
}  // namespace hosttest

namespace hosttest {

namespace {

// The audio engine as the host asks it: whether it streams, and each run with its count-in.
class RecordingAudio final : public ISeqHostAudio {
public:
    struct RunCall {
        BOOL countIn;
        LONGLONG position, samples;
    };
    std::vector<RunCall> runs;
    BOOL streaming = FALSE;
    BOOL HasWaveDev() override { return TRUE; }
    BOOL IsIdle() override { return !streaming; }
    BOOL IsStreaming() override { return streaming; }
    BOOL IsBusy() override { return FALSE; }
    void SetTimeSources(CTimeMaster*, BOOL, BOOL) override {}
    void SetCurrentAudioDocument(CSeq*, BOOL) override {}
    void SetLoopRange(LONGLONG, LONGLONG) override {}
    void ClearLoopRange() override {}
    HRESULT Run(BOOL countIn, LONGLONG position, LONGLONG samples) override {
        runs.push_back({countIn, position, samples});
        streaming = !countIn;
        return S_OK;
    }
    HRESULT StopRecording() override { return S_OK; }
    BOOL GetOutputLatency(LONG*) override { return FALSE; }
};

// The pump's plug-in side as a stop reaches it: the notices and flushes, in their order.
class StopRecordingPlugIns final : public CAbsentPumpPlugIns {
public:
    void FlushSynthQueues(CSeq*) override { calls.push_back("flush"); }
    void NotifyTransport(CSeq*, int kind, LONG start, LONG, DWORD flags) override {
        calls.push_back(std::to_string(kind) + (start >= 960 ? " later" : " early") + " " + std::to_string(flags));
    }
    std::vector<std::string> calls;
};

class PumpStopHostTest : public HostTest {
protected:
    void SetUp() override {
        pumpPlugInsGiven = &side;
        HostTest::SetUp();
    }
    StopRecordingPlugIns side;
};

class AudioClickHostTest : public HostTest {
protected:
    void SetUp() override {
        audio = &engine;
        plugIns.audioClick = TRUE;
        HostTest::SetUp();
    }
    RecordingAudio engine;
};

}  // namespace

// Recording with the audio click, the engine is asked to count in at the start for as many
// samples as the counted ticks last at 120 BPM and 44100 Hz (a quarter 22050 samples).
TEST_F(AudioClickHostTest, TheEngineCountsInTheTicksAsSamples) {
    ASSERT_TRUE(ready);
    ASSERT_TRUE(host->SetEngineSeq(seq, FALSE));
    struct Case {
        LONG beats, beatUnit, count, unit, ticks;
        LONGLONG samples;
    } cases[] = {{3, 2, 2, CMetronome::kCountInMeasures, 5760, 132300},
                 {4, 2, 1, CMetronome::kCountInMeasures, 3840, 88200},
                 {4, 2, 3, CMetronome::kCountInBeats, 2880, 66150}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << (c.unit == CMetronome::kCountInBeats ? " beats in " : " measures in ")
                                        << c.beats << " beats a measure");
        SetMeter(c.beats, c.beatUnit);
        CMetronome& met = *seq->GetMetronome();
        met.m_audioClick = TRUE;
        met.m_countInLength = c.count;
        met.m_countInUnit = c.unit;
        met.m_clickRecording = TRUE;
        ASSERT_TRUE(host->BeginRecording());
        engine.runs.clear();
        ASSERT_TRUE(host->StartPlayback(nullptr, nullptr));
        ASSERT_FALSE(engine.runs.empty());
        const RecordingAudio::RunCall& last = engine.runs.back();
        EXPECT_TRUE(last.countIn);
        EXPECT_EQ(last.position, 0);
        EXPECT_EQ(last.samples, c.samples);
        ASSERT_TRUE(host->StopPlayback(FALSE));
        host->EndRecording();
    }
}

// A stop the user gives reaches the synths and effects before the stop returns, with the play
// thread parked and no window left to carry it: the stop's notices at the stop tick, in the
// order given, and the synths' flush, so nothing queued for them sounds after the stop.
TEST_F(PumpStopHostTest, AStopReachesThePlugInsBeforeItReturns) {
    ASSERT_TRUE(ready);
    CStream* clip = NewClip(0, 0);
    ASSERT_NE(clip, nullptr);
    for (int beat = 0; beat < 8; ++beat) clip->AppendEvent(HostNote(beat * 960, 60, 100, 480));
    ASSERT_TRUE(host->SetEngineSeq(seq, FALSE));
    ASSERT_TRUE(host->StartPlayback(nullptr, nullptr));
    for (int i = 0; i < 100 && host->GetCurrentTick() < 960; ++i) ASSERT_EQ(Run(10), 0);
    ASSERT_GE(host->GetCurrentTick(), 960);
    side.calls.clear();
    ASSERT_TRUE(host->StopPlayback(FALSE));
    EXPECT_EQ(side.calls, (std::vector<std::string>{"2 later 2", "flush", "2 later 1"}));
}

}  // namespace hosttest
