// A file list dragged from another X client onto a site of windowless controls (XDND): the test
// plays the other client on a connection of its own, with a window of its own that owns the
// drag's selection and answers for the list, and reads what the controls were given.
// Runs only under scripts/xvfb-test; elsewhere it skips.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "platform/user/DisplayX11.h"
#include "tests/ui/controls/X11HostTest.h"
#include "tests/ui/controls/ControlHost.h"
#include "tests/ui/controls/DropControl.h"
#include "ui/controls/NWDropTarget.h"

// Xlib's Display type is read in under the name XDisplay, which the code below uses; the macro
// ends right after these includes, so the plain name stays free.
#define Display XDisplay
#include <X11/Xatom.h>
#include "tests/support/XdndSend.h"
#undef Display

namespace {

using namespace talvotest;

// Four lines, of which two name local files: one with an escaped space, one with a localhost host
// and a name in escaped UTF-8, where %C3%BC becomes a single letter. The line starting with # is a
// comment in this format, and the http address is no file, so neither may reach the control.
const char kList[] =
    "file:///tmp/talvo%20take.wav\r\n# dragged from a file manager\r\nfile://localhost/tmp/%C3%BCber.mid\r\n"
    "http://example.org/not-a-file\r\n";

// The other client: a window, the selection and the source's half of the protocol.
class OtherClient {
public:
    XDisplay* x = nullptr;
    Window win = 0;
    // Atom numbers belong to the server, not to a connection, so these compare directly with the
    // ones the target puts in its replies.
    Atom aware, enter, position, status, drop, finished, selection, uriList, copy, move;
    struct Reply {
        bool accept;
        Atom action;
    };
    // One entry for each status message in order of arrival, whichever reply was being waited for.
    std::vector<Reply> statuses;
    bool finishedAccepted = false;
    Atom finishedAction = 0;
    bool listAsked = false;

    bool Open() {
        x = XOpenDisplay(nullptr);
        if (!x) return false;
        const int screen = DefaultScreen(x);
        win = XCreateSimpleWindow(x, RootWindow(x, screen), 700, 500, 60, 40, 0, 0, WhitePixel(x, screen));
        XMapWindow(x, win);
        aware = XInternAtom(x, "XdndAware", False);
        enter = XInternAtom(x, "XdndEnter", False);
        position = XInternAtom(x, "XdndPosition", False);
        status = XInternAtom(x, "XdndStatus", False);
        drop = XInternAtom(x, "XdndDrop", False);
        finished = XInternAtom(x, "XdndFinished", False);
        selection = XInternAtom(x, "XdndSelection", False);
        uriList = XInternAtom(x, "text/uri-list", False);
        copy = XInternAtom(x, "XdndActionCopy", False);
        move = XInternAtom(x, "XdndActionMove", False);
        // The selection must be owned before the drag is announced, because the target fetches the
        // file list by asking the selection's owner.
        XSetSelectionOwner(x, selection, win, CurrentTime);
        XSync(x, False);
        // Reading the owner back shows whether the claim held; if not, Open fails.
        return XGetSelectionOwner(x, selection) == win;
    }
    ~OtherClient() {
        // Closing the connection also destroys the window and gives up the selection.
        if (x) XCloseDisplay(x);
    }

    // The top-level window under a root point, when it takes drops (its XdndAware version).
    Window DropSiteAt(int rx, int ry, long* version) {
        Window child = 0;
        int wx = 0, wy = 0;
        // Translating from the root to the root moves nothing; the call is made for child, the
        // top-level window holding the point. It stays 0 over the bare root. A window manager that
        // reparents would put its frame here instead of the program's window.
        XTranslateCoordinates(x, DefaultRootWindow(x), DefaultRootWindow(x), rx, ry, &wx, &wy, &child);
        if (!child) return 0;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* value = nullptr;
        *version = 0;
        // Asks for one item at most. Xlib hands 32-bit property items back as longs, which is why
        // the value is read through an Atom pointer.
        if (XGetWindowProperty(x, child, aware, 0, 1, False, XA_ATOM, &type, &format, &count, &after, &value) ==
                Success &&
            value && count == 1)
            *version = static_cast<long>(*reinterpret_cast<Atom*>(value));
        if (value) XFree(value);
        // A window without the property, or with version 0, counts as no drop site.
        return *version ? child : 0;
    }

    void Send(Window to, Atom type, long l1, long l2, long l3, long l4) {
        SendXdndMessage(x, win, to, type, l1, l2, l3, l4);
    }

    // Answers what comes until a reply of the type arrives (false when none comes in time).
    bool AwaitReply(Atom type) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            // List requests are served inside this wait because the target may fetch the list
            // before it sends the awaited reply; a wait that only looked for the reply would hold
            // up both sides.
            while (XPending(x)) {
                XEvent e;
                XNextEvent(x, &e);
                if (e.type == SelectionRequest) {
                    const XSelectionRequestEvent& r = e.xselectionrequest;
                    XEvent n = {};
                    n.xselection.type = SelectionNotify;
                    n.xselection.requestor = r.requestor;
                    n.xselection.selection = r.selection;
                    n.xselection.target = r.target;
                    n.xselection.time = r.time;
                    // None tells the requestor that the conversion was refused; it is replaced
                    // below only when the file list itself was asked for.
                    n.xselection.property = None;
                    if (r.selection == selection && r.target == uriList) {
                        listAsked = true;
                        // The data has to be on the requestor's window before the notify event is
                        // sent, since that event tells it to read. The length leaves out the
                        // closing zero byte.
                        XChangeProperty(x, r.requestor, r.property, uriList, 8, PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(kList), static_cast<int>(std::strlen(kList)));
                        n.xselection.property = r.property;
                    }
                    XSendEvent(x, r.requestor, False, NoEventMask, &n);
                    XFlush(x);
                } else if (e.type == ClientMessage && e.xclient.message_type == status) {
                    // Bit 0 of the second value says whether the target would take the drop, and
                    // the fifth holds the action it chose.
                    statuses.push_back({(e.xclient.data.l[1] & 1) != 0, static_cast<Atom>(e.xclient.data.l[4])});
                    if (type == status) return true;
                } else if (e.type == ClientMessage && e.xclient.message_type == finished) {
                    finishedAccepted = (e.xclient.data.l[1] & 1) != 0;
                    finishedAction = static_cast<Atom>(e.xclient.data.l[2]);
                    if (type == finished) return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
};

class DropX11Test : public nwtest::X11HostTest {};

TEST_F(DropX11Test, AFileListFromAnotherClientReachesTheControlUnderIt) {
    nwtest::Host host;
    ASSERT_TRUE(host.Make(50, 50, 300, 100));
    CNWDropTarget target;
    auto* a = new nwtest::DropControl(&host);
    auto* b = new nwtest::DropControl(&host);
    // The controls cover x 10 to 70 and 150 to 210, both y 10 to 30, so the points (40, 20) and
    // (180, 20) used below fall inside one each.
    for (auto [c, x] : {std::pair{a, 10}, std::pair{b, 150}}) {
        c->MoveTo(POINT{x, 10}, FALSE);
        c->SetSize(SIZE{60, 20}, FALSE);
        host.AddControl(c, TRUE, FALSE);
        target.RegisterControl(c);
    }
    ASSERT_TRUE(target.Register(&host));
    HWND hwnd = host.GetSafeHwnd();
    // Until the server shows the window, looking up the window under a point would not find it.
    ASSERT_TRUE(PumpUntilX(probe, [&] { return XIsViewable(probe, DisplayX11Window(hwnd)); }));
    const POINT overA = host.Screen(40, 20), overB = host.Screen(180, 20);

    OtherClient other;
    ASSERT_TRUE(other.Open());
    long version = 0;
    const Window site = other.DropSiteAt(overB.x, overB.y, &version);
    ASSERT_EQ(site, DisplayX11Window(hwnd)) << "our window says it takes drops";
    EXPECT_EQ(version, 5);

    // The other client runs its side on a thread of its own while this one answers the targets.
    bool done = false, replied = true;
    // Looked up here so that the thread needs only its own connection; key codes are the same for
    // every client of the server.
    const KeyCode ctrl = XKeysymToKeycode(probe, XK_Control_L);
    // AwaitReply blocks, and the target can answer only while this thread pumps messages, so the
    // two sides cannot share one thread. Until the join, only the thread touches the other client.
    std::thread source([&] {
        // The top byte carries protocol version 5. The low bit is clear, meaning that the types
        // are all listed in the message itself, here just one.
        other.Send(site, other.enter, 5L << 24, static_cast<long>(other.uriList), 0, 0);
        // The root position is packed with x in the high 16 bits and y in the low ones: x 90 and y
        // 70 give 90 * 65536 + 70 = 5898310. Copy is proposed both times, yet the first answer
        // must be move, because no key is held.
        other.Send(site, other.position, 0, (overA.x << 16) | overA.y, CurrentTime, static_cast<long>(other.copy));
        replied = other.AwaitReply(other.status) && replied;
        // With Ctrl held the drop is a copy.
        XTestFakeKeyEvent(other.x, ctrl, True, CurrentTime);
        // The server must have the key press before the next position goes out, or the target
        // could still see Ctrl as up.
        XSync(other.x, False);
        other.Send(site, other.position, 0, (overB.x << 16) | overB.y, CurrentTime, static_cast<long>(other.copy));
        replied = other.AwaitReply(other.status) && replied;
        other.Send(site, other.drop, 0, CurrentTime, 0, 0);
        replied = other.AwaitReply(other.finished) && replied;
        // The key state lives in the server, so a key left down would carry over into whatever
        // runs next.
        XTestFakeKeyEvent(other.x, ctrl, False, CurrentTime);
        XSync(other.x, False);
        done = true;
    });
    const bool ended = PumpUntilX(probe, [&] { return done; });
    // Joined before any assertion can return, since destroying a thread that is still joinable
    // ends the program. The join does finish even after a failure, as each of the three waits
    // gives up after ten seconds.
    source.join();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(replied);
    EXPECT_TRUE(other.listAsked) << "the list was fetched from the other client";
    ASSERT_EQ(other.statuses.size(), 2u);
    EXPECT_TRUE(other.statuses[0].accept);
    EXPECT_EQ(other.statuses[0].action, other.move);
    EXPECT_TRUE(other.statuses[1].accept);
    EXPECT_EQ(other.statuses[1].action, other.copy);
    EXPECT_TRUE(other.finishedAccepted);
    EXPECT_EQ(other.finishedAction, other.copy);

    // Exactly one switch on and one off for each control: the first loses its highlight when the
    // pointer moves on, the second when the drop is made.
    EXPECT_EQ(a->highlights, (std::vector<bool>{true, false}));
    EXPECT_EQ(b->highlights, (std::vector<bool>{true, false}));
    EXPECT_TRUE(a->dropped.empty());
    ASSERT_EQ(b->dropped.size(), 2u);
    EXPECT_EQ(b->dropped[0], u"/tmp/talvo take.wav");
    EXPECT_EQ(b->dropped[1], u"/tmp/\u00fcber.mid");
    EXPECT_EQ(b->dropEffect, static_cast<DROPEFFECT>(DROPEFFECT_COPY));
    EXPECT_EQ(b->dropPoint.x, 180);
    EXPECT_EQ(b->dropPoint.y, 20);

    target.Revoke();
    host.RemoveAllControls();
    host.DestroyWindow();
}

}  // namespace
