#include "stretch/engine/BandStretcher.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "stretch/engine/FastMath.h"
#include "stretch/engine/FormantShifter.h"

namespace stretch {

namespace {

// The longest block of the period search's bounds.
constexpr int kMaxBlock = 32;

// A bound below sum |s[k] - s[k + j]| over a <= k < e for every lag j from sums of `block`
// neighbours: |sum x - sum y| is at most sum |x - y|, so the blocks' differences, a block-th of
// the work, rule out most lags. The block sums lie by their index mod block, so that a lag's run
// of them is contiguous.
class BlockBound {
public:
    // work holds 2e + 2 block floats. slack is the loosening of the search's own float sums.
    void Build(const float* s, int a, int e, int block, float* work, double slack) {
        m_block = block;
        m_blocks = block > 1 ? std::max(e - a, 0) / block : 0;
        m_a = a;
        m_slack = slack;
        m_thresholdOf = -1.0;
        if (m_blocks <= 0) return;
        const int last = a + (m_blocks - 1) * block + e - 1;  // the highest block start a lag reads
        m_stride = last / block + 1;
        m_sums = work;
        double magnitude = 0.0, window = 0.0;
        for (int m = 0; m < block; ++m) window += s[a + m];
        // The place of i counted along with it: a division a sample cost more than the sums.
        int residue = a % block, index = a / block;
        for (int i = a; i <= last; ++i) {
            work[residue * m_stride + index] = static_cast<float>(window);
            window += static_cast<double>(s[i + block]) - s[i];
            magnitude += std::fabs(s[i]);
            if (++residue == block) {
                residue = 0;
                ++index;
            }
        }
        for (int m = 1; m < block; ++m) magnitude += std::fabs(s[last + m]);
        // The stored sums are within 2^-23 of the sum of their terms' magnitudes, each term in at
        // most `block` sums (the running window's double error is far below that); the float
        // differences and lane sums are within (blocks + 16) x 2^-24 of their value.
        m_absolute = 2.0 * block * magnitude * 0x1p-22;
        m_relative = 1.0 + (m_blocks + 16) * 0x1p-24;
        m_own = Run(0);
    }
    // Whether lag j's bound, loosened by its rounding, passes limit: then its exact sum, and the
    // search's float sum of it, pass it too.
    bool Excludes(int j, double limit) {
        if (m_blocks <= 0) return false;
        if (limit != m_thresholdOf) {
            m_threshold = (limit / m_slack + m_absolute) * m_relative;
            m_thresholdOf = limit;
        }
        const float* other = Run(j);
        float l[8] = {};
        int b = 0;
        for (; b + 8 <= m_blocks; b += 8)
            for (int k = 0; k < 8; ++k) l[k] += std::fabs(m_own[b + k] - other[b + k]);
        for (; b < m_blocks; ++b) l[0] += std::fabs(m_own[b] - other[b]);
        const float total = ((l[0] + l[1]) + (l[2] + l[3])) + ((l[4] + l[5]) + (l[6] + l[7]));
        return static_cast<double>(total) > m_threshold;
    }

private:
    const float* Run(int j) const { return m_sums + ((m_a + j) % m_block) * m_stride + (m_a + j) / m_block; }

    int m_block = 1, m_blocks = 0, m_a = 0, m_stride = 0;
    const float* m_sums = nullptr;
    const float* m_own = nullptr;
    double m_slack = 1.0, m_absolute = 0.0, m_relative = 1.0, m_threshold = 0.0, m_thresholdOf = -1.0;
};

struct Lanes {
    float v[8];
};

// |s[k] - s[k + j]| for begin <= k < end added into eight lanes, which vectorises.
inline Lanes Differences(const float* s, int begin, int end, int j) {
    Lanes lanes = {};
    int k = begin;
    for (; k + 8 <= end; k += 8)
        for (int l = 0; l < 8; ++l) lanes.v[l] += std::fabs(s[k + l] - s[k + j + l]);
    for (; k < end; ++k) lanes.v[0] += std::fabs(s[k] - s[k + j]);
    return lanes;
}

// The first lag a <= j < e of least sum of |s[k] - s[k + j]| over a <= k < e; seed is tried first.
// Each lane adds in the same order at any vector width, so the wider build where the processor
// has it finds the same lag. The two blocks (up to kMaxBlock, 1 for none) are those of the bounds
// tried before a lag's own sum; work holds 4e + 4 kMaxBlock floats.
STRETCH_WIDE_CLONES
int SearchLag(const float* s, int a, int e, int seed, int coarseBlock, int fineBlock, float* work) {
    // The sum of |s[k] - s[k + j]| over a <= k < e in runs of 64 differences; once the sum so far
    // passes the limit the lag cannot win and the remaining runs are skipped.
    auto differences = [&](int j, double limit) {
        double sum = 0.0;
        int k = a;
        while (k < e && sum <= limit) {
            const int end = std::min(e, k + 64);
            for (float v : Differences(s, k, end, j).v) sum += v;
            k = end;
        }
        return k < e ? HUGE_VAL : sum;
    };
    // The first lag of least sum. The last call's lag, tried first, usually comes close to it,
    // so that most other lags are ruled out by a bound or stop after a run or two.
    int lag = 0;
    double best = 1e10;
    if (seed >= a && seed < e) {
        const double sum = differences(seed, HUGE_VAL);
        if (sum < best) {
            best = sum;
            lag = seed;
        }
    }
    // Float sums of n terms at or above 0 are within n x 2^-24 of their exact value; the bounds
    // are loosened by four times that before they rule a lag out.
    const double slack = 1.0 - 4.0 * std::max(e - a, 0) * 0x1p-24;
    // The longer blocks first: cheaper, and tight on a band far below the block's rate.
    BlockBound coarse, fine;
    coarse.Build(s, a, e, coarseBlock, work, slack);
    fine.Build(s, a, e, fineBlock, work + 2 * e + 2 * kMaxBlock, slack);
    for (int j = a; j < e; ++j) {
        if (j == seed || coarse.Excludes(j, best) || fine.Excludes(j, best)) continue;
        const double sum = differences(j, best);
        if (sum < best || (sum == best && j < lag)) {
            best = sum;
            lag = j;
        }
    }
    return lag;
}

// g[j] = sine[j] (v[j] + v[K - j]) + (v[j] - v[K - j]) / 2 for 0 < j < K, g[0] = 0, each pair
// (g[2i], g[2i + 1]) stored at complex place order[i]: the transform's bit-reversed order, so that
// it needs no pass of its own. Four pairs at a time are worked out side by side, then stored.
// v holds K + 1 values (v[K] is read for g[0], which is then set).
STRETCH_WIDE_CLONES
void SinePack(const float* __restrict v, const float* __restrict sine, const int* __restrict order,
              float* __restrict g, int K) {
    for (int j = 0; j < K; j += 8) {
        float pairs[8];
        for (int l = 0; l < 8; ++l) {
            const float a = v[j + l], b = v[K - j - l];
            pairs[l] = sine[j + l] * (a + b) + 0.5f * (a - b);
        }
        for (int m = 0; m < 4; ++m) std::memcpy(g + 2 * order[j / 2 + m], pairs + 2 * m, 2 * sizeof(float));
    }
    g[0] = 0.0f;
}

// From Z, the H-point transform of g's pairs: v[2k] = -Im G[k], v[2k + 1] = Re G[k] (v[1] the
// whole of Re G[0], v[0] = 0), where G[k] = E[k] + e^(-2 pi i k / 2H) O[k] with E, O the
// transforms of g's even and odd values; bin k pairs with bin H - k, which are first copied in
// the order of k so that both loops vectorise. mirror holds 2H floats.
STRETCH_WIDE_CLONES
void SineUnpack(const float* __restrict z, float* __restrict mirror, const float* __restrict cosine,
                const float* __restrict sine, float* __restrict v, int H) {
    for (int k = 1; k < H; ++k) {
        mirror[2 * k] = z[2 * (H - k)];
        mirror[2 * k + 1] = z[2 * (H - k) + 1];
    }
    v[0] = 0.0f;
    v[1] = z[0] + z[1];
    for (int k = 1; k < H; ++k) {
        const float a = z[2 * k], b = z[2 * k + 1], c = mirror[2 * k], d = mirror[2 * k + 1];
        const float er = 0.5f * (a + c), ei = 0.5f * (b - d);
        const float orr = 0.5f * (b + d), oi = -0.5f * (a - c);
        const float cw = cosine[k], sw = sine[k];
        v[2 * k] = sw * orr - ei - cw * oi;
        v[2 * k + 1] = er + cw * orr + sw * oi;
    }
}

}  // namespace

int CBandFilter::Init(float sampleRate, int maxCount) {
    if (!(sampleRate > 0.0f)) return -4;
    m_rate = sampleRate;
    m_K = RoundToPowerOfTwo(static_cast<int>(sampleRate / 44100.0f * 2048));
    if (int rc = m_fft.SetSize(m_K / 2)) return rc;
    try {
        m_work.assign(2 * m_K, 0.0f);
        m_complex.assign(2 * m_K, 0.0f);
        m_mirror.assign(m_K, 0.0f);
        m_window.resize(m_K);
        m_rotation.resize(2 * m_K);
        m_hamming.assign(std::max(maxCount, 1), 0.0f);
        m_hammingInverse.assign(std::max(maxCount, 1), 0.0f);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    m_hammingCount = 0;
    for (int i = 0; i < m_K; ++i) {
        m_window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * i / m_K));
        m_rotation[i] = static_cast<float>(std::sin(M_PI * i / m_K));
        if (i < m_K / 2) {
            m_rotation[m_K + i] = static_cast<float>(std::cos(2 * M_PI * i / m_K));
            m_rotation[m_K + m_K / 2 + i] = static_cast<float>(std::sin(2 * M_PI * i / m_K));
        }
    }
    return 0;
}

void CBandFilter::SineTransform(float* v) {
    const int K = m_K, H = K / 2;
    float* z = m_complex.data();
    const float* rot = m_rotation.data();
    // g[j] = sin(pi j / K) (v[j] + v[K - j]) + (v[j] - v[K - j]) / 2, with v[0] = v[K] = 0, is
    // real; its K-point transform G, taken from the H-point one of its values packed in pairs,
    // gives the sine transform: the even values are -Im G[k], the odd ones the running sum of
    // Re G (V[1] = Re G[0] / 2, V[2k + 1] = V[2k - 1] + Re G[k]).
    SinePack(v, rot, m_fft.Reversed(), z, K);
    m_fft.ForwardOfReversed(z);
    SineUnpack(z, m_mirror.data(), rot + K, rot + K + H, v, H);
    v[1] *= 0.5f;
    // The running sum over the odd places in four quarters side by side, so that four sums are
    // under way at a time; each quarter then takes the totals before it.
    const int q = H / 4;
    float total[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int k = 0; k < q; ++k)
        for (int part = 0; part < 4; ++part) {
            float& x = v[2 * (part * q + k) + 1];
            total[part] += x;
            x = total[part];
        }
    float carry = 0.0f;
    for (int part = 1; part < 4; ++part) {
        carry += total[part - 1];
        for (int k = 0; k < q; ++k) v[2 * (part * q + k) + 1] += carry;
    }
}

void CBandFilter::Filter(float* in, float* out, int count, float lo, float hi, double ratio) {
    if (m_K == 0 || count <= 0) return;
    const int K = m_K;
    const double s = 2.0 * K / m_rate;
    const int g = static_cast<int>(lo * s);
    const int u = static_cast<int>(hi * s);
    const int q = std::fabs(ratio - 1.0) >= 0.1 ? 6 : 10;
    std::fill(out, out + count + K / 2, 0.0f);
    if (count > static_cast<int>(m_hamming.size())) return;
    // Each band filters blocks of one length, so the window is worked out once for it.
    if (count != m_hammingCount) {
        for (int i = 0; i < count; ++i) {
            const double h = 0.54 - 0.46 * std::cos(2 * M_PI * i / count);
            m_hamming[i] = static_cast<float>(h);
            m_hammingInverse[i] = static_cast<float>(1.0 / h);
        }
        m_hammingCount = count;
    }
    const float* hamming = m_hamming.data();
    for (int i = 0; i < count; ++i) in[i] *= hamming[i];
    const int frames = std::max(1, count / (K / 2) - 1);
    // 1/K with the K/2 of the two transforms leaves the band at half level at every rate.
    const float scale = 1.0f / K;
    float* w = m_work.data();
    for (int f = 0; f < frames; ++f) {
        const int o = f * (K / 2);
        for (int j = 0; j < K; ++j) w[j] = in[o + j] * scale;
        w[0] = 0.0f;
        SineTransform(w);
        w[0] *= 0.5f;
        const int E = u / q;
        for (int m = 0; m < E; ++m)
            if (u - E + m >= 0 && u - E + m < K) w[u - E + m] *= 1.0f - static_cast<float>(m) / E;
        for (int k = std::max(0, std::min(u, K)); k < K; ++k) w[k] = 0.0f;
        const int B = g / q;
        for (int m = 0; m < B; ++m)
            if (g - B + m >= 0 && g - B + m < K) w[g - B + m] *= static_cast<float>(m) / B;
        for (int k = 0; k < std::min(g - B, K); ++k) w[k] = 0.0f;
        w[0] = 0.0f;
        SineTransform(w);
        for (int j = 0; j < K; ++j) {
            float weight = m_window[j];
            if (frames == 1 || (f == 0 && j < K / 2)) weight = 1.0f;
            out[o + j] += w[j] * weight;
        }
    }
    const float* unweight = m_hammingInverse.data();
    for (int i = 0; i < count; ++i) out[i] *= unweight[i];
}

int CBandStretcher::Init(int qualityCode, int channels, float sampleRate) {
    if (channels < 1 || !(sampleRate > 0.0f)) return -4;
    m_code = qualityCode;
    m_channels = channels;
    m_rate = sampleRate;
    m_rs = sampleRate / 44100.0f;
    m_grain = static_cast<int>(m_rs * 1024);
    m_jump = static_cast<int>(m_rs * 150);
    m_slotCapacity = 3 * static_cast<int>(m_rs * 4096);
    m_target = 0.0;
    m_start = 0;
    m_lag = 0;
    const int maxC = RoundToPowerOfTwo(m_slotCapacity);
    m_haveFilter = m_filter.Init(sampleRate, maxC) == 0;
    if (!m_haveFilter) return -1;
    const int K = m_filter.FrameLength();
    try {
        m_scratch.assign(std::max(maxC + K / 2, K) + 2, 0.0f);
        m_filtered.assign(maxC + K / 2 + 2, 0.0f);
        m_blockSums.assign(2 * m_slotCapacity + 4 * kMaxBlock, 0.0f);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 0;
}

int CBandStretcher::Decimation(float hi) const {
    switch (m_code) {
    case 202: return 32;
    case 205: return 8;
    case 204: {
        const int t = hi > 0.0f ? static_cast<int>(0.5 * m_rate / hi) : 0;
        return t > 0 ? t : 1;
    }
    default: return 1;
    }
}

int CBandStretcher::Locate(double ratio, int L, float* const* slots, int* position, float lo, float hi, bool filter,
                           int* grainLength) {
    if (!m_haveFilter) return -3;
    if (!slots || !position || !grainLength || !(ratio > 0.0) || L <= 0) return -4;
    const int K = m_filter.FrameLength();
    const int C = RoundToPowerOfTwo(L);
    // The filter reads a whole frame of K past short blocks.
    if (L > m_slotCapacity || C > static_cast<int>(m_filtered.size()) - K / 2 - 2 || Reach(L) > m_slotCapacity)
        return -4;
    const int H = m_grain / 2;
    const double f = H / ratio;
    if (filter) {
        for (int c = 0; c < m_channels; ++c) {
            m_filter.Filter(slots[c], m_filtered.data(), C, lo, hi, ratio);
            std::copy(m_filtered.begin(), m_filtered.begin() + C, slots[c]);
        }
    }
    const int t = Decimation(hi);
    float* s = m_scratch.data();
    std::fill(s, s + C + 1, 0.0f);
    if (t == 1) {
        // Each sample to its own place: no rounding of places, no division for them.
        for (int i = 0; i < C; ++i) {
            float sum = 0.0f;
            for (int c = 0; c < m_channels; ++c) sum += slots[c][i];
            s[i] = sum / static_cast<float>(m_channels);
        }
    } else {
        for (int i = 0; i < C; ++i) {
            float sum = 0.0f;
            for (int c = 0; c < m_channels; ++c) sum += slots[c][i];
            s[static_cast<int>(i / static_cast<double>(t) + 0.5)] += sum / m_channels;
        }
    }
    const int Ld = L / t;
    const int R = 128 / t;
    if (R > 0) {
        // Ramps over the first R + 1 and the last R - 1 places; where they meet the first wins.
        for (int i = 0; i <= R && i < Ld; ++i) s[i] *= static_cast<float>(i) / R;
        for (int i = std::max(R + 1, Ld - R + 1); i < Ld; ++i) s[i] *= static_cast<float>(Ld - i) / R;
    }
    const int F = static_cast<int>(m_rs * (lo == 0.0f ? 100 : 200));
    const int a = F / t;
    const int e = (L / 2) / t;
    // Blocks of 32 (decimated) samples where they span at most half the band's shortest period,
    // else 16 and, when even those span more, a second bound of 4: measured on noise and tones,
    // longer blocks cost more than they rule out on the upper bands, shorter ones on the lower.
    const auto spansMore = [&](int block) { return 2.0f * hi * t * block > m_rate; };
    const int coarse = spansMore(kMaxBlock) ? kMaxBlock / 2 : kMaxBlock;
    const int fine = spansMore(coarse) ? coarse / 4 : 1;
    const int lag = SearchLag(s, a, e, m_lag, coarse, fine, m_blockSums.data());
    m_lag = lag;
    m_period = t * (lag > 0 ? lag : 1);
    // The new position is the next grain's, so it is compared with the next grain's target: a
    // comparison with this grain's would keep every grain a hop of input behind.
    m_target += f;
    const int p = *position + H;
    const int d = static_cast<int>(m_target - (p - m_start));
    const int x = m_period * (d / m_period);
    *position = (m_code == 206 || std::abs(x) > m_jump) ? p + x : p;
    *grainLength = m_grain;
    return 0;
}

}  // namespace stretch
