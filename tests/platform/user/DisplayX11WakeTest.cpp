// Events that a call on the window thread reads in with a reply: the X11 display's reader sleeps
// in poll() on the connection, which no longer shows them, and they must reach the windows even
// when nothing else comes after them. The test holds the reader just before it sleeps, has
// another client's ping reach the program meanwhile, makes one of the display's calls read it in
// with a reply, and lets the reader sleep: the ping must still be answered, as the program's idle
// loop answers the harness that drives it.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "tests/support/X11Probe.h"
#define Display XDisplay
#include <X11/Xatom.h>
#undef Display

#include "platform/com/DragDrop.h"
#include "platform/user/Display.h"
#include "platform/user/DisplayX11.h"
#include "tests/platform/user/X11Fixture.h"

namespace {

// The reader's next sleep, held while a test asks for it.
struct ReaderSleepGate {
    std::mutex lock;
    std::condition_variable changed;
    std::atomic<bool> armed{false};
    bool held = false, open = false;
};
ReaderSleepGate g_wakeGate;

// The reader's sleep: the connection and its wake pipe, for as long as it takes.
bool isReaderSleep(const pollfd* fds, nfds_t n, int timeout) {
    struct stat st = {};
    return n == 2 && timeout < 0 && fstat(fds[1].fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

int wakeRealPoll(pollfd* fds, nfds_t n, int timeout) {
    timespec ts = {timeout / 1000, (timeout % 1000) * 1000000L};
    return ppoll(fds, n, timeout < 0 ? nullptr : &ts, nullptr);
}

}  // namespace

// Every poll() of the program goes on to the real one; an armed gate first holds the reader's
// next sleep until the test opens it.
extern "C" int poll(struct pollfd* fds, nfds_t n, int timeout) {
    if (g_wakeGate.armed.load() && isReaderSleep(fds, n, timeout)) {
        std::unique_lock<std::mutex> guard(g_wakeGate.lock);
        if (g_wakeGate.armed.exchange(false)) {
            // Wakes from before the hold are spent, as one more empty pass of the reader would
            // spend them: what wakes the sleep now is what comes while it is held.
            pollfd pipe = {fds[1].fd, POLLIN, 0};
            char buf[64];
            while (wakeRealPoll(&pipe, 1, 0) > 0 && read(pipe.fd, buf, sizeof buf) > 0) {
            }
            g_wakeGate.held = true;
            g_wakeGate.changed.notify_all();
            g_wakeGate.changed.wait(guard, [] { return g_wakeGate.open; });
            g_wakeGate.held = false;
            g_wakeGate.changed.notify_all();
        }
    }
    return wakeRealPoll(fds, n, timeout);
}

namespace {

using namespace talvotest;
using XID_t = ::Window;

// Holds the reader's next sleep from arming to Open (or the end of the scope, so that a failed
// test never leaves the reader held).
class HeldReaderSleep {
public:
    HeldReaderSleep() { g_wakeGate.armed = true; }
    ~HeldReaderSleep() { Open(); }
    bool WaitHeld() {
        std::unique_lock<std::mutex> guard(g_wakeGate.lock);
        return g_wakeGate.changed.wait_for(guard, std::chrono::seconds(10), [] { return g_wakeGate.held; });
    }
    // Returns once the reader has gone on (at once when it was not held).
    void Open() {
        g_wakeGate.armed = false;
        std::unique_lock<std::mutex> guard(g_wakeGate.lock);
        g_wakeGate.open = true;
        g_wakeGate.changed.notify_all();
        g_wakeGate.changed.wait(guard, [] { return !g_wakeGate.held; });
        g_wakeGate.open = false;
    }
};

// Another client's ping: the number goes into the window's _TALVO_PING, and the server has told
// the program of it (before anything the program asks after this).
void wakePing(XDisplay* probe, XID_t xid, long value) {
    XChangeProperty(probe, xid, XInternAtom(probe, "_TALVO_PING", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
    XSync(probe, False);
}

long wakeIdleAnswer(XDisplay* probe, XID_t xid) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long value = -1;
    if (XGetWindowProperty(probe, xid, XInternAtom(probe, "_TALVO_IDLE", False), 0, 1, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        data && format == 32 && count == 1)
        value = *reinterpret_cast<long*>(data);
    if (data) XFree(data);
    return value;
}

// Waits in GetMessageW, as a program's loop does (the answer is given when the thread goes idle),
// until the window's _TALVO_IDLE holds the value; a timer brings the loop round to look.
bool wakeAnswered(XDisplay* probe, XID_t xid, long value) {
    const UINT_PTR look = SetTimer(nullptr, 0, 20, nullptr);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool seen = false;
    MSG m;
    while (!(seen = wakeIdleAnswer(probe, xid) == value) && std::chrono::steady_clock::now() < until &&
           GetMessageW(&m, nullptr, 0, 0) > 0)
        DispatchMessageW(&m);
    KillTimer(nullptr, look);
    return seen;
}

TEST_F(DisplayX11Test, EventsACallReadsInWithItsReplyReachTheWindows) {
    HWND top = make(kPlainClass, u"Wake", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 240, 160);
    ASSERT_TRUE(top);
    UpdateWindow(top);
    const XID_t xid = DisplayX11Window(top);
    ASSERT_NE(xid, 0u);
    ASSERT_TRUE(pumpUntil([&] { return XIsViewable(probe, xid); }));
    long value = 100;

    RECT rc = {};
    GetWindowRect(top, &rc);
    const POINT inside = {rc.left + 20, rc.top + 20};
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    const std::vector<Case> cases = {
        {"a drag's look for another client's window under the pointer",
         [&] {
             DWORD effect = 0;
             EXPECT_FALSE(Display().DragOutside(nullptr, inside, MK_LBUTTON, DROPEFFECT_COPY, &effect))
                 << "the point is over our own window";
             Display().DragOutsideLeave();
         }},
        {"the clipboard's formats asked of its owner",
         [&] {
             std::vector<UINT> formats;
             EXPECT_FALSE(Display().ClipboardFormats(&formats)) << "no other client holds the clipboard";
         }},
        {"the clipboard taken by the program", [&] { Display().ClipboardChanged(); }},
        {"a cursor clip and its release",
         [&] {
             EXPECT_TRUE(ClipCursor(&rc));
             EXPECT_TRUE(ClipCursor(nullptr));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Awake, the reader answers; and whatever an earlier case left waiting comes in with it.
        wakePing(probe, xid, ++value);
        ASSERT_TRUE(wakeAnswered(probe, xid, value)) << "a ping with the reader awake";
        HeldReaderSleep hold;
        // Anything from the server brings the reader round to its next sleep.
        XChangeProperty(probe, xid, XInternAtom(probe, "_TALVO_TEST_NUDGE", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
        XFlush(probe);
        ASSERT_TRUE(hold.WaitHeld()) << "the reader never came to sleep";
        wakePing(probe, xid, ++value);
        c.call();
        hold.Open();
        EXPECT_TRUE(wakeAnswered(probe, xid, value)) << "the ping read in with the call's reply waits unseen";
    }
}

}  // namespace

namespace {

int g_busyRounds = 0;

void CALLBACK BusyTimer(HWND, UINT, UINT_PTR, DWORD) {
    ++g_busyRounds;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
}

// A timer whose work outlasts its period is due again each time the thread looks, so the thread
// never waits; it still answers a ping once that timer has come round again, for by then nothing
// else was waiting.
TEST_F(DisplayX11Test, AThreadKeptBusyByATimerStillAnswersAPing) {
    HWND top = make(kPlainClass, u"Busy", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 240, 160);
    ASSERT_TRUE(top);
    const XID_t xid = DisplayX11Window(top);
    ASSERT_NE(xid, 0u);
    ASSERT_TRUE(pumpUntil([&] { return XIsViewable(probe, xid); }));
    g_busyRounds = 0;
    const UINT_PTR busy = SetTimer(nullptr, 0, USER_TIMER_MINIMUM, BusyTimer);
    ASSERT_NE(busy, 0u);
    // The timer going round without a wait between its rounds before the ping comes.
    MSG m;
    while (g_busyRounds < 3 && GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    const int before = g_busyRounds;
    wakePing(probe, xid, 500);
    const bool answered = wakeAnswered(probe, xid, 500);
    const int rounds = g_busyRounds - before;
    KillTimer(nullptr, busy);
    EXPECT_TRUE(answered) << "after " << rounds << " rounds of the timer";
}

}  // namespace
