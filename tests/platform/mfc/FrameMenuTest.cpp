// A framework frame made with a menu shows it as its bar: a click on the bar reaches the
// frame's command handlers, and items nobody handles are greyed as the pop-up opens.
#include <gtest/gtest.h>

#include "platform/mfc/FrameWnd.h"
#include "platform/mfc/Menu.h"
#include "platform/user/Display.h"
#include "platform/user/Menu.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/support/MenuScript.h"

namespace {

constexpr UINT kNew = 0x9001, kSave = 0x9002;

class MenuFrame : public CFrameWnd {
public:
    int news = 0;
    void OnNew() { ++news; }
    void PostNcDestroy() override {}  // on the stack
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(MenuFrame, CFrameWnd)
    ON_COMMAND(kNew, &MenuFrame::OnNew)
END_MESSAGE_MAP()

class FrameMenuTest : public talvotest::FrameworkTest {};

TEST_F(FrameMenuTest, TheBarReachesTheFramesHandlers) {
    MenuScriptClear();
    HMENU file = CreatePopupMenu();
    AppendMenuW(file, MF_STRING, kNew, u"&New");
    AppendMenuW(file, MF_STRING, kSave, u"&Save");
    HMENU bar = CreateMenu();
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"&File");
    MenuFrame frame;
    ASSERT_TRUE(frame.CreateEx(0, nullptr, u"Song", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 400, 300, nullptr, bar,
                               nullptr));
    EXPECT_EQ(::GetMenu(frame.m_hWnd), bar);
    RECT item;
    ASSERT_TRUE(GetMenuItemRect(frame.m_hWnd, bar, 0, &item));
    auto clickFile = [&] {
        DisplayResetInput();  // two clicks, not a double-click
        DisplayClick(MouseButton::Left, (item.left + item.right) / 2, (item.top + item.bottom) / 2);
        talvotest::pumpMessages();
    };
    MenuScriptPick(kNew);
    clickFile();
    EXPECT_EQ(frame.news, 1);
    // Save has no handler: the frame greys it as the pop-up opens, so it cannot be chosen.
    MenuScriptPick(kSave);
    clickFile();
    EXPECT_EQ(frame.news, 1);
    EXPECT_TRUE(GetMenuState(bar, kSave, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_EQ(MenuScriptPending(), 0u);
    frame.DestroyWindow();
    EXPECT_FALSE(IsMenu(bar)) << "the bar goes with its window";
}

}  // namespace
