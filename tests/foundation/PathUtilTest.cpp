/*
 * Checks helpers that split, rebuild, shorten and create file paths. The text functions run on
 * tables, and the folder functions on real files in a temporary directory. Questions and dialogs
 * are answered by scripts held outside the tests, so a test clears the script and log before
 * relying on them. The shortening tests measure text with a device context, and the browse
 * callback is driven directly against a small fake browser window that records what it is sent.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "foundation/PathUtil.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/CommDlg.h"
#include "platform/user/Controls.h"
#include "tests/support/CommonDialogScript.h"
#include "tests/support/MessageBoxScript.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Module.h"
#include "platform/win/Text.h"
#include "resources/Resources.h"
#include "resources/StringIds.h"
#include "tests/support/TempDir.h"

namespace {

std::u16string Wide(const std::string& s) { return Utf8ToUtf16(s); }
// The length comes from the string object, so a null character inside the text would show up in a
// comparison.
std::u16string Str(const CString& s) { return std::u16string(static_cast<LPCWSTR>(s), static_cast<size_t>(s.GetLength())); }

// A path that does not exist gives false, just as a plain file does.
bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A failed ASSERT leaves only this helper; the calling test carries on.
void Touch(const std::string& path) {
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
}

}  // namespace

TEST(PathUtil, SplittingFileNames) {
    // Backslash, slash and the drive colon all end the folder part, and a dot counts only after
    // the last of them: "C:\Audio.old\take" has no extension. Only the last dot splits a name, so
    // "take.tar.gz" has the title "take.tar".
    struct Case {
        const char16_t* path;
        const char16_t* extension;
        const char16_t* name;
        const char16_t* folder;
        const char16_t* folderWithBackslash;
        const char16_t* title;
    } cases[] = {
        {u"C:\\Audio\\take.wav", u"wav", u"take.wav", u"C:\\Audio", u"C:\\Audio\\", u"take"},
        {u"C:\\Audio.old\\take", u"", u"take", u"C:\\Audio.old", u"C:\\Audio.old\\", u"take"},
        {u"take.tar.gz", u"gz", u"take.tar.gz", u"", u"", u"take.tar"},
        {u"C:take.wav", u"wav", u"take.wav", u"C:", u"C:", u"take"},
        {u"\\\\server", u"", u"", u"\\\\server", u"\\\\server\\", u""},
        {u"\\file.txt", u"txt", u"file.txt", u"\\", u"\\", u"file"},
        {u"C:\\", u"", u"", u"C:", u"C:\\", u""},
        {u"C:\\Audio\\", u"", u"", u"C:\\Audio", u"C:\\Audio\\", u""},
        {u"/home/user/song.cwp", u"cwp", u"song.cwp", u"/home/user", u"/home/user/", u"song"},
        {u"", u"", u"", u"", u"", u""},
    };
    for (const Case& c : cases) {
        CString path(c.path);
        SCOPED_TRACE(Utf16ToUtf8(c.path));
        EXPECT_EQ(Str(GetFileExtension(path)), c.extension);
        // The dot is expected only with an extension; an empty one stays empty and gives no lone
        // dot.
        EXPECT_EQ(Str(GetFileExtensionWithDot(path)), *c.extension ? u"." + std::u16string(c.extension) : u"");
        EXPECT_EQ(Str(GetFileNamePart(path)), c.name);
        EXPECT_EQ(Str(GetFolderPart(path)), c.folder);
        // The separator is the one found in the path, so "/home/user/" keeps its slash.
        // "C:take.wav" gives just "C:", since an added backslash would turn a drive-relative path
        // into one from the root.
        EXPECT_EQ(Str(GetFolderWithBackslash(path)), c.folderWithBackslash);
        EXPECT_EQ(Str(GetFileTitlePart(path)), c.title);
    }
}

TEST(PathUtil, RebuildingFileNames) {
    // The new extension may come with or without its dot. A path that ends in a separator or drive
    // colon, or is empty, names no file: the call returns FALSE and leaves the path as it was.
    struct Case {
        const char16_t* path;
        const char16_t* extension;  // null: remove
        BOOL result;
        const char16_t* expected;
        const char16_t* old;
    } cases[] = {
        {u"C:\\a\\b.wav", u"mp3", TRUE, u"C:\\a\\b.mp3", u".wav"},
        {u"C:\\a.dir\\b", u".mp3", TRUE, u"C:\\a.dir\\b.mp3", u""},
        {u"C:\\a\\b.wav", nullptr, TRUE, u"C:\\a\\b", u".wav"},
        {u"b", nullptr, TRUE, u"b", u""},
        {u"C:", u"x", FALSE, u"C:", u""},
        {u"C:\\a\\", u"x", FALSE, u"C:\\a\\", u""},
        {u"", u"x", FALSE, u"", u""},
    };
    for (const Case& c : cases) {
        // The stale text shows that the old extension is written in every case, as empty when
        // there was none or the call fails.
        CString path(c.path), old(u"stale");
        EXPECT_EQ(ReplaceExtension(&path, c.extension, &old), c.result) << Utf16ToUtf8(c.path);
        EXPECT_EQ(Str(path), c.expected);
        EXPECT_EQ(Str(old), c.old);
    }
    CString file(u"C:\\a\\b.wav");
    EXPECT_TRUE(ReplaceFileName(&file, u"c.mid"));
    EXPECT_EQ(Str(file), u"C:\\a\\c.mid");
    file = u"b.wav";
    // Without a folder the whole text is replaced, and the former extension is not carried over.
    ReplaceFileName(&file, u"c");
    EXPECT_EQ(Str(file), u"c");

    // An empty path also receives a backslash, and a forward slash at the end is accepted as it
    // is.
    const char16_t* trailing[][2] = {{u"", u"\\"}, {u"C:\\a", u"C:\\a\\"}, {u"C:\\a\\", u"C:\\a\\"}, {u"/x/", u"/x/"}};
    for (auto& t : trailing) {
        CString p(t[0]);
        EnsureTrailingBackslash(&p);
        EXPECT_EQ(Str(p), t[1]);
    }

    CString name(u"a<b>:c*?d/e\\f|g\"h.txt");
    // Each forbidden character becomes one underscore, so the length stays the same: ">:" turns
    // into "__".
    SanitizeFileName(&name, FALSE);
    EXPECT_EQ(Str(name), u"a_b__c__d_e_f_g_h.txt");
    name = u"B\u00E4ss drum-1_(x).wav";
    SanitizeFileName(&name, FALSE);
    EXPECT_EQ(Str(name), u"B\u00E4ss drum-1_(x).wav");
    // TRUE is stricter: the umlaut, the space and the parentheses are replaced too, while letters,
    // digits, hyphen, underscore and dot remain.
    SanitizeFileName(&name, TRUE);
    EXPECT_EQ(Str(name), u"B_ss_drum-1__x_.wav");
}

TEST(PathUtil, BuildPathAndModuleFolder) {
    struct Case {
        const char16_t* folder;
        const char16_t* name;
        const char16_t* extension;
        const char16_t* expected;
    } cases[] = {
        {u"C:\\a", u"b", u"wav", u"C:\\a\\b.wav"},
        {u"C:\\a\\", u"b", u".wav", u"C:\\a\\b.wav"},
        {u"C:\\a", u"b", u"", u"C:\\a\\b"},
        {u"C:\\a", u"b", nullptr, u"C:\\a\\b"},
        {u"/tmp/", u"b", u"ini", u"/tmp/b.ini"},
    };
    for (const Case& c : cases) {
        WCHAR out[32];
        // The size counts characters, including room for the terminator. A dot is added only when
        // an extension is given without one.
        ASSERT_TRUE(BuildPath(out, 32, c.folder, c.name, c.extension));
        EXPECT_EQ(std::u16string(out), c.expected);
    }
    WCHAR small[12] = u"untouched";
    EXPECT_TRUE(BuildPath(small, 12, u"C:\\a", u"b", u"wav"));  // 11 characters and the terminator
    // "C:\a\bb.wav" has 11 characters and needs 12 with its terminator, so a size of 11 is
    // refused.
    EXPECT_FALSE(BuildPath(small, 11, u"C:\\a", u"bb", u"wav"));
    // The refused call wrote nothing: the buffer still holds the result of the call before it.
    EXPECT_EQ(std::u16string(small), u"C:\\a\\b.wav");

    WCHAR program[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, program, MAX_PATH), 0u);
    std::u16string full(program);
    std::u16string folder = full.substr(0, full.find_last_of(u"\\/"));
    WCHAR buffer[MAX_PATH];
    // Without a file name the result is the folder alone, with no separator at its end.
    ASSERT_TRUE(GetModuleDirFile(nullptr, buffer, MAX_PATH, nullptr));
    EXPECT_EQ(std::u16string(buffer), folder);
    ASSERT_TRUE(GetModuleDirFile(nullptr, buffer, MAX_PATH, u"talvo.ini"));
    // One character more than the folder keeps whichever separator the program's own path uses.
    EXPECT_EQ(std::u16string(buffer), full.substr(0, folder.size() + 1) + u"talvo.ini");
    EXPECT_FALSE(GetModuleDirFile(nullptr, buffer, static_cast<int>(full.size() + 3), u"talvo.ini"));
}

TEST(PathUtil, CreateFolderPathAsksOnce) {
    TalvoRegisterResources();
    talvotest::TempDir dir;
    MessageBoxClearLog();
    MessageBoxClearScript();

    std::u16string quiet = Wide(dir.file("q/r/s"));
    // With this value in place of a string id the missing levels, three here, are made without a
    // question.
    EXPECT_EQ(CreateFolderPath(quiet.c_str(), 0xFFFFFFFFu), S_OK);
    EXPECT_TRUE(IsFolder(dir.file("q/r/s")));
    EXPECT_TRUE(MessageBoxLog().empty());

    // Declined: nothing is made.
    MessageBoxScriptAnswer(IDNO);
    std::u16string two = Wide(dir.file("x/y"));
    // A declined question returns E_ABORT, which callers can tell from the E_FAIL of a folder that
    // could not be made.
    EXPECT_EQ(CreateFolderPath(two.c_str(), IDS_CREATE_AUDIO_FOLDER), E_ABORT);
    EXPECT_FALSE(IsFolder(dir.file("x")));

    // Drops the declined question from the log, so the count below covers only the next call.
    MessageBoxClearLog();
    MessageBoxScriptAnswer(IDYES);
    EXPECT_EQ(CreateFolderPath(two.c_str(), IDS_CREATE_AUDIO_FOLDER), S_OK);
    EXPECT_TRUE(IsFolder(dir.file("x/y")));
    auto boxes = MessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    // The question names the first missing level, x, and one yes covers everything below it, so
    // x/y is made without asking again.
    EXPECT_EQ(boxes[0].text, u"The folder " + Wide(dir.file("x")) + u" does not exist.\nDo you want to create it?");
    EXPECT_EQ(boxes[0].type & MB_TYPEMASK, MB_YESNO);

    // Existing folders: no question.
    MessageBoxClearLog();
    EXPECT_EQ(CreateFolderPath(two.c_str(), IDS_CREATE_AUDIO_FOLDER), S_OK);
    EXPECT_TRUE(MessageBoxLog().empty());

    Touch(dir.file("plain"));
    std::u16string underFile = Wide(dir.file("plain/sub"));
    // A plain file stands where a parent folder is needed, so creation fails.
    EXPECT_EQ(CreateFolderPath(underFile.c_str(), 0xFFFFFFFFu), E_FAIL);
}

TEST(PathUtil, FolderSearches) {
    talvotest::TempDir dir;
    ASSERT_EQ(mkdir(dir.file("sub1").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("sub2").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("sub2/deep").c_str(), 0755), 0);
    Touch(dir.file("sub2/deep/take.wav"));
    Touch(dir.file("sub1/notes.txt"));
    std::u16string root = Wide(dir.path());
    std::u16string deep = Wide(dir.file("sub2/deep"));

    // The root holds only subfolders, and those do not count as files.
    EXPECT_TRUE(FolderHasNoFiles(root.c_str(), u"*.*"));
    EXPECT_FALSE(FolderHasNoFiles(deep.c_str(), u"*.wav"));
    EXPECT_TRUE(FolderHasNoFiles(deep.c_str(), u"*.mid"));
    // A missing folder, or a path that is a file, also gives FALSE. So FALSE alone does not prove
    // that a matching file was found.
    EXPECT_FALSE(FolderHasNoFiles(Wide(dir.file("missing")).c_str(), u"*.*"));
    EXPECT_FALSE(FolderHasNoFiles(Wide(dir.file("sub2/deep/take.wav")).c_str(), u"*.*"));

    // Depth counts levels with the starting folder as 1. The recording lies in sub2/deep, level 3,
    // so depth 2 misses it and depth 3 finds it. Depth 0 looks at nothing and reports no files,
    // and without recursion only the starting folder is searched.
    struct Case {
        int depth;
        const char16_t* pattern;
        BOOL recurse;
        BOOL expected;
    } cases[] = {
        {0x7FFFFFFF, u"*.wav", TRUE, FALSE},
        {0x7FFFFFFF, u"wav", TRUE, FALSE},  // '*' put in front
        {0x7FFFFFFF, u"*.mid", TRUE, TRUE},
        {0x7FFFFFFF, u"*.wav", FALSE, TRUE},
        {1, u"*.wav", TRUE, TRUE},  // only the folder itself
        {2, u"*.wav", TRUE, TRUE},
        {3, u"*.wav", TRUE, FALSE},
        {0, u"*.wav", TRUE, TRUE},
        {0x7FFFFFFF, u"*.*", TRUE, FALSE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FolderTreeHasNoFiles(root.c_str(), c.depth, c.pattern, c.recurse), c.expected)
            << c.depth << " " << Utf16ToUtf8(c.pattern) << " " << c.recurse;
    // Even at depth 0, where an existing folder gives TRUE, a missing one gives FALSE.
    EXPECT_FALSE(FolderTreeHasNoFiles(Wide(dir.file("missing")).c_str(), 0, u"*.*", TRUE));
}

TEST(PathUtil, ShellWrappers) {
    CString p(u"C:\\a");
    EXPECT_TRUE(StrPathAppend(p, u"b"));
    EXPECT_EQ(Str(p), u"C:\\a\\b");
    p = u"C:\\a\\b.wav";
    // Works in place: the last component is cut off together with the separator before it.
    EXPECT_TRUE(StrPathRemoveFileSpec(p));
    EXPECT_EQ(Str(p), u"C:\\a");
    StrPathAddBackslash(p);
    EXPECT_EQ(Str(p), u"C:\\a\\");
    CString out;
    StrPathCombine(out, u"C:\\a", u"b.wav");
    EXPECT_EQ(Str(out), u"C:\\a\\b.wav");
    StrPathRenameExtension(out, u".mid");
    EXPECT_EQ(Str(out), u"C:\\a\\b.mid");
    StrPathStripPath(out);
    EXPECT_EQ(Str(out), u"b.mid");
    // The shared part ends at a whole component, so the result has no separator at its end.
    StrPathCommonPrefix(out, u"C:\\a\\b", u"C:\\a\\c");
    EXPECT_EQ(Str(out), u"C:\\a");
    // A count beyond the buffer is held to it.
    StrPathCompactPathEx(out, u"C:\\folder\\sub\\file.wav", 1000, 0);
    EXPECT_EQ(Str(out), u"C:\\folder\\sub\\file.wav");
    CString url(u"a%20b");
    StrUrlUnescape(url, 0);
    EXPECT_EQ(Str(url), u"a b");
    CString quoted(u"C:\\my file.wav");
    // Quotes are added only because the path contains a space.
    StrPathQuoteSpaces(quoted);
    EXPECT_EQ(Str(quoted), u"\"C:\\my file.wav\"");
    StrPathUnquoteSpaces(quoted);
    EXPECT_EQ(Str(quoted), u"C:\\my file.wav");

    // Strings of MAX_PATH characters or more are left alone.
    std::u16string longText = u"C:\\" + std::u16string(MAX_PATH, u'x');
    // The text has 3 + 260 characters. The calls must return without cutting it, which the
    // comparison at the end confirms.
    CString tooLong(longText.c_str());
    EXPECT_FALSE(StrPathAppend(tooLong, u"b"));
    EXPECT_FALSE(StrPathRemoveFileSpec(tooLong));
    StrPathAddBackslash(tooLong);
    EXPECT_EQ(Str(tooLong), longText);
}

namespace {
LONG Width(HDC dc, const std::u16string& s) {
    SIZE size{};
    GetTextExtentPoint32W(dc, s.c_str(), static_cast<int>(s.size()), &size);
    return size.cx;
}
}  // namespace

TEST(PathUtil, CompactPathToWidth) {
    // The same context measures the allowed widths and does the shortening, so the table needs no
    // pixel numbers and holds for whatever font is selected.
    HDC dc = CreateCompatibleDC(nullptr);
    const std::u16string full = u"C:\\Projects\\Live Set\\Audio\\take 12.wav";
    struct Case {
        std::u16string path;
        std::u16string widthOf;  // the width allowed is this text's
        std::u16string expected;
    };
    // Folders are dropped from the one nearest the file name towards the root: first Audio, then
    // Live Set, then Projects, and last the drive. The file name stays whole as long as "...\" and
    // the name fit. A leading separator, as in "\Audio\Takes", is kept in front of the dots.
    const Case cases[] = {
        {full, full, full},
        {full, u"C:\\Projects\\Live Set\\...\\take 12.wav", u"C:\\Projects\\Live Set\\...\\take 12.wav"},
        {full, u"C:\\Projects\\...\\take 12.wav", u"C:\\Projects\\...\\take 12.wav"},
        {full, u"C:\\...\\take 12.wav", u"C:\\...\\take 12.wav"},
        {full, u"...\\take 12.wav", u"...\\take 12.wav"},
        {full, u"...", u"..."},  // nothing shorter fits: the end goes until too little is left
        {u"\\Audio\\Takes\\take 12.wav", u"\\...\\take 12.wav", u"\\...\\take 12.wav"},
        {u"/home/sam/Audio/take.wav", u"/home/.../take.wav", u"/home/.../take.wav"},
        {u"averyveryverylongname.wav", u"...", u"averyveryverylongname.wav"},  // no folder to drop
    };
    for (const auto& c : cases) {
        WCHAR buffer[MAX_PATH];
        std::copy(c.path.begin(), c.path.end() + 1, buffer);
        CompactPathToWidth(dc, buffer, Width(dc, c.widthOf));
        EXPECT_EQ(std::u16string(buffer), c.expected) << Utf16ToUtf8(c.widthOf);
    }
    DeleteDC(dc);
}

TEST(PathUtil, BrowseForFolderTakesTheChosenFolder) {
    talvotest::TempDir dir;
    mkdir(dir.file("Takes").c_str(), 0755);
    const std::u16string folder = Wide(dir.file("Takes"));
    CString path = u"unchanged";
    CommonDialogClearScript();
    CommonDialogScriptCancel(CommonDialogKind::Folder);
    // Cancelling returns FALSE and leaves the caller's path alone, although an initial folder was
    // passed.
    EXPECT_FALSE(BrowseForFolder(nullptr, u"Audio folder", &path, folder.c_str(), TRUE));
    EXPECT_EQ(Str(path), u"unchanged");

    CommonDialogScriptPath(CommonDialogKind::Folder, folder);
    // The initial folder is the parent this time, so the expected path can only come from the
    // dialog's answer.
    EXPECT_TRUE(BrowseForFolder(nullptr, u"Audio folder", &path, Wide(dir.path()).c_str(), TRUE));
    EXPECT_EQ(Str(path), folder);
}

namespace {
std::u16string g_selected, g_status;
LRESULT CALLBACK FakeBrowserProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // A nonzero wParam means that lParam points to a path text and not to an id list. The text is
    // copied during the message, because the sender's buffer need not outlive it.
    if (message == BFFM_SETSELECTIONW && wParam) g_selected = reinterpret_cast<LPCWSTR>(lParam);
    if (message == BFFM_SETSTATUSTEXTW) g_status = reinterpret_cast<LPCWSTR>(lParam);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
}  // namespace

// The callback on its own, with a browser that has a status line 120 pixels wide.
TEST(PathUtil, BrowseCallbackSelectsAndShowsTheFittedPath) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = FakeBrowserProc;
    wc.lpszClassName = u"Talvo.Test.FakeBrowser";
    RegisterClassExW(&wc);
    HWND browser = CreateWindowExW(0, wc.lpszClassName, u"", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
    // For a child window the menu argument carries the control id, under which the status line can
    // be found.
    HWND status = CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, 10, 10, 120, 16, browser,
                                  reinterpret_cast<HMENU>(static_cast<intptr_t>(IDC_BROWSE_STATUS)), nullptr, nullptr);
    ASSERT_TRUE(browser && status);
    // The last argument carries the initial folder. With 0 there is none, and no selection message
    // may be sent.
    EXPECT_EQ(BrowseFolderCallback(browser, BFFM_INITIALIZED, 0, 0), 0);  // no initial folder: nothing
    EXPECT_TRUE(g_selected.empty());
    const std::u16string initial = u"C:\\Projects";
    BrowseFolderCallback(browser, BFFM_INITIALIZED, 0, reinterpret_cast<LPARAM>(initial.c_str()));
    EXPECT_EQ(g_selected, initial);

    PIDLIST_ABSOLUTE list = TalvoIdListFromPath(u"C:\\Projects\\Live Set 2026\\Recorded Audio\\Takes");
    ASSERT_NE(list, nullptr);
    BrowseFolderCallback(browser, BFFM_SELCHANGED, reinterpret_cast<LPARAM>(list), 0);
    // The id list belongs to the test, which frees it once the callback has returned. The status
    // text was copied and stays valid.
    CoTaskMemFree(list);
    HDC dc = GetDC(status);
    // A fresh context holds the default font, so the control's own font is selected to measure the
    // text as it is shown. A null result means the control uses the system font.
    HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageW(status, WM_GETFONT, 0, 0));
    if (font) SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, g_status.c_str(), static_cast<int>(g_status.size()), &size);
    ReleaseDC(status, dc);
    EXPECT_LE(size.cx, 120);
    // The dots prove that the path was shortened and did not simply fit. The last six characters,
    // "\Takes", show that the chosen folder's name survived.
    EXPECT_NE(g_status.find(u"..."), std::u16string::npos) << Utf16ToUtf8(g_status);
    EXPECT_EQ(g_status.substr(g_status.size() - 6), u"\\Takes");
    DestroyWindow(browser);
}
