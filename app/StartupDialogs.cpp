/*
 * Runs the quick-start dialog around one stored flag, at start-up only while that flag is on.
 */
#include "app/StartupDialogs.h"

#include "foundation/RegKeyBase.h"
#include "ui/framework/dialogs/QuickStartDlg.h"

BOOL ShowQuickStartAtStartup(CRegKeyBase& userKey, CWnd* mainWnd, const QuickStartRun& run) {
    if (!userKey.ReadDWord(u"ShowQuickStart", 1)) return FALSE;
    RunQuickStart(userKey, mainWnd, run);
    return TRUE;
}

void RunQuickStart(CRegKeyBase& userKey, CWnd* mainWnd, const QuickStartRun& run) {
    CQuickStartDlg dlg(kQuickStartNewProjectCommand, kQuickStartHelpContext, mainWnd);
    // Any non-zero stored value ticks the box; what is written back is 1 or 0.
    dlg.m_showAtStartUp = userKey.ReadDWord(u"ShowQuickStart", 1) ? TRUE : FALSE;
    if (run)
        run(dlg);
    else
        dlg.DoModal();
    userKey.WriteDWord(u"ShowQuickStart", dlg.m_showAtStartUp ? 1 : 0);
}
