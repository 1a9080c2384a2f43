// COurToolTipCtrl: the tool tip every window of the program uses, so that one font and one
// on/off switch ("ToolTips") reach all tool tips at once.
#pragma once

#include "platform/mfc/CommonControls.h"
#include "platform/user/CommCtrl.h"

class COurToolTipCtrl : public CToolTipCtrl {
public:
    COurToolTipCtrl();
    ~COurToolTipCtrl() override;

    static HFONT GetSharedFont();
    // Stored and applied to every live tool tip that has a window.
    static void SetSharedFont(HFONT font);
    // The "ToolTips" switch: off silences every tool tip, those made later too.
    static void SetToolTipsEnabled(BOOL enabled);
    static BOOL AreToolTipsEnabled();
    static int LiveCount();

    BOOL AddWindowTool(HWND parent, HWND tool, LPCWSTR text);
    BOOL AddRectTool(CWnd* window, LPCWSTR text, const RECT* rect, UINT id);
    BOOL AddTool(CWnd* control, LPCWSTR text);
    // A command string is "status prompt\ntool tip": the part after the first line break is used.
    BOOL AddToolFromString(CWnd* control, UINT stringId);
    // Up to 1023 characters of text in this control's buffer, pointed at by info.
    void SetDispInfoText(NMTTDISPINFOW* info, const CString& text);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void ApplyShared();
    void ToTop();

    WCHAR m_text[1024] = {};
};
