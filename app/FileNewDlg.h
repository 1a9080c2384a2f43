// The new-project dialog: the project templates found in the template folder, the play-list entry
// and the default template ("Normal"), chosen from one list; with per-project audio allowed, a
// panel of the linked project name, project folder and audio folder fields below it.
#pragma once

#include <vector>

#include "app/Neighbours.h"
#include "app/UnpackDialogs.h"
#include "platform/mfc/String.h"

constexpr UINT kFileNewTemplate = 637;
constexpr int kFileNewList = 1488;
constexpr int kFileNewPerProjectCheck = 2150;

// The entries the list offers for a template folder, in list order: every template file (of
// either search pattern, once by name, without folder and extension, hidden, system and
// temporary files and folders left out), the play-list entry, and the default template's entry
// when no file carries its name.
std::vector<CString> NewProjectEntries(const CString& templateFolder);

// The panel's items are those of the unpack dialogs' folder group (kUnpackNameEdit and the rest).
class CFileNewDlg : public CProjectFoldersDialog {
public:
    CFileNewDlg(const CString& templateFolder, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;

    // The chosen entry's text; the default template's entry when the dialog opens.
    CString m_templateName;
    // The per-project folder choice is m_ownFolders (check box 2150): on at opening while
    // per-project audio is allowed, else FALSE. The linked fields (m_ganged) are attached only
    // while it is allowed.

    // The fields are the user's answer: attached, the choice on and the entry a real template
    // (not the play-list or control-panel entry).
    BOOL FoldersOn() const override;
    // The answer as the new command takes it: the folders only while they are the answer.
    void FillChoice(NewProjectChoice* choice) const;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // The panel is on only for a real template.
    void EnableFolderGroup(BOOL on) override;

private:
    // The panel hidden, the list made 16 lines high beside its buttons, the dialog shrunk to them.
    void Compact();
    // The selected entry's text; empty without a selection.
    CString SelectedEntry() const;

    CString m_templateFolder;
    // The selected entry is a real template.
    BOOL m_realTemplate = TRUE;
};

// The program's neighbours with the new-project dialog: it runs over the main window; every other
// answer comes from the neighbours given.
class CNewProjectDialogNeighbours final : public CNeighboursOver {
public:
    explicit CNewProjectDialogNeighbours(IAppNeighbours* rest) : CNeighboursOver(rest) {}
    HRESULT ChooseNewProject(const WCHAR* templateFolder, NewProjectChoice* choice) override;
};
