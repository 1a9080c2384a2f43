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

// The header-icon switches and the track-template import options have prompts of their own: a
// message or undo name filed under a command's id would stand as its prompt and tool tip.
TEST_F(CommandToolTipTest, CommandsOfTheFormerMessageIdsReadTheirOwnPrompts) {
    CWinApp app(u"CommandToolTip");
    static const struct {
        UINT id;
        const char* prompt;
        const char* tip;
    } kCases[] = {
        {34380, "Show the track icons in the strips' title bands", "Icons in Title Bands"},
        {34381, "Show the pictures given to tracks in the title bands, not only the default icons",
         "Track Pictures in Title Bands"},
        {34382, "Choose how the tracks of a file are inserted into the project", "Track Template Import Options"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.id);
        CString all;
        ASSERT_TRUE(all.LoadString(c.id));
        const int cut = all.Find(u'\n');
        ASSERT_GT(cut, 0);
        EXPECT_EQ(Utf16ToUtf8(all.Left(cut).GetString()), c.prompt);
        EXPECT_EQ(Utf16ToUtf8(ToolTipOfCommandString(c.id).GetString()), c.tip);
    }
    // The messages that stood there moved to ids no command uses.
    static const struct {
        UINT id;
        const char16_t* says;
    } kMoved[] = {{17258, u"nothing to crossfade"}, {27900, u"time-stretch analysis"}};
    for (const auto& m : kMoved) {
        SCOPED_TRACE(m.id);
        CString text;
        ASSERT_TRUE(text.LoadString(m.id));
        EXPECT_NE(std::u16string(text.GetString()).find(m.says), std::u16string::npos);
    }
}

}  // namespace
