/*
 * Stretches or shrinks interleaved audio in place from n frames to n + extra, so the buffer must
 * have room for the longer of the two. The typed entry points share one template, which uses
 * four-point interpolation for stereo scrubbing that lengthens the buffer and linear interpolation
 * otherwise. Only the four-point path keeps history, by slot and sample type, so that successive
 * buffers join up.
 */
#include "audio/streams/SampleStretch.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace {

constexpr LONG kStretchSlots = 128;
// The four-point path computes into stack scratch of this many frames (more than any engine
// buffer); a longer output is stretched linearly.
constexpr LONG kScrubScratchFrames = 8192;

template <class T>
T StretchSample(double v) {
    if constexpr (std::is_integral_v<T>) return T(std::trunc(v));
    else return T(v);
}

// Process-wide history: [channel][slot][y0..y3]; never cleared.
template <class T>
T (&StretchHistory())[2][kStretchSlots][4] {
    // Each sample type has its own array. Nothing here locks it, so a slot serves one stereo
    // stream at a time.
    static T history[2][kStretchSlots][4] = {};
    return history;
}

// Linear, in place: growing runs from the last output frame down, shrinking from the first up,
// so no input frame is overwritten before it is read.
template <class T>
void StretchLinear(T* x, LONG channels, LONG n, LONG total) {
    const double step = double(n) / double(total);
    auto frame = [&](LONG i) {
        const double p = double(i) * step;
        const LONG k = LONG(p);
        const double t = p - double(k);
        T* out = x + size_t(i) * size_t(channels);
        // Going from 4 frames to 8, output 5 lies at 2.5, halfway between inputs 2 and 3, while
        // output 7 lies at 3.5 and repeats the last frame. When growing, output 0 may see a
        // neighbour already rewritten, but its weight t is 0.
        if (k + 1 < n) {
            const T* a = x + size_t(k) * size_t(channels);
            const T* b = a + channels;
            for (LONG c = 0; c < channels; ++c)
                out[c] = StretchSample<T>(double(a[c]) + (double(b[c]) - double(a[c])) * t);
        } else if (out != x + size_t(n - 1) * size_t(channels)) {
            std::memmove(out, x + size_t(n - 1) * size_t(channels), sizeof(T) * size_t(channels));
        }
    };
    if (n < total)
        for (LONG i = total - 1; i >= 0; --i) frame(i);
    else
        for (LONG i = 0; i < total; ++i) frame(i);
}

template <class T>
void ScrubStereo(LONG slot, T* x, LONG n, LONG total) {
    auto& h = StretchHistory<T>();
    if (slot < 0 || slot >= kStretchSlots) slot = 0;
    const double step = double(n) / double(total);
    // The caller must keep total within kScrubScratchFrames. Output is collected here because
    // writing forward into x would overwrite input not yet read.
    T scratch[2 * kScrubScratchFrames];
    LONG last = -1;
    for (LONG i = 0; i < total; ++i) {
        const double p = double(i) * step;
        const LONG k = LONG(p);
        const double t = p - double(k);
        // Since the step is below 1, k rises by at most one per output frame, so every input frame
        // enters the history exactly once. Starting last at -1 lets frame 0 in.
        if (k != last) {
            for (int c = 0; c < 2; ++c) {
                T* y = h[c][slot];
                y[0] = y[1];
                y[1] = y[2];
                y[2] = y[3];
                y[3] = x[size_t(k) * 2 + size_t(c)];
            }
            last = k;
        }
        for (int c = 0; c < 2; ++c) {
            const T* y = h[c][slot];
            const double y0 = y[0], y1 = y[1], y2 = y[2], y3 = y[3];
            // The curve runs from y1 at t = 0 to y2 at t = 1, so the output trails the newest
            // input by two frames. For 0, 10, 10, 0 and t = 0.5 it gives 12.5.
            scratch[size_t(i) * 2 + size_t(c)] =
                StretchSample<T>(y1 + t * ((y2 - y1) + 0.5 * (1.0 - t) * (y1 - y0 + y2 - y3)));
        }
    }
    std::memcpy(x, scratch, sizeof(T) * 2 * size_t(total));
}

template <class T>
LONG Stretch(LONG slot, LONG channels, T* x, LONG n, LONG extra, BOOL scrubbing) {
    const LONG total = n + extra;
    // With extra 0 neither the buffer nor the history changes.
    if (!x || channels < 1 || n < 1 || total < 1 || extra == 0) return 0;
    if (channels == 2 && scrubbing && double(n) / double(total) < 1.0 && total <= kScrubScratchFrames)
        ScrubStereo(slot, x, n, total);
    else
        StretchLinear(x, channels, n, total);
    return 0;
}

}  // namespace

LONG StretchBuffer16(LONG slot, LONG channels, int16_t* buffer, LONG n, LONG extra, BOOL scrubbing) {
    return Stretch(slot, channels, buffer, n, extra, scrubbing);
}

// Packed input comes back as 32-bit integers with the sample in the upper 24 bits, even when extra
// is 0, so the buffer needs 4 bytes per input sample. Unpacked input keeps its scale.
LONG StretchBuffer24(LONG slot, LONG channels, int32_t* buffer, LONG n, LONG extra, BOOL unpacked, BOOL scrubbing) {
    if (!buffer || channels < 1 || n < 1) return 0;
    const size_t values = size_t(n) * size_t(channels);
    if (!unpacked) {
        // From the last sample down: 3-byte samples widen to 4 without overwriting unread ones.
        const BYTE* packed = reinterpret_cast<const BYTE*>(buffer);
        for (size_t i = values; i-- > 0;) {
            const BYTE* b = packed + i * 3;
            const uint32_t u = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16;
            // Shifting up and back extends the sign: bytes 00 00 80 become -8388608.
            buffer[i] = int32_t(u << 8) >> 8;
        }
    }
    Stretch(slot, channels, buffer, n, extra, scrubbing);
    if (!unpacked) {
        // A negative total counts as 0, as the conversion to size_t would otherwise make it huge.
        const LONG total = n + extra > 0 ? n + extra : 0;
        for (size_t i = 0; i < size_t(total) * size_t(channels); ++i)
            buffer[i] = int32_t(uint32_t(buffer[i]) << 8);
    }
    return 0;
}

LONG StretchBufferFloat(LONG slot, LONG channels, float* buffer, LONG n, LONG extra, BOOL scrubbing) {
    return Stretch(slot, channels, buffer, n, extra, scrubbing);
}

LONG StretchBufferDouble(LONG slot, LONG channels, double* buffer, LONG n, LONG extra, BOOL scrubbing) {
    return Stretch(slot, channels, buffer, n, extra, scrubbing);
}
