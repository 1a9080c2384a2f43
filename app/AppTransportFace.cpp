#include "app/AppTransportFace.h"

#include "app/TransportCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "model/Seq.h"
#include "model/TimeServer.h"
#include "model/XTime.h"

ITalvoTransport* CAppTransportFace::GetAppTransport() {
    AddRef();
    return this;
}

STDMETHODIMP CAppTransportFace::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (riid != IID_IUnknown && riid != IID_ITalvoTransport) return E_NOINTERFACE;
    *object = static_cast<ITalvoTransport*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP CAppTransportFace::SetTransportState(LONG state, BOOL value) {
    CSeq* project = m_project();
    if (!project) return E_UNEXPECTED;
    switch (state) {
    case kTransportBusy:
        if ((value != FALSE) == (m_commands->IsPlaying() != FALSE)) return S_OK;
        return m_commands->Execute(value ? CTransportCommands::kPlay : CTransportCommands::kStop, project) ? S_OK : E_FAIL;
    case kTransportRecording:
        if ((value != FALSE) == (m_commands->IsChecked(CTransportCommands::kRecord) != FALSE)) return S_OK;
        return m_commands->Execute(CTransportCommands::kRecord, project) ? S_OK : E_FAIL;
    case kTransportLoopSwitches: return m_commands->SetLoop(project, value) ? S_OK : E_FAIL;
    default:
        return E_INVALIDARG;
    }
}

STDMETHODIMP CAppTransportFace::GetTransportState(LONG state, BOOL* value) {
    if (!value) return E_POINTER;
    CSeq* project = m_project();
    if (!project) return E_UNEXPECTED;
    switch (state) {
    case kTransportBusy: *value = m_commands->IsPlaying(); return S_OK;
    case kTransportRecording: *value = m_commands->IsChecked(CTransportCommands::kRecord); return S_OK;
    case kTransportLoopSwitches: *value = project->GetShuttleProps().IsLoopInForce(); return S_OK;
    default: return E_INVALIDARG;
    }
}

STDMETHODIMP CAppTransportFace::SetTransportTime(LONG kind, MfxTimeValue* time) {
    if (!time) return E_POINTER;
    CSeq* project = m_project();
    ITimeServer* server = project ? project->GetTimeServerObject() : nullptr;
    if (!server) return E_UNEXPECTED;
    if (kind < 0 || kind > 2) return E_INVALIDARG;
    CXTime t(server, 0);
    SetFromMfxTime(&t, time);
    const LONGLONG fixed = t.GetFixedTicks();
    switch (kind) {
    case 0: {
        // Through the project's document, which guards the move as the engines need.
        CFenwirthDoc* doc = CFenwirthDoc::FromSeq(project);
        return (doc ? doc->SetNowTime(t) : project->SetNowTime(t)) ? S_OK : E_FAIL;
    }
    case 1: project->SetFromTime(fixed); return S_OK;
    default: project->SetThruTime(fixed); return S_OK;
    }
}

STDMETHODIMP CAppTransportFace::GetTransportTime(LONG kind, MfxTimeValue* time) {
    if (!time) return E_POINTER;
    CSeq* project = m_project();
    ITimeServer* server = project ? project->GetTimeServerObject() : nullptr;
    if (!server) return E_UNEXPECTED;
    LONGLONG fixed = 0;
    switch (kind) {
    case 0: {
        // While playing the transport's position; the project's now time moves at the stop.
        LONG tick = 0;
        if (m_commands->GetPlayingTick(&tick)) {
            fixed = static_cast<LONGLONG>(tick) << 16;
            break;
        }
        CXTime now(server, 0);
        project->GetNowTime(&now);
        fixed = now.GetFixedTicks();
        break;
    }
    case 1: fixed = project->GetFromTime(); break;
    case 2: fixed = project->GetThruTime(); break;
    default: return E_INVALIDARG;
    }
    // The record keeps the format the caller asked for.
    ToMfxTime(CXTime(server, fixed), time);
    return S_OK;
}
