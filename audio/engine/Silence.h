// The engine-wide mix sample width and the silence fill. Silence need not be exact zeros: the
// "ZeroFillMethod" setting may ask for a guard signal far below hearing (a constant whose sign
// flips per fill, alternating values, or noise) so that recursive filters fed with silence do not
// decay into subnormal numbers, which are slow.
#pragma once

#include <atomic>

#include "platform/win/Types.h"

// The width an engine mixes at: 32 (float) or 64 (double), 32 until set. The engine's device set
// owns one and hands it to the parts that size or read its mix buffers; any thread may read it.
class CMixWidth {
public:
    CMixWidth() = default;
    explicit CMixWidth(WORD bits) { Set(bits); }
    CMixWidth(const CMixWidth&) = delete;
    CMixWidth& operator=(const CMixWidth&) = delete;

    WORD Bits() const { return m_bits.load(std::memory_order_relaxed); }
    // 32 or 64 is kept, anything else stores 32.
    void Set(WORD bits) { m_bits.store(bits == 64 ? 64 : 32, std::memory_order_relaxed); }

private:
    std::atomic<WORD> m_bits{32};
};

// The width a part was given: 32 or 64, 32 for a part given none; and its bytes, 4 or 8.
inline WORD MixSampleBits(const CMixWidth* width) { return width ? width->Bits() : WORD(32); }
inline DWORD MixSampleBytes(const CMixWidth* width) { return MixSampleBits(width) / 8; }

// The guard settings, taken when the engine opens: the method (4 noise, 3 alternating, 2 constant
// with flipping sign, others exact zeros) and the level in dB below full scale, clamped to 60..300.
void SetZeroFillSettings(LONG method, LONG db);
LONG ZeroFillMethod();
float ZeroFillAmplitude();  // 10^(-db / 20) in single precision

// bits 64 fills doubles (bytes / 8 of them), anything else floats (bytes / 4).
void FillSilenceBuffer(void* dst, int bytes, int bits);
void FillSilenceFloat(float* dst, int count);
void FillSilenceDouble(double* dst, int count);
// The two 2048-value noise tables, uniform in [-A, A) for the amplitude set now. The first fill
// in noise mode builds them once; later level changes do not rebuild them.
void BuildNoiseTables();
