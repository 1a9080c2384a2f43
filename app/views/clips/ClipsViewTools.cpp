// The clip pane's tool modes and what its tools ask of it: the split tool's cut of the band's
// rows, the zoom tool's zoom to a band or by a step, and the program's transport as the scrub
// engine.
#include <algorithm>
#include <new>
#include <set>
#include <unordered_set>

#include "app/TransportCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/clips/ClipsCropTool.h"
#include "app/views/clips/ClipsEnvelopes.h"
#include "app/views/clips/ClipsFadeTool.h"
#include "app/views/clips/ClipsMouseTools.h"
#include "app/views/clips/ClipsMuteTool.h"
#include "app/views/clips/ClipsView.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "app/views/track/ruler/XTimeRulerView.h"
#include "app/views/strips/TVStateManager.h"
#include "commands/edit/ClipCommands.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/FolderTrack.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/Input.h"

// ---- The program's transport as the scrub engine ----

BOOL CProgramClipsScrub::IsTransportBusy() {
    CTransportCommands* t = ProgramTransport();
    // With no transport the answer is "not busy", so a missing transport does not hold a scrub
    // back here.
    return t && (t->IsPlaying() || t->IsRecording()) ? TRUE : FALSE;
}

BOOL CProgramClipsScrub::SetScrubbing(BOOL on, LONG position) {
    CTransportCommands* t = ProgramTransport();
    if (!t) return FALSE;
    // The position matters only when scrubbing starts; ending it ignores the argument.
    return on ? t->BeginScrub(m_view.GetProject(), position) : t->EndScrub();
}

BOOL CProgramClipsScrub::ScrubTo(LONG position) {
    CTransportCommands* t = ProgramTransport();
    return t ? t->ScrubTo(position) : FALSE;
}

BOOL CProgramClipsScrub::GetPosition(LONGLONG* samples) {
    CTransportCommands* t = ProgramTransport();
    // Without a transport this fails and leaves *samples untouched, so the caller must check the
    // result before reading it.
    return t ? t->GetScrubPosition(samples) : FALSE;
}

// ---- Modes ----

void CClipsView::CreateTools() {
    // The tools are built once; a repeated call keeps the existing ones along with their active
    // state.
    if (!m_tools.empty()) return;
    // The engine has to exist before the scrub tool, which is handed a reference to it.
    m_scrubEngine.reset(new (std::nothrow) CProgramClipsScrub(*this));
    auto add = [this](CMouseTool* tool) {
        if (!tool) return false;
        // The map takes ownership under the tool's own id, so two tools sharing an id would leave
        // just the later one.
        m_tools[tool->GetId()].reset(tool);
        return true;
    };
    // The envelope tool first: a press on an envelope's node or line is its own before a clip's.
    if (add(new (std::nothrow) CEnvelopeTool(this, GetEnvelopeManager()))) GetTool(CMouseTool::kEnvelope)->SetActive(TRUE);
    // If the engine or one of the next three tools cannot be allocated, setup stops here and the
    // rest are not made. Callers of GetTool therefore have to accept null.
    if (!m_scrubEngine || !add(new (std::nothrow) CScrubTool(this, *m_scrubEngine))) return;
    if (!add(new (std::nothrow) CSplitTool(this))) return;
    if (!add(new (std::nothrow) CZoomTool(this))) return;
    // Select mode is the first: its clicks on clip edges crop.
    if (add(new (std::nothrow) CCropTool(this))) GetTool(CMouseTool::kCrop)->SetActive(TRUE);
    if (add(new (std::nothrow) CFadeTool(this))) GetTool(CMouseTool::kFade)->SetActive(TRUE);
    // The mute tool is not switched on here; it waits for ActivateOnly to be called with its id.
    add(new (std::nothrow) CMuteTool(this));
}

CMouseTool* CClipsView::GetTool(int id) const {
    // Looks up with find because operator[] would insert an empty entry, which the loops over
    // m_tools would then dereference.
    auto it = m_tools.find(id);
    return it == m_tools.end() ? nullptr : it->second.get();
}

// Id 0 names no single tool but the select mode, which runs three tools side by side. For example,
// 0 switches on crop, fade and envelope and turns the others off, while kSplit leaves split alone
// active.
void CClipsView::ActivateOnly(int id) {
    // A mode change ends whatever press a tool held.
    if (m_pressedTool) ToolsCancelMode();
    // The select mode's clicks on clip edges crop, those on fade handles fade, those on envelopes
    // edit them.
    for (auto& [key, tool] : m_tools)
        tool->SetActive(key == id || (id == 0 && (key == CMouseTool::kCrop || key == CMouseTool::kFade ||
                                                  key == CMouseTool::kEnvelope))
                            ? TRUE
                            : FALSE);
    // Comes after the flags are set, since the refresh asks the active tools for their cursor.
    RefreshToolCursor();
}

void CClipsView::RefreshToolCursor() {
    if (!GetSafeHwnd()) return;
    POINT p{0, 0};
    GetCursorPos(&p);
    ScreenToClient(&p);
    RECT rc;
    GetClientRect(&rc);
    // Outside the client area the cursor belongs to whatever lies under the pointer, so it is left
    // alone.
    if (!PtInRect(&rc, p)) return;
    for (auto& [key, tool] : m_tools)
        if (tool->IsActive() && tool->SetToolCursor(this)) return;
    // No active tool claimed this spot, so a cursor left over from the previous mode is replaced
    // by the arrow.
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
}

void CClipsView::UseSelectTool() {
    m_zoomFrom = -1;
    ActivateOnly(0);
}

void CClipsView::ToggleSplitTool() {
    if (IsSplitToolActive()) UseSelectTool();
    else ActivateOnly(CMouseTool::kSplit);
}

void CClipsView::ToggleScrubTool() {
    if (IsScrubToolActive()) UseSelectTool();
    else ActivateOnly(CMouseTool::kScrub);
}

void CClipsView::ToggleZoomTool() {
    if (IsZoomToolActive()) {
        const int back = m_zoomFrom;
        m_zoomFrom = -1;
        ActivateOnly(back > 0 ? back : 0);
        return;
    }
    m_zoomFrom = 0;
    for (const auto& [key, tool] : m_tools)
        if (tool->IsActive()) m_zoomFrom = key;
    ActivateOnly(CMouseTool::kZoom);
}

// Select mode has no flag of its own: it holds when no tool besides crop, fade and envelope is
// active. With no tools created at all it is therefore TRUE.
BOOL CClipsView::IsSelectToolActive() const {
    for (const auto& [key, tool] : m_tools)
        if (tool->IsActive() && key != CMouseTool::kCrop && key != CMouseTool::kFade && key != CMouseTool::kEnvelope)
            return FALSE;
    return TRUE;
}

BOOL CClipsView::IsSplitToolActive() const {
    CMouseTool* t = GetTool(CMouseTool::kSplit);
    return t && t->IsActive();
}

BOOL CClipsView::IsScrubToolActive() const {
    CMouseTool* t = GetTool(CMouseTool::kScrub);
    return t && t->IsActive();
}

BOOL CClipsView::IsZoomToolActive() const {
    CMouseTool* t = GetTool(CMouseTool::kZoom);
    return t && t->IsActive();
}

// ---- Dispatch ----

BOOL CClipsView::ToolsLButtonDown(UINT flags, CPoint point) {
    // A press no tool takes is the pane's own.
    for (auto& [key, tool] : m_tools)
        if (tool->IsActive() && tool->OnLButtonDown(this, flags, point.x, point.y)) return TRUE;
    return FALSE;
}

BOOL CClipsView::ToolsLButtonUp(UINT flags, CPoint point) {
    // The release goes by who holds the press, not by who is active, and stops at the first such
    // tool.
    for (auto& [key, tool] : m_tools)
        if (tool->IsPressed()) {
            const BOOL handled = tool->OnLButtonUp(this, flags, point.x, point.y);
            // Whatever the tool answered, nothing keeps the press or the mouse.
            if (tool->IsPressed()) tool->OnCancelMode(this);
            // The capture is given up only if this window has it and neither an input mode nor a
            // clip press of the pane's own still depends on it.
            if (::GetCapture() == GetSafeHwnd() && !m_inputMode && !m_clipPress.active) ReleaseCapture();
            (void)handled;
            return TRUE;
        }
    return FALSE;
}

BOOL CClipsView::ToolsMouseMove(UINT flags, CPoint point) {
    // The first active tool to answer TRUE ends the walk, so the tools after it do not see this
    // move.
    for (auto& [key, tool] : m_tools)
        if (tool->IsActive() && tool->OnMouseMove(this, flags, point.x, point.y)) return TRUE;
    return FALSE;
}

BOOL CClipsView::ToolsDblClk(UINT flags, CPoint point) {
    // A captured mouse means a press is still under way, and a double click must not start
    // something else in the middle of it.
    if (::GetCapture()) return FALSE;
    CMouseTool* scrub = GetTool(CMouseTool::kScrub);
    // On an envelope's line a double click inserts a node.
    if (CMouseTool* envelope = GetTool(CMouseTool::kEnvelope);
        envelope && envelope->IsActive() && envelope->OnLButtonDblClk(this, flags, point.x, point.y))
        return TRUE;
    // The mute mode's double click mutes or unmutes the clips under the pointer, nothing more.
    if (CMouseTool* mute = GetTool(CMouseTool::kMute); mute && mute->IsActive()) {
        mute->OnLButtonDblClk(this, flags, point.x, point.y);
        return TRUE;
    }
    if (scrub && scrub->IsActive() && scrub->OnLButtonDblClk(this, flags, point.x, point.y)) return TRUE;
    // The second press of a quick pair splits or zooms again, as the first did.
    if (!IsSelectToolActive()) return ToolsLButtonDown(flags, point) || TRUE;
    // Reached only in select mode once the envelope tool has declined, so the double click is left
    // to the caller.
    return FALSE;
}

void CClipsView::ToolsCancelMode() {
    // Inactive tools and tools without a press are told as well, so each OnCancelMode must cope
    // with having nothing to cancel.
    for (auto& [key, tool] : m_tools) tool->OnCancelMode(this);
    m_pressedTool = 0;
}

BOOL CClipsView::ToolsTimer(UINT_PTR id) {
    if (id != CScrubTool::kTimer) return FALSE;
    CMouseTool* scrub = GetTool(CMouseTool::kScrub);
    // A window timer repeats until it is killed, so a tick that finds the scrub tool gone or
    // inactive stops it. Either way the tick counts as handled.
    if (scrub && scrub->IsActive()) scrub->OnTimer(this, id);
    else KillTimer(id);
    return TRUE;
}

// ---- What the tools ask of the pane ----

void CClipsView::InvertToolBand(const RECT* previous, const RECT& next) {
    if (!GetSafeHwnd()) return;
    // This draws straight to the window outside its paint cycle, so the DC taken here must be
    // released on the way out.
    HDC dc = ::GetDC(GetSafeHwnd());
    if (!dc) return;
    DrawDragRectOn(dc, previous, next);
    ::ReleaseDC(GetSafeHwnd(), dc);
}

BOOL CClipsView::IsTransportRecording() { return IsProgramRecording(); }

// Appends to *out without clearing it, so a caller can gather clips from several calls.
void CClipsView::FolderClipsAt(LONG folderId, LONG x, std::vector<CStream*>* out) {
    if (!out) return;
    std::vector<std::pair<LONGLONG, LONGLONG>> segments;
    std::vector<CStream*> streams;
    FolderSegments(folderId, &segments, &streams);
    const LONGLONG t = XToAbsTime(x);
    for (const auto& [lo, hi] : segments) {
        // Segments are half-open: with 0–960 and 960–1920, a time of 960 falls in the second
        // alone.
        if (t < lo || t >= hi) continue;
        for (CStream* s : streams) {
            const LONGLONG a = s->GetAbsStart().GetFixedTicks(), b = s->GetAbsEnd().GetFixedTicks();
            // The streams cover the whole folder, so each is matched to the segment under x by
            // lying wholly inside it. A clip may end exactly at hi.
            if (a >= lo && b <= hi) out->push_back(s);
        }
    }
}

// The split command is given times and options but no clip list, so the document's selection
// carries the targets. The order matters: save the user's selection, select the band's clips, run
// the command, then restore what survives.
void CClipsView::ApplySplitTool(const ClipsToolBand& band, BOOL drag, LONG pressY, LONG lastY) {
    CFenwirthDoc* doc = GetProjectDocument();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    CSeq* seq = GetProject();
    if (!sel || !seq) return;
    // The rows and lanes from the press to the release; on one row the lanes between them.
    LONG pressRow = 0, pressLane = 0, lastRow = 0, lastLane = 0;
    // A press above the pane counts as its top edge; one that hits no row cuts nothing.
    if (YToRow(std::max<LONG>(0, pressY), &pressRow, &pressLane, nullptr) != S_OK) return;
    if (YToRow(std::max<LONG>(0, lastY), &lastRow, &lastLane, nullptr) != S_OK) {
        // A release that hits no row reaches to the last row and, through the huge lane number, to
        // all of its lanes.
        lastRow = std::max<LONG>(0, GetRowCount() - 1);
        lastLane = 0x7FFFFFFF;
    }
    LONG firstRow = pressRow, firstLane = pressLane, endRow = lastRow, endLane = lastLane;
    if (lastRow < pressRow) {
        // Rows and lanes swap together on an upward drag: from row 5 lane 2 to row 3 lane 1
        // becomes row 3 lane 1 through row 5 lane 2.
        std::swap(firstRow, endRow);
        std::swap(firstLane, endLane);
    } else if (lastRow == pressRow) {
        firstLane = std::min(pressLane, lastLane);
        endLane = std::max(pressLane, lastLane);
    }

    // The user's selection is put aside: only the band's clips are cut.
    const std::vector<CStream*> keptStreams = sel->GetSelectedStreams();
    const std::vector<LONG> keptTracks = sel->GetSelectedTracks();
    const LONGLONG keptFrom = sel->GetFrom(), keptThru = sel->GetThru();
    // Must precede Clear, while the selection still names the tracks to repaint.
    RepaintSelectedTracks();
    sel->Clear();

    // Selects a track's clips whose lane lies in lo to hi, both included. Times are not compared
    // here, so clips outside the band's span are selected too.
    auto takeTrack = [&](LONG trackId, LONG lo, LONG hi) {
        CTrack* track = doc->GetTrack(trackId);
        if (!track) return;
        const LONG row = TrackIdToRowIndex(trackId);
        const bool lanes = row >= 0 && GetLaneCount(row) > 1;
        for (LONG i = 0; i < track->GetClipCount(); ++i) {
            CStream* s = track->GetClipAt(i);
            // A null clip gets -1 and drops out with the kinds that are not taken.
            const LONG kind = s ? s->GetStreamKind() : -1;
            if (kind != 0 && kind != 1) continue;
            // On a track with no row, or with a single lane, each clip counts as lane 0.
            const LONG lane = lanes ? ClipsRowLane(s) : 0;
            if (lane < lo || lane > hi) continue;
            sel->SelectStream(s);
        }
    };
    for (LONG r = std::max<LONG>(0, firstRow); r <= endRow && r < GetRowCount(); ++r) {
        StripState state;
        if (StripStateOfRow(r, &state) && state.flags != 0) continue;  // minimised
        // Lane limits apply just to the end rows. From row 2 lane 1 to row 4 lane 0, row 2 gives
        // lanes 1 and up, row 3 all lanes, row 4 lane 0 alone.
        const LONG lo = r == firstRow ? firstLane : 0;
        const LONG hi = r == endRow ? endLane : 0x7FFFFFFF;
        BOOL folder = FALSE;
        const LONG id = RowIndexToTrackId(r, &folder);
        if (id < 0) continue;
        if (!folder) {
            takeTrack(id, lo, hi);
            continue;
        }
        CFolderTrack* f = nullptr;
        if (seq->GetFolders() && SUCCEEDED(seq->GetFolders()->GetFolderById(id, &f)) && f) {
            std::set<LONG> members;
            // A folder row stands for its member tracks, so their clips are taken in all lanes,
            // whatever lanes the band touched.
            f->GetTracks(&members);
            for (LONG m : members) takeTrack(m, 0, 0x7FFFFFFF);
        }
    }
    sel->SetTimes(band.start, band.end, FALSE);

    if (sel->HasSelectedStreams()) {
        SplitClipsOptions options;
        options.type = 0;
        options.time = band.start;
        // A click, or a drag of no width, cuts once at band.start; a drag from 960 to 1920 cuts at
        // both times.
        options.bothTimes = drag && band.end > band.start ? TRUE : FALSE;
        options.secondTime = band.end;
        options.keepLinked = GetSplitClipsOptions().keepLinked;
        doc->RunCommand(new (std::nothrow) CCmdSplitClips(options));
    }

    // The selection from before, less the clips that are no longer in a track.
    RepaintSelectedTracks();
    sel->Clear();
    // The command may have removed clips, so the saved pointers can be stale. They are compared by
    // address with the clips now in tracks and not dereferenced before that check.
    std::unordered_set<CStream*> live;
    for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) {
        CTrack* t = nullptr;
        if (SUCCEEDED(seq->GetTrack(i, &t)) && t)
            for (LONG c = 0; c < t->GetClipCount(); ++c) live.insert(t->GetClipAt(c));
    }
    for (LONG id : keptTracks) sel->SelectTrack(id, TRUE);
    for (CStream* s : keptStreams)
        if (live.count(s)) sel->SelectStream(s);
    sel->SetTimes(keptFrom, keptThru, FALSE);
    // Sent once the old selection is back, so listeners are not notified from here about the
    // temporary one.
    doc->NotifySelectionChanged(nullptr);
    Invalidate(FALSE);
}

void CClipsView::ZoomToToolBand(const ClipsToolBand& band, POINT point, BOOL alt, BOOL empty) {
    CXTimeRulerView* ruler = m_frame ? m_frame->GetTimeRulerView() : nullptr;
    if (empty) {
        if (!ruler) return;
        // Read before zooming, because the zoom changes which time lies under point.x; centring on
        // it afterwards keeps the clicked spot in view.
        const LONGLONG t = XToAbsTime(point.x);
        if (alt) ruler->ZoomOut();
        else ruler->ZoomIn();
        ruler->CenterOnTime(t);
        return;
    }
    LONG r0 = 0, r1 = 0;
    // Both rows are looked up before any fitting, since new track heights would put other rows
    // under the band's edges.
    HitTestRow(std::max<LONG>(0, band.top), &r0, nullptr);
    HitTestRow(std::max<LONG>(0, band.bottom), &r1, nullptr);
    const LONG n = GetRowCount();
    // The band's rows share the pane as their heights were; the rows outside keep theirs.
    if (n > 0 && m_zoomAxisMode != 2 && m_frame)
        m_frame->FitTracksToPane(int(std::clamp<LONG>(r0, 0, n - 1)), int(std::clamp<LONG>(r1, 0, n - 1)), FALSE);
    // Mode 1 leaves the time axis alone and mode 2 leaves the rows alone; other values zoom both.
    if (m_zoomAxisMode != 1) ZoomToTimeRange(band.start, band.end);
    // With a band, alt does not reverse the zoom as it does for a click: it also selects the
    // band's times and rows.
    if (alt) {
        CFenwirthDoc* doc = GetProjectDocument();
        if (CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr) {
            sel->Clear();
            // The lower row is capped at the last one: with 4 rows, an index of 6 becomes 3.
            SelectTimeRangeRows(band.start, band.end, r0, std::min(r1, n - 1));
            doc->NotifySelectionChanged(nullptr);
        }
    }
}
