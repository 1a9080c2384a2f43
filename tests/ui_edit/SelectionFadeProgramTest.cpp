// Edit > Selection Fade as a user runs it on a clip of sox's full-scale sine: the dialog's 100 ms
// fade-in reaches the exported mix as a straight ramp (sox's peak of each 10 ms window), the
// values are stored in the settings file, the step undoes and redoes to the saves byte for byte,
// with "only with Shift" on the command runs without its dialog, a length past 5000 ms is
// refused, and Cancel keeps what was stored.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/ProjectSaves.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/ToneProject.h"
#include "tests/ui_frame/SettingsStore.h"

namespace {

using talvotest::UiSession;

// sox's peak of the samples [first, first + count) of the file; -1 without a figure.
double WindowPeak(const std::string& file, long first, long count) {
    const std::string v = talvotest::ToolFirstLine("sox '" + file + "' -n trim " + std::to_string(first) + "s " +
                                                   std::to_string(count) +
                                                   "s stat 2>&1 | sed -n 's/^Maximum amplitude: *//p'");
    return v.empty() ? -1.0 : std::stod(v);
}

// A value of the settings store; -1 when it is not there.
long long Stored(const std::string& store, const std::string& name) {
    std::ifstream in(store, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return talvotest::StoreDword(text.str(), name);
}

// Edit > Selection Fade clicked, with the modifier held when one is given. The item has no
// letter: every one of its letters already stands for another item of the menu.
bool RunSelectionFade(UiSession& ui, const std::string& modifier = "") {
    if (!ui.OpenMenu("e")) return false;
    for (const talvotest::UiMenuItem& item : ui.WaitMenu("Selection Fade..."))
        if (item.text == "Selection Fade...") {
            const int x = (item.left + item.right) / 2, y = (item.top + item.bottom) / 2;
            return modifier.empty() ? ui.Click(x, y) : ui.ClickWith(x, y, modifier);
        }
    return false;
}

TEST(SelectionFadeProgram, TheDialogsFadeInIsARampInTheMixAndTheValuesAreKept) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed");
    talvotest::TempDir home;
    const std::string tone = home.file("sine.wav"), project = home.file("fade.tvp"), store = home.file("HKEY_CURRENT_USER.registry");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 2 sine 1000"));
    const std::string song = talvotest::WriteEmptySong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(talvotest::SaveAsAndImport(ui, project, tone)) << ui.Error();
    ASSERT_TRUE(talvotest::SelectByTime(ui, "1:01:000", "2:01:000")) << ui.Error();
    const std::string imported = talvotest::SaveAndRead(ui, project);
    ASSERT_FALSE(imported.empty());

    // 100 ms in, none out, and the dialog only with Shift from now on.
    ASSERT_TRUE(RunSelectionFade(ui)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Selection Fade")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+i Home shift+End") && ui.Type("100")) << ui.Error();
    ASSERT_TRUE(ui.Key("alt+o Home shift+End") && ui.Type("0")) << ui.Error();
    ASSERT_TRUE(ui.Key("alt+s")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("Selection Fade")) << ui.Error() << ui.WindowList();
    const std::string faded = talvotest::SaveAndRead(ui, project);
    ASSERT_FALSE(faded.empty());
    EXPECT_FALSE(faded == imported);
    EXPECT_EQ(Stored(store, "SelectionFadeInMs"), 100);
    EXPECT_EQ(Stored(store, "SelectionFadeOutMs"), 0);
    EXPECT_EQ(Stored(store, "SelectionFadeShiftToShow"), 1);

    const std::string mix = home.file("mix.wav");
    ASSERT_TRUE(ui.OpenMenu("fe") && ui.WaitWindow("Export Audio")) << ui.Error();
    ASSERT_TRUE(ui.Key("alt+n Home shift+End") && ui.Type(mix)) << ui.Error();
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("Export Audio") && ui.WaitIdle()) << ui.Error();
    // 4410 samples of fade: window k of 441 ends at the gain (k + 1) / 10; the tone is whole
    // after it and to the end.
    const double full = WindowPeak(mix, 44100, 441);
    ASSERT_GT(full, 0.5) << "the mix holds no tone";
    for (int k = 0; k < 10; ++k)
        EXPECT_NEAR(WindowPeak(mix, 441L * k, 441) / full, (k + 1) / 10.0, 0.02) << "window " << k;
    EXPECT_NEAR(WindowPeak(mix, 4410, 441) / full, 1.0, 0.01);
    EXPECT_NEAR(WindowPeak(mix, 88200 - 441, 441) / full, 1.0, 0.01) << "the clip's end was faded too";

    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(talvotest::SaveAndRead(ui, project) == imported) << "the undone save is not the one from before";
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_TRUE(talvotest::SaveAndRead(ui, project) == faded) << "the redone save is not the faded one";

    // Without Shift the stored values are used and no dialog comes.
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    ASSERT_TRUE(RunSelectionFade(ui) && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(ui.FindWindows("Selection Fade", true).empty()) << ui.WindowList();
    EXPECT_TRUE(talvotest::SaveAndRead(ui, project) == faded) << "the stored fade was not applied";

    // With Shift held the dialog shows the stored values; a changed length cancelled stays as
    // stored, and nothing is faded.
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    ASSERT_TRUE(RunSelectionFade(ui, "shift")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Selection Fade")) << ui.Error() << ui.WindowList();
    EXPECT_FALSE(ui.FindWindows("100").empty()) << ui.WindowList();
    // A length past 5000 ms is refused with its message and the dialog stays.
    ASSERT_TRUE(ui.Key("alt+i Home shift+End") && ui.Type("6000") && ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("between 0 and 5000")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("between 0 and 5000")) << ui.Error();
    ASSERT_FALSE(ui.FindWindows("Selection Fade", true).empty()) << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+i Home shift+End") && ui.Type("300")) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Selection Fade")) << ui.Error();
    EXPECT_EQ(Stored(store, "SelectionFadeInMs"), 100);
    EXPECT_TRUE(talvotest::SaveAndRead(ui, project) == imported) << "a cancelled fade changed the project";
}

}  // namespace
