#include "audio/files/refs/PeakScan.h"

#include <cstdint>
#include <cstring>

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

}  // namespace

LONG PeakCellBytes(const PeakScanState& s) {
    if (s.floatingPoint) return s.channels == 2 ? 16 : 8;
    if (s.channels == 2) return 8;
    return (s.wideMono || s.sampleBytes != 2) ? 8 : 4;
}

void InitPeakScan(PeakScanState* s) {
    if (!s || !s->cursor) return;
    BYTE* cell = static_cast<BYTE*>(s->cursor);
    if (s->floatingPoint) {
        const float lo = kPeakFloatLargest, hi = -kPeakFloatLargest;
        if (s->channels == 2) {
            const float v[4] = {lo, lo, hi, hi};
            std::memcpy(cell, v, sizeof v);
        } else {
            const float v[2] = {lo, hi};
            std::memcpy(cell, v, sizeof v);
        }
    } else if (s->channels == 2) {
        const int16_t v[4] = {0x7FFF, 0x7FFF, -0x8000, -0x8000};
        std::memcpy(cell, v, sizeof v);
    } else if (PeakCellBytes(*s) == 8) {
        const int32_t v[2] = {0x7FFFFFFF, -0x7FFFFFFF - 1};
        std::memcpy(cell, v, sizeof v);
    } else {
        const int16_t v[2] = {0x7FFF, -0x8000};
        std::memcpy(cell, v, sizeof v);
    }
}

HRESULT RunPeakKernel(PeakScanState* s) {
    if (!s || !s->cursor || !s->source) return E_INVALIDARG;
    if (!PeakLayoutKnown(*s)) return E_INVALIDARG;
    if (s->blockFrames <= 0) return S_OK;
    const LONG cellBytes = PeakCellBytes(*s);
    BYTE* cursor = static_cast<BYTE*>(s->cursor);
    const int64_t completed = CompletedPeaks(s->countdown[0], s->blockFrames, s->peakCount, s->total);
    if (!s->cellLimit) {
        void* out = nullptr;
        RunKernelOn(*s, s->source, s->blockFrames, cursor, s->countdown, &out);
        s->cursor = out;
        return S_OK;
    }
    const BYTE* limit = static_cast<const BYTE*>(s->cellLimit);
    if (cursor >= limit) return E_BOUNDS;
    const int64_t room = (limit - cursor) / cellBytes;  // cells from the cursor to the limit
    if (completed < room) {
        void* out = nullptr;
        RunKernelOn(*s, s->source, s->blockFrames, cursor, s->countdown, &out);
        s->cursor = out;
        return S_OK;
    }
    // The block ends the last cell the limit allows: only when that peak ends on the block's
    // last frame, which a scan of T frames into P cells always does.
    if (completed > room || CompletedPeaks(s->countdown[0], s->blockFrames - 1, s->peakCount, s->total) >= room)
        return E_BOUNDS;
    const int frameBytes = s->sampleBytes * s->channels;
    void* out = cursor;
    if (s->blockFrames > 1) RunKernelOn(*s, s->source, s->blockFrames - 1, cursor, s->countdown, &out);
    // The last frame into a scratch pair, so the fresh cell after it lands outside the caller's.
    BYTE scratch[32] = {};
    std::memcpy(scratch, out, size_t(cellBytes));
    void* scratchOut = nullptr;
    RunKernelOn(*s, static_cast<const BYTE*>(s->source) + int64_t(s->blockFrames - 1) * frameBytes, 1, scratch,
                s->countdown, &scratchOut);
    std::memcpy(out, scratch, size_t(cellBytes));
    s->cursor = static_cast<BYTE*>(out) + cellBytes;
    return S_OK;
}
