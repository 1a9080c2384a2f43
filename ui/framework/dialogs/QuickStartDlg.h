// The quick-start dialog offered at start-up: open a project, open a recent one, start a new
// one, or read the getting-started help; its box says whether it shows at the next start.
#pragma once

#include "ui/framework/GenDialog.h"

constexpr UINT kQuickStartTemplate = 16064;
constexpr int kQuickStartRecentCombo = 16065;
constexpr int kQuickStartShowCheck = 16066;
constexpr int kQuickStartNew = 16067;
constexpr int kQuickStartOpen = 16068;
constexpr int kQuickStartOpenRecent = 16069;
constexpr int kQuickStartHelp = 16070;
// Posted to the main window with lParam a CString* of the chosen recent file's path, which the
// main window takes over and deletes: the dialog is gone by the time the message is handled.
constexpr UINT kQuickStartOpenRecentMessage = 32881;

class CQuickStartDlg : public CGenDialog {
public:
    CQuickStartDlg(UINT newProjectCommand, UINT helpContext, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    // Closed with Escape or its close box, the dialog still hands back the box as the user left it.
    void OnCancel() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    // Read by the caller after the dialog closed ("ShowQuickStart").
    BOOL m_showAtStartUp = TRUE;

private:
    void CloseAndSend(UINT message, WPARAM wParam, LPARAM lParam);

    UINT m_newProjectCommand;
    UINT m_helpContext;
};
