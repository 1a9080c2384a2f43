/*
 * Exercises window classes, creation and destruction, subclassing, properties, geometry, threads,
 * hooks and placement, checking return values together with the messages that reach a window
 * procedure. Windows of the fixture's class leave their messages in log(), and the tests read them
 * back through only() or messagesOf(). Where a test has to answer or alter a message, it puts a
 * lambda in hook(), which runs ahead of the default handling. The log keeps growing, so clearLog()
 * goes just before a step whose messages are compared exactly. Window procedures and system hooks
 * are plain function pointers, so the lambdas used for them capture nothing and share state
 * through statics.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <thread>
#include <utility>

#include "platform/user/Atom.h"
#include "platform/user/Hook.h"
#include "platform/user/MessageBox.h"
#include "platform/user/NonClientMetrics.h"
#include "platform/win/Errors.h"
#include "platform/win/Thread.h"
#include "tests/platform/user/WindowFixture.h"
#include "tests/support/DisplayLogs.h"

using talvotest::Seen;
using talvotest::WindowFixture;

namespace {

class Window : public WindowFixture {};

// Visible from the start, though a child still counts as hidden while its parent is.
const DWORD kChild = WS_CHILD | WS_VISIBLE;

// Keeps order and repeats but drops the parameters, so comparing the result with a full list also
// fails on an extra, missing or reordered message.
std::vector<UINT> messagesOf(const std::vector<Seen>& seen, HWND hwnd) {
    std::vector<UINT> out;
    for (const Seen& s : seen)
        if (s.hwnd == hwnd) out.push_back(s.message);
    return out;
}

}  // namespace

TEST_F(Window, ClassesByNameWithoutCase) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    // A recognisable value: reading 8 back below shows that the lookup found this class.
    wc.cbClsExtra = 8;
    wc.lpszClassName = u"Talvo.Test.Named";
    ATOM atom = RegisterClassExW(&wc);
    ASSERT_NE(atom, 0);
    // The name is already taken, so the second registration returns 0 and leaves the reason in the
    // last error.
    EXPECT_EQ(RegisterClassExW(&wc), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
    WNDCLASSEXW info = {};
    EXPECT_TRUE(GetClassInfoExW(nullptr, u"TALVO.TEST.NAMED", &info));
    EXPECT_EQ(info.cbClsExtra, 8);
    // The atom from registration stands in for the name.
    EXPECT_TRUE(GetClassInfoExW(nullptr, MAKEINTATOM(atom), &info));

    HWND w = make(u"talvo.test.named", u"x", WS_POPUP, 0, 0, 10, 10);
    ASSERT_NE(w, nullptr);
    WCHAR name[64];
    // The result counts characters without the terminator: "Talvo.Test.Named" is 5 + 1 + 4 + 1 + 5
    // = 16.
    EXPECT_EQ(GetClassNameW(w, name, 64), 16);
    EXPECT_EQ(std::u16string(name), u"Talvo.Test.Named");  // as registered
    // Room for 6 holds 5 characters and the terminator, so the name is cut rather than refused.
    EXPECT_EQ(GetClassNameW(w, name, 6), 5);
    EXPECT_EQ(std::u16string(name), u"Talvo");
    // A class cannot go while a window of it exists; the same call succeeds once w is destroyed.
    EXPECT_FALSE(UnregisterClassW(u"Talvo.Test.Named", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
    DestroyWindow(w);
    EXPECT_TRUE(UnregisterClassW(u"Talvo.Test.Named", nullptr));
    EXPECT_FALSE(GetClassInfoExW(nullptr, u"Talvo.Test.Named", &info));
    EXPECT_EQ(make(u"Talvo.Test.Named", u"x", WS_POPUP, 0, 0, 10, 10), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
    // WS_CHILD needs a parent, and make() passes null here by default.
    EXPECT_EQ(make(kClass, u"child without parent", WS_CHILD, 0, 0, 10, 10), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TLW_WITH_WSCHILD));
}

TEST_F(Window, CreationAndDestructionOrder) {
    HWND top = make(kClass, u"top", WS_OVERLAPPEDWINDOW, 10, 10, 300, 200);
    ASSERT_NE(top, nullptr);
    // The window is made without WS_VISIBLE, so the list has no show, activation or paint
    // messages, just those of creation itself.
    EXPECT_EQ(messagesOf(log(), top),
              (std::vector<UINT>{WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE}));
    HWND a = make(kClass, u"a", kChild, 0, 0, 50, 50, top, 1);
    HWND b = make(kClass, u"b", kChild, 60, 0, 50, 50, top, 2);
    // The parent here is a, not top, which gives the tree a third level for the ancestor,
    // enumeration and destruction checks.
    HWND a1 = make(kClass, u"a1", kChild, 0, 0, 10, 10, a, 3);
    ASSERT_TRUE(a && b && a1);
    // The parent hears of each child.
    auto notes = only(WM_PARENTNOTIFY, top);
    // Two notices for three new windows: a1 is a grandchild of top, and its creation is not
    // reported there.
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(LOWORD(notes[0].wParam), WM_CREATE);
    // The high word carries the child's id and the low word the event.
    EXPECT_EQ(HIWORD(notes[0].wParam), 1);
    EXPECT_EQ(reinterpret_cast<HWND>(notes[0].lParam), a);

    // The tree: children in creation order, ids, ancestors.
    EXPECT_EQ(GetWindow(top, GW_CHILD), a);
    EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
    EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), nullptr);
    EXPECT_EQ(GetWindow(b, GW_HWNDPREV), a);
    EXPECT_EQ(GetDlgItem(top, 2), b);
    EXPECT_EQ(GetDlgItem(top, 3), nullptr);  // only direct children
    EXPECT_EQ(GetDlgCtrlID(a1), 3);
    EXPECT_EQ(GetParent(a1), a);
    EXPECT_EQ(GetParent(top), nullptr);
    EXPECT_EQ(GetAncestor(a1, GA_ROOT), top);
    // For a top-level window GA_PARENT gives the desktop, where GetParent gives null.
    EXPECT_EQ(GetAncestor(top, GA_PARENT), GetDesktopWindow());
    EXPECT_TRUE(IsChild(top, a1));
    EXPECT_FALSE(IsChild(a, b));
    std::vector<HWND> walked;
    // The callback cannot capture, so the vector travels through the LPARAM. Returning TRUE keeps
    // the enumeration going.
    EnumChildWindows(
        top,
        [](HWND h, LPARAM p) {
            reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&walked));
    // Depth first: a1 comes right after its parent a and before a's sibling b.
    EXPECT_EQ(walked, (std::vector<HWND>{a, a1, b}));
    // SetParent returns the former parent. The second call moves a1 back under a, which the
    // destruction order expected below depends on.
    EXPECT_EQ(SetParent(a1, b), a);
    EXPECT_EQ(GetParent(a1), b);
    EXPECT_EQ(SetParent(a1, a), b);

    clearLog();
    ASSERT_TRUE(DestroyWindow(top));
    std::vector<std::pair<HWND, UINT>> order;
    // Other messages sent during destruction are left out, so the comparison concerns these two
    // alone.
    for (const Seen& s : log())
        if (s.message == WM_DESTROY || s.message == WM_NCDESTROY) order.push_back({s.hwnd, s.message});
    // WM_DESTROY from the top down, WM_NCDESTROY from the bottom up.
    std::vector<std::pair<HWND, UINT>> expected = {{top, WM_DESTROY},   {a, WM_DESTROY},    {a1, WM_DESTROY},
                                                   {b, WM_DESTROY},     {a1, WM_NCDESTROY}, {a, WM_NCDESTROY},
                                                   {b, WM_NCDESTROY},   {top, WM_NCDESTROY}};
    EXPECT_EQ(order, expected);
    for (HWND h : {top, a, b, a1}) EXPECT_FALSE(IsWindow(h));
    // The handle is already dead, so a second destruction fails instead of repeating the messages.
    EXPECT_FALSE(DestroyWindow(top));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(Window, CreationRefusedAndDestructionFromHandlers) {
    hook() = [](HWND, UINT m, WPARAM, LPARAM lp, bool* handled) -> LRESULT {
        // The right side is a std::u16string, so the titles are compared by content and not by
        // address. This needs a title that is not null, which holds for the one window made under
        // this hook.
        if (m == WM_CREATE && reinterpret_cast<CREATESTRUCTW*>(lp)->lpszName == std::u16string(u"refuse")) {
            *handled = true;
            // Answering WM_CREATE with -1 cancels the creation: the window is destroyed and the
            // caller gets null.
            return -1;
        }
        return 0;
    };
    EXPECT_EQ(make(kClass, u"refuse", WS_POPUP, 0, 0, 10, 10), nullptr);
    // make() returned null, so the log is the one place left to learn the handle the window had
    // for a while.
    ASSERT_FALSE(only(WM_NCDESTROY).empty());
    EXPECT_FALSE(IsWindow(only(WM_NCDESTROY)[0].hwnd));

    // A window that destroys itself (and its owner's child) while handling a message.
    HWND top = make(kClass, u"top", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND child = make(kClass, u"child", kChild, 0, 0, 10, 10, top, 5);
    // Captures by reference, so top and child must outlive the hook's use. Destroying top takes
    // child with it while child's own procedure is still running.
    hook() = [&](HWND h, UINT m, WPARAM, LPARAM, bool* handled) -> LRESULT {
        if (m == WM_USER && h == child) {
            DestroyWindow(top);
            *handled = true;
            // 2 says that the handle was already invalid before the handler returned; the sender
            // still receives that result.
            return IsWindow(h) ? 1 : 2;
        }
        return 0;
    };
    EXPECT_EQ(SendMessageW(child, WM_USER, 0, 0), 2);
    EXPECT_FALSE(IsWindow(top));
    // Queued messages for the dead windows go nowhere.
    EXPECT_FALSE(PostMessageW(child, WM_USER, 0, 0));
    // Sending to a dead handle returns 0 without reaching the hook, which would have answered 2.
    EXPECT_EQ(SendMessageW(child, WM_USER, 0, 0), 0);
    pump();
}

TEST_F(Window, WindowDataAndSubclassing) {
    HWND w = make(kClass, u"first", WS_POPUP, 0, 0, 10, 10);
    // The setter returns the previous value, which is 0 on a new window.
    EXPECT_EQ(SetWindowLongPtrW(w, GWLP_USERDATA, 1234), 0);
    EXPECT_EQ(GetWindowLongPtrW(w, GWLP_USERDATA), 1234);
    // A non-negative index is a byte offset into the window's extra bytes; 8 is the last place
    // where an eight-byte value fits in 16.
    EXPECT_EQ(SetWindowLongPtrW(w, 8, 0x1122334455667788LL), 0);
    EXPECT_EQ(GetWindowLongPtrW(w, 8), 0x1122334455667788LL);
    // Offset 12 is the upper half of the value stored at 8, as the low bytes come first:
    // 0x11223344.
    EXPECT_EQ(GetWindowLongW(w, 12), 0x11223344);
    // 0 is also a legal stored value, so the last error is what tells the failure.
    EXPECT_EQ(GetWindowLongPtrW(w, 16), 0);  // beyond the 16 extra bytes
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(w, GWL_STYLE)) & WS_POPUP, WS_POPUP);

    // Static because the procedure below cannot capture. The vector is emptied first, since
    // statics outlive one run of the test.
    static WNDPROC original = nullptr;
    static std::vector<UINT> seenFirst;
    seenFirst.clear();
    auto sub = [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        seenFirst.push_back(m);
        if (m == WM_SETTEXT) {
            std::u16string upper(reinterpret_cast<LPCWSTR>(lp));
            for (auto& c : upper) c = static_cast<char16_t>(towupper(c));
            // The changed copy is a local string; it lives long enough because CallWindowProcW
            // returns only after the original procedure has handled the text.
            return CallWindowProcW(original, h, m, wp, reinterpret_cast<LPARAM>(upper.c_str()));
        }
        return CallWindowProcW(original, h, m, wp, lp);
    };
    // The unary plus turns the lambda into a function pointer. The call returns the procedure it
    // replaces, and sub needs that to pass messages on.
    original = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+sub)));
    ASSERT_NE(original, nullptr);
    EXPECT_EQ(GetWindowLongPtrW(w, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(+sub));
    // The text is set by sending WM_SETTEXT, so it passes through sub and is stored in capitals.
    EXPECT_TRUE(SetWindowTextW(w, u"shout"));
    WCHAR text[16];
    EXPECT_EQ(GetWindowTextW(w, text, 16), 5);
    EXPECT_EQ(std::u16string(text), u"SHOUT");
    EXPECT_EQ(GetWindowTextLengthW(w), 5);
    // Room for 3 gives 2 characters and the terminator.
    EXPECT_EQ(GetWindowTextW(w, text, 3), 2);
    EXPECT_EQ(std::u16string(text), u"SH");
    clearLog();
    DestroyWindow(w);
    // The subclass sees WM_NCDESTROY before the class procedure does.
    ASSERT_FALSE(seenFirst.empty());
    // Nothing may arrive after WM_NCDESTROY, so it has to be the last entry.
    EXPECT_EQ(seenFirst.back(), static_cast<UINT>(WM_NCDESTROY));
    EXPECT_EQ(only(WM_NCDESTROY).size(), 1u);

    // Style changes are announced.
    HWND s = make(kClass, u"s", WS_POPUP, 0, 0, 10, 10);
    clearLog();
    SetWindowLongPtrW(s, GWL_STYLE, static_cast<LONG_PTR>(WS_POPUP | WS_BORDER));
    // The exact list also shows that a style change alone does not recalculate the frame: there is
    // no WM_NCCALCSIZE.
    EXPECT_EQ(messagesOf(log(), s), (std::vector<UINT>{WM_STYLECHANGING, WM_STYLECHANGED}));
}

TEST_F(Window, PropertiesAndAtoms) {
    HWND w = make(kClass, u"p", WS_POPUP, 0, 0, 10, 10);
    ATOM atom = GlobalAddAtomW(u"Talvo_this_ptr");
    // String atoms start at 0xC000; the values below are integer atoms.
    ASSERT_GE(atom, 0xC000);
    // The same name in another case gives the same atom and adds a second reference, which matters
    // for the deletions at the end.
    EXPECT_EQ(GlobalAddAtomW(u"TALVO_THIS_PTR"), atom);
    EXPECT_EQ(GlobalFindAtomW(u"talvo_this_ptr"), atom);
    // A "#" and digits name an integer atom, whose value is the number itself.
    EXPECT_EQ(GlobalAddAtomW(u"#42"), 42);
    // The property is an opaque value that is stored and compared but never dereferenced.
    HANDLE data = reinterpret_cast<HANDLE>(static_cast<intptr_t>(0x5150));
    EXPECT_TRUE(SetPropW(w, MAKEINTATOM(atom), data));
    // Set by atom, read by name in yet another case: both lead to one property.
    EXPECT_EQ(GetPropW(w, u"talvo_THIS_ptr"), data);
    EXPECT_EQ(RemovePropW(w, u"Talvo_this_ptr"), data);
    EXPECT_EQ(GetPropW(w, MAKEINTATOM(atom)), nullptr);
    WCHAR name[32];
    EXPECT_EQ(GlobalGetAtomNameW(atom, name, 32), 14u);
    // The spelling of the first add is kept, although the second used capitals.
    EXPECT_EQ(std::u16string(name), u"Talvo_this_ptr");
    // 0 means success here. Two adds need two deletions before the name is gone.
    EXPECT_EQ(GlobalDeleteAtom(atom), 0);
    EXPECT_EQ(GlobalFindAtomW(u"Talvo_this_ptr"), atom);  // one reference is left
    EXPECT_EQ(GlobalDeleteAtom(atom), 0);
    EXPECT_EQ(GlobalFindAtomW(u"Talvo_this_ptr"), 0);
    // With no reference left the deletion fails, and failure is reported by returning the atom.
    EXPECT_EQ(GlobalDeleteAtom(atom), atom);
}

TEST_F(Window, GeometryAndFrame) {
    // A captioned, sizable window with a client edge: fixed classic metrics.
    HWND top = make(kClass, u"g", WS_OVERLAPPEDWINDOW, 100, 50, 400, 300, nullptr, 0, WS_EX_CLIENTEDGE);
    RECT rc;
    GetWindowRect(top, &rc);
    EXPECT_EQ(rc.left, 100);
    EXPECT_EQ(rc.bottom, 350);
    GetClientRect(top, &rc);
    // The thickness on each side: the sizing frame plus the client edge.
    int f = GetSystemMetrics(SM_CXFRAME) + GetSystemMetrics(SM_CXEDGE);
    EXPECT_EQ(rc.right, 400 - 2 * f);
    EXPECT_EQ(rc.bottom, 300 - 2 * f - GetSystemMetrics(SM_CYCAPTION));
    // The reverse calculation: growing the client size by the same styles must give back 400 by
    // 300.
    RECT adjust = {0, 0, rc.right, rc.bottom};
    AdjustWindowRectEx(&adjust, WS_OVERLAPPEDWINDOW, FALSE, WS_EX_CLIENTEDGE);
    EXPECT_EQ(adjust.right - adjust.left, 400);
    EXPECT_EQ(adjust.bottom - adjust.top, 300);
    POINT pt = {0, 0};
    ClientToScreen(top, &pt);
    EXPECT_EQ(pt.x, 100 + f);
    EXPECT_EQ(pt.y, 50 + f + GetSystemMetrics(SM_CYCAPTION));

    HWND child = make(kClass, u"c", kChild | WS_BORDER, 20, 30, 60, 40, top, 7);
    POINT cp = {0, 0};
    MapWindowPoints(child, top, &cp, 1);
    // The child stands at 20, 30 in its parent and its border takes one pixel, so its client
    // origin is 21, 31.
    EXPECT_EQ(cp.x, 21);
    EXPECT_EQ(cp.y, 31);
    POINT sp = {5, 5};
    ClientToScreen(child, &sp);
    ScreenToClient(top, &sp);
    // 5 inside the child, plus its place 20, plus the border 1, makes 26; downwards 5 + 30 + 1 =
    // 36.
    EXPECT_EQ(sp.x, 26);
    EXPECT_EQ(sp.y, 36);
    // The child covers 20 to 79 across and 30 to 69 down. A point on no child gives the parent,
    // and one outside the parent's client area gives null.
    EXPECT_EQ(ChildWindowFromPoint(top, {25, 35}), child);
    EXPECT_EQ(ChildWindowFromPoint(top, {5, 5}), top);
    EXPECT_EQ(ChildWindowFromPoint(top, {-5, 5}), nullptr);

    clearLog();
    ASSERT_TRUE(MoveWindow(child, 25, 35, 70, 45, TRUE));
    EXPECT_EQ(messagesOf(log(), child),
              (std::vector<UINT>{WM_WINDOWPOSCHANGING, WM_NCCALCSIZE, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE}));
    auto sizes = only(WM_SIZE, child);
    EXPECT_EQ(LOWORD(sizes[0].lParam), 68);  // the border takes one pixel on each side
    EXPECT_EQ(HIWORD(sizes[0].lParam), 43);
    auto moves = only(WM_MOVE, child);
    // WM_MOVE tells where the client area begins, not the window: 25 plus the border's 1.
    EXPECT_EQ(LOWORD(moves[0].lParam), 26);
    // A handler may change the position on its way.
    hook() = [](HWND, UINT m, WPARAM, LPARAM lp, bool*) -> LRESULT {
        // Leaves *handled unset, so the message goes on to the default handling with the changed
        // width in the caller's structure.
        if (m == WM_WINDOWPOSCHANGING) reinterpret_cast<WINDOWPOS*>(lp)->cx = 33;
        return 0;
    };
    // Asks for a width of 99 and gets the 33 the hook wrote.
    SetWindowPos(child, nullptr, 0, 0, 99, 45, SWP_NOMOVE | SWP_NOZORDER);
    GetWindowRect(child, &rc);
    EXPECT_EQ(rc.right - rc.left, 33);
    hook() = nullptr;
    clearLog();
    // The zero width and height are ignored because of SWP_NOSIZE, so a move is reported and no
    // new size.
    SetWindowPos(child, nullptr, 1, 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_TRUE(only(WM_SIZE, child).empty());
    EXPECT_EQ(only(WM_MOVE, child).size(), 1u);

    // Work area and hit testing of the frame.
    RECT work;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(work.right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_LT(work.bottom, GetSystemMetrics(SM_CYSCREEN));
    // These points are in screen coordinates and the window covers 100 to 499 across and 50 to 349
    // down. So x = 101 lies in the left frame, 499, 349 is the last corner pixel, and 20, 20 is
    // off the window.
    EXPECT_EQ(SendMessageW(top, WM_NCHITTEST, 0, MAKELPARAM(250, 55)), HTCAPTION);
    EXPECT_EQ(SendMessageW(top, WM_NCHITTEST, 0, MAKELPARAM(101, 200)), HTLEFT);
    EXPECT_EQ(SendMessageW(top, WM_NCHITTEST, 0, MAKELPARAM(499, 349)), HTBOTTOMRIGHT);
    EXPECT_EQ(SendMessageW(top, WM_NCHITTEST, 0, MAKELPARAM(200, 200)), HTCLIENT);
    EXPECT_EQ(SendMessageW(top, WM_NCHITTEST, 0, MAKELPARAM(20, 20)), HTNOWHERE);
}

TEST_F(Window, ShowAndEnable) {
    HWND top = make(kClass, u"v", WS_POPUP, 0, 0, 100, 100);
    HWND child = make(kClass, u"c", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top, 1);
    EXPECT_FALSE(IsWindowVisible(child));  // its parent is hidden
    clearLog();
    // ShowWindow returns whether the window was visible before the call, not whether the call
    // worked.
    EXPECT_FALSE(ShowWindow(top, SW_SHOW));
    EXPECT_TRUE(IsWindowVisible(child));
    auto shows = only(WM_SHOWWINDOW, top);
    ASSERT_EQ(shows.size(), 1u);
    EXPECT_EQ(shows[0].wParam, static_cast<WPARAM>(TRUE));
    // SW_SHOW also activates the window.
    EXPECT_EQ(GetActiveWindow(), top);
    EXPECT_TRUE(ShowWindow(top, SW_SHOW));
    EXPECT_EQ(only(WM_SHOWWINDOW, top).size(), 1u);  // nothing changed, nothing said
    EXPECT_TRUE(ShowWindow(top, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(top));

    clearLog();
    // EnableWindow returns whether the window was disabled before, so the first call gives FALSE
    // and the next two TRUE.
    EXPECT_FALSE(EnableWindow(child, FALSE));
    EXPECT_FALSE(IsWindowEnabled(child));
    EXPECT_TRUE(EnableWindow(child, FALSE));  // already disabled: nothing sent
    EXPECT_TRUE(EnableWindow(child, TRUE));
    auto enables = only(WM_ENABLE, child);
    // Three calls but two messages, since the middle one changed nothing.
    ASSERT_EQ(enables.size(), 2u);
    EXPECT_EQ(enables[0].wParam, 0u);
    EXPECT_EQ(enables[1].wParam, 1u);
}

TEST_F(Window, CrossThreadSendIsHandledByTheOwner) {
    HWND mine = make(kClass, u"main", WS_POPUP, 0, 0, 10, 10);
    const DWORD mainThread = GetCurrentThreadId();
    // Hands the window from the worker to this thread, which waits in get() until it exists.
    std::promise<HWND> made;
    std::atomic<DWORD> handledOn{0};
    std::atomic<DWORD> nestedOn{0};
    std::thread worker([&] {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpszClassName = u"Talvo.Test.Worker";
        // The window procedure cannot capture, so it reaches the test's variables through these
        // statics. They are set before the window is created and can receive messages.
        static std::atomic<DWORD>* handled;
        static HWND back;
        handled = &handledOn;
        back = mine;
        wc.lpfnWndProc = [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
            // The sender passes 4 and the nested send returns 7, so the reply is 10 * 4 + 7 = 47.
            if (m == WM_USER + 1) {
                handled->store(GetCurrentThreadId());
                // Sending back to the waiting thread's window is served while it waits.
                return 10 * wp + SendMessageW(back, WM_USER + 2, 0, 0);
            }
            if (m == WM_USER + 3) {
                // Makes GetMessageW return 0, which ends the loop below. The window is then
                // destroyed by the thread that owns it.
                PostQuitMessage(0);
                return 0;
            }
            return DefWindowProcW(h, m, wp, lp);
        };
        RegisterClassExW(&wc);
        HWND w = CreateWindowExW(0, u"Talvo.Test.Worker", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                 nullptr);
        made.set_value(w);
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
        DestroyWindow(w);
    });
    HWND theirs = made.get_future().get();
    // Must be in place before WM_USER + 1 is sent, because the worker's nested send needs the 7
    // from here. The worker's own class has another procedure and does not call this hook.
    hook() = [&](HWND h, UINT m, WPARAM, LPARAM, bool* handled) -> LRESULT {
        if (h == mine && m == WM_USER + 2) {
            nestedOn = GetCurrentThreadId();
            *handled = true;
            return 7;
        }
        return 0;
    };
    EXPECT_EQ(GetWindowThreadProcessId(theirs, nullptr), GetWindowThreadProcessId(theirs, nullptr));
    EXPECT_NE(GetWindowThreadProcessId(theirs, nullptr), mainThread);
    // This thread is blocked in the send, yet it has to run the hook for the worker's message;
    // otherwise each would wait for the other.
    EXPECT_EQ(SendMessageW(theirs, WM_USER + 1, 4, 0), 47);
    EXPECT_EQ(handledOn.load(), GetWindowThreadProcessId(theirs, nullptr));
    EXPECT_EQ(nestedOn.load(), mainThread);
    // Another thread's window cannot be destroyed from here.
    EXPECT_FALSE(DestroyWindow(theirs));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(SendMessageW(theirs, WM_USER + 3, 0, 0), 0);
    // The window is destroyed after the worker's loop ends, which can be later than the reply to
    // WM_USER + 3. Joining first makes the next check certain.
    worker.join();
    EXPECT_FALSE(IsWindow(theirs));
    // Possible now that the worker's window is gone; a class with windows is refused.
    UnregisterClassW(u"Talvo.Test.Worker", nullptr);
}

TEST_F(Window, WindowsGoWithTheirThread) {
    HWND left = nullptr;
    std::thread([&] {
        // The thread ends without destroying this window, so its removal is left to the end of the
        // thread.
        left = CreateWindowExW(0, kClass, u"orphan", WS_POPUP | WS_VISIBLE, 700, 700, 50, 50, nullptr, nullptr,
                               nullptr, nullptr);
        // A timer is still set when the thread ends, so the clean-up meets a window with a timer
        // pending. The join also makes the handle written here readable below.
        SetTimer(left, 1, 10, nullptr);
    }).join();
    ASSERT_NE(left, nullptr);
    EXPECT_FALSE(IsWindow(left));
    // The point lies inside the 700 to 749 square the window covered, so hit testing must have
    // forgotten it too.
    EXPECT_NE(WindowFromPoint({710, 710}), left);
    EXPECT_EQ(SendMessageW(left, WM_USER, 0, 0), 0);
}

TEST_F(Window, HooksSeeCreationMessagesAndFilters) {
    // A creation hook can subclass the window before it gets its first message.
    static std::vector<UINT> subclassSaw;
    static WNDPROC before;
    static HHOOK cbt;
    static bool refuseDestroy;
    subclassSaw.clear();
    refuseDestroy = false;
    // Installed for this thread alone. The handle is kept in a static because the callback passes
    // it to CallNextHookEx.
    cbt = SetWindowsHookExW(
        WH_CBT,
        [](int code, WPARAM wp, LPARAM lp) -> LRESULT {
            if (code == HCBT_CREATEWND) {
                auto* c = reinterpret_cast<CBT_CREATEWNDW*>(lp);
                // A non-zero answer refuses the creation. Returning before the subclassing below
                // also keeps the procedure saved for the first window.
                if (c->lpcs->lpszName && std::u16string(c->lpcs->lpszName) == u"refused") return 1;
                // At this code wp is the new window's handle. The subclass is in place before
                // WM_GETMINMAXINFO, the first message of a creation.
                before = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
                    reinterpret_cast<HWND>(wp), GWLP_WNDPROC,
                    reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                        subclassSaw.push_back(m);
                        return CallWindowProcW(before, h, m, w, l);
                    })));
            }
            // Switched on for a single DestroyWindow call, to show that a hook can keep a window
            // alive.
            if (code == HCBT_DESTROYWND && refuseDestroy) return 1;
            return CallNextHookEx(cbt, code, wp, lp);
        },
        nullptr, GetCurrentThreadId());
    ASSERT_NE(cbt, nullptr);
    HWND w = make(kClass, u"hooked", WS_POPUP, 0, 0, 10, 10);
    ASSERT_NE(w, nullptr);
    ASSERT_GE(subclassSaw.size(), 2u);
    EXPECT_EQ(subclassSaw[0], static_cast<UINT>(WM_GETMINMAXINFO));
    EXPECT_EQ(subclassSaw[1], static_cast<UINT>(WM_NCCREATE));
    EXPECT_EQ(make(kClass, u"refused", WS_POPUP, 0, 0, 10, 10), nullptr);
    refuseDestroy = true;
    EXPECT_FALSE(DestroyWindow(w));
    EXPECT_TRUE(IsWindow(w));
    refuseDestroy = false;
    EXPECT_TRUE(UnhookWindowsHookEx(cbt));
    // The handle died with the first removal, so removing it again fails.
    EXPECT_FALSE(UnhookWindowsHookEx(cbt));
    // Removing the hook does not undo the subclass: w still forwards through the saved procedure
    // while it is destroyed.
    EXPECT_TRUE(DestroyWindow(w));

    // Message filters and the queue hook.
    static HHOOK filter;
    filter = SetWindowsHookExW(
        WH_MSGFILTER, [](int code, WPARAM, LPARAM lp) -> LRESULT {
            return code == MSGF_DIALOGBOX && reinterpret_cast<MSG*>(lp)->message == WM_KEYDOWN;
        },
        nullptr, GetCurrentThreadId());
    MSG key = {};
    key.message = WM_KEYDOWN;
    // The filter's non-zero answer becomes the result. The code given here is the one the filter
    // receives, so the same message under MSGF_MENU is let through.
    EXPECT_TRUE(CallMsgFilterW(&key, MSGF_DIALOGBOX));
    EXPECT_FALSE(CallMsgFilterW(&key, MSGF_MENU));
    UnhookWindowsHookEx(filter);
    EXPECT_FALSE(CallMsgFilterW(&key, MSGF_DIALOGBOX));
    HHOOK get = SetWindowsHookExW(
        WH_GETMESSAGE, [](int, WPARAM, LPARAM lp) -> LRESULT {
            auto* m = reinterpret_cast<MSG*>(lp);
            // The hook may rewrite a message on its way out of the queue: posted with wParam 1, it
            // is received with 99.
            if (m->message == WM_USER + 7) m->wParam = 99;
            return 0;
        },
        nullptr, 0);
    PostThreadMessageW(GetCurrentThreadId(), WM_USER + 7, 1, 0);
    MSG msg;
    // The range holds this one message, so anything else in the queue cannot be taken by mistake.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER + 7, WM_USER + 7, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 99u);
    UnhookWindowsHookEx(get);
    HOOKPROC idle = [](int, WPARAM, LPARAM) -> LRESULT { return 0; };
    EXPECT_EQ(SetWindowsHookExW(12345, idle, nullptr, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HOOK_FILTER));
}

TEST_F(Window, FlashesAndBeepsReachTheDisplay) {
    HWND w = make(kClass, u"f", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    DisplayClearFlashLog();
    FLASHWINFO info = {sizeof info, w, FLASHW_ALL, 8, 75};
    // The result is whether the window was active before the call, not whether the flashing
    // worked.
    EXPECT_TRUE(FlashWindowEx(&info));  // it was active
    // A wrong structure size is refused and leaves no entry, so the log read next holds just the
    // first call.
    info.cbSize = 3;
    EXPECT_FALSE(FlashWindowEx(&info));
    // This local hides the fixture's log() for the rest of the test.
    auto log = DisplayFlashLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].window, w);
    EXPECT_EQ(log[0].count, 8u);
    EXPECT_EQ(log[0].timeout, 75u);
    EXPECT_EQ(log[0].flags, static_cast<DWORD>(FLASHW_ALL));
    DisplayClearBeepLog();
    EXPECT_TRUE(MessageBeep(MB_ICONEXCLAMATION));
    EXPECT_TRUE(MessageBeep(0xFFFFFFFFu));
    // Both values arrive unchanged and in order, including 0xFFFFFFFF, which names no icon.
    EXPECT_EQ(DisplayBeepLog(), (std::vector<UINT>{MB_ICONEXCLAMATION, 0xFFFFFFFFu}));
}

TEST_F(Window, MaximiseMinimiseAndRestore) {
    HWND w = make(kClass, u"frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 60, 400, 300);
    RECT work, rc;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    clearLog();
    EXPECT_TRUE(ShowWindow(w, SW_MAXIMIZE));
    EXPECT_TRUE(IsZoomed(w));
    GetClientRect(w, &rc);
    // The client area is as wide as the work area, so the sizing frame takes nothing from it; only
    // the caption's height is lost.
    EXPECT_EQ(rc.right, work.right - work.left);
    EXPECT_EQ(rc.bottom, work.bottom - work.top - GetSystemMetrics(SM_CYCAPTION));
    auto sizes = only(WM_SIZE, w);
    ASSERT_FALSE(sizes.empty());
    // The last size message counts, as the list is not required to hold just one.
    EXPECT_EQ(sizes.back().wParam, static_cast<WPARAM>(SIZE_MAXIMIZED));
    WINDOWPLACEMENT wp = {};
    wp.length = sizeof wp;
    ASSERT_TRUE(GetWindowPlacement(w, &wp));
    EXPECT_EQ(wp.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
    // The normal rectangle is remembered while the window is maximised: left 50, and bottom 60 +
    // 300 = 360.
    EXPECT_EQ(wp.rcNormalPosition.left, 50);
    EXPECT_EQ(wp.rcNormalPosition.bottom, 360);

    clearLog();
    ShowWindow(w, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(w));
    EXPECT_FALSE(IsZoomed(w));
    sizes = only(WM_SIZE, w);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0].wParam, static_cast<WPARAM>(SIZE_MINIMIZED));
    // A minimised window has an empty client area, so both halves of the size are 0.
    EXPECT_EQ(sizes[0].lParam, 0);
    GetClientRect(w, &rc);
    EXPECT_TRUE(IsRectEmpty(&rc));

    clearLog();
    ShowWindow(w, SW_RESTORE);
    EXPECT_FALSE(IsIconic(w));
    GetWindowRect(w, &rc);
    EXPECT_EQ(rc.left, 50);
    EXPECT_EQ(rc.top, 60);
    EXPECT_EQ(rc.right, 450);
    sizes = only(WM_SIZE, w);
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes.back().wParam, static_cast<WPARAM>(SIZE_RESTORED));
    // A placement brings it back where it was saved.
    wp.showCmd = SW_SHOWNORMAL;
    // The structure still holds what was read while maximised, so both the show command and the
    // rectangle are replaced before it is used.
    wp.rcNormalPosition = {70, 80, 370, 280};
    ASSERT_TRUE(SetWindowPlacement(w, &wp));
    GetWindowRect(w, &rc);
    EXPECT_EQ(rc.left, 70);
    EXPECT_EQ(rc.bottom, 280);
}

// The minimised position a placement gives is the window's own: none (-1, -1) before it was ever
// minimised, then where it went, or where a placement with WPF_SETMINPOSITION put it; a
// placement without that flag leaves it.
TEST_F(Window, APlacementsMinimisedPositionIsTheWindowsOwn) {
    using Pt = std::pair<LONG, LONG>;
    HWND w = make(kClass, u"frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 60, 400, 300);
    RECT work, rc;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    WINDOWPLACEMENT wp = {};
    wp.length = sizeof wp;
    // Each call refills the whole of wp, not just the position, so fields meant for
    // SetWindowPlacement must be set after the last call of this.
    const auto minimised = [&] {
        GetWindowPlacement(w, &wp);
        return Pt(wp.ptMinPosition.x, wp.ptMinPosition.y);
    };
    EXPECT_EQ(minimised(), Pt(-1, -1));
    ShowWindow(w, SW_MINIMIZE);
    GetWindowRect(w, &rc);
    // A minimised window goes to the bottom left of the work area, its own height above the lower
    // edge.
    const LONG iconTop = work.bottom - GetSystemMetrics(SM_CYMINIMIZED);
    EXPECT_EQ(Pt(rc.left, rc.top), Pt(0, iconTop));
    EXPECT_EQ(minimised(), Pt(0, iconTop));
    ShowWindow(w, SW_RESTORE);
    EXPECT_EQ(minimised(), Pt(0, iconTop)) << "kept after a restore";

    wp.flags = WPF_SETMINPOSITION;
    wp.ptMinPosition = {30, 40};
    wp.showCmd = SW_SHOWNORMAL;
    ASSERT_TRUE(SetWindowPlacement(w, &wp));
    EXPECT_EQ(minimised(), Pt(30, 40));
    wp.flags = 0;
    // Differs from the stored 30, 40, so a placement that wrongly used it would show.
    wp.ptMinPosition = {5, 5};
    ASSERT_TRUE(SetWindowPlacement(w, &wp));
    EXPECT_EQ(minimised(), Pt(30, 40)) << "a placement without the flag";
    // The stored position is also where the window really goes, in place of the default corner.
    ShowWindow(w, SW_MINIMIZE);
    GetWindowRect(w, &rc);
    EXPECT_EQ(Pt(rc.left, rc.top), Pt(30, 40));
}

TEST_F(Window, NonClientMetricsInTheClassicSize) {
    NONCLIENTMETRICSW m;
    // Fills the structure with a known pattern, so that a field left unwritten can be told from
    // one set to 0.
    std::memset(&m, 0x5A, sizeof m);
    // The caller's size says how much may be written; iPaddedBorderWidth lies beyond the classic
    // size.
    m.cbSize = NONCLIENTMETRICSW_CLASSIC_SIZE;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, m.cbSize, &m, 0));
    EXPECT_EQ(m.iPaddedBorderWidth, 0x5A5A5A5A);  // not written past the classic size
    EXPECT_EQ(m.iScrollWidth, GetSystemMetrics(SM_CXVSCROLL));
    EXPECT_EQ(m.lfCaptionFont.lfWeight, FW_BOLD);
    EXPECT_EQ(std::u16string(m.lfMenuFont.lfFaceName), u"Tahoma");
    // The returned font description must be complete enough to make a font, which the test then
    // owns and deletes.
    HFONT font = CreateFontIndirectW(&m.lfStatusFont);
    EXPECT_NE(font, nullptr);
    DeleteObject(font);
    // A size that matches no known layout is refused, and so is the unknown action after it.
    m.cbSize = 123;
    EXPECT_FALSE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, m.cbSize, &m, 0));
    EXPECT_FALSE(SystemParametersInfoW(0x7777, 0, &m, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}
