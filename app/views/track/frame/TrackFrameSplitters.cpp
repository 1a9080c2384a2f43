#include "app/views/track/frame/TrackFrameSplitters.h"

CTrackFrameSplitterWnd::CTrackFrameSplitterWnd(IRecalcLayoutHook* layoutHook, IDoubleClickHook* doubleClickHook,
                                               IScreenColors& colors)
    : CSplitterWndEx(layoutHook, doubleClickHook, FALSE, colors) {
    m_cxSplitter = 23;
    m_cySplitter = 5;
}

void CTrackFrameSplitterWnd::SetScalesShown(BOOL shown) {
    m_scalesShown = shown ? TRUE : FALSE;
    m_cxSplitter = m_scalesShown ? 23 : 5;
    if (GetSafeHwnd()) RecalcLayout();
}

void CTrackFrameSplitterWnd::RedrawBars() {
    if (GetSafeHwnd()) Invalidate(FALSE);
}
