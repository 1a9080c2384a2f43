// Random edit sequences against the graph's invariants: after every step the connections are
// symmetric and name live streams, ids are unique, every bus stands once in its kind's list, bus
// inputs and mixer pins correspond, and the bus graph has no loop. Now and then the graph is
// saved and loaded into a fresh manager, which must save the same bytes.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "tests/audio/graph/topology/TopologyTestSupport.h"

namespace topotest {
namespace {

// "" when no bus reaches itself along its outputs.
std::string CheckAcyclic(CTopologyManager& m) {
    const auto& g = m.Graph();
    std::map<LONG, int> state;
    std::function<bool(LONG)> visit = [&](LONG id) {
        state[id] = 1;
        CAudioBus* bus = m.BusObject(id);
        for (auto& out : bus->Outputs()) {
            auto it = g.connections.find({id, out.streamId});
            if (it == g.connections.end() || !m.BusObject(it->second.first)) continue;
            const LONG peer = it->second.first;
            if (state[peer] == 1) return false;
            if (state[peer] == 0 && !visit(peer)) return false;
        }
        state[id] = 2;
        return true;
    };
    for (auto& b : g.buses)
        if (!state[b.first] && !visit(b.first)) return "send loop";
    return {};
}

template <class T>
T Pick(std::mt19937& rng, const std::vector<T>& from) {
    return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
}

void RunSequence(unsigned seed, int steps) {
    Rig rig(2);
    auto m = rig.Make();
    ASSERT_TRUE(m);
    Source* source = rig.LastSource();
    std::mt19937 rng(seed);
    LONG nextTrack = 100;
    auto buses = [&] {
        std::vector<LONG> ids;
        for (auto& b : m->Graph().buses) ids.push_back(b.first);
        return ids;
    };
    for (int step = 0; step < steps; ++step) {
        const int op = std::uniform_int_distribution<int>(0, 15)(rng);
        const auto ids = buses();
        const LONG any = ids.empty() ? -1 : Pick(rng, ids);
        CAudioBus* bus = any >= 0 ? m->BusObject(any) : nullptr;
        switch (op) {
        case 0: {  // a project bus
            LONG id = 0;
            m->AllocNodeId(&id, TRUE);
            IAudioBus* b = nullptr;
            m->CreateBus(0, id, 0, &b);
            break;
        }
        case 1: {  // a track and its bus
            const LONG id = nextTrack++;
            source->AddTrack(id);
            IAudioBus* b = nullptr;
            if (SUCCEEDED(m->CreateBus(1, id, 0, &b))) b->AddInputStream(nullptr);
            break;
        }
        case 2:
            if (bus) m->AddNodeInput(any, nullptr);
            break;
        case 3:
            if (bus && bus->GetBusKind() != 2) m->AddNodeOutput(any, nullptr);
            break;
        case 4:
        case 5: {  // connect an output to an input somewhere
            if (!bus || ids.size() < 2) break;
            CAudioBus* to = m->BusObject(Pick(rng, ids));
            if (bus->Outputs().empty() || to->Inputs().empty()) break;
            const LONG out = Pick(rng, std::vector<CAudioProcessor::CStreamInfo>(bus->Outputs())).streamId;
            const LONG in = Pick(rng, std::vector<CAudioProcessor::CStreamInfo>(to->Inputs())).streamId;
            m->Connect(any, out, to->GetBusId(), in);
            break;
        }
        case 6: {  // disconnect one stream of a bus
            if (!bus) break;
            const auto& list = std::uniform_int_distribution<int>(0, 1)(rng) ? bus->Inputs() : bus->Outputs();
            if (!list.empty()) m->DisconnectStream(any, Pick(rng, std::vector<CAudioProcessor::CStreamInfo>(list)).streamId);
            break;
        }
        case 7:
            if (bus) m->DestroyBus(any);
            break;
        case 8:
            if (bus) m->SetSolo(any, m->IsSoloed(any) != S_OK);
            break;
        case 9: {
            const LONG kind = std::uniform_int_distribution<LONG>(0, 2)(rng);
            LONG n = 0;
            m->GetBusCount(&n, kind);
            if (n) m->MoveBus(kind, std::uniform_int_distribution<LONG>(0, n - 1)(rng),
                              std::uniform_int_distribution<LONG>(0, n - 1)(rng));
            break;
        }
        case 10:
            m->PushConnections();
            break;
        case 11:
            m->PopConnections();
            break;
        case 12: {
            IAudioBus* s = nullptr;
            if (std::uniform_int_distribution<int>(0, 1)(rng)) m->EnsureSurroundBus(&s);
            else if (bus) m->SetBusSurround(any, bus->IsSurround() != S_OK);
            break;
        }
        case 13:
            if (bus) m->SetBusChannelCount(any, Pick(rng, std::vector<DWORD>{1, 2, 6}));
            break;
        case 14:
            if (bus && !bus->Inputs().empty() && bus->GetBusKind() != 1) {
                const LONG in = bus->Inputs().back().streamId;
                m->RemoveNodeInput(any, in);
            }
            break;
        default: {  // the graph survives a save and a load
            HRESULT hr = E_FAIL;
            const auto bytes = Save(*m, &hr);
            ASSERT_EQ(hr, S_OK) << "step " << step;
            Rig other(2);
            auto copy = other.Make();
            for (auto& t : source->streams) other.LastSource()->AddTrack(t.first);
            ASSERT_EQ(S_OK, Load(*copy, bytes)) << "step " << step << "\n" << m->Dump();
            ASSERT_EQ(CheckInvariants(*copy), "") << "step " << step;
            // What a load makes of a graph loads and saves to the same bytes.
            const auto settled = Save(*copy);
            Rig third(2);
            auto again = third.Make();
            for (auto& t : source->streams) third.LastSource()->AddTrack(t.first);
            ASSERT_EQ(S_OK, Load(*again, settled)) << "step " << step;
            ASSERT_EQ(again->Dump(), copy->Dump()) << "step " << step;
            ASSERT_EQ(Save(*again), settled) << "step " << step;
            break;
        }
        }
        ASSERT_EQ(CheckInvariants(*m), "") << "seed " << seed << " step " << step << " op " << op;
        ASSERT_EQ(CheckAcyclic(*m), "") << "seed " << seed << " step " << step << " op " << op;
    }
}

TEST(TopologyModel, RandomEditSequencesKeepTheInvariants) {
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        RunSequence(seed, 400);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace topotest
