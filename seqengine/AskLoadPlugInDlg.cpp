/*
 * Shows a modal question with the plug-in's name and turns the id that closed it into one of four
 * load answers.
 */
#include "seqengine/AskLoadPlugInDlg.h"

#include "platform/mfc/DataExchange.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"

CAskLoadPlugInDlg::CAskLoadPlugInDlg(LPCWSTR plugInName, CWnd* parent) : CDialog(kTemplate, parent), m_name(plugInName ? plugInName : u"") {}

void CAskLoadPlugInDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, kNameField, m_name);
}

BOOL CAskLoadPlugInDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = static_cast<int>(LOWORD(wParam));
    // These two buttons close the dialog with their own ids, which AnswerFor then tells apart;
    // other commands go to the base class.
    if (HIWORD(wParam) == BN_CLICKED && (id == kLoadAll || id == kLoadNone)) {
        EndDialog(id);
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

LONG CPlugInLoadPrompt::AnswerFor(INT_PTR result) {
    switch (result) {
    case IDCANCEL: return kAnswerSkip;
    case CAskLoadPlugInDlg::kLoadAll: return kAnswerLoadAll;
    case CAskLoadPlugInDlg::kLoadNone: return kAnswerSkipAll;
    // Besides OK this takes in the -1 DoModal returns when the dialog cannot be created, so the
    // plug-in is then loaded.
    default: return kAnswerLoad;
    }
}

INT_PTR CPlugInLoadPrompt::RunDialog(LPCWSTR name) {
    CAskLoadPlugInDlg dialog(name);
    return dialog.DoModal();
}

LONG CPlugInLoadPrompt::AskLoadPlugIn(CSeq*, LPCWSTR name) { return AnswerFor(RunDialog(name)); }
