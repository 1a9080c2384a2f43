// The base of source filters that push their file's samples from a streaming thread of their
// own: the thread starts when the filter pauses or runs (a paused graph's renderers receive the
// first samples and hold them, so that a paused picture shows) and is joined when it stops; the derived filter
// delivers one piece at a time; at the end every connected pin's receiver is told the stream
// ended, after a failure the graph hears EC_ERRORABORT with the code. Seeking covers the duration,
// a start and a stop position and the position delivered so far.
#pragma once

#include <atomic>
#include <new>
#include <thread>
#include <utility>

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/FilterGraph.h"

class CStreamingSource : public CBaseFilter, public IMediaSeeking {
public:
    CStreamingSource(const char* name, REFCLSID classId);
    // A derived destructor must call EndThread first.
    ~CStreamingSource() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME start) override;
    STDMETHODIMP Stop() override;

    STDMETHODIMP GetCapabilities(DWORD* capabilities) override;
    STDMETHODIMP GetDuration(LONGLONG* duration) override;
    STDMETHODIMP GetStopPosition(LONGLONG* stop) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG* current) override;
    // Absolute positions only: the next run starts at current and ends at stop (E_INVALIDARG for
    // a negative one or a stop before the start); VFW_E_NOT_STOPPED while streaming.
    STDMETHODIMP SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
    // Media time, and the formats whose rate FormatRate states; set only while stopped.
    STDMETHODIMP IsFormatSupported(const GUID* format) override;
    STDMETHODIMP SetTimeFormat(const GUID* format) override;
    STDMETHODIMP GetTimeFormat(GUID* format) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                   const GUID* sourceFormat) override;

protected:
    // One piece of the stream: S_OK for more, S_FALSE at the end, an error to abort.
    virtual HRESULT DeliverNext() = 0;
    // Back to StartPosition(), after a stop and when the start is set.
    virtual void Rewind() = 0;
    // Whether a run can start at start (100-ns units); sources that cannot seek start at 0 only.
    virtual HRESULT CanStartAt(LONGLONG start) { return start == 0 ? S_OK : E_NOTIMPL; }
    // In 100-ns units; E_FAIL when unknown.
    virtual HRESULT Duration(LONGLONG* duration) = 0;
    // Units per second of a time format other than media time (frames of the first picture
    // stream, samples of the first sound stream) as num / den; false when it is not offered.
    virtual bool FormatRate(const GUID&, LONGLONG*, LONGLONG*) { return false; }

    void EndThread();
    // With the filter's lock held.
    void StartThread();
    // -1: no stop position.
    LONGLONG StopPosition() const { return m_stop; }
    LONGLONG StartPosition() const { return m_start; }
    void AdvancePosition(LONGLONG position);
    bool Quitting() const { return m_quit.load(); }

    CRITICAL_SECTION m_cs;

private:
    void Stream();

    std::thread m_thread;
    std::atomic<bool> m_quit{false};
    std::atomic<LONGLONG> m_position{0};
    LONGLONG m_stop = -1;
    LONGLONG m_start = 0;
    GUID m_format = TIME_FORMAT_MEDIA_TIME;
    // Between the set format and 100-ns units; false when the format lost its rate.
    bool ToFormat(LONGLONG* value, const GUID& format);
    bool FromFormat(LONGLONG* value, const GUID& format);
};

// A new source of type T (made with args) opened on path, with one reference; T::Open's failure
// destroys it.
template <class T, class... Args>
HRESULT CreateOpenedSource(LPCWSTR path, IBaseFilter** filter, Args&&... args) {
    if (!path || !filter) return E_POINTER;
    *filter = nullptr;
    auto* s = new (std::nothrow) T(std::forward<Args>(args)...);
    if (!s) return E_OUTOFMEMORY;
    s->NonDelegatingAddRef();
    const HRESULT hr = s->Open(path);
    if (FAILED(hr)) {
        s->NonDelegatingRelease();
        return hr;
    }
    *filter = s;
    return S_OK;
}

// The graph's event sink of filter, told code and p1 with the filter as p2.
void NotifyGraph(CBaseFilter* filter, LONG code, LONG_PTR p1);
