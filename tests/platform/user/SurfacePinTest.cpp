// A display reads a window's surface without the window lock: the surface it pinned outlives a
// resize that replaces it, and goes when the display lets it go.
#include <gtest/gtest.h>

#include "platform/gdi/Gdi.h"
#include "platform/user/WindowInternal.h"
#include "tests/platform/user/WindowFixture.h"

using namespace talvotest;

namespace {

class SurfacePinTest : public WindowFixture {};

TEST_F(SurfacePinTest, APinnedSurfaceOutlivesTheResizeThatReplacesIt) {
    HWND top = make(kPlainClass, u"Pinned", WS_POPUP | WS_VISIBLE, 10, 10, 120, 80);
    ASSERT_TRUE(top);
    UpdateWindow(top);
    HBITMAP pinned = talvo::user::PinSurface(top);
    ASSERT_NE(pinned, nullptr);
    ASSERT_TRUE(SetWindowPos(top, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE));
    HBITMAP now = talvo::user::PinSurface(top);
    ASSERT_NE(now, nullptr);
    EXPECT_NE(now, pinned) << "the resize made a new surface";
    talvo::user::UnpinSurface(now);
    BITMAP bm = {};
    ASSERT_TRUE(GetObjectW(pinned, sizeof bm, &bm)) << "the old surface is still readable while pinned";
    EXPECT_EQ(bm.bmWidth, 120);
    talvo::user::UnpinSurface(pinned);
    EXPECT_FALSE(GetObjectW(pinned, sizeof bm, &bm)) << "let go, the replaced surface is freed";
    // Pins of a live surface do not free it.
    HBITMAP live = talvo::user::PinSurface(top);
    talvo::user::UnpinSurface(live);
    EXPECT_TRUE(GetObjectW(live, sizeof bm, &bm));
    EXPECT_EQ(talvo::user::PinSurface(nullptr), nullptr);
}

}  // namespace
