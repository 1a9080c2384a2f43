// The crop tool in select mode as a user drags a clip's edge: the window's start or end follows
// the pointer, the events stay at their song times, the selected clips go along, and the whole
// drag is one undo step. A click on an edge, or Escape during the drag, changes nothing. Windows
// are read from the pane's diagnostic dump, event times from midicsv of the saved song.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiExport.h"
#include "tests/support/UiSession.h"
#include "tests/ui_track/ClipsUiSaves.h"
#include "tests/ui_edit/EditSong.h"

namespace clipscropui {

using talvotest::FileBytes;
using talvotest::UiSession;
using talvotest::UiWindow;

// Three tracks, each one clip from tick 1920 to 5760 (20 to 60 pixels at 10 pixels a quarter),
// with a note at 1920 and one at 5280.
const char* kSong =
    "0, 0, Header, 1, 4, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Alpha\"\n"
    "2, 1920, Note_on_c, 0, 60, 100\n2, 2400, Note_off_c, 0, 60, 0\n"
    "2, 5280, Note_on_c, 0, 64, 100\n2, 5760, Note_off_c, 0, 64, 0\n"
    "2, 5760, End_track\n"
    "3, 0, Start_track\n3, 0, Title_t, \"Bravo\"\n"
    "3, 1920, Note_on_c, 0, 60, 100\n3, 2400, Note_off_c, 0, 60, 0\n"
    "3, 5280, Note_on_c, 0, 64, 100\n3, 5760, Note_off_c, 0, 64, 0\n"
    "3, 5760, End_track\n"
    "4, 0, Start_track\n4, 0, Title_t, \"Charlie\"\n"
    "4, 1920, Note_on_c, 0, 60, 100\n4, 2400, Note_off_c, 0, 60, 0\n"
    "4, 5280, Note_on_c, 0, 64, 100\n4, 5760, Note_off_c, 0, 64, 0\n"
    "4, 5760, End_track\n"
    "0, 0, End_of_file\n";

// At 10 pixels a quarter note a pixel is 96 ticks.
constexpr int kTicksPerPixel = 96;

class ClipsCropUi : public talvotest::EditSongTest {
protected:
    void SetUp() override {
        const char* before = std::getenv("TMPDIR");
        saved = before ? before : "";
        setenv("TMPDIR", temp.path().c_str(), 1);
    }
    void TearDown() override {
        if (saved.empty()) unsetenv("TMPDIR");
        else setenv("TMPDIR", saved.c_str(), 1);
    }
    bool Layout() {
        UiSession& ui = Ui();
        const UiWindow pane = ui.WaitWindow("Tracks");
        clips = ui.WaitWindow("Clips");
        if (!pane || !clips) return false;
        rows.clear();
        for (const char* name : {"Alpha", "Bravo", "Charlie"}) {
            const UiWindow strip = ui.WaitWindow(name);
            if (!strip) return false;
            rows.push_back(clips.y + (strip.y - pane.y) + strip.height / 2);
        }
        return ui.WaitIdle();
    }
    int X(int pixel) const { return clips.x + pixel; }
    // The dump's clip lines, one per row ("Track n: name, start, end; ...").
    std::vector<std::string> Dump() {
        UiSession& ui = Ui();
        const std::string path = temp.file("ClipsViewDump.txt");
        std::remove(path.c_str());
        if (!ui.Key("ctrl+shift+d") || !ui.WaitFor("the dump", [&] { return !FileBytes(path).empty(); })) return {};
        std::vector<std::string> lines = talvotest::ToolLines("iconv -f UTF-16LE -t UTF-8 '" + path + "'");
        if (!lines.empty()) lines.erase(lines.begin());
        return lines;
    }
    // An edge dragged: press, two moves (the first beyond the dead pixel), release.
    bool DragEdge(int from, int to, int row) {
        UiSession& ui = Ui();
        return ui.MouseDown(X(from), rows[row]) && ui.MouseMove(X((from + to) / 2), rows[row]) &&
               ui.MouseMove(X(to), rows[row]) && ui.MouseUp();
    }
    // The saved song's note-on times of a track, by midicsv.
    std::vector<std::string> NoteOns(int track) {
        if (Saved().empty()) return {};
        return talvotest::ToolLines("midicsv '" + song + "' | awk -F', ' '$1==" + std::to_string(track) +
                                    " && $3==\"Note_on_c\" && $6!=0 {print $2\"/\"$5}'");
    }

    void ImportSplitTone(int* rowTop, int* middle);
    void TurnOnAutomaticCrossfades();

    talvotest::TempDir temp;
    std::string saved;
    UiWindow clips;
    std::vector<int> rows;
    int rowHeight = 0;
};

std::string Line(int track, const char* name, int start, int end) {
    return "Track " + std::to_string(track) + ": " + name + ", " + std::to_string(start) + ", " + std::to_string(end) +
           "; ";
}

TEST_F(ClipsCropUi, EdgeDragsCropTheWindowAndKeepTheEventsInPlace) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "crop.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(Layout()) << ui.Error();
    // A click on empty space gives the pane the keys.
    ASSERT_TRUE(ui.Click(X(120), rows[2])) << ui.Error();
    const std::vector<std::string> whole = Dump();
    ASSERT_EQ(whole.size(), 3u);
    ASSERT_EQ(whole[0], Line(1, "Alpha", 1920, 5760));

    // A press on the left edge and a release there: a click changes nothing.
    ASSERT_TRUE(ui.Click(X(21), rows[0])) << ui.Error();
    EXPECT_EQ(Dump(), whole);
    EXPECT_EQ(Saved(), unedited) << "a click on an edge is no edit";

    // Escape during a drag leaves the clip as it was and lets the mouse go. Each press on the
    // edge lies 3 pixels from the one before it: two presses within 2 pixels and the double-click
    // time make a double click, which opens the clip in its editor at the release.
    ASSERT_TRUE(ui.MouseDown(X(24), rows[0])) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(X(30), rows[0])) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(X(35), rows[0])) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    EXPECT_EQ(Dump(), whole);
    // Dragged out and back to within a pixel of the press: the clip as it was, no edit. On the
    // second row, so that neither the press before nor the drag after makes a double click.
    ASSERT_TRUE(ui.MouseDown(X(21), rows[1]) && ui.MouseMove(X(27), rows[1]) && ui.MouseMove(X(22), rows[1]) &&
                ui.MouseUp())
        << ui.Error();
    EXPECT_EQ(Dump(), whole);
    EXPECT_EQ(Saved(), unedited) << "back at the press is no edit";

    struct Case {
        const char* what;
        int row, from, to;
        int start, end;
    };
    // The left edge grabbed a pixel inside the clip ends at the pointer's time; the right edge
    // grabbed a pixel inside its end likewise.
    const Case cases[] = {
        {"the start dragged right", 0, 21, 31, 31 * kTicksPerPixel, 5760},
        {"the end dragged left", 1, 59, 50, 1920, 50 * kTicksPerPixel},
        {"the end dragged right", 2, 59, 70, 1920, 70 * kTicksPerPixel},
    };
    std::vector<std::vector<std::string>> steps{whole};
    for (const Case& c : cases) {
        ASSERT_TRUE(DragEdge(c.from, c.to, c.row)) << ui.Error();
        std::vector<std::string> now = Dump();
        ASSERT_EQ(now.size(), 3u) << c.what << ui.Error();
        const char* names[] = {"Alpha", "Bravo", "Charlie"};
        EXPECT_EQ(now[c.row], Line(c.row + 1, names[c.row], c.start, c.end)) << c.what;
        for (int r = 0; r < 3; ++r)
            if (r != c.row) {
                EXPECT_EQ(now[r], steps.back()[r]) << c.what << ": another row's clip is not cropped";
            }
        steps.push_back(now);
    }
    // The note inside the cropped window stays at its song time.
    const std::vector<std::string> notes = NoteOns(2);
    EXPECT_NE(std::find(notes.begin(), notes.end(), "5280/64"), notes.end()) << "the contents did not move";

    // Each drag is one undo step, and undoing all gives the song back byte for byte.
    // The click that gives the pane the keys again lands a few pixels from the one before.
    int focusX = 120;
    auto after = [&](const char* menu) {
        focusX += 4;
        return ui.OpenMenu(menu) && ui.Click(X(focusX), rows[2]) ? Dump() : std::vector<std::string>{};
    };
    EXPECT_EQ(after("eu"), steps[2]);
    EXPECT_EQ(after("eu"), steps[1]);
    EXPECT_EQ(after("eu"), steps[0]);
    EXPECT_EQ(Saved(), unedited);
    EXPECT_EQ(after("er"), steps[1]);
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

TEST_F(ClipsCropUi, TheSelectedClipsFollowTheDraggedEdge) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "cropsel.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(Layout()) << ui.Error();
    // The first two rows' clips selected; the third stays out.
    ASSERT_TRUE(ui.Click(X(40), rows[0])) << ui.Error();
    ASSERT_TRUE(ui.ClickWith(X(40), rows[1], "ctrl")) << ui.Error();
    const std::vector<std::string> whole = Dump();
    ASSERT_EQ(whole.size(), 3u);
    ASSERT_TRUE(DragEdge(21, 33, 0)) << ui.Error();
    const std::vector<std::string> cropped = Dump();
    ASSERT_EQ(cropped.size(), 3u);
    EXPECT_EQ(cropped[0], Line(1, "Alpha", 33 * kTicksPerPixel, 5760));
    EXPECT_EQ(cropped[1], Line(2, "Bravo", 33 * kTicksPerPixel, 5760)) << "the selected clip goes along";
    EXPECT_EQ(cropped[2], whole[2]) << "a clip out of the selection stays";
    // One undo step for both.
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    ASSERT_TRUE(ui.Click(X(120), rows[2])) << ui.Error();
    EXPECT_EQ(Dump(), whole);
    EXPECT_EQ(Saved(), unedited);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// While the button is held the pane draws the clip as the drag would leave it: the body reaches
// the dragged edge and stops there, nothing is committed until the release. The edge is found on
// a pixel row inside the clip that no note crosses, as the first column right of the middle that
// is not the body's colour.
TEST_F(ClipsCropUi, AHeldEdgeDragDrawsTheClipAtItsWorkingWindow) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "held.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(Layout()) << ui.Error();
    ASSERT_TRUE(ui.Click(X(120), rows[2])) << ui.Error();
    // The first two rows at their normal height (each strip's minimise button), so that the clips
    // show body below their titles.
    for (const char* name : {"Alpha", "Bravo"}) {
        const UiWindow strip = ui.WaitWindow(name);
        ASSERT_TRUE(strip) << ui.Error();
        ASSERT_TRUE(ui.Click(strip.x + strip.width - 2 - 16 - 1 - 8, strip.y + 3 + 6)) << ui.Error();
    }
    ASSERT_TRUE(Layout()) << ui.Error();
    ASSERT_TRUE(ui.Click(X(120), rows[2])) << ui.Error();
    // A pixel row of the clip where columns 30, 40 and 57 (between and under the notes) show the
    // body, beside the pane's background at columns 10 and 100: from the middle down, below the
    // title and inside the row.
    auto bodyRow = [&](const talvotest::UiScreenshot& shot, int row) {
        for (int y = rows[row]; y <= rows[row] + 12; ++y) {
            const uint32_t back = shot.At(X(100), y), body = shot.At(X(40), y);
            if (shot.At(X(10), y) == back && body != back && shot.At(X(30), y) == body && shot.At(X(57), y) == body)
                return y;
        }
        return -1;
    };
    auto edge = [&](const talvotest::UiScreenshot& shot, int y) {
        const uint32_t body = shot.At(X(40), y);
        for (int x = X(41); x < X(110); ++x)
            if (shot.At(x, y) != body) return x - clips.x;
        return -1;
    };
    const talvotest::UiScreenshot before = ui.Screenshot();
    struct Case {
        const char* what;
        int row, from, to, end;
    };
    const Case cases[] = {
        {"the end dragged right", 0, 59, 70, 70 * kTicksPerPixel},
        {"the end dragged left", 1, 59, 50, 50 * kTicksPerPixel},
    };
    const char* names[] = {"Alpha", "Bravo", "Charlie"};
    for (const Case& c : cases) {
        const int y = bodyRow(before, c.row);
        ASSERT_GE(y, 0) << c.what << ": no row of the clip shows only its body";
        const int plainEdge = edge(before, y);
        ASSERT_GT(plainEdge, 41) << c.what;
        ASSERT_TRUE(ui.MouseDown(X(c.from), rows[c.row]) && ui.MouseMove(X((c.from + c.to) / 2), rows[c.row]) &&
                    ui.MouseMove(X(c.to), rows[c.row]))
            << ui.Error();
        // The end moves from 60 to the pointer's pixel: the drawn edge by as many pixels.
        const int expected = plainEdge + (c.to - 60);
        int shown = -1;
        EXPECT_TRUE(ui.WaitFor(c.what, [&] { return (shown = edge(ui.Screenshot(), y)) == expected; }))
            << c.what << ": the edge drawn at " << shown << ", not " << expected;
        ASSERT_TRUE(ui.MouseUp()) << ui.Error();
        const std::vector<std::string> now = Dump();
        ASSERT_EQ(now.size(), 3u) << ui.Error();
        EXPECT_EQ(now[c.row], Line(c.row + 1, names[c.row], 1920, c.end)) << c.what;
        EXPECT_TRUE(ui.WaitFor("the committed clip drawn where the held one was",
                               [&] { return edge(ui.Screenshot(), y) == expected; }))
            << c.what;
    }
    EXPECT_NE(Saved(), unedited);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Shift and Alt held: a press inside a clip slides its contents under the window (slip), a press on
// an edge moves that edge with the contents. Each clip starts with its first note at its window's
// start (1920), so its contents may slide left but not right of where they begin.
TEST_F(ClipsCropUi, ShiftAndAltMoveTheContentsWithOrUnderTheWindow) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "slip.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(Layout()) << ui.Error();
    ASSERT_TRUE(ui.Click(X(120), rows[2])) << ui.Error();
    const std::vector<std::string> whole = Dump();
    ASSERT_EQ(whole.size(), 3u);
    // A drag with Shift and Alt held: press, the pixels on the way, release.
    auto drag = [&](int row, std::vector<int> xs) {
        bool ok = ui.KeyDown("shift+alt") && ui.MouseDown(X(xs.front()), rows[row]);
        for (size_t i = 1; ok && i < xs.size(); ++i) ok = ui.MouseMove(X(xs[i]), rows[row]);
        ok = ok && ui.MouseUp() && ui.KeyUp("shift+alt");
        return ok;
    };

    struct Case {
        const char* what;
        int row;
        std::vector<int> xs;
        // The clip's window after the drag, and the song time (midicsv) of the note of the pitch
        // inside it.
        int start, end, track, note, pitch;
    };
    const Case cases[] = {
        // 5 pixels left: the contents 480 ticks earlier, the window where it was.
        {"slip left", 0, {40, 37, 35}, 1920, 5760, 2, 5280 - 480, 64},
        // 4 pixels right is allowed (the contents begin 96 ticks before the window), 10 would make
        // them begin inside it: that step is skipped and the contents stay 384 ticks on.
        {"slip right, stopped where the contents begin", 0, {40, 44, 50}, 1920, 5760, 2, 5280 - 480 + 384, 64},
        // The end 6 pixels left to 5184: the contents 576 ticks earlier.
        {"end with the contents", 1, {59, 56, 54}, 1920, 54 * kTicksPerPixel, 3, 5280 - 576, 64},
        // The start 5 pixels right to 2496: the contents 576 ticks later (the second note now lies
        // past the window), the end where it was.
        {"start with the contents", 2, {21, 24, 26}, 26 * kTicksPerPixel, 5760, 4, 1920 + 576, 60},
    };
    std::vector<std::string> saves{unedited};
    const char* names[] = {"Alpha", "Bravo", "Charlie"};
    for (const Case& c : cases) {
        ASSERT_TRUE(drag(c.row, c.xs)) << c.what << ui.Error();
        ASSERT_TRUE(ui.Click(X(120 + 4 * int(saves.size())), rows[2])) << ui.Error();
        const std::vector<std::string> now = Dump();
        ASSERT_EQ(now.size(), 3u) << c.what << ui.Error();
        EXPECT_EQ(now[c.row], Line(c.row + 1, names[c.row], c.start, c.end)) << c.what;
        const std::vector<std::string> notes = NoteOns(c.track);
        const std::string moved = std::to_string(c.note) + "/" + std::to_string(c.pitch);
        EXPECT_NE(std::find(notes.begin(), notes.end(), moved), notes.end())
            << c.what << ": the contents moved; " << ::testing::PrintToString(notes);
        EXPECT_EQ(std::find(notes.begin(), notes.end(), "5280/64"), notes.end()) << c.what;
        saves.push_back(Saved());
        EXPECT_NE(saves.back(), saves[saves.size() - 2]) << c.what << " is an edit";
    }

    // A slip right from the contents' own start is refused on the first step: no edit.
    ASSERT_TRUE(ui.OpenMenu("eu") && ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Saved(), saves[2]);
    ASSERT_TRUE(ui.OpenMenu("eu") && ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Saved(), unedited) << "each drag one undo step, undone byte for byte";
    ASSERT_TRUE(drag(0, {40, 44, 47})) << ui.Error();
    EXPECT_EQ(Saved(), unedited) << "the window never shows time before the contents begin";
    // Redo is still there: the refused drag added no step.
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_EQ(Saved(), saves[1]) << "redo";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The start and end ticks of each clip on a dump line.
std::vector<std::pair<long, long>> CropDumpSpans(const std::string& line) {
    // Each clip is "name, start, end; ", the track's head "Track n: " before the first.
    std::vector<std::pair<long, long>> out;
    size_t from = line.find(": ");
    while (from != std::string::npos) {
        const size_t end = line.find(';', from);
        if (end == std::string::npos) break;
        const std::string clip = line.substr(from, end - from);
        const size_t b = clip.rfind(", "), a = b == std::string::npos || b == 0 ? b : clip.rfind(", ", b - 1);
        if (a == std::string::npos) break;
        out.emplace_back(std::atol(clip.c_str() + a + 2), std::atol(clip.c_str() + b + 2));
        from = end + 1;
    }
    return out;
}

size_t CropCount(const std::string& bytes, const std::string& what) {
    size_t n = 0;
    for (size_t at = bytes.find(what); at != std::string::npos; at = bytes.find(what, at + 1)) ++n;
    return n;
}

// A 4-second mono tone of 1 kHz imported onto a track of its own, its row given its normal height,
// and split at 2 s (40 pixels): two clips that meet there. The row's top and middle on screen.
void ClipsCropUi::ImportSplitTone(int* rowTop, int* middle) {
    UiSession& ui = Ui();
    const UiWindow pane = ui.WaitWindow("Tracks");
    clips = ui.WaitWindow("Clips");
    ASSERT_TRUE(pane && clips) << ui.Error();
    const std::string tone = home.file("tone.wav");
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 1 -b 16 '" + tone + "' synth 4 sine 1000 vol 0.5").Ok());
    const UiWindow strip = talvotest::ImportAudioRow(ui, tone, "tone");
    ASSERT_TRUE(strip) << ui.Error() << ui.WindowList();
    *rowTop = clips.y + (strip.y - pane.y);
    *middle = *rowTop + strip.height / 2;
    rowHeight = strip.height;
    ASSERT_GT(strip.height, 30);
    // The split tool cuts the tone at 2 s (40 pixels); the same key goes back to select.
    ASSERT_TRUE(ui.Key("ctrl+shift+p") && ui.Click(X(40), *middle) && ui.Key("ctrl+shift+p")) << ui.Error();
}

// Options > Global, the Editing page: Automatic crossfades.
void ClipsCropUi::TurnOnAutomaticCrossfades() {
    UiSession& ui = Ui();
    ASSERT_TRUE(ui.OpenMenu("og") && ui.WaitWindow("Global Options")) << ui.Error();
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(ui.Key("ctrl+Next")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Automatic &crossfades")) << ui.Error() << ui.WindowList();
    // OK by a click: a press on another window, so that the next press on the clips at the split's
    // point is no second click of a double click, however quick the machine.
    ASSERT_TRUE(ui.Key("alt+c")) << ui.Error();
    const UiWindow ok = ui.WaitWindow("OK");
    ASSERT_TRUE(ok) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.ClickIn(ok, ok.width / 2, ok.height / 2) && ui.WaitNoWindow("Global Options")) << ui.Error();
}

// Two audio clips that meet at 2 s (a 4-second tone split there): a press on their top border at
// the meeting drags the end of the first and the start of the second together. With automatic
// crossfades on they overlap by 10 ms (441 samples at 44100 Hz) around the pointer and crossfade
// over exactly that overlap. Each drag is one undo step; Escape changes nothing.
TEST_F(ClipsCropUi, TheBoundaryOfTwoClipsMovesBothAndCrossfadesThem) {
    TALVO_REQUIRE_COMMAND("sox");
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "boundary.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    int rowTop = 0, middle = 0;
    ASSERT_NO_FATAL_FAILURE(ImportSplitTone(&rowTop, &middle));
    const std::string project = home.file("boundary.tvp");
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project))
        << ui.Error();
    auto save = [&] {
        EXPECT_TRUE(ui.Save() && ui.WaitIdle()) << ui.Error();
        return talvotest::ClipsProjectBytes(project);
    };
    auto spans = [&] {
        EXPECT_TRUE(ui.Click(X(120), middle)) << ui.Error();
        for (const std::string& line : Dump())
            if (line.find("tone") != std::string::npos) return CropDumpSpans(line);
        return std::vector<std::pair<long, long>>{};
    };
    // The dump's click puts the now time at 120 pixels, as it does before every save below.
    const std::vector<std::pair<long, long>> split = spans();
    const std::string plain = save();
    ASSERT_EQ(split, (std::vector<std::pair<long, long>>{{0, 3840}, {3840, 7680}}));
    // The top border of the clips, at their meeting.
    const int border = rowTop + 2;
    auto drag = [&](std::vector<int> xs) {
        bool ok = ui.MouseDown(X(xs.front()), border);
        for (size_t i = 1; ok && i < xs.size(); ++i) ok = ui.MouseMove(X(xs[i]), border);
        return ok;
    };

    // Escape during the drag: nothing changes.
    ASSERT_TRUE(drag({40, 44, 47}) && ui.Key("Escape") && ui.MouseUp()) << ui.Error();
    EXPECT_EQ(spans(), split);
    EXPECT_TRUE(save() == plain) << "Escape leaves the clips as they were";

    // 5 pixels right: both edges at 2.25 s (tick 4320), no fades.
    ASSERT_TRUE(drag({40, 43, 45}) && ui.MouseUp()) << ui.Error();
    EXPECT_EQ(spans(), (std::vector<std::pair<long, long>>{{0, 4320}, {4320, 7680}}));
    const std::string moved = save();
    EXPECT_TRUE(moved != plain);
    const std::string fade441("\xB9\x01\0\0", 4);
    EXPECT_EQ(CropCount(moved, fade441), CropCount(plain, fade441)) << "no crossfade while the option is off";
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(save() == plain) << "one undo step gives both clips back";

    ASSERT_NO_FATAL_FAILURE(TurnOnAutomaticCrossfades());

    ASSERT_TRUE(drag({40, 43, 45}) && ui.MouseUp()) << ui.Error();
    const std::vector<std::pair<long, long>> crossed = spans();
    ASSERT_EQ(crossed.size(), 2u);
    // 220 samples (9.6 ticks) past the pointer and 221 before it, rounded to whole ticks.
    EXPECT_EQ(crossed[0].first, 0);
    EXPECT_NEAR(crossed[0].second, 4330, 1);
    EXPECT_NEAR(crossed[1].first, 4310, 1);
    EXPECT_EQ(crossed[1].second, 7680);
    const std::string faded = save();
    EXPECT_EQ(CropCount(faded, fade441), CropCount(plain, fade441) + 2)
        << "the first clip's fade-out and the second's fade-in both the 441-sample overlap";
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(save() == plain) << "undo takes back the windows and both fades";
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_TRUE(save() == faded) << "redo";

    // The second clip's start edge (its lower part, a pixel inside) dragged 5 pixels left over
    // the first clip: 0.2 s (8820 samples) of overlap, the crossfade on both clips. Escape during
    // such a drag leaves the first clip's fades as they were too.
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    // The presses lie 3 pixels apart: closer ones would make a double click.
    ASSERT_TRUE(ui.MouseDown(X(44), middle) && ui.MouseMove(X(38), middle) && ui.MouseMove(X(36), middle) &&
                ui.Key("Escape") && ui.MouseUp())
        << ui.Error();
    EXPECT_TRUE(save() == plain) << "Escape puts back the neighbour's fades as well";
    ASSERT_TRUE(ui.MouseDown(X(41), middle) && ui.MouseMove(X(38), middle) && ui.MouseMove(X(36), middle) &&
                ui.MouseUp())
        << ui.Error();
    EXPECT_EQ(spans(), (std::vector<std::pair<long, long>>{{0, 3840}, {36 * kTicksPerPixel, 7680}}));
    const std::string over = save();
    const std::string fade8820("\x74\x22\0\0", 4);
    EXPECT_EQ(CropCount(over, fade8820), CropCount(plain, fade8820) + 2) << "a crossfade over the 8820-sample overlap";
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(save() == plain) << "the crop and the neighbour's fade are one undo step";

    // Heard, redone: over the crossfade (1.8 to 2.0 s) the tone steps no further from one sample
    // to the next than it does anywhere (sox's largest delta), so the seam has no click.
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    const std::string mix = home.file("crossfaded.wav");
    ASSERT_TRUE(talvotest::ExportWave(ui, mix)) << ui.Error();
    auto largestDelta = [](const std::string& wav, double from, double length) {
        const std::string stat = talvotest::ToolOutput("sox '" + wav + "' -n remix 1 trim " + std::to_string(from) +
                                                       " " + std::to_string(length) + " stat 2>&1");
        const size_t at = stat.find("Maximum delta:");
        return at == std::string::npos ? -1.0 : std::atof(stat.c_str() + at + 14);
    };
    const double plainDelta = largestDelta(home.file("tone.wav"), 1.0, 0.01);
    ASSERT_GT(plainDelta, 0.0);
    for (double from : {1.795, 1.9, 1.995}) {
        const double seam = largestDelta(mix, from, 0.01);
        EXPECT_GT(seam, 0.0) << "sounding at " << from << " s";
        EXPECT_LE(seam, plainDelta * 1.01) << "a click at " << from << " s";
    }
    // The redo after the last save is a change.
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// A crossfade as the pane shows it: the second clip's start dragged from 2 s over the first clip
// to 1 s (20 pixels) overlaps it by a second, and automatic crossfades fade both over it. The
// earlier clip is drawn again inside the overlap with the later one over it, and a line in the
// outline's black runs down the overlap 2 pixels left of its right edge (the first clip ends at
// 40 pixels, its rectangle at 41: the line is column 39), below the later clip's title. Without
// the overlap the column is the first clip's.
TEST_F(ClipsCropUi, ACrossfadeIsMarkedAtTheOverlapsRightEdge) {
    TALVO_REQUIRE_COMMAND("sox");
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "crossfade.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    int rowTop = 0, middle = 0;
    ASSERT_NO_FATAL_FAILURE(ImportSplitTone(&rowTop, &middle));
    ASSERT_NO_FATAL_FAILURE(TurnOnAutomaticCrossfades());
    // Black pixels of a column from below the title (16 rows) to 3 above the row's bottom.
    auto blackIn = [&](int column) {
        const talvotest::UiScreenshot shot = ui.Screenshot();
        int black = 0;
        for (int y = rowTop + 16; y < rowTop + rowHeight - 3; ++y) black += (shot.At(X(column), y) & 0xFFFFFF) == 0;
        return black;
    };
    const int span = rowHeight - 3 - 16;
    EXPECT_LT(blackIn(39), span / 2) << "the clips only meet";
    // Shown while the button is held, before anything is committed; Escape takes it away.
    ASSERT_TRUE(ui.MouseDown(X(41), middle) && ui.MouseMove(X(38), middle) && ui.MouseMove(X(30), middle) &&
                ui.MouseMove(X(20), middle))
        << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the proposed crossfade during the drag", [&] { return blackIn(39) >= span - 2; }))
        << blackIn(39) << " of " << span;
    ASSERT_TRUE(ui.Key("Escape") && ui.MouseUp()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the proposal gone with Escape", [&] { return blackIn(39) < span / 2; }))
        << blackIn(39) << " of " << span;
    // Three pixels from the last press: closer would be a double click.
    ASSERT_TRUE(ui.MouseDown(X(44), middle) && ui.MouseMove(X(38), middle) && ui.MouseMove(X(30), middle) &&
                ui.MouseMove(X(20), middle) && ui.MouseUp())
        << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the line at the overlap's edge", [&] { return blackIn(39) >= span - 2; }))
        << blackIn(39) << " of " << span;
    EXPECT_LT(blackIn(38), span / 2) << "the line is one pixel wide";
    EXPECT_LT(blackIn(40), span / 2);
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the line gone with the overlap", [&] { return blackIn(39) < span / 2; }))
        << blackIn(39) << " of " << span;
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}


// The rule of the zero-crossing snap, worked from the file by numpy: in the 4096 frames about the
// pointer's frame p, the nearest frame forward whose sample is 0 or whose sign the next one does
// not share, and backward the one whose sign the previous one does not share; the backward one
// wins at equal distance. Printed as the whole ticks of that frame at 1600 ticks a second.
const char* kZeroCrossingScript = R"(
import sys, wave
import numpy as np
w = wave.open(sys.argv[1])
s = np.frombuffer(w.readframes(w.getnframes()), dtype='<i2').astype(np.int64)
p = int(sys.argv[2]); lo = max(p - 2048, 0); hi = min(p + 2048, len(s)); x = s[lo:hi]; c = p - lo
pos = x > 0
fwd = next((i for i in range(c, len(x)) if x[i] == 0 or (i + 1 < len(x) and pos[i] != pos[i + 1])), None)
bwd = next((i for i in range(min(c, len(x) - 1), -1, -1) if x[i] == 0 or (i > 0 and pos[i] != pos[i - 1])), None)
if fwd is None and bwd is None: f = p
elif bwd is None: f = lo + fwd
elif fwd is None: f = lo + bwd
else: f = lo + bwd if lo + fwd - p >= p - lo - bwd else lo + fwd
print(int(f * 1600 / 44100 + 0.5), f)
)";

// One track at 100 quarter notes a minute: a pixel is 96 ticks, 0.06 s.
const char* kSlowSong =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 600000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Alpha\"\n2, 0, Note_on_c, 0, 60, 100\n2, 480, Note_off_c, 0, 60, 0\n"
    "2, 480, End_track\n"
    "0, 0, End_of_file\n";

// With zero crossings switched on in the snap settings (the grid itself left off), the end of a
// 4-second clip of a 480 Hz sine (6400 ticks, x 66.7) dragged to x 61 (3.66 s, frame 161,406)
// stops where the file's own samples put the nearest crossing; with them off it stops at the
// pointer.
TEST_F(ClipsCropUi, AnAudioEdgeStopsAtTheZeroCrossingNearestThePointer) {
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_TOOL(talvotest::CheckPasses("/usr/bin/python3 -c 'import numpy'"), "python3-numpy is not installed");
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSlowSong, "zero.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const UiWindow pane = ui.WaitWindow("Tracks");
    clips = ui.WaitWindow("Clips");
    ASSERT_TRUE(pane && clips) << ui.Error();
    const std::string sine = home.file("sine.wav"), script = home.file("crossing.py");
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -b 16 -c 1 '" + sine + "' synth 4 sine 480").Ok());
    std::ofstream(script) << kZeroCrossingScript;
    const UiWindow strip = talvotest::ImportAudioRow(ui, sine, "sine");
    ASSERT_TRUE(strip) << ui.Error() << ui.WindowList();
    const int middle = clips.y + (strip.y - pane.y) + strip.height / 2;
    auto end = [&]() -> long {
        if (!ui.Click(X(120), middle)) return -1;
        for (const std::string& line : Dump())
            if (line.find("sine") != std::string::npos) {
                const auto spans = CropDumpSpans(line);
                return spans.size() == 1 ? spans[0].second : -1;
            }
        return -1;
    };
    auto dragEnd = [&] {
        return ui.MouseDown(X(66), middle) && ui.MouseMove(X(63), middle) && ui.MouseMove(X(61), middle) && ui.MouseUp();
    };
    ASSERT_EQ(end(), 6400);
    ASSERT_TRUE(dragEnd()) << ui.Error();
    EXPECT_EQ(end(), 61 * kTicksPerPixel) << "at the pointer without the snap";
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    ASSERT_EQ(end(), 6400);

    ASSERT_TRUE(ui.Key("ctrl+shift+t") && ui.WaitWindow("&Zero crossings")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+z") && ui.Key("Return") && ui.WaitNoWindow("&Zero crossings")) << ui.Error();
    const std::string expected = talvotest::ToolFirstLine("/usr/bin/python3 '" + script + "' '" + sine + "' 161406");
    ASSERT_FALSE(expected.empty());
    ASSERT_TRUE(dragEnd()) << ui.Error();
    EXPECT_EQ(end(), std::atol(expected.c_str())) << "the crossing (ticks, frame): " << expected;
    EXPECT_NE(end(), 61 * kTicksPerPixel) << "not the pointer's time";
}

}  // namespace clipscropui
