// CCommonDialog: the base of the framework's wrappers of the system's common dialogs. The object
// is attached to the dialog's explorer-style hook window (a child of the system dialog), so its
// message map sees the hook's messages and the system dialog is its parent.
#pragma once

#include "platform/mfc/Dialog.h"

class CCommonDialog : public CDialog {
    DECLARE_DYNAMIC(CCommonDialog)
public:
    explicit CCommonDialog(CWnd* pParentWnd);

protected:
    // The system dialog ends itself; its hook window must not end as a dialog of its own.
    void OnOK() override {}
    void OnCancel() override {}
};
