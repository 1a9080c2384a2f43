// The tool tip of a strip control as a user meets it: resting the pointer on the mute button shows
// the button's name and state beside it, after a click the state it has then; the tip is one line
// of the program's one tip face (the 8-point interface face), measured here through the same text
// layer, with the tip's 4-pixel side and 2-pixel top and bottom margins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/gdi/Gdi.h"
#include "tests/support/RequireTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/support/UiStripBin.h"
#include "tests/ui_track/OneTrackSong.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

// A line of text in the tip face: its width and height.
SIZE TipText(const std::u16string& text) {
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = CreateFontW(-MulDiv(8, 96, 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Tahoma");
    HGDIOBJ old = SelectObject(dc, font);
    RECT r{0, 0, 0x7FFF, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_LEFT | DT_TOP | DT_WORDBREAK);
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

TEST(StripTipsUi, TheMuteButtonsTipNamesItsStateInTheProgramsTipFace) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string song = talvotest::WriteSongFile(home, talvotest::OneTrackSong());
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start() && ui.WaitWindow("song.mid - Track") && ui.WaitIdle()) << ui.Error();
    const UiWindow strip = talvotest::StripNamed(ui, "Alpha");
    ASSERT_TRUE(strip) << ui.WindowList();
    // The mute button: 162 pixels before the band's right end, 17 wide, 2 below the strip's top;
    // the solo button after it.
    const int x = strip.x + std::max(strip.width - 162, 38) + 8, y = strip.y + 8, solo = x + 17;
    const auto hover = [&](int at, const std::string& name) {
        UiWindow tip;
        if (ui.MouseMove(at, y) && ui.MouseMove(at + 1, y))
            ui.WaitFor("the tip " + name, [&] {
                tip = talvotest::StripNamed(ui, name);
                return bool(tip);
            });
        return tip;
    };
    const struct {
        const char* tip;
        bool click;  // the button clicked first
    } cases[] = {{"Track Mute: Off", false}, {"Track Mute: On", true}, {"Track Mute: Off", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tip);
        if (c.click) {
            ASSERT_TRUE(ui.Click(x, y) && ui.WaitIdle()) << ui.Error();
            // A click puts the tip away until the pointer goes to another control: the solo
            // button's tip, then back.
            ASSERT_TRUE(hover(solo, "Solo: Off")) << ui.WindowList();
        }
        const UiWindow tip = hover(x, c.tip);
        ASSERT_TRUE(tip) << ui.WindowList();
        const std::string text = c.tip;
        const SIZE line = TipText(std::u16string(text.begin(), text.end()));
        EXPECT_EQ(tip.width, line.cx + 8);
        EXPECT_EQ(tip.height, line.cy + 4);
        // Beside the pointer: below it, starting near it.
        EXPECT_GT(tip.y, y);
        EXPECT_LT(std::abs(tip.x - x), 40) << tip.x;
    }
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace
