// Recording from a virtual MIDI input through the engine's own objects: the input device opened
// through the core, the core's timer pass logging what it receives, the input thread running the
// live input path into the armed track's takes, the host's transport with punch and loop, the
// saved file read back by midicsv, and the thru echo captured on the virtual output.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <tuple>

#include "midiplugins/host/LiveInputEngine.h"
#include "midiplugins/host/MidiFxContext.h"
#include "midiplugins/host/ProjectFxContext.h"
#include "midiplugins/host/ProjectLiveInput.h"
#include "platform/com/ClassRegistry.h"
#include "seqengine/MidiDataQueue.h"
#include "seqengine/MidiInputMonitor.h"
#include "tests/midiplugins/TestFxStore.h"
#include "tests/midiplugins_smf/SmfProject.h"
#include "model/RecordStreams.h"
#include "platform/win/Sync.h"
#include "projectfiles/SmfWriter.h"
#include "seqengine/EngineTrackPorts.h"
#include "seqengine/LiveMidiInput.h"
#include "seqengine/LiveRecording.h"
#include "tests/seqengine/HostFixture.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/RealTimeCounts.h"
#include "tests/support/RunTool.h"
#include "tests/support/VirtualMidiTools.h"

namespace hosttest {
namespace {

constexpr WCHAR kInputs[] = u"MIDI Input Devices";

// Stands in for the effects' input pass: it tells which thread the input thread is.
class InputThreadProbe final : public IMidiInputEngine {
public:
    void RunDueScheduledActions() override {
        std::thread::id none;
        id.compare_exchange_strong(none, std::this_thread::get_id());
    }
    BOOL HasUnreadInput() override { return FALSE; }
    HRESULT ProcessMidiInputRing() override { return S_OK; }
    HRESULT RunMidiInputPass(CMidiDataQueue*, LONG) override { return S_OK; }
    std::atomic<std::thread::id> id{};
};

class LiveRecordingTest : public HostTest {
protected:
    void SetUp() override {
        recording = std::make_unique<CLiveRecording>(&side);
        projectSide = recording.get();
        projectServices.seqTracks = &trackPorts;
        HostTest::SetUp();
        ASSERT_TRUE(ready);
        recording->SetHost(host.get());
        trackPorts.SetHost(host.get());
        ASSERT_TRUE(WritePrivateProfileStringW(kInputs, u"0", u"Virtual MIDI In 1", ini.c_str()));
        ASSERT_TRUE(WritePrivateProfileStringW(kInputs, u"MaxInPort", u"0", ini.c_str()));

        clip = NewClip(1, 0);
        ASSERT_NE(clip, nullptr);
        track = clip->GetTrack();
        track->GetStrip().SetChannel(5);
        track->GetStrip().SetKeyOffset(2);
        track->GetStrip().SetVelocityOffset(-10);
        track->GetStrip().SetInputEcho(1);
        // The track hears every channel of input 0.
        ASSERT_NE(track->GetStrip().GetInputFilter(), nullptr);
        track->GetStrip().GetInputFilter()->SetChannelMask(0, 0xFFFF);
        track->SetRecordArm(TRUE);
        ASSERT_TRUE(track->GetStrip().GetRecordArm());

        devices.SetCore(core.get());
        live = std::make_unique<CLiveMidiInput>(
            LiveInputServices{core.get(), &pump->GetQueues(), recording.get(), &devices, recording->GetRecordStreams(),
                              nullptr, nullptr, &monitor});
        engine = std::make_unique<CLiveInputEngine>(live.get(), &probe);
        // The event the engine start made, which the core signals when it logs input.
        waiter = std::make_unique<CInputEventWaiter>(GetInputEvent());
        InputPulseServices ps;
        ps.engine = engine.get();
        ps.waiter = waiter.get();
        thread = std::make_unique<CMfxInputPulseThread>(ps);
        ASSERT_TRUE(thread->Start());
        thread->Resume();
    }
    void TearDown() override {
        if (thread) thread->Stop();
        thread.reset();
        if (host) host->StopPlayback(FALSE);
        CloseMidiInDevices();
        live.reset();
        engine.reset();
        HostTest::TearDown();
        recording.reset();
    }

    // The input plays the script from now on; playback (recording) starts at tick 0 at once.
    void StartRecording(const std::vector<TalvoMidiInEvent>& script) {
        ASSERT_TRUE(TalvoMidiInSetScript(0, script));
        ASSERT_TRUE(OpenMidiInDevices());
        ASSERT_EQ(GetMidiInDevCount(), 1);
        ASSERT_TRUE(host->SetEngineSeq(seq, FALSE));
        TalvoMidiOutClearCapture(0);
        ASSERT_TRUE(host->BeginRecording());
        ASSERT_TRUE(host->StartPlayback(nullptr, nullptr));
    }
    // Steps of 10 ms: the clock, the input thread's batch, the pump and the poll.
    void Play(ULONGLONG ms) {
        for (ULONGLONG t = 0; t < ms; t += 10) {
            ASSERT_TRUE(TalvoMmAdvance(10));
            WaitForInputThread();
            if (ISeqTimerManager* m = host->GetCurrentTimerManager()) m->Pump(FALSE);
            ASSERT_EQ(host->PollTransport(), 0);
        }
    }
    void WaitForInputThread() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (live->HasUnreadInput() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ASSERT_FALSE(live->HasUnreadInput());
    }
    // The note-ons of the saved project as midicsv reads them: {tick, key, channel}.
    struct Note {
        long tick;
        int key;
        int channel;
    };
    std::vector<Note> SavedNotesByMidicsv() {
        const std::string path = dir.file("recorded.mid");
        LONG status = 0;
        std::vector<BYTE> bytes;
        SaveSmfFormat1(seq, FALSE, &bytes, &status);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        std::vector<Note> out;
        for (const std::string& line : talvotest::ToolLines("midicsv '" + path + "'")) {
            std::istringstream in(line);
            std::string field[6];
            for (auto& f : field) std::getline(in, f, ',');
            if (field[2] != " Note_on_c" || std::stoi(field[5]) == 0) continue;
            out.push_back({std::stol(field[1]), std::stoi(field[4]), std::stoi(field[3])});
        }
        return out;
    }
    // What the track echoed: its port's messages on its forced channel (the click plays on 10).
    std::vector<std::string> Echoed(BYTE statusNibble) {
        std::vector<std::string> out;
        for (const TalvoMidiSent& m : Captured(statusNibble))
            if ((m.bytes[0] & 0x0F) == 5) out.push_back(HostBytes(m));
        return out;
    }
    static TalvoMidiInEvent Short(DWORD ms, DWORD message) { return {ms, TalvoMidiInEvent::Short, message, {}}; }

    std::unique_ptr<CLiveRecording> recording;
    CEngineTrackPorts trackPorts{nullptr, nullptr, &openInputs};
    CEngineInputDevices devices{&openInputs};
    CMidiInputMonitor monitor;  // the engine's input observers, which the live input tells
    std::unique_ptr<CLiveMidiInput> live;
    InputThreadProbe probe;
    std::unique_ptr<CLiveInputEngine> engine;
    std::unique_ptr<CInputEventWaiter> waiter;
    std::unique_ptr<CMfxInputPulseThread> thread;
    CStream* clip = nullptr;
    CTrack* track = nullptr;
};


// 120 BPM, 960 ticks a beat: 1.92 ticks a millisecond from the start at tick 0. The input's
// stamps are whole milliseconds, so the ticks are checked to within a few.
long TickAt(DWORD ms) { return static_cast<long>(ms) * 192 / 100; }
constexpr long kSlack = 4;

// Punch 2:1:000 to 3:1:000: the notes inside land in the take, all four are echoed on the track's
// port with its forced channel and offsets.
TEST_F(LiveRecordingTest, APunchedTakeHoldsTheNotesInsideAndEveryNoteIsEchoed) {
    TALVO_REQUIRE_COMMAND("midicsv");
    host->SetPunchRange(3840, 7680);
    const std::pair<DWORD, int> notes[] = {{1000, 60}, {2500, 62}, {3500, 64}, {4500, 65}};
    std::vector<TalvoMidiInEvent> script;
    for (const auto& [ms, key] : notes) {
        script.push_back(Short(ms, 0x640090u | key << 8));
        script.push_back(Short(ms + 250, 0x400080u | key << 8));
    }
    StartRecording(script);
    Play(5500);
    ASSERT_TRUE(host->StopPlayback(FALSE));
    WaitForInputThread();

    const std::vector<CStream*>& takes = recording->GetRecordStreams()->GetFinishedRecordStreams();
    ASSERT_EQ(takes.size(), 1u);
    EXPECT_EQ(takes[0]->GetTrack(), track);
    const std::vector<Note> saved = SavedNotesByMidicsv();
    // The file carries the track's key offset; the take keeps the keys played (below).
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].key, 62 + 2);
    EXPECT_NEAR(saved[0].tick, TickAt(2500), kSlack);
    EXPECT_EQ(saved[1].key, 64 + 2);
    EXPECT_NEAR(saved[1].tick, TickAt(3500), kSlack);
    // Each kept note is 250 ms long.
    for (int i = 0; i < 2; ++i) {
        CEvent e;
        takes[0]->GetAbsoluteEvent(&e, i);
        EXPECT_EQ(e.GetKey(), 62 + 2 * i) << i;
        EXPECT_NEAR(static_cast<long>(e.GetDurationTicks()), TickAt(250), kSlack) << i;
    }

    // Keys 2 up and velocities 10 down, as the track's offsets say; the take keeps what was played.
    EXPECT_EQ(Echoed(0x9), (std::vector<std::string>{"95 3E 5A", "95 40 5A", "95 42 5A", "95 43 5A"}));
    EXPECT_EQ(Echoed(0x8), (std::vector<std::string>{"85 3E 40", "85 40 40", "85 42 40", "85 43 40"}));
}

// Loop 1:1:000 to 2:1:000 recorded for three passes, a note in each: three takes, passes 0, 1
// and 2, each holding its pass's note at the same place in the bar. After the first pass the
// input thread allocates nothing.
TEST_F(LiveRecordingTest, ThreeLoopPassesGiveThreeTakesAndTheInputThreadAllocatesNothing) {
    TALVO_REQUIRE_COMMAND("midicsv");
    SetLoop(0, 3840);
    std::vector<TalvoMidiInEvent> script;
    for (int pass = 0; pass < 3; ++pass) {
        const DWORD ms = 500 + 2000 * static_cast<DWORD>(pass);
        script.push_back(Short(ms, 0x640090u | static_cast<DWORD>(60 + 2 * pass) << 8));
        script.push_back(Short(ms + 250, 0x400080u | static_cast<DWORD>(60 + 2 * pass) << 8));
    }
    StartRecording(script);
    Play(1500);
    ASSERT_NE(probe.id.load(), std::thread::id());
    talvotest::CountAllocationsOfThread(probe.id.load());
    const talvotest::RealTimeCounts counts = talvotest::CountWhile([&] {
        Play(4400);
        return true;
    });
    // Each pass's take was made, with its room, before its pass began.
    EXPECT_EQ(counts.allocations + counts.mallocs + counts.frees, 0) << counts;
    EXPECT_EQ(counts.blocking, 0) << counts;
    talvotest::CountAllocationsOfThread(std::thread::id());
    ASSERT_TRUE(host->StopPlayback(FALSE));
    WaitForInputThread();

    CRecordStreams* record = recording->GetRecordStreams();
    const std::vector<CStream*>& takes = record->GetFinishedRecordStreams();
    ASSERT_EQ(takes.size(), 3u);
    for (size_t i = 0; i < takes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(record->GetTakePass(takes[i]), static_cast<LONG>(i));
        ASSERT_EQ(takes[i]->GetEventCount(), 1);
        CEvent e;
        takes[i]->GetAbsoluteEvent(&e, 0);
        EXPECT_EQ(e.GetKey(), 60 + 2 * static_cast<int>(i));
    }
    std::vector<Note> saved = SavedNotesByMidicsv();
    ASSERT_EQ(saved.size(), 3u);
    std::sort(saved.begin(), saved.end(), [](const Note& a, const Note& b) { return a.key < b.key; });
    for (int pass = 0; pass < 3; ++pass) {
        EXPECT_EQ(saved[pass].key, 60 + 2 * pass + 2);  // with the track's key offset
        EXPECT_NEAR(saved[pass].tick, TickAt(500), kSlack) << pass;
    }
    EXPECT_EQ(Echoed(0x9), (std::vector<std::string>{"95 3E 5A", "95 40 5A", "95 42 5A"}));
}

// Notes and system exclusive recorded from an input thread while the editing side stores them:
// after the first message the input thread allocates, blocks and spins on nothing, and the saved
// take read by midicsv holds every message's bytes, at a slot's bound and past it, in order with
// the notes.
TEST_F(LiveRecordingTest, SystemExclusiveAmongNotesIsRecordedWholeAndTheInputThreadAllocatesNothing) {
    TALVO_REQUIRE_COMMAND("midicsv");
    constexpr int kSlot = CRecordStreams::kSysexSlotBytes;
    const int lengths[] = {3, kSlot - 1, kSlot, kSlot + 1, CRecordStreams::kMaxSysexBytes, 6};
    constexpr int kRounds = 60;
    std::vector<std::vector<BYTE>> messages;
    for (int i = 0; i < kRounds; ++i) {
        const int n = lengths[i % std::size(lengths)];
        std::vector<BYTE> m(static_cast<size_t>(n));
        for (int b = 0; b < n; ++b) m[static_cast<size_t>(b)] = static_cast<BYTE>((i * 13 + b * 5) & 0x7F);
        m.front() = 0xF0;
        m.back() = 0xF7;
        messages.push_back(m);
    }
    StartRecording({});
    CRecordStreams* record = recording->GetRecordStreams();
    ASSERT_NE(record, nullptr);
    std::atomic<bool> done{false};
    talvotest::RealTimeCounts counts;
    std::thread input([&] {
        record->RecordMidiMessage(0, 0, 0x7F0090u | 59u << 8);  // warm-up
        record->RecordMidiMessage(1, 0, 0x400080u | 59u << 8);
        counts = talvotest::CountWhile([&] {
            talvotest::CountAllocationsOnThisThread(true);
            for (int i = 0; i < kRounds; ++i) {
                const LONG t = 100 + 20 * i;
                const DWORD key = 60 + static_cast<DWORD>(i % 12);
                record->RecordMidiMessage(t, 0, 0x640090u | key << 8);
                record->RecordSysexMessage(t + 5, 0, messages[static_cast<size_t>(i)].data(),
                                           static_cast<int>(messages[static_cast<size_t>(i)].size()));
                record->RecordMidiMessage(t + 10, 0, 0x400080u | key << 8);
            }
            talvotest::CountAllocationsOnThisThread(false);
            return true;
        });
        done = true;
    });
    while (!done.load()) record->StoreQueuedEvents();
    input.join();
    EXPECT_EQ(counts, talvotest::RealTimeCounts{}) << counts;
    EXPECT_EQ(record->GetDroppedRecordEvents(), 0u);
    ASSERT_TRUE(host->StopPlayback(FALSE));

    const std::string path = dir.file("sysex.mid");
    LONG status = 0;
    std::vector<BYTE> bytes;
    SaveSmfFormat1(seq, FALSE, &bytes, &status);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Each note-on and system-exclusive row, in the file's order: the key, or the bytes.
    std::vector<std::vector<int>> rows;
    for (const std::string& line : talvotest::ToolLines("midicsv '" + path + "'")) {
        std::istringstream in(line);
        std::vector<std::string> f;
        for (std::string field; std::getline(in, field, ',');) f.push_back(field.substr(field.find_first_not_of(' ')));
        if (f.size() > 5 && f[2] == "Note_on_c" && std::stoi(f[5]) > 0) {
            rows.push_back({std::stoi(f[4])});
        } else if (f.size() > 3 && f[2] == "System_exclusive") {
            std::vector<int> m{0xF0};
            for (size_t k = 4; k < f.size(); ++k) m.push_back(std::stoi(f[k]));
            EXPECT_EQ(static_cast<size_t>(std::stoi(f[3])), m.size() - 1);
            rows.push_back(m);
        }
    }
    std::vector<std::vector<int>> expected{{59 + 2}};
    for (int i = 0; i < kRounds; ++i) {
        expected.push_back({60 + i % 12 + 2});  // with the track's key offset
        expected.emplace_back(messages[static_cast<size_t>(i)].begin(), messages[static_cast<size_t>(i)].end());
    }
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], expected[i]) << "row " << i;
}

// The editing thread suspends and resumes the input thread while input flows, both around each
// step and from a second thread without pause: every note played is recorded, in its place, and
// neither side waits for ever.
TEST_F(LiveRecordingTest, SuspendAndResumeWhileInputFlowsLoseNothing) {
    TALVO_REQUIRE_COMMAND("midicsv");
    constexpr int kNotes = 100;
    std::vector<TalvoMidiInEvent> script;
    for (int i = 0; i < kNotes; ++i) {
        const DWORD key = 48 + static_cast<DWORD>(i % 40);
        script.push_back(Short(100 + 30 * static_cast<DWORD>(i), 0x640090u | key << 8));
        script.push_back(Short(110 + 30 * static_cast<DWORD>(i), 0x400080u | key << 8));
    }
    StartRecording(script);
    std::atomic<bool> done{false};
    std::atomic<long> toggles{0};
    std::thread editing([&] {
        while (!done.load()) {
            thread->Suspend();
            thread->Resume();
            ++toggles;
        }
    });
    struct Join {
        std::atomic<bool>& done;
        std::thread& t;
        ~Join() {
            done = true;
            t.join();
        }
    } join{done, editing};
    for (ULONGLONG t = 0; t < 3400 && !HasFatalFailure(); t += 10) {
        // Input that arrives while the thread is held is read once it runs again.
        thread->Suspend();
        ASSERT_TRUE(TalvoMmAdvance(10));
        thread->Resume();
        WaitForInputThread();
        if (ISeqTimerManager* m = host->GetCurrentTimerManager()) m->Pump(FALSE);
        ASSERT_EQ(host->PollTransport(), 0);
    }
    EXPECT_GT(toggles.load(), 0);
    ASSERT_TRUE(host->StopPlayback(FALSE));
    WaitForInputThread();
    const std::vector<Note> saved = SavedNotesByMidicsv();
    ASSERT_EQ(saved.size(), static_cast<size_t>(kNotes));
    for (int i = 0; i < kNotes; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(saved[i].key, 48 + i % 40 + 2);  // with the track's key offset
        EXPECT_NEAR(saved[i].tick, TickAt(100 + 30 * static_cast<DWORD>(i)), kSlack);
    }
}

// Without an armed MIDI track the host refuses to record, and playback still starts.
TEST_F(LiveRecordingTest, NoArmedTrackRefusesRecordingButPlays) {
    track->SetRecordArm(FALSE);
    ASSERT_TRUE(host->SetEngineSeq(seq, FALSE));
    EXPECT_FALSE(host->BeginRecording());
    EXPECT_FALSE(host->IsRecording());
    EXPECT_TRUE(host->StartPlayback(nullptr, nullptr));
    ASSERT_TRUE(host->StopPlayback(FALSE));
    EXPECT_TRUE(recording->GetRecordStreams()->GetFinishedRecordStreams().empty());
}

// A file played into the virtual MIDI input through the engine: the core takes it, the input
// thread runs the live input path, and each message the input observers see is delivered to the
// MP clients of a project whose context has the echo client attached (as the program delivers
// each input pass). What the client sends back is midicsv's note rows, in number and order.
constexpr char kProbeFile[] = "/usr/share/games/openttd/baseset/openmsx/midnight_snow_run.mid";
constexpr CLSID kEchoClient = kMpEchoClientClass;
using ProbeNote = std::tuple<int, int, int>;  // channel, key, velocity (0 for a note's end)

struct ProbeOutputs : IMpHardwareOutputs {
    std::mutex lock;
    std::vector<ProbeNote> notes;
    int GetOpenOutputCount() override { return 16; }
    HRESULT SendEvent(int, int channel, const CEvent& e) override {
        if (e.GetKind() != EventKind::NOTE) return S_OK;
        std::lock_guard<std::mutex> guard(lock);
        notes.emplace_back(channel, e.data1, e.data2);
        return S_OK;
    }
    HRESULT SendSysx(int, BYTE, const BYTE*, DWORD) override { return S_OK; }
};

struct ProbeEngineObjects : HostEngineObjects {
    ProbeOutputs* outputs = nullptr;
    IProjectFxContext* CreateMidiFxContext(CSeq* project) override {
        MidiFxContextServices s;
        s.outputs = outputs;
        return CreateProjectFxContext(project, s);
    }
};

// On the input thread: each message as a pass of its own to the project's clients.
struct DeliveringObserver : CMidiInputMonitor::CObserver {
    CSeq* project = nullptr;
    CMidiDataQueue* queue = new CMidiDataQueue(16);
    ~DeliveringObserver() override { queue->Release(); }
    void OnShortMsg(DWORD message, const LONG* time) override {
        queue->Clear();
        queue->AddMessage(time ? static_cast<DWORD>(*time) : 0, message, 0);
        DeliverLiveInputToProject(project, queue, 0);
    }
    void OnLongMsg(const BYTE*, DWORD, CMidiInDev*) override {}
};

TEST_F(LiveRecordingTest, AFilePlayedIntoTheVirtualInputReachesAnMpClientNoteForNote) {
    TALVO_REQUIRE_COMMAND("midicsv");
    TALVO_REQUIRE_TOOL(!ReadSmfBytes(kProbeFile).empty(), "openttd-openmsx is not installed");
    // midicsv's note rows in time order (a note-on of velocity 0 ends a note), one a millisecond.
    std::vector<std::pair<long, ProbeNote>> rows;
    size_t noteOnRows = 0;
    for (const std::vector<std::string>& f : MidicsvRows(kProbeFile)) {
        if (f.size() < 6 || (f[2] != "Note_on_c" && f[2] != "Note_off_c")) continue;
        const int velocity = f[2] == "Note_on_c" ? std::stoi(f[5]) : 0;
        if (velocity > 0) ++noteOnRows;
        rows.push_back({std::stol(f[1]), {std::stoi(f[3]), std::stoi(f[4]), velocity}});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    ASSERT_GT(noteOnRows, 1000u);
    std::vector<TalvoMidiInEvent> script;
    std::vector<ProbeNote> sent;
    for (const auto& [tick, note] : rows) {
        const auto& [channel, key, velocity] = note;
        const DWORD status = (velocity ? 0x90u : 0x80u) | static_cast<DWORD>(channel);
        script.push_back(Short(100 + static_cast<DWORD>(script.size()),
                               status | static_cast<DWORD>(key) << 8 | static_cast<DWORD>(velocity) << 16));
        sent.push_back(note);
    }

    ASSERT_TRUE(RegisterMpEchoClient(u"" TALVO_MP_ECHO_CLIENT));
    ProbeOutputs outputs;
    ProbeEngineObjects clientEngine;
    clientEngine.outputs = &outputs;
    FakeHostFactory clientHosts;
    ProjectServices clientServices;
    clientServices.engineObjects = &clientEngine;
    clientServices.hostParts = &clientHosts;
    CSeq* clientProject = CSeq::CreateProject(clientServices, nullptr, FALSE, 0);
    ASSERT_NE(clientProject, nullptr);
    IUnknown* client = nullptr;
    ASSERT_EQ(CoCreateInstance(kEchoClient, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&client)),
              S_OK);
    CMidiFxContext* context = GetMidiFxContextOf(clientProject->GetMidiFxContext());
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(AttachMpClient(context, client), S_OK);
    DeliveringObserver observer;
    observer.project = clientProject;
    ASSERT_TRUE(monitor.AddObserver(&observer));

    StartRecording(script);
    Play(100 + static_cast<ULONGLONG>(script.size()) + 200);
    ASSERT_TRUE(host->StopPlayback(FALSE));
    WaitForInputThread();
    monitor.RemoveObserver(&observer);

    std::vector<ProbeNote> got;
    {
        std::lock_guard<std::mutex> guard(outputs.lock);
        got = outputs.notes;
    }
    // The client echoes note-offs as velocity-0 notes.
    const size_t ons = std::count_if(got.begin(), got.end(), [](const ProbeNote& n) { return std::get<2>(n) > 0; });
    EXPECT_EQ(ons, noteOnRows);
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent) << "what came back differs from midicsv's note rows";

    ASSERT_EQ(DetachMpClient(context, client), S_OK);
    EXPECT_EQ(client->Release(), 0u);
    EXPECT_EQ(CSeq::Close(clientProject), S_OK);
}

}  // namespace
}  // namespace hosttest
