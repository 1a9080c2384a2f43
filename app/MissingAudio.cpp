/*
 * Supplies a path for a media file that is not where a project or an OMF file says it is. A
 * handler first looks beside the file found last; failing that it opens a file dialog, from which
 * the drives can be searched on a worker thread. The dialog's answer becomes an outcome number for
 * the caller: 0 brought into the audio folder, 1 skipped, 2 skip all, 3 used where it lies, 4
 * chosen from the original folder. The place and mode remembered by one call steer the following
 * ones until a call asks for a reset.
 */
#include "app/MissingAudio.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <thread>
#include <utility>

#include "app/AppText.h"
#include "foundation/PathUtil.h"
#include "platform/mfc/FileDialog.h"
#include "platform/user/CommCtrlLists.h"
#include "platform/user/CommDlg.h"
#include "ui/framework/GenDialog.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/File.h"
#include "platform/win/Resource.h"

namespace {

constexpr UINT kTemplate = 905, kFilter = 18395, kTitle = 18396, kSkipText = 18397, kNameDiffersCaption = 18398,
               kNameDiffers = 18399, kCopyFailed = 18402, kMoveTitle = 18400, kCopyTitle = 18401, kMoveCaption = 17513,
               kMoveQuestion = 17514, kBesideQuestion = 18403, kOmfTemplate = 972, kOmfFilter = 18418, kOmfTitle = 18419;
constexpr int kMove = 2138, kCopy = 2139, kKeep = 2140, kSkipAll = 2137;
// Kept for the run of the program and shared by the project dialogs, so each opens with the button
// last used; OMF dialogs neither read nor change it.
int g_radio = kMove;

int LastSep(const CString& p) { return std::max(p.ReverseFind(u'\\'), p.ReverseFind(u'/')); }
// A drive prefix without a separator also ends the folder part: D:kick.wav gives kick.wav. For a
// bare name the position stays -1 and the whole text is returned.
CString NameOf(const CString& p) {
    int at = LastSep(p);
    if (at < 0 && p.GetLength() >= 2 && p[1] == u':') at = 1;
    return p.Mid(at + 1);
}
// The separator is dropped, so D:\Takes\kick.wav gives D:\Takes; a path without any separator
// gives an empty folder.
CString FolderOf(const CString& p) {
    const int at = LastSep(p);
    return at < 0 ? CString() : p.Left(at);
}
// The separator follows the folder's own style: /audio/takes gets a slash, D:\Takes a backslash. A
// folder that already ends in one gets no second, and an empty folder gives the bare name.
CString Join(const CString& folder, const CString& name) {
    if (folder.IsEmpty()) return name;
    const WCHAR last = folder[folder.GetLength() - 1];
    if (last == u'/' || last == u'\\') return folder + name;
    return folder + (folder.Find(u'/') >= 0 ? u"/" : u"\\") + name;
}
bool IsFile(const CString& p) {
    const DWORD a = GetFileAttributesW(p.GetString());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}
// Gives 1 for move, 2 for copy and 3 for keep, the same numbers the handler remembers as its mode.
// Any other id gives 0, including the 0 that TakeRadio returns for OMF media.
int ModeOfRadio(int id) { return id == kMove ? 1 : id == kCopy ? 2 : id == kKeep ? 3 : 0; }


constexpr UINT kSearchTemplate = 916, kFileColumn = 17495, kFolderColumn = 17496, kStopText = 17185, kCancelText = 17217;
constexpr int kSearchButton = 1961, kResultList = 1028, kStatusText = 1011;
// The first two carry a heap object in lParam, which the receiving window deletes; the third
// carries nothing and is the worker's last act.
constexpr UINT kFoundRow = WM_APP + 0x61, kSearchStatus = WM_APP + 0x62, kSearchDone = WM_APP + 0x63;

// The status line: the folder being searched, its start and end kept around an ellipsis.
CString ShortStatus(const CString& text) {
    // The cut text is again 48 characters long: 22 from the start, 3 dots and 23 from the end.
    if (text.GetLength() <= 48) return text;
    return text.Left(22) + u"..." + text.Right(23);
}

// Searches the drives for files of one name on a worker; the rows and texts reach the dialog
// as posted messages, so that its window is only changed on its own thread.
class CSearchMissingAudioDlg : public CGenDialog {
public:
    CSearchMissingAudioDlg(const CString& name, const CString& firstStatus)
        : CGenDialog(kSearchTemplate), m_name(name), m_firstStatus(firstStatus) {}
    // A std::thread destroyed while still joinable ends the program, so the worker is joined
    // before the members go.
    ~CSearchMissingAudioDlg() override { Join(); }
    // Holds the folder of the chosen row, not a full path; it stays empty unless OK was accepted.
    CString result;

    BOOL OnInitDialog() override {
        CGenDialog::OnInitDialog();
        HWND list = ::GetDlgItem(m_hWnd, kResultList);
        RECT client{};
        ::GetClientRect(list, &client);
        // Leaves room for the vertical scroll bar, so that its appearance does not make the
        // columns too wide. The rest is split one third to the name and two thirds to the folder.
        const int width = client.right - client.left - GetSystemMetrics(SM_CXVSCROLL);
        const CString file = LoadAppText(kFileColumn), folder = LoadAppText(kFolderColumn);
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.cx = width / 3;
        column.pszText = const_cast<LPWSTR>(file.GetString());
        ::SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
        column.cx = width * 2 / 3;
        column.pszText = const_cast<LPWSTR>(folder.GetString());
        ::SendMessageW(list, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&column));
        ::SetDlgItemTextW(m_hWnd, kStatusText, m_firstStatus.GetString());
        CWinApp* app = AfxGetApp();
        // Counts from A, so 2 starts at C. A stored 3 starts at D, and the search does not come
        // back to C.
        m_firstDrive = app ? int(app->GetProfileInt(u"LocateMissingAudio", u"DriveScanStart", 2)) : 2;
        // Until kSearchDone arrives, this makes OK do nothing and turns Cancel into a request to
        // stop.
        m_running = true;
        ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), FALSE);
        ::SetDlgItemTextW(m_hWnd, IDCANCEL, LoadAppText(kStopText).GetString());
        ::SetFocus(::GetDlgItem(m_hWnd, IDCANCEL));
        // The worker gets its own copy of the handle and so never reads the window object's member
        // from the other thread.
        HWND self = m_hWnd;
        m_worker = std::thread([this, self] { Search(self); });
        // FALSE keeps the focus set above; TRUE would let the dialog manager move it to the first
        // control.
        return FALSE;
    }

    void OnCancel() override {
        // A running search is only asked to stop; the rows found so far stay.
        if (m_running) {
            // The window stays up until kSearchDone comes in; after that the same button closes
            // it.
            m_stop.store(true);
            return;
        }
        CGenDialog::OnCancel();
    }

    void OnOK() override {
        HWND list = ::GetDlgItem(m_hWnd, kResultList);
        if (m_running || ::SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0) != 1) return;
        const int at = int(::SendMessageW(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
        WCHAR folder[MAX_PATH] = {};
        LVITEMW item{};
        // Column 1 is the folder, all the caller needs since it already knows the file name.
        item.iSubItem = 1;
        item.pszText = folder;
        item.cchTextMax = MAX_PATH;
        ::SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(at), reinterpret_cast<LPARAM>(&item));
        result = folder;
        EndDialog(IDOK);
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kFoundRow) {
            // Takes over the object the worker allocated, so it is freed on return.
            std::unique_ptr<std::pair<CString, CString>> row(reinterpret_cast<std::pair<CString, CString>*>(lParam));
            HWND list = ::GetDlgItem(m_hWnd, kResultList);
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            item.iItem = int(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
            item.pszText = const_cast<LPWSTR>(row->first.GetString());
            // The folder is written to the row index returned here, as a sorted list may not
            // insert at the index asked for.
            const int at = int(::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
            LVITEMW text{};
            text.iSubItem = 1;
            text.pszText = const_cast<LPWSTR>(row->second.GetString());
            ::SendMessageW(list, LVM_SETITEMTEXTW, WPARAM(at), reinterpret_cast<LPARAM>(&text));
            return 0;
        }
        if (message == kSearchStatus) {
            std::unique_ptr<CString> text(reinterpret_cast<CString*>(lParam));
            ::SetDlgItemTextW(m_hWnd, kStatusText, text->GetString());
            return 0;
        }
        if (message == kSearchDone) {
            // The worker has posted its last message, so this waits only for the thread to finish,
            // and the destructor then finds nothing to join.
            Join();
            m_running = false;
            ::SetDlgItemTextW(m_hWnd, IDCANCEL, LoadAppText(kCancelText).GetString());
            ::SetDlgItemTextW(m_hWnd, kStatusText, m_firstStatus.GetString());
            HWND list = ::GetDlgItem(m_hWnd, kResultList);
            // With rows found, the first is selected and OK becomes usable; with none OK stays
            // disabled and only Cancel is left.
            if (::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) > 0) {
                LVITEMW state{};
                state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
                state.state = LVIS_SELECTED | LVIS_FOCUSED;
                ::SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
                ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), TRUE);
                // Enter now takes the row found.
                ::SetFocus(list);
            }
            return 0;
        }
        return CGenDialog::WindowProc(message, wParam, lParam);
    }

private:
    template <class T>
    void Post(HWND dialog, UINT message, T* payload) {
        // A message that could not be posted reaches no receiver, so the payload is freed here.
        if (!::PostMessageW(dialog, message, 0, reinterpret_cast<LPARAM>(payload))) delete payload;
    }

    void Search(HWND dialog) {
        // A stored start outside 0 to 25 searches nothing, yet the done message still goes out and
        // the dialog leaves its running state.
        for (int drive = m_firstDrive; drive >= 0 && drive < 26 && !m_stop.load(); ++drive) {
            WCHAR root[4] = {WCHAR(u'A' + drive), u':', u'\\', 0};
            const UINT type = ::GetDriveTypeW(root);
            // Network drives, optical discs and RAM disks are passed over.
            if (type == DRIVE_FIXED || type == DRIVE_REMOVABLE) SearchFolder(dialog, root, CString(), 0);
        }
        ::PostMessageW(dialog, kSearchDone, 0, 0);
    }

    // Two passes over one folder: the first asks for the wanted name only, the second lists
    // everything to find the subfolders, which the first pattern would not return.
    void SearchFolder(HWND dialog, const CString& root, const CString& relative, int depth) {
        // Symbolic links may lead back up: the depth bounds the walk.
        if (depth > 32 || m_stop.load()) return;
        const CString folder = relative.IsEmpty() ? root : root + relative + u"\\";
        WIN32_FIND_DATAW found{};
        HANDLE match = ::FindFirstFileW((folder + m_name).GetString(), &found);
        if (match != INVALID_HANDLE_VALUE) {
            do {
                // In a do loop, continue goes to the condition, so the next match is still
                // fetched.
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
                CString shown = folder.Left(folder.GetLength() - 1);
                Post(dialog, kFoundRow, new (std::nothrow) std::pair<CString, CString>(CString(found.cFileName), shown));
            } while (::FindNextFileW(match, &found));
            ::FindClose(match);
        }
        if (m_stop.load()) return;
        HANDLE all = ::FindFirstFileW((folder + u"*.*").GetString(), &found);
        if (all == INVALID_HANDLE_VALUE) return;
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
            const CString name(found.cFileName);
            // Without this a folder would be entered again through its own dot entry and its
            // parent through the other.
            if (name == u"." || name == u"..") continue;
            const CString below = relative.IsEmpty() ? name : relative + u"\\" + name;
            Post(dialog, kSearchStatus, new (std::nothrow) CString(ShortStatus(root.Left(2) + u"\\" + below)));
            SearchFolder(dialog, root, below, depth + 1);
        } while (!m_stop.load() && ::FindNextFileW(all, &found));
        ::FindClose(all);
    }

    // Stop is set before the wait, otherwise closing the dialog would block until the whole walk
    // was done. It is not cleared again, so one object runs one search.
    void Join() {
        if (m_worker.joinable()) {
            m_stop.store(true);
            m_worker.join();
        }
    }

    CString m_name, m_firstStatus;
    int m_firstDrive = 2;
    bool m_running = false;
    // Written by the dialog's thread and read by the worker, hence atomic.
    std::atomic<bool> m_stop{false};
    std::thread m_worker;
};

// The open dialog for a missing file. For a project's audio its radio buttons say where the file
// found goes; for an OMF file's media (omf) there are none: the file is read where it is.
class CMissingAudioDlg : public CFileDialog {
public:
    CMissingAudioDlg(const CString& missing, const CString& folder, bool omf = false)
        : CFileDialog(TRUE, LoadAppText(16798).GetString(), omf ? NameOf(missing).GetString() : missing.GetString(),
                      0x881834, Filter(omf).GetString(), nullptr),
          m_missing(missing), m_folder(folder), m_omf(omf) {
        m_ofn.Flags |= OFN_ENABLETEMPLATE;
        m_ofn.hInstance = AfxGetResourceHandle();
        m_ofn.lpTemplateName = MAKEINTRESOURCEW(omf ? kOmfTemplate : kTemplate);
        // The title and the start folder are members because the open-file structure keeps only
        // pointers to their text, which must last until the dialog has run.
        m_title = LoadAppText(omf ? kOmfTitle : kTitle);
        m_ofn.lpstrTitle = m_title.GetString();
        m_ofn.lpstrInitialDir = m_folder.IsEmpty() ? nullptr : m_folder.GetString();
    }
    // 1 move, 2 copy, 3 keep in place, 4 when the chosen file lies in the missing file's own
    // folder.
    int choice = 0;
    // 1 when a file was accepted, 2 for skip all, 3 for an ordinary cancel, which is also the
    // state before anything is pressed.
    int closeReason = 3;

protected:
    static CString Filter(bool omf) {
        CString f = LoadAppText(omf ? kOmfFilter : kFilter);
        // The base class expects the parts of the filter to be parted by bars, and the resource
        // text uses carets.
        f.Replace(u'^', u'|');
        return f;
    }
    void OnInitDone() override {
        // m_hWnd is the template's child window, which holds the radio buttons; the Cancel and
        // name controls belong to its parent, the file dialog itself.
        HWND dialog = ::GetParent(m_hWnd);
        if (HWND cancel = dialog ? ::GetDlgItem(dialog, IDCANCEL) : nullptr) ::SetWindowTextW(cancel, LoadAppText(kSkipText).GetString());
        if (!m_omf) ::CheckRadioButton(m_hWnd, kMove, kKeep, g_radio);
    }
    // The checked radio button, remembered for the next dialog (none for OMF media).
    int TakeRadio() {
        if (m_omf) return 0;
        g_radio = CheckedRadio();
        return g_radio;
    }
    int CheckedRadio() const {
        for (int id : {kMove, kCopy, kKeep})
            if (::IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED) return id;
        return kMove;
    }
    // TRUE keeps the dialog open and FALSE lets it close, so declining either question brings the
    // user back to the file list.
    BOOL OnFileNameOK() override {
        closeReason = 1;
        choice = ModeOfRadio(TakeRadio());
        const CString chosen = AskDialog(CDM_GETFILEPATH);
        if (NameOf(chosen).CompareNoCase(NameOf(m_missing)) != 0 &&
            ::MessageBoxW(::GetParent(m_hWnd), LoadAppText(kNameDiffers).GetString(), LoadAppText(kNameDiffersCaption).GetString(),
                          MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK)
            return TRUE;
        // The original folder overrides the radio button: with C:\A\kick.wav missing and
        // C:\A\kick2.wav chosen, the answer is 4 even under Move, so nothing is moved and the move
        // question below is not asked.
        if (FolderOf(chosen).CompareNoCase(FolderOf(m_missing)) == 0) choice = 4;
        else if (m_omf) choice = 3;
        if (choice == 1 && ::MessageBoxW(::GetParent(m_hWnd), LoadAppText(kMoveQuestion).GetString(), LoadAppText(kMoveCaption).GetString(),
                                         MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK)
            return TRUE;
        return FALSE;
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        if (LOWORD(wParam) == kSkipAll && HIWORD(wParam) == BN_CLICKED) {
            choice = ModeOfRadio(TakeRadio());
            // Set before the cancel is posted: the dialog ends like an ordinary skip, and only
            // this value tells the handler that the remaining files are to be skipped too.
            closeReason = 2;
            if (HWND dialog = ::GetParent(m_hWnd)) ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            return TRUE;
        }
        if (LOWORD(wParam) == kSearchButton && HIWORD(wParam) == BN_CLICKED) {
            choice = ModeOfRadio(TakeRadio());
            // The audio folder is only the text shown in the status line before and after the
            // walk; the search itself starts from the drives.
            CSearchMissingAudioDlg search(NameOf(m_missing), m_audioFolder);
            if (search.DoModal() == IDOK && !search.result.IsEmpty()) {
                // The found folder typed into the name box and accepted: the dialog goes there,
                // and the missing file's name comes back once it has.
                HWND dialog = ::GetParent(m_hWnd);
                ::SetDlgItemTextW(dialog, edt1, search.result.GetString());
                // Marks the coming folder change as the search's own, so that browsing by hand
                // does not overwrite the name box.
                m_restoreName = true;
                ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            }
            return TRUE;
        }
        return CFileDialog::OnCommand(wParam, lParam);
    }
    void OnFolderChange() override {
        if (!m_restoreName) return;
        m_restoreName = false;
        if (HWND dialog = ::GetParent(m_hWnd)) ::SetDlgItemTextW(dialog, edt1, NameOf(m_missing).GetString());
    }

public:
    CString m_audioFolder;

private:
    bool m_restoreName = false;
    CString m_missing, m_folder, m_title;
    bool m_omf;
};

}  // namespace

CMissingFileHandler* MissingFileHandler() {
    static CMissingFileHandler handler;
    return &handler;
}

// An existing kick.wav leads to kick (2).wav, then kick (3).wav. A name whose only dot comes
// first, such as .wav, counts as all stem, so the number goes after it. After (9999) the last name
// is returned even if it is taken.
CString CMissingFileHandler::FreeTarget(const CString& folder, const CString& file) {
    const CString name = NameOf(file);
    CString target = Join(folder, name);
    const int dot = name.ReverseFind(u'.');
    const CString stem = dot > 0 ? name.Left(dot) : name, ext = dot > 0 ? name.Mid(dot) : CString();
    for (int n = 2; GetFileAttributesW(target.GetString()) != INVALID_FILE_ATTRIBUTES && n < 10000; ++n) {
        CString numbered;
        numbered.Format(u"%s (%d)%s", stem.GetString(), n, ext.GetString());
        target = Join(folder, numbered);
    }
    return target;
}

CString CMissingFileHandler::BringIntoFolder(const CString& folder, const CString& file, BOOL move) {
    // A file already in the folder is returned as it is, which keeps it from being given a
    // numbered twin; so is any file when there is no folder.
    if (folder.IsEmpty() || Join(folder, NameOf(file)).CompareNoCase(file) == 0) return file;
    const CString target = FreeTarget(folder, file);
    // Neither call replaces an existing file, so a target that has been taken meanwhile fails
    // instead of being overwritten. The move flag allows moving to another drive, where the system
    // copies and then deletes.
    const BOOL ok = move ? MoveFileExW(file.GetString(), target.GetString(), MOVEFILE_COPY_ALLOWED)
                         : CopyFileW(file.GetString(), target.GetString(), TRUE);
    if (ok) {
        // The read-only attribute travels with the file, so it is taken off the one now in the
        // audio folder.
        const DWORD a = GetFileAttributesW(target.GetString());
        if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY)) SetFileAttributesW(target.GetString(), a & ~FILE_ATTRIBUTE_READONLY);
        return target;
    }
    const CString title = LoadAppText(move ? kMoveTitle : kCopyTitle);
    CString text;
    text.Format(LoadAppText(kCopyFailed).GetString(), title.GetString(), target.GetString());
    AfxMessageBox(text.GetString(), MB_OK | MB_ICONEXCLAMATION);
    return CString();
}

HRESULT CMissingFileHandler::AskMissingFile(IFileRefDocument* document, std::u16string* path, LONG* choice, BOOL reset) {
    const HRESULT hr = Ask(document, path, choice, reset);
    // Skipped files leave the project as it was; any other answer gives it a new place.
    if (hr != S_FALSE && path && choice) ++m_found;
    return hr;
}

HRESULT CMissingFileHandler::Ask(IFileRefDocument* document, std::u16string* path, LONG* choice, BOOL reset) {
    if (!path || !choice) return E_POINTER;
    if (reset) {
        m_rememberedPath.Empty();
        m_rememberedMode = 0;
        // -1 means not asked yet, 0 refused, 1 agreed.
        m_besideConfirmed = -1;
    }
    const CString missing = path->c_str();
    const CString audioFolder = document ? CString(document->GetAudioFolder().c_str()) : CString();
    *choice = 1;
    if (!m_rememberedPath.IsEmpty() && m_rememberedMode != 0) {
        // With D:\Takes\a.wav found last and C:\Old\b.wav missing, this tries D:\Takes\b.wav.
        const CString candidate = Join(FolderOf(m_rememberedPath), NameOf(missing));
        // A file of the same name beside the one found may be another file: the user says once
        // per load whether such files are taken.
        if (IsFile(candidate) && m_besideConfirmed < 0) {
            CString text;
            text.Format(LoadAppText(kBesideQuestion).GetString(), FolderOf(m_rememberedPath).GetString());
            m_besideConfirmed = AfxMessageBox(text.GetString(), MB_YESNO | MB_ICONQUESTION) == IDYES;
        }
        // After a refusal every later file of the load goes to the dialog, even when a candidate
        // exists.
        if (IsFile(candidate) && m_besideConfirmed == 1) {
            // Without an audio folder of the project nothing can be moved or copied into it.
            if (m_rememberedMode == 3 || audioFolder.IsEmpty()) {
                *path = candidate.GetString();
                *choice = 3;
                m_rememberedPath = candidate;
                return S_OK;
            }
            const CString moved = BringIntoFolder(audioFolder, candidate, m_rememberedMode == 1);
            if (moved.IsEmpty()) {
                *path = candidate.GetString();
                *choice = 3;
                // An empty path alone switches the shortcut off, so the next missing file is asked
                // about in the dialog.
                m_rememberedPath.Empty();
                return E_FAIL;
            }
            *path = moved.GetString();
            *choice = 0;
            // The place the file came from is remembered, not the audio folder, because the next
            // missing file is likely to lie there too.
            m_rememberedPath = candidate;
            return S_OK;
        }
    }
    CMissingAudioDlg dialog(missing, FolderOf(missing));
    dialog.m_audioFolder = audioFolder;
    // A skip leaves the path untouched and returns S_FALSE.
    if (dialog.DoModal() != IDOK) {
        *choice = dialog.closeReason == 2 ? 2 : 1;
        return S_FALSE;
    }
    const CString chosen = dialog.GetPathName();
    // Move and copy fall back to using the file where it lies when the project has no audio folder
    // to receive it.
    if (dialog.choice == 3 || ((dialog.choice == 1 || dialog.choice == 2) && audioFolder.IsEmpty())) {
        *path = chosen.GetString();
        *choice = 3;
        m_rememberedPath = chosen;
        m_rememberedMode = dialog.choice == 4 ? 3 : dialog.choice;
        return S_OK;
    }
    // Nothing is remembered here, so a place found earlier stays in use for the next file.
    if (dialog.choice == 4) {
        *path = chosen.GetString();
        *choice = 4;
        return S_OK;
    }
    const CString brought = BringIntoFolder(audioFolder, chosen, dialog.choice == 1);
    if (brought.IsEmpty()) {
        *path = chosen.GetString();
        *choice = 3;
        m_rememberedPath.Empty();
        m_rememberedMode = 0;
        return E_FAIL;
    }
    *path = brought.GetString();
    *choice = 0;
    m_rememberedPath = chosen;
    m_rememberedMode = dialog.choice;
    return S_OK;
}

COmfMissingFileHandler* OmfMissingFileHandler() {
    static COmfMissingFileHandler handler;
    return &handler;
}

// Returns 0 with a file, 1 when skipped, with the missing path handed back, and -1 for a null
// output pointer. Unlike the project's handler it takes a file beside the last one without asking.
LONG COmfMissingFileHandler::AskForFile(const CString& missing, LONG* action, BOOL reset, CString* path) {
    if (!action || !path) return -1;
    if (reset) {
        m_rememberedPath.Empty();
        m_rememberedMode = 0;
    }
    // Media beside the last one found is read from there (a file of that name holds it or the
    // read fails and the media counts as missing).
    if (!m_rememberedPath.IsEmpty() && m_rememberedMode == 1) {
        const CString candidate = Join(FolderOf(m_rememberedPath), NameOf(missing));
        if (IsFile(candidate)) {
            *path = candidate;
            *action = 3;
            m_rememberedPath = candidate;
            return 0;
        }
    }
    CString folder = FolderOf(missing);
    const DWORD a = folder.IsEmpty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(folder.GetString());
    // When the folder itself is gone the dialog starts one level up: for D:\Song\Audio\kick.wav
    // without Audio, in D:\Song.
    if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) folder = FolderOf(folder);
    CMissingAudioDlg dialog(missing, folder, true);
    if (dialog.DoModal() != IDOK) {
        *action = dialog.closeReason == 2 ? 2 : 1;
        *path = missing;
        return 1;
    }
    *path = dialog.GetPathName();
    *action = dialog.choice == 4 ? 4 : 3;
    // Only a file from a new place is remembered; one from the original folder says nothing about
    // where the others went.
    if (*action == 3) {
        m_rememberedPath = *path;
        m_rememberedMode = 1;
    }
    return 0;
}
