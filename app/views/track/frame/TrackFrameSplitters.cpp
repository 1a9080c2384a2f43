#include "app/views/track/frame/TrackFrameSplitters.h"

#include "platform/mfc/FrameWnd.h"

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

BOOL CTrackFrameSplitterWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (CSplitterWndEx::OnCommand(wParam, lParam)) return TRUE;
    CFrameWnd* frame = lParam ? dynamic_cast<CFrameWnd*>(GetParentFrame()) : nullptr;
    return frame ? frame->OnCmdMsg(LOWORD(wParam), HIWORD(wParam), nullptr, nullptr) : FALSE;
}
