// The track window's layout kept with a project, as a user makes it: zoomed in time, the strip
// column widened by dragging its bar and the video row shown, the window saved as a
// project whose record python3's struct module reads (248 at 0, the vertical zoom at 56, the time
// zoom as a float at 204); opened again, the window is laid out as it was and saves the same record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/StoredViewState.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrackWindowDump.h"
#include "tests/support/UiSession.h"
#include "tests/ui_track/HeaderTools.h"
#include "tests/ui_track/OneTrackSong.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

constexpr int kBar = 17;

// The record's fields as python3 unpacks them from the first track window block of the file:
// "<size> <column> <whole zoom> <vertical zoom> <video height> <video shown> <float zoom>", then
// the record's 248 bytes in hex.
struct Record {
    int size = 0, column = 0, zoomWhole = 0, vertical = 0, videoHeight = 0, videoShown = 0;
    double zoom = 0;
    std::string hex;
};

Record ReadRecord(const std::string& path) {
    const std::string script =
        "import struct,sys,uuid\n"
        "b=open(sys.argv[1],'rb').read()\n"
        "at=b.find(uuid.UUID('BDDF8622-A741-4FD1-979F-AEFA6C76C1FD').bytes_le)\n"
        "r=b[at+20:at+20+248]\n"
        "v=struct.unpack('<i',r[0:4])+struct.unpack('<i',r[48:52])+struct.unpack('<i',r[52:56])+"
        "struct.unpack('<i',r[56:60])+struct.unpack('<i',r[160:164])+struct.unpack('<i',r[164:168])\n"
        "print(*v,repr(struct.unpack('<f',r[204:208])[0]),r.hex())\n";
    std::istringstream out(talvotest::ToolOutput("python3 -c \"" + script + "\" '" + path + "'"));
    Record r;
    out >> r.size >> r.column >> r.zoomWhole >> r.vertical >> r.videoHeight >> r.videoShown >> r.zoom >> r.hex;
    return r;
}

// Where the panes and strips lie, relative to the track pane's window.
std::string Layout(UiSession& ui) {
    const UiWindow tracks = ui.WaitWindow("Tracks"), clips = ui.WaitWindow("Clips"), header = ui.WaitWindow("Track Header");
    std::ostringstream out;
    out << "tracks " << tracks.width << "x" << tracks.height << " clips " << clips.x - tracks.x << ","
        << clips.y - tracks.y << " " << clips.width << "x" << clips.height << " header " << header.y - tracks.y << "\n"
        << talvotest::DumpStrips(talvotest::ShownStrips(ui, {"Alpha"}), tracks);
    return out.str();
}

TEST(TrackViewStateUi, TheWindowsZoomColumnAndVideoRowComeBackWithTheProject) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("crudini");
    TALVO_REQUIRE_COMMAND("python3");
    talvotest::TempDir home;
    std::ofstream(home.file("song.csv")) << talvotest::OneTrackSong();
    const std::string song = home.file("song.mid"), first = home.file("first.tvp"), again = home.file("again.tvp");
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + home.file("song.csv") + "' '" + song + "'").Ok());
    // The video row's switch at the bar's left.
    ASSERT_NO_FATAL_FAILURE(talvotest::PutHeaderToolFirst(home, "video"));
    std::string laidOut;
    Record saved;
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        UiWindow tracks = ui.WaitWindow("Tracks"), clips = ui.WaitWindow("Clips");
        UiWindow header = ui.WaitWindow("Track Header");
        ASSERT_TRUE(tracks && clips && header && ui.WaitIdle()) << ui.Error();
        // The track window fills the main window first, so that the column can grow wide.
        ASSERT_TRUE(ui.OpenMenu("wt")) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        tracks = ui.WaitWindow("Tracks");
        clips = ui.WaitWindow("Clips");
        header = ui.WaitWindow("Track Header");
        ASSERT_NE(header.width, 300) << "the column starts at another width";

        // The time zoom-in button: right of the clip pane's bar, after the zoom-out button and
        // the 8-pixel fader; one press from 10 gives 12.5.
        UiWindow bar;
        for (const UiWindow& w : ui.FindWindows(""))
            if (w.height == kBar && w.width > 60 && w.y > clips.y + clips.height && std::abs(w.x - clips.x) <= 2) bar = w;
        ASSERT_TRUE(bar) << "no horizontal bar under the clip pane";
        ASSERT_TRUE(ui.Click(bar.x + bar.width + kBar + 8 + kBar / 2, bar.y + kBar / 2)) << ui.Error();
        // The column bar dragged from beside the track row: the strip column 300 wide.
        for (int tries = 0; tries < 3 && ui.WaitWindow("Track Header").width != 300; ++tries) {
            const int y = tracks.y + 5 + 20 * tries;
            ASSERT_TRUE(ui.Drag(header.x + header.width + 11, y, header.x + 300, y)) << ui.Error();
            ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        }
        ASSERT_EQ(ui.WaitWindow("Track Header").width, 300) << "from " << header.width;
        // The video row's switch, first on the header bar: the rows below move down.
        const UiWindow moved = ui.WaitWindow("Track Header");
        ASSERT_TRUE(ui.Click(moved.x + 2 + 8, moved.y + moved.height / 2 - 10 + 8)) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the video row shown", [&] { return ui.WaitWindow("Tracks").y > tracks.y; }))
            << ui.WindowList();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        laidOut = Layout(ui);
        ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", first)) << ui.Error();
        saved = ReadRecord(first);
        EXPECT_EQ(saved.size, 248);
        EXPECT_EQ(saved.column, 300);
        EXPECT_EQ(saved.vertical, 17) << "the strip-height fader's value";
        EXPECT_EQ(saved.zoom, 12.5);
        EXPECT_EQ(saved.zoomWhole, 12);
        EXPECT_EQ(saved.videoShown, 1);
        EXPECT_GE(saved.videoHeight, 50);
        EXPECT_EQ(saved.hex.size(), 2u * 248);
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    // Opened again: laid out as it was, and saved again the same record.
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {first});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("first.tvp - Track") && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(Layout(ui), laidOut);
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", again)) << ui.Error();
    EXPECT_EQ(ReadRecord(again).hex, saved.hex);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// A close of the track window that the save question cancels leaves the window keeping its layout
// as the user's default as before: kept at the close with the navigator shown (word 144 of the
// stored record 1), the navigator hidden afterwards and the program ended without saving, the
// default kept holds it hidden (0).
TEST(TrackViewStateUi, AfterACancelledCloseTheWindowStillKeepsItsLayoutAsTheUsers) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("xxd");
    talvotest::TempDir home;
    std::ofstream(home.file("song.csv")) << talvotest::OneTrackSong();
    const std::string song = home.file("song.mid"), store = home.file("HKEY_CURRENT_USER.registry");
    const char* kTrackViewType = "{BDDF8622-A741-4FD1-979F-AEFA6C76C1FD}";
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + home.file("song.csv") + "' '" + song + "'").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Navigator") && ui.WaitIdle()) << ui.Error();
    // A new tempo (Edit > Insert Tempo Change) changes the song, so that closing asks.
    ASSERT_TRUE(ui.OpenMenu("ea") && ui.WaitWindow("&Change the tempo") && ui.Key("alt+t") &&
                ui.Key("Home shift+End") && ui.Type("96") && ui.Key("Return") && ui.WaitNoWindow("&Change the tempo"))
        << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("song.mid* - Track")) << ui.WindowList();
    // Close from the track window's own menu (Alt+Hyphen), cancelled at the question.
    ASSERT_TRUE(ui.Key("alt+minus")) << ui.Error();
    bool closed = false;
    for (const auto& item : ui.WaitMenu("&Close"))
        if (item.text == "&Close") closed = ui.Click((item.left + item.right) / 2, (item.top + item.bottom) / 2);
    ASSERT_TRUE(closed) << ui.Error();
    const UiWindow cancel = ui.WaitWindow("Cancel");
    ASSERT_TRUE(cancel) << ui.WindowList();
    ASSERT_TRUE(ui.Click(cancel.CentreX(), cancel.CentreY()) && ui.WaitNoWindow("Cancel") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("song.mid* - Track")) << "the close was cancelled";
    EXPECT_EQ(talvotest::StoredViewStateWord(store, kTrackViewType, 144), 1) << "kept at the close";
    // View > Track Window > Navigator.
    ASSERT_TRUE(ui.OpenMenu("vnv")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Navigator") && ui.WaitIdle()) << ui.WindowList();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
    EXPECT_EQ(talvotest::StoredViewStateWord(store, kTrackViewType, 144), 0) << "the navigator hidden at the end";
}

// The track window's layout the user left is what the next project opens with: the navigator
// hidden in one run, kept as the default when the window closes (word 144 of the stored record
// 0), and a song opened in the next run shows no navigator.
TEST(TrackViewStateUi, AProjectOpensWithTheLayoutTheUserLeftLast) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("xxd");
    talvotest::TempDir home;
    std::ofstream(home.file("song.csv")) << talvotest::OneTrackSong();
    const std::string song = home.file("song.mid"), other = home.file("other.mid"),
                      store = home.file("HKEY_CURRENT_USER.registry");
    const char* kTrackViewType = "{BDDF8622-A741-4FD1-979F-AEFA6C76C1FD}";
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + home.file("song.csv") + "' '" + song + "'").Ok());
    ASSERT_TRUE(talvotest::RunTool("cp '" + song + "' '" + other + "'").Ok());
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Navigator") && ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("vnv")) << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow("Navigator") && ui.WaitIdle()) << ui.WindowList();
        ASSERT_EQ(ui.Quit(), 0) << ui.Error();
    }
    ASSERT_EQ(talvotest::StoredViewStateWord(store, kTrackViewType, 144), 0) << "kept hidden at the close";
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {other});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("other.mid - Track") && ui.WaitWindow("Clips") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(ui.FindWindows("Navigator").empty()) << ui.WindowList();
    // Shown again, the project saved and opened again: the project's own layout, navigator and
    // all, wins over the default.
    ASSERT_TRUE(ui.OpenMenu("vnv") && ui.WaitWindow("Navigator") && ui.WaitIdle()) << ui.Error();
    const std::string project = home.file("shown.tvp");
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("shown.tvp - Track") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("vnv") && ui.WaitNoWindow("Navigator") && ui.WaitIdle()) << ui.Error();
    ASSERT_EQ(ui.Quit(), 0) << ui.Error();
    UiSession again(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(again.Start()) << again.Error();
    ASSERT_TRUE(again.WaitWindow("shown.tvp - Track") && again.WaitIdle()) << again.Error();
    EXPECT_TRUE(again.WaitWindow("Navigator")) << again.WindowList();
    EXPECT_EQ(again.Quit(), 0) << again.Error();
}

}  // namespace
