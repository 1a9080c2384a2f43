// The problem report: after the user confirms it, the project information report is written next
// to the project under a name of its own and handed to the outside problem reporter; when that
// cannot be started, the user is shown where the report is.
#pragma once

#include "platform/mfc/Dialog.h"
#include "platform/mfc/String.h"

class CFenwirthDoc;

constexpr UINT kCmdReportProblem = 34710;
constexpr UINT kReportProblemDialog = 120, kReportProblemConfDialog = 123;
constexpr int kReportProblemSupportBox = 1950, kReportProblemConfPath = 1951;

class CReportProblemDlg : public CDialog {
public:
    CReportProblemDlg(BOOL haveSupportAddress, CWnd* parent);
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;

    int m_includeSupport = 0;

private:
    BOOL m_haveSupportAddress;
};

class CReportProblemConfDlg : public CDialog {
public:
    CReportProblemConfDlg(const CString& path, CWnd* parent);
    BOOL OnInitDialog() override;

private:
    CString m_path;
};

// Where the report of a project goes: the folder of the source (the document's path, else its
// title, in fallbackFolder when it names no folder), named after the project with " Problem
// Report.xml". A file of that name that is not such a report of ours is never replaced: the name
// takes " (2)", " (3)", ... until it is free or names one of ours.
CString ProblemReportPath(const CString& source, const CString& fallbackFolder);
// A file this program wrote as a project information report.
BOOL IsProjectReportFile(const CString& path);
// The reporter's command line: the support address (may be empty), "/FILES:", the report and the
// settings files, each quoted.
CString ProblemReporterCommandLine(const CString& supportAddress, const CString& reportPath,
                                   const CString& programFolder);

// Runs the whole procedure for the document (nothing for a null one).
void ReportProblem(CFenwirthDoc* document);
