// The track window's options as a user sets them: Options > Track View opens the dialog, vertical
// rules on and the right click's now time off, OK; the registry store holds 1 and 0 under
// "Track View", the clips pane and the bus row's time area draw a rule at each measure's x, and the
// next run reads both back.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_track/OneTrackSong.h"

namespace {

using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The DWORD value of the name in the store's key whose last part is "Track View"; -1 when the
// key or the value is not there.
long long TrackViewDword(const std::string& store, const std::string& name) {
    std::istringstream in(store);
    std::string line;
    bool inKey = false;
    while (std::getline(in, line)) {
        if (line.rfind("key", 0) == 0) {
            inKey = line.size() >= 12 && line.compare(line.size() - 12, 12, "\"Track View\"") == 0;
            continue;
        }
        const std::string mark = "\"" + name + "\" dword 0x";
        const size_t at = line.find(mark);
        if (inKey && at != std::string::npos) return std::stoll(line.substr(at + mark.size(), 8), nullptr, 16);
    }
    return -1;
}

// The clips pane at zoom 10 (pixels per quarter note) in 4/4: measure k starts 40 (k - 1) pixels
// in. A rule shows as a column darker than the pane a few pixels beside it, below the track's row.
bool RuleAt(const UiScreenshot& shot, const UiWindow& clips, int x) {
    const int y = clips.y + clips.height - 6;
    const uint32_t at = shot.At(clips.x + x, y) & 0xFFFFFF, beside = shot.At(clips.x + x + 3, y) & 0xFFFFFF;
    return at != beside;
}

// The rules of the clips pane, or of another pane on the same time axis (the bus row's "Bus Data").
int RulesShown(UiSession& ui, const std::string& pane = "Clips") {
    const UiWindow clips = ui.WaitWindow(pane);
    const UiScreenshot shot = ui.Screenshot();
    int n = 0;
    for (int k = 2; 40 * (k - 1) + 4 < clips.width && k < 12; ++k) n += RuleAt(shot, clips, 40 * (k - 1)) ? 1 : 0;
    return n;
}

TEST(TrackViewOptionsUi, VerticalRulesOnAndTheRightClickOffAreStoredDrawnAndReadBack) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    std::ofstream(home.file("song.csv")) << talvotest::OneTrackSong();
    const std::string song = home.file("song.mid"), store = home.path() + "/HKEY_CURRENT_USER.registry";
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + home.file("song.csv") + "' '" + song + "'").Ok());
    int measures = 0;
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        const UiWindow clips = ui.WaitWindow("Clips");
        ASSERT_TRUE(clips && ui.WaitIdle()) << ui.Error();
        for (int k = 2; 40 * (k - 1) + 4 < clips.width && k < 12; ++k) ++measures;
        ASSERT_GT(measures, 3);
        EXPECT_EQ(RulesShown(ui), 0) << "no rules before they are asked for";
        EXPECT_EQ(RulesShown(ui, "Bus Data"), 0);

        // Cancel changes nothing.
        ASSERT_TRUE(ui.OpenMenu("ot")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Track View Options")) << ui.Error();
        const UiWindow rules = ui.WaitWindow("&Vertical rules"), right = ui.WaitWindow("&Right click sets the now time");
        ASSERT_TRUE(rules && right) << ui.WindowList();
        ASSERT_TRUE(ui.Click(rules.x + 5, rules.CentreY())) << ui.Error();
        ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Track View Options")) << ui.Error();
        EXPECT_EQ(TrackViewDword(ReadFile(store), "VerticalRules"), -1);
        EXPECT_EQ(RulesShown(ui), 0);

        // Vertical rules on, the right click's now time off, OK.
        ASSERT_TRUE(ui.OpenMenu("ot")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Track View Options")) << ui.Error();
        ASSERT_TRUE(ui.Click(rules.x + 5, rules.CentreY())) << ui.Error();
        ASSERT_TRUE(ui.Click(right.x + 5, right.CentreY())) << ui.Error();
        const UiWindow ok = ui.WaitWindow("OK");
        ASSERT_TRUE(ok && ui.Click(ok.CentreX(), ok.CentreY()) && ui.WaitNoWindow("Track View Options")) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        const std::string after = ReadFile(store);
        EXPECT_EQ(TrackViewDword(after, "VerticalRules"), 1) << after;
        EXPECT_EQ(TrackViewDword(after, "SetNowOnRightClick"), 0) << after;
        EXPECT_EQ(TrackViewDword(after, "SetNowOnLeftClick"), 1) << "OK stores every option";
        EXPECT_EQ(TrackViewDword(after, "DrawClipNames"), 1);
        EXPECT_TRUE(ui.WaitFor("a rule at every measure", [&] { return RulesShown(ui) == measures; }))
            << RulesShown(ui) << " of " << measures;
        EXPECT_TRUE(ui.WaitFor("a rule at every measure of the bus row", [&] {
            return RulesShown(ui, "Bus Data") == measures;
        })) << RulesShown(ui, "Bus Data") << " of " << measures;
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    // The next run reads them back: the rules are drawn from the start.
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Clips") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("a rule at every measure", [&] { return RulesShown(ui) == measures; }))
        << RulesShown(ui) << " of " << measures;
    const std::string store2 = ReadFile(store);
    EXPECT_EQ(TrackViewDword(store2, "VerticalRules"), 1);
    EXPECT_EQ(TrackViewDword(store2, "SetNowOnRightClick"), 0);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
