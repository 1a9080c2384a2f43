// Whether a command could run now, without a menu or toolbar: the command-update routing runs
// for the command and the probe records whether some handler enabled it.
#pragma once

#include "platform/mfc/CmdTarget.h"

class CCanDoCmdUI : public CCmdUI {
public:
    void Enable(BOOL on = TRUE) override;
    void SetCheck(int check = 1) override;
    void SetText(LPCWSTR text) override;
    // A command nobody handles counts as disabled; without a target the main window's routing
    // decides.
    BOOL CanDo(UINT commandId, CCmdTarget* target = nullptr);

    BOOL m_enabled = FALSE;
};
