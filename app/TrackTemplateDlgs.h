// The track template dialogs: the file dialogs of the export and the import (both starting in the
// track template folder) and the import switches.
#pragma once

#include "app/documents/TrackTemplateOptions.h"
#include "platform/mfc/FileDialog.h"
#include "ui/framework/GenDialog.h"

// Either dialog: its title string, the template type and extension, the template folder.
class CTrackTemplateFileDlg : public CFileDialogEx {
protected:
    CTrackTemplateFileDlg(BOOL open, UINT title, DWORD flags, LPCWSTR fileName, CWnd* parent);

private:
    CString m_title, m_folder;
};

class CExportTrackTemplateDlg : public CTrackTemplateFileDlg {
public:
    explicit CExportTrackTemplateDlg(LPCWSTR fileName = nullptr, CWnd* parent = nullptr);
};

class CImportTrackTemplateDlg : public CTrackTemplateFileDlg {
public:
    explicit CImportTrackTemplateDlg(LPCWSTR fileName = nullptr, CWnd* parent = nullptr);
};

class CImportTrackTemplateOptionsDlg : public CGenDialog {
public:
    enum : UINT {
        kTemplate = 2524,
        kTracks = 1634,
        kColors = 1629,
        kFolders = 2382,
        kExistingFolder = 1633,
        kBuses = 2381,
        kExistingBus = 1630,
        kBusByName = 1631,
        kBusByEffects = 1632,
        kMsr = 1626,
        kEffects = 1627,
        kSends = 1628,
        kSynths = 1635,
    };
    // The switches stay the caller's; OK writes the boxes into them.
    CImportTrackTemplateOptionsDlg(TrackTemplateOptions* options, CWnd* parent = nullptr);

    // The rules that enable the boxes and tie "UseExistingBus" and "MatchBusOnName" together,
    // over the boxes' states (in place) and the switches as they stood before the click.
    struct Boxes {
        TrackTemplateOptions checked;
        bool enabled[12] = {};
        bool ok = true;
    };
    static void ApplyRules(Boxes* boxes, const TrackTemplateOptions& stored);

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override;

private:
    void Refresh();
    TrackTemplateOptions* m_options;
    TrackTemplateOptions m_stored;
};

// The import as File > Import Track Template runs it: the file dialog, the chosen folder kept as
// the track template folder's last one, then the merge after the last track. 0 when merged.
// A file that does not merge is said so (the project is as it was).
class CFenwirthMFCDoc;
LONG ImportTrackTemplateWithDialog(CFenwirthMFCDoc* document, LONG position);
// The import switches asked, kept on OK; FALSE when cancelled.
BOOL AskTrackTemplateImportOptions(CWnd* parent = nullptr);
// The import switches asked first and kept on OK, then the import as above; 1 when cancelled.
LONG ImportTrackTemplateWithOptions(CFenwirthMFCDoc* document, LONG position);
// The Insert menu's track templates: a popup of the template folder's files by name, commands
// kFirstTrackTemplateCommand + n, or null when the folder holds none. The files listed are kept
// for TrackTemplateMenuFile until the next build.
inline constexpr UINT kFirstTrackTemplateCommand = 52736, kLastTrackTemplateCommand = 53247;
HMENU BuildTrackTemplateMenu();
// The file of the command in the last built menu; empty when it has none.
CString TrackTemplateMenuFile(UINT command);
// Puts the track templates into the popup (the menu of the frame's Insert popup): the first time
// in place of the item of 'command', remembered for every later opening; nothing when there are none.
void PlaceTrackTemplateMenu(CMenu* popup, UINT command);
// What the user is told when the tracks of the file at path could not be added.
void SayTracksNotAdded(LPCWSTR path);
