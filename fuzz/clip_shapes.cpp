// The clip pane's arithmetic over bad shapes: clips of any order and length (zero, negative,
// reversed), rows of 0 to a few pixels with lanes, zooms that are not numbers or are extreme,
// peak values of any bits, mute envelope nodes of any order and value. Nothing may crash, and every answer stays where the pane can draw it:
// a found clip is one of the clips and holds the time, a lane is one of the row's, a fraction lies
// in 0..1, a waveform point lies in its channel's half of the band, muted stretches are sorted,
// apart and not empty, and a tick is muted exactly when one of them holds it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/FuzzReader.h"
#include "app/views/clips/ClipsGeometry.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace clipsgeom;
    FuzzReader in{data, size};
    const size_t count = in.Take<uint8_t>() % 64;
    std::vector<ClipSpan> spans(count);
    for (ClipSpan& s : spans) {
        s.start = in.Take<int32_t>();
        s.end = s.start + in.Take<int16_t>();
        const uint8_t flags = in.Take<uint8_t>();
        s.lane = flags & 3;
        s.frozen = flags & 4;
        s.modeFlag = flags & 8;
        s.hasEvents = !(flags & 16);
    }
    const LONGLONG t = in.Take<int32_t>();
    const LONG lane = LONG(in.Take<int8_t>()) % 5;
    const LONG focus = LONG(in.Take<int8_t>());
    const LONG at = PickClipAtTime(spans.data(), spans.size(), t, lane, focus);
    Check(at >= -1 && at < LONG(count));
    if (at >= 0) {
        const ClipSpan& s = spans[size_t(at)];
        Check(s.start <= t && t <= s.end && !s.frozen && s.hasEvents && (lane < 0 || s.lane == lane));
    }

    const LONG rowTop = in.Take<int16_t>(), rowHeight = LONG(in.Take<uint8_t>()) % 9, lanes = in.Take<int8_t>();
    const LONG y = in.Take<int16_t>();
    const LONG l = YToLane(y, rowTop, rowHeight, lanes);
    Check(l >= 0 && l < (lanes < 1 ? 1 : lanes));
    const double f = YToLaneFraction(y, rowTop, rowHeight, lanes, LONG(in.Take<uint8_t>()) % 12);
    Check(f >= 0.0 && f <= 1.0);
    // Back to y: inside the row whenever the inset leaves a band.
    const LONG inset = LONG(in.Take<uint8_t>()) % 12;
    const LONG fy = LaneFractionToY(in.Take<double>(), rowTop, rowHeight, in.Take<int8_t>(), lanes, inset);
    Check(fy >= rowTop && fy <= rowTop + rowHeight);
    (void)InLowerHalf(y, rowTop, rowHeight, in.Take<int8_t>(), lanes);
    LONG zt = 0, zb = 0;
    ZoomBand(rowTop, rowHeight, in.Take<int8_t>(), y, &zt, &zb);
    Check(zt >= rowTop && zb <= rowTop + rowHeight);
    LONG top = 0, bottom = 0;
    ClipBand(rowTop, rowHeight, in.Take<int8_t>(), lanes, &top, &bottom);
    const RECT lr = LaneRect(RECT{0, rowTop, 10, rowTop + rowHeight}, in.Take<int8_t>(), lanes);
    Check(lr.top >= rowTop && lr.bottom <= rowTop + (rowHeight > 0 ? rowHeight : 0));

    const double zoom = in.Take<double>();
    const WaveBands b = MakeWaveBands(top, top + LONG(in.Take<uint8_t>()));
    const LONG scale = StereoScale(b.height, zoom);
    for (int c = 0; c < 2; ++c) {
        const LONG o = Offset16(in.Take<int16_t>(), scale);
        const LONG py = StereoY(b, c, o);
        Check(py >= b.top && py <= b.bottom);
        const LONG fo = OffsetFloat(in.Take<float>(), scale);
        Check(StereoY(b, c, fo) >= b.top);
    }
    const LONG mo = Offset32(in.Take<int32_t>(), MonoScale(b.height, zoom));
    const LONG my = MonoY(b, mo);
    Check(my >= b.top && my <= b.bottom);
    const LONG width = in.Take<int16_t>(), samples = in.Take<int16_t>();
    if (samples > 0 && width >= 0) Check(SampleX(0, width, samples, samples - 1) <= width);

    const double ppq = in.Take<double>();
    const LONGLONG ticks = in.Take<int64_t>();
    (void)TicksToX(ppq, ticks);
    (void)XToTicks(ppq, LONG(ticks));
    (void)FixedToX(ppq, ticks);
    (void)XToFixed(ppq, LONG(ticks));
    (void)StripValueToY(zoom, in.Take<double>(), in.Take<double>(), in.Take<int32_t>(), in.Take<int16_t>());
    (void)StripRowHeight(zoom, in.Take<int32_t>(), in.Take<int16_t>());
    (void)AnswerHint(in.Take<int32_t>(), in.Take<int32_t>());

    // A mute envelope's nodes, in any order, with values that may not be numbers.
    static MutedSpans muted;
    muted.Clear();
    for (size_t n = in.Take<uint8_t>() % 16; n > 0; --n) {
        const LONGLONG at = in.Take<int32_t>();
        muted.AddNode(at, in.Take<double>());
    }
    muted.Finish();
    const auto& stretches = muted.Spans();
    for (size_t k = 0; k < stretches.size(); ++k) {
        Check(stretches[k].first < stretches[k].second);
        if (k > 0) Check(stretches[k - 1].second < stretches[k].first);
    }
    const LONGLONG probe = in.Take<int32_t>();
    bool held = false;
    for (const auto& st : stretches) held = held || (st.first <= probe && probe < st.second);
    Check(muted.Contains(probe) == held);

    // A clip's title area: every picture inside the clip, every badge hit on its picture.
    const RECT clip{in.Take<int16_t>(), in.Take<int16_t>(), 0, 0};
    const RECT r{clip.left, clip.top, clip.left + LONG(in.Take<uint8_t>()), clip.top + LONG(in.Take<uint8_t>())};
    TitleParts parts;
    const uint8_t which = in.Take<uint8_t>();
    parts.mode = which & 1;
    parts.effects = which & 2;
    parts.muted = which & 4;
    parts.hasName = which & 8;
    parts.name = SIZE{in.Take<uint8_t>(), in.Take<uint8_t>()};
    parts.lineHeight = in.Take<uint8_t>();
    parts.modeSize = SIZE{in.Take<uint8_t>() % 40, in.Take<uint8_t>() % 40};
    parts.effectsSize = SIZE{in.Take<uint8_t>() % 40, in.Take<uint8_t>() % 40};
    parts.mutedSize = SIZE{in.Take<uint8_t>() % 40, in.Take<uint8_t>() % 40};
    const TitleLayout title = LayoutTitle(r, 4, parts);
    auto inside = [](const RECT& a, const RECT& b) {
        return a.right <= a.left || (a.left >= b.left && a.right <= b.right && a.top >= b.top && a.bottom <= b.bottom);
    };
    Check(inside(title.mode, r) && inside(title.effects, r) && inside(title.muted, r));
    const LONG hx = r.left + LONG(in.Take<uint8_t>()) % 64, hy = r.top + LONG(in.Take<uint8_t>()) % 64;
    const int zone = BadgeZoneAt(hx, hy, r.left, r.right, r.top, r.bottom, parts);
    if (zone != 0) {
        const RECT& shown = zone == 1 ? title.effects : title.mode;
        // Only a name taller than the clip hides a badge the hit test still finds.
        Check(title.drawn || parts.hasName);
        if (title.drawn) Check(hx >= shown.left && hx < shown.right && hy >= shown.top && hy < shown.bottom);
    }
    return 0;
}
