// One title bar per window: under a window manager the manager's frame alone (with the title and
// the buttons the window's style asks for), on the bare server the program's own caption.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "platform/user/Window.h"
#include "tests/support/RequireTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/support/WindowManager.h"
#include "tests/ui_frame/OneNoteSong.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

class WindowFrameUi : public ::testing::Test {
protected:
    void SetUp() override {
        TALVO_REQUIRE_UI_SESSION();
        TALVO_REQUIRE_TOOL(talvotest::WindowManager::Available(), "openbox is not installed");
        dpy = XOpenDisplay(nullptr);
        ASSERT_NE(dpy, nullptr);
    }
    void TearDown() override {
        if (dpy) XCloseDisplay(dpy);
    }
    std::vector<long> longs(unsigned long window, const char* name) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<long> out;
        if (XGetWindowProperty(dpy, window, XInternAtom(dpy, name, False), 0, 16, False, AnyPropertyType, &type, &format,
                               &count, &after, &data) == Success &&
            data && format == 32)
            out.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
        if (data) XFree(data);
        return out;
    }
    unsigned long parentOf(unsigned long window) {
        ::Window root = 0, parent = 0, *kids = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(dpy, window, &root, &parent, &kids, &count)) return 0;
        if (kids) XFree(kids);
        return parent;
    }

    // The main window's files toolbar: how far below the top of the main window's X window.
    struct Seen {
        int toolbarTop = -1;
        bool framed = false;        // its X window is inside another client's frame
        std::vector<long> extents;  // _NET_FRAME_EXTENTS: left, right, top, bottom
        std::vector<long> motif;    // _MOTIF_WM_HINTS
        std::vector<long> type, dialogType;  // _NET_WM_WINDOW_TYPE of the main window, of a dialog
    };
    Seen look(const std::string& home) {
        talvotest::WriteOneNoteSong(home + "/framed.mid");
        UiSession ui(TALVO_APP_PROGRAM, home, {home + "/framed.mid"});
        Seen seen;
        EXPECT_TRUE(ui.Start()) << ui.Error();
        const UiWindow files = ui.WaitWindow("Files");
        EXPECT_TRUE(files) << ui.Error() << ui.WindowList();
        if (!files) return seen;
        seen.toolbarTop = files.y - ui.Main().y;
        seen.framed = parentOf(ui.Main().id) != DefaultRootWindow(dpy);
        if (seen.framed) {
            EXPECT_TRUE(ui.WaitFor("the frame's extents",
                                   [&] { return longs(ui.Main().id, "_NET_FRAME_EXTENTS").size() == 4; }))
                << ui.Error();
        }
        seen.extents = longs(ui.Main().id, "_NET_FRAME_EXTENTS");
        seen.motif = longs(ui.Main().id, "_MOTIF_WM_HINTS");
        seen.type = longs(ui.Main().id, "_NET_WM_WINDOW_TYPE");
        // A dialog says so.
        if (ui.Key("ctrl+g")) {
            const UiWindow box = ui.WaitWindow("Go to Time");
            if (box) seen.dialogType = longs(box.id, "_NET_WM_WINDOW_TYPE");
            EXPECT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Go to Time")) << ui.Error();
        }
        EXPECT_EQ(ui.Stderr().find("X11 display:"), std::string::npos) << ui.Stderr();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
        return seen;
    }

    Display* dpy = nullptr;
};

TEST_F(WindowFrameUi, UnderAWindowManagerTheManagersFrameIsTheOnlyTitleBar) {
    talvotest::TempDir bareHome, framedHome;
    const Seen bare = look(bareHome.path());
    talvotest::WindowManager wm;
    ASSERT_TRUE(wm.Start()) << wm.Error();
    const Seen framed = look(framedHome.path());

    EXPECT_FALSE(bare.framed);
    ASSERT_TRUE(framed.framed);
    // The manager's title bar is above the window; the program's own caption and frame are gone,
    // so everything in the window sits higher by their height.
    ASSERT_EQ(framed.extents.size(), 4u);
    EXPECT_GT(framed.extents[2], 0);
    EXPECT_EQ(bare.toolbarTop - framed.toolbarTop, GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME));
    // The main window asks for a title, a border it can be resized by, a window menu and the
    // close, minimise and maximise buttons.
    ASSERT_EQ(framed.motif.size(), 5u);
    EXPECT_EQ(framed.motif[0], 3);           // functions and decorations given
    EXPECT_EQ(framed.motif[1], 2 | 4 | 8 | 16 | 32);  // resize, move, minimise, maximise, close
    EXPECT_EQ(framed.motif[2], 2 | 4 | 8 | 16 | 32 | 64);
    ASSERT_EQ(framed.type.size(), 1u);
    EXPECT_EQ(static_cast<Atom>(framed.type[0]), XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_NORMAL", False));
    ASSERT_EQ(framed.dialogType.size(), 1u);
    EXPECT_EQ(static_cast<Atom>(framed.dialogType[0]), XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DIALOG", False));
}

// Where no window manager runs, the program's own caption moves the window when dragged.
TEST_F(WindowFrameUi, OnTheBareServerACaptionDragMovesTheWindow) {
    talvotest::TempDir home;
    talvotest::WriteOneNoteSong(home.file("moved.mid"));
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {home.file("moved.mid")});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    // The main window starts maximised: a dialog's caption, its frame a dialog's.
    ASSERT_TRUE(ui.Key("ctrl+g")) << ui.Error();
    const UiWindow box = ui.WaitWindow("Go to Time");
    ASSERT_TRUE(box) << ui.Error();
    const int x = box.x + box.width / 2, y = box.y + GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2;
    ASSERT_TRUE(ui.Drag(x, y, x - 60, y + 40)) << ui.Error();
    UiWindow now;
    EXPECT_TRUE(ui.WaitFor("the box moved", [&] {
        for (const UiWindow& w : ui.FindWindows("Go to Time"))
            if (w.id == box.id) now = w;
        return now.x == box.x - 60 && now.y == box.y + 40;
    })) << ui.Error() << " at " << now.x << "," << now.y << " from " << box.x << "," << box.y;
    // Still the box it was: Escape closes it.
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    EXPECT_TRUE(ui.WaitNoWindow("Go to Time")) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
