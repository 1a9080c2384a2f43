/*
 * Implements the settings side of the stretch object: COM identity and lifetime, the saved 80-byte
 * state, the format questions of the host and the property setters. A typical setter takes m_lock,
 * checks the new value together with the values it combines with, stores it in m_s and calls
 * Reinit(false) so that the processing follows. m_pitchFactor, m_targetRatio and m_currentRatio
 * are derived from m_s and must change along with it. SetState takes the same path for all fields
 * at once and puts the old state back if Reinit fails. The helpers EngineRatiosValid and
 * SetSpliceParameter take no lock and count on the caller to hold it.
 */
#include "stretch/plugin/StretchFilter.h"

#include <SoundTouch.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#include "foundation/persist/LittleEndian.h"
#include "platform/win/FloatControl.h"
#include "stretch/engine/IirDesigner.h"
#include "stretch/engine/StretchEngine.h"
#include "stretch/plugin/StretchFilterParts.h"

namespace {

// Raised in the constructor and lowered in the destructor, so it counts objects and not
// references. DllCanUnloadNow reads it through LiveCount; it is atomic because no object's lock
// covers it.
std::atomic<LONG> g_liveStretch{0};

// Material presets: segments per second, overlap, crossfade.
constexpr double kStretchSourceTable[14][3] = {
    {10, 0.2, 0.5}, {10, 0.2, 0.5}, {5, 0.2, 0.5},  {10, 0.2, 0.0},  {5, 0.25, 0.05}, {10, 0.2, 1.0}, {5, 0.2, 0.75},
    {5, 0.2, 1.0},  {5, 0.2, 0.1},  {5, 0.2, 0.75}, {5, 0.2, 0.75}, {10, 0.4, 0.5},  {10, 0.2, 0.5}, {10, 0.2, 0.5},
};

// Both ends are allowed: 0.25 and 4.0 pass. Used for the time ratio alone and for its product with
// the pitch factor.
bool StretchRatioInRange(double r) { return std::isfinite(r) && r >= kStretchMinRatio && r <= kStretchMaxRatio; }

}  // namespace

// The offsets are the stored format and leave no gaps: three 4-byte integers fill 0 to 11, seven
// doubles 12 to 67, one integer 68 to 71 and the last double 72 to 79. ReadStretchState must use
// the same offsets, and moving a field makes earlier saved states unreadable.
void WriteStretchState(const StretchState& s, uint8_t* out) {
    persistio::PutU32(out + 0, uint32_t(s.algorithm));
    persistio::PutU32(out + 4, uint32_t(s.sourceType));
    persistio::PutU32(out + 8, uint32_t(s.quality));
    persistio::PutDouble(out + 12, s.crossfade);
    persistio::PutDouble(out + 20, s.segmentRate);
    persistio::PutDouble(out + 28, s.overlap);
    persistio::PutDouble(out + 36, s.timeRatio);
    persistio::PutDouble(out + 44, s.pitchShift);
    persistio::PutDouble(out + 52, s.pitchLow);
    persistio::PutDouble(out + 60, s.pitchHigh);
    persistio::PutU32(out + 68, uint32_t(s.engineQuality));
    persistio::PutDouble(out + 72, s.formantScale);
}

// Checks nothing itself; SetState does that afterwards. The casts bring negative numbers back as
// they were, so stored FF FF FF FF becomes -1 and is caught by the range checks.
StretchState ReadStretchState(const uint8_t* in) {
    StretchState s;
    s.algorithm = int32_t(persistio::GetU32(in + 0));
    s.sourceType = int32_t(persistio::GetU32(in + 4));
    s.quality = int32_t(persistio::GetU32(in + 8));
    s.crossfade = persistio::GetDouble(in + 12);
    s.segmentRate = persistio::GetDouble(in + 20);
    s.overlap = persistio::GetDouble(in + 28);
    s.timeRatio = persistio::GetDouble(in + 36);
    s.pitchShift = persistio::GetDouble(in + 44);
    s.pitchLow = persistio::GetDouble(in + 52);
    s.pitchHigh = persistio::GetDouble(in + 60);
    s.engineQuality = int32_t(persistio::GetU32(in + 68));
    s.formantScale = persistio::GetDouble(in + 72);
    return s;
}

// The three values are judged together because the hop depends on two of them and on the rate. At
// 44100 with 10 segments per second and overlap 0.2 the hop is 44100 / 10 * 0.2 = 882 frames. With
// 1000 segments and overlap 0.02 it is 0.88, which truncates to 0 and is refused.
bool StretchSpliceValuesValid(double segmentRate, double overlap, double crossfade, int rate) {
    if (!std::isfinite(segmentRate) || !std::isfinite(overlap) || !std::isfinite(crossfade)) return false;
    // At least one frame of hop, and a segment the buffers hold (a second at most).
    if (segmentRate < 1.0 || segmentRate > 1000.0) return false;
    if (overlap <= 0.0 || overlap > 1.0) return false;
    if (crossfade < 0.0 || crossfade > 1.0) return false;
    // Needs a segmentRate above 0, which the range test before it has ensured.
    return int(double(rate) / segmentRate * overlap) >= 1;
}

// Static and free of the object's own settings, so it can judge a state before any of it is taken
// over. It leaves out engineQuality and formantScale, which SetState mends on its own.
bool CStretchFilter::StateIsValid(const StretchState& s) {
    if (s.algorithm < 0 || s.algorithm > 3 || s.sourceType < 0 || s.sourceType > 13 || s.quality < 0 || s.quality > 2)
        return false;
    // Judged at 8000 frames per second and not at the current rate, so the answer doesn't depend
    // on the format in use. The hop grows with the rate, so what passes here passes at any higher
    // rate too.
    if (!StretchSpliceValuesValid(s.segmentRate, s.overlap, s.crossfade, 8000)) return false;
    if (!StretchRatioInRange(s.timeRatio)) return false;
    if (!std::isfinite(s.pitchShift) || std::fabs(s.pitchShift) > kStretchMaxSemitones) return false;
    // Each part may be in range while the product is not: time ratio 2 with 12 semitones gives 2 *
    // 2 = 4 and passes, with 13 semitones about 4.24 and fails.
    if (!StretchRatioInRange(s.timeRatio * std::pow(2.0, s.pitchShift / 12.0))) return false;
    if (!std::isfinite(s.pitchLow) || !std::isfinite(s.pitchHigh) || s.pitchLow < 1.0 || s.pitchHigh <= s.pitchLow) return false;
    return true;
}

CStretchFilter::CStretchFilter() {
    ++g_liveStretch;
    // Same order as in SetState: SelectSimilarity first, then Reinit. m_similarity is still null
    // at this point.
    SelectSimilarity();
    Reinit(false);
}

CStretchFilter::~CStretchFilter() {
    FreeStreaming();
    // Needs the complete class, as the header only declares it; the same holds for the engine
    // below. Either pointer may still be null, which delete accepts.
    delete m_soundTouch;
    delete m_engine;
    --g_liveStretch;
}

LONG CStretchFilter::LiveCount() { return g_liveStretch.load(); }

STDMETHODIMP CStretchFilter::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    // IUnknown must give the same pointer every time, as COM compares these pointers to tell
    // objects apart. Both base interfaces carry an IUnknown of their own, so the choice of
    // IAsyncPlugIn is spelled out here. The casts matter: the ITimeStretch face lies at another
    // address in the object.
    if (riid == IID_IUnknown || riid == IID_IPlugIn || riid == IID_IStretchPlugInAlt || riid == IID_ISpecifyPropertyPages) {
        *object = static_cast<IAsyncPlugIn*>(this);
    } else if (riid == IID_ITimeStretch || riid == IID_IStretchDispatchAlt) {
        *object = static_cast<ITimeStretch*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CStretchFilter::AddRef() { return ULONG(++m_refs); }

STDMETHODIMP_(ULONG) CStretchFilter::Release() {
    // The count is copied first because no member may be touched once the object has deleted
    // itself.
    const LONG n = --m_refs;
    if (n == 0) delete this;
    return ULONG(n);
}

// ---- plug-in face ------------------------------------------------------------------------------

STDMETHODIMP CStretchFilter::GetPages(CAUUID* pages) {
    if (!pages) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Set to 0 before the allocation, so a failed one leaves the caller an empty list.
    pages->cElems = 0;
    // The array passes to the caller, who frees it with CoTaskMemFree as COM requires.
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(2 * sizeof(GUID)));
    if (!pages->pElems) return E_OUTOFMEMORY;
    pages->cElems = 2;
    pages->pElems[0] = CLSID_StretchSettingsPage;
    // Chosen by the set on offer and not by the algorithm in use: with set 3 the engine page
    // appears even while m_s.algorithm is still 2.
    pages->pElems[1] = m_algorithmSet == 3 ? CLSID_StretchEnginePage : CLSID_StretchAdvancedPage;
    return S_OK;
}

BOOL CStretchFilter::SetSourceLength(DWORD, DWORD, int frames) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_sourceLength = frames;
    return TRUE;
}

BOOL CStretchFilter::GetState(void* buffer, int size) {
    // The size must match exactly; a larger buffer is refused as well.
    if (!buffer || size != kStretchStateBytes) return FALSE;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    WriteStretchState(m_s, static_cast<uint8_t*>(buffer));
    return TRUE;
}

BOOL CStretchFilter::SetState(const void* buffer, int size) {
    if (!buffer || size != kStretchStateBytes) return FALSE;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    StretchState s = ReadStretchState(static_cast<const uint8_t*>(buffer));
    // These two fields are mended and not refused: an unusable value gives way to the one in
    // force. This has to come before StateIsValid, which doesn't look at them.
    if (s.engineQuality < 201 || s.engineQuality > 206) s.engineQuality = m_s.engineQuality;
    if (!std::isfinite(s.formantScale) || s.formantScale < 0.5 || s.formantScale > 2.0) s.formantScale = m_s.formantScale;
    // A state from a file is checked whole: a bad field loads nothing.
    if (!StateIsValid(s)) return FALSE;
    // Fits the loaded algorithm to the set on offer: 1 becomes 2 under set 3, and 3 becomes 2
    // under any other set. It comes before the engine's ratio check, so a state turned from 3 to 2
    // isn't held to the engine's narrower range.
    if (m_algorithmSet == 3 && s.algorithm == 1) s.algorithm = 2;
    if (m_algorithmSet != 3 && s.algorithm == 3) s.algorithm = 2;
    const double factor = std::pow(2.0, s.pitchShift / 12.0);
    if (s.algorithm == 3 && !EngineRatiosValid(s.timeRatio, factor)) return FALSE;
    // The two ratios are kept beside the settings because apply works them out anew and makes the
    // current one equal to the target.
    const StretchState before = m_s;
    const double beforeFactor = m_pitchFactor, beforeTarget = m_targetRatio, beforeCurrent = m_currentRatio;
    // Used for the new state and for the way back. All members are set before Reinit runs, so that
    // it sees one consistent state.
    const auto apply = [&](const StretchState& state, double pitchFactor) {
        m_s = state;
        if (m_engine) {
            m_engine->SetQuality(m_s.engineQuality);
            m_engine->SetFormantScale(m_s.formantScale);
        }
        m_pitchFactor = pitchFactor;
        m_targetRatio = m_s.timeRatio * pitchFactor;
        m_currentRatio = m_targetRatio;
        SelectSimilarity();
        return Reinit(false);
    };
    if (SUCCEEDED(apply(s, factor))) return TRUE;
    // A state the processing refuses is not kept: the one before stays in force.
    (void)apply(before, beforeFactor);
    // Put back after apply, which has just overwritten both.
    m_targetRatio = beforeTarget;
    m_currentRatio = beforeCurrent;
    return FALSE;
}

BOOL CStretchFilter::IsInputFormatSupported(const WAVEFORMATEX* f) {
    if (!f) return FALSE;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const bool pcm = f->wFormatTag == WAVE_FORMAT_PCM && f->wBitsPerSample == 16;
    const bool flt = f->wFormatTag == WAVE_FORMAT_IEEE_FLOAT && f->wBitsPerSample == 32;
    if (!pcm && !flt) return FALSE;
    if (f->nChannels == 1) return TRUE;
    // Algorithm 1 takes mono only, so the answer changes with the settings.
    // IsOutputFormatSupported asks here too.
    return f->nChannels == 2 && m_s.algorithm != 1;
}

BOOL CStretchFilter::SetInputFormat(const WAVEFORMATEX* f) {
    // A rate of 0 is kept out because the rate enters the hop calculation, where it would give no
    // frames.
    if (!f || f->nSamplesPerSec == 0 || (f->nChannels != 1 && f->nChannels != 2)) return FALSE;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const int rate = int(f->nSamplesPerSec);
    const bool isFloat = f->wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
    const int channels = f->nChannels;
    // An unchanged format returns before the full Reinit, so repeating it leaves the processing
    // alone.
    if (rate == m_rate && isFloat == m_float && channels == m_channels) return TRUE;
    m_rate = rate;
    m_float = isFloat;
    m_channels = channels;
    return SUCCEEDED(Reinit(true)) ? TRUE : FALSE;
}

// Stretching changes the duration and not the format, so rate, tag and channels must agree on both
// sides. It reads no members and needs no lock.
BOOL CStretchFilter::CheckTransform(const WAVEFORMATEX* in, const WAVEFORMATEX* out) {
    if (!in || !out) return FALSE;
    return in->nSamplesPerSec == out->nSamplesPerSec && in->wFormatTag == out->wFormatTag &&
           in->nChannels == out->nChannels;
}

BOOL CStretchFilter::MapFrames(int inFrames, int* outFrames) {
    if (!outFrames) return FALSE;
    *outFrames = inFrames;
    return TRUE;
}

BOOL CStretchFilter::SetOutput(IPlugInOutput* output) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Kept as a plain pointer with no AddRef, so the caller must keep the output alive while it is
    // set.
    m_output = output;
    return TRUE;
}

// ---- settings ----------------------------------------------------------------------------------

#define STRETCH_GET(field)                                  \
    if (!value) return E_POINTER;                           \
    std::lock_guard<std::recursive_mutex> lock(m_lock);     \
    *value = field;                                         \
    return S_OK;

// The macro supplies the whole body, return included. The lock is a local of the method, so the
// value is copied before the lock is released.
STDMETHODIMP CStretchFilter::get_TimeRatio(double* value) { STRETCH_GET(m_s.timeRatio) }
STDMETHODIMP CStretchFilter::get_OverlapFraction(double* value) { STRETCH_GET(m_s.overlap) }
STDMETHODIMP CStretchFilter::get_SegmentRate(double* value) { STRETCH_GET(m_s.segmentRate) }
STDMETHODIMP CStretchFilter::get_CrossfadeFraction(double* value) { STRETCH_GET(m_s.crossfade) }
STDMETHODIMP CStretchFilter::get_Quality(LONG* value) { STRETCH_GET(m_s.quality) }
STDMETHODIMP CStretchFilter::get_Algorithm(LONG* value) { STRETCH_GET(m_s.algorithm) }
STDMETHODIMP CStretchFilter::get_SourceType(LONG* value) { STRETCH_GET(m_s.sourceType) }
STDMETHODIMP CStretchFilter::get_PitchShift(double* value) { STRETCH_GET(m_s.pitchShift) }
STDMETHODIMP CStretchFilter::get_AlgorithmSet(LONG* value) { STRETCH_GET(m_algorithmSet) }
STDMETHODIMP CStretchFilter::get_EngineQuality(LONG* value) { STRETCH_GET(m_s.engineQuality) }
STDMETHODIMP CStretchFilter::get_FormantScale(double* value) { STRETCH_GET(m_s.formantScale) }
#undef STRETCH_GET

bool CStretchFilter::EngineRatiosValid(double timeRatio, double pitchFactor) const {
    // The engine cannot make these; it would clamp them and pad (so they are refused here).
    return timeRatio >= kStretchEngineMinRatio && timeRatio <= kStretchEngineMaxRatio &&
           pitchFactor >= kStretchEngineMinRatio - 1e-9 && pitchFactor <= kStretchEngineMaxRatio + 1e-9;
}

STDMETHODIMP CStretchFilter::put_TimeRatio(double value) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // The limit applies to the product as well: time ratio 3 with a shift of 12 semitones gives 6
    // and is refused, though 3 alone would pass.
    const double target = value * m_pitchFactor;
    if (!StretchRatioInRange(value) || !StretchRatioInRange(target)) return E_INVALIDARG;
    if (m_s.algorithm == 3 && !EngineRatiosValid(value, m_pitchFactor)) return E_INVALIDARG;
    m_s.timeRatio = value;
    if (target == m_targetRatio) return S_OK;
    m_targetRatio = target;
    m_currentRatio = target;
    return Reinit(false);
}

// The field must point into m_s, since the check reads all three splice values from there. The new
// value is therefore written first and taken back if the combination fails. NaN never equals the
// old value, so it reaches the check and is refused there.
HRESULT CStretchFilter::SetSpliceParameter(double* field, double value, bool (*)(double)) {
    if (*field == value) return S_OK;
    const double old = *field;
    *field = value;
    if (!StretchSpliceValuesValid(m_s.segmentRate, m_s.overlap, m_s.crossfade, m_rate)) {
        *field = old;
        return E_INVALIDARG;
    }
    return Reinit(false);
}

STDMETHODIMP CStretchFilter::put_OverlapFraction(double value) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return SetSpliceParameter(&m_s.overlap, value, nullptr);
}
STDMETHODIMP CStretchFilter::put_SegmentRate(double value) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return SetSpliceParameter(&m_s.segmentRate, value, nullptr);
}
STDMETHODIMP CStretchFilter::put_CrossfadeFraction(double value) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return SetSpliceParameter(&m_s.crossfade, value, nullptr);
}

STDMETHODIMP CStretchFilter::put_Quality(LONG value) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (value < 0 || value > 2) return E_INVALIDARG;
    m_s.quality = value;
    // Quality only needs SelectSimilarity, so unlike the other splice settings it doesn't go
    // through Reinit.
    SelectSimilarity();
    return S_OK;
}

STDMETHODIMP CStretchFilter::put_Algorithm(LONG value) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (value < 0 || value > 3) return E_INVALIDARG;
    // Replaced before the comparison below, so asking for 3 without set 3 while 2 is running
    // returns S_OK and rebuilds nothing.
    if (value == 3 && m_algorithmSet != 3) value = 2;
    if (value == m_s.algorithm) return S_OK;
    if (value == 3 && !EngineRatiosValid(m_s.timeRatio, m_pitchFactor)) return E_INVALIDARG;
    m_s.algorithm = value;
    return Reinit(false);
}

STDMETHODIMP CStretchFilter::put_SourceType(LONG value) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (value < 0 || value > 13) return E_INVALIDARG;
    if (value == m_s.sourceType) return S_OK;
    m_s.sourceType = value;
    // A source type overwrites all three splice values, including ones set one by one before. No
    // check is needed at usual rates: the smallest hop in the table is 160 frames at 8000 (8000 /
    // 10 * 0.2).
    m_s.segmentRate = kStretchSourceTable[value][0];
    m_s.overlap = kStretchSourceTable[value][1];
    m_s.crossfade = kStretchSourceTable[value][2];
    if (m_algorithmSet == 3) {
        const int code = m_s.engineQuality;
        // Engine codes come in two groups of three, and 204 to 206 belong to these source types.
        // The place within the group is kept: 202 becomes 205, and back again 201 + (205 - 201) %
        // 3 = 202.
        const bool ensemble = value == 0 || value == 1 || value == 3 || value == 4;
        if (ensemble && code <= 203) m_s.engineQuality = code + 3;
        if (!ensemble && code > 203) m_s.engineQuality = 201 + (code - 201) % 3;
    }
    return Reinit(false);
}

STDMETHODIMP CStretchFilter::put_PitchShift(double value) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!std::isfinite(value) || std::fabs(value) > kStretchMaxSemitones) return E_INVALIDARG;
    // Twelve semitones double the factor: +12 gives 2, -12 gives 0.5. With time ratio 0.5 and +12
    // the target is 1.
    const double factor = std::pow(2.0, value / 12.0);
    const double target = factor * m_s.timeRatio;
    if (!StretchRatioInRange(target)) return E_INVALIDARG;
    if (m_s.algorithm == 3 && !EngineRatiosValid(m_s.timeRatio, factor)) return E_INVALIDARG;
    m_s.pitchShift = value;
    if (factor == m_pitchFactor && target == m_targetRatio) return S_OK;
    m_pitchFactor = factor;
    m_targetRatio = target;
    m_currentRatio = target;
    return Reinit(false);
}

STDMETHODIMP CStretchFilter::put_RatioSource(IRatioSource* source) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Held without AddRef, like the output and the pitch sink; the caller keeps it alive until
    // another pointer or null replaces it.
    m_ratioSource = source;
    return Reinit(false);
}

STDMETHODIMP CStretchFilter::put_PitchSink(IPitchSink* sink) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_pitchSink = sink;
    return Reinit(false);
}

STDMETHODIMP CStretchFilter::get_PitchRange(double* low, double* high) {
    if (!low || !high) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    *low = m_s.pitchLow;
    *high = m_s.pitchHigh;
    return S_OK;
}

STDMETHODIMP CStretchFilter::put_PitchRange(double low, double high) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // A lowest pitch of 0 would make the longest period endless.
    if (!std::isfinite(low) || !std::isfinite(high) || low < 1.0 || high <= low) return E_INVALIDARG;
    // Both old values are saved, as a failed Reinit has to be followed by a second one with the
    // old range. The caller gets the error of the first.
    const double beforeLow = m_s.pitchLow, beforeHigh = m_s.pitchHigh;
    m_s.pitchLow = low;
    m_s.pitchHigh = high;
    const HRESULT hr = Reinit(false);
    if (SUCCEEDED(hr)) return hr;
    // A refused range is not kept.
    m_s.pitchLow = beforeLow;
    m_s.pitchHigh = beforeHigh;
    (void)Reinit(false);
    return hr;
}

STDMETHODIMP CStretchFilter::put_AlgorithmSet(LONG value) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    HRESULT hr = S_OK;
    // The algorithm follows the set only if it was the one the set stood for. From set 2 with
    // algorithm 2, a change to 3 moves both; with algorithm 0 only the set changes.
    if (m_algorithmSet == m_s.algorithm && value != m_s.algorithm) {
        if (value == 3 && !EngineRatiosValid(m_s.timeRatio, m_pitchFactor)) {
            m_algorithmSet = value;
            return S_OK;  // the set is offered; the algorithm stays until the ratios suit it
        }
        m_s.algorithm = value;
        hr = Reinit(false);
    }
    m_algorithmSet = value;
    return hr;
}

STDMETHODIMP CStretchFilter::put_EngineQuality(LONG preset) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Takes a preset from 0 to 5 and stores a code from 201 to 206, with values outside pulled to
    // the nearest end: 2 gives 203, 9 gives 206, -1 gives 201.
    const int code = preset > 5 ? 206 : preset < 0 ? 201 : int(preset) + 201;
    m_s.engineQuality = code;
    // The engine may not exist yet, so Reinit gets a chance to make it. The code is stored before
    // that and remains in m_s even if E_FAIL is returned.
    if (!m_engine) Reinit(false);
    if (!m_engine) return E_FAIL;
    return HRESULT(m_engine->SetQuality(code));
}

STDMETHODIMP CStretchFilter::put_FormantScale(double value) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // NaN has to be caught first: both comparisons below would be false for it and it would be
    // stored. Infinity needs no test, as it is cut to 2.0.
    if (std::isnan(value)) return E_INVALIDARG;
    m_s.formantScale = value < 0.5 ? 0.5 : value > 2.0 ? 2.0 : value;
    if (!m_engine) Reinit(false);
    if (!m_engine) return E_FAIL;
    return HRESULT(m_engine->SetFormantScale(m_s.formantScale));
}

STDMETHODIMP CStretchFilter::GetStatus(LONG* status) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_engine) Reinit(false);
    // status may be null. Without an engine the caller's value is left as it was.
    if (m_engine && status) *status = 3;
    return S_OK;
}
