// The linked project-name, project-folder and audio-folder fields of the dialogs that make a new
// project: typing a name moves both folders below the projects folder ("WrkFolder"), the folders
// are checked on OK and made when missing. The host dialog routes its edits' notifications here.
// The texts can be worked without a dialog too (what a program without a display uses).
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CDataExchange;
class CWnd;

// Resource strings the fields use.
enum : UINT {
    kGangedAudioSubfolder = 17093,
    kGangedProjectExtension = 17460,
    kGangedBadName = 17477,
    kGangedNoName = 17481,
    kGangedBadFolder = 17484,
    kGangedFolderNotMade = 17485,
    kGangedFileExists = 17520,
    kGangedAlreadyOpen = 17540,
    kGangedFolderReadOnly = 17541,
    kGangedBrowseProjectTitle = 18206,
    kGangedBrowseAudioTitle = 18207,
};

class CGangedProj {
public:
    CGangedProj() = default;

    // Ties the three edits of the host together (any may be missing) and presets the folders:
    // base = the configured projects folder, project folder = base, audio folder = base and the
    // audio subfolder name. The edits show the texts.
    void Init(CWnd* host, int nameId, int folderId, int audioFolderId);
    // The same without a dialog, for a base folder given.
    void InitTexts(const CString& baseFolder);
    BOOL IsInitialized() const { return m_initialized; }
    // Enables or disables the three edits.
    void Enable(BOOL on);
    BOOL IsEnabled() const { return m_enabled; }

    // The host's edit notifications: TRUE when the command was one of the three edits'.
    BOOL OnEditCommand(int id, UINT code);
    // The name was typed: the project folder follows it, and the audio folder too while it lies
    // below the base.
    void OnNameChange();
    // The project folder was typed: an empty one takes base and name again, else the base follows
    // what was typed.
    void OnFolderChange();
    // Leaving the project folder: an empty audio folder takes the project folder's subfolder.
    void OnFolderKillFocus();
    // The folder browsers; nothing changes when cancelled.
    void BrowseFolder();
    void BrowseAudioFolder();

    // Loading shows the texts; saving reads and checks them (a bad one is focused and fails the
    // exchange, as does a project file that exists or a project open under that path).
    void Exchange(CDataExchange* pDX);
    // Checks the texts when there is no dialog to read (the same checks as saving). FALSE with
    // the message shown.
    BOOL CheckTexts();
    // Makes both folders where they are missing (a read-only folder is refused); the projects
    // folder's last-used folder becomes the project folder's parent. FALSE, the failing edit
    // focused, when one cannot be had.
    BOOL Validate();

    // The texts.
    CString m_name, m_projectFolder, m_audioFolder, m_baseFolder, m_audioSubfolder, m_projectPath;
    // Which folders Validate made.
    BOOL m_projectFolderCreated = FALSE, m_audioFolderCreated = FALSE;

private:
    CWnd* Edit(int id) const;
    void Show(int id, const CString& text, BOOL select);
    CString EditText(int id) const;
    CString Join(const CString& folder, const CString& name) const;
    void SetBaseFromFolder(const CString& folder);
    BOOL PrepareFolder(const CString& folder, int editId, BOOL* created);
    void Focus(int id);

    CWnd* m_host = nullptr;
    int m_nameId = 0, m_folderId = 0, m_audioFolderId = 0;
    BOOL m_initialized = FALSE;
    BOOL m_enabled = TRUE;
    // Set while the fields write an edit themselves: its change notification is not the user's.
    BOOL m_updating = FALSE;
};

// The projects folder ("WrkFolder") the program is configured with; empty without a program.
CString GangedProjectsFolder();
// TRUE when the text names a folder that exists; one trailing separator is dropped from a text
// longer than three characters first.
BOOL IsExistingFolder(CString& path);
