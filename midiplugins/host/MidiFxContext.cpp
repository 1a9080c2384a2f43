#include "midiplugins/host/MidiFxContext.h"

#include <algorithm>

#include "foundation/DebugLog.h"
#include "foundation/props/TimeHost.h"
#include "midiplugins/events/MidiEventQueue.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/TempoMap.h"

namespace {

std::atomic<bool> g_absentFacesLogged{false};

template <class Face>
void Give(Face* face, void** object) {
    *object = face;
    face->AddRef();
}

}  // namespace

CMidiFxContext::CMidiFxContext(CSeq* project, const MidiFxContextServices& services)
    : m_project(project),
      m_services(services),
      m_pulseHolds(services.pulse),
      m_point(this, IID_IMPNotificationSink, 0, false),
      m_factory(new CIMfxBufferFactory) {}

CMidiFxContext::~CMidiFxContext() {
    // The pulse holds go back with m_pulseHolds; sinks and receivers still here are let go.
    m_point.UnadviseAll();
    for (IUnknown* r : m_receivers) r->Release();
    m_factory->Release();
}

ULONG CMidiFxContext::Release() {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

STDMETHODIMP CMidiFxContext::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMfxTempoMap) Give(static_cast<IMfxTempoMap*>(this), object);
    else if (riid == IID_IMfxTimeConverter) Give(static_cast<IMfxTimeConverter*>(this), object);
    else if (riid == IID_IMfxMeterMap) Give(static_cast<IMfxMeterMap*>(this), object);
    else if (riid == IID_IMfxKeySigMap) Give(static_cast<IMfxKeySigMap*>(this), object);
    else if (riid == IID_IMfxInputPulse && m_services.pulse) Give(static_cast<IMfxInputPulse*>(this), object);
    else if (riid == IID_IMPNotificationSink) Give(static_cast<IMPNotificationSink*>(this), object);
    else if (riid == IID_IConnectionPointContainer) Give(static_cast<IConnectionPointContainer*>(this), object);
    else if (riid == IID_IConnectionPoint) Give(static_cast<IConnectionPoint*>(&m_point), object);
    else if (riid == IID_ISM2CompClient) Give(static_cast<ISM2CompClient*>(this), object);
    else {
        *object = nullptr;
        LogAbsentOnce(g_absentFacesLogged, g_sequencerEngineLog,
                      "MIDI plug-in host context: a plug-in asked for a host face that is not built yet");
        return E_NOINTERFACE;
    }
    return S_OK;
}

// ---- Tempo map ---------------------------------------------------------------------------------

STDMETHODIMP_(LONG) CMidiFxContext::TicksToMs(LONG ticks) {
    const CTempoMap* map = m_project ? m_project->GetTempoMap() : nullptr;
    if (!map) return 0;
    const LONG rate = m_project->GetTimePropertyHost()->GetSampleRate();
    if (rate <= 0) return std::max<LONG>(0, map->TicksToSamples(ticks, 1000));
    const LONGLONG samples = map->TicksToSamples(ticks, rate);
    const LONGLONG ms = (samples * 1000 + rate - 1) / rate;  // rounded up
    return ms < 0 ? 0 : static_cast<LONG>(std::min<LONGLONG>(ms, 0x7FFFFFFF));
}

STDMETHODIMP_(LONG) CMidiFxContext::MsToTicks(LONG ms) {
    const CTempoMap* map = m_project ? m_project->GetTempoMap() : nullptr;
    return map ? map->SamplesToTicks(nullptr, ms, 1000) : 0;
}

STDMETHODIMP_(LONG) CMidiFxContext::GetTempoIndexAt(LONG ticks) {
    const CTempoMap* map = m_project ? m_project->GetTempoMap() : nullptr;
    return map ? map->FindEntryAtTicks(ticks) : 0;
}

STDMETHODIMP_(LONG) CMidiFxContext::GetTempoCount() {
    const CTempoMap* map = m_project ? m_project->GetTempoMap() : nullptr;
    return map ? map->GetCount() : 0;
}

STDMETHODIMP CMidiFxContext::GetTempoAt(LONG index, LONG* tick, LONG* tempo) {
    const CTempoMap* map = m_project ? m_project->GetTempoMap() : nullptr;
    if (!map || index < 0 || index >= map->GetCount()) return E_INVALIDARG;
    if (!tick || !tempo) return E_POINTER;
    const TempoEntry& e = map->GetEntry(index);
    *tick = e.tick;
    *tempo = e.tempo;
    return S_OK;
}

// ---- Meter and key-signature maps --------------------------------------------------------------

STDMETHODIMP CMidiFxContext::TicksToMbt(LONG ticks, LONG* measure, LONG* beat, LONG* tick) {
    if (!measure || !beat || !tick) return E_POINTER;
    const CMeterMap* map = m_project ? m_project->GetMeterMap() : nullptr;
    if (!map) return E_UNEXPECTED;
    map->TicksToMbt(ticks, measure, beat, tick);
    return S_OK;
}

STDMETHODIMP_(LONG) CMidiFxContext::MbtToTicks(LONG measure, LONG beat, LONG tick) {
    const CMeterMap* map = m_project ? m_project->GetMeterMap() : nullptr;
    LONG out = 0;
    if (map) map->MbtToTicks(&out, measure, beat, tick);
    return out;
}

STDMETHODIMP_(LONG) CMidiFxContext::GetMeterIndexAt(LONG ticks) {
    const CMeterMap* map = m_project ? m_project->GetMeterMap() : nullptr;
    return map ? map->FindEntryAtTicks(ticks) : 0;
}

STDMETHODIMP_(LONG) CMidiFxContext::GetMeterCount() {
    const CMeterMap* map = m_project ? m_project->GetMeterMap() : nullptr;
    return map ? map->GetCount() : 0;
}

STDMETHODIMP CMidiFxContext::GetMeterAt(LONG index, LONG* tick, LONG* beats, LONG* beatUnit) {
    const CMeterMap* map = m_project ? m_project->GetMeterMap() : nullptr;
    if (!map || index < 0 || index >= map->GetCount()) return E_INVALIDARG;
    if (!tick || !beats || !beatUnit) return E_POINTER;
    const MeterEntry* e = map->GetEntry(index);
    if (!e) return E_INVALIDARG;
    *tick = e->tick;
    *beats = e->beats;
    *beatUnit = e->beatUnit;
    return S_OK;
}

STDMETHODIMP CMidiFxContext::GetKeySigAt(LONG index, LONG* ticks, LONG* keySig) {
    const CMeterMap* map = m_project ? m_project->GetMeterMap() : nullptr;
    if (!map || index < 0 || index >= map->GetCount()) return E_INVALIDARG;
    if (!ticks || !keySig) return E_POINTER;
    const MeterEntry* e = map->GetEntry(index);
    if (!e) return E_INVALIDARG;
    *ticks = e->tick;
    *keySig = e->key;
    return S_OK;
}

STDMETHODIMP CMidiFxContext::ConvertTimeFormat(MfxTimeValue* value, DWORD format) {
    if (!value) return E_POINTER;
    ITimeServer* server = m_project ? m_project->GetTimeServerObject() : nullptr;
    return server ? server->ConvertTimeFormat(value, format) : E_UNEXPECTED;
}

// ---- Input pulse -------------------------------------------------------------------------------

STDMETHODIMP CMidiFxContext::GetPulseInterval(LONG* msec) {
    if (!msec) return E_POINTER;
    *msec = m_services.pulse ? m_services.pulse->GetPulseInterval() : 25;
    return S_OK;
}

STDMETHODIMP CMidiFxContext::BeginPulse() {
    m_pulseHolds.Begin();
    return S_OK;
}

STDMETHODIMP CMidiFxContext::EndPulse() {
    m_pulseHolds.End();  // an extra end is ignored
    return S_OK;
}

// ---- Notifications -----------------------------------------------------------------------------

STDMETHODIMP CMidiFxContext::EnumConnectionPoints(IEnumConnectionPoints** points) {
    if (!points) return E_POINTER;
    *points = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CMidiFxContext::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
    CConnectionPoint* const points[] = {&m_point};
    return FindConnectionPointIn(points, 1, iid, point);
}

HRESULT CMidiFxContext::Broadcast(const GUID* kind, DWORD value1, DWORD value2) {
    MpNotification n{};
    if (kind) n.kind = *kind;
    n.value1 = value1;
    n.value2 = value2;
    // Called outside the point's lock, so a sink may advise or unadvise from its callback.
    for (const ComPtr<IUnknown>& sink : m_point.GetSinks()) {
        IMPNotificationSink* face = nullptr;
        if (sink->QueryInterface(IID_IMPNotificationSink, reinterpret_cast<void**>(&face)) != S_OK || !face) continue;
        face->OnNotify(&n);
        face->Release();
    }
    return S_OK;
}

HRESULT CMidiFxContext::AddEventReceiver(IUnknown* receiver) {
    if (!receiver) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(m_receiverLock);
    const auto at = std::lower_bound(m_receivers.begin(), m_receivers.end(), receiver);
    if (at != m_receivers.end() && *at == receiver) return S_OK;  // already there: counted once
    try {
        m_receivers.insert(at, receiver);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    receiver->AddRef();
    return S_OK;
}

HRESULT CMidiFxContext::RemoveEventReceiver(IUnknown* receiver) {
    if (!receiver) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(m_receiverLock);
    const auto at = std::lower_bound(m_receivers.begin(), m_receivers.end(), receiver);
    if (at == m_receivers.end() || *at != receiver) return S_OK;
    m_receivers.erase(at);
    receiver->Release();
    return S_OK;
}

std::vector<IUnknown*> CMidiFxContext::GetEventReceivers() const {
    std::lock_guard<std::recursive_mutex> guard(m_receiverLock);
    return m_receivers;
}

IMfxBufferFactory* CMidiFxContext::GetBufferFactory() const { return m_factory; }
