#include "stretch/engine/VocoderChannel.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "stretch/engine/FastMath.h"
#include "stretch/engine/SpectralEnvelope.h"

namespace stretch {

namespace {

constexpr double kTwoPi = 2.0 * M_PI;
constexpr float kTwoPiF = 6.28318530718f;
constexpr float kInvTwoPiF = 0.159154943092f;
constexpr float kRoundShift = 12582912.0f;  // 1.5 x 2^23: adding it rounds to an integer

// Each bin's magnitude, its phase (kept for the next frame) and its frequency from the phase's
// advance over the hop beyond the advance of the bin's own frequency, 2 pi (bin x hop mod N) / N,
// which comes from integers so that high bins lose nothing to the size of bin x hop.
STRETCH_WIDE_CLONES
void MeasureBins(const float* x, int bins, float* mag, float* previous, float* freq, float binHz, float spread,
                 float radiansPerStep, unsigned mask, unsigned hop) {
    for (int i = 0; i < bins; ++i) {
        const float re = x[2 * i], im = x[2 * i + 1];
        // In double as before: peaks among near-equal magnitudes (a click's flat spectrum) go by
        // the last bits of these.
        const double dre = re, dim = im;
        mag[i] = static_cast<float>(3.0 * std::sqrt(dre * dre + dim * dim));
        const float phase = FastAtan2(im, re);
        const float expected = radiansPerStep * static_cast<float>((static_cast<unsigned>(i) * hop) & mask);
        float d = phase - previous[i] - expected;
        d -= kTwoPiF * ((d * kInvTwoPiF + kRoundShift) - kRoundShift);  // into [-pi, pi]
        previous[i] = phase;
        freq[i] = binHz * (static_cast<float>(i) + spread * d);
    }
}

// Each bin's phase moved as the mix's moved, kept as the synthesis phase, and the bin rebuilt.
STRETCH_WIDE_CLONES
void TurnBins(const float* mag, const float* ana, const float* mixSyn, const float* mixAna, float* syn, float* x,
              int bins) {
    for (int i = 0; i < bins; ++i) {
        float phase = ana[i] + (mixSyn[i] - mixAna[i]);
        phase -= kTwoPiF * static_cast<float>(static_cast<int>(phase * kInvTwoPiF));  // as fmod
        syn[i] = phase;
        float sine, cosine;
        FastSinCos(phase, &sine, &cosine);
        x[2 * i] = mag[i] * cosine;
        x[2 * i + 1] = mag[i] * sine;
    }
}

// The spectrum X[0..H] of a real frame of 2H samples from Z, the H-point transform of its
// samples in pairs: X[k] = E[k] + e^(-i pi k / H) O[k], E[k] = (Z[k] + conj Z[H - k]) / 2,
// O[k] = (Z[k] - conj Z[H - k]) / 2i. The bins H - k are first copied in the order of k, so
// that the loops vectorise; turn holds cos and sin of pi k / H. mirror holds 2H floats.
STRETCH_WIDE_CLONES
void SplitRealForward(const float* __restrict z, float* __restrict mirror, const float* __restrict turn,
                      float* __restrict x, int H) {
    mirror[0] = z[0];
    mirror[1] = z[1];
    for (int k = 1; k < H; ++k) {
        mirror[2 * k] = z[2 * (H - k)];
        mirror[2 * k + 1] = z[2 * (H - k) + 1];
    }
    for (int k = 0; k < H; ++k) {
        const float ar = z[2 * k], ai = z[2 * k + 1];
        const float cr = mirror[2 * k], ci = -mirror[2 * k + 1];  // conj Z[H - k]
        const float er = 0.5f * (ar + cr), ei = 0.5f * (ai + ci);
        const float orr = 0.5f * (ai - ci), oi = -0.5f * (ar - cr);  // (Z[k] - conj) / 2i
        const float c = turn[2 * k], sn = turn[2 * k + 1];           // e^(-i t) = (c, -sn)
        x[2 * k] = er + c * orr + sn * oi;
        x[2 * k + 1] = ei + c * oi - sn * orr;
    }
    x[2 * H] = z[0] - z[1];
    x[2 * H + 1] = 0.0f;
}

// The other way: Z[k] = E[k] + i O[k] for the half-size inverse whose real and imaginary parts
// are the even and odd samples of the real frame of spectrum X[0..H], E[k] = (X[k] + conj
// X[H - k]) / 2, O[k] = (X[k] - conj X[H - k]) / 2 e^(+i pi k / H). Only the real parts of bins
// 0 and H count, as a real frame's would.
STRETCH_WIDE_CLONES
void JoinRealInverse(const float* __restrict x, float* __restrict mirror, const float* __restrict turn,
                     float* __restrict z, int H) {
    for (int k = 0; k < H; ++k) {
        mirror[2 * k] = x[2 * (H - k)];
        mirror[2 * k + 1] = -x[2 * (H - k) + 1];  // conj X[H - k]
    }
    mirror[1] = 0.0f;  // bin H's imaginary part
    for (int k = 0; k < H; ++k) {
        const float ar = x[2 * k], ai = k == 0 ? 0.0f : x[2 * k + 1];
        const float cr = mirror[2 * k], ci = mirror[2 * k + 1];
        const float er = 0.5f * (ar + cr), ei = 0.5f * (ai + ci);
        const float dr = 0.5f * (ar - cr), di = 0.5f * (ai - ci);
        const float c = turn[2 * k], sn = turn[2 * k + 1];
        const float orr = dr * c - di * sn, oi = dr * sn + di * c;
        z[2 * k] = er - oi;
        z[2 * k + 1] = ei + orr;
    }
}

// The largest of the values and 0; NaN counts as nothing.
float Largest(const float* x, int count) {
    float lanes[8] = {};
    int i = 0;
    for (; i + 8 <= count; i += 8)
        for (int l = 0; l < 8; ++l) lanes[l] = x[i + l] > lanes[l] ? x[i + l] : lanes[l];
    float v = 0.0f;
    for (; i < count; ++i) v = x[i] > v ? x[i] : v;
    for (float l : lanes) v = l > v ? l : v;
    return v;
}

}  // namespace

int CVocoderChannel::Init(float sampleRate, int fftSize, int frameLength) {
    if (!(sampleRate > 0.0f) || frameLength <= 0 || frameLength >= fftSize) return -4;
    if (int rc = m_fft.SetSize(fftSize)) return rc;
    if (int rc = m_halfFft.SetSize(fftSize / 2)) return rc;
    m_rate = sampleRate;
    m_N = fftSize;
    m_n = frameLength;
    if (!m_analysis.Build(m_n) || !m_synthesis.Build(m_n) || !m_lifterDetailed.Build(2 * ((m_N / 6) / 2)) ||
        !m_lifterSmooth.Build(2 * ((m_N / 16) / 2)))
        return -1;
    try {
        for (auto* v : {&m_acc, &m_mag, &m_freq, &m_spectrum, &m_work, &m_anaPhase, &m_synPhase, &m_envelope, &m_warped})
            v->Zero(2 * m_N);
        m_bounds.Zero(2 * m_N);
        m_runMax.Zero(m_N / (2 * kRun) + 1);
        m_halfTurn.Zero(m_N);
        m_mirror.Zero(m_N);
        m_peaks.Zero(2 * m_N);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    for (int k = 0; k < m_N / 2; ++k) {
        m_halfTurn[2 * k] = static_cast<float>(std::cos(kTwoPi * k / m_N));
        m_halfTurn[2 * k + 1] = static_cast<float>(std::sin(kTwoPi * k / m_N));
    }
    double w = 0.0;
    for (int i = 0; i < m_n; ++i) w += static_cast<double>(m_analysis.Table()[i]) * m_synthesis.Table()[i];
    m_olaScale = 1.0 / (3.0 * w);
    m_peakCount = 0;
    return 0;
}

void CVocoderChannel::AnalyseFrame(const float* frame, int hop, bool first, bool full) {
    float* x = m_spectrum.data();
    const float* window = m_analysis.Table();
    // Windowed as real values; only the second half on the first call, so that the stream starts
    // without a fade-in.
    const int from = first ? m_n / 2 : 0;
    const int half = m_N / 2;
    if (full) {
        // The mix's peaks go by the last bits of its magnitudes, so its frame takes the whole
        // complex transform as it always has.
        std::fill(m_spectrum.begin(), m_spectrum.end(), 0.0f);
        for (int i = 0; i < m_n; ++i) x[2 * i] = frame[i];
        for (int i = from; i < m_n; ++i) x[2 * i] *= window[i];
        m_fft.Forward(x);
    } else {
        // The even and odd samples as one half-size transform's real and imaginary parts; X[k] =
        // E[k] + e^(-2 pi i k / N) O[k] with E, O the halves' spectra taken from Z.
        float* z = m_work.data();
        for (int i = 0; i < m_n; ++i) z[i] = i < from ? frame[i] : frame[i] * window[i];
        std::fill(z + m_n, z + m_N, 0.0f);
        m_halfFft.Forward(z);
        SplitRealForward(z, m_mirror.data(), m_halfTurn.data(), x, half);
    }
    const float binHz = m_rate / static_cast<float>(m_N);
    const float spread = hop > 0 ? static_cast<float>(m_N) / static_cast<float>(hop) / kTwoPiF : 0.0f;
    MeasureBins(x, half + 1, m_mag.data(), m_anaPhase.data(), m_freq.data(), binHz, spread,
                kTwoPiF / static_cast<float>(m_N), static_cast<unsigned>(m_N) - 1u, static_cast<unsigned>(hop));
}

void CVocoderChannel::Analyse(const float* frame, int hop, bool first) { AnalyseFrame(frame, hop, first, false); }

void CVocoderChannel::AnalyseWithPeaks(const float* frame, int hop, bool first) {
    AnalyseFrame(frame, hop, first, true);
    PickPeaks();
}

void CVocoderChannel::TakeAnalysis(const CVocoderChannel& other) {
    if (other.m_N != m_N) return;
    const int bins = m_N / 2 + 1;
    std::copy(other.m_mag.begin(), other.m_mag.begin() + bins, m_mag.begin());
    std::copy(other.m_freq.begin(), other.m_freq.begin() + bins, m_freq.begin());
    std::copy(other.m_anaPhase.begin(), other.m_anaPhase.begin() + bins, m_anaPhase.begin());
}

void CVocoderChannel::PickPeaks() {
    const int half = m_N / 2;
    float* work = m_work.data();
    std::copy(m_mag.begin(), m_mag.begin() + half, work);
    work[0] *= 0.5f;
    // The largest of each run of kRun bins, so that each search looks at the runs' largest and
    // one run, and a cleared region only has its own runs looked at again.
    float* runMax = m_runMax.data();
    const int runs = (half + kRun - 1) / kRun;
    auto measure = [&](int r) { runMax[r] = Largest(work + r * kRun, std::min(kRun, half - r * kRun)); };
    for (int r = 0; r < runs; ++r) measure(r);
    int t = 0;
    m_peaks[t++] = 0;
    for (;;) {
        // The first bin of the largest value above 0: the first run holding it, then where in it.
        const float v = Largest(runMax, runs);
        int p = -1;
        if (v > 0.0f) {
            int r = 0;
            while (runMax[r] != v) ++r;
            p = r * kRun;
            while (work[p] != v) ++p;
        }
        if (p < 0) {
            m_peaks[t++] = half;
            m_peaks[t++] = half;
            break;
        }
        if (t >= kMaxPeaks + 1) {
            m_peaks[t++] = half;
            break;
        }
        double m = 0.0;
        if (p > half / 32) m = 48.0;
        if (p > half / 16) m = 96.0;
        if (p > half / 8) m = 192.0;
        if (p > half / 4) m = 384.0;
        // The slope s' = (step + m s) / (m + 1) is followed as (m + 1) s' = step + c (m + 1) s with
        // c = m / (m + 1): the same sign without a division in the loop.
        const double c = m / (m + 1.0);
        int left = 0;
        double s = 0.0, prev = v;
        for (int k = p; k > 0; --k) {
            s = (prev - work[k]) + c * s;
            prev = work[k];
            if (s < 0.0) {
                left = k;
                break;
            }
        }
        int right = half;
        s = 0.0;
        prev = v;
        for (int k = p; k < half; ++k) {
            s = (prev - work[k]) + c * s;
            prev = work[k];
            if (s < 0.0) {
                right = k;
                break;
            }
        }
        // The peak's own bin always goes, so that the search cannot find it again.
        const int from = std::min(left, p), to = std::max(right, p + 1);
        for (int k = from; k < to; ++k) work[k] = 0.0f;
        for (int r = from / kRun; r <= (to - 1) / kRun; ++r) measure(r);
        m_peaks[t++] = p;
    }
    std::sort(m_peaks.begin(), m_peaks.begin() + t);
    m_peakCount = t;
    for (int j = 0; j < t; ++j) m_peaks[j] = std::clamp(m_peaks[j], 0, half);
    m_bounds[0] = 0;
    for (int j = 0; j + 1 < t; ++j) {
        const int a = m_peaks[j], b = m_peaks[j + 1];
        if (a == b) {
            m_bounds[j + 1] = a;
            continue;
        }
        int bound = (a + b) / 2;
        float value = std::min(m_mag[a], m_mag[b]);
        for (int k = a; k < b; ++k)
            if (m_mag[k] < value) {
                value = m_mag[k];
                bound = k;
            }
        m_bounds[j + 1] = bound;
    }
    m_bounds[t] = half;
}

void CVocoderChannel::AdvanceAndLock(int outputHop) {
    const double minHz = static_cast<double>(m_rate) / m_N;
    for (int j = 0; j < m_peakCount; ++j) {
        const int b = m_peaks[j];
        // The list ends in N/2 twice; its phase advances once.
        if (j > 0 && m_peaks[j - 1] == b) continue;
        double f = m_freq[b];
        if (std::fabs(f) < minHz) f = 0.0;
        m_synPhase[b] = static_cast<float>(std::fmod(m_synPhase[b] + kTwoPi * f * outputHop / m_rate, kTwoPi));
    }
    for (int j = 0; j < m_peakCount; ++j) {
        const int b = m_peaks[j];
        for (int k = m_bounds[j]; k < m_bounds[j + 1]; ++k)
            if (k != b) m_synPhase[k] = m_synPhase[b] + (m_anaPhase[k] - m_anaPhase[b]);
    }
}

int CVocoderChannel::Synthesise(float formantScale, int formantMode, float* out, int outputHop, const float* mixAna,
                                const float* mixSyn, bool first) {
    const int half = m_N / 2;
    const int hop = std::clamp(outputHop, 0, m_n);
    m_corrected = std::fabs(formantScale - 1.0f) > 0.001f && formantScale > 0.0f;
    if (m_corrected) {
        std::copy(m_mag.begin(), m_mag.begin() + m_N, m_envelope.begin());
        SmoothSpectrum(m_N, m_envelope.data(), formantMode == kDetailedFormants ? m_lifterDetailed : m_lifterSmooth,
                       m_spectrum.data());
        WarpByEnvelope(m_mag.data(), m_envelope.data(), m_warped.data(), half, formantScale);
    }
    float* x = m_spectrum.data();
    TurnBins(m_mag.data(), m_anaPhase.data(), mixSyn, mixAna, m_synPhase.data(), x, half + 1);
    // The frame is real (the upper half mirrors the lower, and only real parts are kept, so bins 0
    // and N/2 count by theirs): its even and odd samples come as one half-size inverse's real and
    // imaginary parts, of Z[k] = E[k] + i O[k] with E, O the halves' spectra taken from X.
    float* z = m_work.data();
    JoinRealInverse(x, m_mirror.data(), m_halfTurn.data(), z, half);
    m_halfFft.Inverse(z);
    const float* synWindow = m_synthesis.Table();
    const float* anaWindow = m_analysis.Table();
    const double scale = hop * m_olaScale;
    float* acc = m_acc.data();
    int from = 0;
    if (first) {
        for (; from < m_n / 2; ++from) {
            // Unwindowed at the start: the frame makes up what the later frames do not add yet.
            const int i = from;
            double later = 0.0;
            for (int k = hop; hop > 0 && k <= i; k += hop)
                later += static_cast<double>(anaWindow[i - k]) * synWindow[i - k];
            const double w = std::max(0.0, 1.0 / (3.0 * m_olaScale * std::max(hop, 1)) - later);
            acc[i] += static_cast<float>(scale * z[i] * w);
        }
    }
    const float fscale = static_cast<float>(scale);
    for (int i = from; i < m_n; ++i) acc[i] += fscale * z[i] * synWindow[i];
    std::copy(m_acc.begin(), m_acc.begin() + hop, out);
    std::copy(m_acc.begin() + hop, m_acc.begin() + m_n, m_acc.begin());
    std::fill(m_acc.begin() + (m_n - hop), m_acc.begin() + m_n, 0.0f);
    return hop;
}

}  // namespace stretch
