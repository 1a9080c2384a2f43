// A drag from another X client over the clip pane: the test is the other client, on a connection
// and with a window of its own that owns the drag's selection. Plain text is not what the pane
// takes, so each position is refused; a position in the DragScrollInset band at the pane's right
// scrolls it a line, which moves the notes left by the pixels a line of time gives.
#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"

#define Display XDisplay
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include "tests/support/XdndSend.h"
#undef Display

namespace {

using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

// Key 127 a quarter note long at tick 9600, after a first note at 0.
const char* kSong =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n"
    "2, 0, Note_on_c, 0, 64, 100\n2, 960, Note_off_c, 0, 64, 0\n"
    "2, 9600, Note_on_c, 0, 127, 100\n2, 10560, Note_off_c, 0, 127, 0\n"
    "2, 11520, Note_on_c, 0, 0, 100\n2, 12480, Note_off_c, 0, 0, 0\n"
    "2, 12480, End_track\n"
    "0, 0, End_of_file\n";

constexpr uint32_t kContents = 0x602010, kBody = 0xE8CCA8;
uint32_t Rgb(uint32_t c) { return c & 0xFFFFFF; }

struct OtherClient {
    XDisplay* x = nullptr;
    Window win = 0;
    Atom aware = 0, enter = 0, position = 0, status = 0, leave = 0, selection = 0, text = 0, copy = 0;
    ~OtherClient() {
        if (x) XCloseDisplay(x);
    }
    bool Open() {
        x = XOpenDisplay(nullptr);
        if (!x) return false;
        const int screen = DefaultScreen(x);
        win = XCreateSimpleWindow(x, RootWindow(x, screen), 0, 0, 20, 20, 0, 0, WhitePixel(x, screen));
        aware = XInternAtom(x, "XdndAware", False);
        enter = XInternAtom(x, "XdndEnter", False);
        position = XInternAtom(x, "XdndPosition", False);
        status = XInternAtom(x, "XdndStatus", False);
        leave = XInternAtom(x, "XdndLeave", False);
        selection = XInternAtom(x, "XdndSelection", False);
        text = XInternAtom(x, "text/plain", False);
        copy = XInternAtom(x, "XdndActionCopy", False);
        XSetSelectionOwner(x, selection, win, CurrentTime);
        XSync(x, False);
        return XGetSelectionOwner(x, selection) == win;
    }
    // The top-level window under a root point that takes drops.
    Window DropSiteAt(int rx, int ry) {
        Window child = 0;
        int wx = 0, wy = 0;
        XTranslateCoordinates(x, DefaultRootWindow(x), DefaultRootWindow(x), rx, ry, &wx, &wy, &child);
        if (!child) return 0;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* value = nullptr;
        const bool ok = XGetWindowProperty(x, child, aware, 0, 1, False, XA_ATOM, &type, &format, &count, &after,
                                           &value) == Success &&
                        value && count == 1;
        if (value) XFree(value);
        return ok ? child : 0;
    }
    void Send(Window to, Atom type, long l1, long l2, long l3, long l4) {
        talvotest::SendXdndMessage(x, win, to, type, l1, l2, l3, l4);
    }
    // The accept bit of the next status, -1 when none comes within 10 s.
    int AwaitStatus() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            while (XPending(x)) {
                XEvent e;
                XNextEvent(x, &e);
                if (e.type == ClientMessage && e.xclient.message_type == status) return int(e.xclient.data.l[1] & 1);
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
            if (left <= 0) return -1;
            // Woken by the server's next event.
            pollfd connection{ConnectionNumber(x), POLLIN, 0};
            poll(&connection, 1, int(left));
        }
    }
    int PositionAt(Window site, int rx, int ry) {
        Send(site, position, 0, (long(rx) << 16) | ry, CurrentTime, static_cast<long>(copy));
        return AwaitStatus();
    }
};

TEST(ClipsDropUi, TextFromAnotherClientIsRefusedAndTheRightBandScrollsThePane) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string csv = home.file("song.csv"), song = home.file("song.mid");
    std::ofstream(csv) << kSong;
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    const UiWindow pane = ui.WaitWindow("Tracks"), clips = ui.WaitWindow("Clips");
    const UiWindow keys = ui.WaitWindow("Keys");
    ASSERT_TRUE(pane && clips && keys && ui.WaitIdle()) << ui.Error();
    const int innerTop = clips.y + (keys.y - pane.y) + 1;
    const int x127 = clips.x + int(std::floor(10.0 * 9600.0 / 960.0 + 0.5));
    ASSERT_EQ(Rgb(ui.PixelAt(x127, innerTop)), kContents);

    OtherClient other;
    ASSERT_TRUE(other.Open());
    const int midX = clips.x + clips.width / 2, y = innerTop + 2;
    const Window site = other.DropSiteAt(midX, y);
    ASSERT_NE(site, 0u) << "the program's window takes drops";
    other.Send(site, other.enter, 5L << 24, static_cast<long>(other.text), 0, 0);
    EXPECT_EQ(other.PositionAt(site, midX, y), 0) << "plain text is refused";
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(Rgb(ui.PixelAt(x127, innerTop)), kContents) << "no scroll away from the sides";
    // Two pixels inside the right edge: in the band of the default inset (11).
    EXPECT_EQ(other.PositionAt(site, clips.x + clips.width - 3, y), 0);
    other.Send(site, other.leave, 0, 0, 0, 0);
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    // A line is a thirty-second of the column's width in time, rounded to whole pixels at the
    // ruler's pixels per time unit (10 x the single-precision 1 / 62,914,560).
    const double ppu = 10.0 * double(1.0f / 62914560.0f);
    const long long page = (long long)(double(clips.width) / ppu + 0.5);
    const long long line = (long long)(double((long long)(double(page / 32) * ppu)) / ppu + 0.5);
    const double rel = (9600.0 * 65536.0 - double(line)) / 65536.0;
    const int moved = clips.x + int(std::floor(10.0 * rel / 960.0 + 0.5));
    const UiScreenshot shot = ui.Screenshot();
    EXPECT_EQ(Rgb(shot.At(moved, innerTop)), kContents) << "key 127 moved left by a line";
    EXPECT_EQ(Rgb(shot.At(moved - 1, innerTop)), kBody);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
