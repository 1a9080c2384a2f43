// A graph node for tests that answers E_NOTIMPL to everything; fakes override what they serve.
#pragma once

#include "audio/graph/TopologyManager.h"

namespace talvotest {

// Base: IAudioProcessor or an interface derived from it (a bin node).
template <class Base = IAudioProcessor>
struct NullAudioProcessorOf : Base {
    HRESULT SetName(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT GetName(CString*) override { return E_NOTIMPL; }
    HRESULT Stop() override { return E_NOTIMPL; }
    HRESULT Pause() override { return E_NOTIMPL; }
    HRESULT Run() override { return E_NOTIMPL; }
    HRESULT GetState(DWORD*) override { return E_NOTIMPL; }
    HRESULT GetSampleRate(DWORD*) override { return E_NOTIMPL; }
    HRESULT SetSampleRate(DWORD) override { return E_NOTIMPL; }
    HRESULT GetBufferSizeRange(DWORD*, DWORD*) override { return E_NOTIMPL; }
    HRESULT SetBufferSizeRange(DWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT GetInputStreamCount(DWORD*) override { return E_NOTIMPL; }
    HRESULT GetOutputStreamCount(DWORD*) override { return E_NOTIMPL; }
    HRESULT GetInputStreamId(LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT GetInputStreamIndex(LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT GetOutputStreamId(LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT GetOutputStreamIndex(LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT AddInputStream(LONG*) override { return E_NOTIMPL; }
    HRESULT AddInputStreamWithId(LONG) override { return E_NOTIMPL; }
    HRESULT RemoveInputStream(LONG) override { return E_NOTIMPL; }
    HRESULT AddOutputStream(LONG*) override { return E_NOTIMPL; }
    HRESULT RemoveOutputStream(LONG) override { return E_NOTIMPL; }
    HRESULT GetInputStreamChannels(LONG, DWORD*) override { return E_NOTIMPL; }
    HRESULT SetInputStreamChannels(LONG, DWORD) override { return E_NOTIMPL; }
    HRESULT GetOutputStreamChannels(LONG, DWORD*) override { return E_NOTIMPL; }
    HRESULT SetOutputStreamChannels(LONG, DWORD) override { return E_NOTIMPL; }
    HRESULT IsInputStreamEnabled(LONG) override { return E_NOTIMPL; }
    HRESULT IsOutputStreamEnabled(LONG) override { return E_NOTIMPL; }
    HRESULT SetModeFlag(BOOL) override { return E_NOTIMPL; }
    HRESULT GetStreamProperty(LONG, DWORD*) override { return E_NOTIMPL; }
    HRESULT EnableInputStream(LONG, BOOL) override { return E_NOTIMPL; }
    HRESULT EnableOutputStream(LONG, BOOL) override { return E_NOTIMPL; }
    HRESULT ProcessInput(LONG, IMediaSample*) override { return E_NOTIMPL; }
    HRESULT ProcessOutput(LONG, IMediaSample**) override { return E_NOTIMPL; }
    HRESULT SetNodeSuspended(LONG, LONG) override { return E_NOTIMPL; }
    HRESULT GetEffectsBin(LONG, IFxChain** bin) override {
        if (bin) *bin = nullptr;
        return E_NOTIMPL;
    }
};

using NullAudioProcessor = NullAudioProcessorOf<>;

}  // namespace talvotest
