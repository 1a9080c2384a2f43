// The picture file dialog as a user meets it (Track, Track Icon): its list shows every bitmap whole,
// in proportion, centred in a framed square of its row, beside the name; a file named as a bitmap
// that is none gets an empty square; a click on a picture and Open make it the track's icon.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"

namespace {

using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

const char* kSong =
    "0, 0, Header, 1, 2, 96\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Piano\"\n2, 0, Note_on_c, 0, 60, 100\n2, 96, Note_off_c, 0, 60, 0\n"
    "2, 96, End_track\n"
    "0, 0, End_of_file\n";

// Colours no part of the dialog paints (COLORREFs: red in the low byte).
constexpr uint32_t kGreen = 20 | (180 << 8) | (90 << 16), kPurple = 200 | (40 << 8) | (160 << 16);

struct Box {
    int left = 0, top = 0, right = -1, bottom = -1;  // inclusive; empty when right < left
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
};

// The smallest box around every pixel of the colour inside the window.
Box Find(const UiScreenshot& shot, const UiWindow& w, uint32_t colour) {
    Box b{w.x + w.width, w.y + w.height, -1, -1};
    for (int y = w.y; y < w.y + w.height; ++y)
        for (int x = w.x; x < w.x + w.width; ++x)
            if ((shot.At(x, y) & 0xFFFFFF) == colour) {
                b.left = std::min(b.left, x);
                b.top = std::min(b.top, y);
                b.right = std::max(b.right, x);
                b.bottom = std::max(b.bottom, y);
            }
    return b;
}

// The dialog's own window (its buttons' names hold its title too).
UiWindow Dialog(UiSession& ui) {
    UiWindow found;
    for (const UiWindow& w : ui.FindWindows("Open"))
        if (w.name == "Open" && w.width * w.height > found.width * found.height) found = w;
    return found;
}

TEST(PictureDialogUi, TheTrackIconDialogShowsEachPictureWholeAndTakesTheOneClicked) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("convert");
    talvotest::TempDir home;
    const std::string csv = home.file("song.csv"), song = home.file("song.mid"), pictures = home.file("pictures");
    std::ofstream(csv) << kSong;
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
    ASSERT_TRUE(talvotest::RunTool("mkdir -p '" + pictures + "'").Ok());
    // Listed by name: green (wide), tall (purple), then text under a bitmap's name.
    ASSERT_TRUE(talvotest::RunTool("convert -size 200x100 'xc:rgb(20,180,90)' BMP3:'" + pictures + "/green.bmp'").Ok());
    ASSERT_TRUE(talvotest::RunTool("convert -size 50x100 'xc:rgb(200,40,160)' BMP3:'" + pictures + "/tall.bmp'").Ok());
    std::ofstream(pictures + "/zz-notes.bmp") << "not a picture";

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("song.mid - Track")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("kn")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Open")) << ui.Error() << ui.WindowList();
    // A folder's name typed and Return: the dialog goes into it.
    ASSERT_TRUE(ui.Key("alt+n ctrl+a") && ui.Type(pictures) && ui.Key("Return")) << ui.Error();
    const UiWindow dialog = Dialog(ui);
    ASSERT_TRUE(dialog) << ui.WindowList();
    Box green, purple;
    ASSERT_TRUE(ui.WaitFor("both pictures in the list", [&] {
        const UiScreenshot shot = ui.Screenshot();
        green = Find(shot, dialog, kGreen);
        purple = Find(shot, dialog, kPurple);
        return green.Width() > 0 && purple.Width() > 0;
    })) << ui.Error();
    // A 64-pixel square framed by one pixel, rows 68 apart: 200 x 100 fills the 62 pixels' width
    // at 31 high, 15 down; 50 x 100 is 31 wide, 15 in, a row below.
    EXPECT_EQ(green.Width(), 62);
    EXPECT_EQ(green.Height(), 31);
    EXPECT_EQ(purple.Width(), 31);
    EXPECT_EQ(purple.Height(), 62);
    EXPECT_EQ(purple.left - green.left, 15);
    EXPECT_EQ(purple.top - green.top, 68 - 15);

    ASSERT_TRUE(ui.Click((green.left + green.right) / 2, (green.top + green.bottom) / 2)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("green.bmp")) << "the name box holds the picture clicked" << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("Open")) << ui.Error();
    EXPECT_TRUE(ui.WaitWindow("song.mid* - Track")) << "the icon marks the project";
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace
