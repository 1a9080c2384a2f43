#include "platform/dshow/StreamingSource.h"

void NotifyGraph(CBaseFilter* filter, LONG code, LONG_PTR p1) {
    IFilterGraph* graph = filter->Graph();
    if (!graph) return;
    IMediaEventSink* sink = nullptr;
    if (SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink))) && sink) {
        sink->Notify(code, p1, LONG_PTR(static_cast<IBaseFilter*>(filter)));
        sink->Release();
    }
}

CStreamingSource::CStreamingSource(const char* name, REFCLSID classId) : CBaseFilter(name, nullptr, &m_cs, classId) {
    InitializeCriticalSection(&m_cs);
}

CStreamingSource::~CStreamingSource() {
    EndThread();
    DeleteCriticalSection(&m_cs);
}

STDMETHODIMP CStreamingSource::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), object);
    return CBaseFilter::NonDelegatingQueryInterface(riid, object);
}

STDMETHODIMP CStreamingSource::Run(REFERENCE_TIME start) {
    CDsAutoLock lock(&m_cs);
    const HRESULT hr = CBaseFilter::Run(start);
    if (FAILED(hr)) return hr;
    if (!m_thread.joinable()) {
        m_quit = false;
        m_thread = std::thread([this] { Stream(); });
    }
    return S_OK;
}

STDMETHODIMP CStreamingSource::Stop() {
    // The thread may be inside a delivery, which takes no lock of this filter.
    EndThread();
    CDsAutoLock lock(&m_cs);
    const HRESULT hr = CBaseFilter::Stop();
    Rewind();
    m_position = m_start;
    return hr;
}

void CStreamingSource::EndThread() {
    m_quit = true;
    if (m_thread.joinable()) m_thread.join();
}

void CStreamingSource::AdvancePosition(LONGLONG position) {
    if (position > m_position) m_position = position;
}

void CStreamingSource::Stream() {
    HRESULT hr = S_OK;
    while (!m_quit && hr == S_OK) hr = DeliverNext();
    // A stopped receiver or decommitted buffers: the graph is stopping (downstream goes first in
    // a clocked run).
    if (m_quit || hr == VFW_E_WRONG_STATE || hr == VFW_E_NOT_COMMITTED) return;
    if (FAILED(hr)) {
        NotifyGraph(this, EC_ERRORABORT, LONG_PTR(hr));
        return;
    }
    for (int i = 0, n = GetPinCount(); i < n; ++i) {
        CBasePin* pin = GetPin(i);
        if (IPin* peer = pin ? pin->GetConnected() : nullptr) peer->EndOfStream();
    }
}

STDMETHODIMP CStreamingSource::GetCapabilities(DWORD* capabilities) {
    if (!capabilities) return E_POINTER;
    *capabilities = AM_SEEKING_CanGetDuration;
    return S_OK;
}

STDMETHODIMP CStreamingSource::GetDuration(LONGLONG* duration) {
    if (!duration) return E_POINTER;
    return Duration(duration);
}

STDMETHODIMP CStreamingSource::GetStopPosition(LONGLONG* stop) {
    if (!stop) return E_POINTER;
    if (m_stop >= 0) {
        *stop = m_stop;
        return S_OK;
    }
    return Duration(stop);
}

STDMETHODIMP CStreamingSource::GetCurrentPosition(LONGLONG* current) {
    if (!current) return E_POINTER;
    *current = m_position.load();
    return S_OK;
}

STDMETHODIMP CStreamingSource::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
    CDsAutoLock lock(&m_cs);
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    const bool setStart = current && (currentFlags & 3) == AM_SEEKING_AbsolutePositioning;
    const bool setStop = stop && (stopFlags & 3) == AM_SEEKING_AbsolutePositioning;
    if ((current && (currentFlags & 3) > AM_SEEKING_AbsolutePositioning) ||
        (stop && (stopFlags & 3) > AM_SEEKING_AbsolutePositioning))
        return E_NOTIMPL;  // relative and incremental positions are not offered
    const LONGLONG start = setStart ? *current : m_start;
    const LONGLONG end = setStop ? *stop : m_stop;
    if (start < 0 || (setStop && end < 0) || (end >= 0 && end < start)) return E_INVALIDARG;
    if (setStart && start != m_start) {
        const HRESULT hr = CanStartAt(start);
        if (FAILED(hr)) return hr;
        m_start = start;
        Rewind();
        m_position = m_start;
    }
    m_stop = end;
    return S_OK;
}
