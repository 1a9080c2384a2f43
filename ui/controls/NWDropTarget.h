// CNWDropTarget: the drop target of a control site's window. It routes drags to the controls
// registered with it: the first control that takes the point is highlighted, Ctrl asks for a copy
// instead of a move, and the drop goes to the first control that takes it.
#pragma once

#include <set>

#include "platform/mfc/Ole.h"

class CNWControl;

class CNWDropTarget : public COleDropTarget {
public:
    // FALSE when the control is already registered (or not registered, for Unregister).
    BOOL RegisterControl(CNWControl* control);
    BOOL UnregisterControl(CNWControl* control);
    CNWControl* GetHighlightControl() const { return m_highlight; }

    DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) override;
    DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) override;
    BOOL OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point) override;
    void OnDragLeave(CWnd* wnd) override;

private:
    void Highlight(CNWControl* control);

    std::set<CNWControl*> m_controls;  // in pointer order, the order drops are offered in
    BOOL m_acceptable = FALSE;
    CNWControl* m_highlight = nullptr;
};
