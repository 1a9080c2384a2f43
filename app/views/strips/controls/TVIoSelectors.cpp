#include "app/views/strips/controls/TVIoSelectors.h"

#include "app/AppText.h"
#include "app/EditGuards.h"
#include "app/TransportCommands.h"
#include "app/documents/BusCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/strips/TVStripBase.h"
#include "app/views/strips/StripSendCommands.h"
#include "app/views/strips/TVTrackStrip.h"
#include "app/views/track/choices/TrackInputChoices.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/BusQueries.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "platform/mfc/Menu.h"
#include "ui/controls/NWControlSite.h"

namespace {
constexpr UINT kInputLabel = 18215, kOutputLabel = 18216, kOutputTip = 17306, kInputTip = 17307, kNoneText = 17317,
               kNewBusText = 17585, kNewSurroundBusText = 17664;
// Hints: the track's input changed (8), the track's settings (9), the buses (21).
constexpr int kHintArm = 8, kHintTrackSettings = 9;
}  // namespace

BOOL IsRoutingLocked() { return IsProgramRecording(); }

// ---- Audio input ----

CTVAudioSourceCtrl::CTVAudioSourceCtrl(CNWControlSite* site, CTVStripBase* strip) : CTVComboControl(site, strip) {
    m_name = LoadAppText(kInputLabel);
}

const CString& CTVAudioSourceCtrl::GetDisplayText() const {
    m_choice.Empty();
    if (CTrack* track = m_strip ? m_strip->GetTrack() : nullptr) FormatTrackInputName(track, &m_choice);
    return m_choice;
}

void CTVAudioSourceCtrl::FillMenu(CMenu* menu) {
    if (IsRoutingLocked()) return;
    if (CTrack* track = m_strip ? m_strip->GetTrack() : nullptr) BuildAudioInputMenu(menu, track, FALSE);
}

void CTVAudioSourceCtrl::OnMenuCommand(UINT id) {
    CTrack* track = m_strip ? m_strip->GetTrack() : nullptr;
    if (!track || IsRoutingLocked()) return;
    CSeq* project = track->GetProject();
    LONG input = track->GetStrip().GetInput();
    if (ApplyAudioInputMenuChoice(id, &input, project, FALSE) != S_OK) return;
    if (input != track->GetStrip().GetInput() && FAILED(SetTrackInputStep(m_strip->GetProjectDocument(), track->GetId(), input)))
        return;
    if (id == kAudioInputNone) {
        if (auto* strip = dynamic_cast<CTVTrackStrip*>(m_strip)) {
            strip->SetArmedState(track->GetStrip().GetRecordArm() ? 1 : 0, TRUE);
            strip->NotifyDocument(kHintArm, track->GetId());
        }
    }
    m_strip->SetDocumentModified();
    m_strip->NotifyDocument(kHintTrackSettings, track->GetId());
    CTVComboControl::OnMenuCommand(id);
}

void CTVAudioSourceCtrl::GetTooltipText(CString* out) const {
    if (out) *out = LoadAppText(kInputTip) + GetDisplayText();
}

// ---- Audio output ----

CTVAudioBusOutputCtrl::CTVAudioBusOutputCtrl(CNWControlSite* site, CTVStripBase* strip, LONG nodeId)
    : CTVComboControl(site, strip), m_nodeId(nodeId) {
    m_name = LoadAppText(kOutputLabel);
}

CTopologyManager* CTVAudioBusOutputCtrl::Topology() const {
    CFenwirthDoc* doc = m_strip ? m_strip->GetProjectDocument() : nullptr;
    CProjectGraph* graph = doc ? doc->GetProjectGraph() : nullptr;
    return graph ? &graph->Manager() : nullptr;
}

const CString& CTVAudioBusOutputCtrl::GetDisplayText() const {
    m_choice.Empty();
    CTopologyManager* topology = Topology();
    const LONG target = topology ? StripOutputTarget(topology, m_nodeId) : -2;
    if (target >= 0) topology->GetBusName(target, &m_choice);
    if (m_choice.IsEmpty()) m_choice = LoadAppText(kNoneText);
    return m_choice;
}

void CTVAudioBusOutputCtrl::FillMenu(CMenu* menu) {
    m_items.clear();
    CTopologyManager* topology = Topology();
    if (!menu || !topology || IsRoutingLocked()) return;
    const LONG current = StripOutputTarget(topology, m_nodeId);
    if (current == -2) return;  // no such node
    CBusEnum buses(topology);
    if (FAILED(buses.Build(m_nodeId, kBusEnumPlain | kBusEnumSurround | kBusEnumSkipDestinations | kBusEnumOutputsFirst,
                           current)))
        return;
    LONG n = 0;
    buses.GetCount(&n);
    LONG lastKind = 0;
    for (LONG i = 0; i < n; ++i) {
        CString name;
        LONG id = -1, kind = 0;
        if (FAILED(buses.GetAt(i, &name, &id, &kind))) continue;
        if (i > 0 && kind != lastKind) menu->AppendMenu(MF_SEPARATOR);
        lastKind = kind;
        const UINT item = UINT(i + 1);
        menu->AppendMenu(MF_STRING | (id == current ? MF_CHECKED : 0), item, name);
        m_items[item] = id;
    }
    menu->AppendMenu(MF_SEPARATOR);
    CFenwirthDoc* doc = m_strip->GetProjectDocument();
    const BOOL canAdd = doc && doc->CanInsertBus();
    menu->AppendMenu(MF_STRING | (canAdd ? 0 : MF_GRAYED), UINT(n + 2), LoadAppText(kNewBusText));
    menu->AppendMenu(MF_STRING | (canAdd ? 0 : MF_GRAYED), UINT(n + 3), LoadAppText(kNewSurroundBusText));
    if (canAdd) {
        m_items[UINT(n + 2)] = kNewBus;
        m_items[UINT(n + 3)] = kNewSurroundBus;
    }
}

BOOL CTVAudioBusOutputCtrl::DestinationOfItem(UINT id, LONG* destination) const {
    const auto it = m_items.find(id);
    if (it == m_items.end()) return FALSE;
    if (destination) *destination = it->second;
    return TRUE;
}

void CTVAudioBusOutputCtrl::OnMenuCommand(UINT id) {
    LONG destination = -1;
    CTopologyManager* topology = Topology();
    CFenwirthDoc* doc = m_strip ? m_strip->GetProjectDocument() : nullptr;
    if (!DestinationOfItem(id, &destination) || !topology || !doc || IsRoutingLocked()) return;
    if (StripOutputTarget(topology, m_nodeId) == -2) return;
    // One step of the undo history; a bus made for a route that fails is taken away again.
    if (RouteOutputStep(doc, m_nodeId, destination) == S_OK) {
        if (m_site) m_site->InvalidateControl(this, &m_rect);
        doc->NotifyViews(nullptr, kHintTrackSettings, -1);
    }
    CTVComboControl::OnMenuCommand(id);
}

void CTVAudioBusOutputCtrl::GetTooltipText(CString* out) const {
    if (out) *out = LoadAppText(kOutputTip) + GetDisplayText();
}
