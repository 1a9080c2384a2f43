// A Standard MIDI File played as live input into a project whose host context has the echo MP
// client attached, loaded from the registry store as outside clients are: the client sends every
// note straight back out, and what reaches the outputs is midicsv's Note_on and Note_off rows,
// in number and time order.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "midiplugins/host/MidiFxContext.h"
#include "platform/com/ClassRegistry.h"
#include "midiplugins/host/ProjectFxContext.h"
#include "midiplugins/host/ProjectLiveInput.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "projectfiles/SmfReader.h"
#include "seqengine/MidiDataQueue.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/OpenMidiInputs.h"
#include "tests/midiplugins/TestFxStore.h"
#include "tests/midiplugins_smf/SmfProject.h"
#include "tests/model/FakeProjectHost.h"
#include "tests/support/RunTool.h"

namespace {

const char* const kEchoFile = "/usr/share/games/openttd/baseset/openmsx/midnight_snow_run.mid";
constexpr CLSID kEchoClient = kMpEchoClientClass;

// (tick, channel, key, velocity); velocity 0 for a note's end.
using NoteEdge = std::tuple<long, int, int, int>;

// The outputs the client's immediate sends reach: 16 open ports, every note kept.
struct Outputs : IMpHardwareOutputs {
    std::vector<std::tuple<int, int, int>> ons, offs;  // (channel, key, velocity)
    std::vector<int> ports;
    int GetOpenOutputCount() override { return 16; }
    HRESULT SendEvent(int port, int channel, const CEvent& e) override {
        if (e.GetKind() != EventKind::NOTE) return S_OK;
        ports.push_back(port);
        (e.data2 ? ons : offs).emplace_back(channel, e.data1, e.data2);
        return S_OK;
    }
    HRESULT SendSysx(int, BYTE, const BYTE*, DWORD) override { return S_OK; }
};

// The project's own context has the outputs, as the program's has the engine's.
struct Engine : SmfProjectEngine {
    Outputs* outputs = nullptr;
    IProjectFxContext* CreateMidiFxContext(CSeq* project) override {
        MidiFxContextServices s;
        s.outputs = outputs;
        return CreateProjectFxContext(project, s);
    }
};

// A project made with the engine above, whose engine has the given opened inputs (null: none).
struct ContextProject {
    explicit ContextProject(COpenMidiInputs* inputs = nullptr) {
        engine.outputs = &outputs;
        services.engineObjects = &engine;
        services.hostParts = &hosts;
        services.openInputs = inputs;
        project = CSeq::CreateProject(services, nullptr, FALSE, 0);
    }
    // The project closed, as a test checks it closes.
    HRESULT Close() {
        const HRESULT hr = CSeq::Close(project);
        project = nullptr;
        return hr;
    }
    ~ContextProject() { Close(); }
    Outputs outputs;
    Engine engine;
    FakeHostFactory hosts;
    ProjectServices services;
    CSeq* project = nullptr;
};

// Keeps the MP port of every system-exclusive event delivered to it.
struct SysxPorts : IMPClient, IMPEventReceiver {
    std::vector<DWORD> ports;
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IMPClient) *object = static_cast<IMPClient*>(this);
        else if (riid == IID_IMPEventReceiver) *object = static_cast<IMPEventReceiver*>(this);
        else *object = nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(Initialize)(IUnknown*, IUnknown*, DWORD, DWORD, const MpClientConfig*) override { return S_OK; }
    STDMETHOD(Shutdown)() override { return S_OK; }
    STDMETHOD(OnEvents)(IMPEventQueue* queue, const MpEventRange*) override {
        DWORD pos = 0, next = 0;
        MpEvent e;
        for (HRESULT hr = queue->GetFirstEvent(&pos, &e, &next, kMpSysx); hr == S_OK && pos;
             hr = queue->GetNextEvent(&pos, &e, &next, kMpSysx)) {
            ports.push_back(e.port);
            CoTaskMemFree(e.payload);
        }
        return S_OK;
    }
    STDMETHOD(Unused4)() override { return E_NOTIMPL; }
    STDMETHOD(SetMode)(DWORD) override { return S_OK; }
};

std::vector<NoteEdge> CsvNotes(long* division) {
    std::vector<NoteEdge> edges;
    for (const std::vector<std::string>& f : MidicsvRows(std::string(kEchoFile))) {
        if (f.size() > 5 && f[2] == "Header") *division = std::stol(f[5]);
        if (f.size() > 5 && (f[2] == "Note_on_c" || f[2] == "Note_off_c"))
            edges.emplace_back(std::stol(f[1]), std::stoi(f[3]), std::stoi(f[4]),
                               f[2] == "Note_on_c" ? std::stoi(f[5]) : 0);
    }
    return edges;
}

}  // namespace

TEST(LiveInputEchoSmf, FilePlayedIntoTheInputComesBackNoteForNote) {
    TALVO_REQUIRE_COMMAND("midicsv");
    const std::vector<BYTE> bytes = ReadSmfBytes(kEchoFile);
    TALVO_REQUIRE_TOOL(!bytes.empty(), "openttd-openmsx is not installed");
    ASSERT_TRUE(RegisterMpEchoClient(u"" TALVO_MP_ECHO_CLIENT));

    ContextProject made;
    Outputs& outputs = made.outputs;
    CSeq* project = made.project;
    ASSERT_NE(project, nullptr);
    LONG status = -1;
    SmfReadInfo info;
    ReadStandardMidiFile(bytes.data(), bytes.size(), project, &status, &info, u"song");
    ASSERT_TRUE(status == 0 || status == 22) << status;

    IUnknown* client = nullptr;
    ASSERT_EQ(CoCreateInstance(kEchoClient, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&client)),
              S_OK);
    CMidiFxContext* context = GetMidiFxContextOf(project->GetMidiFxContext());
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(AttachMpClient(context, client), S_OK);

    // The file as a player sends it: every note's start and end, in time order, ends first.
    std::vector<NoteEdge> played;
    ForEachTrackEvent(project, [&played](CTrack*, const CEvent& e) {
        if (e.GetKind() != EventKind::NOTE) return;
        const long tick = static_cast<long>((e.GetFixedTicks() + 0x8000) >> 16);
        played.emplace_back(tick, e.GetChannel(), e.data1, e.data2);
        played.emplace_back(tick + static_cast<long>(e.GetDurationTicks()), e.GetChannel(), e.data1, 0);
    });
    std::sort(played.begin(), played.end());
    // Input passes of at most 64 messages, each a queue the engine would have filled.
    CMidiDataQueue queue(64);
    for (size_t at = 0; at < played.size();) {
        queue.Clear();
        for (; at < played.size() && queue.Count() < 64; ++at) {
            const auto& [tick, channel, k, velocity] = played[at];
            const DWORD status = (velocity ? 0x90u : 0x80u) | static_cast<DWORD>(channel);
            ASSERT_EQ(queue.AddMessage(static_cast<DWORD>(tick), status | DWORD(k) << 8 | DWORD(velocity) << 16, 0),
                      S_OK);
        }
        ASSERT_EQ(DeliverLiveInputToProject(project, &queue, 0), S_OK);
    }

    long division = 0;
    std::vector<NoteEdge> want = CsvNotes(&division);
    ASSERT_GT(division, 0);
    const size_t csvOns = std::count_if(want.begin(), want.end(), [](const NoteEdge& e) { return std::get<3>(e) > 0; });
    ASSERT_GT(csvOns, 1000u);
    for (NoteEdge& e : want) std::get<0>(e) = std::get<0>(e) * 960 / division;
    std::sort(want.begin(), want.end());
    std::vector<std::tuple<int, int, int>> wantOns, wantOffs;
    for (const auto& [tick, channel, k, velocity] : want)
        (velocity ? wantOns : wantOffs).emplace_back(channel, k, velocity);
    EXPECT_EQ(outputs.ons.size(), csvOns);
    EXPECT_TRUE(outputs.ons == wantOns) << "the echoed note starts differ from midicsv's Note_on rows";
    EXPECT_TRUE(outputs.offs == wantOffs) << "the echoed note ends differ from midicsv's Note_off rows";
    // Input port 0 came in as MP port 1 and went out on output 0.
    EXPECT_TRUE(std::all_of(outputs.ports.begin(), outputs.ports.end(), [](int p) { return p == 0; }));

    ASSERT_EQ(DetachMpClient(context, client), S_OK);
    EXPECT_EQ(client->Release(), 0u);
    EXPECT_EQ(made.Close(), S_OK);
}

// The system-exclusive entry names the engine input by its index; a device the engine does not
// have gives port 0, and with no client or context nothing is delivered and nothing fails.
TEST(LiveInputEchoSmf, SysxInputEntryWithoutClientsOrContext) {
    const BYTE bank[] = {0xF0, 0x43, 0x10, 0xF7};
    EXPECT_EQ(DeliverSysxInputToProject(nullptr, 0, nullptr, bank, sizeof bank), S_OK);
    EXPECT_EQ(DeliverSysxInputToProject(nullptr, 0, nullptr, nullptr, 0), E_INVALIDARG);
    CMidiDataQueue queue(4);
    EXPECT_EQ(DeliverLiveInputToProject(nullptr, &queue, 0), S_OK);
    EXPECT_EQ(DeliverLiveInputToProject(nullptr, nullptr, 0), E_POINTER);
}

// A system-exclusive message from live input names its input by the port of that input among the
// inputs of the project's own engine (the list in its services record), counted from 1; an input
// that engine has not opened is port 0.
TEST(LiveInputEchoSmf, SysxInputPortIsTheInputsPlaceInTheProjectsEngine) {
    CMidiInDev first(0, nullptr), second(1, nullptr), other(2, nullptr);
    COpenMidiInputs engineInputs;
    engineInputs.Append(&second);
    engineInputs.Append(&first);
    ContextProject made(&engineInputs);
    CSeq* project = made.project;
    ASSERT_NE(project, nullptr);
    CMidiFxContext* context = GetMidiFxContextOf(project->GetMidiFxContext());
    ASSERT_NE(context, nullptr);
    SysxPorts client;
    ASSERT_EQ(AttachMpClient(context, static_cast<IMPClient*>(&client)), S_OK);
    const BYTE identity[] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    for (const CMidiInDev* from : {&first, &second, &other, static_cast<CMidiInDev*>(nullptr)})
        ASSERT_EQ(DeliverSysxInputToProject(project, 0, from, identity, sizeof identity), S_OK);
    EXPECT_EQ(client.ports, (std::vector<DWORD>{2, 1, 0, 0}));
    ASSERT_EQ(DetachMpClient(context, static_cast<IMPClient*>(&client)), S_OK);
    EXPECT_EQ(made.Close(), S_OK);
}
