/*
 * Lets a mixer work with an automatable parameter collection through IAudParamCollection. Gains,
 * ramps, surround values and seeks are forwarded to a CAudParamCollection, while AddParam and
 * RedefineParam either take the automation connection a definition carries or set up an unbound
 * parameter that rests at its neutral value. CreateMixerParamCollection builds the inner
 * collection first and then the wrapper, which owns it from then on and releases it at its own
 * end.
 */
#include "audio/fx/automation/MixerParamCollection.h"

#include <new>

#include "audio/engine/EngineError.h"
#include "audio/fx/automation/AudParamCollection.h"
#include "platform/com/ComObject.h"

namespace {

class CMixerParamCollection final : public ComObject<IAudParamCollection, IID_IUnknown> {
public:
    // Takes over the caller's reference to params without adding one.
    CMixerParamCollection(CAudParamCollection* params, IUnknown* host) : m_params(params), m_doc(host), m_host(host) {}

    STDMETHODIMP GetGains(LONG volume, LONG pan, LONG mute, BOOL balance, double* left, double* right) override {
        return m_params->GetStereoGains(volume, pan, mute, balance, left, right);
    }
    STDMETHODIMP GetGainRamps(LONG volume, LONG pan, LONG mute, BOOL balance, double* leftIncrement,
                              double* rightIncrement, double* leftStep, double* rightStep, DWORD frames) override {
        return m_params->GetStereoGainSteps(volume, pan, mute, balance, leftIncrement, rightIncrement, leftStep,
                                            rightStep, frames);
    }
    // The mixer's record holds the five pan values in parameter order; the collection's puts the
    // extra (here the mute) and the packed word (the shape) between them.
    STDMETHODIMP GetSurroundParams(LONG volume, LONG firstPan, LONG mute, LONG shape, SurroundParamValues* values) override {
        if (!values) return E_POINTER;
        // The record is filled in the collection's own field order, so pan[3] lands after the mute
        // and pan[4] after the shape. The mixer's values seed it, so a field that
        // GetSurroundParams leaves alone comes back as it went in.
        AudSurroundParams s{values->volume, values->pan[0], values->pan[1], values->pan[2], values->mute,
                            values->pan[3], LONG(values->shape),  values->pan[4]};
        const HRESULT hr = m_params->GetSurroundParams(volume, firstPan, mute, shape, &s);
        // On failure the mixer's record keeps the values it came with.
        if (FAILED(hr)) return hr;
        values->volume = s.volume;
        values->pan[0] = s.surround1;
        values->pan[1] = s.surround2;
        values->pan[2] = s.surround3;
        values->pan[3] = s.surround4;
        values->pan[4] = s.surround5;
        values->mute = s.extra;
        values->shape = DWORD(s.packed);
        return hr;
    }
    STDMETHODIMP GetParam(DWORD index, float* value) override {
        if (!value) return E_POINTER;
        // The local takes the result, so *value changes only on success.
        MP_DATA v = 0;
        const HRESULT hr = m_params->GetParam(index, &v);
        if (SUCCEEDED(hr)) *value = v;
        return hr;
    }
    STDMETHODIMP_(void) Seek(LONGLONG frame, BOOL relative) override { m_params->SetPosition(frame, relative); }
    STDMETHODIMP_(LONGLONG) GetNextChange() override { return m_params->GetNextChangeTime(); }
    // The cursor is found again from the points, so a restart reads the envelope afresh.
    STDMETHODIMP_(void) Flush() override { m_params->RebuildChangeTimes(); }
    STDMETHODIMP AddParam(const AudParamDefinition& definition) override {
        // A supplied connection is appended as it is; only without one do the definition's neutral
        // value and type come into play.
        if (definition.connection) return m_params->AppendParam(definition.connection);
        return m_params->AddParam(nullptr, definition.neutral, Unbound(definition));
    }
    STDMETHODIMP RedefineParam(DWORD index, const AudParamDefinition& definition) override {
        // With 3 parameters, index 2 passes and index 3 yields E_INVALIDARG; new places are made
        // by AddParam.
        if (LONG(index) >= m_params->ParamCount()) return E_INVALIDARG;
        if (definition.connection) {
            m_params->ReplaceParam(LONG(index), definition.connection);
            return S_OK;
        }
        IUnknown* made = nullptr;
        const HRESULT hr = LinkCreate(m_doc, index, nullptr, definition.neutral, Unbound(definition), nullptr, &made);
        if (FAILED(hr)) return EngineFail(hr);
        m_params->ReplaceParam(LONG(index), made);
        // This method's own reference goes only after ReplaceParam has been handed the connection,
        // which must still be alive at that point.
        made->Release();
        // No group will set it: the parameter holds the new neutral value.
        CAutoTrack* track = m_params->Tracks().Track(LONG(index));
        return track ? track->SetValue(definition.neutral) : E_FAIL;
    }
    STDMETHODIMP RemoveParam(DWORD index) override { return m_params->RemoveParam(LONG(index)); }
    // The collection keeps the document it was made over: the mixer hands the same one again.
    STDMETHODIMP_(void) SetAutomationHost(IUnknown* host) override { m_host = host; }

private:
    ~CMixerParamCollection() override { m_params->Release(); }
    // Attributes for a parameter that no connection backs: only the parameter type comes from the
    // definition, the rest is fixed.
    static CollectionParamAttributes Unbound(const AudParamDefinition& d) {
        return CollectionParamAttributes{kDefaultConnectionType, GUID{}, 0, GUID{}, GUID{}, GUID{}, d.parameterType,
                                         0xFFFFFFFFu};
    }

    CAudParamCollection* m_params;  // counted
    // Not AddRef'ed here, so it must still be alive when RedefineParam hands it to LinkCreate.
    IUnknown* m_doc;                // the document the collection was made over
    IUnknown* m_host;
};

}  // namespace

HRESULT CreateMixerParamCollection(IAudParamCollection** collection, IUnknown* host, IHostTimeSource* time) {
    if (!collection) return EngineFail(E_POINTER);
    *collection = nullptr;
    if (!host) return EngineFail(E_POINTER);
    CAudParamCollection* params = nullptr;
    HRESULT hr = CAudParamCollection::Create(&params, host, time);
    if (FAILED(hr)) return EngineFail(hr);
    auto* made = new (std::nothrow) CMixerParamCollection(params, host);
    if (!made) {
        // Until the wrapper exists nothing else owns params, so this path has to release it.
        params->Release();
        return EngineFail(E_OUTOFMEMORY);
    }
    *collection = made;
    return S_OK;
}
