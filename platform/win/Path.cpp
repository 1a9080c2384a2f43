/*
 * Edits, joins, compares and classifies paths as text, mostly in place in caller buffers that must
 * hold MAX_PATH characters; a few functions also ask the file system or the PATH variable. Joining
 * and appending build their text in separate strings, run it through one common folding step and
 * store it only after its length is checked. Lengths are compared with >= MAX_PATH because the
 * terminating zero needs a place too. Apart from the last error, nothing is kept between calls.
 */
#include "platform/win/Path.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win/Errors.h"
#include "platform/win/File.h"
#include "platform/win/NativePath.h"
#include "platform/win/Text.h"

namespace {

using String = std::u16string;
using String_view = std::u16string_view;

bool IsSep(WCHAR c) { return talvo::win::IsPathSeparator(c); }
bool IsLetter(WCHAR c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
// An empty string fails at its first character, so p[1] is never read past the terminating zero.
bool HasDrive(const WCHAR* p) { return p && IsLetter(p[0]) && p[1] == u':'; }
bool IsUnc(const WCHAR* p) { return p && IsSep(p[0]) && IsSep(p[1]); }

size_t Length(const WCHAR* p) {
    size_t n = 0;
    if (p)
        while (p[n]) ++n;
    return n;
}

// The separator a function adds to `s` (see the header).
WCHAR SepFor(const WCHAR* s, const WCHAR* other = nullptr) {
    // The first string that contains a separator decides, by its last one: for "C:" and "a/b" that
    // is '/'. Only when neither has one does a drive letter call for '\'.
    for (const WCHAR* t : {s, other}) {
        if (!t) continue;
        WCHAR found = 0;
        for (const WCHAR* q = t; *q; ++q)
            if (IsSep(*q)) found = *q;
        if (found) return found;
    }
    return HasDrive(s) || HasDrive(other) ? u'\\' : u'/';
}

// dest must have room for MAX_PATH characters; it is left untouched when the text does not fit.
bool Store(WCHAR* dest, const String& s) {
    if (s.size() >= MAX_PATH) return false;
    std::copy(s.begin(), s.end(), dest);
    dest[s.size()] = 0;
    return true;
}

// End of the "\\server\share" part of a UNC path (the index of the separator after the share,
// or the length).
size_t UncRootEnd(const String& s) {
    // Starts behind the two leading separators, which the caller has to have checked.
    size_t i = 2;
    while (i < s.size() && !IsSep(s[i])) ++i;  // server
    if (i < s.size()) {
        ++i;
        while (i < s.size() && !IsSep(s[i])) ++i;  // share
    }
    return i;
}

// "C:\a\.\b\..\c" keeps its root "C:\" and folds to "C:\a\c". The separators stay as written and
// runs of them are kept. False means the result is too long for a MAX_PATH buffer, though *out is
// filled all the same.
bool Canonicalize(const String& src, String* out) {
    if (src.empty()) {
        *out = u"\\";
        return true;
    }
    talvo::win::PathRoot split = talvo::win::SplitPathRoot(src);
    String root = src.substr(0, split.length);
    // A drive alone becomes its root, "C:" giving "C:\", while "C:a" stays relative to the drive.
    if (split.kind == talvo::win::PathRoot::kDriveRelative && src.size() == split.length) root += u'\\';
    String result = root;
    for (const talvo::win::PathPart& p : talvo::win::FoldPathPartsKeepingEmpty(String_view(src).substr(split.length))) {
        result += p.name;
        if (p.sepAfter) result += p.sepAfter;
    }
    // A relative path can fold to nothing, as "a\.." does; it becomes a single separator of the
    // kind the source uses.
    if (result.empty()) result = String(1, SepFor(src.c_str()));
    *out = result;
    return result.size() < MAX_PATH;
}

}  // namespace

// Returns the position of the terminating zero, so a caller can append there, or null when there
// is no room. An empty path stays empty.
LPWSTR PathAddBackslashW(LPWSTR path) {
    if (!path) return nullptr;
    size_t n = Length(path);
    if (n >= MAX_PATH) return nullptr;
    if (n > 0 && !IsSep(path[n - 1])) {
        if (n + 1 >= MAX_PATH) return nullptr;
        // Follows the separators already in the path: "/a/b" gets a '/'.
        path[n] = SepFor(path);
        path[++n] = 0;
    }
    return path + n;
}

// Returns the position of the last character before the change; when a separator was removed, that
// is where the new terminating zero stands. A root such as "C:\" keeps its separator, since "C:"
// means something else.
LPWSTR PathRemoveBackslashW(LPWSTR path) {
    if (!path) return nullptr;
    size_t n = Length(path);
    if (n == 0) return path;
    if (IsSep(path[n - 1]) && !PathIsRootW(path)) path[n - 1] = 0;
    return path + n - 1;
}

// A separator or a space forgets the dot seen so far, so neither "a.b\c" nor "a.b c" has an
// extension. Without one the result is the terminating zero, never null for a path that is not
// null; the functions below rely on this to test, cut or write at that place.
LPWSTR PathFindExtensionW(LPCWSTR path) {
    if (!path) return nullptr;
    const WCHAR* dot = nullptr;
    const WCHAR* p = path;
    for (; *p; ++p) {
        if (IsSep(*p) || *p == u' ')
            dot = nullptr;
        else if (*p == u'.')
            dot = p;
    }
    return const_cast<LPWSTR>(dot ? dot : p);
}

BOOL PathAddExtensionW(LPWSTR path, LPCWSTR extension) {
    if (!path) return FALSE;
    // A lone dot at the end counts as an extension too, so "a." is refused.
    if (*PathFindExtensionW(path)) return FALSE;
    const WCHAR* ext = extension && *extension ? extension : u".exe";
    size_t n = Length(path), e = Length(ext);
    if (n + e >= MAX_PATH) return FALSE;
    // The + 1 copies the terminating zero along.
    std::copy(ext, ext + e + 1, path + n);
    return TRUE;
}

void PathRemoveExtensionW(LPWSTR path) {
    if (path) *PathFindExtensionW(path) = 0;
}

// The new extension brings its own dot: "a.wav" with ".mid" becomes "a.mid". A path without an
// extension gets it appended.
BOOL PathRenameExtensionW(LPWSTR path, LPCWSTR extension) {
    if (!path || !extension) return FALSE;
    LPWSTR dot = PathFindExtensionW(path);
    size_t keep = static_cast<size_t>(dot - path), e = Length(extension);
    if (keep + e >= MAX_PATH) return FALSE;
    std::copy(extension, extension + e + 1, dot);
    return TRUE;
}

// A name starts after a separator or colon only if something other than a separator follows. So
// "C:\a\" gives "a\", and "C:\", where no name follows, comes back whole.
LPWSTR PathFindFileNameW(LPCWSTR path) {
    if (!path) return nullptr;
    const WCHAR* name = path;
    for (const WCHAR* p = path; *p; ++p)
        if ((IsSep(*p) || *p == u':') && p[1] && !IsSep(p[1])) name = p + 1;
    return const_cast<LPWSTR>(name);
}

// Called again on its own result it walks the path: after the last name it returns the terminating
// zero, and from there null. A doubled separator is skipped as one, so "\\srv\x" leads to "srv\x".
LPWSTR PathFindNextComponentW(LPCWSTR path) {
    if (!path || !*path) return nullptr;
    const WCHAR* p = path;
    while (*p && !IsSep(*p)) ++p;
    if (!*p) return const_cast<LPWSTR>(p);
    if (IsSep(p[1])) ++p;
    return const_cast<LPWSTR>(p + 1);
}

// The result is built in a string before dest is written, so dest may be path itself. On failure
// dest becomes empty.
BOOL PathCanonicalizeW(LPWSTR dest, LPCWSTR path) {
    if (!dest || !path) {
        if (dest) *dest = 0;
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    String out;
    if (Length(path) >= MAX_PATH || !Canonicalize(path, &out)) {
        *dest = 0;
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return FALSE;
    }
    Store(dest, out);
    return TRUE;
}

// "C:\a" with "b" gives "C:\a\b", with "\b" gives "C:\b", and with "D:\x" gives "D:\x". The result
// is folded, so ".." in file climbs out of dir but not above its root.
LPWSTR PathCombineW(LPWSTR dest, LPCWSTR dir, LPCWSTR file) {
    if (!dest) return nullptr;
    if (!dir && !file) {
        *dest = 0;
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Both inputs are copied before dest is written, so dest may be one of them.
    String d = dir ? dir : u"", f = file ? file : u"";
    String joined;
    if (f.empty()) {
        joined = d;
    } else if (d.empty() || !PathIsRelativeW(f.c_str())) {
        if (!d.empty() && IsSep(f[0]) && !IsUnc(f.c_str())) {
            // A path from the root goes onto the root of the folder's drive.
            WCHAR root[MAX_PATH];
            if (d.size() >= MAX_PATH) {
                *dest = 0;
                return nullptr;
            }
            Store(root, d);
            if (PathStripToRootW(root)) {
                joined = root;
                // The root brings its own separator, so those at the start of file are dropped.
                size_t k = 0;
                while (k < f.size() && IsSep(f[k])) ++k;
                // A UNC root such as "\\srv\pub" ends without a separator and needs one here.
                if (!joined.empty() && !IsSep(joined.back())) joined += SepFor(root, f.c_str());
                joined += f.substr(k);
            } else {
                // dir has no root of its own, so file stands alone.
                joined = f;
            }
        } else {
            joined = f;
        }
    } else {
        joined = d;
        // d is not empty here, so back() is valid. "C:" with "b" also gets a separator and becomes
        // "C:\b".
        if (!IsSep(joined.back())) joined += SepFor(d.c_str(), f.c_str());
        joined += f;
    }
    String out;
    if (joined.size() >= MAX_PATH || !Canonicalize(joined, &out)) {
        *dest = 0;
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    Store(dest, out);
    return dest;
}

BOOL PathAppendW(LPWSTR path, LPCWSTR more) {
    if (!path || !more) return FALSE;
    // Leading separators are dropped so that "\b" goes below path instead of replacing everything
    // after its root. A UNC path is kept whole and replaces path.
    if (!IsUnc(more))
        while (IsSep(*more)) ++more;
    // A buffer of its own leaves path unchanged when the joined text does not fit.
    WCHAR result[MAX_PATH];
    if (!PathCombineW(result, path, more)) return FALSE;
    Store(path, result);
    return TRUE;
}

LPWSTR PathBuildRootW(LPWSTR root, int drive) {
    if (!root) return nullptr;
    // 0 is A and 25 is Z, so 3 gives "D:\"; root needs room for four characters. Any other number
    // gives an empty string.
    if (drive >= 0 && drive < 26) {
        root[0] = static_cast<WCHAR>(u'A' + drive);
        root[1] = u':';
        root[2] = u'\\';
        root[3] = 0;
    } else {
        root[0] = 0;
    }
    return root;
}

void PathStripPathW(LPWSTR path) {
    if (!path) return;
    LPWSTR name = PathFindFileNameW(path);
    if (name == path) return;
    size_t n = Length(name);
    // The ranges overlap, which std::copy allows because the text moves towards the front.
    std::copy(name, name + n + 1, path);
}

// "C:\a\b" becomes "C:\" and "\\srv\pub\a" becomes "\\srv\pub". A path without a root is emptied,
// not left as it was.
BOOL PathStripToRootW(LPWSTR path) {
    if (!path) return FALSE;
    String s = path;
    size_t keep;
    if (HasDrive(path))
        keep = s.size() > 2 && IsSep(s[2]) ? 3 : 2;
    else if (IsUnc(path))
        keep = UncRootEnd(s);
    else if (!s.empty() && IsSep(s[0]))
        keep = 1;
    else {
        path[0] = 0;
        return FALSE;
    }
    path[keep] = 0;
    return TRUE;
}

// Cuts at the last separator behind the root: "C:\a\b" becomes "C:\a", then "C:\", and then the
// answer is FALSE. A path ending in a separator loses only that, so "C:\a\" becomes "C:\a".
BOOL PathRemoveFileSpecW(LPWSTR path) {
    if (!path) return FALSE;
    size_t n = Length(path);
    size_t rootEnd = 0;
    if (HasDrive(path))
        rootEnd = n > 2 && IsSep(path[2]) ? 3 : 2;
    else if (IsUnc(path))
        rootEnd = 2;
    else if (n > 0 && IsSep(path[0]))
        rootEnd = 1;
    // n stands for no separator found.
    size_t last = n;
    for (size_t i = rootEnd; i < n; ++i)
        if (IsSep(path[i])) last = i;
    if (last < n) {
        path[last] = 0;
        return TRUE;
    }
    // One name directly below the root, or a bare name, which leaves an empty path.
    if (n > rootEnd) {
        path[rootEnd] = 0;
        return TRUE;
    }
    return FALSE;
}

void PathRemoveBlanksW(LPWSTR path) {
    if (!path) return;
    size_t n = Length(path), start = 0;
    while (start < n && path[start] == u' ') ++start;
    size_t end = n;
    while (end > start && path[end - 1] == u' ') --end;
    std::copy(path + start, path + end, path);
    path[end - start] = 0;
}

BOOL PathQuoteSpacesW(LPWSTR path) {
    if (!path) return FALSE;
    size_t n = Length(path);
    bool space = false;
    for (size_t i = 0; i < n; ++i) space = space || path[i] == u' ';
    // The two quotes and the terminating zero must fit. FALSE also means there was no space, with
    // path unchanged either way.
    if (!space || n + 2 >= MAX_PATH) return FALSE;
    // Moves the text one place to the right, last character first, because a forward copy would
    // overwrite what it has yet to read.
    std::copy_backward(path, path + n, path + n + 1);
    path[0] = u'"';
    path[n + 1] = u'"';
    path[n + 2] = 0;
    return TRUE;
}

BOOL PathUnquoteSpacesW(LPWSTR path) {
    if (!path) return FALSE;
    size_t n = Length(path);
    // The length test keeps a single quote from counting as both the opening and the closing one.
    if (n < 2 || path[0] != u'"' || path[n - 1] != u'"') return FALSE;
    std::copy(path + 1, path + n - 1, path);
    path[n - 2] = 0;
    return TRUE;
}

// One lower-case letter is enough to leave the path alone: "README.TXT" becomes "readme.txt",
// "ReadMe.txt" stays.
BOOL PathMakePrettyW(LPWSTR path) {
    if (!path || !*path) return FALSE;
    for (const WCHAR* p = path; *p; ++p)
        if (iswlower(*p)) return FALSE;
    for (WCHAR* p = path; *p; ++p) *p = towlower(*p);
    return TRUE;
}

int PathCommonPrefixW(LPCWSTR path1, LPCWSTR path2, LPWSTR path) {
    // Clearing the output first means it must not be one of the two inputs.
    if (path) *path = 0;
    if (!path1 || !path2) return 0;
    bool unc1 = IsUnc(path1), unc2 = IsUnc(path2);
    if (unc1 != unc2) return 0;
    size_t i = 0, boundary = 0;
    for (;; ++i) {
        WCHAR a = path1[i], b = path2[i];
        // Noted before the end is tested, so that "C:\a" and "C:\a\b" share all of "C:\a". A match
        // that stops within a name does not count: "C:\ab" and "C:\ac" go back to index 2.
        if ((a == 0 || IsSep(a)) && (b == 0 || IsSep(b))) boundary = i;
        if (a == 0 || b == 0) break;
        // '\' and '/' count as equal.
        if (IsSep(a) && IsSep(b)) continue;
        if (towupper(a) != towupper(b)) break;
    }
    size_t len = boundary;
    if (len == 2 && HasDrive(path1) && IsSep(path1[2])) len = 3;  // keep the root's separator
    // "\a" and "\b" share the root, though the last boundary was at index 0.
    if (len == 0 && IsSep(path1[0]) && IsSep(path2[0]) && !unc1) len = 1;
    // The two leading separators alone are no common folder: "\\a" and "\\b" share nothing.
    if (unc1 && len <= 2) len = 0;
    if (path && len < MAX_PATH) {
        std::copy(path1, path1 + len, path);
        path[len] = 0;
    }
    return static_cast<int>(len);
}

// From the folder "C:\a\b" to "C:\a\c\d" the common prefix is "C:\a"; b is one part below it, so
// the result is "..\c\d". Paths on different drives have no prefix and give FALSE.
BOOL PathRelativePathToW(LPWSTR path, LPCWSTR from, DWORD attrFrom, LPCWSTR to, DWORD) {
    if (!path || !from || !to) return FALSE;
    *path = 0;
    if (Length(from) >= MAX_PATH || Length(to) >= MAX_PATH) return FALSE;
    WCHAR fromDir[MAX_PATH];
    Store(fromDir, from);
    // For a file the way starts at its folder, so its own name must not be counted as a step up.
    if (!(attrFrom & FILE_ATTRIBUTE_DIRECTORY)) PathRemoveFileSpecW(fromDir);
    int prefix = PathCommonPrefixW(fromDir, to, nullptr);
    if (prefix == 0) return FALSE;
    WCHAR sep = SepFor(from, to);
    // One ".." for each part of the folder below the common prefix.
    int ups = 0;
    bool inPart = false;
    for (const WCHAR* p = fromDir + prefix; *p; ++p) {
        if (IsSep(*p)) {
            inPart = false;
        } else if (!inPart) {
            // Counts where parts begin, so doubled or trailing separators add no "..".
            inPart = true;
            ++ups;
        }
    }
    String result;
    if (ups == 0) {
        // The target is the folder itself or lies below it, as in ".\c".
        result = u".";
    } else {
        for (int k = 0; k < ups; ++k) {
            if (k) result += sep;
            result += u"..";
        }
    }
    const WCHAR* rest = to + prefix;
    while (IsSep(*rest)) ++rest;
    if (*rest) {
        result += sep;
        result += rest;
    }
    return Store(path, result) ? TRUE : FALSE;
}

// "C:a" does not count as relative although it depends on a current folder, so PathCombineW lets
// it replace the folder.
BOOL PathIsRelativeW(LPCWSTR path) {
    if (!path || !*path) return TRUE;
    return IsSep(path[0]) || path[1] == u':' ? FALSE : TRUE;
}

BOOL PathIsUNCW(LPCWSTR path) { return IsUnc(path) ? TRUE : FALSE; }

BOOL PathIsRootW(LPCWSTR path) {
    if (!path || !*path) return FALSE;
    if (IsUnc(path)) {
        int seps = 0;
        for (const WCHAR* p = path + 2; *p; ++p) seps += IsSep(*p);
        // "\\srv" and "\\srv\pub" are roots; a second separator after the server, even a trailing
        // one, makes it a longer path.
        return seps <= 1 ? TRUE : FALSE;
    }
    if (IsSep(path[0])) return path[1] == 0 ? TRUE : FALSE;
    // "C:" without a separator is no root. The order matters: path[3] is read only when path[2] is
    // a separator and not the end.
    if (HasDrive(path)) return IsSep(path[2]) && path[3] == 0 ? TRUE : FALSE;
    return FALSE;
}

BOOL PathIsDirectoryW(LPCWSTR path) {
    DWORD a = GetFileAttributesW(path);
    if (a == INVALID_FILE_ATTRIBUTES) return FALSE;
    // Gives the attribute bit itself, not TRUE, so callers test for nonzero.
    return static_cast<BOOL>(a & FILE_ATTRIBUTE_DIRECTORY);
}

BOOL PathFileExistsW(LPCWSTR path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES ? TRUE : FALSE; }

// Takes a list such as "*.wav; *.mid" and stops at the first match. Spaces before a pattern are
// skipped, those behind it belong to it, and empty entries match nothing. The whole of file is
// compared, folders included if it has any.
BOOL PathMatchSpecW(LPCWSTR file, LPCWSTR patterns) {
    if (!file || !patterns) return FALSE;
    String all = patterns;
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(u';', start);
        if (end == String::npos) end = all.size();
        size_t s = start;
        while (s < end && all[s] == u' ') ++s;
        String pattern = all.substr(s, end - s);
        if (!pattern.empty() && talvo::win::MatchesWildcard(file, pattern)) return TRUE;
        start = end + 1;
    }
    return FALSE;
}

// TRUE does not mean that the file exists: a name found nowhere is still completed to a full path.
BOOL PathSearchAndQualifyW(LPCWSTR path, LPWSTR fullyQualifiedPath, UINT bufferLength) {
    if (!path || !*path || !fullyQualifiedPath || bufferLength == 0) return FALSE;
    String result;
    bool bare = !HasDrive(path);
    for (const WCHAR* p = path; *p && bare; ++p) bare = !IsSep(*p);
    // Only a bare name that is not in the current folder is looked up in PATH, so a file there
    // comes first.
    if (bare && GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) {
        std::string name = Utf16ToUtf8(path);
        const char* env = std::getenv("PATH");
        std::string list = env ? env : "";
        size_t start = 0;
        while (start <= list.size() && result.empty()) {
            size_t end = list.find(':', start);
            if (end == std::string::npos) end = list.size();
            std::string folder = list.substr(start, end - start);
            std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
            struct stat st;
            // Empty entries of PATH are passed over, and a folder of the same name does not count.
            if (!folder.empty() && stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                result = TalvoWidePath(candidate);
            start = end + 1;
        }
    }
    if (result.empty()) {
        WCHAR full[4096];
        DWORD n = GetFullPathNameW(path, 4096, full, nullptr);
        // GetFullPathNameW returns 0 on failure and the needed size when the buffer is too small;
        // otherwise n is the length without the terminating zero.
        if (n == 0 || n >= 4096) return FALSE;
        result.assign(full, n);
    }
    // bufferLength counts characters, the terminating zero included; when it is too small the
    // output is left untouched.
    if (result.size() + 1 > bufferLength) return FALSE;
    std::copy(result.begin(), result.end(), fullyQualifiedPath);
    fullyQualifiedPath[result.size()] = 0;
    return TRUE;
}

// maxChars counts the terminating zero. "C:\Music\song.wav" with 16 leaves room for 15:
// "\song.wav" takes 9 and the dots 3, so 3 characters of the front remain, giving
// "C:\...\song.wav".
BOOL PathCompactPathExW(LPWSTR out, LPCWSTR src, UINT maxChars, DWORD) {
    if (!out || !src || maxChars == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    String s = src;
    if (s.size() < maxChars) {
        std::copy(s.begin(), s.end(), out);
        out[s.size()] = 0;
        return TRUE;
    }
    const size_t room = maxChars - 1;
    String result;
    size_t slash = s.find_last_of(u"\\/");
    String name = slash == String::npos ? s : s.substr(slash);
    if (slash != String::npos && name.size() + 3 <= room) {
        result = s.substr(0, room - 3 - name.size()) + u"..." + name;
    } else {
        String file = slash == String::npos ? s : s.substr(slash + 1);
        // Not even the name fits, so its start is kept: "longname.wav" with room for 7 gives
        // "long...". Below 3 there is room for dots only.
        result = room >= 3 ? file.substr(0, room - 3) + u"..." : String(room, u'.');
    }
    std::copy(result.begin(), result.end(), out);
    out[result.size()] = 0;
    return TRUE;
}

UINT PathGetCharTypeW(WCHAR ch) {
    if (ch < 0x20) return GCT_INVALID;
    switch (ch) {
        case u'"': case u'<': case u'>': case u'|':
            return GCT_INVALID;
        case u'*': case u'?':
            return GCT_WILD;
        case u'\\': case u'/': case u':':
            return GCT_SEPARATOR;
        // Allowed in long names but not in short ones, so the short-name bit is missing.
        case u';': case u',': case u'+': case u'=': case u'[': case u']': case u' ':
            return GCT_LFNCHAR;
        default:
            break;
    }
    if (ch >= 0x80) return GCT_LFNCHAR;
    return GCT_LFNCHAR | GCT_SHORTCHAR;
}

namespace {

// -1 marks what is no hex digit; callers test for it before they calculate with the value.
int HexValue(WCHAR c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

}  // namespace

HRESULT UrlUnescapeW(LPWSTR url, LPWSTR out, DWORD* outLength, DWORD flags) {
    // In place, out and outLength are ignored and may be null.
    bool inPlace = flags & URL_UNESCAPE_INPLACE;
    if (!url || (!inPlace && (!out || !outLength))) return E_INVALIDARG;
    String in = url, result;
    bool stop = false;
    for (size_t i = 0; i < in.size();) {
        WCHAR c = in[i];
        // From the first '?' or '#' on, everything is copied as it stands, that character
        // included.
        if (!stop && (flags & URL_DONT_UNESCAPE_EXTRA_INFO) && (c == u'?' || c == u'#')) stop = true;
        // A '%' without two hex digits behind it is ordinary text, so "50%" comes through
        // unchanged.
        bool escape = !stop && c == u'%' && i + 2 < in.size() && HexValue(in[i + 1]) >= 0 && HexValue(in[i + 2]) >= 0;
        if (!escape) {
            result += c;
            ++i;
            continue;
        }
        if (!(flags & URL_UNESCAPE_AS_UTF8)) {
            // "%41" gives 4 * 16 + 1 = 65, the letter A; each escape becomes one character.
            result += static_cast<WCHAR>(HexValue(in[i + 1]) * 16 + HexValue(in[i + 2]));
            i += 3;
            continue;
        }
        std::string bytes;
        // Neighbouring escapes are collected before they are converted, because one character may
        // take several bytes: "%C3%A9" is a single é, and its bytes mean nothing apart.
        while (i + 2 < in.size() && in[i] == u'%' && HexValue(in[i + 1]) >= 0 && HexValue(in[i + 2]) >= 0) {
            bytes += static_cast<char>(HexValue(in[i + 1]) * 16 + HexValue(in[i + 2]));
            i += 3;
        }
        result += Utf8ToUtf16(bytes);
    }
    if (inPlace) {
        std::copy(result.begin(), result.end(), url);
        url[result.size()] = 0;
        return S_OK;
    }
    // *outLength comes in as the size of out. When that is too small it goes back as the size
    // needed with the terminating zero; on success it is the length without it.
    if (*outLength < result.size() + 1) {
        *outLength = static_cast<DWORD>(result.size() + 1);
        return E_POINTER;
    }
    std::copy(result.begin(), result.end(), out);
    out[result.size()] = 0;
    *outLength = static_cast<DWORD>(result.size());
    return S_OK;
}
