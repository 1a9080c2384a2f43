#include "platform/mfc/CommandLineInfo.h"

#include "platform/win/Text.h"

void CCommandLineInfo::ParseParam(LPCWSTR p, BOOL bFlag, BOOL) {
    if (!p) return;
    if (bFlag) {
        if (lstrcmpiW(p, u"pt") == 0) m_nShellCommand = FilePrintTo;
        else if (lstrcmpiW(p, u"p") == 0) m_nShellCommand = FilePrint;
        else if (lstrcmpiW(p, u"dde") == 0) m_nShellCommand = FileDDE;
        else if (lstrcmpiW(p, u"regserver") == 0 || lstrcmpiW(p, u"register") == 0) m_nShellCommand = AppRegister;
        else if (lstrcmpiW(p, u"unregserver") == 0 || lstrcmpiW(p, u"unregister") == 0) m_nShellCommand = AppUnregister;
        else if (lstrcmpiW(p, u"embedding") == 0) { m_bRunEmbedded = TRUE; m_bShowSplash = FALSE; }
        else if (lstrcmpiW(p, u"automation") == 0) { m_bRunAutomated = TRUE; m_bShowSplash = FALSE; }
        else if (lstrcmpiW(p, u"nologo") == 0) m_bShowSplash = FALSE;
        return;
    }
    if (m_strFileName.IsEmpty()) {
        m_strFileName = p;
        if (m_nShellCommand == FileNew) m_nShellCommand = FileOpen;
    } else if (m_nShellCommand == FilePrintTo) {
        if (m_strPrinterName.IsEmpty()) m_strPrinterName = p;
        else if (m_strDriverName.IsEmpty()) m_strDriverName = p;
        else if (m_strPortName.IsEmpty()) m_strPortName = p;
    }
}
