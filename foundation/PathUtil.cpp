/*
 * Splits, joins and rewrites path strings, creates and searches folders, and runs shell path
 * functions and the folder browser for callers that hold a CString. The splitting functions rest
 * on LastSep and ExtensionDot, which look at the text alone and never touch the disk. The StrPath
 * wrappers go through OnBuffer, which copies the text out, lets the shell function change the copy
 * and assigns it back. BrowseForFolder opens a dialog that calls BrowseFolderCallback: at
 * initialisation it measures the status control, and later selection changes use that rectangle to
 * shorten the path shown, so the two share file-wide variables.
 */
#include "foundation/PathUtil.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "foundation/ResString.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/CommDlg.h"
#include "platform/user/Controls.h"
#include "platform/user/MessageBox.h"
#include "platform/win/File.h"
#include "platform/win/Module.h"
#include "platform/win/Path.h"
#include "platform/win/Text.h"

namespace {

bool IsSep(WCHAR c) { return c == u'\\' || c == u'/'; }

// Scans from the end, so the first hit is the last separator. A length of 0 runs no pass and gives
// -1.
int LastSep(const WCHAR* s, int length) {
    for (int i = length - 1; i >= 0; --i)
        if (IsSep(s[i])) return i;
    return -1;
}

int LastSep(const CString& s) { return LastSep(static_cast<LPCWSTR>(s), s.GetLength()); }

// The dot that starts the extension: the last '.' after the last separator, or -1.
int ExtensionDot(const CString& s) {
    // The scan stops at the last separator, so a dot in a folder name is not taken for an
    // extension: in "a.b\c" the separator is at 3, only index 4 is tested, and the result is -1.
    int sep = LastSep(s);
    for (int i = s.GetLength() - 1; i > sep; --i)
        if (s[i] == u'.') return i;
    return -1;
}

// The length test comes first so that s[1] is read only when it exists. What stands before the
// colon is not checked.
bool HasDrive(const CString& s) { return s.GetLength() >= 2 && s[1] == u':'; }

}  // namespace

// The module's full path is read into the caller's buffer and edited there, so no second buffer is
// needed. With a name, "C:\app\x.dll" and "a.ini" give "C:\app\a.ini"; with null, "C:\app".
BOOL GetModuleDirFile(HMODULE module, WCHAR* buffer, int capacity, LPCWSTR name) {
    if (!buffer || capacity < 1) return FALSE;
    DWORD got = GetModuleFileNameW(module, buffer, static_cast<DWORD>(capacity));
    // GetModuleFileNameW returns the full capacity when it had to cut the path, so a count equal
    // to capacity is a failure too. The buffer is then emptied rather than left with a cut path.
    if (got == 0 || got >= static_cast<DWORD>(capacity)) {
        buffer[0] = 0;
        return FALSE;
    }
    int length = static_cast<int>(got);
    int sep = LastSep(buffer, length);
    if (name) {
        int nameLength = static_cast<int>(wcslen(name));
        // Counts the module's whole path, not just its folder, so passing this test leaves room
        // for folder, name and terminator. For a 12-character path and a 5-character name the
        // capacity must be at least 18.
        if (length + nameLength + 1 > capacity) return FALSE;
        // With no separator sep is -1, so the name starts at index 0 and replaces the whole text.
        int at = sep + 1;
        std::memcpy(buffer + at, name, static_cast<size_t>(nameLength) * sizeof(WCHAR));
        buffer[at + nameLength] = 0;
        return TRUE;
    }
    if (sep < 0) {
        buffer[0] = 0;
    } else if ((sep == 2 && buffer[1] == u':') || sep == 0) {
        buffer[sep + 1] = 0;  // a drive root, or the file-system root, keeps its separator
    } else {
        buffer[sep] = 0;
    }
    return TRUE;
}

// The path is put together in a string of its own and copied out last. That is why a failure
// leaves out untouched, and why folder or name may point into out.
BOOL BuildPath(WCHAR* out, int capacity, LPCWSTR folder, LPCWSTR name, LPCWSTR extension) {
    if (!out || capacity < 1) return FALSE;
    std::u16string path = folder ? folder : u"";
    // An empty or null folder gets a separator as well, so the name "a" alone gives "\a".
    if (path.empty() || !IsSep(path.back())) path += u'\\';
    if (name) path += name;
    if (extension && *extension) {
        // The dot is added only when the extension lacks one: "txt" and ".txt" give the same path.
        // A null or empty extension adds nothing.
        if (*extension != u'.') path += u'.';
        path += extension;
    }
    // The terminator counts: a capacity of 4 holds a path of at most 3 characters.
    if (path.size() + 1 > static_cast<size_t>(capacity)) return FALSE;
    std::memcpy(out, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
    return TRUE;
}

// Walks the full path from left to right and creates each folder on the way, since _wmkdir makes
// only the last component of what it is given. Folders made before a failure stay in place.
HRESULT CreateFolderPath(LPCWSTR path, UINT promptId) {
    CString question;
    // Without a prompt the question stays empty, and makeFolder takes an empty question as leave
    // to create without asking.
    if (promptId != 0xFFFFFFFFu) question = LoadResString(promptId);
    WCHAR full[MAX_PATH];
    // Makes a relative path absolute, so the walk below can tell the root from the folders. It
    // gives null when the result does not fit in MAX_PATH.
    if (!path || !_wfullpath(full, path, MAX_PATH)) return E_FAIL;
    bool asked = false;
    // Asks (once) before the first missing folder, then makes it unless it exists.
    auto makeFolder = [&](LPCWSTR folder) -> HRESULT {
        // Only a missing folder raises the question, so a path that exists in full never prompts.
        // After one yes, asked keeps the deeper folders from prompting again.
        if (!question.IsEmpty() && !asked && _waccess(folder, 0) != 0) {
            CString text;
            text.Format(question, folder);
            if (MessageBoxW(nullptr, text, LoadResString(0xE000), MB_YESNO | MB_ICONQUESTION) != IDYES) return E_ABORT;
            asked = true;
        }
        // A folder that exists already is the normal case for the upper levels, so EEXIST counts
        // as success.
        if (_wmkdir(folder) != 0 && errno != EEXIST) return E_FAIL;
        return S_OK;
    };
    // The walk starts behind the root, which cannot be created. For "C:\a\b" it starts at 3, makes
    // "C:\a" at the separator at index 4, and leaves "C:\a\b" to the call after the loop.
    int length = static_cast<int>(wcslen(full));
    int i = 0;
    if (length >= 2 && full[1] == u':') {
        i = 3;  // the drive root's separator ends no folder
    } else if (length >= 2 && IsSep(full[0]) && IsSep(full[1])) {
        i = 2;
    } else if (length >= 1 && IsSep(full[0])) {
        i = 1;  // the file-system root
    }
    for (; i < length; ++i) {
        if (!IsSep(full[i])) continue;
        WCHAR saved = full[i];
        // The path is cut at this separator for the call, then the character is put back so that
        // the next, longer folder is whole again. It is restored before the result is tested.
        full[i] = 0;
        HRESULT hr = makeFolder(full);
        full[i] = saved;
        if (hr != S_OK) return hr;
    }
    // A path that ends in a separator had its last folder made inside the loop, so only one
    // without it needs this call.
    if (length > 0 && !IsSep(full[length - 1])) return makeFolder(full);
    return S_OK;
}

// Gives the text behind the dot: "a.txt" gives "txt". A name that ends in a dot gives an empty
// string, the same as a name with no extension.
CString GetFileExtension(const CString& path) {
    int dot = ExtensionDot(path);
    return dot < 0 ? CString() : path.Mid(dot + 1);
}

CString GetFileExtensionWithDot(const CString& path) {
    int dot = ExtensionDot(path);
    return dot < 0 ? CString() : path.Mid(dot);
}

CString GetFileNamePart(const CString& path) {
    int sep = LastSep(path);
    // A path with a drive but no separator, such as "C:f.txt", still has its drive cut off and
    // gives "f.txt".
    if (sep < 0) return HasDrive(path) ? path.Mid(2) : path;
    if (sep == 1 && IsSep(path[0])) return CString();  // a server name is no file name
    return path.Mid(sep + 1);
}

// The counterpart of GetFileNamePart: "C:\dir\f.txt" gives "C:\dir", without the separator.
CString GetFolderPart(const CString& path) {
    int sep = LastSep(path);
    // "C:f.txt" gives "C:", and a bare file name gives an empty string.
    if (sep < 0) return HasDrive(path) ? path.Left(2) : CString();
    // For a file in the root, such as "/f", the separator is the folder and has to stay.
    if (sep == 0) return path.Left(1);
    // A bare server name such as "\\server" has no file part, so the whole text is the folder.
    if (sep == 1 && IsSep(path[0])) return path;
    return path.Left(sep);
}

// Unlike GetFolderPart it keeps the separator, so a file name can be appended directly.
// ReplaceFileName relies on that.
CString GetFolderWithBackslash(const CString& path) {
    int length = path.GetLength();
    // A path that ends in a separator is a folder already and comes back unchanged.
    if (length > 0 && IsSep(path[length - 1])) return path;
    int sep = LastSep(path);
    // No separator is added behind a drive: "C:f.txt" gives "C:", and appending a name keeps it
    // relative to that drive's current folder.
    if (sep < 0) return HasDrive(path) ? path.Left(2) : CString();
    if (sep == 1 && IsSep(path[0])) return path + u"\\";
    return path.Left(sep + 1);
}

// The folder goes first, then the last extension: "C:\d\a.b.txt" gives "a.b".
CString GetFileTitlePart(const CString& path) {
    CString name = GetFileNamePart(path);
    ReplaceExtension(&name, nullptr, nullptr);
    return name;
}

// Cuts the extension at the dot, hands it out with its dot, and appends the new one. "a.txt" with
// "wav" becomes "a.wav" and oldExtension receives ".txt"; a null newExtension only strips.
BOOL ReplaceExtension(CString* path, LPCWSTR newExtension, CString* oldExtension) {
    // Emptied before the checks, so the caller does not read a stale value after FALSE or when the
    // path had no extension.
    if (oldExtension) oldExtension->Empty();
    if (!path) return FALSE;
    int length = path->GetLength();
    if (length == 0) return FALSE;
    WCHAR last = (*path)[length - 1];
    // A path that ends in a colon or separator names a drive or folder, so there is no file name
    // to carry an extension.
    if (last == u':' || IsSep(last)) return FALSE;
    int dot = ExtensionDot(*path);
    if (dot >= 0) {
        if (oldExtension) *oldExtension = path->Mid(dot);
        *path = path->Left(dot);
    }
    if (!newExtension) return TRUE;
    if (*newExtension != u'.') *path += u".";
    *path += newExtension;
    return TRUE;
}

// "C:\d\a.txt" with "b.txt" gives "C:\d\b.txt". A null name leaves only the folder with its
// separator.
BOOL ReplaceFileName(CString* path, LPCWSTR name) {
    if (!path) return FALSE;
    *path = GetFolderWithBackslash(*path) + (name ? name : u"");
    return TRUE;
}

void EnsureTrailingBackslash(CString* path) {
    if (!path) return;
    int length = path->GetLength();
    // An empty path becomes a single backslash. A trailing '/' counts as a separator and is kept.
    if (length == 0 || !IsSep((*path)[length - 1])) *path += u"\\";
}

// Looks at one folder level only, and subfolders that match the pattern do not count as files.
BOOL FolderHasNoFiles(LPCWSTR folder, CString pattern) {
    DWORD attributes = folder ? GetFileAttributesW(folder) : INVALID_FILE_ATTRIBUTES;
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return FALSE;
    CString wanted = CString(folder) + u"\\" + pattern;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(wanted, &data);
    // The folder is known to exist at this point, so a failed search is taken as no match.
    if (find == INVALID_HANDLE_VALUE) return TRUE;
    BOOL empty = TRUE;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            empty = FALSE;
            break;
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return empty;
}

BOOL FolderTreeHasNoFiles(LPCWSTR folder, int depth, CString pattern, BOOL recurse) {
    DWORD attributes = folder ? GetFileAttributesW(folder) : INVALID_FILE_ATTRIBUTES;
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return FALSE;
    // A level beyond the limit is not searched and counts as having no files. With depth 1 the
    // folder itself is listed, and its children arrive here with 0.
    if (depth == 0) return TRUE;
    if (depth != 0x7FFFFFFF) --depth;
    // A pattern without a star is taken as the end of a name: ".wav" becomes "*.wav". The
    // recursion passes on the widened pattern, so it is not widened again.
    if (pattern.Find(u'*') < 0) pattern = CString(u"*") + pattern;

    WIN32_FIND_DATAW data;
    bool patternListing = true;
    HANDLE find = FindFirstFileW(CString(folder) + u"\\" + pattern, &data);
    if (find == INVALID_HANDLE_VALUE) {
        // If "*.*" found nothing there is nothing else to list. For another pattern the folder is
        // listed again in full to reach its subfolders.
        if (pattern.CompareNoCase(u"*.*") == 0) return TRUE;
        patternListing = false;
        find = FindFirstFileW(CString(folder) + u"\\*.*", &data);
        if (find == INVALID_HANDLE_VALUE) return TRUE;
    }
    BOOL empty = TRUE;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            if (patternListing) {
                empty = FALSE;
                break;
            }
            // In the full listing files are passed over, because the search just before found none
            // that match the pattern.
            continue;
        }
        // These entries stand for the folder itself and its parent; following them would make the
        // recursion go round in circles or climb out of the tree.
        if (wcscmp(data.cFileName, u".") == 0 || wcscmp(data.cFileName, u"..") == 0) continue;
        if (recurse) {
            CString child = CString(folder) + u"\\" + data.cFileName;
            if (!FolderTreeHasNoFiles(child, depth, pattern, recurse)) {
                empty = FALSE;
                break;
            }
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return empty;
}

// Replaces character by character, so the length and the loop index stay valid. Strict mode turns
// "a b.txt" into "a_b.txt".
void SanitizeFileName(CString* name, BOOL strict) {
    if (!name) return;
    for (int i = 0; i < name->GetLength(); ++i) {
        WCHAR c = (*name)[i];
        UINT type = PathGetCharTypeW(c);
        // GCT_INVALID is zero and cannot be tested as a bit, hence the separate comparison; the
        // other two are flags.
        bool bad = type == GCT_INVALID || (type & (GCT_WILD | GCT_SEPARATOR)) != 0;
        if (!bad && strict) {
            bool plain = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'-' ||
                         c == u'_' || c == u'.';
            bad = !plain;
        }
        if (bad) name->SetAt(i, u'_');
    }
}

namespace {

// Copies the string into a MAX_PATH buffer; false (and nothing done) when it does not fit.
bool Load(const CString& text, WCHAR* buffer) {
    int length = text.GetLength();
    // MAX_PATH includes the terminator, so the longest text that fits has MAX_PATH - 1 characters.
    if (length >= MAX_PATH) return false;
    std::memcpy(buffer, static_cast<LPCWSTR>(text), static_cast<size_t>(length) * sizeof(WCHAR));
    buffer[length] = 0;
    return true;
}

// Runs the shell function on a MAX_PATH copy of text and assigns the buffer back; a text that
// does not fit is left alone and gives `skipped`.
template <class F>
BOOL OnBuffer(CString& text, BOOL skipped, F call) {
    WCHAR buffer[MAX_PATH];
    if (!Load(text, buffer)) return skipped;
    BOOL result = call(buffer);
    // The buffer is assigned back whatever the call answered, so text may change even when the
    // result is FALSE.
    text = buffer;
    return result;
}

// For shell functions whose answer is not passed on. It wraps the call to return TRUE and drops
// the result, so the caller cannot tell that a long text was skipped.
template <class F>
void OnBuffer(CString& text, F call) {
    OnBuffer(text, FALSE, [&](WCHAR* buffer) {
        call(buffer);
        return TRUE;
    });
}

}  // namespace

void StrPathAddBackslash(CString& path) { OnBuffer(path, [](WCHAR* b) { PathAddBackslashW(b); }); }

void StrPathAddExtension(CString& path, LPCWSTR extension) {
    OnBuffer(path, [&](WCHAR* b) { PathAddExtensionW(b, extension); });
}

// The fixed buffer size matters here: PathAppendW is not told a length and relies on room for
// MAX_PATH characters.
BOOL StrPathAppend(CString& path, LPCWSTR more) {
    return OnBuffer(path, FALSE, [&](WCHAR* b) { return PathAppendW(b, more); });
}

void StrPathBuildRoot(CString& path, int drive) { OnBuffer(path, [&](WCHAR* b) { PathBuildRootW(b, drive); }); }

// The result comes from source, yet the old text of path must still fit, or the call is skipped.
// As path is assigned only after the call, source may point into path itself.
BOOL StrPathCanonicalize(CString& path, LPCWSTR source) {
    return OnBuffer(path, FALSE, [&](WCHAR* b) { return PathCanonicalizeW(b, source); });
}

void StrPathCombine(CString& path, LPCWSTR folder, LPCWSTR file) {
    OnBuffer(path, [&](WCHAR* b) { PathCombineW(b, folder, file); });
}

void StrPathCompactPathEx(CString& path, LPCWSTR source, UINT maxChars, DWORD flags) {
    // The result lands in a MAX_PATH buffer: a larger count would write past it.
    OnBuffer(path, [&](WCHAR* b) { PathCompactPathExW(b, source, maxChars > MAX_PATH ? MAX_PATH : maxChars, flags); });
}

// The old text of prefix is only overwritten, but it too has to fit the buffer for the call to
// run.
void StrPathCommonPrefix(CString& prefix, LPCWSTR path1, LPCWSTR path2) {
    OnBuffer(prefix, [&](WCHAR* b) { PathCommonPrefixW(path1, path2, b); });
}

void StrPathMakePretty(CString& path) { OnBuffer(path, [](WCHAR* b) { PathMakePrettyW(b); }); }
void StrPathQuoteSpaces(CString& path) { OnBuffer(path, [](WCHAR* b) { PathQuoteSpacesW(b); }); }

void StrPathRelativePathTo(CString& path, LPCWSTR from, DWORD fromAttributes, LPCWSTR to, DWORD toAttributes) {
    OnBuffer(path, [&](WCHAR* b) { PathRelativePathToW(b, from, fromAttributes, to, toAttributes); });
}

void StrPathRemoveBackslash(CString& path) { OnBuffer(path, [](WCHAR* b) { PathRemoveBackslashW(b); }); }
void StrPathRemoveBlanks(CString& path) { OnBuffer(path, [](WCHAR* b) { PathRemoveBlanksW(b); }); }
void StrPathRemoveExtension(CString& path) { OnBuffer(path, [](WCHAR* b) { PathRemoveExtensionW(b); }); }

BOOL StrPathRemoveFileSpec(CString& path) {
    return OnBuffer(path, FALSE, [](WCHAR* b) { return PathRemoveFileSpecW(b); });
}

void StrPathRenameExtension(CString& path, LPCWSTR extension) {
    OnBuffer(path, [&](WCHAR* b) { PathRenameExtensionW(b, extension); });
}

void StrPathSearchAndQualify(CString& path, LPCWSTR source) {
    OnBuffer(path, [&](WCHAR* b) { PathSearchAndQualifyW(source, b, MAX_PATH); });
}

void StrPathStripPath(CString& path) { OnBuffer(path, [](WCHAR* b) { PathStripPathW(b); }); }

void StrUrlUnescape(CString& url, DWORD flags) {
    // With URL_UNESCAPE_INPLACE the result replaces the input in the buffer, so no output buffer
    // or size is given. Unescaping turns "%20" into one character and does not lengthen the text.
    OnBuffer(url, [&](WCHAR* b) { UrlUnescapeW(b, nullptr, nullptr, flags | URL_UNESCAPE_INPLACE); });
}

void StrPathStripToRoot(CString& path) { OnBuffer(path, [](WCHAR* b) { PathStripToRootW(b); }); }
void StrPathUnquoteSpaces(CString& path) { OnBuffer(path, [](WCHAR* b) { PathUnquoteSpacesW(b); }); }

// ---- Fitting a path into a pixel width ----

namespace {

// The text's width in dc, or -1 when it cannot be measured.
LONG TextWidth(HDC dc, const std::u16string& text) {
    // The -1 keeps a failed measurement apart from an empty text of width 0; CompactPathToWidth
    // stops on it without changing the path.
    SIZE size{};
    if (!GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size)) return -1;
    return size.cx;
}

// Browse-dialog state: the status control's client rectangle and whether a dialog had none.
RECT g_statusRect = {0, 0, 0, 0};
// Picks where the callback shows the selected folder: in the status control while FALSE, in the
// dialog's title text when TRUE.
BOOL g_noStatusControl = FALSE;

}  // namespace

// First drops folders in front of the file name, one more each round, and takes the first
// candidate that fits. "C:\a\b\f.txt" is tried as "C:\a\...\f.txt", then "C:\...\f.txt", then
// "...\f.txt". Only when the last of these is too wide does it cut the end of the original text.
void CompactPathToWidth(HDC dc, WCHAR* path, INT maxWidth) {
    if (!path) return;
    const std::u16string original = path;
    LONG w = TextWidth(dc, original);
    if (w < 0 || w <= maxWidth) return;
    auto put = [&](const std::u16string& s) { std::memcpy(path, s.c_str(), (s.size() + 1) * sizeof(WCHAR)); };
    const int last = LastSep(original.c_str(), static_cast<int>(original.size()));
    if (last < 0) return;
    // The tail keeps its leading separator, so it can follow the dots directly.
    const std::u16string tail = original.substr(static_cast<size_t>(last));
    for (int k = 1;; ++k) {
        int at = last;
        // Steps back over k separators before the last one. If the text runs out first, at ends at
        // -1, which marks the final candidate.
        for (int found = 0; found < k && at >= 0;) {
            --at;
            if (at < 0) break;
            if (IsSep(original[static_cast<size_t>(at)])) ++found;
        }
        std::u16string candidate;
        bool start = at < 0;
        if (!start) {
            candidate = original.substr(0, static_cast<size_t>(at) + 1) + u"..." + tail;
        } else {
            // A path that starts with a separator keeps it, so "\a\f.txt" still looks rooted as
            // "\...\f.txt".
            candidate = (IsSep(original[0]) && last > 0 ? original.substr(0, 1) : std::u16string()) + u"..." + tail;
        }
        LONG cw = TextWidth(dc, candidate);
        if (cw < 0) return;
        if (cw <= maxWidth) {
            put(candidate);
            return;
        }
        if (start) break;
    }
    // Last resort: the end of the text goes, one character more each round.
    std::u16string text = original;
    for (;;) {
        // Below 20 characters the text is given up for the dots alone. This also ends the loop
        // when nothing fits.
        if (text.size() < 4 || text.size() - 4 < 16) {
            put(u"...");
            return;
        }
        // Each round is one character shorter: 30 characters become 26 plus the dots, 29 in all.
        // The next cut of 4 takes off those dots and one more character.
        text = text.substr(0, text.size() - 4) + u"...";
        LONG cw = TextWidth(dc, text);
        if (cw < 0) return;
        if (cw <= maxWidth) {
            put(text);
            return;
        }
    }
}

BOOL BrowseForFolder(HWND owner, LPCWSTR title, CString* path, LPCWSTR initialFolder, BOOL newStyle) {
    if (!path) return FALSE;
    WCHAR displayName[MAX_PATH] = {};
    if (path->GetLength() < MAX_PATH) {
        // The terminator is copied along, hence the + 1. A longer path leaves the buffer as the
        // empty string it was initialised to.
        std::memcpy(displayName, static_cast<LPCWSTR>(*path), (static_cast<size_t>(path->GetLength()) + 1) * sizeof(WCHAR));
    }
    BROWSEINFOW info = {};
    info.hwndOwner = owner;
    info.pszDisplayName = displayName;
    info.lpszTitle = title;
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT | (newStyle ? BIF_NEWDIALOGSTYLE : 0);
    info.lpfn = BrowseFolderCallback;
    // The dialog hands this value to the callback as its data argument, where it becomes the first
    // selection. The string must live until the dialog closes.
    info.lParam = reinterpret_cast<LPARAM>(initialFolder);
    PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&info);
    if (!list) return FALSE;
    // The result goes into a buffer of its own, so *path keeps its value when the item has no
    // file-system path.
    WCHAR chosen[MAX_PATH];
    BOOL ok = SHGetPathFromIDListW(list, chosen);
    if (ok) *path = chosen;
    // The item list belongs to the caller and came from the shell's allocator, so it has to be
    // freed through that one and not with delete.
    IMalloc* malloc = nullptr;
    if (SUCCEEDED(SHGetMalloc(&malloc)) && malloc) {
        malloc->Free(list);
        malloc->Release();
    }
    return ok;
}

namespace {

// PathCompactPathW in the control's own font to the width of rc.
std::u16string CompactForControl(HWND control, const WCHAR* path, const RECT& rc) {
    WCHAR buffer[MAX_PATH];
    size_t length = wcslen(path);
    // PathCompactPathW needs a buffer of MAX_PATH characters; a longer path is cut to fit before
    // it is shortened.
    if (length >= MAX_PATH) length = MAX_PATH - 1;
    std::memcpy(buffer, path, length * sizeof(WCHAR));
    buffer[length] = 0;
    // With no width to fit, as with a rectangle that was never filled, the path comes back without
    // being shortened.
    if (rc.right - rc.left <= 0) return buffer;
    HDC dc = GetDC(control);
    if (!dc) return buffer;
    // A fresh device context carries the default font, so the control's own is selected for the
    // widths to match what is drawn. The old font goes back in before the context is released.
    HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0));
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    PathCompactPathW(dc, buffer, static_cast<UINT>(rc.right - rc.left));
    if (old) SelectObject(dc, old);
    ReleaseDC(control, dc);
    return buffer;
}

}  // namespace

int CALLBACK BrowseFolderCallback(HWND dialog, UINT message, LPARAM lParam, LPARAM data) {
    if (message == BFFM_INITIALIZED) {
        if (!data) return 0;
        HWND status = GetDlgItem(dialog, IDC_BROWSE_STATUS);
        if (status) {
            GetClientRect(status, &g_statusRect);
        } else {
            g_noStatusControl = TRUE;
        }
        // TRUE tells the dialog that data is a path string and not an item list.
        SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, data);
    } else if (message == BFFM_SELCHANGED && lParam) {
        WCHAR path[MAX_PATH];
        if (!SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam), path)) return 0;
        if (g_noStatusControl) {
            HWND title = GetDlgItem(dialog, IDC_BROWSE_TITLE);
            if (!title) return 0;
            RECT rc;
            GetClientRect(title, &rc);
            std::u16string compact = CompactForControl(title, path, rc);
            int length = GetWindowTextLengthW(title);
            // One extra character leaves room for the terminator GetWindowTextW writes; the string
            // is then resized to what was really copied.
            std::u16string text(static_cast<size_t>(length > 0 ? length : 0) + 1, u'\0');
            int got = GetWindowTextW(title, text.data(), length + 1);
            text.resize(got > 0 ? static_cast<size_t>(got) : 0);
            // Only the first line of the title is kept. Without this cut each selection change
            // would add another path below the last one.
            size_t lineBreak = text.find_first_of(u"\r\n");
            if (lineBreak != std::u16string::npos) text.resize(lineBreak);
            text += u"\r\n\r\n" + compact;
            SetWindowTextW(title, text.c_str());
        } else {
            std::u16string compact =
                CompactForControl(GetDlgItem(dialog, IDC_BROWSE_STATUS) ? GetDlgItem(dialog, IDC_BROWSE_STATUS) : dialog,
                                  path, g_statusRect);
            SendMessageW(dialog, BFFM_SETSTATUSTEXTW, 0, reinterpret_cast<LPARAM>(compact.c_str()));
        }
    }
    return 0;
}
