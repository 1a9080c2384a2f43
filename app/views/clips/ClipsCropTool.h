// The crop tool: a clip's left or right edge dragged with the mouse makes the clip shorter or
// longer while its contents stay where they are in the song. The selected clips go along when the
// pressed one is selected (each to the same time, or by the same amount with Shift). The lower
// quarter of an audio clip's edge that has a fade on that side drags the fade's far end along
// (fade follow). The project is untouched while the button is held; the release makes the whole
// gesture one undo step. With Shift and Alt held the contents move instead: a press inside the
// clip slides them under the fixed window (slip), one on an edge moves that edge with the
// contents riding along. A press on the boundary of two clips of a lane drags the end of the
// earlier and the start of the later together. With automatic crossfades on, audio clips that
// come to overlap a neighbour crossfade over the overlap, the neighbour's fade in the same undo
// step. User-interface thread only.
#pragma once

#include <vector>

#include "app/views/clips/ClipPreviewTable.h"
#include "app/views/clips/ClipsMouseTools.h"
#include "model/XTime.h"

// The fades of a window whose edge moved, in samples. start/end are the window's new absolute
// sample edges, pressEdge where the dragged edge was at the press, savedIn/savedOut the fades
// then. With follow the fade on the dragged side keeps its far end; without, it gives way to the
// other one. Neither fade is longer than the window, nor below 0.
void CropEdgeFades(BOOL startEdge, BOOL follow, LONGLONG start, LONGLONG end, LONGLONG pressEdge, LONG savedIn,
                   LONG savedOut, LONG* fadeIn, LONG* fadeOut);

// A clip's window in absolute fixed-point ticks: where its contents count from (origin) and the
// window's start and end.
struct CropWindowTicks {
    LONGLONG origin = 0, start = 0, end = 0;
    bool operator==(const CropWindowTicks& o) const { return origin == o.origin && start == o.start && end == o.end; }
};

// The contents slid by amount under a window that stays: FALSE, out untouched, when they would
// begin inside the window or end (contentEnd, at the press) at or before its start.
BOOL CropSlipWindow(const CropWindowTicks& at, LONGLONG contentEnd, LONGLONG amount, CropWindowTicks* out);
// An edge moved to edge with the contents going along by the same amount, rounded to a multiple
// of grain (whole ticks for a musical clip, whose events sit on them); the other edge stays and
// the window never turns negative (the edge stops at the other one).
CropWindowTicks CropMoveEdgeWithContents(BOOL startEdge, const CropWindowTicks& at, LONGLONG edge, LONGLONG grain);
// A dragged edge's time (fixed-point ticks) held where a clip that may not lose its contents (a
// pitch-editing region) keeps some: its start no later than the end of its contents, its end no
// earlier than their start. Any other clip's edge goes where it is dragged.
LONGLONG CropEdgeWithinContents(CStream* clip, BOOL startEdge, LONGLONG edge);

class CCropTool final : public CMouseTool {
public:
    explicit CCropTool(CClipsView* host);
    ~CCropTool() override;

    BOOL OnKeyDown(CClipsView* view, UINT key, UINT repeat, UINT flags) override;
    BOOL OnLButtonDown(CClipsView* view, UINT flags, LONG x, LONG y) override;
    BOOL OnMouseMove(CClipsView* view, UINT flags, LONG x, LONG y) override;
    BOOL OnLButtonUp(CClipsView* view, UINT flags, LONG x, LONG y) override;
    void OnCancelMode(CClipsView* view) override;
    // A clip about to leave the project: a drag that edits it ends as at Escape.
    void OnClipRemoved(CClipsView* view, CStream* clip);
    // 0 idle, 1 start edge, 2 end edge, 3 slip, 4 start edge with the contents, 5 end edge with
    // the contents, 6 the boundary of two clips.
    int GetMode() const { return m_mode; }

private:
    // The working window of one edited clip, with what it had at the press.
    struct Work {
        CStream* stream = nullptr;
        CXTime origin, start, length;
        LONG fadeIn = 0, fadeOut = 0, savedIn = 0, savedOut = 0;
        // The dragged edge at the press, fixed-point ticks.
        LONGLONG pressEdge = 0;
        // Absolute mode: the clip follows once the edge has reached it.
        BOOL engaged = FALSE;
    };

    // 0 none, 1 left edge, 2 middle, 3 right edge; clip, fade-follow and fade-present out.
    int HitTestZone(CClipsView* view, LONG x, LONG y, CStream** clip, BOOL* follow, BOOL* fadePresent);
    // Outside every zone, at a clip's top or bottom border: the two clips of the lane that meet
    // or overlap at x, earlier first.
    BOOL FindBoundary(CClipsView* view, LONG x, LONG y, CStream** earlier, CStream** later);
    void SetZoneCursor(int zone, BOOL follow, BOOL fadePresent);
    static Work MakeWork(CStream* s, BOOL startEdge);
    BOOL StartEdge() const { return m_mode == 1 || m_mode == 4 ? TRUE : FALSE; }
    // Neither a loop pattern nor a clip that may not lose its contents.
    static BOOL MovesContents(CStream* s);
    // The working window and fades of w set from absolute ticks, in the clip's own time domains.
    void SetWindow(Work& w, const CropWindowTicks& window);
    // The slip amount of a pointer at x: the time moved since the press, scrolling included; with
    // snap on the amount snaps within 6 pixels.
    LONGLONG SlipAmount(CClipsView* view, LONG x);
    void SlipStep(CClipsView* view, LONG x);
    void CollectCompanions();
    LONGLONG EdgeTime(CClipsView* view, LONG x);
    void Trim(Work& w, LONGLONG edge, BOOL startEdge);
    BOOL AutoCrossfadeOn() const;
    void Step(CClipsView* view, LONG x);
    // The working windows and fades put in the pane's preview table, which the pane paints: an
    // audio clip's fade at a dragged edge that now overlaps a neighbouring audio clip becomes the
    // crossfade over the overlap, the neighbour's facing fade with it (kept in the table, not on
    // the neighbour, until the commit).
    void Publish(CClipsView* view);
    // The previews dropped, the clips painted as they are.
    void Unpublish(CClipsView* view);
    BOOL Commit(CClipsView* view);
    void Finish(CClipsView* view);

    int m_mode = 0;
    BOOL m_firstMovePending = FALSE;
    BOOL m_follow = FALSE;
    BOOL m_relative = FALSE;
    LONG m_row = -1;
    Work m_clip;
    // The later clip of a boundary drag.
    Work m_clip1;
    // The neighbours an automatic crossfade gives new fades.
    std::vector<ClipPreviewTable::Crossfade> m_neighbours;
    std::vector<Work> m_companions;
    // Left edge, right edge; with a fade there; with fade follow; slip; boundary.
    HCURSOR m_cursors[8] = {};
};
