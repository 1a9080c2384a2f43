/*
 * Draws the value scale beside the track or bus strips and turns mouse drags on it into zooming
 * and scrolling of a strip's content. Draw walks the strips in the state manager's order and picks
 * level labels, a keyboard, numbers or layer lanes for each. A button press stores the strip, zone
 * and drag mode and opens a pending layout undo; moves then change the strip's state in steps
 * measured from m_ptLast, and the release or a cancel commits or drops that undo. Strip positions
 * are relative to the top of m_rcScale, while mouse points are not, so the handlers subtract it.
 */
#include "app/views/track/panes/TrackScale.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>

#include "app/documents/FenwirthDoc.h"
#include "app/views/ViewColours.h"
#include "app/views/strips/TVStateManager.h"
#include "app/views/strips/controls/TVControl.h"
#include "audio/clips/AudClip.h"
#include "foundation/ColorUtil.h"
#include "foundation/props/PropPitch.h"
#include "model/Event.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/String.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/Input.h"

namespace {

constexpr int kScalePane = 94, kScaleText = 97;
constexpr COLORREF kBlackKey = RGB(20, 20, 40), kKeyboard = RGB(255, 255, 239);
constexpr int kNoteRange = 20000, kNumberRange = 20001;
constexpr UINT kZoomHint = 37;

}  // namespace

CTrackScale::CTrackScale(CWnd* splitter) : m_pSplitter(splitter) {
    LOGFONTW lf = {};
    lf.lfHeight = -9;
    CString face;
    face.LoadString(16203);
    // At most 31 characters are copied, so the last of the 32 places keeps the zero from the
    // initialiser and the name stays terminated.
    for (int i = 0; i < 31 && i < face.GetLength(); ++i) lf.lfFaceName[i] = face[i];
    m_font = CreateFontIndirectW(&lf);
}

CTrackScale::~CTrackScale() {
    if (m_font) DeleteObject(m_font);
}

HRESULT CTrackScale::Init(CFenwirthDoc* doc, BOOL trackStrips, CTVStateManager* manager) {
    // A refused call leaves the earlier document and manager in place. Both are borrowed: the
    // destructor frees only the font.
    if (!doc || !manager) return E_INVALIDARG;
    m_pDoc = doc;
    m_bTrackStrips = trackStrips ? TRUE : FALSE;
    m_pStateManager = manager;
    return S_OK;
}

// ---- Arithmetic ----

int CTrackScale::ValueToPixels(double v, int units, const StripState& s, int lanes) {
    // A percentage is linear and a decibel value is an amplitude ratio, so 50 percent gives 0.5
    // and +6 dB about 1.995; other units count as full scale.
    const double factor = units == kPercent ? v * 0.01 : units == kDecibels ? std::pow(10.0, v * 0.05) : 1.0;
    // The distance is measured from a lane's centre line, hence the half lane. A strip 100 high
    // with two lanes at zoom 1 gives 25 pixels for 100 percent and 50 for +6 dB.
    return int(std::trunc(double(s.height) / (2.0 * std::max(1, lanes)) * factor * s.zoom + 0.5));
}

int CTrackScale::PercentStep(const StripState& s, int lanes) {
    // Nine pixels is the least distance accepted between labels. Past 10 the result is one notch
    // of 5 above the first value that reaches it: with one lane of 100 pixels at zoom 1, 15 gives
    // 8 pixels and 20 gives 10, so the step is 25. A result of 400 makes the label loop draw no
    // numbers.
    if (ValueToPixels(10, kPercent, s, lanes) >= 9) return 10;
    for (int v = 15; v < 400; v += 5)
        if (ValueToPixels(v, kPercent, s, lanes) >= 9) return v + 5;
    return 400;
}

double CTrackScale::ZoomStep(double scale, int fromY, int toY, int zone) {
    // Each pixel upwards adds 2.5 percent of the current scale, so ten pixels up from 1.0 give
    // 1.25.
    double next = scale + (fromY - toY) * scale * 0.025;
    const double lowest = zone == kZoneAudio || zone == kZoneBus ? 0.25 : 1.0;
    next = std::clamp(next, lowest, 96.0);
    // Values within 15 percent of a stop snap to it. From 1.0 a move of one pixel gives 1.025 and
    // falls back to 1.0; seven pixels give 1.175 and get away. The caller must therefore let small
    // moves add up.
    for (double v : {0.25, 0.5, 1.0, 2.0, 4.0})
        if (v - 0.15 * v < next && next < v + 0.15 * v) return v;
    return next;
}

// The height of one of 128 note rows: a strip 130 high at zoom 4 has rows of 4 pixels.
double CTrackScale::NoteRowHeight(const StripState& s) { return (s.height - 2) / 128.0 * s.zoom; }

int CTrackScale::NoteRowY(const StripState& s, int j) {
    // Row j counts down from the top, so the pitch drawn there is 127 - j.
    return CTVStateManager::ValueToPixel(s, j, kNoteRange, s.height);
}

// ---- Strips ----

BOOL CTrackScale::StripAt(int id, StripState* out) {
    return m_pStateManager && id >= 0 && m_pStateManager->GetStripState(id, out) == S_OK;
}

// The lanes of a strip and its kind (0 MIDI, 1 audio, 2 folder); -1 when there is no such track.
int CTrackScale::ChannelsOf(int id, int* kind) {
    *kind = 1;
    // Bus strips are given two lanes without a look at the document.
    if (!m_bTrackStrips) return 2;
    StripInfo* info = m_pStateManager->FindStripInfo(id);
    // A folder is settled before the document is asked for a track, so it cannot end up as the -1
    // that stops Draw.
    if (info && info->isFolder) {
        *kind = 2;
        return 1;
    }
    CTrack* track = m_pDoc ? m_pDoc->GetTrack(id) : nullptr;
    if (!track) return -1;
    if (!track->IsAudioTrack()) {
        *kind = 0;
        return 1;
    }
    // The widest clip; a track without audio still shows one lane.
    LONG widest = 1;
    for (LONG i = 0; i < track->GetClipCount(); ++i) {
        CStream* clip = track->GetClipAt(i);
        for (LONG e = 0; clip && e < clip->GetEventCount(); ++e) {
            const CEvent* ev = clip->GetEventAt(e);
            // Events without an audio clip do not count towards the width.
            if (const auto* a = ev ? dynamic_cast<const CAudClip*>(ev->GetAudEvent()) : nullptr)
                widest = std::max(widest, a->GetChannelCount());
        }
    }
    // Eight lanes are the most a strip is divided into, however many channels a clip has.
    return int(std::min<LONG>(widest, 8));
}

int CTrackScale::HitTest(int y, int* id) {
    if (id) *id = -1;
    if (!m_pStateManager) return kZoneNone;
    StripState s;
    int found = -1;
    if (m_pStateManager->FindStripAtY(m_bTrackStrips ? 0 : 1, y - m_rcScale.top, &s, &found, nullptr) != S_OK)
        return kZoneNone;
    // The id is handed out for folders as well, so callers must check the zone and not just the
    // id. A strip whose track is not found reports the MIDI zone.
    if (id) *id = found;
    if (!m_bTrackStrips) return kZoneBus;
    if (StripInfo* info = m_pStateManager->FindStripInfo(found); info && info->isFolder) return kZoneFolder;
    CTrack* track = m_pDoc ? m_pDoc->GetTrack(found) : nullptr;
    return track && track->IsAudioTrack() ? kZoneAudio : kZoneMidi;
}

void CTrackScale::InvalidateStrip(int id) {
    if (!m_pSplitter || !m_pSplitter->GetSafeHwnd()) return;
    RECT rc = m_rcScale;
    StripState s;
    // A negative id repaints the whole scale; an id without a strip repaints nothing.
    if (id >= 0) {
        if (!StripAt(id, &s)) return;
        rc.top = m_rcScale.top + s.y;
        rc.bottom = rc.top + s.height;
    }
    m_pSplitter->InvalidateRect(&rc, TRUE);
    // Painting at once lets the scale follow the pointer during a drag.
    m_pSplitter->UpdateWindow();
}

// ---- Drawing ----

void CTrackScale::Label(HDC dc, int x, int top, const char* text, int width) {
    char16_t wide[32] = {};
    // The text is widened byte by byte, which suits the digits and signs used here; 31 characters
    // fit before the terminator.
    for (int i = 0; i < 31 && text[i]; ++i) wide[i] = char16_t(static_cast<unsigned char>(text[i]));
    RECT rc{x, top, x + width, top + m_textHeight};
    DrawTextW(dc, wide, -1, &rc, DT_LEFT | DT_NOCLIP | DT_SINGLELINE);
}

void CTrackScale::Draw(CDC* pdc) {
    HDC dc = pdc ? pdc->GetSafeHdc() : nullptr;
    if (!dc || !m_pStateManager || !RectVisible(dc, &m_rcScale)) return;
    HGDIOBJ oldFont = m_font ? SelectObject(dc, m_font) : nullptr;
    SIZE extent{};
    // Measured with the scale's font already selected. The label methods use m_textHeight for
    // centring and for their edge tests, so this has to come before them.
    GetTextExtentPoint32W(dc, u"8H", 2, &extent);
    m_textHeight = std::max<int>(1, extent.cy);
    SetBkMode(dc, TRANSPARENT);
    const int kind = m_bTrackStrips ? 0 : 1;
    const COLORREF pane = StripScreenColor(kScalePane);
    const COLORREF dark = DarkenColor(pane, 0.3), light = LightenColor(pane, 0.3);
    const int W = m_rcScale.right - m_rcScale.left;
    const int n = m_pStateManager->GetStripCount(kind);
    for (int i = 0; i < n; ++i) {
        int id = -1;
        StripState s;
        if (m_pStateManager->GetStripIdAt(kind, i, &id) != S_OK || !StripAt(id, &s)) break;
        if (!m_pStateManager->FindStripInfo(id)) break;
        // A strip with flags set or a negative y is passed over, while one that starts below the
        // scale ends the loop. That relies on the strips coming in order from top to bottom.
        if (s.flags || s.y < 0) continue;
        if (s.y > m_rcScale.bottom - m_rcScale.top) break;
        // The row leaves a pixel above and two below: a strip at 0 with height 100 covers 1 to 98,
        // and its etched line falls on 100 and 101.
        const RECT row{m_rcScale.left, m_rcScale.top + s.y + 1, m_rcScale.left + W, m_rcScale.top + s.y + s.height - 2};
        if (!RectVisible(dc, &row)) continue;
        int scaleKind = 0;
        const int lanes = ChannelsOf(id, &scaleKind);
        if (lanes < 0) break;
        CTrack* layered = LayeredTrack(id);
        if (layered) {
            SetTextColor(dc, StripScreenColor(kScaleText));
            DrawLayers(dc, row, layered);
        } else {
            // The bands go down before the labels, which would otherwise be painted over.
            if (row.top < m_rcScale.bottom) DrawLaneBands(dc, row, s, lanes);
            if (m_pDoc && m_bTrackStrips) DrawLayerSummary(dc, row, m_pDoc->GetTrack(id));
        }
        if (layered) {
            // The lanes stand in for the scale.
        } else if (scaleKind == 1) {
            // ZoomStep returns its stops as exact constants, so comparing with == is reliable
            // after a snap. Other zooms get their labels in an adjusted colour.
            const bool plain = s.zoom == 0.25 || s.zoom == 0.5 || s.zoom == 1.0 || s.zoom == 2.0 || s.zoom == 4.0;
            SetTextColor(dc, plain ? StripScreenColor(kScaleText) : AdjustColorContrast(StripScreenColor(kScaleText), 0.1));
            DrawLevelLabels(dc, row, s, lanes);
        } else if (scaleKind == 0) {
            // Other MIDI modes leave the row without a scale, as a folder does.
            if (m_nMidiMode == 2)
                DrawKeyboard(dc, row, s);
            else if (m_nMidiMode == 3)
                DrawNumbers(dc, row, s, 3);
        }
        // The etched line under the strip.
        const RECT sep{row.left, row.bottom + 2, row.left + W - 1, row.bottom + 3};
        if (sep.top < m_rcScale.bottom) {
            HBRUSH d = CreateSolidBrush(dark), l = CreateSolidBrush(light);
            FillRect(dc, &sep, d);
            const RECT under{sep.left, sep.top + 1, sep.right, sep.bottom + 1};
            FillRect(dc, &under, l);
            DeleteObject(d);
            DeleteObject(l);
        }
    }
    if (oldFont) SelectObject(dc, oldFont);
}

void CTrackScale::DrawLaneBands(HDC dc, const RECT& row, const StripState& s, int n) {
    // Below zoom 1 the levels no longer fill the lane, and the unused parts are shaded. A row of
    // 96 with two lanes at zoom 0.5 has its first centre at 24 and a reach of 12, so 1 to 12 and
    // 36 to 47 are filled.
    if (s.zoom >= 1.0) return;
    const int h = row.bottom - row.top;
    const int a = int(std::trunc(h / (2.0 * n) + 0.5)), laneH = h / n, half = laneH / 2;
    const int b = int(std::trunc(h * s.zoom / (2.0 * n) + 0.5));
    HBRUSH brush = CreateSolidBrush(AdjustColorContrast(StripScreenColor(kScalePane), 0.1));
    for (int i = 0; i < n; ++i) {
        const int y = row.top - a + laneH * (i + 1);
        const RECT above{row.left, y - half + 1, row.right, y - b};
        // Lanes run downwards, so the first band past the bottom ends the work.
        if (above.bottom > m_rcScale.bottom) break;
        FillRect(dc, &above, brush);
        const RECT below{row.left, y + b, row.right, y + half - 1};
        if (below.bottom > m_rcScale.bottom) break;
        FillRect(dc, &below, brush);
    }
    DeleteObject(brush);
}

void CTrackScale::DrawLevelLabels(HDC dc, const RECT& row, const StripState& s, int n) {
    const int W = m_rcScale.right - m_rcScale.left;
    const int h = row.bottom - row.top;
    const int a = int(std::trunc(h / (2.0 * n) + 0.5)), laneH = h / n;
    const double laneF = double(h) / n;
    const int th = m_textHeight, x = m_rcScale.left + 1;
    const int percentStep = m_nAudioUnits == kPercent ? PercentStep(s, n) : 0;
    char text[32];
    auto centred = [&](int y, const char* t) {
        const int top = y - th / 2;
        // A label is dropped unless its full height lies inside the scale, so none is cut at the
        // edges.
        if (top >= m_rcScale.top && top + th <= m_rcScale.bottom) Label(dc, x, top, t, W - 3);
    };
    for (int i = 0; i < n; ++i) {
        const int y = row.top - a + laneH * (i + 1);
        if (m_nAudioUnits == kDecibels) {
            if (laneF > 42) {
                if (y < m_rcScale.bottom) centred(y, "dB");
                // The offsets shrink as the level falls, so values too far out are skipped and the
                // first one within 15 pixels of the centre, where "dB" stands, ends the loop. A
                // single lane in a strip 100 high at zoom 1 with text 9 high skips 0 dB at 50 and
                // labels -3, -6 and -9 at 35, 25 and 18; -12 at 13 stops it.
                for (int v = 12; v > -36; v -= 3) {
                    const int off = ValueToPixels(v, kDecibels, s, n);
                    if (off < 15) break;
                    if (off > laneF / 2 - th / 2.0) continue;
                    std::snprintf(text, sizeof text, v > 0 ? "+%d" : "%d", v);
                    centred(y - off, text);
                    centred(y + off, text);
                }
            }
            if (y < m_rcScale.bottom) {
                // The centre tick takes the right fifth of the width and is drawn even in lanes
                // too low for numbers.
                MoveToEx(dc, m_rcScale.left + 4 * W / 5, y, nullptr);
                LineTo(dc, m_rcScale.left + W - 1, y);
            }
        } else if (m_nAudioUnits == kPercent) {
            if (laneF <= 42) continue;
            if (y < m_rcScale.bottom) Label(dc, x, y - th / 2, "%", W - 3);
            for (int v = percentStep; v < 400; v += percentStep) {
                if (v >= 10) std::snprintf(text, sizeof text, "%d", v);
                else std::snprintf(text, sizeof text, "%.1f", double(v));
                const int off = ValueToPixels(v, kPercent, s, n);
                // These limits keep a label's full height inside its own lane, so neighbouring
                // lanes do not write over each other.
                const double lo = y - laneF / 2 + th / 2.0, hi = y + laneF / 2 - th / 2.0;
                if (y - off < lo || y - off > hi) continue;
                centred(y - off, text);
                if (y + off >= lo && y + off <= hi) centred(y + off, text);
            }
        } else if (m_nAudioUnits == kZoomFactor) {
            if (laneF <= 21) continue;
            std::snprintf(text, sizeof text, s.zoom >= 10 ? "%.0f" : "%.1f", s.zoom);
            if (y - th < m_rcScale.top || y > m_rcScale.bottom) break;
            // The factor sits above the centre line and the "x" below it, for example "1.5" or,
            // from 10 up, "12".
            Label(dc, x, y - th, text, W - 3);
            if (y > m_rcScale.top && y + th < m_rcScale.bottom) Label(dc, x, y, "x", W - 3);
        }
    }
}

void CTrackScale::DrawNumbers(HDC dc, const RECT& row, const StripState& s, int labelKind) {
    const int h = row.bottom - row.top;
    if (h < 42) return;
    const int range = labelKind == 3 ? kNumberRange : kNoteRange;
    // Zoom thins or thickens the labels just for kind 2, where the numbers stand in for the
    // keyboard; kind 3 ignores it.
    const double zoom = labelKind == 2 ? s.zoom : 1.0;
    // Steps are whole multiples of 12 and at least 12. At zoom 1 a row 60 high gives 192 / 60 =
    // 3.2, cut to 3, so the labels are 36, 72 and 108.
    const int step = std::max(12, int(std::trunc(192.0 / (h * zoom))) * 12);
    const int c = row.top + h / 2;
    HPEN pen = CreatePen(PS_SOLID, 1, LightenColor(StripScreenColor(kScalePane), 0.3));
    HGDIOBJ old = SelectObject(dc, pen);
    SetTextColor(dc, StripScreenColor(kScaleText));
    char text[16];
    for (int v = step; v < 127; v += step) {
        // The value is turned over because positions count from the top, which puts high numbers
        // above low ones.
        const int y = row.top + CTVStateManager::ValueToPixel(s, 127 - v, range, s.height);
        // Lines too near the row's upper or lower end are left out together with their number.
        if (std::abs(y - c) > h / 2 - m_textHeight / 2) continue;
        std::snprintf(text, sizeof text, "%d", v);
        if (y + 1 + m_textHeight <= m_rcScale.bottom) Label(dc, row.left + 1, y + 1, text, row.right - row.left - 3);
        if (y < m_rcScale.bottom) {
            MoveToEx(dc, row.left, y, nullptr);
            LineTo(dc, row.right, y);
        }
    }
    // The pen must be out of the device context before it is deleted.
    SelectObject(dc, old);
    DeleteObject(pen);
}

void CTrackScale::DrawKeyboard(HDC dc, const RECT& row, const StripState& s) {
    const int r = int(std::trunc(NoteRowHeight(s)));
    // Keys under three pixels cannot be told apart, so numbers replace them. A strip 200 high has
    // rows of 1 pixel at zoom 1 and reaches 3 at zoom 2.
    if (r < 3) {
        DrawNumbers(dc, row, s, 2);
        return;
    }
    const int bottom = std::min<int>(row.bottom, m_rcScale.bottom);
    HBRUSH cream = CreateSolidBrush(kKeyboard), black = CreateSolidBrush(kBlackKey);
    const RECT ground{row.left, row.top + 1, row.right, bottom};
    FillRect(dc, &ground, cream);
    SetTextColor(dc, viewcolours::kBlack);
    SetBkMode(dc, TRANSPARENT);
    HPEN pen = CreatePen(PS_SOLID, 1, viewcolours::kBlack);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    SIZE c0{};
    GetTextExtentPoint32W(dc, u"C 0", 3, &c0);
    const int blackW = (row.right - row.left) * 4 / 5;
    const int nameDy = (r - c0.cy) / 2;
    // Drawing starts at the first row the strip's scroll offset brings into view, not at the
    // highest pitch.
    for (int j = CTVStateManager::GetRangeOffset(s, kNoteRange); j < 127; ++j) {
        const int p = 127 - j;
        const int y = row.top + NoteRowY(s, j);
        // A row cut by the top is skipped and the first one reaching the bottom ends the loop, so
        // no key is painted outside the strip.
        if (y <= row.top) continue;
        if (y + r >= bottom) break;
        bool name = false;
        switch (p % 12) {
        // C and F have a white key directly below them, so their lower edge needs a line of its
        // own. C is the first to get a name as rows grow, above 5 pixels.
        case 0:
        case 5:
            MoveToEx(dc, row.left + 1, y + r - 1, nullptr);
            LineTo(dc, row.right, y + r - 1);
            name = p % 12 == 0 ? r > 5 : r > 20;
            break;
        case 1: case 3: case 6: case 8: case 10: {
            // A black key covers four fifths of the width; the line through its middle goes on to
            // the right edge and parts the white keys on either side.
            MoveToEx(dc, row.left + blackW, y + r / 2 - 1, nullptr);
            LineTo(dc, row.right, y + r / 2 - 1);
            // Below four pixels the usual one-pixel gap is given up so that the key keeps three.
            const RECT key{row.left + 1, y, row.left + blackW, y + std::max(r - 1, 3)};
            FillRect(dc, &key, black);
            break;
        }
        case 4: case 7: name = r > 10; break;
        default: name = r > 20; break;
        }
        if (name) {
            CString text;
            CPropPitch(p, 0, 0, 127).Format(text);
            TextOutW(dc, row.left + 1, y + nameDy, text.GetString(), text.GetLength());
        }
    }
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    DeleteObject(cream);
    DeleteObject(black);
}

// ---- Mouse ----

BOOL CTrackScale::OnLButtonDown(UINT flags, POINT pt) {
    int id = -1;
    const int zone = HitTest(pt.y, &id);
    // Folders and empty space refuse the press and leave the drag fields as they were.
    if (zone != kZoneAudio && zone != kZoneMidi && zone != kZoneBus) return FALSE;
    StripState s;
    if (!StripAt(id, &s) || !m_pStateManager->FindStripInfo(id)) return FALSE;
    // Set before the layer, audition and zoom choices below, which are tried in that order; the
    // zoom takes the press when the others decline.
    m_nStripId = id;
    m_nZone = zone;
    m_ptStart = m_ptLast = pt;
    // A track shown as layer lanes takes the press on its lanes.
    if (LayerPress(id, s, pt, (flags & MK_SHIFT) ? TRUE : FALSE)) return TRUE;
    // The keyboard beside a MIDI strip auditions its notes.
    if (zone == kZoneMidi && m_nMidiMode == 2 && (flags & MK_SHIFT) && StartAudition(id, s, pt)) return TRUE;
    // A content zoom: one layout undo step when the drag ends.
    m_nDragMode = kZoomDrag;
    m_pStateManager->BeginPendingLayoutUndo();
    // The place under the pointer, as a share of the 128 notes. ZoomDrag hands it to SetZoom for
    // MIDI strips; level scales do not use it.
    m_dZoomAnchor = CTVStateManager::PixelToValue(s, pt.y - m_rcScale.top - s.y, kNoteRange) / 128.0;
    return TRUE;
}

HRESULT CTrackScale::ZoomDrag(POINT from, POINT to) {
    StripState s;
    if (m_nDragMode != kZoomDrag || !StripAt(m_nStripId, &s)) return E_UNEXPECTED;
    const double next = ZoomStep(s.zoom, from.y, to.y, m_nZone);
    // S_FALSE tells OnMouseMove that nothing changed, so it keeps the old reference point.
    if (next == s.zoom) return S_FALSE;
    if (m_nZone == kZoneMidi)
        CTVStateManager::SetZoom(s, next, m_dZoomAnchor);
    else
        s.zoom = next;  // a level scale shrinks below 1 and has nothing to scroll
    if (m_pStateManager->SetStripState(m_nStripId, &s) != S_OK) return E_FAIL;
    // The notification comes after the state is stored, so a view that reads it on the hint finds
    // the new zoom.
    if (m_pDoc) m_pDoc->NotifyViews(nullptr, kZoomHint, m_nStripId);
    InvalidateStrip(m_nStripId);
    return S_OK;
}

void CTrackScale::OnMouseMove(UINT, POINT pt) {
    // The reference point advances only after a real change. Small moves held back by a snap thus
    // add up until they are large enough to leave it.
    if (m_nDragMode == kZoomDrag && ZoomDrag(m_ptLast, pt) == S_OK) m_ptLast = pt;
    if (m_nDragMode == kAuditionDrag) AuditionMove(pt);
    // Up to two pixels still count as a click. At three the mode changes and the next test runs in
    // this same call with m_ptLast at the press, so those pixels scroll as well.
    if (m_nDragMode == kRightPending && std::abs(pt.y - m_ptStart.y) > 2) m_nDragMode = kScrollDrag;
    if (m_nDragMode == kScrollDrag && ScrollDrag(m_ptLast, pt) == S_OK) m_ptLast = pt;
    // The range test needs the layer drag modes to stay next to each other in the enumeration.
    if (m_nDragMode >= kLayerMuteDrag && m_nDragMode <= kLayerSelectDrag) LayerMove(pt);
}

BOOL CTrackScale::OnRButtonDown(UINT, POINT pt) {
    int id = -1;
    // Level scales and folders refuse the right press, as there is nothing in them to scroll.
    if (HitTest(pt.y, &id) != kZoneMidi || !m_pStateManager) return FALSE;
    m_nStripId = id;
    m_nZone = kZoneMidi;
    // Opened before it is known whether this is a click or a scroll, because the undo has to
    // precede the first change.
    m_pStateManager->BeginPendingLayoutUndo();
    m_ptStart = m_ptLast = pt;
    m_nDragMode = kRightPending;
    return TRUE;
}

// The offset moves by the drag's share of the strip's height, within the range.
HRESULT CTrackScale::ScrollDrag(POINT from, POINT to) {
    StripState s;
    if (m_nDragMode != kScrollDrag || !StripAt(m_nStripId, &s)) return E_UNEXPECTED;
    if (m_nZone != kZoneMidi || to.y == from.y || s.height <= 0) return S_FALSE;
    const double before = s.scroll;
    // Dragging down raises the offset: 20 pixels on a strip 200 high add 0.1. The offset is
    // compared again afterwards because a drag against the end of the range changes nothing.
    CTVStateManager::SetScroll(s, std::max(0.0, s.scroll + double(to.y - from.y) / double(s.height)));
    if (s.scroll == before) return S_FALSE;
    const HRESULT hr = m_pStateManager->SetStripState(m_nStripId, &s);
    if (hr != S_OK) return hr;
    InvalidateStrip(m_nStripId);
    if (m_pDoc) m_pDoc->NotifyViews(nullptr, kZoomHint, m_nStripId);
    return S_OK;
}

// A scroll is kept as one layout undo step; a right click that scrolled nothing leaves none and
// opens the scale's menu.
BOOL CTrackScale::OnRButtonUp(UINT, POINT) {
    const BOOL scrolled = m_nDragMode == kScrollDrag;
    if (m_pStateManager && (m_nDragMode == kScrollDrag || m_nDragMode == kRightPending)) {
        // m_ptLast moves only with a step that changed the offset.
        if (scrolled && m_ptLast.y != m_ptStart.y)
            m_pStateManager->CommitPendingLayoutUndo();
        else
            m_pStateManager->CancelPendingLayoutUndo();
    }
    const BOOL zoomed = m_nDragMode == kZoomDrag;
    m_nDragMode = 0;
    m_nStripId = -1;
    m_nZone = 0;
    return !scrolled && !zoomed;
}

void CTrackScale::EndDrag(BOOL moved) {
    // A lost capture ends the audition as the release does: the note never stays sounding.
    if (m_nDragMode == kAuditionDrag) EndAudition();
    if (m_nDragMode >= kLayerMuteDrag && m_nDragMode <= kLayerSelectDrag) EndLayerDrag();
    // The right button's modes are not handled here; OnRButtonUp and CancelDrag settle their undo
    // themselves.
    if (m_nDragMode == kZoomDrag && m_pStateManager) {
        if (moved)
            m_pStateManager->CommitPendingLayoutUndo();
        else
            m_pStateManager->CancelPendingLayoutUndo();
    }
    // Cleared last, since the branches above test the mode.
    m_nDragMode = 0;
    m_nStripId = -1;
    m_dZoomAnchor = -1.0;
    m_nZone = 0;
}

// Movement is judged by height alone, from the press to the release.
void CTrackScale::OnLButtonUp(UINT, POINT pt) { EndDrag(pt.y != m_ptStart.y); }

// With no release point to go by, m_ptLast decides whether anything moved. A drag that did move is
// kept as an undo step, not rolled back.
void CTrackScale::CancelDrag() {
    if ((m_nDragMode == kRightPending || m_nDragMode == kScrollDrag) && m_pStateManager) {
        if (m_nDragMode == kScrollDrag && m_ptLast.y != m_ptStart.y)
            m_pStateManager->CommitPendingLayoutUndo();
        else
            m_pStateManager->CancelPendingLayoutUndo();
        m_nDragMode = 0;
        m_nStripId = -1;
        m_nZone = 0;
    } else if (m_nDragMode)
        EndDrag(m_ptLast.y != m_ptStart.y);
}

void CTrackScale::FitNoteRange(int id) {
    if (!m_pStateManager) return;
    m_pStateManager->BeginPendingLayoutUndo();
    // The undo step is kept only if the fit succeeded; the views are told in both cases.
    if (m_pStateManager->FitNoteRange(id) == S_OK) {
        m_pStateManager->CommitPendingLayoutUndo();
        InvalidateStrip(id);
    } else {
        m_pStateManager->CancelPendingLayoutUndo();
    }
    if (m_pDoc) m_pDoc->NotifyViews(nullptr, kZoomHint, id);
}

BOOL CTrackScale::OnLButtonDblClk(UINT flags, POINT pt) {
    int id = -1;
    const int zone = HitTest(pt.y, &id);
    if (zone != kZoneAudio && zone != kZoneMidi && zone != kZoneBus) return FALSE;
    StripState s;
    if (!StripAt(id, &s)) return FALSE;
    // Shift fits the note range of a MIDI strip; elsewhere Shift makes no difference and the zoom
    // returns to 1.
    if (zone == kZoneMidi && (flags & MK_SHIFT)) {
        FitNoteRange(id);
        return TRUE;
    }
    // A double click is complete at once, so the undo step is pushed directly, before the state
    // changes, with no pending phase.
    m_pStateManager->PushLayoutUndo();
    CTVStateManager::SetZoom(s, 1.0, -1.0);
    if (m_pStateManager->SetStripState(id, &s) == S_OK) InvalidateStrip(id);
    if (m_pDoc) m_pDoc->NotifyViews(nullptr, kZoomHint, id);
    return TRUE;
}
