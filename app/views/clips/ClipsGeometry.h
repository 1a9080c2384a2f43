// The clip pane's arithmetic, apart from any window: its settings as read, time and pixels, rows
// and lanes, which clip lies under a time, where a waveform column and a note bar go. The pane
// and its tests share these; none of them allocates but the muted stretches, which keep their
// list between paints.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "platform/win/Types.h"

namespace clipsgeom {

// ---- Settings ----
// The viewer a double click opens for audio: 0, 1 or 7; anything else is 1.
DWORD AudioViewerFrom(DWORD stored);
// The viewer for other contents: never 1 (that is the audio viewer's), which becomes 4.
DWORD MidiViewerFrom(DWORD stored);
// The drag image's constant alpha: the low 8 bits of what the file holds.
BYTE OpacityFrom(int stored);
// The drag image's mode: 1 colour-keyed, 2 blended, 0 opaque for anything else.
int DragTransparentFrom(int stored);
// Quarter notes before the pane's left edge where the walk over a clip's events starts; a value
// of 0 or below (or none) would hide every note that sounds into the pane, so it is 128.
int ScanBackFrom(int stored);

// ---- Time and pixels (ticks are whole ticks; fixed ticks are ticks x 65536) ----
inline constexpr LONGLONG kFixedPerTick = 65536;
// floor(pixels per quarter x ticks / 960 + 0.5), kept inside the 32-bit range.
LONG TicksToX(double pixelsPerQuarter, LONGLONG ticks);
LONGLONG XToTicks(double pixelsPerQuarter, LONG x);
LONG FixedToX(double pixelsPerQuarter, LONGLONG fixedTicks);
LONGLONG XToFixed(double pixelsPerQuarter, LONG x);
// A span of fixed ticks in pixels, rounded half away from zero (so a span and its negation are
// mirror images), and a pixel span back: truncate(x / pixels per fixed tick + 0.5).
LONG SpanToX(double pixelsPerQuarter, LONGLONG span);
LONGLONG XToSpan(double pixelsPerQuarter, LONG x);

// ---- Rows and lanes ----
// Band lane of lanes of a row (top, height): top + height x lane / lanes, height / lanes high.
RECT LaneRect(const RECT& row, LONG lane, LONG lanes);
// A clip's vertical extent in its lane: one pixel inside the lane's band at either end.
void ClipBand(LONG rowTop, LONG rowHeight, LONG lane, LONG lanes, LONG* top, LONG* bottom);
// The lane under y (0 .. lanes - 1, the bottom edge in the last lane) and where y lies in its
// band, 0 at the top to 1 at the bottom (0 for a band without height).
LONG YToLane(LONG y, LONG rowTop, LONG rowHeight, LONG lanes);
double YToLaneFraction(LONG y, LONG rowTop, LONG rowHeight, LONG lanes, LONG inset);
// The inverse of YToLaneFraction: the y of a fraction of the lane's band inside the inset row.
LONG LaneFractionToY(double fraction, LONG rowTop, LONG rowHeight, LONG lane, LONG lanes, LONG inset);
// Whether y lies at or below the middle of its lane's band.
bool InLowerHalf(LONG y, LONG rowTop, LONG rowHeight, LONG lane, LONG lanes);
// The zoom tool's vertical band in a row (top, height) for a point's y: around the centre line of
// the upper half (mode 1), the lower half (2) or the whole row (3) out to the point, inside that
// part; any other mode runs from the row top to the point.
void ZoomBand(LONG rowTop, LONG rowHeight, int mode, LONG y, LONG* top, LONG* bottom);

// ---- Which clip lies under a time ----
struct ClipSpan {
    LONGLONG start = 0;  // fixed ticks, absolute
    LONGLONG end = 0;    // inclusive
    LONG lane = 0;
    bool frozen = false;
    bool modeFlag = false;
    bool hasEvents = true;
};
// The index of the clip at t in the lane (any lane when lane < 0), -1 for none. Spans are in the
// track's order (by start). The focus clip wins whenever it holds t; otherwise the later start
// wins, the later in the list of equal starts, and a clip with its mode flag at once. Frozen and
// empty clips are never found.
// span(i) gives clip i's span; the walk stops at the first clip that starts after t, so a move
// over a long track looks at the clips up to the time only.
template <class SpanOf>
LONG PickClipAt(size_t count, SpanOf span, LONGLONG t, LONG lane, LONG focus) {
    auto usable = [&](const ClipSpan& s) { return !s.frozen && s.hasEvents && (lane < 0 || s.lane == lane); };
    if (focus >= 0 && size_t(focus) < count) {
        const ClipSpan f = span(size_t(focus));
        if (usable(f) && f.start <= t && t <= f.end) return focus;
    }
    LONG best = -1;
    LONGLONG bestStart = 0;
    for (size_t i = 0; i < count; ++i) {
        const ClipSpan s = span(i);
        if (t < s.start) break;
        if (!usable(s) || t > s.end) continue;
        if (best < 0 || bestStart <= s.start) {
            best = LONG(i);
            bestStart = s.start;
        }
        if (s.modeFlag) return LONG(i);
    }
    return best;
}
LONG PickClipAtTime(const ClipSpan* spans, size_t count, LONGLONG t, LONG lane, LONG focus);

// A clip's horizontal extent in the pane: x of start not before -2000, x of end + 1, and past
// the client's right edge by more than 8 pixels the client width + 8.
void ClipExtent(LONG xStart, LONG xEnd, LONG clientWidth, LONG* left, LONG* right);

// ---- A clip's title area ----
// Where a clip's title area puts its pictures and its name in the clip rectangle r, from xOffset
// in: the mode badge, the effects badge and the muted mark (sizes of their bitmaps; each rectangle
// is where its picture goes, already cut to r, empty when it is not drawn), then the name in the
// text box (name 0 x 0: no name). lineHeight is the display font's line height.
struct TitleLayout {
    bool drawn = false;  // false: nothing of the title area at all
    RECT mode{0, 0, 0, 0}, effects{0, 0, 0, 0}, muted{0, 0, 0, 0};
    RECT text{0, 0, 0, 0};
    bool hasText = false;
};
struct TitleParts {
    SIZE name{0, 0};
    bool hasName = false;
    LONG lineHeight = 8;
    bool mode = false, effects = false, muted = false;
    SIZE modeSize{0, 0}, effectsSize{0, 0}, mutedSize{0, 0};
};
TitleLayout LayoutTitle(const RECT& r, LONG xOffset, const TitleParts& parts);
// The badge under a point of a clip whose extent is [left, right) in a lane [top, bottom): 1 the
// effects badge, 2 the mode badge, 0 none. A mode badge that fits is hit even where the effects
// badge beside it does not fit.
int BadgeZoneAt(LONG x, LONG y, LONG left, LONG right, LONG top, LONG bottom, const TitleParts& parts);

// ---- Waveforms ----
struct WaveBands {
    LONG top = 0, bottom = 0, height = 0;
    LONG centre = 0, upperBase = 0, lowerBase = 0;
};
WaveBands MakeWaveBands(LONG top, LONG bottom);
// The row's vertical zoom as a waveform takes it: 0.25 .. 96, 1 for what is not a number.
double WaveZoom(double zoom);
// The scale of a stereo band, truncate(((height - 2) / 2) x zoom), and of a mono one.
LONG StereoScale(LONG height, double zoom);
LONG MonoScale(LONG height, double zoom);
// A 16-bit peak value's offset from its base: (v x scale) >> 16.
inline LONG Offset16(LONG v, LONG scale) { return LONG((LONGLONG(v) * scale) >> 16); }
// A float value's offset: truncate(v x 0.5 x scale); 0 for what is not a number.
LONG OffsetFloat(float v, LONG scale);
// A 32-bit mono value's offset: the high 32 bits of v x scale.
inline LONG Offset32(LONG v, LONG scale) { return LONG((LONGLONG(v) * scale) >> 32); }
// The y of a stereo channel's value (channel 0 around the upper base, 1 around the lower),
// clamped to its half of the band.
LONG StereoY(const WaveBands& b, int channel, LONG offset);
LONG MonoY(const WaveBands& b, LONG offset);
// The x of sample i of count over a piece width pixels wide from left.
LONG SampleX(LONG left, LONG width, LONG count, LONG i);

// ---- Notes and values ----
// The strip's value mapping: a y offset inside a clip and the height of one value step.
LONG StripValueToY(double zoom, double scroll, double value, LONG code, LONG height);
LONG StripRowHeight(double zoom, LONG code, LONG height);

// The stretches of a clip its mute envelope mutes, in whole ticks: walking the nodes in time
// order, one above 0.5 opens a stretch, one at 0.5 or below (or not a number) closes it; one still
// open after the last node lasts to tick 0x7FFFFFFF. Nodes out of order do not break the answers.
class MutedSpans {
public:
    void Clear();
    void AddNode(LONGLONG ticks, double value);
    void Finish();
    bool Empty() const { return m_spans.empty(); }
    // Whether the tick lies in a stretch (its start included, its end not).
    bool Contains(LONGLONG ticks) const;
    const std::vector<std::pair<LONGLONG, LONGLONG>>& Spans() const { return m_spans; }

private:
    std::vector<std::pair<LONGLONG, LONGLONG>> m_spans;
    LONGLONG m_open = -1;
    bool m_isOpen = false;
};

// ---- The document's hints ----
enum class HintAction { Nothing, Repaint, TrackRow, NowLine, ForgetStream, DropPeaks };
struct HintAnswer {
    HintAction action = HintAction::Nothing;
    bool clearFocus = false;
};
// What the pane does for a hint whose parameter is a track id (-1 all tracks, 2047 the
// reserved id without a row).
HintAnswer AnswerHint(LONG hint, LONG trackId);

}  // namespace clipsgeom
