// The open and save dialogs: a folder list (folders in brackets, then the files the chosen type
// lets through), the name box, the type list, "up" and the two buttons. An explorer-style hook
// (and the caller's template) is a child dialog of it, told of everything through WM_NOTIFY.
// The list has a picture view beside it (lst2), which the thumbnails command sent to it shows in
// the list's place: each entry a row with the file's picture scaled into a square.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/user/CommonDialogInternal.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "platform/user/ResourceImage.h"
#include "platform/user/ShellNamespace.h"
#include "platform/win/Errors.h"
#include "platform/win/File.h"
#include "platform/win/MulDiv.h"
#include "platform/win/NativePath.h"
#include "platform/win/Resource.h"

using namespace talvo::user::commdlg;

namespace {

// One code per thread: RunFileDialog clears it on entry and sets it when a call fails. A FALSE
// return with 0 here therefore means the user cancelled, and a non-zero code means the dialog
// could not do its work.
thread_local DWORD t_lastError = 0;

// Posted by the dialog to itself at the end of WM_INITDIALOG, so a prepared answer is applied only
// after the setup has finished.
const UINT kApplyScript = WM_APP + 0x3A1;
// Sent by PictureListProc to the dialog, which holds the state that the list window cannot reach.
const UINT kShowPictures = WM_APP + 0x3A2;

// The picture view's squares and its rows (one square and a margin above and below).
constexpr int kPictureSide = 64, kPictureRow = kPictureSide + 4;

// A shown entry's picture: read once, when its row is first drawn.
struct Picture {
    // Owned by this entry but without a destructor to free it: the handle goes only through
    // ReleasePictures, so a vector of these must not be cleared or resized in any other way while
    // handles are in it.
    HBITMAP bitmap = nullptr;
    // Stays true when the read gave no bitmap, so a file of another kind is opened once and not
    // again at each repaint.
    bool tried = false;
};

// One type of the type list. Its place in FileDialog::filters is its place in the combo box, so
// the two must stay in step.
struct Filter {
    std::u16string label;
    std::vector<std::u16string> patterns;
};

// The state of one run. It lives on the stack of RunFileDialog, and the window keeps a plain
// pointer to it in DWLP_USER, which holds because the modal call returns before the object goes
// away.
struct FileDialog {
    LPOPENFILENAMEW ofn = nullptr;
    bool save = false;
    Answer answer;
    std::vector<Filter> filters;
    DWORD filterIndex = 1;  // 1-based
    // The folder being listed. Relative names in the box are joined to it, and after a confirmed
    // run it becomes the process's current folder unless OFN_NOCHANGEDIR is set.
    std::u16string folder;
    std::u16string initialName;
    std::u16string defaultExtension;
    std::u16string wildcard;  // a pattern typed into the name box replaces the type's patterns
    // The list items carry indexes into this vector as their item data, so any change to it must
    // be followed by refilling the visible list, as FillList does.
    std::vector<FolderEntry> shown;
    std::vector<Picture> pictures;  // one per shown entry
    bool showPictures = false;       // the picture view stands in the list's place
    HWND dialog = nullptr;
    HWND hook = nullptr;
    // Pixels kept free at the bottom of the client area for the hook's window; 0 without one.
    // Layout subtracts it before it places the dialog's own controls.
    int hookHeight = 0;
    std::vector<std::u16string> places;  // the places bar's folders, one button each
    // Set by MakeHook or WriteResult while the dialog runs and moved to t_lastError once it has
    // ended.
    DWORD error = 0;
    // Set only after the checks, the written result and the hook's consent. The return value of
    // RunFileDialog follows this flag, not the code given to EndDialog.
    bool confirmed = false;
    // Full path of the first chosen file, kept for the record that TellEnded receives.
    std::u16string firstResult;
};

// The caller's text is a run of NUL-ended pairs, closed by an empty string. For example "Text",
// "*.txt; *.md", "" gives one filter labelled Text with the patterns "*.txt" and "*.md". A null
// pointer gives no filters.
std::vector<Filter> ParseFilters(LPCWSTR filter) {
    std::vector<Filter> filters;
    if (!filter) return filters;
    const WCHAR* p = filter;
    while (*p) {
        Filter f;
        f.label = p;
        p += f.label.size() + 1;
        if (!*p) break;  // a label without patterns ends the list
        std::u16string patterns = p;
        p += patterns.size() + 1;
        size_t start = 0;
        // The test is <= so that the last pattern is handled like the others. For "*.c;*.h" (7
        // characters) the first round ends at 3 and moves start to 4, the second ends at 7 and
        // moves start to 8, which stops the loop.
        while (start <= patterns.size()) {
            size_t end = patterns.find(u';', start);
            if (end == std::u16string::npos) end = patterns.size();
            std::u16string one = patterns.substr(start, end - start);
            while (!one.empty() && one.front() == u' ') one.erase(0, 1);
            // Blanks before a pattern are dropped above, and an empty piece, as in "*.c;;*.h" or
            // after a closing semicolon, adds nothing.
            if (!one.empty()) f.patterns.push_back(one);
            start = end + 1;
        }
        // A filter is kept even when no pattern was left in it, since skipping it would shift the
        // later ones against the caller's nFilterIndex. Matches then lets no file through for it.
        filters.push_back(std::move(f));
    }
    return filters;
}

bool Matches(const FileDialog& d, const std::u16string& name) {
    // A typed pattern outranks the chosen type until it is cleared by entering a folder or picking
    // another type.
    if (!d.wildcard.empty()) return talvo::win::MatchesWildcard(name, d.wildcard);
    // Without filters each name passes. The range test comes before the subtraction below, which
    // needs an index of at least 1.
    if (d.filters.empty() || d.filterIndex < 1 || d.filterIndex > d.filters.size()) return true;
    for (const auto& p : d.filters[d.filterIndex - 1].patterns)
        if (talvo::win::MatchesWildcard(name, p)) return true;
    return false;
}

// Null until WM_INITDIALOG has stored the pointer. Windows sends a dialog some messages before
// that one, and FileDialogProc leaves those to the default handling.
FileDialog* StateOf(HWND dialog) { return reinterpret_cast<FileDialog*>(GetWindowLongPtrW(dialog, DWLP_USER)); }

// Tells the hook; the answer of a hook that handled it (its DWLP_MSGRESULT).
LRESULT Notify(FileDialog& d, UINT code) {
    // A window made from a template alone, with no hook procedure of the caller's, is told
    // nothing. The 0 returned then reads as "no objection" in Confirm.
    if (!d.hook || !(d.ofn->Flags & OFN_ENABLEHOOK)) return 0;
    OFNOTIFYW n{};
    n.hdr.hwndFrom = d.dialog;
    n.hdr.idFrom = 0;
    n.hdr.code = code;
    n.lpOFN = d.ofn;
    // SendMessageW returns only after the hook has handled the message, so the structure can stand
    // on this stack frame. A hook must not keep its address.
    return SendMessageW(d.hook, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

// Run before each refill of the list and once more after the dialog has ended, so no bitmap
// outlives the entries it belongs to.
void ReleasePictures(FileDialog& d) {
    for (Picture& p : d.pictures)
        if (p.bitmap) DeleteObject(p.bitmap);
    d.pictures.clear();
}

// The list the user sees: the plain one or the picture view.
HWND FileList(const FileDialog& d) { return GetDlgItem(d.dialog, d.showPictures ? lst2 : lst1); }

// The shown entries into the list, each with its index among them.
void AddEntries(const FileDialog& d, HWND list) {
    // Emptying the list first also drops its selection and scroll position, which is why
    // ShowPictures copies those only after this call.
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    for (size_t i = 0; i < d.shown.size(); ++i) {
        // The brackets are for display only. Whether an entry is a folder, and its true name, are
        // read from d.shown, so a file that is really named "[x]" is not taken for a folder.
        std::u16string text = d.shown[i].folder ? u"[" + d.shown[i].name + u"]" : d.shown[i].name;
        LRESULT at = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        // A negative answer means the list could not take the string, and there is then no item to
        // give an index to.
        if (at >= 0) SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(i));
    }
}

void FillList(FileDialog& d) {
    // Pictures are matched to entries by index, so they are freed before the entries change.
    ReleasePictures(d);
    d.shown.clear();
    for (auto& e : ListFolder(d.folder)) {
        // Folders pass whatever the pattern is; otherwise a type such as "*.txt" would leave no
        // way down the tree.
        if (!e.folder && !Matches(d, e.name)) continue;
        d.shown.push_back(e);
    }
    // Gives each entry a fresh, untried picture, so both vectors have the same length and nothing
    // is read from disk until a row is drawn.
    d.pictures.resize(d.shown.size());
    // Only the list in view is filled. The picture list gets its entries when ShowPictures brings
    // it up.
    AddEntries(d, FileList(d));
    SetDlgItemTextW(d.dialog, stc1, d.folder.c_str());
    // The button is dead where there is no parent, that is, at the top of the tree.
    EnableWindow(GetDlgItem(d.dialog, psh_up), !Parent(d.folder).empty());
}

void EnterFolder(FileDialog& d, const std::u16string& folder) {
    // The order matters: FillList reads d.folder and d.wildcard, and the hook, told last, may ask
    // for the folder and must get the new one. Pointers into d.shown from before this call are no
    // longer valid after it.
    d.folder = folder;
    d.wildcard.clear();
    FillList(d);
    // FillList itself tells the hook nothing, so that applying a pattern or a type is not reported
    // as a change of folder.
    Notify(d, CDN_FOLDERCHANGE);
}

// The selected list entry, or null.
const FolderEntry* Selected(FileDialog& d) {
    int index = SelectedIndex(FileList(d), d.shown.size());
    // The pointer leads into d.shown and holds only until the next FillList.
    return index < 0 ? nullptr : &d.shown[static_cast<size_t>(index)];
}

// The files selected in the list (several with multiple selection), in list order.
std::vector<std::u16string> SelectedFiles(FileDialog& d) {
    std::vector<std::u16string> files;
    HWND list = FileList(d);
    // LB_GETSELCOUNT and LB_GETSELITEMS work only on lists with multiple selection, so the single
    // case goes through Selected.
    if (!(d.ofn->Flags & OFN_ALLOWMULTISELECT)) {
        const FolderEntry* sel = Selected(d);
        if (sel && !sel->folder) files.push_back(sel->name);
        return files;
    }
    LRESULT count = SendMessageW(list, LB_GETSELCOUNT, 0, 0);
    // Covers both an empty selection and LB_ERR, which is negative and would make a huge vector
    // size below.
    if (count <= 0) return files;
    std::vector<int> items(static_cast<size_t>(count));
    LRESULT got = SendMessageW(list, LB_GETSELITEMS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(items.data()));
    // Bounded by both numbers: by what the list wrote and by the room in items. An error in got is
    // negative and runs no round.
    for (LRESULT i = 0; i < got && i < count; ++i) {
        // LB_GETSELITEMS gives positions in the list; the item data turns each into an index of
        // d.shown, which is checked before use.
        LRESULT index = SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(items[static_cast<size_t>(i)]), 0);
        if (index < 0 || static_cast<size_t>(index) >= d.shown.size()) continue;
        const FolderEntry& e = d.shown[static_cast<size_t>(index)];
        if (!e.folder) files.push_back(e.name);
    }
    return files;
}

bool HasWildcard(const std::u16string& s) { return s.find_first_of(u"*?") != std::u16string::npos; }

bool IsAbsolute(const std::u16string& s) {
    // True for a leading separator, as in "/tmp/a", and for a colon in second place, as in "C:\a".
    // "C:a" counts as well. Such names are not joined to the current folder.
    return (!s.empty() && talvo::win::IsPathSeparator(s[0])) || (s.size() >= 2 && s[1] == u':');
}

// The names in the box: one, or with multiple selection several in double quotes.
std::vector<std::u16string> NamesOf(const FileDialog& d, const std::u16string& text) {
    std::vector<std::u16string> names;
    // Quotes split names only where several may be chosen. In a single-selection dialog they stay
    // part of the name.
    if ((d.ofn->Flags & OFN_ALLOWMULTISELECT) && text.find(u'"') != std::u16string::npos) {
        size_t i = 0;
        while ((i = text.find(u'"', i)) != std::u16string::npos) {
            // For "a.txt" "b.txt", quotes included, the first name lies between positions 0 and 6
            // and the search goes on at 7; the second lies between 8 and 14. Text outside the
            // quotes is ignored.
            size_t end = text.find(u'"', i + 1);
            // A name whose closing quote is not there runs to the end of the text.
            if (end == std::u16string::npos) end = text.size();
            if (end > i + 1) names.push_back(text.substr(i + 1, end - i - 1));
            i = end + 1;
            if (i >= text.size()) break;
        }
        return names;
    }
    // Text of nothing but blanks gives an empty vector, which Confirm takes as "no name typed".
    std::u16string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == u' ') trimmed.pop_back();
    while (!trimmed.empty() && trimmed.front() == u' ') trimmed.erase(0, 1);
    if (!trimmed.empty()) names.push_back(trimmed);
    return names;
}

bool HasExtension(const std::u16string& name) {
    size_t dot = name.find_last_of(u'.');
    size_t sep = name.find_last_of(u"\\/");
    // The dot must come after the last separator and have something after it: "a.txt" has an
    // extension, while "dir.d/a" and "a." have none.
    return dot != std::u16string::npos && (sep == std::u16string::npos || dot > sep) && dot + 1 < name.size();
}

// A name with the default extension when it has none (for an open dialog only when the plain
// name does not exist).
std::u16string WithDefaultExtension(const FileDialog& d, const std::u16string& full) {
    // The string still has its first character when ext[0] is read below, because an empty
    // extension has already returned here.
    if (d.defaultExtension.empty() || HasExtension(full)) return full;
    // An open dialog takes the typed name as it is when it exists, so a file "notes" can be opened
    // although "notes.txt" would be the default.
    if (!d.save && Exists(full)) return full;
    std::u16string ext = d.defaultExtension;
    // Both "txt" and ".txt" are accepted as the default extension.
    if (ext[0] == u'.') ext.erase(0, 1);
    std::u16string out = full;
    // The dot is added only if the name does not end in one, so with "txt" both "notes" and
    // "notes." become "notes.txt".
    if (out.empty() || out.back() != u'.') out += u'.';
    return out + ext;
}

// One title for the window, for its message boxes and for the record of the run. An empty title
// from the caller counts as none.
std::u16string Caption(const FileDialog& d) {
    if (d.ofn->lpstrTitle && *d.ofn->lpstrTitle) return d.ofn->lpstrTitle;
    return d.save ? u"Save As" : u"Open";
}

void Complain(FileDialog& d, const std::u16string& text, UINT type = MB_OK | MB_ICONEXCLAMATION) {
    // The dialog is the owner, so it is blocked until the message is answered.
    MessageBoxW(d.dialog, text.c_str(), Caption(d).c_str(), type);
}

// Writes the chosen names into the caller's buffer; false (with the error set) when it is too small.
bool WriteResult(FileDialog& d, const std::u16string& folder, const std::vector<std::u16string>& names,
                 const std::vector<std::u16string>& fulls) {
    OPENFILENAMEW* ofn = d.ofn;
    std::u16string out;
    WORD offset = 0, extension = 0;
    // Needs at least one name, and names and fulls of equal length. A single name is returned as
    // its full path; several as the folder followed by the bare names.
    if (names.size() == 1) {
        out = fulls[0];
        size_t sep = out.find_last_of(u"\\/");
        // For "/d/a.txt" the last separator is at 2, so the name starts at offset 3 and, with the
        // dot at 4, the extension at 5.
        offset = static_cast<WORD>(sep == std::u16string::npos ? 0 : sep + 1);
        size_t dot = out.find_last_of(u'.');
        // A dot before the name belongs to a folder and is passed over. Without an extension the
        // offset points at the closing NUL, which is why it is worked out before the NUL is added.
        extension = static_cast<WORD>(dot != std::u16string::npos && dot >= offset ? dot + 1 : out.size());
        out.push_back(u'\0');
    } else {
        out = folder;
        out.push_back(u'\0');
        // The first name begins right behind the folder's NUL: for "/home/u" (7 characters) the
        // offset is 8. The extension offset stays 0 for several names.
        offset = static_cast<WORD>(out.size());
        for (const auto& n : names) {
            out += n;
            out.push_back(u'\0');
        }
    }
    out.push_back(u'\0');  // a list ends in a second NUL; a single path is unaffected
    // The extra NUL is not counted for a single path: "/d/a.txt" has 8 characters, out has 10 with
    // both NULs, and 9 are needed.
    size_t needed = names.size() == 1 ? out.size() - 1 : out.size();
    // The second test keeps the result within what the WORD offsets can hold. Offsets cut short by
    // the casts above are never stored, because this return comes before they are copied to the
    // structure.
    if (needed > ofn->nMaxFile || out.size() > 0xFFFF) {
        d.error = FNERR_BUFFERTOOSMALL;
        // The needed size, in characters, is handed back in the first two characters of the
        // buffer, low half first. A buffer of one character has no room for it and is left alone.
        if (ofn->nMaxFile >= 2) {
            ofn->lpstrFile[0] = static_cast<WCHAR>(needed & 0xFFFF);
            ofn->lpstrFile[1] = static_cast<WCHAR>(needed >> 16);
        }
        return false;
    }
    // Nothing of the structure's result fields has been touched before this point, so a refused
    // result leaves the offsets and filter index as they were.
    std::memcpy(ofn->lpstrFile, out.data(), needed * sizeof(WCHAR));
    ofn->nFileOffset = offset;
    ofn->nFileExtension = extension;
    ofn->nFilterIndex = d.filterIndex;
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle) {
        std::u16string title = names.size() == 1 ? NamePart(fulls[0]) : names[0];
        // The title is cut to fit with its NUL. The test above rules out a size of 0, for which
        // the subtraction would wrap round.
        size_t n = std::min<size_t>(title.size(), ofn->nMaxFileTitle - 1);
        std::memcpy(ofn->lpstrFileTitle, title.data(), n * sizeof(WCHAR));
        ofn->lpstrFileTitle[n] = 0;
    }
    d.firstResult = fulls[0];
    return true;
}

// OK: a folder is entered, a pattern filters the list, names are checked and, when the hook
// lets them, returned. True when the dialog ended.
bool Confirm(FileDialog& d) {
    // Returning true means that EndDialog has been called; false leaves the dialog open. The
    // kApplyScript branch relies on that difference.
    std::u16string text = WindowText(GetDlgItem(d.dialog, edt1));
    std::vector<std::u16string> names = NamesOf(d, text);
    // With an empty box OK acts on the list: a selected folder is entered, and anything else does
    // nothing.
    if (names.empty()) {
        const FolderEntry* sel = Selected(d);
        if (sel && sel->folder) EnterFolder(d, Join(d.folder, sel->name));
        return false;
    }
    // Only a pattern standing alone filters the list. One among several names reaches the check in
    // the loop below and is refused.
    if (names.size() == 1 && HasWildcard(names[0])) {
        d.wildcard = names[0];
        FillList(d);
        return false;
    }
    // All names are turned into full paths before any is checked further, so a bad one stops the
    // whole choice and nothing is returned in part.
    std::vector<std::u16string> fulls;
    for (const auto& n : names) {
        std::u16string full = FullPath(IsAbsolute(n) ? n : Join(d.folder, n));
        if (full.empty() || HasWildcard(n)) {
            Complain(d, n + u"\nThe file name is not valid.");
            return false;
        }
        fulls.push_back(full);
    }
    if (fulls.size() == 1 && IsFolder(fulls[0])) {
        // The box is emptied because its text would now be read against the new folder: "sub"
        // typed once would at the next OK mean "sub" inside "sub".
        SetDlgItemTextW(d.dialog, edt1, u"");
        EnterFolder(d, fulls[0]);
        return false;
    }
    // Taken by reference, since the later steps must work with the names as extended here.
    for (auto& full : fulls) {
        // The extension comes first so that the checks look at the file that will be returned:
        // "notes" is tested, and asked about, as "notes.txt".
        full = WithDefaultExtension(d, full);
        std::u16string parent = Parent(full);
        // OFN_FILEMUSTEXIST brings the folder test with it, so a wrong folder gets its own message
        // instead of "File not found".
        if ((d.ofn->Flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) && !parent.empty() && !IsFolder(parent)) {
            Complain(d, full + u"\nThe path does not exist.\nCheck the path and try again.");
            return false;
        }
        if ((d.ofn->Flags & OFN_FILEMUSTEXIST) && !Exists(full)) {
            Complain(d, full + u"\nFile not found.\nCheck the file name and try again.");
            return false;
        }
        if (d.save && (d.ofn->Flags & OFN_OVERWRITEPROMPT) && Exists(full)) {
            // Asked for each existing file in turn. Any answer but Yes goes back to the open
            // dialog with the box unchanged.
            if (MessageBoxW(d.dialog, (full + u" already exists.\nDo you want to replace it?").c_str(), Caption(d).c_str(),
                            MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
                return false;
        }
    }
    // Several names come back relative to one folder: the folder of the first.
    std::u16string folder = Parent(fulls[0]);
    // For several files the buffer holds bare names, so the folder typed with a name is taken off
    // here.
    std::vector<std::u16string> plain;
    for (const auto& f : fulls) plain.push_back(NamePart(f));
    if (!WriteResult(d, folder.empty() ? d.folder : folder, fulls.size() == 1 ? names : plain, fulls)) {
        // A buffer that is too small ends the dialog as a cancel would, but d.error is set, and
        // the caller learns the reason from CommDlgExtendedError.
        EndDialog(d.dialog, IDCANCEL);
        return true;
    }
    if (d.hook) {
        // Clears the result slot first, so a value left there by an earlier message is not read as
        // a refusal. The caller's buffer is already filled at this point, so the hook can look at
        // the chosen path in lpOFN.
        SetWindowLongPtrW(d.hook, DWLP_MSGRESULT, 0);
        if (Notify(d, CDN_FILEOK)) return false;  // the hook keeps the dialog open
    }
    d.confirmed = true;
    // The chosen file may lie outside the folder that was listed; RunFileDialog uses this value
    // for the current directory.
    if (!folder.empty()) d.folder = folder;
    EndDialog(d.dialog, IDOK);
    return true;
}

// Copies text for a CDM_GET* message: the size it needs (with its NUL), the text when it fits.
LRESULT CopyForHook(const std::u16string& text, WPARAM size, LPARAM buffer) {
    LRESULT needed = static_cast<LRESULT>(text.size() + 1);
    auto* out = reinterpret_cast<WCHAR*>(buffer);
    // All or nothing: text that does not fit is not cut but left out, and the returned size tells
    // the hook what to allocate. For "a.txt" that is 6. A null buffer only asks for the size.
    if (out && size >= text.size() + 1) {
        std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    }
    return needed;
}

// The places bar's buttons: one per place, from this id on.
constexpr int kPlaceFirst = 0x04A1;

// A place's button shows the folder's own name; the root is the computer.
std::u16string PlaceText(const std::u16string& path) {
    if (path == u"/") return u"Computer";
    // The search starts at the last character but one, so a closing slash does not count.
    // "/home/u/" is cut at position 5 to "u/", and the loop below makes it "u".
    const size_t slash = path.find_last_of(u"/\\", path.size() > 1 ? path.size() - 2 : 0);
    std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
    while (!name.empty() && (name.back() == u'/' || name.back() == u'\\')) name.pop_back();
    return name.empty() ? path : name;
}

void Layout(FileDialog& d) {
    RECT rc;
    GetClientRect(d.dialog, &rc);
    // Everything the dialog itself places must fit into h; the strip below it belongs to the hook.
    int w = rc.right, h = rc.bottom - d.hookHeight;
    // Four by eight dialog units are the average width and height of the dialog font's characters,
    // so the layout grows with the font. The fallbacks serve when the mapping gives nothing
    // usable.
    RECT unit = {0, 0, 4, 8};
    MapDialogRect(d.dialog, &unit);
    int ux = unit.right > 0 ? unit.right : 6, uy = unit.bottom > 0 ? unit.bottom : 13;
    // With ux 6 and uy 13 the margin is 12, a row 22, a label 90 and a button 78 pixels.
    int m = ux * 2, row = uy * 14 / 8, label = ux * 15, button = ux * 13;
    // The places bar: a column of buttons at the left; the rest lies beside it.
    const int bar = d.places.empty() ? 0 : button + m;
    // From here w is the width beside the bar, and place adds the bar back to each x. The
    // positions below are thus written as if there were no bar.
    w -= bar;
    // Skips controls that do not exist and keeps sizes at 1 or more, since a very small window
    // makes some of the differences below negative.
    auto place = [&](int id, int x, int y, int cx, int cy) {
        HWND item = GetDlgItem(d.dialog, id);
        if (item) MoveWindow(item, x + bar, y, cx < 1 ? 1 : cx, cy < 1 ? 1 : cy, TRUE);
    };
    for (size_t i = 0; i < d.places.size(); ++i)
        if (HWND item = GetDlgItem(d.dialog, kPlaceFirst + int(i)))
            MoveWindow(item, m, m + int(i) * (row * 2 + m / 2), button, row * 2, TRUE);
    place(stc4, m, m + 2, label, row);
    place(stc1, m + label, m, w - 3 * m - label - button, row);
    place(psh_up, w - m - button, m, button, row);
    int listTop = m * 2 + row;
    // Two rows and three margins: with the sizes above 80 pixels. The first row then starts at h -
    // 68, the second at h - 34, and one margin of 12 is left under it.
    int bottomRows = 2 * row + 3 * m;
    place(lst1, m, listTop, w - 2 * m, h - listTop - bottomRows);
    // Same rectangle as lst1, so the views can change places without a new layout.
    place(lst2, m, listTop, w - 2 * m, h - listTop - bottomRows);
    int y1 = h - bottomRows + m, y2 = y1 + row + m;
    int boxWidth = w - 4 * m - label - button;
    place(stc3, m, y1 + 2, label, row);
    place(edt1, m * 2 + label, y1, boxWidth, row);
    place(IDOK, w - m - button, y1, button, row);
    place(stc2, m, y2 + 2, label, row);
    // a drop-down combo box keeps its own height (its list drops below it)
    if (HWND types = GetDlgItem(d.dialog, cmb1)) {
        RECT cr;
        GetWindowRect(types, &cr);
        MoveWindow(types, bar + m * 2 + label, y2, boxWidth, cr.bottom - cr.top, TRUE);
    }
    place(IDCANCEL, w - m - button, y2, button, row);
    // Adding the bar back gives the hook the whole client width, under the places bar too.
    if (d.hook) MoveWindow(d.hook, 0, h, w + bar, d.hookHeight, TRUE);
}

// Serves a template that comes without a hook procedure: FALSE leaves each message to the default
// dialog handling.
INT_PTR CALLBACK DefaultHookProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// Makes the child window for the caller's template, the hook, or both, and enlarges the dialog for
// it. With neither flag d.hook stays null and the answer is still true; false always comes with
// d.error set.
bool MakeHook(FileDialog& d) {
    OPENFILENAMEW* ofn = d.ofn;
    bool hooked = (ofn->Flags & OFN_ENABLEHOOK) != 0;
    DLGPROC proc = hooked ? reinterpret_cast<DLGPROC>(ofn->lpfnHook) : DefaultHookProc;
    if (ofn->Flags & OFN_ENABLETEMPLATE) {
        // The caller's template is made a child of the dialog whatever frame its header names.
        HRSRC res = FindResourceW(ofn->hInstance, ofn->lpTemplateName, RT_DIALOG);
        // A resource that is not found leaves size 0 and bytes null, and ends in the
        // CDERR_FINDRESFAILURE branch below.
        const DWORD size = res ? SizeofResource(ofn->hInstance, res) : 0;
        const BYTE* bytes = res ? static_cast<const BYTE*>(LockResource(LoadResource(ofn->hInstance, res))) : nullptr;
        // 18 bytes is the fixed part of a plain dialog template. It also covers the style of an
        // extended one, which ends at byte 16.
        if (bytes && size >= 18) {
            // Resource memory is not to be written to, so the style is changed in a copy.
            std::vector<BYTE> copy(bytes, bytes + size);
            // An extended template starts with version 1 and the mark 0xFFFF. Its style follows
            // the help id and the extended style at byte 12, while a plain template starts with
            // the style itself.
            const size_t at = copy[0] == 1 && copy[1] == 0 && copy[2] == 0xFF && copy[3] == 0xFF ? 12 : 0;
            DWORD style = DWORD(copy[at]) | DWORD(copy[at + 1]) << 8 | DWORD(copy[at + 2]) << 16 | DWORD(copy[at + 3]) << 24;
            // Frame and popup bits would contradict WS_CHILD. WS_VISIBLE goes too, so the child
            // appears only when it has its final size.
            style &= ~DWORD(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_MODALFRAME | WS_VISIBLE | WS_DISABLED);
            // DS_CONTROL lets the Tab key move between the dialog's controls and those of the
            // child.
            style |= WS_CHILD | DS_CONTROL | WS_CLIPSIBLINGS;
            for (int i = 0; i < 4; ++i) copy[at + size_t(i)] = BYTE(style >> (8 * i));
            // The hook receives the caller's structure as the lParam of its WM_INITDIALOG.
            d.hook = CreateDialogIndirectParamSizedW(ofn->hInstance, copy.data(), DWORD(copy.size()), d.dialog, proc,
                                                     reinterpret_cast<LPARAM>(ofn));
        }
        if (!d.hook) {
            d.error = CDERR_FINDRESFAILURE;
            return false;
        }
    } else if (hooked) {
        // A hook without a template still needs a window for its messages, so it gets one with no
        // size and no controls.
        TemplateBuilder empty(WS_CHILD | WS_CLIPSIBLINGS | DS_CONTROL | DS_3DLOOK, 0, 0, u"");
        d.hook = CreateDialogIndirectParamSizedW(nullptr, empty.Data(), empty.Size(), d.dialog, proc,
                                                 reinterpret_cast<LPARAM>(ofn));
        if (!d.hook) {
            d.error = CDERR_DIALOGFAILURE;
            return false;
        }
    }
    if (d.hook) {
        RECT hr;
        GetWindowRect(d.hook, &hr);
        d.hookHeight = hr.bottom - hr.top;
        // The caller's rows end the dialog: below the lowest the margin of the dialog's other edges.
        RECT unit = {0, 0, 4, 8};
        MapDialogRect(d.dialog, &unit);
        const int margin = (unit.right > 0 ? unit.right : 6) * 2;
        // Stays -1 when there is no visible control, and the template's own height is then kept.
        int lowest = -1;
        for (HWND c = GetWindow(d.hook, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            // Reads the style bit because IsWindowVisible also asks about the parents, and the
            // hook's window is still hidden here.
            if (!(GetWindowLongW(c, GWL_STYLE) & WS_VISIBLE)) continue;
            RECT cr;
            GetWindowRect(c, &cr);
            lowest = std::max(lowest, int(cr.bottom - hr.top));
        }
        // The height is only ever raised. With the lowest control ending at 90, a margin of 12 and
        // a height of 95, it becomes 102.
        if (lowest >= 0 && lowest + margin > d.hookHeight) {
            SetWindowPos(d.hook, nullptr, 0, 0, hr.right - hr.left, lowest + margin, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            d.hookHeight = lowest + margin;
        }
        // The dialog grows by exactly this height, so its own controls keep their space.
        // d.hookHeight must be set before, because resizing sends WM_SIZE, and Layout reads it
        // there.
        if (d.hookHeight > 0) {
            RECT wr;
            GetWindowRect(d.dialog, &wr);
            SetWindowPos(d.dialog, nullptr, 0, 0, wr.right - wr.left, wr.bottom - wr.top + d.hookHeight,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        ShowWindow(d.hook, SW_SHOWNA);
    }
    return true;
}

// The picture of a file whose first bytes mark a bitmap; null for any other file and for one
// too large to read while the list is drawn.
HBITMAP ReadPicture(const std::u16string& path) {
    // 67,108,864 bytes (64 MiB). The read happens during painting, so a larger file would hold up
    // the list.
    constexpr std::streamoff kLargest = 64 << 20;
    char magic[2] = {};
    {
        // A pipe among the pictures is passed over, never waited on.
        const int fd = TalvoOpenRegularFile(TalvoNativePath(path));
        if (fd < 0) return nullptr;
        struct stat st {};
        // Two bytes are needed for the mark, so a shorter file fails before the read.
        const bool ok = ::fstat(fd, &st) == 0 && st.st_size >= 2 && st.st_size <= kLargest && ::read(fd, magic, 2) == 2;
        ::close(fd);
        if (!ok || magic[0] != 'B' || magic[1] != 'M') return nullptr;
    }
    // Sizes of 0 without LR_DEFAULTSIZE load the bitmap at its own size. The caller owns the
    // handle.
    return reinterpret_cast<HBITMAP>(LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
}

// A row of the picture view: a framed square with the whole picture in proportion, centred, and
// the name beside it.
void DrawPictureRow(FileDialog& d, const DRAWITEMSTRUCT& item) {
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    HDC dc = item.hDC;
    const RECT row = item.rcItem;
    // The whole row is painted first, which wipes an earlier selection colour or focus frame.
    FillRect(dc, &row, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    const size_t index = item.itemData;
    // A row that stands for no entry, as in an empty list, ends with just the background.
    if (index >= d.shown.size() || index >= d.pictures.size()) return;
    const FolderEntry& entry = d.shown[index];
    const RECT square = {row.left + 2, row.top + 2, row.left + 2 + kPictureSide, row.top + 2 + kPictureSide};
    if (!entry.folder) {
        Picture& picture = d.pictures[index];
        if (!picture.tried) {
            // Set before the read, so a failed read also counts as the one attempt.
            picture.tried = true;
            picture.bitmap = ReadPicture(Join(d.folder, entry.name));
        }
        FrameRect(dc, &square, GetSysColorBrush(COLOR_BTNSHADOW));
        BITMAP bm{};
        if (picture.bitmap && GetObjectW(picture.bitmap, sizeof bm, &bm) && bm.bmWidth > 0 && bm.bmHeight > 0) {
            // The frame takes one pixel on each side, which leaves 62 of the 64 for the picture.
            const int inner = kPictureSide - 2;
            int w = inner, h = inner;
            // The longer side fills the square and the other follows: 200 by 100 gives 62 by 31,
            // set 15 pixels down. The minimum of 1 keeps a very flat picture from shrinking to
            // nothing.
            if (bm.bmWidth >= bm.bmHeight) h = std::max(1, MulDiv(inner, bm.bmHeight, bm.bmWidth));
            else w = std::max(1, MulDiv(inner, bm.bmWidth, bm.bmHeight));
            HDC source = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(source, picture.bitmap);
            // HALFTONE averages the pixels when shrinking instead of dropping them. The old mode
            // is put back because the DC belongs to the list.
            const int mode = SetStretchBltMode(dc, HALFTONE);
            StretchBlt(dc, square.left + 1 + (inner - w) / 2, square.top + 1 + (inner - h) / 2, w, h, source, 0, 0,
                       bm.bmWidth, bm.bmHeight, SRCCOPY);
            SetStretchBltMode(dc, mode);
            // The bitmap must leave the memory DC before the DC is deleted; DeleteObject fails on
            // a bitmap that is still selected.
            SelectObject(source, old);
            DeleteDC(source);
        }
    }
    const std::u16string text = entry.folder ? u"[" + entry.name + u"]" : entry.name;
    // Starts right of the square for folders too, although they have none, so all names line up.
    RECT label = {square.right + 6, row.top, row.right - 2, row.bottom};
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &label,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    if (item.itemState & ODS_FOCUS) DrawFocusRect(dc, &row);
}

// The picture view takes the list's place with its selection, scroll position and focus.
void ShowPictures(FileDialog& d) {
    HWND plain = GetDlgItem(d.dialog, lst1), pictures = GetDlgItem(d.dialog, lst2);
    // Runs once per dialog: after the switch further commands change nothing, and the plain list
    // does not come back.
    if (d.showPictures || !plain || !pictures) return;
    // Both lists are filled from d.shown in the same order, so positions can be carried over one
    // to one.
    AddEntries(d, pictures);
    if (d.ofn->Flags & OFN_ALLOWMULTISELECT) {
        // A multiple-selection list takes its selection item by item with LB_SETSEL; LB_SETCURSEL
        // works only on a single-selection one. There the -1 for "nothing selected" is passed on
        // and clears the selection.
        const LRESULT n = SendMessageW(plain, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i)
            SendMessageW(pictures, LB_SETSEL, SendMessageW(plain, LB_GETSEL, WPARAM(i), 0) > 0, i);
    } else {
        SendMessageW(pictures, LB_SETCURSEL, WPARAM(SendMessageW(plain, LB_GETCURSEL, 0, 0)), 0);
    }
    SendMessageW(pictures, LB_SETTOPINDEX, WPARAM(SendMessageW(plain, LB_GETTOPINDEX, 0, 0)), 0);
    // Asked before the plain list is hidden, so that a user working in the list by keyboard can go
    // on in the new view.
    const bool focused = GetFocus() == plain;
    // From here on FileList gives the picture list to selection, filling and double-click alike.
    d.showPictures = true;
    ShowWindow(pictures, SW_SHOW);
    ShowWindow(plain, SW_HIDE);
    if (focused) SetFocus(pictures);
}

// The list box's own procedure under the picture view's.
std::atomic<WNDPROC> g_listBoxProc{nullptr};

LRESULT CALLBACK PictureListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && LOWORD(wParam) == FCIDM_SHVIEW_THUMBNAIL) {
        // The dialog is the parent; its kShowPictures branch does the work. The command is used up
        // here and does not reach the list box's procedure.
        SendMessageW(GetParent(list), kShowPictures, 0, 0);
        return 0;
    }
    return CallWindowProcW(g_listBoxProc.load(), list, message, wParam, lParam);
}

void PreparePictureView(HWND dialog) {
    HWND pictures = GetDlgItem(dialog, lst2);
    if (!pictures) return;
    // Stored before the replacement, because PictureListProc needs it from its first message. This
    // must run once per window: a second call would store PictureListProc as its own successor and
    // make it call itself without end.
    g_listBoxProc.store(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(pictures, GWLP_WNDPROC)));
    SetWindowLongPtrW(pictures, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PictureListProc));
    // The list is of the fixed owner-draw kind, so one height holds for all rows.
    SendMessageW(pictures, LB_SETITEMHEIGHT, 0, kPictureRow);
}

INT_PTR CALLBACK FileDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // At WM_INITDIALOG the state still comes in lParam; afterwards it is read from the window.
    FileDialog* d = message == WM_INITDIALOG ? reinterpret_cast<FileDialog*>(lParam) : StateOf(dialog);
    if (!d) return FALSE;
    // A dialog procedure cannot return a message's value directly: it goes into DWLP_MSGRESULT,
    // and TRUE says that it is valid.
    auto reply = [&](LRESULT value) {
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, value);
        return TRUE;
    };
    switch (message) {
    case WM_INITDIALOG: {
        SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(d));
        d->dialog = dialog;
        HWND types = GetDlgItem(dialog, cmb1);
        for (const auto& f : d->filters)
            SendMessageW(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.label.c_str()));
        // The combo box counts from 0, filterIndex from 1.
        SendMessageW(types, CB_SETCURSEL, d->filterIndex - 1, 0);
        SetDlgItemTextW(dialog, edt1, d->initialName.c_str());
        PreparePictureView(dialog);
        // Filled before the hook exists, so a hook sees none of this and gets its first folder
        // notice below, after CDN_INITDONE.
        FillList(*d);
        if (!MakeHook(*d)) {
            // -1 with d.error already set by MakeHook, so RunFileDialog reports that code and not
            // the general one.
            EndDialog(dialog, -1);
            return TRUE;
        }
        // Comes after MakeHook, which settles the height of the hook's strip.
        Layout(*d);
        Notify(*d, CDN_INITDONE);
        Notify(*d, CDN_FOLDERCHANGE);
        // Posted, not sent, so that the message loop is running and the setup complete before the
        // answer can end the dialog.
        if (d->answer.type == Answer::Path || d->answer.type == Answer::Cancel) PostMessageW(dialog, kApplyScript, 0, 0);
        SetFocus(GetDlgItem(dialog, edt1));
        // FALSE because the focus was set by hand; TRUE would let the dialog manager move it to
        // the first control.
        return FALSE;
    }
    case kApplyScript:
        if (d->answer.type == Answer::Path) {
            // The path goes through the box and Confirm like a typed name, so the same checks and
            // the same hook apply to it.
            SetDlgItemTextW(dialog, edt1, d->answer.path.c_str());
            // An answer the dialog does not take (a folder, a refused name) cancels it.
            if (!Confirm(*d)) EndDialog(dialog, IDCANCEL);
        } else {
            EndDialog(dialog, IDCANCEL);
        }
        return TRUE;
    case WM_SIZE:
        Layout(*d);
        return TRUE;
    case kShowPictures:
        ShowPictures(*d);
        return TRUE;
    case WM_DRAWITEM:
        // For this message wParam is the id of the control that wants drawing.
        if (wParam != lst2 || !lParam) return FALSE;
        DrawPictureRow(*d, *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    case WM_COMMAND: {
        WORD id = LOWORD(wParam), code = HIWORD(wParam);
        if (id == IDOK && code == BN_CLICKED) {
            Confirm(*d);
        } else if (id == IDCANCEL && code == BN_CLICKED) {
            EndDialog(dialog, IDCANCEL);
        } else if (id >= kPlaceFirst && size_t(id - kPlaceFirst) < d->places.size() && code == BN_CLICKED) {
            // Control ids run on from kPlaceFirst in the order of d.places, so the difference is
            // the index; the test above keeps it in range.
            EnterFolder(*d, d->places[size_t(id - kPlaceFirst)]);
        } else if (id == psh_up && code == BN_CLICKED) {
            std::u16string up = Parent(d->folder);
            if (!up.empty()) EnterFolder(*d, up);
        } else if ((id == lst1 || id == lst2) && code == LBN_SELCHANGE) {
            std::vector<std::u16string> files = SelectedFiles(*d);
            // With only folders selected there are no files, and the box keeps its text. The hook
            // is told of the change all the same.
            if (files.size() == 1) {
                SetDlgItemTextW(dialog, edt1, files[0].c_str());
            } else if (files.size() > 1) {
                std::u16string text;
                // Writes the form that NamesOf splits again: a.txt and b.txt become "a.txt"
                // "b.txt", each in quotes with a blank between.
                for (const auto& f : files) text += (text.empty() ? u"\"" : u" \"") + f + u"\"";
                SetDlgItemTextW(dialog, edt1, text.c_str());
            }
            Notify(*d, CDN_SELCHANGE);
        } else if ((id == lst1 || id == lst2) && code == LBN_DBLCLK) {
            const FolderEntry* sel = Selected(*d);
            if (sel && sel->folder) {
                // Join makes a new string before EnterFolder clears d.shown, in which sel lies.
                EnterFolder(*d, Join(d->folder, sel->name));
            } else if (sel) {
                SetDlgItemTextW(dialog, edt1, sel->name.c_str());
                Confirm(*d);
            }
        } else if (id == cmb1 && (code == CBN_SELCHANGE || code == CBN_SELENDOK)) {
            LRESULT sel = SendMessageW(GetDlgItem(dialog, cmb1), CB_GETCURSEL, 0, 0);
            // Choosing a type can bring both notifications; the comparison lets only the first of
            // them refill the list.
            if (sel >= 0 && static_cast<DWORD>(sel) + 1 != d->filterIndex) {
                d->filterIndex = static_cast<DWORD>(sel) + 1;
                // Written at once, not just on OK, so the hook finds the new index in the
                // structure when CDN_TYPECHANGE arrives.
                d->ofn->nFilterIndex = d->filterIndex;
                d->wildcard.clear();
                FillList(*d);
                Notify(*d, CDN_TYPECHANGE);
            }
        }
        return TRUE;
    }
    case WM_CLOSE:
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    case CDM_GETSPEC:
        // The text as typed, with quotes and without a folder.
        return reply(CopyForHook(WindowText(GetDlgItem(dialog, edt1)), wParam, lParam));
    case CDM_GETFILEPATH: {
        std::vector<std::u16string> names = NamesOf(*d, WindowText(GetDlgItem(dialog, edt1)));
        // Only the first of several names is used, and an empty box gives the folder alone. The
        // default extension is not added here.
        std::u16string path = names.empty() ? d->folder
                              : IsAbsolute(names[0]) ? names[0]
                                                     : Join(d->folder, names[0]);
        return reply(CopyForHook(path, wParam, lParam));
    }
    case CDM_GETFOLDERPATH:
        return reply(CopyForHook(d->folder, wParam, lParam));
    case CDM_SETCONTROLTEXT: {
        HWND item = GetDlgItem(dialog, static_cast<int>(wParam));
        if (!item) return reply(-1);
        SetWindowTextW(item, reinterpret_cast<LPCWSTR>(lParam));
        return reply(1);
    }
    case CDM_HIDECONTROL: {
        HWND item = GetDlgItem(dialog, static_cast<int>(wParam));
        if (!item) return reply(-1);
        ShowWindow(item, SW_HIDE);
        return reply(1);
    }
    case CDM_SETDEFEXT:
        // The text is copied into the dialog's own string, so the hook's buffer need not last. A
        // null pointer turns the default extension off.
        d->defaultExtension = lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"";
        return reply(1);
    }
    return FALSE;
}

BOOL RunFileDialog(LPOPENFILENAMEW ofn, bool save) {
    t_lastError = 0;
    // Two layouts are accepted, the full one and the shorter one of the older version. This test
    // comes first because the other fields can be trusted to exist only when the size is known.
    if (!ofn || (ofn->lStructSize != sizeof(OPENFILENAMEW) && ofn->lStructSize != OPENFILENAME_SIZE_VERSION_400W)) {
        t_lastError = CDERR_STRUCTSIZE;
        return FALSE;
    }
    // The buffer is needed twice: for the name it brings and for the result it takes away.
    if (!ofn->lpstrFile || ofn->nMaxFile == 0) {
        t_lastError = CDERR_INITIALIZATION;
        return FALSE;
    }
    if ((ofn->Flags & OFN_ENABLEHOOK) && !ofn->lpfnHook) {
        t_lastError = CDERR_NOHOOK;
        return FALSE;
    }
    if ((ofn->Flags & OFN_ENABLETEMPLATE) && !ofn->lpTemplateName) {
        t_lastError = CDERR_NOTEMPLATE;
        return FALSE;
    }
    FileDialog d;
    d.ofn = ofn;
    d.save = save;
    d.filters = ParseFilters(ofn->lpstrFilter);
    d.filterIndex = ofn->nFilterIndex;
    // An index out of range falls back to the first type. Without any filters it is 1 too, and
    // Matches then lets each name through.
    if (d.filterIndex < 1 || d.filterIndex > d.filters.size()) d.filterIndex = 1;
    if (ofn->lpstrDefExt) d.defaultExtension = ofn->lpstrDefExt;

    // The name the caller gave may carry a folder; the folder then wins over the initial one.
    size_t givenLength = 0;
    while (givenLength < ofn->nMaxFile && ofn->lpstrFile[givenLength]) ++givenLength;
    // The length was counted up to the NUL but no further than nMaxFile, so text without a NUL is
    // not read past the buffer.
    std::u16string given(ofn->lpstrFile, givenLength);
    std::u16string folder;
    if (!given.empty() && given.find_first_of(u"\\/") != std::u16string::npos) {
        std::u16string full = FullPath(given);
        if (!full.empty() && IsFolder(full)) {
            folder = full;
        } else if (!full.empty() && IsFolder(Parent(full))) {
            // "/home/u/a.txt" with an existing "/home/u" opens that folder with "a.txt" in the
            // box.
            folder = Parent(full);
            given = NamePart(full);
        } else {
            // Neither the path nor its parent is a folder, so only the name is kept and the folder
            // comes from the choices below.
            given = NamePart(given);
        }
    }
    if (folder.empty() && ofn->lpstrInitialDir && *ofn->lpstrInitialDir) {
        std::u16string initial = FullPath(ofn->lpstrInitialDir);
        if (!initial.empty() && IsFolder(initial)) folder = initial;
    }
    // Last choice after the name's folder and the initial one, so d.folder always gets a value
    // from one of the three.
    if (folder.empty()) folder = CurrentFolder();
    d.folder = folder;
    // A pattern given as the name is not put into the box.
    d.initialName = HasWildcard(given) ? std::u16string() : given;

    d.answer = TakeAnswer(save ? CommonDialogKind::Save : CommonDialogKind::Open);
    CommonDialogRecord record{save ? CommonDialogKind::Save : CommonDialogKind::Open, Caption(d), folder, FALSE, u""};
    // Ends before any window is made. t_lastError is still 0, so the caller sees an ordinary
    // cancel.
    if (d.answer.type == Answer::Unanswered && HeadlessDisplay()) {
        TellEnded(record);  // nobody to answer: cancelled
        return FALSE;
    }

    // The full structure (not the older, shorter one) asks for the places bar.
    if (ofn->lStructSize == sizeof(OPENFILENAMEW) && !(ofn->FlagsEx & OFN_EX_NOPLACESBAR))
        d.places = ShellDesktopPlacePaths();
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_3DLOOK | WS_CLIPCHILDREN;
    if (ofn->Flags & OFN_ENABLESIZING) style |= WS_THICKFRAME;
    // Sizes are in dialog units; the extra 60 make room for the places bar. The 10 by 10 boxes of
    // the items below are placeholders, as Layout gives each control its place.
    TemplateBuilder t(style, d.places.empty() ? 280 : 340, 190, Caption(d));
    const DWORD child = WS_CHILD | WS_VISIBLE;
    for (size_t i = 0; i < d.places.size(); ++i)
        t.Item(0x80, WORD(kPlaceFirst + int(i)), child | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 10, 10,
               PlaceText(d.places[i]).c_str());
    t.Item(0x82, stc4, child | SS_LEFT, 0, 0, 10, 10, u"Look &in:");
    t.Item(0x82, stc1, child | SS_LEFTNOWORDWRAP | SS_SUNKEN | SS_PATHELLIPSIS | SS_CENTERIMAGE, 0, 0, 10, 10, u"");
    t.Item(0x80, psh_up, child | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 10, 10, u"&Up");
    t.Item(0x83, lst1,
           child | WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT |
               (ofn->Flags & OFN_ALLOWMULTISELECT ? LBS_EXTENDEDSEL : 0),
           0, 0, 10, 10, u"");
    // Created without WS_VISIBLE, as it shows only after ShowPictures. LBS_HASSTRINGS makes this
    // owner-drawn list keep the texts itself; without it the string pointer would become the item
    // data, where the entry index belongs.
    t.Item(0x83, lst2,
           WS_CHILD | WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | LBS_OWNERDRAWFIXED |
               LBS_HASSTRINGS | (ofn->Flags & OFN_ALLOWMULTISELECT ? LBS_EXTENDEDSEL : 0),
           0, 0, 10, 10, u"");
    // A label's Alt key moves to the next control that can take the focus, so each label must stay
    // directly before its box.
    t.Item(0x82, stc3, child | SS_LEFT, 0, 0, 10, 10, u"File &name:");
    t.Item(0x81, edt1, child | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 0, 10, 10, u"");
    t.Item(0x80, IDOK, child | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 0, 10, 10, save ? u"&Save" : u"&Open");
    t.Item(0x82, stc2, child | SS_LEFT, 0, 0, 10, 10, save ? u"Save as &type:" : u"Files of &type:");
    // The 60 matters, unlike the other sizes: it includes the drop-down list, and Layout leaves
    // the height to the control.
    t.Item(0x85, cmb1, child | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 0, 10, 60, u"");
    t.Item(0x80, IDCANCEL, child | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 10, 10, u"Cancel");

    // Taken before the dialog runs, so it can be put back afterwards for OFN_NOCHANGEDIR.
    std::u16string startFolder = CurrentFolder();
    INT_PTR r = DialogBoxIndirectParamSizedW(ofn->hInstance, t.Data(), t.Size(), ofn->hwndOwner, FileDialogProc,
                                             reinterpret_cast<LPARAM>(&d));
    ReleasePictures(d);
    // A general code only where no closer one was set, for example when the window itself could
    // not be made.
    if (r == -1 && !d.error) d.error = CDERR_DIALOGFAILURE;
    t_lastError = d.error;
    record.confirmed = d.confirmed ? TRUE : FALSE;
    record.result = d.firstResult;
    // Told after cancel and failure as well as after a choice, and before the current directory
    // changes.
    TellEnded(record);
    if (!d.confirmed) return FALSE;
    // Reached only for a confirmed choice. The process then moves to the chosen file's folder, or
    // back to where it started when the caller asked for no change.
    if (!(ofn->Flags & OFN_NOCHANGEDIR)) SetCurrentDirectoryW(d.folder.c_str());
    else SetCurrentDirectoryW(startFolder.c_str());
    return TRUE;
}

}  // namespace

BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn) { return RunFileDialog(ofn, false); }
BOOL GetSaveFileNameW(LPOPENFILENAMEW ofn) { return RunFileDialog(ofn, true); }
DWORD CommDlgExtendedError() { return t_lastError; }

// The thread's code is private to this unit, so other code that needs CommDlgExtendedError to
// report a failure sets it through here. The next open or save call clears it.
void talvo::user::commdlg::SetExtendedError(DWORD code) { t_lastError = code; }
