// The parameter set the streaming framework's media-parameter object forwards to: one inert
// parameter record that no host sees (the count is 0), envelopes taken and not kept, and the
// capture flags of the plug-in's own user interface.
#pragma once

#include <vector>

#include "audio/dxframework/params/MediaParamsObject.h"

namespace loopdeck {

// One parameter: its information with the internal range, the value, and the capture state.
struct CParamEnvelope {
    MP_PARAMINFO info{};
    float internalMin = 0.0f;
    float internalMax = 0.0f;
    std::vector<MP_ENVELOPE_SEGMENT> segments;
    float current = 0.0f;
    LONGLONG lastTime = 0;
    LONGLONG nextTime = 0;
    BOOL valueSet = FALSE;
    BOOL captured = FALSE;
    float capturedValue = 0.0f;

    // The information copied in; the value becomes the neutral value.
    void Setup(const MP_PARAMINFO& information, float internalMinimum, float internalMaximum);
    float ToInternal(MP_DATA value) const;
    MP_DATA FromInternal(float value) const;
};

class CDXiParameters final : public IDxiParameterSet {
public:
    CDXiParameters();

    HRESULT GetParamCount(DWORD* count) override;
    HRESULT GetParamInfo(DWORD index, MP_PARAMINFO* info) override;
    HRESULT GetParamText(DWORD index, WCHAR** text) override;
    HRESULT GetNumTimeFormats(DWORD* count) override;
    HRESULT GetSupportedTimeFormat(DWORD index, GUID* format) override;
    HRESULT GetCurrentTimeFormat(GUID* format, DWORD* timeData) override;
    HRESULT GetParam(DWORD index, MP_DATA* value) override;
    HRESULT SetParam(DWORD index, MP_DATA value) override;
    HRESULT AddEnvelope(DWORD index, DWORD segments, MP_ENVELOPE_SEGMENT* envelope) override;
    HRESULT FlushEnvelope(DWORD index, REFERENCE_TIME start, REFERENCE_TIME end) override;
    HRESULT SetTimeFormat(GUID format, DWORD timeData) override;
    HRESULT OnBeginCapture(DWORD* indices, DWORD count) override;
    HRESULT OnValuesChanged(DWORD* indices, DWORD count, MP_DATA* values) override;
    HRESULT OnEndCapture(DWORD* indices, DWORD count) override;

    void SetSampleRate(DWORD rate) { m_sampleRate = rate; }
    DWORD SampleRate() const { return m_sampleRate; }
    const CParamEnvelope& Record(DWORD index) const { return m_params[index]; }

private:
    void SetCaptured(DWORD* indices, DWORD count, BOOL captured);

    std::vector<CParamEnvelope> m_params;
    DWORD m_sampleRate = 44100;
};

}  // namespace loopdeck
