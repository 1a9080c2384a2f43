// The time ruler's scale apart from any window: the zoom in pixels per quarter note, the
// conversions between fixed ticks (ticks x 65536) and pixels every pane of the ruler's column
// draws with, the zoom steps and the origin a scroll code moves to. None of it allocates.
#pragma once

#include "platform/win/Types.h"

class CTempoMap;
struct ITimeConvert;

namespace rulerscale {

inline constexpr LONGLONG kUnitsPerQuarter = 62914560;  // 960 ticks x 65536
inline constexpr float kMinZoom = 0.25f, kMaxZoom = 3200000.0f;

class Scale {
public:
    Scale() { SetZoom(10.0f); }
    float GetZoom() const { return m_zoom; }
    double GetPixelsPerUnit() const { return m_ppu; }
    // Stored as given: callers keep it inside kMinZoom .. kMaxZoom.
    void SetZoom(float zoom);

    // Truncated toward zero and held inside the 16-bit range.
    LONG TimeToPixel(LONGLONG t) const;
    LONG TimeToPixelRounded(LONGLONG t) const;
    // Rounded half away from zero, not held.
    LONGLONG TimeToPixel64(LONGLONG t) const;
    LONGLONG PixelToTime(LONG x) const;
    LONG TicksToPixel(LONG ticks) const;
    LONG PixelToTicks(LONG x) const;

private:
    float m_zoom = 10.0f;
    double m_ppu = 0.0;
};

// Fixed ticks to whole ticks, half a tick rounding up.
inline LONG RoundedTicks(LONGLONG t) { return LONG((t >> 16) + ((t >> 15) & 1)); }

// A fixed time moved to the nearest sample boundary at the converter's rate (half a sample away
// from zero, counted in 64 bits); unchanged without a converter or rate.
LONGLONG RoundToSample(ITimeConvert* convert, LONGLONG fixed);

// A zoom command's next zoom: in by 1.75 (out by 0.6) when it follows the previous one within
// 50 ms, else by 1.25 (0.8); Shift goes to the limit. The result stays inside the limits.
float NextZoom(float zoom, bool in, bool shift, DWORD msSincePrevious);

// The origin a horizontal scroll code moves to from origin (never below 0) and whether the code
// moves it at all. page and line are spans of fixed ticks; target is a thumb's time already moved
// to a sample boundary; end the project's end.
struct ScrollStep {
    bool changed = false;
    LONGLONG origin = 0;
};
ScrollStep StepOrigin(UINT code, LONGLONG origin, LONGLONG page, LONGLONG line, LONGLONG target, LONGLONG end);

// The zoom that fits a span of fixed ticks into width pixels, 0 when none inside the limits does.
float ZoomForRange(LONG width, LONGLONG start, LONGLONG end);
// The same on whole ticks, the limits tested on the double-precision zoom.
float ZoomForTickRange(LONG width, LONG start, LONG end);

// The audio samples one pixel spans at t: over the tempo in effect there, one quarter note (or up
// to the next tempo change when that comes sooner) measured at the pixels per fixed unit. 1 without
// a tempo map or converter.
float SamplesPerPixelAt(const CTempoMap* tempo, ITimeConvert* convert, double pixelsPerUnit, LONGLONG t);

// The sample scale's steps at spp samples per pixel: the major step (a power of ten, at least
// 10) and the minor one (a tenth of it, at least 1).
struct SampleSteps {
    LONGLONG step = 10, minor = 1;
};
SampleSteps SampleScaleSteps(double samplesPerPixel);
// Which sample counts carry a label, by how wide one major step is on screen.
LONGLONG SampleLabelSpacing(const SampleSteps& s, LONG stepPixels);

// The time-code scale's label and tick steps, in samples, for labels that cover at least span
// samples; base is one hour, minute, second or frame of samples.
struct SmpteSteps {
    LONGLONG label = 1, tick = 1;
};
SmpteSteps SmpteScaleSteps(LONGLONG span, LONGLONG base);

// A dragged loop end dropped at t (fixed ticks): which end moves when both lie together (1 the
// start, 2 the end), and the loop that results. The end is kept one unit before a later drop.
struct LoopDrop {
    LONGLONG start = 0, end = 0;
    int rangeEnd = 0;
};
LoopDrop DropLoopEnd(LONGLONG start, LONGLONG end, int rangeEnd, LONGLONG t);
// The punch range's end dropped at t: as the loop's, but a dropped out time is t itself.
LoopDrop DropPunchEnd(LONGLONG in, LONGLONG out, int rangeEnd, LONGLONG t);

// A click at t inside rangeStart .. rangeEnd (both ends excluded) takes the range a .. b over to
// that range when a lies at or before its start; TRUE when it did.
BOOL NarrowToRange(LONGLONG t, LONGLONG rangeStart, LONGLONG rangeEnd, LONGLONG* a, LONGLONG* b);

}  // namespace rulerscale
