/*
 * Offers a drag to the registered controls in turn and keeps at most one of them highlighted.
 * OnDragEnter settles once whether any control can accept the data; if none can, OnDragOver
 * refuses every point until the next enter. Leaving, or a drop that a control takes, ends the
 * highlight.
 */
#include "ui/controls/NWDropTarget.h"

#include "platform/user/WindowMessages.h"
#include "ui/controls/NWControl.h"

BOOL CNWDropTarget::RegisterControl(CNWControl* control) {
    return control && m_controls.insert(control).second ? TRUE : FALSE;
}

BOOL CNWDropTarget::UnregisterControl(CNWControl* control) {
    if (!m_controls.erase(control)) return FALSE;
    // The control may be about to go, so no later Highlight call may touch it.
    if (m_highlight == control) m_highlight = nullptr;
    return TRUE;
}

void CNWDropTarget::Highlight(CNWControl* control) {
    // Drag-over repeats while the pointer rests, so an unchanged target must not be switched off
    // and on.
    if (control == m_highlight) return;
    if (m_highlight) m_highlight->SetDropHighlight(FALSE);
    m_highlight = control;
    if (m_highlight) m_highlight->SetDropHighlight(TRUE);
}

DROPEFFECT CNWDropTarget::OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) {
    m_acceptable = FALSE;
    for (CNWControl* c : m_controls)
        if (c->CanAcceptDrop(&point, data)) {
            m_acceptable = TRUE;
            break;
        }
    return OnDragOver(wnd, data, keyState, point);
}

DROPEFFECT CNWDropTarget::OnDragOver(CWnd*, COleDataObject* data, DWORD keyState, CPoint point) {
    if (!m_acceptable) return DROPEFFECT_NONE;
    for (CNWControl* c : m_controls)
        if (c->IsDropPoint(&point, data)) {
            Highlight(c);
            return (keyState & MK_CONTROL) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
        }
    Highlight(nullptr);
    return DROPEFFECT_NONE;
}

BOOL CNWDropTarget::OnDrop(CWnd*, COleDataObject* data, DROPEFFECT effect, CPoint point) {
    for (CNWControl* c : m_controls)
        if (c->OnDrop(&point, data, effect)) {
            Highlight(nullptr);
            return TRUE;
        }
    return FALSE;
}

void CNWDropTarget::OnDragLeave(CWnd*) { Highlight(nullptr); }
