// The new-project dialog: the project templates found in the template folder, the play-list entry
// and the default template ("Normal"), chosen from one list.
#pragma once

#include <vector>

#include "app/Neighbours.h"
#include "platform/mfc/String.h"
#include "ui/framework/GenDialog.h"

constexpr UINT kFileNewTemplate = 637;
constexpr int kFileNewList = 1488;
constexpr int kFileNewPerProjectCheck = 2150;

// The entries the list offers for a template folder, in list order: every template file (of
// either search pattern, once by name, without folder and extension, hidden, system and
// temporary files and folders left out), the play-list entry, and the default template's entry
// when no file carries its name.
std::vector<CString> NewProjectEntries(const CString& templateFolder);

class CFileNewDlg : public CGenDialog {
public:
    CFileNewDlg(const CString& templateFolder, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;

    // The chosen entry's text; the default template's entry when the dialog opens.
    CString m_templateName;
    // The per-project folder choice. The folder fields it needs are not part of this program, so
    // the panel stays hidden and the choice FALSE.
    BOOL m_perProjectFolders = FALSE;

private:
    // The panel hidden, the list made 16 lines high beside its buttons, the dialog shrunk to them.
    void Compact();

    CString m_templateFolder;
};

// The program's neighbours with the new-project dialog: it runs over the main window; every other
// answer comes from the neighbours given.
class CNewProjectDialogNeighbours final : public CNeighboursOver {
public:
    explicit CNewProjectDialogNeighbours(IAppNeighbours* rest) : CNeighboursOver(rest) {}
    HRESULT ChooseNewProject(const WCHAR* templateFolder, NewProjectChoice* choice) override;
};
