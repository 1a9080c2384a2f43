// Message boxes on a real X server: the box is a modal window of our own, answered with keys and
// clicks made by the server's test extension while the test's thread waits in MessageBoxW. Runs
// only when TALVO_X11_TEST is set (scripts/xvfb-test); elsewhere it skips.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/user/CommDlg.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "tests/support/CommonDialogScript.h"
#include "tests/support/MessageBoxScript.h"
#include "tests/platform/user/X11Fixture.h"

using namespace talvotest;

namespace {

struct Press {
    KeySym key;  // 0: click the button below instead
    int button;
};

TEST_F(DisplayX11Test, MessageBoxIsAnsweredByItsKeysAndButtons) {
    HWND owner = make(kPlainClass, u"Song", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 500, 360);
    ASSERT_TRUE(owner);
    ASSERT_TRUE(pumpUntil([&] { return XIsViewable(probe, DisplayX11Window(owner)); }));
    MessageBoxClearLog();
    Watchdog watchdog;
    const char16_t* longText =
        u"The take could not be written because the disk is full. Free some room on the disk, "
        u"or choose another folder for the project's audio, and try again.";
    struct Case {
        const char* what;
        UINT type;
        const char16_t* text;
        std::vector<Press> presses;
        int answer;
    } cases[] = {
        {"N answers No", MB_YESNOCANCEL | MB_ICONQUESTION, u"Save changes to \"song.mid\"?", {{XK_n, 0}}, IDNO},
        {"Enter takes the second default", MB_YESNO | MB_DEFBUTTON2 | MB_ICONEXCLAMATION, u"Replace it?",
         {{XK_Return, 0}}, IDNO},
        {"Enter takes the first by default", MB_YESNO, u"Replace it?", {{XK_Return, 0}}, IDYES},
        {"Escape cancels", MB_OKCANCEL, u"Go on?", {{XK_Escape, 0}}, IDCANCEL},
        {"Escape has no answer without Cancel", MB_YESNO, u"Keep it?", {{XK_Escape, 0}, {XK_y, 0}}, IDYES},
        {"Escape on OK alone", MB_OK | MB_ICONINFORMATION, u"Done.", {{XK_Escape, 0}}, IDOK},
        {"I answers Ignore", MB_ABORTRETRYIGNORE | MB_ICONHAND, longText, {{XK_i, 0}}, IDIGNORE},
        {"R answers Retry", MB_RETRYCANCEL | MB_ICONEXCLAMATION, u"Retry?", {{XK_r, 0}}, IDRETRY},
        {"a click on Cancel", MB_YESNOCANCEL, u"Save changes?", {{0, IDCANCEL}}, IDCANCEL},
    };
    std::vector<int> widths;
    for (const Case& c : cases) {
        bool ownerDisabled = false, ownedByOwner = false, shown = false, shot = false;
        RECT boxRect = {};
        Remote remote([&] {
            HWND box = waitForShown(WC_DIALOG, u"Talvo");
            if (!box) return;
            shown = true;
            ownerDisabled = !IsWindowEnabled(owner);
            ownedByOwner = GetWindow(box, GW_OWNER) == owner;
            GetWindowRect(box, &boxRect);
            if (&c == &cases[0] || &c == &cases[6]) {
                waitFor([] { return false; }, 200);  // its first paint reaches the server
                shot = screenshot(box, &c == &cases[0] ? "messagebox-yesnocancel.png" : "messagebox-long.png");
            }
            XSetInputFocus(probe, DisplayX11Window(box), RevertToParent, CurrentTime);
            for (const Press& p : c.presses) {
                if (p.key) {
                    XType(probe, p.key);
                } else {
                    HWND b = GetDlgItem(box, p.button);
                    RECT rc;
                    GetClientRect(b, &rc);
                    XClick(probe, b, rc.right / 2, rc.bottom / 2);
                }
                waitFor([] { return false; }, 100);
            }
        });
        int answer = MessageBoxW(owner, c.text, u"Talvo", c.type);
        remote.join();
        EXPECT_TRUE(shown) << c.what;
        EXPECT_EQ(answer, c.answer) << c.what;
        EXPECT_TRUE(ownerDisabled) << c.what << ": the owner takes no input while the box is up";
        EXPECT_TRUE(ownedByOwner) << c.what;
        EXPECT_TRUE(IsWindowEnabled(owner)) << c.what << ": the owner is enabled again";
        if (&c == &cases[0] || &c == &cases[6]) {
            EXPECT_TRUE(shot) << c.what;
        }
        widths.push_back(boxRect.right - boxRect.left);
        // Centred on its owner where the screen leaves room for that.
        RECT ownerRect;
        GetWindowRect(owner, &ownerRect);
        if (boxRect.left > 0) {
            EXPECT_NEAR((boxRect.left + boxRect.right) / 2, (ownerRect.left + ownerRect.right) / 2, 1) << c.what;
        }
    }
    // The box is sized to its text: the long text makes a wider box than a short question, and
    // a box wraps long text rather than running off the screen.
    EXPECT_GT(widths[6], widths[1] + 100);
    EXPECT_LT(widths[6], GetSystemMetrics(SM_CXSCREEN));
    // On a real display nothing comes from the headless script or goes to its log.
    EXPECT_TRUE(MessageBoxLog().empty());
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(DisplayX11Test, NoToReplaceLeavesTheFileAlone) {
    TempDir dir;
    const std::string path = dir.file("take.wav");
    {
        std::ofstream out(path, std::ios::binary);
        out << "the take to keep";
    }
    setenv("TALVO_DRIVE_T", dir.path().c_str(), 1);
    WCHAR file[MAX_PATH] = u"take.wav";
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFilter = u"Wave files\0*.wav\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrInitialDir = u"T:\\";
    ofn.lpstrDefExt = u"wav";
    ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_OVERWRITEPROMPT;

    // A headless script left behind answers nothing on a real display: only the user does.
    CommonDialogScriptPath(CommonDialogKind::Save, u"T:\\other.wav");
    Watchdog watchdog;
    bool asked = false, backInDialog = false;
    Remote remote([&] {
        HWND dialog = waitForShown(WC_DIALOG, u"Save As");
        if (!dialog) return;
        XSetInputFocus(probe, DisplayX11Window(dialog), RevertToParent, CurrentTime);
        XType(probe, XK_Return);  // Save: the name is taken, and it exists
        HWND box = waitForShown(WC_DIALOG, u"Save As", dialog);
        if (!box) return;
        asked = true;
        XSetInputFocus(probe, DisplayX11Window(box), RevertToParent, CurrentTime);
        XType(probe, XK_n);
        backInDialog = waitFor([&] { return !IsWindow(box) && IsWindowVisible(dialog); });
        XSetInputFocus(probe, DisplayX11Window(dialog), RevertToParent, CurrentTime);
        XType(probe, XK_Escape);
    });
    BOOL chosen = GetSaveFileNameW(&ofn);
    // The caller writes only to a name the user agreed to.
    if (chosen) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << "overwritten";
    }
    remote.join();
    CommonDialogClearScript();
    unsetenv("TALVO_DRIVE_T");
    EXPECT_TRUE(asked) << "the replace question was not shown";
    EXPECT_TRUE(backInDialog);
    EXPECT_FALSE(chosen);
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_EQ(readAll(path), "the take to keep");
}

}  // namespace
