#include "app/documents/BusCommands.h"

#include "commands/undo/UndoStep.h"

#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "app/documents/KeptGroups.h"
#include "audio/engine/EngineError.h"
#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/mixer/Mixer.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/project/ProjectTrackSource.h"
#include "audio/graph/topology/BusQueries.h"
#include "audio/graph/topology/BusRouting.h"
#include "audio/graph/topology/TopologyManager.h"
#include "audio/graph/topology/TopologyServices.h"
#include "platform/com/Persist.h"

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

}  // namespace

HRESULT AddProjectBusWithId(CTopologyManager* topology, LONG kind, LONG id, DWORD flags, BOOL route, IAudioBus** out) {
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

namespace {

class CCmdInsertBus final : public CUndoStep {
public:
    // idsBefore: the graph's node-id counter before the bus's id was taken from it.
    CCmdInsertBus(CFenwirthDoc* doc, CTopologyManager* topology, LONG kind, LONG id, LONG position, DWORD flags,
                  LONG idsBefore)
        : m_doc(doc), m_topology(topology), m_kind(kind), m_id(id), m_position(position), m_flags(flags),
          m_idsBefore(idsBefore) {
        // Undo and redo change the bus list: the views showing buses hear it as after the insertion.
        AddHint(21, -1, 0, nullptr);
    }

    HRESULT Apply() override {
        // A redo's bus joins the automation groups it had, under their ids.
        m_groups.Restore(m_doc);
        IAudioBus* surround = nullptr;
        const BOOL hadSurround = m_topology->GetSurroundBus(&surround) == S_OK;
        HRESULT hr = AddProjectBusWithId(m_topology, m_kind, m_id, m_flags, TRUE, nullptr);
        // The first surround bus makes the surround output it plays into: the step's own, taken
        // away with the bus.
        m_surroundMade = !hadSurround && SUCCEEDED(hr) && m_topology->GetSurroundBus(&surround) == S_OK && surround
                             ? surround->GetBusId()
                             : -1;
        if (FAILED(hr)) {
            m_groups.DropWaiting(m_doc);
            return hr;
        }
        LONG at = -1;
        if (m_position >= 0 && SUCCEEDED(m_topology->GetBusIndex(m_kind, m_id, &at)) && at != m_position) {
            LONG count = 0;
            m_topology->GetBusCount(&count, m_kind);
            hr = m_topology->MoveBus(m_kind, at, m_position < count ? m_position : count - 1);
            if (FAILED(hr)) {
                RemoveProjectBus(m_topology, m_id);
                if (m_surroundMade >= 0) m_topology->DestroyBus(m_surroundMade);
                m_groups.DropWaiting(m_doc);
                return hr;
            }
        }
        // The counter is saved with the project: undo and redo give it back as each left it.
        if (m_idsAfter < 0) m_idsAfter = m_topology->NextNodeId();
        else m_topology->SetNextNodeId(m_idsAfter);
        return S_OK;
    }
    HRESULT Revert() override {
        m_groups.Clear();
        m_groups.KeepAll(m_doc, m_topology->BusObject(m_id));
        if (m_surroundMade >= 0) m_groups.KeepAll(m_doc, m_topology->BusObject(m_surroundMade));
        HRESULT hr = RemoveProjectBus(m_topology, m_id);
        if (SUCCEEDED(hr) && m_surroundMade >= 0 && m_topology->BusObject(m_surroundMade))
            hr = m_topology->DestroyBus(m_surroundMade);
        if (SUCCEEDED(hr)) m_topology->SetNextNodeId(m_idsBefore);
        return hr;
    }

private:
    CFenwirthDoc* m_doc;
    CTopologyManager* m_topology;
    LONG m_kind, m_id, m_position;
    DWORD m_flags;
    LONG m_idsBefore, m_idsAfter = -1;
    LONG m_surroundMade = -1;
    CKeptGroups m_groups;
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


// The values of the automation groups of a node's streams (key -1 the input side, else an output's
// stream id), to give back after the groups are joined again: groups made anew start from the
// stream records, which hold the state of the last load or detach, not of now.
class CGroupValues {
public:
    void Capture(CAudioBus* bus, LONG key) {
        const BusConnectionList* list = bus->GetStreamConnections(key);
        if (!list) return;
        for (const auto& c : list->connections) {
            Value v;
            v.key = key;
            IBusParamGroup* group = nullptr;
            if (!c || FAILED(c->GetParameterAttributes(&v.type, &v.number)) || c->GetConnectionGroup(&group) != S_OK ||
                !group)
                continue;
            // A switch has no offset (S_FALSE).
            v.hasOffset = group->GetOffsetValue(&v.offset) == S_OK;
            if (SUCCEEDED(group->GetValue(&v.value))) {
                v.record = group->IsRecordEnabled() == S_OK ? TRUE : FALSE;
                m_values.push_back(v);
            }
            group->Release();
        }
    }
    void CaptureAll(CAudioBus* bus) {
        Capture(bus, -1);
        for (const auto& o : bus->Outputs()) Capture(bus, o.streamId);
    }
    // Into the groups the key's connections have now.
    void Restore(CAudioBus* bus, LONG key) const {
        const BusConnectionList* list = bus->GetStreamConnections(key);
        if (!list) return;
        for (const auto& c : list->connections) {
            GUID type{};
            DWORD number = 0;
            IBusParamGroup* group = nullptr;
            if (!c || FAILED(c->GetParameterAttributes(&type, &number)) || c->GetConnectionGroup(&group) != S_OK ||
                !group)
                continue;
            for (const Value& v : m_values)
                if (v.key == key && v.number == number && std::memcmp(&v.type, &type, sizeof type) == 0) {
                    double value = 0.0, offset = 0.0;
                    const bool hasOffset = group->GetOffsetValue(&offset) == S_OK;
                    const bool same = SUCCEEDED(group->GetValue(&value)) && value == v.value &&
                                      (!v.hasOffset || (hasOffset && offset == v.offset));
                    if (!same && v.hasOffset) group->NotifyEx(nullptr, v.value, v.offset);
                    else if (!same) group->Notify(nullptr, v.value, TRUE);
                    if ((group->IsRecordEnabled() == S_OK) != (v.record != FALSE)) group->EnableRecord(v.record);
                    break;
                }
            group->Release();
        }
    }
    void RestoreAll(CAudioBus* bus) const {
        Restore(bus, -1);
        for (const auto& o : bus->Outputs()) Restore(bus, o.streamId);
    }

private:
    struct Value {
        LONG key = -1;
        GUID type{};
        DWORD number = 0;
        double value = 0.0, offset = 0.0;
        bool hasOffset = false;
        BOOL record = FALSE;
    };
    std::vector<Value> m_values;
};

// An output of a node and the input it fed.
struct Fed {
    LONG stream = -1, peer = -1, peerStream = -1;
    LONG position = -1, innerId = -1;  // the input's place at a receiving bus
    BOOL enabled = TRUE;
    CAudioProcessor::CStreamInfo record;
};

// Each connected output of the node with the input it feeds, as it stands.
HRESULT CaptureFed(CTopologyManager* t, LONG node, std::vector<Fed>* fed) {
    CAudioBus* bus = t->BusObject(node);
    fed->clear();
    if (!bus) return EngineFail(E_INVALIDARG);
    for (const auto& o : bus->Outputs()) {
        Fed f;
        f.stream = o.streamId;
        if (t->GetConnection(node, o.streamId, &f.peer, &f.peerStream) != S_OK) continue;
        f.enabled = IsBusOutputEnabled(t, node, o.streamId) == S_OK;
        if (CAudioBus* peer = t->BusObject(f.peer)) {
            const HRESULT hr = peer->GetInputStreamIndex(f.peerStream, &f.position);
            if (FAILED(hr)) return hr;
            f.record = peer->Inputs()[size_t(f.position)];
            if (CAudioProcessor* inner = peer->Mixer()) inner->GetInputStreamId(f.position, &f.innerId);
        }
        fed->push_back(f);
    }
    return S_OK;
}

// The strips' main outputs and sends taken off before the strips leave the graph, and given back
// once they are in it again (made anew, playing to the default output): the same output and input
// ids at the same places, with the sends' records, levels, pans and switches; every bus's
// stream-id counters as before the strips left.
class CCmdKeepStripRouting final : public CUndoStep {
public:
    CCmdKeepStripRouting(CFenwirthDoc* doc, CTopologyManager* topology, IProjectTrackSource* tracks,
                         std::vector<LONG> strips, std::shared_ptr<CKeptGroups> kept)
        : m_doc(doc), m_topology(topology), m_tracks(tracks), m_ids(std::move(strips)), m_kept(std::move(kept)) {}

    HRESULT Apply() override {
        CTopologyManager* t = m_topology;
        if (!m_captured) {
            m_counters = CaptureStreamCounters(t);
            ITopologySource* source = t->GetAudioSource();
            if (source && source->Processor()) m_sourceNext = source->Processor()->NextStreamId();
            for (LONG id : m_ids) {
                CAudioBus* bus = t->BusObject(id);
                if (!bus) continue;
                Strip s;
                s.id = id;
                s.outputs = bus->Outputs();
                s.kind = bus->GetBusKind();
                HRESULT hr = t->GetBusIndex(s.kind, id, &s.position);
                if (SUCCEEDED(hr)) hr = CaptureFed(t, id, &s.fed);
                if (SUCCEEDED(hr) && m_tracks && m_tracks->GetTrackOutput(id, &s.sourceStream, &s.sourcePosition) != S_OK)
                    s.sourceStream = -1;
                if (FAILED(hr)) return hr;
                for (const auto& o : bus->Outputs()) s.values.Capture(bus, o.streamId);
                if (m_kept) m_kept->KeepAll(m_doc, bus);
                m_strips.push_back(std::move(s));
            }
            m_captured = true;
        }
        for (const Strip& s : m_strips) {
            HRESULT hr = TakeOff(s.id);
            if (FAILED(hr)) {
                (void)Revert();
                return hr;
            }
        }
        return S_OK;
    }

    HRESULT Revert() override {
        CTopologyManager* t = m_topology;
        HRESULT first = S_OK;
        for (const Strip& s : m_strips) {
            HRESULT hr = Give(s);
            if (FAILED(hr) && SUCCEEDED(first)) first = hr;
        }
        RestoreStreamCounters(t, m_counters);
        ITopologySource* source = t->GetAudioSource();
        if (source && source->Processor() && m_sourceNext >= 0) source->Processor()->SetNextStreamId(m_sourceNext);
        // The switches are not put back as they were at the delete: each connection made on the
        // way back switches its input as its source now runs, and a delete made while playing
        // may be undone once stopped. Stopped, the strips' streams are worked out as a stop
        // leaves them (a stream made anew has two channels and is on until a rebuild); playing,
        // the stop that ends the play does it.
        const BOOL playing = source && source->GetPlayState() != 0;
        if (SUCCEEDED(first) && !playing && !m_strips.empty()) {
            for (const Strip& s : m_strips) t->MarkTrackBusDirty(s.id);
            first = t->RebuildGraph(FALSE, FALSE, TRUE, FALSE);
            if (SUCCEEDED(first) && m_tracks) first = m_tracks->RefreshRoutes();
        }
        return first;
    }

private:
    struct Strip {
        LONG id = -1, kind = 0, position = -1;  // position: its place among its kind
        LONG sourceStream = -1, sourcePosition = -1;  // the track stream's output of the source
        CAudioProcessor::CStreamVector outputs;  // as they were, the main output first
        std::vector<Fed> fed;
        CGroupValues values;
    };

    // The sends, the last first, then the main output, each with the input it fed.
    HRESULT TakeOff(LONG id) {
        CTopologyManager* t = m_topology;
        HRESULT hr = RemoveStripSends(t, id);
        if (SUCCEEDED(hr) && t->BusObject(id)) hr = UnrouteStripOutput(t, id);
        return hr;
    }

    HRESULT Give(const Strip& s) {
        CTopologyManager* t = m_topology;
        CAudioBus* bus = t->BusObject(s.id);
        if (!bus) return E_UNEXPECTED;
        // What the strip plays to as it came back goes first.
        HRESULT hr = TakeOff(s.id);
        if (SUCCEEDED(hr)) hr = PlaceSourceStream(s);
        for (size_t k = 1; SUCCEEDED(hr) && k < s.outputs.size(); ++k) {
            hr = t->RestoreNodeOutput(s.id, s.outputs[k].streamId, LONG(k));
            LONG at = -1;
            if (SUCCEEDED(hr) && SUCCEEDED(bus->GetOutputStreamIndex(s.outputs[k].streamId, &at)))
                bus->Outputs()[size_t(at)].params = s.outputs[k].params;
        }
        if (SUCCEEDED(hr) && s.outputs.size() > 1 && bus->IsAutomationConnected()) hr = t->RebindAutomation(s.id, TRUE);
        for (const Fed& f : s.fed) {
            if (FAILED(hr)) break;
            LONG at = -1;
            if (FAILED(hr = bus->GetOutputStreamIndex(f.stream, &at))) break;
            if (t->BusObject(f.peer)) {
                hr = RestoreBusInput(t, f.peer, f.peerStream, f.position, f.innerId, f.record, s.id, f.stream);
                CAudioBus* peer = t->BusObject(f.peer);
                if (SUCCEEDED(hr) && peer && peer->IsAutomationConnected()) hr = t->RebindAutomation(f.peer, TRUE);
            } else {
                hr = t->Connect(s.id, f.stream, f.peer, f.peerStream);
            }
            if (SUCCEEDED(hr) && at > 0) {
                hr = t->SetOutputPreFader(s.id, at, s.outputs[size_t(at)].preFader);
                if (SUCCEEDED(hr)) hr = t->SetOutputSendPanLinked(s.id, at, s.outputs[size_t(at)].sendPanLinked);
            }
            // A connection switches the output on.
            if (SUCCEEDED(hr) && (bus->IsOutputStreamEnabled(at) == S_OK) != (f.enabled != FALSE))
                hr = t->EnableNodeOutput(s.id, at, f.enabled);
        }
        for (const auto& o : s.outputs)
            if (SUCCEEDED(hr)) s.values.Restore(bus, o.streamId);
        // A strip made anew comes last among its kind.
        LONG at = -1;
        if (SUCCEEDED(hr) && SUCCEEDED(hr = t->GetBusIndex(s.kind, s.id, &at)) && at != s.position)
            hr = t->MoveBus(s.kind, at, s.position);
        return hr;
    }

    // The track's stream back on the source output it had.
    HRESULT PlaceSourceStream(const Strip& s) {
        CTopologyManager* t = m_topology;
        ITopologySource* source = t->GetAudioSource();
        LONG now = -1, at = -1;
        if (!m_tracks || !source || s.sourceStream < 0 || s.sourcePosition < 0 ||
            m_tracks->GetTrackOutput(s.id, &now, &at) != S_OK || (now == s.sourceStream && at == s.sourcePosition))
            return S_OK;
        const LONG node = source->GetNodeId();
        LONG peer = -1, input = -1;
        if (FAILED(t->GetConnection(node, now, &peer, &input)) || peer != s.id) return S_OK;
        CAudioProcessor* processor = source->Processor();
        // The switch it came back with, as the source now runs.
        const BOOL enabled = processor && processor->IsOutputStreamEnabled(at) == S_OK;
        HRESULT hr = t->DisconnectStream(node, now);
        if (SUCCEEDED(hr)) {
            const HRESULT placed = m_tracks->PlaceTrackOutput(s.id, s.sourceStream, s.sourcePosition);
            const LONG stream = SUCCEEDED(placed) ? s.sourceStream : now;
            hr = t->Connect(node, stream, s.id, input);
            if (SUCCEEDED(hr) && SUCCEEDED(processor->GetOutputStreamIndex(stream, &at)) &&
                (processor->IsOutputStreamEnabled(at) == S_OK) != (enabled != FALSE))
                hr = t->EnableNodeOutput(node, at, enabled);
        }
        if (SUCCEEDED(hr)) hr = m_tracks->RefreshRoutes();
        return hr;
    }

    CFenwirthDoc* m_doc;
    CTopologyManager* m_topology;
    IProjectTrackSource* m_tracks;
    std::vector<LONG> m_ids;
    std::shared_ptr<CKeptGroups> m_kept;
    std::vector<Strip> m_strips;
    LONG m_sourceNext = -1;
    BusStreamCounters m_counters;
    bool m_captured = false;
};

// Filed after the step that takes the nodes out: undone first, so the groups wait for the nodes'
// connections when they come back; redone last, when the nodes are gone again, so a group no
// connection joined (a view that did not come back) leaves with them.
class CCmdRejoinGroups final : public CUndoStep {
public:
    CCmdRejoinGroups(CFenwirthDoc* doc, std::shared_ptr<CKeptGroups> kept) : m_doc(doc), m_kept(std::move(kept)) {}

    // The switches are the removal's own: a redo made once a play has stopped works them out
    // for the stopped graph, not as they were while it played.
    HRESULT Apply() override {
        m_kept->DropWaiting(m_doc);
        return S_OK;
    }
    HRESULT Revert() override {
        m_kept->Restore(m_doc);
        return S_OK;
    }

private:
    CFenwirthDoc* m_doc;
    std::shared_ptr<CKeptGroups> m_kept;
};

// A bus deleted with what pointed at it (RemoveProjectBus). Its undo gives it back as it saved:
// the same id, place among its kind, streams, effects and settings; what played into it plays into
// it again through the same inputs, its sends come back on their sources at their places, and the
// buses it fed take their inputs back at their places under their ids; the stream-id counters of
// every bus are put back, so the project saves as before the delete.
class CCmdDeleteBus final : public CUndoStep {
public:
    CCmdDeleteBus(CFenwirthDoc* doc, CTopologyManager* topology, LONG id, const CKeptGroups* kept)
        : m_doc(doc), m_topology(topology), m_id(id) {
        AddHint(21, -1, 0, nullptr);
        if (kept) m_groups = *kept;
        m_seeded = kept != nullptr;
    }

    HRESULT Apply() override {
        HRESULT hr = Capture();
        if (FAILED(hr)) return hr;
        hr = RemoveProjectBus(m_topology, m_id);
        // A removal that stopped part-way is taken back: the bus stays whole or goes whole.
        if (FAILED(hr)) (void)Revert();
        return hr;
    }
    // The bus and the sends into it join the automation groups they had, under their ids.
    HRESULT Revert() override {
        m_groups.Restore(m_doc);
        const HRESULT hr = Rebuild();
        if (FAILED(hr)) m_groups.DropWaiting(m_doc);
        return hr;
    }

private:
    HRESULT Rebuild() {
        if (!m_snapshot) return E_UNEXPECTED;
        CTopologyManager* t = m_topology;
        HRESULT hr = S_OK;
        CAudioBus* bus = t->BusObject(m_id);
        if (!bus) {
            IAudioBus* face = nullptr;
            hr = t->CreateBus(m_kind, m_id, m_surround ? 2 : 0, &face);
            bus = SUCCEEDED(hr) ? t->BusObject(m_id) : nullptr;
            if (!bus) return FAILED(hr) ? hr : E_FAIL;
            LARGE_INTEGER zero = {};
            hr = m_snapshot->Seek(zero, STREAM_SEEK_SET, nullptr);
            if (SUCCEEDED(hr)) hr = bus->GetPersistObject()->Load(m_snapshot);
            if (FAILED(hr)) {
                t->DestroyBus(m_id);
                return hr;
            }
        }
        LONG at = -1;
        if (SUCCEEDED(t->GetBusIndex(m_kind, m_id, &at)) && at != m_position) hr = t->MoveBus(m_kind, at, m_position);
        // The buses it fed, each input back at its place.
        for (const Fed& f : m_fed) {
            if (FAILED(hr)) break;
            hr = RestoreBusInput(t, f.peer, f.peerStream, f.position, f.innerId, f.record, m_id, f.stream);
        }
        // What played into it.
        for (const Feeder& f : m_feeders) {
            if (FAILED(hr)) break;
            CAudioBus* source = t->BusObject(f.source);
            if (!source) continue;
            LONG position = -1;
            if (f.position == 0) {
                LONG peer = -1, peerStream = -1;
                if (SUCCEEDED(t->GetConnection(f.source, f.stream, &peer, &peerStream)) && peer != m_id) {
                    hr = t->DisconnectStream(f.source, f.stream);
                    if (SUCCEEDED(hr) && t->BusObject(peer)) hr = t->RemoveNodeInput(peer, peerStream);
                }
            } else if (FAILED(source->GetOutputStreamIndex(f.stream, &position))) {
                hr = t->RestoreNodeOutput(f.source, f.stream, f.position);
                if (SUCCEEDED(hr) && SUCCEEDED(source->GetOutputStreamIndex(f.stream, &position)))
                    source->Outputs()[size_t(position)].params = f.record.params;
                if (SUCCEEDED(hr) && source->IsAutomationConnected()) hr = t->RebindAutomation(f.source, TRUE);
            }
            if (SUCCEEDED(hr)) hr = t->Connect(f.source, f.stream, m_id, f.input);
            if (SUCCEEDED(hr) && f.position > 0) {
                hr = t->SetOutputPreFader(f.source, f.position, f.record.preFader);
                if (SUCCEEDED(hr)) hr = t->SetOutputSendPanLinked(f.source, f.position, f.record.sendPanLinked);
                if (SUCCEEDED(hr)) f.values.Restore(source, f.stream);
            }
            // Both ends' switches as they were (a connection switches them on).
            LONG outAt = -1, inAt = -1;
            if (SUCCEEDED(hr) && SUCCEEDED(source->GetOutputStreamIndex(f.stream, &outAt)) &&
                (source->IsOutputStreamEnabled(outAt) == S_OK) != (f.enabled != FALSE))
                hr = t->EnableNodeOutput(f.source, outAt, f.enabled);
            if (SUCCEEDED(hr) && SUCCEEDED(bus->GetInputStreamIndex(f.input, &inAt)) &&
                (bus->IsInputStreamEnabled(inAt) == S_OK) != (f.inputEnabled != FALSE))
                hr = t->EnableNodeInput(m_id, inAt, f.inputEnabled);
        }
        if (SUCCEEDED(hr) && m_automation) hr = t->RebindAutomation(m_id, TRUE);
        if (SUCCEEDED(hr)) m_values.RestoreAll(bus);
        for (const Fed& f : m_fed) {
            LONG outAt = -1;
            if (SUCCEEDED(hr) && SUCCEEDED(bus->GetOutputStreamIndex(f.stream, &outAt)) &&
                (bus->IsOutputStreamEnabled(outAt) == S_OK) != (f.enabled != FALSE))
                hr = t->EnableNodeOutput(m_id, outAt, f.enabled);
        }
        if (SUCCEEDED(hr) && m_soloed) hr = t->SetSolo(m_id, TRUE);
        if (SUCCEEDED(hr) && m_remembered) hr = t->SetRememberedBusId(m_id);
        RestoreStreamCounters(t, m_counters);
        if (SUCCEEDED(hr)) hr = t->PropagateDownstream(bus, nullptr);
        if (SUCCEEDED(hr)) hr = t->UpdateHardwareInputs();
        return hr;
    }

    // Everything the removal changes, read from the graph as it stands.
    HRESULT Capture() {
        CTopologyManager* t = m_topology;
        CAudioBus* bus = t->BusObject(m_id);
        if (!bus) return EngineFail(E_INVALIDARG);
        m_kind = bus->GetBusKind();
        HRESULT hr = t->GetBusIndex(m_kind, m_id, &m_position);
        if (FAILED(hr)) return hr;
        m_surround = bus->IsSurround() == S_OK;
        m_automation = bus->IsAutomationConnected();
        m_soloed = t->IsSoloed(m_id) == S_OK;
        LONG remembered = -1;
        m_remembered = t->GetRememberedBusId(&remembered) == S_OK && remembered == m_id;
        m_values = CGroupValues();
        m_values.CaptureAll(bus);
        m_counters = CaptureStreamCounters(t);
        if (FAILED(hr = CaptureFed(t, m_id, &m_fed))) return hr;
        m_feeders.clear();
        for (const auto& [id, b] : t->Graph().buses) {
            if (id == m_id) continue;
            for (size_t k = 0; k < b->Outputs().size(); ++k) {
                Feeder f;
                f.source = id;
                f.stream = b->Outputs()[k].streamId;
                LONG peer = -1;
                if (t->GetConnection(id, f.stream, &peer, &f.input) != S_OK || peer != m_id) continue;
                f.position = LONG(k);
                f.record = b->Outputs()[k];
                f.enabled = IsBusOutputEnabled(t, id, f.stream) == S_OK;
                LONG inAt = -1;
                f.inputEnabled = SUCCEEDED(bus->GetInputStreamIndex(f.input, &inAt)) && bus->IsInputStreamEnabled(inAt) == S_OK;
                if (k > 0) f.values.Capture(b.get(), f.stream);
                m_feeders.push_back(f);
            }
        }
        // The first run adds to the groups kept before the views let go of the bus.
        if (!m_seeded) m_groups.Clear();
        m_seeded = false;
        m_groups.KeepAll(m_doc, bus);
        for (const Feeder& f : m_feeders)
            if (f.position > 0) m_groups.Keep(m_doc, t->BusObject(f.source), f.stream);
        if (m_snapshot) m_snapshot->Release();
        m_snapshot = nullptr;
        if (FAILED(hr = CreateStreamOnHGlobal(nullptr, TRUE, &m_snapshot))) return hr;
        return bus->GetPersistObject()->Save(m_snapshot, FALSE);
    }

public:
    ~CCmdDeleteBus() override {
        if (m_snapshot) m_snapshot->Release();
    }

private:
    // An output of another node that played into the bus (position 0: its main output).
    struct Feeder {
        LONG source = -1, stream = -1, input = -1, position = -1;
        BOOL enabled = TRUE, inputEnabled = TRUE;
        CAudioProcessor::CStreamInfo record;
        CGroupValues values;
    };

    CFenwirthDoc* m_doc;
    CTopologyManager* m_topology;
    LONG m_id;
    LONG m_kind = 0, m_position = 0;
    BOOL m_surround = FALSE, m_automation = FALSE, m_soloed = FALSE, m_remembered = FALSE;
    IStream* m_snapshot = nullptr;
    CGroupValues m_values;
    BusStreamCounters m_counters;
    std::vector<Fed> m_fed;
    std::vector<Feeder> m_feeders;
    CKeptGroups m_groups;
    bool m_seeded = false;
};

}  // namespace

std::unique_ptr<CUndoAction> CreateCmdDeleteBus(CFenwirthDoc* doc, CTopologyManager* topology, LONG busId,
                                                HRESULT* result, const CKeptGroups* kept) {
    HRESULT ignored = S_OK;
    if (!result) result = &ignored;
    if (!topology) {
        *result = E_POINTER;
        return nullptr;
    }
    auto command = std::make_unique<CCmdDeleteBus>(doc, topology, busId, kept);
    if (FAILED(*result = command->Do())) return nullptr;
    return command;
}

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
    // The input the output plays into, kept to be given back when the new route is refused (a
    // loop, a full bus): a failed route leaves the output where it played.
    const bool plugged = hr == S_OK;
    CAudioBus* from = plugged ? topology->BusObject(peer) : nullptr;
    LONG position = -1, inner = -1;
    CAudioProcessor::CStreamInfo record;
    if (from && SUCCEEDED(from->GetInputStreamIndex(peerStream, &position)) && position >= 0) {
        record = from->Inputs()[size_t(position)];
        if (CAudioProcessor* mixer = from->Mixer()) mixer->GetInputStreamId(position, &inner);
    } else {
        position = -1;
    }
    if (plugged && FAILED(hr = Unplug(topology, sourceId, out))) return hr;
    LONG input = 0;
    hr = topology->AddNodeInput(destinationId, &input);
    if (SUCCEEDED(hr)) {
        hr = topology->Connect(sourceId, out, destinationId, input);
        if (FAILED(hr)) topology->RemoveNodeInput(destinationId, input);
    }
    if (FAILED(hr) && position >= 0) (void)RestoreBusInput(topology, peer, peerStream, position, inner, record, sourceId, out);
    return hr;
}

HRESULT RemoveStripSends(CTopologyManager* topology, LONG sourceId) {
    if (!topology) return E_POINTER;
    CAudioBus* bus = topology->BusObject(sourceId);
    while (bus && bus->Outputs().size() > 1) {
        const HRESULT hr = RemoveBusOutput(topology, sourceId, bus->Outputs().back().streamId);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

std::unique_ptr<CUndoAction> CreateCmdKeepStripRouting(CFenwirthDoc* doc, CTopologyManager* topology,
                                                       IProjectTrackSource* tracks, std::vector<LONG> strips,
                                                       HRESULT* result, std::shared_ptr<CKeptGroups> kept) {
    HRESULT ignored = S_OK;
    if (!result) result = &ignored;
    if (!topology) {
        *result = E_POINTER;
        return nullptr;
    }
    auto command = std::unique_ptr<CCmdKeepStripRouting>(
        new (std::nothrow) CCmdKeepStripRouting(doc, topology, tracks, std::move(strips), std::move(kept)));
    if (!command) {
        *result = E_OUTOFMEMORY;
        return nullptr;
    }
    if (FAILED(*result = command->Do())) return nullptr;
    return command;
}

std::unique_ptr<CUndoAction> CreateCmdRejoinGroups(CFenwirthDoc* doc, std::shared_ptr<CKeptGroups> kept) {
    if (!kept) return nullptr;
    auto command = std::unique_ptr<CCmdRejoinGroups>(new (std::nothrow) CCmdRejoinGroups(doc, std::move(kept)));
    if (command && FAILED(command->Do())) return nullptr;
    return command;
}

BusStreamCounters CaptureStreamCounters(CTopologyManager* topology) {
    BusStreamCounters counters;
    if (topology)
        for (const auto& [id, b] : topology->Graph().buses)
            counters[id] = {b->NextStreamId(), b->Mixer() ? b->Mixer()->NextStreamId() : 0};
    return counters;
}

void RestoreStreamCounters(CTopologyManager* topology, const BusStreamCounters& counters) {
    if (!topology) return;
    for (const auto& [id, next] : counters)
        if (CAudioBus* b = topology->BusObject(id)) {
            b->SetNextStreamId(next.first);
            if (CAudioProcessor* inner = b->Mixer()) inner->SetNextStreamId(next.second);
        }
}

HRESULT RestoreBusInput(CTopologyManager* topology, LONG busId, LONG stream, LONG position, LONG innerId,
                        const CAudioProcessor::CStreamInfo& record, LONG sourceId, LONG sourceStream) {
    if (!topology) return E_POINTER;
    CAudioBus* bus = topology->BusObject(busId);
    LONG at = -1;
    HRESULT hr = S_OK;
    if (bus && FAILED(bus->GetInputStreamIndex(stream, &at))) {
        hr = bus->InsertInputStreamWithId(stream, position, innerId);
        if (SUCCEEDED(hr) && SUCCEEDED(bus->GetInputStreamIndex(stream, &at))) {
            auto& now = bus->Inputs()[size_t(at)];
            now.params = record.params;
            now.sendPanLinked = record.sendPanLinked;
            now.optionWord3 = record.optionWord3;
            now.optionWord4 = record.optionWord4;
        }
    }
    // The connection switches the input as its source now runs: the switch recorded when it was
    // unplugged may be one of a play since stopped.
    if (SUCCEEDED(hr)) hr = topology->Connect(sourceId, sourceStream, busId, stream);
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
    hr = AddProjectBusWithId(topology, kind, fresh, flags, route, bus);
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

std::unique_ptr<CUndoAction> CreateCmdInsertBus(CFenwirthDoc* doc, CTopologyManager* topology, LONG kind, LONG position,
                                                DWORD flags, LONG* busId, HRESULT* result) {
    HRESULT ignored = S_OK;
    if (!result) result = &ignored;
    LONG id = -1;
    if (!topology || !busId) {
        *result = E_POINTER;
        return nullptr;
    }
    const LONG idsBefore = topology->NextNodeId();
    if (FAILED(*result = topology->AllocNodeId(&id, TRUE))) return nullptr;
    auto command = std::make_unique<CCmdInsertBus>(doc, topology, kind, id, position, flags, idsBefore);
    if (FAILED(*result = command->Do())) {
        topology->SetNextNodeId(idsBefore);
        return nullptr;
    }
    *busId = id;
    return command;
}
