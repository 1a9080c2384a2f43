// Binding a project to the engine: which clock it gets, what a failed or repeated bind leaves, the
// busy query, controller resets and the host service slots.
#include "platform/com/Unknown.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "platform/win/Thread.h"
#include "seqengine/OpenMidiInputs.h"
#include "seqengine/SeqCoreImpl.h"
#include "tests/seqengine/HostFixture.h"
#include "tests/support/VirtualMidiTools.h"
#include "tests/support/WaitUntil.h"

namespace hosttest {
namespace {

TEST_F(HostTest, BindingChoosesTheClockOfTheProjectsSource) {
    ASSERT_TRUE(ready);
    struct Case {
        int source;
        BOOL bound;
        int kind;  // 4: none
    } cases[] = {
        {0, TRUE, 0},
        {3, TRUE, 0},   // no audio engine: the internal clock
        {1, FALSE, 4},  // no MIDI-clock manager in this program: nothing stays bound
        {2, FALSE, 4},
        {7, FALSE, 4},  // unknown
        {-1, FALSE, 4},
    };
    for (const Case& c : cases) {
        side.clockSource = c.source;
        EXPECT_EQ(host->SetEngineSeq(seq, FALSE), c.bound) << c.source;
        EXPECT_EQ(host->GetEngineSeq(), c.bound ? seq : nullptr) << c.source;
        EXPECT_EQ(host->GetCurrentTimerKind(), c.kind) << c.source;
        EXPECT_EQ(GetCurrentPortProject(), c.bound ? seq : nullptr) << c.source;
        // Input runs again after every bind, whatever its outcome.
        EXPECT_GE(plugIns.resumes, plugIns.suspends) << c.source;
    }
}

// The same project again keeps its plug-in binding but reopens the clock.
TEST_F(HostTest, BindingTheSameProjectAgainReopensTheClockOnly) {
    ASSERT_TRUE(ready);
    ASSERT_TRUE(host->SetEngineSeq(seq, FALSE));
    EXPECT_EQ(plugIns.attaches, 1);
    EXPECT_EQ(timer->opens, 1);
    ASSERT_TRUE(host->SetEngineSeq(seq, TRUE));
    EXPECT_EQ(plugIns.attaches, 1);
    EXPECT_EQ(plugIns.detaches, 0);
    EXPECT_EQ(timer->closes, 1);
    EXPECT_EQ(timer->opens, 2);
    ASSERT_TRUE(host->SetEngineSeq(nullptr, FALSE));
    EXPECT_EQ(plugIns.detaches, 1);
    EXPECT_EQ(host->GetCurrentTimerManager(), nullptr);
    EXPECT_FALSE(host->StartPlayback(nullptr, nullptr));  // no clock: the transport cannot start
}

// A clock that does not open: the bind fails, the project stays bound, and live input runs again
// (it was suspended for the change).
TEST_F(HostTest, AFailedOpenKeepsTheProjectAndResumesInput) {
    ASSERT_TRUE(ready);
    ASSERT_TRUE(host->SetEngineSeq(seq, FALSE));
    const int suspends = plugIns.suspends, resumes = plugIns.resumes;
    timer->openResult = FALSE;
    EXPECT_FALSE(host->SetEngineSeq(seq, FALSE));
    EXPECT_EQ(host->GetEngineSeq(), seq);
    EXPECT_EQ(plugIns.suspends, suspends + 1);
    EXPECT_EQ(plugIns.resumes, resumes + 1);
}

TEST_F(HostTest, NoBindWhileBusy) {
    ASSERT_TRUE(ready);
    CStream* clip = NewClip(0, 0);
    ASSERT_NE(clip, nullptr);
    clip->AppendEvent(HostNote(0, 60, 100, 100000));
    ASSERT_TRUE(host->SetEngineSeq(seq, FALSE));
    ASSERT_TRUE(host->StartPlayback(nullptr, nullptr));
    EXPECT_TRUE(host->IsSequencerBusy());
    EXPECT_FALSE(host->SetEngineSeq(nullptr, FALSE));
    EXPECT_EQ(host->GetEngineSeq(), seq);
    EXPECT_EQ(timer->closes, 0);
}

// Stopped: not busy and no stop request. Playing with a halted core (no pump feeds it and its
// blocks ran out): not busy, the stop request is raised, and the poll turns it into a stop.
TEST_F(HostTest, AHaltedCoreEndsBusyAndThePollStops) {
    ASSERT_TRUE(ready);
    CStream* clip = NewClip(0, 0);
    ASSERT_NE(clip, nullptr);
    clip->AppendEvent(HostNote(0, 60, 100, 100));
    ASSERT_TRUE(host->SetEngineSeq(seq, FALSE));
    EXPECT_FALSE(host->IsSequencerBusy());
    EXPECT_FALSE(host->IsStopRequest());
    ASSERT_TRUE(host->StartPlayback(nullptr, nullptr));
    EXPECT_TRUE(host->IsSequencerBusy());
    core->SetBlocksRefilled(FALSE);  // no pump thread runs
    ASSERT_TRUE(TalvoMmAdvance(1500));  // two windows of 500 ms, then nothing
    EXPECT_TRUE(core->IsEndReached());
    EXPECT_FALSE(host->IsSequencerBusy());
    EXPECT_TRUE(host->IsStopRequest());
    EXPECT_EQ(host->PollTransport(), 1);
    EXPECT_FALSE(host->IsPlaying());
    EXPECT_FALSE(host->IsStopRequest());
}

// Why the transport stopped: a core that ran dry (no pump refills it) or a project asking to
// stop is the engine's own stop, seen as soon as the busy query finds it and kept through the
// poll's stop; a pump that is only late stops nothing; the end of the song is the end; a stop
// from outside leaves the word at the user's, and each start clears it.
TEST_F(HostTest, TheStopReasonSaysWhetherTheEngineTheEndOrTheUserStopped) {
    ASSERT_TRUE(ready);
    CStream* clip = NewClip(0, 0);
    ASSERT_NE(clip, nullptr);
    // One beat of notes: the song ends at 960 ticks, half a second.
    clip->AppendEvent(HostNote(0, 60, 100, 480));
    clip->AppendEvent(HostNote(480, 62, 100, 480));
    ASSERT_TRUE(host->SetEngineSeq(seq, FALSE));
    auto start = [&] {
        seq->SetNowTime(CXTime(seq->GetTimeServer(), 0));
        ASSERT_TRUE(host->StartPlayback(nullptr, nullptr));
        EXPECT_EQ(host->GetStopReason(), CSeqEngineHost::kStopByUser);
    };

    // The user.
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(Run(100), 0);
    EXPECT_EQ(host->GetStopReason(), CSeqEngineHost::kStopByUser);
    ASSERT_TRUE(host->StopPlayback(FALSE));
    EXPECT_EQ(host->GetStopReason(), CSeqEngineHost::kStopByUser);

    // The end of the song, by the poll.
    ASSERT_NO_FATAL_FAILURE(start());
    int r = 0;
    for (int i = 0; i < 500 && r == 0; ++i) r = Run(10);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(host->GetStopReason(), CSeqEngineHost::kStopAtEnd);

    // A core no pump refills: the engine's own, already before the poll.
    core->SetBlocksRefilled(FALSE);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(TalvoMmAdvance(1500));
    EXPECT_FALSE(host->IsSequencerBusy());
    EXPECT_TRUE(host->IsPlaying());
    EXPECT_EQ(host->GetStopReason(), CSeqEngineHost::kStopByEngine);
    EXPECT_EQ(host->PollTransport(), 1);
    EXPECT_EQ(host->GetStopReason(), CSeqEngineHost::kStopByEngine);
    core->SetBlocksRefilled(TRUE);

    // A core whose pump is late is not ended: it plays on once the pump catches up.
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(TalvoMmAdvance(1500));
    EXPECT_TRUE(host->IsSequencerBusy());
    EXPECT_EQ(host->GetStopReason(), CSeqEngineHost::kStopByUser);
    r = 0;
    for (int i = 0; i < 500 && r == 0; ++i) r = Run(10);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(host->GetStopReason(), CSeqEngineHost::kStopAtEnd);

    // The project asks to stop.
    ASSERT_NO_FATAL_FAILURE(start());
    side.stopRequested = TRUE;
    EXPECT_EQ(host->PollTransport(), 1);
    side.stopRequested = FALSE;
    EXPECT_EQ(host->GetStopReason(), CSeqEngineHost::kStopByEngine);
    host->ClearStopReason();
    EXPECT_EQ(host->GetStopReason(), CSeqEngineHost::kStopByUser);
}

// The pump held back past the end of what it filled: the transport waits for it, the later
// notes go out late but all of them, and the song ends only at its own end.
TEST_F(HostTest, APumpHeldBackMakesPlaybackLateButNotEnded) {
    ASSERT_TRUE(ready);
    CStream* clip = NewClip(0, 0);
    ASSERT_NE(clip, nullptr);
    // Notes every beat for four seconds at 120 a minute: far more than one window ahead.
    for (LONG beat = 0; beat < 8; ++beat) clip->AppendEvent(HostNote(beat * 960, 60 + beat, 100, 480));
    ASSERT_TRUE(host->SetEngineSeq(seq, FALSE));
    seq->SetNowTime(CXTime(seq->GetTimeServer(), 0));
    TalvoMidiOutClearCapture(0);
    TalvoMidiOutClearCapture(1);
    ASSERT_TRUE(host->StartPlayback(nullptr, nullptr));
    auto ons = [] {
        std::vector<int> keys;
        for (UINT out = 0; out < 2; ++out)
            for (const TalvoMidiSent& m : TalvoMidiOutCaptured(out))
                if (!m.isLong && (m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] != 0) keys.push_back(m.bytes[1]);
        return keys;
    };
    // Three seconds with nobody pumping: only what the first window held went out.
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(TalvoMmAdvance(10));
        ASSERT_EQ(host->PollTransport(), 0) << i;
    }
    EXPECT_TRUE(host->IsSequencerBusy());
    EXPECT_TRUE(host->IsPlaying());
    const size_t before = ons().size();
    EXPECT_LT(before, 7u);
    // The pump runs again: the rest plays, then the song ends as a song does.
    int r = 0;
    for (int i = 0; i < 1000 && r == 0; ++i) r = Run(10);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(host->GetStopReason(), CSeqEngineHost::kStopAtEnd);
    EXPECT_EQ(ons(), (std::vector<int>{60, 61, 62, 63, 64, 65, 66, 67}));
}

// A stop with a pending play-list project binds and starts it; the poll says so.
TEST_F(HostTest, AStopWithAPendingProjectStartsIt) {
    ASSERT_TRUE(ready);
    CSeq* next = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
    ASSERT_NE(next, nullptr);
    next->SetReady(TRUE);
    ASSERT_TRUE(host->SetEngineSeq(seq, FALSE));
    ASSERT_TRUE(host->StartPlayback(nullptr, nullptr));
    host->SetPendingProject(next);
    side.stopRequested = TRUE;
    EXPECT_EQ(host->PollTransport(), 2);
    side.stopRequested = FALSE;
    EXPECT_EQ(host->GetEngineSeq(), next);
    EXPECT_TRUE(host->IsPlaying());
    EXPECT_EQ(host->GetPendingProject(), nullptr);
    ASSERT_TRUE(host->StopPlayback(FALSE));
    ASSERT_TRUE(host->SetEngineSeq(seq, FALSE));
    EXPECT_EQ(CSeq::Close(next), S_OK);
}

// Without a bound project every output gets the full reset on every channel its mask lets through.
TEST_F(HostTest, ControllerResetsWithoutAProjectGoFullToEveryOutput) {
    ASSERT_TRUE(ready);
    TalvoMidiOutClearCapture(0);
    TalvoMidiOutClearCapture(1);
    GetMidiOutDev(1)->SetChannelMask(0x0001);  // each output is reset with its port: masks hold
    host->SendControllerResets();
    GetMidiOutDev(1)->SetChannelMask(0);
    for (UINT out = 0; out < 2; ++out) {
        std::vector<std::string> sent;
        for (const TalvoMidiSent& m : TalvoMidiOutCaptured(out)) sent.push_back(HostBytes(m));
        if (out == 1) sent.insert(sent.begin(), {"E0 00 40", "B0 01 00", "B0 40 00", "B0 79 00"});
        ASSERT_EQ(sent.size(), 64u) << out;
        for (int ch = 0; ch < 16; ++ch) {
            char expect[4][16];
            std::snprintf(expect[0], 16, "E%X 00 40", ch);
            std::snprintf(expect[1], 16, "B%X 01 00", ch);
            std::snprintf(expect[2], 16, "B%X 40 00", ch);
            std::snprintf(expect[3], 16, "B%X 79 00", ch);
            for (int i = 0; i < 4; ++i) EXPECT_EQ(sent[static_cast<size_t>(ch * 4 + i)], expect[i]) << out;
        }
    }
}

// Clearing the channel words reaches the inputs of the engine's own list: here the engine was made
// with only the second input while the process has both open, so the first keeps its word.
TEST_F(HostTest, ClearingTheChannelWordsTakesTheInputsTheEngineWasMadeWith) {
    ASSERT_TRUE(ready);
    ASSERT_TRUE(WritePrivateProfileStringW(u"MIDI Input Devices", u"0", u"Virtual MIDI In 1", ini.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(u"MIDI Input Devices", u"1", u"Virtual MIDI In 2", ini.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(u"MIDI Input Devices", u"MaxInPort", u"1", ini.c_str()));
    ASSERT_TRUE(OpenMidiInDevices());
    ASSERT_EQ(GetMidiInDevCount(), 2);
    CMidiInDev* first = GetMidiInDev(0);
    CMidiInDev* second = GetMidiInDev(1);
    COpenMidiInputs secondOnly;
    secondOnly.Append(second);
    SeqHostServices hs;
    hs.core = core.get();
    hs.openInputs = &secondOnly;
    CSeqEngineHost narrowed(hs);
    first->SetChannelWord(0x0005);
    second->SetChannelWord(0x0300);
    narrowed.ClearChannelMasks();
    EXPECT_EQ(first->GetChannelWord(), 0x0005u);
    EXPECT_EQ(second->GetChannelWord(), 0u);
    // A host made without inputs has none to clear.
    CSeqEngineHost none(SeqHostServices{});
    second->SetChannelWord(0x0300);
    none.ClearChannelMasks();
    EXPECT_EQ(second->GetChannelWord(), 0x0300u);
    CloseMidiInDevices();
}

// With a project, a hardware port skips the channels its mask keeps out.
TEST_F(HostTest, ControllerResetsWithAProjectSkipMaskedChannels) {
    ASSERT_TRUE(ready);
    ASSERT_TRUE(host->SetEngineSeq(seq, FALSE));
    GetMidiOutDev(0)->SetChannelMask(0xFFFE);  // only channel 1 is reset
    TalvoMidiOutClearCapture(0);
    host->SendControllerResets();
    std::vector<std::string> sent;
    for (const TalvoMidiSent& m : TalvoMidiOutCaptured(0)) sent.push_back(HostBytes(m));
    EXPECT_EQ(sent, (std::vector<std::string>{"E0 00 40", "B0 01 00", "B0 40 00", "B0 79 00"}));
    GetMidiOutDev(0)->SetChannelMask(0);
}

// A panic reaches every output, each message on every channel the output's mask lets through
// before the next message: note-offs of every key first when asked (16 x 128), then the wheel
// centred and eight controllers (16 x 9), in this order. A fully masked output hears nothing.
TEST_F(HostTest, APanicSilencesEveryUnmaskedChannelInOrder) {
    ASSERT_TRUE(ready);
    ASSERT_TRUE(host->SetEngineSeq(seq, FALSE));
    struct Case {
        BOOL noteOffs;
        WORD mask;  // of output 0; output 1 stays open on every channel
        size_t expected0;
    };
    const Case cases[] = {
        {FALSE, 0x0000, 144}, {TRUE, 0x0000, 144 + 2048}, {FALSE, 0xFFFE, 9}, {TRUE, 0x7FFF, 9 + 128}, {TRUE, 0xFFFF, 0},
    };
    const char* resets[] = {"E%X 00 40", "B%X 01 00", "B%X 07 7F", "B%X 0A 40", "B%X 40 00",
                            "B%X 42 00", "B%X 43 00", "B%X 79 00", "B%X 7B 00"};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "note-offs " << c.noteOffs << ", mask " << std::hex << c.mask);
        TalvoMidiOutClearCapture(0);
        TalvoMidiOutClearCapture(1);
        GetMidiOutDev(0)->SetChannelMask(c.mask);
        EXPECT_TRUE(host->SendPanic(c.noteOffs));
        GetMidiOutDev(0)->SetChannelMask(0);
        for (UINT out = 0; out < 2; ++out) {
            const WORD mask = out == 0 ? c.mask : 0;
            std::vector<std::string> expect;
            char text[16];
            for (int key = 0; c.noteOffs && key < 128; ++key)
                for (int ch = 0; ch < 16; ++ch)
                    if (!(mask & (1 << ch))) expect.push_back((std::snprintf(text, sizeof text, "8%X %02X 00", ch, key), text));
            for (const char* r : resets)
                for (int ch = 0; ch < 16; ++ch)
                    if (!(mask & (1 << ch))) expect.push_back((std::snprintf(text, sizeof text, r, ch), text));
            std::vector<std::string> sent;
            for (const TalvoMidiSent& m : TalvoMidiOutCaptured(out)) sent.push_back(HostBytes(m));
            if (out == 0) {
                EXPECT_EQ(sent.size(), c.expected0);
            }
            EXPECT_EQ(sent, expect) << "output " << out;
        }
    }
}

class HostCountedUnknown final : public IUnknown {
public:
    STDMETHOD(QueryInterface)(REFIID, void** object) override {
        if (object) *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(++refs); }
    STDMETHOD_(ULONG, Release)() override { return static_cast<ULONG>(--refs); }
    int refs = 1;
};

TEST_F(HostTest, HostServiceSlotsHoldOneReference) {
    ASSERT_TRUE(ready);
    HostCountedUnknown a, b;
    EXPECT_EQ(host->GetMfxHostServices(nullptr), E_POINTER);
    EXPECT_EQ(host->SetMfxHostServices(&a), S_OK);
    EXPECT_EQ(host->SetMfxHostServices(&a), S_OK);  // the same again: nothing
    EXPECT_EQ(a.refs, 2);
    IUnknown* got = nullptr;
    EXPECT_EQ(host->GetMfxHostServices(&got), S_OK);
    EXPECT_EQ(got, &a);
    EXPECT_EQ(a.refs, 3);
    got->Release();
    EXPECT_EQ(host->SetMfxHostServices(&b), S_OK);
    EXPECT_EQ(a.refs, 1);
    EXPECT_EQ(b.refs, 2);
    EXPECT_EQ(host->SetTrackHostServices(nullptr), S_OK);
    EXPECT_EQ(host->GetTrackHostServices(&got), S_OK);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(host->SetMfxHostServices(nullptr), S_OK);
    EXPECT_EQ(b.refs, 1);
}

}  // namespace
}  // namespace hosttest

namespace hosttest {
namespace {

// The core's host converts through the bound project's tempo map (120 BPM, 30 frames a second,
// 44.1 kHz): a frame's tick rounded up to 240 ticks; a tick's next frame and the milliseconds to
// it (tick 100 is 52.08 ms, frame 2 is 66.67 ms: 15 ms on).
TEST_F(HostTest, CoreHostConversionsFollowTheBoundProjectsTempoMap) {
    ASSERT_TRUE(ready);
    ISeqHost* coreHost = host->GetCoreHost();
    LONG frame = -7;
    EXPECT_EQ(coreHost->FrameForTick(100, &frame), -1);  // no project bound
    EXPECT_EQ(frame, 0);
    EXPECT_EQ(coreHost->TickForFrame(30), 0);
    ASSERT_TRUE(host->SetEngineSeq(seq, FALSE));
    ASSERT_EQ(seq->GetTempoMap()->GetSmpteFormat(), 3);
    struct Case {
        LONG tick, frame, ms;
    } toFrame[] = {{0, 0, 0}, {100, 2, 15}, {1920, 30, 0}, {1921, 31, 33}};
    for (const Case& c : toFrame) {
        EXPECT_EQ(coreHost->FrameForTick(c.tick, &frame), c.ms) << c.tick;
        EXPECT_EQ(frame, c.frame) << c.tick;
    }
    const std::pair<LONG, LONG> toTick[] = {{0, 0}, {1, 240}, {30, 1920}, {31, 2160}};
    for (const auto& [f, tick] : toTick) EXPECT_EQ(coreHost->TickForFrame(f), tick) << f;
}

// The MIDI remote: while the shift note is down, note-ons of other notes reach the window as the
// remote message and stay out of recording; cleared, every note is input again.
TEST_F(HostTest, MidiRemoteNotesGoToTheWindowWhileTheShiftNoteIsHeld) {
    ASSERT_TRUE(ready);
    ASSERT_TRUE(host->SetEngineSeq(seq, FALSE));
    HWND window = CreateWindowExW(0, u"STATIC", u"remote", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    core->SetLogWhileStopped(TRUE);
    struct Case {
        bool remote;
        std::vector<WPARAM> posted;
        std::vector<DWORD> logged;
    } cases[] = {
        {true, {0x3C, 0x3D}, {0x403E90}},
        {false, {}, {0x7F2490, 0x403C90, 0x403D90, 0x002480, 0x403E90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remote ? "remote on" : "remote off");
        if (c.remote) host->SetMidiRemoteTarget(window, 0x24);
        else host->ClearMidiRemoteTarget();
        std::vector<TalvoMidiInEvent> script;
        for (auto [t, m] : {std::pair<DWORD, DWORD>{5, 0x7F2490}, {6, 0x403C90}, {7, 0x403D90}, {8, 0x002480},
                            {9, 0x403E90}})
            script.push_back({t, TalvoMidiInEvent::Short, m, {}});
        ASSERT_TRUE(TalvoMidiInSetScript(0, script));
        const DWORD before = core->GetInputLogWriteIndex();
        HMIDIIN in = nullptr;
        ASSERT_EQ(core->OpenMidiIn(&in, 0), MMSYSERR_NOERROR);
        ASSERT_EQ(core->StartMidiIn(in), MMSYSERR_NOERROR);
        ASSERT_TRUE(TalvoMmAdvance(30));
        EXPECT_EQ(core->CloseMidiIn(in), MMSYSERR_NOERROR);
        // The input thread hands its notices to a worker that posts them: once it has posted all,
        // the window's queue holds every one.
        ASSERT_TRUE(talvotest::WaitUntil([&] { return dynamic_cast<seqcore::CSeqCore&>(*core).NoticesHandedOn(); }))
            << "the notice worker did not hand on every queued notice";
        std::vector<WPARAM> posted;
        MSG msg;
        const auto take = [&] {
            while (PeekMessageW(&msg, window, CSeqEngineHost::kMidiRemoteMessage, CSeqEngineHost::kMidiRemoteMessage,
                                PM_REMOVE))
                posted.push_back(msg.wParam);
        };
        take();
        EXPECT_EQ(posted, c.posted);
        std::vector<DWORD> logged;
        for (DWORD i = before; i < core->GetInputLogWriteIndex(); ++i) logged.push_back(core->GetInputLog()[i].message);
        EXPECT_EQ(logged, c.logged);
    }
    DestroyWindow(window);
}

}  // namespace
}  // namespace hosttest
