#include "audio/files/refs/PeakScan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "audio/engine/PeakKernels.h"
#include "audio/streams/PeakScanFloat.h"

namespace {

const float kPeakFloatLargest = 3.4028235e38f;

bool PeakLayoutKnown(const PeakScanState& s) {
    if (s.channels != 1 && s.channels != 2) return false;
    if (s.floatingPoint) return s.sampleBytes == 4;
    return s.sampleBytes == 2 || s.sampleBytes == 3 || s.sampleBytes == 4;
}

void RunKernelOn(const PeakScanState& s, const void* source, LONG frames, void* cursor, LONG countdown[2],
                 void** cursorOut) {
    PeakRequest r{};
    r.blockLength = s.total;
    r.source = source;
    r.sampleCount = frames;
    r.destination = cursor;
    r.step = s.peakCount;
    r.countdown[0] = countdown[0];
    r.countdown[1] = countdown[1];
    r.bytesPerSample = s.sampleBytes;
    r.wideOutput = s.wideMono;
    if (s.floatingPoint) {
        if (s.channels == 1)
            ScanPeaksMono(&r);
        else
            ScanPeaksStereo(&r);
    } else if (s.channels == 1) {
        BuildPeaksMono(&r);
    } else {
        BuildPeaksStereo(&r);
    }
    countdown[0] = r.countdown[0];
    countdown[1] = r.countdown[1];
    *cursorOut = r.destination;
}

// Peaks the countdown completes over frames (both channels advance alike). A frame completes at
// most one peak.
int64_t CompletedPeaks(int64_t countdown, int64_t frames, int64_t step, int64_t period) {
    if (frames <= 0) return 0;
    if (step <= 0) return countdown <= 0 ? frames : 0;
    if (step > period) {
        // The countdown never recovers: every frame from the first completion on completes one.
        const int64_t first = countdown <= 0 ? 0 : (countdown + step - 1) / step - 1;
        return first < frames ? frames - first : 0;
    }
    const int64_t drop = frames * step;
    if (drop < countdown) return 0;
    return (drop - countdown) / period + 1;
}

// Runs of frames that end no peak need only the running minimum and maximum: they are folded
// into the current cell here, and the frames that end peaks go through the kernels.
inline int32_t RunLoad16(const BYTE* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline int32_t RunLoad24(const BYTE* p) { return int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24); }
inline int32_t RunLoad32(const BYTE* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// 16-bit samples, every channel's values in the cell as 16-bit (the stereo cells and the narrow
// mono cells): folds the frames into the cell's (minima, maxima) with eight samples at a time,
// the running values kept in registers.
template <int Channels>
void FoldCell16(const BYTE* src, LONG frames, BYTE* cell) {
    int16_t v[2 * Channels];
    std::memcpy(v, cell, sizeof v);
    const LONG samples = frames * Channels;
    LONG i = 0;
#if defined(__SSE2__)
    if (samples >= 16) {
        // Lane k holds channel k % Channels: the cell's values repeated over the register.
        __m128i vlo, vhi;
        if (Channels == 2) {
            int32_t lo32, hi32;
            std::memcpy(&lo32, v, 4);
            std::memcpy(&hi32, v + 2, 4);
            vlo = _mm_set1_epi32(lo32);
            vhi = _mm_set1_epi32(hi32);
        } else {
            vlo = _mm_set1_epi16(v[0]);
            vhi = _mm_set1_epi16(v[1]);
        }
        const BYTE* p = src;
        for (; i + 16 <= samples; i += 16, p += 32) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
            vlo = _mm_min_epi16(vlo, _mm_min_epi16(a, b));
            vhi = _mm_max_epi16(vhi, _mm_max_epi16(a, b));
        }
        for (; i + 8 <= samples; i += 8, p += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            vlo = _mm_min_epi16(vlo, a);
            vhi = _mm_max_epi16(vhi, a);
        }
        // Fold the lanes of each channel together.
        vlo = _mm_min_epi16(vlo, _mm_shuffle_epi32(vlo, _MM_SHUFFLE(1, 0, 3, 2)));
        vhi = _mm_max_epi16(vhi, _mm_shuffle_epi32(vhi, _MM_SHUFFLE(1, 0, 3, 2)));
        vlo = _mm_min_epi16(vlo, _mm_shuffle_epi32(vlo, _MM_SHUFFLE(2, 3, 0, 1)));
        vhi = _mm_max_epi16(vhi, _mm_shuffle_epi32(vhi, _MM_SHUFFLE(2, 3, 0, 1)));
        if (Channels == 1) {
            vlo = _mm_min_epi16(vlo, _mm_shufflelo_epi16(vlo, _MM_SHUFFLE(2, 3, 0, 1)));
            vhi = _mm_max_epi16(vhi, _mm_shufflelo_epi16(vhi, _MM_SHUFFLE(2, 3, 0, 1)));
        }
        const int32_t lo32 = _mm_cvtsi128_si32(vlo), hi32 = _mm_cvtsi128_si32(vhi);
        std::memcpy(v, &lo32, 2 * Channels);
        std::memcpy(v + Channels, &hi32, 2 * Channels);
    }
#endif
    for (; i < samples; i += Channels)
        for (int c = 0; c < Channels; ++c) {
            const int16_t x = int16_t(RunLoad16(src + 2 * (i + c)));
            v[c] = std::min(v[c], x);
            v[Channels + c] = std::max(v[Channels + c], x);
        }
    std::memcpy(cell, v, sizeof v);
}

template <int32_t (*Load)(const BYTE*), int Width>
void FoldRunWide(const BYTE* src, LONG frames, int channels, int32_t* lo, int32_t* hi) {
    for (LONG f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
            const int32_t v = Load(src + (int64_t(f) * channels + c) * Width) * (Width == 2 ? 65536 : 1);
            lo[c] = std::min(lo[c], v);
            hi[c] = std::max(hi[c], v);
        }
}

void FoldRunFloat(const BYTE* src, LONG frames, int channels, float* lo, float* hi) {
    for (LONG f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
            float v;
            std::memcpy(&v, src + (int64_t(f) * channels + c) * 4, 4);
            if (v > hi[c]) hi[c] = v;
            if (v < lo[c]) lo[c] = v;
        }
}

// Folds frames into the cell at the cursor, which holds the running values: (minima, maxima).
void FoldRun(const PeakScanState& s, const BYTE* src, LONG frames, BYTE* cell) {
    const int ch = s.channels;
    if (s.floatingPoint) {
        float v[4];
        std::memcpy(v, cell, size_t(8 * ch));
        FoldRunFloat(src, frames, ch, v, v + ch);
        std::memcpy(cell, v, size_t(8 * ch));
        return;
    }
    if (PeakCellBytes(s) == 8 && ch == 1) {
        int32_t v[2];
        std::memcpy(v, cell, 8);
        if (s.sampleBytes == 2)
            FoldRunWide<RunLoad16, 2>(src, frames, 1, v, v + 1);
        else if (s.sampleBytes == 3)
            FoldRunWide<RunLoad24, 3>(src, frames, 1, v, v + 1);
        else
            FoldRunWide<RunLoad32, 4>(src, frames, 1, v, v + 1);
        std::memcpy(cell, v, 8);
        return;
    }
    // 16-bit values in the cell: the top halves of the left-justified samples.
    if (s.sampleBytes == 2) {
        if (ch == 2)
            FoldCell16<2>(src, frames, cell);
        else
            FoldCell16<1>(src, frames, cell);
        return;
    }
    // 24- and 32-bit samples.
    int16_t v[4];
    std::memcpy(v, cell, size_t(4 * ch));
    {
        int32_t lo[2], hi[2];
        for (int c = 0; c < ch; ++c) {
            lo[c] = int32_t(uint32_t(uint16_t(v[c])) << 16);
            hi[c] = int32_t(uint32_t(uint16_t(v[ch + c])) << 16);
        }
        if (s.sampleBytes == 3)
            FoldRunWide<RunLoad24, 3>(src, frames, ch, lo, hi);
        else
            FoldRunWide<RunLoad32, 4>(src, frames, ch, lo, hi);
        for (int c = 0; c < ch; ++c) {
            v[c] = int16_t(lo[c] >> 16);
            v[ch + c] = int16_t(hi[c] >> 16);
        }
    }
    std::memcpy(cell, v, size_t(4 * ch));
}

}  // namespace

bool IsPeakLayoutKnown(const PeakScanState& s) { return PeakLayoutKnown(s); }

LONG PeakCellBytes(const PeakScanState& s) {
    if (s.floatingPoint) return s.channels == 2 ? 16 : 8;
    if (s.channels == 2) return 8;
    return (s.wideMono || s.sampleBytes != 2) ? 8 : 4;
}

namespace {

// The running values a cell starts with: the largest minimum and the smallest maximum.
void InitCellAt(const PeakScanState& s, BYTE* cell) {
    if (s.floatingPoint) {
        const float lo = kPeakFloatLargest, hi = -kPeakFloatLargest;
        if (s.channels == 2) {
            const float v[4] = {lo, lo, hi, hi};
            std::memcpy(cell, v, sizeof v);
        } else {
            const float v[2] = {lo, hi};
            std::memcpy(cell, v, sizeof v);
        }
    } else if (s.channels == 2) {
        const int16_t v[4] = {0x7FFF, 0x7FFF, -0x8000, -0x8000};
        std::memcpy(cell, v, sizeof v);
    } else if (PeakCellBytes(s) == 8) {
        const int32_t v[2] = {0x7FFFFFFF, -0x7FFFFFFF - 1};
        std::memcpy(cell, v, sizeof v);
    } else {
        const int16_t v[2] = {0x7FFF, -0x8000};
        std::memcpy(cell, v, sizeof v);
    }
}

}  // namespace

void InitPeakScan(PeakScanState* s) {
    if (!s || !s->cursor) return;
    InitCellAt(*s, static_cast<BYTE*>(s->cursor));
}

namespace {

// Scans frames [0, frames) of the block at src, knowing every peak they end fits below the limit.
// lastOnLimit: the block's last frame ends the last cell the limit allows.
void ScanFitting(PeakScanState* s, const BYTE* src, LONG frames, bool lastOnLimit) {
    const LONG cellBytes = PeakCellBytes(*s);
    const int frameBytes = s->sampleBytes * s->channels;
    BYTE* cursor = static_cast<BYTE*>(s->cursor);
    LONG done = 0;
    const bool runs = s->peakCount > 0 && s->peakCount <= s->total;
    while (done < frames) {
        LONG take = frames - done;
        if (runs && (s->channels == 1 || s->countdown[0] == s->countdown[1])) {
            // Frames that end no peak: countdown - f x step stays above 0.
            const int64_t quiet = s->countdown[0] > 0 ? (int64_t(s->countdown[0]) - 1) / s->peakCount : 0;
            // A whole integer peak here: the frames through the one that ends it are folded into
            // the cell, which is then done, and the next cell starts as the kernels start it.
            // (The countdown then lies in (T - P, T], so that frame ends exactly one peak.)
            const int64_t whole = quiet + 1;
            if (!s->floatingPoint && (whole < take || (whole == take && !lastOnLimit))) {
                FoldRun(*s, src + int64_t(done) * frameBytes, LONG(whole), cursor);
                cursor += cellBytes;
                InitCellAt(*s, cursor);
                s->countdown[0] = s->countdown[1] =
                    LONG(int64_t(s->countdown[0]) - whole * s->peakCount + s->total);
                done += LONG(whole);
                continue;
            }
            const LONG fold = LONG(std::min<int64_t>(quiet, take));
            if (fold > 0) {
                FoldRun(*s, src + int64_t(done) * frameBytes, fold, cursor);
                s->countdown[0] = s->countdown[1] = LONG(s->countdown[0] - int64_t(fold) * s->peakCount);
                done += fold;
                continue;
            }
            take = 1;
        }
        const bool last = lastOnLimit && done + take == frames;
        const BYTE* at = src + int64_t(done) * frameBytes;
        void* out = cursor;
        if (!last) {
            RunKernelOn(*s, at, take, cursor, s->countdown, &out);
            cursor = static_cast<BYTE*>(out);
        } else {
            if (take > 1) {
                RunKernelOn(*s, at, take - 1, cursor, s->countdown, &out);
                cursor = static_cast<BYTE*>(out);
            }
            // The last frame into a scratch pair, so the fresh cell after it lands outside.
            BYTE scratch[32] = {};
            std::memcpy(scratch, cursor, size_t(cellBytes));
            void* scratchOut = nullptr;
            RunKernelOn(*s, at + int64_t(take - 1) * frameBytes, 1, scratch, s->countdown, &scratchOut);
            std::memcpy(cursor, scratch, size_t(cellBytes));
            cursor += cellBytes;
        }
        done += take;
    }
    s->cursor = cursor;
}

}  // namespace

HRESULT RunPeakKernel(PeakScanState* s) {
    if (!s || !s->cursor || !s->source) return E_INVALIDARG;
    if (!PeakLayoutKnown(*s)) return E_INVALIDARG;
    if (s->blockFrames <= 0) return S_OK;
    const LONG cellBytes = PeakCellBytes(*s);
    const BYTE* src = static_cast<const BYTE*>(s->source);
    if (!s->cellLimit) {
        ScanFitting(s, src, s->blockFrames, false);
        return S_OK;
    }
    const BYTE* cursor = static_cast<const BYTE*>(s->cursor);
    const BYTE* limit = static_cast<const BYTE*>(s->cellLimit);
    if (cursor >= limit) return E_BOUNDS;
    const int64_t room = (limit - cursor) / cellBytes;  // cells from the cursor to the limit
    const int64_t completed = CompletedPeaks(s->countdown[0], s->blockFrames, s->peakCount, s->total);
    if (completed < room) {
        ScanFitting(s, src, s->blockFrames, false);
        return S_OK;
    }
    // The block ends the last cell the limit allows: only when that peak ends on the block's
    // last frame, which a scan of T frames into P cells always does.
    if (completed > room || CompletedPeaks(s->countdown[0], s->blockFrames - 1, s->peakCount, s->total) >= room)
        return E_BOUNDS;
    ScanFitting(s, src, s->blockFrames, true);
    return S_OK;
}
