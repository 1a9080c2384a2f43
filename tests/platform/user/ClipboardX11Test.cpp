// The process's clipboard shared with other clients of a real X server through the CLIPBOARD
// selection, checked with xclip: our formats offered in TARGETS by their names and rendered byte
// for byte, another client's contents read by our format's target, and a target that is none of
// our formats answered with nothing; blocks too big for one request go in pieces (INCR) both ways.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/user/Clipboard.h"
#include "platform/win/Memory.h"
#include "tests/platform/user/X11Fixture.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"

using namespace talvotest;

namespace {

bool HaveXclip() { return access("/usr/bin/xclip", X_OK) == 0; }

HGLOBAL Block(const std::string& bytes) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    return block;
}

TEST_F(DisplayX11Test, TheClipboardIsSharedWithOtherClientsByFormatName) {
    TALVO_REQUIRE_TOOL(HaveXclip(), "xclip is not installed");
    HWND top = make(kPlainClass, u"Clipboard owner", WS_OVERLAPPEDWINDOW, 40, 40, 200, 100);
    ASSERT_NE(top, nullptr);
    const UINT smf = RegisterClipboardFormatW(u"Standard MIDI File");
    // Bytes of every value, a zero among them: the transfer is binary.
    std::string bytes = "MThd";
    for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i * 7);
    ASSERT_TRUE(OpenClipboard(top));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_NE(SetClipboardData(smf, Block(bytes)), nullptr);
    ASSERT_NE(SetClipboardData(CF_RIFF, Block("RIFF")), nullptr);
    ASSERT_TRUE(CloseClipboard());

    const std::vector<std::string> targets = ToolLines("xclip -o -selection clipboard -t TARGETS");
    EXPECT_EQ(targets, (std::vector<std::string>{"TARGETS", "CF_RIFF", "Standard MIDI File"}));
    TempDir dir;
    const std::string out = dir.file("out.bin");
    ASSERT_TRUE(RunTool("xclip -o -selection clipboard -t 'Standard MIDI File' > '" + out + "'").Ok());
    std::ifstream in(out, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
    // A target that is none of our formats gets nothing.
    EXPECT_FALSE(RunTool("xclip -o -selection clipboard -t 'CF_NOT_OURS' 2>/dev/null").Ok());

    // Another client takes the clipboard: what we held is gone, and its bytes are read by our
    // format's name.
    const std::string theirs = dir.file("theirs.bin");
    std::ofstream(theirs, std::ios::binary) << std::string("MThd\0\0\0\6theirs", 14);
    ASSERT_TRUE(RunTool("xclip -i -selection clipboard -loops 2 -t 'Standard MIDI File' '" + theirs + "' </dev/null >/dev/null 2>&1").Ok());
    ASSERT_TRUE(pumpUntil([] { return GetClipboardOwner() == nullptr; }));
    EXPECT_TRUE(IsClipboardFormatAvailable(smf));
    ASSERT_TRUE(OpenClipboard(top));
    HANDLE got = GetClipboardData(smf);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(GlobalLock(got)), GlobalSize(got)), std::string("MThd\0\0\0\6theirs", 14));
    GlobalUnlock(got);
    // Ours again: the other client lets go.
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(CloseClipboard());
    EXPECT_EQ(GetClipboardOwner(), top);
    DestroyWindow(top);
}

// A block of several requests' size: xclip takes ours in pieces, and we take its own in pieces,
// byte for byte both ways.
TEST_F(DisplayX11Test, BlocksTooBigForOneRequestGoInPiecesBothWays) {
    TALVO_REQUIRE_TOOL(HaveXclip(), "xclip is not installed");
    HWND top = make(kPlainClass, u"Clipboard owner", WS_OVERLAPPEDWINDOW, 40, 40, 200, 100);
    ASSERT_NE(top, nullptr);
    const UINT smf = RegisterClipboardFormatW(u"Standard MIDI File");
    std::string bytes = "MThd";
    for (int i = 0; i < (3 << 20); ++i) bytes += static_cast<char>((i * 131) ^ (i >> 11));
    ASSERT_TRUE(OpenClipboard(top));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_NE(SetClipboardData(smf, Block(bytes)), nullptr);
    ASSERT_TRUE(CloseClipboard());
    TempDir dir;
    const std::string out = dir.file("out.bin");
    ASSERT_TRUE(RunTool("xclip -o -selection clipboard -t 'Standard MIDI File' > '" + out + "'").Ok());
    std::ifstream in(out, std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == bytes);

    std::string theirs = bytes.substr(0, (5 << 20) / 2);
    std::reverse(theirs.begin() + 4, theirs.end());
    const std::string file = dir.file("theirs.bin");
    std::ofstream(file, std::ios::binary) << theirs;
    ASSERT_TRUE(RunTool("xclip -i -selection clipboard -loops 2 -t 'Standard MIDI File' '" + file +
                        "' </dev/null >/dev/null 2>&1").Ok());
    ASSERT_TRUE(pumpUntil([] { return GetClipboardOwner() == nullptr; }));
    ASSERT_TRUE(OpenClipboard(top));
    HANDLE got = GetClipboardData(smf);
    ASSERT_NE(got, nullptr);
    EXPECT_TRUE(std::string(static_cast<const char*>(GlobalLock(got)), GlobalSize(got)) == theirs);
    GlobalUnlock(got);
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(CloseClipboard());
    DestroyWindow(top);
}

// Another client that offers a MIDI file and, asked for it, sends it in pieces of one byte, one
// every 300 ms for a minute: a paste gives up on the whole transfer within its deadline, where
// each piece once renewed the wait.
class TrickleOwner {
public:
    TrickleOwner() : thread_([this] { Run(); }) {}
    ~TrickleOwner() {
        stop_ = true;
        thread_.join();
    }
    bool Owns() const { return owns_; }
    bool Asked() const { return asked_; }

private:
    void Run() {
        XDisplay* d = XOpenDisplay(nullptr);
        if (!d) return;
        Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        const Atom clip = XInternAtom(d, "CLIPBOARD", False), targets = XInternAtom(d, "TARGETS", False);
        const Atom smf = XInternAtom(d, "Standard MIDI File", False), incr = XInternAtom(d, "INCR", False);
        XSetSelectionOwner(d, clip, w, CurrentTime);
        XSync(d, False);
        owns_ = XGetSelectionOwner(d, clip) == w;
        Window requestor = 0;
        Atom property = 0;
        bool due = false;
        auto next = std::chrono::steady_clock::now();
        while (!stop_) {
            if (due && std::chrono::steady_clock::now() >= next) {
                unsigned char b = 'x';
                XChangeProperty(d, requestor, property, smf, 8, PropModeReplace, &b, 1);
                XFlush(d);
                due = false;
            }
            if (!XPending(d)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == SelectionRequest) {
                XSelectionRequestEvent* r = &e.xselectionrequest;
                XEvent n = {};
                n.xselection.type = SelectionNotify;
                n.xselection.requestor = r->requestor;
                n.xselection.selection = r->selection;
                n.xselection.target = r->target;
                n.xselection.time = r->time;
                n.xselection.property = r->property;
                if (r->target == targets) {
                    Atom a[2] = {targets, smf};
                    XChangeProperty(d, r->requestor, r->property, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(a), 2);
                } else if (r->target == smf) {
                    long size = 200;
                    XSelectInput(d, r->requestor, PropertyChangeMask);
                    XChangeProperty(d, r->requestor, r->property, incr, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&size), 1);
                    requestor = r->requestor;
                    property = r->property;
                    asked_ = true;
                } else {
                    n.xselection.property = None;
                }
                XSendEvent(d, r->requestor, False, 0, &n);
                XFlush(d);
            } else if (e.type == PropertyNotify && e.xproperty.window == requestor && e.xproperty.atom == property &&
                       e.xproperty.state == PropertyDelete) {
                due = true;
                next = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
            }
        }
        XDestroyWindow(d, w);
        XCloseDisplay(d);
    }
    std::atomic<bool> stop_{false}, owns_{false}, asked_{false};
    std::thread thread_;
};

// Escape through the server's test extension, on a connection of its own.
void PressEscape() {
    XDisplay* d = XOpenDisplay(nullptr);
    if (!d) return;
    const KeyCode escape = XKeysymToKeycode(d, XK_Escape);
    XTestFakeKeyEvent(d, escape, True, CurrentTime);
    XTestFakeKeyEvent(d, escape, False, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
}

// The clipboard made ours first, so that the other client's taking it is seen whatever came before.
bool MakeOursFirst(HWND top, UINT format) {
    if (!OpenClipboard(top)) return false;
    const bool set = EmptyClipboard() && SetClipboardData(format, Block("MThd")) != nullptr;
    return CloseClipboard() && set;
}

TEST_F(DisplayX11Test, AnOwnerThatSendsItsPiecesSlowlyHoldsAPasteNoLongerThanItsDeadline) {
    HWND top = make(kPlainClass, u"Paster", WS_OVERLAPPEDWINDOW, 40, 40, 200, 100);
    ASSERT_NE(top, nullptr);
    const UINT smf = RegisterClipboardFormatW(u"Standard MIDI File");
    ASSERT_TRUE(MakeOursFirst(top, smf));
    TrickleOwner owner;
    ASSERT_TRUE(pumpUntil([&] { return owner.Owns() && GetClipboardOwner() == nullptr; }));
    ASSERT_TRUE(OpenClipboard(top));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(GetClipboardData(smf), nullptr);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(CloseClipboard());
    // The owner would take 60 s; the deadline is 8 s.
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_GE(took, std::chrono::seconds(7));  // the pieces kept it going until then
    DestroyWindow(top);
}

// Escape pressed while a paste waits for such an owner gives the paste up at once (the key comes
// from the server's test extension, on a connection of its own, once the owner was asked).
TEST_F(DisplayX11Test, EscapeGivesUpAPasteThatWaitsForASlowOwner) {
    HWND top = make(kPlainClass, u"Paster", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 200, 100);
    ASSERT_NE(top, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return serverFocus() != 0 && IsWindowVisible(top); }));
    click(top, 20, 20);
    ASSERT_TRUE(pumpUntil([&] { return GetFocus() == top || GetActiveWindow() == top; }));
    const UINT smf = RegisterClipboardFormatW(u"Standard MIDI File");
    ASSERT_TRUE(MakeOursFirst(top, smf));
    TrickleOwner owner;
    ASSERT_TRUE(pumpUntil([&] { return owner.Owns() && GetClipboardOwner() == nullptr; }));
    std::thread presser([&] {
        waitFor([&] { return owner.Asked(); }, 20000);
        PressEscape();
    });
    ASSERT_TRUE(OpenClipboard(top));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(GetClipboardData(smf), nullptr);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(CloseClipboard());
    presser.join();
    EXPECT_TRUE(owner.Asked());
    // Well before the 8 s the deadline alone would take.
    EXPECT_LT(took, std::chrono::seconds(4));
    DestroyWindow(top);
}

}  // namespace

namespace {

// While a paste waits for a slow owner, the window it was asked from paints what became invalid
// meanwhile (here from another thread, as an exposure from the server is): it does not stay stale
// until the paste ends. Escape then ends the wait.
TEST_F(DisplayX11Test, AWindowPaintsWhileAPasteWaitsForASlowOwner) {
    HWND top = make(kPlainClass, u"Paster", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 200, 100);
    ASSERT_NE(top, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return serverFocus() != 0 && IsWindowVisible(top); }));
    click(top, 20, 20);
    ASSERT_TRUE(pumpUntil([&] { return GetFocus() == top || GetActiveWindow() == top; }));
    const UINT smf = RegisterClipboardFormatW(u"Standard MIDI File");
    ASSERT_TRUE(MakeOursFirst(top, smf));
    TrickleOwner owner;
    ASSERT_TRUE(pumpUntil([&] { return owner.Owns() && GetClipboardOwner() == nullptr; }));
    pump();  // nothing left to paint from before
    std::atomic<bool> invalidated{false}, paintedAfter{false};
    hook() = [&](HWND hwnd, UINT message, WPARAM, LPARAM, bool*) -> LRESULT {
        if (hwnd == top && message == WM_PAINT && invalidated) paintedAfter = true;
        return 0;
    };
    std::atomic<bool> paintedInWait{false};
    std::thread helper([&] {
        waitFor([&] { return owner.Asked(); }, 20000);
        invalidated = true;
        InvalidateRect(top, nullptr, TRUE);
        // Up to the paste's own deadline, then Escape whatever happened.
        paintedInWait = waitFor([&] { return paintedAfter.load(); }, 10000);
        PressEscape();
    });
    ASSERT_TRUE(OpenClipboard(top));
    EXPECT_EQ(GetClipboardData(smf), nullptr);
    const bool paintedBeforeTheEnd = paintedAfter;
    ASSERT_TRUE(CloseClipboard());
    helper.join();
    hook() = nullptr;
    EXPECT_TRUE(owner.Asked());
    EXPECT_TRUE(paintedBeforeTheEnd && paintedInWait) << "the window painted only once the paste was over";
    DestroyWindow(top);
}

}  // namespace
