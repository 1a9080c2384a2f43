// The toolbar customise dialog: one box per bar of the main frame (a bar the program does not
// make yet is shown off and cannot be chosen) and the wrapping switch.
#pragma once

#include "platform/mfc/Dialog.h"

constexpr UINT kToolbarDialog = 33218;
constexpr int kToolbarFirstBox = 1200;
constexpr int kToolbarWrapBox = 1220;

class CToolbarDlg : public CDialog {
public:
    static constexpr int kBars = 17;
    // The bars' titles in the dialog's order.
    static const UINT kTitles[kBars];

    explicit CToolbarDlg(CWnd* parent = nullptr) : CDialog(kToolbarDialog, parent) {}
    BOOL OnInitDialog() override;
    void OnOK() override;

    BOOL m_exists[kBars] = {};
    BOOL m_shown[kBars] = {};
    BOOL m_wrap = FALSE;
};
