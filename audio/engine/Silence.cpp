/*
 * Fills buffers with the engine's idea of silence, either exact zeros or a guard signal at a tiny
 * amplitude. Set publishes level, tables and method through atomics; the fills read them on other
 * threads without waiting. FillFloat and FillDouble share one template but keep separate noise
 * tables and sign flags. FillSilenceBuffer is the entry for callers that may have no engine, and
 * then writes zeros.
 */
#include "audio/engine/Silence.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/engine/SampleDispatch.h"

namespace {

// Through the sample-buffer dispatchers: the vector body for a 16-byte aligned buffer, the plain
// one otherwise, the same values either way (stores only: no floating-point state changes).
void FillPairs(float* dst, int count, float even, float odd) {
    // The dispatcher takes 32-bit patterns, so the float bits are copied, not converted.
    uint32_t a, b;
    std::memcpy(&a, &even, 4);
    std::memcpy(&b, &odd, 4);
    FillFramePattern(dst, a, b, size_t(count));
}

void FillPairs(double* dst, int count, double even, double odd) {
    FillFramePattern64(dst, even, odd, size_t(count));
}

}  // namespace

uint32_t CSilenceGuard::NextRandom() const {
    // An xorshift step: a nonzero state never becomes zero, so the nonzero seed keeps the sequence
    // running.
    uint32_t x = m_randomState.load(std::memory_order_relaxed);
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    m_randomState.store(x, std::memory_order_relaxed);
    return x;
}

void CSilenceGuard::Set(LONG method, LONG db) {
    db = std::clamp<LONG>(db, 60, 300);
    // For example, 60 dB gives 0.001.
    const float amplitude = float(std::pow(10.0, -double(db) / 20.0));
    m_amplitude.store(amplitude, std::memory_order_relaxed);
    if (method == 4) {
        int expected = 0;
        // Only the caller that moves 0 to 1 builds the tables. The release store of 2 pairs with
        // the acquire load in FillValues, so a fill that sees 2 also sees finished tables.
        if (m_noiseState.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
            for (int i = 0; i < kNoiseLength; ++i) {
                double v = double(int32_t(NextRandom())) * (1.0 / 2147483648.0) * double(amplitude);
                m_noiseFloat[i] = float(v);
                m_noiseDouble[i] = v;
            }
            m_noiseState.store(2, std::memory_order_release);
        }
    }
    m_method.store(method, std::memory_order_relaxed);
}

template <typename T>
void CSilenceGuard::FillValues(T* dst, int count, const T* noise, std::atomic<bool>& sign) const {
    // Returning here also keeps an empty fill from flipping the sign.
    if (count <= 0) return;
    T a = T(m_amplitude.load(std::memory_order_relaxed));
    switch (m_method.load(std::memory_order_relaxed)) {
    case 4:
        if (m_noiseState.load(std::memory_order_acquire) == 2) {
            // The mask works because the table length is a power of two. A start of 2000 with
            // count 100 copies 48 values, then 52 from index 0.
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

void CSilenceGuard::FillFloat(float* dst, int count) const { FillValues<float>(dst, count, m_noiseFloat, m_floatSign); }

void CSilenceGuard::FillDouble(double* dst, int count) const {
    FillValues<double>(dst, count, m_noiseDouble, m_doubleSign);
}

void CSilenceGuard::Fill(void* dst, int bytes, int bits) const {
    if (bits == 64)
        FillDouble(static_cast<double*>(dst), bytes / 8);
    else
        FillFloat(static_cast<float*>(dst), bytes / 4);
}

void FillSilenceBuffer(const CMixWidth* engine, void* dst, int bytes, int bits) {
    if (engine) {
        engine->Silence().Fill(dst, bytes, bits);
        return;
    }
    // Division drops a partial sample: 10 bytes at 32 bits write two floats and leave the last two
    // bytes alone.
    if (bits == 64) {
        if (bytes >= 8) FillPairs(static_cast<double*>(dst), bytes / 8, 0.0, 0.0);
    } else if (bytes >= 4) {
        FillPairs(static_cast<float*>(dst), bytes / 4, 0.0f, 0.0f);
    }
}
