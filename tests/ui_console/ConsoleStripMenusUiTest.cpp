// A console strip's own menus as a user meets them: a right click on a bus strip's ground offers
// the strip menu (its output, meters, width, the bus edits and the picture), Narrow Strip sets the
// strip to the narrow width; a right click on the picture row offers the picture menu, whose
// chooser puts a picture into the row (centred, on the row's ground) and the project keeps it;
// Default Icon takes it off the row and out of the save again. The output strip's meter opens the
// meter range menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ProjectSaves.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_console/ConsoleSession.h"

namespace {

using talvotest::UiMenuItem;
using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

// Screen colour 223 of the program's table: the picture row's ground.
constexpr uint32_t kPictureGround = 0x00574E4D;
constexpr uint32_t kBlue = 0xFF0000;

void WriteMenuSong(const std::string& path) {
    const unsigned char smf[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 12,
                                 0, 0x90, 60, 100, 96, 0x80, 60, 0, 0, 0xFF, 0x2F, 0};
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(smf), sizeof smf);
}

// A red field (its first pixel, keyed out) with a blue square in the middle, 96 pixels a side.
bool WritePicture(const std::string& path) {
    return talvotest::RunTool("convert -size 96x96 xc:red -fill blue -draw \"rectangle 24,24 71,71\" BMP3:" + path).Ok();
}

const UiMenuItem* MenuItem(const std::vector<UiMenuItem>& items, const std::string& text) {
    for (const UiMenuItem& i : items)
        if (i.text == text) return &i;
    return nullptr;
}

// The rows up from the bottom of the strip area, 40 pixels above the pane's bottom (the strips may
// reach below it): row 0 (19), the picture row 9 (34 at state 1), then row 1 (171).
int PictureRowMiddle(const UiWindow& pane) { return pane.y + pane.height - 40 - 19 - 17; }
int MeterRowMiddle(const UiWindow& pane) { return pane.y + pane.height - 40 - 19 - 34 - 171 / 2; }

TEST(ConsoleStripMenusUi, StripMenuNarrowsThePictureMenuSetsAPictureAndTheOutputMeterHasItsRangeMenu) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("convert");
    talvotest::TempDir home;
    const std::string song = home.file("song.mid"), project = home.file("menus.tvp"), picture = home.file("pic.bmp");
    WriteMenuSong(song);
    ASSERT_TRUE(WritePicture(picture));
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("vc")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Console")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const UiWindow pane = ui.WaitWindow("buspane");
    ASSERT_TRUE(pane) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Click(pane.x + pane.width - 20, pane.CentreY(), 3)) << ui.Error();
    ASSERT_FALSE(ui.WaitMenu("Insert &Bus").empty()) << ui.Error();
    ASSERT_TRUE(ui.Key("b")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("a bus strip", [&] { return ui.FindWindows("busstrip").size() == 1; })) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    UiWindow strip = ui.FindWindows("busstrip").front();
    ASSERT_EQ(strip.width, 76);

    // The strip menu: the output pop-up in place, the meters shown; Narrow Strip.
    {
        ASSERT_TRUE(ui.Click(strip.x + 20, strip.y + 3, 3)) << ui.Error();
        const std::vector<UiMenuItem> items = ui.WaitMenu("&Narrow Strip");
        ASSERT_FALSE(items.empty()) << ui.Error();
        const UiMenuItem* output = MenuItem(items, "&Output");
        ASSERT_TRUE(output) << "no output pop-up";
        EXPECT_TRUE(output->popup && output->enabled);
        const UiMenuItem* meters = MenuItem(items, "Show &Meters");
        ASSERT_TRUE(meters);
        EXPECT_TRUE(meters->checked) << "the bus's meter is on";
        const UiMenuItem* narrow = MenuItem(items, "&Narrow Strip");
        EXPECT_FALSE(narrow->checked) << "the strip is at width mode 1";
        EXPECT_TRUE(MenuItem(items, "&Delete Bus") && MenuItem(items, "Insert &Surround Bus"));
        ASSERT_TRUE(ui.Key("n")) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the narrow strip", [&] {
            const auto all = ui.FindWindows("busstrip");
            return all.size() == 1 && all.front().width == 55;
        })) << ui.Error() << ui.WindowList();
        strip = ui.FindWindows("busstrip").front();
        ASSERT_TRUE(ui.Click(strip.x + 20, strip.y + 3, 3)) << ui.Error();
        const std::vector<UiMenuItem> again = ui.WaitMenu("&Narrow Strip");
        ASSERT_TRUE(MenuItem(again, "&Narrow Strip"));
        EXPECT_TRUE(MenuItem(again, "&Narrow Strip")->checked) << "width mode 0 checks the entry";
        // The strip's automation record switch, offered while the transport stands.
        ASSERT_TRUE(MenuItem(again, "Automation &Write Enable"));
        EXPECT_TRUE(MenuItem(again, "Automation &Write Enable")->enabled);
        ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
    }

    // The picture row: its ground before, the picture after the chooser, centred in the row.
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const int rowY = PictureRowMiddle(pane), midX = strip.x + strip.width / 2;
    EXPECT_EQ(ui.PixelAt(strip.x + 3, rowY) & 0xFFFFFF, kPictureGround) << "the picture row's ground";
    ASSERT_TRUE(ui.Click(strip.x + 3, rowY, 3)) << ui.Error();
    {
        const std::vector<UiMenuItem> items = ui.WaitMenu("&Choose Icon...");
        ASSERT_FALSE(items.empty()) << ui.Error();
        ASSERT_TRUE(MenuItem(items, "&Large Icons"));
        EXPECT_TRUE(MenuItem(items, "&Large Icons")->checked) << "large pictures are the console's default";
    }
    ASSERT_TRUE(ui.Key("c") && ui.WaitWindow("Open")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+n ctrl+a") && ui.Type(picture) && ui.Key("Return") && ui.WaitNoWindow("Open")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the picture in the row", [&] {
        const UiScreenshot shot = ui.Screenshot();
        for (int y = rowY - 30; y < rowY + 30; ++y)
            if ((shot.At(midX, y) & 0xFFFFFF) == kBlue) return true;
        return false;
    })) << ui.WindowList();
    {
        // Centred in the row: the row's band by its ground left of the picture, the blue square's
        // middle on the band's middle and on the strip's.
        const UiScreenshot shot = ui.Screenshot();
        const auto run = [&](int x, int y0, int y1, uint32_t colour, int* first, int* last) {
            *first = *last = -1;
            for (int y = y0; y < y1; ++y)
                if ((shot.At(x, y) & 0xFFFFFF) == colour) {
                    if (*first < 0) *first = y;
                    *last = y;
                } else if (*first >= 0 && y - *last > 1) {
                    break;
                }
        };
        int groundTop = 0, groundBottom = 0, blueTop = 0, blueBottom = 0;
        run(strip.x + 1, rowY - 40, rowY + 40, kPictureGround, &groundTop, &groundBottom);
        run(midX, rowY - 40, rowY + 40, kBlue, &blueTop, &blueBottom);
        ASSERT_GE(groundTop, 0);
        ASSERT_GE(blueTop, 0);
        EXPECT_EQ(groundBottom - groundTop + 1, 34) << "row 9 at state 1";
        EXPECT_NEAR((blueTop + blueBottom) / 2.0, (groundTop + groundBottom) / 2.0, 1.0);
        int blueLeft = -1, blueRight = -1;
        for (int x = strip.x; x < strip.x + strip.width; ++x)
            if ((shot.At(x, (blueTop + blueBottom) / 2) & 0xFFFFFF) == kBlue) {
                if (blueLeft < 0) blueLeft = x;
                blueRight = x;
            }
        EXPECT_NEAR((blueLeft + blueRight + 1) / 2.0, strip.x + strip.width / 2.0, 1.0);
    }

    // The output strip's first meter: its range menu.
    const UiWindow outputs = ui.WaitWindow("outputstrip");
    ASSERT_TRUE(outputs) << ui.WindowList();
    ASSERT_TRUE(ui.Click(outputs.x + 58, MeterRowMiddle(ui.WaitWindow("mainspane")), 3)) << ui.Error();
    {
        const std::vector<UiMenuItem> items = ui.WaitMenu("42 dB");
        ASSERT_FALSE(items.empty()) << ui.Error() << "no meter under the click";
        ASSERT_TRUE(MenuItem(items, "42 dB"));
        EXPECT_TRUE(MenuItem(items, "42 dB")->checked) << "range 3 is the default record's";
        ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
    }

    // The first main's picture, over its name (the column's two knobs, 56 pixels each at width
    // mode 1): the output strip's picture menu acts on that main alone.
    {
        const int mainX = outputs.x + 56, otherX = outputs.x + 3 * 56;
        ASSERT_TRUE(ui.Click(mainX, rowY, 3)) << ui.Error();
        ASSERT_FALSE(ui.WaitMenu("&Choose Icon...").empty()) << ui.Error();
        ASSERT_TRUE(ui.Key("c") && ui.WaitWindow("Open")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.Key("alt+n ctrl+a") && ui.Type(picture) && ui.Key("Return") && ui.WaitNoWindow("Open"))
            << ui.Error();
        int blueLeft = -1, blueRight = -1;
        ASSERT_TRUE(ui.WaitFor("the main's picture", [&] {
            const UiScreenshot shot = ui.Screenshot();
            blueLeft = blueRight = -1;
            for (int y = rowY - 30; y < rowY + 30; ++y)
                for (int x = outputs.x; x < outputs.x + outputs.width; ++x)
                    if ((shot.At(x, y) & 0xFFFFFF) == kBlue) {
                        if (blueLeft < 0 || x < blueLeft) blueLeft = x;
                        blueRight = std::max(blueRight, x);
                    }
            return blueLeft >= 0;
        })) << ui.WindowList();
        EXPECT_NEAR((blueLeft + blueRight + 1) / 2.0, mainX, 1.0) << "centred over the first main's name";
        EXPECT_LT(blueRight, otherX - 24) << "the second main keeps its own picture";
    }

    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project))
        << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    std::ifstream in(project, std::ios::binary);
    const std::string saved{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(saved.find("IconMgr_V3-TALVO"), std::string::npos) << "the picture is not in the project";
}

// The picture row of a strip, as the screen shows it: its rows (34 at state 1, found by the ground
// down column 1) across the strip.
std::vector<uint32_t> PictureRowPixels(const UiScreenshot& shot, const UiWindow& strip, int rowY, int* top, int* bottom) {
    *top = *bottom = -1;
    for (int y = rowY - 40; y < rowY + 40; ++y)
        if ((shot.At(strip.x + 1, y) & 0xFFFFFF) == kPictureGround) {
            if (*top < 0) *top = y;
            *bottom = y;
        } else if (*top >= 0) {
            break;
        }
    std::vector<uint32_t> pixels;
    for (int y = *top; *top >= 0 && y <= *bottom; ++y)
        for (int x = strip.x; x < strip.x + strip.width; ++x) pixels.push_back(shot.At(x, y) & 0xFFFFFF);
    return pixels;
}

// The picture menu's Default Icon takes a chosen picture away again: the row shows what it did
// before the picture, and the project's save holds neither the picture nor its file's name.
TEST(ConsoleStripMenusUi, DefaultIconClearsAChosenPictureFromTheRowAndTheSave) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("convert");
    talvotest::TempDir home;
    const std::string song = home.file("song.mid"), project = home.file("cleared.tvp"), picture = home.file("pic.bmp");
    WriteMenuSong(song);
    ASSERT_TRUE(WritePicture(picture));
    std::string error;
    std::unique_ptr<UiSession> session = talvotest::OpenConsole(TALVO_APP_PROGRAM, home, song, project, &error);
    ASSERT_TRUE(session) << error;
    UiSession& ui = *session;
    const UiWindow pane = ui.WaitWindow("buspane");
    ASSERT_TRUE(pane) << ui.Error();
    ASSERT_TRUE(ui.Click(pane.x + pane.width - 20, pane.CentreY(), 3) && !ui.WaitMenu("Insert &Bus").empty() &&
                ui.Key("b"))
        << ui.Error();
    ASSERT_TRUE(ui.WaitFor("a bus strip", [&] { return ui.FindWindows("busstrip").size() == 1; })) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const UiWindow strip = ui.FindWindows("busstrip").front();
    const int rowY = PictureRowMiddle(pane);
    int top = 0, bottom = 0;
    const std::vector<uint32_t> plain = PictureRowPixels(ui.Screenshot(), strip, rowY, &top, &bottom);
    ASSERT_EQ(bottom - top + 1, 34) << "no picture row";
    ASSERT_TRUE(talvotest::SaveChangedProject(ui, project)) << ui.Error();
    const std::string beforePicture = talvotest::ReadFileBytes(project);

    const auto hasBlue = [&](const UiScreenshot& shot) {
        for (int y = top; y <= bottom; ++y)
            for (int x = strip.x; x < strip.x + strip.width; ++x)
                if ((shot.At(x, y) & 0xFFFFFF) == kBlue) return true;
        return false;
    };
    ASSERT_TRUE(ui.Click(strip.x + 3, rowY, 3) && !ui.WaitMenu("&Choose Icon...").empty()) << ui.Error();
    ASSERT_TRUE(ui.Key("c") && ui.WaitWindow("Open")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+n ctrl+a") && ui.Type(picture) && ui.Key("Return") && ui.WaitNoWindow("Open")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the picture in the row", [&] { return hasBlue(ui.Screenshot()); })) << ui.WindowList();
    ASSERT_TRUE(talvotest::SaveChangedProject(ui, project)) << ui.Error();
    const std::string withPicture = talvotest::ReadFileBytes(project);
    // The picture's record names its file.
    const std::string fileName = "pic.bmp";
    ASSERT_NE(withPicture.find(fileName), std::string::npos) << "the picture is not in the save";

    ASSERT_TRUE(ui.Click(strip.x + 3, rowY, 3)) << ui.Error();
    {
        const std::vector<UiMenuItem> items = ui.WaitMenu("&Default Icon");
        ASSERT_TRUE(MenuItem(items, "&Default Icon")) << ui.Error();
        EXPECT_TRUE(MenuItem(items, "&Default Icon")->enabled);
    }
    ASSERT_TRUE(ui.Key("d") && ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the picture gone", [&] { return !hasBlue(ui.Screenshot()); })) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    int topAfter = 0, bottomAfter = 0;
    EXPECT_EQ(PictureRowPixels(ui.Screenshot(), strip, rowY, &topAfter, &bottomAfter), plain)
        << "the row does not look as it did before the picture";
    EXPECT_EQ(topAfter, top);
    ASSERT_TRUE(talvotest::SaveChangedProject(ui, project)) << ui.Error();
    const std::string cleared = talvotest::ReadFileBytes(project);
    EXPECT_EQ(cleared.find(fileName), std::string::npos) << "the cleared picture is still in the save";
    // The picture's pixels went into the save with it and go out with it (the library's bag stays,
    // empty, a hundred-odd bytes).
    ASSERT_GT(withPicture.size(), beforePicture.size() + 96 * 96 * 3);
    EXPECT_LT(cleared.size(), beforePicture.size() + 96 * 96) << "the cleared picture's pixels are still saved";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Automation Write Enable on a strip's menu arms recording of that strip's parameters alone: the
// track strip's entry is checked afterwards and the bus strip's is not, and the saved project
// opens with the track armed; a second choice disarms it.
TEST(ConsoleStripMenusUi, AutomationWriteEnableArmsThatStripAloneAndTheProjectKeepsIt) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("song.mid"), project = home.file("armed.tvp");
    WriteMenuSong(song);
    // The entry's check mark on a strip's menu (opened by a right click on its top band), or none.
    auto armed = [](UiSession& ui, const UiWindow& strip, bool* checked) {
        if (!ui.Click(strip.x + 20, strip.y + 3, 3)) return false;
        const std::vector<UiMenuItem> items = ui.WaitMenu("Automation &Write Enable");
        const UiMenuItem* entry = MenuItem(items, "Automation &Write Enable");
        if (!entry || !entry->enabled) return false;
        *checked = entry->checked;
        return ui.Key("Escape") && ui.WaitMenuClosed();
    };
    auto strips = [](UiSession& ui, UiWindow* track, UiWindow* bus) {
        if (!ui.WaitFor("the strips", [&] {
                return ui.FindWindows("miditrackstrip").size() == 1 && ui.FindWindows("busstrip").size() == 1;
            }))
            return false;
        *track = ui.FindWindows("miditrackstrip").front();
        *bus = ui.FindWindows("busstrip").front();
        return ui.WaitIdle();
    };
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("vc")) << ui.Error();
        const UiWindow pane = ui.WaitWindow("buspane");
        ASSERT_TRUE(pane) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.Click(pane.x + pane.width - 20, pane.CentreY(), 3)) << ui.Error();
        ASSERT_FALSE(ui.WaitMenu("Insert &Bus").empty()) << ui.Error();
        ASSERT_TRUE(ui.Key("b")) << ui.Error();
        UiWindow track, bus;
        ASSERT_TRUE(strips(ui, &track, &bus)) << ui.Error() << ui.WindowList();
        bool checked = true;
        ASSERT_TRUE(armed(ui, track, &checked)) << ui.Error();
        EXPECT_FALSE(checked) << "a new project's track is not armed";
        ASSERT_TRUE(ui.Click(track.x + 20, track.y + 3, 3)) << ui.Error();
        ASSERT_FALSE(ui.WaitMenu("Automation &Write Enable").empty()) << ui.Error();
        ASSERT_TRUE(ui.Key("w") && ui.WaitMenuClosed()) << ui.Error();
        ASSERT_TRUE(armed(ui, track, &checked)) << ui.Error();
        EXPECT_TRUE(checked) << "the track strip's parameters are armed";
        ASSERT_TRUE(armed(ui, bus, &checked)) << ui.Error();
        EXPECT_FALSE(checked) << "the bus was armed with the track";
        ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    UiSession again(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(again.Start()) << again.Error();
    ASSERT_TRUE(again.OpenMenu("vc")) << again.Error();
    UiWindow track, bus;
    ASSERT_TRUE(strips(again, &track, &bus)) << again.Error() << again.WindowList();
    bool checked = false;
    ASSERT_TRUE(armed(again, track, &checked)) << again.Error();
    EXPECT_TRUE(checked) << "the arming did not come back with the project";
    ASSERT_TRUE(armed(again, bus, &checked)) << again.Error();
    EXPECT_FALSE(checked);
    ASSERT_TRUE(again.Click(track.x + 20, track.y + 3, 3)) << again.Error();
    ASSERT_FALSE(again.WaitMenu("Automation &Write Enable").empty()) << again.Error();
    ASSERT_TRUE(again.Key("w") && again.WaitMenuClosed()) << again.Error();
    ASSERT_TRUE(armed(again, track, &checked)) << again.Error();
    EXPECT_FALSE(checked) << "a second choice disarms";
    EXPECT_EQ(again.QuitDiscardingChanges(), 0) << again.Error();
}

}  // namespace
