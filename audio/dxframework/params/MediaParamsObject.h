// The media-parameter object of the DXi framework, shared by the application's build and the
// streaming build plug-in libraries link: the filter's IMediaParams and IMediaParamInfo faces,
// forwarded to the plug-in's parameter set, and the relay of control moves in a plug-in's own
// interface to the callback the host registered.
#pragma once

#include <atomic>

#include "platform/dshow/MediaParams.h"

struct IBaseFilter;

// What the media-parameter object forwards to: the plug-in's parameters, and its own part in the
// control moves of its user interface (run before the host hears of them; an error stops there).
struct IDxiParameterSet {
    virtual HRESULT GetParamCount(DWORD* count) = 0;
    virtual HRESULT GetParamInfo(DWORD index, MP_PARAMINFO* info) = 0;
    virtual HRESULT GetParamText(DWORD index, WCHAR** text) = 0;
    virtual HRESULT GetNumTimeFormats(DWORD* count) = 0;
    virtual HRESULT GetSupportedTimeFormat(DWORD index, GUID* format) = 0;
    virtual HRESULT GetCurrentTimeFormat(GUID* format, DWORD* timeData) = 0;
    virtual HRESULT GetParam(DWORD index, MP_DATA* value) = 0;
    virtual HRESULT SetParam(DWORD index, MP_DATA value) = 0;
    virtual HRESULT AddEnvelope(DWORD index, DWORD segments, MP_ENVELOPE_SEGMENT* envelope) = 0;
    virtual HRESULT FlushEnvelope(DWORD index, REFERENCE_TIME start, REFERENCE_TIME end) = 0;
    virtual HRESULT SetTimeFormat(GUID format, DWORD timeData) = 0;
    virtual HRESULT OnBeginCapture(DWORD* indices, DWORD count) = 0;
    virtual HRESULT OnValuesChanged(DWORD* indices, DWORD count, MP_DATA* values) = 0;
    virtual HRESULT OnEndCapture(DWORD* indices, DWORD count) = 0;

protected:
    ~IDxiParameterSet() = default;
};

class CMediaParams final : public IMediaParams,
                     public IMediaParamInfo,
                     public IMediaParamsSetUICallback,
                     public IMediaParamsUICallback {
public:
    // E_POINTER for a null argument; the object comes back with one reference.
    static HRESULT Create(CMediaParams** object, IBaseFilter* owner);

    // IUnknown is the object's own; every other identifier is the filter's (none once the filter
    // let go of it).
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    // For the owning filter's QueryInterface: the media-parameter faces this object answers for
    // it, with a reference on this object; E_NOINTERFACE for any other identifier.
    HRESULT GetFilterFace(REFIID riid, void** object);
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

    // E_FAIL from every forwarded call while none is set.
    void SetPlugIn(IDxiParameterSet* plugIn) { m_plugIn = plugIn; }
    // The filter is going: a host still holding a face keeps this object, not the filter.
    void DetachOwner() { m_owner = nullptr; }

private:
    explicit CMediaParams(IBaseFilter* owner) : m_owner(owner) {}
    ~CMediaParams();

    IBaseFilter* m_owner;
    IMediaParamsUICallback* m_callback = nullptr;
    std::atomic<ULONG> m_ref{1};
    IDxiParameterSet* m_plugIn = nullptr;
};
