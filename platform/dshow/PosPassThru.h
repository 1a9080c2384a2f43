// Seeking through a filter that does not seek itself: every call goes upstream of one of its
// input pins, to the seeking face of the pin that feeds it or, when that pin has none, of the
// pin's filter.
#pragma once

#include <atomic>

#include "platform/dshow/FilterGraph.h"

class CPosPassThru final : public IMediaSeeking {
public:
    // input is not counted: its filter keeps it as long as this object.
    explicit CPosPassThru(IPin* input) : m_input(input) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override;

    // VFW_E_NOT_CONNECTED while the input is not connected; E_NOTIMPL when nothing upstream seeks.
    STDMETHODIMP GetCapabilities(DWORD* capabilities) override;
    STDMETHODIMP GetDuration(LONGLONG* duration) override;
    STDMETHODIMP GetStopPosition(LONGLONG* stop) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG* current) override;
    STDMETHODIMP SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;

private:
    ~CPosPassThru() = default;
    // The upstream seeking face with a reference.
    HRESULT Upstream(IMediaSeeking** seeking);

    IPin* m_input;
    std::atomic<ULONG> m_refs{1};
};
