// The engine-wide mix sample width and the silence fill. Silence need not be exact zeros: the
// "ZeroFillMethod" setting may ask for a guard signal far below hearing (a constant whose sign
// flips per fill, alternating values, or noise) so that recursive filters fed with silence do not
// decay into subnormal numbers, which are slow.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win/Types.h"

// How an engine fills silence: the method (4 noise, 3 alternating, 2 constant with flipping sign,
// others exact zeros) and the level in dB below full scale, clamped to 60..300; 2 at 300 dB until
// set. Set when the engine opens, read by the fills on any thread: the fills neither allocate nor
// lock, and the noise tables are built by Set, never by a fill.
class CSilenceGuard {
public:
    CSilenceGuard() = default;
    CSilenceGuard(const CSilenceGuard&) = delete;
    CSilenceGuard& operator=(const CSilenceGuard&) = delete;

    // The first noise method set builds the guard's two 2048-value noise tables, uniform in
    // [-A, A) for the level then; later level changes do not rebuild them (a fill may be
    // reading them).
    void Set(LONG method, LONG db);
    LONG Method() const { return m_method.load(std::memory_order_relaxed); }
    float Amplitude() const { return m_amplitude.load(std::memory_order_relaxed); }  // 10^(-db / 20)

    // bits 64 fills doubles (bytes / 8 of them), anything else floats (bytes / 4).
    void Fill(void* dst, int bytes, int bits) const;
    void FillFloat(float* dst, int count) const;
    void FillDouble(double* dst, int count) const;

private:
    static constexpr int kNoiseLength = 2048;
    template <typename T>
    void FillValues(T* dst, int count, const T* noise, std::atomic<bool>& sign) const;
    uint32_t NextRandom() const;

    std::atomic<LONG> m_method{2};
    std::atomic<float> m_amplitude{1.0e-15f};
    // The guard values are tiny and their choice is free: the sign flags and the generator are
    // read and written without a read-modify-write, a lost update only repeats a value.
    mutable std::atomic<bool> m_floatSign{true};
    mutable std::atomic<bool> m_doubleSign{true};
    mutable std::atomic<uint32_t> m_randomState{0x9e3779b9u};
    // 0 not built, 1 being built, 2 built (the tables complete).
    std::atomic<int> m_noiseState{0};
    float m_noiseFloat[kNoiseLength] = {};
    double m_noiseDouble[kNoiseLength] = {};
};

// The width an engine mixes at: 32 (float) or 64 (double), 32 until set, and the silence guard its
// fills use. The engine's device set owns one and hands it to the parts that size, read or fill
// its mix buffers; any thread may read it.
class CMixWidth {
public:
    CMixWidth() = default;
    explicit CMixWidth(WORD bits) { Set(bits); }
    CMixWidth(const CMixWidth&) = delete;
    CMixWidth& operator=(const CMixWidth&) = delete;

    WORD Bits() const { return m_bits.load(std::memory_order_relaxed); }
    // 32 or 64 is kept, anything else stores 32.
    void Set(WORD bits) { m_bits.store(bits == 64 ? 64 : 32, std::memory_order_relaxed); }

    CSilenceGuard& Silence() { return m_silence; }
    const CSilenceGuard& Silence() const { return m_silence; }

private:
    std::atomic<WORD> m_bits{32};
    CSilenceGuard m_silence;
};

// The width a part was given: 32 or 64, 32 for a part given none; and its bytes, 4 or 8.
inline WORD MixSampleBits(const CMixWidth* width) { return width ? width->Bits() : WORD(32); }
inline DWORD MixSampleBytes(const CMixWidth* width) { return MixSampleBits(width) / 8; }

// Silence by the guard of the engine a part was given; exact zeros for a part given none.
// bits 64 fills doubles (bytes / 8 of them), anything else floats (bytes / 4).
void FillSilenceBuffer(const CMixWidth* engine, void* dst, int bytes, int bits);
