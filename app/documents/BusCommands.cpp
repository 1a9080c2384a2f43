#include "app/documents/BusCommands.h"

#include "commands/undo/UndoStep.h"

#include <vector>

#include "audio/engine/EngineError.h"
#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/TopologyManager.h"

namespace {

// The main output stream of a node and the (node, input) it feeds; S_FALSE when it feeds nothing.
HRESULT MainTarget(CTopologyManager* topology, LONG nodeId, LONG* out, LONG* peer, LONG* peerStream) {
    CAudioBus* bus = topology->BusObject(nodeId);
    if (!bus || bus->Outputs().empty()) return E_INVALIDARG;
    *out = bus->Outputs()[0].streamId;
    *peer = -1;
    *peerStream = -1;
    return SUCCEEDED(topology->GetConnection(nodeId, *out, peer, peerStream)) ? S_OK : S_FALSE;
}

// The bus's output and the input of a bus it fed let go; inputs of the hardware renderer stay,
// as they are its ports.
HRESULT Unplug(CTopologyManager* topology, LONG nodeId, LONG stream) {
    LONG peer = -1, peerStream = -1;
    if (FAILED(topology->GetConnection(nodeId, stream, &peer, &peerStream))) return S_OK;
    HRESULT hr = topology->DisconnectStream(nodeId, stream);
    if (FAILED(hr)) return hr;
    if (topology->BusObject(peer)) hr = topology->RemoveNodeInput(peer, peerStream);
    return hr;
}

HRESULT AddBusWithId(CTopologyManager* topology, LONG kind, LONG id, DWORD flags, BOOL route, IAudioBus** out) {
    // Flag 1 connects the new bus's automation (the graph refuses it without an automation
    // document, before anything is made), so its volume, pan and sends can carry envelopes.
    IAudioBus* bus = nullptr;
    HRESULT hr = topology->CreateBus(kind, id, flags & 3, &bus);
    if (FAILED(hr)) return hr;
    if (kind == kPlainBusKind) {
        LONG target = -1;
        if (route) topology->GetRememberedBusId(&target);
        if (target < 0 || !topology->BusObject(target)) target = DefaultOutputBus(topology);
        if (flags & 2) {
            IAudioBus* surround = nullptr;
            hr = topology->EnsureSurroundBus(&surround);
            if (SUCCEEDED(hr)) target = surround->GetBusId();
        }
        if (SUCCEEDED(hr) && target >= 0) hr = RouteStripOutput(topology, id, target);
        if (FAILED(hr)) {
            RemoveProjectBus(topology, id);
            return EngineFail(hr);
        }
    }
    if (out) *out = bus;
    return S_OK;
}

class CCmdInsertBus final : public CUndoStep {
public:
    // idsBefore: the graph's node-id counter before the bus's id was taken from it.
    CCmdInsertBus(CTopologyManager* topology, LONG kind, LONG id, LONG position, DWORD flags, LONG idsBefore)
        : m_topology(topology), m_kind(kind), m_id(id), m_position(position), m_flags(flags), m_idsBefore(idsBefore) {
        // Undo and redo change the bus list: the views showing buses hear it as after the insertion.
        AddHint(21, -1, 0, nullptr);
    }

    HRESULT Apply() override {
        HRESULT hr = AddBusWithId(m_topology, m_kind, m_id, m_flags, TRUE, nullptr);
        if (FAILED(hr)) return hr;
        LONG at = -1;
        if (m_position >= 0 && SUCCEEDED(m_topology->GetBusIndex(m_kind, m_id, &at)) && at != m_position) {
            LONG count = 0;
            m_topology->GetBusCount(&count, m_kind);
            hr = m_topology->MoveBus(m_kind, at, m_position < count ? m_position : count - 1);
            if (FAILED(hr)) {
                RemoveProjectBus(m_topology, m_id);
                return hr;
            }
        }
        // The counter is saved with the project: undo and redo give it back as each left it.
        if (m_idsAfter < 0) m_idsAfter = m_topology->NextNodeId();
        else m_topology->SetNextNodeId(m_idsAfter);
        return S_OK;
    }
    HRESULT Revert() override {
        const HRESULT hr = RemoveProjectBus(m_topology, m_id);
        if (SUCCEEDED(hr)) m_topology->SetNextNodeId(m_idsBefore);
        return hr;
    }

private:
    CTopologyManager* m_topology;
    LONG m_kind, m_id, m_position;
    DWORD m_flags;
    LONG m_idsBefore, m_idsAfter = -1;
};

// A bus moved among the buses of its kind; the views hear the bus list change after each step.
class CCmdMoveBus final : public CUndoStep {
public:
    CCmdMoveBus(CTopologyManager* topology, LONG kind, LONG from, LONG to)
        : m_topology(topology), m_kind(kind), m_from(from), m_to(to) {
        AddHint(21, -1, 0, nullptr);
    }
    HRESULT Apply() override { return m_topology->MoveBus(m_kind, m_from, m_to); }
    HRESULT Revert() override { return m_topology->MoveBus(m_kind, m_to, m_from); }

private:
    CTopologyManager* m_topology;
    LONG m_kind, m_from, m_to;
};

}  // namespace

std::unique_ptr<CUndoAction> CreateCmdMoveBus(CTopologyManager* topology, LONG kind, LONG from, LONG to,
                                              HRESULT* result) {
    HRESULT ignored = S_OK;
    if (!result) result = &ignored;
    if (!topology) {
        *result = E_POINTER;
        return nullptr;
    }
    auto command = std::make_unique<CCmdMoveBus>(topology, kind, from, to);
    if (FAILED(*result = command->Do())) return nullptr;
    return command;
}

LONG DefaultOutputBus(CTopologyManager* topology) { return topology ? MainOutputBusOf(*topology) : -1; }

HRESULT RouteStripOutput(CTopologyManager* topology, LONG sourceId, LONG destinationId) {
    if (!topology) return E_POINTER;
    if (!topology->BusObject(destinationId)) return EngineFail(E_INVALIDARG);
    LONG out = 0, peer = -1, peerStream = -1;
    HRESULT hr = MainTarget(topology, sourceId, &out, &peer, &peerStream);
    if (FAILED(hr)) return EngineFail(hr);
    if (hr == S_OK && peer == destinationId) return S_OK;
    if (hr == S_OK && FAILED(hr = Unplug(topology, sourceId, out))) return hr;
    LONG input = 0;
    hr = topology->AddNodeInput(destinationId, &input);
    if (FAILED(hr)) return hr;
    hr = topology->Connect(sourceId, out, destinationId, input);
    if (FAILED(hr)) topology->RemoveNodeInput(destinationId, input);
    return hr;
}

LONG StripOutputTarget(CTopologyManager* topology, LONG sourceId) {
    LONG out = 0, peer = -1, peerStream = -1;
    const HRESULT hr = topology ? MainTarget(topology, sourceId, &out, &peer, &peerStream) : E_POINTER;
    return FAILED(hr) ? -2 : hr == S_OK ? peer : -1;
}

HRESULT UnrouteStripOutput(CTopologyManager* topology, LONG sourceId) {
    LONG out = 0, peer = -1, peerStream = -1;
    HRESULT hr = topology ? MainTarget(topology, sourceId, &out, &peer, &peerStream) : E_POINTER;
    if (FAILED(hr)) return EngineFail(hr);
    return hr == S_OK ? Unplug(topology, sourceId, out) : S_OK;
}

HRESULT AddProjectBus(CTopologyManager* topology, LONG kind, DWORD flags, BOOL route, LONG* id, IAudioBus** bus) {
    if (!topology || !id) return E_INVALIDARG;
    LONG fresh = -1;
    HRESULT hr = topology->AllocNodeId(&fresh, TRUE);
    if (FAILED(hr)) return hr;
    hr = AddBusWithId(topology, kind, fresh, flags, route, bus);
    if (SUCCEEDED(hr)) *id = fresh;
    return hr;
}

HRESULT RemoveProjectBus(CTopologyManager* topology, LONG busId) {
    if (!topology) return E_POINTER;
    CAudioBus* removed = topology->BusObject(busId);
    if (!removed) return EngineFail(E_INVALIDARG);
    LONG designated = -1;
    if (topology->GetRememberedBusId(&designated) == S_OK && designated == busId) {
        topology->SetRememberedBusId(-1);
        designated = -1;
    }
    // Tracks and buses (in id order) whose main output or sends go into the bus.
    std::vector<LONG> sources;
    for (const auto& [id, bus] : topology->Graph().buses)
        if (id != busId && bus->GetBusKind() != kMainBusKind) sources.push_back(id);
    HRESULT hr = S_OK;
    for (LONG source : sources) {
        CAudioBus* bus = topology->BusObject(source);
        if (!bus) continue;
        std::vector<LONG> outputs;
        for (const auto& stream : bus->Outputs()) outputs.push_back(stream.streamId);
        for (size_t k = 0; k < outputs.size(); ++k) {
            LONG peer = -1, peerStream = -1;
            if (FAILED(topology->GetConnection(source, outputs[k], &peer, &peerStream)) || peer != busId) continue;
            if (k == 0) {
                LONG target = designated >= 0 && designated != source ? designated : DefaultOutputBus(topology);
                if (FAILED(hr = Unplug(topology, source, outputs[k]))) return hr;
                if (target >= 0 && FAILED(hr = RouteStripOutput(topology, source, target))) return hr;
            } else {
                if (FAILED(hr = Unplug(topology, source, outputs[k]))) return hr;
                // The graph removes only a send that has its automation connections: a send of a
                // source made without automation stays, plugged into nothing.
                (void)topology->RemoveNodeOutput(source, outputs[k]);
            }
        }
    }
    std::vector<LONG> own;
    for (const auto& stream : removed->Outputs()) own.push_back(stream.streamId);
    for (LONG stream : own)
        if (FAILED(hr = Unplug(topology, busId, stream))) return hr;
    return topology->DestroyBus(busId);
}

std::unique_ptr<CUndoAction> CreateCmdInsertBus(CTopologyManager* topology, LONG kind, LONG position, DWORD flags,
                                                LONG* busId, HRESULT* result) {
    HRESULT ignored = S_OK;
    if (!result) result = &ignored;
    LONG id = -1;
    if (!topology || !busId) {
        *result = E_POINTER;
        return nullptr;
    }
    const LONG idsBefore = topology->NextNodeId();
    if (FAILED(*result = topology->AllocNodeId(&id, TRUE))) return nullptr;
    auto command = std::make_unique<CCmdInsertBus>(topology, kind, id, position, flags, idsBefore);
    if (FAILED(*result = command->Do())) {
        topology->SetNextNodeId(idsBefore);
        return nullptr;
    }
    *busId = id;
    return command;
}
