// The framework's media-parameter object of the application's build: the filter's IMediaParams
// and IMediaParamInfo faces, forwarded to the plug-in class, and the relay of control moves in a
// plug-in's own interface to the callback the host registered.
#pragma once

#include <atomic>

#include "platform/dshow/MediaParams.h"

class CSurroundLinker;
struct IBaseFilter;

class CMediaParams final : public IMediaParams,
                     public IMediaParamInfo,
                     public IMediaParamsSetUICallback,
                     public IMediaParamsUICallback {
public:
    // E_POINTER for a null argument; the object comes back with one reference.
    static HRESULT Create(CMediaParams** object, IBaseFilter* owner);

    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    STDMETHOD(GetParamCount)(DWORD* count) override;
    STDMETHOD(GetParamInfo)(DWORD index, MP_PARAMINFO* info) override;
    STDMETHOD(GetParamText)(DWORD index, WCHAR** text) override;
    STDMETHOD(GetNumTimeFormats)(DWORD* count) override;
    STDMETHOD(GetSupportedTimeFormat)(DWORD index, GUID* format) override;
    STDMETHOD(GetCurrentTimeFormat)(GUID* format, DWORD* timeData) override;
    STDMETHOD(GetParam)(DWORD index, MP_DATA* value) override;
    STDMETHOD(SetParam)(DWORD index, MP_DATA value) override;
    STDMETHOD(AddEnvelope)(DWORD index, DWORD segments, MP_ENVELOPE_SEGMENT* envelope) override;
    STDMETHOD(FlushEnvelope)(DWORD index, REFERENCE_TIME start, REFERENCE_TIME end) override;
    STDMETHOD(SetTimeFormat)(GUID format, DWORD timeData) override;
    STDMETHOD(SetUICallback)(IMediaParamsUICallback* callback) override;
    STDMETHOD(BeginCapture)(DWORD* indices, DWORD count) override;
    STDMETHOD(ValuesChanged)(DWORD* indices, DWORD count, MP_DATA* values) override;
    STDMETHOD(EndCapture)(DWORD* indices, DWORD count) override;

    void SetPlugIn(CSurroundLinker* plugIn) { m_plugIn = plugIn; }

private:
    explicit CMediaParams(IBaseFilter* owner) : m_owner(owner) {}
    ~CMediaParams();

    IBaseFilter* m_owner;
    IMediaParamsUICallback* m_callback = nullptr;
    std::atomic<ULONG> m_ref{1};
    CSurroundLinker* m_plugIn = nullptr;
};
