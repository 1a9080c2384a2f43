// A message box for an owner that is no window fails as on Windows, on any display, and is no
// answer from the headless script.
#include <gtest/gtest.h>

#include "tests/support/MessageBoxScript.h"
#include "platform/win/Errors.h"
#include "tests/platform/user/WindowFixture.h"

using namespace talvotest;

namespace {

class MessageBoxOwnerTest : public WindowFixture {};

TEST_F(MessageBoxOwnerTest, AnOwnerThatIsNoWindowFails) {
    MessageBoxClearLog();
    MessageBoxClearScript();
    MessageBoxScriptAnswer(IDNO);
    HWND gone = make(kPlainClass, u"Gone", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100);
    ASSERT_TRUE(DestroyWindow(gone));
    SetLastError(0);
    EXPECT_EQ(MessageBoxW(gone, u"Replace it?", u"Save As", MB_YESNO), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_TRUE(MessageBoxLog().empty());
    // The scripted answer is still there for the next box, with a live owner.
    HWND owner = make(kPlainClass, u"Owner", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100);
    EXPECT_EQ(MessageBoxW(owner, u"Replace it?", u"Save As", MB_YESNO), IDNO);
    ASSERT_EQ(MessageBoxLog().size(), 1u);
    MessageBoxClearScript();
}

}  // namespace
