// Recording over the loop makes a take of each pass; Transport > Undo Last Take, offered while
// a finished pass's take is held, drops the newest of them, as often as there are. Record Options
// says where the passes go: as takes in the recording track, or each after the first onto a new
// track right after it, which the saved file shows as tracks of their own. Loop
// Playback on loops bar 1, where Player (on the virtual Out 2, looped back into In 2) plays C4
// at 0 and D4 at 960; Keys, armed, echoes each pass's C4 on Out 1, which counts the passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/RunTool.h"
#include "tests/support/UiReadBacks.h"
#include "tests/support/UiSession.h"
#include "tests/support/UiStripBin.h"
#include "tests/ui_edit/EditSong.h"
#include "tests/ui_track/RecordLoopback.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

// Player's last note, at bar 3, keeps the song going past the loop.
constexpr const char* kLoopSong =
    "0, 0, Header, 1, 3, 960\n"
    "1, 0, Start_track\n1, 0, Time_signature, 4, 2, 24, 8\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n2, 0, End_track\n"
    "3, 0, Start_track\n3, 0, Title_t, \"Player\"\n3, 0, MIDI_port, 1\n"
    "3, 0, Note_on_c, 0, 60, 100\n3, 480, Note_off_c, 0, 60, 0\n"
    "3, 960, Note_on_c, 0, 62, 100\n3, 1200, Note_off_c, 0, 62, 0\n"
    "3, 7680, Note_on_c, 0, 72, 100\n3, 7920, Note_off_c, 0, 72, 0\n3, 7920, End_track\n"
    "0, 0, End_of_file\n";

class LoopTakesUi : public talvotest::RecordLoopbackTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenArmed(kLoopSong, "loop-takes.mid")); }
    bool UndoOffered() { return MenuItemNow(Ui(), "t", "Undo Last Take").enabled; }
    bool Recording() { return MenuItemNow(Ui(), "t", "Re&cord").checked; }
    bool KeysMuted() { return MenuItemNow(Ui(), "k", "M&ute").checked; }
    size_t PassesHeard() {
        const std::vector<int> echoed = talvotest::CapturedNotesSent(capture, 0);
        return size_t(std::count(echoed.begin(), echoed.end(), 60));
    }
    // Loop on, recording from the start until the third pass has begun, then stopped and saved:
    // the passes heard.
    size_t RecordThreePasses() {
        UiSession& ui = Ui();
        const size_t before = PassesHeard();
        EXPECT_TRUE(ui.OpenMenu("tb") && ui.WaitIdle()) << ui.Error();
        EXPECT_TRUE(ui.Key("ctrl+Home") && ui.OpenMenu("tc")) << ui.Error();
        EXPECT_TRUE(ui.WaitFor("the third pass", [&] { return PassesHeard() >= before + 3; }))
            << talvotest::FileBytes(capture);
        EXPECT_TRUE(Recording()) << "checked through the passes";
        EXPECT_TRUE(ui.StopTransport()) << ui.Error();
        EXPECT_FALSE(Recording()) << "not after the stop";
        Saved();
        return PassesHeard() - before;
    }
    // The saved file's tracks in order, as midicsv numbers them: each one's title and C4 count.
    std::vector<std::pair<std::string, size_t>> SavedTracks() {
        std::vector<std::pair<std::string, size_t>> tracks;
        std::istringstream lines(talvotest::ToolOutput("midicsv '" + song + "'"));
        std::string line;
        while (std::getline(lines, line)) {
            int track = 0, time = 0, channel = 0, key = 0, velocity = 0;
            if (std::sscanf(line.c_str(), "%d, %d", &track, &time) != 2 || track < 2) continue;
            if (tracks.size() < size_t(track - 1)) tracks.resize(size_t(track - 1));
            auto& t = tracks[size_t(track - 2)];
            const size_t quote = line.find("Title_t, \"");
            if (quote != std::string::npos) t.first = line.substr(quote + 10, line.rfind('"') - quote - 10);
            if (std::sscanf(line.c_str(), "%d, %d, Note_on_c, %d, %d, %d", &track, &time, &channel, &key, &velocity) == 5 &&
                velocity > 0 && key == 60)
                ++t.second;
        }
        return tracks;
    }
};

TEST_F(LoopTakesUi, UndoLastTakeDropsTheNewestFinishedPassWhileRecording) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    const talvotest::UiWindow bar = ui.WaitWindow("Ready");
    ASSERT_TRUE(bar) << ui.Error() << ui.WindowList();
    EXPECT_FALSE(UndoOffered()) << "not while stopped";
    ASSERT_TRUE(ui.OpenMenu("tb") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+Home") && ui.OpenMenu("tc")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the first pass", [&] { return PassesHeard() >= 1; })) << talvotest::FileBytes(capture);
    // The third pass has begun: the first two are finished takes.
    ASSERT_TRUE(ui.WaitFor("the third pass", [&] { return PassesHeard() >= 3; })) << talvotest::FileBytes(capture);
    EXPECT_TRUE(UndoOffered());
    ASSERT_TRUE(ui.OpenMenu("t") && talvotest::PickMenuItem(ui, "Undo Last Take") && ui.WaitMenuClosed()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the status bar's word", [&] { return ui.WindowText(bar.id) == "The last take is undone."; }))
        << ui.WindowText(bar.id);
    // The first pass's take is still held; once it goes too, nothing is left to undo.
    ASSERT_TRUE(PassesHeard() < 4 || UndoOffered()) << "the fourth pass came first";
    ASSERT_TRUE(ui.OpenMenu("t") && talvotest::PickMenuItem(ui, "Undo Last Take") && ui.WaitMenuClosed()) << ui.Error();
    const size_t heard = PassesHeard();
    EXPECT_TRUE(heard > 3 || !UndoOffered()) << "no finished take left";
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();
    EXPECT_FALSE(UndoOffered()) << "not after the stop";
    Saved();
    // Only the takes of the passes after the two undone ones stay: the third pass's (and any
    // later one's, if the machine was slow), each with its C4 and maybe its D4.
    const std::vector<int> kept = talvotest::NotesOfTrack(talvotest::ToolOutput("midicsv '" + song + "'"), "Keys");
    const size_t c4 = size_t(std::count(kept.begin(), kept.end(), 60));
    EXPECT_GE(c4, 1u) << "heard " << PassesHeard();
    EXPECT_LE(c4, PassesHeard() - 2) << "two takes undone; heard " << PassesHeard() << ", kept " << c4;
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

TEST_F(LoopTakesUi, PassesGoToNewTracksOrStayInTheTrackAsRecordOptionsSay) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    // As takes in one track, the default: every pass's C4 on Keys, and no new track.
    const size_t heard = RecordThreePasses();
    std::vector<std::pair<std::string, size_t>> tracks = SavedTracks();
    ASSERT_EQ(tracks.size(), 2u) << talvotest::ToolOutput("midicsv '" + song + "'");
    EXPECT_EQ(tracks[0], std::make_pair(std::string("Keys"), heard));
    EXPECT_EQ(tracks[1].first, "Player");
    // On new tracks: undone, recorded again, each pass after the first has a track of its own
    // after Keys, with its one C4, and Player comes after them.
    ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("t") && talvotest::PickMenuItem(ui, "Record Options...") && ui.WaitWindow("Record Options"))
        << ui.Error();
    UiWindow spread;
    for (const UiWindow& w : ui.FindWindows("On &new tracks"))
        if (w.name == "On &new tracks") spread = w;
    ASSERT_TRUE(spread && ui.Click(spread.x + 6, spread.CentreY()) && ui.WaitIdle()) << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("Record Options")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("tb") && ui.WaitIdle()) << "loop off again; " << ui.Error();
    const size_t passes = RecordThreePasses();
    tracks = SavedTracks();
    ASSERT_EQ(tracks.size(), passes + 1) << talvotest::ToolOutput("midicsv '" + song + "'");
    for (size_t i = 0; i < passes; ++i) EXPECT_EQ(tracks[i], std::make_pair(std::string("Keys"), size_t(1))) << i;
    EXPECT_EQ(tracks.back().first, "Player");
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Takes in one track, the default: once the passes are filed, the Keys row of the clips pane is
// split into a lane for each pass without Show Layers or a lane button. Each full pass's clip
// spans its C4 (the first 5 pixels at 10 a quarter note) in its own lane, framed on the lane's
// first and last pixel rows; stacked in one row the clips have their frames only at the row's
// top and bottom, and their bodies where the lanes would meet. (The last pass was stopped
// within its C4: its clip may be too short to find.)
TEST_F(LoopTakesUi, LoopPassesShowInTheirOwnLanesOfTheRow) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    const UiWindow pane = ui.WaitWindow("Tracks"), clips = ui.WaitWindow("Clips");
    UiWindow keys;
    for (const UiWindow& w : ui.FindWindows("Keys"))
        if (w.name == "Keys") keys = w;
    ASSERT_TRUE(pane && clips && keys) << ui.WindowList();
    const int top = clips.y + (keys.y - pane.y), height = keys.height;
    const size_t passes = RecordThreePasses();
    ASSERT_GE(passes, 3u);
    ASSERT_EQ(SavedTracks().size(), 2u) << "the passes stay on Keys";
    // Inside every full pass's C4; the ground well right of the song's end.
    const int x = clips.x + 3, groundX = clips.x + 200;
    const int lanes = int(passes);
    const auto laneTop = [&](int lane) { return top + height * lane / lanes; };
    std::string seen;
    const auto picture = [&] {
        const talvotest::UiScreenshot shot = ui.Screenshot();
        const auto at = [&](int px, int y) { return shot.At(px, y) & 0xFFFFFF; };
        const uint32_t frame = at(x, top);
        std::string out;
        // For each full pass: '#' for its clip's body in its lane, '_' for its frame at the
        // lane's foot.
        for (int lane = 0; lane + 1 < lanes; ++lane) {
            const int body = laneTop(lane) + 2;
            out += at(x, body) != frame && at(x, body) != at(groundX, body) ? '#' : '.';
            out += at(x, laneTop(lane + 1) - 1) == frame ? '_' : '-';
        }
        return seen = out;
    };
    std::string want;
    for (int lane = 0; lane + 1 < lanes; ++lane) want += "#_";
    EXPECT_TRUE(ui.WaitFor("the passes in lanes", [&] { return picture() == want; }))
        << seen << " for " << want << "; row at " << top << ", " << height << " high";
    if (const char* dir = std::getenv("TALVO_UI_SHOTS")) ui.SaveScreenshot(std::string(dir) + "/loop-take-lanes.png");
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Keys comes in muted: its chunk in the file holds no event, and the reader mutes such a track.
// A loop recording into it leaves the track's mute as it was, the file's and then the user's
// after Tracks > Mute; the Record check goes with the recording (RecordThreePasses).
TEST_F(LoopTakesUi, ARecordingLeavesTheTracksMuteAsItWas) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    const bool kMuted[] = {true, false};
    for (const bool muted : kMuted) {
        if (KeysMuted() != muted) {
            ASSERT_TRUE(ui.OpenMenu("ku") && ui.WaitIdle()) << ui.Error();
        }
        ASSERT_EQ(KeysMuted(), muted);
        ASSERT_FALSE(Recording());
        EXPECT_GE(RecordThreePasses(), 3u);
        EXPECT_EQ(KeysMuted(), muted) << "muted before: " << muted;
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
