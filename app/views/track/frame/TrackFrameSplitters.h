// The track window's two splitters: the outer one stacks the navigator over the pane splitter;
// the pane splitter holds the 4 x 2 grid of panes (header and ruler, video, tracks and clips,
// buses and bus data) with a 23-pixel bar between its columns and 5-pixel bars between its rows.
#pragma once

#include "ui/framework/bars/SplitterWndEx.h"

class CTrackFrameOuterSplitter : public CFlatSplitterWnd {
public:
    using CFlatSplitterWnd::CFlatSplitterWnd;
};

class CTrackFrameSplitterWnd : public CSplitterWndEx {
public:
    CTrackFrameSplitterWnd(IRecalcLayoutHook* layoutHook, IDoubleClickHook* doubleClickHook, IScreenColors& colors);

    // The track scales are not built yet: they take no room, and the bar keeps its width.
    void SetScalesShown(BOOL shown);
    BOOL GetScalesShown() const { return m_scalesShown; }
    // Redraws the bars (the focus frame follows the focus).
    void RedrawBars();
    // The zoom buttons and faders in the bars speak to the track window.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    BOOL m_scalesShown = TRUE;
};
