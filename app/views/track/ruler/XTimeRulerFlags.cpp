// The time ruler's sample and time-code scales and its flags: the markers, the now marker (the
// rewind position), the loop and the punch range.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/ScreenColorTable.h"
#include "app/views/ruler/RulerFlags.h"
#include "app/views/track/ruler/XTimeRulerView.h"
#include "foundation/TimeConvert.h"
#include "model/MarkerMap.h"
#include "model/Seq.h"
#include "model/TempoMap.h"
#include "model/XTime.h"
#include "platform/mfc/GdiObject.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/Controls.h"
#include "platform/user/Window.h"
#include "ui/controls/NWControl.h"

using namespace rulerscale;

namespace {

using rulerflags::kLoopColour;
using rulerflags::kNowMarkerColour;
using rulerflags::kPunchColour;

// The size starts at zero, so a failed measurement yields width 0 and not a stray value.
int TextWidth(HDC dc, const char16_t* text) {
    SIZE size{};
    GetTextExtentPoint32W(dc, reinterpret_cast<LPCWSTR>(text), int(std::char_traits<char16_t>::length(text)), &size);
    return size.cx;
}

// Each byte is widened by itself, which is right for ASCII such as the digits and colons passed
// here. Text beyond 63 characters is cut off to fit the buffer.
void TextAt(HDC dc, int x, int y, const char* text) {
    char16_t wide[64] = {};
    int n = 0;
    for (; text[n] && n < 63; ++n) wide[n] = char16_t(text[n]);
    TextOutW(dc, x, y, reinterpret_cast<LPCWSTR>(wide), n);
}

// The musical time of a sample count.
LONGLONG FixedOfSamples(ITimeConvert* convert, LONGLONG samples) {
    CXTime t(convert, 0);
    t.SetSamples(samples);
    return t.GetFixedTicks();
}

}  // namespace

// Returns FALSE when the tick would crowd the previous one, and the scales then skip its label
// too. A major tick is measured only against the last major one, so a minor tick just before it
// can't suppress it. With a band height of 15, a major tick runs from 15 to 30 and a minor one
// from 24 to 30.
BOOL CXTimeRulerView::DrawScaleTick(HDC dc, TickSpacing* last, LONG x, BOOL major, int labelWidth) {
    const int H = GetBandHeight();
    if (major) {
        if (last->lastMajor + labelWidth > x) return FALSE;
        DrawTick(dc, x, H, 2 * H);
        last->lastMajor = x;
    } else {
        if (last->lastTick + GetCharWidth() > x) return FALSE;
        DrawTick(dc, x, 2 * H - (H / 3 + 1), 2 * H);
    }
    last->lastTick = x;
    return TRUE;
}

// The comparison includes equality: with a label width of 60 and the last label at 0, x = 60 is
// refused and 61 is drawn. Only a label really drawn moves lastLabel on.
void CXTimeRulerView::DrawScaleLabel(HDC dc, TickSpacing* last, LONG x, const char* text, int labelWidth) {
    if (last->lastLabel + labelWidth >= x) return;
    TextAt(dc, x + 3, GetBandHeight(), text);
    last->lastLabel = x;
}

// Samples per pixel: a tenth of the samples ten pixels span from the project's start.
static double SamplesPerPixel(CSeq* seq, double ppu) {
    // Measuring ten pixels and dividing by ten keeps a fraction when a pixel covers less than a
    // sample. The measurement starts at time 0 and not at the origin, so scrolling past a tempo
    // change doesn't alter the chosen steps. The callers have already checked that seq and its
    // converter exist.
    if (!(ppu > 0)) return 1.0;
    const LONGLONG ten = LONGLONG(std::trunc(10.0 / ppu + 0.5));
    return 0.1 * double(CXTime(seq->GetTimeServer(), ten).GetSamples());
}

// Works in sample counts and turns each one into a pixel through musical time, so the tick spacing
// follows tempo changes inside the visible span.
void CXTimeRulerView::DrawSampleScale(HDC dc, CSeq* seq, const RECT&) {
    if (!seq || !seq->GetTimeServer()) return;
    ITimeConvert* convert = seq->GetTimeServer();
    const LONGLONG s0 = CXTime(convert, m_origin).GetSamples64();
    const LONGLONG s1 = CXTime(convert, m_origin + PixelToTime(GetClientWidth())).GetSamples64();
    const SampleSteps steps = SampleScaleSteps(SamplesPerPixel(seq, m_scale.GetPixelsPerUnit()));
    // Starting on a multiple of the major step keeps ticks and labels on round counts while
    // scrolling: a left edge at 1,234,567 with step 1,000,000 starts at 1,000,000. The first ticks
    // may therefore lie left of the pane.
    const LONGLONG first = s0 - s0 % steps.step;
    auto fixedOf = [convert](LONGLONG samples) { return FixedOfSamples(convert, samples); };
    const LONG stepPixels = TimeToPixel(fixedOf(first + steps.step) - fixedOf(first));
    // Used as a divisor in the loop, so it must not be 0.
    const LONGLONG spacing = std::max<LONGLONG>(1, SampleLabelSpacing(steps, stepPixels));
    HGDIOBJ oldFont = SelectObject(dc, FontHandle(CNWControl::SmallFont()));
    const int labelWidth = TextWidth(dc, u"1000000");
    TickSpacing last;
    // At most one tick per pixel and character is ever drawn: the loop stays short.
    for (LONGLONG s = first; s <= s1; s += steps.minor) {
        const LONG x = TimeToPixel(fixedOf(s) - m_origin);
        // DrawScaleTick has to run first because it also draws. A label appears only if its tick
        // was accepted and the count is a multiple of the label spacing.
        if (!DrawScaleTick(dc, &last, x, s % steps.step == 0, labelWidth) || s % spacing != 0) continue;
        char text[32];
        std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(s));
        DrawScaleLabel(dc, &last, x, text, labelWidth);
    }
    SelectObject(dc, oldFont);
}

// Chooses a time-code unit from the samples a label needs, takes the label and tick steps from
// SmpteScaleSteps, then walks the visible samples. Positions come from sample counts, while the
// text comes from the tempo map's frame numbers.
void CXTimeRulerView::DrawSmpteScale(HDC dc, CSeq* seq, const RECT&) {
    CTempoMap* tempo = seq ? seq->GetTempoMap() : nullptr;
    ITimeConvert* convert = seq ? seq->GetTimeServer() : nullptr;
    if (!tempo || !convert) return;
    const LONG rate = std::max<LONG>(1, convert->GetSampleRate());
    const int w = std::max(GetSystemMetrics(SM_CXVSCROLL), 18), u = w + w / 4;
    const double spp = SamplesPerPixel(seq, m_scale.GetPixelsPerUnit());
    // The room reserved for a label is seven times u pixels, expressed in samples: a scroll bar
    // width of 18 gives u = 22 and so 154 pixels.
    const LONGLONG span = LONGLONG(std::trunc(7.0 * u * spp));
    LONG spanTicks = 0;
    tempo->SamplesToTicks(&spanTicks, span, 0);
    // Subtracting the frame number at tick 0 leaves the length of the span alone, whatever frame
    // the project starts on.
    const LONG frames = tempo->TicksToSmpteFrames(spanTicks, 1) - tempo->TicksToSmpteFrames(0, 1);
    LONG hours = 0, minutes = 0, seconds = 0, frame = 0;
    tempo->FramesToSmpte(frames, &hours, &minutes, &seconds, &frame);
    const double fps = tempo->GetSmpteFrameRate();
    // The largest nonzero field of the span sets the unit. At 48,000 Hz a span of 7 seconds gives
    // a base of 48,000 samples; one of a few frames at 30 per second gives 1,600. Both the frame
    // rate and the result have fallbacks, so base is at least 1 and can be divided.
    const LONGLONG base = hours > 0     ? LONGLONG(rate) * 3600
                          : minutes > 0 ? LONGLONG(rate) * 60
                          : seconds > 0 ? LONGLONG(rate)
                                        : std::max<LONGLONG>(1, LONGLONG(double(rate) / (fps > 0 ? fps : 30.0)));
    const SmpteSteps steps = SmpteScaleSteps(span, base);
    const LONGLONG rem = base % steps.tick;
    const LONGLONG s0 = CXTime(convert, m_origin).GetSamples64();
    const LONGLONG s1 = CXTime(convert, m_origin + PixelToTime(GetClientWidth())).GetSamples64();
    auto fixedOf = [convert](LONGLONG samples) { return FixedOfSamples(convert, samples); };
    const LONGLONG first = s0 - s0 % steps.label;
    // Once a label step is 250 pixels or wider, the divisor drops to a quarter of it, so ticks
    // that fall on such a quarter are labelled as well.
    const LONGLONG labelEvery =
        TimeToPixel(fixedOf(first + steps.label) - fixedOf(first)) >= 250 ? std::max<LONGLONG>(1, steps.label / 4) : steps.label;
    HGDIOBJ oldFont = SelectObject(dc, FontHandle(CNWControl::SmallFont()));
    const int labelWidth = TextWidth(dc, u"00:00:00:00");
    TickSpacing last;
    LONGLONG s = first;
    for (LONG i = 0; s < s1; ++i, s += steps.tick) {
        // Frame-based steps do not drift: every fourth tick takes in the remainder.
        if (i > 0 && i % 4 == 0) s += rem;
        // TimeToPixel64 rounds to the nearest pixel without holding the result, so the 16-bit
        // limits are applied here.
        const LONG x = LONG(std::clamp<LONGLONG>(TimeToPixel64(fixedOf(s) - m_origin), -32768, 32767));
        if (!DrawScaleTick(dc, &last, x, s % steps.label == 0, labelWidth) || s % labelEvery != 0) continue;
        const LONG at = tempo->TicksToSmpteFrames(RoundedTicks(fixedOf(s)), 1);
        LONG hh = 0, mm = 0, ss = 0, ff = 0;
        tempo->FramesToSmpte(at, &hh, &mm, &ss, &ff);
        char text[32];
        std::snprintf(text, sizeof text, "%02u:%02u:%02u:%02u", unsigned(hh), unsigned(mm), unsigned(ss), unsigned(ff));
        DrawScaleLabel(dc, &last, x, text, labelWidth);
    }
    SelectObject(dc, oldFont);
}

void CXTimeRulerView::DrawFlag(HDC dc, LONG x, COLORREF colour, const RECT& clip, BOOL mirrored, BOOL filled) {
    // The flag's pole starts no higher than half the band: with a height of 20 and a clip from 0
    // it starts at 10, with a clip from 15 at 15.
    rulerflags::DrawFlag(dc, x, colour, std::max<LONG>(clip.top, GetBandHeight() / 2), clip.bottom, mirrored, filled, TRUE);
}

void CXTimeRulerView::DrawNowMarker(HDC dc, CSeq* seq, const RECT& clip) {
    if (!seq) return;
    const LONG x = TimeToPixel(seq->GetPlayStartTime() - m_origin);
    // The box that the flag's head covers, ten pixels to the right of its time. Testing it spares
    // the drawing when that area needs no repaint.
    const RECT triangle{x, 2, x + 10, 12};
    if (RectVisible(dc, &triangle)) DrawFlag(dc, x, ProgramScreenColors().GetScreenColor(kNowMarkerColour), clip, FALSE, TRUE);
}

void CXTimeRulerView::DrawMarkers(HDC dc, CSeq* seq, const RECT& clip) {
    CMarkerMap* markers = seq ? seq->GetMarkerMap() : nullptr;
    if (!markers || markers->GetCount() == 0) return;
    const int mode = SetBkMode(dc, TRANSPARENT);
    HGDIOBJ oldFont = SelectObject(dc, FontHandle(CNWControl::SmallFont()));
    const COLORREF oldText = GetTextColor(dc), oldBk = GetBkColor(dc);
    const LONGLONG right = m_origin + PixelToTime(clip.right);
    // Starts at the entry the map finds for the left edge. Stopping at the first marker past the
    // right edge relies on the map being in time order.
    for (LONG i = markers->FindMarkerAtTicks(m_origin); i < markers->GetCount(); ++i) {
        const MarkerEntry& m = markers->GetMarker(i);
        const LONGLONG t = markers->GetMarkerTicks(m);
        if (t > right) break;
        const LONG x = TimeToPixel(t - m_origin);
        // A value at either end of the 16-bit range may be a held one and not the marker's real
        // place, so nothing is drawn for it.
        if (x <= -32768 || x >= 32767) continue;
        const COLORREF colour = rulerflags::MarkerColour(m);
        const std::u16string label = rulerflags::MarkerLabel(m);
        SetTextColor(dc, colour);
        SetBkColor(dc, ProgramScreenColors().GetScreenColor(20));
        // Twelve pixels leave the text just clear of the flag's head.
        TextOutW(dc, x + 12, 1, label.c_str(), int(label.size()));
        DrawFlag(dc, x, colour, clip, FALSE, TRUE);
    }
    // The caller's device context is shared with the other drawing methods, so colours, font and
    // background mode go back to what they were.
    SetTextColor(dc, oldText);
    SetBkColor(dc, oldBk);
    SelectObject(dc, oldFont);
    SetBkMode(dc, mode);
}

void CXTimeRulerView::DrawRangeFlags(HDC dc, LONGLONG start, LONGLONG end, COLORREF colour, const RECT& clip, BOOL filled) {
    const LONG xs = TimeToPixel(start - m_origin), xe = TimeToPixel(end - m_origin);
    // The end's flag is mirrored and lies left of its time, so both heads sit inside the range;
    // for 100 .. 200 they cover 100 .. 110 and 190 .. 200.
    const RECT first{xs, 2, xs + 10, 12}, last{xe - 10, 2, xe, 12};
    if (RectVisible(dc, &first)) DrawFlag(dc, xs, colour, clip, FALSE, filled);
    if (RectVisible(dc, &last)) DrawFlag(dc, xe, colour, clip, TRUE, filled);
}

// Outlines while only one of the loop's two switches is on, filled with both.
void CXTimeRulerView::DrawLoopFlags(HDC dc, CSeq* seq, const RECT& clip) {
    if (!seq) return;
    const CSeqShuttleProps& loop = seq->GetShuttleProps();
    if (!loop.m_loopEnable && !loop.m_loopArmed) return;
    const BOOL filled = loop.m_loopEnable && loop.m_loopArmed;
    DrawRangeFlags(dc, loop.m_loopStart, loop.m_loopEnd, ProgramScreenColors().GetScreenColor(kLoopColour), clip, filled);
}

// The project's From and Thru times are the punch range. Unlike the loop's flags, these are drawn
// filled in every case.
void CXTimeRulerView::DrawPunchFlags(HDC dc, CSeq* seq, const RECT& clip) {
    if (!PunchRangeSet(seq)) return;
    DrawRangeFlags(dc, seq->GetFromTime(), seq->GetThruTime(), ProgramScreenColors().GetScreenColor(kPunchColour), clip, TRUE);
}
