// A drop-down list as a user works it, on the bare server and under a window manager (which
// frames any window that is not override-redirect, and took a bordered list for one to manage):
// "Files of type" in the Open dialog opens with the mouse, F4 and Alt+Down, closes on Escape and
// on a click outside, shows its four rows without a scroll bar, and a click on "MIDI Files" lists
// and opens a .mid.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "tests/support/RequireTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/support/WindowManager.h"
#include "tests/ui_frame/OneNoteSong.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

class DropDownListUi : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        TALVO_REQUIRE_UI_SESSION();
        if (GetParam()) {
            TALVO_REQUIRE_TOOL(talvotest::WindowManager::Available(), "openbox is not installed");
            wm = std::make_unique<talvotest::WindowManager>();
            ASSERT_TRUE(wm->Start()) << wm->Error();
        }
        dpy = XOpenDisplay(nullptr);
        ASSERT_NE(dpy, nullptr);
    }
    void TearDown() override {
        if (dpy) XCloseDisplay(dpy);
    }

    // The program's shown window just under the field (or just over it): the open list.
    UiWindow listOf(UiSession& ui, const UiWindow& field) {
        for (const UiWindow& w : ui.FindWindows(""))
            if (w.id != field.id && w.x == field.x && w.width == field.width &&
                (w.y == field.y + field.height || w.y + w.height == field.y))
                return w;
        return {};
    }
    bool overrideRedirect(unsigned long id) {
        XWindowAttributes a = {};
        return XGetWindowAttributes(dpy, id, &a) && a.override_redirect && a.map_state == IsViewable;
    }

    std::unique_ptr<talvotest::WindowManager> wm;
    Display* dpy = nullptr;
};

TEST_P(DropDownListUi, FilesOfTypeOpensWithTheMouseAndKeysAndAMidiFileIsChosenAndOpened) {
    talvotest::TempDir home;
    std::filesystem::create_directories(home.file("songs"));
    talvotest::WriteOneNoteSong(home.file("songs/first.mid"));
    talvotest::WriteOneNoteSong(home.file("songs/second.mid"));
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {home.file("songs/first.mid")});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("first")) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+o")) << ui.Error();
    UiWindow field = ui.WaitWindow("Talvo Projects (*.tvp)");
    ASSERT_TRUE(field) << ui.Error() << ui.WindowList();
    // Into the songs' folder by a typed path: nothing there is a project yet.
    ASSERT_TRUE(ui.Key("alt+n")) << ui.Error();
    ASSERT_TRUE(ui.Type(home.file("songs"))) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    auto listed = [&](const std::string& name) {
        for (const UiWindow& w : ui.FindWindows(""))
            if (ui.WindowItems(w.id).find(name) != std::string::npos) return true;
        return false;
    };
    ASSERT_TRUE(ui.WaitFor("the songs' folder shown", [&] { return !ui.FindWindows(home.file("songs")).empty(); }))
        << ui.Error() << ui.WindowList();
    EXPECT_FALSE(listed("second.mid"));

    // Each way to open it, and each way to close it again without a choice.
    struct Step {
        const char* how;
        std::function<bool()> open, close;
    } steps[] = {
        {"a click and Escape", [&] { return ui.Click(field.CentreX(), field.CentreY()); }, [&] { return ui.Key("Escape"); }},
        {"F4 and F4", [&] { return ui.Key("F4"); }, [&] { return ui.Key("F4"); }},
        {"Alt+Down and a click outside", [&] { return ui.Key("alt+Down"); },
         [&] {
             const UiWindow label = ui.WaitWindow("Files of &type:");
             return label && ui.Click(label.CentreX(), label.CentreY());
         }},
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(s.open()) << s.how << ": " << ui.Error();
        UiWindow list;
        ASSERT_TRUE(ui.WaitFor("the list open", [&] { return bool(list = listOf(ui, field)); }))
            << s.how << ": " << ui.Error() << ui.WindowList();
        EXPECT_TRUE(overrideRedirect(list.id)) << s.how;
        ASSERT_TRUE(s.close()) << s.how << ": " << ui.Error();
        EXPECT_TRUE(ui.WaitFor("the list closed", [&] { return !listOf(ui, field); })) << s.how << ": " << ui.Error();
        EXPECT_TRUE(ui.FindWindows("Talvo Projects (*.tvp)").size() == 1) << s.how << ": " << ui.WindowList();
    }

    // A click on the third of its four rows chooses MIDI files, and the folder's songs are listed.
    ASSERT_TRUE(ui.Click(field.CentreX(), field.CentreY())) << ui.Error();
    UiWindow list;
    ASSERT_TRUE(ui.WaitFor("the list open", [&] { return bool(list = listOf(ui, field)); })) << ui.Error();
    const int row = (list.height - 2) / 4;
    ASSERT_GT(row, 8);
    // Every row fits, so the list has no scroll bar: inside its border the right edge shows each
    // row's own ground, as the left edge before the text does; and each row shows its text.
    const int left = list.x + 1, right = list.x + list.width - 2;
    auto rowsDrawn = [&](const talvotest::UiScreenshot& shot) {
        for (int r = 0; r < 4; ++r) {
            const int y = list.y + 1 + r * row + row / 2;
            bool ink = false;
            for (int x = left; x < right && !ink; ++x) ink = shot.At(x, y) != shot.At(left, y);
            if (!ink) return false;
        }
        return true;
    };
    talvotest::UiScreenshot shot;
    ASSERT_TRUE(ui.WaitFor("the rows drawn", [&] { return rowsDrawn(shot = ui.Screenshot(list.x, list.y, list.width, list.height)); }))
        << ui.Error();
    int barred = 0;
    for (int y = list.y + 1; y < list.y + list.height - 1; ++y) barred += shot.At(right, y) != shot.At(left, y);
    EXPECT_EQ(barred, 0) << "rows of the list's right edge unlike its left edge";
    ASSERT_TRUE(ui.MouseMove(list.CentreX(), list.y + 1 + 2 * row + row / 2)) << ui.Error();
    ASSERT_TRUE(ui.Click(list.CentreX(), list.y + 1 + 2 * row + row / 2)) << ui.Error();
    EXPECT_TRUE(ui.WaitWindow("MIDI Files (*.mid)")) << ui.Error() << ui.WindowList();
    EXPECT_TRUE(ui.WaitFor("the songs listed", [&] { return listed("second.mid"); })) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+n")) << ui.Error();
    ASSERT_TRUE(ui.Type("second.mid")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    EXPECT_TRUE(ui.WaitWindow("second")) << ui.Error() << ui.WindowList();

    // More views and a dialog, framed and stacked: the server refused none of the program's
    // requests (each error it reports is a line of the program's X error handler).
    for (const char* menu : {"vr", "vc", "vk"}) ASSERT_TRUE(ui.OpenMenu(menu) && ui.WaitIdle()) << menu << ": " << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+g")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Go to Time")) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Go to Time")) << ui.Error();
    EXPECT_EQ(ui.Stderr().find("X11 display:"), std::string::npos) << ui.Stderr();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

INSTANTIATE_TEST_SUITE_P(Screens, DropDownListUi, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "UnderAWindowManager" : "BareServer"; });

}  // namespace
