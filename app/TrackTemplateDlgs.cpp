/*
 * Imports and exports track templates through file dialogs, a dialog of import options and a popup
 * menu of the template files in the user's folder. The options are loaded from the settings,
 * edited in a copy and stored again on OK, before a file is chosen. The menu and the list of paths
 * behind it are built together, and a command id is turned back into a path by its offset from the
 * first command, so the list must match the menu on screen.
 */
#include "app/TrackTemplateDlgs.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "app/AppText.h"
#include "app/FenwirthApp.h"
#include "app/documents/FenwirthDoc.h"
#include "foundation/PathUtil.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Controls.h"
#include "platform/user/Menu.h"
#include "platform/user/Window.h"
#include "platform/win/File.h"

namespace {

constexpr UINT kTemplatesText = 16267;
constexpr UINT kFilter = 27730, kExtension = 27731, kImportTitle = 27732, kExportTitle = 27733;
constexpr DWORD kExportFlags = 0x880806, kImportFlags = 0x880804;

// The resource text separates its parts with ^, while the MFC file dialog expects |.
CString Filter() {
    CString f = LoadAppText(kFilter);
    if (f.GetLength() > 128) f = f.Left(128);
    f.Replace(u'^', u'|');
    return f;
}

// Returned without its leading dot, because the menu's search pattern adds one itself.
CString DefaultExtension() {
    const CString ext = LoadAppText(kExtension);
    return ext.GetLength() > 0 && ext[0] == u'.' ? ext.Mid(1) : ext;
}

CString TemplateFolder() {
    CFenwirthApp* app = GetFenwirthApp();
    return app ? app->GetUserPathCurrent(kTrackTplFolder) : CString();
}

// Entry i is the box for kTrackTemplateOptionFields[i], and ApplyRules uses the same positions as
// bare indexes into enabled, so a change of order must be made in all three.
constexpr UINT kBoxIds[12] = {
    CImportTrackTemplateOptionsDlg::kTracks,      CImportTrackTemplateOptionsDlg::kColors,
    CImportTrackTemplateOptionsDlg::kFolders,     CImportTrackTemplateOptionsDlg::kExistingFolder,
    CImportTrackTemplateOptionsDlg::kBuses,       CImportTrackTemplateOptionsDlg::kExistingBus,
    CImportTrackTemplateOptionsDlg::kBusByName,   CImportTrackTemplateOptionsDlg::kBusByEffects,
    CImportTrackTemplateOptionsDlg::kMsr,         CImportTrackTemplateOptionsDlg::kEffects,
    CImportTrackTemplateOptionsDlg::kSends,       CImportTrackTemplateOptionsDlg::kSynths,
};

}  // namespace

// m_ofn keeps only pointers, so the title and folder are held in members that live as long as the
// dialog.
CTrackTemplateFileDlg::CTrackTemplateFileDlg(BOOL open, UINT title, DWORD flags, LPCWSTR fileName, CWnd* parent)
    : CFileDialogEx(open, DefaultExtension().GetString(), fileName, flags, Filter().GetString(), parent) {
    m_ofn.nFilterIndex = 1;
    m_title = LoadAppText(title);
    m_ofn.lpstrTitle = m_title.GetString();
    m_folder = TemplateFolder();
    m_ofn.lpstrInitialDir = m_folder.IsEmpty() ? nullptr : m_folder.GetString();
}

CExportTrackTemplateDlg::CExportTrackTemplateDlg(LPCWSTR fileName, CWnd* parent)
    : CTrackTemplateFileDlg(FALSE, kExportTitle, kExportFlags, fileName, parent) {}

CImportTrackTemplateDlg::CImportTrackTemplateDlg(LPCWSTR fileName, CWnd* parent)
    : CTrackTemplateFileDlg(TRUE, kImportTitle, kImportFlags, fileName, parent) {}

CImportTrackTemplateOptionsDlg::CImportTrackTemplateOptionsDlg(TrackTemplateOptions* options, CWnd* parent)
    : CGenDialog(kTemplate, parent), m_options(options), m_stored(*options) {}

// Works out which boxes can be used from what is ticked; stored is the state before the latest
// click. A disabled box keeps its tick.
void CImportTrackTemplateOptionsDlg::ApplyRules(Boxes* b, const TrackTemplateOptions& stored) {
    TrackTemplateOptions& c = b->checked;
    for (bool& e : b->enabled) e = true;
    // Colours and folders belong to tracks; reusing a folder's name to folders.
    b->enabled[1] = b->enabled[2] = c.useTracks != FALSE;
    b->enabled[3] = c.useTracks && c.useTrackFolders;
    b->enabled[5] = b->enabled[6] = c.useBuses != FALSE;
    // With tracks off and buses on, for example, these three stay usable while colours and folders
    // are disabled.
    b->enabled[8] = b->enabled[9] = b->enabled[10] = c.useTracks || c.useBuses;
    b->ok = c.useTracks || c.useBuses || c.useSynths;
    // The two boxes move together, and the one that differs from stored leads. If both were ticked
    // and the user unticks matching by name, useExistingBus is unchanged, so the second branch
    // clears it as well. The rule for box 7 must come after this, since it reads the result.
    if (c.useExistingBus != stored.useExistingBus) c.matchBusOnName = c.useExistingBus;
    else if (c.matchBusOnName != stored.matchBusOnName) c.useExistingBus = c.matchBusOnName;
    // Matching on effects names is a way of reusing an existing bus.
    b->enabled[7] = c.useBuses && c.useExistingBus;
}

BOOL CImportTrackTemplateOptionsDlg::OnInitDialog() {
    for (size_t i = 0; i < 12; ++i)
        CheckDlgButton(int(kBoxIds[i]), m_stored.*kTrackTemplateOptionFields[i].member ? BST_CHECKED : BST_UNCHECKED);
    // The boxes must already be ticked, as Refresh reads its state from them.
    Refresh();
    return CGenDialog::OnInitDialog();
}

void CImportTrackTemplateOptionsDlg::Refresh() {
    Boxes boxes;
    for (size_t i = 0; i < 12; ++i)
        boxes.checked.*kTrackTemplateOptionFields[i].member = IsDlgButtonChecked(int(kBoxIds[i])) == BST_CHECKED;
    ApplyRules(&boxes, m_stored);
    for (size_t i = 0; i < 12; ++i) {
        CheckDlgButton(int(kBoxIds[i]), boxes.checked.*kTrackTemplateOptionFields[i].member ? BST_CHECKED : BST_UNCHECKED);
        if (CWnd* box = GetDlgItem(int(kBoxIds[i]))) box->EnableWindow(boxes.enabled[i]);
    }
    if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(boxes.ok);
    // The next click is compared with this state, not with the options the dialog opened with;
    // that is how ApplyRules tells which of the linked boxes changed.
    m_stored = boxes.checked;
}

// Refresh sets ticks with CheckDlgButton, which sends no BN_CLICKED, so it does not call itself
// again through here.
BOOL CImportTrackTemplateOptionsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED)
        for (UINT id : kBoxIds)
            if (LOWORD(wParam) == id) Refresh();
    return CGenDialog::OnCommand(wParam, lParam);
}

// The caller's options are written only here, so cancelling leaves them as they were.
void CImportTrackTemplateOptionsDlg::OnOK() {
    Refresh();
    *m_options = m_stored;
    CGenDialog::OnOK();
}

// Returns 1 when there is no document or project or the user cancels, else MergeFile's result,
// where 0 is success. Only a failed merge shows a message.
LONG ImportTrackTemplateWithDialog(CFenwirthMFCDoc* document, LONG position) {
    if (!document) return 1;
    CImportTrackTemplateDlg dialog;
    if (dialog.DoModal() != IDOK) return 1;
    const CString path = dialog.GetPathName();
    // The template dialogs start where this one ended; the project dialogs keep their folder.
    if (CFenwirthApp* app = GetFenwirthApp()) app->SetUserPathCurrent(kTrackTplFolder, path);
    if (!document->GetSeq()) return 1;
    const LONG result = document->MergeFile(position, path.GetString());
    if (result != 0) SayTracksNotAdded(path.GetString());
    return result;
}

namespace {

// The paths behind the latest menu built: entry i belongs to command kFirstTrackTemplateCommand +
// i.
std::vector<CString>& MenuFiles() {
    static std::vector<CString> files;
    return files;
}

}  // namespace

// Returns null, with the path list left empty, when there is no folder, extension or matching
// file, or the menu cannot be made. Otherwise the caller owns the menu.
HMENU BuildTrackTemplateMenu() {
    std::vector<CString>& files = MenuFiles();
    files.clear();
    const CString folder = WithSeparator(TemplateFolder()), ext = DefaultExtension();
    if (folder.IsEmpty() || ext.IsEmpty()) return nullptr;
    std::vector<std::pair<CString, CString>> found;  // name, path
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + u"*." + ext).GetString(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            CString name = data.cFileName;
            // Only the last extension goes, so "Lead.v2.ext" is listed as "Lead.v2"; a name whose
            // only dot comes first is kept whole.
            const int dot = name.ReverseFind(u'.');
            if (dot > 0) name = name.Left(dot);
            found.emplace_back(name, folder + data.cFileName);
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    if (found.empty()) return nullptr;
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first.CompareNoCase(b.first) < 0; });
    // One entry for each command id in the range. The cut comes after sorting, so the names last
    // in the alphabet are dropped.
    const size_t most = kLastTrackTemplateCommand - kFirstTrackTemplateCommand + 1;
    if (found.size() > most) found.resize(most);
    CMenu menu;
    if (!menu.CreatePopupMenu()) return nullptr;
    for (size_t i = 0; i < found.size(); ++i) {
        // An ampersand in a file name is shown, not taken as the access letter.
        CString text = found[i].first;
        text.Replace(u"&", u"&&");
        if (!menu.AppendMenu(MF_STRING, kFirstTrackTemplateCommand + UINT(i), text.GetString())) {
            menu.DestroyMenu();
            files.clear();
            return nullptr;
        }
        // Added only once its item is in the menu, which keeps list and command ids in step.
        files.push_back(found[i].second);
    }
    // Without Detach the CMenu destructor would destroy the menu being returned.
    return menu.Detach();
}

// An id outside the latest menu gives an empty string. The lower bound is tested first because the
// unsigned subtraction would wrap round.
CString TrackTemplateMenuFile(UINT command) {
    const std::vector<CString>& files = MenuFiles();
    if (command < kFirstTrackTemplateCommand || command - kFirstTrackTemplateCommand >= files.size()) return {};
    return files[command - kFirstTrackTemplateCommand];
}

// Puts a freshly built menu in place of the item with this command. The position is remembered
// between calls because an item that has become a popup no longer reports its command id and could
// not be found again. It is searched for anew only when it lies outside the menu, so the items
// before it must not shift.
void PlaceTrackTemplateMenu(CMenu* popup, UINT command) {
    static int place = -1;
    if (!popup) return;
    if (place < 0 || place >= popup->GetMenuItemCount()) {
        place = -1;
        for (int i = 0; i < popup->GetMenuItemCount() && place < 0; ++i)
            if (popup->GetMenuItemID(i) == command) place = i;
        if (place < 0) return;
    }
    // Owned here until ModifyMenu succeeds and the popup takes it over; on failure it has to be
    // destroyed.
    HMENU menu = BuildTrackTemplateMenu();
    if (!menu) return;
    // A popup there is replaced (and freed), never a second one added.
    if (!popup->ModifyMenu(UINT(place), MF_BYPOSITION | MF_POPUP, UINT_PTR(menu), LoadAppText(kTemplatesText).GetString()))
        DestroyMenu(menu);
}

void SayTracksNotAdded(LPCWSTR path) {
    CString text;
    text.Format(u"The tracks of %s could not be added: the file is not a project file this program reads.", path);
    AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
}

// The dialog edits the local options, and the settings are stored only on OK.
BOOL AskTrackTemplateImportOptions(CWnd* parent) {
    TrackTemplateOptions options = LoadTrackTemplateImportSettings();
    CImportTrackTemplateOptionsDlg dialog(&options, parent);
    if (dialog.DoModal() != IDOK) return FALSE;
    StoreTrackTemplateImportSettings(options);
    return TRUE;
}

// Options confirmed in the first dialog stay stored even if the file dialog is then cancelled.
LONG ImportTrackTemplateWithOptions(CFenwirthMFCDoc* document, LONG position) {
    if (!document || !AskTrackTemplateImportOptions()) return 1;
    return ImportTrackTemplateWithDialog(document, position);
}
