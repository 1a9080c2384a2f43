// The meter/key view as a user meets it: View > Meter/Key lists each change as measure, time
// signature and key ("%5u\t%2d/%2d\t%s", the key's name cut to 32 characters); Insert opens the
// meter/key dialog at the now time's measure, and its 7/8 with two sharps is saved as a
// Time_signature and a Key_signature at that measure's tick (read with midicsv); the first line
// is never deleted; two lines deleted are one undo step, and each undo gives the earlier save byte
// for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/RunTool.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/EditSong.h"

namespace {

using talvotest::FileBytes;
using talvotest::UiSession;
using talvotest::UiWindow;

// 4/4 throughout, no key: measure 3 starts at 7680, measure 5 at 15360; a marker at 11520.
constexpr const char* kSong =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Time_signature, 4, 2, 24, 8\n"
    "1, 0, Key_signature, 0, \"major\"\n"
    "1, 0, Tempo, 500000\n"
    "1, 11520, Marker_t, \"Bridge\"\n"
    "1, 19200, End_track\n"
    "2, 0, Start_track\n"
    "2, 0, Note_on_c, 0, 60, 100\n"
    "2, 480, Note_off_c, 0, 60, 0\n"
    "2, 19200, Note_on_c, 0, 62, 100\n"
    "2, 19680, Note_off_c, 0, 62, 0\n"
    "2, 19680, End_track\n"
    "0, 0, End_of_file\n";

using Lines = std::vector<std::string>;

const std::string kNoKey = std::string("C major / A minor (no sharps or flats)").substr(0, 32);
const std::string kTwoSharps = "D major / B minor (2 sharps)";

class MeterKeyViewUi : public talvotest::EditSongTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "meters.mid"));
        if (!Ready()) return;
        UiSession& ui = Ui();
        ASSERT_TRUE(ui.OpenMenu("ve")) << ui.Error();
        list = ui.WaitWindow("Meter/Key List");
        ASSERT_TRUE(list && ui.WaitIdle()) << ui.Error();
    }
    Lines Shown() { return talvotest::SplitLines(Ui().WindowItems(list.id)); }
    bool WaitShown(const Lines& lines) { return Ui().WaitFor("the changes listed", [&] { return Shown() == lines; }); }
    // "tick kind values" of the saved song's time and key signatures.
    Lines SavedSignatures() {
        Saved();
        return talvotest::ToolLines("midicsv '" + song +
                                    "' | awk -F', *' '$3==\"Time_signature\" {print $2, $3, $4, $5} "
                                    "$3==\"Key_signature\" {print $2, $3, $4, $5}'");
    }
    bool ClickFirstLine() { return Ui().Click(list.x + 40, list.y + 5) && Ui().WaitIdle(); }
    // Insert at the measure of the time: beats typed, the beat value and the key stepped down
    // the dialog's lists from where they stand.
    bool InsertAt(const std::string& time, const std::string& beats, int valueSteps, int keySteps) {
        return ClickFirstLine() && InsertWithFocusAt(time, beats, valueSteps, keySteps);
    }
    // The same with the list already given the focus.
    bool InsertWithFocusAt(const std::string& time, const std::string& beats, int valueSteps, int keySteps) {
        UiSession& ui = Ui();
        if (!GoToTime(time) || !ui.Key("Insert") || !ui.WaitWindow("value:")) return false;
        std::string keys = "Tab Home shift+End";
        if (!ui.Key(keys) || !ui.Type(beats) || !ui.Key("Tab")) return false;
        for (int i = 0; i < valueSteps; ++i)
            if (!ui.Key("Down")) return false;
        if (!ui.Key("Tab")) return false;
        for (int i = 0; i < keySteps; ++i)
            if (!ui.Key("Down")) return false;
        return ui.Key("Return") && ui.WaitNoWindow("value:");
    }
    static std::string Line(int measure, int beats, int note, const std::string& key) {
        char text[96];
        std::snprintf(text, sizeof text, "%5u\t%2d/%2d\t%s", unsigned(measure), beats, note, key.c_str());
        return text;
    }

    UiWindow list;
};

TEST_F(MeterKeyViewUi, InsertsAtTheMeasureDeletesTwoAsOneStepAndKeepsTheFirstLine) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(WaitShown({Line(1, 4, 4, kNoKey)})) << ui.Error() << "\n" << ui.WindowItems(list.id);

    // 7/8 with two sharps at measure 3 (the now time inside it).
    ASSERT_TRUE(InsertAt("3:2:0", "7", 1, 2)) << ui.Error();
    ASSERT_TRUE(WaitShown({Line(1, 4, 4, kNoKey), Line(3, 7, 8, kTwoSharps.substr(0, 32))}))
        << ui.Error() << "\n" << ui.WindowItems(list.id);
    if (const char* folder = std::getenv("TALVO_TEST_SHOTS")) ui.SaveScreenshot(std::string(folder) + "/meterkey-view.png");
    const Lines signatures = SavedSignatures();
    EXPECT_EQ(signatures, (Lines{"0 Time_signature 4 2", "0 Key_signature 0 \"major\"", "7680 Time_signature 7 3",
                                 "7680 Key_signature 2 \"major\""}));
    const std::string one = FileBytes(song);

    // 3/4 at measure 5 (after the 7/8 measures: 7680 + 2 x 3360).
    ASSERT_TRUE(InsertAt("5:1:0", "3", 0, 0)) << ui.Error();
    ASSERT_TRUE(WaitShown({Line(1, 4, 4, kNoKey), Line(3, 7, 8, kTwoSharps), Line(5, 3, 8, kTwoSharps)}))
        << ui.Error() << "\n" << ui.WindowItems(list.id);
    const std::string two = Saved();

    // The first line in the selection: Delete does nothing.
    ASSERT_TRUE(ClickFirstLine() && ui.Key("shift+Down") && ui.WaitIdle() && ui.Key("Delete") && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(Shown().size(), 3u) << ui.WindowItems(list.id);
    EXPECT_EQ(Saved(), two) << "a Delete with the first line selected changed the song";

    // The two later lines together.
    ASSERT_TRUE(ClickFirstLine() && ui.Key("Down shift+Down") && ui.WaitIdle() && ui.Key("Delete")) << ui.Error();
    ASSERT_TRUE(WaitShown({Line(1, 4, 4, kNoKey)})) << ui.Error() << "\n" << ui.WindowItems(list.id);
    EXPECT_EQ(SavedSignatures(), (Lines{"0 Time_signature 4 2", "0 Key_signature 0 \"major\""}));
    ASSERT_TRUE(ui.Key("ctrl+z")) << ui.Error();
    ASSERT_TRUE(WaitShown({Line(1, 4, 4, kNoKey), Line(3, 7, 8, kTwoSharps), Line(5, 3, 8, kTwoSharps)})) << ui.Error();
    EXPECT_EQ(Saved(), two) << "one undo does not give both changes back";
    ASSERT_TRUE(ui.Key("ctrl+z")) << ui.Error();
    EXPECT_EQ(Saved(), one);
    ASSERT_TRUE(ui.Key("ctrl+z")) << ui.Error();
    EXPECT_EQ(Saved(), unedited);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The markers view open beside it follows a meter change: the marker at 11520 lies on the second
// eighth of measure 4 once measure 3 is in 7/8 (7680 + 7 x 480 = 11040).
TEST_F(MeterKeyViewUi, TheMarkersViewFollowsAMeterChange) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(ui.OpenMenu("vm")) << ui.Error();
    const UiWindow markers = ui.WaitWindow("Markers List");
    ASSERT_TRUE(markers && ui.WaitIdle()) << ui.Error();
    auto markerLines = [&] { return talvotest::SplitLines(ui.WindowItems(markers.id)); };
    ASSERT_TRUE(ui.WaitFor("the marker at 4:1:000", [&] { return markerLines() == Lines{"U 00:00:06:00 4:1:000 Bridge"}; }))
        << ui.Error();
    // The meter/key list's lower part lies below the markers window opened over it.
    ASSERT_TRUE(ui.Click(list.x + 40, list.y + list.height - 8) && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(InsertWithFocusAt("3:1:0", "7", 1, 0)) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the marker at 4:2:000", [&] { return markerLines() == Lines{"U 00:00:06:00 4:2:000 Bridge"}; }))
        << ui.Error() << "\n" << ui.WindowItems(markers.id);
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// A measure the map cannot place (its start lies past the time range) is refused: the view says
// so and the song is as it was.
TEST_F(MeterKeyViewUi, AnInsertTheMapRefusesSaysSoAndChangesNothing) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(ClickFirstLine() && ui.Key("Insert") && ui.WaitWindow("value:")) << ui.Error();
    ASSERT_TRUE(ui.Key("Home shift+End") && ui.Type("2000000000") && ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("could not be made")) << ui.Error() << "\n" << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("could not be made")) << ui.Error();
    EXPECT_EQ(Shown(), (Lines{Line(1, 4, 4, kNoKey)}));
    EXPECT_EQ(Saved(), unedited);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
