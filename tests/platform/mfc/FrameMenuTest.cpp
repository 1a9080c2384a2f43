// A framework frame made with a menu shows it as its bar: a click on the bar reaches the
// frame's command handlers, and items nobody handles are greyed as the pop-up opens. While an
// item is highlighted the status bar shows its prompt, the idle message once the menu closes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mfc/FrameWnd.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/StatusBar.h"
#include "platform/mfc/View.h"
#include "platform/win/Resource.h"
#include "platform/user/Display.h"
#include "platform/user/Menu.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/support/MenuScript.h"

namespace {

constexpr UINT kNew = 0x9001, kSave = 0x9002;

// A menu bar with File: New, Save.
HMENU FileBar() {
    HMENU file = CreatePopupMenu();
    AppendMenuW(file, MF_STRING, kNew, u"&New");
    AppendMenuW(file, MF_STRING, kSave, u"&Save");
    HMENU bar = CreateMenu();
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"&File");
    return bar;
}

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
    HMENU bar = FileBar();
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

// ---- Prompts in the status bar ----

constexpr UINT kPlain = 0x9003, kBare = 0x9004, kDynamic = 0xD801, kDynamicUnknown = 0xD802;

// Records the status bar's text after each menu-select message it handles.
template <class Base>
class PromptRecorder : public Base {
public:
    std::vector<std::u16string> seen;
    CStatusBar* bar = nullptr;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        const LRESULT r = Base::WindowProc(message, wParam, lParam);
        if (message == WM_MENUSELECT && bar) seen.emplace_back(bar->GetPaneText(0).GetString());
        return r;
    }
};

class PromptFrame : public PromptRecorder<CFrameWnd> {
public:
    void OnNew() {}
    void PostNcDestroy() override {}
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(PromptFrame, CFrameWnd)
    ON_COMMAND(kNew, &PromptFrame::OnNew)
    ON_COMMAND(kSave, &PromptFrame::OnNew)
    ON_COMMAND(kPlain, &PromptFrame::OnNew)
    ON_COMMAND(kBare, &PromptFrame::OnNew)
END_MESSAGE_MAP()

// A view with a menu of its own, one item of which the string table does not know.
class PromptView : public PromptRecorder<CView> {
public:
    void OnDraw(CDC*) override {}
    void PostNcDestroy() override {}
    BOOL GetMenuItemPrompt(UINT id, CString& prompt) const override {
        if (id != kDynamic) return FALSE;
        prompt = u"Made for this menu";
        return TRUE;
    }
};

class FramePromptTest : public talvotest::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        HINSTANCE module = ResourceModuleHandle(u"FramePromptStrings");
        const ResourceString table[] = {{kNew, u"Makes a new song\nNew"},
                                        {kSave, u"Saves the song\nSave"},
                                        {kPlain, u"No tip here"},
                                        {AFX_IDS_IDLEMESSAGE, u"Ready"},
                                        {kDynamicUnknown, u"From the table\ntip"}};
        ASSERT_TRUE(ResourceRegisterStrings(module, table, 5));
        previous = AfxGetResourceHandle();
        AfxSetResourceHandle(module);
        ASSERT_TRUE(frame.Create(nullptr, u"Song", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{10, 10, 400, 300}));
        ASSERT_TRUE(status.Create(&frame));
        const UINT panes[] = {ID_SEPARATOR};
        status.SetIndicators(panes, 1);
        status.SetPaneText(0, u"Something else");
        frame.bar = &status;
        view.bar = &status;
        ASSERT_TRUE(
            view.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 0, 100, 100}, &frame, AFX_IDW_PANE_FIRST));
    }
    void TearDown() override {
        if (view.m_hWnd) view.DestroyWindow();
        if (frame.m_hWnd) frame.DestroyWindow();
        AfxSetResourceHandle(previous);
        FrameworkTest::TearDown();
    }
    HINSTANCE previous = nullptr;
    PromptFrame frame;
    CStatusBar status;
    PromptView view;
};

// The highlight as the menu loop reports it, to the frame or to a view that owns the menu.
TEST_F(FramePromptTest, EachHighlightShowsItsPromptAndTheIdleMessageOtherwise) {
    HMENU popup = CreatePopupMenu();
    struct Case {
        const char* what;
        CWnd* owner;
        UINT item, flags;
        HMENU menu;
        const char16_t* shown;
    } cases[] = {
        {"a command's prompt stops at its line break", &frame, kNew, MF_HILITE, popup, u"Makes a new song"},
        {"a string without a tip is all prompt", &frame, kPlain, MF_HILITE, popup, u"No tip here"},
        {"a greyed item still tells what it does", &frame, kSave, MF_HILITE | MF_GRAYED, popup, u"Saves the song"},
        {"a command without a string shows nothing", &frame, kBare, MF_HILITE, popup, u""},
        {"a submenu is no command", &frame, 0, MF_HILITE | MF_POPUP, popup, u"Ready"},
        {"nor a separator", &frame, 0, MF_SEPARATOR, popup, u"Ready"},
        {"the view's own item, asked of the view", &view, kDynamic, MF_HILITE, popup, u"Made for this menu"},
        {"a view's other items from the table", &view, kDynamicUnknown, MF_HILITE, popup, u"From the table"},
        {"the view's menu closing", &view, 0, 0xFFFF, nullptr, u"Ready"},
        {"the view's item again", &view, kDynamic, MF_HILITE, popup, u"Made for this menu"},
        {"a frame's ordinary command", &frame, kNew, MF_HILITE, popup, u"Makes a new song"},
        {"the frame's menu closing", &frame, 0, 0xFFFF, nullptr, u"Ready"},
    };
    for (const Case& c : cases) {
        c.owner->SendMessage(WM_MENUSELECT, MAKEWPARAM(c.item, c.flags), reinterpret_cast<LPARAM>(c.menu));
        EXPECT_EQ(std::u16string(status.GetPaneText(0).GetString()), c.shown) << c.what;
        // Others read the message pane as the bar's own text.
        CString own;
        frame.GetMessageBar()->GetWindowText(own);
        EXPECT_EQ(std::u16string(own.GetString()), c.shown) << c.what;
    }
    DestroyMenu(popup);
}

// A real menu walk: the bar's File menu, then a view's pop-up.
TEST_F(FramePromptTest, MenusOfTheFrameAndOfAViewPromptWhileOpen) {
    MenuScriptClear();
    HMENU bar = FileBar();
    ASSERT_TRUE(frame.SetMenu(CMenu::FromHandle(bar)));
    RECT item;
    ASSERT_TRUE(GetMenuItemRect(frame.m_hWnd, bar, 0, &item));
    MenuScriptPick(kSave);
    DisplayResetInput();
    DisplayClick(MouseButton::Left, (item.left + item.right) / 2, (item.top + item.bottom) / 2);
    talvotest::pumpMessages();
    EXPECT_EQ(frame.seen, (std::vector<std::u16string>{u"Ready", u"Saves the song", u"Ready"}))
        << "File, then Save, then the menu closed";

    HMENU own = CreatePopupMenu();
    AppendMenuW(own, MF_STRING, kDynamic, u"&Made");
    MenuScriptPick(kDynamic);
    EXPECT_EQ(UINT(TrackPopupMenu(own, TPM_RETURNCMD, 50, 50, 0, view.m_hWnd, nullptr)), kDynamic);
    EXPECT_EQ(view.seen, (std::vector<std::u16string>{u"Made for this menu", u"Ready"}));
    DestroyMenu(own);
    EXPECT_EQ(MenuScriptPending(), 0u);
}

}  // namespace

