#include "app/MissingAudio.h"

#include <algorithm>

#include "app/AppText.h"
#include "foundation/PathUtil.h"
#include "platform/mfc/FileDialog.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/File.h"
#include "platform/win/Resource.h"

namespace {

constexpr UINT kTemplate = 905, kFilter = 18395, kTitle = 18396, kSkipText = 18397, kNameDiffersCaption = 18398,
               kNameDiffers = 18399, kCopyFailed = 18402, kMoveTitle = 18400, kCopyTitle = 18401, kMoveCaption = 17513,
               kMoveQuestion = 17514, kBesideQuestion = 18403;
constexpr int kMove = 2138, kCopy = 2139, kKeep = 2140, kSkipAll = 2137;
int g_radio = kMove;

int LastSep(const CString& p) { return std::max(p.ReverseFind(u'\\'), p.ReverseFind(u'/')); }
CString NameOf(const CString& p) {
    int at = LastSep(p);
    if (at < 0 && p.GetLength() >= 2 && p[1] == u':') at = 1;
    return p.Mid(at + 1);
}
CString FolderOf(const CString& p) {
    const int at = LastSep(p);
    return at < 0 ? CString() : p.Left(at);
}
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
int ModeOfRadio(int id) { return id == kMove ? 1 : id == kCopy ? 2 : id == kKeep ? 3 : 0; }

class CMissingAudioDlg : public CFileDialog {
public:
    CMissingAudioDlg(const CString& missing, const CString& folder)
        : CFileDialog(TRUE, LoadAppText(16798).GetString(), missing.GetString(), 0x881834, Filter().GetString(), nullptr),
          m_missing(missing), m_folder(folder) {
        m_ofn.Flags |= OFN_ENABLETEMPLATE;
        m_ofn.hInstance = AfxGetResourceHandle();
        m_ofn.lpTemplateName = MAKEINTRESOURCEW(kTemplate);
        m_title = LoadAppText(kTitle);
        m_ofn.lpstrTitle = m_title.GetString();
        m_ofn.lpstrInitialDir = m_folder.IsEmpty() ? nullptr : m_folder.GetString();
    }
    int choice = 0;
    int closeReason = 3;

protected:
    static CString Filter() {
        CString f = LoadAppText(kFilter);
        f.Replace(u'^', u'|');
        return f;
    }
    void OnInitDone() override {
        HWND dialog = ::GetParent(m_hWnd);
        if (HWND cancel = dialog ? ::GetDlgItem(dialog, IDCANCEL) : nullptr) ::SetWindowTextW(cancel, LoadAppText(kSkipText).GetString());
        ::CheckRadioButton(m_hWnd, kMove, kKeep, g_radio);
    }
    int CheckedRadio() const {
        for (int id : {kMove, kCopy, kKeep})
            if (::IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED) return id;
        return kMove;
    }
    BOOL OnFileNameOK() override {
        g_radio = CheckedRadio();
        closeReason = 1;
        choice = ModeOfRadio(g_radio);
        const CString chosen = AskDialog(CDM_GETFILEPATH);
        if (NameOf(chosen).CompareNoCase(NameOf(m_missing)) != 0 &&
            ::MessageBoxW(::GetParent(m_hWnd), LoadAppText(kNameDiffers).GetString(), LoadAppText(kNameDiffersCaption).GetString(),
                          MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK)
            return TRUE;
        if (FolderOf(chosen).CompareNoCase(FolderOf(m_missing)) == 0) choice = 4;
        if (choice == 1 && ::MessageBoxW(::GetParent(m_hWnd), LoadAppText(kMoveQuestion).GetString(), LoadAppText(kMoveCaption).GetString(),
                                         MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK)
            return TRUE;
        return FALSE;
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        if (LOWORD(wParam) == kSkipAll && HIWORD(wParam) == BN_CLICKED) {
            g_radio = CheckedRadio();
            choice = ModeOfRadio(g_radio);
            closeReason = 2;
            if (HWND dialog = ::GetParent(m_hWnd)) ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            return TRUE;
        }
        return CFileDialog::OnCommand(wParam, lParam);
    }

private:
    CString m_missing, m_folder, m_title;
};

}  // namespace

CMissingFileHandler* MissingFileHandler() {
    static CMissingFileHandler handler;
    return &handler;
}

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
    if (folder.IsEmpty() || Join(folder, NameOf(file)).CompareNoCase(file) == 0) return file;
    const CString target = FreeTarget(folder, file);
    const BOOL ok = move ? MoveFileExW(file.GetString(), target.GetString(), MOVEFILE_COPY_ALLOWED)
                         : CopyFileW(file.GetString(), target.GetString(), TRUE);
    if (ok) {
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
        m_besideConfirmed = -1;
    }
    const CString missing = path->c_str();
    const CString audioFolder = document ? CString(document->GetAudioFolder().c_str()) : CString();
    *choice = 1;
    if (!m_rememberedPath.IsEmpty() && m_rememberedMode != 0) {
        const CString candidate = Join(FolderOf(m_rememberedPath), NameOf(missing));
        // A file of the same name beside the one found may be another file: the user says once
        // per load whether such files are taken.
        if (IsFile(candidate) && m_besideConfirmed < 0) {
            CString text;
            text.Format(LoadAppText(kBesideQuestion).GetString(), FolderOf(m_rememberedPath).GetString());
            m_besideConfirmed = AfxMessageBox(text.GetString(), MB_YESNO | MB_ICONQUESTION) == IDYES;
        }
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
                m_rememberedPath.Empty();
                return E_FAIL;
            }
            *path = moved.GetString();
            *choice = 0;
            m_rememberedPath = candidate;
            return S_OK;
        }
    }
    CMissingAudioDlg dialog(missing, FolderOf(missing));
    if (dialog.DoModal() != IDOK) {
        *choice = dialog.closeReason == 2 ? 2 : 1;
        return S_FALSE;
    }
    const CString chosen = dialog.GetPathName();
    if (dialog.choice == 3 || ((dialog.choice == 1 || dialog.choice == 2) && audioFolder.IsEmpty())) {
        *path = chosen.GetString();
        *choice = 3;
        m_rememberedPath = chosen;
        m_rememberedMode = dialog.choice == 4 ? 3 : dialog.choice;
        return S_OK;
    }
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
