// Framework windows: the handle maps, the window procedure through the message map, windows
// that destroy (and delete) themselves inside their own handlers, and reflected notifications.
#include <gtest/gtest.h>

#include "platform/mfc/Controls.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/Input.h"
#include "platform/win/Text.h"
#include "tests/platform/mfc/FrameworkFixture.h"

using talvotest::FrameworkTest;

namespace {

int g_alive = 0;
int g_postNcDestroy = 0;

// Deletes itself when its window goes, as frames and views do.
class SelfDeletingWnd : public CWnd {
public:
    SelfDeletingWnd() { ++g_alive; }
    ~SelfDeletingWnd() override { --g_alive; }
    int createResult = 0;
    int OnCreate(LPCREATESTRUCT) { return createResult; }
    void OnLButtonDown(UINT, CPoint) { DestroyWindow(); }  // nothing of the object is used after this
    void OnClose() { DestroyWindow(); }
    void PostNcDestroy() override {
        ++g_postNcDestroy;
        delete this;
    }
    void OnQuit() { DestroyWindow(); }

protected:
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(SelfDeletingWnd, CWnd)
    ON_WM_CREATE()
    ON_WM_LBUTTONDOWN()
    ON_WM_CLOSE()
    ON_COMMAND(0x8100, &SelfDeletingWnd::OnQuit)
END_MESSAGE_MAP()

class WndTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        g_alive = g_postNcDestroy = 0;
    }
};

TEST_F(WndTest, HandleMapGivesPermanentAndTemporaryObjects) {
    CWnd w;
    ASSERT_TRUE(w.CreateEx(0, nullptr, u"Main", WS_OVERLAPPED, 0, 0, 200, 100, nullptr, nullptr));
    EXPECT_EQ(CWnd::FromHandle(w.m_hWnd), &w);
    EXPECT_EQ(CWnd::FromHandlePermanent(w.m_hWnd), &w);

    HWND plain = CreateWindowExW(0, u"STATIC", u"x", WS_CHILD, 0, 0, 10, 10, w.m_hWnd, nullptr, nullptr, nullptr);
    CWnd* temp = CWnd::FromHandle(plain);
    ASSERT_NE(temp, nullptr);
    EXPECT_EQ(temp->m_hWnd, plain);
    EXPECT_EQ(CWnd::FromHandle(plain), temp);  // the same temporary until idle time
    EXPECT_EQ(CWnd::FromHandlePermanent(plain), nullptr);
    EXPECT_EQ(CWnd::FromHandle(nullptr), nullptr);
    EXPECT_EQ(CWnd::FromHandle(reinterpret_cast<HWND>(0x7777)), nullptr);  // not a window
    CWnd::DeleteTempMap();
    EXPECT_TRUE(IsWindow(plain));  // the temporary let go without destroying

    // Attaching makes it permanent; Detach gives the handle back and leaves the window.
    CWnd attached;
    EXPECT_TRUE(attached.Attach(plain));
    EXPECT_FALSE(CWnd().Attach(plain));  // one object per window
    EXPECT_EQ(CWnd::FromHandle(plain), &attached);
    EXPECT_EQ(attached.Detach(), plain);
    EXPECT_EQ(CWnd::FromHandlePermanent(plain), nullptr);
    EXPECT_TRUE(IsWindow(plain));

    // Subclassing routes the control's messages through the object, and back.
    CStatic label;
    EXPECT_TRUE(label.SubclassWindow(plain));
    label.SetWindowText(u"changed");
    CString text;
    label.GetWindowText(text);
    EXPECT_EQ(text, CString(u"changed"));
    EXPECT_EQ(label.UnsubclassWindow(), plain);
    EXPECT_EQ(GetWindowLongPtrW(plain, GWLP_WNDPROC), GetClassLongPtrW(plain, GCLP_WNDPROC));
    w.DestroyWindow();
    EXPECT_EQ(w.m_hWnd, nullptr);
    EXPECT_FALSE(IsWindow(plain));
}

// A control an object subclassed lets the object go when it is destroyed, alone or with its
// parent, for each kind of control the platform draws: the object keeps no stale handle.
TEST_F(WndTest, ASubclassedControlLetsItsObjectGoWhenDestroyed) {
    for (const char16_t* cls : {u"STATIC", u"BUTTON", u"EDIT", u"COMBOBOX", u"LISTBOX"}) {
        for (bool withParent : {false, true}) {
            CWnd parent;
            ASSERT_TRUE(parent.CreateEx(0, nullptr, u"host", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, nullptr));
            HWND control = CreateWindowExW(0, cls, u"x", WS_CHILD | WS_VISIBLE, 0, 0, 80, 40, parent.m_hWnd,
                                           reinterpret_cast<HMENU>(static_cast<intptr_t>(5)), nullptr, nullptr);
            ASSERT_NE(control, nullptr);
            CWnd object;
            ASSERT_TRUE(object.SubclassDlgItem(5, &parent));
            if (withParent) parent.DestroyWindow();
            else ::DestroyWindow(control);
            const std::string what = Utf16ToUtf8(cls) + (withParent ? " with its parent" : " alone");
            EXPECT_FALSE(IsWindow(control)) << what;
            EXPECT_EQ(object.m_hWnd, nullptr) << what;
            EXPECT_EQ(CWnd::FromHandlePermanent(control), nullptr) << what;
            if (parent.m_hWnd) parent.DestroyWindow();
        }
    }
}

TEST_F(WndTest, GdiAndMenuWrappersComeFromTheirHandles) {
    CPen pen(PS_SOLID, 1, RGB(255, 0, 0));
    EXPECT_EQ(CPen::FromHandle(pen), &pen);
    HBRUSH raw = CreateSolidBrush(RGB(0, 0, 255));
    CBrush* temp = CBrush::FromHandle(raw);
    ASSERT_NE(temp, nullptr);
    EXPECT_TRUE(temp->IsKindOf(RUNTIME_CLASS(CBrush)));
    EXPECT_EQ(CPen::FromHandle(reinterpret_cast<HPEN>(raw)), nullptr);  // a brush is no pen

    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    CBitmap bm;
    ASSERT_TRUE(bm.CreateBitmap(8, 8, 1, 32, nullptr));
    CBitmap* oldBitmap = dc.SelectObject(&bm);
    ASSERT_NE(oldBitmap, nullptr);  // the stock bitmap, as a temporary wrapper
    CPen* oldPen = dc.SelectObject(&pen);
    ASSERT_NE(oldPen, nullptr);
    EXPECT_EQ(oldPen->m_hObject, GetStockObject(BLACK_PEN));
    EXPECT_EQ(dc.SelectObject(oldPen), &pen);  // back: the permanent object of our pen
    dc.SelectObject(oldBitmap);
    CGdiObject::DeleteTempMap();
    EXPECT_EQ(GetObjectType(raw), static_cast<DWORD>(OBJ_BRUSH));  // temporaries leave the handle alone
    DeleteObject(raw);

    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    CMenu sub;
    sub.CreatePopupMenu();
    sub.AppendMenu(MF_STRING, 7, u"Seven");
    HMENU subHandle = sub.Detach();
    menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(subHandle), u"Sub");
    CMenu* found = menu.GetSubMenu(0);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->m_hMenu, subHandle);
    EXPECT_EQ(found->GetMenuItemID(0), 7u);
    CMenu::DeleteTempMap();
    EXPECT_TRUE(IsMenu(subHandle));
    EXPECT_TRUE(menu.DestroyMenu());
    EXPECT_FALSE(IsMenu(subHandle));  // the pop-up went with its menu
}

TEST_F(WndTest, WindowThatDestroysItselfInItsHandlerIsDeletedOnce) {
    struct Case {
        const char* name;
        UINT message;
        WPARAM wParam;
    } cases[] = {
        {"mouse handler", WM_LBUTTONDOWN, 0},
        {"close", WM_CLOSE, 0},
        {"command", WM_COMMAND, 0x8100},
    };
    for (const Case& c : cases) {
        g_alive = g_postNcDestroy = 0;
        auto* w = new SelfDeletingWnd;
        ASSERT_TRUE(w->CreateEx(0, nullptr, u"Doomed", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr)) << c.name;
        HWND h = w->m_hWnd;
        SendMessageW(h, c.message, c.wParam, 0);
        EXPECT_FALSE(IsWindow(h)) << c.name;
        EXPECT_EQ(g_alive, 0) << c.name;
        EXPECT_EQ(g_postNcDestroy, 1) << c.name;
        EXPECT_EQ(CWnd::FromHandlePermanent(h), nullptr) << c.name;
    }
    // Posted and taken by a loop: the same.
    g_alive = g_postNcDestroy = 0;
    auto* w = new SelfDeletingWnd;
    ASSERT_TRUE(w->CreateEx(0, nullptr, u"Doomed", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr));
    PostMessageW(w->m_hWnd, WM_CLOSE, 0, 0);
    talvotest::pumpMessages();
    EXPECT_EQ(g_alive, 0);
}

TEST_F(WndTest, CreationRefusedByOnCreateCleansUpOnce) {
    auto* w = new SelfDeletingWnd;
    w->createResult = -1;
    EXPECT_FALSE(w->CreateEx(0, nullptr, u"Refused", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr));
    EXPECT_EQ(g_postNcDestroy, 1);
    EXPECT_EQ(g_alive, 0);
    // A class that does not exist: the window never came to be, PostNcDestroy still runs once.
    auto* v = new SelfDeletingWnd;
    EXPECT_FALSE(v->CreateEx(0, u"No.Such.Class", u"x", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr));
    EXPECT_EQ(g_postNcDestroy, 2);
    EXPECT_EQ(g_alive, 0);
}

// ---- Reflection ----

int g_parentClicks = 0;
HBRUSH g_labelBrush = nullptr;

class ReflectingButton : public CButton {
public:
    int clicks = 0;
    BOOL passOn = FALSE;
    BOOL OnClicked() {
        ++clicks;
        return !passOn;  // FALSE: the parent sees the notification too
    }

protected:
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(ReflectingButton, CButton)
    ON_CONTROL_REFLECT_EX(BN_CLICKED, &ReflectingButton::OnClicked)
END_MESSAGE_MAP()

class ColouredLabel : public CStatic {
public:
    HBRUSH CtlColor(CDC* pDC, UINT) {
        pDC->SetTextColor(RGB(200, 0, 0));
        return g_labelBrush;
    }

protected:
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(ColouredLabel, CStatic)
    ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

class ReflectParent : public CWnd {
public:
    void OnButton() { ++g_parentClicks; }

protected:
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(ReflectParent, CWnd)
    ON_BN_CLICKED(5, &ReflectParent::OnButton)
END_MESSAGE_MAP()

TEST_F(WndTest, NotificationsAreReflectedToTheControlFirst) {
    g_parentClicks = 0;
    ReflectParent parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, u"Parent", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr));
    ReflectingButton button;
    RECT rc = {10, 10, 90, 30};
    ASSERT_TRUE(button.Create(u"Go", BS_PUSHBUTTON | WS_VISIBLE, rc, &parent, 5));
    button.Click();
    EXPECT_EQ(button.clicks, 1);
    EXPECT_EQ(g_parentClicks, 0);  // eaten by the control
    button.passOn = TRUE;
    button.Click();
    EXPECT_EQ(button.clicks, 2);
    EXPECT_EQ(g_parentClicks, 1);

    CBrush brush(RGB(1, 2, 3));
    g_labelBrush = brush;
    ColouredLabel label;
    RECT lr = {10, 40, 90, 60};
    ASSERT_TRUE(label.Create(u"Label", SS_LEFT | WS_VISIBLE, lr, &parent, 6));
    HDC dc = GetDC(label.m_hWnd);
    LRESULT answer = SendMessageW(parent.m_hWnd, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                  reinterpret_cast<LPARAM>(label.m_hWnd));
    EXPECT_EQ(reinterpret_cast<HBRUSH>(answer), g_labelBrush);
    EXPECT_EQ(GetTextColor(dc), RGB(200, 0, 0));
    // A control that answers null leaves it to the default.
    g_labelBrush = nullptr;
    answer = SendMessageW(parent.m_hWnd, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                          reinterpret_cast<LPARAM>(label.m_hWnd));
    EXPECT_EQ(answer, DefWindowProcW(parent.m_hWnd, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                     reinterpret_cast<LPARAM>(label.m_hWnd)));
    ReleaseDC(label.m_hWnd, dc);
    parent.DestroyWindow();
    EXPECT_EQ(button.m_hWnd, nullptr);  // children detached when their windows went
    EXPECT_EQ(label.m_hWnd, nullptr);
}

}  // namespace

namespace {

// The usual handlers receive the message's parts unpacked; what they leave goes to the default.
class CrackingWnd : public CWnd {
public:
    UINT sizeType = 99;
    int cx = -1, cy = -1;
    CPoint down{-1, -1};
    UINT downFlags = 0;
    UINT key = 0, repeat = 0;
    short wheel = 0;
    UINT_PTR timer = 0;
    LRESULT custom = 0;
    static UINT registered;
    void OnSize(UINT type, int w, int h) {
        sizeType = type;
        cx = w;
        cy = h;
    }
    void OnLButtonDown(UINT flags, CPoint p) {
        downFlags = flags;
        down = p;
    }
    void OnKeyDown(UINT ch, UINT rep, UINT) {
        key = ch;
        repeat = rep;
    }
    BOOL OnMouseWheel(UINT, short delta, CPoint) {
        wheel = delta;
        return TRUE;
    }
    void OnTimer(UINT_PTR id) { timer = id; }
    LRESULT OnCustom(WPARAM w, LPARAM l) { return custom = static_cast<LRESULT>(w + l); }
    LRESULT OnRegistered(WPARAM w, LPARAM) { return static_cast<LRESULT>(w * 2); }

protected:
    DECLARE_MESSAGE_MAP()
};
UINT CrackingWnd::registered = RegisterWindowMessageW(u"Talvo.Test.Registered");
BEGIN_MESSAGE_MAP(CrackingWnd, CWnd)
    ON_WM_SIZE()
    ON_WM_LBUTTONDOWN()
    ON_WM_KEYDOWN()
    ON_WM_MOUSEWHEEL()
    ON_WM_TIMER()
    ON_MESSAGE(WM_APP + 3, &CrackingWnd::OnCustom)
    ON_REGISTERED_MESSAGE(CrackingWnd::registered, &CrackingWnd::OnRegistered)
END_MESSAGE_MAP()

TEST_F(WndTest, HandlersGetTheMessagePartsUnpacked) {
    CrackingWnd w;
    ASSERT_TRUE(w.CreateEx(0, nullptr, u"Cracker", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr));
    w.SendMessage(WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(640, 480));
    EXPECT_EQ(w.sizeType, static_cast<UINT>(SIZE_MAXIMIZED));
    EXPECT_EQ(w.cx, 640);
    EXPECT_EQ(w.cy, 480);
    w.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, MAKELPARAM(-5, 17));  // negative coordinates stay negative
    EXPECT_EQ(w.down, CPoint(-5, 17));
    EXPECT_EQ(w.downFlags, static_cast<UINT>(MK_LBUTTON | MK_SHIFT));
    w.SendMessage(WM_KEYDOWN, VK_F5, 3);
    EXPECT_EQ(w.key, static_cast<UINT>(VK_F5));
    EXPECT_EQ(w.repeat, 3u);
    EXPECT_EQ(w.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0), TRUE);
    EXPECT_EQ(w.wheel, -WHEEL_DELTA);
    EXPECT_EQ(w.SendMessage(WM_APP + 3, 40, 2), 42);
    EXPECT_EQ(w.SendMessage(CrackingWnd::registered, 21, 0), 42);
    w.SendMessage(WM_TIMER, 7, 0);
    EXPECT_EQ(w.timer, 7u);
    // Not in the map: the default procedure answers.
    w.SetWindowText(u"Renamed");
    CString text;
    w.GetWindowText(text);
    EXPECT_EQ(text, CString(u"Renamed"));
    w.DestroyWindow();
}

// Framework windows ask for double clicks. A quick second click reaches a window that handles only
// presses as a press; one with a double-click handler of its own, or of its base class, gets the
// double click there.
class PressOnlyWnd : public CWnd {
public:
    int presses = 0, doubles = 0;
    void OnLButtonDown(UINT, CPoint) { ++presses; }

protected:
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(PressOnlyWnd, CWnd)
    ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

class PressAndDoubleWnd : public PressOnlyWnd {
public:
    void OnLButtonDblClk(UINT, CPoint) { ++doubles; }

protected:
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(PressAndDoubleWnd, PressOnlyWnd)
    ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

// A class of its own on top, with the map it inherits.
class InheritsDoubleWnd : public PressAndDoubleWnd {};

TEST_F(WndTest, AQuickSecondClickIsAPressWhereNoHandlerTakesDoubleClicks) {
    PressOnlyWnd pressOnly;
    PressAndDoubleWnd pressAndDouble;
    InheritsDoubleWnd inherits;
    const struct {
        PressOnlyWnd* wnd;
        const char* what;
        int presses, doubles;
    } cases[] = {{&pressOnly, "presses only", 2, 0},
                 {&pressAndDouble, "a double-click handler", 1, 1},
                 {&inherits, "its base's double-click handler", 1, 1}};
    for (const auto& c : cases) {
        ASSERT_TRUE(c.wnd->CreateEx(0, nullptr, u"clicks", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr));
        talvotest::pumpMessages();
        ASSERT_TRUE(DisplayDoubleClick(MouseButton::Left, 50, 50));
        talvotest::pumpMessages();
        EXPECT_EQ(c.wnd->presses, c.presses) << c.what;
        EXPECT_EQ(c.wnd->doubles, c.doubles) << c.what;
        c.wnd->DestroyWindow();
        talvotest::pumpMessages();
    }
}

}  // namespace
