/*
 * Converts between ticks, 65536ths of a tick and pixels at a given zoom, and snaps times to a
 * grid; the functions keep no state.
 */
#include "app/views/tools/ToolHosts.h"

#include <cstdint>

#include "foundation/MathUtil.h"

namespace tooltime {

constexpr LONG kQuarter = 960;
constexpr LONGLONG kTick = 65536;

LONG TicksToX(LONG ticks, LONG zoom) { return zoom > 0 ? MulDivTrunc(ticks, zoom, kQuarter) : 0; }

LONG XToTicks(LONG x, LONG zoom) { return zoom > 0 ? MulDivTrunc(x, kQuarter, zoom) : 0; }

LONG TimeToX(LONGLONG time, LONG zoom) {
    // Half a tick up, then the fraction dropped (an arithmetic shift: toward minus infinity).
    const LONGLONG ticks = (time + kTick / 2) >> 16;
    const LONG clamped = ticks > INT32_MAX ? INT32_MAX : ticks < INT32_MIN ? INT32_MIN : static_cast<LONG>(ticks);
    return TicksToX(clamped, zoom);
}

LONGLONG XToTime(LONG x, LONG zoom) { return static_cast<LONGLONG>(XToTicks(x, zoom)) * kTick; }

LONGLONG SnapToStep(LONGLONG time, LONG step) {
    if (step <= 1) return time;
    const LONGLONG ticks = (time + kTick / 2) >> 16;
    // Negative ticks are mirrored because integer division truncates toward zero: with step 240,
    // 350 ticks give 240 and -350 give -240, while ties move away from zero, 360 to 480 and -360
    // to -480.
    const LONGLONG q = ticks >= 0 ? (ticks + step / 2) / step : -((-ticks + step / 2) / step);
    return q * step * kTick;
}

}  // namespace tooltime
