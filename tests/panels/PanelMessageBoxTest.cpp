// The panels' own message box, answered by a hand on its window: each style's buttons left to
// right, each closing the box with its id, the default button holding the focus, the box's
// content height at least 70 pixels above the button row, and the system's box for a
// system-modal stop message.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "panels/PanelMessageBox.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "platform/win/Text.h"
#include "tests/panels/PanelResources.h"
#include "tests/support/MessageBoxScript.h"

namespace {

struct Seen {
    std::vector<int> ids;     // buttons, left to right
    std::vector<std::string> labels;
    int focused = 0;
    int buttonTop = 0;        // in client pixels
};

// Runs the box; the hand reads its buttons and presses the one 'press' names (by id).
int RunBox(UINT style, UINT extra, int press, Seen* seen, const WCHAR* text = u"Replace the panel file?") {
    SetPanelMessageBoxWatcher([&](HWND box) {
        std::vector<std::pair<int, HWND>> buttons;
        for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            WCHAR cls[32] = {};
            GetClassNameW(c, cls, 32);
            if (std::u16string(cls) != u"Button") continue;
            RECT r{};
            GetWindowRect(c, &r);
            buttons.push_back({r.left, c});
        }
        std::sort(buttons.begin(), buttons.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [x, b] : buttons) {
            seen->ids.push_back(GetDlgCtrlID(b));
            WCHAR label[64] = {};
            GetWindowTextW(b, label, 64);
            seen->labels.push_back(Utf16ToUtf8(label));
        }
        if (!buttons.empty()) {
            RECT r{};
            GetWindowRect(buttons.front().second, &r);
            POINT p{r.left, r.top};
            ScreenToClient(box, &p);
            seen->buttonTop = p.y;
        }
        HWND focus = GetFocus();
        seen->focused = focus ? GetDlgCtrlID(focus) : 0;
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(press, BN_CLICKED), 0);
    });
    const int result = PanelMessageBox(nullptr, text, u"Panel", style, extra, 0);
    SetPanelMessageBoxWatcher(nullptr);
    return result;
}

struct PanelMessageBoxTest : ::testing::Test {
    void TearDown() override { SetPanelMessageBoxWatcher(nullptr); }
};

TEST_F(PanelMessageBoxTest, EachStyleShowsItsButtonsAndAnyOfThemClosesTheBoxWithItsId) {
    const struct {
        UINT style, extra;
        std::vector<int> ids;
        int defaultId;
    } cases[] = {
        {MB_OK, 0, {1}, 1},
        {MB_OKCANCEL, 0, {1, 2}, 1},
        {MB_ABORTRETRYIGNORE, 0, {3, 4, 5}, 3},
        {MB_YESNOCANCEL, 0, {6, 7, 2}, 6},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, 0, {6, 7, 2}, 2},
        {MB_YESNO, kPanelExtraHelp, {6, 7, 300}, 6},
        {MB_YESNO | MB_DEFBUTTON2, 0, {6, 7}, 7},
        {MB_RETRYCANCEL, 0, {4, 2}, 4},
        {kPanelYesNoToAll, 0, {6, 301, 7, 302}, 6},
        {kPanelYesNoToAll | MB_ICONQUESTION, kPanelExtraFourthDefault, {6, 301, 7, 302}, 302},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("style " + std::to_string(c.style) + " extra " + std::to_string(c.extra));
        for (int press : c.ids) {
            Seen seen;
            EXPECT_EQ(RunBox(c.style, c.extra, press, &seen), press);
            EXPECT_EQ(seen.ids, c.ids);
            EXPECT_EQ(seen.focused, c.defaultId);
        }
    }
}

TEST_F(PanelMessageBoxTest, TheButtonsAreLabelledFromTheLibrary) {
    Seen seen;
    EXPECT_EQ(RunBox(kPanelYesNoToAll, kPanelExtraHelp, kPanelNoToAllButton, &seen), kPanelNoToAllButton);
    EXPECT_EQ(seen.labels, (std::vector<std::string>{"&Yes", "Yes to &All", "&No", "No to A&ll", "&Help"}));
}

TEST_F(PanelMessageBoxTest, AOneLineTextGivesAtLeastSeventyPixelsAboveTheButtons) {
    Seen one, many;
    RunBox(MB_OK, 0, IDOK, &one, u"Saved.");
    std::u16string lines;
    for (int i = 0; i < 12; ++i) lines += u"A line of the text.\n";
    RunBox(MB_OK, 0, IDOK, &many, lines.c_str());
    // The row sits at the content's height: 70 for a line (its height and a line's margin, plus
    // 36, stay below it).
    EXPECT_EQ(one.buttonTop, 70);
    EXPECT_GT(many.buttonTop, one.buttonTop + 100);
}

TEST_F(PanelMessageBoxTest, ASystemModalStopMessageIsTheSystemsBox) {
    MessageBoxClearLog();
    MessageBoxClearScript();
    bool watched = false;
    SetPanelMessageBoxWatcher([&](HWND) { watched = true; });
    EXPECT_EQ(PanelMessageBox(nullptr, u"Stopped.", u"Panel", 0x1010, 0, 0), IDOK);
    SetPanelMessageBoxWatcher(nullptr);
    EXPECT_FALSE(watched);
    const std::vector<MessageBoxRecord> log = MessageBoxLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text, u"Stopped.");
    EXPECT_EQ(log[0].type, 0x1010u);
}

}  // namespace
