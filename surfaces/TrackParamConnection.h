// The connection with which a track anchors its volume, pan or mute in the automation document:
// it gives the parameter its connection group (labelled with the track's container number and the
// parameter's type) and does nothing itself; every notification of the group succeeds unchanged.
#pragma once

#include "model/ParamConnectionTemplate.h"

class CTrackParamConnection final : public CParamConnection<IParamConnection> {
public:
    STDMETHOD(OnAdvise)(IParamConnection*) override { return S_OK; }
    STDMETHOD(OnUnadvise)(IParamConnection*) override { return S_OK; }
    STDMETHOD(OnNotify)(double) override { return S_OK; }
    STDMETHOD(OnModeChange)(LONG) override { return S_OK; }
    STDMETHOD(OnReset)() override { return S_OK; }
    STDMETHOD(OnAddEnvelope)(DWORD, _MP_ENVELOPE_SEGMENT*, LONGLONG, LONGLONG) override { return S_OK; }
    STDMETHOD(OnFlushEnvelope)(LONGLONG, LONGLONG) override { return S_OK; }
    STDMETHOD(OnEnableGroup)(BOOL) override { return S_OK; }
    STDMETHOD(OnEnableRecord)(BOOL) override { return S_OK; }
    STDMETHOD(OnInitRecord)() override { return S_OK; }
    STDMETHOD(OnEndRecord)() override { return S_OK; }
    STDMETHOD(OnPunchIn)(LONGLONG, PUNCH_TYPE) override { return S_OK; }
    STDMETHOD(OnPunchOut)(LONGLONG, PUNCH_TYPE) override { return S_OK; }
    STDMETHOD(OnGangAdvise)(IParamConnectionGroup*, IParamGang*) override { return S_OK; }
    STDMETHOD(OnGangUnadvise)(IParamConnectionGroup*, IParamGang*) override { return S_OK; }
    virtual HRESULT Initialize() { return S_OK; }

private:
    friend HRESULT CreateTrackParamConnection(LPCWSTR, double, LONG, const GUID*, DWORD, IUnknown*,
                                              IParamConnection**);
    CTrackParamConnection() = default;
    ~CTrackParamConnection() override = default;
};

// A connection registered in the automation document and labelled as the track parameter
// (container = track number, parameter type and number), not yet bound to its group; one
// reference for the caller. E_INVALIDARG without out; otherwise the failing step's code.
HRESULT CreateTrackParamConnection(LPCWSTR name, double neutral, LONG containerNumber, const GUID* type,
                                   DWORD number, IUnknown* automationDoc, IParamConnection** out);
