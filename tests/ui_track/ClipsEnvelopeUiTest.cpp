// A track's volume envelope in the clip pane as a user makes and edits it: created from the clip
// menu's Envelopes submenu, a node inserted by a double click on its line and dragged 5 pixels
// down. The line is found on the screen; the saved project holds the dragged node's value where
// the pixels put it; each edit is one undo step, and undo and redo give the saves byte for byte.
// Escape during a drag puts the node back; hiding the envelope is no edit; the node menu deletes
// nodes, the last with its envelope; the segment menu sets a line's kind and clears the envelope.
// An audio clip's own volume and pan are offered beside the track's, created and hidden there;
// a clip's own envelope is edited with the mouse inside the clip and heard in the export. The
// envelope items show their prompts in the status bar.
// A volume envelope of an
// audio track falling to the bottom over 2 seconds is heard so when the track plays (sox), and
// File > Export Audio writes it as it was played.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/MidiCsvNotes.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/UiSession.h"
#include "tests/support/UiExport.h"
#include "tests/support/UiReadBacks.h"
#include "tests/ui_edit/EditSong.h"
#include "tests/ui_track/ClipsUiSaves.h"
#include "tests/ui_track/StripSendsUi.h"
#include "app/ScreenColorDefaults.h"

namespace {

using talvotest::UiMenuItem;
using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

// One MIDI track, its volume at 100, one clip from tick 0 to 3840.
const char* kEnvelopeSong =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n1, 0, Time_signature, 4, 2, 24, 8\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Alpha\"\n"
    "2, 0, Control_c, 0, 7, 100\n"
    "2, 0, Note_on_c, 0, 60, 100\n2, 960, Note_off_c, 0, 60, 0\n"
    "2, 2880, Note_on_c, 0, 62, 100\n2, 3840, Note_off_c, 0, 62, 0\n"
    "2, 3840, End_track\n"
    "0, 0, End_of_file\n";

// A segment's start and end value side by side, each within tolerance of the one asked for;
// *found gets the values as saved.
bool HasValuePair(const std::string& bytes, double a, double b, double tolerance,
                  std::pair<double, double>* found = nullptr) {
    for (size_t i = 0; i + 16 <= bytes.size(); ++i) {
        double x = 0, y = 0;
        std::memcpy(&x, bytes.data() + i, 8);
        std::memcpy(&y, bytes.data() + i + 8, 8);
        if (std::isfinite(x) && std::isfinite(y) && std::fabs(x - a) <= tolerance && std::fabs(y - b) <= tolerance) {
            if (found) *found = {x, y};
            return true;
        }
    }
    return false;
}

// 10 pixels a quarter note.
int EnvelopeTickX(int ticks) { return (10 * ticks + 480) / 960; }

class ClipsEnvelopeUi : public talvotest::EditSongTest {
protected:
    bool Layout() {
        UiSession& ui = Ui();
        const UiWindow pane = ui.WaitWindow("Tracks");
        clips = ui.WaitWindow("Clips");
        const UiWindow strip = ui.WaitWindow("Alpha");
        if (!pane || !clips || !strip) return false;
        rowTop = clips.y + (strip.y - pane.y);
        rowHeight = strip.height;
        return ui.WaitIdle();
    }
    int X(int ticks) const { return clips.x + EnvelopeTickX(ticks); }
    std::string Save() {
        EXPECT_TRUE(Ui().Save()) << Ui().Error();
        return talvotest::ClipsProjectBytes(project);
    }
    // The menu item with this text of the pop-up that holds it, clicked.
    bool PickItem(const std::string& text) {
        UiSession& ui = Ui();
        for (const UiMenuItem& i : ui.WaitMenu(text))
            if (i.text == text) return ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2);
        return false;
    }
    // The texts of a menu's items, in order of their texts.
    static std::vector<std::string> MenuTexts(const std::vector<UiMenuItem>& items) {
        std::vector<std::string> out;
        for (const UiMenuItem& i : items) out.push_back(i.text);
        std::sort(out.begin(), out.end());
        return out;
    }
    // The clip menu over the row near its bottom, away from an envelope's line (which has a menu
    // of its own), then Envelopes and its submenu's item.
    bool EnvelopeMenu(const std::string& submenu, const std::string& item, int y = -1) {
        UiSession& ui = Ui();
        return ui.Click(X(1920), y < 0 ? rowTop + rowHeight - 4 : y, 3) && PickItem("&Envelopes") &&
               PickItem(submenu) && PickItem(item) && ui.WaitMenuClosed();
    }
    // The swatch's pixels of the named item of the open submenu: one colour over its area, or
    // CLR_INVALID when they differ or the item is not there.
    uint32_t Swatch(const std::string& text, bool* checked) {
        UiSession& ui = Ui();
        const UiScreenshot shot = ui.Screenshot();
        for (const UiMenuItem& i : ui.WaitMenu(text)) {
            if (i.text != text) continue;
            if (checked) *checked = i.checked;
            EXPECT_EQ(i.bottom - i.top, 16) << text;
            const uint32_t first = shot.At(i.right - 15, i.top + 1);
            for (int y = i.top + 1; y < i.bottom - 1; ++y)
                for (int x = i.right - 15; x < i.right - 1; ++x)
                    if (shot.At(x, y) != first) return 0xFFFFFFFFu;
            // Right of it and above it the menu's own background.
            EXPECT_NE(shot.At(i.right - 1, i.top + 8), first) << text;
            EXPECT_NE(shot.At(i.right - 8, i.top), first) << text;
            return first;
        }
        return 0xFFFFFFFFu;
    }
    // Envelopes > Create > Volume; the pixel row of the envelope's level line at x, -1 when it is
    // not one row of pixels there.
    int CreateVolumeLine(int x) {
        const UiScreenshot bare = Ui().Screenshot();
        if (!EnvelopeMenu("&Create", "Volume")) return -1;
        const std::vector<int> line = Changed(bare, Ui().Screenshot(), x);
        return line.size() == 1 ? line[0] : -1;
    }
    // The rows of the column at x inside the track's row whose pixels differ between two shots.
    std::vector<int> Changed(const UiScreenshot& a, const UiScreenshot& b, int x) const {
        std::vector<int> ys;
        for (int y = rowTop + 2; y < rowTop + rowHeight - 2; ++y)
            if (a.At(x, y) != b.At(x, y)) ys.push_back(y);
        return ys;
    }
    // The envelope's value at a pixel row, as the row's envelope band maps it (two pixels inside
    // the row at either edge, 1 at the top and 0 at the bottom).
    double ValueAtY(int y) const {
        const int bottom = rowTop + rowHeight - 2, top = rowTop + 2;
        return double(bottom - 1 - y) / double(bottom - top - 1);
    }

    // sox's 3-second tone imported into a song of one MIDI track at the now time (moved to
    // atTicks first by a click on the MIDI track's row), its strip maximized for a tall row, saved
    // as a project; the program's wave output goes to waveOut when one is named.
    void OpenToneRow(const std::string& waveOut, int atTicks = 0) {
        TALVO_REQUIRE_UI_SESSION();
        TALVO_REQUIRE_COMMAND("sox");
        TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed");
        tone = home.file("tone.wav");
        const std::string song = home.file("start.mid");
        ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -b 16 -c 2 '" + tone + "' synth 3 sine 440 gain -6"));
        std::ofstream(home.file("start.csv")) << "0, 0, Header, 1, 2, 960\n1, 0, Start_track\n1, 0, Tempo, 500000\n"
                                                 "1, 0, Time_signature, 4, 2, 24, 8\n1, 0, End_track\n"
                                                 "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n2, 0, End_track\n"
                                                 "0, 0, End_of_file\n";
        ASSERT_TRUE(talvotest::RunTool("csvmidi '" + home.file("start.csv") + "' '" + song + "'").Ok());
        session = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{song});
        if (!waveOut.empty()) session->SetEnvironment("TALVO_WAVE_OUT", waveOut);
        UiSession& ui = Ui();
        ASSERT_TRUE(ui.Start() && ui.WaitWindow("Keys")) << ui.Error();
        if (atTicks > 0) {
            const UiWindow pane = ui.WaitWindow("Tracks"), strip = ui.WaitWindow("Keys");
            clips = ui.WaitWindow("Clips");
            ASSERT_TRUE(pane && strip && clips && ui.WaitIdle()) << ui.WindowList();
            ASSERT_TRUE(ui.Click(X(atTicks), clips.y + (strip.y - pane.y) + strip.height / 2) && ui.WaitIdle())
                << ui.Error();
        }
        // File > Import Audio of the tone where it is.
        ASSERT_TRUE(ui.OpenMenu("fi") && ui.WaitWindow("Import Audio") && ui.Key("alt+y") && ui.WaitIdle() &&
                    ui.Key("alt+n") && ui.Key("Home shift+End") && ui.Type(tone) && ui.Key("Return") &&
                    ui.WaitNoWindow("Import Audio"))
            << ui.Error();
        ASSERT_NO_FATAL_FAILURE(MaximizeRow("tone"));
        project = home.file("heard.tvp");
        ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    }

    // The strip of the tone's track (OpenToneRow).
    UiWindow ToneStrip() {
        UiWindow strip;
        for (const UiWindow& w : Ui().FindWindows("tone"))
            if (w.name == "tone") strip = w;
        return strip;
    }

    // The song open, with the track's strip maximized for a tall row when asked, saved as
    // <name>.tvp.
    void OpenRow(const std::string& name, bool tall) {
        ASSERT_NO_FATAL_FAILURE(OpenSongRow(name, tall));
        if (!Ready()) return;
        UiSession& ui = Ui();
        project = home.file(name + ".tvp");
        ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    }
    void OpenTallRow(const std::string& name) { OpenRow(name, true); }
    // The song open as <name>.mid, its row laid out and maximized when asked; the song itself is
    // what the program saves (python3-mido is required when asked for).
    void OpenSongRow(const std::string& name, bool tall, bool mido = false) {
        ASSERT_NO_FATAL_FAILURE(OpenSong(kEnvelopeSong, name + ".mid", mido));
        if (!Ready()) return;
        UiSession& ui = Ui();
        ASSERT_TRUE(Layout()) << ui.Error();
        if (tall) {
            ASSERT_NO_FATAL_FAILURE(MaximizeRow("Alpha"));
            ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        }
    }
    // The clip's own Velocity Offset envelope created from its menu; the pixel row of its line
    // between the notes (what hiding it takes away), -1 when it is not drawn.
    int CreateVelocityOffsetLine() {
        const std::string shown = "Show or Hide C&lip Envelope";
        if (!EnvelopeMenu("Create Clip &Envelope", "Velocity Offset")) return -1;
        EXPECT_EQ(talvotest::ClipsUndoText(Ui()), "&Undo Create Envelope");
        const UiScreenshot withLine = Ui().Screenshot();
        if (!EnvelopeMenu(shown, "Velocity Offset")) return -1;
        const std::vector<int> line = Changed(Ui().Screenshot(), withLine, X(1440));
        if (line.empty() || !EnvelopeMenu(shown, "Velocity Offset")) return -1;
        return line[line.size() / 2];
    }
    // The node dialog's value, typed at the node under (x, y).
    bool TypeNodeValue(int x, int y, const std::string& value) {
        UiSession& ui = Ui();
        return ui.Click(x, y, 3) && PickItem("Node &Properties...") && ui.WaitMenuClosed() &&
               ui.WaitWindow("Node Properties") && ui.Key("alt+v") && ui.Key("Home shift+End") && ui.Type(value) &&
               ui.Key("Return") && ui.WaitNoWindow("Node Properties") && ui.WaitIdle();
    }

    // The track's strip maximized for a tall row; the row's place and height taken from it.
    void MaximizeRow(const std::string& name) {
        UiSession& ui = Ui();
        const UiWindow pane = ui.WaitWindow("Tracks");
        clips = ui.WaitWindow("Clips");
        UiWindow strip;
        ASSERT_TRUE(ui.WaitFor("the track's strip", [&] {
            for (const UiWindow& w : ui.FindWindows(name))
                if (w.name == name) strip = w;
            return bool(strip);
        })) << ui.WindowList();
        const int small = strip.height;
        ASSERT_TRUE(ui.Click(strip.x + strip.width - 2 - 8, strip.y + 3 + 6)) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the strip maximized", [&] {
            for (const UiWindow& w : ui.FindWindows(name))
                if (w.name == name && w.height > small) strip = w;
            return strip.height > small;
        })) << ui.Error();
        ASSERT_TRUE(pane && clips) << ui.WindowList();
        rowTop = clips.y + (strip.y - pane.y);
        rowHeight = strip.height;
    }

    UiWindow clips;
    int rowTop = 0, rowHeight = 0;
    std::string project, tone;
};

TEST_F(ClipsEnvelopeUi, VolumeEnvelopeCreatedNodeInsertedAndDraggedEachOneUndoStep) {
    talvotest::KeepNowTimeOnRightClick(home.path());
    ASSERT_NO_FATAL_FAILURE(OpenRow("envelope", false));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const std::string noUndo = talvotest::ClipsUndoText(ui);
    const std::string plain = Save();
    ASSERT_FALSE(plain.empty());
    const UiScreenshot bare = ui.Screenshot();

    // Envelopes > Create > Volume: one binding of controller 7 more, drawn as a level line that
    // runs on past the clip's end.
    ASSERT_TRUE(EnvelopeMenu("&Create", "Volume")) << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Create Envelope");
    const std::string created = Save();
    EXPECT_EQ(talvotest::VolumeBindings(created), talvotest::VolumeBindings(plain) + 1);
    const UiScreenshot withLine = ui.Screenshot();
    const int lineX = X(5760);
    const std::vector<int> line = Changed(bare, withLine, lineX);
    ASSERT_EQ(line.size(), 1u) << "the envelope is one pixel row past the clip";
    const int lineY = line[0];
    // The line lies at the track's volume (100 of 127) within a pixel.
    EXPECT_NEAR(ValueAtY(lineY), 100.0 / 127.0, 1.5 / (rowHeight - 5));

    // A double click on the line past the clip inserts a node there; the line stays where it was.
    const int nodeX = X(4800);
    ASSERT_TRUE(ui.DoubleClick(nodeX, lineY)) << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Insert Envelope Node");
    const std::string inserted = Save();
    EXPECT_FALSE(inserted == created) << "the double click inserted no node";
    const UiScreenshot withNode = ui.Screenshot();
    EXPECT_EQ(Changed(bare, withNode, lineX), line);
    // The new node is marked: a column at it holds a 3-pixel square about the line.
    bool marked = false;
    for (int x = nodeX - 2; x <= nodeX + 2; ++x)
        marked = marked || Changed(bare, withNode, x) == std::vector<int>{lineY - 1, lineY, lineY + 1};
    EXPECT_TRUE(marked) << "no node square at the double click";

    // Escape in the middle of a drag puts the node back and leaves no step.
    ASSERT_TRUE(ui.MouseDown(nodeX, lineY)) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(nodeX, lineY + 4)) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(nodeX, lineY + 6)) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Insert Envelope Node");
    EXPECT_TRUE(Save() == inserted) << "the cancelled drag changed the project";
    // So does a release while the mouse's forward side button (X2) is held: the node goes back,
    // no step is left, and the clips stay.
    ASSERT_TRUE(ui.MouseDown(nodeX, lineY) && ui.MouseMove(nodeX, lineY + 4) && ui.MouseMove(nodeX, lineY + 6))
        << ui.Error();
    ASSERT_TRUE(ui.MouseDown(nodeX, lineY + 6, 9) && ui.MouseUp() && ui.MouseUp(9)) << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Insert Envelope Node");
    EXPECT_TRUE(Save() == inserted) << "the drag released with the side button held changed the project";

    // The node dragged 5 pixels down: the held value after it follows, the line from the start
    // falls to it, and the save holds that segment's values.
    ASSERT_TRUE(ui.Drag(nodeX, lineY, nodeX, lineY + 5)) << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Move Envelope Nodes");
    const std::string moved = Save();
    const UiScreenshot after = ui.Screenshot();
    EXPECT_EQ(Changed(bare, after, lineX), std::vector<int>{lineY + 5});
    const std::vector<int> midway = Changed(bare, after, X(2400));
    EXPECT_FALSE(midway.empty());
    for (int y : midway) EXPECT_TRUE(y > lineY && y < lineY + 5) << "the falling line at " << y;
    const double pixel = 1.0 / (rowHeight - 5);
    EXPECT_TRUE(HasValuePair(moved, ValueAtY(lineY), ValueAtY(lineY + 5), 0.6 * pixel))
        << "no segment falls from " << ValueAtY(lineY) << " to " << ValueAtY(lineY + 5);
    EXPECT_FALSE(HasValuePair(inserted, ValueAtY(lineY), ValueAtY(lineY + 5), 0.6 * pixel));

    // Hidden and shown again from Envelopes > Show or Hide: the line goes and comes, no step.
    ASSERT_TRUE(EnvelopeMenu("&Show or Hide", "Volume")) << ui.Error();
    EXPECT_TRUE(Changed(bare, ui.Screenshot(), lineX).empty()) << "the hidden envelope is drawn";
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Move Envelope Nodes");
    ASSERT_TRUE(EnvelopeMenu("&Show or Hide", "Volume")) << ui.Error();
    EXPECT_EQ(Changed(bare, ui.Screenshot(), lineX), std::vector<int>{lineY + 5});
    EXPECT_TRUE(Save() == moved) << "hiding changed the project";

    // Three steps back give each earlier save, three forward the last.
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(Save() == inserted) << "undoing the drag";
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(Save() == created) << "undoing the insertion";
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(Save() == plain) << "undoing the creation";
    EXPECT_EQ(talvotest::ClipsUndoText(ui), noUndo);
    EXPECT_TRUE(Changed(bare, ui.Screenshot(), lineX).empty()) << "the undone envelope is drawn";
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_TRUE(Save() == moved) << "redoing all three";
    EXPECT_EQ(Changed(bare, ui.Screenshot(), lineX), std::vector<int>{lineY + 5});
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

off_t EnvelopeFileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

long EnvelopeByteRate(const std::string& wav) {
    std::ifstream f(wav, std::ios::binary);
    unsigned char b[32] = {};
    f.read(reinterpret_cast<char*>(b), sizeof b);
    return long(b[28] | (b[29] << 8) | (b[30] << 16) | (long(b[31]) << 24));
}

// Delete Envelope on a line takes the envelope, one undo step. The node menu on a node: Delete
// Node leaves the segment holding its start value, one undo step; deleting the last node deletes
// the envelope with it, one step whose undo gives the save before.
TEST_F(ClipsEnvelopeUi, TheNodeMenuDeletesANodeAndTheLastNodeTakesTheEnvelope) {
    ASSERT_NO_FATAL_FAILURE(OpenRow("nodes", false));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const std::string plain = Save();
    const UiScreenshot bare = ui.Screenshot();
    ASSERT_TRUE(EnvelopeMenu("&Create", "Volume")) << ui.Error();
    const int lineX = X(5760), nodeX = X(4800);
    const std::vector<int> line = Changed(bare, ui.Screenshot(), lineX);
    ASSERT_EQ(line.size(), 1u);
    const int lineY = line[0];
    ASSERT_TRUE(ui.DoubleClick(nodeX, lineY)) << ui.Error();
    ASSERT_TRUE(ui.Drag(nodeX, lineY, nodeX, lineY + 5)) << ui.Error();
    const std::string moved = Save();
    const UiScreenshot twoNodes = ui.Screenshot();
    ASSERT_EQ(Changed(bare, twoNodes, lineX), std::vector<int>{lineY + 5});
    const auto pick = [&](int x, int y, const std::string& item) {
        return ui.Click(x, y, 3) && PickItem(item) && ui.WaitMenuClosed();
    };

    // Delete Envelope from the falling line's menu takes the envelope with both nodes, one step;
    // undone, the save and the line are as before, redone as deleted.
    const std::vector<int> falling = Changed(bare, twoNodes, X(2400));
    ASSERT_FALSE(falling.empty());
    ASSERT_TRUE(pick(X(2400), falling[falling.size() / 2], "Delete &Envelope")) << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Delete Envelope");
    EXPECT_TRUE(Changed(bare, ui.Screenshot(), X(2400)).empty()) << "the deleted envelope is drawn";
    const std::string deleted = Save();
    EXPECT_EQ(talvotest::VolumeBindings(deleted), talvotest::VolumeBindings(plain));
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Move Envelope Nodes");
    EXPECT_TRUE(Save() == moved) << "undoing the envelope's deletion";
    EXPECT_EQ(Changed(bare, ui.Screenshot(), X(2400)), falling);
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_TRUE(Save() == deleted) << "redoing the envelope's deletion";
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    ASSERT_TRUE(Save() == moved);

    // The dragged node deleted: the line holds the first node's value again.
    ASSERT_TRUE(pick(nodeX, lineY + 5, "&Delete Node")) << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Delete Envelope Node");
    EXPECT_EQ(Changed(bare, ui.Screenshot(), lineX), line);
    const std::string oneNode = Save();
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(Save() == moved) << "undoing the deletion";
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_TRUE(Save() == oneNode) << "redoing the deletion";

    // The one node left, at time 0 on the pane's left edge, deleted: the envelope goes.
    ASSERT_TRUE(pick(clips.x + 2, lineY, "&Delete Node")) << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Delete Envelope");
    EXPECT_TRUE(Changed(bare, ui.Screenshot(), lineX).empty()) << "the deleted envelope is drawn";
    EXPECT_EQ(talvotest::VolumeBindings(Save()), talvotest::VolumeBindings(plain));
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(Save() == oneNode) << "undoing the envelope's deletion";
    EXPECT_EQ(Changed(bare, ui.Screenshot(), lineX), line);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The segment menu on the line between two nodes: the line made a jump holds the first node's
// value to the second and steps there, made a line again it falls to the second node, Add Node
// puts a node where the menu was opened, and Clear Envelope leaves one node at the value the envelope starts with; the kind of the line is the one
// checked, each edit is one undo step and undo and redo give back each save.
TEST_F(ClipsEnvelopeUi, TheSegmentMenuSetsTheLinesKindAndClearsTheEnvelope) {
    talvotest::KeepNowTimeOnRightClick(home.path());
    ASSERT_NO_FATAL_FAILURE(OpenRow("segments", false));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const UiScreenshot bare = ui.Screenshot();
    ASSERT_TRUE(EnvelopeMenu("&Create", "Volume")) << ui.Error();
    const int lineX = X(5760), nodeX = X(4800), midX = X(2400);
    const std::vector<int> line = Changed(bare, ui.Screenshot(), lineX);
    ASSERT_EQ(line.size(), 1u);
    const int lineY = line[0], lowY = lineY + 8;
    ASSERT_LT(lowY, rowTop + rowHeight - 3) << "the row is too short";
    ASSERT_TRUE(ui.DoubleClick(nodeX, lineY) && ui.Drag(nodeX, lineY, nodeX, lowY)) << ui.Error();
    const std::string sloped = Save();
    const double pixel = 1.0 / (rowHeight - 5), high = ValueAtY(lineY), low = ValueAtY(lowY);
    ASSERT_TRUE(HasValuePair(sloped, high, low, 0.6 * pixel));
    const std::vector<int> falling = Changed(bare, ui.Screenshot(), midX);
    ASSERT_FALSE(falling.empty());
    const int midY = falling[falling.size() / 2];
    ASSERT_TRUE(midY > lineY + 1 && midY < lowY - 1) << midY;

    // The menu of the line at a point on it, its items as shown; the one of this text clicked.
    const auto menuAt = [&](int x, int y) { return ui.Click(x, y, 3) ? ui.WaitMenu("&Jump") : std::vector<UiMenuItem>{}; };
    const auto checked = [](const std::vector<UiMenuItem>& items) {
        std::vector<std::string> on;
        for (const UiMenuItem& i : items)
            if (i.checked) on.push_back(i.text);
        return on;
    };
    const auto pick = [&](const std::string& item) { return PickItem(item) && ui.WaitMenuClosed(); };

    const std::vector<UiMenuItem> onLine = menuAt(midX, midY);
    std::vector<std::string> texts;
    for (const UiMenuItem& i : onLine)
        if (!i.separator) texts.push_back(i.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"&Jump", "&Linear", "&Slow Curve", "&Fast Curve", "&Add Node",
                                               "Add Node &Pairs at Selection", "&Clear Envelope", "&Hide Envelope",
                                               "Reassi&gn Envelope", "Delete &Envelope"}));
    EXPECT_EQ(checked(onLine), std::vector<std::string>{"&Linear"});
    for (const UiMenuItem& i : onLine)
        if (i.text == "Add Node &Pairs at Selection") {
            EXPECT_FALSE(i.enabled) << "no clip is selected";
        }
    ASSERT_TRUE(pick("&Jump")) << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Move Envelope Nodes");
    const std::string jumped = Save();
    EXPECT_FALSE(HasValuePair(jumped, high, low, 0.6 * pixel)) << "the line still falls";
    UiScreenshot shot = ui.Screenshot();
    EXPECT_EQ(Changed(bare, shot, midX), std::vector<int>{lineY}) << "the value holds to the second node";
    EXPECT_EQ(Changed(bare, shot, lineX), std::vector<int>{lowY}) << "and steps to it there";

    // On the held line the jump is checked; a line again falls to the second node.
    const std::vector<UiMenuItem> onHeld = menuAt(midX, lineY);
    EXPECT_EQ(checked(onHeld), std::vector<std::string>{"&Jump"});
    ASSERT_TRUE(pick("&Linear")) << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Move Envelope Nodes");
    const std::string relined = Save();
    EXPECT_TRUE(HasValuePair(relined, high, low, 0.6 * pixel)) << "no line falls from the first node to the second";
    shot = ui.Screenshot();
    EXPECT_EQ(Changed(bare, shot, midX), falling);
    EXPECT_EQ(Changed(bare, shot, lineX), std::vector<int>{lowY});

    // Add Node puts a node on the line where the menu was opened; the line stays.
    ASSERT_FALSE(menuAt(midX, midY).empty()) << ui.Error();
    ASSERT_TRUE(pick("&Add Node")) << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Insert Envelope Node");
    const std::string added = Save();
    EXPECT_FALSE(added == relined) << "no node was added";
    shot = ui.Screenshot();
    EXPECT_EQ(Changed(bare, shot, lineX), std::vector<int>{lowY});
    bool marked = false;
    for (int x = midX - 2; x <= midX + 2; ++x) {
        const std::vector<int> ys = Changed(bare, shot, x);
        marked = marked || (ys.size() >= 3 && std::find(ys.begin(), ys.end(), midY) != ys.end());
    }
    EXPECT_TRUE(marked) << "no node square where the menu was opened";

    // Cleared from the new node's menu: one node at the first node's value, the line level everywhere.
    ASSERT_FALSE(menuAt(midX, midY).empty()) << ui.Error();
    ASSERT_TRUE(pick("&Clear Envelope")) << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Clear Envelope");
    const std::string cleared = Save();
    EXPECT_FALSE(HasValuePair(cleared, high, low, 0.6 * pixel));
    shot = ui.Screenshot();
    EXPECT_EQ(Changed(bare, shot, midX), line);
    EXPECT_EQ(Changed(bare, shot, lineX), line);

    // Four steps back give each earlier save, four forward the last.
    const std::pair<const char*, const std::string*> back[] = {
        {"the added node", &added}, {"the line again", &relined}, {"the jump", &jumped}, {"the falling line", &sloped}};
    for (const auto& [what, before] : back) {
        ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
        EXPECT_TRUE(Save() == *before) << "undoing back to " << what;
    }
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_TRUE(Save() == cleared) << "redoing all four";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// With the clip selected, Add Node Pairs at Selection on the envelope's line puts a node at each
// edge of the clip and one a moment after it, one undo step; at the clip's end a node square.
TEST_F(ClipsEnvelopeUi, NodePairsGoAtTheSelectedClipsEdges) {
    ASSERT_NO_FATAL_FAILURE(OpenRow("pairs", false));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const UiScreenshot bare = ui.Screenshot();
    ASSERT_TRUE(EnvelopeMenu("&Create", "Volume")) << ui.Error();
    const std::vector<int> line = Changed(bare, ui.Screenshot(), X(5760));
    ASSERT_EQ(line.size(), 1u);
    const int lineY = line[0];
    // The clip selected by a click below the line, which also moves the now time; a node inserted
    // (an edit writes the parameter's value at the now time into the save), then the line's menu.
    ASSERT_TRUE(ui.Click(X(1920), rowTop + rowHeight - 4) && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.DoubleClick(X(4800), lineY)) << ui.Error();
    const UiScreenshot withNode = ui.Screenshot();
    const std::string before = Save();
    ASSERT_TRUE(ui.Click(X(2400), lineY, 3)) << ui.Error();
    bool enabled = false;
    for (const UiMenuItem& i : ui.WaitMenu("Add Node &Pairs at Selection"))
        if (i.text == "Add Node &Pairs at Selection") enabled = i.enabled;
    EXPECT_TRUE(enabled);
    ASSERT_TRUE(PickItem("Add Node &Pairs at Selection") && ui.WaitMenuClosed()) << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Insert");
    const std::string paired = Save();
    EXPECT_FALSE(paired == before) << "no node was added";
    // At the clip's end (tick 3840) a node square about the level line.
    const UiScreenshot after = ui.Screenshot();
    bool marked = false;
    for (int x = X(3840) - 2; x <= X(3840) + 2; ++x)
        marked = marked || (Changed(withNode, after, x) == std::vector<int>{lineY - 1, lineY + 1});
    EXPECT_TRUE(marked) << "no node square at the clip's end";
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(Save() == before) << "undoing the pairs";
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_TRUE(Save() == paired) << "redoing the pairs";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The RMS of a stretch of a file in dB (sox); -999 when sox reports none.
double EnvelopeRmsDb(const std::string& file, double from, double length) {
    const std::string v = talvotest::ToolFirstLine("sox '" + file + "' -n trim " + std::to_string(from) + " " +
                                                   std::to_string(length) +
                                                   " stat 2>&1 | sed -n 's/^RMS *amplitude: *//p'");
    if (v.empty()) return -999.0;
    const double a = std::stod(v);
    return a > 0 ? 20.0 * std::log10(a) : -999.0;
}

// The fader's gain in dB at a position of 0..1 above level 35.3 (of 127), where it rises 1/13.6
// octave a level up to level 57 and 1/26 octave a level from there: 0 dB at level 101.
double FaderDb(double position) {
    const double level = position * 127.0;
    const double octaves = level > 56.96774194 ? (level - 101.0) / 26.0 : (level - 80.0) / 13.6;
    return 20.0 * std::log10(std::exp2(octaves));
}

// The level in dB of a gain falling in a line from 1 at time 0 to 0 at 2 seconds, over a stretch
// of a file (the mean of its square).
double FallingLineDb(double from, double length) {
    const auto cube = [](double t) { return std::pow(1.0 - std::min(t, 2.0) / 2.0, 3.0); };
    return 10.0 * std::log10(2.0 / 3.0 * (cube(from) - cube(from + length)) / length);
}

TEST_F(ClipsEnvelopeUi, AnAudioTracksVolumeEnvelopeIsHeardWhenItPlays) {
    talvotest::KeepNowTimeOnRightClick(home.path());
    const std::string out = home.file("played.wav");
    ASSERT_NO_FATAL_FAILURE(OpenToneRow(out));
    if (!Ready()) return;
    UiSession& ui = Ui();

    // Envelopes > Create > Volume on the tone's row, found past the clip's end.
    const UiScreenshot bare = ui.Screenshot();
    ASSERT_TRUE(EnvelopeMenu("&Create", "Volume")) << ui.Error();
    const int lineX = X(7680);
    const std::vector<int> line = Changed(bare, ui.Screenshot(), lineX);
    ASSERT_EQ(line.size(), 1u) << "the envelope is one pixel row past the clip";
    // The fader's unity (101 of 127) within a pixel.
    EXPECT_NEAR(ValueAtY(line[0]), 101.0 / 127.0, 1.5 / (rowHeight - 5));

    // A node at 2 seconds (tick 3840), dragged to the row's bottom: the volume falls from unity at
    // the start to nothing at 2 seconds and stays there.
    ASSERT_TRUE(ui.DoubleClick(X(3840), line[0])) << ui.Error();
    ASSERT_TRUE(ui.Drag(X(3840), line[0], X(3840), rowTop + rowHeight + 10)) << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Move Envelope Nodes");
    // The nodes as saved: unity to the bottom, where the fader's law gives no gain at all.
    // (A segment's end at exactly 0; tiny doubles near it are common in a file's other bytes.)
    const std::string saved = Save();
    std::pair<double, double> nodes{-1.0, -1.0};
    for (size_t i = 0; i + 16 <= saved.size() && nodes.first < 0; ++i) {
        double a = 0, b = 1;
        std::memcpy(&a, saved.data() + i, 8);
        std::memcpy(&b, saved.data() + i + 8, 8);
        if (b == 0.0 && std::signbit(b) == false && std::fabs(a - ValueAtY(line[0])) <= 0.6 / (rowHeight - 5))
            nodes = {a, b};
    }
    ASSERT_GE(nodes.first, 0.0) << "no segment falls from " << ValueAtY(line[0]) << " to 0";
    EXPECT_NEAR(FaderDb(nodes.first), 0.0, 0.3);

    // Played from the start past 2.8 seconds into the program's wave output.
    const off_t start = EnvelopeFileSize(out);
    const long rate = EnvelopeByteRate(out);
    ASSERT_TRUE(start > 44 && rate > 0) << "no output " << start << " " << rate;
    ASSERT_TRUE(ui.OpenMenu("tp") &&
                ui.WaitFor("the tone played", [&] { return EnvelopeFileSize(out) >= start + off_t(2.8 * double(rate)); }) &&
                ui.StopTransport())
        << ui.Error();
    // The output is whole once the program is gone.
    ASSERT_TRUE(ui.Save()) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    // The saved project opened again and exported, its devices playing nowhere.
    const std::string exported = home.file("exported.wav");
    session = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{project});
    ASSERT_TRUE(Ui().Start() && Ui().WaitWindow("tone") && Ui().WaitIdle()) << Ui().Error();
    ASSERT_TRUE(talvotest::ExportWave(Ui(), exported)) << Ui().Error();
    EXPECT_EQ(Ui().Quit(), 0) << Ui().Error();
    // Where the tone sets in: the first 10 ms of the output that is not silent.
    double t0 = -1.0;
    for (double t = 0.0; t0 < 0 && t < 8.0; t += 0.01)
        if (EnvelopeRmsDb(out, t, 0.01) > -60.0) t0 = t;
    ASSERT_GE(t0, 0.0) << "nothing was played";
    const double dry = EnvelopeRmsDb(tone, 0.0, 0.1);
    ASSERT_GT(dry, -20.0);
    const double early = EnvelopeRmsDb(out, t0 + 0.02, 0.05), midway = EnvelopeRmsDb(out, t0 + 1.0, 0.2),
                 late = EnvelopeRmsDb(out, t0 + 2.1, 0.4);
    EXPECT_NEAR(early, dry, 1.5) << "the start plays near unity";
    EXPECT_LT(midway, early - 3.0) << "halfway down the fader is quieter";
    EXPECT_GT(midway, dry - 40.0) << "halfway down the fader is still heard";
    EXPECT_LT(late, dry - 60.0) << "after 2 seconds the track is silent";
    // The export sounds as the playback did, where the fall is slow enough that the 10 ms of
    // the playback's onset do not count.
    for (double t : {0.25, 0.75, 1.25})
        EXPECT_NEAR(EnvelopeRmsDb(exported, t - 0.025, 0.05), EnvelopeRmsDb(out, t0 + t - 0.025, 0.05), 0.3)
            << "at " << t << " s";
    EXPECT_LT(EnvelopeRmsDb(exported, 2.1, 0.4), dry - 60.0) << "the export is silent after 2 seconds";
    // The export's first 100 ms and 100 ms from the midpoint, against the dry tone at the same
    // place: the first node's gain through the fader's law, falling in a line to none at 2 s.
    for (double t : {0.0, 1.0}) {
        const double gain = EnvelopeRmsDb(exported, t, 0.1) - EnvelopeRmsDb(tone, t, 0.1);
        EXPECT_NEAR(gain, FaderDb(nodes.first) + FallingLineDb(t, 0.1), 0.1) << "from " << t << " s";
    }
}

// The level of a 50 ms stretch of the mix centred at t, against the dry tone at the same place
// in the clip (the tone's own ripple cancels).
double EnvelopeGainDb(const std::string& mix, double t, const std::string& tone, double toneT) {
    return EnvelopeRmsDb(mix, t - 0.025, 0.05) - EnvelopeRmsDb(tone, toneT - 0.025, 0.05);
}

// A volume envelope falling from unity at the start to -12 dB at 2 seconds, drawn in the clip
// pane, is in the mix File > Export Audio writes: at ten points within 0.1 dB of the fader's law
// over the node values as saved, and held after the last node; Tracks > Mixdown to Track(s)
// writes the same. An export of the selection from 1
// second begins at the envelope's value there. With the envelope undone the export is flat.
TEST_F(ClipsEnvelopeUi, ExportAudioRendersTheVolumeEnvelope) {
    ASSERT_NO_FATAL_FAILURE(OpenToneRow(""));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const UiScreenshot bare = ui.Screenshot();
    ASSERT_TRUE(EnvelopeMenu("&Create", "Volume")) << ui.Error();
    const std::vector<int> line = Changed(bare, ui.Screenshot(), X(7680));
    ASSERT_EQ(line.size(), 1u);
    // -12 dB is level 52.9 on the fader.
    const int bottom = rowTop + rowHeight - 2;
    const int lowY = bottom - 1 - int(std::lround(52.9 / 127.0 * (rowHeight - 5)));
    ASSERT_GT(lowY, line[0] + 10) << "the row is too short for the envelope";
    ASSERT_TRUE(ui.DoubleClick(X(3840), line[0])) << ui.Error();
    ASSERT_TRUE(ui.Drag(X(3840), line[0], X(3840), lowY)) << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Move Envelope Nodes");
    std::pair<double, double> nodes;
    ASSERT_TRUE(HasValuePair(Save(), ValueAtY(line[0]), ValueAtY(lowY), 0.6 / (rowHeight - 5), &nodes));
    ASSERT_NEAR(FaderDb(nodes.first), 0.0, 0.3);
    ASSERT_NEAR(FaderDb(nodes.second), -12.0, 0.6);
    // Each node's value goes through the fader's law; between them the gain moves in a line.
    const double from = std::pow(10.0, FaderDb(nodes.first) / 20.0), to = std::pow(10.0, FaderDb(nodes.second) / 20.0);
    const auto expected = [&](double t) { return 20.0 * std::log10(from + (to - from) * std::min(t, 2.0) / 2.0); };

    const std::string whole = home.file("whole.wav");
    ASSERT_TRUE(talvotest::ExportWave(ui, whole)) << ui.Error();
    ASSERT_EQ(talvotest::ToolFirstLine("soxi -s '" + whole + "'"), "132300");
    for (int i = 0; i < 10; ++i) {
        const double t = 0.1 + 0.2 * i;
        EXPECT_NEAR(EnvelopeGainDb(whole, t, tone, t), expected(t), 0.1) << "at " << t << " s";
    }
    EXPECT_NEAR(EnvelopeGainDb(whole, 2.5, tone, 2.5), expected(2.5), 0.1) << "held after the last node";

    // Tracks > Mixdown to Track(s), stereo: the new track's file holds the same mix; undone.
    const auto bounced = [&] {
        std::string file;
        for (const auto& e : std::filesystem::recursive_directory_iterator(home.path()))
            if (e.path().filename().string().rfind("Bounce", 0) == 0 && e.path().extension() == ".wav") file = e.path();
        return file;
    };
    ASSERT_TRUE(ui.OpenMenu("kx") && ui.WaitWindow("Bounce to Track(s)") && ui.Key("alt+c") &&
                ui.Key("Home Down Down") && ui.Key("Return") && ui.WaitNoWindow("Bounce to Track(s)") && ui.WaitIdle())
        << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the mixdown's file", [&] { return !bounced().empty(); })) << ui.WindowList();
    for (double t : {0.5, 1.5, 2.5})
        EXPECT_NEAR(EnvelopeGainDb(bounced(), t, tone, t), expected(t), 0.1) << "the mixdown at " << t << " s";
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();

    // From 1 second (beat 3 at 120 BPM) to the clip's end.
    ASSERT_TRUE(ui.OpenMenu("et") && ui.WaitWindow("Select by Time") && ui.Key("Home shift+End") &&
                ui.Type("1:03:000") && ui.Key("Tab Home shift+End") && ui.Type("2:03:000") && ui.Key("Return") &&
                ui.WaitNoWindow("Select by Time"))
        << ui.Error();
    const std::string middle = home.file("middle.wav");
    ASSERT_TRUE(talvotest::ExportWave(ui, middle)) << ui.Error();
    ASSERT_EQ(talvotest::ToolFirstLine("soxi -s '" + middle + "'"), "88200");
    EXPECT_NEAR(EnvelopeGainDb(middle, 0.025, tone, 1.025), expected(1.025), 0.1) << "the export's first 50 ms";
    EXPECT_NEAR(EnvelopeGainDb(middle, 0.5, tone, 1.5), expected(1.5), 0.1);

    // The envelope undone (its node's move, the node, the envelope): the same export is flat at
    // the fader's unity.
    for (const char* step : {"&Undo Move Envelope Nodes", "&Undo Insert Envelope Node", "&Undo Create Envelope"}) {
        EXPECT_EQ(talvotest::ClipsUndoText(ui), step);
        ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    }
    const std::string flat = home.file("flat.wav");
    ASSERT_TRUE(talvotest::ExportWave(ui, flat)) << ui.Error();
    for (int i = 0; i < 10; ++i) {
        const double t = 0.1 + 0.18 * i;
        EXPECT_NEAR(EnvelopeGainDb(flat, t, tone, 1.0 + t), 0.0, 0.1) << "at " << t << " s of the flat export";
    }
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// The node menu's Node Properties on an audio track's volume envelope: the node's value typed as
// -6 dB is saved as the fader position of that gain (the fader's law above, inverted here), its
// time typed as 44100 samples puts it at 1 second (beat 3 at 120 BPM), where the screen shows the
// line levelling off; Reset Node gives it the volume's default, unity. Each is one undo step
// whose undo gives the save before byte for byte.
TEST_F(ClipsEnvelopeUi, TheNodeDialogTakesDecibelsAndSamplesAndResetGoesBackToUnity) {
    ASSERT_NO_FATAL_FAILURE(OpenToneRow(""));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const UiScreenshot bare = ui.Screenshot();
    ASSERT_TRUE(EnvelopeMenu("&Create", "Volume")) << ui.Error();
    const std::vector<int> line = Changed(bare, ui.Screenshot(), X(7680));
    ASSERT_EQ(line.size(), 1u);
    ASSERT_TRUE(ui.DoubleClick(X(3840), line[0])) << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Insert Envelope Node");
    const std::string inserted = Save();
    const double unity = 101.0 / 127.0;
    EXPECT_TRUE(HasValuePair(inserted, unity, unity, 1e-6)) << "the inserted node is not at unity";

    // The position whose gain is -6 dB, found on the fader's law by halving.
    double lo = 0.3, hi = unity;
    for (int i = 0; i < 60; ++i) (FaderDb((lo + hi) / 2) < -6.0 ? lo : hi) = (lo + hi) / 2;
    const double sixDown = (lo + hi) / 2;

    const auto properties = [&](int x, int y) {
        return ui.Click(x, y, 3) && PickItem("Node &Properties...") && ui.WaitMenuClosed() &&
               ui.WaitWindow("Node Properties");
    };
    ASSERT_TRUE(properties(X(3840), line[0])) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+a") && ui.Key("alt+t") && ui.Key("Home shift+End") && ui.Type("44100") &&
                ui.Key("alt+v") && ui.Key("Home shift+End") && ui.Type("-6") && ui.Key("Return") &&
                ui.WaitNoWindow("Node Properties") && ui.WaitIdle())
        << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Move Envelope Nodes");
    const std::string typed = Save();
    std::pair<double, double> found;
    EXPECT_TRUE(HasValuePair(typed, unity, sixDown, 1e-4, &found))
        << "no segment from unity to " << sixDown << " (" << found.second << ")";
    // The line is level from 1 second on: at 1.5 seconds it lies where it does past the clip.
    const UiScreenshot shot = ui.Screenshot();
    const std::vector<int> held = Changed(bare, shot, X(7680));
    ASSERT_EQ(held.size(), 1u);
    EXPECT_GT(held[0], line[0]) << "-6 dB lies below unity";
    EXPECT_EQ(Changed(bare, shot, X(2880)), held) << "the node is not at 1 second";

    // Reset Node on the node where it now is: back to unity, its time kept.
    ASSERT_TRUE(ui.Click(X(1920), held[0], 3) && PickItem("&Reset Node") && ui.WaitMenuClosed()) << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Reset Envelope Node");
    const std::string reset = Save();
    EXPECT_TRUE(HasValuePair(reset, unity, unity, 1e-6)) << "the reset node is not at unity";
    EXPECT_FALSE(HasValuePair(reset, unity, sixDown, 1e-4));
    EXPECT_EQ(Changed(bare, ui.Screenshot(), X(2880)), line);

    // Cancelled, the dialog changes nothing and files no step.
    ASSERT_TRUE(properties(X(1920), line[0])) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+v") && ui.Key("Home shift+End") && ui.Type("-20") && ui.Key("Escape") &&
                ui.WaitNoWindow("Node Properties") && ui.WaitIdle())
        << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Reset Envelope Node");
    EXPECT_TRUE(Save() == reset) << "the cancelled dialog changed the project";

    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(Save() == typed) << "undoing the reset";
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(Save() == inserted) << "undoing the typed values";
    ASSERT_TRUE(ui.OpenMenu("er") && ui.OpenMenu("er")) << ui.Error();
    EXPECT_TRUE(Save() == reset) << "redoing both";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// How many musical times or lengths (fixed ticks, marked in their top two bytes) within
// tolerance of these fixed ticks the save holds: an event keeps its time more than once and the
// view's state holds times of its own, so saves are compared with each other.
size_t MusicalTimes(const std::string& bytes, long long fixed, long long tolerance) {
    size_t n = 0;
    for (size_t i = 0; i + 8 <= bytes.size(); ++i) {
        unsigned long long raw = 0;
        std::memcpy(&raw, bytes.data() + i, 8);
        if ((raw >> 48) != 0xFFFF) continue;
        const long long got = static_cast<long long>(raw << 16) >> 16;
        if (std::llabs(got - fixed) <= tolerance) ++n;
    }
    return n;
}

// The node dialog keeps a node off the one before it: that node typed to 22065 samples lies at
// 960.65 ticks (22050 samples is half a second, 960 ticks at 120 BPM, and 15 samples are 0.65 of a
// tick), so a later node typed to 0 seconds stops at 961 whole ticks, not on it.
TEST_F(ClipsEnvelopeUi, ANodeTypedBeforeTheNodeBeforeStopsAtTheNextWholeTick) {
    ASSERT_NO_FATAL_FAILURE(OpenToneRow(""));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const UiScreenshot bare = ui.Screenshot();
    ASSERT_TRUE(EnvelopeMenu("&Create", "Volume")) << ui.Error();
    const std::vector<int> line = Changed(bare, ui.Screenshot(), X(7680));
    ASSERT_EQ(line.size(), 1u);
    const auto typed = [&](const char* form, const char* time) {
        return ui.DoubleClick(X(3840), line[0]) && ui.WaitIdle() && ui.Click(X(3840), line[0], 3) &&
               PickItem("Node &Properties...") && ui.WaitMenuClosed() && ui.WaitWindow("Node Properties") &&
               ui.Key(form) && ui.Key("alt+t") && ui.Key("Home shift+End") && ui.Type(time) && ui.Key("Return") &&
               ui.WaitNoWindow("Node Properties") && ui.WaitIdle();
    };
    constexpr long long kTick = 65536;
    const long long before = (22065LL * 1920 * kTick + 22050) / 44100;  // 960.65 ticks
    const std::string created = Save();
    ASSERT_TRUE(typed("alt+a", "22065")) << ui.Error() << ui.WindowList();
    const std::string first = Save();
    EXPECT_GT(MusicalTimes(first, before, kTick / 100), MusicalTimes(created, before, kTick / 100))
        << "the first typed node is not at 960.65 ticks";
    ASSERT_TRUE(typed("alt+e", "0")) << ui.Error() << ui.WindowList();
    const std::string second = Save();
    // The line from the first node to the second is 0.35 of a tick long: one sample after would
    // make it 0.04, the node on the first none.
    const long long apart = 961 * kTick - before;
    EXPECT_GT(MusicalTimes(second, apart, kTick / 100), MusicalTimes(first, apart, kTick / 100))
        << "the second node is not at 961 ticks";
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Move Envelope Nodes");
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Nodes selected and moved together: a click selects a node (drawn as a square of 5 instead of
// 3), Ctrl and a click adds another; a drag of one moves both in time and value, one undo step;
// a drag of the line between them moves both values only, a Ctrl drag stretches their times; the
// pane's Alt band over part of the row selects the nodes inside it, and a click on empty space
// leaves none selected.
TEST_F(ClipsEnvelopeUi, SelectedNodesMoveTogetherAndALineDragMovesItsNodesValues) {
    ASSERT_NO_FATAL_FAILURE(OpenRow("select", false));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const UiScreenshot bare = ui.Screenshot();
    ASSERT_TRUE(EnvelopeMenu("&Create", "Volume")) << ui.Error();
    const std::vector<int> line = Changed(bare, ui.Screenshot(), X(9600));
    ASSERT_EQ(line.size(), 1u);
    const int y = line[0], ax = X(4800), bx = X(6720);
    ASSERT_GT(rowTop + rowHeight - 2 - y, 8) << "the row is too short below the line";
    ASSERT_TRUE(ui.DoubleClick(ax, y) && ui.DoubleClick(bx, y)) << ui.Error();
    // A node's square is 5 pixels across when it is selected: its corners differ from the bare pane.
    const auto big = [&](const UiScreenshot& shot, int x, int ny) {
        return shot.At(x - 2, ny - 2) != bare.At(x - 2, ny - 2) && shot.At(x + 2, ny + 2) != bare.At(x + 2, ny + 2);
    };
    const UiScreenshot none = ui.Screenshot();
    EXPECT_FALSE(big(none, ax, y) || big(none, bx, y)) << "inserted nodes are not selected";
    ASSERT_TRUE(ui.Click(ax, y)) << ui.Error();
    const UiScreenshot one = ui.Screenshot();
    EXPECT_TRUE(big(one, ax, y));
    EXPECT_FALSE(big(one, bx, y));
    ASSERT_TRUE(ui.ClickWith(bx, y, "ctrl")) << ui.Error();
    const UiScreenshot two = ui.Screenshot();
    EXPECT_TRUE(big(two, ax, y) && big(two, bx, y)) << "Ctrl and a click add a node";
    const std::string selected = Save();

    // The first node dragged a quarter note right and 6 pixels down: the second goes with it; the
    // line is level between them and past them at the new height.
    ASSERT_TRUE(ui.Drag(ax, y, ax + 10, y + 6)) << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Move Envelope Nodes");
    const std::string moved = Save();
    const UiScreenshot shot = ui.Screenshot();
    EXPECT_TRUE(big(shot, X(5760), y + 6) && big(shot, X(7680), y + 6)) << "the nodes are not where they were dragged";
    EXPECT_EQ(Changed(bare, shot, X(9600)), std::vector<int>{y + 6});
    EXPECT_EQ(Changed(bare, shot, X(6720)), std::vector<int>{y + 6});
    const double pixel = 1.0 / (rowHeight - 5);
    EXPECT_TRUE(HasValuePair(moved, ValueAtY(y + 6), ValueAtY(y + 6), 0.6 * pixel)) << "no level segment between them";
    EXPECT_TRUE(HasValuePair(moved, ValueAtY(y), ValueAtY(y + 6), 0.6 * pixel)) << "no line falling to the first";
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(Save() == selected) << "undoing the move";

    // The line between them dragged a pixel up (the short row's top is near) and sideways: both
    // values rise, no time moves.
    ASSERT_TRUE(ui.Drag((ax + bx) / 2, y, (ax + bx) / 2 + 15, y - 1)) << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Move Envelope Nodes");
    const UiScreenshot raised = ui.Screenshot();
    EXPECT_TRUE(big(raised, ax, y - 1) && big(raised, bx, y - 1)) << "the line's nodes are not a pixel up";
    EXPECT_EQ(Changed(bare, raised, X(9600)), std::vector<int>{y - 1});
    EXPECT_TRUE(HasValuePair(Save(), ValueAtY(y - 1), ValueAtY(y - 1), 0.6 * pixel));

    // Ctrl and a drag of the first node a quarter note right (and down): a stretch about the press,
    // which lies at the earliest node, so that node moves whole and the latest stays; no value moves.
    ASSERT_TRUE(ui.KeyDown("ctrl") && ui.Drag(ax, y - 1, ax + 10, y + 5) && ui.KeyUp("ctrl")) << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Move Envelope Nodes");
    const UiScreenshot stretched = ui.Screenshot();
    EXPECT_TRUE(big(stretched, X(5760), y - 1)) << "the earliest node did not move whole";
    EXPECT_FALSE(big(stretched, ax, y - 1));
    EXPECT_TRUE(big(stretched, bx, y - 1)) << "the latest node moved";
    EXPECT_EQ(Changed(bare, stretched, X(9600)), std::vector<int>{y - 1});

    // An Alt band over the second node alone selects it alone; a click on empty space, none.
    const int low = rowTop + rowHeight - 4;
    ASSERT_TRUE(ui.KeyDown("alt") && ui.MouseDown(bx - 6, low) && ui.MouseMove(bx, low - 1) &&
                ui.MouseMove(bx + 6, low - 2) && ui.MouseUp() && ui.KeyUp("alt") && ui.WaitIdle())
        << ui.Error();
    const UiScreenshot banded = ui.Screenshot();
    EXPECT_FALSE(big(banded, X(5760), y - 1));
    EXPECT_TRUE(big(banded, bx, y - 1)) << "the band did not select the node inside it";
    ASSERT_TRUE(ui.Click(X(8640), rowTop + rowHeight - 4)) << ui.Error();
    const UiScreenshot cleared = ui.Screenshot();
    EXPECT_FALSE(big(cleared, X(5760), y - 1) || big(cleared, bx, y - 1)) << "a click on empty space kept a selection";
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// Reassign Envelope on a MIDI track's volume envelope: its submenu lists the controllers that have
// no envelope, the one chosen takes the envelope with its nodes (Envelopes > Show or Hide then
// names Pan, Create offers Volume again) as one undo step; with every other controller taken the
// item is greyed.
TEST_F(ClipsEnvelopeUi, AnEnvelopeReassignedToAnotherControllerKeepsItsNodes) {
    talvotest::KeepNowTimeOnRightClick(home.path());
    // A tall row, so that the clip menu's place at its bottom lies clear of the envelopes' lines.
    ASSERT_NO_FATAL_FAILURE(OpenTallRow("reassign"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const UiScreenshot bare = ui.Screenshot();
    ASSERT_TRUE(EnvelopeMenu("&Create", "Volume")) << ui.Error();
    const std::vector<int> line = Changed(bare, ui.Screenshot(), X(9600));
    ASSERT_EQ(line.size(), 1u);
    const int y = line[0];
    ASSERT_TRUE(ui.DoubleClick(X(4800), y) && ui.Drag(X(4800), y, X(4800), y + 4)) << ui.Error();
    const std::string before = Save();
    // A save's bytes (the save counter of the file's statistics left out) kept in a file of their
    // own, for cmp against a later one.
    const auto keep = [&](const std::string& name) {
        const std::string copy = home.file(name);
        std::ofstream(copy, std::ios::binary) << talvotest::ClipsProjectBytes(project);
        return copy;
    };
    // The bytes cmp finds different from the kept save (empty when there are none).
    const auto differences = [&](const std::string& kept) {
        const std::string now = keep("now.bytes");
        const auto run = talvotest::RunTool("cmp -l '" + kept + "' '" + now + "' 2>&1");
        return run.Ok() ? std::string() : "cmp -l: " + run.out;
    };

    const std::string beforeFile = keep("before.bytes");

    // The submenu of the line's menu: the other standard controllers, then (after a separator)
    // the MIDI envelope dialog for any other.
    const auto texts = MenuTexts;
    ASSERT_TRUE(ui.Click(X(2400), y + 2, 3) && PickItem("Reassi&gn Envelope")) << ui.Error();
    EXPECT_EQ(texts(ui.WaitMenu("Pan")),
              (std::vector<std::string>{"", "Add &MIDI Envelope...", "Chorus", "Pan", "Reverb"}));
    ASSERT_TRUE(PickItem("Pan") && ui.WaitMenuClosed()) << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Reassign Envelope");
    const std::string reassigned = Save();
    const std::string reassignedFile = keep("reassigned.bytes");
    EXPECT_FALSE(reassigned == before);
    EXPECT_NE(talvotest::VolumeBindings(reassigned), talvotest::VolumeBindings(before));
    // The nodes keep their values, and a pan is shown with its left at the top: the line is
    // mirrored in the row's envelope band.
    const int bandTop = rowTop + 2, bandBottom = rowTop + rowHeight - 2;
    EXPECT_EQ(Changed(bare, ui.Screenshot(), X(9600)), std::vector<int>{bandTop + bandBottom - 1 - (y + 4)});
    // Undone, the envelope drives the volume again and the pan's group is as it was, switched
    // off: cmp finds the save from before byte for byte; redone, the reassigned one.
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    const std::string undone = Save();
    EXPECT_EQ(talvotest::VolumeBindings(undone), talvotest::VolumeBindings(before)) << "undoing the reassignment";
    EXPECT_EQ(differences(beforeFile), "") << "undoing the reassignment";
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    Save();
    EXPECT_EQ(differences(reassignedFile), "") << "redoing the reassignment";

    // The clip menu now has a Pan envelope and offers Volume to create.
    ASSERT_TRUE(ui.Click(X(1920), rowTop + rowHeight - 4, 3) && PickItem("&Envelopes") && PickItem("&Show or Hide"))
        << ui.Error();
    EXPECT_EQ(texts(ui.WaitMenu("Pan")), std::vector<std::string>{"Pan"});
    ASSERT_TRUE(ui.Key("Escape Escape Escape") && ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(EnvelopeMenu("&Create", "Volume")) << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Create Envelope");

    // With volume, pan, reverb and chorus all taken, the submenu offers none of them, only the
    // MIDI envelope dialog, on the new volume envelope's held line past its node. The clip menu
    // is opened a quarter up the row, clear of new envelopes at the bottom or the middle.
    const int quarter = rowTop + 2 + (rowHeight - 5) * 3 / 4;
    ASSERT_TRUE(EnvelopeMenu("&Create", "Reverb", quarter) && EnvelopeMenu("&Create", "Chorus", quarter)) << ui.Error();
    const std::string allTaken = Save();
    ASSERT_TRUE(ui.Click(X(8640), y, 3) && PickItem("Reassi&gn Envelope")) << ui.Error();
    EXPECT_EQ(texts(ui.WaitMenu("Add &MIDI Envelope...")), std::vector<std::string>{"Add &MIDI Envelope..."})
        << "Reassign Envelope offers a parameter that has an envelope";
    // Named there, controller 10 (the pan's, which has its envelope) is refused with the message
    // and nothing changes.
    const std::string taken = "This track already has an envelope of that controller; pick it from Envelopes > Show or "
                              "Hide instead.";
    ASSERT_TRUE(PickItem("Add &MIDI Envelope...") && ui.WaitWindow("MIDI Envelope") && ui.WaitIdle() &&
                ui.Key("Tab") && ui.Key("Home shift+End") && ui.Type("10") && ui.Key("Return"))
        << ui.Error();
    ASSERT_TRUE(ui.WaitWindow(taken)) << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow(taken) && ui.WaitNoWindow("MIDI Envelope")) << ui.Error();
    EXPECT_TRUE(Save() == allTaken) << "the refused reassignment changed the project";
    // Controller 74, which has none, takes the envelope as one step, undone byte for byte.
    ASSERT_TRUE(ui.Click(X(8640), y, 3) && PickItem("Reassi&gn Envelope") && PickItem("Add &MIDI Envelope...") &&
                ui.WaitWindow("MIDI Envelope") && ui.WaitIdle() && ui.Key("Tab") && ui.Key("Home shift+End") &&
                ui.Type("74") && ui.Key("Return") && ui.WaitNoWindow("MIDI Envelope"))
        << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Reassign Envelope");
    const std::string to74 = Save();
    EXPECT_EQ(talvotest::VolumeBindings(to74), talvotest::VolumeBindings(allTaken) - 1);
    EXPECT_GT(talvotest::VolumeBindings(to74, 74), talvotest::VolumeBindings(allTaken, 74));
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(Save() == allTaken) << "undoing the reassignment to 74";

    for (int i = 0; i < 3; ++i) ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Reassign Envelope");
    EXPECT_EQ(talvotest::VolumeBindings(Save()), talvotest::VolumeBindings(reassigned)) << "undoing the creations";
    EXPECT_EQ(differences(reassignedFile), "") << "undoing the creations";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The rows a curve from (x0, a) to (x1, b) of the kind crosses in each pixel column, as the pane
// samples it: the value at each column's time, placed on the band's row as the band maps values.
struct CurveColumns {
    int bandTop = 0, bandBottom = 0;
    int Row(double v) const {
        const int h = bandBottom - bandTop - 1;
        return int(std::floor(bandBottom - 1 - v * h + 0.5));
    }
    static double Value(const std::string& kind, double a, double b, double f) {
        if (kind == "&Slow Curve") return a + (b - a) * f * f;
        if (kind == "&Fast Curve") return b - (b - a) * (f - 1) * (f - 1);
        return a + (b - a) * f;
    }
};

// A line from the envelope's first node to a second made a Slow Curve, then a Fast Curve, from
// the segment menu opened on the curve itself where it is drawn (off the straight line): each
// column between the nodes shows the curve's own row within a pixel, checked against the
// formulas of the two kinds; each change is one undo step and undo gives the saves byte for byte.
TEST_F(ClipsEnvelopeUi, CurvedSegmentsAreDrawnAlongTheirCurves) {
    talvotest::KeepNowTimeOnRightClick(home.path());
    ASSERT_NO_FATAL_FAILURE(OpenTallRow("curves"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const UiScreenshot bare = ui.Screenshot();
    ASSERT_TRUE(EnvelopeMenu("&Create", "Volume")) << ui.Error();
    const std::vector<int> line = Changed(bare, ui.Screenshot(), X(9600));
    ASSERT_EQ(line.size(), 1u);
    const int lineY = line[0], lowY = lineY + 40;
    ASSERT_LT(lowY, rowTop + rowHeight - 8) << "the row is too short";
    // The second node at tick 4800 (50 pixels on), 40 pixels down.
    ASSERT_TRUE(ui.DoubleClick(X(4800), lineY) && ui.Drag(X(4800), lineY, X(4800), lowY)) << ui.Error();
    const std::string sloped = Save();
    const CurveColumns band{rowTop + 2, rowTop + rowHeight - 2};
    const double high = ValueAtY(lineY), low = ValueAtY(lowY);
    ASSERT_EQ(band.Row(high), lineY);
    ASSERT_EQ(band.Row(low), lowY);
    // Pixel columns of the pane: x at clips.x + p holds ticks 96 p; the segment spans p 0 .. 50.
    const auto expectCurve = [&](const std::string& kind) {
        const UiScreenshot shot = ui.Screenshot();
        // Clear of the node squares (the dragged node, selected, is 5 pixels wide).
        for (int p = 3; p <= 47; ++p) {
            const std::vector<int> ys = Changed(bare, shot, clips.x + p);
            const double f = p / 50.0;
            const int want = band.Row(CurveColumns::Value(kind, high, low, f));
            const int lo = std::min(band.Row(CurveColumns::Value(kind, high, low, (p - 1) / 50.0)),
                                    band.Row(CurveColumns::Value(kind, high, low, (p + 1) / 50.0))),
                      hi = std::max(band.Row(CurveColumns::Value(kind, high, low, (p - 1) / 50.0)),
                                    band.Row(CurveColumns::Value(kind, high, low, (p + 1) / 50.0)));
            bool near = false;
            for (int y : ys) {
                near = near || std::abs(y - want) <= 1;
                EXPECT_TRUE(y >= lo - 1 && y <= hi + 1) << kind << ": column " << p << " row " << y << " off the curve";
            }
            EXPECT_TRUE(near) << kind << ": column " << p << " has no ink within a pixel of row " << want;
        }
    };
    expectCurve("&Linear");

    // The menu of the segment at a point of it; its item of the text picked.
    const auto pickAt = [&](int x, int y, const std::string& item) {
        return ui.Click(x, y, 3) && !ui.WaitMenu("&Jump").empty() && PickItem(item) && ui.WaitMenuClosed();
    };
    // A quarter of the way along, where the kinds lie apart: the line 10 pixels down, the slow
    // curve 2.5, the fast one 17.5.
    const int quarterX = clips.x + 12;
    ASSERT_TRUE(pickAt(quarterX, band.Row(CurveColumns::Value("&Linear", high, low, 0.24)), "&Slow Curve")) << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Move Envelope Nodes");
    const std::string slow = Save();
    EXPECT_FALSE(slow == sloped);
    expectCurve("&Slow Curve");
    // Opened on the slow curve where it is drawn, 7 pixels from where the line was.
    ASSERT_TRUE(pickAt(quarterX, band.Row(CurveColumns::Value("&Slow Curve", high, low, 0.24)), "&Fast Curve"))
        << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Move Envelope Nodes");
    const std::string fast = Save();
    EXPECT_FALSE(fast == slow);
    expectCurve("&Fast Curve");

    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(Save() == slow) << "undoing the fast curve";
    expectCurve("&Slow Curve");
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(Save() == sloped) << "undoing the slow curve";
    ASSERT_TRUE(ui.OpenMenu("er") && ui.OpenMenu("er")) << ui.Error();
    EXPECT_TRUE(Save() == fast) << "redoing both";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// With "GainShapeScaling" on, an audio track's volume envelope shows linear gain: unity at the
// middle of the band within a pixel, and a node dragged to a row is saved at the fader position
// of twice that row's height in gain (the fader's law worked by hand: level 101 + 26 log2 gain).
TEST_F(ClipsEnvelopeUi, WithGainShapeScalingUnityGainLiesAtMidHeight) {
    std::ofstream(home.file("HKEY_CURRENT_USER.registry"))
        << "talvo-registry 1\nkey \"Software\" \"Fenwirth Music Software\" \"Talvo\" \"5.0\"\n"
           "  \"GainShapeScaling\" dword 0x00000001\n";
    ASSERT_NO_FATAL_FAILURE(OpenToneRow(""));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const UiScreenshot bare = ui.Screenshot();
    ASSERT_TRUE(EnvelopeMenu("&Create", "Volume")) << ui.Error();
    const std::vector<int> line = Changed(bare, ui.Screenshot(), X(7680));
    ASSERT_EQ(line.size(), 1u);
    const int top = rowTop + 2, bottom = rowTop + rowHeight - 2;
    EXPECT_LE(std::abs(2 * line[0] - (top + bottom - 1)), 2) << "unity at row " << line[0] << " in " << top << ".." << bottom;
    const std::string created = Save();

    // A node at 2 seconds dragged up to three quarters of the band: gain 1.5.
    const int h = bottom - top - 1, upY = top + h / 4;
    ASSERT_TRUE(ui.DoubleClick(X(3840), line[0]) && ui.Drag(X(3840), line[0], X(3840), upY)) << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Move Envelope Nodes");
    const double gain = 2.0 * ValueAtY(upY), position = (101.0 + 26.0 * std::log2(gain)) / 127.0;
    ASSERT_GT(gain, 1.3);
    const std::string moved = Save();
    EXPECT_TRUE(HasValuePair(moved, 101.0 / 127.0, position, 1e-4))
        << "no segment rises from unity to the fader position of gain " << gain;
    EXPECT_EQ(Changed(bare, ui.Screenshot(), X(7680)), std::vector<int>{upY});
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(Save() == created) << "undoing the drag and the insertion";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Add MIDI Envelope from the clip menu of a MIDI track: the MIDI envelope dialog's controller 74
// gets an envelope (one binding more, its line drawn), one undo step that undo takes back byte for
// byte; controller 7, whose envelope the Envelopes submenu made, and 74 a second time are refused
// with the message and leave the project and the undo history as they were. Redone, the envelope
// and the track's output of 74 are back as the command made them, byte for byte.
TEST_F(ClipsEnvelopeUi, AddMidiEnvelopeMakesTheChosenControllersEnvelopeAndRefusesATakenOne) {
    ASSERT_NO_FATAL_FAILURE(OpenTallRow("midienv"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(EnvelopeMenu("&Create", "Volume")) << ui.Error();
    const UiScreenshot withVolume = ui.Screenshot();
    const std::string volume = Save();
    const std::string taken = "This track already has an envelope of that controller; pick it from Envelopes > Show or "
                              "Hide instead.";
    // The clip menu's item, enabled on a MIDI track, then the dialog's number (the kind is a
    // controller, the channel the first) and OK.
    const auto addMidiEnvelope = [&](const std::string& number) {
        if (!ui.Click(X(1920), rowTop + rowHeight - 4, 3)) return false;
        bool enabled = false;
        for (const UiMenuItem& i : ui.WaitMenu("Add &MIDI Envelope..."))
            if (i.text == "Add &MIDI Envelope...") enabled = i.enabled;
        EXPECT_TRUE(enabled) << "Add MIDI Envelope is greyed on a MIDI track";
        return enabled && PickItem("Add &MIDI Envelope...") && ui.WaitWindow("MIDI Envelope") && ui.WaitIdle() &&
               ui.Key("Tab") && ui.Key("Home shift+End") && ui.Type(number) && ui.Key("Return");
    };
    // Controller 7 has the envelope the submenu made.
    ASSERT_TRUE(addMidiEnvelope("7")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow(taken)) << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow(taken) && ui.WaitNoWindow("MIDI Envelope")) << ui.Error();
    EXPECT_TRUE(Save() == volume) << "the refused controller changed the project";

    ASSERT_TRUE(addMidiEnvelope("74") && ui.WaitNoWindow("MIDI Envelope")) << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Create Envelope");
    const std::string made = Save();
    // Two bindings of 74 more: the envelope's and the track's new output of the controller.
    EXPECT_EQ(talvotest::VolumeBindings(made, 74), talvotest::VolumeBindings(volume, 74) + 2);
    EXPECT_EQ(talvotest::VolumeBindings(made), talvotest::VolumeBindings(volume));
    // Its level line is drawn past the clip beside the volume's.
    EXPECT_EQ(Changed(withVolume, ui.Screenshot(), X(9600)).size(), 1u) << "no new line for controller 74";

    ASSERT_TRUE(addMidiEnvelope("74")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow(taken)) << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow(taken) && ui.WaitNoWindow("MIDI Envelope")) << ui.Error();
    EXPECT_TRUE(Save() == made) << "the second envelope of 74 changed the project";

    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(Save() == volume) << "undoing the MIDI envelope";
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Create Envelope");
    // Redone, the envelope and the output are back, in the controller's parameter group as it
    // was: the save is the one after the command, byte for byte.
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    const std::string redone = Save();
    EXPECT_EQ(talvotest::VolumeBindings(redone, 74), talvotest::VolumeBindings(made, 74));
    EXPECT_TRUE(redone == made) << "redoing the MIDI envelope";
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Create Envelope");
    // Once more round, from the redone command.
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(Save() == volume) << "undoing the redone MIDI envelope";
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_TRUE(Save() == made) << "redoing the MIDI envelope again";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The envelope tool in draw mode with the sine, picked from the track window's envelope-mode
// arrow: a drag along the volume envelope, 20 pixels above its line, writes the sine's sixteen
// phases scaled by that height about the line's value, one undo step that undo takes back byte for
// byte. Escape in the middle of a drawing puts the envelope back, leaves no step and lets the
// mouse go, so moving on draws nothing.
TEST_F(ClipsEnvelopeUi, TheDrawToolWritesASineAndEscapeTakesTheDrawingBack) {
    ASSERT_NO_FATAL_FAILURE(OpenTallRow("drawn"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const UiScreenshot bare = ui.Screenshot();
    ASSERT_TRUE(EnvelopeMenu("&Create", "Volume")) << ui.Error();
    const std::vector<int> line = Changed(bare, ui.Screenshot(), X(5760));
    ASSERT_EQ(line.size(), 1u);
    const int lineY = line[0], upY = lineY - 20;

    // The header bar's envelope-mode arrow: in the default bar it follows the new-track button
    // (22 wide, a separator after it), select and its arrow (19 and 10) and the envelope button
    // with its arrow (19 and 10), then the mode button (19), each button 2 pixels after the one
    // before and an arrow against its button: at x 114, 10 wide, buttons 10 above the middle.
    const UiWindow bar = ui.WaitWindow("Track Header");
    ASSERT_TRUE(bar) << ui.WindowList();
    ASSERT_TRUE(ui.Click(bar.x + 114 + 5, bar.y + bar.height / 2 - 10 + 8)) << ui.Error();
    ASSERT_TRUE(PickItem("S&ine") && ui.WaitMenuClosed()) << ui.Error();
    // Saved with the tool chosen, which the window's layout keeps.
    const std::string created = Save();

    // Escape while drawing: the envelope as it was, no step, and the mouse no longer held.
    const int from = X(4800);
    const UiScreenshot level = ui.Screenshot();
    ASSERT_TRUE(ui.MouseDown(from, lineY) && ui.MouseMove(from + 4, upY) && ui.MouseMove(from + 30, upY)) << ui.Error();
    EXPECT_FALSE(Changed(level, ui.Screenshot(), from + 20).empty()) << "nothing drawn before the Escape";
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(from + 50, upY) && ui.MouseUp()) << ui.Error();
    EXPECT_TRUE(Changed(level, ui.Screenshot(), from + 40).empty()) << "the mouse drew on after the Escape";
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Create Envelope");
    EXPECT_TRUE(Save() == created) << "the cancelled drawing changed the project";

    // The menu bar opened from the keyboard while drawing takes the mouse: the drawing is taken
    // back as by Escape, and the release after the menu has closed finishes nothing.
    ASSERT_TRUE(ui.MouseDown(from, lineY) && ui.MouseMove(from + 4, upY) && ui.MouseMove(from + 30, upY)) << ui.Error();
    EXPECT_FALSE(Changed(level, ui.Screenshot(), from + 20).empty()) << "nothing drawn before the menu opened";
    ASSERT_TRUE(ui.Key("alt+f") && !ui.WaitMenu("E&xit").empty()) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape Escape") && ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(from + 50, upY) && ui.MouseUp()) << ui.Error();
    EXPECT_TRUE(Changed(level, ui.Screenshot(), from + 40).empty()) << "the drawing went on after the menu took the mouse";
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Create Envelope");
    EXPECT_TRUE(Save() == created) << "the drawing the menu cut short changed the project";

    // Over two bars and more, two pixels a step.
    ASSERT_TRUE(ui.MouseDown(from, lineY) && ui.MouseMove(from + 2, upY)) << ui.Error();
    for (int x = from + 4; x <= from + 100; x += 2) ASSERT_TRUE(ui.MouseMove(x, upY)) << ui.Error();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Insert");
    const std::string drawn = Save();
    const double base = ValueAtY(lineY), height = ValueAtY(upY) - base, pixel = 1.0 / (rowHeight - 5);
    ASSERT_GT(height, 0.0);
    // Each phase's line runs to the next phase's value (the factor of the table is 6.28).
    for (int k = 1; k < 15; ++k) {
        const double a = base + height * std::sin(k * 0.0625 * 6.28), b = base + height * std::sin((k + 1) * 0.0625 * 6.28);
        EXPECT_TRUE(HasValuePair(drawn, a, b, 0.6 * pixel)) << "no line from phase " << k << " (" << a << " to " << b << ")";
    }
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(Save() == created) << "undoing the drawing";
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_TRUE(Save() == drawn) << "redoing the drawing";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}


// The clip menu's Show Volume Envelope brings back the current track's hidden volume envelope
// (controller 7 on this MIDI track) and Show Pan Envelope shows none it does not have; neither is
// an edit. Split at Now cuts the clip the right click moved the now time into, one undo step, and
// does nothing where no clip holds the now time.
TEST_F(ClipsEnvelopeUi, ShowVolumeEnvelopeAndSplitAtNowActFromTheClipMenu) {
    ASSERT_NO_FATAL_FAILURE(OpenTallRow("commands"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const UiScreenshot bare = ui.Screenshot();
    ASSERT_TRUE(EnvelopeMenu("&Create", "Volume")) << ui.Error();
    const int lineX = X(5760);
    const std::vector<int> line = Changed(bare, ui.Screenshot(), lineX);
    ASSERT_EQ(line.size(), 1u);
    // The menus below open past the clip, so that no clip is selected or cut by them, and away
    // from the column probed; their right click moves the now time there, which is no edit: the
    // click puts it there before the save they are compared with.
    const int menuX = X(5000), menuY = rowTop + rowHeight - 4;
    ASSERT_TRUE(ui.Click(menuX, menuY) && ui.WaitIdle()) << ui.Error();
    const std::string created = Save();
    ASSERT_TRUE(EnvelopeMenu("&Show or Hide", "Volume")) << ui.Error();
    ASSERT_TRUE(Changed(bare, ui.Screenshot(), lineX).empty()) << "the hidden envelope is drawn";

    ASSERT_TRUE(ui.Click(menuX, menuY, 3) && PickItem("Show P&an Envelope") && ui.WaitMenuClosed()) << ui.Error();
    EXPECT_TRUE(Changed(bare, ui.Screenshot(), lineX).empty()) << "a pan envelope the track has not got is drawn";
    ASSERT_TRUE(ui.Click(menuX, menuY, 3) && PickItem("Show &Volume Envelope") && ui.WaitMenuClosed()) << ui.Error();
    EXPECT_EQ(Changed(bare, ui.Screenshot(), lineX), line) << "the volume envelope is not shown again";
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Create Envelope");
    EXPECT_TRUE(Save() == created) << "showing the envelope changed the project";
    // Shown already, it stays shown.
    ASSERT_TRUE(ui.Click(menuX, menuY, 3) && PickItem("Show &Volume Envelope") && ui.WaitMenuClosed()) << ui.Error();
    EXPECT_EQ(Changed(bare, ui.Screenshot(), lineX), line);

    // A click in the clip's lower part selects it; the right click a little further on moves the
    // now time there, and the menu's Split at Now cuts the clip at it. The save to give back is
    // taken with the now time where the split puts it.
    ASSERT_TRUE(ui.Click(X(1920), menuY) && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.Click(X(1920) + 3, menuY, 3) && !ui.WaitMenu("Split at &Now").empty() && ui.Key("Escape") &&
                ui.WaitMenuClosed())
        << ui.Error();
    const std::string whole = Save();
    ASSERT_TRUE(ui.Click(X(1920) + 3, menuY, 3) && PickItem("Split at &Now") && ui.WaitMenuClosed()) << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Split Clips");
    const std::string split = Save();
    EXPECT_FALSE(split == whole) << "the split changed nothing";
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(Save() == whole) << "undoing the split";
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_TRUE(Save() == split) << "redoing the split";
    // The now time past the clip's end (the click moves it, the right click there keeps it):
    // nothing to cut, no step.
    ASSERT_TRUE(ui.Click(menuX, menuY) && ui.WaitIdle()) << ui.Error();
    const std::string later = Save();
    ASSERT_TRUE(ui.Click(menuX, menuY, 3) && PickItem("Split at &Now") && ui.WaitMenuClosed()) << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Split Clips");
    EXPECT_TRUE(Save() == later) << "a split where no clip lies changed the project";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The envelope tool's draw shape, mode and whether it is in use, as the first track window
// record of a saved project holds them (python3: three 32-bit values from offset 216).
std::string EnvelopeToolRecord(const std::string& path) {
    const std::string script =
        "import struct,sys,uuid\n"
        "b=open(sys.argv[1],'rb').read()\n"
        "at=b.find(uuid.UUID('BDDF8622-A741-4FD1-979F-AEFA6C76C1FD').bytes_le)\n"
        "print(*struct.unpack_from('<iiii',b,at+20+216)) if at>=0 else print('none')\n";
    return talvotest::TrimEnd(talvotest::ToolOutput("python3 -c \"" + script + "\" '" + path + "'"));
}

// The envelope tool chosen as Triangle from the header bar is saved with the project's track
// window and comes back with it: opened again, a drag over the envelope draws, and the window
// saves the same state. A project whose track window record is of the older, shorter kind opens
// with the tool as a new window has it.
TEST_F(ClipsEnvelopeUi, TheEnvelopeToolsStateIsKeptWithTheWindowLayout) {
    TALVO_REQUIRE_COMMAND("python3");
    ASSERT_NO_FATAL_FAILURE(OpenTallRow("toolstate"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    EXPECT_EQ(EnvelopeToolRecord(project), "0 1 0 1") << "a new window's tool";
    const UiWindow bar = ui.WaitWindow("Track Header");
    ASSERT_TRUE(bar) << ui.WindowList();
    ASSERT_TRUE(ui.Click(bar.x + 114 + 5, bar.y + bar.height / 2 - 10 + 8)) << ui.Error();
    ASSERT_TRUE(PickItem("&Triangle") && ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(ui.Save()) << ui.Error();
    // Shape 2 drawn (select mode off), the tool in use; the document's value after them.
    EXPECT_EQ(EnvelopeToolRecord(project), "2 0 1 1");
    const UiScreenshot bare = ui.Screenshot();
    ASSERT_TRUE(EnvelopeMenu("&Create", "Volume")) << ui.Error();
    ASSERT_EQ(Changed(bare, ui.Screenshot(), X(5760)).size(), 1u);
    ASSERT_TRUE(ui.Save()) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();

    session = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{project});
    const std::string again = home.file("again.tvp");
    {
        UiSession& reopened = Ui();
        ASSERT_TRUE(reopened.Start() && reopened.WaitWindow("Alpha") && Layout()) << reopened.Error();
        ASSERT_TRUE(reopened.AnswerFileDialog("fa", "Save As", again)) << reopened.Error();
        EXPECT_EQ(EnvelopeToolRecord(again), "2 0 1 1") << "the tool's state was not read back";
        // The line where this window draws it: the pixels that go when it is hidden.
        const UiScreenshot shown = reopened.Screenshot();
        ASSERT_TRUE(EnvelopeMenu("&Show or Hide", "Volume")) << reopened.Error();
        const std::vector<int> here = Changed(shown, reopened.Screenshot(), X(5760));
        ASSERT_EQ(here.size(), 1u);
        ASSERT_TRUE(EnvelopeMenu("&Show or Hide", "Volume")) << reopened.Error();
        const int lineY = here[0];
        // In draw mode a drag along the envelope draws on it; in select mode it would only select.
        const int from = X(4800);
        ASSERT_TRUE(reopened.MouseDown(from, lineY) && reopened.MouseMove(from + 2, lineY - 20)) << reopened.Error();
        for (int x = from + 4; x <= from + 60; x += 2) ASSERT_TRUE(reopened.MouseMove(x, lineY - 20)) << reopened.Error();
        ASSERT_TRUE(reopened.MouseUp()) << reopened.Error();
        EXPECT_EQ(talvotest::ClipsUndoText(reopened), "&Undo Insert") << "the reopened tool does not draw";
        ASSERT_TRUE(reopened.Save()) << reopened.Error();
        EXPECT_EQ(reopened.Quit(), 0) << reopened.Error();
    }

    // The same file with its record made an older one (kind and version 10, 176 bytes read):
    // it opens and the tool is a new window's. In a home of its own: here the window would
    // start from the layout the last one left, tool and all.
    talvotest::TempDir fresh;
    const std::string older = fresh.file("older.tvp");
    ASSERT_TRUE(talvotest::CheckPasses(
        "python3 -c \"import struct,sys,uuid\n"
        "b=bytearray(open(sys.argv[1],'rb').read())\n"
        "at=b.find(uuid.UUID('BDDF8622-A741-4FD1-979F-AEFA6C76C1FD').bytes_le)\n"
        "b[at:at+16]=uuid.UUID('34CB2D72-DE19-48A8-9B63-FC135CD18336').bytes_le\n"
        "struct.pack_into('<i',b,at+20,10)\n"
        "open(sys.argv[2],'wb').write(b)\" '" + again + "' '" + older + "'"));
    session = std::make_unique<UiSession>(TALVO_APP_PROGRAM, fresh.path(), std::vector<std::string>{older});
    UiSession& oldKind = Ui();
    ASSERT_TRUE(oldKind.Start() && oldKind.WaitWindow("Alpha") && oldKind.WaitIdle()) << oldKind.Error();
    const std::string resaved = fresh.file("resaved.tvp");
    ASSERT_TRUE(oldKind.AnswerFileDialog("fa", "Save As", resaved)) << oldKind.Error();
    EXPECT_EQ(EnvelopeToolRecord(resaved), "0 1 0 1");
    EXPECT_EQ(oldKind.Quit(), 0) << oldKind.Error();
}


// The envelope menus' items show the colour their envelope is drawn in: a swatch right of the
// name up to the item's last pixel column, over its 16 rows less one at top and bottom, on
// Create before the envelope exists and on Show or Hide after, checked while shown.
TEST_F(ClipsEnvelopeUi, EnvelopeMenuItemsShowTheirEnvelopesColour) {
    ASSERT_NO_FATAL_FAILURE(OpenTallRow("swatches"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const int menuY = rowTop + rowHeight - 4;
    std::map<std::string, uint32_t> offered;
    ASSERT_TRUE(ui.Click(X(1920), menuY, 3) && PickItem("&Envelopes") && PickItem("&Create")) << ui.Error();
    for (const std::string name : {"Volume", "Pan"}) {
        offered[name] = Swatch(name, nullptr);
        EXPECT_NE(offered[name], 0xFFFFFFFFu) << name << ": no swatch of one colour";
    }
    EXPECT_NE(offered["Volume"], offered["Pan"]);
    ASSERT_TRUE(ui.Key("Escape") && ui.Key("Escape") && ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();

    for (const std::string name : {"Volume", "Pan"}) {
        const UiScreenshot before = ui.Screenshot();
        ASSERT_TRUE(EnvelopeMenu("&Create", name)) << ui.Error();
        const UiScreenshot after = ui.Screenshot();
        const std::vector<int> line = Changed(before, after, X(5760));
        ASSERT_EQ(line.size(), 1u) << name;
        EXPECT_EQ(after.At(X(5760), line[0]), offered[name]) << name << "'s line is not in its item's colour";
        ASSERT_TRUE(ui.Click(X(1920), menuY, 3) && PickItem("&Envelopes") && PickItem("&Show or Hide")) << ui.Error();
        bool checked = false;
        EXPECT_EQ(Swatch(name, &checked), offered[name]) << name;
        EXPECT_TRUE(checked) << name << " is shown";
        ASSERT_TRUE(ui.Key("Escape") && ui.Key("Escape") && ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
    }
    ASSERT_TRUE(ui.Save()) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// A right press on an envelope's line opens the line's own menu while the button is still down;
// the release, at the menu's corner, chooses nothing, and Escape closes it with no step left. A
// right click on the row away from the line still gives the clip menu.
TEST_F(ClipsEnvelopeUi, ARightPressOnTheLineOpensItsMenuBeforeTheRelease) {
    ASSERT_NO_FATAL_FAILURE(OpenTallRow("press"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const int lineY = CreateVolumeLine(X(5760));
    ASSERT_GE(lineY, 0) << ui.Error();
    const std::string created = Save();
    const auto texts = MenuTexts;
    ASSERT_TRUE(ui.MouseDown(X(5760), lineY, 3)) << ui.Error();
    std::vector<std::string> shown = texts(ui.WaitMenu("Delete &Envelope"));
    EXPECT_NE(std::find(shown.begin(), shown.end(), "&Hide Envelope"), shown.end()) << "no line menu at the press";
    ASSERT_TRUE(ui.MouseUp(3)) << ui.Error();
    shown = texts(ui.WaitMenu("Delete &Envelope"));
    EXPECT_NE(std::find(shown.begin(), shown.end(), "&Hide Envelope"), shown.end()) << "the release closed the menu";
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Create Envelope");
    EXPECT_TRUE(Save() == created) << "the dismissed line menu changed the project";

    ASSERT_TRUE(ui.Click(X(1920), rowTop + rowHeight - 4, 3)) << ui.Error();
    shown = texts(ui.WaitMenu("&Envelopes"));
    EXPECT_EQ(std::find(shown.begin(), shown.end(), "&Hide Envelope"), shown.end()) << "the line menu away from the line";
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// With the track window's option on, a right click in the pane moves the now time; a right press
// on the envelope's line opens the line's menu instead, and that menu had the click: the now time
// stays, and no clip menu follows, whether the button comes up while the menu is open or after
// Escape has closed it (that second press, soon after the first, comes as a double click). A right
// click on the row away from the line then moves the now time there as the clip menu opens.
TEST_F(ClipsEnvelopeUi, AnEnvelopeMenuOpenedAtThePressLeavesTheNowTime) {
    ASSERT_NO_FATAL_FAILURE(OpenRow("nowkept", false));
    if (!Ready()) return;
    UiSession& ui = Ui();
    // The clip menu that creates the envelope was opened by a right click at tick 1920.
    const int lineY = CreateVolumeLine(X(5760));
    ASSERT_GE(lineY, 0) << ui.Error();
    const int created = EnvelopeTickX(1920);
    ASSERT_EQ(talvotest::ClipsNowX(ui, clips), created);
    const std::string before = Save();
    const auto lineMenu = [&] { return !ui.WaitMenu("Delete &Envelope").empty(); };

    ASSERT_TRUE(ui.MouseDown(X(5760), lineY, 3) && lineMenu() && ui.MouseUp(3) && lineMenu()) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
    EXPECT_EQ(talvotest::ClipsNowX(ui, clips), created) << "the release in the line menu moved the now time";

    ASSERT_TRUE(ui.MouseDown(X(5760), lineY, 3) && lineMenu() && ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(ui.MouseUp(3) && ui.WaitMenuClosed()) << "the release after the line menu opened a menu: " << ui.Error();
    EXPECT_EQ(talvotest::ClipsNowX(ui, clips), created) << "the release after the line menu moved the now time";
    EXPECT_TRUE(Save() == before) << "the line menus changed the project";

    ASSERT_TRUE(ui.Click(X(7680), rowTop + rowHeight - 4, 3) && !ui.WaitMenu("&Envelopes").empty()) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
    EXPECT_EQ(talvotest::ClipsNowX(ui, clips), EnvelopeTickX(7680)) << "a right click away from the line";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Two sends of an audio track from its strip, each to a new bus (the project had none): the track
// row's Envelopes > Create offers each send's level and pan named after its bus, the sends in the
// order they were made, each item's swatch in its bus's colour; the level of the send to the second
// bus is drawn in the second of the send levels' bus colours (screen colour 43 + 1), and the first
// bus's in the first (43).
TEST_F(ClipsEnvelopeUi, ASendsEnvelopeIsNamedAndColouredByTheBusItPlaysTo) {
    ASSERT_NO_FATAL_FAILURE(OpenToneRow(""));
    UiSession& ui = Ui();
    const UiWindow strip = ToneStrip();
    ASSERT_TRUE(strip) << ui.WindowList();
    for (int send = 0; send < 2; ++send)
        ASSERT_TRUE(talvotest::sendrows::SendInsertToNewStereoBus(ui, strip, nullptr)) << "send " << send;

    ASSERT_TRUE(ui.Click(X(1920), rowTop + rowHeight - 4, 3) && PickItem("&Envelopes") && PickItem("&Create"))
        << ui.Error();
    std::vector<std::string> items;
    for (const UiMenuItem& i : ui.WaitMenu("Volume")) items.push_back(i.text);
    // The track's mute is offered beside them, by its registered name.
    ASSERT_EQ(items.size(), 7u);
    const std::string level = "Send Level ", pan = "Send Pan ";
    const std::string first = items[2].substr(std::min(items[2].size(), level.size())),
                      second = items[4].substr(std::min(items[4].size(), level.size()));
    EXPECT_FALSE(first.empty());
    EXPECT_NE(first, second);
    EXPECT_EQ(items, (std::vector<std::string>{"Mute", "Pan", level + first, pan + first, level + second,
                                               pan + second, "Volume"}));
    // The items' swatches: the send levels' bus colours, the pans' from their own first (51).
    const struct {
        std::string item;
        int colour;
    } swatches[] = {{level + first, 43}, {level + second, 43 + 1}, {pan + first, 51}, {pan + second, 51 + 1}};
    for (const auto& w : swatches)
        EXPECT_EQ(Swatch(w.item, nullptr), kScreenColorDefaults[w.colour].colour) << w.item;
    ASSERT_TRUE(ui.Key("Escape") && ui.Key("Escape") && ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();

    // Past the clip's end each envelope is a level line of its own colour.
    const int x = X(7680);
    const auto lineColour = [&](const std::string& item, uint32_t* colour) {
        const UiScreenshot bare = ui.Screenshot();
        if (!EnvelopeMenu("&Create", item)) return ::testing::AssertionFailure() << ui.Error();
        const UiScreenshot shot = ui.Screenshot();
        const std::vector<int> line = Changed(bare, shot, x);
        if (line.size() != 1) return ::testing::AssertionFailure() << line.size() << " rows changed for " << item;
        *colour = shot.At(x, line[0]) & 0xFFFFFF;
        return ::testing::AssertionSuccess();
    };
    uint32_t toSecond = 0, toFirst = 0;
    ASSERT_TRUE(lineColour(level + second, &toSecond));
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Create Envelope");
    ASSERT_TRUE(EnvelopeMenu("&Show or Hide", level + second)) << ui.Error();
    ASSERT_TRUE(lineColour(level + first, &toFirst));
    EXPECT_EQ(toSecond, kScreenColorDefaults[43 + 1].colour) << std::hex << toSecond;
    EXPECT_EQ(toFirst, kScreenColorDefaults[43].colour) << std::hex << toFirst;
    EXPECT_FALSE(Save().empty());
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// An audio track played into a new surround bus from its strip's output: the track row's
// Envelopes > Create offers its surround parameters by name beside its volume and pan (the
// panner's LFE mode is not offered). The angle's envelope, one step, is a level line at the front
// of the field, the middle of its range, and is listed as shown.
TEST_F(ClipsEnvelopeUi, ATrackPlayingIntoASurroundBusOffersItsSurroundParameters) {
    ASSERT_NO_FATAL_FAILURE(OpenToneRow(""));
    UiSession& ui = Ui();
    const UiWindow strip = ToneStrip();
    ASSERT_TRUE(strip) << ui.WindowList();
    ASSERT_TRUE(talvotest::sendrows::SendChooseOutput(ui, strip, "New Surround Bus"));

    ASSERT_TRUE(ui.Click(X(1920), rowTop + rowHeight - 4, 3) && PickItem("&Envelopes") && PickItem("&Create"))
        << ui.Error();
    std::vector<std::string> items;
    for (const UiMenuItem& i : ui.WaitMenu("Volume")) items.push_back(i.text);
    // The pan's group keeps the track's own pan control, so it stays on offer.
    EXPECT_EQ(items, (std::vector<std::string>{"Mute", "Pan", "Surround Angle", "Surround Focus",
                                               "Surround Front/Rear", "Surround LFE", "Surround Width", "Volume"}));
    ASSERT_TRUE(ui.Key("Escape") && ui.Key("Escape") && ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();

    const int x = X(7680);
    const UiScreenshot bare = ui.Screenshot();
    ASSERT_TRUE(EnvelopeMenu("&Create", "Surround Angle")) << ui.Error();
    const std::vector<int> line = Changed(bare, ui.Screenshot(), x);
    ASSERT_EQ(line.size(), 1u);
    EXPECT_NEAR(ValueAtY(line[0]), 0.5, 1.0 / (rowHeight - 5)) << "row " << line[0];
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Create Envelope");
    ASSERT_TRUE(ui.Click(X(1920), rowTop + rowHeight - 4, 3) && PickItem("&Envelopes") && PickItem("&Show or Hide"))
        << ui.Error();
    items.clear();
    for (const UiMenuItem& i : ui.WaitMenu("Surround Angle")) items.push_back(i.text + (i.checked ? "*" : ""));
    EXPECT_EQ(items, std::vector<std::string>{"Surround Angle*"});
    ASSERT_TRUE(ui.Key("Escape") && ui.Key("Escape") && ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
    EXPECT_FALSE(Save().empty());
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Occurrences of a parameter type's identifier in a saved project: each envelope bound to it adds
// one (the clip's volume and pan types, whose first word tells them apart).
size_t ParameterTypeBindings(const std::string& bytes, unsigned char first) {
    const unsigned char guid[16] = {first, 0xD9, 0xBD, 0xB7, 0x1C, 0x00, 0xD4, 0x11,
                                    0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A};
    const std::string needle(reinterpret_cast<const char*>(guid), sizeof guid);
    size_t n = 0;
    for (size_t at = bytes.find(needle); at != std::string::npos; at = bytes.find(needle, at + 1)) ++n;
    return n;
}

// How many segments of a saved project hold the value at both ends.
size_t ValuePairs(const std::string& bytes, double value) {
    size_t n = 0;
    for (size_t i = 0; i + 16 <= bytes.size(); ++i) {
        double a = 0, b = 0;
        std::memcpy(&a, bytes.data() + i, 8);
        std::memcpy(&b, bytes.data() + i + 8, 8);
        if (a == value && b == value) ++n;
    }
    return n;
}

// A right click on an audio clip: Envelopes offers the clip's own volume and pan, after a
// separator, by their registered names; past the clip the track's menus stand alone. Create Clip
// Envelope > Volume is one step binding one envelope more to the volume type, a flat line over
// the clip at the fader's unity (101 of 127) drawn in the clip; the clip's own menu then lists
// it, checked, and hides and shows it with no step. Undo and redo give the saves byte for byte.
TEST_F(ClipsEnvelopeUi, AnAudioClipOffersItsOwnVolumeAndPanEnvelopes) {
    talvotest::KeepNowTimeOnRightClick(home.path());
    ASSERT_NO_FATAL_FAILURE(OpenToneRow(""));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const int menuY = rowTop + rowHeight - 4;
    const std::string clipCreate = "Create Clip &Envelope", clipShown = "Show or Hide C&lip Envelope";
    const auto titles = [&](int x) {
        std::vector<std::string> out;
        if (ui.Click(x, menuY, 3) && PickItem("&Envelopes"))
            for (const UiMenuItem& i : ui.WaitMenu("&Create")) out.push_back(i.text);
        EXPECT_TRUE(ui.Key("Escape") && ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
        return out;
    };
    // Past the clip's end the track's two submenus alone; over the clip the clip's two after them.
    EXPECT_EQ(titles(X(7680)), (std::vector<std::string>{"&Show or Hide", "&Create"}));
    EXPECT_EQ(titles(X(1920)), (std::vector<std::string>{"&Show or Hide", "&Create", "", clipShown, clipCreate}));

    ASSERT_TRUE(ui.Click(X(1920), menuY, 3) && PickItem("&Envelopes") && PickItem(clipCreate)) << ui.Error();
    EXPECT_EQ(MenuTexts(ui.WaitMenu("Volume")), (std::vector<std::string>{"Pan", "Volume"}));
    ASSERT_TRUE(ui.Key("Escape") && ui.Key("Escape") && ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
    const std::string plain = Save();
    const std::string noUndo = talvotest::ClipsUndoText(ui);
    const double unity = 101.0 / 127.0;
    const UiScreenshot bare = ui.Screenshot();

    ASSERT_TRUE(EnvelopeMenu(clipCreate, "Volume")) << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Create Envelope");
    const std::string created = Save();
    EXPECT_EQ(ParameterTypeBindings(created, 0x4F), ParameterTypeBindings(plain, 0x4F) + 1);
    EXPECT_EQ(ParameterTypeBindings(created, 0x50), ParameterTypeBindings(plain, 0x50));
    EXPECT_EQ(ValuePairs(created, unity), ValuePairs(plain, unity) + 1) << "no flat segment at unity";
    const UiScreenshot withLine = ui.Screenshot();
    const int lineX = X(960);
    EXPECT_TRUE(Changed(bare, withLine, X(7680)).empty()) << "the clip's envelope is drawn past the clip";

    // Listed as the clip's, checked; Pan alone is left to create.
    ASSERT_TRUE(ui.Click(X(1920), menuY, 3) && PickItem("&Envelopes") && PickItem(clipShown)) << ui.Error();
    const std::vector<UiMenuItem> listed = ui.WaitMenu("Volume");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_TRUE(listed[0].checked);
    ASSERT_TRUE(ui.Key("Escape") && ui.Key("Escape") && ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(ui.Click(X(1920), menuY, 3) && PickItem("&Envelopes") && PickItem(clipCreate)) << ui.Error();
    EXPECT_EQ(MenuTexts(ui.WaitMenu("Pan")), std::vector<std::string>{"Pan"});
    ASSERT_TRUE(ui.Key("Escape") && ui.Key("Escape") && ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();

    // Hidden and shown again, no step: hidden, the clip is drawn without the line (each menu
    // item leaves the clip unselected, as it was when the line was first drawn).
    ASSERT_TRUE(EnvelopeMenu(clipShown, "Volume")) << ui.Error();
    const UiScreenshot hidden = ui.Screenshot();
    const std::vector<int> line = Changed(hidden, withLine, lineX);
    EXPECT_FALSE(line.empty()) << "the clip's envelope is not drawn in the clip, or drawn hidden";
    ASSERT_TRUE(EnvelopeMenu(clipShown, "Volume")) << ui.Error();
    EXPECT_EQ(Changed(hidden, ui.Screenshot(), lineX), line);
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Create Envelope");
    EXPECT_TRUE(Save() == created) << "hiding changed the project";

    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(Save() == plain) << "undoing the creation";
    EXPECT_EQ(talvotest::ClipsUndoText(ui), noUndo);
    EXPECT_TRUE(Changed(hidden, ui.Screenshot(), lineX).empty()) << "the undone envelope is drawn";
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_TRUE(Save() == created) << "redoing the creation";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();

    // Opened again, the envelope is the clip's still: listed in its menu, drawn in it.
    session = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{project});
    UiSession& again = Ui();
    ASSERT_TRUE(again.Start() && again.WaitWindow("tone") && again.WaitIdle()) << again.Error();
    const UiWindow pane = again.WaitWindow("Tracks"), strip = ToneStrip();
    clips = again.WaitWindow("Clips");
    ASSERT_TRUE(pane && strip && clips) << again.WindowList();
    rowTop = clips.y + (strip.y - pane.y);
    rowHeight = strip.height;
    ASSERT_TRUE(again.Click(X(1920), rowTop + rowHeight - 4, 3) && PickItem("&Envelopes") && PickItem(clipShown))
        << again.Error();
    const std::vector<UiMenuItem> reopened = again.WaitMenu("Volume");
    ASSERT_EQ(reopened.size(), 1u);
    EXPECT_TRUE(reopened[0].checked);
    ASSERT_TRUE(again.Key("Escape") && again.Key("Escape") && again.Key("Escape") && again.WaitMenuClosed())
        << again.Error();
    EXPECT_EQ(again.Quit(), 0) << again.Error();
}

// A clip's own volume envelope edited with the mouse, on a clip that starts at 1 second: a double
// click on its line inserts a node, a drag takes it down, and a drag of the first node to the left
// changes its value but leaves it at the clip's start. Each is one undo step; undo and redo give
// the saves byte for byte. The export follows the clip's envelope as drawn, counted from the
// clip's start: the fader position moves in a line between the nodes, each heard through the
// fader's law.
TEST_F(ClipsEnvelopeUi, AClipsOwnVolumeEnvelopeIsEditedByTheMouseAndHeardInTheExport) {
    talvotest::KeepNowTimeOnRightClick(home.path());
    ASSERT_NO_FATAL_FAILURE(OpenToneRow("", 1920));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const double unity = 101.0 / 127.0;
    const std::string plain = Save();
    const std::string noUndo = talvotest::ClipsUndoText(ui);
    // The clip runs from tick 1920 (1 s) to 7680 (4 s); its menu's Envelopes submenus.
    const auto clipItem = [&](const std::string& submenu) {
        return ui.Click(X(3840), rowTop + rowHeight - 4, 3) && PickItem("&Envelopes") && PickItem(submenu) &&
               PickItem("Volume") && ui.WaitMenuClosed();
    };
    ASSERT_TRUE(clipItem("Create Clip &Envelope")) << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Create Envelope");
    const std::string created = Save();
    // Hidden and shown again: the line is what differs, inside the clip only.
    ASSERT_TRUE(clipItem("Show or Hide C&lip Envelope")) << ui.Error();
    const UiScreenshot bare = ui.Screenshot();
    ASSERT_TRUE(clipItem("Show or Hide C&lip Envelope")) << ui.Error();
    const std::vector<int> line = Changed(bare, ui.Screenshot(), X(2880));
    ASSERT_EQ(line.size(), 1u) << "the clip's envelope is not one pixel row in the clip";
    const int lineY = line[0];

    // A node at 2 s (a second into the clip) by a double click on the line, dragged 12 pixels down.
    ASSERT_TRUE(ui.DoubleClick(X(3840), lineY)) << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Insert Envelope Node");
    const std::string inserted = Save();
    EXPECT_FALSE(inserted == created) << "the double click inserted no node";
    ASSERT_TRUE(ui.Drag(X(3840), lineY, X(3840), lineY + 12)) << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Move Envelope Nodes");
    const std::string moved = Save();
    // The line falls from unity to the node and rises back to unity at the clip's end.
    std::pair<double, double> fall{-1, -1}, rise{-1, -1};
    for (double v = unity - 0.02; v > 0.0 && fall.first < 0; v -= 0.002)
        HasValuePair(moved, unity, v, 0.001, &fall);
    ASSERT_GE(fall.first, 0.0) << "no segment falls from unity";
    const double low = fall.second;
    EXPECT_LT(low, unity - 0.05);
    EXPECT_TRUE(HasValuePair(moved, low, unity, 1e-9, &rise)) << "no segment rises from the node to unity";

    // The first node, at the clip's start, dragged 30 pixels left and 6 down: it goes down and
    // stays at the start.
    ASSERT_TRUE(ui.Drag(X(1920) + 1, lineY, X(1920) - 29, lineY + 6)) << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Move Envelope Nodes");
    const std::string started = Save();
    std::pair<double, double> first{-1, -1};
    for (double v = unity - 0.01; v > low && first.first < 0; v -= 0.001) HasValuePair(started, v, low, 0.0005, &first);
    ASSERT_GE(first.first, 0.0) << "the first node did not move down";
    const double start = first.first;

    // Four steps back give each earlier save, four forward the last.
    for (const std::string* before : {&moved, &inserted, &created, &plain}) {
        ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
        EXPECT_TRUE(Save() == *before) << "an undo did not give the save before";
    }
    EXPECT_EQ(talvotest::ClipsUndoText(ui), noUndo);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_TRUE(Save() == started) << "redoing all four";

    const std::string mix = home.file("clip.wav");
    ASSERT_TRUE(talvotest::ExportWave(ui, mix)) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    // The clip sets in a second into the export.
    double t0 = -1.0;
    for (double t = 0.0; t0 < 0 && t < 8.0; t += 0.01)
        if (EnvelopeRmsDb(mix, t, 0.01) > -60.0) t0 = t;
    ASSERT_NEAR(t0, 1.0, 0.011) << "the clip does not start at 1 second";
    // The fader position at a time of the clip: start to low over its first second, back to unity
    // over the next two.
    const auto position = [&](double t) {
        return t <= 1.0 ? start + (low - start) * t : low + (unity - low) * std::min(t - 1.0, 2.0) / 2.0;
    };
    for (double t : {0.1, 0.3, 0.5, 0.7, 0.9, 1.0, 1.3, 1.8, 2.4, 2.9})
        EXPECT_NEAR(EnvelopeGainDb(mix, 1.0 + t, tone, t), FaderDb(position(t)), 0.2) << "at " << t << " s of the clip";
}

// The envelope items of the clip menu show their prompts in the status bar while the pointer is
// on them: a clip's own one text, one to create a track envelope, another for one the track has;
// the idle text comes back when the menu closes.
TEST_F(ClipsEnvelopeUi, EnvelopeMenuItemsShowTheirPromptsInTheStatusBar) {
    talvotest::KeepNowTimeOnRightClick(home.path());
    ASSERT_NO_FATAL_FAILURE(OpenToneRow(""));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const int menuY = rowTop + rowHeight - 4;
    const auto hover = [&](const std::string& text) { return talvotest::HoverMenuItem(ui, text); };
    const auto closeAll = [&] { return talvotest::CloseMenus(ui); };
    ASSERT_TRUE(ui.WaitWindow("Ready")) << ui.WindowList();
    ASSERT_TRUE(ui.Click(X(1920), menuY, 3) && PickItem("&Envelopes") && PickItem("Create Clip &Envelope") &&
                hover("Pan"))
        << ui.Error();
    EXPECT_TRUE(ui.WaitWindow("Create this clip's own envelope, or show or hide it")) << ui.WindowList();
    ASSERT_TRUE(ui.Key("Escape") && PickItem("&Create") && hover("Volume")) << ui.Error();
    EXPECT_TRUE(ui.WaitWindow("Create Envelope")) << ui.WindowList();
    ASSERT_TRUE(closeAll()) << ui.Error();
    EXPECT_TRUE(ui.WaitWindow("Ready")) << "the prompt stays after the menu closed: " << ui.WindowList();

    ASSERT_TRUE(EnvelopeMenu("&Create", "Volume")) << ui.Error();
    ASSERT_TRUE(ui.Click(X(1920), menuY, 3) && PickItem("&Envelopes") && PickItem("&Show or Hide") && hover("Volume"))
        << ui.Error();
    EXPECT_TRUE(ui.WaitWindow("Show or hide this envelope")) << ui.WindowList();
    ASSERT_TRUE(closeAll()) << ui.Error();
    EXPECT_TRUE(ui.WaitWindow("Ready")) << ui.WindowList();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// The items of an envelope's line menu and node menu, greyed ones too, and of the reassign
// submenu show their prompts in the status bar while the pointer is on them; the idle text comes
// back when the menu closes.
TEST_F(ClipsEnvelopeUi, LineAndNodeMenuItemsShowTheirPromptsInTheStatusBar) {
    talvotest::KeepNowTimeOnRightClick(home.path());
    ASSERT_NO_FATAL_FAILURE(OpenToneRow(""));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const UiScreenshot bare = ui.Screenshot();
    const int lineY = CreateVolumeLine(X(7680));
    ASSERT_GE(lineY, 0) << ui.Error();
    const int lowY = lineY + 6;
    ASSERT_TRUE(ui.DoubleClick(X(3840), lineY) && ui.Drag(X(3840), lineY, X(3840), lowY)) << ui.Error();
    const std::vector<int> falling = Changed(bare, ui.Screenshot(), X(1920));
    ASSERT_FALSE(falling.empty());
    const auto hover = [&](const std::string& text) { return talvotest::HoverMenuItem(ui, text); };
    const auto prompts = [&](const std::vector<std::pair<std::string, std::string>>& items) {
        for (const auto& [item, prompt] : items) {
            ASSERT_TRUE(hover(item)) << item << ": " << ui.Error();
            EXPECT_TRUE(ui.WaitWindow(prompt)) << item << ": " << ui.WindowList();
        }
    };
    ASSERT_TRUE(ui.WaitWindow("Ready")) << ui.WindowList();

    ASSERT_TRUE(ui.Click(X(1920), falling[falling.size() / 2], 3) && !ui.WaitMenu("&Add Node").empty()) << ui.Error();
    prompts({{"&Jump", "Hold the value up to the next node"},
             {"&Linear", "Go to the next node in a straight line"},
             {"&Slow Curve", "Curve to the next node, changing slowly at first"},
             {"&Fast Curve", "Curve to the next node, changing fast at first"},
             {"&Add Node", "Add a node to the envelope here"},
             {"Add Node &Pairs at Selection", "Add a pair of nodes at each edge of the selection"},
             {"&Clear Envelope", "Remove the envelope's nodes, leaving one at its start"},
             {"&Hide Envelope", "Hide this envelope; its nodes stay"},
             {"Delete &Envelope", "Delete this envelope and its nodes"},
             {"Reassi&gn Envelope", "Ready"},
             {"Pan", "Let this envelope drive this parameter instead"}});
    ASSERT_TRUE(talvotest::CloseMenus(ui)) << ui.Error();
    EXPECT_TRUE(ui.WaitWindow("Ready")) << "the prompt stays after the menu closed: " << ui.WindowList();

    ASSERT_TRUE(ui.Click(X(3840), lowY, 3) && !ui.WaitMenu("&Delete Node").empty()) << ui.Error();
    prompts({{"&Delete Node", "Delete this node"},
             {"&Reset Node", "Set this node to the parameter's default value"},
             {"Node &Properties...", "Type this node's time and value"},
             {"&Jump", "Hold the value up to the next node"}});
    ASSERT_TRUE(talvotest::CloseMenus(ui)) << ui.Error();
    EXPECT_TRUE(ui.WaitWindow("Ready")) << ui.WindowList();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace

namespace {

// The velocities of a MIDI file's notes in file order, as python3-mido reads them.
std::vector<int> NoteVelocities(const std::string& path) {
    std::vector<int> out;
    const std::string script =
        "/usr/bin/python3 -c \"import mido,sys\n"
        "for m in mido.merge_tracks(mido.MidiFile(sys.argv[1]).tracks):\n"
        "  print(m.velocity) if m.type=='note_on' and m.velocity>0 else 0\" '" +
        path + "'";
    for (const std::string& line : talvotest::ToolLines(script))
        if (!line.empty()) out.push_back(std::atoi(line.c_str()));
    return out;
}

// A MIDI clip offers one envelope of its own, Velocity Offset. Created, it is a flat line at no
// offset; its first node typed as +20 in the node dialog lifts the first note from 100 to 120 and
// the later one by less, its end node typed as +20 too lifts both to 120, in the song the program
// saves. Three undo steps give the velocities back; the project keeps the envelope as the clip's.
TEST_F(ClipsEnvelopeUi, AMidiClipsVelocityOffsetEnvelopeLiftsItsNotesInTheSavedSong) {
    talvotest::KeepNowTimeOnRightClick(home.path());
    ASSERT_NO_FATAL_FAILURE(OpenSongRow("velocity", true, true));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const auto velocities = [&] {
        Saved();
        return NoteVelocities(song);
    };
    ASSERT_EQ(velocities(), (std::vector<int>{100, 100}));
    const std::string clipCreate = "Create Clip &Envelope", clipShown = "Show or Hide C&lip Envelope";
    ASSERT_TRUE(ui.Click(X(1920), rowTop + rowHeight - 4, 3) && PickItem("&Envelopes") && PickItem(clipCreate))
        << ui.Error();
    EXPECT_EQ(MenuTexts(ui.WaitMenu("Velocity Offset")), std::vector<std::string>{"Velocity Offset"});
    ASSERT_TRUE(talvotest::CloseMenus(ui)) << ui.Error();
    const std::string noUndo = talvotest::ClipsUndoText(ui);

    const int lineY = CreateVelocityOffsetLine();
    ASSERT_GE(lineY, 0) << "the clip's envelope is not drawn in the clip: " << ui.Error();
    EXPECT_EQ(velocities(), (std::vector<int>{100, 100})) << "the new envelope offsets the notes";

    ASSERT_TRUE(TypeNodeValue(clips.x + 2, lineY, "20")) << ui.Error() << ui.WindowList();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Move Envelope Nodes");
    const std::vector<int> sloped = velocities();
    ASSERT_EQ(sloped.size(), 2u);
    EXPECT_EQ(sloped[0], 120);
    EXPECT_TRUE(sloped[1] > 100 && sloped[1] < 120) << sloped[1];
    // The line still ends where it started, at the clip's end.
    ASSERT_TRUE(TypeNodeValue(X(3840) - 2, lineY, "20")) << ui.Error() << ui.WindowList();
    EXPECT_EQ(velocities(), (std::vector<int>{120, 120}));

    for (int i = 0; i < 3; ++i) ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), noUndo);
    EXPECT_EQ(velocities(), (std::vector<int>{100, 100})) << "undoing the three steps";
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_EQ(velocities(), (std::vector<int>{120, 120})) << "redoing them";

    project = home.file("velocity.tvp");
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project) && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    session = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{project});
    UiSession& again = Ui();
    // The row comes back as tall as it was saved.
    ASSERT_TRUE(again.Start() && again.WaitWindow("Alpha") && Layout()) << again.Error();
    ASSERT_TRUE(again.Click(X(1920), rowTop + rowHeight - 4, 3) && PickItem("&Envelopes") && PickItem(clipShown))
        << again.Error();
    const std::vector<UiMenuItem> reopened = again.WaitMenu("Velocity Offset");
    ASSERT_EQ(reopened.size(), 1u);
    EXPECT_TRUE(reopened[0].checked);
    ASSERT_TRUE(talvotest::CloseMenus(again)) << again.Error();
    EXPECT_EQ(again.Quit(), 0) << again.Error();
}

// The clip's Velocity Offset envelope heard live: its first node typed as +20 and its end node
// as -40, the line from tick 0 to the clip's end at 3840 offsets the note at 0 by +20 and the one
// at 2880 by 20 - 60 * 3/4 = -25. Played through the virtual output, the notes carry 120 and 75,
// as midicsv reads them in the song the program saves.
TEST_F(ClipsEnvelopeUi, AMidiClipsVelocityOffsetEnvelopeIsPlayedLive) {
    talvotest::KeepNowTimeOnRightClick(home.path());
    std::ofstream(home.file("REDOZO.INI")) << "[MIDI Output Devices]\n0=Virtual MIDI Out 1\nMaxOutPort=0\n";
    const std::string capture = home.file("midi-capture.txt");
    environment.push_back({"TALVO_MIDI_CAPTURE", capture});
    ASSERT_NO_FATAL_FAILURE(OpenSongRow("played", true));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const int lineY = CreateVelocityOffsetLine();
    ASSERT_GE(lineY, 0) << "the clip's envelope is not drawn in the clip: " << ui.Error();
    ASSERT_TRUE(TypeNodeValue(clips.x + 2, lineY, "20")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(TypeNodeValue(X(3840) - 2, lineY, "-40")) << ui.Error() << ui.WindowList();
    Saved();
    std::vector<std::pair<int, int>> saved;
    for (const std::string& note : talvotest::NoteList(song)) {
        const size_t slash = note.find('/');
        saved.push_back({std::stoi(note), std::stoi(note.substr(slash + 1))});
    }
    const std::vector<std::pair<int, int>> byHand{{60, 120}, {62, 75}};
    EXPECT_EQ(saved, byHand) << "midicsv's reading of the saved song";

    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("both notes sent", [&] { return talvotest::CapturedNoteOnsSent(capture, 0).size() >= 2; }))
        << ui.Error();
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();
    const std::vector<std::pair<int, int>> played = talvotest::CapturedNoteOnsSent(capture, 0);
    EXPECT_EQ(played, byHand) << "the velocities played live";
    EXPECT_EQ(played, saved) << "played as saved";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
