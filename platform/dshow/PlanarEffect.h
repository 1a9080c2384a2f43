// An effect filter that can also be run straight on planar float channels, in place, without its
// pins: a host with several such effects in a row splits a buffer once, runs them one after the
// other on the same channels and joins once. The helpers here are the split, the clean and the
// join both sides use, so that the two ways give the same bits.
#pragma once

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TALVO_PLANAR_AVX 1
#endif

#include "platform/com/Unknown.h"

struct IMediaSample;

namespace planar {

// What a row needs of one effect each buffer, on two cache lines of the effect's own (a pair the
// processor fetches together): the shape it runs at, its instances' run entry and handles, its
// controls and where its audio ports point; an effect of few controls keeps them in the second
// line. The effect writes it where it changes (connection, format, instances: never while the
// filter runs); the audio thread writes only connected (stepping the word) and the ports, and
// reads the rest.
struct alignas(128) Link {
    static constexpr uint16_t kInline = 8;  // controls kept in the link itself
    static constexpr uint32_t kShape = 0xffffu;
    static constexpr uint32_t kEnvelope = 1u << 16;
    static constexpr uint32_t kStep = 1u << 17;
    // All a row asks before it runs the effect, in one word: the shape (channels | sampleBytes
    // << 8) while a buffer of that shape runs here exactly as through the pins, 0 otherwise;
    // kEnvelope once an envelope was given to some control; above them a count stepped at every
    // change of the shape, the instances or the connections, so that a row that kept a copy of
    // what follows sees by this word alone whether the copy still holds.
    std::atomic<uint32_t> ready{0};
    uint16_t controls = 0;  // entries of values and ports
    uint16_t block = 0;     // the most frames one run takes
    void (*run)(void* handle, uint32_t frames) = nullptr;
    void* handles[2]{};  // one per channel or the first for the stream (the second null)
    std::atomic<float>* values = nullptr;  // the controls as set: inlineValues or the effect's own
    float* ports = nullptr;                // what the instances read: inlinePorts or the effect's own
    float* connected[2]{};                 // where the instances' audio ports point now
    std::atomic<float> inlineValues[kInline]{};
    float inlinePorts[kInline]{};

    uint32_t Shape() const { return ready.load(std::memory_order_acquire) & kShape; }
    bool Envelope() const { return (ready.load(std::memory_order_acquire) & kEnvelope) != 0; }
    // A new shape (0: none), the count stepped, the envelope mark kept.
    void SetShape(uint32_t shape) {
        uint32_t word = ready.load(std::memory_order_relaxed);
        while (!ready.compare_exchange_weak(word, ((word & ~kShape) + kStep) | (shape & kShape), std::memory_order_acq_rel)) {
        }
    }
    void MarkEnvelope() { ready.fetch_or(kEnvelope, std::memory_order_acq_rel); }
    // The audio ports point elsewhere now (connected was written).
    void Step() { ready.fetch_add(kStep, std::memory_order_acq_rel); }
};
static_assert(sizeof(Link) == 128, "two cache lines");

}  // namespace planar

// {18C98B65-5351-4017-A685-A83FC8D2F2A9}
inline constexpr IID IID_IPlanarEffect = {0x18C98B65, 0x5351, 0x4017, {0xA6, 0x85, 0xA8, 0x3F, 0xC8, 0xD2, 0xF2, 0xA9}};

struct IPlanarEffect : IUnknown {
    // Whether a buffer of this width and sample size would run now exactly as through the pins:
    // the input and output are connected at it, and nothing is held back for latency.
    STDMETHOD_(BOOL, PlanarReady)(DWORD channels, DWORD sampleBytes) PURE;
    // Runs frames of channels[0..width) in place and, with clean, cleans (as planar::Clean) each
    // channel that holds a NaN or an infinity; denormals are left where they are, for the next
    // effect runs with denormals read as zero as this one does. A host passes FALSE only where it
    // cleans them itself next (a row's last effect, before the join that cleans). The sample
    // gives the time an envelope is read at. The host calls it with the processor flushing
    // denormals (flush-to-zero and denormals-are-zero, set once for a row): reading the control
    // word in each effect would cost more than many a plug-in's own run.
    // Audio thread: no allocation, lock or logging.
    STDMETHOD_(void, RunPlanar)(float* const* channels, DWORD frames, IMediaSample* timing, BOOL clean) PURE;
    // The effect's link, alive as long as the effect; a host may run a buffer through it in
    // place of RunPlanar where RunLink says it can.
    STDMETHOD_(planar::Link*, PlanarLink)() PURE;
};

namespace planar {

// NaN, infinities and denormals leave as silence: one bad plug-in must not poison the mix.
// Without branches, so that the loops over a buffer vectorise (NaN fails both comparisons).
inline float Clean(float v) {
    const float a = std::fabs(v);
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    bits &= 0u - uint32_t((a >= FLT_MIN) & (a <= FLT_MAX));
    std::memcpy(&v, &bits, sizeof bits);
    return v;
}

#if defined(__SSE2__)
// Clean on four values at once, bit for bit the same.
inline __m128 Clean4(__m128 v) {
    const __m128 a = _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
    return _mm_and_ps(v, _mm_and_ps(_mm_cmpge_ps(a, _mm_set1_ps(FLT_MIN)), _mm_cmple_ps(a, _mm_set1_ps(FLT_MAX))));
}
inline void StorePairs(float* out, __m128 v) { _mm_storeu_ps(out, v); }
inline void StorePairs(double* out, __m128 v) {
    _mm_storeu_pd(out, _mm_cvtps_pd(v));
    _mm_storeu_pd(out + 2, _mm_cvtps_pd(_mm_movehl_ps(v, v)));
}
#endif

#if defined(TALVO_PLANAR_AVX)
// Eight at a time where the processor has AVX2, bit for bit as Clean, with one integer compare in
// place of two float ones (this loop runs after every effect of a row): the magnitude's bits one
// exponent step up stay a positive number from exponent 2 on; zero and denormals fall below it,
// infinities and NaNs overflow into the sign.
inline const bool kPlanarAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
__attribute__((target("avx2"))) inline void CleanFramesAvx2(float* values, DWORD n) {
    const __m256i magnitude = _mm256_set1_epi32(0x7fffffff), step = _mm256_set1_epi32(0x00800000);
    const __m256i below = _mm256_set1_epi32(0x00ffffff);
    // Outputs are almost always clean already: a pass that only reads comes first, and the
    // rewriting pass runs only when a value would change (+0 stays as it is; -0 becomes +0).
    __m256i bad = _mm256_setzero_si256();
    DWORD whole = 0;
    for (; whole + 8 <= n; whole += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + whole));
        const __m256i keep = _mm256_cmpgt_epi32(_mm256_add_epi32(_mm256_and_si256(v, magnitude), step), below);
        bad = _mm256_or_si256(bad, _mm256_andnot_si256(keep, v));
    }
    DWORD f = _mm256_testz_si256(bad, bad) ? whole : 0;
    for (; f + 8 <= n; f += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + f));
        const __m256i keep = _mm256_cmpgt_epi32(_mm256_add_epi32(_mm256_and_si256(v, magnitude), step), below);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(values + f), _mm256_and_si256(v, keep));
    }
    for (; f < n; ++f) values[f] = Clean(values[f]);
}
#endif

#if defined(TALVO_PLANAR_AVX)
inline const bool kPlanarFma = kPlanarAvx2 && __builtin_cpu_supports("fma");
// x * 0 + sum stays zero while every x is finite and turns NaN at the first NaN or infinity: one
// fused instruction a vector, eight sums so that the adds do not wait on each other.
__attribute__((target("avx2,fma"))) inline bool AnyNonFiniteFma(const float* values, DWORD n) {
    const __m256 zero = _mm256_setzero_ps();
    __m256 sums[8] = {zero, zero, zero, zero, zero, zero, zero, zero};
    DWORD f = 0;
    for (; f + 64 <= n; f += 64)
        for (int k = 0; k < 8; ++k) sums[k] = _mm256_fmadd_ps(_mm256_loadu_ps(values + f + 8 * k), zero, sums[k]);
    for (; f + 8 <= n; f += 8) sums[0] = _mm256_fmadd_ps(_mm256_loadu_ps(values + f), zero, sums[0]);
    for (int k = 1; k < 8; ++k) sums[0] = _mm256_add_ps(sums[0], sums[k]);
    const __m256 sum = sums[0];
    bool bad = _mm256_movemask_ps(_mm256_cmp_ps(sum, sum, _CMP_UNORD_Q)) != 0;
    for (; f < n; ++f) bad |= !(std::fabs(values[f]) <= FLT_MAX);
    return bad;
}
#endif

#if defined(TALVO_PLANAR_AVX)
inline const bool kPlanarAvx512 = (__builtin_cpu_init(), __builtin_cpu_supports("avx512f"));
// Sixteen lanes a vector, in the integers: the largest magnitude's bits per lane over the whole
// block, no exit in the loop; a NaN or an infinity is anything above FLT_MAX's bits. What is left
// past whole blocks of four vectors goes in masked loads. Zeros and denormals pass (the row runs
// with them read as zero).
// The masked max with every lane: the plain one's undefined source trips some compilers' warnings.
__attribute__((target("avx512f"))) inline __m512i MaxAvx512(__m512i a, __m512i b) { return _mm512_maskz_max_epu32(0xffff, a, b); }
__attribute__((target("avx512f"))) inline __m512i MagnitudeAvx512(const float* at, __m512i magnitude) {
    return _mm512_and_si512(_mm512_loadu_si512(at), magnitude);
}
// The first min(rest, 16) values' magnitudes, zeros in the lanes past them.
__attribute__((target("avx512f"))) inline __m512i RestMagnitudeAvx512(const float* at, DWORD rest, __m512i magnitude) {
    const __mmask16 lanes = rest >= 16 ? __mmask16(0xffff) : __mmask16((1u << rest) - 1);
    return _mm512_and_si512(_mm512_maskz_loadu_epi32(lanes, at), magnitude);
}
// A pair of channels in one loop, their loads interleaved, two maxima each: after a row's every
// effect the pair is looked through, and this goes about a fifth faster than one channel after
// the other.
__attribute__((target("avx512f"))) inline __m512i TopPairMagnitudeAvx512(__m512i top, const float* left, const float* right, DWORD n) {
    const __m512i magnitude = _mm512_set1_epi32(0x7fffffff);
    __m512i a = top, b = _mm512_setzero_si512(), c = b, d = b;
    DWORD f = 0;
    for (; f + 32 <= n; f += 32) {
        a = MaxAvx512(a, MagnitudeAvx512(left + f, magnitude));
        b = MaxAvx512(b, MagnitudeAvx512(left + f + 16, magnitude));
        c = MaxAvx512(c, MagnitudeAvx512(right + f, magnitude));
        d = MaxAvx512(d, MagnitudeAvx512(right + f + 16, magnitude));
    }
    for (; f < n; f += 16) {
        a = MaxAvx512(a, RestMagnitudeAvx512(left + f, n - f, magnitude));
        c = MaxAvx512(c, RestMagnitudeAvx512(right + f, n - f, magnitude));
    }
    return MaxAvx512(MaxAvx512(a, b), MaxAvx512(c, d));
}
// One channel as a pair of its halves (each a whole number of vectors), the rest after them.
__attribute__((target("avx512f"))) inline __m512i TopMagnitudeAvx512(__m512i top, const float* values, DWORD n) {
    const DWORD half = n / 32 * 16;
    top = TopPairMagnitudeAvx512(top, values, values + half, half);
    const __m512i magnitude = _mm512_set1_epi32(0x7fffffff);
    for (DWORD f = 2 * half; f < n; f += 16) top = MaxAvx512(top, RestMagnitudeAvx512(values + f, n - f, magnitude));
    return top;
}
__attribute__((target("avx512f"))) inline bool AnyNonFiniteAvx512(const float* const* channels, DWORD width, DWORD n) {
    __m512i top = _mm512_setzero_si512();
    if (width == 2) {
        top = TopPairMagnitudeAvx512(top, channels[0], channels[1], n);
    } else {
        DWORD c = 0;
        for (; c + 2 <= width; c += 2) top = TopPairMagnitudeAvx512(top, channels[c], channels[c + 1], n);
        if (c < width) top = TopMagnitudeAvx512(top, channels[c], n);
    }
    return _mm512_cmpgt_epu32_mask(top, _mm512_set1_epi32(0x7f7fffff)) != 0;
}
#endif

// Whether any of n values is a NaN or an infinity (denormals and zeros are not asked about).
inline bool AnyNonFinite(const float* values, DWORD n) {
#if defined(TALVO_PLANAR_AVX)
    if (kPlanarAvx512) return AnyNonFiniteAvx512(&values, 1, n);
    if (kPlanarFma) return AnyNonFiniteFma(values, n);
#endif
    bool bad = false;
    for (DWORD f = 0; f < n; ++f) bad |= !(std::fabs(values[f]) <= FLT_MAX);
    return bad;
}

inline void CleanFrames(float* values, DWORD n) {
#if defined(TALVO_PLANAR_AVX)
    if (kPlanarAvx2) return CleanFramesAvx2(values, n);
#endif
    DWORD f = 0;
#if defined(__SSE2__)
    for (; f + 4 <= n; f += 4) _mm_storeu_ps(values + f, Clean4(_mm_loadu_ps(values + f)));
#endif
    for (; f < n; ++f) values[f] = Clean(values[f]);
}

// Each of width channels that holds a NaN or an infinity, cleaned (as Clean) where it lies.
inline void CleanNonFinite(float* const* channels, DWORD width, DWORD frames) {
#if defined(TALVO_PLANAR_AVX)
    // All channels in one scan; which of them to clean is asked only when it finds something.
    if (kPlanarAvx512 && !AnyNonFiniteAvx512(channels, width, frames)) return;
#endif
    for (DWORD c = 0; c < width; ++c) {
#if defined(__SSE__)
        if (!AnyNonFinite(channels[c], frames)) continue;
#endif
        CleanFrames(channels[c], frames);
    }
}

// A row's copy of what it runs one effect by, kept side by side with the row's other effects in
// an array of the row's own, so that a buffer's step takes the run entry, the handles and the
// controls from one line of it, not through the effect and its link. Copied again from the link
// whenever the link's word is not the one it was copied at (or the link or the channels are
// others); only the thread that runs the row touches it.
struct alignas(64) RowItem {
    uint32_t word = 0;     // the link's ready word when copied
    uint16_t controls = 0;
    uint16_t block = 0;
    const Link* link = nullptr;
    const float* plane = nullptr;  // the first channel when copied
    // Null where a buffer cannot go straight through the instances (an envelope, another shape,
    // ports that point elsewhere): the effect's RunPlanar takes it.
    void (*run)(void* handle, uint32_t frames) = nullptr;
    void* handles[2]{};  // the second null for one instance
    std::atomic<float>* values = nullptr;
    float* ports = nullptr;

    // The link the copy was made from, asked of the cache ahead of the row's step.
    void PrefetchLink() const {
        if (!link) return;
        __builtin_prefetch(link);
        __builtin_prefetch(reinterpret_cast<const char*>(link) + 64);
    }
};
static_assert(sizeof(RowItem) == 64, "one cache line");

inline void CopyLink(RowItem& item, const Link& link, uint32_t word, uint32_t shape, float* const* channels) {
    item.word = word;
    item.link = &link;
    item.plane = channels[0];
    item.controls = link.controls;
    item.block = link.block;
    item.values = link.values;
    item.ports = link.ports;
    const DWORD width = shape & 0xffu;
    const bool direct = !(word & Link::kEnvelope) && (word & Link::kShape) == shape && link.run && link.handles[0] &&
                        link.connected[0] == channels[0] && (width < 2 || link.connected[1] == channels[1]);
    item.run = direct ? link.run : nullptr;
    item.handles[0] = link.handles[0];
    item.handles[1] = link.handles[1];
}

// One buffer of frames through the row's copy of the link, as RunPlanar would run it for an
// effect without an envelope whose ports already point at these channels (shape's width of
// them), left uncleaned as RunPlanar without clean leaves them: false, having run nothing, where
// it cannot, and the caller asks RunPlanar. Only once the effect said it runs at shape.
// word is the link's ready word as the caller read it.
inline bool RunLink(RowItem& item, const Link& link, uint32_t word, uint32_t shape, float* const* channels, DWORD frames) {
    if (word != item.word || item.link != &link || item.plane != channels[0]) CopyLink(item, link, word, shape, channels);
    if (!item.run || frames > item.block) return false;
    for (uint16_t c = 0; c < item.controls; ++c) item.ports[c] = item.values[c].load(std::memory_order_relaxed);
    item.run(item.handles[0], frames);
    if (item.handles[1]) item.run(item.handles[1], frames);
    return true;
}

#if defined(TALVO_PLANAR_AVX)
// Stereo float split and join sixteen frames a step where the processor has AVX-512, bit for bit
// as the loops below (the join cleans with the integer rule of CleanFramesAvx2). Each returns the
// frames it did; the caller does the rest.
__attribute__((target("avx512f"))) inline DWORD SplitStereoAvx512(const float* in, DWORD n, float* left, float* right) {
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odd = _mm512_add_epi32(even, _mm512_set1_epi32(1));
    DWORD f = 0;
    for (; f + 16 <= n; f += 16) {
        const __m512 a = _mm512_loadu_ps(in + 2 * size_t(f)), b = _mm512_loadu_ps(in + 2 * size_t(f) + 16);
        _mm512_storeu_ps(left + f, _mm512_permutex2var_ps(a, even, b));
        _mm512_storeu_ps(right + f, _mm512_permutex2var_ps(a, odd, b));
    }
    return f;
}
__attribute__((target("avx512f"))) inline __m512 CleanAvx512(__m512 v) {
    const __m512i bits = _mm512_castps_si512(v);
    const __m512i lifted = _mm512_add_epi32(_mm512_and_si512(bits, _mm512_set1_epi32(0x7fffffff)), _mm512_set1_epi32(0x00800000));
    return _mm512_maskz_mov_ps(_mm512_cmpgt_epi32_mask(lifted, _mm512_set1_epi32(0x00ffffff)), v);
}
__attribute__((target("avx512f"))) inline DWORD JoinStereoAvx512(const float* left, const float* right, DWORD n, float* out) {
    const __m512i low = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const __m512i high = _mm512_add_epi32(low, _mm512_set1_epi32(8));
    DWORD f = 0;
    for (; f + 16 <= n; f += 16) {
        const __m512 l = CleanAvx512(_mm512_loadu_ps(left + f)), r = CleanAvx512(_mm512_loadu_ps(right + f));
        _mm512_storeu_ps(out + 2 * size_t(f), _mm512_permutex2var_ps(l, low, r));
        _mm512_storeu_ps(out + 2 * size_t(f) + 16, _mm512_permutex2var_ps(l, high, r));
    }
    return f;
}
#endif

// n interleaved frames of width channels into the planes.
template <class T>
void Split(const T* in, DWORD width, DWORD n, float* const* planes) {
    if (width == 2) {
        // The common stereo stream in one pass of a fixed stride.
        float* left = planes[0];
        float* right = planes[1];
        DWORD f = 0;
#if defined(TALVO_PLANAR_AVX)
        if constexpr (std::is_same_v<T, float>)
            if (kPlanarAvx512) f = SplitStereoAvx512(in, n, left, right);
#endif
        for (; f < n; ++f) {
            left[f] = float(in[2 * size_t(f)]);
            right[f] = float(in[2 * size_t(f) + 1]);
        }
        return;
    }
    for (DWORD ch = 0; ch < width; ++ch) {
        float* to = planes[ch];
        for (DWORD f = 0; f < n; ++f) to[f] = float(in[size_t(f) * width + ch]);
    }
}

// Frames skip..n of the planes, cleaned, interleaved into out. A stereo output is cleaned and
// interleaved in one pass of four frames a step (the compiler does not vectorise the two
// together); other widths are cleaned where they lie first.
template <class T>
void Join(float* const* planes, DWORD width, DWORD skip, DWORD n, T* out) {
    if (width == 2) {
        const float* left = planes[0] + skip;
        const float* right = planes[1] + skip;
        const DWORD count = n - skip;
        DWORD f = 0;
#if defined(TALVO_PLANAR_AVX)
        if constexpr (std::is_same_v<T, float>)
            if (kPlanarAvx512) f = JoinStereoAvx512(left, right, count, out);
#endif
#if defined(__SSE2__)
        for (; f + 4 <= count; f += 4) {
            const __m128 l = Clean4(_mm_loadu_ps(left + f)), r = Clean4(_mm_loadu_ps(right + f));
            StorePairs(out + 2 * size_t(f), _mm_unpacklo_ps(l, r));
            StorePairs(out + 2 * size_t(f) + 4, _mm_unpackhi_ps(l, r));
        }
#endif
        for (; f < count; ++f) {
            out[2 * size_t(f)] = T(Clean(left[f]));
            out[2 * size_t(f) + 1] = T(Clean(right[f]));
        }
        return;
    }
    for (DWORD ch = 0; ch < width; ++ch) CleanFrames(planes[ch] + skip, n - skip);
    for (DWORD ch = 0; ch < width; ++ch) {
        const float* from = planes[ch];
        for (DWORD f = skip; f < n; ++f) out[size_t(f - skip) * width + ch] = T(from[f]);
    }
}

}  // namespace planar
