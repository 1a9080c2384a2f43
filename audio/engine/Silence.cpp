#include "audio/engine/Silence.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "audio/engine/SampleDispatch.h"

namespace {

std::atomic<LONG> g_fillMethod{2};
std::atomic<float> g_fillAmplitude{1.0e-15f};

// The guard values are tiny and their choice is free: the sign flags and the generator are read
// and written without a read-modify-write, a lost update only repeats a value.
std::atomic<bool> g_floatSign{true};
std::atomic<bool> g_doubleSign{true};
std::atomic<uint32_t> g_randomState{0x9e3779b9u};

constexpr int kNoiseLength = 2048;
float g_noiseFloat[kNoiseLength];
double g_noiseDouble[kNoiseLength];
// 0 not built, 1 being built, 2 built (the tables complete).
std::atomic<int> g_noiseState{0};

uint32_t NextRandom() {
    uint32_t x = g_randomState.load(std::memory_order_relaxed);
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    g_randomState.store(x, std::memory_order_relaxed);
    return x;
}

// Through the sample-buffer dispatchers: the vector body for a 16-byte aligned buffer, the plain
// one otherwise, the same values either way (stores only: no floating-point state changes).
void FillPairs(float* dst, int count, float even, float odd) {
    uint32_t a, b;
    std::memcpy(&a, &even, 4);
    std::memcpy(&b, &odd, 4);
    FillFramePattern(dst, a, b, size_t(count));
}

void FillPairs(double* dst, int count, double even, double odd) {
    FillFramePattern64(dst, even, odd, size_t(count));
}

template <typename T>
void FillSilence(T* dst, int count, const T* noise, std::atomic<bool>& sign) {
    if (count <= 0) return;
    T a = T(g_fillAmplitude.load(std::memory_order_relaxed));
    switch (g_fillMethod.load(std::memory_order_relaxed)) {
    case 4:
        if (g_noiseState.load(std::memory_order_acquire) == 2) {
            int at = int(NextRandom() & (kNoiseLength - 1));
            for (int i = 0; i < count;) {
                int n = std::min(count - i, kNoiseLength - at);
                std::copy(noise + at, noise + at + n, dst + i);
                i += n;
                at = 0;
            }
        } else {
            FillPairs(dst, count, T(0), T(0));  // another thread is building the tables
        }
        break;
    case 3: FillPairs(dst, count, a, -a); break;
    case 2: {
        bool positive = sign.load(std::memory_order_relaxed);
        sign.store(!positive, std::memory_order_relaxed);
        T v = positive ? a : -a;
        FillPairs(dst, count, v, v);
        break;
    }
    default: FillPairs(dst, count, T(0), T(0)); break;
    }
}

}  // namespace

void SetZeroFillSettings(LONG method, LONG db) {
    db = std::clamp<LONG>(db, 60, 300);
    g_fillAmplitude.store(float(std::pow(10.0, -double(db) / 20.0)), std::memory_order_relaxed);
    g_fillMethod.store(method, std::memory_order_relaxed);
}

LONG ZeroFillMethod() { return g_fillMethod.load(std::memory_order_relaxed); }
float ZeroFillAmplitude() { return g_fillAmplitude.load(std::memory_order_relaxed); }

void BuildNoiseTables() {
    double a = g_fillAmplitude.load(std::memory_order_relaxed);
    for (int i = 0; i < kNoiseLength; ++i) {
        double v = double(int32_t(NextRandom())) * (1.0 / 2147483648.0) * a;
        g_noiseFloat[i] = float(v);
        g_noiseDouble[i] = v;
    }
}

void FillSilenceFloat(float* dst, int count) { FillSilence<float>(dst, count, g_noiseFloat, g_floatSign); }

void FillSilenceDouble(double* dst, int count) { FillSilence<double>(dst, count, g_noiseDouble, g_doubleSign); }

void FillSilenceBuffer(void* dst, int bytes, int bits) {
    if (g_fillMethod.load(std::memory_order_relaxed) == 4) {
        int expected = 0;
        if (g_noiseState.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
            BuildNoiseTables();
            g_noiseState.store(2, std::memory_order_release);
        }
    }
    if (bits == 64)
        FillSilenceDouble(static_cast<double*>(dst), bytes / 8);
    else
        FillSilenceFloat(static_cast<float*>(dst), bytes / 4);
}
