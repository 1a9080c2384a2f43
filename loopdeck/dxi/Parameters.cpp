/*
 * Presents the host with a parameter set of size zero while keeping one inert record at index 0
 * that can still be set and read. Values pass through the record's envelope, which maps the outer
 * range to an internal one and back. Captures and value changes reported through the On... methods
 * end in that same record. Envelope calls are checked for valid arguments and store nothing.
 */
#include "loopdeck/dxi/Parameters.h"

#include <cmath>

namespace loopdeck {

// The ranges must be stored before ToInternal is called, since it reads them. The neutral value
// becomes the held value only while nothing was set, captured or queued; a later Setup changes
// current but leaves capturedValue alone.
void CParamEnvelope::Setup(const MP_PARAMINFO& information, float internalMinimum, float internalMaximum) {
    info = information;
    internalMin = internalMinimum;
    internalMax = internalMaximum;
    current = ToInternal(info.mpdNeutralValue);
    if (segments.empty() && !valueSet && !captured) {
        valueSet = TRUE;
        capturedValue = current;
    }
}

// An empty range (the inert record's) maps every value to its one end instead of dividing by 0.
float CParamEnvelope::ToInternal(MP_DATA x) const {
    if (info.mpType == MPT_BOOL) return x < 0.5f ? 0.0f : 1.0f;
    const float range = info.mpdMaxValue - info.mpdMinValue;
    // Linear mapping: with an outer range of 0 to 10 and an internal range of 0 to 1, 2.5 becomes
    // 0.25.
    const float scaled =
        range == 0.0f ? internalMin : internalMin + (x - info.mpdMinValue) / range * (internalMax - internalMin);
    // Whole-number types round to the nearest integer, halves upward: 2.5 becomes 3 and -2.5
    // becomes -2.
    if (info.mpType == MPT_INT || info.mpType == MPT_ENUM) return std::floor(scaled + 0.5f);
    return scaled;
}

MP_DATA CParamEnvelope::FromInternal(float v) const {
    if (info.mpType == MPT_BOOL) return v;
    const float range = internalMax - internalMin;
    // An empty internal range cannot be inverted, so every value reads back as the outer minimum.
    if (range == 0.0f) return info.mpdMinValue;
    return info.mpdMinValue + (v - internalMin) / range * (info.mpdMaxValue - info.mpdMinValue);
}

// Both ranges of this record are empty, so whatever SetParam stores, GetParam returns 0.
CDXiParameters::CDXiParameters() : m_params(1) { m_params[0].Setup(MP_PARAMINFO{}, 0.0f, 0.0f); }

HRESULT CDXiParameters::GetParamCount(DWORD* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

// With a count of zero no index is valid, not even that of the inert record.
HRESULT CDXiParameters::GetParamInfo(DWORD, MP_PARAMINFO*) { return E_INVALIDARG; }
HRESULT CDXiParameters::GetParamText(DWORD, WCHAR**) { return E_INVALIDARG; }

HRESULT CDXiParameters::GetNumTimeFormats(DWORD* count) {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
}

HRESULT CDXiParameters::GetSupportedTimeFormat(DWORD index, GUID* format) {
    if (!format) return E_POINTER;
    if (index != 0) return E_INVALIDARG;
    *format = GUID_TIME_REFERENCE;
    return S_OK;
}

HRESULT CDXiParameters::GetCurrentTimeFormat(GUID* format, DWORD*) {
    if (!format) return E_POINTER;
    *format = GUID_TIME_REFERENCE;
    return S_OK;
}

HRESULT CDXiParameters::GetParam(DWORD index, MP_DATA* value) {
    if (index != 0) return E_INVALIDARG;
    if (!value) return E_POINTER;
    const CParamEnvelope& p = m_params[0];
    *value = p.FromInternal(p.valueSet || p.captured ? p.capturedValue : p.current);
    return S_OK;
}

HRESULT CDXiParameters::SetParam(DWORD index, MP_DATA value) {
    if (index != 0) return E_INVALIDARG;
    CParamEnvelope& p = m_params[0];
    p.valueSet = TRUE;
    // Both copies change together, so GetParam gives the same answer whichever it picks.
    p.current = p.capturedValue = p.ToInternal(value);
    p.lastTime = p.nextTime = 0;
    return S_OK;
}

// Every buffer is one slice with no change point inside it: envelopes have nothing to play.
HRESULT CDXiParameters::AddEnvelope(DWORD index, DWORD segments, MP_ENVELOPE_SEGMENT* envelope) {
    // Only the index meaning all parameters is accepted, so even index 0 fails here. The segments
    // themselves are never read.
    if (index != DWORD_ALLPARAMS) return E_INVALIDARG;
    if (segments == 0) return S_OK;
    return envelope ? S_OK : E_POINTER;
}

HRESULT CDXiParameters::FlushEnvelope(DWORD index, REFERENCE_TIME start, REFERENCE_TIME end) {
    // An empty span, with end equal to start, is accepted.
    return index != DWORD_ALLPARAMS || end < start ? E_INVALIDARG : S_OK;
}

HRESULT CDXiParameters::SetTimeFormat(GUID format, DWORD) {
    return format == GUID_TIME_REFERENCE ? S_OK : E_INVALIDARG;
}

void CDXiParameters::SetCaptured(DWORD* indices, DWORD count, BOOL captured) {
    if (!indices) return;
    for (DWORD n = 0; n < count; ++n)
        if (indices[n] < m_params.size()) m_params[indices[n]].captured = captured;
}

HRESULT CDXiParameters::OnBeginCapture(DWORD* indices, DWORD count) {
    SetCaptured(indices, count, TRUE);
    return S_OK;
}

HRESULT CDXiParameters::OnValuesChanged(DWORD* indices, DWORD count, MP_DATA* values) {
    if (count && (!indices || !values)) return E_POINTER;
    for (DWORD n = 0; n < count; ++n) {
        const HRESULT hr = SetParam(indices[n], values[n]);
        // Stops at the first bad index and keeps what was already stored: for indices 0 and 1, the
        // first value is set and the call returns E_INVALIDARG.
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CDXiParameters::OnEndCapture(DWORD* indices, DWORD count) {
    SetCaptured(indices, count, FALSE);
    return S_OK;
}

}  // namespace loopdeck
