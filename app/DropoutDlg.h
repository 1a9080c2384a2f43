// The notice shown when the audio engine reports a new dropout while it plays or records: what
// happened, and a box that says whether the notice comes again. The caller keeps the box's state
// (MainStatusBar.cpp); OK asks for the help topic on dropouts, Close and Escape only go on.
#pragma once

#include "platform/mfc/Dialog.h"

constexpr UINT kDropoutDialog = 640;
constexpr int kDropoutShowAgainBox = 1944;
// The help topic of the notice: the dialogs' help contexts are 0x20000 + their template.
constexpr DWORD kDropoutHelpTopic = 0x20000 + kDropoutDialog;

class CDropoutDlg : public CDialog {
public:
    explicit CDropoutDlg(CWnd* parent = nullptr);
    void DoDataExchange(CDataExchange* dx) override;
    // Escape and the close box keep the box's state just as OK does.
    void OnCancel() override;

    BOOL m_showAgain = FALSE;
};
