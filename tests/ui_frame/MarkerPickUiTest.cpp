// F5 in a time field offers the project's markers: in Go to Time the chosen marker's time lands
// in the field, and OK moves the now time there; Cancel in the picker leaves the field alone.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiReadBacks.h"
#include "tests/support/UiSession.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

// Division 960, 4/4, markers at 960 and 1920; one note so that the song has an end.
constexpr const char* kSong =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Time_signature, 4, 2, 24, 8\n"
    "1, 0, Tempo, 500000\n"
    "1, 960, Marker_t, \"Verse\"\n"
    "1, 1920, Marker_t, \"Chorus\"\n"
    "1, 7680, End_track\n"
    "2, 0, Start_track\n"
    "2, 0, Note_on_c, 0, 60, 100\n"
    "2, 3840, Note_off_c, 0, 60, 0\n"
    "2, 3840, End_track\n"
    "0, 0, End_of_file\n";

class MarkerPickUi : public ::testing::Test {
protected:
    void SetUp() override {
        TALVO_REQUIRE_UI_SESSION();
        TALVO_REQUIRE_COMMAND("csvmidi");
    }

    // The text of Go to Time's field while the box is open.
    static std::string field(UiSession& ui) { return talvotest::GoToTimeField(ui, ui.WaitWindow("Go to Time")); }
    // The now time as the Go to Time box shows it.
    static std::string nowTime(UiSession& ui) {
        if (!ui.Key("ctrl+g") || !ui.WaitWindow("Go to Time")) return "";
        const std::string shown = field(ui);
        ui.Key("Escape");
        ui.WaitNoWindow("Go to Time");
        return shown;
    }
};

TEST_F(MarkerPickUi, F5InGoToTimePicksAMarkersTime) {
    talvotest::TempDir home;
    const std::string csv = home.file("markers.csv"), song = home.file("markers.mid");
    std::ofstream(csv) << kSong;
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("markers")) << ui.Error();
    const std::string start = nowTime(ui);
    ASSERT_FALSE(start.empty());

    // Cancel in the picker: the field keeps its text.
    ASSERT_TRUE(ui.Key("ctrl+g")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Go to Time")) << ui.Error();
    ASSERT_TRUE(ui.Key("F5")) << ui.Error();
    ASSERT_TRUE(ui.WaitTopWindow("Markers")) << ui.Error();
    ASSERT_TRUE(ui.Key("End")) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoTopWindow("Markers")) << ui.Error();
    EXPECT_EQ(field(ui), start);

    // The nine fixed lines come first: the tenth and eleventh lines are the markers.
    const struct {
        int downs;
        const char* shown;
    } picks[] = {{10, "1:03:000"}, {9, "1:02:000"}};
    for (const auto& p : picks) {
        ASSERT_TRUE(ui.Key("F5")) << ui.Error();
        ASSERT_TRUE(ui.WaitTopWindow("Markers")) << ui.Error();
        ASSERT_TRUE(ui.Key("Home")) << ui.Error();
        for (int i = 0; i < p.downs; ++i) ASSERT_TRUE(ui.Key("Down")) << ui.Error();
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitNoTopWindow("Markers")) << ui.Error();
        EXPECT_EQ(field(ui), p.shown) << p.downs;
    }
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Go to Time")) << ui.Error();
    EXPECT_EQ(nowTime(ui), "1:02:000");
}

}  // namespace
