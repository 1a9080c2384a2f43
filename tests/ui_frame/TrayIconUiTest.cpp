// The MIDI activity icon of the real program in a system tray: the test's own X connection owns
// the screen's tray selection and docks what it is asked to, as a desktop's tray does. The program
// started with a song docks its icon, which shows the idle lamp (icon 423: a round lamp of
// 0x404040 on a clear ground) over the face colour and "MIDI activity" as its name; the program
// quits with it shown, and its icon goes with it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#define Display XDisplay
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Display

#include "platform/gdi/Gdi.h"
#include "tests/support/RequireTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_frame/OneNoteSong.h"

namespace {

using talvotest::UiSession;

// Until done holds, looking again as the server answers; false at the deadline.
bool Until(XDisplay* x, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        XSync(x, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

COLORREF Pixel(XDisplay* x, ::Window window, int cx, int cy) {
    XImage* image = XGetImage(x, window, cx, cy, 1, 1, AllPlanes, ZPixmap);
    if (!image) return CLR_INVALID;
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

unsigned int ChildCount(XDisplay* x, ::Window window) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(x, window, &root, &parent, &children, &n)) return 0;
    if (children) XFree(children);
    return n;
}

// The window the next dock request (the tray opcode's SYSTEM_TRAY_REQUEST_DOCK) names; 0 when
// none came in time.
::Window DockRequest(XDisplay* x, Atom opcode) {
    ::Window icon = 0;
    Until(x, [&] {
        while (XPending(x) > 0) {
            XEvent e;
            XNextEvent(x, &e);
            if (e.type == ClientMessage && e.xclient.message_type == opcode && e.xclient.data.l[1] == 0)
                icon = static_cast<::Window>(e.xclient.data.l[2]);
        }
        return icon != 0;
    });
    return icon;
}

TEST(TrayIconUi, TheMidiActivityIconIsDockedInTheTrayAndGoesWithTheProgram) {
    TALVO_REQUIRE_UI_SESSION();
    XDisplay* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    const int screen = DefaultScreen(x);
    const ::Window tray = XCreateSimpleWindow(x, DefaultRootWindow(x), 900, 10, 120, 40, 0, 0, 0);
    XMapWindow(x, tray);
    const Atom selection = XInternAtom(x, ("_NET_SYSTEM_TRAY_S" + std::to_string(screen)).c_str(), False);
    const Atom opcode = XInternAtom(x, "_NET_SYSTEM_TRAY_OPCODE", False);
    XSetSelectionOwner(x, selection, tray, CurrentTime);
    XSync(x, False);
    ASSERT_EQ(XGetSelectionOwner(x, selection), tray);

    talvotest::TempDir home;
    const std::string song = home.file("tray-song.mid");
    talvotest::WriteOneNoteSong(song);
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();

    const ::Window icon = DockRequest(x, opcode);
    ASSERT_NE(icon, 0u) << "no dock request: " << ui.Error();
    XReparentWindow(x, icon, tray, 4, 4);
    XMapWindow(x, icon);
    // Above the program's window, as a desktop's panel is: the server shows only what is seen.
    XRaiseWindow(x, tray);
    ASSERT_TRUE(Until(x, [&] {
        XWindowAttributes a = {};
        return XGetWindowAttributes(x, icon, &a) && a.map_state == IsViewable;
    }));
    char* name = nullptr;
    ASSERT_TRUE(XFetchName(x, icon, &name));
    EXPECT_STREQ(name, "MIDI activity");
    XFree(name);
    ::Window root = 0;
    int wx = 0, wy = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    ASSERT_TRUE(XGetGeometry(x, icon, &root, &wx, &wy, &width, &height, &border, &depth));
    ASSERT_GE(width, 16u);
    // The lamp's middle, and a corner of the clear ground where the face shows.
    EXPECT_TRUE(Until(x, [&] { return Pixel(x, icon, int(width / 2), int(height / 2)) == RGB(0x40, 0x40, 0x40); }));
    EXPECT_EQ(Pixel(x, icon, 0, 0), GetSysColor(COLOR_BTNFACE));

    // Options > MIDI Activity Icon shows the monitor on; turned off, the icon leaves the tray, the
    // item is unchecked and the next start keeps it off.
    auto iconChecked = [&](int* checked) {
        if (!ui.OpenMenu("o")) return false;
        for (const talvotest::UiMenuItem& i : ui.WaitMenu("MIDI Acti&vity Icon"))
            if (i.text == "MIDI Acti&vity Icon") *checked = i.checked ? 1 : 0;
        return ui.Key("Escape") && ui.WaitMenuClosed() && ui.Key("Escape");
    };
    int checked = -1;
    ASSERT_TRUE(iconChecked(&checked)) << ui.Error();
    EXPECT_EQ(checked, 1);
    ASSERT_TRUE(ui.OpenMenu("ov") && ui.WaitMenuClosed()) << ui.Error();
    EXPECT_TRUE(Until(x, [&] { return ChildCount(x, tray) == 0; })) << "the icon stayed after it was turned off";
    ASSERT_TRUE(iconChecked(&checked)) << ui.Error();
    EXPECT_EQ(checked, 0);
    std::ifstream in(home.path() + "/HKEY_CURRENT_USER.registry");
    const std::string store((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t monitorKey = store.find("\"MIDI Activity Monitor\"");
    ASSERT_NE(monitorKey, std::string::npos) << store;
    EXPECT_NE(store.find("\"Enabled\" dword 0x00000000", monitorKey), std::string::npos) << store;
    // On again: it asks to dock once more, and is checked.
    ASSERT_TRUE(ui.OpenMenu("ov") && ui.WaitMenuClosed()) << ui.Error();
    const ::Window again = DockRequest(x, opcode);
    ASSERT_NE(again, 0u) << "no dock request after turning it on: " << ui.Error();
    XReparentWindow(x, again, tray, 4, 4);
    XMapWindow(x, again);
    ASSERT_TRUE(iconChecked(&checked)) << ui.Error();
    EXPECT_EQ(checked, 1);

    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    EXPECT_TRUE(Until(x, [&] { return ChildCount(x, tray) == 0; })) << "the icon stayed after the program ended";
    XDestroyWindow(x, tray);
    XCloseDisplay(x);
}

}  // namespace
