// A track strip's name field at the track window's default width: a name of 12 characters, as the
// strips' own bold 8-point face draws it (measured here through the same text layer), fits inside
// the field whole.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/gdi/Gdi.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/StripTitleBand.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"

namespace {

using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

const char* kNamedSong =
    "0, 0, Header, 1, 3, 96\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Warm Mallets\"\n2, 0, Note_on_c, 0, 60, 100\n"
    "2, 96, Note_off_c, 0, 60, 0\n2, 96, End_track\n"
    "3, 0, Start_track\n3, 0, Title_t, \"Honky-tonk Piano\"\n3, 0, Note_on_c, 1, 40, 90\n"
    "3, 96, Note_off_c, 1, 40, 0\n3, 96, End_track\n"
    "0, 0, End_of_file\n";

// The strip's name in the field's face: the 8-point interface face, bold.
int NameWidth(const std::u16string& name) {
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = CreateFontW(MulDiv(8, 96, 72), 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 4, 0, u"Tahoma");
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size = {};
    GetTextExtentPoint32W(dc, name.c_str(), static_cast<int>(name.size()), &size);
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
    return size.cx;
}

// The name field's left edge in the strip: the first pixel of its ground on row 3.
int StripNameLeft(const UiScreenshot& shot, const UiWindow& strip, uint32_t ground) {
    for (int x = 0; x < strip.width; ++x)
        if ((shot.At(strip.x + x, strip.y + 3) & 0xFFFFFF) == ground) return x - 1;
    return -1;
}

TEST(StripNameUi, ANameOfTwelveCharactersShowsWholeAtTheDefaultWidth) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string csv = home.file("song.csv"), song = home.file("song.mid");
    std::ofstream(csv) << kNamedSong;
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start() && ui.WaitWindow("song.mid - Track") && ui.WaitIdle()) << ui.Error();
    constexpr uint32_t kMidiNameGround = 0xCCB399;
    for (const char* name : {"Warm Mallets", "Honky-tonk Piano"}) {
        UiWindow strip;
        for (const UiWindow& w : ui.FindWindows(name))
            if (w.name == name) strip = w;
        ASSERT_TRUE(strip) << name << ui.WindowList();
        UiScreenshot shot;
        int left = -1, right = -1;
        ASSERT_TRUE(ui.WaitFor("the name field", [&] {
            shot = ui.Screenshot();
            left = StripNameLeft(shot, strip, kMidiNameGround);
            right = talvotest::StripNameRight(shot, strip, kMidiNameGround);
            return left >= 0 && right > left;
        })) << name;
        // The text starts 2 in and stops 2 short of the field's right edge.
        const std::string twelve = std::string(name).substr(0, 12);
        EXPECT_LE(NameWidth(std::u16string(twelve.begin(), twelve.end())) + 4, right - left)
            << name << ": the field is " << right - left << " wide";
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
