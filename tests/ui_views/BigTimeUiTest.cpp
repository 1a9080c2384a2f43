// The big time view as a user meets it: View > Big Time opens it for the song, red digits on
// black centred in the view; while the transport plays the digits move on; saved as a project, the
// view comes back in the same place when the project opens again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "tests/support/RequireTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"

namespace {

using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

// Eight bars at 96 ticks a quarter: a note at the start and one at the end.
void WriteSong(const std::string& path) {
    const unsigned char smf[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 21,
                                 0, 0x90, 60, 100, 96, 0x80, 60, 0, 0x95, 0x20, 0x90, 62, 100, 96, 0x80, 62, 0,
                                 0, 0xFF, 0x2F, 0};
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(smf), sizeof smf);
}

bool Red(uint32_t c) { return (c & 0xFF) > 180 && ((c >> 8) & 0xFF) < 80 && ((c >> 16) & 0xFF) < 80; }
bool Lime(uint32_t c) { return (c & 0xFF) < 80 && ((c >> 8) & 0xFF) > 180 && ((c >> 16) & 0xFF) < 80; }
bool Black(uint32_t c) { return (c & 0xFFFFFF) == 0; }

// The red digits inside the window: their count, bounding box and a fingerprint of where they are.
struct Digits {
    int count = 0, left = 1 << 30, right = -1, black = 0;
    unsigned long long print = 1469598103934665603ull;
};

Digits DigitsIn(const UiScreenshot& shot, const UiWindow& w, bool (*colour)(uint32_t) = Red) {
    Digits d;
    for (int y = w.y; y < w.y + w.height; ++y)
        for (int x = w.x; x < w.x + w.width; ++x) {
            const uint32_t c = shot.At(x, y);
            if (Black(c)) ++d.black;
            if (!colour(c)) continue;
            ++d.count;
            d.left = std::min(d.left, x);
            d.right = std::max(d.right, x);
            d.print = (d.print ^ static_cast<unsigned long long>((x - w.x) * 4099 + (y - w.y))) * 1099511628211ull;
        }
    return d;
}

TEST(BigTimeUi, OpensFromTheViewMenuFollowsPlaybackAndComesBackWithTheProject) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("bars.mid"), project = home.file("bars-project.tvp");
    WriteSong(song);
    UiWindow first;
    int relX = 0, relY = 0;
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("vb")) << ui.Error();
        first = ui.WaitWindow("Big Time");
        ASSERT_TRUE(first) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        relX = first.x - ui.Main().x;
        relY = first.y - ui.Main().y;
        const Digits still = DigitsIn(ui.Screenshot(), first);
        ASSERT_GT(still.count, 50) << "no red digits in the view";
        EXPECT_GT(still.black, still.count) << "the digits stand on black";
        // Centred: as far from the frame's left edge as from its right, within the frame border.
        EXPECT_NEAR((still.left + still.right) / 2.0, first.x + first.width / 2.0, 6.0);

        // Transport > Play: the digits move on while it plays.
        ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
        Digits moving = still;
        ui.WaitFor("the digits moving on", [&] {
            moving = DigitsIn(ui.Screenshot(), first);
            return moving.print != still.print;
        });
        EXPECT_NE(moving.print, still.print) << "the now time shown never moved while playing";
        // Stop and Rewind.
        ASSERT_TRUE(ui.OpenMenu("tr")) << ui.Error();

        // Saved as a project with the view open.
        ASSERT_TRUE(ui.OpenMenu("fa")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Save As")) << ui.Error();
        ASSERT_TRUE(ui.Key("Home shift+End")) << ui.Error();
        ASSERT_TRUE(ui.Type(project)) << ui.Error();
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow("Save As")) << ui.Error();
        ASSERT_EQ(access(project.c_str(), R_OK), 0) << "the project was not written";
        const int quit = ui.Quit();
        EXPECT_EQ(quit, 0) << ui.Error();
    }
    UiSession again(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(again.Start()) << again.Error();
    const UiWindow back = again.WaitWindow("Big Time");
    ASSERT_TRUE(back) << again.Error();
    ASSERT_TRUE(again.WaitIdle()) << again.Error();
    EXPECT_EQ(back.width, first.width);
    EXPECT_EQ(back.height, first.height);
    EXPECT_EQ(back.x - again.Main().x, relX) << "placed as it was saved";
    EXPECT_EQ(back.y - again.Main().y, relY) << "placed as it was saved";
    EXPECT_GT(DigitsIn(again.Screenshot(), back).count, 50);
    EXPECT_EQ(again.Quit(), 0) << again.Error();
}

// A right click opens the font dialog; its colour list, one step down from red, is lime: OK
// shows the digits in lime in a frame of the same size, Cancel changes nothing, and the choice
// is the program's (kept in its settings), so the view opened in a later run shows it too.
TEST(BigTimeUi, RightClickChoosesTheFontAndTheProgramKeepsIt) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("bars.mid");
    WriteSong(song);
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("vb")) << ui.Error();
        const UiWindow view = ui.WaitWindow("Big Time");
        ASSERT_TRUE(view) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        ASSERT_GT(DigitsIn(ui.Screenshot(), view).count, 50);

        // Cancel: nothing changes.
        ASSERT_TRUE(ui.Click(view.CentreX(), view.CentreY(), 3)) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("AaBbYyZz")) << ui.Error();
        ASSERT_TRUE(ui.Key("Tab Tab Down")) << ui.Error();
        ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow("AaBbYyZz")) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        EXPECT_GT(DigitsIn(ui.Screenshot(), view).count, 50) << "Cancel changed the colour";

        // The face list first, then the sizes, then the colours: Down goes from red to lime.
        ASSERT_TRUE(ui.Click(view.CentreX(), view.CentreY(), 3)) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("AaBbYyZz")) << ui.Error();
        ASSERT_TRUE(ui.Key("Tab Tab Down")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Lime")) << ui.Error();
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow("AaBbYyZz")) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        const UiWindow after = ui.WaitWindow("Big Time");
        const UiScreenshot shot = ui.Screenshot();
        EXPECT_EQ(DigitsIn(shot, after).count, 0) << "red digits left after choosing lime";
        const Digits lime = DigitsIn(shot, after, Lime);
        EXPECT_GT(lime.count, 50) << "no lime digits";
        EXPECT_GT(lime.black, lime.count) << "lime stands on black";
        EXPECT_EQ(after.width, view.width) << "the frame keeps its size";
        EXPECT_EQ(after.height, view.height) << "the frame keeps its size";
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    UiSession again(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(again.Start()) << again.Error();
    ASSERT_TRUE(again.OpenMenu("vb")) << again.Error();
    const UiWindow view = again.WaitWindow("Big Time");
    ASSERT_TRUE(view) << again.Error();
    ASSERT_TRUE(again.WaitIdle()) << again.Error();
    const UiScreenshot shot = again.Screenshot();
    EXPECT_GT(DigitsIn(shot, view, Lime).count, 50) << "the chosen colour was not kept";
    EXPECT_EQ(DigitsIn(shot, view).count, 0);
    EXPECT_EQ(again.Quit(), 0) << again.Error();
}

// The settings store a program finds in its home at its first start, with these values under the
// "Big Time" key (each line as the store writes it).
void WriteBigTimeSettings(const std::string& home, const std::string& values) {
    std::ofstream(home + "/HKEY_CURRENT_USER.registry", std::ios::binary)
        << "talvo-registry 1\nkey \"Software\" \"Fenwirth Music Software\" \"Talvo\" \"5.0\" \"Big Time\"\n" << values;
}

// The big time frame opened from the View menu on a first start with the given settings.
UiWindow BigTimeWith(const std::string& values, UiScreenshot* shot) {
    talvotest::TempDir home;
    const std::string song = home.file("bars.mid");
    WriteSong(song);
    if (!values.empty()) WriteBigTimeSettings(home.path(), values);
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    UiWindow view;
    if (ui.Start() && ui.OpenMenu("vb") && (view = ui.WaitWindow("Big Time")) && ui.WaitIdle()) *shot = ui.Screenshot();
    EXPECT_TRUE(view) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    return view;
}

// A stored font size the font dialog could not give (below 18, above 96, a damaged word) is not
// taken: the frame, sized to fit the widest time, and its digits are those of no stored size. One
// the dialog gives is taken.
TEST(BigTimeUi, AStoredFontSizeIsTakenOnlyWithinWhatTheDialogGives) {
    TALVO_REQUIRE_UI_SESSION();
    UiScreenshot plainShot;
    const UiWindow plain = BigTimeWith("", &plainShot);
    ASSERT_TRUE(plain);
    const Digits plainDigits = DigitsIn(plainShot, plain);
    ASSERT_GT(plainDigits.count, 50);
    const struct {
        const char* size;
        int compared;  // -1 smaller than the plain frame, 0 the same, 1 larger
    } cases[] = {{"0x000000C8", 0}, {"0x00000011", 0}, {"0xFFFFFFFF", 0}, {"0x00000000", 0},
                 {"0x00000012", -1}, {"0x00000060", 1}};
    for (const auto& c : cases) {
        UiScreenshot shot;
        const UiWindow view = BigTimeWith(std::string("  \"FontSize\" dword ") + c.size + "\n", &shot);
        ASSERT_TRUE(view) << c.size;
        const Digits digits = DigitsIn(shot, view);
        if (c.compared == 0) {
            EXPECT_EQ(view.width, plain.width) << c.size;
            EXPECT_EQ(view.height, plain.height) << c.size;
            EXPECT_EQ(digits.count, plainDigits.count) << c.size;
            EXPECT_EQ(digits.print, plainDigits.print) << c.size;
        } else {
            EXPECT_EQ(view.width < plain.width, c.compared < 0) << c.size;
            EXPECT_EQ(digits.count < plainDigits.count, c.compared < 0) << c.size;
            EXPECT_NE(digits.count, plainDigits.count) << c.size;
        }
    }
}

// A stored face name of 127 characters: the view draws the digits it draws for the name cut to
// the 31 characters a font's face holds, and the font dialog, which only gives faces that exist,
// stores a face of its own list on OK, not the long name.
TEST(BigTimeUi, ALongStoredFaceIsCutToWhatAFontHolds) {
    TALVO_REQUIRE_UI_SESSION();
    const std::string face = "DejaVu Sans" + std::string(116, 'x');
    ASSERT_EQ(face.size(), 127u);
    const auto faceLine = [](const std::string& name) { return "  \"FontName\" sz \"" + name + "\"\n"; };
    UiScreenshot longShot, cutShot;
    const UiWindow longView = BigTimeWith(faceLine(face), &longShot), cutView = BigTimeWith(faceLine(face.substr(0, 31)), &cutShot);
    ASSERT_TRUE(longView && cutView);
    const Digits longDigits = DigitsIn(longShot, longView), cutDigits = DigitsIn(cutShot, cutView);
    EXPECT_GT(longDigits.count, 50) << "digits in a face of the long name";
    EXPECT_EQ(longView.width, cutView.width);
    EXPECT_EQ(longDigits.count, cutDigits.count);
    EXPECT_EQ(longDigits.print, cutDigits.print);

    talvotest::TempDir home;
    const std::string song = home.file("bars.mid");
    WriteSong(song);
    WriteBigTimeSettings(home.path(), faceLine(face));
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("vb")) << ui.Error();
    const UiWindow view = ui.WaitWindow("Big Time");
    ASSERT_TRUE(view) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.Click(view.CentreX(), view.CentreY(), 3)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("AaBbYyZz")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("AaBbYyZz")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    std::ifstream in(home.path() + "/HKEY_CURRENT_USER.registry");
    std::string line, stored;
    while (std::getline(in, line))
        if (line.rfind("  \"FontName\" sz \"", 0) == 0) stored = line.substr(17, line.size() - 18);
    EXPECT_FALSE(stored.empty());
    EXPECT_LE(stored.size(), 31u) << stored;
    EXPECT_NE(stored, face.substr(0, 31)) << "a face the dialog does not list";
}

// Turns the program's "UpdateNowOnTimer" setting off in the settings store a first run left in
// home, so that only the idle passes move the views' now time.
bool TurnOffNowTimer(const std::string& home) {
    const std::string path = home + "/HKEY_CURRENT_USER.registry";
    std::ifstream in(path);
    std::string line, out;
    bool done = false;
    while (std::getline(in, line)) {
        out += line + "\n";
        if (!done && line == "key \"Software\" \"Fenwirth Music Software\" \"Talvo\" \"5.0\"") {
            out += "  \"UpdateNowOnTimer\" dword 0x00000000\n";
            done = true;
        }
    }
    in.close();
    if (done) std::ofstream(path, std::ios::binary | std::ios::trunc) << out;
    return done;
}

// A modal dialog stops neither the idle updates nor the now time: with File > Open's dialog up
// over the playing project (moved aside, as a user drags it by its title bar), the big time
// digits move on. Both with the now-time timer of the main window and without it, when only the
// idle time of the dialog's loop (WM_ENTERIDLE) can move them.
TEST(BigTimeUi, TheNowTimeMovesOnUnderAModalDialog) {
    TALVO_REQUIRE_UI_SESSION();
    for (const bool timer : {true, false}) {
        SCOPED_TRACE(timer ? "with the now timer" : "idle passes only");
        talvotest::TempDir home;
        const std::string song = home.file("bars.mid");
        WriteSong(song);
        if (!timer) {
            UiSession first(TALVO_APP_PROGRAM, home.path(), {song});
            ASSERT_TRUE(first.Start()) << first.Error();
            ASSERT_EQ(first.Quit(), 0) << first.Error();
            ASSERT_TRUE(TurnOffNowTimer(home.path())) << "no application key in the settings store";
        }
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("vb")) << ui.Error();
        const UiWindow view = ui.WaitWindow("Big Time");
        ASSERT_TRUE(view) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("fo")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Look")) << ui.Error();
        // The dialog: the largest window named "Open" around its "Look in" label.
        auto findDialog = [&ui]() {
            const UiWindow look = ui.WaitWindow("Look");
            UiWindow dialog;
            for (const UiWindow& w : ui.FindWindows("Open"))
                if (w.x <= look.x && w.y <= look.y && w.x + w.width >= look.x + look.width &&
                    w.y + w.height >= look.y + look.height && w.width * w.height > dialog.width * dialog.height)
                    dialog = w;
            return dialog;
        };
        UiWindow dialog = findDialog();
        ASSERT_TRUE(dialog) << "no Open dialog around its label";
        const int toX = view.x + view.width + 40, toY = view.y + view.height + 40;
        ASSERT_TRUE(ui.MoveWindow(dialog, toX, toY)) << ui.Error();
        ui.WaitFor("the dialog moved aside", [&] {
            dialog = findDialog();
            return dialog.x >= toX - 10 && dialog.y >= toY - 10;
        });
        ASSERT_GE(dialog.x, view.x + view.width) << "the dialog still covers the view";
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        const Digits still = DigitsIn(ui.Screenshot(), view);
        ASSERT_GT(still.count, 50) << "no digits in the view beside the dialog";
        Digits moving = still;
        ui.WaitFor("the digits moving on", [&] {
            moving = DigitsIn(ui.Screenshot(), view);
            return moving.print != still.print;
        });
        EXPECT_NE(moving.print, still.print) << "the now time stood still under the modal dialog";
        EXPECT_FALSE(ui.FindWindows("Look").empty()) << "the dialog closed before the digits moved";
        ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow("Look")) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("tr")) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
}

}  // namespace
