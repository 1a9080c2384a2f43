// CNWDialogBar: a dialog bar whose content is drawn by windowless controls. It is their site on
// its own window: paints them off screen, routes the mouse to them (capturing while a button is
// held on one) and answers the tool tip's text requests.
#pragma once

#include "platform/mfc/DialogBar.h"
#include "ui/controls/NWControlSite.h"

class CNWDialogBar : public CDialogBar, public CNWControlSite {
public:
    CNWDialogBar() = default;
    ~CNWDialogBar() override;

    void Invalidate() override;
    void ClientToScreen(POINT* pt) override { CWnd::ClientToScreen(pt); }
    void ScreenToClient(POINT* pt) override { CWnd::ScreenToClient(pt); }
    CWnd* GetWnd() override { return this; }
    void RecalcLayout() override {}
    DWORD GetHostCookie() override { return 0; }
    int GetIndex() override { return -1; }
    BOOL EditControlText(CNWControl*, CString*) override { return FALSE; }
    void OnHostHook() override {}

    // The framework's initial update: refresh every control, then place them.
    void OnInitialUpdate();
    void DoPaint(CDC* pDC) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL HasCapture() const { return m_captured; }

private:
    void ReleaseOwnCapture();
    BOOL m_captured = FALSE;
};
