// The librarian's dialogs: a bank's bytes edited as hexadecimal text, and the question whether
// the banks marked for sending at load go out (with the switch that asks it again next time).
#pragma once

#include "ui/framework/GenDialog.h"

class CSeq;

constexpr UINT kSysxEditDialog = 292, kAskAutoSendDialog = 404;
constexpr int kSysxEditText = 1419, kAskAutoSendAgain = 1643;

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
