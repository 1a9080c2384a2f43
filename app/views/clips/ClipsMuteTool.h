// The mute tool of the clip pane: in time mode a drag along one layer mutes (lower half) or
// unmutes (upper half) that stretch of its clips, a click the stretch of equal mute state around
// the pointer; in clip mode a band toggles the clips it covers. Ctrl keeps the band's layers
// sounding and mutes the others. A double click mutes or unmutes the clips under the pointer.
// The stored mode ("TimeDragMode") picks time mode; Alt flips it. Every release is one undo
// step. User-interface thread only.
#pragma once

#include "app/views/clips/ClipsMouseTools.h"

class CMuteTool final : public CMouseTool {
public:
    explicit CMuteTool(CClipsView* host);
    ~CMuteTool() override;

    BOOL OnKeyDown(CClipsView* view, UINT key, UINT repeat, UINT flags) override;
    BOOL OnLButtonDblClk(CClipsView* view, UINT flags, LONG x, LONG y) override;
    BOOL OnLButtonDown(CClipsView* view, UINT flags, LONG x, LONG y) override;
    BOOL OnMouseMove(CClipsView* view, UINT flags, LONG x, LONG y) override;
    BOOL OnLButtonUp(CClipsView* view, UINT flags, LONG x, LONG y) override;
    BOOL SetToolCursor(CClipsView* view) override;
    void OnCancelMode(CClipsView* view) override;
    BOOL HitTestClips(std::vector<CStream*>* out, BOOL* lowerHalf, LONG x, LONG y) override;

    // 1: a plain drag works on time, 0: on whole clips; kept in the settings.
    void SetTimeDragMode(int mode);
    int GetTimeDragMode() const { return m_timeDragMode; }

private:
    BOOL TimeMode() const;
    // The band of this press: its time span and, in time mode, the press layer alone.
    void Follow(CClipsView* view, LONG x, LONG y);
    void Finish(CClipsView* view);

    int m_timeDragMode = 1;
    BOOL m_moved = FALSE;
    BOOL m_lowerHalf = FALSE;
    // The mode of the press in progress.
    BOOL m_byTime = FALSE;
    HCURSOR m_cursors[6] = {};
};
