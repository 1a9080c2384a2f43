// The piano roll's bar as a user sees it: each 16-pixel picture of the bar's bitmap (read from the
// resource library itself) sits centred on its 23 x 22 button, and the tool in use stands out:
// its button shows a box of its own around the picture, where the others show the bar's ground,
// and the box moves with a click on another tool.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/UiResources.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/EditSong.h"
#include "tests/ui_views/PianoRollScreen.h"

namespace {

using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

constexpr uint16_t kBarBitmap = 198;
constexpr uint32_t kClear = 0xC0C0C0;  // the bitmap's clear colour, the button face
constexpr int kSelectImage = 0, kDrawImage = 1, kEraseImage = 16;

class PianoRollBarUi : public talvotest::EditSongTest {
protected:
    void OpenRoll() {
        int top60 = 0, row = 0;
        ASSERT_TRUE(pianorollui::OpenPianoRoll(Ui(), &grid, &bar, &top60, &row)) << Ui().Error();
    }
    bool Corner(const UiScreenshot& shot, int image, int* x, int* y) {
        return pianorollui::FindBarImage(shot, bar, image, x, y);
    }
    // Pixels of the picture's cell that differ from the screen at the centred place (its clear
    // pixels show the button's face, whatever it is).
    int PictureMisses(const UiScreenshot& shot, int image, const talvotest::ResourcePicture& bitmap) {
        int x = 0, y = 0;
        if (!Corner(shot, image, &x, &y)) return -1;
        int misses = 0;
        for (int py = 0; py < 16; ++py)
            for (int px = 0; px < 16; ++px) {
                const uint32_t want = bitmap.At(image * 16 + px, py);
                if (want == kClear) continue;
                const int sx = x + pianorollui::kPictureInset + px, sy = y + pianorollui::kPictureInset + py;
                if ((shot.At(sx, sy) & 0xFFFFFF) != want) ++misses;
            }
        return misses;
    }
    // Pixels of the button's 23 x 22 face around its picture that show the bar's ground.
    int GroundAround(const UiScreenshot& shot, int image, int* around) {
        int x = 0, y = 0;
        if (!Corner(shot, image, &x, &y)) return -1;
        const uint32_t ground = shot.At(bar.x + 1, bar.y + 1) & 0xFFFFFF;
        const int in = pianorollui::kPictureInset;
        int count = 0;
        *around = 0;
        for (int py = 0; py < 22; ++py)
            for (int px = 0; px < 23; ++px) {
                if (px >= in && px < in + 16 && py >= in && py < in + 16) continue;
                ++*around;
                if ((shot.At(x + px, y + py) & 0xFFFFFF) == ground) ++count;
            }
        return count;
    }
    bool Checked(const UiScreenshot& shot, int image) {
        int around = 0;
        return GroundAround(shot, image, &around) == 0;
    }
    bool Plain(const UiScreenshot& shot, int image) {
        int around = 0;
        const int ground = GroundAround(shot, image, &around);
        return ground == around && around > 0;
    }

    UiWindow grid, bar;
};

TEST_F(PianoRollBarUi, PicturesSitCentredAndTheToolInUseShowsItsBox) {
    const talvotest::ResourcePicture bitmap = talvotest::ResourceBitmap(TALVO_APP_PROGRAM, kBarBitmap);
    ASSERT_TRUE(bitmap) << "no bar bitmap in the resource library";
    ASSERT_GE(bitmap.width, 16 * (kEraseImage + 1));
    ASSERT_EQ(bitmap.height, 16);
    OpenSong(pianorollui::kThreeNotesCsv, "bar.mid");
    if (!Ready()) return;
    UiSession& ui = Ui();
    OpenRoll();
    if (HasFatalFailure()) return;

    // A new window uses the select tool.
    UiScreenshot shot = ui.Screenshot();
    for (int image : {kSelectImage, kDrawImage, kEraseImage})
        EXPECT_EQ(0, PictureMisses(shot, image, bitmap)) << "picture " << image << " is not centred on its button";
    EXPECT_TRUE(Checked(shot, kSelectImage)) << "the select tool in use shows no box";
    EXPECT_TRUE(Plain(shot, kDrawImage));
    EXPECT_TRUE(Plain(shot, kEraseImage));

    int x = 0, y = 0;
    ASSERT_TRUE(Corner(shot, kDrawImage, &x, &y));
    ASSERT_TRUE(ui.Click(x + 11, y + 11)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the draw tool's box", [&] {
        shot = ui.Screenshot();
        return Checked(shot, kDrawImage) && Plain(shot, kSelectImage);
    })) << ui.Error();
    // The checked face keeps its picture where the unchecked one had it.
    EXPECT_EQ(0, PictureMisses(shot, kDrawImage, bitmap));
    EXPECT_EQ(0, PictureMisses(shot, kSelectImage, bitmap));
}

}  // namespace
