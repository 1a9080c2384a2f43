// Seeking asked of a filter that does not read the media itself, answered by the filters
// upstream of one of its input pins. The renderer's variant answers the current position from
// the samples it has rendered: the start of the latest, the stop position once its stream ended,
// and the upstream answer again after a reset (a stop or a flush).
#pragma once

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/FilterGraph.h"

class CPosPassThru : public CUnknown, public IMediaSeeking {
public:
    // pin is the filter's input pin (not referenced: the filter owns both); E_POINTER in *hr when
    // it is null. outer is the filter, which hands out this face.
    CPosPassThru(const char* name, IUnknown* outer, HRESULT* hr, IPin* pin);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

    // Each forwards to the first filter upstream that answers seeking: VFW_E_NOT_CONNECTED while
    // the pin is unconnected, E_NOTIMPL when no filter upstream seeks.
    STDMETHODIMP GetCapabilities(DWORD* capabilities) override;
    STDMETHODIMP GetDuration(LONGLONG* duration) override;
    STDMETHODIMP GetStopPosition(LONGLONG* stop) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG* current) override;
    STDMETHODIMP SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;

protected:
    // The position of what this filter has handled; a failure passes the question upstream.
    virtual HRESULT GetMediaTime(LONGLONG* start, LONGLONG* end);

private:
    // Referenced.
    HRESULT Upstream(IMediaSeeking** seeking);

    IPin* m_pin;
};

class CRendererPosPassThru final : public CPosPassThru {
public:
    CRendererPosPassThru(const char* name, IUnknown* outer, HRESULT* hr, IPin* pin);
    ~CRendererPosPassThru() override;

    // The sample's media time, else its stream time; VFW_E_MEDIA_TIME_NOT_SET when it has neither.
    HRESULT RegisterMediaTime(IMediaSample* sample);
    HRESULT RegisterMediaTime(LONGLONG start, LONGLONG end);
    // Nothing rendered since: the position comes from upstream again.
    HRESULT ResetMediaTime();
    // The stream has ended: the position is the upstream stop position.
    HRESULT EOS();
    // The same with the stop position known (null: where the last sample ended), asking nothing
    // upstream, for a caller that holds its filter's locks.
    HRESULT EOS(const LONGLONG* stop);

protected:
    HRESULT GetMediaTime(LONGLONG* start, LONGLONG* end) override;

private:
    CRITICAL_SECTION m_lock;
    bool m_set = false;
    LONGLONG m_start = 0;
    LONGLONG m_end = 0;
};
