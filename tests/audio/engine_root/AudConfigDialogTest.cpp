// The engine's dialog base on the headless display with the resource library's template 10351:
// F1 through the message filter, the list filling, radio and integer fields.
#include <gtest/gtest.h>

#include "audio/engine/AudConfigDialog.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Module.h"

namespace {

// Drives the dialog base through a modal run that presses its own keys, a modeless run that works
// on the list box, and a table of integer texts. In a modal run OnInitDialog posts WM_APP, and
// OnMessage answers it by pressing F1 and starting a timer. Either OnHelp or the timer then ends
// the dialog, and the result of DoModal tells which came first.
class ScriptedDialog final : public CAudConfigDialog {
public:
    ScriptedDialog(HINSTANCE module, bool shift) : CAudConfigDialog(module, 10351, nullptr), m_shift(shift) {}
    // The keys go in once the dialog runs and is active.
    BOOL OnInitDialog() override {
        PostMessageW(GetWindow(), WM_APP, 0, 0);
        return 1;
    }
    INT_PTR OnMessage(HWND window, UINT message, WPARAM, LPARAM) override {
        if (message == WM_APP) {
            // Shift goes down before F1 and up after it, so it is held for the whole F1 stroke.
            if (m_shift) DisplayKeyDown(VK_SHIFT);
            DisplayKeyDown(VK_F1);
            DisplayKeyUp(VK_F1);
            if (m_shift) DisplayKeyUp(VK_SHIFT);
            // Ends the dialog when F1 did not.
            SetTimer(window, 1, 100, nullptr);
        } else if (message == WM_TIMER) {
            // A window timer keeps firing every 100 ms until it is killed.
            KillTimer(window, 1);
            EndDialog(window, IDCANCEL);
        }
        return 0;
    }
    void OnHelp() override {
        ++helps;
        // 77 differs from IDCANCEL, so the caller can tell a help exit from the timer's.
        EndDialog(GetWindow(), 77);
    }
    void OnCommand(int id, HWND, UINT) override {
        if (id == IDCANCEL) EndDialog(GetWindow(), IDCANCEL);
    }
    int helps = 0;

private:
    bool m_shift;
};

class AudConfigDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        module = LoadLibraryW(u"ZIZIZU14.dll");
        ASSERT_NE(module, nullptr);
        // Key state belongs to the display, not to a dialog, so it is cleared on both sides of a
        // test.
        DisplayResetInput();
    }
    void TearDown() override {
        DisplayResetInput();
        FreeLibrary(module);
    }
    HMODULE module = nullptr;
};

}  // namespace

TEST_F(AudConfigDialogTest, F1PostsTheHelpCommandUnlessShiftIsHeld) {
    ScriptedDialog plain(module, false);
    EXPECT_EQ(plain.DoModal(TRUE), 77);
    EXPECT_EQ(plain.helps, 1);
    ScriptedDialog shifted(module, true);
    EXPECT_EQ(shifted.DoModal(TRUE), IDCANCEL);
    EXPECT_EQ(shifted.helps, 0);
    // The same F1 without Shift, but DoModal(FALSE) raises no help command, so the timer ends this
    // run.
    ScriptedDialog unhooked(module, false);
    EXPECT_EQ(unhooked.DoModal(FALSE), IDCANCEL);
    EXPECT_EQ(unhooked.helps, 0);
    EXPECT_EQ(CAudConfigDialog::GetCurrentDialog(), nullptr);  // given back after each run
}

TEST_F(AudConfigDialogTest, ControlHelpersOnAModelessDialog) {
    CAudConfigDialog dialog(module, 10351, nullptr);
    HWND window = dialog.Create();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(dialog.GetWindow(), window);
    // The leading bar and the closing pair add no items: the count is 2, and index 1 is 48000.
    WCHAR list[] = u"|44100|48000||";
    dialog.FillListBox(9450, list);
    EXPECT_EQ(SendDlgItemMessageW(window, 9450, LB_GETCOUNT, 0, 0), 2);
    WCHAR item[16] = {};
    SendDlgItemMessageW(window, 9450, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(item));
    EXPECT_EQ(std::u16string(item), u"48000");
    WCHAR empty[] = u"";
    // The count falls from 2 to 0, because a fill replaces the earlier items.
    dialog.FillListBox(9450, empty);
    EXPECT_EQ(SendDlgItemMessageW(window, 9450, LB_GETCOUNT, 0, 0), 0);
    // The range runs backwards from 5 to 4, so no button can match and the result is -1.
    EXPECT_EQ(dialog.GetCheckedRadio(5, 4), -1);
    EXPECT_EQ(CAudConfigDialog::GetCurrentDialog(), window);
    DestroyWindow(window);
    EXPECT_EQ(CAudConfigDialog::GetCurrentDialog(), nullptr);  // not left pointing at a gone window
}

// Leading blanks and one sign may precede the digits, and a sign alone passes, while a trailing
// blank or a letter fails.
TEST(AudConfigDialogText, IntegerTextRules) {
    struct {
        const char16_t* text;
        BOOL integer;
    } cases[] = {{u"  -12", TRUE}, {u"12 ", FALSE}, {u"", FALSE}, {u"-", TRUE}, {u"+7", TRUE},
                 {u"   ", FALSE}, {u"1a", FALSE}, {u"007", TRUE}};
    for (auto& c : cases) EXPECT_EQ(IsIntegerText(c.text), c.integer) << std::string(c.text, c.text + 3).c_str();
}
