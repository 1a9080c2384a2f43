// Files dragged from the desktop onto the main window: projects open, a file of tracks joins a
// project. Panes that take dropped files themselves lie nearer the pointer and keep their drops.
#pragma once

#include "platform/mfc/Ole.h"

class CMainFrame;

// What a dropped file is, by its extension (without regard to case).
enum class DroppedFileKind { Other, Project, Tracks };
DroppedFileKind ClassifyDroppedFile(LPCWSTR path);

class CMainFrameDropTarget final : public COleDropTarget {
public:
    explicit CMainFrameDropTarget(CMainFrame* frame) : m_frame(frame) {}
    DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) override;
    DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) override;
    BOOL OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point) override;
    void OnDragLeave(CWnd* wnd) override;

private:
    CMainFrame* m_frame;
    BOOL m_acceptable = FALSE;
};
