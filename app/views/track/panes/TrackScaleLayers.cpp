// The track scale beside a track that shows two or more clip layers: one lane per layer with a
// mute ("M") and a solo ("S") box; a press on a box mutes or solos that layer and a drag on from
// it does the same to each layer passed, Shift and a press select the layer's clips; a track's
// strip not drawn as lanes carries a mark of its muted and soloed layers. The scale's menu shows
// or hides the layers, adds one, packs, thins and deletes them, and picks the scale's units.
#include "app/documents/FenwirthDoc.h"
#include "app/views/strips/TVStateManager.h"
#include "app/views/strips/controls/TVControl.h"
#include "app/views/track/panes/TrackScale.h"
#include "foundation/ColorUtil.h"
#include "foundation/DrawUtil.h"
#include "model/Track.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/WinApp.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/Menu.h"
#include "platform/win/Resource.h"

#include <algorithm>
#include <cmath>

namespace {
// A muted layer's box is filled in kMutedBySolo instead of kMuteColour while a different layer is
// soloed; DrawLayerBox makes the choice.
constexpr COLORREF kMuteColour = RGB(100, 180, 200), kMutedBySolo = RGB(100, 150, 160), kSoloColour = RGB(120, 220, 120);
constexpr UINT kStripHint = 6, kMenu = 2422;
constexpr int kLanePane = 94;
// The menu's commands.
constexpr UINT kPercent = 34113, kDecibels = 34118, kFactor = 34111, kNoteNames = 34114, kNumbers = 34115, kFitNotes = 34194,
               kShowLayers = 34258, kSelectLayer = 34259, kInsertLayer = 34261,
               kArrangeLayers = 34267, kRemoveEmpty = 34266, kDeleteLayer = 34275;

// The layers the scale counts: one while the track does not show them.
LONG LayerCount(CTrack* track) {
    // Tag 0 marks a track whose layers are not shown, and it counts as one layer however many the
    // track holds. The result is never below 1, so callers can divide by it and clamp to count -
    // 1.
    return track && track->GetTag() != 0 ? std::max<LONG>(1, track->GetLayerCount()) : 1;
}

// A null track and a failed query both read as not muted.
bool Muted(CTrack* track, LONG layer) {
    bool muted = false;
    return track && SUCCEEDED(track->IsLayerMuted(layer, &muted)) && muted;
}

void Outline(HDC dc, const RECT& r, COLORREF colour) {
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    // The null brush keeps Rectangle from painting over the inside of the box. Both old objects go
    // back into the DC before the pen is deleted, because a pen still selected cannot be freed.
    HGDIOBJ oldPen = SelectObject(dc, pen), oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, r.left, r.top, r.right, r.bottom);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

void Fill(HDC dc, const RECT& r, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}
}  // namespace

// The strip's rectangle in splitter coordinates, drawn in by 1 pixel at the top and 2 at the foot.
// With the scale's top at 20, s.y 100 and height 60 it runs from 121 to 178.
RECT CTrackScale::StripRow(const StripState& s) const {
    return RECT{m_rcScale.left, m_rcScale.top + s.y + 1, m_rcScale.right, m_rcScale.top + s.y + s.height - 2};
}

CTrack* CTrackScale::LayeredTrack(int id) {
    StripInfo* info = m_pStateManager ? m_pStateManager->FindStripInfo(id) : nullptr;
    CTrack* track = m_pDoc && m_bTrackStrips ? m_pDoc->GetTrack(id) : nullptr;
    // An open inline editor, a folder row or fewer than two counted layers gives null. Hiding the
    // layers has the same effect, since LayerCount then answers 1.
    return info && !info->inlineEditor && !info->isFolder && LayerCount(track) >= 2 ? track : nullptr;
}

RECT CTrackScale::GetLayerBox(const RECT& row, LONG count, LONG layer) {
    // The lane height stays fractional and is truncated once per layer, so rounding does not add
    // up down the strip. A row from 121 to 178 with 3 layers has lanes of 19 pixels; layer 1
    // starts at 140 and its box runs from 143 to 157. In tall lanes the box stops at 17 pixels.
    const double lane = double(row.bottom - row.top) / double(std::max<LONG>(count, 1));
    const int top = row.top + int(std::trunc(layer * lane)), bottom = int(std::trunc(top + lane));
    return RECT{row.left, top + 3, row.right, std::min(top + 20, bottom - 2)};
}

LONG CTrackScale::LayerAtY(int id, int y) {
    CTrack* track = m_pDoc ? m_pDoc->GetTrack(id) : nullptr;
    StripState s;
    // -1 means there is no track, no strip or no height to divide by. A y above or below the strip
    // is clamped to the first or last layer, so a drag may leave the strip and still name a layer.
    if (!track || !StripAt(id, &s) || s.height <= 0) return -1;
    const LONG count = LayerCount(track);
    // The whole strip height is divided here, not the inset row used for the boxes. At 45 pixels
    // into a 60 pixel strip with 3 layers, 45 / 60 * 3 = 2.25 gives layer 2.
    return std::clamp<LONG>(LONG(std::trunc(double(y - m_rcScale.top - s.y) / s.height * count)), 0, count - 1);
}

void CTrackScale::DrawLayerBox(HDC dc, const RECT& box, CTrack* track, LONG layer) {
    // The mute box takes the left half and the solo box the right, with a gap between them. A box
    // 30 pixels wide from 0 gives mute 0 to 14 and solo 15 to 28.
    const int half = (box.right - box.left) / 2;
    const LONG solo = track->GetSoloLayer();
    const RECT mute{box.left, box.top, box.left + half - 1, box.bottom};
    const RECT soloBox{box.left + half, box.top, box.left + 2 * half - 2, box.bottom};
    if (Muted(track, layer))
        Fill(dc, mute, solo >= 0 && solo != layer ? kMutedBySolo : kMuteColour);
    else
        Outline(dc, mute, kMuteColour);
    if (solo == layer)
        Fill(dc, soloBox, kSoloColour);
    else
        Outline(dc, soloBox, kSoloColour);
    // Lower boxes have no room for the letters and show their colour alone.
    if (box.bottom - box.top > 13) {
        TextOutW(dc, mute.left + 1, box.top + 2, u"M", 1);
        TextOutW(dc, soloBox.left + 1, box.top + 2, u"S", 1);
    }
}

void CTrackScale::DrawLayerSummary(HDC dc, const RECT& row, CTrack* track) {
    if (!track) return;
    // The marks share the left half of the row, mute in the first quarter and solo in the second,
    // so both can show at once. They are at most 16 pixels high and end at the scale's foot.
    const int bottom = std::min<int>(row.top + 16, m_rcScale.bottom), middle = row.left + (row.right - row.left) / 4;
    if (track->HasMutedLayers()) {
        CPatternFill shade(dc, 8, 8, 0, 0, 2, 128, kMuteColour);
        const RECT left{row.left, row.top, middle, bottom};
        shade.Fill(dc, &left);
    }
    if (track->GetSoloLayer() >= 0) {
        CPatternFill shade(dc, 8, 8, 0, 0, 2, 128, kSoloColour);
        const RECT right{middle, row.top, row.left + (row.right - row.left) / 2, bottom};
        shade.Fill(dc, &right);
    }
}

void CTrackScale::DrawLayers(HDC dc, const RECT& row, CTrack* track) {
    const LONG count = LayerCount(track);
    // Lanes under 6 pixels cannot hold boxes, so the summary marks stand in. Three layers in a row
    // of 17 pixels get about 5.7 each and fall back to it.
    if (double(row.bottom - row.top) / count < 6.0) {
        DrawLayerSummary(dc, row, track);
        return;
    }
    const COLORREF pane = StripScreenColor(kLanePane);
    HPEN dark = CreatePen(PS_SOLID, 1, DarkenColor(pane, 0.3)), light = CreatePen(PS_SOLID, 1, LightenColor(pane, 0.3));
    HGDIOBJ old = SelectObject(dc, dark);
    for (LONG i = 0; i < count; ++i) {
        const RECT box = GetLayerBox(row, count, i);
        // Lanes run downward, so once one box reaches the scale's foot the rest would lie past it
        // too.
        if (box.bottom >= m_rcScale.bottom) break;
        DrawLayerBox(dc, box, track, i);
        if (i == 0) continue;
        // GetLayerBox insets the box by 3 pixels; taking them off again gives the lane's top,
        // where the dark and light lines form the divider.
        const int top = box.top - 3;
        SelectObject(dc, dark);
        MoveToEx(dc, row.left + 3, top, nullptr);
        LineTo(dc, row.right - 4, top);
        SelectObject(dc, light);
        MoveToEx(dc, row.left + 4, top + 1, nullptr);
        LineTo(dc, row.right - 3, top + 1);
    }
    SelectObject(dc, old);
    DeleteObject(dark);
    DeleteObject(light);
}

// FALSE means the strip has no lanes and the press was not taken. The last test reads m_nDragMode
// to learn whether a drag began, so the mode has to be 0 on entry.
BOOL CTrackScale::LayerPress(int id, const StripState& s, POINT pt, BOOL shift) {
    CTrack* track = LayeredTrack(id);
    if (!track) return FALSE;
    const LONG layer = LayerAtY(id, pt.y);
    m_nStartLayer = m_nLastLayer = layer;
    if (shift) {
        m_nDragMode = kLayerSelectDrag;
        m_pDoc->SelectLayer(id, layer);
        InvalidateStrip(id);
        return TRUE;
    }
    const RECT row = StripRow(s);
    const RECT box = GetLayerBox(row, LayerCount(track), layer);
    // The click test takes the layer from the count, the box from the lane.
    if (pt.y >= box.top && pt.y < box.bottom) {
        if (pt.x < (box.left + box.right) / 2) {
            // While a layer is soloed the mute boxes do not respond, and no drag starts from them.
            if (track->GetSoloLayer() < 0) {
                m_nDragMode = kLayerMuteDrag;
                track->SetLayerMute(layer, !Muted(track, layer));
            }
        } else {
            m_nDragMode = kLayerSoloDrag;
            track->SetLayerSolo(layer, track->GetSoloLayer() != layer);
        }
    }
    InvalidateStrip(id);
    // A press on a lane off its boxes starts nothing; the press is still the scale's.
    if (m_nDragMode == 0) m_nStripId = -1;
    return TRUE;
}

void CTrackScale::LayerMove(POINT pt) {
    CTrack* track = m_pDoc ? m_pDoc->GetTrack(m_nStripId) : nullptr;
    const LONG layer = LayerAtY(m_nStripId, pt.y);
    // Acting only on a change of layer keeps small moves within one lane from repeating the work.
    if (!track || layer < 0 || layer == m_nLastLayer) return;
    if (m_nDragMode == kLayerSelectDrag && layer == m_nStartLayer) return;
    m_nLastLayer = layer;
    if (m_nDragMode == kLayerSelectDrag) m_pDoc->SelectLayer(m_nStripId, layer);
    // The start layer's present state is copied, not toggled. If the press muted layer 0, dragging
    // over 1 and 2 mutes both, even if 2 was muted already.
    if (m_nDragMode == kLayerMuteDrag) track->SetLayerMute(layer, Muted(track, m_nStartLayer));
    if (m_nDragMode == kLayerSoloDrag) track->SetLayerSolo(layer, true);
    InvalidateStrip(m_nStripId);
}

void CTrackScale::EndLayerDrag() {
    // Views are notified and the document marked modified once, at the end of the drag. The mode
    // is still needed here, so it must not be cleared before this call; a select drag skips this
    // step.
    if ((m_nDragMode == kLayerMuteDrag || m_nDragMode == kLayerSoloDrag) && m_pDoc) {
        m_pDoc->NotifyViews(nullptr, kStripHint, m_nStripId);
        m_pDoc->SetModifiedFlag(TRUE);
    }
    m_nStartLayer = m_nLastLayer = -1;
}

void CTrackScale::ShowMenu(POINT pt) {
    int id = -1;
    const int zone = HitTest(pt.y, &id);
    StripInfo* info = m_pStateManager ? m_pStateManager->FindStripInfo(id) : nullptr;
    HMENU menu = info ? ::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kMenu)) : nullptr;
    if (!menu) return;
    // A bus strip's id is not looked up as a track, which leaves the layer commands grey for it.
    CTrack* track = zone != kZoneBus && m_pDoc ? m_pDoc->GetTrack(id) : nullptr;
    const BOOL layers = track && track->GetTag() != 0;
    HMENU popup = ::GetSubMenu(menu, zone == kZoneMidi ? 1 : 0);
    auto mark = [&](UINT cmd, BOOL grey, BOOL check) {
        ::EnableMenuItem(popup, cmd, MF_BYCOMMAND | (grey ? MF_GRAYED : MF_ENABLED));
        ::CheckMenuItem(popup, cmd, MF_BYCOMMAND | (check ? MF_CHECKED : MF_UNCHECKED));
    };
    if (zone == kZoneMidi) {
        mark(kNoteNames, layers, m_nMidiMode == 2);
        mark(kNumbers, layers, m_nMidiMode == 3);
    } else {
        mark(kPercent, layers, m_nAudioUnits == kPercent);
        mark(kDecibels, layers, m_nAudioUnits == kDecibels);
        mark(kFactor, layers, m_nAudioUnits == kZoomFactor);
    }
    mark(kShowLayers, !track, layers);
    const BOOL rolled = info->inlineEditor;
    for (UINT cmd : {kSelectLayer, kInsertLayer, kArrangeLayers}) mark(cmd, !layers || rolled, FALSE);
    // Removing needs at least two counted layers, so one remains to hold the clips.
    for (UINT cmd : {kRemoveEmpty, kDeleteLayer}) mark(cmd, !layers || rolled || LayerCount(track) < 2, FALSE);
    POINT screen = pt;
    m_pSplitter->ClientToScreen(&screen);
    // TPM_RETURNCMD hands the choice back as the return value. Dismissing the menu gives 0, which
    // falls to the default case and returns without a repaint.
    const UINT cmd = UINT(::TrackPopupMenu(popup, TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.x, screen.y, 0,
                                           m_pSplitter->GetSafeHwnd(), nullptr));
    ::DestroyMenu(menu);
    // The layer comes from the point where the menu was opened, not from where the pointer stood
    // when an item was chosen.
    const LONG layer = track ? LayerAtY(id, pt.y) : -1;
    const bool midi = zone == kZoneMidi;
    switch (cmd) {
    case kPercent: if (!midi) m_nAudioUnits = kPercent; break;
    case kDecibels: if (!midi) m_nAudioUnits = kDecibels; break;
    case kFactor: if (!midi) m_nAudioUnits = kZoomFactor; break;
    case kNoteNames: if (midi) m_nMidiMode = 2; break;
    case kNumbers: if (midi) m_nMidiMode = 3; break;
    case kFitNotes: if (midi) FitNoteRange(id); break;
    case kShowLayers:
        if (track) {
            track->SetTag(layers ? 0 : 1);
            if (m_pDoc) {
                m_pDoc->NotifyViews(nullptr, kStripHint, id);
                m_pDoc->SetModifiedFlag(TRUE);
            }
        }
        break;
    case kSelectLayer: if (track) m_pDoc->SelectLayer(id, layer); break;
    // The new layer goes in directly after the one under the point.
    case kInsertLayer: if (track) m_pDoc->InsertLayer(id, layer + 1); break;
    case kArrangeLayers: if (track) m_pDoc->RebuildTrackLayers(id); break;
    case kRemoveEmpty: if (track) m_pDoc->RemoveUnusedLayers(id); break;
    case kDeleteLayer: if (track) m_pDoc->DeleteLayer(id, layer); break;
    default: return;
    }
    // Units and MIDI mode belong to the whole scale, so its full rectangle is repainted and not
    // just this strip.
    m_pSplitter->InvalidateRect(&m_rcScale, TRUE);
}
