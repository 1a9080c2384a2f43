// The librarian's dialogs: a bank's bytes edited as hexadecimal text, the question whether
// the banks marked for sending at load go out (with the switch that asks it again next time), the
// dump request picked before a receive and the prompt that ends it.
#pragma once

#include "platform/mfc/Dialog.h"
#include "platform/mfc/String.h"
#include "ui/framework/GenDialog.h"

class CSeq;

constexpr UINT kSysxEditDialog = 292, kAskAutoSendDialog = 404, kSysxDrmDialog = 291, kSysxReceivePrompt = 290;
constexpr int kSysxEditText = 1419, kAskAutoSendAgain = 1643, kSysxDrmList = 1144, kSysxReceiveText = 1000,
              kSysxReceiveLine = 1001;
// The section of the program's settings file whose keys name the dump request macros.
inline constexpr WCHAR kDumpRequestSection[] = u"Dump Request Macros";

class CSysxEditDlg : public CGenDialog {
public:
    // The bank of that number in the project, made when text is stored into an empty slot.
    CSysxEditDlg(CSeq* project, int bank, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    CSeq* m_project;
    int m_bank;
};

class CAskAutoSendDlg : public CGenDialog {
public:
    explicit CAskAutoSendDlg(CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
};

// The dump request to send before a receive: the first line sends none, the others are the
// macros of the settings file in its order. The line chosen last is chosen again next time.
class CSysxDrmDlg : public CGenDialog {
public:
    explicit CSysxDrmDlg(CWnd* parent = nullptr);

    // After IDOK: the chosen line's text (the macro's key).
    const CString& GetChosen() const { return m_chosen; }
    // The first line, which sends no request.
    static CString NoRequestText();

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    void Remember();
    CString m_chosen;
};

// The modeless prompt while a bank receives: its text, a line with the bytes received so far,
// and two buttons, Done (1: keep what came) and Discard (2).
class CSysxReceivePrompt {
public:
    CSysxReceivePrompt() = default;
    ~CSysxReceivePrompt();
    CSysxReceivePrompt(const CSysxReceivePrompt&) = delete;
    CSysxReceivePrompt& operator=(const CSysxReceivePrompt&) = delete;

    // Shown over the window at the first call (the line left as it was when null); the waiting
    // messages handled. 0 while it stays open, else the button that closed it (it is gone then).
    int Show(CWnd* parent, const CString& text, const CString* line);

private:
    class CPromptDialog : public CDialog {
    public:
        int answer = 0;
        BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    };
    CPromptDialog m_dialog;
    bool m_made = false;
};
