/*
 * Steps key and time offsets and formats time offsets as text. Tick steps convert the internal
 * offset to display ticks, move there and convert back, in 64 bits with the result clamped to
 * LONG. Big steps past the first beats take their target from the meter map instead.
 */
#include "app/views/strips/controls/TVOffsetSteps.h"

#include <cstdint>

#include "foundation/MathUtil.h"
#include "model/MeterMap.h"

namespace {

constexpr int64_t kInternalPerQuarter = 960;

LONG Saturate(int64_t v) {
    if (v < INT32_MIN) return INT32_MIN;
    if (v > INT32_MAX) return INT32_MAX;
    return static_cast<LONG>(v);
}

int64_t Timebase(const CMeterMap& meters) {
    const LONG tb = meters.GetTimebase();
    // A display tick finer than an internal one would not survive the round trip: at 1920, display
    // tick 1 would become internal 1, which shows as 2. Such timebases, and those not above zero,
    // fall back to 960.
    return tb > 0 && tb <= kInternalPerQuarter ? tb : kInternalPerQuarter;
}

// Display ticks of an internal offset, truncated toward zero as the field shows them.
int64_t Display(int64_t offset, int64_t tb) { return offset * tb / kInternalPerQuarter; }

// The internal offset nearest zero that shows as the display tick count.
int64_t InternalOf(int64_t display, int64_t tb) {
    const int64_t magnitude = display < 0 ? -display : display;
    // Rounds up so that Display, which truncates, gives the count back: at timebase 384 one
    // display tick becomes 1343 / 384 = 3, which shows as 1, where 2 would show as 0.
    const int64_t internal = (magnitude * kInternalPerQuarter + tb - 1) / tb;
    return display < 0 ? -internal : internal;
}

// The offset moved by a number of display ticks: each display tick of the way shows.
int64_t ByDisplayTicks(LONG offset, int64_t ticks, int64_t tb) { return InternalOf(Display(offset, tb) + ticks, tb); }

}  // namespace

LONG StepKeyOffset(LONG offset, BOOL up, BOOL big) {
    const LONG next = offset + (up ? 1 : -1) * (big ? 12 : 1);
    return next > 127 ? 127 : next < -127 ? -127 : next;
}

CString FormatTimeOffset(LONG offset, const CMeterMap& meters) {
    CString text;
    if (offset < kInternalPerQuarter) {
        text.Format(u"%d", static_cast<int>(Display(offset, Timebase(meters))));
        return text;
    }
    LONG measure = 1, beat = 1, tick = 0;
    meters.TicksToMbt(offset, &measure, &beat, &tick);
    text.Format(u"%d:%d:%03d", static_cast<int>(measure - 1), static_cast<int>(beat - 1),
                static_cast<int>(Display(tick, Timebase(meters))));
    return text;
}

LONG StepTimeOffset(LONG offset, BOOL up, BOOL big, const CMeterMap& meters) {
    const int64_t tb = Timebase(meters);
    if (!big) return Saturate(ByDisplayTicks(offset, up ? 1 : -1, tb));
    if (up) {
        const int64_t ten = ByDisplayTicks(offset, 10, tb);
        LONG oneBeat = 0;
        meters.MbtToTicks(&oneBeat, 1, 2, 0);
        if (ten < oneBeat) return Saturate(ten);
        LONG next = offset;
        meters.GetNextBeatTicks(&next, offset);
        return next > offset ? next : Saturate(ten);
    }
    LONG twoBeats = 0;
    meters.MbtToTicks(&twoBeats, 1, 3, 0);
    // Below two beats a step down stays in ticks: in 4/4 at timebase 480, 1000 shows as 500, goes
    // to 490 and is stored as 980.
    if (offset < twoBeats) return Saturate(ByDisplayTicks(offset, -10, tb));
    LONG previous = offset;
    meters.GetPreviousBeatTicks(&previous, offset);
    return previous < offset ? previous : Saturate(ByDisplayTicks(offset, -10, tb));
}
