#include "app/StartupDialogs.h"

#include "foundation/RegKeyBase.h"
#include "ui/framework/dialogs/QuickStartDlg.h"

BOOL ShowQuickStartAtStartup(CRegKeyBase& userKey, CWnd* mainWnd, const QuickStartRun& run) {
    const DWORD show = userKey.ReadDWord(u"ShowQuickStart", 1);
    if (!show) return FALSE;
    CQuickStartDlg dlg(kQuickStartNewProjectCommand, kQuickStartHelpContext, mainWnd);
    dlg.m_showAtStartUp = TRUE;
    if (run)
        run(dlg);
    else
        dlg.DoModal();
    userKey.WriteDWord(u"ShowQuickStart", dlg.m_showAtStartUp ? 1 : 0);
    return TRUE;
}
