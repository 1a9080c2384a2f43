// Router plug-ins of a project reaching their destinations through the engine's objects: the
// project's per-project host holds the router, its destinations table is the real one, the engine's
// port list finds the router's port through the project link, and the playback and live paths run
// the router's own operations before the table fans their output out.
#include "midiplugins/RouterOutput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "model/engine/MfxInterfaces.h"
#include "midiplugins/RouterDestinations.h"
#include "model/Seq.h"
#include "model/SeqPerProjectHost.h"
#include "seqengine/MidiDataQueue.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/EngineTimedEvents.h"
#include "seqengine/MidiOutDev.h"
#include "seqengine/OpenMidiOutputs.h"
#include "seqengine/PlaybackPump.h"
#include "seqengine/SeqProjectLink.h"
#include "tests/midiplugins/TestRouter.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/RealTimeCounts.h"
#include "tests/model/FakeProjectHost.h"
#include "tests/model/FakeSeqProject.h"
#include "tests/seqengine/KeptMidiOut.h"

namespace {

// A router that reports two destinations and moves every key it processes up by one, so the
// test sees that its own operation ran before the fan-out.
class KeyUpRouter final : public TestRouterBase {
public:
    STDMETHOD(ProcessEvents)(LONG from, LONG last, IMfxEventQueue* in, IMfxEventQueue* out) override {
        window = {from, last};
        int n = 0;
        in->GetEventCount(&n);
        for (int i = 0; i < n; ++i) {
            MfxEvent e;
            in->GetEventAt(i, &e);
            if (e.kind == kMfxNote) e.SetByte(0, e.Byte(0) + 1);
            out->InsertEvent(&e);
        }
        return S_OK;
    }
    STDMETHOD(RouteInput)(IMfxDataQueue2* in, IMfxDataQueue2* out) override {
        int n = 0;
        in->GetCount(&n);
        for (int i = 0; i < n; ++i) {
            MfxData2 m{};
            in->GetAt2(i, &m);
            if ((m.message & 0xF0) == 0x90) m.message += 0x100;
            out->Add2(&m);
        }
        return S_OK;
    }
    STDMETHOD(GetUsedPorts)(int* count, MfxRouterDestination** pairs) override {
        const MfxRouterDestination d[] = {{5, 9}, {6, 0}};
        *count = 2;
        *pairs = static_cast<MfxRouterDestination*>(CoTaskMemAlloc(sizeof d));
        std::copy(std::begin(d), std::end(d), *pairs);
        return S_OK;
    }
    std::pair<LONG, LONG> window{-1, -1};
};

// The project's host makes the real destinations table and the engine's router devices.
class RouterHostFactory final : public FakeHostFactory {
public:
    CDestinations* CreateDestinations(CSeqPerProjectHost*) override { return new CRouterDestinations; }
    IProjectRouter* CreateRouter(LPCWSTR name, IUnknown* object, const CLSID& classId, CSeq* project) override {
        return new CMidiOutRouter(name, object, classId, project, outputs, link);
    }
    // What the routers it makes send over (null: none open, the absent link).
    COpenMidiOutputs* outputs = nullptr;
    ISeqProjectLink* link = nullptr;
};

class RouterOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        services.engineObjects = &eng;
        services.hostParts = &hosts;
        hosts.link = &link;
        seq = CSeq::CreateProject(services, nullptr, FALSE, 0);
        ASSERT_NE(seq, nullptr);
        CSeqPerProjectHost* host = seq->GetPerProjectHost();
        ASSERT_NE(host, nullptr);
        ASSERT_EQ(host->AddRouter(u"Kit", &router, CLSID{}), S_OK);
        table = GetProjectRouterDestinations(seq);
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->UpdateRouter(&router), S_OK);
        // No hardware output is open: the router's port is port 0.
        ASSERT_TRUE(CSeqPortList(seq, nullptr, &link).IsOtherPort(kRouterPort));
    }
    void TearDown() override {
        if (seq) {
            EXPECT_EQ(CSeq::Close(seq), S_OK);
        }
    }
    // Another project made with the record, the router in its host and table (null: it failed).
    static CSeq* ProjectWithRouter(const ProjectServices& with, KeyUpRouter* kit) {
        CSeq* project = CSeq::CreateProject(with, nullptr, FALSE, 0);
        if (!project) return nullptr;
        if (project->GetPerProjectHost()->AddRouter(u"Kit", kit, CLSID{}) == S_OK &&
            GetProjectRouterDestinations(project)->UpdateRouter(kit) == S_OK)
            return project;
        CSeq::Close(project);
        return nullptr;
    }
    static constexpr LONG kRouterPort = 0;
    KeyUpRouter router;  // before the project, whose host and table hold references on it
    FakeEngineObjects eng;
    RouterHostFactory hosts;
    ProjectServices services;
    CSeq* seq = nullptr;
    CRouterProjectLink link;
    CRouterDestinations* table = nullptr;
};

MfxEvent Note(BYTE port, BYTE channel, int key, LONG time) {
    MfxEvent e;
    e.kind = kMfxNote;
    e.port = port;
    e.channel = channel;
    e.time = time;
    e.SetByte(0, key);
    e.SetByte(1, 100);
    e.SetDword(3, 120);
    return e;
}

TEST_F(RouterOutputTest, TheLinkFindsTheRouterAndItsPortsThroughTheProject) {
    EXPECT_EQ(link.GetRouterCount(seq), 1);
    EXPECT_NE(dynamic_cast<CMidiOutRouter*>(link.GetRouterDevice(seq, 0)), nullptr);
    EXPECT_EQ(link.GetRouterDevice(seq, 1), nullptr);
    EXPECT_EQ(link.GetRouterCount(nullptr), 0);
    IUnknown* plugIn = nullptr;
    IMfxRouter* face = GetProjectRouterOfPort(seq, kRouterPort, &plugIn, nullptr, &link);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(plugIn, static_cast<IUnknown*>(static_cast<IMfxRouter*>(&router)));
    face->Release();
    EXPECT_EQ(GetProjectRouterOfPort(seq, 1, &plugIn, nullptr, &link), nullptr);  // past the routers
    CProjectRouterOutput out(nullptr, &link);
    LONG ports[4] = {};
    EXPECT_EQ(out.GetRouterPorts(seq, kRouterPort, ports, 4), 2);
    EXPECT_EQ(ports[0], 5);
    EXPECT_EQ(ports[1], 6);
    EXPECT_EQ(out.GetRouterPorts(seq, 1, ports, 4), 0);
}

// The playback path: the router processes the slice, its output goes to (5, 9) and (6, 0); what
// was for another port passes, system exclusive stays; a patch change with patch 5 kept on
// (5, 9) reaches only (6, 0), without its bank where (6, 0) keeps bank 2.
TEST_F(RouterOutputTest, PlaybackEventsGoThroughTheRouterToItsDestinations) {
    const LONG patch5[7] = {-1, 5, 0, 0, 0, 0, 0};
    const LONG bank2[7] = {2, -1, 0, 0, 0, 0, 0};
    ASSERT_EQ(table->SetPatchSettings(5, 9, patch5), S_OK);
    ASSERT_EQ(table->SetPatchSettings(6, 0, bank2), S_OK);
    CProjectRouterOutput out(nullptr, &link);
    CPumpEventQueue events;
    events.Add(Note(kRouterPort, 2, 60, 100));
    events.Add(Note(3, 1, 70, 200));
    MfxEvent patch;
    patch.kind = kMfxPatch;
    patch.port = kRouterPort;
    patch.time = 300;
    patch.SetByte(0, 7);
    patch.SetWord(2, 4);
    events.Add(patch);
    PumpSlot sysx;
    sysx.event.kind = kMfxSysx;
    sysx.event.port = kRouterPort;
    sysx.event.time = 50;
    sysx.sysxLength = 3;
    events.Add(sysx);
    ASSERT_TRUE(out.RouteEvents(seq, kRouterPort, 0, 959, &events));
    EXPECT_EQ(router.window, (std::pair<LONG, LONG>{0, 959}));
    struct Seen {
        LONG time;
        int kind, port, channel, key;
        bool operator==(const Seen& o) const {
            return time == o.time && kind == o.kind && port == o.port && channel == o.channel && key == o.key;
        }
    };
    std::vector<Seen> seen;
    for (int i = 0; i < events.GetCount(); ++i) {
        const MfxEvent& e = events.At(i).event;
        seen.push_back({e.time, static_cast<int>(e.kind), e.port, e.channel, e.kind == kMfxNote ? e.Byte(0) : -1});
    }
    EXPECT_EQ(seen, (std::vector<Seen>{{50, kMfxSysx, kRouterPort, 0, -1},
                                       {100, kMfxNote, 5, 9, 61},
                                       {100, kMfxNote, 6, 0, 61},
                                       {200, kMfxNote, 3, 1, 71},  // the router moved it, the table passed it
                                       {300, kMfxPatch, 6, 0, -1}}));
    EXPECT_EQ(events.At(4).event.Word(2), 0xFFFF);  // the destination keeps its own bank

    // A port without a router leaves the queue as it was.
    CPumpEventQueue other;
    other.Add(Note(1, 0, 60, 0));
    EXPECT_FALSE(out.RouteEvents(seq, 1, 0, 959, &other));
    ASSERT_EQ(other.GetCount(), 1);
    EXPECT_EQ(other.At(0).event.port, 1);
}

// The live path and the immediate path: the router's input operation, then the fan-out; the
// project link's answer for the immediate path is the table's.
TEST_F(RouterOutputTest, LiveAndImmediateMessagesFanOutToTheDestinations) {
    CProjectRouterOutput out(nullptr, &link);
    CMidiDataQueue* messages = new CMidiDataQueue(16);
    messages->AddMessage(10, 0x643C92, kRouterPort);
    messages->AddMessage(20, 0x643C91, 3);
    ASSERT_TRUE(out.RouteInput(seq, kRouterPort, messages));
    std::vector<std::pair<int, DWORD>> got;
    for (int i = 0; i < messages->Count(); ++i) {
        const MfxData2 m = *messages->Item(i);
        got.push_back({m.port, DWORD{m.message}});
    }
    EXPECT_EQ(got, (std::vector<std::pair<int, DWORD>>{{5, 0x643D99}, {6, 0x643D90}, {3, 0x643D91}}));

    CMidiDataQueue* into = new CMidiDataQueue(16);
    messages->Clear();
    messages->AddMessage(0, 0x403090, kRouterPort);
    ASSERT_TRUE(link.RouteOutput(seq, &router, kRouterPort, messages, into));
    got.clear();
    for (int i = 0; i < into->Count(); ++i) {
        const MfxData2 m = *into->Item(i);
        got.push_back({m.port, DWORD{m.message}});
    }
    EXPECT_EQ(got, (std::vector<std::pair<int, DWORD>>{{5, 0x403099}, {6, 0x403090}}));
    EXPECT_FALSE(link.RouteOutput(nullptr, &router, kRouterPort, messages, into));  // no project, no table
    messages->Release();
    into->Release();
}

// The pump thread and the echo thread route without allocating once their scratch has grown to
// what a slice holds.
TEST_F(RouterOutputTest, RoutingAllocatesNothingAfterWarmUp) {
    CProjectRouterOutput out(nullptr, &link);
    CPumpEventQueue events(256);
    CMidiDataQueue* messages = new CMidiDataQueue(256);
    auto fill = [&] {
        events.Clear();
        messages->Clear();
        for (int i = 0; i < 40; ++i) {
            events.Add(Note(i % 3 == 0 ? 3 : kRouterPort, 1, 40 + i, i * 10));
            messages->AddMessage(static_cast<DWORD>(i), 0x643C90u + static_cast<DWORD>(i << 8), i % 3 == 0 ? 3 : kRouterPort);
        }
    };
    LONG ports[8];
    for (int warm = 0; warm < 3; ++warm) {
        fill();
        ASSERT_TRUE(out.RouteEvents(seq, kRouterPort, 0, 959, &events));
        ASSERT_TRUE(out.RouteInput(seq, kRouterPort, messages));
    }
    talvotest::CountAllocationsOfThread(std::this_thread::get_id());
    talvotest::ResetCounts();
    talvotest::PauseCounting(false);
    for (int pass = 0; pass < 100; ++pass) {
        fill();
        out.RouteEvents(seq, kRouterPort, 0, 959, &events);
        out.RouteInput(seq, kRouterPort, messages);
        out.GetRouterPorts(seq, kRouterPort, ports, 8);
    }
    talvotest::PauseCounting(true);
    talvotest::CountAllocationsOfThread(std::thread::id());
    EXPECT_EQ(talvotest::CountedAllocations(), 0);
    EXPECT_EQ(events.GetCount(), 40 / 3 + 1 + 2 * (40 - (40 / 3 + 1)));  // other ports once, the router's twice
    messages->Release();
}

// One engine as its maker composes it: its opened outputs (seven, so that the routers'
// destinations 5 and 6 are hardware ports), the pump playing its project, its timed events.
struct EngineOfProject {
    explicit EngineOfProject(CSeq* project)
        : ports(&open, &link), pump(PumpServices{}), longSends(&open), timed(0, nullptr, longSends, &link) {
        for (KeptMidiOut& d : devices) open.Append(&d);
        pump.SetProject(project);
        timed.SetPump(&pump);
    }
    KeptMidiOut devices[7];
    COpenMidiOutputs open;
    CRouterProjectLink link;
    CEnginePumpPorts ports;
    CPlaybackPump pump;
    CLongMessageSender longSends;
    CEngineTimedEvents timed;
};

// Two engines in one process, each playing its own project over its own opened outputs and
// project link (none is started process-wide): a message the timer pass sends to a router port
// goes through that project's router and table to that engine's own outputs, and the send
// allocates nothing and makes no call that may wait.
TEST_F(RouterOutputTest, TwoEnginesEachRouteThroughTheirOwnProjectToTheirOwnOutputs) {
    KeyUpRouter secondRouter;
    CSeq* second = CSeq::CreateProject(services, nullptr, FALSE, 0);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->GetPerProjectHost()->AddRouter(u"Kit", &secondRouter, CLSID{}), S_OK);
    ASSERT_EQ(GetProjectRouterDestinations(second)->UpdateRouter(&secondRouter), S_OK);
    {
        EngineOfProject first(seq);
        EngineOfProject other(second);
        constexpr LONG kPort = 7;  // the router's port follows the seven hardware outputs
        ASSERT_TRUE(CSeqPortList(seq, &first.open, &first.link).IsOtherPort(kPort));
        ASSERT_FALSE(CSeqPortList(seq).IsOtherPort(kPort));  // the engine functions have none open
        ASSERT_FALSE(CSeqPortList(seq, &first.open).IsOtherPort(kPort));  // nor a router
        EXPECT_TRUE(first.ports.IsRouterPort(seq, kPort));
        EXPECT_TRUE(other.ports.IsRouterPort(second, kPort));

        first.timed.SendShortMessage(kPort, 0x643C90, 0);
        other.timed.SendShortMessage(kPort, 0x644091, 0);
        // Each key one up (its router ran), on channel 10 at port 5 and channel 1 at port 6.
        EXPECT_EQ(first.devices[5].last.load(), 0x643D99u);
        EXPECT_EQ(first.devices[6].last.load(), 0x643D90u);
        EXPECT_EQ(other.devices[5].last.load(), 0x644199u);
        EXPECT_EQ(other.devices[6].last.load(), 0x644190u);
        for (EngineOfProject* e : {&first, &other}) {
            int sent = 0;
            for (KeptMidiOut& d : e->devices) sent += d.sent.load();
            EXPECT_EQ(sent, 2);
            EXPECT_EQ(e->timed.GetUnsentCount(), 0u);
        }

        talvotest::RealTimeCounts counts;
        std::thread pass([&] {
            first.timed.SendShortMessage(kPort, 0x643C90, 0);  // the thread's scratch queues
            talvotest::CountAllocationsOnThisThread(true);
            counts = talvotest::CountWhile([&] {
                for (DWORD key = 0x30; key < 0x50; ++key) first.timed.SendShortMessage(kPort, 0x640090 | key << 8, 0);
                return true;
            });
            talvotest::CountAllocationsOnThisThread(false);
        });
        pass.join();
        EXPECT_EQ(counts, talvotest::RealTimeCounts{}) << counts.Describe();
        EXPECT_EQ(first.devices[6].last.load(), 0x645090u);
        EXPECT_EQ(first.timed.GetUnsentCount(), 0u);
    }
    EXPECT_EQ(CSeq::Close(second), S_OK);
}

// The program's views and commands number a project's ports over the engine outputs and link
// of the record the project was made with, whichever link the process was started with.
TEST_F(RouterOutputTest, AProjectsPortsAreThoseOfTheEngineInItsRecord) {
    EngineOfProject engine(seq);
    ProjectServices withEngine = services;
    withEngine.openOutputs = &engine.open;
    withEngine.projectLink = &engine.link;
    KeyUpRouter kit;
    CSeq* project = ProjectWithRouter(withEngine, &kit);
    ASSERT_NE(project, nullptr);
    struct Case {
        CSeq* project;
        int outputs;
        BOOL routerAt7;
    } const cases[] = {{project, 8, TRUE}, {seq, 0, FALSE}, {nullptr, 0, FALSE}};
    for (const Case& c : cases) {
        CSeqPortList ports = CSeqPortList::OfProject(c.project);
        EXPECT_EQ(ports.GetOutputCount(), c.outputs) << (c.project == project);
        EXPECT_EQ(ports.IsOtherPort(7), c.routerAt7) << (c.project == project);
    }
    EXPECT_EQ(CSeqPortList::OfProject(project).GetOutput(3).Get(), &engine.devices[3]);
    EXPECT_EQ(CSeq::Close(project), S_OK);
}

// A router's own send (a preview, a track's settings) goes over the outputs and link its maker
// gave it: those of its engine, not whatever the process was started with.
TEST_F(RouterOutputTest, ARouterSendsOverTheEngineItWasMadeFor) {
    EngineOfProject engine(seq);
    hosts.outputs = &engine.open;
    hosts.link = &engine.link;
    KeyUpRouter kit;
    CSeq* project = ProjectWithRouter(services, &kit);
    ASSERT_NE(project, nullptr);
    CMidiOutDev* device = engine.link.GetRouterDevice(project, 0);
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->SendShortMsg(0x643C90));
    EXPECT_EQ(engine.devices[5].last.load(), 0x643D99u);
    EXPECT_EQ(engine.devices[6].last.load(), 0x643D90u);

    // One made with nothing has no ports.
    CMidiOutRouter bare(u"Bare", &kit, CLSID{}, project, nullptr, nullptr);
    EXPECT_FALSE(bare.SendShortMsg(0x643C90));
    int sent = 0;
    for (KeptMidiOut& d : engine.devices) sent += d.sent.load();
    EXPECT_EQ(sent, 2);
    EXPECT_EQ(CSeq::Close(project), S_OK);
}

// A long message to a router goes whole to each port of its destinations in the project's own
// table (ports 5 and 6, whatever their channels), and to no other output; with its destinations
// gone from the table it goes nowhere and says so.
TEST_F(RouterOutputTest, ARoutersLongMessageReachesTheDestinationsOfItsTable) {
    EngineOfProject engine(seq);
    hosts.outputs = &engine.open;
    hosts.link = &engine.link;
    KeyUpRouter kit;
    CSeq* project = ProjectWithRouter(services, &kit);
    ASSERT_NE(project, nullptr);
    CMidiOutDev* device = engine.link.GetRouterDevice(project, 0);
    ASSERT_NE(device, nullptr);
    const BYTE sysx[] = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
    const std::vector<BYTE> whole(std::begin(sysx), std::end(sysx));
    EXPECT_TRUE(device->SendLongMsg(sysx, sizeof sysx));
    for (int port = 0; port < 7; ++port) {
        const bool destination = port == 5 || port == 6;
        EXPECT_EQ(engine.devices[port].longs.load(), destination ? 1 : 0) << port;
        if (destination) {
            EXPECT_EQ(engine.devices[port].LastLong(), whole) << port;
        }
        EXPECT_EQ(engine.devices[port].sent.load(), 0) << port;
    }
    ASSERT_EQ(GetProjectRouterDestinations(project)->RemoveRouter(&kit), S_OK);
    EXPECT_FALSE(device->SendLongMsg(sysx, sizeof sysx));
    int longs = 0;
    for (KeptMidiOut& d : engine.devices) longs += d.longs.load();
    EXPECT_EQ(longs, 2);
    EXPECT_EQ(CSeq::Close(project), S_OK);
}

}  // namespace

