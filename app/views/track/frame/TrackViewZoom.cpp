// The track window's zoom: the taller and shorter buttons of the track and bus rows change every
// strip's height (Shift: to the pane's height or the least), on the track row with Ctrl the
// strips' content scale; the strip rows' faders stretch or squeeze the strips while dragged (a
// higher value, shorter strips; with Ctrl the track strips' contents); the time fader zooms the
// time axis; the fits share a pane's height among its strips and the project's length fills the
// clips pane. Each press, drag or fit is one layout undo step.
#include <algorithm>
#include <cmath>

#include "app/documents/FenwirthDoc.h"
#include "app/views/clips/ClipsView.h"
#include "app/views/strips/TVStateManager.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "app/views/track/panes/BusPane.h"
#include "app/views/track/panes/TrackView.h"
#include "app/views/track/ruler/XTimeRulerView.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/user/Input.h"
#include "ui/framework/ZoomFader.h"

namespace {
constexpr int kTrackKind = 0, kBusKind = 1;
constexpr double kGrowFactor = 0.2;
constexpr float kMinTimeZoom = 0.25f, kMaxTimeZoom = 3200000.0f;
// The content-scale steps of a Ctrl drag: single-precision values, widened.
constexpr double kScaleUp = double(1.15f), kScaleDown = double(0.85f);
constexpr double kLeastScale = 0.25, kGreatestScale = 96.0;

BOOL KeyDown(int vk) { return GetKeyState(vk) < 0 ? TRUE : FALSE; }

int ClientHeight(CWnd* w) {
    if (!w || !w->GetSafeHwnd()) return 0;
    RECT rc{};
    w->GetClientRect(&rc);
    return rc.bottom - rc.top;
}
}  // namespace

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
            s.zoom = std::clamp(scale, kLeastScale, kGreatestScale);
            m->SetStripState(stripId, &s);
        }
    }
    Invalidate(FALSE);
    if (doc) doc->NotifyViews(nullptr, 37, id);
}

void CTrackViewFrame::ZoomTrackStrips(BOOL taller) {
    CTVStateManager* m = m_stateManager.get();
    CTrackView* tracks = GetTrackView();
    if (!m || !tracks) return;
    m->BeginPendingLayoutUndo();
    const BOOL ctrl = KeyDown(VK_CONTROL), shift = KeyDown(VK_SHIFT);
    // Ctrl is tested before the plain Shift branches; with both keys, taller multiplies by the
    // greatest scale and shorter passes 0, the reset to 1.
    if (ctrl)
        ScaleStripContents(-1, taller ? (shift ? 96.0 : 1.125) : (shift ? 0.0 : 0.9));
    else if (shift && taller)
        tracks->MaximizeStrips();
    else if (shift)
        tracks->MinimizeStrips();
    else if (taller)
        tracks->GrowStrips(kGrowFactor);
    else
        tracks->ShrinkStrips(kGrowFactor);
    RefreshAllPanes();
    m->CommitPendingLayoutUndo();
}

void CTrackViewFrame::OnTrackStripsTaller() { ZoomTrackStrips(TRUE); }

void CTrackViewFrame::OnTrackStripsShorter() { ZoomTrackStrips(FALSE); }

void CTrackViewFrame::OnZoomBoth(UINT id) {
    const BOOL in = id == kCmdZoomBothIn;
    ZoomTrackStrips(in);
    if (in)
        OnZoomTimeIn();
    else
        OnZoomTimeOut();
}

void CTrackViewFrame::OnUpdateTrackStripsZoom(CCmdUI* ui) {
    CTrackView* tracks = GetTrackView();
    ui->Enable(tracks && (ui->m_nID == kCmdStripsTaller ? tracks->CanGrowStrips() : tracks->CanShrinkStrips()));
}

void CTrackViewFrame::ZoomBusStrips(BOOL taller) {
    CMainsView* buses = GetBusView();
    if (!m_stateManager || !buses) return;
    m_stateManager->BeginPendingLayoutUndo();
    const BOOL shift = KeyDown(VK_SHIFT);
    if (shift && taller)
        buses->MaximizeStrips();
    else if (shift)
        buses->MinimizeStrips();
    else if (taller)
        buses->GrowStrips(kGrowFactor);
    else
        buses->ShrinkStrips(kGrowFactor);
    RefreshAllPanes();
    m_stateManager->CommitPendingLayoutUndo();
}

void CTrackViewFrame::OnBusStripsTaller() { ZoomBusStrips(TRUE); }

void CTrackViewFrame::OnBusStripsShorter() { ZoomBusStrips(FALSE); }

void CTrackViewFrame::OnUpdateBusStripsZoom(CCmdUI* ui) {
    CMainsView* buses = GetBusView();
    ui->Enable(buses && (ui->m_nID == kCmdBusStripsTaller ? buses->CanGrowStrips() : buses->CanShrinkStrips()));
}

// ---- Faders ----

CZoomFader* CTrackViewFrame::StripFader(int kind) const {
    // An unknown kind gives null, which the callers test before using kind as an index into the
    // drag arrays.
    return kind == kTrackKind ? m_zoomTrackVert.get() : kind == kBusKind ? m_zoomBusVert.get() : nullptr;
}

void CTrackViewFrame::OnTimeFaderStart() {
    if (!m_stateManager) return;
    m_stateManager->BeginPendingLayoutUndo();
    // Marks a drag as open. OnFaderCancelled restores the layout only while this is set, for the
    // time fader and the strip faders alike.
    m_faderDrag = TRUE;
}

void CTrackViewFrame::OnTimeFaderEnd() {
    if (m_stateManager) m_stateManager->CommitPendingLayoutUndo();
    m_faderDrag = FALSE;
    if (CWnd* clips = GetClipsView()) clips->Invalidate();
    m_wndSplitter.ScaleForTrack(-1);
}

// Notes the shortest and tallest strip at the press; the steps of the drag measure their factors
// from these two, not from the heights reached since. -1 in both means no drag is recorded, and
// height steps then do nothing.
void CTrackViewFrame::BeginStripFaderDrag(int kind) {
    CTVStateManager* m = m_stateManager.get();
    CZoomFader* fader = StripFader(kind);
    if (!m || !fader) return;
    m->BeginPendingLayoutUndo();
    m_faderDrag = TRUE;
    m_dragMinHeight[kind] = m_dragMaxHeight[kind] = -1;
    int least = 99999, greatest = 0;
    for (int i = 0; i < m->GetStripCount(kind); ++i) {
        StripState s;
        // One unreadable strip gives up the whole drag: the pending undo is dropped and the
        // heights stay at -1.
        if (m->GetStripStateAt(kind, i, &s) != S_OK) {
            m->CancelPendingLayoutUndo();
            m_faderDrag = FALSE;
            return;
        }
        least = std::min(least, s.height);
        greatest = std::max(greatest, s.height);
    }
    m_dragMinHeight[kind] = least;
    m_dragMaxHeight[kind] = greatest;
    m_lastHeightValue = int(fader->GetPos());
}

// Spreads the distance to each end over the fader travel left, so steps get larger near an end.
// With a pane of 600, a shortest strip of 100 and the fader at 50, the grow factor is 500 / 50 *
// 0.01 = 0.1; at 10 it is 0.5. The floor of 1 on both divisors covers positions 0 and 100.
void CTrackViewFrame::ComputeStripZoomFactors(int value, int kind) {
    if (kind < 0 || kind > 1 || m_dragMinHeight[kind] < 0 || m_dragMaxHeight[kind] < 0) return;
    // The track pane's height serves both rows.
    const int pane = ClientHeight(GetTrackView());
    // Cut to the pane's height so the grow factor cannot go negative when the strips are already
    // taller than the pane.
    const int least = std::min(pane, m_dragMinHeight[kind]);
    m_growFactor = double(pane - least) / double(std::max(value, 1)) * 0.01;
    m_shrinkFactor =
        double(m_dragMaxHeight[kind] - CTVStateManager::GetMinStripHeight()) / double(std::max(100 - value, 1)) * 0.01;
}

void CTrackViewFrame::StripFaderStep(int kind) {
    CZoomFader* fader = StripFader(kind);
    CTVBaseView* pane = kind == kTrackKind ? static_cast<CTVBaseView*>(GetTrackView()) : GetBusView();
    if (!fader || !pane || m_dragMinHeight[kind] < 0 || m_dragMaxHeight[kind] < 0) return;
    const int v = int(fader->GetPos());
    ComputeStripZoomFactors(v, kind);
    BOOL changed = FALSE;
    // The last few positions at each end jump straight to the limit. Between them one step is
    // taken per change, however far the fader moved, and an unmoved fader changes nothing.
    if (v >= 96)
        changed = pane->MinimizeStrips();
    else if (v <= 3)
        changed = pane->MaximizeStrips();
    else if (v > m_lastHeightValue)
        changed = pane->ShrinkStrips(m_shrinkFactor);
    else if (v < m_lastHeightValue)
        changed = pane->GrowStrips(m_growFactor);
    m_lastHeightValue = v;
    if (changed) RefreshAllPanes();
}

void CTrackViewFrame::OnTrackFaderChanged() {
    if (!KeyDown(VK_CONTROL)) {
        StripFaderStep(kTrackKind);
        return;
    }
    const int v = int(m_zoomTrackVert->GetPos());
    // Not part of the chain below: at an end the large factor is applied first and, if the fader
    // moved, the usual step follows, with the clamp in ScaleStripContents bounding both. Dividing
    // by 96 takes an audio strip at 10 to about 0.1, held at 0.25; other tracks stop at 1.
    if (v >= 96)
        ScaleStripContents(-1, kGreatestScale);
    else if (v <= 3)
        ScaleStripContents(-1, 1.0 / kGreatestScale);
    if (v > m_lastScaleValue)
        ScaleStripContents(-1, kScaleUp);
    else if (v < m_lastScaleValue)
        ScaleStripContents(-1, kScaleDown);
    m_lastScaleValue = v;
}

void CTrackViewFrame::OnStripFaderEnd() {
    if (m_stateManager) m_stateManager->CommitPendingLayoutUndo();
    m_faderDrag = FALSE;
    // Both rows are cleared, whichever fader was dragged, so a later height step does nothing
    // until a new press records its heights.
    m_dragMinHeight[0] = m_dragMaxHeight[0] = m_dragMinHeight[1] = m_dragMaxHeight[1] = -1;
    if (CWnd* clips = GetClipsView()) clips->Invalidate();
}

// Escape or a lost capture mid-drag: the layout at the press comes back whole.
void CTrackViewFrame::OnFaderCancelled() {
    m_dragMinHeight[0] = m_dragMaxHeight[0] = m_dragMinHeight[1] = m_dragMaxHeight[1] = -1;
    if (!m_faderDrag || !m_stateManager) return;
    m_faderDrag = FALSE;
    // If the cancel does not succeed, the panes are left as they are. Otherwise the ruler takes up
    // the restored layout's zoom too, since the cancelled drag may have been the time fader's.
    if (m_stateManager->CancelPendingLayoutUndo() != S_OK) return;
    RefreshAllPanes();
    if (CXTimeRulerView* ruler = GetTimeRulerView()) ruler->ApplyLayoutZoom();
}

// ---- Fits ----

BOOL CTrackViewFrame::BusPaneHasFocus() const {
    CMainsView* buses = GetBusView();
    // The handle is tested first: GetFocus can return null, which would equal a missing handle.
    // Focus on a child window of the pane does not count.
    return buses && buses->GetSafeHwnd() && ::GetFocus() == buses->GetSafeHwnd();
}

// Shares a pane's height equally among its shown strips, after setting aside what the size-locked
// ones take. A pane of 600 with five shown, one of them locked at 100, gives (600 - 100) / 4 = 125
// each. It opens no undo step itself; OnFitStrips and OnFitProject do that before calling.
void CTrackViewFrame::FitStripsToPanes(BOOL tracks, BOOL buses) {
    CTVStateManager* m = m_stateManager.get();
    if (!m) return;
    for (int kind : {kTrackKind, kBusKind}) {
        if (!(kind == kTrackKind ? tracks : buses)) continue;
        CTVBaseView* pane = kind == kTrackKind ? static_cast<CTVBaseView*>(GetTrackView()) : GetBusView();
        if (!pane) continue;
        {
            CTVStateManager::StripStateBatch batch(m);
            const int visible = m->GetVisibleStripCount(kind);
            if (visible == 0) continue;
            int fixedHeight = 0, fixed = 0;
            for (int i = 0; i < m->GetStripCount(kind); ++i) {
                StripState s;
                int id = -1;
                if (m->GetStripStateAt(kind, i, &s) != S_OK || s.flags || m->GetStripIdAt(kind, i, &id) != S_OK) continue;
                const StripInfo* info = m->FindStripInfo(id);
                if (info && info->sizeLock) {
                    fixedHeight += s.height;
                    ++fixed;
                }
            }
            const int n = visible - fixed;
            if (n <= 0) continue;
            const int h = (ClientHeight(pane) - fixedHeight) / n;
            for (int i = 0; i < m->GetStripCount(kind); ++i) {
                StripState s;
                int id = -1;
                if (m->GetStripStateAt(kind, i, &s) != S_OK || s.flags || m->GetStripIdAt(kind, i, &id) != S_OK) continue;
                const StripInfo* info = m->FindStripInfo(id);
                // A strip without info counts as unlocked in both loops, so n matches the strips
                // sized here.
                if (!info || !info->sizeLock) m->SetStripSize(kind, i, h, 3, FALSE);
            }
        }
        if (kind == kTrackKind)
            GetTrackView()->RecalcLayout(FALSE, 0, FALSE, FALSE);
        else
            GetBusView()->RecalcLayout(FALSE, FALSE);
    }
}

// Scales the tracks from first through last in proportion, unlike the equal shares of
// FitStripsToPanes: heights 100 and 200 in a pane of 600 give a scale of 2 and become 200 and 400.
void CTrackViewFrame::FitTracksToPane(int first, int last, BOOL makeCurrent) {
    CTVStateManager* m = m_stateManager.get();
    CTrackView* tracks = GetTrackView();
    CFenwirthDoc* doc = GetProjectDocument();
    // The undo is begun last in the chain, so no earlier failed test leaves one pending.
    if (!m || !tracks || !doc || first < 0 || last < first || m->BeginPendingLayoutUndo() != S_OK) return;
    // The shown strips' heights, up to the first index without a state.
    int end = first, sum = 0;
    for (StripState s; end <= last && m->GetStripStateAt(kTrackKind, end, &s) == S_OK; ++end)
        if (!s.flags) sum += s.height;
    // The division below needs a positive sum; with no shown strip in the range, the undo opened
    // above has to be dropped.
    if (sum <= 0) {
        m->CancelPendingLayoutUndo();
        return;
    }
    const double scale = double(ClientHeight(tracks)) / sum;
    {
        CTVStateManager::StripStateBatch batch(m);
        // Strips that are not shown are scaled too, though they did not count in the sum, so they
        // keep their proportion to the others.
        for (int i = first; i < end; ++i) {
            StripState s;
            if (m->GetStripStateAt(kTrackKind, i, &s) != S_OK) break;
            m->SetStripSize(kTrackKind, i, int(s.height * scale + 0.5), 3, FALSE);
        }
    }
    if (auto* clips = dynamic_cast<CClipsView*>(GetClipsView())) clips->ScrollToRow(first);
    tracks->RecalcLayout(FALSE, 0, FALSE, FALSE);
    int id = -1;
    if (makeCurrent && m->GetStripIdAt(kTrackKind, first, &id) == S_OK && doc->GetTrack(id)) doc->SetCurrentTrack(id, TRUE);
    RefreshAllPanes();
    m->CommitPendingLayoutUndo();
}

void CTrackViewFrame::OnFitStrips() {
    CTVStateManager* m = m_stateManager.get();
    if (!m) return;
    m->BeginPendingLayoutUndo();
    const BOOL buses = BusPaneHasFocus();
    FitStripsToPanes(!buses, buses);
    RefreshAllPanes();
    if (CFenwirthDoc* doc = GetProjectDocument()) doc->NotifyViews(nullptr, 38, -1);
    m->CommitPendingLayoutUndo();
}

void CTrackViewFrame::OnUpdateFitStrips(CCmdUI* ui) {
    CTVStateManager* m = m_stateManager.get();
    ui->Enable(m && (m->GetVisibleStripCount(kTrackKind) > 0 || m->GetVisibleStripCount(kBusKind) > 0));
}

void CTrackViewFrame::OnFitProject() {
    CTVStateManager* m = m_stateManager.get();
    CXTimeRulerView* ruler = GetTimeRulerView();
    CFenwirthDoc* doc = GetProjectDocument();
    // The undo step is pushed in one call, with no commit to follow. It comes last in the test so
    // that a missing ruler leaves no step behind.
    if (!m || !ruler || m->PushLayoutUndo() != S_OK) return;
    // Held until the fits and the refresh are done; a return added between here and the release at
    // the end would leave it held.
    ruler->HoldOrigin(TRUE);
    ShowTimeRange(0, ProjectEndTime(doc ? doc->GetSeq() : nullptr), TRUE);
    const BOOL buses = BusPaneHasFocus();
    FitStripsToPanes(!buses, buses);
    RefreshAllPanes();
    if (doc) doc->NotifyViews(nullptr, 38, -1);
    ruler->HoldOrigin(FALSE);
}

// Zooms the time axis by the ratio of the time now in view to the time wanted, then scrolls. With
// 400000 units across the pane and a range of 1600000, r is 0.25 and a zoom of 8 becomes 2.
void CTrackViewFrame::ShowTimeRange(LONGLONG from, LONGLONG thru, BOOL keepEnd) {
    CXTimeRulerView* ruler = GetTimeRulerView();
    if (!ruler) return;
    CWnd* clips = GetClipsView();
    RECT rc{};
    if (clips && clips->GetSafeHwnd()) clips->GetClientRect(&rc);
    const LONG width = rc.right - rc.left;
    const LONGLONG length = thru - from;
    double r = 1.0;
    // A range that is backwards, empty or under 65536 units leaves the ratio at 1, which also
    // keeps a zero length out of the division.
    if ((length >> 16) > 0) r = double(ruler->PixelToTime(width)) / double(length);
    const float zoom = std::clamp(float(ruler->GetZoom() * r), kMinTimeZoom, kMaxTimeZoom);
    ruler->SetZoom(zoom);
    // Past the zoom's limits the range does not fit: its end (or its start) stays in view.
    const LONGLONG span = ruler->PixelToTime(width);
    // When a short range at the greatest zoom leaves span larger than thru, the difference is
    // negative and the view starts at 0.
    const LONGLONG start = keepEnd ? std::max<LONGLONG>(thru - span, 0) : from;
    ruler->SetVisibleRange(start, start + span);
}

void CTrackViewFrame::OnUpdateFitProject(CCmdUI* ui) {
    ui->Enable(m_stateManager && m_stateManager->GetVisibleStripCount(kTrackKind) > 0);
}
