/*
 * Draws a one- or two-channel level meter, with clip boxes, hold lines and a dB scale, and feeds
 * the highest peak to an optional readout control. CMeterCtrl holds the levels, settings and
 * message handling, while CMeterCtrlEx turns dB into pixels, lays out the bars and paints them.
 * Update pulls levels from the host's meter, converts them to pixels and invalidates the strips
 * that changed; WM_PAINT then draws from the stored pixels. Those pixels depend on the floor, the
 * ceiling and the layout, so a change to one of these must be followed by ComputePixels before the
 * next paint. Two pens are shared by all meters.
 */
#include "ui/meters/MeterCtrl.h"

#include <algorithm>

#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "platform/mfc/Menu.h"
#include "platform/mm/WaveFormat.h"
#include "platform/user/Input.h"
#include "platform/user/WindowMessages.h"
#include "ui/controls/NWControl.h"
#include "ui/framework/WindowClass.h"

namespace {
// Count of live meters. The first one creates the two hold-line pens and the last one deletes
// them.
int g_meters = 0;
CPen* g_greenPen = nullptr;
CPen* g_redPen = nullptr;

// Marker colours for a peak up to -6 dB and above it. COLORREF keeps red in the low byte, so these
// are yellow and orange-red.
constexpr COLORREF kPeakLow = 0x00ffff, kPeakHigh = 0x0040ff;

// Pairs each range with its menu command. OnRangeMenu reads it from dB to command to set the tick,
// and WM_COMMAND reads it the other way.
const struct {
    int db;
    UINT command;
} kRanges[] = {{12, 16086}, {24, 16087}, {42, 16088}, {60, 16089}, {78, 16090}, {90, 16091}};

void Held(const MeterLevels& l, CString* out, const char16_t* name) {
    if (l.hold <= -200.0f) out->AppendFormat(u"%ls -INF", name);
    else out->AppendFormat(u"%ls %.2g", name, static_cast<double>(l.hold));
}
}  // namespace

CMeterCtrl::CMeterCtrl(CMeterHost* host) : m_host(host) { Construct(); }

CMeterCtrl::CMeterCtrl(CFont* scaleFont, CMeterHost* host) : m_host(host), m_scaleFont(scaleFont) { Construct(); }

// Shared by both constructors. All levels start at the floor, so the first paint shows empty bars.
// It leaves the pixels alone, because ValueToPixel belongs to the derived class, which does not
// exist yet at this point.
void CMeterCtrl::Construct() {
    m_shadow = GetSysColor(COLOR_BTNSHADOW);
    m_highlight = GetSysColor(COLOR_BTNHIGHLIGHT);
    for (int i = 0; i < 2; ++i)
        m_current[i] = m_previous[i] = m_held[i] = MeterLevels{m_floor, m_floor, m_floor};
    if (g_meters++ == 0) {
        g_greenPen = new CPen(PS_SOLID, 1, 0xdcffdc);
        g_redPen = new CPen(PS_SOLID, 1, 0xdcdcff);
    }
}

CMeterCtrl::~CMeterCtrl() {
    if (--g_meters == 0) {
        delete g_greenPen;
        delete g_redPen;
        g_greenPen = g_redPen = nullptr;
    }
}

BOOL CMeterCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(nullptr, u"", style, rect, parent, id);
}

BOOL CMeterCtrl::PreCreateWindow(CREATESTRUCT& cs) {
    LPCWSTR cls = RegisterWindowClass(u"FC:MeterCtrl", CS_DBLCLKS, nullptr, nullptr, nullptr);
    if (!cls) return FALSE;
    cs.lpszClass = cls;
    return TRUE;
}

void CMeterCtrl::Repaint() {
    if (GetSafeHwnd()) Invalidate(TRUE);
}

// Picks a tick spacing to suit the range and replaces an unlisted range with 60. m_range has to be
// stored before ApplyRange, which derives the floor from it. The bars then stay empty until the
// next Update brings new levels.
void CMeterCtrl::SetRange(int db) {
    switch (db) {
    case 12: m_spacing = 2; break;
    case 24:
    case 42: m_spacing = 3; break;
    case 60:
    case 78:
    case 90: m_spacing = 6; break;
    default:
        db = 60;
        m_spacing = 3;
        break;
    }
    m_range = db;
    ApplyRange();
    Repaint();
}

// Accepts 2, 3, 6 or 12 dB and turns anything else into 6. The repaint comes from ApplyRange.
void CMeterCtrl::SetTickSpacing(int db) {
    m_spacing = (db == 2 || db == 3 || db == 6 || db == 12) ? db : 6;
    ApplyRange();
}

// A new floor changes the pixel of each level, hence the reset and recompute. In CMeterCtrlEx the
// value lasts until the next ApplyRange, which a resize also triggers and which sets the floor
// back to minus the range.
void CMeterCtrl::SetFloor(float db) {
    if (db == m_floor) return;
    m_floor = db;
    ResetLevels();
    Repaint();
}

void CMeterCtrl::SetCeiling(float db) {
    if (db == m_ceiling) return;
    m_ceiling = db;
    ResetLevels();
    Repaint();
}

void CMeterCtrl::SetShowClip(BOOL on) {
    if (on == m_showClip) return;
    m_showClip = on;
    Repaint();
}

void CMeterCtrl::SetOverlayScale(BOOL on) {
    m_overlay = on;
    Repaint();
}

// Labels can go between the bars only when there are two, so turning this on in mono is ignored.
// The gap takes room from both bars, so they are laid out again.
void CMeterCtrl::SetLabelsBetween(BOOL on) {
    if (on == m_labelsBetween) return;
    if (on && !m_stereo) return;
    m_labelsBetween = on;
    MeasureLabels();
    LayoutBars(m_labelExtent);
    Repaint();
}

void CMeterCtrl::SetStereo(BOOL on) {
    if (on == m_stereo) return;
    m_stereo = on;
    MeasureLabels();
    LayoutBars(m_labelExtent);
    Repaint();
}

// Stores the colours without asking for a repaint; they show when the bars are next painted.
void CMeterCtrl::SetColors(COLORREF unlitLow, COLORREF litLow, COLORREF unlitHigh, COLORREF litHigh) {
    m_unlitLow = unlitLow;
    m_litLow = litLow;
    m_unlitHigh = unlitHigh;
    m_litHigh = litHigh;
}

void CMeterCtrl::SetFrameColors(COLORREF shadow, COLORREF highlight) {
    m_shadow = shadow;
    m_highlight = highlight;
}

// The pointer must be set first, since SetReadoutColors stores nothing while there is no readout.
// The readout is not owned here.
void CMeterCtrl::SetReadout(CNWControl* readout, COLORREF normal, COLORREF over) {
    m_readout = readout;
    SetReadoutColors(normal, over);
}

void CMeterCtrl::SetReadoutColors(COLORREF normal, COLORREF over) {
    if (!m_readout) return;
    m_readoutNormal = normal;
    m_readoutOver = over;
    CNWControlColors c;
    m_readout->GetColors(&c);
    c.text = c.disabledText = m_highest > m_ceiling ? over : normal;
    m_readout->SetColors(&c);
    m_readout->SetStyleField(NWS_NAME, 1);
}

// Puts the readings back to the floor without recomputing pixels or repainting, which is left to
// the caller. Without `all`, the hold levels, the accumulated levels and the readout survive.
void CMeterCtrl::ResetReadings(BOOL all) {
    for (int i = 0; i < 2; ++i) {
        m_current[i].peak = m_current[i].rms = m_previous[i].peak = m_previous[i].rms = m_floor;
        if (all) m_current[i].hold = m_previous[i].hold = m_held[i].peak = m_held[i].rms = m_held[i].hold = m_floor;
    }
    if (all) {
        m_highest = m_floor;
        if (m_readout) m_readout->SetName(CString());
    }
}

// Drops peak and RMS to the floor but keeps the hold levels, whose pixels are recomputed for the
// current scale.
void CMeterCtrl::ResetLevels() {
    for (int i = 0; i < 2; ++i) m_current[i].peak = m_current[i].rms = m_floor;
    ComputePixels();
    Repaint();
}

void CMeterCtrl::ResetAll() {
    for (int i = 0; i < 2; ++i) m_current[i].hold = m_held[i].peak = m_held[i].rms = m_held[i].hold = m_floor;
    ComputePixels();
    Repaint();
    m_highest = m_floor;
    if (m_readout) m_readout->SetName(CString());
}

// Clears the clip lights and the readout. With m_highest back at the floor, the next accumulated
// peak above the floor is shown again.
void CMeterCtrl::ResetPeakReading() {
    m_clip[0] = m_clip[1] = FALSE;
    Repaint();
    m_highest = m_floor;
    if (m_readout) m_readout->SetName(CString());
}

void CMeterCtrl::Reset(BOOL peakReadingOnly) {
    if (peakReadingOnly) {
        ResetPeakReading();
        return;
    }
    ResetReadings(FALSE);
    ComputePixels();
    Repaint();
}

// Writes the peak with one decimal, so -3.27 reads "-3.3", in the "over" colour once it exceeds
// the ceiling. A peak at or below the floor leaves the readout blank.
void CMeterCtrl::ShowPeakReading(float db) {
    if (!m_readout) return;
    CNWControlColors c;
    m_readout->GetColors(&c);
    c.text = c.disabledText = db > m_ceiling ? m_readoutOver : m_readoutNormal;
    m_readout->SetColors(&c);
    CString text;
    if (db > m_floor) text.Format(u"%.1f", static_cast<double>(db));
    m_readout->SetName(text);
}

// Converts only what the mode and display options show; the other pixels keep their old values.
// After one of these flags is turned on, this must run before the bars are drawn.
void CMeterCtrl::ComputePixels() {
    for (int i = 0; i < Channels(); ++i) {
        if (m_mode & kVUMeterPeak) m_peakPixel[i] = ValueToPixel(m_current[i].peak);
        if (m_mode & kVUMeterRms) m_rmsPixel[i] = ValueToPixel(m_current[i].rms);
        if (m_displayOptions & kMeterCtrlHold) m_holdPixel[i] = ValueToPixel(m_current[i].hold);
    }
}

void CMeterCtrl::BuildReadingText() {
    m_readingText.Empty();
    Held(m_current[0], &m_readingText, u"MtrL");
    if (m_stereo) Held(m_current[1], &m_readingText, u" MtrR");
}

// Called to fetch new levels. GetMeter hands over a reference, so each path out of here has to
// Release it. A failed call ends the update early and leaves the readout as it was.
void CMeterCtrl::Update() {
    IVUMeter* meter = m_host ? m_host->GetMeter() : nullptr;
    if (!meter) return;
    WAVEFORMATEX format{};
    if (FAILED(meter->GetMode(&m_mode)) || FAILED(meter->GetFormat(&format))) {
        meter->Release();
        return;
    }
    // The meter may report more channels, but the level arrays hold two.
    const int c = std::min<int>(format.nChannels, 2);
    if (c == 0 || FAILED(meter->GetAccumulatedLevels(c, m_held))) {
        meter->Release();
        return;
    }
    // Accumulated levels were read before this test, so a hidden or uncreated meter still keeps
    // its readout up to date and skips just the drawing work.
    if (!GetSafeHwnd() || !IsWindowVisible()) {
        meter->Release();
    } else {
        // The old levels must be saved before GetLevels overwrites them, because the strips to
        // repaint are found by comparing the two.
        m_previous[0] = m_current[0];
        m_previous[1] = m_current[1];
        const HRESULT hr = meter->GetLevels(c, m_current);
        if (FAILED(hr)) {
            meter->Release();
            return;
        }
        // When the meter supplies no hold level of its own, the accumulated peak stands in for it.
        if ((m_displayOptions & kMeterCtrlHold) && !(m_mode & kVUMeterHold))
            for (int i = 0; i < c; ++i) m_current[i].hold = m_held[i].peak;
        meter->Release();
        // This has to come before ComputePixels and the rectangles below, which use the channel
        // count and bar positions it may change.
        if (m_stereo != (c == 2)) SetStereo(c == 2);
        ComputePixels();
        if (m_showClip) {
            BOOL changed = FALSE;
            for (int i = 0; i < c; ++i) {
                const BOOL clip = m_held[i].peak > m_ceiling;
                if (clip != m_clip[i]) changed = TRUE;
                m_clip[i] = clip;
            }
            if (changed) {
                RECT both;
                // In mono the second box is laid out with no width or height, and UnionRect
                // ignores an empty rectangle, so the union works for one channel too.
                UnionRect(&both, &m_clipBox[0], &m_clipBox[1]);
                InvalidateRect(&both, TRUE);
            }
        }
        for (int i = 0; i < c; ++i) {
            const MeterLevels& now = m_current[i];
            const MeterLevels& was = m_previous[i];
            if ((m_mode & kVUMeterPeak) && now.peak != was.peak) {
                // With RMS on, the peak is drawn as a small marker and needs the larger marker
                // rectangle; otherwise it is the bar's own end.
                RECT r = (m_mode & kVUMeterRms) ? GetMarkerRect(i, was.peak, now.peak) : GetSpanRect(i, was.peak, now.peak);
                InvalidateRect(&r, TRUE);
            }
            if ((m_mode & kVUMeterRms) && now.rms != was.rms) {
                RECT r = GetSpanRect(i, was.rms, now.rms);
                InvalidateRect(&r, TRUE);
            }
            if ((m_displayOptions & kMeterCtrlHold) && now.hold != was.hold) {
                RECT r = GetSpanRect(i, was.hold, now.hold);
                InvalidateRect(&r, TRUE);
                if (m_showMeterText) BuildReadingText();
            }
        }
    }
    // The readout is rewritten only when the accumulated peak rises, but m_highest follows it down
    // as well, so a later rise from a lower value is still noticed.
    float m = m_held[0].peak;
    if (c == 2) m = std::max(m, m_held[1].peak);
    const float before = m_highest;
    m_highest = m;
    if (m > before) ShowPeakReading(m);
}

// Measures "96" as a sample two-digit label and keeps the result; later calls return at once. A
// memory DC is enough, so no window is needed.
void CMeterCtrl::MeasureLabels() {
    if (m_labelExtent.cx || m_labelExtent.cy) return;
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    CFont* old = m_scaleFont ? dc.SelectObject(m_scaleFont) : nullptr;
    const CSize e = dc.GetTextExtent(CString(u"96"));
    m_labelExtent = SIZE{e.cx, e.cy};
    if (old) dc.SelectObject(old);
}

// The order matters: the layout needs the label size and client rectangle, and ApplyRange
// recomputes pixels from the new layout.
void CMeterCtrl::OnSize() {
    MeasureLabels();
    GetClientRect(&m_client);
    LayoutBars(m_labelExtent);
    ApplyRange();
    Repaint();
}

void CMeterCtrl::Paint(CDC* dc) {
    DrawBars(dc);
    // The frame lies one pixel outside the rectangle, in the margin that the layout leaves around
    // bars and clip boxes.
    auto frame = [&](const RECT& r) {
        RECT outside{r.left - 1, r.top - 1, r.right + 1, r.bottom + 1};
        dc->Draw3dRect(&outside, m_shadow, m_highlight);
    };
    if (!m_labelsBetween || !m_stereo) {
        frame(m_area);
        if (m_showClip) {
            RECT both;
            if (m_stereo) UnionRect(&both, &m_clipBox[0], &m_clipBox[1]);
            else both = m_clipBox[0];
            frame(both);
        }
    } else {
        for (int i = 0; i < 2; ++i) {
            frame(m_bar[i]);
            if (m_showClip) frame(m_clipBox[i]);
        }
        // The bars leave this scale out: it sits in the gap, which only the frames bound.
        if ((m_displayOptions & kMeterCtrlScale) && !m_overlay) DrawScale(dc);
    }
}

// The menu is loaded afresh each time, so no earlier tick has to be cleared. This window owns the
// popup, so the choice comes back to it as WM_COMMAND.
void CMeterCtrl::OnRangeMenu(POINT at) {
    CMenu menu;
    if (!menu.LoadMenu(kMeterRangeMenu)) return;
    CMenu* popup = menu.GetSubMenu(0);
    if (!popup) return;
    for (const auto& r : kRanges)
        if (r.db == m_range) popup->CheckMenuItem(r.command, MF_BYCOMMAND | MF_CHECKED);
    ClientToScreen(&at);
    popup->TrackPopupMenu(TPM_RIGHTBUTTON, at.x, at.y, this);
}

LRESULT CMeterCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        CPaintDC dc(this);
        Paint(&dc);
        return 0;
    }
    // Claims the background as erased, so Windows does not clear the bars before they are filled
    // again.
    case WM_ERASEBKGND:
        return TRUE;
    case WM_SIZE: {
        const LRESULT r = CWnd::WindowProc(message, wParam, lParam);
        OnSize();
        return r;
    }
    case WM_LBUTTONDOWN:
        // The meter's accumulated peak must be reset along with the display, or the next Update
        // would bring back the old reading and clip lights.
        if (IVUMeter* meter = m_host ? m_host->GetMeter() : nullptr) {
            meter->ResetAccumulated();
            meter->Release();
        }
        ResetPeakReading();
        return 0;
    case WM_RBUTTONDOWN:
        OnRangeMenu(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    case WM_MOUSEMOVE:
        ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
        return 0;
    case WM_COMMAND: {
        const UINT id = LOWORD(wParam);
        if (id < kMeterRangeFirst || id > kMeterRangeLast) break;
        // An id within the menu's limits but missing from kRanges selects 90 dB. The host is told
        // after SetRange, so it finds the new range in place.
        int db = 90;
        for (const auto& r : kRanges)
            if (r.command == id) db = r.db;
        SetRange(db);
        if (m_host) m_host->OnRangeChosen();
        return 0;
    }
    default:
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

// ---- CMeterCtrlEx -------------------------------------------------------------------------

CMeterCtrlEx::CMeterCtrlEx(CFont* scaleFont, CMeterHost* host) : CMeterCtrl(scaleFont, host) { ComputePixels(); }

// Maps floor to ceiling linearly along the meter, upwards when vertical; a level below the floor
// counts as the floor. With a vertical client height of 100 and an area from 8 to 99, a floor of
// -60 and a ceiling of 0, -6 dB gives a fraction of 0.9, 81 pixels, and so y = 19. A level above
// the ceiling stops at the area's edge. The floor and ceiling must differ.
int CMeterCtrlEx::ValueToPixel(float db) {
    const float fraction = db >= m_floor ? (db - m_floor) / (m_ceiling - m_floor) : 0.0f;
    if (m_horizontal) {
        const int width = m_area.right - m_area.left;
        return std::min(static_cast<int>(fraction * static_cast<float>(width)), static_cast<int>(m_area.right));
    }
    const int height = m_area.bottom - m_area.top;
    const int client = m_client.bottom - m_client.top;
    return std::max(client - static_cast<int>(fraction * static_cast<float>(height)), static_cast<int>(m_area.top));
}

// The floor is minus the range, so 60 gives -60 dB. ResetLevels then recomputes the pixels against
// it.
void CMeterCtrlEx::ApplyRange() {
    m_floor = -static_cast<float>(m_range);
    ResetLevels();
    if (GetSafeHwnd())
        if (CWnd* parent = GetParent()) {
            // The control erases no background and fills only bars and clip boxes, so the parent
            // is asked to repaint what lies beneath, such as the gap holding the old labels.
            RECT r;
            GetClientRect(&r);
            MapWindowPoints(parent, &r);
            parent->InvalidateRect(&r, TRUE);
        }
}

// Splits the width, or the height when horizontal, between the channels and cuts the gap from the
// middle. A vertical stereo meter 40 wide with a label 12 wide gets a split of 20 and a gap of 21,
// so the first bar ends at 10 and the second starts at 31.
void CMeterCtrlEx::LayoutBars(SIZE label) {
    const int width = m_client.right - m_client.left, height = m_client.bottom - m_client.top;
    const int across = m_horizontal ? height : width;
    if (m_stereo) {
        m_split = across / 2;
        m_gap = m_labelsBetween ? (m_horizontal ? label.cy + 6 : label.cx + 9) : 0;
    } else {
        m_split = across;
        m_gap = 0;
    }
    LayoutClipBoxes(width, height);
    LayoutMeterArea(width, height);
}

void CMeterCtrlEx::LayoutClipBoxes(int width, int height) {
    // In mono the split is the full extent, so one pixel is taken off for the frame.
    // LayoutMeterArea repeats this sum, and the two must agree for the clip boxes to line up with
    // the bars.
    const int first = m_split - m_gap / 2 - (m_stereo ? 0 : 1);
    const int across = m_horizontal ? height : width;
    if (m_horizontal) {
        m_clipBox[0] = RECT{width - 6, 1, width - 1, first};
        m_clipBox[1] = RECT{width - 6, first + m_gap, width - 1, across - 1};
    } else {
        m_clipBox[0] = RECT{1, 1, first, 6};
        m_clipBox[1] = RECT{first + m_gap, 1, across - 1, 6};
    }
}

void CMeterCtrlEx::LayoutMeterArea(int width, int height) {
    // One pixel on each side is left for the frame. Clip boxes take seven more: vertically the box
    // covers rows 1 to 5, its frame row 6 and the bar's frame row 7, so the bars start at row 8.
    m_area = RECT{1, 1, width - 1, height - 1};
    if (m_showClip) {
        if (m_horizontal) m_area.right -= 7;
        else m_area.top += 7;
    }
    const int first = m_split - m_gap / 2 - (m_stereo ? 0 : 1);
    if (m_horizontal) {
        m_bar[0] = RECT{m_area.left, m_area.top, m_area.right, first};
        m_bar[1] = RECT{m_area.left, first + m_gap, m_area.right, m_area.bottom};
    } else {
        m_bar[0] = RECT{m_area.left, m_area.top, first, m_area.bottom};
        m_bar[1] = RECT{first + m_gap, m_area.top, m_area.right, m_area.bottom};
    }
}

RECT CMeterCtrlEx::Along(const RECT& bar, int from, int to) const {
    const int lo = std::min(from, to), hi = std::max(from, to);
    return m_horizontal ? RECT{lo, bar.top, hi, bar.bottom} : RECT{bar.left, lo, bar.right, hi};
}

// The strip between two levels, with two pixels added at each end so that the one-pixel hold line
// is covered. On the 100-pixel example at ValueToPixel, -12 and -6 dB fall on 28 and 19, giving
// rows 17 to 30.
RECT CMeterCtrlEx::GetSpanRect(int channel, float a, float b) {
    RECT r = Along(m_bar[channel], ValueToPixel(a), ValueToPixel(b));
    if (m_horizontal) {
        r.left -= 2;
        r.right += 2;
    } else {
        r.top -= 2;
        r.bottom += 2;
    }
    return r;
}

// Extends the strip by four pixels towards the floor, the side on which DrawBars draws the peak
// marker.
RECT CMeterCtrlEx::GetMarkerRect(int channel, float a, float b) {
    RECT r = GetSpanRect(channel, a, b);
    if (m_horizontal) r.left -= 4;
    else r.bottom += 4;
    return r;
}

// Skips empty rectangles, which lets DrawBars pass all four sections without checking which ones
// apply.
void CMeterCtrlEx::Fill(CDC* dc, const RECT& r, COLORREF colour) {
    if (r.right > r.left && r.bottom > r.top) dc->FillSolidRect(&r, colour);
}

// Cuts each bar at -6 dB (s) and at the level (e) into lit and unlit parts. On a vertical bar from
// 8 to 99 with s = 19, a level at 50 lights 50 to 99 in the low colour. A level at 12 lights 19 to
// 99 low and 12 to 19 high.
void CMeterCtrlEx::DrawBars(CDC* dc) {
    const int p6 = ValueToPixel(-6.0f);
    for (int i = 0; i < Channels(); ++i) {
        const RECT& B = m_bar[i];
        const int t = (m_mode & kVUMeterRms) ? m_rmsPixel[i] : m_peakPixel[i];
        // Limited to the bar, so that a pixel beyond either end fills nothing outside it.
        auto clamp = [&](int p) {
            return m_horizontal ? std::clamp(p, static_cast<int>(B.left), static_cast<int>(B.right))
                                : std::clamp(p, static_cast<int>(B.top), static_cast<int>(B.bottom));
        };
        const int s = clamp(p6), e = clamp(t);
        if (m_horizontal) {
            Fill(dc, Along(B, B.left, std::min(s, e)), m_litLow);
            Fill(dc, Along(B, std::min(s, e), s), m_unlitLow);
            Fill(dc, Along(B, s, std::max(s, e)), m_litHigh);
            Fill(dc, Along(B, std::max(s, e), B.right), m_unlitHigh);
        } else {
            Fill(dc, Along(B, std::max(s, e), B.bottom), m_litLow);
            Fill(dc, Along(B, s, std::max(s, e)), m_unlitLow);
            Fill(dc, Along(B, std::min(s, e), s), m_litHigh);
            Fill(dc, Along(B, B.top, std::min(s, e)), m_unlitHigh);
        }
        if ((m_mode & 3) == 3) {
            const int p = m_peakPixel[i];
            const COLORREF colour = m_current[i].peak <= -6.0f ? kPeakLow : kPeakHigh;
            Fill(dc, m_horizontal ? Along(B, p - 4, p) : Along(B, p, p + 4), colour);
        }
        if (m_displayOptions & kMeterCtrlHold) {
            CPen* old = dc->SelectObject(m_current[i].hold < -6.0f ? g_greenPen : g_redPen);
            const int h = m_holdPixel[i];
            if (m_horizontal) {
                dc->MoveTo(h, B.top);
                dc->LineTo(h, B.bottom);
            } else {
                dc->MoveTo(B.left, h);
                dc->LineTo(B.right, h);
            }
            dc->SelectObject(old);
            // Update builds this text when a hold level changes; here it becomes the window text
            // if the first channel's hold moved.
            if (i == 0 && m_showMeterText && m_current[0].hold != m_previous[0].hold && !m_readingText.IsEmpty())
                SetWindowText(m_readingText);
        }
    }
    if (m_showClip)
        for (int i = 0; i < Channels(); ++i) Fill(dc, m_clipBox[i], m_clip[i] ? m_clipLit : m_clipUnlit);
    // The remaining case, labels in the gap without overlay, is left to Paint, which draws the
    // scale after the frames.
    if ((m_displayOptions & kMeterCtrlScale) && (!m_stereo || !m_labelsBetween || m_overlay)) DrawScale(dc);
}

// Labels count dB down from the ceiling end. A range of 60 with a spacing of 6 gives ten intervals
// and nine ticks, 6 to 54; both ends stay unlabelled. A spacing of zero must not get past the
// first test, since it is the divisor below.
void CMeterCtrlEx::DrawScale(CDC* dc) {
    if (m_spacing <= 0 || m_range <= 0) return;
    CFont* oldFont = m_scaleFont ? dc->SelectObject(m_scaleFont) : nullptr;
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    const COLORREF oldText = dc->SetTextColor(m_highlight);
    CPen pen(PS_SOLID, 1, m_shadow);
    CPen* oldPen = dc->SelectObject(&pen);
    const int n = m_range / m_spacing;
    const int length = m_horizontal ? m_area.right - m_area.left : m_area.bottom - m_area.top;
    const float step = n > 0 ? static_cast<float>(length) / static_cast<float>(n) : 0.0f;
    // Far enough outside the meter that the first label is not skipped.
    int lastLabel = -100000;
    CString text;
    for (int k = 1; k * m_spacing < m_range; ++k) {
        const int off = static_cast<int>(static_cast<float>(k) * step);
        const int pos = m_horizontal ? m_area.right - off : m_area.top + off;
        text.Format(u"%d", k * m_spacing);
        const CSize e = dc->GetTextExtent(text);
        // On a vertical meter a label closer to the last drawn one than its own height is left
        // out, though its tick is still drawn. With ticks 9 pixels apart and text 14 high, every
        // second label appears.
        const bool skip = !m_horizontal && pos - lastLabel < e.cy;
        if (m_overlay) {
            if (m_horizontal) {
                dc->MoveTo(pos, m_area.top);
                dc->LineTo(pos, m_area.bottom);
                if (!skip) dc->TextOut(pos - e.cx - 1, m_area.top, text);
            } else {
                dc->MoveTo(m_area.left, pos);
                dc->LineTo(m_area.right, pos);
                if (!skip) dc->TextOut(m_area.right - e.cx, pos + 1, text);
            }
        } else if (!m_labelsBetween || !m_stereo) {
            for (int i = 0; i < Channels(); ++i) {
                const RECT& B = m_bar[i];
                if (m_horizontal) {
                    dc->MoveTo(pos, B.bottom - 3);
                    dc->LineTo(pos, B.bottom);
                    if (!skip) dc->TextOut(pos - e.cx / 2, B.bottom - 3 - e.cy, text);
                } else {
                    dc->MoveTo(B.right - 3, pos);
                    dc->LineTo(B.right, pos);
                    if (!skip) dc->TextOut(B.right - 3 - e.cx, pos - e.cy / 2, text);
                }
            }
        } else {
            if (m_horizontal) {
                dc->MoveTo(pos, m_bar[0].bottom);
                dc->LineTo(pos, m_bar[1].top);
                if (!skip) dc->TextOut(pos - e.cx / 2, m_bar[0].bottom + (m_gap - e.cy) / 2, text);
            } else {
                dc->MoveTo(m_bar[0].right, pos);
                dc->LineTo(m_bar[1].left, pos);
                if (!skip) dc->TextOut(m_bar[0].right + (m_gap - e.cx) / 2, pos - e.cy / 2, text);
            }
        }
        if (!skip) lastLabel = pos;
    }
    // The local pen has to be out of the DC before it is destroyed on return.
    dc->SelectObject(oldPen);
    dc->SetTextColor(oldText);
    dc->SetBkMode(oldMode);
    if (oldFont) dc->SelectObject(oldFont);
}
