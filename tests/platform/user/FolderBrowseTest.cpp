/*
 * Runs SHBrowseForFolderW without a user and checks the folder it returns, the messages its
 * callback receives and the cases that end with no folder. The fixture maps drive T: onto a
 * temporary directory through an environment variable, and a script queued before the call
 * supplies the dialog's answer. While the call runs, the dialog reports to a callback that records
 * into a struct passed through lParam, and the tests read that record once the call has returned.
 * The last test is separate: it shortens a path to widths measured in pixels.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "platform/gdi/Gdi.h"
#include "platform/user/CommDlg.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "tests/support/CommonDialogScript.h"
#include "tests/support/TempDir.h"

namespace {

// Shared by a test and the callback: the test sets initialFolder and disableOk before opening the
// dialog, and the callback appends to the vectors, which keep growing when one test opens several
// dialogs.
struct Seen {
    std::vector<std::u16string> selections;
    std::u16string initialFolder;
    bool disableOk = false;
    std::vector<std::u16string> statusTexts;
    HWND dialog = nullptr;
};

int CALLBACK Callback(HWND dialog, UINT message, LPARAM lParam, LPARAM data) {
    auto* seen = reinterpret_cast<Seen*>(data);
    seen->dialog = dialog;
    if (message == BFFM_INITIALIZED) {
        // TRUE in wParam marks lParam as a path string rather than an item ID list. The selection
        // change it causes is what the first test finds at selections[1].
        SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(seen->initialFolder.c_str()));
        SendMessageW(dialog, BFFM_SETSTATUSTEXTW, 0, reinterpret_cast<LPARAM>(u"Pick the audio folder"));
        WCHAR status[64] = {};
        // Read back from the control, so the record holds what the dialog shows, not merely what
        // was sent.
        GetDlgItemTextW(dialog, IDC_BROWSE_STATUS, status, 64);
        seen->statusTexts.push_back(status);
        if (seen->disableOk) SendMessageW(dialog, BFFM_ENABLEOK, 0, 0);
    } else if (message == BFFM_SELCHANGED) {
        WCHAR path[MAX_PATH];
        // Here lParam is an item ID list, so it is converted at once and the text is kept instead
        // of the pointer.
        EXPECT_TRUE(SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam), path));
        seen->selections.push_back(path);
    }
    return 0;
}

class FolderBrowseTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TALVO_DRIVE_T", dir.path().c_str(), 1);
        // mkdir creates one level at a time, so Audio has to exist before Audio/Takes.
        mkdir(dir.file("Audio").c_str(), 0755);
        mkdir(dir.file("Audio/Takes").c_str(), 0755);
        mkdir(dir.file("Midi").c_str(), 0755);
        CommonDialogClearScript();
        CommonDialogClearLog();
        info.lpszTitle = u"Choose the folder for recorded audio";
        info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT | BIF_NEWDIALOGSTYLE;
        info.lpfn = Callback;
        info.lParam = reinterpret_cast<LPARAM>(&seen);
        info.pszDisplayName = name;
        seen.initialFolder = u"T:\\Midi";
    }
    void TearDown() override {
        unsetenv("TALVO_DRIVE_T");
        CommonDialogClearScript();
    }
    // Takes ownership of the list: the text is copied out first, then the list goes back to the
    // shell allocator, so a caller must not use it again.
    std::u16string PathOfResult(PIDLIST_ABSOLUTE list) {
        WCHAR path[MAX_PATH];
        std::u16string out = SHGetPathFromIDListW(list, path) ? path : u"";
        IMalloc* malloc = nullptr;
        EXPECT_EQ(SHGetMalloc(&malloc), S_OK);
        malloc->Free(list);
        malloc->Release();
        return out;
    }
    talvotest::TempDir dir;
    Seen seen;
    WCHAR name[MAX_PATH] = {};
    BROWSEINFOW info = {};
};

}  // namespace

TEST_F(FolderBrowseTest, ScriptedFolderAfterTheCallbacksSelection) {
    CommonDialogScriptPath(CommonDialogKind::Folder, u"T:\\Audio\\Takes");
    PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&info);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(PathOfResult(list), u"T:\\Audio\\Takes");
    EXPECT_EQ(std::u16string(name), u"Takes");
    // the starting folder, the callback's choice, then the answer
    ASSERT_GE(seen.selections.size(), 3u);
    EXPECT_EQ(seen.selections[1], u"T:\\Midi");
    EXPECT_EQ(seen.selections.back(), u"T:\\Audio\\Takes");
    EXPECT_EQ(seen.statusTexts, std::vector<std::u16string>{u"Pick the audio folder"});
    auto log = CommonDialogLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].title, u"Choose the folder for recorded audio");
    EXPECT_TRUE(log[0].confirmed);
}

TEST_F(FolderBrowseTest, NoFolderWithoutAnAnswerOrOk) {
    EXPECT_EQ(SHBrowseForFolderW(&info), nullptr);  // headless, nobody answers
    CommonDialogScriptCancel(CommonDialogKind::Folder);
    EXPECT_EQ(SHBrowseForFolderW(&info), nullptr);
    CommonDialogScriptPath(CommonDialogKind::Folder, u"T:\\Nowhere");
    // The answer names a folder that SetUp did not create, so confirming it yields nothing.
    EXPECT_EQ(SHBrowseForFolderW(&info), nullptr);
    seen.disableOk = true;
    // Audio does exist, so the disabled OK button is the one thing left to stop this answer.
    CommonDialogScriptPath(CommonDialogKind::Folder, u"T:\\Audio");
    EXPECT_EQ(SHBrowseForFolderW(&info), nullptr);
    EXPECT_EQ(CommonDialogLog().size(), 4u);

    // Seeded with a character so that the zero checked below proves the failing call emptied the
    // buffer.
    WCHAR path[MAX_PATH] = {u'x'};
    EXPECT_FALSE(SHGetPathFromIDListW(nullptr, path));
    EXPECT_EQ(path[0], 0);
    const BYTE foreign[] = {6, 0, 1, 2, 3, 4, 0, 0};
    EXPECT_FALSE(SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(foreign), path));
}

TEST_F(FolderBrowseTest, WalkingTheListByHand) {
    seen.initialFolder = u"T:\\Audio";
    CommonDialogScriptInteractive(CommonDialogKind::Folder);
    // The callback drives it: into Audio (listed with Takes), up again, pick Midi, OK.
    info.lpfn = [](HWND dialog, UINT message, LPARAM lParam, LPARAM data) -> int {
        Callback(dialog, message, lParam, data);
        if (message != BFFM_INITIALIZED) return 0;
        HWND list = GetDlgItem(dialog, IDC_BROWSE_LIST);
        auto pick = [&](const char16_t* text, WORD code) {
            LRESULT at = SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text));
            SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
            // LB_SETCURSEL does not notify the parent, so the WM_COMMAND a real click would cause
            // is sent by hand.
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_BROWSE_LIST, code), reinterpret_cast<LPARAM>(list));
        };
        pick(u"Audio", LBN_DBLCLK);
        EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 1);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(0x3745, BN_CLICKED), 0);  // up
        pick(u"Midi", LBN_SELCHANGE);
        // Posted, not sent: the callback is still inside the dialog's initialisation, and OK
        // should be handled only after it returns.
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return 0;
    };
    PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&info);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(PathOfResult(list), u"T:\\Midi");
    EXPECT_EQ(seen.selections.back(), u"T:\\Midi");
}

TEST(PathCompactPath, FitsThePixelWidth) {
    HDC dc = CreateCompatibleDC(nullptr);
    auto width = [&](const std::u16string& s) {
        SIZE size{};
        GetTextExtentPoint32W(dc, s.c_str(), static_cast<int>(s.size()), &size);
        return static_cast<UINT>(size.cx);
    };
    const std::u16string full = u"C:\\Projects\\Live Set\\Audio\\take 12.wav";
    // Wide enough: unchanged; then folders go from the right, then the name loses its end.
    const std::u16string cases[] = {full, u"C:\\Projects\\Li...\\take 12.wav", u"...\\take 12.wav", u"...\\tak...",
                                    u"..."};
    for (const auto& expected : cases) {
        WCHAR path[MAX_PATH];
        std::copy(full.begin(), full.end() + 1, path);
        // The limit is the measured width of the expected text, so the cases hold whatever font
        // the DC has selected.
        UINT w = width(expected);
        ASSERT_TRUE(PathCompactPathW(dc, path, w));
        EXPECT_LE(width(path), w);
        // For the narrowest case only the width is checked, not the text.
        if (expected != u"...") {
            EXPECT_EQ(std::u16string(path), expected);
        }
    }
    DeleteDC(dc);
}
