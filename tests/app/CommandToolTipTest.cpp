// A zoom button's tool tip: the command string's short text, then each key the user bound to the
// command in the chosen set, as ", [key]"; nothing more while no set is chosen or nothing is bound.
#include "app/CommandToolTip.h"

#include <gtest/gtest.h>

#include <string>

#include "app/KeyBindings.h"
#include "commands/edit/LoopRemix.h"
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

// The header-icon switches, the other icon options and the track-template import options have
// prompts of their own: a message or undo name filed under a command's id would stand as its
// prompt and tool tip.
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
        {34386, "Show a large track icon in the inspector's strip", "Large Inspector Icon"},
        {34387, "Show a small track icon in the inspector's strip", "Small Inspector Icon"},
        {34388, "Show the track icon in the inspector's strip", "Icon in Inspector"},
        {34392, "Show the track icons in the console's strips", "Icons in Console"},
        {34393, "Show large track icons in the console's strips", "Large Console Icons"},
        {34394, "Show small track icons in the console's strips", "Small Console Icons"},
        {34397, "Show the track icons in the track strips", "Icons in Track Strips"},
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
    // The loop edits' undo names, one a mode (some modes share one), each under an id of its own
    // that no command uses.
    static const char* const kLoopNames[kLoopRemixModes] = {
        "Add Slice Marker", "Remove Slice Marker", "Disable Slice Marker", "Restore Slice Marker",
        "Move Slice Marker", "Reset Slice Markers", "Loop Length", "Loop Length", "Follow Project Tempo",
        "Loop Clip", "Follow Project Pitch", "Loop Properties", "Loop Properties", "Loop Properties",
        "Loop Properties", "Slice Gain", "Slice Pan", "Loop Properties", "Slice Transpose", "Slice Fine Tune",
        "Loop Properties"};
    for (LONG mode = 0; mode < kLoopRemixModes; ++mode) {
        SCOPED_TRACE(mode);
        CCmdLoopRemix command(nullptr, mode, LoopRemixParams{});
        EXPECT_EQ(Utf16ToUtf8(command.GetName().GetString()), kLoopNames[mode]);
    }
    for (LONG mode : {LONG(-1), LONG(kLoopRemixModes)}) {
        CCmdLoopRemix command(nullptr, mode, LoopRemixParams{});
        EXPECT_TRUE(command.GetName().IsEmpty()) << mode;
    }
}

}  // namespace
