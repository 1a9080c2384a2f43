// The project files dialog: every audio file a project uses with its folder, bit depth, size
// and whether it is missing or lies in the global audio folder, the project's own or elsewhere,
// and the total size. It changes no file.
#pragma once

#include <vector>

#include "platform/mfc/Dialog.h"
#include "platform/mfc/String.h"

class CFenwirthDoc;

constexpr UINT kCmdProjectFiles = 33770;
constexpr UINT kProjectFilesTemplate = 885;

enum ProjectFileStatus { kFileUnreadable = 0, kFileInGlobalFolder = 1, kFileInProjectFolder = 2, kFileElsewhere = 3, kFileMissing = 4 };

struct ProjectFileRow {
    CString name, folder;
    int status = kFileUnreadable;
    ULONGLONG bytes = 0;
    CString bits;      // the list's depth, the file's own, or "??"; empty for a missing file
    ULONGLONG kilobytes = 0;  // whole kilobytes, a started one counting
};

// The rows of the paths in their order. listBits > 0 stands for every file's depth; otherwise
// each file's own is read from its header. *totalBytes adds up the files that are there.
std::vector<ProjectFileRow> ListProjectFiles(const std::vector<CString>& paths, const CString& globalFolder,
                                             const CString& projectFolder, int listBits, ULONGLONG* totalBytes);

class CProjectFilesDlg : public CDialog {
public:
    CProjectFilesDlg(CFenwirthDoc* document, CWnd* parent = nullptr);
    BOOL OnInitDialog() override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    void OnOK() override;
    void OnCancel() override;

private:
    void KeepWidths();
    void Sort(int column);
    CFenwirthDoc* m_document;
    std::vector<ProjectFileRow> m_rows;
    int m_direction = 1;
};

// Runs the dialog for the document.
void ShowProjectFilesDialog(CFenwirthDoc* document);
