/*
 * Runs a source filter's delivery loop on one thread and answers its seeking interface. Pause or
 * Run starts the thread, which calls the derived DeliverNext until it is told to quit, reaches the
 * end or fails; Stop joins it and rewinds. The start, stop and current positions are kept in
 * 100-ns units and converted to the chosen time format only at the interface. Changes to the
 * start, stop or format need a stopped filter and are made under m_cs; the position and the quit
 * flag are atomic because the thread uses them without that lock.
 */
#include "platform/dshow/StreamingSource.h"

#include <cmath>

void NotifyGraph(CBaseFilter* filter, LONG code, LONG_PTR p1) {
    IFilterGraph* graph = filter->Graph();
    if (!graph) return;
    IMediaEventSink* sink = nullptr;
    if (SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink))) && sink) {
        // The pointer travels as a plain integer, so it must be cast to IBaseFilter first for the
        // receiver to read it as that interface.
        sink->Notify(code, p1, LONG_PTR(static_cast<IBaseFilter*>(filter)));
        sink->Release();
    }
}

// The base class receives the lock's address before the body initialises the lock.
CStreamingSource::CStreamingSource(const char* name, REFCLSID classId) : CBaseFilter(name, nullptr, &m_cs, classId) {
    InitializeCriticalSection(&m_cs);
}

CStreamingSource::~CStreamingSource() {
    // By now the derived part is gone, and a running thread would call its DeliverNext. Hence the
    // derived destructor ends the thread first, and this call then finds nothing to join.
    EndThread();
    DeleteCriticalSection(&m_cs);
}

STDMETHODIMP CStreamingSource::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), object);
    return CBaseFilter::NonDelegatingQueryInterface(riid, object);
}

STDMETHODIMP CStreamingSource::Pause() {
    CDsAutoLock lock(&m_cs);
    const HRESULT hr = CBaseFilter::Pause();
    if (FAILED(hr)) return hr;
    StartThread();
    return S_OK;
}

STDMETHODIMP CStreamingSource::Run(REFERENCE_TIME start) {
    CDsAutoLock lock(&m_cs);
    const HRESULT hr = CBaseFilter::Run(start);
    if (FAILED(hr)) return hr;
    StartThread();
    return S_OK;
}

void CStreamingSource::StartThread() {
    // A thread that has reached the end of the stream stays joinable until Stop joins it. So going
    // from Pause to Run keeps the same thread, and a finished stream does not start again without
    // a Stop.
    if (m_thread.joinable()) return;
    m_quit = false;
    m_thread = std::thread([this] { Stream(); });
}

STDMETHODIMP CStreamingSource::Stop() {
    // The thread may be inside a delivery, which takes no lock of this filter.
    EndThread();
    // Taken only after the join: a delivery that waited for this lock while Stop held it would
    // never finish.
    CDsAutoLock lock(&m_cs);
    const HRESULT hr = CBaseFilter::Stop();
    // With the thread gone, nothing else is reading the stream while it is moved back.
    Rewind();
    m_position = m_start;
    return hr;
}

void CStreamingSource::EndThread() {
    // The flag is looked at between pieces, so the join lasts until the current DeliverNext
    // returns.
    m_quit = true;
    if (m_thread.joinable()) m_thread.join();
}

// Streams are delivered in turn and their times may overlap; the position only moves forward.
// After 2.1 s, a piece at 2.0 s changes nothing.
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
        // The failure code goes along as the event's first parameter; no end of stream is sent in
        // this case.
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
    const HRESULT hr = Duration(duration);
    if (FAILED(hr)) return hr;
    return ToFormat(duration, m_format) ? S_OK : E_FAIL;
}

STDMETHODIMP CStreamingSource::GetStopPosition(LONGLONG* stop) {
    if (!stop) return E_POINTER;
    // Without a stop position the stream runs to its end, so the duration is the answer.
    if (m_stop >= 0) {
        *stop = m_stop;
    } else {
        const HRESULT hr = Duration(stop);
        if (FAILED(hr)) return hr;
    }
    return ToFormat(stop, m_format) ? S_OK : E_FAIL;
}

STDMETHODIMP CStreamingSource::GetCurrentPosition(LONGLONG* current) {
    if (!current) return E_POINTER;
    *current = m_position.load();
    return ToFormat(current, m_format) ? S_OK : E_FAIL;
}

// The small addition keeps a rounded frame time from falling into the frame before. At 30000/1001
// frames per second, frame 2 starts at 667333.33 and is stored as 667333, which converts back to
// 1.999999; with the addition the floor gives 2. Media time returns untouched, without passing
// through a double.
bool CStreamingSource::ToFormat(LONGLONG* value, const GUID& format) {
    if (format == TIME_FORMAT_MEDIA_TIME) return true;
    LONGLONG num = 0, den = 0;
    if (!FormatRate(format, &num, &den) || num <= 0 || den <= 0) return false;
    // The unit that is showing at the time: a frame counts from its start.
    *value = LONGLONG(std::floor(double(*value) * double(num) / (double(den) * 1e7) + 1e-6));
    return true;
}

// The inverse rounds to the nearest 100 ns: frame 2 at 30000/1001 becomes 667333.
bool CStreamingSource::FromFormat(LONGLONG* value, const GUID& format) {
    if (format == TIME_FORMAT_MEDIA_TIME) return true;
    LONGLONG num = 0, den = 0;
    if (!FormatRate(format, &num, &den) || num <= 0 || den <= 0) return false;
    *value = LONGLONG(std::llround(double(*value) * double(den) * 1e7 / double(num)));
    return true;
}

STDMETHODIMP CStreamingSource::IsFormatSupported(const GUID* format) {
    if (!format) return E_POINTER;
    LONGLONG num = 0, den = 0;
    return *format == TIME_FORMAT_MEDIA_TIME || (FormatRate(*format, &num, &den) && num > 0 && den > 0) ? S_OK
                                                                                                       : S_FALSE;
}

STDMETHODIMP CStreamingSource::SetTimeFormat(const GUID* format) {
    if (!format) return E_POINTER;
    CDsAutoLock lock(&m_cs);
    // The stored positions stay in 100-ns units, so a new format needs no conversion of them.
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    if (IsFormatSupported(format) != S_OK) return E_NOTIMPL;
    m_format = *format;
    return S_OK;
}

STDMETHODIMP CStreamingSource::GetTimeFormat(GUID* format) {
    if (!format) return E_POINTER;
    *format = m_format;
    return S_OK;
}

STDMETHODIMP CStreamingSource::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                                 const GUID* sourceFormat) {
    if (!target) return E_POINTER;
    // A null format stands for the current one. Conversion goes through 100-ns units: frame 50 at
    // 25 per second is 20000000, which is sample 88200 at 44100 per second.
    const GUID from = sourceFormat ? *sourceFormat : m_format;
    const GUID to = targetFormat ? *targetFormat : m_format;
    LONGLONG v = source;
    if (!FromFormat(&v, from) || !ToFormat(&v, to)) return E_NOTIMPL;
    *target = v;
    return S_OK;
}

STDMETHODIMP CStreamingSource::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
    CDsAutoLock lock(&m_cs);
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    // The low two bits hold the kind of positioning. With none, or with a null pointer, that
    // position keeps its old value.
    const bool setStart = current && (currentFlags & 3) == AM_SEEKING_AbsolutePositioning;
    const bool setStop = stop && (stopFlags & 3) == AM_SEEKING_AbsolutePositioning;
    if ((current && (currentFlags & 3) > AM_SEEKING_AbsolutePositioning) ||
        (stop && (stopFlags & 3) > AM_SEEKING_AbsolutePositioning))
        return E_NOTIMPL;  // relative and incremental positions are not offered
    LONGLONG start = setStart ? *current : m_start;
    LONGLONG end = setStop ? *stop : m_stop;
    if ((setStart && !FromFormat(&start, m_format)) || (setStop && !FromFormat(&end, m_format))) return E_FAIL;
    // The pair is checked as it will stand, old values included: a new start of 5 s is refused
    // while an earlier stop of 3 s is in force. An end of -1 passes only when it is the stored "no
    // stop".
    if (start < 0 || (setStop && end < 0) || (end >= 0 && end < start)) return E_INVALIDARG;
    if (setStart && start != m_start) {
        const HRESULT hr = CanStartAt(start);
        if (FAILED(hr)) return hr;
        // Must be set before Rewind, which goes back to StartPosition(). A refusal by CanStartAt
        // above leaves both the start and the stop as they were.
        m_start = start;
        Rewind();
        m_position = m_start;
    }
    m_stop = end;
    return S_OK;
}
