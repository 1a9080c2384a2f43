// A console window that is the control site of the controls it draws: the site's window face,
// and the mouse moves that go to the control held pressed or else move the hover.
#pragma once

#include "platform/mfc/Wnd.h"
#include "ui/controls/NWControlSite.h"

class CConsoleSiteWnd : public CWnd, public CNWControlSite {
public:
    // ---- The control site's face ----
    void Invalidate() override;
    void ClientToScreen(POINT* pt) override;
    void ScreenToClient(POINT* pt) override;
    CWnd* GetWnd() override { return this; }
    int GetIndex() override { return -1; }
    BOOL EditControlText(CNWControl*, CString*) override { return FALSE; }
    void OnHostHook() override {}

protected:
    // A move while the window holds the mouse drags the control pressed; any other move hovers.
    void RouteMouseMove(CNWControl* pressed, UINT flags, POINT point);
    void ReleaseOwnCapture();
};
