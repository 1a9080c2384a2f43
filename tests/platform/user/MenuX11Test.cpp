// Menus on a real X server: the frame's bar drawn in its non-client area and opened with a click
// or the Alt keys, and a pop-up from TrackPopupMenu worked with keys, all with input made by the
// server's test extension while the test's thread is in the menu loop. Runs only when
// TALVO_X11_TEST is set (scripts/xvfb-test); elsewhere it skips.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/user/Controls.h"
#include "platform/user/Menu.h"
#include "platform/win/Errors.h"
#include "tests/platform/user/X11Fixture.h"

using namespace talvotest;

namespace {

// The menus of the tests and what works them through the server.
class MenuKit {
public:
    // Builds the menu tree bottom-up, so that each sub-menu exists before the item that opens it.
    // File's positions count the separator: New 0, Save 1, separator 2, Metronome 3, Recent 4. The
    // tests find rows by these positions and check commands by the ids given here, so a new row in
    // the middle shifts both the row lookups and the key sequences.
    explicit MenuKit(DisplayX11Test& test, XDisplay* x, TempDir& dir) : t(test), probe(x), shots(dir) {
        recent = CreatePopupMenu();
        AppendMenuW(recent, MF_STRING, 201, u"one.mid");
        AppendMenuW(recent, MF_STRING, 202, u"two.mid");
        file = CreatePopupMenu();
        AppendMenuW(file, MF_STRING, 100, u"&New\tCtrl+N");
        AppendMenuW(file, MF_STRING | MF_GRAYED, 101, u"&Save\tCtrl+S");
        AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(file, MF_STRING | MF_CHECKED, 102, u"&Metronome");
        AppendMenuW(file, MF_POPUP, reinterpret_cast<UINT_PTR>(recent), u"&Recent");
        edit = CreatePopupMenu();
        AppendMenuW(edit, MF_STRING, 300, u"&Undo");
        AppendMenuW(edit, MF_STRING, 301, u"&Redo");
        bar = CreateMenu();
        AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"&File");
        AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(edit), u"&Edit");
    }
    // DestroyMenu also destroys the sub-menus, so File, Edit and Recent go with the bar and must
    // not be destroyed on their own.
    ~MenuKit() { DestroyMenu(bar); }
    // A frame with the bar, shown by the server and holding its input focus.
    HWND frame() {
        // Made visible at once, since everything below needs a window that the server has mapped.
        HWND top = t.make(WindowFixture::kPlainClass, u"Menus", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 60, 420, 300);
        if (!top || !SetMenu(top, bar)) return nullptr;
        UpdateWindow(top);
        // XSetInputFocus on a window that is not viewable is a BadMatch error, so the map has to
        // be waited for first.
        if (!t.pumpUntil([&] { return XIsViewable(probe, DisplayX11Window(top)); })) return nullptr;
        XSetInputFocus(probe, DisplayX11Window(top), RevertToParent, CurrentTime);
        XSync(probe, False);
        // Faked keys go to whichever window has the server's focus, so a key sent before the focus
        // has arrived would be lost to the frame. A null return means one of the steps failed, and
        // callers assert on it.
        if (!t.pumpUntil([&] { return t.serverFocus() == DisplayX11Window(top); })) return nullptr;
        return top;
    }
    // The open pop-up of a menu, once the server shows it.
    bool waitForPopup(HMENU menu, RECT* rc) {
        // Polls without pumping messages, because it is called from the Remote's side while the
        // test's thread runs the menu loop.
        return DisplayX11Test::waitFor([&] {
            RECT r;
            // With no window given, this succeeds only while the menu is open as a pop-up; the
            // tests also use its failure as the sign that the pop-up has closed.
            if (!GetMenuItemRect(nullptr, menu, 0, &r)) return false;
            // Two pixels inside the first row is a point that belongs to the pop-up's own window,
            // which gives the X window to ask the server about.
            HWND w = WindowFromPoint({r.left + 2, r.top + 2});
            unsigned long xid = w ? DisplayX11Window(w) : 0;
            // Filled in before the window is known to be viewable, so the caller may use the
            // rectangle only when the function returns true.
            if (rc) *rc = r;
            return xid && XIsViewable(probe, xid);
        });
    }
    // Once the server shows a row's text drawn: what a screenshot of an open menu waits for.
    bool waitForInk(const RECT& r) {
        // One pixel of exactly the menu text colour is enough. A viewable window can still be
        // unpainted, so waitForPopup alone does not make a screenshot worth taking.
        return DisplayX11Test::waitFor([&] {
            XImage* image = XGetImage(probe, DefaultRootWindow(probe), r.left, r.top, static_cast<unsigned>(r.right - r.left),
                                      static_cast<unsigned>(r.bottom - r.top), AllPlanes, ZPixmap);
            if (!image) return false;
            const COLORREF text = GetSysColor(COLOR_MENUTEXT);
            bool inked = false;
            for (int y = 0; y < r.bottom - r.top && !inked; ++y)
                for (int x = 0; x < r.right - r.left && !inked; ++x) {
                    unsigned long p = XGetPixel(image, x, y);
                    // The server's pixel is read as 0xRRGGBB while a COLORREF holds red in its low
                    // byte, so the channels are taken apart and put together again: 0xFF0000
                    // becomes RGB(255, 0, 0), which is 0x0000FF.
                    inked = RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF) == text;
                }
            XDestroyImage(image);
            return inked;
        });
    }
    // Clicks the middle of a screen rectangle. The motion is synced before the button goes down,
    // so that the press happens at the new place and not where the pointer was.
    void clickAt(const RECT& r) {
        XTestFakeMotionEvent(probe, DefaultScreen(probe), (r.left + r.right) / 2, (r.top + r.bottom) / 2, CurrentTime);
        XSync(probe, False);
        XLeftButton(probe, true);
        XLeftButton(probe, false);
    }
    void moveTo(const RECT& r) {
        XTestFakeMotionEvent(probe, DefaultScreen(probe), (r.left + r.right) / 2, (r.top + r.bottom) / 2, CurrentTime);
        XSync(probe, False);
    }
    void key(KeySym sym) {
        XType(probe, sym);
    }
    // Holds Alt while the key is pressed and released. With 0 for the key, Alt goes down and up
    // with nothing between, which is the gesture that lights the bar without opening a menu.
    void altWith(KeySym sym) {
        KeyCode alt = XKeysymToKeycode(probe, XK_Alt_L);
        XTestFakeKeyEvent(probe, alt, True, CurrentTime);
        if (sym) {
            KeyCode code = XKeysymToKeycode(probe, sym);
            XTestFakeKeyEvent(probe, code, True, CurrentTime);
            XTestFakeKeyEvent(probe, code, False, CurrentTime);
        }
        // Alt is released on both paths; left down in the server, it would turn the keys that
        // follow into Alt combinations.
        XTestFakeKeyEvent(probe, alt, False, CurrentTime);
        XSync(probe, False);
    }
    // What the server shows of a screen rectangle, as a PNG.
    bool shootScreen(RECT r, const std::string& name) {
        XImage* image = XGetImage(probe, DefaultRootWindow(probe), r.left, r.top, static_cast<unsigned>(r.right - r.left),
                                  static_cast<unsigned>(r.bottom - r.top), AllPlanes, ZPixmap);
        if (!image) return false;
        int w = r.right - r.left, h = r.bottom - r.top;
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = w;
        // A negative height makes the bitmap top-down, so row y of the screen image is row y of
        // the bits and no flip is needed.
        info.bmiHeader.biHeight = -h;
        info.bmiHeader.biPlanes = 1;
        // At 32 bits a row has no padding, which is what lets the copy below index the pixels as y
        // * w + x.
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        // The section owns the memory behind bits, so the pixels stay valid until DeleteObject and
        // are not freed apart from it.
        HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (dib && bits)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    static_cast<uint32_t*>(bits)[y * w + x] =
                        static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF) | 0xFF000000u;
        XDestroyImage(image);
        std::string path = shots.file(name);
        // A failed CreateDIBSection ends here as false; the X image has been released by then on
        // either path.
        bool ok = dib && GdiWritePng(dib, path);
        if (dib) DeleteObject(dib);
        // The copy is made only for a PNG that was written, and only when the variable is set. The
        // directory must exist, since copy_file creates none; a picture of the same name is
        // replaced.
        if (ok)
            if (const char* keep = std::getenv("TALVO_SCREENSHOT_DIR"))
                std::filesystem::copy_file(path, std::filesystem::path(keep) / name,
                                           std::filesystem::copy_options::overwrite_existing);
        return ok;
    }
    // The ids of the WM_COMMAND messages logged for the window, in order of arrival. It counts
    // from the last clearLog, so a test clears the log before each action whose commands it
    // checks.
    std::vector<UINT> commands(HWND top) {
        std::vector<UINT> out;
        for (const Seen& s : t.only(WM_COMMAND, top)) out.push_back(LOWORD(s.wParam));
        return out;
    }

    // The fixture and the picture directory are held by reference and the display as a plain
    // pointer; the kit owns only its menus.
    DisplayX11Test& t;
    XDisplay* probe;
    TempDir& shots;
    // Only the bar is destroyed by the kit; the other three handles are kept for looking up rows.
    HMENU bar = nullptr, file = nullptr, edit = nullptr, recent = nullptr;
};

// Uses two frames: the first is never shown and serves the geometry alone, the second is on the
// server and is worked with the pointer. Both use the same bar.
TEST_F(DisplayX11Test, MenuBarMakesRoomAndAClickPicksAnItem) {
    MenuKit k(*this, probe, shots);
    Watchdog watchdog;
    HMENU bar = k.bar, file = k.file, recent = k.recent;
    HWND top = make(kPlainClass, u"Plain", WS_OVERLAPPEDWINDOW, 60, 60, 420, 300);
    ASSERT_TRUE(top);
    RECT before, after, wr;
    GetClientRect(top, &before);
    ASSERT_TRUE(SetMenu(top, bar));
    GetClientRect(top, &after);
    EXPECT_EQ(before.bottom - after.bottom, GetSystemMetrics(SM_CYMENU)) << "the client area leaves the bar its row";
    // As AdjustWindowRectEx assumes for a frame with a menu.
    GetWindowRect(top, &wr);
    // Turns the client rectangle into screen coordinates and grows it by the frame's styles with
    // the menu flag set. The result has to land exactly on the window rectangle, which ties the
    // real layout to the calculation.
    RECT adjusted = after;
    POINT origin = {0, 0};
    ClientToScreen(top, &origin);
    OffsetRect(&adjusted, origin.x, origin.y);
    AdjustWindowRectEx(&adjusted, static_cast<DWORD>(GetWindowLongW(top, GWL_STYLE)), TRUE,
                       static_cast<DWORD>(GetWindowLongW(top, GWL_EXSTYLE)));
    EXPECT_TRUE(EqualRect(&adjusted, &wr));
    SetMenu(top, nullptr);  // the bar is for the next frame: DestroyWindow would destroy it
    DestroyWindow(top);

    top = k.frame();
    ASSERT_TRUE(top);
    RECT fileRect;
    // Given a window, GetMenuItemRect answers for the bar's item in screen coordinates, which is
    // also what WM_NCHITTEST and the faked pointer need.
    ASSERT_TRUE(GetMenuItemRect(top, bar, 0, &fileRect));
    POINT middle = {(fileRect.left + fileRect.right) / 2, (fileRect.top + fileRect.bottom) / 2};
    EXPECT_EQ(SendMessageW(top, WM_NCHITTEST, 0, MAKELPARAM(middle.x, middle.y)), HTMENU);
    // Drops the messages from creating and showing the frame, so the order checked below holds
    // only what the click caused.
    clearLog();
    bool opened = false, subOpened = false, shot = false;
    // The input runs beside the pumping below, because the click puts the test's thread into the
    // menu loop. The three flags are written there and read only after join, which is why plain
    // bools will do.
    Remote remote([&] {
        k.clickAt(fileRect);
        RECT first;
        // An early return leaves the later flags false, so the checks after join show at which
        // step the menu stopped following.
        if (!(opened = k.waitForPopup(file, &first))) return;
        RECT recentRow;
        // Position 4 is Recent, the separator at 2 being counted.
        GetMenuItemRect(nullptr, file, 4, &recentRow);
        k.moveTo(recentRow);  // hovering a sub-menu's item opens it
        RECT one;
        if (!(subOpened = k.waitForPopup(recent, &one))) return;
        k.waitForInk(one);
        RECT wr2;
        GetWindowRect(top, &wr2);
        // From the frame's top left corner to a little past the sub-menu's first row, so that the
        // bar, File and Recent are all in one picture.
        shot = k.shootScreen({wr2.left, wr2.top, one.right + 40, one.bottom + 160}, "menu-bar-open.png");
        RECT two;
        GetMenuItemRect(nullptr, recent, 1, &two);
        k.clickAt(two);
    });
    // The command is awaited rather than the end of the input: pumping here is what runs the menu
    // loop that the clicks need.
    EXPECT_TRUE(pumpUntil([&] { return !k.commands(top).empty(); }));
    remote.join();
    EXPECT_TRUE(opened);
    EXPECT_TRUE(subOpened);
    EXPECT_TRUE(shot);
    EXPECT_EQ(k.commands(top), std::vector<UINT>{202});
    // The notifications, in Windows' order.
    std::vector<UINT> kinds;
    // A message of 0 asks for the window's whole log, from which five kinds are then kept in
    // order.
    for (const Seen& s : only(0, top))
        if (s.message == WM_ENTERMENULOOP || s.message == WM_INITMENU || s.message == WM_INITMENUPOPUP ||
            s.message == WM_UNINITMENUPOPUP || s.message == WM_EXITMENULOOP)
            kinds.push_back(s.message);
    // WM_INITMENUPOPUP comes twice, for File and then for Recent, and each has its
    // WM_UNINITMENUPOPUP before the loop is left.
    EXPECT_EQ(kinds, (std::vector<UINT>{WM_ENTERMENULOOP, WM_INITMENU, WM_INITMENUPOPUP, WM_INITMENUPOPUP,
                                        WM_UNINITMENUPOPUP, WM_UNINITMENUPOPUP, WM_EXITMENULOOP}));
    auto pops = only(WM_INITMENUPOPUP, top);
    ASSERT_EQ(pops.size(), 2u);
    EXPECT_EQ(pops[0].wParam, reinterpret_cast<WPARAM>(file));
    EXPECT_EQ(pops[1].wParam, reinterpret_cast<WPARAM>(recent));
    // The low word is the position of the item that opened the sub-menu, and Recent stands at 4 in
    // File.
    EXPECT_EQ(LOWORD(pops[1].lParam), 4);
    bool selectedTwo = false;
    // For a command the low word of WM_MENUSELECT is its id, the high word its flags and lParam
    // the menu it is in. MF_MOUSESELECT shows that the pointer lit the row, not a key.
    for (const Seen& s : only(WM_MENUSELECT, top))
        if (LOWORD(s.wParam) == 202 && (HIWORD(s.wParam) & MF_MOUSESELECT) &&
            s.lParam == reinterpret_cast<LPARAM>(recent))
            selectedTwo = true;
    EXPECT_TRUE(selectedTwo);
    auto last = only(WM_MENUSELECT, top).back();
    // Flags of 0xFFFF are the documented sign that the menu has closed, so this has to be the last
    // selection message of all.
    EXPECT_EQ(last.wParam, MAKEWPARAM(0, 0xFFFF));
    EXPECT_FALSE(GetMenuItemRect(nullptr, file, 0, &fileRect)) << "the pop-up is closed";
}

TEST_F(DisplayX11Test, MenuBarOpensWithTheAltKeys) {
    MenuKit k(*this, probe, shots);
    Watchdog watchdog;
    HMENU file = k.file, edit = k.edit;
    HWND top = k.frame();
    ASSERT_TRUE(top);
    clearLog();
    // Alt alone lights the bar; Right goes to Edit, Down opens it on Undo, Enter picks it.
    Remote remote([&] {
        k.altWith(0);
        k.key(XK_Right);
        k.key(XK_Down);
        // Enter waits until Edit is shown. The keys before it need no waits, since they act on the
        // bar, which is worked by the same loop.
        if (!k.waitForPopup(edit, nullptr)) return;
        k.key(XK_Return);
    });
    EXPECT_TRUE(pumpUntil([&] { return !k.commands(top).empty(); }));
    remote.join();
    // 300 is Undo, Edit's first row, so Down both opened the menu and lit that row.
    EXPECT_EQ(k.commands(top), std::vector<UINT>{300});

    // Alt+F opens File; Escape closes it back to the bar, Escape again leaves; then Alt+F, M.
    clearLog();
    Remote second([&] {
        k.altWith(XK_f);
        if (!k.waitForPopup(file, nullptr)) return;
        k.key(XK_Escape);
        k.key(XK_Escape);
        // Without this wait the next waitForPopup could find the first File still open and send M
        // before the second Alt+F has been taken.
        waitFor([&] { RECT r; return !GetMenuItemRect(nullptr, file, 0, &r); });
        k.altWith(XK_f);
        if (!k.waitForPopup(file, nullptr)) return;
        k.key(XK_m);
    });
    // The two Escapes produce no command, so this goes on pumping through the whole first visit
    // and ends with the M of the second.
    EXPECT_TRUE(pumpUntil([&] { return !k.commands(top).empty(); }));
    second.join();
    EXPECT_EQ(k.commands(top), std::vector<UINT>{102});
    // One loop for each Alt+F. A count of 1 would mean that the Escapes never left the bar and the
    // second Alt+F was handled inside the same loop.
    EXPECT_EQ(only(WM_ENTERMENULOOP, top).size(), 2u);
}

TEST_F(DisplayX11Test, PopupMenuIsWorkedWithKeys) {
    MenuKit k(*this, probe, shots);
    Watchdog watchdog;
    HMENU file = k.file;
    HWND top = k.frame();
    ASSERT_TRUE(top);
    POINT at = {120, 140};
    ClientToScreen(top, &at);
    // One run of the pop-up: the keys sent once it is open, the flags it is opened with and what
    // TrackPopupMenuEx must return.
    struct Case {
        const char* what;
        // Each run starts with no row lit, so Up begins at the bottom. In the Left case Up lights
        // Recent, Right opens it, Left closes it, Up goes to Metronome and Enter returns 102.
        std::vector<KeySym> keys;
        UINT flags;
        // With TPM_RETURNCMD this is the chosen id, or 0 for none; without it, it only tells
        // success and the id arrives as a WM_COMMAND. Sequences that pick nothing end in Escape,
        // because a grayed row leaves the menu open.
        BOOL result;
    } cases[] = {
        // Down goes over the grayed Save and past the separator; Right opens Recent on its first.
        {"arrows into a sub-menu", {XK_Down, XK_Down, XK_Down, XK_Down, XK_Right, XK_Down, XK_Return}, TPM_RETURNCMD, 202},
        {"an access key", {XK_m}, TPM_RETURNCMD, 102},
        {"a grayed item's key picks nothing", {XK_s, XK_Escape}, TPM_RETURNCMD, 0},
        {"Left closes the sub-menu again", {XK_Up, XK_Right, XK_Left, XK_Up, XK_Return}, TPM_RETURNCMD, 102},
        {"Enter on a grayed item picks nothing", {XK_Down, XK_Down, XK_Return, XK_Escape}, TPM_RETURNCMD, 0},
        {"Escape", {XK_Escape}, TPM_RETURNCMD, 0},
        {"posted, not returned", {XK_n}, 0, TRUE},
    };
    for (const Case& c : cases) {
        clearLog();
        bool shot = false;
        // Started before the call below, which does not return until the menu closes; the input
        // side therefore waits for the pop-up by itself.
        Remote remote([&] {
            RECT first;
            if (!k.waitForPopup(file, &first)) return;
            // Compares addresses, as c refers to the array's own element: only the first case
            // takes the picture.
            if (&c == &cases[0]) {
                k.waitForInk(first);
                shot = k.shootScreen({first.left - 10, first.top - 10, first.right + 170, first.bottom + 150}, "menu-popup.png");
            }
            for (KeySym sym : c.keys) k.key(sym);
        });
        BOOL r = TrackPopupMenuEx(file, c.flags, at.x, at.y, top, nullptr);
        remote.join();
        EXPECT_EQ(r, c.result) << c.what;
        if (&c == &cases[0]) {
            EXPECT_TRUE(shot);
        }
        // The command of the case without TPM_RETURNCMD is posted, so it reaches the log only when
        // the queue is worked. For the other cases the pump makes sure that an unwanted command
        // would be seen too.
        pump();
        if (c.flags & TPM_RETURNCMD) {
            EXPECT_TRUE(k.commands(top).empty()) << c.what;
        } else {
            EXPECT_EQ(k.commands(top), std::vector<UINT>{100}) << c.what;
        }
    }
    RECT rc;
    EXPECT_FALSE(GetMenuItemRect(nullptr, file, 0, &rc));

    // EndMenu from a timer closes an open pop-up: nothing is chosen.
    static bool ended;
    // Static because a timer procedure is a plain function pointer and its lambda can capture
    // nothing. It is set here since a static keeps its value when the test is repeated in one
    // process.
    ended = false;
    // A timer without a window still fires during the menu, because the menu loop dispatches the
    // thread's messages.
    UINT_PTR timer = SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR, DWORD) { ended = EndMenu() != FALSE; });
    EXPECT_EQ(TrackPopupMenuEx(file, TPM_RETURNCMD, at.x, at.y, top, nullptr), 0);
    // The timer would otherwise go on firing and end the next pop-up as well, hiding whether the
    // close request did it.
    KillTimer(nullptr, timer);
    EXPECT_TRUE(ended);

    // A close request (the window manager's) while the pop-up is open ends it, nothing chosen; the
    // window hears of the close only after the loop, when the code that opened the menu is done.
    static HWND closing;
    closing = top;
    hook() = [](HWND h, UINT m, WPARAM, LPARAM, bool* handled) -> LRESULT {
        // Marking the message handled keeps the default from destroying the frame, which the
        // checks below still need.
        if (m == WM_CLOSE && h == closing) *handled = true;  // kept open for the check
        return 0;
    };
    // Clears the earlier runs' messages, so the counts of WM_CLOSE below belong to this request
    // alone.
    clearLog();
    timer = SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR, DWORD) { PostMessageW(closing, WM_CLOSE, 0, 0); });
    EXPECT_EQ(TrackPopupMenuEx(file, TPM_RETURNCMD, at.x, at.y, top, nullptr), 0);
    KillTimer(nullptr, timer);
    // Checked before the pump on purpose: the menu has returned, but the window must not have been
    // told yet.
    EXPECT_TRUE(only(WM_CLOSE, top).empty()) << "the close waits for the menu";
    RECT row;
    EXPECT_FALSE(GetMenuItemRect(nullptr, file, 0, &row)) << "the menu is gone";
    pump();
    // Exactly one: the request that ended the menu is handed on, neither swallowed nor delivered
    // twice.
    EXPECT_EQ(only(WM_CLOSE, top).size(), 1u);
    hook() = nullptr;
}

}  // namespace

namespace {

TEST_F(DisplayX11Test, PopupMenuForAnotherThreadsWindowFails) {
    HMENU popup = CreatePopupMenu();
    AppendMenuW(popup, MF_STRING, 1, u"One");
    // Written by the owning thread and read by the test's, hence atomic; a non-null value is also
    // the signal that the window exists.
    std::atomic<HWND> other{nullptr};
    std::atomic<bool> done{false};
    // A window belongs to the thread that creates it, and only that thread can destroy it. The
    // thread therefore stays alive until done is set and then cleans up itself.
    std::thread owner([&] {
        other = CreateWindowExW(0, WindowFixture::kPlainClass, u"Elsewhere", WS_POPUP | WS_VISIBLE, 10, 10, 50, 50,
                                nullptr, nullptr, nullptr, nullptr);
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        DestroyWindow(other);
    });
    ASSERT_TRUE(waitFor([&] { return other.load() != nullptr; }));
    // Its input would go to the other thread's queue and the menu could never be worked.
    SetLastError(0);
    // The call has to refuse at once. Nothing here sends input, so a menu that did open would have
    // nobody to close it.
    EXPECT_EQ(TrackPopupMenuEx(popup, TPM_RETURNCMD, 20, 20, other, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    // The window has to outlast the checks, so the thread is let go only now.
    done = true;
    owner.join();
    DestroyMenu(popup);
}

}  // namespace

namespace {

TEST_F(DisplayX11Test, OwnerDrawnItemsAreMeasuredAndDrawnByTheOwner) {
    Watchdog watchdog;
    HWND top = make(kPlainClass, u"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 60, 300, 200);
    ASSERT_TRUE(top);
    ASSERT_TRUE(pumpUntil([&] { return XIsViewable(probe, DisplayX11Window(top)); }));
    XSetInputFocus(probe, DisplayX11Window(top), RevertToParent, CurrentTime);
    HMENU popup = CreatePopupMenu();
    AppendMenuW(popup, MF_STRING, 1, u"&Plain");
    // For an owner-drawn item the last argument is not text but a value of the owner's, which
    // comes back as itemData when the item is measured and drawn.
    AppendMenuW(popup, MF_OWNERDRAW, 2, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(0x5150)));
    // An owner-drawn item that opens a submenu: the menu draws its arrow over what the owner drew.
    HMENU sub = CreatePopupMenu();
    AppendMenuW(sub, MF_STRING, 3, u"&Inner");
    AppendMenuW(popup, MF_OWNERDRAW | MF_POPUP, reinterpret_cast<UINT_PTR>(sub),
                reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(0x5151)));
    // Holds copies, since the structure behind lParam is valid only while its message is handled.
    // Both the messages and the checks are on the test's thread, so no lock is needed.
    std::vector<DRAWITEMSTRUCT> draws;
    ULONG_PTR measuredData = 0;
    hook() = [&](HWND, UINT message, WPARAM, LPARAM lParam, bool* handled) -> LRESULT {
        if (message == WM_MEASUREITEM) {
            auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
            // Zero stands for not yet set, which works because both items carry non-zero data.
            // Later measurements leave the first value alone.
            if (!measuredData) measuredData = mis->itemData;  // the first owner-drawn item's
            mis->itemWidth = 150;
            mis->itemHeight = 30;
            *handled = true;
            return TRUE;
        }
        if (message == WM_DRAWITEM) {
            auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
            draws.push_back(*dis);
            HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
            // Fills the whole row with a colour that can be told apart from the menu's own, so one
            // pixel from the middle proves the owner's drawing.
            FillRect(dis->hDC, &dis->rcItem, red);
            DeleteObject(red);
            *handled = true;
            return TRUE;
        }
        return 0;
    };
    // CLR_INVALID is no colour a pixel can have here, so a reading that never took place fails the
    // checks.
    COLORREF shown = CLR_INVALID, arrow = CLR_INVALID;
    RECT row = {}, opener = {};
    // Reads one screen pixel from the server itself, not from the window's drawing surface, and
    // gives CLR_INVALID when the image cannot be had.
    auto pixel = [&](int x, int y) {
        XImage* image = XGetImage(probe, DefaultRootWindow(probe), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return CLR_INVALID;
        unsigned long p = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    };
    Remote remote([&] {
        // Positions 1 and 2 are the two owner-drawn rows. Both rectangles have to be known before
        // any pixel is read.
        if (!waitFor([&] { return GetMenuItemRect(nullptr, popup, 1, &row) && GetMenuItemRect(nullptr, popup, 2, &opener); }))
            return;
        // The row has its place before it is painted, so the pixel is read again until the red
        // appears or the wait runs out.
        waitFor([&] {
            shown = pixel((row.left + row.right) / 2, (row.top + row.bottom) / 2);
            return shown == RGB(255, 0, 0);
        });
        // The arrow's middle: 12 pixels in from the row's right, on its middle line.
        waitFor([&] {
            arrow = pixel(opener.right - 11, (opener.top + opener.bottom) / 2);
            return arrow == GetSysColor(COLOR_MENUTEXT);
        });
        // Closes the menu with nothing chosen, which is what makes the call below return 0.
        XType(probe, XK_Escape);
    });
    POINT at = {40, 40};
    ClientToScreen(top, &at);
    EXPECT_EQ(TrackPopupMenuEx(popup, TPM_RETURNCMD, at.x, at.y, top, nullptr), 0);
    remote.join();
    // The hook refers to locals of this test and must be gone before they are.
    hook() = nullptr;
    EXPECT_EQ(measuredData, 0x5150u);
    EXPECT_EQ(row.bottom - row.top, 30);
    // The menu may make a row wider than the owner asked, to match its other rows, but not
    // narrower; the height is taken exactly.
    EXPECT_GE(row.right - row.left, 150);
    EXPECT_EQ(shown, RGB(255, 0, 0)) << "the server shows what the owner drew";
    EXPECT_EQ(arrow, GetSysColor(COLOR_MENUTEXT)) << "an owner-drawn item that opens a submenu shows its arrow";
    // Stops the test here, because the lines below read the first entry.
    ASSERT_FALSE(draws.empty());
    EXPECT_EQ(draws[0].CtlType, static_cast<UINT>(ODT_MENU));
    // The plain row before it is drawn by the menu itself, so the first request to the owner is
    // for item 2.
    EXPECT_EQ(draws[0].itemID, 2u);
    EXPECT_EQ(draws[0].itemData, 0x5150u);
    // For a menu hwndItem carries the menu's handle and not a window's, hence the cast.
    EXPECT_EQ(draws[0].hwndItem, reinterpret_cast<HWND>(popup));
    // Takes the sub-menu with it, as that hangs on one of its items.
    DestroyMenu(popup);
}

}  // namespace

namespace {

// A right-justified owner-drawn command on the bar (a maximised lockable frame's lock symbol):
// measured by the owner, laid out at the bar's right end, drawn by the owner, and a click on it
// is the command.
TEST_F(DisplayX11Test, ARightJustifiedOwnerDrawnBarCommandSitsAtTheRightEndAndIsClicked) {
    MenuKit k(*this, probe, shots);
    Watchdog watchdog;
    // Added to the kit's bar, so it gets position 2 after File and Edit and is destroyed with
    // them.
    AppendMenuW(k.bar, MF_OWNERDRAW | MF_RIGHTJUSTIFY, 77, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(0x77)));
    // Set before the frame is made, because the bar is measured when it is laid out and drawn when
    // the frame is shown.
    hook() = [&](HWND, UINT message, WPARAM, LPARAM lParam, bool* handled) -> LRESULT {
        if (message == WM_MEASUREITEM) {
            auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
            // Only the width is answered: the height of the row is the bar's own.
            mis->itemWidth = 20;
            *handled = true;
            return TRUE;
        }
        if (message == WM_DRAWITEM) {
            auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
            HBRUSH green = CreateSolidBrush(RGB(0, 200, 0));
            FillRect(dis->hDC, &dis->rcItem, green);
            DeleteObject(green);
            *handled = true;
            return TRUE;
        }
        return 0;
    };
    HWND top = k.frame();
    ASSERT_TRUE(top);
    RECT first, symbol, wr;
    ASSERT_TRUE(GetMenuItemRect(top, k.bar, 0, &first));
    ASSERT_TRUE(GetMenuItemRect(top, k.bar, 2, &symbol));
    GetWindowRect(top, &wr);
    EXPECT_EQ(symbol.right - symbol.left, 20);
    // The inset before File on the left must be the same after the symbol on the right. For a
    // frame from 60 to 480 with File starting at 64 the inset is 4, and the symbol has to end at
    // 476.
    EXPECT_EQ(symbol.right, wr.right - (first.left - wr.left)) << "flush with the bar's right end";
    COLORREF shown = CLR_INVALID;
    Remote remote([&] {
        // Waits for the owner's green before clicking, since the click may change what is on the
        // screen.
        waitFor([&] {
            XImage* image = XGetImage(probe, DefaultRootWindow(probe), (symbol.left + symbol.right) / 2,
                                      (symbol.top + symbol.bottom) / 2, 1, 1, AllPlanes, ZPixmap);
            if (!image) return false;
            unsigned long p = XGetPixel(image, 0, 0);
            XDestroyImage(image);
            shown = RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
            return shown == RGB(0, 200, 0);
        });
        k.clickAt(symbol);
    });
    // The item has no sub-menu, so the click runs the command straight from the bar with no pop-up
    // between.
    EXPECT_TRUE(pumpUntil([&] { return !k.commands(top).empty(); }));
    remote.join();
    hook() = nullptr;
    EXPECT_EQ(shown, RGB(0, 200, 0)) << "the server shows what the owner drew";
    EXPECT_EQ(k.commands(top), std::vector<UINT>{77});
}

}  // namespace

namespace {

// A pop-up of more items than the screen is tall (a plug-in menu on a machine with many effects)
// goes on in further columns: every item lies on the screen and a click on the last picks it.
TEST_F(DisplayX11Test, APopupTallerThanTheScreenGoesOnInColumnsAndItsLastItemIsClicked) {
    Watchdog watchdog;
    HWND top = make(kPlainClass, u"Long", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 60, 300, 200);
    ASSERT_TRUE(top);
    ASSERT_TRUE(pumpUntil([&] { return XIsViewable(probe, DisplayX11Window(top)); }));
    XSetInputFocus(probe, DisplayX11Window(top), RevertToParent, CurrentTime);
    // Two screens' worth of rows, reckoned by the height of a bar row, and seven more. With a
    // screen of 768 and rows of 20 that is 1536 / 20 = 76, plus 7 = 83 items. The multiplication
    // comes first, so the integer division loses less than one row.
    const int count = 2 * GetSystemMetrics(SM_CYSCREEN) / GetSystemMetrics(SM_CYMENU) + 7;
    HMENU popup = CreatePopupMenu();
    for (int i = 0; i < count; ++i) {
        std::u16string name = u"Effect ";
        // std::to_string gives narrow characters; digits are plain ASCII, so widening them one by
        // one is exact.
        for (char c : std::to_string(i)) name += static_cast<char16_t>(c);
        AppendMenuW(popup, MF_STRING, 1000 + i, name.c_str());
    }
    const int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
    // Given its full size beforehand: the input side only writes elements, and the test reads them
    // after join.
    std::vector<RECT> rows(count);
    bool allFound = false;
    Remote remote([&] {
        // A pass counts only if every item has a rectangle, so the rows are a full set from one
        // open pop-up.
        allFound = waitFor([&] {
            for (int i = 0; i < count; ++i)
                if (!GetMenuItemRect(nullptr, popup, i, &rows[i])) return false;
            return true;
        });
        // Escape lets TrackPopupMenuEx return, so a missing row ends in a failed check and not in
        // a menu that stays open.
        if (!allFound) {
            XType(probe, XK_Escape);
            return;
        }
        const RECT& last = rows[count - 1];
        // Having a rectangle does not mean the server shows the window yet, and a click sent too
        // early would go to whatever lies below.
        waitFor([&] {
            HWND w = WindowFromPoint({(last.left + last.right) / 2, (last.top + last.bottom) / 2});
            return w && XIsViewable(probe, DisplayX11Window(w));
        });
        XTestFakeMotionEvent(probe, DefaultScreen(probe), (last.left + last.right) / 2, (last.top + last.bottom) / 2,
                             CurrentTime);
        XSync(probe, False);
        XLeftButton(probe, true);
        XLeftButton(probe, false);
    });
    POINT at = {40, 40};
    ClientToScreen(top, &at);
    const int picked = TrackPopupMenuEx(popup, TPM_RETURNCMD, at.x, at.y, top, nullptr);
    remote.join();
    // Without all the rows the rectangles are partly empty, and the loop below would only report
    // follow-on errors.
    ASSERT_TRUE(allFound);
    // Ids start at 1000, so with 83 items the last one is 1082.
    EXPECT_EQ(picked, 1000 + count - 1);
    int columns = 1;
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(rows[i].top, 0);
        EXPECT_LE(rows[i].bottom, screenH);
        EXPECT_LE(rows[i].right, screenW);
        // Rows of one column share their left edge, so a change of it marks the start of the next
        // column. That row must touch the column before it and start higher up than the row it
        // follows.
        if (i > 0 && rows[i].left != rows[i - 1].left) {
            ++columns;
            EXPECT_EQ(rows[i].left, rows[i - 1].right) << "a new column starts beside the last";
            EXPECT_LT(rows[i].top, rows[i - 1].top);
        }
    }
    // Guards the test itself: if everything fitted in one column, the checks inside the branch
    // would never have run.
    EXPECT_GE(columns, 2);
    DestroyMenu(popup);
}

}  // namespace

namespace {

// Rows of an open pop-up that share an access key: each press lights the next of them and runs
// nothing, Enter runs the lit one, and a key only one row has runs that row at once. Plain rows
// are matched by the menu itself; owner-drawn ones by the owner's WM_MENUCHAR, which can only
// find the lit row by its MFS_HILITE state.
TEST_F(DisplayX11Test, RowsSharingAnAccessKeyAreGoneThroughInTurn) {
    MenuKit k(*this, probe, shots);
    Watchdog watchdog;
    HWND top = k.frame();
    ASSERT_TRUE(top);
    static const char16_t* const texts[] = {u"&Alpha", u"L&yrics", u"&Beta", u"Meter/Ke&y"};
    // The upper-case access key of each row, in the order of the texts. Owner-drawn rows have no
    // text to find it in, so the hook looks it up here.
    static const WCHAR keys[] = {u'A', u'Y', u'B', u'Y'};
    const UINT ids[] = {11, 12, 13, 14};
    struct Case {
        const char* what;
        std::vector<KeySym> keys;
        // Left empty where the first key runs its row at once, since such a row is not lit on the
        // way.
        std::vector<int> lit;  // the rows lit in turn
        UINT result;
    } cases[] = {
        {"y lights Lyrics, y again Meter/Key", {XK_y, XK_y, XK_Return}, {1, 3}, 14},
        {"a third y comes round to Lyrics", {XK_y, XK_y, XK_y, XK_Return}, {1, 3, 1}, 12},
        {"a key only one row has runs it at once", {XK_b}, {}, 13},
        {"after a shared key a single one still runs", {XK_y, XK_a}, {1}, 11},
    };
    // Runs all the cases for both kinds of row, so the menu's own matching and the owner's answers
    // must give the same result.
    for (bool ownerDrawn : {false, true}) {
        for (const Case& c : cases) {
            const std::string what = std::string(c.what) + (ownerDrawn ? " (owner-drawn)" : " (plain)");
            HMENU popup = CreatePopupMenu();
            for (size_t i = 0; i < 4; ++i) {
                // The item data is the row's index plus one, which leaves 0 to mean an item
                // without data.
                if (ownerDrawn)
                    AppendMenuW(popup, MF_OWNERDRAW, ids[i], reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(i + 1)));
                else
                    AppendMenuW(popup, MF_STRING, ids[i], texts[i]);
            }
            // Guards lit, which the hook fills on the test's thread while the input side reads its
            // size.
            std::mutex lock;
            std::vector<int> lit, marked;  // from WM_MENUSELECT, and the row in MFS_HILITE then
            hook() = [&](HWND h, UINT message, WPARAM wParam, LPARAM lParam, bool* handled) -> LRESULT {
                if (h != top) return 0;
                // The message that reports the closing of the menu carries no menu handle, so this
                // comparison keeps it out of the list.
                if (message == WM_MENUSELECT && reinterpret_cast<HMENU>(lParam) == popup) {
                    int row = -1, hilite = -1;
                    for (int i = 0; i < 4; ++i) {
                        if (ids[i] == LOWORD(wParam)) row = i;
                        // The state is read while the message is being handled, so the menu must
                        // have moved the highlight before it tells the owner.
                        if (GetMenuState(popup, static_cast<UINT>(i), MF_BYPOSITION) & MF_HILITE) hilite = i;
                    }
                    std::lock_guard<std::mutex> guard(lock);
                    lit.push_back(row);
                    marked.push_back(hilite);
                }
                if (message == WM_MEASUREITEM) {
                    auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
                    mis->itemWidth = 120;
                    mis->itemHeight = 20;
                    *handled = true;
                    return TRUE;
                }
                if (message == WM_DRAWITEM) {
                    auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
                    // The brush belongs to the system and is not deleted, unlike one made with
                    // CreateSolidBrush.
                    FillRect(dis->hDC, &dis->rcItem, GetSysColorBrush(COLOR_MENU));
                    *handled = true;
                    return TRUE;
                }
                if (message == WM_MENUCHAR) {
                    HMENU menu = reinterpret_cast<HMENU>(lParam);
                    WCHAR typed = LOWORD(wParam);
                    // Brings a typed letter to the case of the key table: y is 121, and 121 - 32 =
                    // 89 is Y.
                    if (typed >= u'a' && typed <= u'z') typed = static_cast<WCHAR>(typed - 32);
                    std::vector<int> matches;
                    int current = -1;
                    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
                        MENUITEMINFOW mi = {};
                        mi.cbSize = sizeof mi;
                        mi.fMask = MIIM_STATE | MIIM_DATA;
                        if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &mi) || !mi.dwItemData) continue;
                        if (mi.fState & MFS_HILITE) current = i;
                        if (keys[mi.dwItemData - 1] == typed) matches.push_back(i);
                    }
                    *handled = true;
                    // A result of 0 tells the menu to ignore the key.
                    if (matches.empty()) return 0;
                    if (matches.size() == 1) return MAKELRESULT(matches[0], MNC_EXECUTE);
                    // The matches are in ascending order, so the first one past the lit row is the
                    // next in turn, and past the last it starts over. For Y they are 1 and 3: with
                    // nothing lit (-1) it gives 1, then 3, then 1 again.
                    auto after = std::find_if(matches.begin(), matches.end(), [&](int i) { return i > current; });
                    return MAKELRESULT(after == matches.end() ? matches[0] : *after, MNC_SELECT);
                }
                return 0;
            };
            Remote remote([&] {
                if (!k.waitForPopup(popup, nullptr)) return;
                // Inside this loop k is the index of the key and hides the kit of the same name.
                for (size_t k = 0; k < c.keys.size(); ++k) {
                    XType(probe, c.keys[k]);
                    // A key that lights a row: the next goes only once the menu has taken it.
                    if (k < c.lit.size()) waitFor([&] {
                            // After key k there must be k + 1 entries. Keys beyond the lit list,
                            // such as Enter, are not waited for, as they light nothing and may
                            // close the menu.
                            std::lock_guard<std::mutex> guard(lock);
                            return lit.size() > k;
                        });
                }
            });
            POINT at = {40, 40};
            ClientToScreen(top, &at);
            const UINT picked = static_cast<UINT>(TrackPopupMenuEx(popup, TPM_RETURNCMD, at.x, at.y, top, nullptr));
            remote.join();
            // The hook refers to this pass's lists and pop-up, so it is taken away before they go.
            hook() = nullptr;
            EXPECT_EQ(picked, c.result) << what;
            EXPECT_EQ(lit, c.lit) << what;
            EXPECT_EQ(marked, c.lit) << what << ": the lit row is the one in MFS_HILITE";
            // The menu handle outlives its pop-up, so a highlight left behind would show up the
            // next time the menu is opened.
            for (UINT i = 0; i < 4; ++i)
                EXPECT_FALSE(GetMenuState(popup, i, MF_BYPOSITION) & MF_HILITE) << what << ": row " << i << " after close";
            DestroyMenu(popup);
        }
    }
}

}  // namespace
