// A track icon as a user sets it: Track, Track Icon opens the file dialog, the picture typed there
// becomes the current track's icon, shown in its title band right of the number box, and the
// project keeps it: saved and opened again the band shows the same picture, and its file holds the
// library's bag. A right click on the icon offers the default back.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"

namespace {

using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

constexpr uint32_t kRed = 0x0000FF, kBlue = 0xFF0000, kBlack = 0;
constexpr uint32_t kNumberCurrent = 0x30 | (0x42 << 8) | (0x5c << 16);

const char* kSong =
    "0, 0, Header, 1, 2, 96\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Piano\"\n2, 0, Note_on_c, 0, 60, 100\n2, 96, Note_off_c, 0, 60, 0\n"
    "2, 96, End_track\n"
    "0, 0, End_of_file\n";

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

UiWindow Strip(UiSession& ui) {
    for (const UiWindow& w : ui.FindWindows("Piano"))
        if (w.name == "Piano") return w;
    return UiWindow{};
}

// The 15 x 15 icon 2 right of the 35-pixel number box and 2 below the band's top: the picture's
// central 80% of its 96 x 96 master. Rows 0 and 1 lie in the master's black band; at row 7 the red
// (its first pixel, keyed out to the band's colour) and, from x 13, the blue.
struct IconPixels {
    uint32_t top, keyed, blue;
};
IconPixels IconAt(UiSession& ui) {
    const UiWindow s = Strip(ui);
    const UiScreenshot shot = ui.Screenshot();
    const int x = s.x + 37, y = s.y + 2;
    return {shot.At(x + 5, y + 1) & 0xFFFFFF, shot.At(x + 5, y + 7) & 0xFFFFFF, shot.At(x + 13, y + 7) & 0xFFFFFF};
}

// The one-track song and a 200 x 100 picture, red with its right end blue, written into the folder.
void WriteSongAndPicture(const talvotest::TempDir& home, const std::string& song, const std::string& picture) {
    const std::string csv = home.file("song.csv");
    std::ofstream(csv) << kSong;
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
    ASSERT_TRUE(talvotest::RunTool("convert -size 200x100 xc:red -fill blue -draw \"rectangle 150,0 199,99\" BMP3:" +
                                   picture).Ok());
}

// The strip maximized by its size button (16 wide, 2 from the band's right end), tall enough for
// the large icon column.
bool MaximizeStrip(UiSession& ui) {
    UiWindow before = Strip(ui);
    return ui.Click(before.x + before.width - 2 - 8, before.y + 3 + 6) &&
           ui.WaitFor("the strip maximized", [&] { return (before = Strip(ui)).height >= 18 + 2 + 48 + 2; });
}

// The song open in the program and settled.
bool OpenSong(UiSession& ui) { return ui.Start() && ui.WaitWindow("song.mid - Track") && ui.WaitIdle(); }

TEST(TrackIconUi, APicturePickedInTheFileDialogShowsInTheBandAndComesBackWithTheProject) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("convert");
    talvotest::TempDir home;
    const std::string song = home.file("song.mid"), project = home.file("icon.tvp"), picture = home.file("pic.bmp");
    ASSERT_NO_FATAL_FAILURE(WriteSongAndPicture(home, song, picture));
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(OpenSong(ui)) << ui.Error();
        {
            const UiWindow s = Strip(ui);
            ASSERT_GT(s.width, 0) << ui.WindowList();
            ASSERT_EQ(ui.PixelAt(s.x + 3, s.y + 2) & 0xFFFFFF, kNumberCurrent) << "Piano is the current track";
        }
        ASSERT_TRUE(ui.OpenMenu("kn") && ui.WaitWindow("Open")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.Key("alt+n ctrl+a") && ui.Type(picture) && ui.Key("Return") && ui.WaitNoWindow("Open"))
            << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("song.mid* - Track")) << "the icon marks the project";
        IconPixels p{};
        ASSERT_TRUE(ui.WaitFor("the icon in the band", [&] {
            p = IconAt(ui);
            return p.blue == kBlue;
        })) << std::hex << p.top << " " << p.keyed << " " << p.blue;
        EXPECT_EQ(kBlack, p.top);
        EXPECT_NE(kRed, p.keyed);
        EXPECT_NE(kBlack, p.keyed);
        ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project))
            << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("icon.tvp - Track")) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    EXPECT_NE(ReadAll(project).find("IconMgr_V3-TALVO"), std::string::npos);
    const std::string saved = ReadAll(project);
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("icon.tvp - Track")) << ui.Error();
        IconPixels p{};
        ASSERT_TRUE(ui.WaitFor("the icon after the open", [&] {
            p = IconAt(ui);
            return p.blue == kBlue;
        })) << std::hex << p.top << " " << p.keyed << " " << p.blue;
        EXPECT_EQ(kBlack, p.top);
        // The icon's own menu: the default again, one undo step.
        const UiWindow s = Strip(ui);
        ASSERT_TRUE(ui.ClickIn(s, 37 + 7, 2 + 7, 3)) << ui.Error();
        const auto items = ui.WaitMenu("&Default Icon");
        ASSERT_FALSE(items.empty()) << ui.Error();
        ASSERT_TRUE(ui.Key("d") && ui.WaitMenuClosed()) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the default icon", [&] { return IconAt(ui).blue != kBlue; }));
        ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the icon after undo", [&] { return IconAt(ui).blue == kBlue; }));
        EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
    }
}

// A track with an icon exported as a track template from the File menu and imported into a new
// project: the copy has the picture, which the new project's file keeps and shows again when
// opened.
TEST(TrackIconUi, AnIconTravelsInATrackTemplateToTheImportedTrack) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("convert");
    talvotest::TempDir home;
    const std::string song = home.file("song.mid"), picture = home.file("pic.bmp");
    const std::string tpl = home.file("piano.FWX"), merged = home.file("merged.tvp");
    ASSERT_NO_FATAL_FAILURE(WriteSongAndPicture(home, song, picture));
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(OpenSong(ui)) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("kn") && ui.WaitWindow("Open")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.Key("alt+n ctrl+a") && ui.Type(picture) && ui.Key("Return") && ui.WaitNoWindow("Open"))
            << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the icon in the band", [&] { return IconAt(ui).blue == kBlue; })) << ui.WindowList();
        // The current track is the template's.
        ASSERT_TRUE(ui.AnswerFileDialog("fl", "Export Track Template", tpl)) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the template written", [&] { return std::ifstream(tpl).good(); })) << ui.WindowList();
        ASSERT_TRUE(ui.OpenMenu("fn") && ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(ui.AnswerFileDialog("fk", "Import Track Template", tpl)) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the imported strip", [&] {
            int n = 0;
            for (const UiWindow& w : ui.FindWindows("Piano")) n += w.name == "Piano";
            return n == 2;
        })) << ui.WindowList();
        ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", merged)) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("merged.tvp - Track")) << ui.Error() << ui.WindowList();
        EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
    }
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {merged});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("merged.tvp - Track")) << ui.Error();
    IconPixels p{};
    ASSERT_TRUE(ui.WaitFor("the icon of the imported track", [&] {
        p = IconAt(ui);
        return p.blue == kBlue;
    })) << std::hex << p.top << " " << p.keyed << " " << p.blue;
    EXPECT_EQ(kBlack, p.top);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// With the icons shown, the strip has its large icon column below the title band: from the
// strip's left, 2 pixels wider than the 48-pixel large icon, filled with the icons' background
// colour, the icon 1 in and 2 below the band. The 200 x 100 picture fits the 48 x 48 icon as
// 48 x 24 from row 12: its blue right end from icon x 36 to 47 at row 24, its red (the first
// pixel, keyed out) showing the background at (10, 24), the column's margin at icon x 48. A right
// click in the column offers the default icon back; Alt and a click there chooses a picture.
TEST(TrackIconUi, TheLargeIconColumnShowsTheIconAndTakesItsClicks) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("convert");
    talvotest::TempDir home;
    const std::string song = home.file("song.mid"), picture = home.file("pic.bmp");
    ASSERT_NO_FATAL_FAILURE(WriteSongAndPicture(home, song, picture));
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(OpenSong(ui)) << ui.Error();
    ASSERT_TRUE(MaximizeStrip(ui)) << ui.Error() << Strip(ui).height;
    const UiWindow before = Strip(ui);
    EXPECT_NE(ui.PixelAt(before.x + 1 + 44, before.y + 20 + 24) & 0xFFFFFF, kBlue);
    // Choosing a picture switches the icons on.
    ASSERT_TRUE(ui.OpenMenu("kn") && ui.WaitWindow("Open")) << ui.Error();
    ASSERT_TRUE(ui.Key("alt+n ctrl+a") && ui.Type(picture) && ui.Key("Return") && ui.WaitNoWindow("Open")) << ui.Error();
    struct Column {
        uint32_t background, keyed, blue, lastBlue, afterIcon;
    };
    auto column = [&] {
        const UiWindow s = Strip(ui);
        const UiScreenshot shot = ui.Screenshot();
        auto at = [&](int x, int y) { return shot.At(s.x + x, s.y + y) & 0xFFFFFF; };
        return Column{at(0, 40), at(1 + 10, 20 + 24), at(1 + 44, 20 + 24), at(1 + 47, 20 + 24), at(1 + 48, 20 + 24)};
    };
    Column c{};
    ASSERT_TRUE(ui.WaitFor("the icon in the column", [&] {
        c = column();
        return c.blue == kBlue;
    })) << std::hex << c.background << " " << c.keyed << " " << c.blue;
    EXPECT_EQ(c.background, c.keyed) << "the keyed red shows the column's background";
    EXPECT_EQ(c.lastBlue, kBlue) << "the icon's last column";
    EXPECT_EQ(c.afterIcon, c.background) << "the column's margin right of the icon";
    EXPECT_NE(c.background, kBlue);

    // The column's own menu: the default icon again.
    ASSERT_TRUE(ui.ClickIn(Strip(ui), 25, 44, 3)) << ui.Error();
    ASSERT_FALSE(ui.WaitMenu("&Default Icon").empty()) << ui.Error();
    ASSERT_TRUE(ui.Key("d") && ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the default icon in the column", [&] { return column().blue != kBlue; }));
    // Alt and a click in the column: the picture dialog.
    ASSERT_TRUE(ui.KeyDown("alt") && ui.ClickIn(Strip(ui), 25, 44, 1) && ui.KeyUp("alt")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Open")) << ui.Error();
    ASSERT_TRUE(ui.Key("alt+n ctrl+a") && ui.Type(picture) && ui.Key("Return") && ui.WaitNoWindow("Open")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the picture in the column again", [&] { return column().blue == kBlue; }));
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// View > Icons as a user switches it, after a picture is picked (which shows the icons): the
// band's icon goes with In Track Headers and with Show Icons (which turns every view's icons off
// while any shows them, else on), the band's picture (not the column's) with Track Pictures in
// Headers, the column's large icon shrinks with Small; each item's mark
// follows, and the program started again has the choices from its settings.
TEST(TrackIconUi, TheIconMenuSwitchesTheBandAndColumnIconsAndTheSettingsKeepThem) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("convert");
    talvotest::TempDir home;
    const std::string song = home.file("song.mid"), picture = home.file("pic.bmp");
    ASSERT_NO_FATAL_FAILURE(WriteSongAndPicture(home, song, picture));
    // The marks of a submenu's items: "text:on/off[+]", in menu order.
    auto marks = [](UiSession& ui, const std::string& keys, const std::string& first) {
        std::string out;
        if (ui.OpenMenu(keys))
            for (const talvotest::UiMenuItem& i : ui.WaitMenu(first))
                if (!i.separator && !i.popup)
                    out += i.text + ":" + (i.enabled ? "on" : "off") + (i.checked ? "+" : "") + " ";
        ui.Key("Escape Escape Escape Escape");
        ui.WaitMenuClosed();
        return out;
    };
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(OpenSong(ui)) << ui.Error();
        ASSERT_TRUE(MaximizeStrip(ui)) << ui.Error() << Strip(ui).height;
        ASSERT_TRUE(ui.OpenMenu("kn") && ui.WaitWindow("Open")) << ui.Error();
        ASSERT_TRUE(ui.Key("alt+n ctrl+a") && ui.Type(picture) && ui.Key("Return") && ui.WaitNoWindow("Open"))
            << ui.Error();
        auto bandBlue = [&] { return IconAt(ui).blue == kBlue; };
        auto columnBlue = [&] {
            const UiWindow st = Strip(ui);
            return (ui.PixelAt(st.x + 1 + 44, st.y + 20 + 24) & 0xFFFFFF) == kBlue;
        };
        ASSERT_TRUE(ui.WaitFor("the icon in the band", bandBlue));
        ASSERT_TRUE(ui.WaitFor("the large icon in the column", columnBlue));
        EXPECT_EQ(marks(ui, "vi", "Show &Icons"), "Show &Icons:on+ ");
        EXPECT_EQ(marks(ui, "vit", "In Track &Headers"),
                  "In Track &Headers:on+ Track &Pictures in Headers:on+ In Track &Strips:on+ &Large:on+ S&mall:on ");
        struct Step {
            const char* keys;
            bool band, column;
        } steps[] = {
            {"vith", false, false}, {"vith", true, true},  {"vitp", false, true}, {"vitp", true, true},
            {"vii", false, false},  {"vii", true, true},   {"vitm", true, false}, {"vitl", true, true},
            {"vits", true, false},  {"vitm", true, false}, {"vitp", false, false},
        };
        for (const Step& st : steps) {
            SCOPED_TRACE(st.keys);
            ASSERT_TRUE(ui.OpenMenu(st.keys) && ui.WaitIdle()) << ui.Error();
            EXPECT_TRUE(ui.WaitFor("the band's icon", [&] { return bandBlue() == st.band; }));
            EXPECT_TRUE(ui.WaitFor("the column's icon", [&] { return columnBlue() == st.column; }));
        }
        EXPECT_EQ(marks(ui, "vit", "In Track &Headers"),
                  "In Track &Headers:on+ Track &Pictures in Headers:on In Track &Strips:on &Large:on S&mall:on+ ");
        ASSERT_TRUE(ui.OpenMenu("vith") && ui.WaitIdle()) << ui.Error();
        EXPECT_EQ(marks(ui, "vit", "In Track &Headers"),
                  "In Track &Headers:on Track &Pictures in Headers:off In Track &Strips:off &Large:on S&mall:on+ ");
        EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
    }
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(OpenSong(ui)) << ui.Error();
    EXPECT_EQ(marks(ui, "vi", "Show &Icons"), "Show &Icons:on+ ");
    EXPECT_EQ(marks(ui, "vit", "In Track &Headers"),
              "In Track &Headers:on Track &Pictures in Headers:off In Track &Strips:off &Large:on S&mall:on+ ");
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
