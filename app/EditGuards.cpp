#include "app/EditGuards.h"
#include "model/EditInProgress.h"

#include <initializer_list>
#include <new>

#include "app/AppTransport.h"
#include "app/AudioEngineOpen.h"
#include "app/ProjectEngineObjects.h"
#include "app/documents/FenwirthDoc.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/RenderEngine.h"
#include "audio/graph/project/ProjectGraph.h"
#include "model/Seq.h"
#include "model/SeqEngineObjects.h"
#include "model/Track.h"

namespace {

// The nesting depth of the transport stops; read without a lock by whoever asks.
std::atomic<LONG> g_stopCount{0};

BOOL IsEngineProject(CSeq* project) {
    return project->GetServices().engineObjects->GetEngineSeq() == project ? TRUE : FALSE;
}

// The engines' project plays or records. The audio engine's own run with the transport standing is
// none: a guard stops it and starts it again as it was, and does not start a playback.
BOOL IsPlayingProject(CSeq* project) {
    if (!IsEngineProject(project) || !project->GetServices().engineObjects->IsSequencerBusy()) return FALSE;
    const CAppTransport* transport = GetEditGuardTransport(project);
    return transport && transport->IsAudioEngineRunOnItsOwn() ? FALSE : TRUE;
}

void Notify(CSeq* project, LONG hint) {
    if (CFenwirthDoc* doc = CFenwirthDoc::FromSeq(project)) doc->NotifyViews(nullptr, hint, -1);
}

CProjectGraph* GraphOf(CSeq* project) {
    CFenwirthDoc* doc = CFenwirthDoc::FromSeq(project);
    return doc ? doc->GetProjectGraph() : nullptr;
}

// A counted meter client of every track of the project at each meter point, tracks first; with
// onlyLive, only of the meters that meter now. A meter that cannot give one is skipped.
void HoldTrackMeters(CSeq* project, std::initializer_list<LONG> points, BOOL onlyLive, std::vector<IVUMeter*>* held) {
    CProjectGraph* graph = GraphOf(project);
    if (!graph) return;
    CTopologyManager& topology = graph->Manager();
    for (LONG i = 0; i < project->GetTrackCount(FALSE); ++i) {
        CTrack* track = nullptr;
        if (FAILED(project->GetTrack(i, &track)) || !track) continue;
        for (LONG point : points) {
            if (onlyLive && topology.IsMeterLive(track->GetId(), point) != S_OK) continue;
            IVUMeter* client = nullptr;
            if (SUCCEEDED(topology.CreateMeterClient(track->GetId(), point, &client)) && client) held->push_back(client);
        }
    }
}

void ReleaseMeters(std::vector<IVUMeter*>* held) {
    for (IVUMeter* client : *held) client->Release();
    held->clear();
}

}  // namespace

CAppTransport* GetEditGuardTransport(CSeq* project) {
    auto* objects = project ? dynamic_cast<CProjectEngineObjects*>(project->GetServices().engineObjects) : nullptr;
    return objects ? objects->GetTransport() : nullptr;
}

BOOL IsTransportStoppedForEdit() { return g_stopCount.load() > 0 ? TRUE : FALSE; }

namespace {
CAudDocument* DropoutsOf(CSeq* project) {
    return project ? CProjectEngineObjects::EngineDocument(project->GetAudioDocument()) : nullptr;
}
}  // namespace

BOOL IsDropoutPending(CSeq* project) {
    CAudDocument* doc = DropoutsOf(project);
    return doc && doc->HasUnackedDropout() ? TRUE : FALSE;
}

void AcknowledgeDropouts(CSeq* project) {
    if (CAudDocument* doc = DropoutsOf(project)) doc->CountDropout(FALSE);
}

// A dropout the guard's own stop caused is not reported; one pending before it stays.
static void AcknowledgeOwnDropout(CSeq* project, BOOL pendingAtBegin) {
    if (!pendingAtBegin && IsEngineProject(project) && IsDropoutPending(project)) AcknowledgeDropouts(project);
}

// ---- The edit pause --------------------------------------------------------------------------

CDocEditPause::CDocEditPause(CSeq* project, DWORD flags) : m_project(project), m_flags(flags) {
    // Inside a transport stop nothing plays that a pause would need to keep from the edit.
    if (!m_project || IsTransportStoppedForEdit()) {
        m_project = nullptr;
        return;
    }
    const BOOL holdGraph = (m_flags & kGraphRuns) ? FALSE : TRUE;
    m_depth = m_project->BeginEngineUpdate(holdGraph);
    m_dropoutPending = IsDropoutPending(m_project);
    if (holdGraph) {
        m_graph = GraphOf(m_project);
        if (m_graph) m_graph->EditGuardEnter(1);
    }
    m_wasPlaying = IsPlayingProject(m_project);
    EnterEditInProgress();
    if (m_depth == 1 && (m_flags & kNotify)) Notify(m_project, kHintEditBegins);
}

CDocEditPause::~CDocEditPause() {
    if (!m_project) return;
    if (m_depth == 1) AcknowledgeOwnDropout(m_project, m_dropoutPending);
    // The graph picks the edit up before the engine's bracket ends.
    if (m_graph) m_graph->EditGuardLeave();
    LeaveEditInProgress();
    m_project->EndEngineUpdate((m_flags & kGraphRuns) ? FALSE : TRUE);
    if (m_depth != 1) return;
    if (m_flags & kNotify) Notify(m_project, kHintEditEnds);
    // Playback that stopped during the pause is started again; nothing else asks for a restart
    // (the render engine keeps no restart request of its own).
    if (m_wasPlaying && !IsPlayingProject(m_project)) CTransportStopForEdit restart(m_project, TRUE);
}

// ---- The transport stop ---------------------------------------------------------------------

CTransportStopForEdit::CTransportStopForEdit(CSeq* project, BOOL forceStop) : m_project(project) {
    if (!m_project) return;
    m_outermost = g_stopCount.fetch_add(1) + 1 == 1 ? TRUE : FALSE;
    if (!m_outermost) return;
    HoldTrackMeters(m_project, {0, 1}, TRUE, &m_heldMeters);
    m_dropoutPending = IsDropoutPending(m_project);
    EnterEditInProgress();
    Notify(m_project, kHintEditBegins);
    if (!IsEngineProject(m_project)) return;
    CAppTransport* transport = GetEditGuardTransport(m_project);
    CRenderEngineRef render(CProjectEngineObjects::RenderGateOfProject(m_project));
    if (!IsPlayingProject(m_project) && !forceStop) {
        if (render && FAILED(render->GetState(&m_audioState))) m_audioState = 0;
    } else if (transport) {
        m_recordingStopped = transport->IsRecordingAnything();
        m_playbackStopped = TRUE;
        // The meters keep their held peaks from this stop through the restart at the end, so
        // the edit does not show as a drop on them.
        if (render) render->SetHold(TRUE);
        transport->StopPlayback(FALSE);
    }
    if (render) render->SetState(CRenderEngine::kStopped);
}

CTransportStopForEdit::~CTransportStopForEdit() {
    if (!m_project) return;
    if (m_outermost) {
        AcknowledgeOwnDropout(m_project, m_dropoutPending);
        CAppTransport* transport = GetEditGuardTransport(m_project);
        if ((m_playbackStopped || m_recordingStopped) && transport && IsEngineProject(m_project)) {
            // From the now time the edit left, recording again where a recording was stopped. A
            // start that fails is the transport's to report.
            transport->SetProject(m_project);
            if (m_recordingStopped) transport->RecordFromNow();
            else transport->PlayFromNow();
        }
        if (m_playbackStopped) {
            if (CRenderEngineRef render(CProjectEngineObjects::RenderGateOfProject(m_project)); render)
                render->SetHold(FALSE);
        } else if (m_audioState == CRenderEngine::kRunning) {
            if (CRenderEngineRef render(CProjectEngineObjects::RenderGateOfProject(m_project)); render)
                render->SetState(CRenderEngine::kRunning);
        }
        Notify(m_project, kHintEditEnds);
        LeaveEditInProgress();
        // The meters are let go only once what was stopped runs again.
        ReleaseMeters(&m_heldMeters);
    }
    g_stopCount.fetch_sub(1);
}

// ---- The meter pauser -----------------------------------------------------------------------

CMeterLocPauser::CMeterLocPauser(CSeq* project, LONG meterPoint) {
    if (project && (meterPoint == 0 || meterPoint == 1)) HoldTrackMeters(project, {meterPoint}, FALSE, &m_heldMeters);
    m_pause = new (std::nothrow) CDocEditPause(project, CDocEditPause::kNotify | CDocEditPause::kGraphRuns);
}

CMeterLocPauser::~CMeterLocPauser() {
    delete m_pause;
    ReleaseMeters(&m_heldMeters);
}

CGraphEditHold::CGraphEditHold(CProjectGraph* graph, LONG mode) : m_graph(graph) {
    if (m_graph) m_graph->EditGuardEnter(mode);
}

CGraphEditHold::~CGraphEditHold() {
    if (m_graph) m_graph->EditGuardLeave();
}
