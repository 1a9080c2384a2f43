/*
 * Forwards the control site's calls to an MFC window, routes mouse moves, and keeps a dragged
 * parameter's connection out of its gang. m_gangSuspended holds at most one connection, with one
 * reference, changed only by SuspendDragGang and ResumeDragGang.
 */
#include "app/views/console/ConsoleSiteWnd.h"

#include "app/views/strips/controls/WidgetParamConnection.h"
#include "platform/user/Input.h"
#include "ui/controls/NWControl.h"

CConsoleSiteWnd::~CConsoleSiteWnd() { ResumeDragGang(); }

void CConsoleSiteWnd::Invalidate() {
    if (GetSafeHwnd()) InvalidateRect(nullptr, TRUE);
}

// Without a window the point stays unchanged.
void CConsoleSiteWnd::ClientToScreen(POINT* pt) {
    if (GetSafeHwnd()) CWnd::ClientToScreen(pt);
}

void CConsoleSiteWnd::ScreenToClient(POINT* pt) {
    if (GetSafeHwnd()) CWnd::ScreenToClient(pt);
}

void CConsoleSiteWnd::RouteMouseMove(CNWControl* pressed, UINT flags, POINT point) {
    if (pressed && pressed->IsPressed() && GetCapture() == this) {
        pressed->OnMouseMove(flags, &point);
        return;
    }
    UpdateHover(&point);
}

void CConsoleSiteWnd::ReleaseOwnCapture() {
    if (GetCapture() == this) ::ReleaseCapture();
}

void CConsoleSiteWnd::SuspendDragGang(CWidgetParamConnection* connection) {
    // Puts back an earlier connection first; overwriting the pointer would lose its reference and
    // leave it suspended.
    ResumeDragGang();
    if (!connection || connection->SuspendGang() != S_OK) return;
    connection->AddRef();
    m_gangSuspended = connection;
}

void CConsoleSiteWnd::ResumeDragGang() {
    // The member is cleared before the calls, so a nested call finds nothing to resume or release
    // twice.
    CWidgetParamConnection* c = m_gangSuspended;
    m_gangSuspended = nullptr;
    if (!c) return;
    c->ResumeGang();
    c->Release();
}

UINT CConsoleSiteWnd::TrackControlMenu(HMENU popup, POINT screen, std::span<CColorMenu* const> colours) {
    return m_shownColourMenus.Track(popup, screen, m_hWnd, colours);
}

void CConsoleSiteWnd::OnMeasureItem(int id, LPMEASUREITEMSTRUCT measure) {
    // Items that are not the shown colour menus' go to the base class.
    if (!m_shownColourMenus.MeasureItem(measure)) CWnd::OnMeasureItem(id, measure);
}

void CConsoleSiteWnd::OnDrawItem(int id, LPDRAWITEMSTRUCT draw) {
    if (!m_shownColourMenus.DrawItem(draw)) CWnd::OnDrawItem(id, draw);
}
