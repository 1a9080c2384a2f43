// The track window's strip zoom: the track row's taller and shorter buttons change every track
// strip's height (Shift: to the pane's height or the least), or with Ctrl the strips' content
// scale; each press is one layout undo step.
#include <algorithm>
#include <cmath>

#include "app/documents/FenwirthDoc.h"
#include "app/views/strips/TVStateManager.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "app/views/track/panes/TrackView.h"
#include "model/Track.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/user/Input.h"

namespace {
constexpr int kTrackKind = 0;
constexpr double kGrowFactor = 0.2;
}  // namespace

int CTrackViewFrame::TrackPaneHeight() const {
    CTrackView* tracks = GetTrackView();
    if (!tracks) return 0;
    RECT rc{};
    tracks->GetClientRect(&rc);
    return rc.bottom - rc.top;
}

// Shown strips only; a size-locked strip keeps its height.
BOOL CTrackViewFrame::ResizeTrackStrips(int how) {
    CTVStateManager* m = m_stateManager.get();
    const int pane = TrackPaneHeight();
    const int least = CTVStateManager::GetMinStripHeight();
    BOOL any = FALSE;
    CTVStateManager::StripStateBatch batch(m);
    for (int i = 0; i < m->GetStripCount(kTrackKind); ++i) {
        StripState s;
        if (m->GetStripStateAt(kTrackKind, i, &s) != S_OK || s.flags) continue;
        int height = s.height;
        switch (how) {
        case kStripsGrow:
            if (s.height < pane) height = std::min(pane, s.height + int(std::trunc(s.height * kGrowFactor)));
            break;
        case kStripsShrink:
            if (s.height > least) height = s.height - int(std::trunc(s.height * kGrowFactor));
            break;
        case kStripsMinimize: height = least; break;
        case kStripsMaximize: height = pane; break;
        default: break;
        }
        if (height == s.height) continue;
        any = TRUE;
        m->SetStripSize(kTrackKind, i, height, 2, TRUE);
    }
    return any;
}

BOOL CTrackViewFrame::CanResizeTrackStrips(BOOL taller) {
    CTVStateManager* m = m_stateManager.get();
    const int pane = TrackPaneHeight();
    const int least = CTVStateManager::GetMinStripHeight();
    for (int i = 0; m && i < m->GetStripCount(kTrackKind); ++i) {
        StripState s;
        if (m->GetStripStateAt(kTrackKind, i, &s) != S_OK || s.flags) continue;
        if (taller ? s.height < pane : s.height > least) return TRUE;
    }
    return FALSE;
}

void CTrackViewFrame::ScaleStripContents(int id, double factor) {
    CTVStateManager* m = m_stateManager.get();
    CFenwirthDoc* doc = GetProjectDocument();
    if (!m) return;
    {
        CTVStateManager::StripStateBatch batch(m);
        for (int i = 0; i < m->GetStripCount(kTrackKind); ++i) {
            int stripId = -1;
            StripState s;
            if (m->GetStripIdAt(kTrackKind, i, &stripId) != S_OK || (id >= 0 && stripId != id)) continue;
            const StripInfo* info = m->FindStripInfo(stripId);
            if (!info || info->isFolder || m->GetStripState(stripId, &s) != S_OK) continue;
            double scale = factor == 0.0 ? 1.0 : s.zoom * factor;
            CTrack* track = doc ? doc->GetTrack(stripId) : nullptr;
            // Only a level scale shrinks below 1.
            if (scale < 1.0 && track && !track->IsAudioTrack()) scale = 1.0;
            s.zoom = std::clamp(scale, 0.25, 96.0);
            m->SetStripState(stripId, &s);
        }
    }
    Invalidate(FALSE);
    if (doc) doc->NotifyViews(nullptr, 37, id);
}

void CTrackViewFrame::ZoomTrackStrips(BOOL taller) {
    CTVStateManager* m = m_stateManager.get();
    if (!m) return;
    m->BeginPendingLayoutUndo();
    const BOOL ctrl = GetKeyState(VK_CONTROL) < 0, shift = GetKeyState(VK_SHIFT) < 0;
    if (ctrl)
        ScaleStripContents(-1, taller ? (shift ? 96.0 : 1.125) : (shift ? 0.0 : 0.9));
    else if (shift)
        ResizeTrackStrips(taller ? kStripsMaximize : kStripsMinimize);
    else
        ResizeTrackStrips(taller ? kStripsGrow : kStripsShrink);
    RefreshAllPanes();
    m->CommitPendingLayoutUndo();
}

void CTrackViewFrame::OnTrackStripsTaller() { ZoomTrackStrips(TRUE); }

void CTrackViewFrame::OnTrackStripsShorter() { ZoomTrackStrips(FALSE); }

void CTrackViewFrame::OnUpdateTrackStripsZoom(CCmdUI* ui) { ui->Enable(CanResizeTrackStrips(ui->m_nID == kCmdStripsTaller)); }
