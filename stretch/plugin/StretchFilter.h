// The time and pitch stretch plug-in object: its settings and saved state, the host's face
// (ITimeStretch) and the asynchronous plug-in face the runtime wraps as a filter. Blocks go to
// one of four algorithms: 0 splice, 1 pitch-synchronous (and pitch analysis), 2 the SoundTouch
// library, 3 the high-quality engine.
#pragma once

#include <mutex>
#include <vector>

#include "audio/engine/TimeStretch.h"
#include "fxruntime/PlugIn.h"
#include "stretch/plugin/ZeroedFloats.h"

namespace soundtouch {
// Declared only, so that users of this header don't need the library's own headers. Source files
// that create, call or delete these objects include the full ones.
class SoundTouch;
}
namespace stretch {
class CStretchEngine;
}

// {F7FDEB7B-B94C-11CF-BBF8-00AA00A8658E}
inline constexpr IID IID_IStretchPlugInAlt = {0xF7FDEB7B, 0xB94C, 0x11CF, {0xBB, 0xF8, 0x00, 0xAA, 0x00, 0xA8, 0x65, 0x8E}};
// {C08251A1-F036-11CF-BBFF-00AA00A8658E}
inline constexpr IID IID_IStretchDispatchAlt = {0xC08251A1, 0xF036, 0x11CF, {0xBB, 0xFF, 0x00, 0xAA, 0x00, 0xA8, 0x65, 0x8E}};
// The page classes.
inline constexpr CLSID CLSID_StretchSettingsPage = {0x3B4B4782, 0xB6A0, 0x4D69, {0xBD, 0xC4, 0xE7, 0xE2, 0xEB, 0x0E, 0x58, 0x65}};
// Offered by GetPages as the second page for any algorithm set other than 3.
inline constexpr CLSID CLSID_StretchAdvancedPage = {0x7A4ED271, 0x5827, 0x44B9, {0xAD, 0xA6, 0x44, 0x38, 0xE5, 0x51, 0x1D, 0x90}};
// Takes the place of the advanced page when the algorithm set is 3.
inline constexpr CLSID CLSID_StretchEnginePage = {0x1F14828F, 0xB19D, 0x4871, {0x92, 0x11, 0x7C, 0xC5, 0xC0, 0x0D, 0xBB, 0xFB}};

// The 80 bytes of the saved state, field by field.
struct StretchState {
    // Equal to the starting value of m_algorithmSet, so the first change of the set carries the
    // algorithm along.
    int32_t algorithm = 2;
    // The defaults for crossfade, segment rate and overlap below are the preset row of this type;
    // change them together.
    int32_t sourceType = 1;
    int32_t quality = 0;
    double crossfade = 0.5;
    // Segments per second: 10 at a rate of 44100 means segments of 4410 frames. Overlap is a
    // fraction of that length, so 0.2 is 882 frames.
    double segmentRate = 10.0;
    double overlap = 0.2;
    double timeRatio = 1.0;
    // In semitones; the factor used in processing is 2 to the power of pitchShift / 12.
    double pitchShift = 0.0;
    // Must be at least 1 and below pitchHigh. The lowest pitch sets the longest period: at 44100,
    // 110 is about 401 samples and 1760 about 25.
    double pitchLow = 110.0;
    double pitchHigh = 1760.0;
    // One of the codes 201 to 206. The upper three go with ensemble source types, of which the
    // default type 1 is one.
    int32_t engineQuality = 206;
    double formantScale = 1.0;
};
// Not the size of the struct: where doubles are aligned to 8 bytes, padding brings StretchState to
// 88. Copying it as raw memory would give another layout, so use the two functions below.
inline constexpr int kStretchStateBytes = 80;
void WriteStretchState(const StretchState& s, uint8_t* out);
StretchState ReadStretchState(const uint8_t* in);

// Limits the object keeps on its own, beside the product of time ratio and pitch factor.
inline constexpr double kStretchMinRatio = 0.25;
inline constexpr double kStretchMaxRatio = 4.0;
// At time ratio 1 this reaches the ratio limits exactly: 24 semitones up is a factor of 4, 24 down
// is 0.25.
inline constexpr double kStretchMaxSemitones = 24.0;
// The high-quality engine's own range of either ratio.
inline constexpr double kStretchEngineMinRatio = 0.5;
// Time ratio and pitch factor are each held to this range, so their product may still reach 4. For
// the pitch it means 12 semitones either way.
inline constexpr double kStretchEngineMaxRatio = 2.0;

// One object with two COM faces and a single reference count. Settings live in m_s, values derived
// from them in members beside it, and m_lock guards both.
class CStretchFilter final : public IAsyncPlugIn, public ITimeStretch {
public:
    CStretchFilter();
    ~CStretchFilter();
    // No copies: the object has its own reference count and deletes its engines through plain
    // pointers, so a copy would delete them a second time.
    CStretchFilter(const CStretchFilter&) = delete;
    CStretchFilter& operator=(const CStretchFilter&) = delete;

    static LONG LiveCount();
    // The running state of the splice and the pitch-synchronous algorithms.
    struct SpliceState;
    struct PeriodicState;

    // IUnknown (the main face; the second face forwards)
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IAsyncPlugIn
    STDMETHODIMP GetPages(CAUUID* pages) override;
    BOOL STDMETHODCALLTYPE IsCapable() override { return TRUE; }
    BOOL STDMETHODCALLTYPE SetSourceLength(DWORD, DWORD, int frames) override;
    int STDMETHODCALLTYPE GetStateSize() override { return kStretchStateBytes; }
    BOOL STDMETHODCALLTYPE GetState(void* buffer, int size) override;
    BOOL STDMETHODCALLTYPE SetState(const void* buffer, int size) override;
    BOOL STDMETHODCALLTYPE IsInputFormatSupported(const WAVEFORMATEX* format) override;
    BOOL STDMETHODCALLTYPE SetInputFormat(const WAVEFORMATEX* format) override;
    BOOL STDMETHODCALLTYPE Start() override;
    BOOL STDMETHODCALLTYPE Drain(void*, int, int*) override { return FALSE; }
    BOOL STDMETHODCALLTYPE Stop() override;
    // Input and output share one format, as CheckTransform demands, so the same test answers for
    // both.
    BOOL STDMETHODCALLTYPE IsOutputFormatSupported(const WAVEFORMATEX* format) override {
        return IsInputFormatSupported(format);
    }
    BOOL STDMETHODCALLTYPE CheckTransform(const WAVEFORMATEX* in, const WAVEFORMATEX* out) override;
    BOOL STDMETHODCALLTYPE SetOutputFormat(const WAVEFORMATEX*) override { return TRUE; }
    BOOL STDMETHODCALLTYPE MapFrames(int inFrames, int* outFrames) override;
    BOOL STDMETHODCALLTYPE SetOutput(IPlugInOutput* output) override;
    BOOL STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
    BOOL STDMETHODCALLTYPE EndOfStream() override;

    // ITimeStretch
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    // These slots have the shape of IDispatch, but calls by name are not offered; callers use the
    // methods below directly.
    STDMETHODIMP GetTypeInfo(UINT, DWORD, void**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPWSTR*, UINT, DWORD, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(LONG, REFIID, DWORD, WORD, void*, void*, void*, UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP get_TimeRatio(double* value) override;
    STDMETHODIMP put_TimeRatio(double value) override;
    STDMETHODIMP get_OverlapFraction(double* value) override;
    STDMETHODIMP put_OverlapFraction(double value) override;
    STDMETHODIMP get_SegmentRate(double* value) override;
    STDMETHODIMP put_SegmentRate(double value) override;
    STDMETHODIMP get_CrossfadeFraction(double* value) override;
    STDMETHODIMP put_CrossfadeFraction(double value) override;
    STDMETHODIMP get_Quality(LONG* value) override;
    STDMETHODIMP put_Quality(LONG value) override;
    STDMETHODIMP get_Algorithm(LONG* value) override;
    STDMETHODIMP put_Algorithm(LONG value) override;
    STDMETHODIMP get_SourceType(LONG* value) override;
    STDMETHODIMP put_SourceType(LONG value) override;
    STDMETHODIMP get_PitchShift(double* semitones) override;
    STDMETHODIMP put_PitchShift(double semitones) override;
    STDMETHODIMP put_RatioSource(IRatioSource* source) override;
    STDMETHODIMP put_PitchSink(IPitchSink* sink) override;
    STDMETHODIMP get_PitchRange(double* low, double* high) override;
    STDMETHODIMP put_PitchRange(double low, double high) override;
    STDMETHODIMP get_AlgorithmSet(LONG* value) override;
    STDMETHODIMP put_AlgorithmSet(LONG value) override;
    // Returns the stored code, whereas the setter takes a preset: after setting 2 this gives 203.
    STDMETHODIMP get_EngineQuality(LONG* code) override;
    STDMETHODIMP put_EngineQuality(LONG preset) override;
    STDMETHODIMP get_FormantScale(double* value) override;
    STDMETHODIMP put_FormantScale(double value) override;
    STDMETHODIMP GetStatus(LONG* status) override;

    // Whether the settings hold together (every field in its range); the saved state's check.
    static bool StateIsValid(const StretchState& s);

    // The frames of output a block of frames makes at most, for sizing (the work of one Receive).
    int InputCapacity() const { return m_inputCapacity; }

private:
    // SetInputFormat passes true, after a change of rate, sample type or channels. The property
    // setters and SetState pass false.
    HRESULT Reinit(bool full);
    HRESULT ReinitGuarded(bool full);
    BOOL ReceiveGuarded(IMediaSample* sample);
    BOOL EndOfStreamGuarded();
    HRESULT SetSpliceParameter(double* field, double value, bool (*valid)(double));
    bool SpliceSettingsValid(double segmentRate, double overlap, double crossfade) const;
    bool EngineRatiosValid(double timeRatio, double pitchFactor) const;
    void SelectSimilarity();
    bool AllocateStreaming();
    void FreeStreaming();
    bool ProcessBlock(const float* source, int count, float* destination, int capacity, int* produced);
    bool SpliceBlock(const float* source, int count, float* destination, int* produced);
    HRESULT WriteOutput(float* samples, int count);
    bool ProcessChunk(const float* samples, int count);

    // Algorithm 0 (splice) and 1 (pitch-synchronous), each in a file of its own.
    HRESULT PrepareSplice();
    HRESULT StretchSplice(const float* source, int count, float* destination, int* produced);
    void ResetSplice();
    HRESULT StretchPeriodic(const float* source, int count, float* destination, int* produced);
    void ResetPeriodic();
    bool PendingInput() const;

    // Starts at 0, so whoever creates the object must take a reference first. A QueryInterface
    // followed by its Release on a fresh object deletes it.
    LONG m_refs = 0;
    // Recursive, so a method that holds the lock may call another one that takes it.
    std::recursive_mutex m_lock;
    StretchState m_s;
    IPlugInOutput* m_output = nullptr;
    IMediaSample* m_held = nullptr;
    int m_heldFill = 0;
    int m_heldSize = 0;
    // These three follow from m_s. With time ratio 1.5 and 12 semitones the factor is 2 and the
    // target 3. Code that writes timeRatio or pitchShift has to update them before Reinit.
    double m_pitchFactor = 1.0;
    double m_targetRatio = 1.0;
    double m_currentRatio = 1.0;
    double (*m_similarity)(const float*, const float*, int, int) = nullptr;
    int m_rate = 44100;
    bool m_float = false;
    int m_channels = 1;
    int m_sourceLength = 0;
    IRatioSource* m_ratioSource = nullptr;
    IPitchSink* m_pitchSink = nullptr;
    // Not part of the saved state; SetState fits a loaded algorithm to it instead.
    LONG m_algorithmSet = 2;
    soundtouch::SoundTouch* m_soundTouch = nullptr;
    // Owned here and null until made, so test it before use.
    stretch::CStretchEngine* m_engine = nullptr;

    // Streaming (Start to Stop).
    bool m_started = false;
    int m_inputCapacity = -1;
    int m_capacityC = 0;
    CZeroedFloats m_conversion, m_history, m_work, m_out;
    bool m_endOfStream = false;
    std::vector<double> m_lowPass;  // sections of seven values
    int m_lowPassCount = 0;
    int m_longestPeriod = 0, m_shortestPeriod = 0;

    // Pointers, because both structs are only declared in this header and defined in
    // StretchFilterParts.h.
    SpliceState* m_splice = nullptr;
    PeriodicState* m_periodic = nullptr;

    friend struct StretchFilterAccess;
};
