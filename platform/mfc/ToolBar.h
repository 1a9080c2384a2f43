// CToolBar: a row of command buttons drawn by the bar itself. Clicking a button sends its
// command to the frame; at idle time each button is enabled, checked or set indeterminate by
// the command's update handler. A check box button toggles when clicked. With CBRS_TOOLTIPS the
// bar shows a tip over a button once the mouse rests on it: the owner is asked first
// (WM_NOTIFY TTN_NEEDTEXT, id = the command); when it gives no text the tip is the part of the
// command's string after its first line break.
#pragma once

#include <vector>

#include "platform/mfc/ControlBar.h"
#include "platform/mfc/String.h"

#define TBBS_BUTTON 0x0000L
#define TBBS_SEPARATOR 0x0001L
#define TBBS_CHECKBOX 0x0002L
#define TBBS_GROUP 0x0004L
#define TBBS_CHECKGROUP (TBBS_GROUP | TBBS_CHECKBOX)
#define TBBS_DROPDOWN 0x0008L
#define TBBS_AUTOSIZE 0x0010L
#define TBBS_NOPREFIX 0x0020L
#define TBBS_CHECKED 0x00010000L
#define TBBS_PRESSED 0x00020000L
#define TBBS_DISABLED 0x00040000L
#define TBBS_HIDDEN 0x00080000L
#define TBBS_INDETERMINATE 0x00100000L
#define TBBS_WRAPPED 0x00200000L

struct tagNMHDR;

// Answers a tip's text request (TTN_NEEDTEXTW or TTN_NEEDTEXTA): the text into the request's
// 80-character buffer, cut to fit, in the ANSI code page for the ANSI request.
void SetTipRequestText(tagNMHDR* request, const CString& text);

class CToolBar : public CControlBar {
    DECLARE_DYNAMIC(CToolBar)
public:
    CToolBar() = default;

    BOOL Create(CWnd* pParentWnd, DWORD dwStyle = WS_CHILD | WS_VISIBLE | CBRS_TOP, UINT nID = AFX_IDW_TOOLBAR);
    // ID_SEPARATOR makes a separator; a null array makes nIDCount empty buttons.
    BOOL SetButtons(const UINT* lpIDArray, int nIDCount);
    // The button and image sizes; a button must be at least the image plus 7 by 6.
    void SetSizes(SIZE sizeButton, SIZE sizeImage);
    CSize GetButtonSize() const { return m_sizeButton; }

    int CommandToIndex(UINT nIDFind) const;
    UINT GetItemID(int nIndex) const;
    void GetItemRect(int nIndex, LPRECT lpRect) const;
    UINT GetButtonStyle(int nIndex) const;
    void SetButtonStyle(int nIndex, UINT nStyle);
    void GetButtonInfo(int nIndex, UINT& nID, UINT& nStyle, int& iImage) const;
    void SetButtonInfo(int nIndex, UINT nID, UINT nStyle, int iImage);

    CSize CalcFixedLayout(BOOL bStretch, BOOL bHorz) override;
    void OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) override;
    void DoPaint(CDC* pDC) override;

    void OnLButtonDown(UINT nFlags, CPoint point);
    void OnLButtonUp(UINT nFlags, CPoint point);
    void OnCancelMode();
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The bar's tip window (null until the mouse first comes with CBRS_TOOLTIPS set).
    HWND GetToolTipWindow() const { return m_tip; }
    // Puts every bar's tip away, as a key press does; the next move over a button starts again.
    static void CancelToolTips();
    // A command's tip: the part of its string after the first line break, the whole string when
    // it has none, empty when there is no string.
    static CString CommandTipText(UINT id);

    static constexpr int kSeparatorWidth = 8;
    // A drop-down button is wider by its arrow part.
    static constexpr int kDropDownArrowWidth = 12;

protected:
    struct Button {
        UINT id;
        UINT style;
        int image;
    };
    int HitTest(CPoint point) const;
    int ButtonWidth(const Button& b) const;
    std::vector<Button> m_buttons;
    CSize m_sizeButton = CSize(23, 22);
    CSize m_sizeImage = CSize(16, 15);
    int m_nPressed = -1;

private:
    void RelayToTip(UINT message, WPARAM wParam, LPARAM lParam);
    void SyncTipTools();
    void DestroyTip();
    void ForgetTip();
    LRESULT AnswerTip(WPARAM wParam, tagNMHDR* hdr);
    HWND m_tip = nullptr;
    bool m_tipTracking = false;  // a WM_MOUSELEAVE is asked for
    struct TipTool {
        UINT id;
        RECT rect;
    };
    std::vector<TipTool> m_tipTools;  // as the tip knows them
    DECLARE_MESSAGE_MAP()
};
