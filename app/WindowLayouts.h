// The program's window layouts: the "Window Layouts" options, a project's layout kept in its
// "WindowInstanceData" bag, layout files loaded over the open views, and the layouts dialog's run.
#pragma once

#include <vector>

#include "platform/mfc/String.h"
#include "platform/win/Registry.h"
#include "platform/win/Types.h"

class CBaseAppView;
class CBaseDocument;
class CViewRegistry;
class IViewOpeningHost;
struct CLayoutReadReport;

// Under the application key's "Window Layouts"; a missing value is 1, any value but 0 is TRUE.
struct CWindowLayoutOptions {
    BOOL loadFromProjects = TRUE;  // "LoadFromWrkFiles": project layouts restore every view type
    BOOL closeOldOnLoad = TRUE;    // "OnLoadCloseOld": loading a layout closes the open views first
};
CWindowLayoutOptions LoadWindowLayoutOptions(HKEY appKey);
BOOL SaveWindowLayoutOptions(HKEY appKey, const CWindowLayoutOptions& options);

// Posted to the main window (wParam 0, lParam 0) after a layout was read.
UINT PostLoadFileMessage();

// The display index of the project's current track, -1 when the project does not have it.
LONG LayoutCurrentTrackIndex(CBaseDocument* doc);
// The project's views in the order a layout keeps them: one view per MDI child frame, the
// bottom-most frame first, then the views left over (floating frames, further views of a frame)
// in the document's order. mdiClient may be null (no MDI children).
std::vector<CBaseAppView*> CollectLayoutViews(CBaseDocument* doc, HWND mdiClient);

// Lets every view prepare, then writes the layout and only when the whole stream is written puts
// it in the project's "WindowInstanceData" bag in place of the old one. A failed write keeps the
// old bag. FALSE without a project.
BOOL SaveProjectLayout(CBaseDocument* doc, HWND mdiClient);
// Reads the project's bag (mode 0). FALSE when there is none or the read was not clean.
BOOL ReadProjectLayout(CBaseDocument* doc, const CViewRegistry& registry, BOOL loadFromProjects,
                       CLayoutReadReport* report = nullptr);
// After a project was opened: the project's closable views go, the bag is read with drawing of
// the MDI client frozen, the client is redrawn and the main window hears PostLoadFileMessage.
BOOL LoadProjectLayout(CBaseDocument* doc, const CViewRegistry& registry, const CWindowLayoutOptions& options,
                       HWND mdiClient, HWND mainWnd, CLayoutReadReport* report = nullptr);
// A layout file (mode 1) over the open views, which close first unless kept or the options say
// not to. FALSE when the file cannot be read or the read was not clean.
BOOL LoadLayoutFile(CBaseDocument* doc, LPCTSTR path, BOOL keepOldViews, const CWindowLayoutOptions& options,
                    const CViewRegistry& registry, HWND mainWnd, CLayoutReadReport* report = nullptr);

// The file-information view's key: the project's notes.
constexpr int kFileInfoViewKey = 32842;
// After a project was opened (not a plain open): when it asks for its notes at open and no
// file-information view of it is open, that view opens. FALSE when nothing opened: not asked, one
// already open, or this program has no file-information view.
BOOL ShowNotesAtOpen(CBaseDocument* doc, BOOL asked, const CViewRegistry& registry, IViewOpeningHost* host, HKEY appKey);

// folder, a backslash unless it ends in one, the name, a dot unless the extension starts with
// one, the extension. FALSE (out untouched) when the path would be longer than 259 characters.
BOOL MakeLayoutPath(const CString& folder, const CString& name, const CString& extension, CString* out);

// The window-layouts dialog (a subsystem of its own) and the folders its two kinds of layout live in.
class IWindowLayoutsDialog {
public:
    // Shows the dialog pre-set with the options (which it may change). FALSE on Cancel.
    virtual BOOL Run(CWindowLayoutOptions* options, CString* name, int* kind) = 0;
    virtual CString GetLayoutFolder(int kind) = 0;

protected:
    ~IWindowLayoutsDialog() = default;
};

// What the program keeps of layouts between runs of the dialog.
struct CWindowLayoutState {
    CWindowLayoutOptions options;
    CString currentLayoutName;  // the chosen name after a kind-2 run, else empty
};

// Runs the dialog; on a chosen name joins the layout's path (extension string 16993 for kind 1,
// 17039 for the others), closes the old views when the options say so and the kind is not 2, and
// reads the file. FALSE on Cancel, an empty name, a path too long to build or a failed read.
BOOL RunWindowLayoutsDialog(CBaseDocument* doc, IWindowLayoutsDialog* dialog, CWindowLayoutState* state,
                            const CViewRegistry& registry, HWND mainWnd, CLayoutReadReport* report = nullptr);
