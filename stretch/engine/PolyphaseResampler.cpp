/*
 * Converts one channel to another sample rate by stepping a phase through a table of filter rows,
 * one row per 1/500 of an input sample. SetRates must come first: it builds the table through
 * KaiserDesign and Design and stores the ratio. Process then takes the inputs one at a time, emits
 * an output for each phase below 500 and pushes the input into the delay line. Reset clears phase
 * and delay line but keeps the table.
 */
#include "stretch/engine/PolyphaseResampler.h"

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

namespace stretch {

namespace {

constexpr double kAttenuationDb = 60.0;
constexpr double kTransition = 0.0003;

// Sums the power series of the modified Bessel function: each term is the last one times (x / k)
// squared for even k, so x = 2 gives 1 + 1 + 0.25 and so on until a term is negligible.
double BesselI0(double x) {
    double sum = 1.0;
    double term = 1.0;
    for (int k = 2;; k += 2) {
        const double r = x / k;
        term *= r * r;
        sum += term;
        if (term <= 1e-7 * sum) break;
    }
    return sum;
}

}  // namespace

CPolyphaseResampler::CPolyphaseResampler() = default;

CPolyphaseResampler::~CPolyphaseResampler() = default;

// With 60 dB and 0.0003, beta is 0.1102 x 51.29 = 5.652 and q is 52 / 0.008616 = 6035.28, so the
// length is 2 x 6035 + 1 = 12071.
int CPolyphaseResampler::KaiserDesign(double a, double w, double* beta) {
    double b = 0.0;
    if (a >= 50.0) b = 0.1102 * (a - 8.71);
    else if (a >= 21.0) b = 0.5842 * std::pow(a - 21.0, 0.4) + 0.07886 * (a - 21.0);
    if (beta) *beta = b;
    const double q = (a - 8.0) / (28.72 * w);
    if (!(q >= 1.0)) return 1;
    return 2 * static_cast<int>(q) + 1;
}

// A length of 12071 gives 24 taps with the centre at 6000. Both buffers are built as locals and
// moved in at the end, so a failed allocation leaves the previous filter intact.
int CPolyphaseResampler::Design(int length, double beta) {
    const int taps = length / kPhases;
    if (taps < 1 || taps > kMaxTaps) return -4;
    ZeroedBuffer<float> table, delay;
    try {
        table.Zero(kPhases * kMaxTaps);
        delay.Zero(taps > 1 ? 2 * (taps - 1) : 1);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    const int half = taps * kPhases / 2;
    const double norm = BesselI0(beta);
    // Coefficient j goes to row j % 500, place j / 500: the centre 6000 lands in row 0, place 12.
    auto store = [&](int j, double v) { table[(j % kPhases) * kMaxTaps + j / kPhases] = static_cast<float>(v); };
    store(half, 1.0);
    for (int j = 1; j < half; ++j) {
        const double d = half - j;
        const double r = d / half;
        // The sinc's zero crossings are exact, so that ratio 1 is a plain delay.
        const double h = (half - j) % kPhases == 0
                             ? 0.0
                             : kPhases * std::sin(M_PI * d / kPhases) / (M_PI * d) * BesselI0(beta * std::sqrt(1.0 - r * r)) / norm;
        store(j, h);
        store(half + (half - j), h);
    }
    m_table = std::move(table);
    m_delay = std::move(delay);
    m_taps = taps;
    m_head = 0;
    m_designLength = length;
    m_phase = 0.0f;
    ++m_designs;
    return 0;
}

int CPolyphaseResampler::SetRates(float inputRate, float outputRate) {
    if (!(std::isfinite(inputRate) && std::isfinite(outputRate) && inputRate > 0.0f && outputRate > 0.0f)) return -4;
    const double ratio = static_cast<double>(inputRate) / outputRate;
    if (!(std::isfinite(ratio) && ratio > 0.0)) return -4;
    double beta = 0.0;
    const int length = KaiserDesign(kAttenuationDb, kTransition, &beta);
    // The length follows from two constants, so later ratio changes skip the design and leave
    // phase and delay line undisturbed.
    if (length != m_designLength) {
        if (int rc = Design(length, beta)) return rc;
    }
    m_requested = ratio;
    m_ratio = ratio;
    m_step = static_cast<float>(kPhases);
    return 0;
}

int CPolyphaseResampler::MaxOutput(int count) const {
    if (count <= 0) return 0;
    return static_cast<int>(std::ceil((count + 1) / m_ratio)) + 1;
}

void CPolyphaseResampler::Reset() {
    m_phase = 0.0f;
    m_head = 0;
    if (!m_delay.empty() && m_taps > 1) std::memset(m_delay.data(), 0, sizeof(float) * 2 * (m_taps - 1));
}

int CPolyphaseResampler::Process(const float* in, int count, float* out, int capacity, int* produced) {
    if (produced) *produced = 0;
    if (m_table.empty() || count < 0 || (count > 0 && (!in || !out)) || capacity < MaxOutput(count)) return -4;
    const float step = static_cast<float>(m_ratio * kPhases);
    m_step = step;
    const int back = m_taps - 1;
    int made = 0;
    // At ratio 1 from phase 0 every output uses row 0, a single tap of 1: a plain delay.
    const int centre = (m_taps * kPhases / 2) % kPhases == 0 ? m_taps / 2 : -1;
    const bool delayOnly = step == static_cast<float>(kPhases) && m_phase == 0.0f && centre >= 0;
    for (int n = 0; n < count; ++n) {
        const float x = in[n];
        const float* delay = m_delay.data() + m_head;  // x[n - 1], x[n - 2], ... newest first
        if (delayOnly) {
            out[made++] = centre == 0 ? x : delay[centre - 1];
        } else {
            // At ratio 0.5 the step is 250 and one input yields rows 0 and 250. At ratio 2 the
            // step is 1000: one output leaves the phase at 500, so the next input yields none.
            while (m_phase < static_cast<float>(kPhases)) {
                int t = static_cast<int>(m_phase);
                if (t >= kPhases) t = kPhases - 1;
                const float* row = m_table.data() + t * kMaxTaps;
                // x[n - k] for k from 1: the delay line from its newest end, in eight lanes.
                const float* taps = row + 1;
                float lanes[8] = {};
                int k = 0;
                for (; k + 8 <= back; k += 8)
                    for (int l = 0; l < 8; ++l) lanes[l] += taps[k + l] * delay[k + l];
                for (; k < back; ++k) lanes[0] += taps[k] * delay[k];
                const float sum = ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
                out[made++] = row[0] * x + sum;
                m_phase += step;
            }
            m_phase -= static_cast<float>(kPhases);
        }
        // This follows the filtering because row[0] already covers x itself. With 23 past inputs,
        // head 0 moves to 22 and x is written at 22 and 45; the next window reads 22 to 44 in one
        // run.
        if (back > 0) {
            // The newest input goes before the window and at its twin; the window moves back by one.
            m_head = m_head == 0 ? back - 1 : m_head - 1;
            m_delay[m_head] = x;
            m_delay[m_head + back] = x;
        }
    }
    if (produced) *produced = made;
    return 0;
}

}  // namespace stretch
