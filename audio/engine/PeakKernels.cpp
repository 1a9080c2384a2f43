#include "audio/engine/PeakKernels.h"

#include <cstdint>
#include <cstring>

namespace {

const int32_t kResetMin = 2147483647;
const int32_t kResetMax = -2147483647 - 1;

inline int32_t Load16(const BYTE* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return int32_t(uint32_t(uint16_t(v)) << 16);
}

inline int32_t Load24(const BYTE* p) { return int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24); }

inline int32_t Load32(const BYTE* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline int32_t Get16(const BYTE* p) { return Load16(p); }

inline void Put16(BYTE* p, int32_t v) {
    int16_t h = int16_t(v >> 16);
    std::memcpy(p, &h, 2);
}

inline int32_t Get32(const BYTE* p) { return Load32(p); }
inline void Put32(BYTE* p, int32_t v) { std::memcpy(p, &v, 4); }

inline LONG Clamp(int64_t v) {
    if (v > 2147483647) return 2147483647;
    if (v < -2147483647 - 1) return -2147483647 - 1;
    return LONG(v);
}

// One channel: frames read every stride bytes from src; the pair's minimum at min offset and its
// maximum at max offset inside each pairBytes-long output pair, values of valueBytes (2 or 4).
template <int32_t (*Load)(const BYTE*)>
BYTE* Scan(const BYTE* src, int frames, int stride, BYTE* dst, int pairBytes, int valueBytes, int minOffset,
           int maxOffset, LONG block, LONG step, LONG* countdown) {
    int32_t lo, hi;
    if (valueBytes == 2) {
        lo = Get16(dst + minOffset);
        hi = Get16(dst + maxOffset);
    } else {
        lo = Get32(dst + minOffset);
        hi = Get32(dst + maxOffset);
    }
    int64_t left = *countdown;
    for (int i = 0; i < frames; ++i, src += stride) {
        int32_t v = Load(src);
        if (v > hi) hi = v;
        if (v < lo) lo = v;
        left -= step;
        if (left <= 0) {
            if (valueBytes == 2) {
                Put16(dst + minOffset, lo);
                Put16(dst + maxOffset, hi);
            } else {
                Put32(dst + minOffset, lo);
                Put32(dst + maxOffset, hi);
            }
            dst += pairBytes;
            lo = kResetMin;
            hi = kResetMax;
            left += block;
        }
    }
    if (valueBytes == 2) {
        Put16(dst + minOffset, lo);
        Put16(dst + maxOffset, hi);
    } else {
        Put32(dst + minOffset, lo);
        Put32(dst + maxOffset, hi);
    }
    *countdown = Clamp(left);
    return dst;
}

BYTE* ScanAny(int width, const BYTE* src, int frames, int stride, BYTE* dst, int pairBytes, int valueBytes,
              int minOffset, int maxOffset, LONG block, LONG step, LONG* countdown) {
    switch (width) {
    case 2: return Scan<Load16>(src, frames, stride, dst, pairBytes, valueBytes, minOffset, maxOffset, block, step, countdown);
    case 3: return Scan<Load24>(src, frames, stride, dst, pairBytes, valueBytes, minOffset, maxOffset, block, step, countdown);
    default: return Scan<Load32>(src, frames, stride, dst, pairBytes, valueBytes, minOffset, maxOffset, block, step, countdown);
    }
}

bool Usable(const PeakRequest* r) {
    return r && r->source && r->destination && r->sampleCount > 0 &&
           (r->bytesPerSample == 2 || r->bytesPerSample == 3 || r->bytesPerSample == 4);
}

}  // namespace

void BuildPeaksMono(PeakRequest* r) {
    if (!Usable(r)) return;
    int width = r->bytesPerSample;
    int valueBytes = (r->wideOutput || width != 2) ? 4 : 2;
    BYTE* dst = static_cast<BYTE*>(r->destination);
    dst = ScanAny(width, static_cast<const BYTE*>(r->source), r->sampleCount, width, dst, 2 * valueBytes, valueBytes, 0,
                  valueBytes, r->blockLength, r->step, &r->countdown[0]);
    r->destination = dst;
}

void BuildPeaksStereo(PeakRequest* r) {
    if (!Usable(r)) return;
    int width = r->bytesPerSample;
    const BYTE* src = static_cast<const BYTE*>(r->source);
    BYTE* start = static_cast<BYTE*>(r->destination);
    ScanAny(width, src, r->sampleCount, 2 * width, start, 8, 2, 0, 4, r->blockLength, r->step, &r->countdown[0]);
    r->destination = ScanAny(width, src + width, r->sampleCount, 2 * width, start, 8, 2, 2, 6, r->blockLength, r->step,
                             &r->countdown[1]);
}
