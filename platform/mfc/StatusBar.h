// CStatusBar: panes of text along the bottom of a frame. The first pane stretches; the others
// are as wide as their indicator's string. At idle time each pane's command update handler
// may set its text or disable it (a disabled pane shows nothing).
#pragma once

#include <vector>

#include "platform/mfc/ControlBar.h"
#include "platform/user/WindowMessages.h"

#define SBPS_NORMAL 0x0000u
#define SBPS_NOBORDERS 0x0100u
#define SBPS_POPOUT 0x0200u
#define SBPS_OWNERDRAW 0x1000u
#define SBPS_DISABLED 0x04000000u
#define SBPS_STRETCH 0x08000000u

class CStatusBar : public CControlBar {
    DECLARE_DYNAMIC(CStatusBar)
public:
    CStatusBar() = default;

    BOOL Create(CWnd* pParentWnd, DWORD dwStyle = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, UINT nID = AFX_IDW_STATUS_BAR);
    // Each id's string is the pane's first text (and sets its width); ID_SEPARATOR: empty.
    BOOL SetIndicators(const UINT* lpIDArray, int nIDCount);
    int CommandToIndex(UINT nIDFind) const;
    UINT GetItemID(int nIndex) const;
    void GetItemRect(int nIndex, LPRECT lpRect) const;
    CString GetPaneText(int nIndex) const;
    void GetPaneText(int nIndex, CString& rString) const { rString = GetPaneText(nIndex); }
    BOOL SetPaneText(int nIndex, LPCWSTR lpszNewText, BOOL bUpdate = TRUE);
    void GetPaneInfo(int nIndex, UINT& nID, UINT& nStyle, int& cxWidth) const;
    void SetPaneInfo(int nIndex, UINT nID, UINT nStyle, int cxWidth);
    UINT GetPaneStyle(int nIndex) const;
    void SetPaneStyle(int nIndex, UINT nStyle);

    CSize CalcFixedLayout(BOOL bStretch, BOOL bHorz) override;
    void OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) override;
    void DoPaint(CDC* pDC) override;
    // Owner-drawn panes (SBPS_OWNERDRAW): itemID is the pane's index, rcItem its rectangle inside
    // the borders; the text is not drawn for them.
    virtual void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct);
    // The space between a pane's border and its text, on each side.
    static constexpr int kPanePadding = 6;

protected:
    struct Pane {
        UINT id;
        UINT style;
        int cx;
        CString text;
    };
    int TextWidth(const CString& text) const;
    std::vector<Pane> m_panes;
    int m_cyText = 16;
};
