// Routing over a project graph: strip outputs, sends, buses made and removed with their sources
// re-routed, the destination list of a bus and the send numbering the strips show.
#include <gtest/gtest.h>

#include <dirent.h>

#include <random>

#include "audio/graph/topology/BusQueries.h"
#include "audio/graph/topology/BusRouting.h"
#include "audio/engine/Config.h"
#include "audio/graph/meters/MeterInterfaces.h"
#include "platform/com/ComPtr.h"
#include "tests/audio/graph/topology/TopologyTestSupport.h"
#include "tests/support/TempDir.h"

#ifndef VFW_E_NOT_CONNECTED
#define VFW_E_NOT_CONNECTED _HRESULT_TYPEDEF_(0x80040209)
#endif

namespace topotest {
namespace {

// Where a bus's output goes: the peer node, or -1.
LONG Peer(CTopologyManager& m, LONG bus, LONG output) {
    LONG peer = -1, stream = -1;
    return m.GetConnection(bus, output, &peer, &stream) == S_OK ? peer : -1;
}

// Every node from which `to` can be reached over the connection table (computed here, apart
// from the manager's walks).
std::set<LONG> Upstream(CTopologyManager& m, LONG to) {
    std::set<LONG> found;
    bool grew = true;
    while (grew) {
        grew = false;
        for (auto& c : m.Graph().connections) {
            CAudioProcessor* node = nullptr;
            LONG direction = -1;
            if (FAILED(m.GetProcessor(c.first.first, &node)) || FAILED(node->GetStreamDirection(c.first.second, &direction)) ||
                direction != 1)
                continue;  // each connection once, from its output end
            const LONG from = c.first.first, into = c.second.first;
            if ((into == to || found.count(into)) && found.insert(from).second) grew = true;
        }
    }
    return found;
}

std::vector<LONG> Listed(CTopologyManager& m, LONG source, DWORD flags, LONG current) {
    CBusEnum list(&m);
    EXPECT_EQ(S_OK, list.Build(source, flags, current));
    LONG n = 0;
    list.GetCount(&n);
    std::vector<LONG> ids;
    for (LONG i = 0; i < n; ++i) {
        LONG id = -1;
        EXPECT_EQ(S_OK, list.GetAt(i, nullptr, &id, nullptr));
        EXPECT_EQ(list.NotInList(id), list.NotInSet(id));
        ids.push_back(id);
    }
    return ids;
}

}  // namespace

// Random project-bus graphs: no list ever holds the bus itself, a track bus or anything upstream
// of it, every allowed bus is listed, and connecting to any listed bus is taken (no loop).
TEST(BusRouting, TheDestinationListNeverHoldsTheBusATrackBusOrAnythingUpstream) {
    std::mt19937 random(39);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        Rig rig;
        auto m = rig.Make();
        ASSERT_NE(nullptr, m);
        std::vector<LONG> buses;
        for (int i = 0; i < 6; ++i) buses.push_back(NewRoutedBus(*m));
        const LONG track = NewBus(*m, 1, 0);
        ASSERT_EQ(S_OK, RouteToMainOutput(m.get(), track, FALSE));
        // Random sends and re-routes, each refused when it would close a loop.
        for (int e = 0; e < 10; ++e) {
            const LONG a = buses[random() % buses.size()], b = buses[random() % buses.size()];
            if (random() % 2) (void)AddSend(m.get(), a, &b, 0, 0, nullptr, nullptr);
            else (void)RouteStripOutput(m.get(), a, MainOutputId(*m, a), b, nullptr);
        }
        (void)AddSend(m.get(), track, &buses[0], 0, 0, nullptr, nullptr);
        ASSERT_EQ("", CheckInvariants(*m));
        for (LONG source : buses) {
            const std::vector<LONG> ids = Listed(*m, source, 1 | 2 | 8, -1);
            const std::set<LONG> up = Upstream(*m, source);
            std::set<LONG> expected;
            for (LONG k : {0, 2})
                for (LONG id : m->Graph().lists[size_t(k)])
                    if (id != source && !up.count(id)) expected.insert(id);
            EXPECT_EQ(expected, std::set<LONG>(ids.begin(), ids.end()))  << m->Dump();
            for (LONG id : ids) {
                EXPECT_NE(1, m->BusObject(id)->GetBusKind());
                LONG input = -1, output = -1;
                ASSERT_EQ(S_OK, m->AddNodeOutput(source, &output));
                ASSERT_EQ(S_OK, m->AddNodeInput(id, &input));
                EXPECT_EQ(S_OK, m->Connect(source, output, id, input)) << source << " -> " << id;
                m->DisconnectStream(source, output);
                m->RemoveNodeOutput(source, output);
                m->RemoveNodeInput(id, input);
            }
        }
    }
}

TEST(BusRouting, BuildFlagsChooseSurroundPlainAndCurrentDestinations) {
    Rig rig;
    auto m = rig.Make();
    ASSERT_NE(nullptr, m);
    const LONG a = NewRoutedBus(*m), b = NewRoutedBus(*m), c = NewRoutedBus(*m);
    const LONG s = NewRoutedBus(*m, 2);  // surround: routed to the (new) surround bus
    IAudioBus* surround = nullptr;
    ASSERT_EQ(S_OK, m->GetSurroundBus(&surround));
    EXPECT_EQ(surround->GetBusId(), Peer(*m, s, MainOutputId(*m, s)));
    LONG main = -1;
    ASSERT_EQ(S_OK, GetMainOutputBus(m.get(), &main));
    ASSERT_EQ(S_OK, AddSend(m.get(), a, &b, 0, 0, nullptr, nullptr));
    LONG loose = -1;
    ASSERT_EQ(S_OK, m->AddNodeOutput(a, &loose));  // a send left unconnected
    const auto& outputs = m->Graph().lists[2];
    auto has = [](const std::vector<LONG>& v, LONG id) { return std::find(v.begin(), v.end(), id) != v.end(); };

    std::vector<LONG> plain = Listed(*m, a, 1, -1);
    EXPECT_TRUE(has(plain, b) && has(plain, c) && has(plain, main));
    EXPECT_FALSE(has(plain, s) || has(plain, surround->GetBusId()) || has(plain, a));
    std::vector<LONG> only = Listed(*m, a, 2, -1);
    EXPECT_EQ((std::set<LONG>{s, surround->GetBusId()}), std::set<LONG>(only.begin(), only.end()));
    // Flag 4: what a feeds now is left out but the current destination; the loose send is no
    // failure.
    std::vector<LONG> skip = Listed(*m, a, 1 | 4, main);
    EXPECT_FALSE(has(skip, b));
    EXPECT_TRUE(has(skip, main) && has(skip, c));
    // Flag 8: output buses first.
    std::vector<LONG> order = Listed(*m, a, 1 | 8, -1);
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(2, m->BusObject(order.front())->GetBusKind());
    EXPECT_EQ(0, m->BusObject(order.back())->GetBusKind());
    CBusEnum list(m.get());
    ASSERT_EQ(S_OK, list.Build(a, 15, -1));
    LONG n = 0;
    list.GetCount(&n);
    EXPECT_EQ(E_INVALIDARG, list.GetAt(n, nullptr, &loose, nullptr));
    EXPECT_EQ(E_INVALIDARG, list.GetAt(0, nullptr, nullptr, nullptr));
    CString name;
    LONG kind = -1, id = -1;
    ASSERT_EQ(S_OK, list.GetAt(0, &name, &id, &kind));
    EXPECT_FALSE(name.IsEmpty());
    (void)outputs;
}

// Sends are numbered by destination: project buses in list order, then output buses; an
// unconnected send has no number and fails nothing.
TEST(BusRouting, SendsAreNumberedByTheirDestinationsOrder) {
    Rig rig;
    auto m = rig.Make();
    ASSERT_NE(nullptr, m);
    const LONG p1 = NewRoutedBus(*m), p2 = NewRoutedBus(*m), src = NewRoutedBus(*m);
    const LONG track = NewBus(*m, 1, 0);
    const LONG out = m->Graph().lists[2].back();
    LONG toOut = -1, toP2 = -1, toP1 = -1, toTrack = -1, loose = -1;
    ASSERT_EQ(S_OK, AddSend(m.get(), src, &out, 0, 0, &toOut, nullptr));
    ASSERT_EQ(S_OK, AddSend(m.get(), src, &p2, 0, 0, &toP2, nullptr));
    ASSERT_EQ(S_OK, m->AddNodeOutput(src, &loose));
    ASSERT_EQ(S_OK, AddSend(m.get(), src, &p1, 0, 0, &toP1, nullptr));
    ASSERT_EQ(S_OK, AddSend(m.get(), src, &track, 0, 0, &toTrack, nullptr));
    EXPECT_EQ(S_FALSE, m->IsOutputPreFader(src, 1));  // new sends are post-fader
    struct Case {
        LONG number;
        HRESULT result;
        LONG output;
    };
    // Outputs: main + 5 sends = 6; numbers 0..4 may be asked, 5 is out of range.
    const Case cases[] = {{0, S_OK, toP1}, {1, S_OK, toP2}, {2, S_OK, toOut}, {3, S_FALSE, -1}, {4, S_FALSE, -1},
                          {5, E_INVALIDARG, -1}, {-1, E_INVALIDARG, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        LONG output = -1;
        CString name;
        EXPECT_EQ(c.result, GetSendAt(m.get(), src, c.number, &output, &name));
        if (c.result == S_OK) {
            EXPECT_EQ(c.output, output);
            CString expected;
            m->GetBusName(Peer(*m, src, output), &expected);
            EXPECT_EQ(expected, name);
        }
    }
    EXPECT_EQ(E_INVALIDARG, GetSendAt(m.get(), src, 0, nullptr, nullptr));
}

// A send of a project without automation has no parameter list: removing it takes the output and
// the destination's input away all the same, where it failed and left a disconnected output.
TEST(BusRouting, ASendOfABusWithoutAutomationIsRemovedWhole) {
    Rig rig;
    auto m = rig.Make();
    ASSERT_NE(nullptr, m);
    const LONG to = NewRoutedBus(*m);
    const LONG track = NewBus(*m, 1, 0);
    ASSERT_EQ(S_OK, RouteToMainOutput(m.get(), track, FALSE));
    DWORD outputs = 0, inputs = 0;
    m->BusObject(track)->GetOutputStreamCount(&outputs);
    m->BusObject(to)->GetInputStreamCount(&inputs);
    LONG send = -1;
    ASSERT_EQ(S_OK, AddSend(m.get(), track, &to, 0, 0, &send, nullptr));
    ASSERT_EQ(S_OK, RemoveBusOutput(m.get(), track, send));
    DWORD outputsAfter = 0, inputsAfter = 0;
    m->BusObject(track)->GetOutputStreamCount(&outputsAfter);
    m->BusObject(to)->GetInputStreamCount(&inputsAfter);
    EXPECT_EQ(outputs, outputsAfter);
    EXPECT_EQ(inputs, inputsAfter);
    EXPECT_EQ("", CheckInvariants(*m));
}

// A send taken from the middle of a track's sends comes back at its place under its id, and the
// next send made takes the id it would have taken had none gone.
TEST(BusRouting, ASendGivenBackTakesItsPlaceAndItsId) {
    Rig rig;
    auto m = rig.Make();
    ASSERT_NE(nullptr, m);
    const LONG to = NewRoutedBus(*m);
    const LONG track = NewBus(*m, 1, 0);
    ASSERT_EQ(S_OK, RouteToMainOutput(m.get(), track, FALSE));
    LONG sends[3] = {-1, -1, -1};
    for (LONG& send : sends) ASSERT_EQ(S_OK, AddSend(m.get(), track, &to, 0, 0, &send, nullptr));
    CAudioBus* bus = m->BusObject(track);
    auto ids = [&] {
        std::vector<LONG> out;
        for (const auto& o : bus->Outputs()) out.push_back(o.streamId);
        return out;
    };
    const std::vector<LONG> before = ids();
    ASSERT_EQ(before.size(), 4u);
    ASSERT_EQ(S_OK, RemoveBusOutput(m.get(), track, sends[1]));
    EXPECT_TRUE(FAILED(m->RestoreNodeOutput(track, sends[0], 2))) << "an id still there";
    EXPECT_EQ(E_INVALIDARG, m->RestoreNodeOutput(track, sends[1], 0)) << "the main output's place";
    EXPECT_EQ(E_INVALIDARG, m->RestoreNodeOutput(track, sends[1], 4)) << "past the end";
    ASSERT_EQ(S_OK, m->RestoreNodeOutput(track, sends[1], 2));
    EXPECT_EQ(ids(), before);
    for (size_t i = 0; i < before.size(); ++i) {
        LONG position = -1;
        EXPECT_EQ(S_OK, bus->GetOutputStreamIndex(before[i], &position));
        EXPECT_EQ(position, LONG(i));
    }
    LONG input = -1;
    ASSERT_EQ(S_OK, m->AddNodeInput(to, &input));
    EXPECT_EQ(S_OK, m->Connect(track, sends[1], to, input));
    LONG next = -1;
    ASSERT_EQ(S_OK, m->AddNodeOutput(track, &next));
    EXPECT_GT(next, sends[2]);
    EXPECT_EQ("", CheckInvariants(*m));
}

TEST(BusRouting, RouteStripOutputMovesAConnectionOnceAndAnswersSFalseForTheSameDestination) {
    Rig rig;
    auto m = rig.Make();
    ASSERT_NE(nullptr, m);
    const LONG a = NewRoutedBus(*m), b = NewRoutedBus(*m);
    LONG main = -1;
    ASSERT_EQ(S_OK, GetMainOutputBus(m.get(), &main));
    EXPECT_EQ(main, Peer(*m, a, MainOutputId(*m, a)));
    const size_t mainInputs = m->BusObject(main)->Inputs().size();
    const size_t bInputs = m->BusObject(b)->Inputs().size();
    LONG input = -1;
    ASSERT_EQ(S_OK, RouteStripOutput(m.get(), a, MainOutputId(*m, a), b, &input));
    EXPECT_EQ(mainInputs - 1, m->BusObject(main)->Inputs().size());
    EXPECT_EQ(bInputs + 1, m->BusObject(b)->Inputs().size());
    LONG again = -1;
    EXPECT_EQ(S_FALSE, RouteStripOutput(m.get(), a, MainOutputId(*m, a), b, &again));
    EXPECT_EQ(input, again);
    EXPECT_EQ(bInputs + 1, m->BusObject(b)->Inputs().size());
    // A loop is refused and the output stays unconnected (nothing is undone).
    EXPECT_FALSE(SUCCEEDED(RouteStripOutput(m.get(), b, MainOutputId(*m, b), a, nullptr)));
    EXPECT_EQ(-1, Peer(*m, b, MainOutputId(*m, b)));
    // Output buses route only by their renderer input.
    EXPECT_EQ(E_INVALIDARG, RouteToMainOutput(m.get(), main, FALSE));
    EXPECT_EQ(S_OK, RouteToMainOutput(m.get(), main, TRUE));
    const LONG c = NewRoutedBus(*m);
    ASSERT_EQ(S_OK, CopyMainRouting(m.get(), a, c));
    EXPECT_EQ(b, Peer(*m, c, MainOutputId(*m, c)));
    EXPECT_EQ(S_FALSE, CopyMainRouting(m.get(), b, c));  // b's main output is unconnected
    ASSERT_EQ("", CheckInvariants(*m));
}

// A track's bus left unconnected plays to the main output bus; one already connected stays where
// it plays; only a track's bus is taken.
TEST(BusRouting, ATrackConnectsToTheDefaultOutputOnlyWhenItPlaysNowhere) {
    Rig rig;
    auto m = rig.Make();
    ASSERT_NE(nullptr, m);
    LONG main = -1;
    ASSERT_EQ(S_OK, GetMainOutputBus(m.get(), &main));
    const LONG track = NewBus(*m, 1, 1);
    ASSERT_EQ(-1, Peer(*m, track, MainOutputId(*m, track)));
    EXPECT_EQ(S_OK, m->ConnectTrackToDefaultOutput(track));
    EXPECT_EQ(main, Peer(*m, track, MainOutputId(*m, track)));
    const LONG other = NewRoutedBus(*m);
    LONG input = -1;
    ASSERT_EQ(S_OK, RouteStripOutput(m.get(), track, MainOutputId(*m, track), other, &input));
    EXPECT_EQ(S_FALSE, m->ConnectTrackToDefaultOutput(track));
    EXPECT_EQ(other, Peer(*m, track, MainOutputId(*m, track)));
    EXPECT_EQ(E_INVALIDARG, m->ConnectTrackToDefaultOutput(other));
    EXPECT_EQ(E_INVALIDARG, m->ConnectTrackToDefaultOutput(12345));
    ASSERT_EQ("", CheckInvariants(*m));
}

// Removing a bus re-routes main outputs that fed it to the remembered bus (or the main output)
// and drops the sends into it from their sources.
TEST(BusRouting, RemovingABusReroutesItsSourcesAndDropsTheSendsIntoIt) {
    for (bool rememberedIsRemoved : {false, true}) {
        SCOPED_TRACE(rememberedIsRemoved);
        Rig rig;
        auto m = rig.Make();
        ASSERT_NE(nullptr, m);
        const LONG keep = NewRoutedBus(*m), gone = NewRoutedBus(*m);
        const LONG t1 = NewBus(*m, 1, 0), t2 = NewBus(*m, 1, 0);
        ASSERT_EQ(S_OK, RouteStripOutput(m.get(), t1, MainOutputId(*m, t1), gone, nullptr));
        LONG send = -1;
        ASSERT_EQ(S_OK, AddSend(m.get(), t2, &gone, 0, 0, &send, nullptr));
        ASSERT_EQ(S_OK, RouteToMainOutput(m.get(), t2, FALSE));
        // A send goes with its connection list, which the bus has once its automation is bound.
        bustest::StandInDoc doc;
        bustest::StandInTopology topology;
        ASSERT_EQ(S_OK, m->BusObject(t2)->ConnectAutomation(&topology, &doc, TRUE));
        m->SetRememberedBusId(rememberedIsRemoved ? gone : keep);
        ASSERT_EQ(S_OK, m->SetSolo(gone, TRUE));
        ASSERT_EQ(S_OK, RemoveBus(m.get(), gone));
        EXPECT_EQ(nullptr, m->BusObject(gone));
        LONG main = -1;
        ASSERT_EQ(S_OK, GetMainOutputBus(m.get(), &main));
        EXPECT_EQ(rememberedIsRemoved ? main : keep, Peer(*m, t1, MainOutputId(*m, t1)));
        LONG remembered = 0;
        m->GetRememberedBusId(&remembered);
        EXPECT_EQ(rememberedIsRemoved ? -1 : keep, remembered);
        EXPECT_EQ(1u, m->BusObject(t2)->Outputs().size());  // the send went with the bus
        EXPECT_TRUE(m->IsSoloSetEmpty());
        EXPECT_EQ("", CheckInvariants(*m));
        m->BusObject(t2)->ConnectAutomation(&topology, &doc, FALSE);
    }
}

TEST(BusRouting, TheLastSurroundProjectBusTakesTheSurroundBusWithIt) {
    Rig rig;
    auto m = rig.Make();
    ASSERT_NE(nullptr, m);
    const LONG s1 = NewRoutedBus(*m, 2), s2 = NewRoutedBus(*m, 2);
    const LONG track = NewBus(*m, 1, 0);
    ASSERT_EQ(S_OK, RouteStripOutput(m.get(), track, MainOutputId(*m, track), s1, nullptr));
    IAudioBus* surround = nullptr;
    ASSERT_EQ(S_OK, m->GetSurroundBus(&surround));
    const LONG surroundId = surround->GetBusId();
    ASSERT_EQ(S_OK, RemoveBus(m.get(), s1));
    EXPECT_EQ(surroundId, Peer(*m, track, MainOutputId(*m, track)));  // to the surround bus
    ASSERT_EQ(S_OK, m->GetSurroundBus(&surround));
    ASSERT_EQ(S_OK, RemoveBus(m.get(), s2));
    EXPECT_EQ(S_FALSE, m->GetSurroundBus(&surround));
    EXPECT_EQ(nullptr, m->BusObject(surroundId));
    LONG main = -1;
    ASSERT_EQ(S_OK, GetMainOutputBus(m.get(), &main));
    EXPECT_EQ(main, Peer(*m, track, MainOutputId(*m, track)));
    EXPECT_EQ("", CheckInvariants(*m));
}

TEST(BusRouting, QueriesOverTheGraph) {
    Rig rig;
    auto m = rig.Make();
    ASSERT_NE(nullptr, m);
    const LONG p = NewRoutedBus(*m), q = NewRoutedBus(*m);
    ASSERT_EQ(S_OK, RouteStripOutput(m.get(), p, MainOutputId(*m, p), q, nullptr));
    LONG main = -1;
    ASSERT_EQ(S_OK, GetMainOutputBus(m.get(), &main));
    // Downstream: q and the output bus, not past it; from the output bus, the renderer.
    std::set<LONG> nodes;
    EXPECT_TRUE(CollectDownstreamNodes(m.get(), p, &nodes));
    EXPECT_EQ((std::set<LONG>{q, main}), nodes);
    nodes.clear();
    EXPECT_TRUE(CollectDownstreamNodes(m.get(), main, &nodes));
    EXPECT_EQ((std::set<LONG>{LONG(m->HardwareRenderer()->GetRendererId())}), nodes);
    EXPECT_FALSE(CollectDownstreamNodes(m.get(), -1, &nodes));
    // The combined numbering and its inverse, both orders.
    for (BOOL projectFirst : {FALSE, TRUE}) {
        for (LONG k : {0, 2})
            for (LONG id : m->Graph().lists[size_t(k)]) {
                LONG index = -1, back = -1, kind = -1;
                ASSERT_EQ(S_OK, FindBusIndex(m.get(), id, &index, projectFirst));
                ASSERT_EQ(S_OK, GetBusAtCombinedIndex(m.get(), index, &back, &kind, projectFirst));
                EXPECT_EQ(id, back);
                EXPECT_EQ(k, kind);
            }
        LONG id = -1;
        EXPECT_EQ(E_INVALIDARG, GetBusAtCombinedIndex(m.get(), 100, &id, nullptr, projectFirst));
    }
    EXPECT_EQ(S_OK, FindBusIndex(m.get(), p, &main, TRUE));
    EXPECT_EQ(0, main);
    LONG track = NewBus(*m, 1, 0), index = -1;
    EXPECT_EQ(E_INVALIDARG, FindBusIndex(m.get(), track, &index, TRUE));
    // Channel counts: 2, or the surround configuration's when the bus plays into surround.
    const LONG s = NewRoutedBus(*m, 2);
    ASSERT_EQ(S_OK, RouteStripOutput(m.get(), p, MainOutputId(*m, p), s, nullptr));
    CSurroundConfig* config = nullptr;
    ASSERT_EQ(S_OK, m->GetSurroundConfigPtr(&config));
    ASSERT_EQ(S_OK, config->SelectPreset(17));
    const DWORD surroundChannels = config->m_channelCount;
    ASSERT_EQ(6u, surroundChannels);
    DWORD channels = 0;
    ASSERT_EQ(S_OK, GetBusOutputChannelCount(m.get(), p, &channels, TRUE));
    EXPECT_EQ(surroundChannels, channels);
    ASSERT_EQ(S_OK, GetBusOutputChannelCount(m.get(), p, &channels, FALSE));
    EXPECT_EQ(2u, channels);
    EXPECT_EQ(S_OK, IsMainOutputSurround(m.get(), p));
    EXPECT_EQ(S_FALSE, IsMainOutputSurround(m.get(), q));
    EXPECT_EQ(E_INVALIDARG, SetAllMeterTimeModes(m.get(), 2));
    EXPECT_EQ(S_OK, SetAllMeterTimeModes(m.get(), 1));
    // A connection switched at both ends.
    ASSERT_EQ(S_OK, SetConnectionEnabled(m.get(), q, MainOutputId(*m, q), FALSE));
    EXPECT_EQ(S_FALSE, IsBusOutputEnabled(m.get(), q, MainOutputId(*m, q)));
    ASSERT_EQ(S_OK, SetConnectionEnabled(m.get(), q, MainOutputId(*m, q), TRUE));
    EXPECT_EQ(S_OK, IsBusOutputEnabled(m.get(), q, MainOutputId(*m, q)));
    LONG placeholder = -1;
    ASSERT_EQ(S_OK, GetPlaceholderSource(m.get(), &placeholder));
    EXPECT_EQ(m->Graph().lists[2][0], placeholder);
}

// Where a send plays, as the envelope colours and names ask it: the bus at the far end of the
// node's output, its place among the buses of its kind (counted from the buses there before) and
// its name. An output that plays nowhere, a node's input, a stream or node that does not exist,
// or no answer to write to, give no destination; moving the buses moves the place.
TEST(BusRouting, ASendsDestinationIsTheBusAtItsFarEndWithItsPlace) {
    Rig rig;
    auto m = rig.Make();
    ASSERT_NE(nullptr, m);
    LONG before = 0;
    ASSERT_EQ(S_OK, m->GetBusCount(&before, 0));
    const LONG first = NewRoutedBus(*m), second = NewRoutedBus(*m);
    const LONG track = NewBus(*m, 1, 0);
    ASSERT_EQ(S_OK, RouteToMainOutput(m.get(), track, FALSE));
    LONG toSecond = -1, toFirst = -1, intoSecond = -1, loose = -1;
    ASSERT_EQ(S_OK, AddSend(m.get(), track, &second, 0, 0, &toSecond, &intoSecond));
    ASSERT_EQ(S_OK, AddSend(m.get(), track, &first, 0, 0, &toFirst, nullptr));
    ASSERT_EQ(S_OK, m->AddNodeOutput(track, &loose));
    CString firstName, secondName;
    ASSERT_EQ(S_OK, m->GetBusName(first, &firstName));
    ASSERT_EQ(S_OK, m->GetBusName(second, &secondName));
    ASSERT_NE(firstName, secondName);

    const struct {
        const char* what;
        LONG node, stream;
        bool found;
        LONG bus, index;
        CString name;
    } cases[] = {
        {"the send to the second bus", track, toSecond, true, second, before + 1, secondName},
        {"the send to the first bus", track, toFirst, true, first, before, firstName},
        {"an output that plays nowhere", track, loose, false, -1, -1, CString()},
        {"the second bus's input from the send", second, intoSecond, false, -1, -1, CString()},
        {"a stream the track does not have", track, 9999, false, -1, -1, CString()},
        {"a node that does not exist", 9999, toSecond, false, -1, -1, CString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SendDestination to;
        const HRESULT hr = m->GetSendDestination(c.node, c.stream, &to);
        EXPECT_EQ(c.found, SUCCEEDED(hr)) << std::hex << hr;
        EXPECT_EQ(c.bus, to.bus);
        EXPECT_EQ(c.index, to.index);
        EXPECT_EQ(c.name, to.name);
    }
    EXPECT_EQ(E_POINTER, m->GetSendDestination(track, toSecond, nullptr));
    // The second bus moved to the first place among the project's buses.
    ASSERT_EQ(S_OK, m->MoveBus(0, before + 1, before));
    SendDestination moved;
    ASSERT_EQ(S_OK, m->GetSendDestination(track, toSecond, &moved));
    EXPECT_EQ(second, moved.bus);
    EXPECT_EQ(before, moved.index);
}

namespace {

int FilesIn(const std::string& folder) {
    int n = 0;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

}  // namespace

TEST(BusRouting, AMetersHistoryRecordsInTheEnginesFolderForTemporaryFiles) {
    talvotest::TempDir dir;
    const std::u16string folder(dir.path().begin(), dir.path().end());
    CConfig settings{nullptr};
    ASSERT_EQ(S_OK, settings.SetPictureDir(folder.c_str()));
    WCHAR back[MAX_PATH] = {};
    ASSERT_EQ(S_OK, settings.GetTempFolder(back, MAX_PATH));
    EXPECT_EQ(folder, std::u16string(back));

    Rig rig;
    auto m = rig.Make();
    ASSERT_NE(nullptr, m);
    const LONG bus = NewRoutedBus(*m);
    ComPtr<IVUMeterHistory> history;
    ASSERT_EQ(S_OK, m->GetMeterHistory(bus, 0, &history));
    // Without the engine's settings nothing starts; a stop needs none.
    EXPECT_EQ(E_UNEXPECTED, SetMeterHistoryRecording(m.get(), bus, 0, TRUE, 2, 4, 1));
    EXPECT_TRUE(history->IsStopped());
    EXPECT_EQ(0, FilesIn(dir.path()));
    EXPECT_EQ(E_INVALIDARG, SetMeterHistoryRecording(nullptr, bus, 0, TRUE, 2, 4, 1));
    EXPECT_TRUE(FAILED(SetMeterHistoryRecording(m.get(), 12345, 0, TRUE, 2, 4, 1)));

    Rig withSettings;
    withSettings.services.settings = &settings;
    auto n = withSettings.Make();
    ASSERT_NE(nullptr, n);
    const LONG other = NewRoutedBus(*n);
    ComPtr<IVUMeterHistory> recorded;
    ASSERT_EQ(S_OK, n->GetMeterHistory(other, 0, &recorded));
    ASSERT_EQ(S_OK, SetMeterHistoryRecording(n.get(), other, 0, TRUE, 2, 4, 1));
    EXPECT_FALSE(recorded->IsStopped());
    DWORD pages = 0;
    recorded->GetBlockPages(&pages);
    EXPECT_EQ(4u, pages);
    EXPECT_EQ(1, FilesIn(dir.path()));  // the history's file
    ASSERT_EQ(S_OK, SetMeterHistoryRecording(n.get(), other, 0, FALSE, 0, 0, 0));
    EXPECT_TRUE(recorded->IsStopped());
    // A decimation of 0 is the recorder's to refuse.
    EXPECT_EQ(E_INVALIDARG, SetMeterHistoryRecording(n.get(), other, 0, TRUE, 2, 4, 0));
}

}  // namespace topotest
