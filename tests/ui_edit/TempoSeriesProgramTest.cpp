// Process > Insert Series of Tempos as a user runs it, over two measures selected with Select by
// Time (4/4 at 960 a quarter, so 0 to 7680): from 100.00 to 120.00 by 1.00, the saved song read
// back with python3-mido holds 21 tempos, 384 ticks apart, each the microseconds a quarter of its
// tempo and the last 500000 at 7680; undone, the save is the one before byte for byte; a From
// after Thru is refused with the dialog open, and Cancel leaves the song as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/RunTool.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/EditSong.h"

namespace {

using talvotest::UiSession;

constexpr const char* kSong =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Time_signature, 4, 2, 24, 8\n"
    "1, 0, Tempo, 500000\n"
    "1, 15360, End_track\n"
    "2, 0, Start_track\n"
    "2, 0, Note_on_c, 0, 60, 100\n"
    "2, 480, Note_off_c, 0, 60, 0\n"
    "2, 15360, End_track\n"
    "0, 0, End_of_file\n";

constexpr const char* kTempos =
    "import sys, mido\n"
    "for track in mido.MidiFile(sys.argv[1]).tracks:\n"
    "    t = 0\n"
    "    for m in track:\n"
    "        t += m.time\n"
    "        if m.type == 'set_tempo': print(t, m.tempo)\n";

class TempoSeriesProgram : public talvotest::EditSongTest {
protected:
    std::vector<std::pair<long, long>> SavedTempos() {
        Saved();
        std::vector<std::pair<long, long>> out;
        for (const std::string& line : talvotest::ToolLines("/usr/bin/python3 '" + script + "' '" + song + "'")) {
            long t = 0, us = 0;
            if (std::sscanf(line.c_str(), "%ld %ld", &t, &us) == 2) out.emplace_back(t, us);
        }
        return out;
    }
    // The dialog's fields in tab order: From, Thru, Begin, End, Step.
    bool Fill(const std::vector<std::string>& fields) {
        UiSession& ui = Ui();
        if (!ui.WaitWindow("Insert Series of Tempos").id) return false;
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i > 0 && !ui.Key("Tab")) return false;
            if (!fields[i].empty() && !(ui.Key("Home shift+End") && ui.Type(fields[i]))) return false;
        }
        return true;
    }
    std::string script;
};

TEST_F(TempoSeriesProgram, ARampOverTwoMeasuresIsOneUndoStep) {
    OpenSong(kSong, "series.mid", true);
    if (!Ready()) return;
    UiSession& ui = Ui();
    script = home.file("tempos.py");
    std::ofstream(script) << kTempos;
    ASSERT_TRUE(SelectByTime("1:01:000", "3:01:000")) << ui.Error();

    // Cancel leaves everything as it was; a From after Thru keeps the dialog open.
    ASSERT_TRUE(ui.OpenMenu("pp") && Fill({"", "", "100.00", "120.00"}) && ui.Key("Escape") &&
                ui.WaitNoWindow("Insert Series of Tempos"))
        << ui.Error();
    Saved();
    EXPECT_EQ(talvotest::FileBytes(song), unedited);
    ASSERT_TRUE(ui.OpenMenu("pp") && Fill({"4:01:000"}) && ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("The From time lies after the Thru time. Please enter a From time at or before Thru.") &&
                ui.Key("Return") && ui.WaitWindow("Insert Series of Tempos") && ui.Key("Escape") &&
                ui.WaitNoWindow("Insert Series of Tempos"))
        << ui.Error() << ui.WindowList();

    ASSERT_TRUE(ui.OpenMenu("pp") && Fill({"", "", "100.00", "120.00", "1.00"}) && ui.Key("Return") &&
                ui.WaitNoWindow("Insert Series of Tempos"))
        << ui.Error();
    const std::vector<std::pair<long, long>> tempos = SavedTempos();
    ASSERT_EQ(tempos.size(), 21u);
    for (int k = 0; k < 21; ++k) {
        EXPECT_EQ(tempos[k].first, 384 * k) << k;
        // 60 000 000 microseconds a minute over 100 + k beats, to a microsecond.
        EXPECT_NEAR(double(tempos[k].second), 60000000.0 / (100 + k), 1.0) << k;
    }
    EXPECT_EQ(tempos.back(), (std::pair<long, long>{7680, 500000}));

    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    Saved();
    EXPECT_EQ(talvotest::FileBytes(song), unedited);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
