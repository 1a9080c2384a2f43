/*
 * Carries questions and results between the common dialogs and the current display, builds dialog
 * templates in memory, and does the path and folder work the dialogs need. A template starts with
 * the header its constructor writes; Item then appends one control and raises the count inside
 * that header, so the bytes are complete only after the last Item call. The path helpers accept
 * both slashes and answer failure with an empty string. Listing a folder and reading a list box
 * selection meet through item data, which holds an index into the entries.
 */
#include <algorithm>
#include <cstring>

#include "platform/user/CommonDialogInternal.h"
#include "platform/user/Controls.h"
#include "platform/user/Display.h"
#include "platform/win/File.h"
#include "platform/win/NativePath.h"
#include "platform/win/Text.h"

namespace talvo::user::commdlg {
bool HeadlessDisplay() { return std::strcmp(Display().Name(), "headless") == 0; }

Answer TakeAnswer(CommonDialogKind kind) { return Display().AnswerCommonDialog(kind); }

void TellEnded(const CommonDialogRecord& record) { Display().CommonDialogEnded(record); }

// ---- Templates ----

TemplateBuilder::TemplateBuilder(DWORD style, short cx, short cy, const std::u16string& title) {
    Dword(style);
    Dword(0);
    // Sits at byte 8, after two DWORDs; Item patches bytes 8 and 9 in place, so nothing may be
    // inserted before it.
    Word(0);  // item count, counted as items are added
    Word(0);
    Word(0);
    Word(static_cast<WORD>(cx));
    Word(static_cast<WORD>(cy));
    Word(0);  // no menu
    Word(0);  // the dialog class
    Text(title);
    // The size and face may be present only with this style bit, because a reader takes them for
    // the first item otherwise.
    if (style & 0x40) {  // DS_SETFONT
        Word(8);
        Text(u"MS Shell Dlg");
    }
}

void TemplateBuilder::Word(WORD w) {
    m_bytes.push_back(static_cast<uint8_t>(w & 0xFF));
    m_bytes.push_back(static_cast<uint8_t>(w >> 8));
}

void TemplateBuilder::Dword(DWORD d) {
    Word(static_cast<WORD>(d & 0xFFFF));
    Word(static_cast<WORD>(d >> 16));
}

void TemplateBuilder::Text(const std::u16string& s) {
    for (char16_t c : s) Word(c);
    Word(0);
}

void TemplateBuilder::Align() {
    while (m_bytes.size() % 4) m_bytes.push_back(0);
}

void TemplateBuilder::Item(WORD classOrdinal, WORD id, DWORD style, short x, short y, short cx, short cy,
                           const std::u16string& text) {
    // Items must start on a DWORD boundary counted from the start of the template: a size of 30
    // grows to 32 first.
    Align();
    Dword(style);
    Dword(0);
    Word(static_cast<WORD>(x));
    Word(static_cast<WORD>(y));
    Word(static_cast<WORD>(cx));
    Word(static_cast<WORD>(cy));
    Word(id);
    // Marks the next word as a class ordinal; without it the reader would expect a class name.
    Word(0xFFFF);
    Word(classOrdinal);
    Text(text);
    Word(0);  // no creation data
    WORD count = static_cast<WORD>(m_bytes[8] | (m_bytes[9] << 8)) + 1;
    m_bytes[8] = static_cast<uint8_t>(count & 0xFF);
    m_bytes[9] = static_cast<uint8_t>(count >> 8);
}

// ---- Folders ----

char16_t SeparatorOf(const std::u16string& path) {
    // A path mixing both slashes, or having none, gets '/' unless it starts as a drive or network
    // path.
    if (path.size() >= 2 && (path[1] == u':' || (path[0] == u'\\' && path[1] == u'\\'))) return u'\\';
    return path.find(u'\\') != std::u16string::npos && path.find(u'/') == std::u16string::npos ? u'\\' : u'/';
}

static bool IsSep(char16_t c) { return talvo::win::IsPathSeparator(c); }

std::u16string Join(const std::u16string& folder, const std::u16string& name) {
    if (folder.empty()) return name;
    if (IsSep(folder.back())) return folder + name;
    return folder + SeparatorOf(folder) + name;
}

std::u16string FullPath(const std::u16string& path) {
    if (path.empty()) return std::u16string();
    WCHAR buffer[MAX_PATH];
    DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH, buffer, nullptr);
    // A result of MAX_PATH or more is the size needed, not a length written, so the buffer holds
    // nothing usable.
    if (n == 0 || n >= MAX_PATH) return std::u16string();
    return std::u16string(buffer, n);
}

// Trailing separators go first, then the last name: "C:\a\b\" becomes "C:\a". A path with no
// separator left also gives an empty result.
std::u16string Parent(const std::u16string& folder) {
    std::u16string f = folder;
    // A root ("/", "C:\", "\\server\share\") has nothing above it.
    size_t rootLength = 1;
    if (f.size() >= 2 && f[1] == u':') rootLength = 3;
    while (f.size() > rootLength && IsSep(f.back())) f.pop_back();
    if (f.size() <= rootLength) return std::u16string();
    size_t sep = f.find_last_of(u"\\/");
    if (sep == std::u16string::npos) return std::u16string();
    if (f.size() >= 2 && f[0] == u'\\' && f[1] == u'\\') {
        // the share is the root of a network path
        size_t server = f.find_first_of(u"\\/", 2);
        // For "\\server\share\x" the separator after the share is at 14, the same as sep, so the
        // parent is "\\server\share"; that path has no such separator and counts as a root.
        size_t share = server == std::u16string::npos ? server : f.find_first_of(u"\\/", server + 1);
        if (share == std::u16string::npos || sep < share) return std::u16string();
    }
    std::u16string up = f.substr(0, sep);
    // Cutting "C:\a" at its separator leaves "C:", which means the drive's current folder, so the
    // root's slash is put back. "/usr" likewise becomes "/".
    if (up.size() < rootLength || (rootLength == 3 && up.size() == 2)) up = f.substr(0, rootLength);
    if (up.empty()) up = f.substr(0, 1);
    return up;
}

std::u16string NamePart(const std::u16string& path) {
    size_t sep = path.find_last_of(u"\\/");
    std::u16string name = sep == std::u16string::npos ? path : path.substr(sep + 1);
    // "C:name" has no separator, so the drive prefix is cut off here.
    if (sep == std::u16string::npos && name.size() >= 2 && name[1] == u':') name = name.substr(2);
    return name;
}

bool IsFolder(const std::u16string& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool Exists(const std::u16string& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::u16string CurrentFolder() {
    WCHAR buffer[MAX_PATH];
    DWORD n = GetCurrentDirectoryW(MAX_PATH, buffer);
    return n && n < MAX_PATH ? std::u16string(buffer, n) : std::u16string(u"/");
}

std::vector<FolderEntry> ListFolder(const std::u16string& folder) {
    std::vector<FolderEntry> entries;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(Join(folder, u"*").c_str(), &data);
    // A folder that cannot be read looks the same as an empty one to the caller.
    if (find == INVALID_HANDLE_VALUE) return entries;
    do {
        std::u16string name = data.cFileName;
        // In a do-while, continue still evaluates the condition, so the search moves on.
        if (name == u"." || name == u"..") continue;
        entries.push_back({name, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileW(find, &data));
    FindClose(find);
    std::stable_sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
        if (a.folder != b.folder) return a.folder;
        return _wcsicmp(a.name.c_str(), b.name.c_str()) < 0;
    });
    return entries;
}

std::u16string WindowText(HWND window) {
    int length = GetWindowTextLengthW(window);
    if (length <= 0) return std::u16string();
    // One unit more than the length, for the terminator; the resize below drops it and follows the
    // count really copied.
    std::u16string text(static_cast<size_t>(length) + 1, u'\0');
    int got = GetWindowTextW(window, text.data(), length + 1);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
}

int SelectedIndex(HWND list, size_t count) {
    LRESULT sel = SendMessageW(list, LB_GETCURSEL, 0, 0);
    if (sel < 0) return -1;
    // A list box that sorts shows rows in its own order, so the row number is not the entry's
    // index; the item data is.
    LRESULT index = SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(sel), 0);
    return index < 0 || static_cast<size_t>(index) >= count ? -1 : static_cast<int>(index);
}

}  // namespace talvo::user::commdlg
