/*
 * Turns mouse messages over the clip pane into split, zoom and scrub gestures. The base tool keeps
 * the state they share: where, when and on which row a press began, the modifier keys, and an
 * inverted band that follows the pointer. Split and zoom begin a press, start the band, follow it
 * on moves and hand the normalized band to the view on release; the view carries out the edit or
 * zoom. Scrub uses no band: it mutes the tracks, drives the engine from the pointer and unmutes
 * the row under it. BeginPress has to come before FollowBand, which measures from the press, and
 * EndPress clears the modifiers, so a release handler reads them first.
 */
#include "app/views/clips/ClipsMouseTools.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "app/documents/FenwirthDoc.h"
#include "app/views/clips/ClipsView.h"
#include "audio/clips/AudClip.h"
#include "commands/UndoHistory.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/UndoComposite.h"
#include "model/ClipObject.h"
#include "model/Event.h"
#include "model/FolderTrack.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/Input.h"
#include "platform/user/ResourceImage.h"
#include "platform/win/Resource.h"
#include "platform/user/Window.h"

namespace {

// Cursors of the resource module: split, scrub, zoom and zoom with Shift.
constexpr UINT kSplitCursor = 0x553, kScrubCursor = 0x549, kZoomCursor = 0x54E, kZoomShiftCursor = 0x552;
// A release closer than this to the press in x is a click.
constexpr LONG kClickSlack = 2;
// The now marker hint, with the time in whole ticks.
constexpr LONG kHintNow = 14;

// Yields null when there is no resource module or the cursor is not found; the tools then fall
// back to a system cursor when they set theirs.
HCURSOR ResourceCursor(UINT id) {
    HINSTANCE module = AfxGetResourceHandle();
    HCURSOR c = module ? LoadCursorW(module, MAKEINTRESOURCEW(id)) : nullptr;
    return c;
}

// The MK_ flags of a mouse message have no bit for Alt, so its state is read from the keyboard.
BOOL AltKeyDown() { return GetKeyState(VK_MENU) < 0 ? TRUE : FALSE; }

}  // namespace

// The two axes are swapped independently, so a drag up and to the right keeps its times and swaps
// just top and bottom.
void ClipsToolBand::Normalize() {
    if (end < start) std::swap(start, end);
    if (bottom < top) std::swap(top, bottom);
}

// ---- CMouseTool ----

CMouseTool::CMouseTool(int id, HCURSOR cursor, CClipsView* host) : m_cursor(cursor), m_host(host), m_id(id) {}

CMouseTool::~CMouseTool() {
    if (m_cursor) DestroyCursor(m_cursor);
}

CFenwirthDoc* CMouseTool::Document() const { return m_host ? m_host->GetProjectDocument() : nullptr; }

BOOL CMouseTool::OnKeyDown(CClipsView*, UINT, UINT, UINT) { return FALSE; }

// Windows sends a double click in place of the second button-down, so it has to begin a press as
// well; otherwise the release after it would find none.
BOOL CMouseTool::OnLButtonDblClk(CClipsView*, UINT flags, LONG x, LONG y) {
    BeginPress(x, y, flags);
    return FALSE;
}

BOOL CMouseTool::OnLButtonDown(CClipsView*, UINT flags, LONG x, LONG y) {
    BeginPress(x, y, flags);
    return FALSE;
}

BOOL CMouseTool::OnLButtonUp(CClipsView*, UINT, LONG, LONG) {
    EndPress();
    return FALSE;
}

BOOL CMouseTool::OnRButtonDown(CClipsView*, UINT flags, LONG x, LONG y) {
    BeginPress(x, y, flags);
    return FALSE;
}

BOOL CMouseTool::OnRButtonUp(CClipsView*, UINT, LONG, LONG) { return FALSE; }

BOOL CMouseTool::OnMouseMove(CClipsView*, UINT flags, LONG x, LONG y) {
    // Modifiers follow the keyboard while the button is up and freeze once a press begins, so
    // letting go of Alt halfway through a drag does not change what the release does.
    if (!m_pressed) SampleModifiers(flags);
    m_lastX = x;
    m_lastY = y;
    return FALSE;
}

BOOL CMouseTool::OnContextMenu(CClipsView*, LONG, LONG) { return FALSE; }
BOOL CMouseTool::SetToolCursor(CClipsView*) { return FALSE; }
void CMouseTool::OnCancelMode(CClipsView*) { EndPress(); }
void CMouseTool::OnTimer(CClipsView*, UINT_PTR) {}

void CMouseTool::SampleModifiers(UINT flags) {
    m_shift = (flags & MK_SHIFT) ? TRUE : FALSE;
    m_ctrl = (flags & MK_CONTROL) ? TRUE : FALSE;
    m_alt = AltKeyDown();
}

// Records the anchor that a drag is measured from. The time is stored unsnapped; FollowBand snaps
// it on each move. Outside the rows, m_pressRow is -1 and the lane 0, and they are set again after
// a failed YToRow so that nothing it may have written remains.
void CMouseTool::BeginPress(LONG x, LONG y, UINT flags) {
    if (!m_pressed) SampleModifiers(flags);
    m_lastX = x;
    m_lastY = y;
    m_pressX = x;
    m_pressY = y;
    m_pressTime = m_host ? m_host->XToAbsTime(x) : 0;
    m_pressRow = -1;
    m_pressLane = 0;
    if (m_host && m_host->YToRow(y, &m_pressRow, &m_pressLane, nullptr) != S_OK) {
        m_pressRow = -1;
        m_pressLane = 0;
    }
    m_pressed = TRUE;
    if (m_host) m_host->SetPressedTool(m_id);
}

// Clears the modifiers along with the press, so a release handler that needs m_alt has to use it
// before calling this or ReleasePress. The press position and m_band stay as they were.
void CMouseTool::EndPress() {
    m_pressed = FALSE;
    m_shift = m_ctrl = m_alt = FALSE;
    if (m_host) m_host->SetPressedTool(0);
}

void CMouseTool::CapturePress(CClipsView* view, LONG x, LONG y, UINT flags) {
    BeginPress(x, y, flags);
    view->SetCapture();
}

void CMouseTool::ReleasePress(CClipsView* view) {
    EndPress();
    // Capture is released only if this view holds it; another window may have taken it since the
    // press.
    if (::GetCapture() == view->GetSafeHwnd()) ReleaseCapture();
}

// Swallows Escape only during a drag and ends it through OnCancelMode, so a tool's own cleanup
// runs. Without a drag the key is left to others.
BOOL CMouseTool::CancelOnEscape(CClipsView* view, UINT key, BOOL dragging) {
    if (key != VK_ESCAPE || !dragging) return FALSE;
    OnCancelMode(view);
    return TRUE;
}

// Ends a press that never became a drag and answers TRUE; a running drag is left untouched.
BOOL CMouseTool::EndIdlePress(BOOL dragging) {
    if (dragging) return FALSE;
    EndPress();
    return TRUE;
}

// Hands a finished group of edits to the document's undo history. A null or empty group changes
// nothing and leaves the document's modified flag alone.
BOOL ClipsToolCommit(CFenwirthDoc* doc, std::unique_ptr<CUndoComposite> group) {
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    CUndoHistory* history = sel ? sel->GetHistory() : nullptr;
    if (!group || group->IsEmpty()) return FALSE;
    // The edits in the group are already applied, so when no history takes them they are reverted;
    // otherwise the document would hold changes that cannot be undone.
    if (!history || !history->Add(group.get())) {
        group->Revert();
        return FALSE;
    }
    // The history took the raw pointer, so the unique_ptr gives up ownership here; keeping it
    // would delete the group a second time.
    group.release();
    doc->SetModifiedFlag(TRUE);
    return TRUE;
}

// Collects the clips under a point into out, in front of what it holds for a track row and behind
// it for a folder row. The result tells whether out has any entries, so callers pass an empty
// list.
BOOL CMouseTool::HitTestClips(std::vector<CStream*>* out, BOOL* lowerHalf, LONG x, LONG y) {
    if (!out || !m_host) return FALSE;
    LONG row = 0, lane = 0;
    if (m_host->YToRow(y, &row, &lane, lowerHalf) != S_OK) return FALSE;
    const LONGLONG t = m_host->XToAbsTime(x);
    BOOL folder = FALSE;
    const LONG key = m_host->RowIndexToTrackId(row, &folder);
    CFenwirthDoc* doc = Document();
    if (key < 0 || !folder) {
        CTrack* track = doc && key >= 0 ? doc->GetTrack(key) : nullptr;
        if (!track) return FALSE;
        std::vector<CStream*> found;
        track->GetClipsAt(&t, &found, 1, -1, CTrack::kSkipLayoutExempt);
        const bool lanes = m_host->GetLaneCount(row) > 1;
        // Walking backwards and inserting at the front keeps the track's order: of A, B, C with B
        // in another lane, C goes in first, then A before it, giving A, C. In a row with a single
        // lane, clips count as lane 0 whatever lane they carry.
        for (auto it = found.rbegin(); it != found.rend(); ++it)
            if ((lanes ? ClipsRowLane(*it) : 0) == lane) out->insert(out->begin(), *it);
    } else {
        std::vector<CStream*> found;
        m_host->FolderClipsAt(key, x, &found);
        for (CStream* s : found)
            if (!s->TestClipFlags(kClipFlagExempt)) out->push_back(s);
    }
    return out->empty() ? FALSE : TRUE;
}

// Also TRUE for a row whose id leads to no track, not just for folders; FALSE for a point outside
// the rows or a row with a negative id.
BOOL CMouseTool::IsFolderRowAt(LONG, LONG y) {
    if (!m_host) return FALSE;
    LONG row = 0;
    if (m_host->YToRow(y, &row, nullptr, nullptr) != S_OK) return FALSE;
    BOOL folder = FALSE;
    const LONG key = m_host->RowIndexToTrackId(row, &folder);
    if (key < 0) return FALSE;
    CFenwirthDoc* doc = Document();
    return doc && doc->GetTrack(key) && !folder ? FALSE : TRUE;
}

// ---- The band ----

RECT CMouseTool::BandRect(CClipsView* view, const ClipsToolBand& band) const {
    // Works on a copy, so the caller's band keeps the direction of the drag.
    ClipsToolBand b = band;
    b.Normalize();
    RECT rc{view->AbsTimeToX(b.start), b.top, view->AbsTimeToX(b.end), b.bottom};
    // Whole rows from the one under the top to the one under the bottom.
    const LONG n = view->GetRowCount();
    if (n > 0) {
        LONG r0 = 0, r1 = 0;
        // Both edges grow to whole rows. The row numbers are clamped, so a pointer below the last
        // row selects the last one: with 5 rows, a hit of 7 becomes 4.
        view->HitTestRow(std::max<LONG>(0, b.top), &r0, nullptr);
        view->HitTestRow(std::max<LONG>(0, b.bottom), &r1, nullptr);
        r0 = std::clamp<LONG>(r0, 0, n - 1);
        r1 = std::clamp<LONG>(r1, 0, n - 1);
        RECT top{}, bottom{};
        view->GetRowRect(&top, r0, -1);
        view->GetRowRect(&bottom, r1, -1);
        rc.top = top.top;
        rc.bottom = bottom.bottom;
    }
    // An empty span still shows as a line.
    if (rc.right <= rc.left) rc.right = rc.left + 1;
    return rc;
}

// Begins the band as an empty span at the snapped press time. The caller has already called
// BeginPress.
void CMouseTool::StartBand(CClipsView* view, LONG x, LONG y) {
    m_band.start = m_band.end = view->SnapToolTime(view->XToAbsTime(x));
    m_band.top = m_band.bottom = y;
    view->SetCapture();
    view->SetFocus();
    // Pending paints are done before the first inversion. A later paint would cover the inverted
    // pixels, and inverting them again to remove the band would then leave a trace.
    view->UpdateWindow();
    m_bandShown = BandRect(view, m_band);
    view->InvertToolBand(nullptr, m_bandShown);
    m_bandVisible = TRUE;
}

// Rebuilds the band from the press point on each call, so no error adds up over a drag. The
// pointer is held inside the client area, since capture also delivers positions outside it.
void CMouseTool::FollowBand(CClipsView* view, LONG x, LONG y) {
    RECT client;
    view->GetClientRect(&client);
    m_band.start = view->SnapToolTime(m_pressTime);
    m_band.end = view->SnapToolTime(view->XToAbsTime(std::clamp<LONG>(x, 0, client.right)));
    m_band.top = m_pressY;
    m_band.bottom = std::clamp<LONG>(y, 0, std::max<LONG>(0, client.bottom - 1));
    // Below two pixels of travel the span collapses to its start: a press at 100 released at 101
    // is a click, at 102 a drag.
    if (std::labs(x - m_pressX) < kClickSlack) m_band.end = m_band.start;
    const RECT next = BandRect(view, m_band);
    if (m_bandVisible) view->InvertToolBand(&m_bandShown, next);
    else view->InvertToolBand(nullptr, next);
    // m_bandShown has to equal what is on the screen, because the next move or EndBand removes the
    // band by inverting this very rectangle.
    m_bandShown = next;
    m_bandVisible = TRUE;
}

// Inverting the shown rectangle a second time restores the pixels. Without a visible band nothing
// is inverted, so a repeated call does no harm. m_band is kept for the release handler to read.
void CMouseTool::EndBand(CClipsView* view) {
    if (m_bandVisible) view->InvertToolBand(nullptr, m_bandShown);
    m_bandVisible = FALSE;
    if (::GetCapture() == view->GetSafeHwnd()) ReleaseCapture();
}

// ---- CSplitTool ----

CSplitTool::CSplitTool(CClipsView* host) : CMouseTool(kSplit, ResourceCursor(kSplitCursor), host) {}

BOOL CSplitTool::OnLButtonDown(CClipsView* view, UINT flags, LONG x, LONG y) {
    if (view->IsTransportRecording()) return FALSE;
    std::vector<CStream*> clips;
    if (!HitTestClips(&clips, nullptr, x, y)) return FALSE;
    // One clip of kind 0 or 1 under the pointer is enough to start; until then no press state has
    // been touched, so a refused press needs no cleanup.
    const bool cuttable = std::any_of(clips.begin(), clips.end(), [](CStream* s) {
        const LONG kind = s->GetStreamKind();
        return kind == 0 || kind == 1;
    });
    if (!cuttable) return FALSE;
    BeginPress(x, y, flags);
    StartBand(view, x, y);
    return TRUE;
}

BOOL CSplitTool::OnMouseMove(CClipsView* view, UINT flags, LONG x, LONG y) {
    CMouseTool::OnMouseMove(view, flags, x, y);
    if (!view->IsTransportRecording()) SetToolCursor(view);
    if (m_pressed) FollowBand(view, x, y);
    return TRUE;
}

BOOL CSplitTool::OnLButtonUp(CClipsView* view, UINT, LONG x, LONG y) {
    if (view->IsTransportRecording()) {
        // The press still ends: nothing keeps the mouse.
        if (m_pressed) OnCancelMode(view);
        return FALSE;
    }
    if (m_pressed) {
        // The band is brought to the release point first, as the last move may have been
        // elsewhere.
        FollowBand(view, x, y);
        EndBand(view);
        ClipsToolBand band = m_band;
        band.Normalize();
        // Click or drag is decided by pixels, not by the band's times: snapping can make both ends
        // equal although the pointer moved far.
        const BOOL drag = std::labs(x - m_pressX) >= kClickSlack ? TRUE : FALSE;
        view->ApplySplitTool(band, drag, m_pressY, y);
    }
    ReleasePress(view);
    return TRUE;
}

BOOL CSplitTool::SetToolCursor(CClipsView*) {
    if (!m_active) return FALSE;
    SetCursor(m_cursor ? m_cursor : LoadCursorW(nullptr, IDC_CROSS));
    return TRUE;
}

void CSplitTool::OnCancelMode(CClipsView* view) {
    EndBand(view);
    EndPress();
}

// ---- CZoomTool ----

CZoomTool::CZoomTool(CClipsView* host)
    : CMouseTool(kZoom, ResourceCursor(kZoomCursor), host), m_shiftCursor(ResourceCursor(kZoomShiftCursor)) {}

CZoomTool::~CZoomTool() {
    if (m_shiftCursor) DestroyCursor(m_shiftCursor);
}

// Takes the press on every row but shows a band only on a track row. Elsewhere there is no capture
// either, and the release zooms at the pointer.
BOOL CZoomTool::OnLButtonDown(CClipsView* view, UINT flags, LONG x, LONG y) {
    BeginPress(x, y, flags);
    m_zone = 0;
    LONG row = 0, lane = 0;
    CFenwirthDoc* doc = Document();
    BOOL folder = FALSE;
    const LONG key = view->YToRow(y, &row, &lane, nullptr) == S_OK ? view->RowIndexToTrackId(row, &folder) : -1;
    CTrack* track = doc && key >= 0 && !folder ? doc->GetTrack(key) : nullptr;
    if (!track) return TRUE;  // the release still zooms at the pointer
    const LONGLONG t = view->XToAbsTime(x);
    std::vector<CStream*> audio;
    track->GetClipsAt(&t, &audio, 1, 1, CTrack::kSkipLayoutExempt);
    if (!audio.empty()) {
        CStream* s = audio.back();
        LONG channels = 0;
        // The channel count comes from the first event that has audio with a count other than 0;
        // events without audio are passed over.
        for (LONG i = 0; i < s->GetEventCount() && channels == 0; ++i) {
            const CEvent* ev = s->GetEventAt(i);
            const auto* a = ev ? dynamic_cast<const CAudClip*>(ev->GetAudEvent()) : nullptr;
            if (a) channels = a->GetChannelCount();
        }
        if (channels == 2) {
            // The halves are those of the whole row, not of a lane. With a row top of 100 and a
            // height of 40 the middle is 120: y 119 gives zone 1, y 120 zone 2. Audio that is not
            // stereo gives 3; without audio the zone stays 0.
            const LONG middle = (view->GetRowTop(row) + view->GetRowHeight(row) / 2);
            m_zone = y < middle ? 1 : 2;
        } else if (channels > 0) {
            m_zone = 3;
        }
    }
    StartBand(view, x, y);
    return TRUE;
}

BOOL CZoomTool::OnMouseMove(CClipsView* view, UINT flags, LONG x, LONG y) {
    CMouseTool::OnMouseMove(view, flags, x, y);
    // Uses the message's current Shift state rather than m_shift, which is frozen during a press,
    // so the cursor changes even in mid-drag.
    HCURSOR c = (flags & MK_SHIFT) && m_shiftCursor ? m_shiftCursor : m_cursor;
    SetCursor(c ? c : LoadCursorW(nullptr, IDC_CROSS));
    if (m_pressed && m_bandVisible) FollowBand(view, x, y);
    return TRUE;
}

BOOL CZoomTool::OnLButtonUp(CClipsView* view, UINT, LONG x, LONG y) {
    if (m_pressed) {
        const BOOL banded = m_bandVisible;
        if (banded) {
            FollowBand(view, x, y);
            EndBand(view);
        }
        ClipsToolBand band = m_band;
        band.Normalize();
        // A drag longer than the click slack still counts as empty when snapping puts both ends on
        // the same time.
        const BOOL empty = !banded || std::labs(x - m_pressX) < kClickSlack || band.end == band.start;
        // Without a band, m_band still holds the times of an earlier drag, so they are replaced by
        // the unsnapped time under the pointer.
        if (!banded) band.start = band.end = view->XToAbsTime(x);
        view->ZoomToToolBand(band, POINT{x, y}, m_alt, empty);
    }
    ReleasePress(view);
    m_zone = 0;
    return TRUE;
}

void CZoomTool::OnCancelMode(CClipsView* view) {
    EndBand(view);
    EndPress();
    m_zone = 0;
}

// ---- CScrubTool ----

CScrubTool::CScrubTool(CClipsView* host, IClipsScrubEngine& engine)
    : CMouseTool(kScrub, ResourceCursor(kScrubCursor), host), m_engine(engine) {}

// Begins no press, unlike the base tool; the answer merely tells whether the transport is busy.
BOOL CScrubTool::OnLButtonDblClk(CClipsView*, UINT, LONG, LONG) { return m_engine.IsTransportBusy(); }

// Passes the scrub bit first to mute and second to unmute, leaving the other argument 0. A track
// that cannot be fetched is skipped.
void CScrubTool::MuteAll(BOOL mute) {
    CSeq* seq = m_host ? m_host->GetProject() : nullptr;
    if (!seq) return;
    for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) {
        CTrack* t = nullptr;
        if (SUCCEEDED(seq->GetTrack(i, &t)) && t)
            t->GetStrip().SetMuteState(mute ? CStrip::kMuteScrub : 0, mute ? 0 : CStrip::kMuteScrub);
    }
}

// A folder row stands for the tracks the folder reports, a track row for itself. Row -1 does
// nothing, which lets OnMouseMove pass "no row" for either the old or the new one.
void CScrubTool::MuteRow(LONG row, BOOL mute) {
    if (row < 0 || !m_host) return;
    CFenwirthDoc* doc = Document();
    CSeq* seq = m_host->GetProject();
    BOOL folder = FALSE;
    const LONG key = m_host->RowIndexToTrackId(row, &folder);
    if (!doc || key < 0) return;
    std::set<LONG> tracks;
    if (folder) {
        CFolderTrack* f = nullptr;
        if (seq && seq->GetFolders() && SUCCEEDED(seq->GetFolders()->GetFolderById(key, &f)) && f) f->GetTracks(&tracks);
    } else {
        tracks.insert(key);
    }
    for (LONG id : tracks)
        if (CTrack* t = doc->GetTrack(id))
            t->GetStrip().SetMuteState(mute ? CStrip::kMuteScrub : 0, mute ? 0 : CStrip::kMuteScrub);
}

BOOL CScrubTool::OnLButtonDown(CClipsView* view, UINT flags, LONG x, LONG y) {
    if (m_engine.IsTransportBusy()) return TRUE;
    // A press whose release never arrived is wound up first, so its timer, capture and mutes do
    // not overlap with the new one.
    if (m_pressed) Finish(view);
    // Nothing sounds until the pointer is over a row.
    MuteAll(TRUE);
    // Left of the pane counts as its left edge, and the sample position is limited to what a LONG
    // can hold.
    const LONG position = LONG(std::clamp<LONGLONG>(view->XToSamples(std::max<LONG>(x, 0)), 0, 0x7FFFFFFF));
    m_scrubbing = m_engine.SetScrubbing(TRUE, position);
    view->SetCapture();
    BeginPress(x, y, flags);
    view->SetTimer(kTimer, kPeriodMs, nullptr);
    m_heardRow = -1;
    // Runs the move handler once so that the row under the press is heard at once. It needs
    // m_pressed set and m_heardRow at -1, hence its place at the end.
    OnMouseMove(view, flags, x, y);
    return TRUE;
}

BOOL CScrubTool::OnMouseMove(CClipsView* view, UINT flags, LONG x, LONG y) {
    CMouseTool::OnMouseMove(view, flags, x, y);
    if (m_engine.IsTransportBusy() && !m_pressed) {
        SetCursor(LoadCursorW(nullptr, IDC_NO));
        return TRUE;
    }
    SetCursor(m_cursor ? m_cursor : LoadCursorW(nullptr, IDC_SIZEWE));
    if (!m_pressed) return TRUE;
    LONG row = -1, lane = 0;
    if (view->YToRow(y, &row, &lane, nullptr) != S_OK || row >= view->GetRowCount()) row = -1;
    // The old row is muted before the new one is unmuted. Going from a folder row to a track
    // inside it, the reverse order would silence the track just opened.
    if (row != m_heardRow) {
        MuteRow(m_heardRow, TRUE);
        m_heardRow = row;
        MuteRow(m_heardRow, FALSE);
    }
    const LONG position = LONG(std::clamp<LONGLONG>(view->XToSamples(std::max<LONG>(x, 0)), 0, 0x7FFFFFFF));
    if (m_mode != 1 && m_scrubbing) m_engine.ScrubTo(position);
    return TRUE;
}

// Tells the views the engine's position while scrubbing; the document's now time itself is set on
// release.
void CScrubTool::OnTimer(CClipsView*, UINT_PTR id) {
    if (id != kTimer || !m_pressed) return;
    LONGLONG samples = 0;
    CFenwirthDoc* doc = Document();
    CSeq* seq = m_host ? m_host->GetProject() : nullptr;
    if (!doc || !seq || !m_engine.GetPosition(&samples)) return;
    CXTime t(seq->GetTimeServer(), 0);
    t.SetSamples(samples);
    doc->NotifyViews(nullptr, kHintNow, LONG(t.GetFixedTicks() / xtime::kFixedPerTick));
}

BOOL CScrubTool::OnLButtonUp(CClipsView* view, UINT, LONG, LONG) {
    m_mode = 0;
    if (!m_pressed) return FALSE;
    LONGLONG samples = 0;
    // The position is read before Finish, which stops the scrubbing. If the engine gives none, the
    // now time stays where it was.
    const BOOL known = m_engine.GetPosition(&samples);
    Finish(view);
    CFenwirthDoc* doc = Document();
    CSeq* seq = m_host ? m_host->GetProject() : nullptr;
    if (known && doc && seq) {
        CXTime t(seq->GetTimeServer(), 0);
        t.SetSamples(samples);
        doc->SetNowTime(t);
    }
    return TRUE;
}

// Undoes what the press set up, for release, cancel and a new press alike. Scrubbing stops before
// the tracks are unmuted; otherwise all of them would sound for a moment. It does not test
// m_pressed itself, so its callers do.
void CScrubTool::Finish(CClipsView* view) {
    if (::GetCapture() == view->GetSafeHwnd()) ReleaseCapture();
    view->KillTimer(kTimer);
    if (m_scrubbing) m_engine.SetScrubbing(FALSE, 0);
    m_scrubbing = FALSE;
    ClipCursor(nullptr);
    MuteAll(FALSE);
    m_heardRow = -1;
    EndPress();
}

// Ends the scrub without moving the now time, in contrast to a release.
void CScrubTool::OnCancelMode(CClipsView* view) {
    m_mode = 0;
    if (m_pressed) Finish(view);
}

BOOL CScrubTool::SetToolCursor(CClipsView*) {
    if (!m_active) return FALSE;
    SetCursor(m_engine.IsTransportBusy() ? LoadCursorW(nullptr, IDC_NO) : m_cursor ? m_cursor : LoadCursorW(nullptr, IDC_SIZEWE));
    return TRUE;
}
