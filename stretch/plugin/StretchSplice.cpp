// Algorithm 0: the input cut into overlapping segments, each placed at its new place in the
// output where it matches what is written best, joined by a crossfade. The unfinished output
// tail and the unread input carry over between blocks; the end of the stream gets its exact
// length. Very short clips take a mode of their own.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "stretch/plugin/StretchFilter.h"
#include "foundation/NoCoverage.h"
#include "stretch/plugin/StretchFilterParts.h"

// Sixteen running sums in single precision, each adding in the same order at any vector width,
// so the wider build where the processor has it finds the same splice; they are joined in a
// fixed order in double precision. (A few hundred products a lane keep float's rounding far
// below the differences between candidate splices.) The clones are of a function of this file
// only: an exported one's chooser would run while the library is being relocated, before the
// calls a sanitizer build puts into it can be made.
namespace {

// The similarity kernels' loops stay out of a fuzzing build's coverage: tracing them was most of
// what a fuzzed stream cost. (Clang takes no clones of a function with that attribute; the
// clones only make it faster.)
#define STRETCH_KERNEL TALVO_NO_COVERAGE
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define STRETCH_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define STRETCH_CLONES
#endif

STRETCH_CLONES STRETCH_KERNEL double DotInLanes(const float* a, const float* b, int n) {
    float lanes[16] = {};
    int i = 0;
    for (; i + 16 <= n; i += 16)
        for (int l = 0; l < 16; ++l) lanes[l] += a[i + l] * b[i + l];
    double total = 0;
    for (int l = 0; l < 16; l += 2) total += double(lanes[l]) + double(lanes[l + 1]);
    for (; i < n; ++i) total += double(a[i]) * b[i];
    return total;
}
}  // namespace

double StretchSimilarityDot(const float* a, const float* b, int n, int) { return DotInLanes(a, b, n); }

namespace {

struct ChannelSums {
    double p = 0, qa = 0, qb = 0;
};

STRETCH_KERNEL ChannelSums SumsOfChannel(const float* a, const float* b, int n, int c, int channels) {
    ChannelSums s;
    for (int i = c; i < n; i += channels) {
        s.p += double(a[i]) * b[i];
        s.qa += double(a[i]) * a[i];
        s.qb += double(b[i]) * b[i];
    }
    return s;
}

}  // namespace

double StretchSimilarityNormalised(const float* a, const float* b, int n, int channels) {
    double total = 0;
    for (int c = 0; c < channels; ++c) {
        const auto [p, qa, qb] = SumsOfChannel(a, b, n, c, channels);
        if (p != 0 && qa > 0 && qb > 0) total += p / std::sqrt(qa * qb);
    }
    return total;
}

double StretchSimilarityMean(const float* a, const float* b, int n, int channels) {
    return n > 0 ? StretchSimilarityDot(a, b, n, channels) / n : 0.0;
}

void CStretchFilter::SelectSimilarity() {
    m_similarity = m_s.quality == 1 ? StretchSimilarityNormalised : m_s.quality == 2 ? StretchSimilarityMean : StretchSimilarityDot;
}

namespace {

void SpliceCrossfadeLinear(float* out, const float* a, const float* b, int length, int m) {
    const int frames = length / m;
    for (int k = 0; k < frames; ++k) {
        const double w = frames > 1 ? double(k) / (frames - 1) : 1.0;
        for (int c = 0; c < m; ++c) {
            const int i = k * m + c;
            out[i] = float(a[i] + (b[i] - a[i]) * w);
        }
    }
}

void SpliceCrossfadeShort(float* out, const float* a, const float* b, int m) { SpliceCrossfadeLinear(out, a, b, 33 * m, m); }

}  // namespace

void CStretchFilter::ResetSplice() {
    if (!m_splice) return;
    SpliceState& s = *m_splice;
    s.carried = s.pending = 0;
    s.streamPosition = 0;
    s.produced = 0;
    s.drift = 0;
    s.inputTotal = s.outputTotal = 0;
}

HRESULT CStretchFilter::PrepareSplice() {
    const int m = m_channels;
    const int segFrames = int(double(m_rate) / m_s.segmentRate);
    const int hopFrames = int(double(m_rate) / m_s.segmentRate * m_s.overlap);
    if (segFrames < 34 || hopFrames < 1) return E_INVALIDARG;
    int length = m_sourceLength;
    if (m_ratioSource) {
        double ratio = m_currentRatio;
        int remaining = 0, target = 0;
        const HRESULT hr = m_ratioSource->GetRatioAt(0, &ratio, &remaining, &target);
        if (FAILED(hr)) return hr;
        if (!std::isfinite(ratio) || ratio < kStretchMinRatio || ratio > kStretchMaxRatio || remaining <= 0) return E_INVALIDARG;
        m_currentRatio = ratio;
        length = remaining;
    }
    m_targetRatio = m_currentRatio;
    if (!m_splice) return S_OK;
    SpliceState& s = *m_splice;
    s.segment = m * segFrames;
    s.inputHop = m * hopFrames;
    s.outputHop = m * int(segFrames * m_currentRatio * m_s.overlap);
    s.minCrossfade = 33 * m;
    s.shortClip = false;
    s.shortRatio = m_currentRatio;
    if (length > 0) {
        s.shortClip = length < int(hopFrames * m_currentRatio);
        if (!s.shortClip && m_currentRatio > 1.0 && length > hopFrames) {
            const double r = m_currentRatio * length / double(length - hopFrames);
            if (segFrames < int(hopFrames * r) || length < int(hopFrames * r)) s.shortClip = true;
        }
    }
    return S_OK;
}

HRESULT CStretchFilter::StretchSplice(const float* source, int count, float* destination, int* produced) {
    if (!m_splice) return E_UNEXPECTED;
    SpliceState& s = *m_splice;
    const int m = m_channels;
    float* H = m_history.data();
    const int historyCap = int(m_history.size());
    const bool atEnd = count == 0;
    // The block's input behind the carried output tail.
    if (count > 0) {
        const int room = historyCap - s.carried - s.pending;
        if (count > room) return E_OUTOFMEMORY;  // buffers are sized so this cannot happen
        std::memmove(H + s.carried + s.pending, source, size_t(count) * sizeof(float));
        s.pending += count;
    }
    *produced = 0;

    if (s.shortClip || (m_s.algorithm == 3)) {
        if (!s.shortClip) return E_NOTIMPL;
        if (!atEnd) return S_OK;  // the whole clip is one block
        const int n = s.pending;
        int a = int(n * s.shortRatio);
        a -= a % m;
        float* out = destination;
        const float* in = H + s.carried;
        if (n < s.minCrossfade || a < s.minCrossfade) {
            // Too short to splice: the input as far as it goes, then silence.
            for (int i = 0; i < a; ++i) out[i] = i < n ? in[i] : 0.0f;
        } else if (a <= n) {
            const int cut = n - a;
            int x = (cut / 2) - (cut / 2) % m;
            x = std::min(x, n - cut - s.minCrossfade);
            x = std::max(0, x - x % m);
            std::memcpy(out, in, size_t(x) * sizeof(float));
            SpliceCrossfadeShort(out + x, in + x, in + x + cut, m);
            const int rest = a - x - s.minCrossfade;
            if (rest > 0) std::memcpy(out + x + s.minCrossfade, in + x + cut + s.minCrossfade, size_t(rest) * sizeof(float));
        } else {
            // Longer: the clip again and again, each join crossfaded.
            std::memcpy(out, in, size_t(n) * sizeof(float));
            int end = n;
            while (end < a) {
                const int join = end - s.minCrossfade;
                SpliceCrossfadeShort(out + join, out + join, in, m);
                const int copy = std::min(n - s.minCrossfade, a - end);
                std::memcpy(out + end, in + s.minCrossfade, size_t(copy) * sizeof(float));
                end += copy;
            }
        }
        *produced = a;
        s.pending = 0;
        s.carried = 0;
        return S_OK;
    }

    int input = s.carried + s.pending;  // the block's whole buffer
    float* out = destination;
    if (m_currentRatio == 1.0 && !m_ratioSource) {
        std::memcpy(out, H, size_t(input) * sizeof(float));
        *produced = input;
        s.streamPosition += s.pending;
        s.produced += input;
        s.carried = s.pending = 0;
        return S_OK;
    }
    const int S = s.segment;
    const int half = S / 2;
    const bool shortInput = input < S || input < s.inputHop || input < s.outputHop;
    if (!atEnd) {
        const int hops = input >= S ? (input - S) / s.inputHop : 0;
        const int fit = m_inputCapacity > S ? ((m_inputCapacity - S) / s.inputHop) * s.inputHop : 0;
        if (shortInput || hops == 0 || (input + S < m_inputCapacity && input <= fit)) return S_OK;
    }
    int realEnd = input;
    if (atEnd) {
        // The last block: padded with a segment of silence and taken whole.
        if (input + S > historyCap) return E_OUTOFMEMORY;
        std::fill(H + input, H + input + S, 0.0f);
        input += S;
    }
    const long long bufferStream = s.streamPosition - s.carried;  // stream sample at H[0]
    const long long producedBefore = s.produced;
    std::memcpy(out, H, size_t(S) * sizeof(float));
    int outEnd = S;
    int ip = 0;
    const int maxHops = (input - S) / s.inputHop;
    const int step = 50 * m;
    for (int i = 1; i <= maxHops; ++i) {
        if (m_ratioSource) {
            double ratio = m_currentRatio;
            int remaining = 0, target = 0;
            const int frame = int((bufferStream + ip + s.inputHop) / m);
            const HRESULT hr = m_ratioSource->GetRatioAt(frame, &ratio, &remaining, &target);
            if (FAILED(hr)) return hr;
            if (!std::isfinite(ratio) || ratio < kStretchMinRatio || ratio > kStretchMaxRatio) return E_INVALIDARG;
            if (remaining <= 0 || target < 0 || (long long)target * m + S < producedBefore) return E_INVALIDARG;
            if (ratio != m_targetRatio) {
                m_targetRatio = m_currentRatio = ratio;
                s.outputHop = m * int((S / m) * m_currentRatio * m_s.overlap);
            }
        }
        if (ip + s.inputHop + S > input) break;
        ip += s.inputHop;
        const int nominal = ((i * s.outputHop - s.drift) / m) * m;
        double best = -1e300;
        int chosen = -1;
        auto consider = [&](int v) {
            const int index = nominal + v;
            if (index < 0) return;
            const int overlap = outEnd - index;
            if (overlap <= 0 || overlap < s.minCrossfade || overlap > S) return;
            const double score = m_similarity(out + index, H + ip, overlap, m);
            if (score > best) {
                best = score;
                chosen = index;
            }
        };
        for (int v = -step; v < half; v += step) consider(v);
        if (chosen >= 0) {
            const int t = chosen - nominal;
            for (int v = t - step; v < t + step; v += 10 * m) consider(v);
            const int t2 = chosen - nominal;
            for (int v = t2 - 10 * m; v < t2 + 10 * m; v += m) consider(v);
        }
        if (chosen < 0) chosen = std::max(0, outEnd - s.minCrossfade);
        const int span = outEnd - chosen;
        int xf = int(span * m_s.crossfade);
        xf -= xf % m;
        if (xf < s.minCrossfade) {
            SpliceCrossfadeShort(out + chosen, out + chosen, H + ip, m);
            xf = s.minCrossfade;
        } else {
            SpliceCrossfadeLinear(out + chosen, out + chosen, H + ip, xf, m);
        }
        const int rest = std::min(S - xf, input - ip - xf);
        if (rest > 0) std::memcpy(out + chosen + xf, H + ip + xf, size_t(rest) * sizeof(float));
        outEnd = chosen + S;
        // The segment at chosen stands for the input at ip: how far the output has run ahead.
        const long long expected = (long long)((bufferStream + ip) * m_currentRatio);
        long long drift = producedBefore + chosen - expected;
        drift = std::clamp<long long>(drift, -half, half);
        s.drift = int(drift - drift % m);
    }
    if (!atEnd) {
        // Everything but the last segment goes out; it and the unread input carry over.
        const int made = outEnd - S;
        std::memmove(H, out + made, size_t(S) * sizeof(float));
        const int unread = std::max(0, input - (ip + S));
        std::memmove(H + S, H + ip + S, size_t(unread) * sizeof(float));
        // H was overwritten from the start: the unread part came from behind ip + S >= S.
        s.streamPosition = bufferStream + ip + S;
        s.carried = S;
        s.pending = unread;
        s.produced += made;
        *produced = made;
        return S_OK;
    }
    const long long totalIn = bufferStream + realEnd;
    long long length = (long long)(double(totalIn) * m_targetRatio) - producedBefore;
    length -= length % m;
    length = std::clamp<long long>(length, 0, outEnd);
    if (m_pitchFactor == 1.0 && length >= s.minCrossfade && realEnd >= s.minCrossfade)
        SpliceCrossfadeShort(out + length - s.minCrossfade, out + length - s.minCrossfade, H + realEnd - s.minCrossfade, m);
    *produced = int(length);
    s.produced += length;
    s.streamPosition = totalIn;
    s.carried = s.pending = 0;
    return S_OK;
}
