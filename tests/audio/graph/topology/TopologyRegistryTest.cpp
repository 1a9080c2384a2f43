// The node registry and the connection edits of the topology manager.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "audio/engine/EngineError.h"
#include "tests/audio/graph/topology/TopologyTestSupport.h"

namespace topotest {
namespace {

// Drives a topology manager through its registry of ids, buses and bus lists, and then through
// connecting, walking, soloing and holding. The tests build a Rig, take a manager from it and edit
// through that manager, with small helpers turning a bus and a position into the stream id that
// the connection calls want. The rig comes first in a test because the manager works on services
// the rig owns, so it must be destroyed last. Many tests end with CheckInvariants, which catches
// an edit that returned the right code but left the graph's tables disagreeing.
std::u16string Text(const CString& s) { return std::u16string(s.GetString()); }

// Unqualified calls in this file find this function before the NewBus of the support header, which
// it hides. It reports a failed creation as a test failure instead of returning -1, and one input
// is the default.
LONG NewBus(CTopologyManager& m, LONG kind, LONG inputs = 1) {
    LONG id = 0;
    m.AllocNodeId(&id, TRUE);
    IAudioBus* bus = nullptr;
    EXPECT_EQ(S_OK, m.CreateBus(kind, id, 0, &bus));
    for (LONG i = 0; i < inputs; ++i) bus->AddInputStream(nullptr);
    return id;
}

// The position counts the bus's outputs from 0, the main one; the result is the stream id, which
// is what Connect takes. It stays -1 if the lookup writes nothing.
LONG Out(CTopologyManager& m, LONG id, LONG position = 0) {
    LONG s = -1;
    m.BusObject(id)->GetOutputStreamId(position, &s);
    return s;
}
LONG In(CTopologyManager& m, LONG id, LONG position = 0) {
    LONG s = -1;
    m.BusObject(id)->GetInputStreamId(position, &s);
    return s;
}

// A refusal must leave no trace: no pointer handed back, no entry under id 40 and an unchanged
// count of kind 0.
TEST(TopologyRegistry, ABusAskedWithItsAutomationConnectionIsRefusedWhole) {
    Rig rig;
    auto m = rig.Make(5, false);
    ASSERT_TRUE(m);
    LONG count = -1;
    ASSERT_EQ(S_OK, m->GetBusCount(&count, 0));
    const LONG before = count;
    IAudioBus* bus = nullptr;
    EXPECT_EQ(E_NOTIMPL, m->CreateBus(0, 40, 1, &bus));
    EXPECT_EQ(nullptr, bus);
    EXPECT_EQ(nullptr, m->BusObject(40));
    ASSERT_EQ(S_OK, m->GetBusCount(&count, 0));
    EXPECT_EQ(before, count);
    // The id stays free for a bus made without it.
    EXPECT_EQ(S_OK, m->CreateBus(0, 40, 0, &bus));
    EXPECT_NE(nullptr, bus);
}

TEST(TopologyRegistry, NewManagerAndIds) {
    Rig rig;
    auto m = rig.Make(5, false);
    ASSERT_TRUE(m);
    DWORD rate = 0;
    m->GetSampleRate(&rate);
    EXPECT_EQ(rate, 44100u);
    EXPECT_EQ(m->GetAudioSource()->GetNodeId(), 5);
    // The source took the first id, 5, so the counter stands one past it.
    EXPECT_EQ(m->NextNodeId(), 6);
    LONG kind = 0;
    EXPECT_EQ(S_OK, m->FindNode(5, nullptr, &kind));
    EXPECT_EQ(kind, kNodeSource);
    // Cleared first, so that an error recorded by an earlier call can't be mistaken for one from
    // the lookup.
    SetLastEngineErrorWord(S_OK);
    EXPECT_EQ(E_INVALIDARG, m->FindNode(99, nullptr, nullptr));
    EXPECT_EQ(PeekLastEngineErrorWord(), S_OK);  // a plain lookup records nothing

    auto n = rig.Make(2046, false);  // the source takes 2046
    LONG id = 0;
    // FALSE only peeks. The counter stands at 2047, which is reserved, so the peek answers 2048
    // while the counter itself stays at 2047.
    EXPECT_EQ(S_OK, n->AllocNodeId(&id, FALSE));
    EXPECT_EQ(id, 2048);
    EXPECT_EQ(n->NextNodeId(), 2047);
    // TRUE takes the id: the same 2048 as the peek promised, and then 2049.
    n->AllocNodeId(&id, TRUE);
    EXPECT_EQ(id, 2048);
    n->AllocNodeId(&id, TRUE);
    EXPECT_EQ(id, 2049);
}

// Ids the project's tracks hold without a node (MIDI tracks) are passed over as the graph's own
// are, a peek too; without the predicate they are handed out.
TEST(TopologyRegistry, IdsTakenElsewhereAreNotHandedOut) {
    Rig rig;
    auto m = rig.Make(5, false);  // the source takes 5
    ASSERT_TRUE(m);
    const std::set<LONG> tracks = {6, 7, 9};
    // The predicate holds the set by reference, and the set is destroyed before the manager, so it
    // is taken out again below.
    m->SetIdTakenElsewhere([&](LONG id) { return tracks.count(id) > 0; });
    LONG id = 0;
    // 6 and 7 belong to tracks, so the first free id is 8.
    EXPECT_EQ(S_OK, m->AllocNodeId(&id, FALSE));
    EXPECT_EQ(id, 8);
    EXPECT_EQ(m->NextNodeId(), 6) << "a peek takes nothing";
    std::vector<LONG> given(3);
    for (LONG& g : given) m->AllocNodeId(&g, TRUE);
    // The counter still starts at 6: 8 is given, 9 is passed over, then 10 and 11 follow.
    EXPECT_EQ(given, (std::vector<LONG>{8, 10, 11}));
    m->SetIdTakenElsewhere(nullptr);
    // Winding the counter back to 6 shows that only the predicate had kept that id from being
    // given.
    m->SetNextNodeId(6);
    m->AllocNodeId(&id, TRUE);
    EXPECT_EQ(id, 6);
}

// The source takes 2046, so the renderer is the node that meets the reserved id and has to step
// over it.
TEST(TopologyRegistry, RendererIdSkips2047) {
    Rig rig(1);
    auto m = rig.Make(2046, true);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->HardwareRenderer()->GetRendererId(), 2048u);
    EXPECT_EQ(CheckInvariants(*m), "");
}

TEST(TopologyRegistry, OutputBusesFollowThePorts) {
    Rig rig(2);
    auto m = rig.Make();
    ASSERT_TRUE(m);
    LONG count = 0;
    // Kind 2 is the output buses: one for the main output and one for each of the two ports.
    m->GetBusCount(&count, 2);
    ASSERT_EQ(count, 3);
    const std::u16string names[] = {u"Main Output", u"Port 1", u"Port 2"};
    const LONG hw = LONG(m->HardwareRenderer()->GetRendererId());
    for (LONG k = 0; k < 3; ++k) {
        LONG input = 0, peer = 0, stream = 0;
        m->HardwareRenderer()->GetInputStreamId(k, &input);
        // Asked from the renderer's input, the connection names the bus feeding it, so this checks
        // the order of the buses along the inputs as well as their names.
        ASSERT_EQ(S_OK, m->GetConnection(hw, input, &peer, &stream));
        CString name;
        m->GetBusName(peer, &name);
        EXPECT_EQ(Text(name), names[k]);
    }
    // A second call makes nothing new.
    EXPECT_EQ(S_OK, m->EnsureOutputBuses());
    // Kind 3 counts all three lists together, so a stray bus of another kind would show here too.
    m->GetBusCount(&count, 3);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(CheckInvariants(*m), "");
}

TEST(TopologyRegistry, BusListsAndNames) {
    Rig rig(0);
    auto m = rig.Make();
    ASSERT_TRUE(m);
    const LONG a = NewBus(*m, 0), b = NewBus(*m, 0), c = NewBus(*m, 0);
    // The source gets a stream for track 40 before the bus with that same id is made.
    rig.LastSource()->AddTrack(40);
    IAudioBus* track = nullptr;
    ASSERT_EQ(S_OK, m->CreateBus(1, 40, 0, &track));
    SetLastEngineErrorWord(S_OK);
    // An id already in use is refused and, unlike a failed lookup, also recorded as the last
    // error.
    EXPECT_EQ(E_UNEXPECTED, m->CreateBus(0, a, 0, &track));
    EXPECT_EQ(PeekLastEngineErrorWord(), E_UNEXPECTED);
    // Buses and renderers share one id space, so the renderer's id is taken as well.
    EXPECT_EQ(E_UNEXPECTED, m->CreateBus(0, LONG(m->HardwareRenderer()->GetRendererId()), 0, &track));
    LONG count = 0;
    m->GetBusCount(&count, 0);
    // The track bus is in list 1 and the refused buses were never listed, which leaves a, b and c.
    EXPECT_EQ(count, 3);

    CString name;
    m->GetBusName(b, &name);
    EXPECT_EQ(Text(name), u"Bus 2");
    m->GetBusName(40, &name);
    EXPECT_EQ(Text(name), u"Track 1");
    m->BusObject(c)->SetName(u"Drums");
    m->GetBusName(c, &name);
    EXPECT_EQ(Text(name), u"Drums");

    // Kind 3 joins the lists 0, 1, 2.
    IAudioBus* at = nullptr;
    // Positions 0 to 2 are a, b and c, 3 is the track and 4 the main output.
    ASSERT_EQ(S_OK, m->GetBusAt(3, 3, &at));
    EXPECT_EQ(at->GetBusId(), 40);
    ASSERT_EQ(S_OK, m->GetBusAt(4, 3, &at));
    EXPECT_EQ(at->GetBusKind(), 2);
    m->GetBusCount(&count, 3);
    // The count is one past the last valid position.
    EXPECT_EQ(E_INVALIDARG, m->GetBusAt(count, 3, &at));

    // The bus is taken out at position 0 and put back at 2, so a, b, c becomes b, c, a.
    EXPECT_EQ(S_OK, m->MoveBus(0, 0, 2));
    std::vector<LONG> ids;
    m->GetBusIdList(0, &ids, 3);
    EXPECT_EQ(ids, (std::vector<LONG>{b, c, a}));
    EXPECT_EQ(E_INVALIDARG, m->MoveBus(0, 3, 0));
    // The number asked for must not exceed the list's length, 3, nor be negative.
    EXPECT_EQ(E_INVALIDARG, m->GetBusIdList(0, &ids, 4));
    EXPECT_EQ(E_INVALIDARG, m->GetBusIdList(0, &ids, -1));

    struct Order {
        std::vector<LONG> ids;
        HRESULT result;
    };
    // Only a full permutation of the list is accepted. The first entry undoes the move above; the
    // others are too short, too long, repeat an id, name an unknown bus or are empty.
    const Order orders[] = {
        {{a, b, c}, S_OK}, {{a, b}, E_INVALIDARG}, {{a, b, c, a}, E_INVALIDARG}, {{a, a, c}, E_INVALIDARG},
        {{a, b, 999}, E_INVALIDARG}, {{}, E_INVALIDARG},
    };
    for (auto& o : orders) {
        EXPECT_EQ(o.result, m->SetBusOrder(0, o.ids));
        EXPECT_EQ(CheckInvariants(*m), "");
    }
    // The five refused orders left the one accepted order standing.
    m->GetBusIdList(0, &ids, 3);
    EXPECT_EQ(ids, (std::vector<LONG>{a, b, c}));

    // The data model reaches the same lists.
    LONG order[3] = {};
    EXPECT_EQ(S_OK, m->GetTrackOrder(0, order, 3));
    EXPECT_EQ(order[2], c);
    ITrackNode* node = nullptr;
    ASSERT_EQ(S_OK, m->GetTrackNodeAt(0, 1, &node));
    EXPECT_EQ(node->GetId(), 40);
}

TEST(TopologyRegistry, SurroundBus) {
    Rig rig(1);
    auto m = rig.Make();
    ASSERT_TRUE(m);
    IAudioBus* first = nullptr;
    IAudioBus* second = nullptr;
    ASSERT_EQ(S_OK, m->EnsureSurroundBus(&first));
    // S_FALSE says that the bus was already there; the pointer is still filled in, with the same
    // bus.
    ASSERT_EQ(S_FALSE, m->EnsureSurroundBus(&second));
    EXPECT_EQ(first, second);
    EXPECT_EQ(S_OK, m->IsBusSurround(first->GetBusId()));
    // An unknown id is a failure, distinct from the answer for a bus that isn't surround.
    EXPECT_EQ(E_FAIL, m->IsBusSurround(12345));
    const LONG plain = NewBus(*m, 0);
    EXPECT_EQ(S_FALSE, m->FeedsSurround(plain, Out(*m, plain)));
    // The lambda adds an input to the surround bus while the arguments are evaluated and returns
    // its id. The order of evaluation doesn't matter, as the other arguments change nothing.
    ASSERT_EQ(S_OK, m->Connect(plain, Out(*m, plain), first->GetBusId(), [&] {
        LONG s = 0;
        first->AddInputStream(&s);
        return s;
    }()));
    EXPECT_EQ(S_OK, m->FeedsSurround(plain, Out(*m, plain)));
    // The surround bus's own output counts as feeding surround.
    EXPECT_EQ(S_OK, m->FeedsSurround(first->GetBusId(), Out(*m, first->GetBusId())));
    // Destroying it takes the renderer's surround input away.
    EXPECT_EQ(S_OK, m->DestroyBus(first->GetBusId()));
    LONG input = 0;
    EXPECT_NE(S_OK, m->HardwareRenderer()->GetSurroundInputId(&input));
    IAudioBus* none = nullptr;
    EXPECT_EQ(S_FALSE, m->GetSurroundBus(&none));
    EXPECT_EQ(CheckInvariants(*m), "");
}

TEST(TopologyEdits, ConnectRefusals) {
    Rig rig(0);
    auto m = rig.Make();
    ASSERT_TRUE(m);
    // Two inputs on each bus and a second output on a leave free streams, so each case below can
    // fail for its one named reason.
    const LONG a = NewBus(*m, 0, 2), b = NewBus(*m, 0, 2), c = NewBus(*m, 0, 2);
    m->BusObject(a)->AddOutputStream(nullptr);
    ASSERT_EQ(S_OK, m->Connect(a, Out(*m, a), b, In(*m, b)));
    ASSERT_EQ(S_OK, m->Connect(b, Out(*m, b), c, In(*m, c)));
    // A copy, to compare the whole table after each refusal.
    const ConnectionTable before = m->Graph().connections;
    struct Case {
        const char* what;
        LONG s, ss, d, ds;
        // 0 stands for E_INVALIDARG, filled in by the loop.
        HRESULT result;
    };
    const Case cases[] = {
        {"self", a, Out(*m, a, 1), a, In(*m, a), 0},
        {"output taken", a, Out(*m, a), c, In(*m, c, 1), HRESULT(0x80040204)},
        {"input taken", a, Out(*m, a, 1), b, In(*m, b), HRESULT(0x80040204)},
        {"unknown node", a, Out(*m, a, 1), 999, 0, HRESULT(0x8004025F)},
        {"unknown stream", a, 77, c, In(*m, c, 1), 0},
        {"input as output", a, In(*m, a), c, In(*m, c, 1), 0},
        {"closes a cycle", c, Out(*m, c), a, In(*m, a), 0},
    };
    for (const Case& k : cases) {
        const HRESULT want = k.result ? k.result : E_INVALIDARG;
        EXPECT_EQ(want, m->Connect(k.s, k.ss, k.d, k.ds)) << k.what;
        EXPECT_EQ(m->Graph().connections, before) << k.what;
    }
    LONG peer = 0, stream = 0;
    // Either end can be asked: from b's input the peer is a.
    ASSERT_EQ(S_OK, m->GetConnection(b, In(*m, b), &peer, &stream));
    EXPECT_EQ(peer, a);
    EXPECT_EQ(S_OK, m->DisconnectStream(b, In(*m, b)));
    // Disconnecting at b's input must also remove the entry kept under a's output.
    EXPECT_EQ(VFW_E_NOT_CONNECTED, m->GetConnection(a, Out(*m, a), &peer, &stream));
    EXPECT_EQ(VFW_E_NOT_CONNECTED, m->DisconnectStream(b, In(*m, b)));
    EXPECT_EQ(S_FALSE, m->BusObject(b)->IsInputStreamEnabled(0));
    EXPECT_EQ(CheckInvariants(*m), "");
}

TEST(TopologyEdits, WalksEndOnEveryGraph) {
    Rig rig(0);
    auto m = rig.Make();
    ASSERT_TRUE(m);
    rig.LastSource()->AddTrack(30);
    IAudioBus* track = nullptr;
    ASSERT_EQ(S_OK, m->CreateBus(1, 30, 0, &track));
    track->AddInputStream(nullptr);
    const LONG project = NewBus(*m, 0, 2);
    LONG main = 0, s = 0;
    // The main bus is whatever feeds the renderer's first input.
    m->GetConnection(LONG(m->HardwareRenderer()->GetRendererId()), m->HardwareRenderer()->Inputs()[0].streamId, &main, &s);
    LONG mainIn = 0;
    m->BusObject(main)->AddInputStream(&mainIn);
    ASSERT_EQ(S_OK, m->Connect(30, Out(*m, 30), project, In(*m, project)));
    ASSERT_EQ(S_OK, m->Connect(project, Out(*m, project), main, mainIn));
    std::set<LONG> reached;
    // -1 sets no limit on the walk, so it goes from the track through the project bus to the main
    // one. With 0 it stops at the direct neighbour.
    EXPECT_EQ(S_OK, m->CollectConnectedBuses(30, Out(*m, 30), -1, &reached));
    EXPECT_EQ(reached, (std::set<LONG>{project, main}));
    reached.clear();
    EXPECT_EQ(S_OK, m->CollectConnectedBuses(30, Out(*m, 30), 0, &reached));
    EXPECT_EQ(reached, (std::set<LONG>{project}));
    reached.clear();
    // Starting at an input turns the walk upstream. It reports the track bus but not the main bus
    // on the other side.
    EXPECT_EQ(S_OK, m->CollectConnectedBuses(project, In(*m, project), -1, &reached));
    EXPECT_EQ(reached, (std::set<LONG>{30}));
    ConnectionTable mine;
    EXPECT_EQ(S_OK, m->CollectConnectionsOf(project, &mine));
    // One connection in and one out, each stored under both of its ends, make four entries.
    EXPECT_EQ(mine.size(), 4u);
    std::set<LONG> down;
    EXPECT_EQ(S_OK, m->CollectDownstreamBusIds(30, &down));
    EXPECT_EQ(down, (std::set<LONG>{project, main}));
}

TEST(TopologyEdits, SoloHoldsAndSnapshots) {
    Rig rig(0);
    auto m = rig.Make();
    ASSERT_TRUE(m);
    const LONG a = NewBus(*m, 0);
    // Drops the requests left by the setup, so the counts below start from 0.
    m->TakeRebuildRequests();
    EXPECT_EQ(S_OK, m->SetSolo(a, FALSE));  // already so: no edit, no rebuild
    EXPECT_EQ(m->TakeRebuildRequests(), 0);
    EXPECT_EQ(S_OK, m->SetSolo(a, TRUE));
    EXPECT_EQ(m->TakeRebuildRequests(), 1);
    EXPECT_EQ(S_OK, m->IsSoloed(a));
    EXPECT_EQ(E_INVALIDARG, m->SetSolo(4242, TRUE));
    EXPECT_EQ(S_OK, m->DestroyBus(a));
    // Destroying a soloed bus must take it out of the solo set, which may only name registered
    // buses.
    EXPECT_EQ(TRUE, m->IsSoloSetEmpty());

    // Nothing has been pushed, so there is nothing to go back to.
    EXPECT_EQ(E_ACCESSDENIED, m->PopConnections());
    m->BeginHold();
    m->BeginHold();
    // Holds nest: the first end only lowers the count from 2 to 1.
    EXPECT_EQ(S_OK, m->EndHold(TRUE, 0, nullptr));
    EXPECT_EQ(m->GetHoldCount(), 1);
    EXPECT_EQ(S_OK, m->EndHold(FALSE, 0, nullptr));
    EXPECT_EQ(S_FALSE, m->EndHold(FALSE, 0, nullptr));  // unbalanced: the count stays at 0
    EXPECT_EQ(m->GetHoldCount(), 0);
    CVUMeterServer* meter = nullptr;
    m->BeginHold();
    // A bus can still be made during a hold, since NewBus runs first here, but its meter server is
    // refused.
    EXPECT_EQ(E_ACCESSDENIED, m->GetMeterServer(NewBus(*m, 0), 0, &meter));
    m->EndHold(TRUE, 0, nullptr);
}

}  // namespace
}  // namespace topotest
