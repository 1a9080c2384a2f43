// The tempo view's draw tool while a recording pass runs: a stroke across the graph then leaves
// the tempo map as it was, as the saved song shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/RunTool.h"
#include "tests/support/UiReadBacks.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/EditSong.h"
#include "tests/ui_track/RecordLoopback.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

// Keys (armed, current) records; Player (Out 2, looped back into In 2) plays D4 at 960 and E4 at
// 11520, three measures in, so that the pass is still running when E4 comes back.
constexpr const char* kSong =
    "0, 0, Header, 1, 3, 960\n"
    "1, 0, Start_track\n1, 0, Time_signature, 4, 2, 24, 8\n1, 0, Tempo, 500000\n1, 3840, Tempo, 600000\n"
    "1, 3840, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n2, 0, Note_on_c, 0, 45, 100\n2, 240, Note_off_c, 0, 45, 0\n"
    "2, 240, End_track\n"
    "3, 0, Start_track\n3, 0, Title_t, \"Player\"\n3, 0, MIDI_port, 1\n"
    "3, 960, Note_on_c, 0, 62, 100\n3, 1200, Note_off_c, 0, 62, 0\n"
    "3, 11520, Note_on_c, 0, 64, 100\n3, 11760, Note_off_c, 0, 64, 0\n3, 11760, End_track\n"
    "0, 0, End_of_file\n";

class TempoWhileRecordingUi : public talvotest::RecordLoopbackTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenArmed(kSong, "tempo-record.mid")); }
    size_t Sent(int key) {
        const std::vector<int> sent = talvotest::CapturedNotesSent(capture, 0);
        return size_t(std::count(sent.begin(), sent.end(), key));
    }
    // "tick tempo" of each Set_tempo of the saved song.
    std::vector<std::string> SavedTempos() {
        Saved();
        return talvotest::ToolLines("midicsv '" + song + "' | awk -F', *' '$3==\"Tempo\" {print $2, $4}'");
    }
};

TEST_F(TempoWhileRecordingUi, AStrokeDuringAPassChangesNoTempo) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    const std::vector<std::string> before = SavedTempos();
    ASSERT_EQ(before, (std::vector<std::string>{"0 500000", "3840 600000"}));
    ASSERT_TRUE(ui.OpenMenu("vp")) << ui.Error();
    const UiWindow graph = ui.WaitWindow("Tempo Graph");
    ASSERT_TRUE(graph && ui.WaitIdle()) << ui.Error();
    // The draw tool from the graph's own menu.
    ASSERT_TRUE(ui.Click(graph.x + graph.width - 20, graph.y + 20, 3)) << ui.Error();
    bool picked = false;
    for (const talvotest::UiMenuItem& item : ui.WaitMenu("&Draw"))
        if (item.text == "&Draw" && item.enabled) picked = ui.Click((item.left + item.right) / 2, (item.top + item.bottom) / 2);
    ASSERT_TRUE(picked && ui.WaitMenuClosed()) << ui.Error();

    const size_t d4 = Sent(62), e4 = Sent(64);
    ASSERT_TRUE(ui.Key("ctrl+Home") && ui.OpenMenu("tc")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("D4 echoed", [&] { return Sent(62) > d4; })) << talvotest::FileBytes(capture);
    ASSERT_TRUE(ui.MouseDown(graph.x + 10, graph.y + graph.height / 4) &&
                ui.MouseMove(graph.x + 60, graph.y + graph.height / 2) &&
                ui.MouseMove(graph.x + 120, graph.y + graph.height / 3) && ui.MouseUp() && ui.WaitIdle())
        << ui.Error();
    // The pass ran on past the stroke: E4, three measures in, still came back through it.
    ASSERT_TRUE(ui.WaitFor("E4 echoed", [&] { return Sent(64) > e4; })) << talvotest::FileBytes(capture);
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();
    EXPECT_EQ(SavedTempos(), before);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
