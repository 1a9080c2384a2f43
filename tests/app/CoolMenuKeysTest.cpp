// The main frame's owner-drawn menus over the program's keys: the Save item shows the user's
// binding of the global set before table 200's key, and loses the table's key when the user gave
// it to another command; the main frame converts its popups once made, with the pictures of
// every bar's buttons.
#include "app/CoolMenuKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/KeyBindings.h"
#include "app/MainFrame.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Input.h"
#include "platform/user/Menu.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"
#include "platform/win/Text.h"
#include "tests/platform/mfc/FrameworkFixture.h"

namespace {

constexpr UINT kSaveCommand = 57603, kNewCommand = 57600;

class QuietBindingHost final : public IKeyBindingHost {
public:
    HWND GetMainWindow() override { return nullptr; }
    BOOL IsCommandEnabled(HWND, UINT) override { return TRUE; }
    BOOL HasActiveProject() override { return FALSE; }
    BOOL OpenLayout(const CString&) override { return FALSE; }
    BOOL RunMacro(const CString&) override { return FALSE; }
    BOOL OpenPanel(const CString&) override { return FALSE; }
    void Beep() override {}
    void SetMidiRemoteTarget(HWND, int) override {}
    void ClearMidiRemoteTarget() override {}
};

int KeyIndex(BYTE modifiers, WORD key) {
    const int k = FindKeyIndex((DWORD(key) << 8) | modifiers);
    return k < 0 ? -1 : kBindingNoteCount + k;
}

class CoolMenuKeysTest : public talvotest::ResourceFrameworkTest {
protected:
    void TearDown() override {
        if (menu) DestroyMenu(menu);
        ResourceFrameworkTest::TearDown();
    }
    // The Save item's text while its popup is open in the frame.
    std::string SaveText(HWND frame, CCoolMenuManager& manager) {
        if (menu) DestroyMenu(menu);
        menu = CreatePopupMenu();
        AppendMenuW(menu, MF_STRING, kSaveCommand, u"&Save");
        SendMessageW(frame, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE;
        GetMenuItemInfoW(menu, kSaveCommand, FALSE, &info);
        CString text;
        manager.GetMenuItemText(menu, kSaveCommand, FALSE, &text);
        SendMessageW(frame, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
        return std::string(info.fType & MFT_OWNERDRAW ? "drawn " : "plain ") + Utf16ToUtf8(text.GetString());
    }

    HMENU menu = nullptr;
};

TEST_F(CoolMenuKeysTest, TheUsersGlobalBindingsComeBeforeTheTablesFreeKeys) {
    CWinApp app(u"CoolMenuKeys");
    QuietBindingHost host;
    CKeyBindings bindings(host);
    const int f2 = KeyIndex(kKeyVirtual, VK_F2), ctrlS = KeyIndex(kKeyVirtual | kKeyCtrl, 'S');
    ASSERT_GE(f2, 0);
    ASSERT_GE(ctrlS, 0);
    ASSERT_NE(0, GetCommandIndex(kSaveCommand));
    CFrameWnd* frame = new CFrameWnd;
    ASSERT_TRUE(frame->Create(nullptr, u"Keys"));
    CAppCoolMenuKeys keys(&bindings);
    CCoolMenuManager manager(keys);
    manager.Install(frame->m_hWnd);

    struct Case {
        const char* name;
        int key;
        UINT command;
        const char* want;
    } cases[] = {
        {"nothing bound", -1, 0, "drawn &Save\tCtrl+S"},
        {"F2 bound to Save", f2, kSaveCommand, "drawn &Save\tF2, Ctrl+S"},
        {"Ctrl+S given to New", ctrlS, kNewCommand, "drawn &Save\tF2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.key >= 0) {
            ASSERT_TRUE(bindings.SetTarget(0, c.key, BindingTarget(GetCommandIndex(int(c.command)))));
        }
        EXPECT_EQ(c.want, SaveText(frame->m_hWnd, manager));
    }
    // A view's own set does not change what the menus show.
    ASSERT_TRUE(bindings.SetTarget(33428, f2, kUnboundTarget));
    bindings.SelectSet(33428, nullptr);
    EXPECT_EQ("drawn &Save\tF2", SaveText(frame->m_hWnd, manager));
    manager.Reset();
    frame->DestroyWindow();
}

TEST_F(CoolMenuKeysTest, TheMainFrameInstallsTheManager) {
    CWinApp app(u"CoolMenuKeys");
    auto* frame = new CMainFrame;
    ASSERT_TRUE(frame->LoadFrame(156, 0x00CF8000));
    ASSERT_NE(nullptr, frame->GetCoolMenuManager());
    // No program object here, so no user bindings: table 200's key.
    EXPECT_EQ("drawn &Save\tCtrl+S", SaveText(frame->m_hWnd, *frame->GetCoolMenuManager()));
    // The menus show the pictures of every bar's buttons, the transport part's bars among them
    // though the frame does not make those bars yet: new, play, play the selection, stop, record,
    // loop, a marker jump, a tempo ratio, a sync mode; and from the menus' own strip the views
    // (track, console, piano roll) and the Process menu (quantize, transpose, fade); each its own.
    std::vector<int> images;
    for (UINT command : {57600u, 32797u, 33928u, 32799u, 32796u, 32953u, 32824u, 32774u, 32950u, 33428u, 32809u, 32803u,
                         32865u, 32870u, 32862u}) {
        SCOPED_TRACE(command);
        const int image = frame->GetCoolMenuManager()->FindImage(command);
        EXPECT_GE(image, 0);
        EXPECT_EQ(std::count(images.begin(), images.end(), image), 0);
        images.push_back(image);
    }
    frame->DestroyWindow();
}

}  // namespace
