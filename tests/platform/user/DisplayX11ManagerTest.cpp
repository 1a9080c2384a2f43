// Under a window manager: an owned frame shown and hidden again before the manager got to it (a
// floating toolbar's frame made at start-up, say) is, when shown for real, the owner's and stays
// above it when the owner is clicked. Needs openbox; skips without it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/user/DisplayX11.h"
#include "tests/platform/user/X11Fixture.h"
#include "tests/support/RequireTool.h"
// Xlib's Display is XDisplay here (X11Fixture.h brings Xlib so), beside the platform's own.
#define Display XDisplay
#include "tests/support/WindowManager.h"
#undef Display

using namespace talvotest;

namespace {

bool Framed(XDisplay* x, unsigned long xid) {
    ::Window root = 0, parent = 0, *kids = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(x, xid, &root, &parent, &kids, &count)) return false;
    if (kids) XFree(kids);
    return parent != root;
}

// A press and release at a point of the X window, wherever the manager put it.
void ClickOnServer(XDisplay* x, unsigned long xid, int cx, int cy) {
    int rx = 0, ry = 0;
    ::Window child = 0;
    XTranslateCoordinates(x, xid, DefaultRootWindow(x), cx, cy, &rx, &ry, &child);
    XTestFakeMotionEvent(x, DefaultScreen(x), rx, ry, CurrentTime);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XSync(x, False);
}

// The manager takes the screen before the program's display opens, as it does for a user.
class DisplayX11ManagerTest : public DisplayX11Test {
protected:
    void SetUp() override {
        if (!std::getenv("TALVO_X11_TEST")) GTEST_SKIP() << "needs an X server (run through scripts/xvfb-test)";
        TALVO_REQUIRE_TOOL(WindowManager::Available(), "openbox is not installed");
        ASSERT_TRUE(wm.Start()) << wm.Error();
        DisplayX11Test::SetUp();
    }
    WindowManager wm;
};

TEST_F(DisplayX11ManagerTest, AnOwnedFrameHiddenBeforeTheManagerSawItStaysAboveItsOwnerOnceShown) {
    // As a main window's floating bars are: their frames made, shown and at once hidden before
    // the main window shows, while the manager is busy elsewhere; the frame titled after that.
    HWND owner = make(kPlainClass, u"Owner", WS_OVERLAPPEDWINDOW, 40, 40, 640, 480);
    ASSERT_TRUE(owner);
    HWND owned = make(kPlainClass, u"", WS_POPUP | WS_CAPTION | WS_SYSMENU, 300, 300, 160, 80, owner, 0,
                      WS_EX_TOOLWINDOW);
    ASSERT_TRUE(owned);
    const unsigned long ownerX = DisplayX11Window(owner), ownedX = DisplayX11Window(owned);
    wm.Pause();
    ShowWindow(owned, SW_SHOWNA);
    ShowWindow(owned, SW_HIDE);
    SetWindowTextW(owned, u"Owned");  // a new title is on the server when this returns, so the rest is too
    wm.Resume();
    ASSERT_TRUE(wm.CaughtUp()) << wm.Error();
    EXPECT_FALSE(XIsViewable(probe, ownedX)) << "the manager shows a hidden window";
    ShowWindow(owner, SW_SHOW);
    ASSERT_TRUE(pumpUntil([&] { return Framed(probe, ownerX) && XIsViewable(probe, ownerX) && wm.Level(ownerX) >= 0; }));

    ShowWindow(owned, SW_SHOWNA);
    ASSERT_TRUE(pumpUntil([&] { return Framed(probe, ownedX) && XIsViewable(probe, ownedX) && wm.Level(ownedX) >= 0; }));
    // A click on the owner, away from where the owned frame may be, raises the owner.
    ClickOnServer(probe, ownerX, 12, 12);
    ASSERT_TRUE(wm.CaughtUp()) << wm.Error();
    EXPECT_GT(wm.Level(ownedX), wm.Level(ownerX)) << "the owned frame went under its owner";
}

}  // namespace
