#include "app/views/strips/StripSendCommands.h"

#include "app/EditGuards.h"
#include "app/TransportCommands.h"
#include "app/documents/BusCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/BusQueries.h"
#include "audio/graph/topology/BusRouting.h"
#include "audio/graph/topology/TopologyManager.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Track.h"

namespace {
constexpr LONG kSendHintBuses = 21, kSendHintRouting = 22;

bool SendTargetIsAudio(CFenwirthDoc* doc, LONG id) {
    CTrack* t = doc->GetTrack(id);
    return t && t->IsAudioTrack();
}

// A new bus for a send when the destination asks for one; its id in *made.
HRESULT SendDestinationBus(CTopologyManager* t, LONG* destination, LONG* made) {
    *made = -1;
    if (*destination >= 0) return S_OK;
    const HRESULT hr = AddProjectBus(t, kPlainBusKind, *destination == -2 ? 3 : 1, TRUE, made, nullptr);
    if (SUCCEEDED(hr)) *destination = *made;
    return hr;
}
}  // namespace

std::vector<LONG> SendTargetTracks(CFenwirthDoc* doc, LONG stripTrack) {
    std::vector<LONG> out;
    if (!doc) return out;
    if (CTrkEvtSelection* s = doc->GetSelection(); s && s->HasSelectedTracks())
        for (LONG id : s->GetSelectedTracks())
            if (SendTargetIsAudio(doc, id)) out.push_back(id);
    if (out.empty() && SendTargetIsAudio(doc, stripTrack)) out.push_back(stripTrack);
    return out;
}

HRESULT InsertSendToBus(CFenwirthDoc* doc, LONG destination, const std::vector<LONG>& tracks) {
    if (!doc) return E_POINTER;
    if (IsProgramRecording()) return S_FALSE;
    if (destination < -2) return E_INVALIDARG;
    if (destination < 0 && !doc->CanInsertBus()) return E_ACCESSDENIED;
    CProjectGraph* graph = doc->GetProjectGraph();
    if (!graph) return E_UNEXPECTED;
    if (tracks.empty()) return S_FALSE;
    CTopologyManager* t = &graph->Manager();
    LONG made = -1;
    HRESULT hr = S_OK;
    {
        CDocEditPause pause(doc->GetSeq(), CDocEditPause::kNotify | CDocEditPause::kGraphRuns);
        CGraphEditHold edit(graph, 0);
        hr = SendDestinationBus(t, &destination, &made);
        std::vector<std::pair<LONG, LONG>> added;
        for (size_t i = 0; SUCCEEDED(hr) && i < tracks.size(); ++i) {
            LONG output = -1, input = -1;
            hr = AddSend(t, tracks[i], &destination, kPlainBusKind, 0, &output, &input);
            if (SUCCEEDED(hr)) added.push_back({tracks[i], output});
            // The graph makes every output after the main one switched off: a send the user
            // inserts is heard at once.
            if (SUCCEEDED(hr)) hr = SetConnectionEnabled(t, tracks[i], output, TRUE);
        }
        if (FAILED(hr)) {
            for (auto it = added.rbegin(); it != added.rend(); ++it) RemoveBusOutput(t, it->first, it->second);
            if (made >= 0) RemoveProjectBus(t, made);
            return hr;
        }
    }
    if (made >= 0) doc->NotifyViews(nullptr, kSendHintBuses, -1);
    doc->NotifyViews(nullptr, kSendHintRouting, -1);
    doc->SetModifiedFlag(TRUE);
    return S_OK;
}

HRESULT DeleteSend(CFenwirthDoc* doc, LONG owner, LONG sendStream) {
    if (!doc) return E_POINTER;
    if (IsProgramRecording()) return S_FALSE;
    CProjectGraph* graph = doc->GetProjectGraph();
    if (!graph) return E_UNEXPECTED;
    HRESULT hr = S_OK;
    {
        CDocEditPause pause(doc->GetSeq(), CDocEditPause::kNotify | CDocEditPause::kGraphRuns);
        CGraphEditHold edit(graph, 0);
        hr = RemoveBusOutput(&graph->Manager(), owner, sendStream);
    }
    if (FAILED(hr)) return hr;
    doc->NotifyViews(nullptr, kSendHintRouting, -1);
    doc->SetModifiedFlag(TRUE);
    return S_OK;
}

HRESULT RerouteSend(CFenwirthDoc* doc, LONG owner, LONG sendStream, LONG destination) {
    if (!doc) return E_POINTER;
    if (IsProgramRecording()) return S_FALSE;
    if (destination < -2) return E_INVALIDARG;
    CProjectGraph* graph = doc->GetProjectGraph();
    if (!graph) return E_UNEXPECTED;
    CTopologyManager* t = &graph->Manager();
    LONG made = -1;
    HRESULT hr = S_OK;
    {
        CDocEditPause pause(doc->GetSeq(), CDocEditPause::kNotify | CDocEditPause::kGraphRuns);
        CGraphEditHold edit(graph, 0);
        hr = SendDestinationBus(t, &destination, &made);
        if (SUCCEEDED(hr)) hr = RerouteBusOutput(t, owner, sendStream, destination);
        // A bus made for a route that failed goes again.
        if (FAILED(hr) && made >= 0) RemoveProjectBus(t, made);
    }
    if (FAILED(hr)) return hr;
    if (made >= 0) doc->NotifyViews(nullptr, kSendHintBuses, -1);
    doc->NotifyViews(nullptr, kSendHintRouting, -1);
    doc->SetModifiedFlag(TRUE);
    return S_OK;
}
