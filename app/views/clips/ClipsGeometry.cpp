/*
 * Pure arithmetic behind the clip pane: conversions between time and pixels, lanes within a row,
 * waveform and strip heights, title and badge rectangles, view hints and muted stretches. Most
 * functions take plain numbers and keep no state, and odd input such as zero lanes, a negative
 * height or NaN is generally brought into range before it is used. MutedSpans is the exception
 * that holds data: nodes go in through AddNode, Finish closes and sorts the spans, and Contains
 * then searches them.
 */
#include "app/views/clips/ClipsGeometry.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iterator>

namespace clipsgeom {

namespace {
// Converting a double that does not fit is undefined in C++, so NaN becomes 0 and large values
// stop at the int limits first.
LONG ClampLong(double v) {
    if (!(v == v)) return 0;
    if (v >= double(INT_MAX)) return INT_MAX;
    if (v <= double(INT_MIN)) return INT_MIN;
    return LONG(v);
}
LONGLONG ClampLongLong(double v) {
    if (!(v == v)) return 0;
    // The limit lies a little under 2^63, about 9.22e18, because LLONG_MAX has no exact double and
    // rounds up to a value that no longer fits.
    if (v >= 9.0e18) return LLONG_MAX;
    if (v <= -9.0e18) return LLONG_MIN;
    return LONGLONG(v);
}
// Below 20000 the code is itself the number of values, so it can be 0 or negative; callers test
// for that before dividing.
double RangeValues(LONG code) {
    if (code < 20000) return code;
    return code == 20002 || code == 20003 ? 16384.0 : 128.0;
}
}  // namespace

// A stored value outside 0, 1 and 7 falls back to 1.
DWORD AudioViewerFrom(DWORD stored) { return stored == 0 || stored == 1 || stored == 7 ? stored : 1; }
DWORD MidiViewerFrom(DWORD stored) { return stored == 1 ? 4 : stored; }
// Keeps the low byte without limiting: -1 gives 255.
BYTE OpacityFrom(int stored) { return BYTE(unsigned(stored) & 0xFFu); }
int DragTransparentFrom(int stored) { return stored == 1 || stored == 2 ? stored : 0; }
int ScanBackFrom(int stored) { return stored > 0 ? stored : 128; }

// 960 ticks take up ppq pixels. At ppq 48, tick 480 lands on x 24, and XToTicks turns 24 back into
// 480. Adding a half and flooring rounds the same way on both sides of zero, so positions left of
// the origin stay evenly spaced.
LONG TicksToX(double ppq, LONGLONG ticks) { return ClampLong(std::floor(ppq * double(ticks) / 960.0 + 0.5)); }
LONGLONG XToTicks(double ppq, LONG x) {
    // Written as a negated test so that NaN is refused along with zero and negative scales.
    if (!(ppq > 0)) return 0;
    return ClampLongLong(std::floor(double(x) * 960.0 / ppq + 0.5));
}
LONG FixedToX(double ppq, LONGLONG fixed) {
    return ClampLong(std::floor(ppq * (double(fixed) / double(kFixedPerTick)) / 960.0 + 0.5));
}
LONGLONG XToFixed(double ppq, LONG x) {
    if (!(ppq > 0)) return 0;
    return ClampLongLong(std::floor(double(x) * 960.0 * double(kFixedPerTick) / ppq + 0.5));
}

LONG SpanToX(double ppq, LONGLONG span) {
    // Rounds halves away from zero, so a span and its negative get equal widths: 2.5 gives 3 and
    // -2.5 gives -3, where FixedToX would give -2.
    return ClampLong(std::round(ppq * (double(span) / double(kFixedPerTick)) / 960.0));
}
LONGLONG XToSpan(double ppq, LONG x) {
    if (!(ppq > 0)) return 0;
    return ClampLongLong(std::trunc(double(x) * 960.0 * double(kFixedPerTick) / ppq + 0.5));
}

RECT LaneRect(const RECT& row, LONG lane, LONG lanes) {
    lanes = std::max<LONG>(1, lanes);
    lane = std::clamp<LONG>(lane, 0, lanes - 1);
    const LONG h = std::max<LONG>(0, row.bottom - row.top);
    RECT r = row;
    // Multiplied in 64 bits before dividing, so the lanes spread over the row. Each has the height
    // h / lanes: a row of 10 with 3 lanes puts them at 0, 3 and 6, each 3 high, and the last pixel
    // stays free.
    r.top = row.top + LONG(LONGLONG(h) * lane / lanes);
    r.bottom = r.top + h / lanes;
    return r;
}

// Here the bottom comes from the next lane's top, so the remainder is shared out, and a pixel is
// taken off at each end. In a row of 10 with 3 lanes, lane 2 spans 6 to 10 and gives 7 and 9.
// Either output may be null.
void ClipBand(LONG rowTop, LONG rowHeight, LONG lane, LONG lanes, LONG* top, LONG* bottom) {
    lanes = std::max<LONG>(1, lanes);
    lane = std::clamp<LONG>(lane, 0, lanes - 1);
    rowHeight = std::max<LONG>(0, rowHeight);
    if (top) *top = rowTop + LONG(LONGLONG(rowHeight) * lane / lanes) + 1;
    if (bottom) *bottom = rowTop + LONG(LONGLONG(rowHeight) * (lane + 1) / lanes) - 1;
}

LONG YToLane(LONG y, LONG rowTop, LONG rowHeight, LONG lanes) {
    lanes = std::max<LONG>(1, lanes);
    if (rowHeight <= 0) return 0;
    // A y above or below the row is held to the first or last lane.
    const LONGLONG lane = (LONGLONG(y) - rowTop) * lanes / rowHeight;
    return LONG(std::clamp<LONGLONG>(lane, 0, lanes - 1));
}

namespace {
// The band of a lane inside the row inset at top and bottom; false when the inset row has no height.
bool InsetLaneBand(LONG rowTop, LONG rowHeight, LONG lane, LONG lanes, LONG inset, LONG* top, LONG* bottom) {
    lanes = std::max<LONG>(1, lanes);
    lane = std::clamp<LONG>(lane, 0, lanes - 1);
    // The inset is taken once from the whole row, not from each lane, so neighbouring lanes still
    // touch.
    const LONG t = rowTop + inset, h = std::max<LONG>(0, rowHeight) - 2 * inset;
    if (h <= 0) return false;
    *top = t + LONG(LONGLONG(h) * lane / lanes);
    *bottom = t + LONG(LONGLONG(h) * (lane + 1) / lanes);
    return *bottom > *top;
}
}  // namespace

// The lane is picked from the full row, then measured in the inset one, so a y in the margin still
// belongs to a lane. For a row of 0 to 100 with one lane and inset 10, the band is 10 to 90 and y
// 30 gives 60 / 80 = 0.75.
double YToLaneFraction(LONG y, LONG rowTop, LONG rowHeight, LONG lanes, LONG inset) {
    LONG top = 0, bottom = 0;
    if (!InsetLaneBand(rowTop, rowHeight, YToLane(y, rowTop, rowHeight, lanes), lanes, inset, &top, &bottom))
        return 0.0;
    // 1 at the band's top, 0 at its bottom; a y beyond the band is held at its edge.
    const double f = (double(bottom) - double(y)) / double(bottom - top);
    return std::clamp(f, 0.0, 1.0);
}

// The inverse of YToLaneFraction: in the same row 0.75 gives 90 - 60 = 30. Without a usable band
// the answer is the row's top.
LONG LaneFractionToY(double fraction, LONG rowTop, LONG rowHeight, LONG lane, LONG lanes, LONG inset) {
    LONG top = 0, bottom = 0;
    if (!InsetLaneBand(rowTop, rowHeight, lane, lanes, inset, &top, &bottom)) return rowTop;
    // std::clamp would let NaN through, so it is replaced first.
    if (!(fraction == fraction)) fraction = 0.0;
    fraction = std::clamp(fraction, 0.0, 1.0);
    return bottom - LONG(std::trunc(fraction * double(bottom - top) + 0.5));
}

bool InLowerHalf(LONG y, LONG rowTop, LONG rowHeight, LONG lane, LONG lanes) {
    lanes = std::max<LONG>(1, lanes);
    lane = std::clamp<LONG>(lane, 0, lanes - 1);
    const LONGLONG h = std::max<LONG>(0, rowHeight);
    // The middle pixel counts as the lower half. With height 40 and two lanes, lane 1 runs from 20
    // to 40 and its lower half starts at 30.
    const LONGLONG mid = (h * lane / lanes + h * (lane + 1) / lanes) / 2 + rowTop;
    return mid <= y;
}

void ZoomBand(LONG rowTop, LONG rowHeight, int mode, LONG y, LONG* top, LONG* bottom) {
    const LONG h = std::max<LONG>(0, rowHeight);
    LONG lo = rowTop, hi = rowTop + h, c = 0;
    switch (mode) {
    case 1:
        hi = rowTop + h / 2;
        c = LONG(std::trunc(rowTop + h / 4.0 + 0.5));
        break;
    case 2:
        lo = rowTop + h / 2;
        c = LONG(std::trunc(rowTop + 3.0 * h / 4.0 + 0.5));
        break;
    case 3: c = LONG(std::trunc(rowTop + h / 2.0 + 0.5)); break;
    default: break;
    }
    // In modes 1 to 3 the band reaches equally far to both sides of the centre c, as far as y, and
    // is then cut to lo and hi. For a row of 0 to 100, mode 3 with y 30 gives 30 to 70; mode 1
    // with y 60 would give -10 to 60 and is cut to 0 to 50.
    const LONGLONG d = std::llabs(LONGLONG(c) - y);
    *top = LONG(std::max<LONGLONG>(c - d, lo));
    *bottom = LONG(std::min<LONGLONG>(c + d, hi));
}

LONG PickClipAtTime(const ClipSpan* spans, size_t count, LONGLONG t, LONG lane, LONG focus) {
    if (!spans) return -1;
    return PickClipAt(count, [spans](size_t i) { return spans[i]; }, t, lane, focus);
}

void ClipExtent(LONG xStart, LONG xEnd, LONG clientWidth, LONG* left, LONG* right) {
    if (left) *left = std::max<LONG>(xStart, -2000);
    // The right edge is one past xEnd and stops 8 pixels beyond the client area: at width 800, 500
    // gives 501 and 5000 gives 808. INT_MAX is passed on as it is, since adding 1 would overflow.
    if (right) *right = xEnd > clientWidth + 8 ? clientWidth + 8 : (xEnd == INT_MAX ? xEnd : xEnd + 1);
}

WaveBands MakeWaveBands(LONG top, LONG bottom) {
    WaveBands b;
    b.top = top;
    b.bottom = bottom;
    b.height = std::max<LONG>(0, bottom - top);
    // For 0 to 100 the centre is 49 and the two channel baselines are 24 and 74, each in the
    // middle of its half.
    b.centre = LONG(top + b.height * 0.5 - 0.5);
    b.upperBase = LONG(top + b.height * 0.25 - 0.5);
    b.lowerBase = LONG(bottom - b.height * 0.25 - 0.5);
    return b;
}

double WaveZoom(double zoom) { return zoom == zoom ? std::clamp(zoom, 0.25, 96.0) : 1.0; }

// Twice the reach of a full sample, because OffsetFloat halves it again. At height 100 and zoom 1
// the scale is 49, so a sample of 1.0 moves 24 pixels, from baseline 24 to the top edge.
LONG StereoScale(LONG height, double zoom) { return ClampLong(double((height - 2) / 2) * WaveZoom(zoom)); }
LONG MonoScale(LONG height, double zoom) { return ClampLong(double(height - 2) * WaveZoom(zoom)); }

LONG OffsetFloat(float v, LONG scale) {
    if (!(v == v)) return 0;
    return ClampLong(double(v) * 0.5 * scale);
}

// The base less the offset in 64 bits: an offset clamped to the int range would overflow it.
LONG StereoY(const WaveBands& b, int channel, LONG offset) {
    // Each channel stays on its own side of the centre line. The inner max and min keep the
    // clamp's limits in order when the clip is only a pixel or two high.
    if (channel == 0)
        return LONG(std::clamp<LONGLONG>(LONGLONG(b.upperBase) - offset, b.top, std::max(b.top, b.centre - 1)));
    return LONG(std::clamp<LONGLONG>(LONGLONG(b.lowerBase) - offset, std::min(b.bottom, b.centre + 1), b.bottom));
}

LONG MonoY(const WaveBands& b, LONG offset) {
    return LONG(std::clamp<LONGLONG>(LONGLONG(b.centre) - offset, b.top, b.bottom));
}

LONG SampleX(LONG left, LONG width, LONG count, LONG i) {
    // The fractional step is multiplied by i rather than added up, so errors do not gather: width
    // 100 with 3 samples gives 0, 33 and 67, and i = 3 lands on 100.
    const double step = double(width) / double(std::max<LONG>(1, count));
    return left + LONG(i * step + 0.5);
}

LONG StripValueToY(double zoom, double scroll, double value, LONG code, LONG height) {
    const double r = RangeValues(code);
    if (r <= 0 || height <= 2) return 1;
    // Codes above 20000 show their whole range and ignore zoom and scroll: 64 of 128 at height 130
    // gives y 65.
    if (code > 20000) return ClampLong(std::trunc(value / r * (height - 2)) + 1.0);
    // The first visible value, cut to a whole number. With code 100, height 102, scroll 0.1 and
    // zoom 2, first is 10 and value 35 lands at 25 * 2 + 1 = 51.
    const double first = code < 20000 ? std::trunc(r * scroll) : std::trunc(128 * scroll);
    if (!(zoom == zoom)) zoom = 1.0;
    return ClampLong(std::trunc((value - first) * ((height - 2) / r) * zoom) + 1.0);
}

LONG StripRowHeight(double zoom, LONG code, LONG height) {
    const double r = RangeValues(code);
    if (code == 20002 || code == 20003 || !(zoom == zoom)) zoom = 1.0;
    if (r <= 0) return 1;
    // At least one pixel, however many values share the height. Code 100 at height 201 and zoom
    // 1.5 gives 3.
    return std::max<LONG>(1, ClampLong(double(height - 1) / r * zoom + 0.5));
}

namespace {

// A picture of size at (x, y), cut where x + cutFrom + its width passes r's right edge and
// yCutFrom + its height passes r's bottom.
RECT CutPicture(LONG x, LONG y, SIZE size, LONG xCutFrom, LONG yCutFrom, const RECT& r) {
    // Never past the clip's edges either, whatever the pictures' sizes.
    const LONG w = std::min<LONG>(size.cx - std::max<LONG>(0, xCutFrom + size.cx - r.right), r.right - x);
    const LONG h = std::min<LONG>(size.cy - std::max<LONG>(0, yCutFrom + size.cy - r.bottom), r.bottom - y);
    if (w <= 0 || h <= 0) return RECT{0, 0, 0, 0};
    return RECT{x, y, x + w, y + h};
}

}  // namespace

// Places mode badge, effects badge, muted picture and name from left to right, each pushing the
// rest along. A clip under 14 pixels wide gets nothing unless muted, and a name too tall for the
// clip drops the whole title, muted picture included.
TitleLayout LayoutTitle(const RECT& r, LONG xOffset, const TitleParts& p) {
    TitleLayout out;
    const LONG width = r.right - r.left, height = r.bottom - r.top;
    if (width < 14 && !p.muted) return out;
    RECT t{r.left + xOffset, r.top, r.right, r.bottom};
    if (p.hasName) {
        if (p.name.cy > height - 1) return out;
        t.right = std::min<LONG>(t.left + p.name.cx + 1, r.right);
        t.bottom = t.top + p.name.cy + 1;
        // A name taller than the font's line sits a pixel lower.
        if (p.name.cy + 1 > p.lineHeight) {
            ++t.top;
            ++t.bottom;
        }
    }
    out.drawn = true;
    // Both edges move together, so the name keeps its width until it meets the clip's right edge
    // and is squeezed there.
    auto advance = [&](LONG w) {
        t.left = std::min<LONG>(t.left + w, r.right);
        t.right = std::min<LONG>(t.right + w, r.right);
    };
    LONG modeWidth = 0;
    if (p.mode && p.modeSize.cy < height - 3 && 2 * p.modeSize.cx <= width) {
        out.mode = CutPicture(t.left + 1, r.top + 3, p.modeSize, r.left + 1, r.top + 1, r);
        modeWidth = p.modeSize.cx;
        advance(p.modeSize.cx);
    }
    // A badge needs room for twice its width, plus the mode badge if that is drawn. With both 10
    // wide, the mode badge needs 20 pixels and the pair 30.
    if (p.effects && p.effectsSize.cy < height - 3 && modeWidth + 2 * p.effectsSize.cx <= width) {
        out.effects = CutPicture(t.left + 1, r.top + 3, p.effectsSize, r.left + 1, r.top + 1, r);
        advance(p.effectsSize.cx);
    }
    if (p.muted) {
        out.muted = CutPicture(t.left + 1, t.top + 1, p.mutedSize, t.left + 1, t.top + 1, r);
        advance(p.mutedSize.cx);
    }
    if (p.hasName) {
        out.text = t;
        out.hasText = true;
    }
    return out;
}

// Returns 1 for the effects badge, 2 for the mode badge and 0 for neither. The size tests repeat
// those of LayoutTitle and must change with them, or clicks would answer where nothing is drawn.
int BadgeZoneAt(LONG x, LONG y, LONG left, LONG right, LONG top, LONG bottom, const TitleParts& p) {
    // A clip too narrow for its title area shows no badge.
    if (left >= right || (right - left < 14 && !p.muted)) return 0;
    auto inside = [x, y](const RECT& r) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; };
    const LONG height = bottom - top, width = right - left;
    const bool modeFits = p.mode && p.modeSize.cy < height - 3 && 2 * p.modeSize.cx <= width;
    if (p.effects) {
        // The mode badge's width where it is drawn beside it.
        const LONG wB = modeFits ? p.modeSize.cx : 0, wA = p.effectsSize.cx;
        if (p.effectsSize.cy < height - 3 && wB + 2 * wA <= width) {
            // Starts where the mode badge's zone ends: for a clip at 0 with badges 10 and 12 wide,
            // mode takes 7 to 15 and effects 15 to 27. Without a mode badge it starts at 7.
            const RECT badge{left + 5 + (wB ? wB : 2), top + 3, std::min<LONG>(left + 5 + wB + wA, right),
                             std::min<LONG>(top + 3 + p.effectsSize.cy, bottom)};
            if (inside(badge)) return 1;
        }
    }
    if (modeFits) {
        const RECT badge{left + 7, top + 3, std::min<LONG>(left + 5 + p.modeSize.cx, right),
                         std::min<LONG>(top + 3 + p.modeSize.cy, bottom)};
        if (inside(badge)) return 2;
    }
    return 0;
}

HintAnswer AnswerHint(LONG hint, LONG trackId) {
    // Track -1 widens a row hint to a full repaint and 2047 drops it. The second member of the
    // answer does not depend on this, so hint 15 for track 2047 still carries true.
    const HintAction row = trackId == -1 ? HintAction::Repaint : trackId == 2047 ? HintAction::Nothing : HintAction::TrackRow;
    switch (hint) {
    case 1: case 4: case 10: case 11: case 22: case 23: case 24: case 25: case 29: case 30: case 35: case 38:
    case 39: case 41:
        return {};
    case 2: case 3: case 9: case 13: case 21: case 26: case 31:
        return {HintAction::Repaint, false};
    case 6: case 33: case 37:
        return {row, false};
    case 14:
        return {HintAction::NowLine, false};
    case 15: case 18:
        return {row, true};
    case 17:
        return {HintAction::ForgetStream, false};
    case 19:
        return {HintAction::DropPeaks, false};
    case 20:
        return {HintAction::Repaint, true};
    default:
        // 5, 7, 8, 12, 16, 27, 28, 32, 34, 36, 40, 0 and anything past 41.
        return {HintAction::Repaint, false};
    }
}

void MutedSpans::Clear() {
    m_spans.clear();
    m_isOpen = false;
}

// Values above 0.5 open a stretch and others close it. Repeated open nodes keep the first start,
// so nodes at 0 and 100 with value 1 and at 200 with value 0 give 0 to 200. A stretch that would
// end at or before its start is dropped.
void MutedSpans::AddNode(LONGLONG ticks, double value) {
    if (value > 0.5) {
        if (!m_isOpen) {
            m_open = ticks;
            m_isOpen = true;
        }
    } else if (m_isOpen) {
        if (ticks > m_open) m_spans.emplace_back(m_open, ticks);
        m_isOpen = false;
    }
}

void MutedSpans::Finish() {
    // A stretch still open after the last node runs on to the largest 32-bit time.
    if (m_isOpen && m_open < 0x7FFFFFFF) m_spans.emplace_back(m_open, 0x7FFFFFFF);
    m_isOpen = false;
    // Nodes out of time order may leave stretches out of order or overlapping: sorted and merged,
    // the search stays right.
    std::sort(m_spans.begin(), m_spans.end());
    size_t kept = 0;
    for (const auto& s : m_spans) {
        // Stretches that only touch are joined as well. The list is packed in place, which works
        // because kept never gets ahead of the entry being read: 0-200, 150-300 and 400-500 become
        // 0-300 and 400-500.
        if (kept > 0 && s.first <= m_spans[kept - 1].second)
            m_spans[kept - 1].second = std::max(m_spans[kept - 1].second, s.second);
        else
            m_spans[kept++] = s;
    }
    m_spans.resize(kept);
}

// Needs Finish to have run, as the search relies on sorted, separate spans. Only the last span
// starting at or before ticks can hold it; the start belongs to the span and the end does not.
bool MutedSpans::Contains(LONGLONG ticks) const {
    auto after = std::upper_bound(m_spans.begin(), m_spans.end(), ticks,
                                  [](LONGLONG t, const std::pair<LONGLONG, LONGLONG>& s) { return t < s.first; });
    return after != m_spans.begin() && ticks < std::prev(after)->second;
}

}  // namespace clipsgeom
