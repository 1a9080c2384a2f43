// The overview window as a user meets it: View > Overview opens the project's clips in miniature
// in a window of its own, one bar row per track; its menu marks the current zoom limit and row
// size, greys the track commands that have nothing to work on and sends the others to the track
// window, and a choice changes the rows at once; closed, its state is kept as the view type's default in the settings store, a 116-byte
// block (read with xxd) whose words hold the choices; saved with the project, it comes back with
// them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/StoredViewState.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"

namespace {

using talvotest::RunTool;
using talvotest::UiMenuItem;
using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

constexpr uint32_t kClipBody = 0xE8CCA8, kBackground = 0xBAAFA7;
constexpr const char* kViewType = "{C5669847-BF9E-49C0-BF4A-B739B63E1649}";

// Two tracks: the first with notes from 0 to tick 10560, the second with one note at 1920..2880.
const char* kSong =
    "0, 0, Header, 1, 3, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n"
    "2, 0, Note_on_c, 0, 64, 100\n2, 960, Note_off_c, 0, 64, 0\n"
    "2, 9600, Note_on_c, 0, 127, 100\n2, 10560, Note_off_c, 0, 127, 0\n"
    "2, 10560, End_track\n"
    "3, 0, Start_track\n3, 0, Title_t, \"Bass\"\n"
    "3, 1920, Note_on_c, 0, 40, 100\n3, 2880, Note_off_c, 0, 40, 0\n"
    "3, 2880, End_track\n"
    "0, 0, End_of_file\n";

uint32_t Rgb(uint32_t c) { return c & 0xFFFFFF; }

// The overview's own pane (named "Overview", its frame "<project> - Overview").
UiWindow OverviewPane(UiSession& ui) {
    UiWindow pane;
    EXPECT_TRUE(ui.WaitFor("the overview's pane", [&] {
        for (const UiWindow& w : ui.FindWindows("Overview"))
            if (w.name == "Overview") pane = w;
        return bool(pane);
    })) << ui.Error();
    return pane;
}

// The clip bar's extent on a pixel row of the pane: [first, last] x, or {-1, -1}.
std::pair<int, int> BarOnRow(const UiScreenshot& shot, const UiWindow& pane, int y) {
    int first = -1, last = -1;
    for (int x = 0; x < pane.width; ++x)
        if (Rgb(shot.At(pane.x + x, pane.y + y)) == kClipBody) {
            if (first < 0) first = x;
            last = x;
        }
    return {first, last};
}

const UiMenuItem* Item(const std::vector<UiMenuItem>& items, const std::string& text) {
    for (const UiMenuItem& i : items)
        if (i.text == text) return &i;
    return nullptr;
}

// Opens the pane's menu and picks an item; the menu's items as it showed them.
std::vector<UiMenuItem> Choose(UiSession& ui, const UiWindow& pane, const std::string& text) {
    EXPECT_TRUE(ui.Click(pane.x + pane.width - 30, pane.y + pane.height - 10, 3)) << ui.Error();
    std::vector<UiMenuItem> items = ui.WaitMenu("&Large Rows");
    const UiMenuItem* item = Item(items, text);
    EXPECT_NE(item, nullptr) << text;
    if (item && !text.empty()) EXPECT_TRUE(ui.Click((item->left + item->right) / 2, (item->top + item->bottom) / 2));
    else EXPECT_TRUE(ui.Key("Escape"));
    EXPECT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    return items;
}

class OverviewStore {
public:
    explicit OverviewStore(std::string home) : m_path(home + "/HKEY_CURRENT_USER.registry") {}
    std::string Hex() const { return talvotest::StoredViewStateHex(m_path, kViewType); }
    // A little-endian word of the stored block, as xxd reads it.
    long Word(size_t offset) const { return talvotest::StoredViewStateWord(m_path, kViewType, offset); }
    long Size() const { return talvotest::StoredViewStateSize(m_path, kViewType); }

private:
    std::string m_path;
};

TEST(OverviewUi, OpensFromTheViewMenuKeepsItsChoicesAndComesBackWithTheProject) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("xxd");
    talvotest::TempDir home;
    const std::string csv = home.file("song.csv"), song = home.file("song.mid"), project = home.file("song.tvp");
    std::ofstream(csv) << kSong;
    ASSERT_TRUE(RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
    const OverviewStore store(home.path());
    int ppq = 0;
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("vo")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow(" - Overview")) << ui.Error();
        const UiWindow pane = OverviewPane(ui);
        ASSERT_TRUE(pane && ui.WaitIdle()) << ui.Error();

        // Rows of 4 pixels: the first track's bar ends at tick 10560, which gives the scale; the
        // second's runs from its note at 1920 to 2880 at that scale. Points are taken away from the
        // rectangle's outline and handles, which lie over the rows.
        {
            const UiScreenshot shot = ui.Screenshot();
            const auto first = BarOnRow(shot, pane, 2);
            ASSERT_GT(first.second, 0) << "no bar for the first track";
            ppq = int(std::lround((first.second + 1) * 960.0 / 10560.0));
            ASSERT_GE(ppq, 5) << "the project is too small in the overview to measure";
            auto at = [&](double quarters, int y) { return Rgb(shot.At(pane.x + int(quarters * ppq), pane.y + y)); };
            EXPECT_EQ(at(5.5, 2), kClipBody) << "the first track's bar";
            EXPECT_EQ(at(2.5, 6), kClipBody) << "the second track's bar";
            EXPECT_EQ(at(1.5, 6), kBackground) << "starts at its note";
            EXPECT_EQ(at(3.5, 6), kBackground) << "and ends with it";
            EXPECT_EQ(at(5.5, 10), kBackground) << "no third row";
        }
        auto largeRows = [&](UiSession& s, const UiWindow& p) {
            const UiScreenshot shot = s.Screenshot();
            return Rgb(shot.At(p.x + int(5.5 * ppq), p.y + 5)) == kClipBody &&
                   Rgb(shot.At(p.x + int(2.5 * ppq), p.y + 10)) == kClipBody;
        };

        // The menu: no zoom limit and medium rows marked; no selected tracks, so the commands on
        // them are grey, while fitting the tracks is not.
        {
            const std::vector<UiMenuItem> items = Choose(ui, pane, "Zoom Limit 1&0");
            ASSERT_NE(Item(items, "&No Zoom Limit"), nullptr);
            EXPECT_TRUE(Item(items, "&No Zoom Limit")->checked);
            EXPECT_FALSE(Item(items, "Zoom Limit 1&0")->checked);
            EXPECT_TRUE(Item(items, "&Medium Rows")->checked);
            EXPECT_FALSE(Item(items, "&Large Rows")->checked);
            ASSERT_NE(Item(items, "Show &Only Selected Tracks"), nullptr);
            EXPECT_FALSE(Item(items, "Show &Only Selected Tracks")->enabled);
            EXPECT_TRUE(Item(items, "Fit &Tracks to Window")->enabled);
        }
        {
            const std::vector<UiMenuItem> items = Choose(ui, pane, "&Large Rows");
            EXPECT_TRUE(Item(items, "Zoom Limit 1&0")->checked) << "the chosen zoom limit is marked";
            EXPECT_FALSE(Item(items, "&No Zoom Limit")->checked);
        }
        // Rows of 7: the second track's bar now on pixel rows 7 to 13.
        ASSERT_TRUE(ui.WaitFor("rows of 7 pixels", [&] { return largeRows(ui, pane); })) << ui.Error();

        ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
        ASSERT_EQ(access(project.c_str(), R_OK), 0);
        // A track command goes to the track window: Hide Tracks hides the current track (the
        // first), and the overview, following the track window's rows, shows the second on top.
        Choose(ui, pane, "&Hide Tracks");
        ASSERT_TRUE(ui.WaitFor("the second track's row on top", [&] {
            const UiScreenshot shot = ui.Screenshot();
            return Rgb(shot.At(pane.x + int(2.5 * ppq), pane.y + 3)) == kClipBody &&
                   Rgb(shot.At(pane.x + int(5.5 * ppq), pane.y + 3)) == kBackground;
        })) << ui.Error();

        // Closed by its close box, its state becomes the default.
        const UiWindow frame = ui.WaitWindow(" - Overview");
        ASSERT_TRUE(frame) << ui.Error();
        ASSERT_TRUE(ui.Click(frame.x + frame.width - 14, frame.y + 9)) << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow(" - Overview")) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    // 116 bytes: the version 0 and size 108, the record's own 0 and 108, zoom limit 10 (index 2)
    // as 3 at byte 108, large rows (index 2) as 3 at byte 112.
    ASSERT_FALSE(store.Hex().empty()) << "no default state kept";
    EXPECT_EQ(store.Size(), 116);
    EXPECT_EQ(store.Word(0), 0);
    EXPECT_EQ(store.Word(4), 108);
    EXPECT_EQ(store.Word(8), 0);
    EXPECT_EQ(store.Word(12), 108);
    EXPECT_EQ(store.Word(16), 44) << "the placement's length";
    EXPECT_EQ(store.Word(108), 3);
    EXPECT_EQ(store.Word(112), 3);

    // The project saved with the overview open brings it back, with its large rows.
    UiSession again(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(again.Start()) << again.Error();
    ASSERT_TRUE(again.WaitWindow(" - Overview")) << again.Error();
    const UiWindow pane = OverviewPane(again);
    ASSERT_TRUE(pane && again.WaitIdle()) << again.Error();
    ASSERT_TRUE(again.WaitFor("rows of 7 pixels", [&] {
        const UiScreenshot shot = again.Screenshot();
        return Rgb(shot.At(pane.x + int(2.5 * ppq), pane.y + 10)) == kClipBody;
    })) << again.Error();
    EXPECT_EQ(again.Quit(), 0) << again.Error();
}

}  // namespace
