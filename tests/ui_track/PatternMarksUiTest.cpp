// A pattern clip (a MIDI loop file: its loop record gives four beats) marks where each repetition
// of its pattern starts: a notch at the clip's top and bottom edge, at the x the ruler gives the
// time. The clip drawn longer by its right edge repeats the pattern: a mark at each new start.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/UiSession.h"
#include "tests/ui_edit/EditSong.h"

namespace {

using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

// One track, four beats of loop (the loop record: 0 1 33 16 3, beats 0 4, no pitch following,
// root 60) holding a C4 on the first beat.
const char* kLoopSong =
    "0, 0, Header, 0, 1, 960\n"
    "1, 0, Start_track\n1, 0, Title_t, \"Alpha\"\n1, 0, Tempo, 500000\n"
    "1, 0, Sequencer_specific, 9, 0, 1, 33, 16, 3, 0, 4, 0, 60\n"
    "1, 0, Note_on_c, 0, 60, 100\n1, 480, Note_off_c, 0, 60, 0\n"
    "1, 3840, End_track\n"
    "0, 0, End_of_file\n";

// 10 pixels a quarter note.
int TickX(int ticks) { return (10 * ticks + 480) / 960; }

class PatternMarksUi : public talvotest::EditSongTest {
protected:
    bool Layout() {
        const UiWindow pane = Ui().WaitWindow("Tracks"), clipsPane = Ui().WaitWindow("Clips");
        UiWindow strip;
        for (const UiWindow& w : Ui().FindWindows("Alpha"))
            if (w.name == "Alpha") strip = w;
        if (!pane || !clipsPane || !strip) return false;
        clips = clipsPane;
        top = clips.y + (strip.y - pane.y);
        height = strip.height;
        return true;
    }
    // Ticks whose column holds the bottom notch: the clip's contents colour two rows above the
    // row's last but one, within two pixels of the mark's x.
    std::vector<int> Marked(const std::vector<int>& ticks) {
        const UiScreenshot shot = Ui().Screenshot();
        std::vector<int> out;
        const int y = top + height - 2 - 2;
        for (int t : ticks) {
            const int x = clips.x + TickX(t);
            bool found = false;
            for (int dx = -1; dx <= 1; ++dx) found |= (shot.At(x + dx, y) & 0xFFFFFF) == kContents;
            if (found) out.push_back(t);
        }
        return out;
    }
    static constexpr uint32_t kContents = 16 | (32 << 8) | (96u << 16);
    UiWindow clips;
    int top = 0, height = 0;
};

TEST_F(PatternMarksUi, APatternClipMarksEachRepetitionsStart) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kLoopSong, "loop.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(Layout() && ui.WaitIdle()) << ui.Error() << ui.WindowList();
    const std::vector<int> probes{0, 1920, 3840, 5760, 7680, 9600};
    EXPECT_TRUE(ui.WaitFor("marks at the start and the end", [&] { return Marked(probes) == std::vector<int>{0, 3840}; }))
        << ::testing::PrintToString(Marked(probes));
    // The right edge drawn out to two and a half patterns.
    const int middle = top + height / 2;
    ASSERT_TRUE(ui.Drag(clips.x + TickX(3840) - 2, middle, clips.x + TickX(9600), middle) && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("a mark at each repetition", [&] { return Marked(probes) == std::vector<int>{0, 3840, 7680}; }))
        << ::testing::PrintToString(Marked(probes));
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace
