/*
 * Adds dither or shaped noise to samples in place, leaving the actual narrowing to the caller. The
 * three buffer functions share one template, which reads the algorithm from the state, draws noise
 * from it and keeps filter memory there per channel, so consecutive buffers of a stream continue
 * smoothly. The free functions run the same inline steps on one shared source, each holding its
 * lock for the whole step and seeding the source on first use.
 */
#include "audio/streams/Dither.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "foundation/SpinLock.h"
#include "platform/win/Time.h"

namespace {

// The source behind the free functions, which have no state of their own; a ditherer draws from
// its own and takes no lock.
AudDitherNoise g_freeNoise;
// Also covers the first seeding. The holders below call only the unlocked helpers, never
// NextRandom, so none asks for the lock twice.
CSpinLock g_freeNoiseLock;

// Ditherers seeded from the clock so far: the first takes the clock as it stands, later ones an
// offset from it, so two streams started in the same millisecond do not draw the same noise.
std::atomic<uint32_t> g_clockSeeds{0};

// fetch_add returns the count before the increment, so the first offset is 0. The multiplier is
// odd, so different counts give different offsets modulo 2^32.
uint32_t ClockSeed() { return timeGetTime() + g_clockSeeds.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B9u; }

// The seeding generator: the C runtime's linear congruential one (seed, then x = x * 214013 +
// 2531011, 15 bits from bit 16), kept here so the sequence does not depend on the host's libc
// nor disturb its rand().
struct DitherSeedRand {
    uint32_t x;
    // Unsigned wraparound is part of the sequence. From seed 0, x becomes 2531011 and the first
    // result is 38.
    int Next() {
        x = x * 214013u + 2531011u;
        return int((x >> 16) & 0x7FFF);
    }
};

// Resets the ring and both positions as well as the words, so equal seeds give equal sequences
// from the first draw.
void DitherSeed(AudDitherNoise& n, uint32_t seed) {
    DitherSeedRand rand{seed};
    for (int k = 0; k < 250; ++k) n.next[k] = BYTE(k == 249 ? 0 : k + 1);
    n.i = 0;
    n.j = 103;
    for (int k = 249; k >= 0; --k) {
        DWORD w = 0;
        for (int b = 0; b < 4; ++b) w = (w << 8) | DWORD(rand.Next() & 0xFF);
        n.word[k] = w;
    }
    // Words 3, 10, ... 220 get a leading one at bits 31, 30, ... 0 with zeros above it. That makes
    // these 32 words linearly independent under XOR, which the random fill alone does not
    // guarantee.
    for (int k = 0; k < 32; ++k) {
        DWORD bit = DWORD(1) << (31 - k);
        DWORD keep = bit | (bit - 1);  // bits 0 ... 31 - k
        DWORD& w = n.word[7 * k + 3];
        w = (w & keep) | bit;
    }
    n.initialised = true;
}

// Both positions advance first and stay 103 apart: the first draw after seeding does word[1] ^=
// word[104]. Each result is thus the value from 250 draws ago XOR the one from 147 draws ago.
inline DWORD DitherNext(AudDitherNoise& n) {
    n.i = n.next[n.i];
    n.j = n.next[n.j];
    n.word[n.i] ^= n.word[n.j];
    return n.word[n.i];
}

inline double DitherUniform(AudDitherNoise& n) { return double(DitherNext(n) & 0xFFFFFF) * (1.0 / 16777215.0) - 0.5; }

// The output is white noise minus the feedback s[2] left by the previous sample. s[1] must shift
// after w is formed, since w needs the two older values and y the one just before. From zeroed
// filters with c0 = 1.564645, a draw of 0.25 gives y = 0.3912 and s[2] = 0.3876.
inline void DitherShaped(AudDitherNoise& n, double* out, double* s, const double* c) {
    double o = DitherUniform(n) - s[2];
    double w = o + c[2] * s[0] + c[3] * s[1];
    s[1] = s[0];
    s[0] = w;
    double y = c[0] * w + c[1] * s[1];
    s[2] = y - c[4] * std::fabs(y) * y;
    *out = o;
}

inline void DitherShapeStep(AudDitherNoise& n, double v, double limit, double* out, double* e, const AudNoiseShapeFilter& t) {
    double& f = e[9];
    // Two uniform draws add up to triangular noise in [-1, 1].
    double r = DitherUniform(n) + DitherUniform(n);
    *out = r - f;
    double x = v - f;
    // Both x and q are held to the target's range, so the stored error stays bounded at full scale
    // instead of building up in the feedback.
    if (x < -limit) x = -limit;
    if (x > limit - 1) x = limit - 1;
    double q = std::floor(x + r + 0.5);
    if (q < -limit) q = -limit;
    if (q > limit - 1) q = limit - 1;
    for (int k = t.order; k > 0; --k) e[k] = e[k - 1];
    // The error includes the dither: v = 10.3, f = 0 and r = 0.4 give q = 11 and an error of 0.7.
    // Through f, a reference to e[9], its filtered sum reaches the next call.
    e[0] = q - x;
    double sum = 0;
    for (int k = 0; k <= t.order; ++k) sum += t.h[k] * e[k];
    f = sum;
}

const double kDitherShaped[2][5] = {{1.564645, 0.7301, -0.411287, -0.25, 0.0233},
                                    {2.234, 0.553, 0.528, -0.273, 0.0233}};

// Indexed by algorithm (3, then 4) and rate band. An entry of order n lists n + 1 coefficients.
const AudNoiseShapeFilter kDitherFilters[2][3] = {
    {{4, {1.183, -1.105, 0.811, -0.451, 0.118}},
     {4, {1.45, -1.25, 0.67, -0.2, 0.06}},
     {2, {2.065, -1.597, 0.445}}},
    {{8, {0.717, -0.683, 0.786, -0.718, 0.523, -0.424, 0.251, -0.143, 0.05}},
     {8, {2.202739, -3.209792, 3.970114, -4.403745, 3.667517, -2.65633, 1.644083, -0.767123, 0.117737}},
     {4, {2.84847, -3.81317, 2.86369, -1.17808, 0.20538}}},
};

constexpr double kDitherStep24 = 1.0 / 16777216.0;  // 2^-24

// Integer samples near full scale stay at full scale instead of wrapping around.
inline int32_t DitherClampInt(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}

// The three sample kinds through one body: Sample is float, double or int32_t.
template <typename Sample>
void DitherBufferT(AudDitherState* state, Sample* samples, int count, int bits, int channels, DWORD rate) {
    // The upper limit of 31 keeps the shift for half and the conversion of M to DWORD in range.
    if (!state || !samples || count <= 0 || bits < 1 || bits > 31) return;
    const LONG algorithm = state->algorithm;
    if (algorithm < 1 || algorithm > 4) return;
    constexpr bool isInt = std::is_same<Sample, int32_t>::value;
    const double M = std::ldexp(1.0, bits) - 1.0;
    const bool stereo = channels == 2;
    AudDitherNoise& noise = state->noise;
    if (!noise.initialised) DitherSeed(noise, ClockSeed());
    if (algorithm == 1) {
        const DWORD mask = DWORD(M);
        const LONG half = LONG(1) << (bits - 1);
        for (int k = 0; k < count; ++k) {
            // With bits = 8 the mask is 255 and n runs from -128 to 127.
            LONG n = LONG(DitherNext(noise) & mask) - half;
            if constexpr (isInt) samples[k] = DitherClampInt(int64_t(samples[k]) + n);
            else samples[k] = Sample(samples[k] + n * kDitherStep24);
        }
    } else if (algorithm == 2) {
        const double* c = ShapedNoiseCoefficients(rate);
        for (int k = 0; k < count; ++k) {
            double v = 0;
            // The channel comes from the index within this call, so a stereo buffer has to start
            // with a sample of the first channel.
            DitherShaped(noise, &v, state->shapedNoise[stereo ? (k & 1) : 0], c);
            if constexpr (isInt) samples[k] = DitherClampInt(int64_t(samples[k]) + int64_t(M * v));
            else samples[k] = Sample(samples[k] + v * M * kDitherStep24);
        }
    } else {
        const AudNoiseShapeFilter& t = *NoiseShapeFilter(algorithm, rate);
        // Integers are taken in units of the target's step (v / 2^b against a limit of
        // 2^(31 - b)); the integer itself against 2^(23 - b) would clip nearly every sample.
        const double L = std::ldexp(1.0, (isInt ? 31 : 23) - bits);
        const double toSteps = std::ldexp(1.0, -bits);
        for (int k = 0; k < count; ++k) {
            double x;
            // Float full scale maps onto the shaper's clamp range: with bits = 8, L is 32768, so
            // 1.0 becomes 32767 and -1.0 becomes -32768.
            if constexpr (isInt) x = double(samples[k]) * toSteps;
            else x = samples[k] >= 0 ? (L - 1) * double(samples[k]) : L * double(samples[k]);
            double out = 0;
            // Only noise minus feedback is added to the sample; the quantised value inside the
            // step serves just to work out the next error.
            DitherShapeStep(noise, x, L, &out, state->shaper[stereo ? (k & 1) : 0], t);
            if constexpr (isInt) samples[k] = DitherClampInt(int64_t(samples[k]) + int64_t(M * out));
            else samples[k] = Sample(samples[k] + out * M * kDitherStep24);
        }
    }
}

}  // namespace

AudDitherState::AudDitherState(LONG ditherAlgorithm) : algorithm(ditherAlgorithm) { InitDitherState(this, FALSE); }

// With a state no lock is taken, so that state must not be dithering on another thread meanwhile.
// The algorithm stays as it was.
void InitDitherState(AudDitherState* state, BOOL reseed) {
    if (state) {
        std::memset(state->shapedNoise, 0, sizeof state->shapedNoise);
        std::memset(state->shaper, 0, sizeof state->shaper);
        if (reseed) DitherSeed(state->noise, 0);
        else if (!state->noise.initialised) DitherSeed(state->noise, ClockSeed());
        return;
    }
    CSpinLockHolder guard(g_freeNoiseLock);
    if (reseed) DitherSeed(g_freeNoise, 0);
    else if (!g_freeNoise.initialised) DitherSeed(g_freeNoise, ClockSeed());
}

DWORD NextRandom() {
    CSpinLockHolder guard(g_freeNoiseLock);
    if (!g_freeNoise.initialised) DitherSeed(g_freeNoise, ClockSeed());
    return DitherNext(g_freeNoise);
}

double NextUniform() { return double(NextRandom() & 0xFFFFFF) * (1.0 / 16777215.0) - 0.5; }

void ShapedNoise(double* out, double* filter, const double* coefficients) {
    CSpinLockHolder guard(g_freeNoiseLock);
    if (!g_freeNoise.initialised) DitherSeed(g_freeNoise, ClockSeed());
    DitherShaped(g_freeNoise, out, filter, coefficients);
}

// shaper needs ten doubles, zeroed before the first step, because the feedback sits in the last
// one whatever the filter's order.
void NoiseShapeStep(double value, double limit, double* out, double* shaper, const AudNoiseShapeFilter& filter) {
    CSpinLockHolder guard(g_freeNoiseLock);
    if (!g_freeNoise.initialised) DitherSeed(g_freeNoise, ClockSeed());
    DitherShapeStep(g_freeNoise, value, limit, out, shaper, filter);
}

const double* ShapedNoiseCoefficients(DWORD sampleRate) { return kDitherShaped[sampleRate >= 88200 ? 1 : 0]; }

// Any algorithm other than 4 gets the filters of 3, so the result is never null. 48000 falls in
// the middle band, 88200 in the top one.
const AudNoiseShapeFilter* NoiseShapeFilter(LONG algorithm, DWORD sampleRate) {
    int row = sampleRate < 44100 ? 0 : sampleRate < 88200 ? 1 : 2;
    return &kDitherFilters[algorithm == 4 ? 1 : 0][row];
}

void DitherFloatBuffer(AudDitherState* state, float* samples, int count, int bits, int channels, DWORD sampleRate) {
    DitherBufferT(state, samples, count, bits, channels, sampleRate);
}
void DitherDoubleBuffer(AudDitherState* state, double* samples, int count, int bits, int channels, DWORD sampleRate) {
    DitherBufferT(state, samples, count, bits, channels, sampleRate);
}
void DitherIntBuffer(AudDitherState* state, int32_t* samples, int count, int bits, int channels, DWORD sampleRate) {
    DitherBufferT(state, samples, count, bits, channels, sampleRate);
}
