// A media sample over memory its user owns and fills (no allocator, no times): how a renderer or
// a device set is handed a buffer outside a graph.
#pragma once

#include "platform/dshow/MediaSample.h"

// Presents a caller's buffer as a media sample: the user sets data and length, and the pointer and
// size calls answer straight from those fields. Setters other than SetActualDataLength accept
// their value and drop it, so the flag queries keep answering S_FALSE. The object and its buffer
// must outlive their last use.
class CMemoryMediaSample final : public IMediaSample {
public:
    BYTE* data = nullptr;
    LONG length = 0;
    STDMETHODIMP QueryInterface(REFIID, void** object) override {
        if (object) *object = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed results, no count behind them: Release never destroys the object, so its lifetime is
    // its owner's alone.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetPointer(BYTE** buffer) override {
        *buffer = data;
        return S_OK;
    }
    STDMETHODIMP_(LONG) GetSize() override { return length; }
    STDMETHODIMP GetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
    STDMETHODIMP SetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return S_OK; }
    STDMETHODIMP IsSyncPoint() override { return S_FALSE; }
    STDMETHODIMP SetSyncPoint(BOOL) override { return S_OK; }
    STDMETHODIMP IsPreroll() override { return S_FALSE; }
    STDMETHODIMP SetPreroll(BOOL) override { return S_OK; }
    STDMETHODIMP_(LONG) GetActualDataLength() override { return length; }
    STDMETHODIMP SetActualDataLength(LONG n) override {
        // GetSize reads this field too: after a call with 512 both lengths are 512.
        length = n;
        return S_OK;
    }
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** type) override {
        *type = nullptr;
        return S_FALSE;
    }
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE*) override { return S_OK; }
    STDMETHODIMP IsDiscontinuity() override { return S_FALSE; }
    STDMETHODIMP SetDiscontinuity(BOOL) override { return S_OK; }
    STDMETHODIMP GetMediaTime(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetMediaTime(LONGLONG*, LONGLONG*) override { return S_OK; }
};
