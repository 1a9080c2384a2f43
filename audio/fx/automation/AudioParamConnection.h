// The audio connection families of the parameter connection template: a connection that binds an
// automation group to one parameter of an object with media-parameter faces. CAudioParamConnection
// serves the engine's own objects (parameter collections, buses, the hardware output) and passes
// values and envelopes through, mapped onto the parameter's range; ZOvAudParamConnection serves
// hosted plug-ins and the built-in EQ, turns curves into jump points for parameters that only
// jump, and punches in and out itself for a plug-in that knows nothing of capture.
#pragma once

#include <atomic>

#include "audio/fx/automation/ParamRecords.h"
#include "model/ParamConnectionTemplate.h"

class CAudioParamConnection : public CParamConnection<IParamConnection> {
public:
    // E_POINTER without out or document; E_OUTOFMEMORY. One reference for the caller.
    static HRESULT CreateInstance(CAudioParamConnection** out, IUnknown* document, IUnknown* outer);

    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD(GetParamInfo)(_MP_PARAMINFO* info) override;
    STDMETHOD(OnAdvise)(IParamConnection* member) override;
    STDMETHOD(OnUnadvise)(IParamConnection* member) override;
    STDMETHOD(OnNotify)(double value) override;
    STDMETHOD(OnModeChange)(int32_t) override;
    STDMETHOD(OnReset)() override { return S_OK; }
    STDMETHOD(OnAddEnvelope)(DWORD count, _MP_ENVELOPE_SEGMENT* segments, LONGLONG start, LONGLONG end) override;
    STDMETHOD(OnFlushEnvelope)(LONGLONG start, LONGLONG end) override;
    STDMETHOD(OnEnableGroup)(int32_t) override { return S_OK; }
    STDMETHOD(OnEnableRecord)(int32_t) override { return S_OK; }
    STDMETHOD(OnInitRecord)() override { return S_OK; }
    STDMETHOD(OnEndRecord)() override;
    STDMETHOD(OnPunchIn)(LONGLONG start, PUNCH_TYPE punch) override;
    STDMETHOD(OnPunchOut)(LONGLONG end, PUNCH_TYPE punch) override;
    STDMETHOD(OnGangAdvise)(IParamConnectionGroup*, IParamGang*) override { return S_OK; }
    STDMETHOD(OnGangUnadvise)(IParamConnectionGroup*, IParamGang*) override { return S_OK; }
    virtual HRESULT InitializeFamily() { return S_OK; }
    BOOL IsUsable() const { return CParamConnection<IParamConnection>::IsUsable(); }

    // target: an IMediaParams face, counted unless its owner holds this connection and clears
    // the target before it goes (a collection aiming its own connections at itself); null clears.
    void SetTarget(IUnknown* target, BOOL counted = TRUE);
    // The target with a reference, or null.
    IUnknown* GetTarget();
    // Compares without counting (the target may be going).
    BOOL IsAimedAt(IUnknown* target);
    // The target's capture face with a reference, or null.
    IUnknown* GetCapture();
    void SetParamIndex(DWORD index) { m_index.store(index, std::memory_order_relaxed); }
    DWORD GetParamIndex() const { return m_index.load(std::memory_order_relaxed); }

    // Read by the parameter collection on the audio path: plain atomic reads, no call out.
    BOOL HasEnvelopeFlag() const { return m_hasEnvelope.load(std::memory_order_acquire); }
    double LastValue() const { return m_lastValue.load(std::memory_order_acquire); }
    // The group's offset value as last heard from the group; FALSE while it has none.
    BOOL CachedOffset(double* offset) const;
    // Asks the group for its offset value again (after the owner changed the initial offset).
    void RefreshGroupOffset();

protected:
    CAudioParamConnection();
    ~CAudioParamConnection() override;
    // Maps the values in place, then the target's AddEnvelope under the lock.
    HRESULT PassEnvelope(DWORD count, AutoEnvelopeSegment* segments);
    // The parameter's description read afresh from the target; FALSE when it cannot be had.
    BOOL ReadTargetInfo(IUnknown* target, AutoParamInfo* info);
    void UpdateEnvelopeFlag();
    void MarkEnvelope() { m_hasEnvelope.store(TRUE, std::memory_order_release); }

    CCritSec m_familyLock;  // recursive: punches flush through the table while holding it
    IUnknown* m_target = nullptr;
    BOOL m_targetCounted = FALSE;

private:
    std::atomic<DWORD> m_index{0};
    std::atomic<BOOL> m_hasEnvelope{FALSE};
    std::atomic<double> m_lastValue{0.0};
    std::atomic<double> m_offset{0.0};
    std::atomic<BOOL> m_hasOffset{FALSE};
};

class ZOvAudParamConnection final : public CAudioParamConnection {
public:
    static constexpr DWORD kBatchSize = 256;

    static HRESULT CreateInstance(ZOvAudParamConnection** out, IUnknown* document, IUnknown* outer);

    STDMETHOD(OnAddEnvelope)(DWORD count, _MP_ENVELOPE_SEGMENT* segments, LONGLONG start, LONGLONG end) override;
    STDMETHOD(OnPunchIn)(LONGLONG start, PUNCH_TYPE punch) override;
    STDMETHOD(OnPunchOut)(LONGLONG end, PUNCH_TYPE punch) override;
    // The decimation interval from the engine setting in milliseconds.
    HRESULT InitializeFamily() override { return S_OK; }
    void SetDecimationMsec(LONG msec) { m_interval = LONGLONG(msec) * 10000; }
    LONGLONG GetDecimationInterval() const { return m_interval; }

    void SetCaptureOwner(IUnknown* owner);
    // E_UNEXPECTED without a target; else the target's description of the parameter.
    HRESULT LoadParamInfo();
    const AutoParamInfo& ParamInfo() const { return m_info; }

    HRESULT DecimateEnvelope(DWORD count, AutoEnvelopeSegment* segments, LONGLONG start, LONGLONG end);
    // The normalised value of a segment at a time; E_INVALIDARG outside it.
    HRESULT EvaluateSegment(LONGLONG time, const AutoEnvelopeSegment& segment, double* value) const;

private:
    ZOvAudParamConnection() = default;
    ~ZOvAudParamConnection() override;
    HRESULT CommitBatchSegment(const AutoEnvelopeSegment& point);

    AutoParamInfo m_info{};
    IUnknown* m_captureOwner = nullptr;
    LONGLONG m_interval = 500000;
    LONG m_batchCount = 0;
    BOOL m_punchedIn = FALSE;
    HRESULT m_batchResult = S_OK;
    // Each connection decimates into its own batch, so two connections decimating on two
    // threads never share one.
    AutoEnvelopeSegment m_batch[kBatchSize]{};
};

// The attributes a connection is made with (null GUIDs stand for none).
struct AudioParamAttributes {
    const GUID* connectionType = nullptr;
    const GUID* containerId = nullptr;
    LONG containerNumber = 0;
    const GUID* containerGuid = nullptr;
    const GUID* categoryId = nullptr;
    const GUID* categoryClsid = nullptr;
    const GUID* parameterType = nullptr;
    DWORD parameterNumber = 0;
};

// A connection for an engine object's parameter (target an IMediaParams face, may be null).
// E_INVALIDARG without document, connection type, container id, category id, parameter type or
// out. The connection is not bound; the caller owns one reference.
HRESULT CreateAudioParamConnection(IUnknown* document, DWORD index, LPCWSTR name, double neutral,
                                   const AudioParamAttributes& attributes, LPCWSTR parameterName, IUnknown* target,
                                   CAudioParamConnection** out);
// The same for a plug-in's parameter: the target is required; decimationMsec is the engine's
// "AutomationDecimationMsec".
HRESULT CreateFxAudParamConnection(IUnknown* document, DWORD index, LPCWSTR name, double neutral,
                                   const AudioParamAttributes& attributes, LPCWSTR parameterName, IUnknown* target,
                                   IUnknown* captureOwner, LONG decimationMsec, ZOvAudParamConnection** out);

// v clamped to 0..1 (not a number: 1) onto the parameter's range.
double NormalizedToParamValue(double v, const AutoParamInfo& info);
