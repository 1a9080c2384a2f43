/*
 * Asks for confirmation, writes a document's information report into a temporary file through the
 * in-process log object, copies it to its final place and starts an outside program on it. The
 * final name is settled before anything is written, so the copy either makes a new file or
 * replaces an earlier report that starts with the same bytes. Control runs straight down
 * ReportProblem: a cancelled dialog or a report that was not written ends it early, and a program
 * that does not start leads to the dialog showing the path.
 */
#include "app/report/ReportProblem.h"

#include "app/AppOptions.h"
#include "app/FenwirthApp.h"
#include "app/UserFolders.h"
#include "app/documents/FenwirthDoc.h"
#include "app/report/ProjectInfo.h"
#include "app/report/ReportLog.h"
#include "commands/WaitCursor.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/ComPtr.h"
#include "platform/mfc/DataExchange.h"
#include "platform/mfc/File.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"
#include "platform/user/ShellExecute.h"
#include "platform/win/File.h"

namespace {

constexpr UINT kReportNotWrittenText = 17127;
// Longest support address passed on, in characters; the rest is cut off.
constexpr int kMaxText = 259;
// How every report of ours begins (the log is handed these bytes first).
constexpr char kReportStart[] = "<?xml version=\"1.0\" ?>\r\n<!-- TALVO XML document format, Created: ";

bool IsSeparator(WCHAR c) { return c == u'\\' || c == u'/'; }

// Index of the first character after the folder part, 0 when there is no folder. The colon of a
// drive ends the folder too: "C:Take.fen" gives 2, "D:\Songs\Take.fen" gives 9.
int NameStart(const CString& path) {
    int i = path.GetLength();
    while (i > 0 && !IsSeparator(path[i - 1]) && !(i == 2 && path[1] == u':')) --i;
    return i;
}

BOOL FileExists(const CString& path) {
    const DWORD attributes = GetFileAttributesW(path.GetString());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A file that cannot be opened counts as empty, and ReportProblem takes both as no report.
ULONGLONG FileLength(const CString& path) {
    CFile file;
    if (!file.Open(path.GetString(), CFile::modeRead | CFile::shareDenyNone)) return 0;
    return file.GetLength();
}

}  // namespace

CReportProblemDlg::CReportProblemDlg(BOOL haveSupportAddress, CWnd* parent)
    : CDialog(kReportProblemDialog, parent), m_haveSupportAddress(haveSupportAddress) {}

BOOL CReportProblemDlg::OnInitDialog() {
    // Cleared before the base call, which carries the member into the box through DoDataExchange,
    // so the box starts unticked.
    m_includeSupport = 0;
    CDialog::OnInitDialog();
    // With no address the hidden box stays unticked, and ReportProblem then passes an empty
    // address.
    if (CWnd* box = GetDlgItem(kReportProblemSupportBox)) box->ShowWindow(m_haveSupportAddress ? SW_SHOW : SW_HIDE);
    return TRUE;
}

void CReportProblemDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Check(dx, kReportProblemSupportBox, m_includeSupport);
}

CReportProblemConfDlg::CReportProblemConfDlg(const CString& path, CWnd* parent)
    : CDialog(kReportProblemConfDialog, parent), m_path(path) {}

BOOL CReportProblemConfDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetDlgItemText(kReportProblemConfPath, m_path.GetString());
    return TRUE;
}

BOOL IsProjectReportFile(const CString& path) {
    CFile file;
    if (!file.Open(path.GetString(), CFile::modeRead | CFile::shareDenyNone)) return FALSE;
    // The array leaves out the string's terminating null, which is not in the file. A shorter file
    // fails on the count read and is not taken for a report.
    char head[sizeof kReportStart - 1] = {};
    return file.Read(head, UINT(sizeof head)) == sizeof head && memcmp(head, kReportStart, sizeof head) == 0;
}

// "D:\Songs\Take.one.fen" becomes "D:\Songs\Take.one Problem Report.xml": only the last extension
// goes. A bare title gets fallbackFolder, with a backslash added when it does not end in a
// separator.
CString ProblemReportPath(const CString& source, const CString& fallbackFolder) {
    const int nameAt = NameStart(source);
    CString folder = source.Left(nameAt);
    if (folder.IsEmpty()) {
        folder = fallbackFolder;
        if (!folder.IsEmpty() && !IsSeparator(folder[folder.GetLength() - 1])) folder += u"\\";
    }
    CString name = source.Mid(nameAt);
    const int dot = name.ReverseFind(u'.');
    // A dot in first place belongs to the name, so ".fen" is kept whole and the name never becomes
    // empty here.
    if (dot > 0) name = name.Left(dot);
    const CString base = folder + name + u" Problem Report";
    CString path = base + u".xml";
    // Each try is formatted from base again, so the numbers replace one another and do not pile
    // up.
    for (int n = 2; FileExists(path) && !IsProjectReportFile(path); ++n) path.Format(u"%s (%d).xml", base.GetString(), n);
    return path;
}

// programFolder has to come without a closing backslash, since one is put before each settings
// file name. An empty address leaves the line starting with the blank before "/FILES:".
CString ProblemReporterCommandLine(const CString& supportAddress, const CString& reportPath,
                                   const CString& programFolder) {
    CString line;
    const LPCWSTR p = programFolder.GetString();
    line.Format(u"%s /FILES: \"%s\" \"%s\\fenwirth.ini\" \"%s\\aud.ini\" \"%s\\waveprof.ini\" \"%s\\redozo.ini\"",
                supportAddress.GetString(), reportPath.GetString(), p, p, p, p);
    return line;
}

void ReportProblem(CFenwirthDoc* document) {
    if (!document) return;
    CWinApp* app = AfxGetApp();
    CString support = app ? app->GetProfileString(u"TechSupport", u"TechSupportURL", u"") : CString();
    support = support.Left(kMaxText);
    CReportProblemDlg confirm(!support.IsEmpty(), AfxGetMainWnd());
    if (confirm.DoModal() != IDOK) return;

    CString reportPath;
    BOOL written = FALSE;
    {
        // The block ends the wait cursor before a message box or another dialog opens below.
        CWaitCursorScope wait;
        CProjectInfo info(document);
        auto* fenwirth = dynamic_cast<CFenwirthApp*>(app);
        const CString fallback = fenwirth ? fenwirth->GetUserPathCurrent(kWrkFolder) : CString();
        reportPath = ProblemReportPath(info.ReportFileNameSource(), fallback);

        // The report is written beside the temporary files, then copied whole to its place.
        WCHAR folder[MAX_PATH] = {}, temp[MAX_PATH] = {};
        // With 0 as its number GetTempFileNameW creates the file as well as naming it, so the file
        // is deleted below whether or not the report succeeded.
        if (GetTempPathW(MAX_PATH, folder) && GetTempFileNameW(folder, u"log", 0, temp)) {
            ComPtr<IReportLog> log;
            BOOL reported = FALSE;
            if (SUCCEEDED(CoCreateInstance(CLSID_ReportLog, nullptr, CLSCTX_INPROC_SERVER, IID_IReportLog,
                                           reinterpret_cast<void**>(&log))) &&
                log && SUCCEEDED(log->Open(temp, 8))) {
                LONG category = 0;
                log->RegisterCategory(nullptr, &category);
                log->SetLevel(category, 15);
                log->Begin();
                reported = info.WriteReport(log.Get());
                // End is called even after WriteReport failed, and its answer counts as well,
                // because pieces may fail to reach the file only at this point.
                const BOOL ended = SUCCEEDED(log->End());
                reported = reported && ended;
                // Lets go of the log before the file is measured, copied and deleted.
                log = nullptr;
            }
            // Nothing is copied over an older report when this one was not written whole.
            if (reported && FileLength(CString(temp)) > 0)
                written = CopyFileW(temp, reportPath.GetString(), FALSE);
            DeleteFileW(temp);
        }
    }
    if (!written) {
        CString format, text;
        format.LoadString(kReportNotWrittenText);
        text.Format(format.GetString(), reportPath.GetString());
        AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
        return;
    }

    CString programFolder = ProgramFolder16();
    // Takes closing separators off for the command line but stops at three characters, so a root
    // such as "C:\" stays a root.
    while (programFolder.GetLength() > 3 && IsSeparator(programFolder[programFolder.GetLength() - 1]))
        programFolder = programFolder.Left(programFolder.GetLength() - 1);
    const CString line =
        ProblemReporterCommandLine(confirm.m_includeSupport ? support : CString(), reportPath, programFolder);
    SHELLEXECUTEINFOW run{};
    run.cbSize = sizeof run;
    // Windows shows no error box of its own; the dialog below tells the user instead.
    run.fMask = SEE_MASK_FLAG_NO_UI;
    run.hwnd = AfxGetMainWnd() ? AfxGetMainWnd()->GetSafeHwnd() : nullptr;
    run.lpFile = u"crashnote";
    run.lpParameters = line.GetString();
    run.nShow = SW_SHOWNORMAL;
    // The reporter is not part of this program; where it is not installed the user is told where
    // the report is.
    // A double quote in a path cannot be passed inside the quoted arguments: not started then.
    const bool quotable = reportPath.Find(u'"') < 0 && programFolder.Find(u'"') < 0;
    // ShellExecuteExW also reports errors as hInstApp values up to 32.
    if (!quotable || !ShellExecuteExW(&run) || reinterpret_cast<INT_PTR>(run.hInstApp) <= 32) {
        CReportProblemConfDlg where(reportPath, AfxGetMainWnd());
        where.DoModal();
    }
}
