/*
 * Answers the questions a finishing load and an older song's audio chunks put to the audio engine.
 * CProgramLoadFinishing goes from the project's audio document to its engine document, then to the
 * project graph and its buses, and answers E_NOTIMPL where a needed link of that chain is missing.
 * CProgramLegacyAudioReaders stores offsets and engine pairs, sends the resync to the audio bridge
 * and passes the other calls to the shared absent readers. The pairs it stores are the ones the
 * legacy mixer upgrade reads back later, so they must be stored before that upgrade runs.
 */
#include "app/documents/LoadFinishingParts.h"

#include <atomic>
#include <new>
#include <vector>

#include "app/ProjectAudioBridge.h"
#include "app/ProjectEngineObjects.h"
#include "app/documents/BusCommands.h"
#include "audio/engine/AudDocument.h"
#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/bus/HwRenderer.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/LegacyBuses.h"
#include "foundation/DebugLog.h"
#include "model/AudEvent.h"
#include "model/AutomationReparent.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "surfaces/TrackParamConnection.h"

namespace {

// These flags belong to the process, not to a project: once one project has caused a message,
// another project in the same run does not repeat it.
std::atomic<bool> g_segmentsLogged{false};
std::atomic<bool> g_automationLogged{false};
std::atomic<bool> g_pairsCutLogged{false};
constexpr size_t kMaxLegacyPairs = 65536;

}  // namespace

CProjectAudioBridge* ProgramAudioBridge(CSeq* project) {
    return project ? dynamic_cast<CProjectAudioBridge*>(project->GetAudioBridge()) : nullptr;
}

CProjectGraph* CProgramLoadFinishing::Graph(CSeq* project) const {
    CAudDocument* engine = m_engineDocument && project ? m_engineDocument(project->GetAudioDocument()) : nullptr;
    // A document that outlived its engine counts as having no graph, so callers need only the one
    // null test. A null project also ends here, which is why callers may use project freely once
    // they hold a graph.
    return engine && !engine->IsEngineGone() ? dynamic_cast<CProjectGraph*>(engine->GetGraph()) : nullptr;
}

HRESULT CProgramLoadFinishing::GetDocumentTracks(CSeq* project, std::vector<LoadFinishTrack>* tracks) {
    if (!tracks) return E_POINTER;
    tracks->clear();
    CAudDocument* engine = m_engineDocument && project ? m_engineDocument(project->GetAudioDocument()) : nullptr;
    if (!engine || engine->IsEngineGone()) return E_NOTIMPL;
    auto* graph = dynamic_cast<CProjectGraph*>(engine->GetGraph());
    HRESULT hr = S_OK;
    engine->ForEachTrack([&](const CAudDocTrack& t) {
        // The callback has no return value to end the walk with, so after a failure the remaining
        // tracks are passed over here.
        if (FAILED(hr)) return;
        LoadFinishTrack item;
        item.trackId = t.GetId();
        // A track without a bus, or a document without a graph, is still listed, only with no
        // sends.
        CAudioBus* bus = graph ? graph->Manager().BusObject(t.GetId()) : nullptr;
        DWORD outputs = 0;
        if (bus && SUCCEEDED(bus->GetOutputStreamCount(&outputs)))
            for (DWORD s = 1; s < outputs; ++s) {
                LONG stream = -1;
                // An unreadable stream keeps its place as -1, so that sendStreams[n] still
                // describes output n + 1. With outputs 0 to 3 and output 2 unreadable, the list is
                // {id of 1, -1, id of 3}.
                if (FAILED(bus->GetOutputStreamId(LONG(s), &stream))) stream = -1;
                item.sendStreams.push_back(stream);
            }
        try {
            tracks->push_back(std::move(item));
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
        }
    });
    // A returned failure comes with an empty list, not with the tracks gathered up to then.
    if (FAILED(hr)) {
        tracks->clear();
        return hr;
    }
    LogAbsentOnce(g_segmentsLogged, g_audioEngineLog,
                  "load finishing: the engine keeps no segment formats; clip formats are not checked");
    return S_OK;
}

HRESULT CProgramLoadFinishing::SortTrackClips(CSeq* project, LONG trackId) {
    CProjectAudioBridge* bridge = ProgramAudioBridge(project);
    if (!bridge) return E_NOTIMPL;
    bridge->RebuildTrack(trackId);
    return S_OK;
}

HRESULT CProgramLoadFinishing::GetAutomationDocument(CSeq* project, IUnknown** document) {
    if (!document) return E_POINTER;
    *document = nullptr;
    CAudDocument* engine = m_engineDocument && project ? m_engineDocument(project->GetAudioDocument()) : nullptr;
    if (!engine || engine->IsEngineGone()) {
        LogAbsentOnce(g_automationLogged, g_audioEngineLog,
                      "load finishing: no engine document; an older file's automation stays at track positions");
        return E_NOTIMPL;
    }
    IAutomationDoc* doc = nullptr;
    const HRESULT hr = project->GetAudioDocumentItem(&doc);
    // Success without an item becomes E_NOINTERFACE, so S_OK from this method means that document
    // is set.
    if (FAILED(hr) || !doc) return FAILED(hr) ? hr : E_NOINTERFACE;
    *document = doc;
    return S_OK;
}

// A track connection that only holds a group's place while the group has none of its own; the
// re-binding gives it each group's attributes in turn.
HRESULT CProgramLoadFinishing::CreateHoldingConnection(CSeq*, IUnknown* document, IParamConnection** holding) {
    if (!holding) return E_POINTER;
    *holding = nullptr;
    if (!document) return E_INVALIDARG;
    return CreateTrackParamConnection(u"_reparenting_connection_", 0.0, 0, &GUID_NULL, kAnyParamNumber, document,
                                      holding);
}

// The order matters: the hold is lifted first, buses without a track go next so that they are not
// connected, then the graph connects its automation, and last the tracks' own connection sets join
// the groups.
HRESULT CProgramLoadFinishing::RefreshNodes(CSeq* project) {
    CProjectGraph* graph = Graph(project);
    if (!graph) return E_NOTIMPL;
    graph->HoldTrackAutomation(FALSE);
    // Track buses a stored graph brought back under ids no track of the project has any more (an
    // older file's tracks took new ids) play nothing and go.
    CTopologyManager& manager = graph->Manager();
    LONG count = 0;
    // Ids are gathered first and removed afterwards, because removing a bus during the walk could
    // shift the indexes GetBusAt goes by.
    std::vector<LONG> stale;
    if (project->IsOldFile() && SUCCEEDED(manager.GetBusCount(&count, 1)))
        for (LONG i = 0; i < count; ++i) {
            IAudioBus* face = nullptr;
            auto* bus = SUCCEEDED(manager.GetBusAt(i, 1, &face)) ? dynamic_cast<CAudioBus*>(face) : nullptr;
            // The system track's bus stays whether or not the project lists a track under that id.
            if (bus && bus->GetBusId() != CSeq::kSystemTrackId && !project->HasTrackId(bus->GetBusId()))
                stale.push_back(bus->GetBusId());
        }
    for (LONG id : stale) graph->RemoveNode(id);
    HRESULT hr = graph->ConnectTrackAutomation();
    // The tracks' connection sets made while the groups were held join them now.
    for (LONG i = 0; i < project->GetTrackCount(TRUE); ++i) {
        CTrack* track = nullptr;
        ITrackConnectionHolder* holder =
            SUCCEEDED(project->GetTrack(i, &track)) && track ? track->GetConnectionHolder() : nullptr;
        // A track that cannot be fetched or has no connection holder has nothing to bind and does
        // not count as a failure.
        const HRESULT bound = holder ? holder->BindToGroups() : S_FALSE;
        // The first failure is the one returned, but the loop goes on, so one track's trouble does
        // not keep the others out of their groups.
        if (SUCCEEDED(hr) && FAILED(bound)) hr = bound;
    }
    return hr;
}

HRESULT CProgramLoadFinishing::GetLegacyBusIds(CSeq* project, std::vector<LONG>* topology, std::vector<LONG>* aux) {
    if (!topology || !aux) return E_POINTER;
    topology->clear();
    aux->clear();
    CProjectGraph* graph = Graph(project);
    if (!graph) return E_NOTIMPL;
    CTopologyManager& manager = graph->Manager();
    const CLegacyBuses& buses = graph->LegacyBuses();
    try {
        // Both lists keep their length and order, since a slot's position identifies the legacy
        // bus. Slots {5, -1, 9} come out as {5, -1, -1} when the graph no longer has bus 9.
        for (auto [slots, out] : {std::pair{&buses.TopologySlots(), topology}, std::pair{&buses.AuxSlots(), aux}})
            for (LONG id : *slots) out->push_back(id >= 0 && manager.BusObject(id) ? id : -1);
    } catch (const std::bad_alloc&) {
        topology->clear();
        aux->clear();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CProgramLoadFinishing::GetMainBuses(CSeq* project, LoadFinishMainBuses* out) {
    if (!out) return E_POINTER;
    *out = {};
    CProjectGraph* graph = Graph(project);
    if (!graph) return E_NOTIMPL;
    CTopologyManager& manager = graph->Manager();
    CHwRenderer* hardware = manager.HardwareRenderer();
    if (!hardware) return E_NOTIMPL;
    out->outputId = LONG(hardware->GetRendererId());
    // The engine pans with the default law (the project's is not handed to it).
    out->panLaw = 0;
    LONG count = 0;
    HRESULT hr = manager.GetBusCount(&count, kMainBusKind);
    if (FAILED(hr)) return hr;
    try {
        for (LONG i = 0; i < count; ++i) {
            IAudioBus* face = nullptr;
            hr = manager.GetBusAt(i, kMainBusKind, &face);
            auto* bus = dynamic_cast<CAudioBus*>(face);
            // A null face passes through the cast as null, so a call that succeeds without giving
            // a bus ends as E_UNEXPECTED.
            if (FAILED(hr) || !bus) return FAILED(hr) ? hr : E_UNEXPECTED;
            LoadFinishMainBus entry;
            entry.busId = bus->GetBusId();
            // A bus without outputs is still listed; its pan and output fields keep their
            // defaults.
            if (!bus->Outputs().empty()) {
                const LONG stream = bus->Outputs()[0].streamId;
                // Its main output's parameters hold a pan unless it or what it feeds is surround.
                entry.hasPanStage = bus->IsSurround() != S_OK && manager.FeedsSurround(entry.busId, stream) != S_OK;
                LONG peer = -1, input = -1;
                // Only a connection straight to the hardware renderer gives an input number. A
                // main bus that feeds another node keeps the default.
                if (manager.GetConnection(entry.busId, stream, &peer, &input) == S_OK && peer == out->outputId)
                    entry.outputInput = input;
            }
            out->buses.push_back(entry);
        }
    } catch (const std::bad_alloc&) {
        *out = {};
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// The absent readers log once for all of these.
HRESULT CProgramLegacyAudioReaders::LoadAudioClip(CStream* clip, LONG eventIndex, IStream* file, CTrack* scratch) {
    return AbsentLegacyAudioReaders().LoadAudioClip(clip, eventIndex, file, scratch);
}
HRESULT CProgramLegacyAudioReaders::KeepScratchTrack(CSeq* project, CTrack* scratch) {
    return AbsentLegacyAudioReaders().KeepScratchTrack(project, scratch);
}
HRESULT CProgramLegacyAudioReaders::SetLegacyOffset(CAudEvent* audioEvent, LONG value) {
    if (!audioEvent) return E_POINTER;
    audioEvent->SetLegacyOffset(value);
    return S_OK;
}
HRESULT CProgramLegacyAudioReaders::SetLegacyPair(CSeq* project, DWORD a, DWORD b) {
    CAudDocument* engine = project ? CProjectEngineObjects::EngineDocument(project->GetAudioDocument()) : nullptr;
    if (!engine) return AbsentLegacyAudioReaders().SetLegacyPair(project, a, b);
    // The low word of a is the channel and the high word the controller, as GetLegacyMixerValue
    // asks for them: a = 0x00070002 with b = 103 is read back as 103 for channel 2, controller 7.
    const WORD first = WORD(a & 0xFFFF), second = WORD(a >> 16);
    // At the limit only new keys are refused. A pair already held can still take a new value, as
    // that does not make the table grow.
    if (engine->GetLegacyIdCount() >= kMaxLegacyPairs && engine->GetLegacyId(first, second) == -1) {
        LogAbsentOnce(g_pairsCutLogged, g_audioEngineLog, "legacy song: engine pairs past 65536 passed over");
        return S_FALSE;
    }
    engine->SetLegacyId(first, second, LONG(b));
    return S_OK;
}
HRESULT CProgramLegacyAudioReaders::BeginWaveBatch(CSeq* project) {
    return AbsentLegacyAudioReaders().BeginWaveBatch(project);
}
HRESULT CProgramLegacyAudioReaders::ReadWaveData(CAudEvent* audioEvent, IStream* file) {
    return AbsentLegacyAudioReaders().ReadWaveData(audioEvent, file);
}
HRESULT CProgramLegacyAudioReaders::CommitWaveBatch(CSeq* project) {
    return AbsentLegacyAudioReaders().CommitWaveBatch(project);
}
void CProgramLegacyAudioReaders::AbortWaveBatch(CSeq* project) { AbsentLegacyAudioReaders().AbortWaveBatch(project); }
HRESULT CProgramLegacyAudioReaders::LoadEngineState(CSeq* project, IStream* file) {
    return AbsentLegacyAudioReaders().LoadEngineState(project, file);
}
HRESULT CProgramLegacyAudioReaders::LoadEffects(CSeq* project, IStream* file, BOOL versioned, LONG* status) {
    return AbsentLegacyAudioReaders().LoadEffects(project, file, versioned, status);
}
HRESULT CProgramLegacyAudioReaders::LoadTopologyEffects(CSeq* project, IStream* file, BOOL versioned, LONG* status) {
    return AbsentLegacyAudioReaders().LoadTopologyEffects(project, file, versioned, status);
}
HRESULT CProgramLegacyAudioReaders::LoadRemoteControl(CSeq* project, IStream* file, LONG* status) {
    return AbsentLegacyAudioReaders().LoadRemoteControl(project, file, status);
}
HRESULT CProgramLegacyAudioReaders::SyncAllTracks(CSeq* project) {
    CProjectAudioBridge* bridge = ProgramAudioBridge(project);
    // Without the program's own bridge there are no clip lists to rebuild here, so the absent
    // readers give the answer.
    if (!bridge) return AbsentLegacyAudioReaders().SyncAllTracks(project);
    bridge->Refresh();
    return S_OK;
}
HRESULT CProgramLegacyAudioReaders::ReferEmbeddedWave(CSeq* project, CAudEvent* audioEvent, LPCWSTR songPath,
                                                      ULONGLONG position) {
    return AbsentLegacyAudioReaders().ReferEmbeddedWave(project, audioEvent, songPath, position);
}
