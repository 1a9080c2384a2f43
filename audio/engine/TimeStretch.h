// The time-stretch plug-in's own face, as the host drives it (a dual interface whose dispatch
// half answers E_NOTIMPL), and the two objects the host hands it: where the ratio changes along
// a clip, and where detected pitch periods go. Slot order is the plug-in's.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/win/Types.h"

// {3D8ED061-85E2-4D8F-82C0-0155386DFE0B}
inline constexpr CLSID CLSID_Stretch = {0x3D8ED061, 0x85E2, 0x4D8F, {0x82, 0xC0, 0x01, 0x55, 0x38, 0x6D, 0xFE, 0x0B}};
// {721CC87A-D351-4CB7-9C21-C3B6F72B95AD}
inline constexpr IID IID_ITimeStretch = {0x721CC87A, 0xD351, 0x4CB7, {0x9C, 0x21, 0xC3, 0xB6, 0xF7, 0x2B, 0x95, 0xAD}};

// The caller's object, not reference counted.
struct IRatioSource {
    // The ratio in force at inputFrame, the frames it stays so, and the output frame the stretch
    // should have reached there.
    virtual HRESULT GetRatioAt(int inputFrame, double* ratio, int* remainingFrames, int* targetOutputFrame) = 0;

protected:
    ~IRatioSource() = default;
};

// Told of each detected period (strength -1 marks the end of a voiced run).
struct IPitchSink {
    virtual void OnPeriod(int periodFrames, double strength) = 0;

protected:
    ~IPitchSink() = default;
};

struct ITimeStretch : IUnknown {
    // The dispatch half: no type information here.
    STDMETHOD(GetTypeInfoCount)(UINT* count) PURE;
    STDMETHOD(GetTypeInfo)(UINT index, DWORD locale, void** info) PURE;
    STDMETHOD(GetIDsOfNames)(REFIID riid, LPWSTR* names, UINT count, DWORD locale, LONG* ids) PURE;
    STDMETHOD(Invoke)(LONG id, REFIID riid, DWORD locale, WORD flags, void* params, void* result, void* exception,
                      UINT* argError) PURE;

    STDMETHOD(get_TimeRatio)(double* value) PURE;
    STDMETHOD(put_TimeRatio)(double value) PURE;
    STDMETHOD(get_OverlapFraction)(double* value) PURE;
    STDMETHOD(put_OverlapFraction)(double value) PURE;
    STDMETHOD(get_SegmentRate)(double* value) PURE;
    STDMETHOD(put_SegmentRate)(double value) PURE;
    STDMETHOD(get_CrossfadeFraction)(double* value) PURE;
    STDMETHOD(put_CrossfadeFraction)(double value) PURE;
    STDMETHOD(get_Quality)(LONG* value) PURE;
    STDMETHOD(put_Quality)(LONG value) PURE;
    STDMETHOD(get_Algorithm)(LONG* value) PURE;
    STDMETHOD(put_Algorithm)(LONG value) PURE;
    STDMETHOD(get_SourceType)(LONG* value) PURE;
    STDMETHOD(put_SourceType)(LONG value) PURE;
    STDMETHOD(get_PitchShift)(double* semitones) PURE;
    STDMETHOD(put_PitchShift)(double semitones) PURE;
    STDMETHOD(put_RatioSource)(IRatioSource* source) PURE;
    STDMETHOD(put_PitchSink)(IPitchSink* sink) PURE;
    STDMETHOD(get_PitchRange)(double* low, double* high) PURE;
    STDMETHOD(put_PitchRange)(double low, double high) PURE;
    STDMETHOD(get_AlgorithmSet)(LONG* value) PURE;
    STDMETHOD(put_AlgorithmSet)(LONG value) PURE;
    STDMETHOD(get_EngineQuality)(LONG* code) PURE;
    STDMETHOD(put_EngineQuality)(LONG preset) PURE;
    STDMETHOD(get_FormantScale)(double* value) PURE;
    STDMETHOD(put_FormantScale)(double value) PURE;
    STDMETHOD(GetStatus)(LONG* status) PURE;
};
