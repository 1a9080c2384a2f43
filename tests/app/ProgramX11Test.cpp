// The program in a real X11 window (scripts/xvfb-test): its own picture of the main window, the
// X server's pixels and the window's title, checked against figures the test computes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#define Display XDisplay
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Display

#include "platform/gdi/Gdi.h"
#include "platform/user/Window.h"
#include "tests/app/AppProgram.h"
#include "tests/support/PngPixels.h"
#include "tests/support/TempDir.h"

namespace {

using apptest::ProgramRun;

// The top-level window whose name holds the text, searched depth first below root.
Window FindByName(XDisplay* x, Window w, const std::string& text, std::string* name) {
    char* n = nullptr;
    if (XFetchName(x, w, &n) && n) {
        std::string s = n;
        XFree(n);
        if (s.find(text) != std::string::npos) {
            *name = s;
            return w;
        }
    }
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x, w, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) found = FindByName(x, children[i], text, name);
    if (children) XFree(children);
    return found;
}

TEST(ProgramX11, TheMainWindowShowsTheProjectOnTheWorkspace) {
    if (!std::getenv("TALVO_X11_TEST")) GTEST_SKIP() << "needs an X server (run through scripts/xvfb-test)";
    XDisplay* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    talvotest::TempDir home;
    const std::string song = home.file("fixture-song.mid");
    const unsigned char smf[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 12,
                                 0, 0x90, 60, 100, 96, 0x80, 60, 0, 0, 0xFF, 0x2F, 0};
    { std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(smf), sizeof smf); }
    const std::string shot = std::string(TALVO_BUILD_DIR) + "/app-screenshot.png";
    std::filesystem::remove(shot);
    ProgramRun run(home.path(), {song, "--screenshot", shot}, TALVO_APP_PROGRAM, true);
    ASSERT_TRUE(run.WaitForTrace("Run Screenshot done", 60000)) << run.Stderr();
    // Started on a file: no start-up dialogs.
    const auto trace = run.Trace();
    EXPECT_NE(std::find(trace.begin(), trace.end(), "InitInstance StartupDialogs skipped"), trace.end());

    const talvotest::PngPixels png = talvotest::ReadPng(shot);
    ASSERT_TRUE(png.ok());
    // The workspace colour where no child frame lies: the lower right part of the MDI client
    // (the only child sits at the client's top left, half its size at most).
    const uint32_t workspace = GetSysColor(COLOR_APPWORKSPACE);
    const int px = png.width * 7 / 8, py = png.height * 3 / 4;
    EXPECT_EQ(png.colorref(px, py), workspace);

    std::string title;
    Window w = 0;
    for (int i = 0; i < 200 && !w; ++i) {
        w = FindByName(x, DefaultRootWindow(x), "fixture-song", &title);
        if (!w) usleep(50 * 1000);
    }
    ASSERT_NE(w, 0u) << "no window with the project's name";
    EXPECT_NE(title.find("Talvo"), std::string::npos) << title;
    // The server shows the same colour there.
    XWindowAttributes attr;
    ASSERT_TRUE(XGetWindowAttributes(x, w, &attr));
    if (px < attr.width && py < attr.height) {
        XImage* image = XGetImage(x, w, px, py, 1, 1, AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        const unsigned long p = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        const uint32_t got = ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16);
        EXPECT_EQ(got, workspace);
    } else {
        ADD_FAILURE() << "the window is smaller than its picture: " << attr.width << "x" << attr.height;
    }
    XCloseDisplay(x);
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Wait(), 0);
}

}  // namespace
