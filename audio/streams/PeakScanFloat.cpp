/*
 * Reduces float audio to minimum and maximum pairs, one channel per pass. Between calls the
 * unfinished pair stays in the destination buffer and the countdown in the request, so a waveform
 * can be scanned in pieces of any length. The request's destination moves on to the unfinished
 * pair, while its source is left for the caller to advance.
 */
#include "audio/streams/PeakScanFloat.h"

#include <cstdint>
#include <cstring>

namespace {

const float kFloatLargest = 3.4028235e38f;

inline float LoadFloat(const BYTE* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void StoreFloat(BYTE* p, float v) { std::memcpy(p, &v, 4); }

inline LONG ClampCountdown(int64_t v) {
    if (v > 2147483647) return 2147483647;
    if (v < -2147483647 - 1) return -2147483647 - 1;
    return LONG(v);
}

// One channel read every stride bytes; its minimum at minOffset and maximum at maxOffset of each
// pairBytes-long pair. Running values live in locals and the pair, never in shared state.
BYTE* ScanFloatChannel(const BYTE* src, LONG frames, int stride, BYTE* dst, int pairBytes, int minOffset,
                       int maxOffset, LONG period, LONG step, LONG* countdown) {
    // The scan resumes from the pair already stored, so the caller must set up the very first one,
    // normally with the restart values.
    float lo = LoadFloat(dst + minOffset);
    float hi = LoadFloat(dst + maxOffset);
    int64_t left = *countdown;
    for (LONG i = 0; i < frames; ++i, src += stride) {
        const float v = LoadFloat(src);
        if (v > hi) hi = v;
        if (v < lo) lo = v;
        left -= step;
        // Adding the period keeps the remainder: with period 100, step 30 and a countdown of 100,
        // the first pair ends after 4 frames at -20, and the next starts at 80 and ends after 3.
        if (left <= 0) {
            StoreFloat(dst + minOffset, lo);
            StoreFloat(dst + maxOffset, hi);
            dst += pairBytes;
            lo = kFloatLargest;
            hi = -kFloatLargest;
            left += period;
        }
    }
    // Saves the unfinished pair for the next call. If the last frame completed one, this writes
    // the restart values into the following pair.
    StoreFloat(dst + minOffset, lo);
    StoreFloat(dst + maxOffset, hi);
    *countdown = ClampCountdown(left);
    return dst;
}

bool FloatRequestUsable(const PeakRequest* r) {
    return r && r->source && r->destination && r->sampleCount > 0 && r->bytesPerSample == 4;
}

}  // namespace

void ScanPeaksMono(PeakRequest* r) {
    if (!FloatRequestUsable(r)) return;
    r->destination = ScanFloatChannel(static_cast<const BYTE*>(r->source), r->sampleCount, 4,
                                      static_cast<BYTE*>(r->destination), 8, 0, 4, r->blockLength, r->step,
                                      &r->countdown[0]);
}

void ScanPeaksStereo(PeakRequest* r) {
    if (!FloatRequestUsable(r)) return;
    const BYTE* src = static_cast<const BYTE*>(r->source);
    BYTE* start = static_cast<BYTE*>(r->destination);
    // Both passes start at the same pair and fill different offsets. The two countdowns must agree
    // for the channels to stay in the same pairs.
    ScanFloatChannel(src, r->sampleCount, 8, start, 16, 0, 8, r->blockLength, r->step, &r->countdown[0]);
    r->destination = ScanFloatChannel(src + 4, r->sampleCount, 8, start, 16, 4, 12, r->blockLength, r->step,
                                      &r->countdown[1]);
}
