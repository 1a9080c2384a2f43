// The progress window of a long operation: modeless, updated by the operation, which pumps the
// message queue through Continue so that the window answers and Cancel can be pressed. While it
// lives the main frame is modal: no command runs and the project cannot be closed under the
// operation.
#pragma once

#include "platform/mfc/Dialog.h"

constexpr UINT kOngoingProcessDialog = 268;
constexpr int kOngoingProcessMessage = 1293;

class CFrameWnd;

class COngoingProcessDlg : public CDialog {
public:
    // flags bit 0: show the OK button.
    COngoingProcessDlg(LPCWSTR title, LPCWSTR message, DWORD flags, CWnd* parent = nullptr);
    ~COngoingProcessDlg() override;

    // The message shown (when given and new), then, unless finished, every waiting message
    // handled. true while neither OK nor Cancel was pressed.
    bool Continue(LPCWSTR message, bool finished);
    // 0 running, 1 OK, 2 Cancel.
    int GetResult() const { return m_result; }

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    int m_result = 0;
    DWORD m_flags;
    CString m_title;
    CString m_message;
    CFrameWnd* m_modalFrame = nullptr;
};
