// The MDI client: minimised children come back inside when the area shrinks, nothing moves when
// it grows, and the background is the wallpaper (the workspace colour without one).
#include "ui/framework/views/MDIClient.h"

#include <gtest/gtest.h>

#include "platform/mfc/GdiObject.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "ui/framework/skins/Wallpaper.h"

namespace {

// Window rectangle of the child in the parent's client coordinates, the ones the children are
// placed in. Both corners are converted, since the RECT is passed as two points.
RECT MdiRectIn(HWND parent, HWND child) {
    RECT r{};
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

class MDIClientTest : public talvotest::FrameworkTest {};

TEST_F(MDIClientTest, MinimisedChildrenStayInsideAShrinkingClient) {
    HWND top = CreateWindowExW(0, u"STATIC", u"frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 600, 400, nullptr,
                               nullptr, nullptr, nullptr);
    HWND area = CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 500, 300, top,
                                nullptr, nullptr, nullptr);
    // Subclassing sends the messages of a plain STATIC window through the client object, so the
    // resizes below reach its code without a real MDI frame.
    CMDIClient* client = CreateMDIClient();
    ASSERT_TRUE(client->SubclassWindow(area));
    const int minW = GetSystemMetrics(SM_CXMINIMIZED), minH = GetSystemMetrics(SM_CYMINIMIZED);
    ::SetWindowPos(area, nullptr, 0, 0, 500, 300, SWP_NOMOVE | SWP_NOZORDER);
    // For the 300 by 200 client used later, the first child lies outside on both axes, the second
    // only below the bottom edge, and the third inside.
    struct Child {
        HWND h;
        int x, y;
    } kids[] = {{nullptr, 400, 250}, {nullptr, 10, 260}, {nullptr, 20, 20}};
    for (Child& k : kids) {
        k.h = CreateWindowExW(0, u"STATIC", u"child", WS_CHILD | WS_VISIBLE | WS_MINIMIZE, k.x, k.y, minW, minH, area,
                              nullptr, nullptr, nullptr);
        ASSERT_TRUE(::IsIconic(k.h));
        // Minimising parks the icon; put it where the user dragged it.
        ::SetWindowPos(k.h, nullptr, k.x, k.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        ASSERT_EQ(MdiRectIn(area, k.h).left, k.x);
    }
    // This child is not minimised and ends up wholly outside the shrunken area. It must stay at
    // 450 all the same.
    HWND open = CreateWindowExW(0, u"STATIC", u"open", WS_CHILD | WS_VISIBLE, 450, 280, 100, 100, area, nullptr,
                                nullptr, nullptr);
    // Growing moves nothing.
    ::SetWindowPos(area, nullptr, 0, 0, 550, 350, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(MdiRectIn(area, kids[0].h).left, 400);
    // Shrinking brings every minimised child inside; one already inside and open children stay.
    ::SetWindowPos(area, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(MdiRectIn(area, kids[2].h).left, 20);
    EXPECT_EQ(MdiRectIn(area, kids[2].h).top, 20);
    // A child is moved just as far as needed: its right and bottom edges end flush with the
    // client's, not at some parking place.
    EXPECT_EQ(MdiRectIn(area, kids[0].h).left, 300 - minW);
    EXPECT_EQ(MdiRectIn(area, kids[0].h).top, 200 - minH);
    // The last size is smaller than a minimised child in both directions. Nothing can fit then, so
    // the right and bottom checks are skipped, but the left and top edges must still not go below
    // 0.
    for (SIZE s : {SIZE{300, 200}, SIZE{150, 100}, SIZE{minW - 5, minH - 5}}) {
        ::SetWindowPos(area, nullptr, 0, 0, s.cx, s.cy, SWP_NOMOVE | SWP_NOZORDER);
        for (const Child& k : kids) {
            const RECT r = MdiRectIn(area, k.h);
            EXPECT_GE(r.left, 0) << s.cx;
            EXPECT_GE(r.top, 0) << s.cx;
            if (s.cx >= minW) {
                EXPECT_LE(r.right, s.cx) << s.cx;
            }
            if (s.cy >= minH) {
                EXPECT_LE(r.bottom, s.cy) << s.cy;
            }
            // Children are moved, never squeezed, even when the area is narrower than they are.
            EXPECT_EQ(r.right - r.left, minW);
        }
        EXPECT_EQ(MdiRectIn(area, open).left, 450);
    }
    // Destroying the frame takes the area and its children along. The client object is deleted
    // after that, as it is still attached to the area while the window goes.
    DestroyWindow(top);
    delete client;
}

TEST_F(MDIClientTest, BackgroundIsTheWallpaper) {
    CWallpaper::Instance().Select(CWallpaper::kNone, CString());
    HWND top = CreateWindowExW(0, u"STATIC", u"frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 200, nullptr,
                               nullptr, nullptr, nullptr);
    HWND area = CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 80, top, nullptr, nullptr, nullptr);
    CMDIClient client;  // no settings value: the default tile, replaced by none below
    ASSERT_TRUE(client.SubclassWindow(area));
    CWallpaper::Instance().Select(CWallpaper::kNone, CString());
    // Painting goes into a memory bitmap of the client's size, so the result can be read back
    // pixel by pixel without a visible window.
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    CBitmap bmp;
    bmp.CreateBitmap(100, 80, 1, 32, nullptr);
    CBitmap* old = dc.SelectObject(&bmp);
    EXPECT_EQ(::SendMessageW(area, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0), TRUE);
    // The last pixel of the 100 by 80 area: a fill that stopped short of the far corner would miss
    // it.
    EXPECT_EQ(dc.GetPixel(99, 79), COLORREF(::GetSysColor(COLOR_APPWORKSPACE)));
    // A bitmap can't be deleted while it is selected, so the old one goes back before bmp is
    // destroyed.
    dc.SelectObject(old);
    client.UnsubclassWindow();
    DestroyWindow(top);
}

}  // namespace
