// The folder browser: the title, a list of the current folder's subfolders (a click selects one,
// a double click or Enter goes into it, "Up" goes back), the selected path, an optional status
// line and the two buttons. Item-id lists hold one item: a tag and the folder's full path.
#include <cstring>

#include "platform/gdi/Gdi.h"
#include "platform/user/CommonDialogInternal.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/ShellNamespace.h"
#include "platform/user/Input.h"
#include "platform/win/Errors.h"
#include "platform/win/Text.h"

using namespace talvo::user::commdlg;


namespace {

const BYTE kTag[4] = {'T', 'L', 'V', 'F'};
const UINT kApplyScript = WM_APP + 0x3A2;
const int kPathText = 0x3744;
const int kUp = 0x3745;

std::u16string PathOf(PCIDLIST_ABSOLUTE list) {
    if (!list) return std::u16string();
    const BYTE* p = reinterpret_cast<const BYTE*>(list);
    WORD cb = static_cast<WORD>(p[0] | (p[1] << 8));
    if (cb < 2 + 4 + 2 || std::memcmp(p + 2, kTag, 4) != 0 || (cb - 6) % 2) return std::u16string();
    std::u16string path;
    for (WORD i = 6; i + 1 < cb; i += 2) {
        char16_t c = static_cast<char16_t>(p[i] | (p[i + 1] << 8));
        if (!c) break;
        path.push_back(c);
    }
    return path;
}

class ShellMalloc : public IMalloc {
public:
    STDMETHOD(QueryInterface)(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IMalloc) {
            *object = this;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return 2; }  // one for the process, never freed
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD_(void*, Alloc)(SIZE_T size) override { return CoTaskMemAlloc(size); }
    STDMETHOD_(void*, Realloc)(void* block, SIZE_T size) override { return CoTaskMemRealloc(block, size); }
    STDMETHOD_(void, Free)(void* block) override { CoTaskMemFree(block); }
    STDMETHOD_(SIZE_T, GetSize)(void*) override { return static_cast<SIZE_T>(-1); }  // not kept
    STDMETHOD_(int, DidAlloc)(void*) override { return -1; }                          // cannot tell
    STDMETHOD_(void, HeapMinimize)() override {}
};

struct Browser {
    LPBROWSEINFOW info = nullptr;
    Answer answer;
    HWND dialog = nullptr;
    std::u16string root;     // the browser does not go above it; empty: the file-system root
    std::u16string current;  // the folder whose subfolders are listed
    std::u16string selected;
    std::vector<std::u16string> subfolders;
    bool confirmed = false;
};

Browser* StateOf(HWND dialog) { return reinterpret_cast<Browser*>(GetWindowLongPtrW(dialog, DWLP_USER)); }

void Callback(Browser& b, UINT message, LPARAM lParam) {
    if (b.info->lpfn) b.info->lpfn(b.dialog, message, lParam, b.info->lParam);
}

void SelectionChanged(Browser& b) {
    SetDlgItemTextW(b.dialog, kPathText, b.selected.c_str());
    PIDLIST_ABSOLUTE list = TalvoIdListFromPath(b.selected.c_str());
    Callback(b, BFFM_SELCHANGED, reinterpret_cast<LPARAM>(list));
    CoTaskMemFree(list);
}

bool AtRoot(const Browser& b) {
    return Parent(b.current).empty() || (!b.root.empty() && _wcsicmp(b.current.c_str(), b.root.c_str()) == 0);
}

void Show(Browser& b, const std::u16string& folder, const std::u16string& select) {
    b.current = folder;
    b.subfolders.clear();
    HWND list = GetDlgItem(b.dialog, IDC_BROWSE_LIST);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    for (auto& e : ListFolder(folder)) {
        if (!e.folder) continue;
        LRESULT at = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e.name.c_str()));
        if (at >= 0) SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(b.subfolders.size()));
        if (!select.empty() && _wcsicmp(e.name.c_str(), select.c_str()) == 0) SendMessageW(list, LB_SETCURSEL, at, 0);
        b.subfolders.push_back(e.name);
    }
    EnableWindow(GetDlgItem(b.dialog, kUp), !AtRoot(b));
    b.selected = select.empty() ? folder : Join(folder, select);
    SelectionChanged(b);
}

// Selects a folder: its parent is listed with it highlighted (a root is listed itself).
bool SelectPath(Browser& b, const std::u16string& path) {
    std::u16string full = FullPath(path);
    if (full.empty() || !IsFolder(full)) return false;
    std::u16string up = Parent(full);
    if (up.empty() || (!b.root.empty() && _wcsicmp(full.c_str(), b.root.c_str()) == 0)) Show(b, full, u"");
    else Show(b, up, NamePart(full));
    return true;
}

const std::u16string* ListSelection(Browser& b) {
    int index = SelectedIndex(GetDlgItem(b.dialog, IDC_BROWSE_LIST), b.subfolders.size());
    return index < 0 ? nullptr : &b.subfolders[static_cast<size_t>(index)];
}

INT_PTR CALLBACK BrowserProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    Browser* b = message == WM_INITDIALOG ? reinterpret_cast<Browser*>(lParam) : StateOf(dialog);
    if (!b) return FALSE;
    switch (message) {
    case WM_INITDIALOG: {
        SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(b));
        b->dialog = dialog;
        SetDlgItemTextW(dialog, IDC_BROWSE_TITLE, b->info->lpszTitle ? b->info->lpszTitle : u"");
        Show(*b, b->current, u"");
        Callback(*b, BFFM_INITIALIZED, 0);
        if (b->answer.type == Answer::Path || b->answer.type == Answer::Cancel) PostMessageW(dialog, kApplyScript, 0, 0);
        SetFocus(GetDlgItem(dialog, IDC_BROWSE_LIST));
        return FALSE;
    }
    case kApplyScript:
        if (b->answer.type == Answer::Path && SelectPath(*b, b->answer.path) && IsWindowEnabled(GetDlgItem(dialog, IDOK))) {
            b->confirmed = true;
            EndDialog(dialog, IDOK);
        } else {
            EndDialog(dialog, IDCANCEL);
        }
        return TRUE;
    case BFFM_SETSELECTIONW:
        if (wParam) SelectPath(*b, lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"");
        else SelectPath(*b, PathOf(reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam)));
        return TRUE;
    case BFFM_SETSTATUSTEXTW:
        SetDlgItemTextW(dialog, IDC_BROWSE_STATUS, lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"");
        return TRUE;
    case BFFM_ENABLEOK:
        EnableWindow(GetDlgItem(dialog, IDOK), lParam != 0);
        return TRUE;
    case WM_COMMAND: {
        WORD id = LOWORD(wParam), code = HIWORD(wParam);
        if (id == IDOK && code == BN_CLICKED) {
            // Enter on a highlighted folder of the list goes into it when the focus is there.
            b->confirmed = true;
            EndDialog(dialog, IDOK);
        } else if (id == IDCANCEL && code == BN_CLICKED) {
            EndDialog(dialog, IDCANCEL);
        } else if (id == kUp && code == BN_CLICKED) {
            if (!AtRoot(*b)) {
                std::u16string from = NamePart(b->current);
                Show(*b, Parent(b->current), from);
            }
        } else if (id == IDC_BROWSE_LIST && code == LBN_SELCHANGE) {
            if (const std::u16string* name = ListSelection(*b)) {
                b->selected = Join(b->current, *name);
                SelectionChanged(*b);
            }
        } else if (id == IDC_BROWSE_LIST && code == LBN_DBLCLK) {
            if (const std::u16string* name = ListSelection(*b)) {
                std::u16string into = Join(b->current, *name);
                Show(*b, into, u"");
            }
        }
        return TRUE;
    }
    case WM_CLOSE:
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

UINT ILGetSize(PCIDLIST_ABSOLUTE list) {
    if (!list) return 0;
    const BYTE* p = reinterpret_cast<const BYTE*>(list);
    UINT size = 0;
    for (;;) {
        WORD cb = static_cast<WORD>(p[size] | (p[size + 1] << 8));
        if (!cb) return size + 2;
        size += cb;
    }
}

PIDLIST_ABSOLUTE TalvoIdListFromPath(LPCWSTR path) {
    std::u16string full = path ? FullPath(path) : std::u16string();
    if (full.empty()) return nullptr;
    size_t cb = 2 + 4 + (full.size() + 1) * 2;
    if (cb > 0xFFFF) return nullptr;
    BYTE* p = static_cast<BYTE*>(CoTaskMemAlloc(cb + 2));
    if (!p) return nullptr;
    p[0] = static_cast<BYTE>(cb & 0xFF);
    p[1] = static_cast<BYTE>(cb >> 8);
    std::memcpy(p + 2, kTag, 4);
    for (size_t i = 0; i <= full.size(); ++i) {
        char16_t c = i < full.size() ? full[i] : 0;
        p[6 + 2 * i] = static_cast<BYTE>(c & 0xFF);
        p[7 + 2 * i] = static_cast<BYTE>(c >> 8);
    }
    p[cb] = 0;
    p[cb + 1] = 0;
    return reinterpret_cast<PIDLIST_ABSOLUTE>(p);
}

BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE list, LPWSTR path) {
    if (!path) return FALSE;
    path[0] = 0;
    std::u16string p = PathOf(list);
    if (p.empty()) p = ShellPathOfIdList(list);  // a list of the shell namespace
    if (p.empty() || p.size() >= MAX_PATH) return FALSE;
    std::memcpy(path, p.c_str(), (p.size() + 1) * sizeof(WCHAR));
    return TRUE;
}

HRESULT SHGetMalloc(IMalloc** malloc) {
    if (!malloc) return E_INVALIDARG;
    static ShellMalloc s_malloc;
    *malloc = &s_malloc;
    return S_OK;
}

PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Browser b;
    b.info = info;
    b.root = PathOf(info->pidlRoot);
    b.current = b.root.empty() ? CurrentFolder() : b.root;
    b.answer = TakeAnswer(CommonDialogKind::Folder);
    CommonDialogRecord record{CommonDialogKind::Folder, info->lpszTitle ? info->lpszTitle : u"", b.current, FALSE, u""};
    if (b.answer.type == Answer::Unanswered && HeadlessDisplay()) {
        TellEnded(record);
        return nullptr;
    }
    DWORD child = WS_CHILD | WS_VISIBLE;
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_3DLOOK;
    if (info->ulFlags & BIF_NEWDIALOGSTYLE) style |= WS_THICKFRAME;
    TemplateBuilder t(style, 230, 220, u"Browse for Folder");
    t.Item(0x82, IDC_BROWSE_TITLE, child | SS_LEFT, 7, 7, 216, 24, u"");
    short top = 34;
    if (info->ulFlags & BIF_STATUSTEXT) {
        t.Item(0x82, IDC_BROWSE_STATUS, child | SS_LEFT | SS_PATHELLIPSIS, 7, 34, 216, 10, u"");
        top = 48;
    }
    t.Item(0x82, kPathText, child | SS_LEFTNOWORDWRAP | SS_SUNKEN | SS_PATHELLIPSIS, 7, top, 170, 12, u"");
    t.Item(0x80, kUp, child | WS_TABSTOP | BS_PUSHBUTTON, 181, top, 42, 12, u"&Up");
    t.Item(0x83, IDC_BROWSE_LIST, child | WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, 7,
           static_cast<short>(top + 16), 216, static_cast<short>(196 - top - 16 - 6), u"");
    t.Item(0x80, IDOK, child | WS_TABSTOP | BS_DEFPUSHBUTTON, 119, 199, 50, 14, u"OK");
    t.Item(0x80, IDCANCEL, child | WS_TABSTOP | BS_PUSHBUTTON, 173, 199, 50, 14, u"Cancel");
    INT_PTR r = DialogBoxIndirectParamSizedW(nullptr, t.Data(), t.Size(), info->hwndOwner, BrowserProc,
                                             reinterpret_cast<LPARAM>(&b));
    record.confirmed = r == IDOK && b.confirmed;
    if (record.confirmed) record.result = b.selected;
    TellEnded(record);
    if (!record.confirmed) return nullptr;
    if (info->pszDisplayName) {
        std::u16string name = NamePart(b.selected);
        if (name.empty()) name = b.selected;
        size_t n = std::min<size_t>(name.size(), MAX_PATH - 1);
        std::memcpy(info->pszDisplayName, name.data(), n * sizeof(WCHAR));
        info->pszDisplayName[n] = 0;
    }
    return TalvoIdListFromPath(b.selected.c_str());
}

// ---- Compacting a path to a pixel width ----

namespace {
bool Fits(HDC dc, const std::u16string& s, UINT width, bool* failed) {
    SIZE size{};
    if (!GetTextExtentPoint32W(dc, s.c_str(), static_cast<int>(s.size()), &size)) {
        *failed = true;
        return false;
    }
    return size.cx >= 0 && static_cast<UINT>(size.cx) <= width;
}
}  // namespace

BOOL PathCompactPathW(HDC dc, LPWSTR path, UINT width) {
    if (!path) return FALSE;
    std::u16string p = path;
    if (p.size() >= MAX_PATH) return FALSE;
    bool failed = false;
    if (Fits(dc, p, width, &failed)) return TRUE;
    if (failed) return FALSE;
    size_t last = p.find_last_of(u"\\/");
    std::u16string file = last == std::u16string::npos ? p : p.substr(last);
    std::u16string out;
    bool found = false;
    // Folders go from the right, behind the first character(s) that stay.
    if (last != std::u16string::npos) {
        for (size_t keep = last; keep-- > 0 && !found;) {
            std::u16string c = p.substr(0, keep) + u"..." + file;
            if (Fits(dc, c, width, &failed)) {
                out = c;
                found = true;
            }
            if (failed) return FALSE;
        }
    }
    // Then the file name itself loses characters from its end.
    for (size_t keep = file.size(); !found && keep-- > 0;) {
        std::u16string c = (last != std::u16string::npos ? u"..." : u"") + file.substr(0, keep) + u"...";
        if (Fits(dc, c, width, &failed)) {
            out = c;
            found = true;
        }
        if (failed) return FALSE;
    }
    if (!found) out = u"...";
    if (out.size() >= MAX_PATH) return FALSE;
    std::memcpy(path, out.c_str(), (out.size() + 1) * sizeof(WCHAR));
    return TRUE;
}
