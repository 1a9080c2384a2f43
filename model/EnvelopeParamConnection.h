// The parameter connection that an envelope stream puts into a connection group of the automation
// server. The generic state of a connection (identity, name, attributes, neutral value, initial
// offset, attribute lock, group membership) lives in the CParamConnection template; the envelope
// connection forwards the group's notifications and its two envelope questions to its owner's
// CPCEDescendent face.
#pragma once

#include "model/ParamConnectionTemplate.h"
#include "model/PCEDescendent.h"

class CParamConnectionEnvelope final : public CParamConnection<IParamConnectionEnvelope> {
public:
    // E_POINTER without out, document or target; E_UNEXPECTED or the initialisation's failure
    // (nothing is left behind). The connection comes with one reference.
    static HRESULT Create(CParamConnectionEnvelope** out, IUnknown* document, CPCEDescendent* target, IUnknown* outer);

    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;

    STDMETHOD(OnAdvise)(IParamConnection* group) override;
    STDMETHOD(OnUnadvise)(IParamConnection* group) override;
    STDMETHOD(OnNotify)(double value) override;
    STDMETHOD(OnReset)() override;
    STDMETHOD(OnAddEnvelope)(DWORD count, _MP_ENVELOPE_SEGMENT* segments, LONGLONG start, LONGLONG end) override;
    STDMETHOD(OnFlushEnvelope)(LONGLONG start, LONGLONG end) override;
    STDMETHOD(OnInitRecord)() override;
    STDMETHOD(OnEndRecord)() override;
    STDMETHOD(OnPunchIn)(LONGLONG start, PUNCH_TYPE punchType) override;
    STDMETHOD(OnPunchOut)(LONGLONG end, PUNCH_TYPE punchType) override;
    STDMETHOD(OnModeChange)(LONG) override { return S_OK; }
    STDMETHOD(OnEnableGroup)(BOOL) override { return S_OK; }
    STDMETHOD(OnEnableRecord)(BOOL) override { return S_OK; }
    STDMETHOD(OnGangAdvise)(IParamConnectionGroup*, IParamGang*) override { return S_OK; }
    STDMETHOD(OnGangUnadvise)(IParamConnectionGroup*, IParamGang*) override { return S_OK; }
    STDMETHOD(GetEnvelope)(LONGLONG start, LONGLONG end, DWORD* count, _MP_ENVELOPE_SEGMENT** segments, DWORD kept) override;
    STDMETHOD(GetValueAt)(LONGLONG* refTime, double* value) override;
    // Unlocked, the owner learns that the attributes may have changed.
    STDMETHOD(Lock)(BOOL lock) override;
    // Set up by Create only.
    HRESULT Initialize() { return E_NOTIMPL; }

    // The two connections report to each other's owner from now on.
    HRESULT ExchangeTargets(CParamConnectionEnvelope* other);
    // Points the connection at a new owner (a connection moved alone to another stream).
    void SetTarget(CPCEDescendent* target) { m_target = target; }
    CPCEDescendent* GetTarget() const { return m_target; }

private:
    CParamConnectionEnvelope() = default;
    ~CParamConnectionEnvelope() override = default;

    CPCEDescendent* m_target = nullptr;  // the owner; not counted
};

// The creation entry point under its own name.
inline HRESULT CreateEnvelopeConnection(CParamConnectionEnvelope** out, IUnknown* document, CPCEDescendent* target,
                                        IUnknown* outer) {
    return CParamConnectionEnvelope::Create(out, document, target, outer);
}
