// A zoom button's tool tip: the command string's short text, then each key the user bound to the
// command in the chosen set, as ", [key]"; nothing more while no set is chosen or nothing is bound.
#include "app/CommandToolTip.h"

#include <gtest/gtest.h>

#include <string>

#include "app/KeyBindings.h"
#include "fuzz/FuzzBindings.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Input.h"
#include "platform/win/Text.h"
#include "tests/platform/mfc/FrameworkFixture.h"

namespace {

constexpr UINT kNoteRowsTaller = 32942;


int KeyIndex(BYTE modifiers, WORD key) {
    const int k = FindKeyIndex((DWORD(key) << 8) | modifiers);
    return k < 0 ? -1 : kBindingNoteCount + k;
}

using CommandToolTipTest = talvotest::ResourceFrameworkTest;

TEST_F(CommandToolTipTest, TheShortTextThenEachBoundKey) {
    CWinApp app(u"CommandToolTip");
    fuzzbindings::QuietHost host;
    CKeyBindings bindings(host);
    const auto tip = [&](UINT stringId = 0) {
        CString text;
        GetCommandToolTipText(&text, kNoteRowsTaller, stringId, &bindings);
        return Utf16ToUtf8(text.GetString());
    };
    EXPECT_EQ(Utf16ToUtf8(ToolTipOfCommandString(kNoteRowsTaller).GetString()), "Note Rows Taller");
    EXPECT_EQ(tip(), "Note Rows Taller");
    const int f2 = KeyIndex(kKeyVirtual, VK_F2), ctrlF3 = KeyIndex(kKeyVirtual | kKeyCtrl, VK_F3);
    ASSERT_GE(f2, 0);
    ASSERT_GE(ctrlF3, 0);
    ASSERT_NE(0, GetCommandIndex(int(kNoteRowsTaller)));
    ASSERT_TRUE(bindings.SetTarget(0, f2, BindingTarget(GetCommandIndex(int(kNoteRowsTaller)))));
    ASSERT_TRUE(bindings.SetTarget(0, ctrlF3, BindingTarget(GetCommandIndex(int(kNoteRowsTaller)))));
    bindings.SelectSet(0, nullptr);
    EXPECT_EQ(tip(), "Note Rows Taller, [F2], [Ctrl+F3]");
    // Another string's text over the same command's keys.
    EXPECT_EQ(tip(32943), "Note Rows Shorter, [F2], [Ctrl+F3]");
    ASSERT_TRUE(bindings.SetTarget(0, f2, kUnboundTarget));
    EXPECT_EQ(tip(), "Note Rows Taller, [Ctrl+F3]");
}

}  // namespace
