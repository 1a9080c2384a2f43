// The track window's two splitters: the outer one stacks the navigator over the pane splitter;
// the pane splitter holds the 4 x 2 grid of panes (header and ruler, video, tracks and clips,
// buses and bus data) with a 23-pixel bar between its columns and 5-pixel bars between its rows.
#pragma once

#include <memory>

#include "ui/framework/bars/SplitterWndEx.h"

class CFenwirthDoc;
class CTrackScale;
struct IScreenColors;
class CTVStateManager;

class CTrackFrameOuterSplitter : public CFlatSplitterWnd {
public:
    using CFlatSplitterWnd::CFlatSplitterWnd;
};

class CTrackFrameSplitterWnd : public CSplitterWndEx {
public:
    CTrackFrameSplitterWnd(IRecalcLayoutHook* layoutHook, IDoubleClickHook* doubleClickHook, IScreenColors& colors);
    ~CTrackFrameSplitterWnd() override;

    // The track scale lies in the column bar beside the track row; hidden, the bar narrows.
    void SetScalesShown(BOOL shown);
    void InitScales(CFenwirthDoc* doc, CTVStateManager* manager);
    CTrackScale* GetTrackScale() const { return m_trackScale.get(); }
    // The scale beside the strip repainted (-1: all of it).
    void ScaleForTrack(int id);
    void DrawAllSplitBars(CDC* pDC, int cxInside, int cyInside) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL GetScalesShown() const { return m_scalesShown; }
    // Redraws the bars (the focus frame follows the focus).
    void RedrawBars();
    // The zoom buttons and faders in the bars speak to the track window.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // While a docked view lies over the bus data pane it stands in that pane's place (3, 1): the
    // focus inside it is that pane's, and that pane's activation gives it the focus.
    void SetDockedViewShown(BOOL shown) { m_dockedShown = shown ? TRUE : FALSE; }
    BOOL IsDockedViewShown() const { return m_dockedShown; }
    CWnd* GetActivePane(int* pRow = nullptr, int* pCol = nullptr) override;
    void SetActivePane(int row, int col, CWnd* pWnd = nullptr) override;
    // The pane that holds the keyboard focus (itself or a window inside it), or null when the
    // focus is outside the panes; a docked view's focus is that of (3, 1).
    CWnd* GetFocusPane(int* pRow = nullptr, int* pCol = nullptr);
    // The border round the focus pane of the track and video rows (and of a docked view) is
    // drawn as the focus frame in screen colour 236, the others as usual.
    void OnDrawSplitter(CDC* pDC, ESplitType nType, const CRect& rect) override;
    // A pane took or lost the focus: the frame follows.
    static void PaneFocusMoved(CWnd* pane);

private:
    // The scale's rectangle: the bar between the track row's two panes.
    BOOL PlaceTrackScale();

    IScreenColors& m_colors;
    // The focus pane's rectangle (client coordinates) while the bars are drawn; empty for none.
    CRect m_focusRect;
    BOOL m_scalesShown = TRUE;
    BOOL m_dockedShown = FALSE;
    std::unique_ptr<CTrackScale> m_trackScale;
};
