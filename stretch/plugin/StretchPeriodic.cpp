// Algorithm 1: the signal cut into pitch periods at zero crossings, each period a Hann-windowed
// grain of two periods placed at a spacing scaled by the pitch factor; single grains repeated or
// dropped keep the duration. With a pitch sink the periods are reported and nothing is made.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "stretch/plugin/StretchFilter.h"
#include "stretch/plugin/StretchFilterParts.h"

namespace {

using Grain = CStretchFilter::PeriodicState::Grain;

int PeriodicCrossings(const float* raw, int n, int from, int* out, int capacity) {
    int count = 0;
    int last = -1000;
    auto record = [&](int k) {
        if (count < capacity && k - last >= 2) {
            out[count++] = k;
            last = k;
        }
    };
    if (from < n && raw[from] == 0.0f) record(from);
    for (int k = from; k + 1 < n; ++k) {
        const bool a = raw[k] >= 0.0f, b = raw[k + 1] >= 0.0f;
        if (a != b) record(k);
    }
    if (n > 0 && raw[n - 1] == 0.0f && n - 1 - last > 2) record(n - 1);
    return count;
}

}  // namespace

void CStretchFilter::ResetPeriodic() {
    if (!m_periodic) return;
    PeriodicState& p = *m_periodic;
    p.crossingCount = p.grainCount = 0;
    p.voicedRun = 1;
    std::fill(std::begin(p.history), std::end(p.history), 0);
    p.historySum = 0;
    p.average = 0;
    p.lastReplaced = 0;
    p.historyIndex = 0;
    p.carriedInput = 0;
    p.carriedOutput = 0;
    p.searchStart = 0;
    p.outputOffset = 0;
    p.placementError = 0;
    p.lastGrain = 0;
    p.inAbs = 0;
    p.outAbs = 0;
}

bool CStretchFilter::PendingInput() const {
    if (m_s.algorithm == 1) return m_periodic && m_periodic->carriedInput > 0;
    return m_splice && (m_splice->pending > 0 || m_splice->carried > 0);
}

HRESULT CStretchFilter::StretchPeriodic(const float* source, int count, float* destination, int* produced) {
    *produced = 0;
    if (!m_periodic || m_channels != 1) return E_UNEXPECTED;
    PeriodicState& p = *m_periodic;
    float* H = m_history.data();
    const int historyCap = int(m_history.size());
    // 1. The carried input, then the new samples.
    int carried = p.carriedInput;
    int n = 0;
    if (count > 0) {
        if (carried + count > historyCap) {
            const int keep = std::max(0, historyCap - count);
            std::memmove(H, H + (carried - keep), size_t(keep) * sizeof(float));
            p.searchStart = std::max(0, p.searchStart - (carried - keep));
            carried = keep;
        }
        if (source != H + carried) std::memmove(H + carried, source, size_t(std::min(count, historyCap - carried)) * sizeof(float));
        n = carried + std::min(count, historyCap - carried);
    } else {
        n = std::min(std::max(m_inputCapacity, 1) + carried, m_longestPeriod + carried);
        n = std::min(n, historyCap);
        std::fill(H + carried, H + n, 0.0f);
    }
    p.carriedInput = 0;
    if (n <= 0) return S_OK;

    // 2. A low-passed copy for the first periods of a voiced run.
    float* filtered = m_work.data();
    std::memcpy(filtered, H, size_t(n) * sizeof(float));
    if (m_lowPassCount > 0) {
        std::fill(p.lowPassState.begin(), p.lowPassState.end(), 0.0);
        StretchApplyLowPass(m_lowPass.data(), m_lowPassCount, p.lowPassState.data(), filtered, n, 1);
    }

    // DetectPeriods.
    p.crossingCount = PeriodicCrossings(H, n, std::min(p.searchStart, n), p.crossings.data(), PeriodicState::kMaxEntries);
    p.grainCount = 0;
    const int* z = p.crossings.data();
    const int zc = p.crossingCount;
    auto addGrain = [&](int start, int length) -> bool {
        if (p.grainCount >= PeriodicState::kMaxEntries - 1) return false;
        p.grains[size_t(p.grainCount++)] = Grain{start, length, 1};
        return true;
    };
    auto updateHistory = [&](int d) {
        p.lastReplaced = p.history[p.historyIndex];
        p.historySum += d - p.lastReplaced;
        p.history[p.historyIndex] = d;
        p.historyIndex = (p.historyIndex + 1) % 4;
        if (p.voicedRun < 4) {
            p.average = p.voicedRun > 0 ? double(p.historySum) / p.voicedRun : 0;
        } else {
            const int lo = *std::min_element(p.history, p.history + 4);
            const int hi = *std::max_element(p.history, p.history + 4);
            p.average = double(p.historySum - lo - hi) / 2.0;
        }
    };
    p.reportCount = 0;
    auto report = [&](int period, double strength) {
        if (m_pitchSink && p.reportCount < int(p.reports.size()))
            p.reports[size_t(p.reportCount++)] = {period, strength, p.grainCount - 1};
    };
    bool overflow = false;
    int i = 0;
    while (zc >= 2 && i < zc - 1 && !overflow) {
        const int b = z[i];
        double best = -1e100;
        int chosen = -1;
        double chosenScore = 0;
        bool tooLong = false;
        bool fits = false;
        for (int j = i + 1; j < zc; ++j) {
            const int d = z[j] - b;
            if (3 * d + b >= n) break;
            fits = true;
            if (d > m_longestPeriod) {
                tooLong = true;
                break;
            }
            if (d < m_shortestPeriod) continue;
            const float* sig = p.voicedRun > 2 ? H : filtered;
            double score = StretchSimilarityNormalised(sig + b, sig + b + d, d, 1);
            if (score > 0 && p.voicedRun > 2 && p.average > 0) {
                const double A = p.average;
                const double m = std::fabs(d - A) / A;
                if (m < 0.2) {
                    score *= (20.0 - std::pow(20.0, 5 * m)) * (std::cos(5 * m * M_PI) + 1) / 2 + 1;
                } else if (std::fabs(2.0 * d - A) <= 2.0 && b + 4 * d < n) {
                    const double s2 = StretchSimilarityNormalised(sig + b + 2 * d, sig + b + 3 * d, d, 1);
                    const double q = std::fabs(2.0 * d - A) / A * 5;
                    score = ((18.0 - std::pow(18.0, q)) * (std::cos(q * M_PI) + 1) / 2 + 1) * (score + s2) / 2;
                }
            }
            // A longer period has to score clearly better than a shorter one: a multiple of the
            // period matches nearly as well (and better where the filter is still settling).
            const double bar = best > 0 ? best * 1.01 : best;
            if (score > bar) {
                best = score;
                if (score > 0) {
                    chosen = j;
                    chosenScore = score;
                }
            }
        }
        if (!fits) break;  // the next period would not fit three times into the block
        if (chosen >= 0 && !tooLong) break;  // the best period may be longer than the block shows
        if (chosen < 0) {
            // No period from b: an unvoiced stretch to the next crossing.
            const int next = z[i + 1];
            if (p.voicedRun != 0 || p.grainCount == 0) {
                overflow = !addGrain(b, next - b);
            } else {
                Grain& g = p.grains[size_t(p.grainCount - 1)];
                g.length = next - g.start;
            }
            if (p.voicedRun != 0 && p.grainCount > 1) report(p.grains[size_t(p.grainCount - 2)].length, -1.0);
            p.voicedRun = 0;
            ++i;
            continue;
        }
        const int d = z[chosen] - b;
        overflow = !addGrain(b, d);
        report(d, chosenScore * 0.05);
        ++p.voicedRun;
        updateHistory(d);
        i = chosen;
    }
    if (overflow) return E_OUTOFMEMORY;
    if (p.grainCount > 0 && p.voicedRun > 0) {
        // The last grain is found again in the next block.
        p.historyIndex = (p.historyIndex + 3) % 4;
        p.historySum += p.lastReplaced - p.history[p.historyIndex];
        p.history[p.historyIndex] = p.lastReplaced;
    }

    const bool atEnd = count == 0;
    // 3. Analysis only: carry from the last grain on, so it is measured whole next time (and
    // told of then).
    if (m_pitchSink) {
        const int held = !atEnd && p.grainCount > 0 ? p.grainCount - 1 : p.grainCount;
        for (int r = 0; r < p.reportCount; ++r)
            if (p.reports[size_t(r)].grain < held) m_pitchSink->OnPeriod(p.reports[size_t(r)].period, p.reports[size_t(r)].strength);
        if (!atEnd && p.grainCount > 0) {
            const int from = p.grains[size_t(p.grainCount - 1)].start;
            p.carriedInput = n - from;
            std::memmove(H, H + from, size_t(p.carriedInput) * sizeof(float));
            p.searchStart = 0;
        } else {
            p.searchStart = 0;
        }
        return S_OK;
    }

    // 4. Too few grains: what is carried and the input pass unchanged.
    if (p.grainCount < 2) {
        int at = 0;
        for (int k = 0; k < p.carriedOutput; ++k) destination[at++] = p.tail[size_t(k)];
        // The carried tail already holds the overlap of the samples it came with.
        std::memcpy(destination + at, H, size_t(n) * sizeof(float));
        at += n;
        *produced = at;
        p.inAbs += n;
        p.outAbs += at;
        p.carriedOutput = 0;
        p.carriedInput = 0;
        p.searchStart = 0;
        p.outputOffset = 0;
        p.placementError = 0;
        return S_OK;
    }

    // 5. OverlapGrains.
    const double P = m_pitchFactor;
    const int workCap = int(m_work.size());
    float* out = destination;
    // Cleared for the grains to add into, by the C library: the buffer is sized for the largest block.
    std::memset(out, 0, sizeof(float) * size_t(std::min(workCap, int(m_out.size()))));
    for (int k = 0; k < p.carriedOutput; ++k) out[k] = p.tail[size_t(k)];
    Grain* g = p.grains.data();
    const int G = p.grainCount;
    if (G >= 3 && P != 1.0) {
        const Grain& lastFull = g[G - 2];
        // Where the output stands against the input at the last full grain.
        double err = double(p.inAbs + lastFull.start) - (double(p.outAbs) + lastFull.start / P - p.outputOffset);
        int bits = 0;
        int D = 1;
        while (D < G - 1) {
            D <<= 1;
            ++bits;
        }
        const bool startPositive = err > 0;
        for (int j = 0; j < D; ++j) {
            int rev = 0;
            for (int b = 0; b < bits; ++b)
                if (j & (1 << b)) rev |= 1 << (bits - 1 - b);
            const int index = D > 1 ? rev * (G - 2) / (D - 1) : 0;
            Grain& grain = g[index];
            if (grain.repeat != 1) continue;
            if (err > 0) {
                grain.repeat = 2;
                err -= grain.length / P;
            } else {
                grain.repeat = 0;
                err += grain.length / P;
            }
            if ((err > 0) != startPositive) break;
        }
    }
    double running = 0;
    const double offset = p.outputOffset;
    for (int k = 0; k < G - 1; ++k) {
        const Grain& grain = g[k];
        const int L = grain.length;
        for (int r = 0; r < grain.repeat; ++r) {
            const int at = int(std::floor((running + grain.start) / P - offset - L / 2.0));
            for (int q = 0; q < 2 * L; ++q) {
                const int src = grain.start - L / 2 + q;
                const int dst = at + q;
                if (src < 0 || src >= n || dst < 0 || dst >= workCap) continue;
                const double w = 1.0 - (std::cos(2.0 * M_PI * q / (2.0 * L - 1.0)) + 1.0) / 2.0;
                out[dst] += float(w * H[src]);
            }
            running += L;
        }
        running -= L;
    }
    const Grain& last = g[G - 1];
    const int L = last.length;
    const int made = std::max(0, int(std::floor((running + last.start) / P - offset - L / 2.0)));
    // The tail behind the produced part overlaps the next block's first grains.
    const int prevL = g[G - 2].length;
    int tailLength = int(1.5 * prevL + L / 2.0 - L / (2.0 * P)) + 2 * L;
    tailLength = std::min(tailLength, int(p.tail.size()));
    for (int k = 0; k < tailLength; ++k) p.tail[size_t(k)] = made + k < workCap ? out[made + k] : 0.0f;
    p.carriedOutput = atEnd ? 0 : tailLength;
    *produced = atEnd ? std::min(workCap, made + tailLength) : made;
    // The last grain's input, from half a grain before it, is carried.
    const int from = std::max(0, last.start - L / 2);
    p.carriedInput = atEnd ? 0 : n - from;
    if (p.carriedInput > 0) std::memmove(H, H + from, size_t(p.carriedInput) * sizeof(float));
    p.searchStart = last.start - from;
    // Output positions of the next block are counted from the produced end.
    p.outputOffset = made + offset - (running + from) / P;
    p.inAbs += from;
    p.outAbs += made;
    if (p.voicedRun == 0) p.voicedRun = 1;
    p.lastGrain = L;
    return S_OK;
}
