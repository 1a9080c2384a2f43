/*
 * Carries out a bus strip's edits on the topology manager, which BusTopologyOf fetches from the
 * document's project graph. The interleave toggle starts from the document, while reading the
 * interleave, soloing and renaming take the manager directly. Failures from the graph travel back
 * as HRESULTs; the bus limit check speaks to the user instead.
 */
#include "app/views/strips/BusStripEdits.h"

#include "app/EditGuards.h"
#include "app/FenwirthApp.h"
#include "app/documents/BusCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/BusQueries.h"
#include "audio/graph/topology/TopologyManager.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"

namespace {
constexpr UINT kBusLimitText = 17957;
}  // namespace

CTopologyManager* BusTopologyOf(CFenwirthDoc* doc) {
    CProjectGraph* graph = doc ? doc->GetProjectGraph() : nullptr;
    return graph ? &graph->Manager() : nullptr;
}

HRESULT GetBusInterleave(CTopologyManager* topology, LONG busId, DWORD* channels) {
    if (!topology || !channels) return E_POINTER;
    CAudioBus* bus = topology->BusObject(busId);
    if (!bus) return E_INVALIDARG;
    return bus->GetChannelCount(channels);
}

HRESULT ToggleBusInterleave(CFenwirthDoc* doc, LONG busId, DWORD* channels) {
    CTopologyManager* t = BusTopologyOf(doc);
    if (!t) return E_FAIL;
    DWORD now = 2;
    HRESULT hr = GetBusInterleave(t, busId, &now);
    if (FAILED(hr)) return hr;
    {
        // The pause lives for this block alone and has ended before the document is marked
        // modified.
        CDocEditPause pause(doc->GetSeq(), CDocEditPause::kNotify);
        // A count of 1 becomes 2; 2, or a wider count such as 6, becomes 1.
        hr = t->SetBusChannelCount(busId, now == 1 ? 2 : 1);
    }
    if (channels) *channels = SUCCEEDED(hr) ? (now == 1 ? 2 : 1) : now;
    if (SUCCEEDED(hr)) doc->SetModifiedFlag(TRUE);
    return hr;
}

HRESULT SetBusSoloState(CTopologyManager* topology, LONG busId, BOOL on) {
    if (!topology) return E_FAIL;
    const HRESULT hr = topology->SetSolo(busId, on);
    if (FAILED(hr)) return hr;
    // The mutes follow once the solo is stored, and their result is returned, so a failure here
    // can come after a solo that was already set.
    return topology->ApplySoloMutes();
}

HRESULT RenameBus(CTopologyManager* topology, LONG busId, const CString& name) {
    IAudioBus* bus = nullptr;
    CString old;
    if (!topology || FAILED(topology->GetBus(busId, &bus)) || !bus) return E_INVALIDARG;
    topology->GetBusName(busId, &old);
    if (old == name) return S_FALSE;
    return bus->SetName(name.GetString());
}

BOOL WarnAtBusLimit(CFenwirthDoc* doc) {
    // A null document takes the same path as a full one: the warning and FALSE.
    if (doc && doc->CanInsertBus()) return TRUE;
    CString format, text;
    format.LoadString(kBusLimitText);
    text.Format(format.GetString(), static_cast<int>(kMaxProjectBuses));
    if (CFenwirthApp* app = GetFenwirthApp())
        app->WarningBox(text, 0);
    else
        AfxMessageBox(text, MB_ICONEXCLAMATION);
    return FALSE;
}
