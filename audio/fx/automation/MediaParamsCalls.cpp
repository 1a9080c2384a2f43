/*
 * Carries parameter calls from code that holds plain IUnknown pointers to the DirectX
 * media-parameter interfaces. MpQueryParams gives out the IMediaParams face that the other
 * parameter calls expect, and MpQueryCapture the capture face that the begin and end calls expect.
 * Both hand over one reference that the caller must release. A null face is turned into a failure
 * code before any call is made on it, and failures from the object itself pass through unchanged.
 */
#include "audio/fx/automation/MediaParamsCalls.h"

#include "platform/dshow/MediaParams.h"

// MpAddEnvelope reinterprets an AutoEnvelopeSegment array as MP_ENVELOPE_SEGMENT without copying
// it, so sizes and offsets must agree; a mismatch stops the build here instead of garbling
// envelopes.
static_assert(sizeof(MP_ENVELOPE_SEGMENT) == sizeof(AutoEnvelopeSegment));
static_assert(offsetof(MP_ENVELOPE_SEGMENT, valStart) == offsetof(AutoEnvelopeSegment, valStart));
static_assert(offsetof(MP_ENVELOPE_SEGMENT, iCurve) == offsetof(AutoEnvelopeSegment, iCurve));
static_assert(sizeof(MP_PARAMINFO) == sizeof(AutoParamInfo));
static_assert(offsetof(MP_PARAMINFO, szLabel) == offsetof(AutoParamInfo, szLabel));

namespace {
// The cast asks the object nothing: p must be the very pointer a query for IID_IMediaParams
// returned, not another IUnknown of the same object, or calls go through the wrong function table.
IMediaParams* Params(IUnknown* p) { return static_cast<IMediaParams*>(p); }
}  // namespace

HRESULT MpQueryParams(IUnknown* object, IUnknown** params) {
    if (!params) return E_POINTER;
    *params = nullptr;
    if (!object) return E_POINTER;
    IMediaParams* mp = nullptr;
    const HRESULT hr = object->QueryInterface(IID_IMediaParams, reinterpret_cast<void**>(&mp));
    if (FAILED(hr)) return hr;
    // A query that reports success but leaves null becomes a failure, so S_OK from here means a
    // usable pointer.
    if (!mp) return E_NOINTERFACE;
    *params = mp;
    return S_OK;
}

HRESULT MpGetParamInfo(IUnknown* params, DWORD index, AutoParamInfo* info) {
    if (!params || !info) return E_POINTER;
    IMediaParamInfo* pi = nullptr;
    HRESULT hr = params->QueryInterface(IID_IMediaParamInfo, reinterpret_cast<void**>(&pi));
    if (FAILED(hr)) return hr;
    if (!pi) return E_NOINTERFACE;
    // The platform's record is filled first and copied only on success, so info stays untouched
    // when a step fails.
    MP_PARAMINFO got{};
    hr = pi->GetParamInfo(index, &got);
    pi->Release();
    if (FAILED(hr)) return hr;
    info->mpType = got.mpType;
    info->mopCaps = got.mopCaps;
    info->mpdMinValue = got.mpdMinValue;
    info->mpdMaxValue = got.mpdMaxValue;
    info->mpdNeutralValue = got.mpdNeutralValue;
    for (int i = 0; i < 32; ++i) {
        info->szUnitText[i] = got.szUnitText[i];
        info->szLabel[i] = got.szLabel[i];
    }
    return hr;
}

HRESULT MpGetParamCount(IUnknown* params, DWORD* count) {
    if (!params || !count) return E_POINTER;
    IMediaParamInfo* pi = nullptr;
    HRESULT hr = params->QueryInterface(IID_IMediaParamInfo, reinterpret_cast<void**>(&pi));
    if (FAILED(hr)) return hr;
    if (!pi) return E_NOINTERFACE;
    hr = pi->GetParamCount(count);
    pi->Release();
    return hr;
}

HRESULT MpGetParam(IUnknown* params, DWORD index, float* value) {
    return params && value ? Params(params)->GetParam(index, value) : E_POINTER;
}

HRESULT MpSetParam(IUnknown* params, DWORD index, float value) {
    return params ? Params(params)->SetParam(index, value) : E_POINTER;
}

HRESULT MpAddEnvelope(IUnknown* params, DWORD index, DWORD count, AutoEnvelopeSegment* segments) {
    if (!params) return E_POINTER;
    return Params(params)->AddEnvelope(index, count, reinterpret_cast<MP_ENVELOPE_SEGMENT*>(segments));
}

HRESULT MpFlushEnvelope(IUnknown* params, DWORD index, int64_t start, int64_t end) {
    return params ? Params(params)->FlushEnvelope(index, start, end) : E_POINTER;
}

HRESULT MpQueryCapture(IUnknown* params, IUnknown** capture) {
    if (!capture) return E_POINTER;
    *capture = nullptr;
    // Where MpQueryParams answers E_POINTER for a null object, null params here count as an object
    // without a capture face.
    if (!params) return E_NOINTERFACE;
    IMediaParamsCapture* c = nullptr;
    const HRESULT hr = params->QueryInterface(IID_IMediaParamsCapture, reinterpret_cast<void**>(&c));
    if (FAILED(hr) || !c) return FAILED(hr) ? hr : E_NOINTERFACE;
    *capture = c;
    return S_OK;
}

HRESULT MpBeginCapture(IUnknown* capture, DWORD index, int64_t time, DWORD punchType) {
    return capture ? static_cast<IMediaParamsCapture*>(capture)->ParamBeginCapture(index, time, punchType) : E_POINTER;
}

HRESULT MpEndCapture(IUnknown* capture, DWORD index, int64_t time, DWORD punchType) {
    return capture ? static_cast<IMediaParamsCapture*>(capture)->ParamEndCapture(index, time, punchType) : E_POINTER;
}
