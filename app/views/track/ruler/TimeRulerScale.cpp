/*
 * Turns zoom, scroll and drop input into numbers, with no window or drawing involved. SetZoom
 * derives the pixels per fixed unit once, and the conversions between fixed time and pixels all
 * use that stored factor, while the whole-tick conversions work from the zoom itself. The
 * remaining functions keep no state: they take the current values and hand back a new zoom,
 * origin, step or range for the caller to store. Zero, NaN and out-of-range inputs are mostly
 * caught on the way in, because many results later serve as divisors, loop steps or coordinates.
 */
#include "app/views/track/ruler/TimeRulerScale.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "foundation/TimeConvert.h"
#include "model/TempoMap.h"
#include "model/XTime.h"
#include "platform/user/Controls.h"

namespace rulerscale {

namespace {
// 1 / 62,914,560 as a single-precision constant, widened.
const double kUnitFactor = double(1.0f / float(kUnitsPerQuarter));

LONG Clamp16(LONGLONG v) { return LONG(std::clamp<LONGLONG>(v, -32768, 32767)); }
// Saturates before the cast, since converting a double outside the 64-bit range to an integer is
// undefined in C++; NaN fails v == v and gives 0.
LONGLONG Trunc64(double v) {
    if (!(v == v)) return 0;
    if (v >= 9.2e18) return LLONG_MAX;
    if (v <= -9.2e18) return LLONG_MIN;
    return LONGLONG(v);
}
}  // namespace

// Both members must change together. At zoom 10 one quarter note, 62,914,560 units, comes out as
// about 10 pixels.
void Scale::SetZoom(float zoom) {
    m_zoom = zoom;
    m_ppu = double(zoom) * kUnitFactor;
}

LONG Scale::TimeToPixel(LONGLONG t) const { return Clamp16(Trunc64(double(t) * m_ppu)); }
LONG Scale::TimeToPixelRounded(LONGLONG t) const { return Clamp16(Trunc64(double(t) * m_ppu + 0.5)); }
LONGLONG Scale::TimeToPixel64(LONGLONG t) const { return Trunc64(double(t) * m_ppu + (t < 0 ? -0.5 : 0.5)); }
LONGLONG Scale::PixelToTime(LONG x) const { return m_ppu > 0 ? Trunc64(double(x) / m_ppu + 0.5) : 0; }

// The factor is 1/960, so a zoom of 10 puts 480 ticks at 5 pixels. Floor after adding a half
// rounds negative ticks the same way as positive ones.
LONG Scale::TicksToPixel(LONG ticks) const {
    const long double v = (long double)m_zoom * ticks * 0.0010416666666666667L + 0.5L;
    return LONG(std::clamp<long double>(std::floor(v), LONG_MIN, LONG_MAX));
}

LONG Scale::PixelToTicks(LONG x) const {
    if (!(m_zoom > 0)) return 0;
    return LONG(std::clamp(std::floor(double(x) * 960.0 / double(m_zoom) + 0.5), double(LONG_MIN), double(LONG_MAX)));
}

// From zoom 10 a slow step in gives 12.5 and one within 50 ms gives 17.5. A zoom already at its
// limit returns unchanged even with Shift.
float NextZoom(float zoom, bool in, bool shift, DWORD ms) {
    if (in) {
        if (zoom >= kMaxZoom) return zoom;
        if (shift) return kMaxZoom;
        return std::min(kMaxZoom, zoom * (ms <= 50 ? 1.75f : 1.25f));
    }
    if (zoom <= kMinZoom) return zoom;
    if (shift) return kMinZoom;
    return std::max(kMinZoom, zoom * (ms <= 50 ? 0.6f : 0.8f));
}

ScrollStep StepOrigin(UINT code, LONGLONG origin, LONGLONG page, LONGLONG line, LONGLONG target, LONGLONG end) {
    ScrollStep s{false, origin};
    switch (code) {
    case SB_LINELEFT:
        if (origin > 0) s = {true, std::max<LONGLONG>(0, origin - line)};
        break;
    case SB_LINERIGHT: s = {true, origin + line}; break;
    case SB_PAGELEFT:
        // A page wider than what is left to the left goes to 0: origin 300 with page 500 ends at
        // 0.
        if (origin >= page) s = {true, origin - page};
        else if (origin > 0) s = {true, 0};
        break;
    case SB_PAGERIGHT: s = {true, origin + page}; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        if (target != origin) s = {true, target};
        break;
    case SB_LEFT:
        if (origin > 0) s = {true, 0};
        break;
    case SB_RIGHT:
        if (end != origin) s = {true, end};
        break;
    default: break;
    }
    s.origin = std::max<LONGLONG>(0, s.origin);
    return s;
}

float ZoomForRange(LONG width, LONGLONG start, LONGLONG end) {
    if (start == end) return 0.0f;
    const LONG ticks = LONG((end - start) >> 16);
    if (ticks <= 0) return 0.0f;
    const float z = float(double(width) * 960.0 / double(ticks));
    return z >= kMinZoom && z <= kMaxZoom ? z : 0.0f;
}

float ZoomForTickRange(LONG width, LONG start, LONG end) {
    // Widened before the subtraction, so that two far apart LONG values can't overflow.
    const LONGLONG ticks = LONGLONG(end) - start;
    if (ticks <= 0) return 0.0f;
    const double z = double(width) * 960.0 / double(ticks);
    return z >= kMinZoom && z <= kMaxZoom ? float(z) : 0.0f;
}

float SamplesPerPixelAt(const CTempoMap* tempo, ITimeConvert* convert, double pixelsPerUnit, LONGLONG t) {
    if (!tempo || !convert || tempo->GetCount() <= 0 || !(pixelsPerUnit > 0)) return 1.0f;
    const LONG i = tempo->FindEntryAtTicks(RoundedTicks(std::max<LONGLONG>(t, 0)));
    const LONGLONG start = LONGLONG(tempo->GetEntry(i).tick) << 16;
    LONGLONG seg = kUnitsPerQuarter;
    // The stretch starts at the tempo entry, not at t, and is cut at the next entry so that only
    // one tempo is measured. At 120 beats per minute and 48,000 Hz a quarter note is 24,000
    // samples; at zoom 10 that gives about 2,400 per pixel.
    if (i + 1 < tempo->GetCount()) seg = std::min(seg, (LONGLONG(tempo->GetEntry(i + 1).tick) << 16) - start);
    if (seg <= 0) return 1.0f;
    const CXTime from(convert, start);
    const LONGLONG samples = CXTime(convert, start + seg).GetSamples64() - from.GetSamples64();
    return float(double(samples) / (double(seg) * pixelsPerUnit));
}

// At 2,400 samples per pixel the loop divides four times, to 0.24, and raises the step from 100 to
// 1,000,000; the minor step is then 100,000.
SampleSteps SampleScaleSteps(double spp) {
    SampleSteps s;
    s.step = spp <= 0.125 ? 10 : 100;
    // Bounded: the widest zoom gives a few million samples per pixel.
    for (int i = 0; i < 18 && spp > 1.0; ++i) {
        spp *= 0.1;
        s.step *= 10;
    }
    s.minor = s.step >= 10 ? s.step / 10 : 1;
    return s;
}

// Labels get denser as the major step widens: at 417 pixels every second minor step carries one,
// five to a major step.
LONGLONG SampleLabelSpacing(const SampleSteps& s, LONG stepPixels) {
    if (stepPixels < 200) return s.step;
    if (stepPixels < 400) return s.step / 2;
    if (stepPixels < 600) return 2 * s.minor;
    return s.minor;
}

SmpteSteps SmpteScaleSteps(LONGLONG span, LONGLONG base) {
    SmpteSteps s;
    if (span > 30 * base) s = {30 * base, 5 * base};
    else if (span > 20 * base) s = {20 * base, 4 * base};
    else if (span > 10 * base) s = {10 * base, 2 * base};
    else if (span > 5 * base) s = {5 * base, base};
    else if (span > 2 * base) s = {4 * (base / 2), base / 2};
    else s = {base, base / 4};
    // A base below 4 makes base / 4 zero, and callers divide by these steps and advance loops with
    // them.
    s.label = std::max<LONGLONG>(1, s.label);
    s.tick = std::max<LONGLONG>(1, s.tick);
    return s;
}

LONGLONG RoundToSample(ITimeConvert* convert, LONGLONG fixed) {
    if (!convert || convert->GetSampleRate() <= 0) return fixed;
    CXTime time(convert, fixed);
    time.SetSamples(time.GetSamples64());
    return time.GetFixedTicks();
}

// An end dragged past the other pushes it along: 100 .. 400 with the start dropped at 500 becomes
// 500 .. 500. When both ends coincide, the side of the drop picks the end, whatever was passed in.
LoopDrop DropPunchEnd(LONGLONG in, LONGLONG out, int rangeEnd, LONGLONG t) {
    LoopDrop d{in, out, rangeEnd};
    if (in == out) d.rangeEnd = t < in ? 1 : 2;
    if (d.rangeEnd == 1) {
        d.start = t;
        if (t > out) d.end = t;
    } else if (d.rangeEnd == 2) {
        d.end = t;
        if (t < in) d.start = t;
    }
    return d;
}

LoopDrop DropLoopEnd(LONGLONG start, LONGLONG end, int rangeEnd, LONGLONG t) {
    LoopDrop d = DropPunchEnd(start, end, rangeEnd, t);
    // The loop ends just before the time it is dropped on.
    if (d.rangeEnd == 2 && t > start) d.end = t - 1;
    return d;
}

BOOL NarrowToRange(LONGLONG t, LONGLONG rangeStart, LONGLONG rangeEnd, LONGLONG* a, LONGLONG* b) {
    if (!(rangeStart < t && t < rangeEnd && *a <= rangeStart)) return FALSE;
    // A range that already begins here and ends sooner is narrower than the target, so it stays.
    // On FALSE neither a nor b is written.
    if (*a == rangeStart && *b < rangeEnd) return FALSE;
    *a = rangeStart;
    *b = rangeEnd;
    return TRUE;
}

}  // namespace rulerscale
