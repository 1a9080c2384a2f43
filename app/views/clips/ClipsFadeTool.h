// The fade tool of the clip pane: an audio clip's fade-in and fade-out dragged by the handles at
// its top corners (the whole edge of a fade that exists). The selected clips go along when the
// pressed one is selected (to the same time, or by the same amount with Shift). The clips show
// the dragged fades while the button is held; the release makes the gesture one undo step, a
// default curve given to a fade that had none included; Escape or a lost capture puts every
// clip back. User-interface thread only.
#pragma once

#include <vector>

#include "app/views/clips/ClipsMouseTools.h"
#include "model/XTime.h"

class CFadeTool final : public CMouseTool {
public:
    explicit CFadeTool(CClipsView* host);
    ~CFadeTool() override;

    BOOL OnKeyDown(CClipsView* view, UINT key, UINT repeat, UINT flags) override;
    BOOL OnLButtonDown(CClipsView* view, UINT flags, LONG x, LONG y) override;
    BOOL OnMouseMove(CClipsView* view, UINT flags, LONG x, LONG y) override;
    BOOL OnLButtonUp(CClipsView* view, UINT flags, LONG x, LONG y) override;
    void OnCancelMode(CClipsView* view) override;
    // On a fade handle the fade's curve menu, in a crossfade the pair's; the chosen curve is set
    // on the clip (and the selected clips with it) as one undo step. FALSE elsewhere.
    BOOL OnContextMenu(CClipsView* view, LONG screenX, LONG screenY) override;
    // Kind 1, 2 or -2 for the fade-out (which 1) or the fade-in (0) of every target.
    void SetFadeCurve(LONG kind, int which);
    // The earlier clip's fade-out and the later clip's fade-in of every crossfade target.
    void SetCrossfadeCurves(LONG outKind, LONG inKind);
    // Two overlapping audio clips of the row under the point, both rectangles holding it.
    BOOL HitCrossfade(CClipsView* view, LONG x, LONG y, CStream** earlier, CStream** later);
    // A clip about to leave the project: a drag that edits it ends as at Escape.
    void OnStreamRemoved(CClipsView* view, CStream* stream);
    // 0 none, 1 a fade-in drag, 2 a fade-out drag.
    int GetDrag() const { return m_drag; }

    // The handle under the point: 1 fade-in, 2 fade-out (tested first), 0 none.
    int HitHandle(CClipsView* view, LONG x, LONG y, CStream** clip);

private:
    struct Target {
        CStream* stream = nullptr;
        CStream* partner = nullptr;
        LONG pressIn = 0, pressOut = 0;
        LONG curveIn = 1, curveOut = 1;
        // The curve the drag gave the fade that had none (0: untouched).
        LONG newCurve = 0;
        // The stream's own fade times at the press, given back with the press lengths.
        CXTime inEnd, outStart;
    };
    void CollectTargets(CStream* clip);
    void Step(CClipsView* view, LONG x);
    void PutBack(CClipsView* view);
    BOOL Commit(CClipsView* view);
    void Finish(CClipsView* view);

    int m_drag = 0;
    BOOL m_relative = FALSE;
    BOOL m_noMoveYet = FALSE;
    LONGLONG m_pressTicks = 0;
    std::vector<Target> m_targets;
    HCURSOR m_inCursor = nullptr, m_outCursor = nullptr;
};
