#include "app/views/strips/StripSendCommands.h"

#include "app/EditGuards.h"
#include "app/TransportCommands.h"
#include "app/documents/BusCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/BusQueries.h"
#include "audio/graph/topology/BusRouting.h"
#include "audio/graph/topology/TopologyManager.h"
#include "commands/UndoHistory.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/UndoStep.h"
#include "app/AppText.h"
#include "model/Track.h"

#include <memory>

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
// One of a send's two switches, set by the step and set back by its undo.
class CCmdSendSwitch final : public CUndoStep {
public:
    enum Which { kEnable, kPreFader };
    CCmdSendSwitch(CFenwirthDoc* doc, Which which, LONG owner, LONG stream, BOOL to)
        : m_doc(doc), m_which(which), m_owner(owner), m_stream(stream), m_to(to) {
        AddHint(kSendHintRouting, -1, 0, nullptr);
    }
    CString GetName() override { return LoadAppText(m_which == kEnable ? kSendEnableUndoName : kSendTapUndoName); }
    // The switch as the graph holds it now: S_OK set, S_FALSE clear.
    static HRESULT Read(CTopologyManager* t, Which which, LONG owner, LONG stream) {
        if (which == kEnable) return IsBusOutputEnabled(t, owner, stream);
        IAudioBus* bus = nullptr;
        LONG position = -1;
        HRESULT hr = t->GetBus(owner, &bus);
        if (SUCCEEDED(hr)) hr = bus->GetOutputStreamIndex(stream, &position);
        return FAILED(hr) ? hr : t->IsOutputPreFader(owner, position);
    }

protected:
    HRESULT Apply() override { return Set(m_to); }
    HRESULT Revert() override { return Set(!m_to); }

private:
    static constexpr UINT kSendEnableUndoName = 19990, kSendTapUndoName = 19991;
    HRESULT Set(BOOL on) {
        CProjectGraph* graph = m_doc->GetProjectGraph();
        if (!graph) return E_UNEXPECTED;
        CTopologyManager* t = &graph->Manager();
        HRESULT hr = S_OK;
        {
            CDocEditPause pause(m_doc->GetSeq(), CDocEditPause::kNotify | CDocEditPause::kGraphRuns);
            CGraphEditHold edit(graph, 0);
            if (m_which == kEnable) {
                hr = SetConnectionEnabled(t, m_owner, m_stream, on);
            } else {
                IAudioBus* bus = nullptr;
                LONG position = -1;
                hr = t->GetBus(m_owner, &bus);
                if (SUCCEEDED(hr)) hr = bus->GetOutputStreamIndex(m_stream, &position);
                if (SUCCEEDED(hr)) hr = t->SetOutputPreFader(m_owner, position, on);
            }
        }
        if (FAILED(hr)) return hr;
        m_doc->SetModifiedFlag(TRUE);
        return S_OK;
    }

    CFenwirthDoc* m_doc;
    Which m_which;
    LONG m_owner, m_stream;
    BOOL m_to;
};

HRESULT SendSwitchStep(CFenwirthDoc* doc, CCmdSendSwitch::Which which, LONG owner, LONG stream, BOOL to) {
    if (!doc) return E_POINTER;
    if (IsProgramRecording()) return S_FALSE;
    CProjectGraph* graph = doc->GetProjectGraph();
    if (!graph) return E_UNEXPECTED;
    const HRESULT now = CCmdSendSwitch::Read(&graph->Manager(), which, owner, stream);
    if (FAILED(now)) return now;
    if ((now == S_OK) == (to != FALSE)) return S_FALSE;
    auto step = std::make_unique<CCmdSendSwitch>(doc, which, owner, stream, to ? TRUE : FALSE);
    const HRESULT hr = step->Do();
    if (FAILED(hr)) return hr;
    // Without room in the history the switch is taken back: no change goes unrecorded.
    if (!doc->GetUndoHistory().Add(step.get())) {
        step->Undo();
        return E_OUTOFMEMORY;
    }
    step.release();
    doc->NotifyViews(nullptr, kSendHintRouting, -1);
    return S_OK;
}
}  // namespace

HRESULT SetSendEnabled(CFenwirthDoc* doc, LONG owner, LONG sendStream, BOOL enable) {
    return SendSwitchStep(doc, CCmdSendSwitch::kEnable, owner, sendStream, enable);
}

HRESULT SetSendPreFader(CFenwirthDoc* doc, LONG owner, LONG sendStream, BOOL pre) {
    return SendSwitchStep(doc, CCmdSendSwitch::kPreFader, owner, sendStream, pre);
}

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
