// The live input path over a scripted input log: punch, the control channel, channel filters,
// echo through an armed track and the take it records, read back by midicsv.
#include "seqengine/LiveMidiInput.h"

#include <atomic>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "model/MfxEvent.h"
#include "projectfiles/SmfWriter.h"
#include "foundation/TypedCollection.h"
#include "platform/mm/Midi.h"
#include "platform/mm/VirtualMidi.h"
#include "platform/win/Profile.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/MidiInputMonitor.h"
#include "seqengine/OpenMidiInputs.h"
#include "seqengine/SeqEngineGlobals.h"
#include "tests/seqengine/PumpFixture.h"
#include "tests/seqengine/StartedSeqEngine.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/RealTimeCounts.h"
#include "tests/support/MmPacer.h"
#include "tests/support/RunTool.h"
#include "tests/support/VirtualMidiTools.h"

namespace pumptest {
namespace {

// The core's input log as the timer pass fills it.
class LiveLogCore : public RecordingCore {
public:
    const SeqInputLogEntry* GetInputLog() override { return log; }
    DWORD GetInputLogWriteIndex() override { return write; }
    void Log(LONG tick, DWORD message, DWORD device) {
        log[write] = {tick, message, device};
        write = (write + 1) % 3072;
    }
    SeqInputLogEntry log[3072] = {};
    DWORD write = 0;
};

class LiveHost : public ILiveInputHost {
public:
    BOOL IsMidiInputEnabled() override { return enabled; }
    BOOL IsPlayingAndRecording() override { return recording; }
    BOOL GetPunchRange(LONG* in, LONG* out) override {
        *in = punchIn;
        *out = punchOut;
        return punch;
    }
    LONG GetCurrentTick() override { return now; }
    void FlushRecording(LONG tick) override { flushes.push_back(tick); }
    BOOL EchoesPlugInInputToAllTracks() override { return toAll; }
    BOOL IsBusy() override { return busy; }
    BOOL enabled = TRUE, recording = TRUE, punch = FALSE, toAll = FALSE, busy = FALSE;
    LONG punchIn = 0, punchOut = 0, now = 0;
    std::vector<LONG> flushes;
};

// Input 0 filters channel 3 out; input 1 passes all; nothing else is open.
class LiveDevices : public ILiveInputDevices {
public:
    BOOL FindDevice(DWORD number, DWORD* mask, BYTE* port) override {
        if (number > 1) return FALSE;
        *mask = number == 0 ? 0x0008 : 0;
        *port = static_cast<BYTE>(number);
        return TRUE;
    }
    void HandleSysx(DWORD number, DWORD) override { sysx.push_back(number); }
    std::vector<DWORD> sysx;
};

// An engine started over the settings file with both virtual inputs open (device numbers 0 and
// 1) into the test's opened inputs; stopped at the end.
class OpenedInputs {
public:
    explicit OpenedInputs(LPCWSTR settings) {
        if (TalvoMidiSetupTools(TalvoMidiDefaultSetup()) != MMSYSERR_NOERROR) return;
        WritePrivateProfileStringW(u"MIDI Input Devices", u"0", u"Virtual MIDI In 1", settings);
        WritePrivateProfileStringW(u"MIDI Input Devices", u"1", u"Virtual MIDI In 2", settings);
        WritePrivateProfileStringW(u"MIDI Input Devices", u"MaxInPort", u"1", settings);
        SeqEngineServices services;
        services.openInputs = &openInputs;
        m_engine.emplace(&m_core, services);
        m_open = m_engine->Running() && GetMidiInDevCount() == 2;
    }
    ~OpenedInputs() {
        m_engine.reset();
        EXPECT_TRUE(TalvoMmWaitIdle());
    }
    bool IsOpen() const { return m_open; }
    // The engine's opened inputs, which the input thread finds the devices in.
    COpenMidiInputs openInputs;
    CEngineInputDevices devices{&openInputs};

private:
    struct InputCore : IdleSeqCore {
        BOOL Initialize(ISeqHost*, HANDLE pump, HANDLE input) override { return pump && input; }
        MMRESULT OpenMidiIn(HMIDIIN* in, UINT device) override { return midiInOpen(in, device, 0, 0, CALLBACK_NULL); }
        MMRESULT CloseMidiIn(HMIDIIN in) override { return midiInClose(in); }
        MMRESULT StartMidiIn(HMIDIIN in) override { return midiInStart(in); }
        MMRESULT StopMidiIn(HMIDIIN in) override { return midiInStop(in); }
    } m_core;
    std::optional<StartedSeqEngine> m_engine;
    bool m_open = false;
};

struct LiveObserver : CMidiInputMonitor::CObserver {
    void OnShortMsg(DWORD message, const LONG*) override { seen.push_back(message); }
    void OnLongMsg(const BYTE*, DWORD, CMidiInDev*) override {}
    std::vector<DWORD> seen;
};

class LiveInputTest : public PumpTest {
protected:
    void SetUp() override {
        PumpTest::SetUp();
        services.core = &logCore;
        pump = std::make_unique<CPlaybackPump>(services);
        pump->SetProject(seq);
        pump->GetQueues().SetProject(seq);
        clip = NewClip(1, 5);  // the armed track plays a synth
        ASSERT_NE(clip, nullptr);
        track = clip->GetTrack();
        track->GetStrip().SetInputEcho(1);
        track->GetStrip().SetChannel(6);
        ASSERT_NE(track->GetStrip().GetInputFilter(), nullptr);
        track->GetStrip().GetInputFilter()->SetChannelMask(0, 0xFFFF);
        track->GetStrip().GetInputFilter()->SetChannelMask(1, 0xFFFF);
        plugIns.synth = true;
        pump->GetQueues().RefreshEchoTracks(seq);  // as the idle after these edits does
        record.SetRecordTrack(seq, 1);
        live = std::make_unique<CLiveMidiInput>(LiveInputServices{&logCore, &pump->GetQueues(), &host, &devices, &record, nullptr, nullptr, &monitor});
        monitor.AddObserver(&observer);
    }
    void TearDown() override {
        monitor.RemoveObserver(&observer);
        live.reset();
        record.FinishRecording(seq, 0, TRUE);
        PumpTest::TearDown();
    }
    // Note-ons of the take with velocity above 0, as midicsv reads the saved file: "tick key".
    std::vector<std::string> TakeNotesByMidicsv() {
        const std::string path = dir.file("take.mid");
        LONG status = 0;
        std::vector<BYTE> bytes;
        SaveSmfFormat1(seq, FALSE, &bytes, &status);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        std::vector<std::string> out;
        for (const std::string& line : talvotest::ToolLines("midicsv '" + path + "'")) {
            std::istringstream in(line);
            std::string track, time, kind, channel, key, velocity;
            std::getline(in, track, ',');
            std::getline(in, time, ',');
            std::getline(in, kind, ',');
            if (kind != " Note_on_c") continue;
            in >> channel >> key >> velocity;
            if (std::stoi(velocity) > 0) out.push_back(std::to_string(std::stol(time)) + " " + key.substr(0, key.size() - 1));
        }
        return out;
    }

    LiveLogCore logCore;
    LiveHost host;
    LiveDevices devices;
    CMidiInputMonitor monitor;  // the engine's, which the live input shows its messages to
    LiveObserver observer;
    CEngineRecordTranslator translator{nullptr};
    CRecordStreams record{&translator};
    std::unique_ptr<CLiveMidiInput> live;
    CStream* clip = nullptr;
    CTrack* track = nullptr;
};

DWORD LiveOn(int key, int ch = 0) { return 0x640090u | ch | key << 8; }
DWORD LiveOff(int key, int ch = 0) { return 0x400080u | ch | key << 8; }

// Punch 2:1:000 to 3:1:000 in 4/4: ticks 3840 to 7680, both kept.
TEST_F(LiveInputTest, PunchKeepsTheNotesInsideAndEchoesEverything) {
    TALVO_REQUIRE_COMMAND("midicsv");
    host.punch = TRUE;
    host.punchIn = 3840;
    host.punchOut = 7680;
    ASSERT_TRUE(record.PrepareRecordStreams(seq));
    const std::vector<std::pair<LONG, int>> notes = {{3839, 60}, {3840, 62}, {5000, 64}, {7680, 65}, {7681, 67}};
    for (const auto& [t, key] : notes) {
        logCore.Log(t, LiveOn(key), 0);
        logCore.Log(t + 1, LiveOff(key), 0);
    }
    EXPECT_TRUE(live->HasUnreadInput());
    live->ProcessMidiInput();
    EXPECT_FALSE(live->HasUnreadInput());
    record.FinishRecording(seq, 9000, FALSE);
    ASSERT_EQ(record.GetFinishedRecordStreams().size(), 1u);
    EXPECT_EQ(TakeNotesByMidicsv(), (std::vector<std::string>{"3840 62", "5000 64", "7680 65"}));
    // The echo: every note, on the track's forced channel.
    ASSERT_EQ(plugIns.liveToSynth.size(), 10u);
    for (size_t i = 0; i < notes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(plugIns.liveToSynth[2 * i], LiveOn(notes[i].second, 6));
        EXPECT_EQ(plugIns.liveToSynth[2 * i + 1], LiveOff(notes[i].second, 6));
    }
}

TEST_F(LiveInputTest, FilteredAndControlMessagesAndUnknownInputs) {
    live->SetControlChannel(2);
    ASSERT_TRUE(record.PrepareRecordStreams(seq));
    logCore.Log(0, LiveOn(60, 3), 0);           // channel 3 is filtered on input 0
    logCore.Log(10, 0x0507B2u, 0);          // a controller on the control channel: echoed only
    logCore.Log(20, LiveOn(61, 3), 1);          // input 1 passes channel 3
    logCore.Log(30, LiveOn(62), 9);             // no such input
    logCore.Log(40, SeqInputLogEntry::kLoopWrap, 0);
    logCore.Log(50, SeqInputLogEntry::kSysx, 1);
    live->ProcessMidiInput();
    EXPECT_EQ(observer.seen, (std::vector<DWORD>{LiveOn(60, 3), 0x0507B2u, LiveOn(61, 3)}));
    EXPECT_EQ(plugIns.liveToSynth, (std::vector<DWORD>{0x0507B6u, LiveOn(61, 6)}));
    CStream* take = nullptr;
    ASSERT_TRUE(record.GetCurrentRecordStream(&take));
    ASSERT_EQ(take->GetEventCount(), 1);
    CEvent e;
    take->GetAbsoluteEvent(&e, 0);
    EXPECT_EQ(e.GetKey(), 61);
    EXPECT_EQ(e.port, 1);
    EXPECT_EQ(host.flushes, (std::vector<LONG>{40}));
    EXPECT_EQ(live->GetFlushMarkerCount(), 1u);
    EXPECT_EQ(devices.sysx, (std::vector<DWORD>{1}));
    // Not recording: echo and observers only; input off: nothing at all.
    host.recording = FALSE;
    logCore.Log(60, LiveOn(64), 1);
    live->ProcessMidiInput();
    EXPECT_EQ(take->GetEventCount(), 1);
    EXPECT_EQ(observer.seen.size(), 4u);
    host.enabled = FALSE;
    logCore.Log(70, LiveOn(65), 1);
    live->ProcessMidiInput();
    EXPECT_EQ(observer.seen.size(), 4u);
    EXPECT_TRUE(live->HasUnreadInput());
}

TEST_F(LiveInputTest, EventsBecomeShortMessages) {
    auto messages = [](const MfxEvent& e) {
        CMidiDataQueue q(16);
        const HRESULT hr = CLiveMidiInput::EventToShortMessages(e, &q, 5);
        std::vector<DWORD> out;
        for (int i = 0; i < q.Count(); ++i) {
            const DWORD message = q.Item(i)->message;  // a packed record: copied, not bound
            out.push_back(message);
        }
        if (FAILED(hr)) out.push_back(0xDEAD);
        return out;
    };
    MfxEvent rpn;
    rpn.kind = kMfxRpn;
    rpn.channel = 1;
    rpn.SetWord(0, 0x0101);
    rpn.SetWord(2, 0x2080);
    EXPECT_EQ(messages(rpn), (std::vector<DWORD>{0x0164B1u, 0x0265B1u, 0x4106B1u, 0x0026B1u}));
    MfxEvent nrpn = rpn;
    nrpn.kind = kMfxNrpn;
    EXPECT_EQ(messages(nrpn), (std::vector<DWORD>{0x0162B1u, 0x0263B1u, 0x4106B1u, 0x0026B1u}));
    MfxEvent note;
    note.kind = kMfxNote;
    note.SetByte(0, 60);
    note.SetByte(1, 100);
    note.SetDword(3, 0xFFFFFFFF);
    EXPECT_EQ(messages(note), (std::vector<DWORD>{0x643C90u}));
    note.SetDword(3, 480);  // a note with a length is its release
    EXPECT_EQ(messages(note), (std::vector<DWORD>{0x003C90u}));
    MfxEvent wheel;
    wheel.kind = kMfxWheel;
    wheel.SetWord(0, static_cast<WORD>(-8192));
    EXPECT_EQ(messages(wheel), (std::vector<DWORD>{0x0000E0u}));
    wheel.SetWord(0, 8191);
    EXPECT_EQ(messages(wheel), (std::vector<DWORD>{0x7F7FE0u}));
    MfxEvent patch;
    patch.kind = kMfxPatch;
    EXPECT_TRUE(messages(patch).empty());
}

// A plug-in's live event is echoed through the tracks with "EchoDxiInputToAllMidiTracks" and
// recorded at the current tick while recording.
TEST_F(LiveInputTest, APlugInsLiveEventIsEchoedAndRecorded) {
    ASSERT_TRUE(record.PrepareRecordStreams(seq));
    host.now = 1920;
    MfxEvent note;
    note.kind = kMfxNote;
    note.SetByte(0, 70);
    note.SetByte(1, 90);
    note.SetDword(3, 0xFFFFFFFF);
    live->SendLiveMfxEvent(track, 2, note);
    host.toAll = TRUE;
    echo.toAll = TRUE;  // the pump reads the same option
    live->SendLiveMfxEvent(track, 2, note);
    // Both wait for the input thread's next batch, which sends them as things stood at the send.
    host.now = 2000;
    EXPECT_TRUE(plugIns.liveToSynth.empty());
    EXPECT_TRUE(live->HasUnreadInput());
    live->ProcessMidiInput();
    EXPECT_FALSE(live->HasUnreadInput());
    EXPECT_EQ(plugIns.liveToSynth, (std::vector<DWORD>{0x5A4696u}));
    CStream* take = nullptr;
    ASSERT_TRUE(record.GetCurrentRecordStream(&take));
    ASSERT_EQ(take->GetEventCount(), 2);  // the second note-on closes the first
    CEvent e;
    take->GetAbsoluteEvent(&e, 0);
    EXPECT_EQ(e.GetFixedTicks() / xtime::kFixedPerTick, 1920);
    EXPECT_EQ(e.port, 2);
}

// A plug-in's live event that names no track, as the host context's input callback sends it, is
// a plug-in's all the same: with "EchoDxiInputToAllMidiTracks" it reaches a hardware track without
// effects as well as the synth's, which input from a MIDI port does not.
TEST_F(LiveInputTest, APlugInsLiveEventNamingNoTrackReachesAHardwareTrackWhenEchoedToAll) {
    CStream* other = NewClip(2, 1);
    ASSERT_NE(other, nullptr);
    CTrack* hardware = other->GetTrack();
    hardware->GetStrip().SetInputEcho(1);
    ASSERT_NE(hardware->GetStrip().GetInputFilter(), nullptr);
    hardware->GetStrip().GetInputFilter()->SetChannelMask(0, 0xFFFF);
    pump->GetQueues().RefreshEchoTracks(seq);
    host.recording = FALSE;
    host.toAll = TRUE;
    echo.toAll = TRUE;
    const auto hardwareNotes = [&] {
        size_t n = 0;
        for (const SeqDelayedMsg& d : logCore.scheduled)
            if ((d.kindMsg & 0xFFF0) == 0x4690) ++n;
        return n;
    };
    // From the MIDI input: the synth's track alone.
    logCore.Log(10, 0x5A4690, 0);
    live->ProcessMidiInput();
    EXPECT_EQ(hardwareNotes(), 0u);
    EXPECT_EQ(plugIns.liveToSynth.size(), 1u);
    MfxEvent note;
    note.kind = kMfxNote;
    note.SetByte(0, 70);
    note.SetByte(1, 90);
    note.SetDword(3, 0xFFFFFFFF);
    live->SendLiveMfxEvent(nullptr, 0, note);
    live->ProcessMidiInput();
    EXPECT_EQ(hardwareNotes(), 1u);
    EXPECT_EQ(plugIns.liveToSynth.size(), 2u);
}

// A plug-in's live event keeps the input it came through in the take, so the commit can tell a
// rack synth's own input from the rest; the input thread's batch that records them, sources and
// all, allocates nothing and waits on nothing after its first.
TEST_F(LiveInputTest, APlugInsLiveEventKeepsItsInputInTheTakeAndTheBatchAllocatesNothing) {
    ASSERT_TRUE(record.PrepareRecordStreams(seq));
    int synthA = 0, synthB = 0;  // their addresses stand for two synths' inputs
    const IMfxInputPort* sourceOf[] = {reinterpret_cast<const IMfxInputPort*>(&synthA), nullptr,
                                       reinterpret_cast<const IMfxInputPort*>(&synthB)};
    MfxEvent e;
    e.kind = kMfxController;
    e.SetByte(0, 1);
    constexpr int kRounds = 40;
    talvotest::RealTimeCounts counts;
    std::thread input([&] {
        // The first batch warms the path up.
        live->SendLiveMfxEvent(track, 2, e, sourceOf[0]);
        live->ProcessMidiInput();
        counts = talvotest::CountWhile([&] {
            for (int i = 0; i < kRounds; ++i) {
                host.now = 100 + 10 * i;
                e.SetByte(1, i);
                live->SendLiveMfxEvent(track, 2, e, sourceOf[i % 3]);
                talvotest::CountAllocationsOnThisThread(true);
                live->ProcessMidiInput();
                talvotest::CountAllocationsOnThisThread(false);
            }
            return true;
        });
    });
    input.join();
    EXPECT_EQ(counts.allocations + counts.mallocs + counts.frees, 0) << counts;
    EXPECT_EQ(counts.blocking, 0) << counts;
    CStream* take = nullptr;
    ASSERT_TRUE(record.GetCurrentRecordStream(&take));
    ASSERT_EQ(take->GetEventCount(), kRounds + 1);
    EXPECT_EQ(record.GetEventPort(take, 0), sourceOf[0]);
    for (LONG i = 1; i <= kRounds; ++i) {
        CEvent stored;
        take->GetAbsoluteEvent(&stored, i);
        ASSERT_EQ(stored.data2, i - 1) << i;
        EXPECT_EQ(record.GetEventPort(take, i), sourceOf[(i - 1) % 3]) << i;
    }
}

// The input thread's batches and an effect's live events share the scratch queues and the held
// notes: the effect's events wait for a batch, which sends them.
TEST_F(LiveInputTest, AnEffectsLiveEventsAndTheInputThreadTakeTurns) {
    host.toAll = TRUE;
    echo.toAll = TRUE;
    ASSERT_TRUE(record.PrepareRecordStreams(seq));
    std::atomic<int> logged{0};
    std::thread input([&] {
        for (int i = 0; i < 300; ++i) {
            // The test thread writes the log only here, before the batch that reads it.
            logCore.Log(i, i % 2 ? LiveOff(60) : LiveOn(60), 1);
            live->ProcessMidiInput();
            logged.fetch_add(1);
        }
    });
    MfxEvent note;
    note.kind = kMfxNote;
    note.SetByte(0, 72);
    note.SetByte(1, 90);
    for (int i = 0; i < 300; ++i) {
        note.SetDword(3, i % 2 ? 0 : 0xFFFFFFFF);
        live->SendLiveMfxEvent(track, 0, note);
    }
    input.join();
    live->ProcessMidiInput();  // the batch after the last send
    EXPECT_EQ(logged.load(), 300);
    EXPECT_EQ(plugIns.liveToSynth.size(), 600u);
    EXPECT_EQ(live->GetDroppedLiveEvents(), 0u);
}

// Two effects send from threads of their own while the input thread runs its batches: each
// sender's events reach the synth in the order sent, none lost, none twice; a batch also sends
// what was queued before it began. The queue holds 1024: both senders together stay below.
TEST_F(LiveInputTest, EffectsSendingFromTheirOwnThreadsKeepTheirOrderThroughTheBatches) {
    host.toAll = TRUE;
    echo.toAll = TRUE;
    host.recording = FALSE;
    plugIns.liveToSynth.reserve(2000);
    constexpr int kEach = 450;
    std::atomic<int> running{2};
    auto send = [&](int controller) {
        MfxEvent e;
        e.kind = kMfxController;
        e.SetByte(0, controller);
        for (int i = 0; i < kEach; ++i) {
            e.SetByte(1, i % 128);
            live->SendLiveMfxEvent(track, 0, e);
        }
        running.fetch_sub(1);
    };
    std::thread input([&] {
        for (LONG t = 0; running.load() > 0; ++t) {
            logCore.Log(t, t % 2 ? LiveOff(60) : LiveOn(60), 1);
            live->ProcessMidiInput();
        }
        live->ProcessMidiInput();
    });
    std::thread first(send, 20), second(send, 21);
    first.join();
    second.join();
    input.join();
    EXPECT_EQ(live->GetDroppedLiveEvents(), 0u);
    EXPECT_FALSE(live->HasUnreadInput());
    std::vector<int> values[2];
    for (DWORD m : plugIns.liveToSynth) {
        if ((m & 0xFF) != 0xB6) continue;  // the input's notes
        const DWORD number = (m >> 8) & 0x7F;
        ASSERT_TRUE(number == 20 || number == 21) << std::hex << m;
        values[number - 20].push_back(static_cast<int>(m >> 16));
    }
    std::vector<int> want;
    for (int i = 0; i < kEach; ++i) want.push_back(i % 128);
    EXPECT_EQ(values[0], want);
    EXPECT_EQ(values[1], want);
}

// With no batch to take them, the queue keeps the first 1024 events and counts the rest; the next
// batch sends the kept ones in order, and room is made for more.
TEST_F(LiveInputTest, AFullQueueCountsWhatItDropsAndKeepsWhatCameFirst) {
    host.toAll = TRUE;
    echo.toAll = TRUE;
    host.recording = FALSE;
    MfxEvent e;
    e.kind = kMfxController;
    e.SetByte(0, 7);
    for (int i = 0; i < 1100; ++i) {
        e.SetByte(1, i % 128);
        live->SendLiveMfxEvent(track, 0, e);
    }
    EXPECT_EQ(live->GetDroppedLiveEvents(), 76u);
    live->ProcessMidiInput();
    ASSERT_EQ(plugIns.liveToSynth.size(), 1024u);
    for (size_t i = 0; i < 1024; ++i) ASSERT_EQ(plugIns.liveToSynth[i], 0x07B6u | (i % 128) << 16) << i;
    e.SetByte(1, 5);
    live->SendLiveMfxEvent(track, 0, e);
    live->ProcessMidiInput();
    EXPECT_EQ(plugIns.liveToSynth.back(), 0x0507B6u);
    EXPECT_EQ(live->GetDroppedLiveEvents(), 76u);
}

// The input thread finds a message's input by its device number among the inputs of the list its
// devices were made with, not among every input the process has open.
TEST_F(LiveInputTest, TheInputThreadFindsTheInputsOfTheListItWasGiven) {
    OpenedInputs opened(ini.c_str());
    ASSERT_TRUE(opened.IsOpen());
    CMidiInDev* second = opened.openInputs.GetAt(1);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->GetDeviceId(), 1u);
    second->SetChannelWord(0x0300);
    COpenMidiInputs secondOnly;
    secondOnly.Append(second);
    CEngineInputDevices narrowed(&secondOnly);
    DWORD mask = 7;
    BYTE port = 9;
    EXPECT_FALSE(narrowed.FindDevice(0, &mask, &port));
    ASSERT_TRUE(narrowed.FindDevice(1, &mask, &port));
    EXPECT_EQ(mask, 0x0300u);
    EXPECT_EQ(port, 1);
    EXPECT_TRUE(opened.devices.FindDevice(0, &mask, &port));
    EXPECT_FALSE(CEngineInputDevices(nullptr).FindDevice(1, &mask, &port));
    second->SetChannelWord(0);
}

// After its first batch the input thread allocates nothing to echo, show and record input, and
// waits on nothing: the effects' live events come through a queue without a lock, looking each
// message's input up in the engine's device list takes none, and what it records waits for the
// editing side in the record state's queue.
TEST_F(LiveInputTest, BatchesAfterWarmUpAllocateNothing) {
    OpenedInputs opened(ini.c_str());
    ASSERT_TRUE(opened.IsOpen());
    live = std::make_unique<CLiveMidiInput>(LiveInputServices{&logCore, &pump->GetQueues(), &host, &opened.devices, &record, nullptr, nullptr, &monitor});
    host.recording = TRUE;
    ASSERT_TRUE(record.PrepareRecordStreams(seq));
    plugIns.liveToSynth.reserve(4000);
    observer.seen.reserve(4000);
    talvotest::RealTimeCounts counts;
    long batches = 0;
    std::thread input([&] {
        auto batch = [&](LONG t) {
            for (int i = 0; i < 40; ++i) logCore.Log(t + i, i % 2 ? LiveOff(60 + i % 12) : LiveOn(60 + i % 12), i % 2);
            talvotest::CountAllocationsOnThisThread(true);
            live->ProcessMidiInput();
            talvotest::CountAllocationsOnThisThread(false);
        };
        batch(0);
        counts = talvotest::CountWhile([&] {
            for (LONG t = 100; t < 4000; t += 100, ++batches) batch(t);
            return true;
        });
    });
    input.join();
    EXPECT_EQ(counts.allocations + counts.mallocs + counts.frees, 0) << counts;
    EXPECT_GT(batches, 0);
    EXPECT_EQ(counts.blocking, 0) << counts;
    EXPECT_EQ(observer.seen.size(), 40u * 40u);
    EXPECT_EQ(plugIns.liveToSynth.size(), 40u * 40u);
    // Every note-on the batches recorded is in the take, in its place: 20 a batch, 40 batches
    // (the note-offs are of other keys and close nothing).
    record.FinishRecording(seq, 5000, FALSE);
    EXPECT_EQ(record.GetDroppedRecordEvents(), 0u);
    ASSERT_EQ(record.GetFinishedRecordStreams().size(), 1u);
    CStream* take = record.GetFinishedRecordStreams()[0];
    ASSERT_EQ(take->GetEventCount(), 40 * 20);
    for (LONG i = 0; i < take->GetEventCount(); ++i) {
        CEvent e;
        take->GetAbsoluteEvent(&e, i);
        const LONG batchStart = i / 20 * 100, at = i % 20 * 2;
        ASSERT_EQ(e.GetFixedTicks() / xtime::kFixedPerTick, batchStart + at) << i;
        ASSERT_EQ(e.GetKey(), 60 + at % 12) << i;
        ASSERT_EQ(e.GetVelocity(), 0x64) << i;
    }
    live.reset();
}

}  // namespace
}  // namespace pumptest
