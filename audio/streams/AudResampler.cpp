/*
 * Converts PCM blocks to doubles at another rate, keeping the stream continuous across calls. Init
 * builds the filter table and its per-phase copy and zeroes the running totals. Process then
 * slides the last taps frames to the front of the input buffer, converts the new block behind them
 * and passes a ResampleCall to the kernel. The kernel derives each output frame's place from the
 * totals, so no error builds up between blocks, and stops at the first frame whose look-ahead has
 * not arrived. A later call delivers that frame, or a call without input, which reads zeros as
 * look-ahead.
 */
#include "audio/streams/AudResampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/engine/EngineError.h"
#include "audio/engine/PcmToDouble.h"
#include "audio/engine/ProcessorInfo.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace {

// The value is also written out as 1024 in Locate and in Init's sinc and gain formulas, so all of
// them must change together.
constexpr LONG kResamplerPhases = 1024;

bool ResamplerSameFormat(const WAVEFORMATEX& a, const WAVEFORMATEX& b) {
    return a.wFormatTag == b.wFormatTag && a.nChannels == b.nChannels && a.nSamplesPerSec == b.nSamplesPerSec &&
           a.nAvgBytesPerSec == b.nAvgBytesPerSec && a.nBlockAlign == b.nBlockAlign &&
           a.wBitsPerSample == b.wBitsPerSample && a.cbSize == b.cbSize;
}

// 32-bit data is float for tag 3, and for an extensible format with the float subformat.
bool ResamplerIsFloat(const WAVEFORMATEX* f) {
    if (f->wFormatTag == WAVE_FORMAT_PCM) return false;
    // SubFormat lies beyond the plain header, so it is read only when cbSize announces the 22
    // extra bytes.
    if (f->wFormatTag == WAVE_FORMAT_EXTENSIBLE && f->cbSize >= 22) {
        const auto* x = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(f);
        return !(x->SubFormat == KSDATAFORMAT_SUBTYPE_PCM);
    }
    return true;
}

// One call's output frames of one or two channels. Frame k reads the input frame j under the
// last tap and the weights of its phase; each frame sums its taps in tap order, one multiply then
// one add, as a plain loop would, so every build gives the same bits. Frames go in groups whose
// sums interleave (both sides of a stereo frame at once) instead of each waiting on its previous
// addition. The AVX2 build (FMA stays off, so nothing is fused) only encodes the same operations
// more compactly, and rounds down in one instruction.
struct ResampleCall {
    const double* in;      // the taps of look-back, then the call's input
    double* out;
    const double* phases;  // taps weights per phase
    size_t taps;
    size_t channels;       // 1 or 2
    size_t inputFrames;    // of this call (0: the flush)
    size_t outCapacityFrames;
    int64_t outputTotal, inputTotal;
    int64_t inRate, outRate;
    LONG halfTaps;
};

constexpr size_t kGroup = 4;

// Finds the newest input frame and the weights for output frame k; false ends the call. Example
// for 44100 to 48000 with 16 taps, first call, k = 1: t = 0.91875 + 8 = 8.91875, so i = 8, phase =
// 940 and j = 8 - 0 + 16 = 24, the buffer index of input frame 8.
inline __attribute__((always_inline)) bool Locate(const ResampleCall& c, size_t k, size_t* at, const double** weights) {
    if (k >= c.outCapacityFrames) return false;
    // Position from the two rates as integers: dividing by the rounded ratio can put the last
    // frame of a whole number of seconds a hair early and deliver one frame too many.
    const double t = double((c.outputTotal + int64_t(k)) * c.inRate) / double(c.outRate) + c.halfTaps;
    const double fi = std::floor(t);
    const int64_t i = int64_t(fi);
    const size_t phase = size_t(std::floor(1024.0 * (t - fi)));
    // Turns a stream index into a buffer index: input frame inputTotal sits right behind the taps
    // frames of look-back.
    const int64_t j = i - c.inputTotal + int64_t(c.taps);
    const size_t n = c.inputFrames;
    // With input, a frame that needs one past the block waits for the next call. The second test
    // matters for the flush, where j may run half the taps into the zeroed tail: output then ends
    // with the last input frame's position.
    if ((n > 0 && j >= int64_t(n + c.taps)) || double(j) >= double(n) + 1.5 * double(c.taps)) return false;
    *at = size_t(j);
    *weights = c.phases + phase * c.taps;
    return true;
}

// Reads in[at - taps + 1] up to in[at], so at must be at least taps - 1; the look-back in front of
// the block provides for that.
inline __attribute__((always_inline)) double MonoFrame(const double* in, size_t at, const double* w, size_t taps) {
    double acc = 0;
    for (size_t tap = 0; tap < taps; ++tap) acc += w[tap] * in[at - tap];
    return acc;
}

inline __attribute__((always_inline)) void StereoFrame(const double* in, size_t at, const double* w, size_t taps,
                                                       double* out) {
    double a0 = 0, a1 = 0;
    for (size_t tap = 0; tap < taps; ++tap) {
        const double* f = in + (at - tap) * 2;
        a0 += w[tap] * f[0];
        a1 += w[tap] * f[1];
    }
    out[0] = a0;
    out[1] = a1;
}

inline __attribute__((always_inline)) void StereoGroup(const double* in, const size_t* at,
                                                       const double* const* weights, size_t taps, double* out) {
#if defined(__x86_64__)
    __m128d a[kGroup];
    const double* f[kGroup];
    for (size_t q = 0; q < kGroup; ++q) {
        // Each register holds the left and right sums of one frame, so the four frames' additions
        // do not depend on each other.
        a[q] = _mm_setzero_pd();
        f[q] = in + at[q] * 2;
    }
    for (size_t tap = 0; tap < taps; ++tap) {
        const size_t back = tap * 2;
        for (size_t q = 0; q < kGroup; ++q)
            a[q] = _mm_add_pd(a[q], _mm_mul_pd(_mm_set1_pd(weights[q][tap]), _mm_loadu_pd(f[q] - back)));
    }
    for (size_t q = 0; q < kGroup; ++q) _mm_storeu_pd(out + 2 * q, a[q]);
#else
    for (size_t q = 0; q < kGroup; ++q) StereoFrame(in, at[q], weights[q], taps, out + 2 * q);
#endif
}

// The frames made.
inline __attribute__((always_inline)) size_t ResampleBody(const ResampleCall& c) {
    const double* in = c.in;
    const size_t taps = c.taps;
    size_t k = 0;
    for (;;) {
        size_t at[kGroup];
        const double* weights[kGroup];
        size_t g = 0;
        while (g < kGroup && Locate(c, k + g, &at[g], &weights[g])) ++g;
        // Positions only rise with k, so the first frame Locate refuses ends the call; the up to
        // three frames found before it are made singly.
        if (g < kGroup) {
            for (size_t q = 0; q < g; ++q, ++k) {
                if (c.channels == 1) c.out[k] = MonoFrame(in, at[q], weights[q], taps);
                else StereoFrame(in, at[q], weights[q], taps, c.out + 2 * k);
            }
            return k;
        }
        if (c.channels == 1) {
            double a[kGroup] = {};
            for (size_t tap = 0; tap < taps; ++tap)
                for (size_t q = 0; q < kGroup; ++q) a[q] += weights[q][tap] * in[at[q] - tap];
            for (size_t q = 0; q < kGroup; ++q) c.out[k + q] = a[q];
        } else {
            StereoGroup(in, at, weights, taps, c.out + 2 * k);
        }
        k += kGroup;
    }
}

size_t ResampleBase(const ResampleCall& c) { return ResampleBody(c); }

#if defined(__x86_64__)
// The body is force-inlined here so that its loops are compiled under this function's target; a
// plain call would run code built for the base instruction set.
__attribute__((target("avx2"))) size_t ResampleAvx2(const ResampleCall& c) { return ResampleBody(c); }
const bool kResamplerAvx2 = UseAvx2Bodies();
#endif

size_t Resample(const ResampleCall& c) {
#if defined(__x86_64__)
    if (kResamplerAvx2) return ResampleAvx2(c);
#endif
    return ResampleBase(c);
}

}  // namespace

CAudResampler::CAudResampler(IMalloc* taskAllocator) : m_malloc(taskAllocator) {
    if (m_malloc) m_malloc->AddRef();
}

CAudResampler::~CAudResampler() {
    // Must come before the Release below, as the buffers are freed through m_malloc.
    Reset();
    if (m_malloc) m_malloc->Release();
}

// Lends the allocator without adding a reference for the caller. The one CoGetMalloc gives is kept
// until the destructor, so buffers go back to the allocator that made them; after a failure
// m_malloc is null and the next call tries again.
HRESULT CAudResampler::TaskAllocator(IMalloc** malloc) {
    if (!m_malloc) {
        HRESULT hr = CoGetMalloc(1, &m_malloc);
        if (FAILED(hr) || !m_malloc) {
            m_malloc = nullptr;
            return EngineFail(FAILED(hr) ? hr : E_FAIL);
        }
    }
    *malloc = m_malloc;
    return S_OK;
}

// Ratio, taps and totals keep their old values; the null m_table is what makes Process refuse
// until the next Init.
void CAudResampler::Reset() {
    if (m_malloc) {
        if (m_input) m_malloc->Free(m_input);
        if (m_output) m_malloc->Free(m_output);
        if (m_table) m_malloc->Free(m_table);
        if (m_phaseTable) m_malloc->Free(m_phaseTable);
    }
    m_input = m_output = m_table = m_phaseTable = nullptr;
    m_inputCapacity = m_outputCapacity = 0;
    m_tableLength = m_tableCentre = 0;
    m_sourceFormat = WAVEFORMATEX{};
    m_outputFormat = WAVEFORMATEX{};
}

HRESULT CAudResampler::Init(const WAVEFORMATEX* source, DWORD outputRate, DWORD maxFrames) {
    if (!source) return EngineFail(E_POINTER);
    const WORD bits = source->wBitsPerSample;
    if (outputRate == 0 || source->nSamplesPerSec == 0 || source->nChannels == 0 ||
        !(bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32 || bits == 64))
        return EngineFail(E_INVALIDARG);
    if (maxFrames > 0x7FFFFFFF) return EngineFail(E_INVALIDARG);
    // A table marks a finished Init. For the same format and rate the look-back and totals stay,
    // so a stream under way continues unbroken.
    if (m_table && outputRate == m_outputRate && ResamplerSameFormat(*source, m_sourceFormat))
        return maxFrames && FAILED(Reserve(maxFrames)) ? EngineFail(E_OUTOFMEMORY) : S_FALSE;
    IMalloc* malloc = nullptr;
    HRESULT hr = TaskAllocator(&malloc);
    if (FAILED(hr)) return hr;
    // Comes after the argument checks, so a rejected format leaves the current setup working.
    // Freeing the input buffer also makes the next one start with a zeroed look-back.
    Reset();
    m_outputRate = outputRate;
    m_sourceFormat = *source;
    m_sourceFormat.cbSize = source->cbSize;
    m_sourceIsFloat = ResamplerIsFloat(source);
    m_outputFormat.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    m_outputFormat.nChannels = source->nChannels;
    m_outputFormat.nSamplesPerSec = outputRate;
    m_outputFormat.wBitsPerSample = 64;
    m_outputFormat.nBlockAlign = WORD(source->nChannels * 8);
    m_outputFormat.nAvgBytesPerSec = DWORD(m_outputFormat.nBlockAlign) * outputRate;
    m_outputFormat.cbSize = 0;

    m_ratio = double(uint32_t(outputRate)) / double(uint32_t(source->nSamplesPerSec));
    m_taps = 16;
    m_scale = 1.0;
    if (outputRate < source->nSamplesPerSec) {
        // Going down in rate, the sinc is widened so that its cutoff falls to 0.93 of half the
        // output rate. For 48000 to 44100 the ratio is 0.91875, the scale about 1.1704 and the
        // taps 75, made 76 below.
        m_scale = std::max(1.0, 1.0 / (m_ratio * 0.93));
        m_taps = std::min<LONG>(LONG(std::floor(m_scale * 64 + 0.5)), 1024);
    }
    // An even count puts the table's centre at exactly halfTaps * 1024, so phase 0 at tap halfTaps
    // meets the peak.
    if (m_taps & 1) ++m_taps;
    m_tableLength = m_taps * kResamplerPhases + 1;
    m_tableCentre = (m_tableLength - 1) / 2;
    m_halfTaps = m_taps / 2;
    m_phases = kResamplerPhases;

    m_table = static_cast<double*>(malloc->Alloc(size_t(m_tableLength) * sizeof(double)));
    if (!m_table) {
        Reset();
        return EngineFail(E_OUTOFMEMORY);
    }
    const LONG c = m_tableCentre;
    // Set directly, since sin(x) / x is 0 / 0 at the centre.
    m_table[c] = 1.0;
    for (LONG i = 1; i <= c; ++i) {
        // u runs from 1 at the centre to 2 at the ends, taking the Blackman window from 1 down to
        // 0.
        const double u = 1.0 + double(i) / c;
        const double window = 0.42 - 0.5 * std::cos(M_PI * u) + 0.08 * std::cos(2 * M_PI * u);
        const double x = M_PI * i / 1024.0 / m_scale;
        m_table[c - i] = m_table[c + i] = window * std::sin(x) / x;
    }
    double sum = 0;
    for (LONG i = 1; i <= c; ++i) sum += m_table[c - i];
    // Each phase takes every 1024th entry, so dividing by the whole sum over 1024 makes a phase's
    // weights add up to about 1 and keeps the level.
    const double s = (1.0 + 2 * sum) / 1024.0;
    for (LONG i = 0; i < m_tableLength; ++i) m_table[i] /= s;
    m_phaseTable = static_cast<double*>(malloc->Alloc(size_t(m_taps) * kResamplerPhases * sizeof(double)));
    if (!m_phaseTable) {
        Reset();
        return EngineFail(E_OUTOFMEMORY);
    }
    for (size_t phase = 0; phase < size_t(kResamplerPhases); ++phase)
        for (size_t tap = 0; tap < size_t(m_taps); ++tap)
            m_phaseTable[phase * size_t(m_taps) + tap] = m_table[phase + size_t(kResamplerPhases) * tap];
    m_consumed = m_spare = m_inputTotal = m_outputTotal = 0;
    if (maxFrames && FAILED(Reserve(maxFrames))) {
        Reset();
        return EngineFail(E_OUTOFMEMORY);
    }
    return S_OK;
}

HRESULT CAudResampler::Reserve(size_t frames) {
    const size_t ch = m_sourceFormat.nChannels;
    const size_t taps = size_t(m_taps);
    const size_t m = size_t(std::ceil(double(frames) * m_ratio));
    // The flush's frames (look-ahead of the last input) must fit as well as a call's.
    const size_t pending = size_t(std::ceil(double(m_halfTaps) * m_ratio)) + 1;
    // Room for look-back, block and zeroed tail. For 480 stereo frames, 44100 to 48000: (480 + 32)
    // * 2 = 1024 values, 1032 with the extra; the output needs (523 + 1) * 2 = 1048, so 1052.
    HRESULT hr = Grow(&m_input, &m_inputCapacity, (frames + 2 * taps) * ch, 8, true);
    if (FAILED(hr)) return hr;
    return Grow(&m_output, &m_outputCapacity, std::max({(m + 1) * ch, size_t(m_halfTaps), pending * ch}), 4, false);
}

HRESULT CAudResampler::Grow(double** buffer, DWORD* capacity, size_t need, DWORD extra, bool zeroFirst) {
    if (need <= *capacity) return S_OK;
    IMalloc* malloc = nullptr;
    HRESULT hr = TaskAllocator(&malloc);
    if (FAILED(hr)) return hr;
    const size_t values = (need + 3) / 4 * 4 + extra;
    if (values > 0xFFFFFFFFu / sizeof(double)) return E_OUTOFMEMORY;
    // Realloc keeps the look-back of a running stream. If it fails, the old buffer and its
    // capacity stay as they were.
    void* p = *buffer ? malloc->Realloc(*buffer, values * sizeof(double)) : malloc->Alloc(values * sizeof(double));
    if (!p) return E_OUTOFMEMORY;
    if (!*buffer && zeroFirst) std::memset(p, 0, values * sizeof(double));
    *buffer = static_cast<double*>(p);
    *capacity = DWORD(values);
    return S_OK;
}

HRESULT CAudResampler::Process(DWORD frames, const void* data, DWORD* outFrames, double** output) {
    if (!m_table) return EngineFail(E_ACCESSDENIED);
    if (!outFrames || !output || (frames && !data)) return EngineFail(E_INVALIDARG);
    *outFrames = 0;
    *output = nullptr;
    const size_t ch = m_sourceFormat.nChannels;
    const size_t n = frames;
    const size_t taps = size_t(m_taps);
    if (n > 0x7FFFFFFF) return EngineFail(E_INVALIDARG);
    // Nothing to do for a block no larger than Init's or an earlier one.
    const HRESULT hr = Reserve(n);
    if (FAILED(hr)) return EngineFail(hr);

    // The shift put off by the previous call: with 16 taps and 480 frames consumed, frames 480 to
    // 495 move to 0 to 15. The ranges overlap when a block is shorter than the taps, hence
    // memmove.
    std::memmove(m_input, m_input + size_t(m_consumed) * ch, taps * ch * sizeof(double));
    if (n && !ConvertPcmToDouble(m_input + taps * ch, data, int(n * ch), m_sourceFormat.wBitsPerSample, m_sourceIsFloat))
        return EngineFail(E_INVALIDARG);
    // Clears what an earlier block left behind the input, which a flush would otherwise read as
    // look-ahead.
    std::memset(m_input + (taps + n) * ch, 0, taps * ch * sizeof(double));
    std::memset(m_output, 0, size_t(m_outputCapacity) * sizeof(double));

    // Exactly 1.0 only for equal rates. There is no look-ahead here, so a flush yields 0 frames,
    // and m_consumed stays 0.
    if (m_ratio == 1.0) {
        if (n) std::memcpy(m_output, m_input + taps * ch, n * ch * sizeof(double));
        m_inputTotal += LONGLONG(n);
        m_outputTotal += LONGLONG(n);
        *outFrames = DWORD(n);
        *output = m_output;
        return S_OK;
    }
    // The kernels handle one or two channels only.
    if (ch > 2) return EngineFail(E_FAIL);

    ResampleCall call;
    call.in = m_input;
    call.out = m_output;
    call.phases = m_phaseTable;
    call.taps = taps;
    call.channels = ch;
    call.inputFrames = n;
    call.outCapacityFrames = m_outputCapacity / ch;
    call.outputTotal = m_outputTotal;
    call.inputTotal = m_inputTotal;
    call.inRate = int64_t(m_sourceFormat.nSamplesPerSec);
    call.outRate = int64_t(m_outputRate);
    call.halfTaps = m_halfTaps;
    const size_t k = Resample(call);
    // The input must stay in place until the next call, which takes its look-back from the end of
    // it.
    m_consumed = LONG(n);
    m_inputTotal += LONGLONG(n);
    m_outputTotal += LONGLONG(k);
    *outFrames = DWORD(k);
    *output = m_output;
    return S_OK;
}
