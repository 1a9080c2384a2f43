// CCommandLineInfo: what the command line asks for. Flags start with '-', or with '/' when no
// other '/' follows (an absolute path of this system is a file name) ("nologo",
// "p", "pt", "dde", "embedding", "automation", "regserver", "unregserver"); the first plain
// argument is the file to open, a second one (after /pt) the printer.
#pragma once

#include "platform/mfc/String.h"

class CCommandLineInfo {
public:
    enum { FileNew, FileOpen, FilePrint, FilePrintTo, FileDDE, AppRegister, AppUnregister, FileNothing = -1 };
    CCommandLineInfo() = default;
    virtual ~CCommandLineInfo() = default;

    virtual void ParseParam(LPCWSTR pszParam, BOOL bFlag, BOOL bLast);

    BOOL m_bShowSplash = TRUE;
    BOOL m_bRunEmbedded = FALSE;
    BOOL m_bRunAutomated = FALSE;
    int m_nShellCommand = FileNew;
    CString m_strFileName;
    CString m_strPrinterName;
    CString m_strDriverName;
    CString m_strPortName;
};
