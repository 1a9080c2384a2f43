// A console window that is the control site of the controls it draws: the site's window face,
// and the mouse moves that go to the control held pressed or else move the hover.
#pragma once

#include <span>

#include "platform/mfc/Wnd.h"
#include "ui/controls/NWControlSite.h"
#include "ui/framework/bars/ColorMenu.h"

class CWidgetParamConnection;

class CConsoleSiteWnd : public CWnd, public CNWControlSite {
public:
    ~CConsoleSiteWnd() override;

    // ---- The control site's face ----
    void Invalidate() override;
    void ClientToScreen(POINT* pt) override;
    void ScreenToClient(POINT* pt) override;
    CWnd* GetWnd() override { return this; }
    int GetIndex() override { return -1; }
    BOOL EditControlText(CNWControl*, CString*) override { return FALSE; }
    void OnHostHook() override {}
    // A control's menu at a screen point, its colour menus drawn by the window while it shows (the
    // window's message map hands them OnMeasureItem and OnDrawItem): the command chosen, 0 for none.
    UINT TrackControlMenu(HMENU popup, POINT screen, std::span<CColorMenu* const> colours);

protected:
    // A move while the window holds the mouse drags the control pressed; any other move hovers.
    void RouteMouseMove(CNWControl* pressed, UINT flags, POINT point);
    void ReleaseOwnCapture();
    // A press with Ctrl held moves the parameter without its gang: taken out of it (a reference
    // held) until ResumeDragGang puts it back, at the release, a lost capture or the window's end.
    void SuspendDragGang(CWidgetParamConnection* connection);
    void ResumeDragGang();
    CWidgetParamConnection* GetSuspendedGangConnection() const { return m_gangSuspended; }
    void OnMeasureItem(int id, LPMEASUREITEMSTRUCT measure);
    void OnDrawItem(int id, LPDRAWITEMSTRUCT draw);

private:
    CShownColourMenus m_shownColourMenus;
    CWidgetParamConnection* m_gangSuspended = nullptr;
};
