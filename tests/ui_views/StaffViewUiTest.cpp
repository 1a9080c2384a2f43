// The staff view as a user opens it: View > Staff over the selected track of a song made by
// csvmidi, and a double click on a clip with the staff view as the clips' MIDI viewer. The picture
// is checked at the pixels the layout gives from the notation font's glyph boxes, measured here
// with FreeType from the font file: the first staff's five lines six, seven, ... ten staff spaces
// from the top, and a G4 quarter at tick 0 inked on the second line from the bottom inside its
// notehead's box. Opening and closing the view leaves the saved song as it was.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iomanip>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/ProjectSaves.h"
#include "tests/support/UiReadBacks.h"
#include "tests/support/UiResources.h"
#include "tests/support/UiSession.h"
#include "tests/ui_views/PianoRollScreen.h"

namespace {

using talvotest::ReadFileBytes;
using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

// A G4 quarter at tick 0 on track 1, a B4 half later on, in 4/4 at 960 per quarter.
constexpr const char* kSongCsv =
    "0, 0, Header, 1, 1, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Time_signature, 4, 2, 24, 8\n"
    "1, 0, Note_on_c, 0, 67, 100\n"
    "1, 960, Note_off_c, 0, 67, 0\n"
    "1, 1920, Note_on_c, 0, 71, 90\n"
    "1, 3840, Note_off_c, 0, 71, 0\n"
    "1, 3840, End_track\n"
    "0, 0, End_of_file\n";

// A glyph's box in whole pixels at an em of px pixels: the outline's width and height rounded.
struct Box {
    int width = 0, height = 0;
};
Box GlyphBox(const std::string& font, char code, int px) {
    Box out;
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib)) return out;
    FT_Face face = nullptr;
    if (!FT_New_Face(lib, font.c_str(), 0, &face)) {
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(px));
        for (int i = 0; i < face->num_charmaps; ++i)
            if (face->charmaps[i]->encoding == FT_ENCODING_MS_SYMBOL) FT_Set_Charmap(face, face->charmaps[i]);
        const FT_UInt glyph = FT_Get_Char_Index(face, 0xF000 + static_cast<unsigned char>(code));
        if (glyph && !FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) {
            FT_BBox b;
            FT_Outline_Get_CBox(&face->glyph->outline, &b);
            auto round = [](FT_Pos v) { return static_cast<int>((v + 32) >> 6); };
            out.width = round(b.xMax - b.xMin);
            out.height = round(b.yMax - b.yMin);
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    return out;
}

bool Dark(uint32_t c) {
    const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    return r + g + b < 3 * 96;
}

// The rows of the window where dark pixels run across most of its width: staff lines.
std::vector<int> StaffLines(const UiScreenshot& shot, const UiWindow& w) {
    std::vector<int> ys;
    for (int y = w.y; y < w.y + w.height; ++y) {
        int dark = 0;
        for (int x = w.x; x < w.x + w.width; ++x) dark += Dark(shot.At(x, y));
        if (dark > w.width * 3 / 4) ys.push_back(y - w.y);
    }
    return ys;
}

class StaffViewUi : public ::testing::Test {
protected:
    void SetUp() override {
        TALVO_REQUIRE_UI_SESSION();
        TALVO_REQUIRE_TOOL(talvotest::RunTool("command -v csvmidi").Ok(), "csvmidi is not installed");
        TALVO_REQUIRE_TOOL(std::ifstream(kFont).good(), "the notation font was not made (python3-fontforge missing)");
        const std::string csv = home.file("song.csv");
        song = home.file("song.mid");
        std::ofstream(csv) << Song();
        ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
        PatchSong();
        session = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{song});
        Prepare();
        ASSERT_TRUE(ui().Start()) << ui().Error();
        // 26 points at 96 dpi: an em of 35 pixels.
        const int em = (Points() * 96 + 36) / 72;
        const Box q = GlyphBox(kFont, 'q', em), bass = GlyphBox(kFont, '?', em);
        S = q.height;
        N = q.width;
        C = bass.width;
        ASSERT_GT(S, 4);
    }
    virtual void Prepare() {}
    // What csvmidi will not write is put into its file here.
    virtual void PatchSong() {}
    virtual const char* Song() const { return kSongCsv; }
    // The staff size the view is expected to draw at.
    virtual int Points() const { return 26; }
    UiSession& ui() { return *session; }
    std::string Save() {
        EXPECT_TRUE(ui().OpenMenu("fs")) << ui().Error();
        EXPECT_TRUE(ui().WaitIdle()) << ui().Error();
        return ReadFileBytes(song);
    }
    // The staff lines at y0 + k S (y0 = 6 S: four spaces of room above and two more), and the G4
    // quarter at tick 0 on the second line from the bottom: x = the clef's room (2 N + the clef's
    // width), the meter's (2 N), and the note's lead-in (its head and the room after it, 2 N - 1).
    // A selected note is inked in screen colour 4 (by default 0xFF8000 as the screenshot reads it: blue).
    void CheckFirstPicture(const UiWindow& window, bool selected = false, int keyRoom = 0) {
        auto ink = [selected](uint32_t c) { return selected ? (c & 0xFFFFFF) == 0xFF8000 : Dark(c); };
        const UiScreenshot shot = ui().Screenshot();
        ASSERT_TRUE(shot.ok());
        std::vector<int> lines = StaffLines(shot, window);
        // The window's border, as wide as it is dark across at its top, is not the client's.
        int border = 0;
        while (!lines.empty() && lines.front() == border) {
            lines.erase(lines.begin());
            ++border;
        }
        while (!lines.empty() && lines.back() >= window.height - border) lines.pop_back();
        UiWindow notation = window;
        notation.x += border;
        notation.y += border;
        for (int& y : lines) y -= border;
        ASSERT_EQ(lines, (std::vector<int>{6 * S, 7 * S, 8 * S, 9 * S, 10 * S})) << "S " << S;
        const int x = notation.x + 2 * N + C + keyRoom + 2 * N + 2 * N - 1, y = notation.y + 9 * S;
        int inked = 0, area = 0;
        for (int py = y - S / 2 + 1; py < y + S / 2; ++py)
            for (int px = x + 1; px < x + N - 1; ++px, ++area) inked += ink(shot.At(px, py));
        EXPECT_GT(inked, area * 3 / 5) << "the notehead's box at " << x - notation.x << "," << y - notation.y << ", its middle "
                                       << std::hex << shot.At(x + N / 2, y) << std::dec;
        // Nothing dark just before the head off the staff line, nor between it and the stem's top.
        for (int py = y - S / 2 + 1; py < y + S / 2; ++py) {
            if (py == y) continue;
            EXPECT_FALSE(Dark(shot.At(x - 2, py))) << "left of the head, row " << py - y;
        }
    }

    const std::string kFont = TALVO_BUILD_DIR "/fonts/OVKNote.ttf";
    int S = 0, N = 0, C = 0;
    talvotest::TempDir home;
    std::string song;
    std::unique_ptr<UiSession> session;
};

}  // namespace

TEST_F(StaffViewUi, ViewStaffShowsTheTrackAsNotationAndLeavesTheSongAsItWas) {
    const std::string before = Save();
    ASSERT_TRUE(ui().OpenMenu("vs")) << ui().Error();
    const UiWindow notation = ui().WaitWindow("Staff Notation");
    ASSERT_TRUE(notation) << ui().Error() << ui().WindowList();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    ASSERT_TRUE(ui().SaveScreenshot(home.file("staff.png")));
    if (const char* keep = std::getenv("TALVO_KEEP_SCREENSHOT")) talvotest::RunTool("cp '" + home.file("staff.png") + "' '" + keep + "'");
    CheckFirstPicture(notation);
    // Closed again (Ctrl+F4 closes the active MDI child): the song saves as before, byte for byte.
    ASSERT_TRUE(ui().Key("ctrl+F4")) << ui().Error();
    ASSERT_TRUE(ui().WaitNoWindow("Staff Notation")) << ui().Error();
    EXPECT_EQ(Save(), before);
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

// A song in 16/4 (128 thirty-second notes a measure) gets the warning and no staff view; the
// program goes on as before.
class StaffViewLongMeterUi : public StaffViewUi {
protected:
    const char* Song() const override {
        return "0, 0, Header, 1, 1, 960\n"
               "1, 0, Start_track\n"
               "1, 0, Time_signature, 16, 2, 24, 8\n"
               "1, 0, Note_on_c, 0, 67, 100\n"
               "1, 960, Note_off_c, 0, 67, 0\n"
               "1, 3840, End_track\n"
               "0, 0, End_of_file\n";
    }
};

TEST_F(StaffViewLongMeterUi, AMeterTooLongForNotationIsRefusedWithAWarning) {
    const std::string before = Save();
    ASSERT_TRUE(ui().OpenMenu("vs")) << ui().Error();
    EXPECT_EQ(ui().WaitWindow("Talvo").name, "Talvo") << ui().Error() << ui().WindowList();
    ASSERT_TRUE(ui().Key("Return")) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    EXPECT_TRUE(ui().FindWindows("Staff Notation").empty()) << ui().WindowList();
    EXPECT_TRUE(ui().FindWindows("- Staff -").empty()) << ui().WindowList();
    EXPECT_EQ(Save(), before);
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

// Floated and docked again through the window menu, the view is made anew in each frame and
// still shows its staff as the layout places it.
TEST_F(StaffViewUi, TheViewMovesToAFloatingFrameAndBack) {
    ASSERT_TRUE(ui().OpenMenu("vs")) << ui().Error();
    UiWindow notation = ui().WaitWindow("Staff Notation");
    ASSERT_TRUE(notation) << ui().Error() << ui().WindowList();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    CheckFirstPicture(notation);
    UiWindow frame = ui().WaitWindow("- Staff - Track 1");
    ASSERT_TRUE(frame) << ui().Error() << ui().WindowList();
    auto choose = [&](const UiWindow& w, const std::string& text) {
        EXPECT_TRUE(ui().Click(w.x + 8, w.y + 10)) << ui().Error();  // the window menu
        const std::vector<talvotest::UiMenuItem> items = ui().WaitMenu(text);
        const auto it = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.text == text; });
        if (it == items.end()) return false;
        return ui().Click((it->left + it->right) / 2, (it->top + it->bottom) / 2) && ui().WaitMenuClosed();
    };
    for (const char* move : {"Float", "Dock in Main Window"}) {
        SCOPED_TRACE(move);
        ASSERT_TRUE(choose(frame, move)) << ui().Error() << ui().WindowList();
        const unsigned long old = frame.id;
        ASSERT_TRUE(ui().WaitFor("the new frame", [&] {
            for (const UiWindow& w : ui().FindWindows("- Staff - Track 1"))
                if (w.id != old) frame = w;
            return frame.id != old;
        })) << ui().Error() << ui().WindowList();
        ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
        notation = ui().WaitWindow("Staff Notation");
        ASSERT_TRUE(notation) << ui().Error();
        CheckFirstPicture(notation);
    }
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

// The staff size stored for the user: 52 points draws every gap twice as wide (give or take the
// rounding of the glyph box); sizes out of range draw at 26.
class StaffViewSizeUi : public StaffViewUi, public ::testing::WithParamInterface<std::pair<int, int>> {
protected:
    void Prepare() override {
        std::ofstream(home.file("HKEY_CURRENT_USER.registry"))
            << "talvo-registry 1\nkey \"Software\" \"Fenwirth Music Software\" \"Talvo\" \"5.0\" \"Staff View\"\n"
               "  \"PointSizeDisplay\" dword 0x" << std::hex << std::setw(8) << std::setfill('0') << GetParam().first
            << "\n";
    }
    int Points() const override { return GetParam().second; }
};

TEST_P(StaffViewSizeUi, TheStoredStaffSizeScalesThePicture) {
    ASSERT_TRUE(ui().OpenMenu("vs")) << ui().Error();
    const UiWindow notation = ui().WaitWindow("Staff Notation");
    ASSERT_TRUE(notation) << ui().Error() << ui().WindowList();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    CheckFirstPicture(notation);
    if (GetParam().first == 52) {
        const Box base = GlyphBox(kFont, 'q', 35);
        EXPECT_NEAR(S, 2 * base.height, 1);
    }
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

INSTANTIATE_TEST_SUITE_P(Sizes, StaffViewSizeUi,
                         ::testing::Values(std::pair{52, 52}, std::pair{5, 26}, std::pair{200, 26}));

// With the clips' MIDI viewer set to the staff view, a double click on a clip opens its track's.
class StaffViewFromClipUi : public StaffViewUi {
protected:
    void Prepare() override {
        std::ofstream(home.file("HKEY_CURRENT_USER.registry"))
            << "talvo-registry 1\nkey \"Software\" \"Fenwirth Music Software\" \"Talvo\" \"5.0\" \"Track View\"\n"
               "  \"MidiViewer\" dword 0x00000006\n";
    }
};

TEST_F(StaffViewFromClipUi, ADoubleClickOnAClipOpensItsTracksStaff) {
    const UiWindow clips = ui().WaitWindow("Clips"), track = ui().WaitWindow("Track 1");
    ASSERT_TRUE(clips && track) << ui().Error() << ui().WindowList();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    EXPECT_TRUE(ui().FindWindows("Staff Notation").empty());
    ASSERT_TRUE(ui().DoubleClick(clips.x + 30, track.CentreY())) << ui().Error();
    const UiWindow notation = ui().WaitWindow("Staff Notation");
    ASSERT_TRUE(notation) << ui().Error() << ui().WindowList();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    // The double click selected the clip, and with it its notes.
    CheckFirstPicture(notation, true);
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

namespace {

// A key of nine sharps or flats (an SMF byte can hold it) is drawn as seven: the signs on their
// lines and spaces of the treble staff after the clef, and the first note as far right as seven
// signs and half a head push it. The note is G sharp (or G flat), in the key: no sign of its own.
class StaffViewKeyUi : public StaffViewUi, public ::testing::WithParamInterface<int> {
protected:
    const char* Song() const override {
        csv = std::string("0, 0, Header, 1, 1, 960\n1, 0, Start_track\n1, 0, Time_signature, 4, 2, 24, 8\n") +
              "1, 0, Key_signature, " + std::to_string(GetParam() > 0 ? 7 : -7) + ", \"major\"\n" + "1, 0, Note_on_c, 0, " +
              (GetParam() > 0 ? "68" : "66") + ", 100\n1, 960, Note_off_c, 0, " + (GetParam() > 0 ? "68" : "66") +
              ", 0\n1, 3840, End_track\n0, 0, End_of_file\n";
        return csv.c_str();
    }
    // The key's byte of the meta event (FF 59 02 key mode) becomes +-9.
    void PatchSong() override {
        std::string bytes = ReadFileBytes(song);
        const std::string meta("\xFF\x59\x02", 3);
        const size_t at = bytes.find(meta);
        ASSERT_NE(at, std::string::npos);
        bytes[at + 3] = static_cast<char>(GetParam());
        std::ofstream(song, std::ios::binary) << bytes;
    }
    mutable std::string csv;
};

TEST_P(StaffViewKeyUi, AKeyBeyondSevenIsDrawnAsSeven) {
    ASSERT_TRUE(ui().OpenMenu("vs")) << ui().Error();
    const UiWindow notation = ui().WaitWindow("Staff Notation");
    ASSERT_TRUE(notation) << ui().Error() << ui().WindowList();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    const int em = (26 * 96 + 36) / 72;
    const char sign = GetParam() > 0 ? '#' : 'b';
    const int A = GlyphBox(kFont, '#', em).width;
    ASSERT_GT(A, 2);
    CheckFirstPicture(notation, false, 7 * A + N / 2);
    // Each sign inks its column of the key, on its step (the top line F5 is step 45, at 6 S).
    const UiScreenshot shot = ui().Screenshot();
    const int sharps[7] = {45, 42, 46, 43, 40, 44, 41}, flats[7] = {41, 44, 40, 43, 39, 42, 38};
    int border = 0;
    while (Dark(shot.At(notation.x + notation.width / 2, notation.y + border))) ++border;
    for (int i = 0; i < 7; ++i) {
        const int step = (sign == '#' ? sharps : flats)[i];
        const int x0 = notation.x + border + 2 * N + C + i * A, y = notation.y + border + 6 * S + ((45 - step) * S + 1) / 2;
        int inked = 0;
        for (int py = y - S / 2; py <= y + S / 2; ++py)
            for (int px = x0; px < x0 + A; ++px) inked += Dark(shot.At(px, py)) && (py - notation.y - border) % S != 0;
        EXPECT_GT(inked, 2) << "sign " << i << " at step " << step;
    }
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

INSTANTIATE_TEST_SUITE_P(Keys, StaffViewKeyUi, ::testing::Values(9, -9));

}  // namespace

namespace {

// Twenty-four measures of G4 quarters, played to the virtual MIDI output.
std::string QuartersCsv() {
    std::string csv = "0, 0, Header, 1, 1, 960\n1, 0, Start_track\n1, 0, Time_signature, 4, 2, 24, 8\n";
    for (long t = 0; t < 24 * 3840; t += 960)
        csv += "1, " + std::to_string(t) + ", Note_on_c, 0, 67, 100\n1, " + std::to_string(t + 960) + ", Note_off_c, 0, 67, 0\n";
    return csv + "1, " + std::to_string(24 * 3840) + ", End_track\n0, 0, End_of_file\n";
}

class StaffViewPlayUi : public StaffViewUi {
protected:
    void Prepare() override {
        std::ofstream(home.file("REDOZO.INI")) << "[MIDI Output Devices]\n0=Virtual MIDI Out 1\nMaxOutPort=0\n";
    }
    const char* Song() const override {
        csv = QuartersCsv();
        return csv.c_str();
    }
    mutable std::string csv;
};

// The now line is an inverted column across the view: at the first note before Play, moving
// right while the song plays and leaving the picture as it was behind it; at the page's edge the
// page turns (the next page starts at a later measure: no time signature); back at the start
// after Stop and Rewind, the view is again the picture from before Play, pixel for pixel.
TEST_F(StaffViewPlayUi, TheNowLineFollowsPlaybackTurnsThePageAndLeavesNoTrace) {
    ASSERT_TRUE(ui().OpenMenu("vs")) << ui().Error();
    const UiWindow window = ui().WaitWindow("Staff Notation");
    ASSERT_TRUE(window) << ui().Error() << ui().WindowList();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    const UiScreenshot before = ui().Screenshot();
    ASSERT_TRUE(before.ok());
    int border = 0;
    while (Dark(before.At(window.x + window.width / 2, window.y + border))) ++border;
    const int left = window.x + border, top = window.y + border, right = window.x + window.width - border;
    const int x0 = left + 2 * N + C + 2 * N + 2 * N - 1;
    // The margin above the staff is white but for the line.
    const int row = top + 2 * S;
    EXPECT_TRUE(Dark(before.At(x0, row))) << "the now line at the first note";
    EXPECT_FALSE(Dark(before.At(x0 + 3, row)));
    auto lineAt = [&](const UiScreenshot& shot) {
        for (int x = left; x < right; ++x)
            if (Dark(shot.At(x, row)) && Dark(shot.At(x, row + S))) return x;
        return -1;
    };
    auto meterShown = [&](const UiScreenshot& shot) {
        int inked = 0;
        // The numerator's left half: a page's first note starts a head's width further right.
        for (int y = top + 6 * S + 1; y < top + 8 * S; ++y)
            for (int x = left + 2 * N + C + 2; x < left + 3 * N + C - 2; ++x)
                inked += Dark(shot.At(x, y)) && (y - top) % S != 0;
        return inked > 4;
    };
    EXPECT_TRUE(meterShown(before));
    ASSERT_TRUE(ui().OpenMenu("tp")) << ui().Error();
    int x1 = -1;
    ASSERT_TRUE(ui().WaitFor("the now line moving right", [&] {
        x1 = lineAt(ui().Screenshot());
        return x1 > x0 + 2 * N;
    })) << x1;
    // Further on, the column it left is the picture from before.
    ASSERT_TRUE(ui().WaitFor("the now line further on and its old column restored", [&] {
        const UiScreenshot shot = ui().Screenshot();
        const int x = lineAt(shot);
        if (x <= x1 + 2) return false;
        for (int y = top; y < window.y + window.height - border; ++y)
            if (shot.At(x1, y) != before.At(x1, y)) return false;
        return true;
    })) << x1;
    EXPECT_TRUE(ui().WaitFor("the page turned", [&] { return !meterShown(ui().Screenshot()); }));
    ui().SaveScreenshot(home.file("turned.png"));
    if (const char* keep = std::getenv("TALVO_KEEP_SCREENSHOT")) talvotest::RunTool("cp '" + home.file("turned.png") + "' '" + keep + "'");
    ASSERT_TRUE(ui().StopTransport()) << ui().Error();
    ASSERT_TRUE(ui().OpenMenu("tr")) << ui().Error();  // Stop and Rewind: back to the start
    EXPECT_TRUE(ui().WaitFor("the first page again, as before Play", [&] {
        const UiScreenshot shot = ui().Screenshot();
        for (int y = top; y < window.y + window.height - border; y += 1)
            for (int x = left; x < right; ++x)
                if (shot.At(x, y) != before.At(x, y)) return false;
        return true;
    }));
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

}  // namespace

namespace {

// Lyrics from the file's lyric events under their notes, a hyphen between the syllables of a
// word, and the sustain pedal's marks (shown by default) under them: "sing" under the quarter at
// 0, "a-" and "long" under the quarters at beats 3 and 4; the pedal down at 0, up at beat 2.
class StaffViewLyricsUi : public StaffViewUi {
protected:
    const char* Song() const override {
        return "0, 0, Header, 1, 1, 960\n"
               "1, 0, Start_track\n"
               "1, 0, Time_signature, 4, 2, 24, 8\n"
               "1, 0, Control_c, 0, 64, 127\n"
               "1, 0, Note_on_c, 0, 67, 100\n1, 0, Lyric_t, \"sing \"\n1, 960, Note_off_c, 0, 67, 0\n"
               "1, 960, Control_c, 0, 64, 0\n"
               "1, 1920, Note_on_c, 0, 67, 100\n1, 1920, Lyric_t, \"a\"\n1, 2880, Note_off_c, 0, 67, 0\n"
               "1, 2880, Note_on_c, 0, 67, 100\n1, 2880, Lyric_t, \"long \"\n1, 3840, Note_off_c, 0, 67, 0\n"
               "1, 3840, End_track\n"
               "0, 0, End_of_file\n";
    }
};

TEST_F(StaffViewLyricsUi, SyllablesSitCentredUnderTheirNotesWithHyphensAndThePedalUnderThem) {
    ASSERT_TRUE(ui().OpenMenu("vs")) << ui().Error();
    const UiWindow window = ui().WaitWindow("Staff Notation");
    ASSERT_TRUE(window) << ui().Error() << ui().WindowList();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    const UiScreenshot shot = ui().Screenshot();
    int border = 0;
    while (Dark(shot.At(window.x + window.width / 2, window.y + border))) ++border;
    const int left = window.x + border, top = window.y + border;
    // The first note at x0; a quarter beat spaces quarters 2 N apart (8 N a whole note).
    const int x0 = left + 2 * N + C + 2 * N + 2 * N - 1;
    // The rows below the staff (its bottom line at 10 S, the notes' lowest ink half a space under
    // the G's line) down to where the lyrics end, and the columns of each thing's ink in them.
    auto inkColumns = [&](int y1, int y2, int x1, int x2) {
        std::vector<int> xs;
        for (int x = x1; x < x2; ++x)
            for (int y = y1; y < y2; ++y)
                if (Dark(shot.At(x, y)) && x != x0) {
                    xs.push_back(x);
                    break;
                }
        return xs;
    };
    // The first text row: the first dark row below the staff's bottom line.
    int lyricTop = -1;
    for (int y = top + 10 * S + 2; y < top + 16 * S && lyricTop < 0; ++y)
        for (int x = x0 - 2 * N; x < x0 + 3 * N; ++x)
            if (x != x0 && Dark(shot.At(x, y))) {
                lyricTop = y;
                break;
            }
    ASSERT_GT(lyricTop, 0) << "no lyric under the first note";
    const int band = S * 3 / 2;
    // "sing": centred on the head's middle, x0 + N / 2, within two pixels.
    const std::vector<int> sing = inkColumns(lyricTop, lyricTop + band, x0 - 3 * N, x0 + 2 * N + N / 2);
    ASSERT_FALSE(sing.empty());
    EXPECT_LE(std::abs((sing.front() + sing.back()) / 2 - (x0 + N / 2)), 2) << sing.front() << ".." << sing.back();
    // Between "a" (at 4 N) and "long" (at 6 N) a hyphen, about halfway.
    const std::vector<int> between = inkColumns(lyricTop, lyricTop + band, x0 + 4 * N + N / 2 + 4, x0 + 6 * N + N / 2 - 4);
    EXPECT_FALSE(between.empty()) << "no hyphen between the syllables";
    // The pedal marks below the lyrics: one under the first note, one under beat 2 (2 N on).
    const std::vector<int> pedals = inkColumns(lyricTop + band + 2, lyricTop + band + 6 * S, x0 - 2 * N, x0 + 4 * N);
    ASSERT_FALSE(pedals.empty()) << "no pedal marks";
    EXPECT_LE(pedals.front(), x0 + N / 2);
    EXPECT_GE(pedals.back(), x0 + 2 * N + N / 2);
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

// A double click on a syllable opens its properties: "song" typed over "sing" and Enter replace
// it in one undo step; a double click or the right button on the pedal's first mark opens the
// pedal's, with its value.
TEST_F(StaffViewLyricsUi, ADoubleClickOnALyricOrAPedalMarkOpensItsProperties) {
    ASSERT_TRUE(ui().OpenMenu("vs")) << ui().Error();
    const UiWindow window = ui().WaitWindow("Staff Notation");
    ASSERT_TRUE(window) << ui().Error() << ui().WindowList();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    const std::string before = Save();
    const UiScreenshot shot = ui().Screenshot();
    int border = 0;
    while (Dark(shot.At(window.x + window.width / 2, window.y + border))) ++border;
    const int left = window.x + border, top = window.y + border;
    const int x0 = left + 2 * N + C + 2 * N + 2 * N - 1;
    // The tops of the inked bands under the first note below the staff, half a space apart at
    // least: the syllable's, then the pedal's.
    std::vector<int> rows;
    int last = -S;
    for (int y = top + 10 * S + 2; y < top + 20 * S; ++y) {
        bool ink = false;
        for (int x = x0 - N; x < x0 + 2 * N && !ink; ++x) ink = x != x0 && Dark(shot.At(x, y));
        if (!ink) continue;
        if (y - last > S / 2) rows.push_back(y);
        last = y;
    }
    ASSERT_GE(rows.size(), 2u) << "the syllable and the pedal mark under the first note";
    auto lyrics = [&] {
        Save();
        std::vector<std::string> found;
        for (const std::string& line : talvotest::ToolLines("midicsv '" + song + "'"))
            if (line.find("Lyric_t") != std::string::npos) found.push_back(line);
        return found;
    };
    ASSERT_TRUE(ui().DoubleClick(x0 + N / 2, rows[0] + S / 2)) << ui().Error();
    ASSERT_TRUE(ui().WaitWindow("Lyric Properties")) << ui().Error() << ui().WindowList();
    ASSERT_TRUE(ui().Key("alt+l Home shift+End")) << ui().Error();
    ASSERT_TRUE(ui().Type("song ")) << ui().Error();
    ASSERT_TRUE(ui().Key("Return")) << ui().Error();
    ASSERT_TRUE(ui().WaitNoWindow("Lyric Properties")) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    EXPECT_EQ(lyrics(), (std::vector<std::string>{"2, 0, Lyric_t, \"song \"", "2, 1920, Lyric_t, \"a\"",
                                                  "2, 2880, Lyric_t, \"long \""}));
    const struct {
        const char* what;
        std::function<bool()> open;
    } ways[] = {
        {"a double click", [&] { return ui().DoubleClick(x0 + N / 2, rows[1] + S / 2); }},
        {"the right button", [&] { return ui().Click(x0 + N / 2, rows[1] + S / 2, 3); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        ASSERT_TRUE(way.open()) << ui().Error();
        ASSERT_TRUE(ui().WaitWindow("Pedal Properties")) << ui().Error() << ui().WindowList();
        EXPECT_FALSE(ui().FindWindows("127").empty()) << ui().WindowList();
        ASSERT_TRUE(ui().Key("Escape")) << ui().Error();
        ASSERT_TRUE(ui().WaitNoWindow("Pedal Properties")) << ui().Error();
    }
    ASSERT_TRUE(ui().Key("ctrl+z")) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    EXPECT_EQ(Save(), before);
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

}  // namespace

namespace {

// The tools as a user picks them by their keys: a G4 quarter at 0 and a C5-E5-G5 chord at
// measure 3, the auditions captured from the virtual output.
class StaffViewToolsUi : public StaffViewUi {
protected:
    void Prepare() override {
        capture = home.file("midi-capture.txt");
        ui().SetEnvironment("TALVO_MIDI_CAPTURE", capture);
        std::ofstream(home.file("REDOZO.INI")) << "[MIDI Output Devices]\n0=Virtual MIDI Out 1\nMaxOutPort=0\n";
    }
    const char* Song() const override {
        return "0, 0, Header, 1, 1, 960\n"
               "1, 0, Start_track\n"
               "1, 0, Time_signature, 4, 2, 24, 8\n"
               "1, 0, Note_on_c, 0, 67, 100\n"
               "1, 960, Note_off_c, 0, 67, 0\n"
               "1, 7680, Note_on_c, 0, 72, 90\n1, 7680, Note_on_c, 0, 76, 90\n1, 7680, Note_on_c, 0, 79, 90\n"
               "1, 8640, Note_off_c, 0, 72, 0\n1, 8640, Note_off_c, 0, 76, 0\n1, 8640, Note_off_c, 0, 79, 0\n"
               "1, 15360, End_track\n"
               "0, 0, End_of_file\n";
    }
    // Opens the view and finds its client area's corner; the time zero of each of the first three
    // measures from the layout: the first after the clef's room, the meter and a head's lead-in
    // (2 N - 1), eight N a whole measure, each later one a head's width less one past its barline.
    void Open() {
        ASSERT_TRUE(ui().OpenMenu("vs")) << ui().Error();
        window = ui().WaitWindow("Staff Notation");
        ASSERT_TRUE(window) << ui().Error() << ui().WindowList();
        ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
        const UiScreenshot shot = ui().Screenshot();
        int border = 0;
        while (Dark(shot.At(window.x + window.width / 2, window.y + border))) ++border;
        left = window.x + border;
        top = window.y + border;
        origin[0] = left + 2 * N + C + 2 * N + 2 * N - 1;
        for (int i = 1; i < 3; ++i) origin[i] = origin[i - 1] + 8 * N + N - 1;
    }
    std::vector<std::string> Sent() { return pianorollui::NotesSent(capture); }
    // An item of the view's menu, opened by the right button over the G4 line at measure 2.
    ::testing::AssertionResult ChooseFromMenu(const std::string& text) {
        if (!ui().Click(origin[1], top + 9 * S, 3)) return ::testing::AssertionFailure() << ui().Error();
        const std::vector<talvotest::UiMenuItem> menu = ui().WaitMenu(text);
        for (const talvotest::UiMenuItem& item : menu)
            if (item.text == text) {
                if (!ui().Click((item.left + item.right) / 2, (item.top + item.bottom) / 2) || !ui().WaitMenuClosed())
                    return ::testing::AssertionFailure() << ui().Error();
                return ::testing::AssertionSuccess();
            }
        return ::testing::AssertionFailure() << "no " << text << " in the menu: " << ui().Error();
    }
    std::vector<std::string> SavedNotes() {
        Save();
        std::vector<std::string> notes = talvotest::NoteList(song);
        std::sort(notes.begin(), notes.end());
        return notes;
    }

    std::string capture;
    UiWindow window;
    int left = 0, top = 0, origin[3] = {};
};

// The draw tool picked by Ctrl+Shift+D or by the second button of the view's bar, then a click
// on the G4 line (the second from the bottom, 9 S down) at measure 2's first beat: a quarter of
// velocity 100 at 3840, sounded while pressed; one undo step takes it back to the save from
// before, byte for byte. With the select tool picked again (Ctrl+Shift+A) the same click draws
// nothing, and so does a draw-tool press left of the first measure or one ended by Escape.
TEST_F(StaffViewToolsUi, TheDrawToolPutsAQuarterOnTheLineClickedAndSoundsIt) {
    Open();
    const UiWindow bar = ui().WaitWindow("Staff Tools");
    ASSERT_TRUE(bar) << ui().Error() << ui().WindowList();
    const std::string before = Save();
    const struct {
        const char* what;
        std::function<bool()> pick;
    } ways[] = {
        {"its key", [&] { return ui().Key("ctrl+shift+d"); }},
        {"its button", [&] { return ui().Click(bar.x + 2 + 23 + 11, bar.CentreY()); }},
    };
    std::vector<std::string> sounded;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        ASSERT_TRUE(way.pick()) << ui().Error();
        ASSERT_TRUE(ui().Click(origin[1], top + 9 * S)) << ui().Error();
        ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
        EXPECT_EQ(SavedNotes(), (std::vector<std::string>{"67@0+960/100/0", "67@3840+960/100/0", "72@7680+960/90/0",
                                                          "76@7680+960/90/0", "79@7680+960/90/0"}));
        sounded.insert(sounded.end(), {"on 67 100", "off 67"});
        EXPECT_TRUE(ui().WaitFor("the audition", [&] { return Sent() == sounded; })) << testing::PrintToString(Sent());
        ASSERT_TRUE(ui().Key("ctrl+z")) << ui().Error();
        ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
        EXPECT_EQ(Save(), before);
        ASSERT_TRUE(ui().Click(left + 2, top + 9 * S)) << ui().Error();
        ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
        EXPECT_EQ(Save(), before);
        ASSERT_TRUE(ui().Key("ctrl+shift+a")) << ui().Error();
        ASSERT_TRUE(ui().Click(origin[1], top + 9 * S)) << ui().Error();
        ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
        EXPECT_EQ(Save(), before);
    }
    // Escape while the button is held: the key stops sounding and the release draws nothing.
    ASSERT_TRUE(ui().Key("ctrl+shift+d")) << ui().Error();
    ASSERT_TRUE(ui().MouseDown(origin[1], top + 9 * S)) << ui().Error();
    sounded.push_back("on 67 100");
    EXPECT_TRUE(ui().WaitFor("the audition", [&] { return Sent() == sounded; })) << testing::PrintToString(Sent());
    ASSERT_TRUE(ui().Key("Escape")) << ui().Error();
    sounded.push_back("off 67");
    EXPECT_TRUE(ui().WaitFor("the note-off", [&] { return Sent() == sounded; })) << testing::PrintToString(Sent());
    ASSERT_TRUE(ui().MouseUp()) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    EXPECT_EQ(Save(), before);
    EXPECT_EQ(Sent(), sounded);
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

// Ctrl+Shift+E, then one drag down through the chord's heads (G5 above the staff, E5 and C5 on
// it): all three go, each its own undo step, given back one by one.
TEST_F(StaffViewToolsUi, TheEraseToolRemovesEveryNoteItPassesOneUndoStepEach) {
    Open();
    const std::string before = Save();
    ASSERT_TRUE(ui().Key("ctrl+shift+e")) << ui().Error();
    const int x = origin[2] + N / 2;
    ASSERT_TRUE(ui().MouseDown(x, top + 4 * S)) << ui().Error();
    for (int y = top + 4 * S; y <= top + 9 * S; y += 2) ASSERT_TRUE(ui().MouseMove(x, y)) << ui().Error();
    ASSERT_TRUE(ui().MouseUp()) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    EXPECT_EQ(SavedNotes(), std::vector<std::string>{"67@0+960/100/0"});
    const std::vector<std::vector<std::string>> afterUndo = {
        {"67@0+960/100/0", "72@7680+960/90/0"},
        {"67@0+960/100/0", "72@7680+960/90/0", "76@7680+960/90/0"},
        {"67@0+960/100/0", "72@7680+960/90/0", "76@7680+960/90/0", "79@7680+960/90/0"},
    };
    // Erased top down, so the undos give back C5, then E5, then G5.
    for (const std::vector<std::string>& expected : afterUndo) {
        ASSERT_TRUE(ui().Key("ctrl+z")) << ui().Error();
        ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
        EXPECT_EQ(SavedNotes(), expected);
    }
    EXPECT_EQ(Save(), before);
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

// The palette's buttons after the tools (whole, half, quarter, eighth, sixteenth, thirty-second,
// dot, triplet), then a draw-tool click on the G4 line at measure 2's first beat: the length the
// buttons give, and with the triplet three notes of the group, each a third of twice the note
// value long; one undo step takes the click back, byte for byte.
TEST_F(StaffViewToolsUi, ThePaletteSetsTheLengthTheDrawToolEnters) {
    Open();
    const UiWindow bar = ui().WaitWindow("Staff Tools");
    ASSERT_TRUE(bar) << ui().Error() << ui().WindowList();
    const std::string before = Save();
    const std::vector<std::string> rest = {"67@0+960/100/0", "72@7680+960/90/0", "76@7680+960/90/0", "79@7680+960/90/0"};
    auto with = [&](std::vector<std::string> notes) {
        notes.insert(notes.end(), rest.begin(), rest.end());
        std::sort(notes.begin(), notes.end());
        return notes;
    };
    enum { kHalf = 5, kQuarter = 6, kEighth = 7, kDot = 10, kTriplet = 11 };
    const struct {
        const char* what;
        std::vector<int> buttons;
        std::vector<std::string> expected;
    } cases[] = {
        {"a half", {kHalf}, with({"67@3840+1920/100/0"})},
        {"an eighth", {kEighth}, with({"67@3840+480/100/0"})},
        {"a dotted quarter", {kQuarter, kDot}, with({"67@3840+1440/100/0"})},
        {"eighth triplets", {kEighth, kTriplet}, with({"67@3840+320/100/0", "67@4160+320/100/0", "67@4480+320/100/0"})},
        {"the triplet takes the dot away", {kQuarter, kDot, kTriplet},
         with({"67@3840+640/100/0", "67@4480+640/100/0", "67@5120+640/100/0"})},
    };
    ASSERT_TRUE(ui().Key("ctrl+shift+d")) << ui().Error();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int b : c.buttons) ASSERT_TRUE(ui().Click(bar.x + 2 + 23 * b + 11, bar.CentreY())) << ui().Error();
        ASSERT_TRUE(ui().Click(origin[1], top + 9 * S)) << ui().Error();
        ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
        EXPECT_EQ(SavedNotes(), c.expected);
        ASSERT_TRUE(ui().Key("ctrl+z")) << ui().Error();
        ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
        EXPECT_EQ(Save(), before);
        // Back to plain lengths for the next case.
        if (std::find(c.buttons.begin(), c.buttons.end(), kTriplet) != c.buttons.end()) {
            ASSERT_TRUE(ui().Click(bar.x + 2 + 23 * kTriplet + 11, bar.CentreY())) << ui().Error();
        }
    }
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

// The bar's readout follows the mouse: over the empty G4 line at measure 2's first beat the time
// with the pitch's name and number, over the G4 quarter's head at 0 the note's own; snapped to
// the grid (a sixteenth at the default resolution), so a pixel past the beat reads the same.
TEST_F(StaffViewToolsUi, TheReadoutShowsTheTimeAndPitchUnderTheMouse) {
    Open();
    const struct {
        const char* what;
        int x, y;
        std::string text;
    } cases[] = {
        {"an empty line", origin[1], top + 9 * S, "2:01:000  G 5 (67)"},
        {"a space above it, a pixel on", origin[1] + 1, top + 9 * S - S / 2, "2:01:000  A 5 (69)"},
        {"a notehead", origin[0] + N / 2, top + 9 * S, "1:01:000  G 5 (67)"},
        {"the second beat's line", origin[1] + 2 * N, top + 9 * S, "2:02:000  G 5 (67)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(ui().MouseMove(c.x, c.y)) << ui().Error();
        EXPECT_TRUE(ui().WaitFor("the readout", [&] {
            for (const UiWindow& w : ui().FindWindows(c.text))
                if (ui().WindowText(w.id) == c.text) return true;
            return false;
        })) << ui().WindowList();
    }
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

// The pointer tells what a press would do: with the draw tool the pen over an empty line, the
// arrow over a notehead (a press grabs it), no-drop left of the first measure; a select drag
// shows the move cursor, and the copy cursor once Ctrl is held. While the draw tool's button is
// down the head of the note it would enter shows inverted on the line, follows the pointer a
// step up, and leaves the picture as it was when Escape ends the press.
TEST_F(StaffViewToolsUi, ThePointerAndTheGhostShowWhatTheToolWouldDo) {
    const talvotest::CursorPicture pen = talvotest::ResourceCursor(TALVO_APP_PROGRAM, 1357),
                                   move = talvotest::ResourceCursor(TALVO_APP_PROGRAM, 1342),
                                   copy = talvotest::ResourceCursor(TALVO_APP_PROGRAM, 1343);
    ASSERT_TRUE(pen && move && copy) << "cursors 1357, 1342 and 1343 in the resource library";
    XDisplay* probe = XOpenDisplay(nullptr);
    ASSERT_NE(probe, nullptr);
    ASSERT_TRUE(talvotest::ServerCursor(probe)) << "no libXfixes to read the server's cursor with (package libxfixes3)";
    Open();
    const auto shownAt = [&](int x, int y) {
        return ui().MouseMove(x, y) && ui().WaitIdle() ? talvotest::ServerCursor(probe) : talvotest::CursorPicture{};
    };
    const int lineY = top + 9 * S;
    EXPECT_EQ(shownAt(origin[1], lineY), pen) << "a new view starts with the draw tool";
    ASSERT_TRUE(ui().Key("ctrl+shift+a")) << ui().Error();
    const talvotest::CursorPicture arrow = shownAt(origin[1], lineY);
    ASSERT_TRUE(arrow);
    EXPECT_FALSE(arrow == pen) << "the select tool shows the arrow";
    ASSERT_TRUE(ui().Key("ctrl+shift+d")) << ui().Error();
    EXPECT_EQ(shownAt(origin[1], lineY), pen) << "over an empty line";
    EXPECT_EQ(shownAt(origin[0] + N / 2, lineY), arrow) << "over a notehead";
    const talvotest::CursorPicture outside = shownAt(left + 2, lineY);
    EXPECT_FALSE(outside == pen || outside == arrow) << "left of the first measure";

    // The ghost: the head's box at beat 2 of measure 2 on the G4 line, then a step up.
    const int x0 = origin[1] + 2 * N;
    const auto inked = [&](const UiScreenshot& shot, int cy) {
        int dark = 0, area = 0;
        for (int py = cy - S / 2 + 1; py < cy + S / 2 - 1; ++py) {
            if (py == lineY || py == lineY - S) continue;  // the staff lines, inverted
            for (int px = x0 + 1; px < x0 + N - 1; ++px, ++area) dark += Dark(shot.At(px, py));
        }
        return area ? dark * 100 / area : 0;
    };
    const UiScreenshot before = ui().Screenshot();
    EXPECT_LT(inked(before, lineY), 10);
    // Two pixels on, as the grid (a sixteenth: half a head) snaps it.
    ASSERT_TRUE(ui().MouseDown(x0 + 2, lineY)) << ui().Error();
    EXPECT_GT(inked(ui().Screenshot(), lineY), 90) << "the ghost on the line";
    for (int py = lineY - 1; py >= lineY - S / 2; --py) ASSERT_TRUE(ui().MouseMove(x0 + 2, py)) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    const UiScreenshot stepped = ui().Screenshot();
    EXPECT_GT(inked(stepped, lineY - S / 2), 90) << "the ghost a step up";
    EXPECT_LT(inked(stepped, lineY + S / 2), 10) << "nothing left below it";
    ASSERT_TRUE(ui().Key("Escape")) << ui().Error();
    ASSERT_TRUE(ui().MouseUp()) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    const UiScreenshot after = ui().Screenshot();
    EXPECT_LT(inked(after, lineY), 10);
    EXPECT_LT(inked(after, lineY - S / 2), 10);

    // A select drag of the G4 quarter.
    ASSERT_TRUE(ui().Key("ctrl+shift+a")) << ui().Error();
    const int hx = origin[0] + N / 2;
    ASSERT_TRUE(ui().MouseDown(hx, lineY)) << ui().Error();
    EXPECT_EQ(shownAt(hx, lineY - 4), move) << "dragging";
    ASSERT_TRUE(ui().KeyDown("ctrl")) << ui().Error();
    EXPECT_EQ(shownAt(hx, lineY - 5), copy) << "dragging with Ctrl";
    ASSERT_TRUE(ui().KeyUp("ctrl")) << ui().Error();
    ASSERT_TRUE(ui().Key("Escape")) << ui().Error();
    ASSERT_TRUE(ui().MouseUp()) << ui().Error();
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
    XCloseDisplay(probe);
}

// A double click on the G4 quarter's head opens its properties: a velocity of 77 and a length of
// an eighth typed in, Enter, and the note has them, one undo step from the save before. With the
// draw tool the same double click opens the same dialog, and Escape there changes nothing.
TEST_F(StaffViewToolsUi, ADoubleClickOnANoteEditsItsProperties) {
    Open();
    const std::string before = Save();
    const int x = origin[0] + N / 2, y = top + 9 * S;
    ASSERT_TRUE(ui().DoubleClick(x, y)) << ui().Error();
    ASSERT_TRUE(ui().WaitWindow("Note Properties")) << ui().Error();
    // Time, pitch, velocity, duration, channel.
    for (const char* field : {"", "", "77", "480", ""}) {
        if (*field) {
            ASSERT_TRUE(ui().Key("Home shift+End")) << ui().Error();
            ASSERT_TRUE(ui().Type(field)) << ui().Error();
        }
        ASSERT_TRUE(ui().Key("Tab")) << ui().Error();
    }
    ASSERT_TRUE(ui().Key("Return")) << ui().Error();
    ASSERT_TRUE(ui().WaitNoWindow("Note Properties")) << ui().Error();
    EXPECT_EQ(SavedNotes(), (std::vector<std::string>{"67@0+480/77/0", "72@7680+960/90/0", "76@7680+960/90/0",
                                                      "79@7680+960/90/0"}));
    ASSERT_TRUE(ui().Key("ctrl+z")) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    EXPECT_EQ(Save(), before);
    ASSERT_TRUE(ui().Key("ctrl+shift+d")) << ui().Error();
    ASSERT_TRUE(ui().DoubleClick(x, y)) << ui().Error();
    ASSERT_TRUE(ui().WaitWindow("Note Properties")) << ui().Error();
    ASSERT_TRUE(ui().Key("Escape")) << ui().Error();
    ASSERT_TRUE(ui().WaitNoWindow("Note Properties")) << ui().Error();
    EXPECT_EQ(Save(), before);
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

// The right button: over the G4 quarter's head its properties (Escape leaves it as it was);
// over an empty line the view's menu, whose palette shows the current length checked and, with
// the select tool picked, whose Draw Tool item picks the draw tool, so that the next click enters
// a note there.
TEST_F(StaffViewToolsUi, TheRightButtonOpensTheNotesPropertiesOrTheViewsMenu) {
    Open();
    ASSERT_TRUE(ui().Key("ctrl+shift+a")) << ui().Error();
    const std::string before = Save();
    ASSERT_TRUE(ui().Click(origin[0] + N / 2, top + 9 * S, 3)) << ui().Error();
    ASSERT_TRUE(ui().WaitWindow("Note Properties")) << ui().Error();
    ASSERT_TRUE(ui().Key("Escape")) << ui().Error();
    ASSERT_TRUE(ui().WaitNoWindow("Note Properties")) << ui().Error();
    EXPECT_EQ(Save(), before);
    ASSERT_TRUE(ui().Click(origin[1], top + 9 * S, 3)) << ui().Error();
    const std::vector<talvotest::UiMenuItem> menu = ui().WaitMenu("&Draw Tool");
    ASSERT_FALSE(menu.empty()) << ui().Error();
    const talvotest::UiMenuItem* draw = nullptr;
    for (const talvotest::UiMenuItem& item : menu) {
        if (item.text == "&Draw Tool") draw = &item;
        if (item.text == "&Quarter Note") {
            EXPECT_TRUE(item.checked) << "the current length";
        }
        if (item.text == "&Select Tool") {
            EXPECT_TRUE(item.checked) << "the current tool";
        }
    }
    ASSERT_TRUE(draw);
    ASSERT_TRUE(ui().Click((draw->left + draw->right) / 2, (draw->top + draw->bottom) / 2)) << ui().Error();
    ASSERT_TRUE(ui().WaitMenuClosed()) << ui().Error();
    ASSERT_TRUE(ui().Click(origin[1], top + 9 * S)) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    EXPECT_EQ(SavedNotes(), (std::vector<std::string>{"67@0+960/100/0", "67@3840+960/100/0", "72@7680+960/90/0",
                                                      "76@7680+960/90/0", "79@7680+960/90/0"}));
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

// Ctrl+Up and Ctrl+Down make the staff a point larger or smaller, with Shift the whole way to
// 128 or 7 points; the lines lie a staff space apart, as the notation font's notehead is high at
// that size (an em of points × 96 / 72 pixels, rounded), and no further than the ends.
TEST_F(StaffViewToolsUi, TheZoomKeysChangeTheStaffSize) {
    Open();
    const auto gaps = [&] {
        std::vector<int> lines = StaffLines(ui().Screenshot(), window);
        // Rows of one thick line count once; the window's border rows are not the staff's.
        std::vector<int> starts;
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i] > top - window.y && (i == 0 || lines[i] != lines[i - 1] + 1)) starts.push_back(lines[i]);
        std::vector<int> out;
        for (size_t i = 1; i < starts.size() && i < 5; ++i) out.push_back(starts[i] - starts[i - 1]);
        return out;
    };
    const struct {
        const char* keys;
        int points;
    } steps[] = {{"ctrl+Up", 27}, {"ctrl+shift+Down", 7}, {"ctrl+Down", 7}, {"ctrl+Up", 8},
                 {"ctrl+shift+Up", 128}, {"ctrl+Up", 128}, {"ctrl+Down", 127}};
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.keys) + " to " + std::to_string(step.points));
        ASSERT_TRUE(ui().Key(step.keys)) << ui().Error();
        ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
        const int space = GlyphBox(kFont, 'q', (step.points * 96 + 36) / 72).height;
        EXPECT_EQ(gaps(), std::vector<int>(4, space));
    }
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

// The bar's zoom fader, clicked and stepped by its keys, sets the staff size as the zoom keys do,
// and follows a size those keys set: minus three times from 26 is 23, Ctrl+Down twice 21, the
// fader's minus again 20 (not 22), its ] a tenth of its range (12.1 points) up to 32.
TEST_F(StaffViewToolsUi, TheBarsZoomFaderSetsTheStaffSizeAndFollowsTheKeys) {
    Open();
    const UiWindow fader = ui().WaitWindow("Staff Zoom Fader");
    ASSERT_TRUE(fader) << ui().Error() << ui().WindowList();
    const auto gaps = [&] {
        std::vector<int> lines = StaffLines(ui().Screenshot(), window);
        std::vector<int> starts;
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i] > top - window.y && (i == 0 || lines[i] != lines[i - 1] + 1)) starts.push_back(lines[i]);
        std::vector<int> out;
        for (size_t i = 1; i < starts.size() && i < 5; ++i) out.push_back(starts[i] - starts[i - 1]);
        return out;
    };
    ASSERT_TRUE(ui().Click(fader.CentreX(), fader.CentreY())) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    EXPECT_EQ(gaps(), std::vector<int>(4, S)) << "a click alone changes nothing";
    const struct {
        const char* key;
        int times, points;
    } steps[] = {{"minus", 3, 23}, {"ctrl+Down", 2, 21}, {"minus", 1, 20}, {"bracketright", 1, 32}};
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.key) + " to " + std::to_string(step.points));
        for (int i = 0; i < step.times; ++i) ASSERT_TRUE(ui().Key(step.key)) << ui().Error();
        ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
        const int space = GlyphBox(kFont, 'q', (step.points * 96 + 36) / 72).height;
        EXPECT_EQ(gaps(), std::vector<int>(4, space));
    }
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

// The bar's resolution box picks the grid the draw tool enters on: a click five eighths of a beat
// into measure 2 (4440) enters its note at 4800 with a quarter chosen and at 4320 with an eighth.
TEST_F(StaffViewToolsUi, TheResolutionBoxSetsTheGridNotesAreEnteredOn) {
    Open();
    // The box lies between the zoom fader and the length entry (its name is its item's).
    const UiWindow fader = ui().WaitWindow("Staff Zoom Fader"), entry = ui().WaitWindow("1:000");
    ASSERT_TRUE(fader && entry) << ui().Error() << ui().WindowList();
    const int boxX = (fader.x + fader.width + entry.x) / 2, boxY = entry.CentreY();
    auto choose = [&](const char* key, int times) {
        ASSERT_TRUE(ui().Click(boxX, boxY)) << ui().Error();
        ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
        for (int i = 0; i < times; ++i) ASSERT_TRUE(ui().Key(key)) << ui().Error();
        ASSERT_TRUE(ui().Key("Return")) << ui().Error();
        ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    };
    const std::vector<std::string> rest{"67@0+960/100/0", "72@7680+960/90/0", "76@7680+960/90/0", "79@7680+960/90/0"};
    auto with = [&](std::vector<std::string> notes) {
        notes.insert(notes.end(), rest.begin(), rest.end());
        std::sort(notes.begin(), notes.end());
        return notes;
    };
    // A beat is two heads' widths (8 N a measure).
    const int x = origin[1] + 5 * N / 4;
    choose("Up", 2);
    ASSERT_TRUE(ui().Key("ctrl+shift+d")) << ui().Error();
    ASSERT_TRUE(ui().Click(x, top + 9 * S)) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    EXPECT_EQ(SavedNotes(), with({"67@4800+960/100/0"}));
    ASSERT_TRUE(ui().Key("ctrl+z")) << ui().Error();
    choose("Down", 1);
    ASSERT_TRUE(ui().Click(x, top + 9 * S)) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    EXPECT_EQ(SavedNotes(), with({"67@4320+960/100/0"}));
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

// The resolution is the project's: with two staff views open, the first snapping to the eighth
// chosen on its bar ("480") and the second to the resolution's sixteenth ("240"), a quarter chosen
// in the second's box is the grid both snap to, as both readouts show.
TEST_F(StaffViewToolsUi, TheResolutionChosenInOneViewIsEveryStaffViewsOfTheProject) {
    Open();
    // An eighth from the bar's eighth button: the first view snaps to eighths.
    const UiWindow bar = ui().WaitWindow("Staff Tools");
    ASSERT_TRUE(bar) << ui().Error() << ui().WindowList();
    ASSERT_TRUE(ui().Click(bar.x + 2 + 23 * 7 + 11, bar.CentreY())) << ui().Error();
    // Locked, the first view is kept as it is and View > Staff opens another; its window menu
    // opens from its caption's left corner.
    const UiWindow frame = ui().WaitWindow("song.mid - Staff - Track 1");
    ASSERT_TRUE(frame) << ui().Error() << ui().WindowList();
    ASSERT_TRUE(ui().Click(frame.x + 8, frame.y + 10)) << ui().Error();
    bool locked = false;
    for (const talvotest::UiMenuItem& item : ui().WaitMenu("Lock Contents"))
        if (item.text == "Lock Contents") locked = ui().Click((item.left + item.right) / 2, (item.top + item.bottom) / 2);
    ASSERT_TRUE(locked && ui().WaitMenuClosed()) << ui().Error();
    ASSERT_TRUE(ui().OpenMenu("vs")) << ui().Error();
    ASSERT_TRUE(ui().WaitFor("a second view", [&] { return ui().FindWindows("Staff Notation").size() == 2; }))
        << ui().WindowList();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    auto named = [&](const std::string& text) {
        const std::vector<UiWindow> found = ui().FindWindows(text);
        return std::count_if(found.begin(), found.end(), [&](const UiWindow& w) { return w.name == text; });
    };
    // Each view's snap readout, and the first's length entry showing its eighth.
    ASSERT_TRUE(ui().WaitFor("both bars", [&] { return named("480") == 2 && named("240") == 1; })) << ui().WindowList();
    // The second frame lies over the first, lower down: its bar's fader and length entry.
    auto lowest = [&](const std::string& text) {
        UiWindow low;
        for (const UiWindow& w : ui().FindWindows(text))
            if (w.name == text && (!low || w.y > low.y)) low = w;
        return low;
    };
    const UiWindow fader = lowest("Staff Zoom Fader"), entry = lowest("1:000");
    ASSERT_TRUE(fader && entry) << ui().WindowList();
    ASSERT_TRUE(ui().Click((fader.x + fader.width + entry.x) / 2, entry.CentreY())) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    ASSERT_TRUE(ui().Key("Up") && ui().Key("Up") && ui().Key("Return")) << ui().Error();
    EXPECT_TRUE(ui().WaitFor("both readouts at a quarter", [&] { return named("480") == 1 && named("240") == 0; }))
        << ui().WindowList();
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

// Pedal Mark from the view's menu, then a draw-tool click at measure 2's first beat: the sustain
// pedal goes down (127) there and up (0) two quarters later, as midicsv reads the save; one undo
// step takes both away, byte for byte.
TEST_F(StaffViewToolsUi, APedalClickPutsThePedalDownAndUpTwoQuartersLater) {
    Open();
    const std::string before = Save();
    ASSERT_TRUE(ui().Key("ctrl+shift+d")) << ui().Error();
    ASSERT_TRUE(ui().Click(origin[1], top + 9 * S, 3)) << ui().Error();
    const std::vector<talvotest::UiMenuItem> menu = ui().WaitMenu("Pedal &Mark");
    const talvotest::UiMenuItem* pedal = nullptr;
    for (const talvotest::UiMenuItem& item : menu)
        if (item.text == "Pedal &Mark") pedal = &item;
    ASSERT_TRUE(pedal) << ui().Error();
    ASSERT_TRUE(ui().Click((pedal->left + pedal->right) / 2, (pedal->top + pedal->bottom) / 2)) << ui().Error();
    ASSERT_TRUE(ui().WaitMenuClosed()) << ui().Error();
    ASSERT_TRUE(ui().Click(origin[1], top + 9 * S)) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    Save();
    std::vector<std::string> pedals;
    for (const std::string& line : talvotest::ToolLines("midicsv '" + song + "'"))
        if (line.find("Control_c") != std::string::npos) pedals.push_back(line);
    EXPECT_EQ(pedals, (std::vector<std::string>{"2, 3840, Control_c, 0, 64, 127", "2, 5760, Control_c, 0, 64, 0"}));
    EXPECT_EQ(SavedNotes(), (std::vector<std::string>{"67@0+960/100/0", "72@7680+960/90/0", "76@7680+960/90/0",
                                                      "79@7680+960/90/0"}))
        << "no note drawn";
    ASSERT_TRUE(ui().Key("ctrl+z")) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    EXPECT_EQ(Save(), before);
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

// "Lyric" from the view's menu, then a click under the first note opens a box there: "Hal" and a
// hyphen go to that note, the space typed after the hyphen is only the gap, "le" and Enter go to
// the next note (the chord). A click under the first note again, its text wiped and Enter,
// removes that lyric. Each syllable and the removal are one undo step each, the last undo giving
// back the save from before, byte for byte. The file writes the syllables in its lyric style: one
// joined to the next without a blank after it ("Hal"), a word's last with one ("le ").
TEST_F(StaffViewToolsUi, TheLyricBoxTypesSyllablesUnderTheNotesOneAfterAnother) {
    Open();
    const std::string before = Save();
    auto lyrics = [&] {
        Save();
        std::vector<std::string> found;
        for (const std::string& line : talvotest::ToolLines("midicsv '" + song + "'"))
            if (line.find("Lyric_t") != std::string::npos) found.push_back(line);
        return found;
    };
    ASSERT_TRUE(ui().Key("ctrl+shift+d")) << ui().Error();
    ASSERT_TRUE(ui().Click(origin[1], top + 9 * S, 3)) << ui().Error();
    const std::vector<talvotest::UiMenuItem> menu = ui().WaitMenu("&Lyric");
    const talvotest::UiMenuItem* item = nullptr;
    for (const talvotest::UiMenuItem& m : menu)
        if (m.text == "&Lyric") item = &m;
    ASSERT_TRUE(item) << ui().Error();
    ASSERT_TRUE(ui().Click((item->left + item->right) / 2, (item->top + item->bottom) / 2)) << ui().Error();
    ASSERT_TRUE(ui().WaitMenuClosed()) << ui().Error();
    // Under the staff's bottom line (10 S down), where the lyrics go.
    const int underX = origin[0] + N / 2, underY = top + 11 * S + S / 2;
    ASSERT_TRUE(ui().Click(underX, underY)) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    ASSERT_TRUE(ui().Type("Hal- le")) << ui().Error();
    ASSERT_TRUE(ui().Key("Return")) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    const std::vector<std::string> both{"2, 0, Lyric_t, \"Hal\"", "2, 7680, Lyric_t, \"le \""};
    EXPECT_EQ(lyrics(), both);
    const std::vector<std::string> notes{"67@0+960/100/0", "72@7680+960/90/0", "76@7680+960/90/0", "79@7680+960/90/0"};
    EXPECT_EQ(SavedNotes(), notes);
    ASSERT_TRUE(ui().Click(underX, underY)) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    ASSERT_TRUE(ui().Key("BackSpace")) << ui().Error();
    ASSERT_TRUE(ui().Key("Return")) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    EXPECT_EQ(lyrics(), (std::vector<std::string>{"2, 7680, Lyric_t, \"le \""}));
    ASSERT_TRUE(ui().Key("ctrl+z")) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    EXPECT_EQ(lyrics(), both);
    ASSERT_TRUE(ui().Key("ctrl+z")) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    EXPECT_EQ(lyrics(), (std::vector<std::string>{"2, 0, Lyric_t, \"Hal\""}));
    ASSERT_TRUE(ui().Key("ctrl+z")) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    EXPECT_EQ(Save(), before);
    EXPECT_EQ(SavedNotes(), notes);
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

// With the select tool picked, "Lyric" from the view's menu takes the draw tool, so the next
// click under the first note opens the lyric box rather than selecting.
TEST_F(StaffViewToolsUi, ChoosingLyricFromTheMenuTakesTheToolThatEntersIt) {
    Open();
    ASSERT_TRUE(ui().Key("ctrl+shift+a")) << ui().Error();
    ASSERT_TRUE(ui().Click(origin[1], top + 9 * S, 3)) << ui().Error();
    const std::vector<talvotest::UiMenuItem> menu = ui().WaitMenu("&Lyric");
    const talvotest::UiMenuItem* item = nullptr;
    for (const talvotest::UiMenuItem& m : menu)
        if (m.text == "&Lyric") item = &m;
    ASSERT_TRUE(item) << ui().Error();
    ASSERT_TRUE(ui().Click((item->left + item->right) / 2, (item->top + item->bottom) / 2)) << ui().Error();
    ASSERT_TRUE(ui().WaitMenuClosed()) << ui().Error();
    ASSERT_TRUE(ui().Click(origin[0] + N / 2, top + 11 * S + S / 2)) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    ASSERT_TRUE(ui().Type("Hal")) << ui().Error();
    ASSERT_TRUE(ui().Key("Return")) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    Save();
    std::vector<std::string> found;
    for (const std::string& line : talvotest::ToolLines("midicsv '" + song + "'"))
        if (line.find("Lyric_t") != std::string::npos) found.push_back(line);
    EXPECT_EQ(found, (std::vector<std::string>{"2, 0, Lyric_t, \"Hal \""}));
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

// "Hairpin" from the view's menu and a click on the G4 line at measure 2 put a crescendo a
// quarter long there; "Expression" and a click at measure 3's second beat open a box in which
// "mf" and Enter put that expression. A double click on the hairpin opens its properties: kind 1
// and a length of two beats make it a diminuendo of a half. Saved as a project and opened again,
// both are drawn where they were, and a double click on the expression opens its properties with
// its text. The band of hairpins and expressions lies 2 1/2 spaces under the notes' lowest ink,
// a space under the staff's bottom line (10 S); quarters lie 2 N apart.
TEST_F(StaffViewToolsUi, HairpinsAndExpressionsAreEnteredEditedAndKeptInTheProject) {
    Open();
    const int band = 11 * S + 2 * S + S / 2, open = (5 * S + 4) / 8;
    ASSERT_TRUE(ChooseFromMenu("H&airpin"));
    ASSERT_TRUE(ui().Click(origin[1], top + 9 * S)) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    ASSERT_TRUE(ChooseFromMenu("Expressio&n"));
    ASSERT_TRUE(ui().Click(origin[2] + 2 * N, top + 9 * S)) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    ASSERT_TRUE(ui().Type("mf")) << ui().Error();
    ASSERT_TRUE(ui().Key("Return")) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    auto darkNear = [&](const UiScreenshot& shot, int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            if (Dark(shot.At(x, top + y + dy))) return true;
        return false;
    };
    // A wedge from x1 to x2 (its end time's x and a head), open at its start or its end.
    auto wedge = [&](const UiScreenshot& shot, int x1, int x2, bool crescendo) {
        const int wide = crescendo ? x2 - 1 : x1 + 1, point = crescendo ? x1 + 2 : x2 - 2;
        EXPECT_TRUE(darkNear(shot, wide, band - open) && darkNear(shot, wide, band + open)) << "the wide end";
        EXPECT_TRUE(darkNear(shot, point, band)) << "the point";
        EXPECT_FALSE(Dark(shot.At((x1 + x2) / 2, top + band))) << "closed halfway";
        for (int y = band - open - 2; y <= band + open + 2; ++y) EXPECT_FALSE(Dark(shot.At(x2 + 2, top + y))) << "past its end";
    };
    auto expression = [&](const UiScreenshot& shot) {
        int inked = 0;
        for (int y = band - S; y < band + S; ++y)
            for (int x = origin[2] + N; x < origin[2] + 5 * N; ++x) inked += Dark(shot.At(x, top + y));
        return inked;
    };
    const UiScreenshot entered = ui().Screenshot();
    wedge(entered, origin[1], origin[1] + 2 * N + N, true);
    EXPECT_GT(expression(entered), 4) << "no expression in the band at measure 3's second beat";

    ASSERT_TRUE(ui().DoubleClick(origin[1] + N, top + band)) << ui().Error();
    ASSERT_TRUE(ui().WaitWindow("Hairpin Properties")) << ui().Error() << ui().WindowList();
    ASSERT_TRUE(ui().Key("alt+k Home shift+End")) << ui().Error();
    ASSERT_TRUE(ui().Type("1")) << ui().Error();
    ASSERT_TRUE(ui().Key("alt+l Home shift+End")) << ui().Error();
    ASSERT_TRUE(ui().Type("2:000")) << ui().Error();
    ASSERT_TRUE(ui().Key("Return")) << ui().Error();
    ASSERT_TRUE(ui().WaitNoWindow("Hairpin Properties")) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    wedge(ui().Screenshot(), origin[1], origin[1] + 4 * N + N, false);

    const std::string project = home.file("marks.tvp");
    ASSERT_TRUE(ui().AnswerFileDialog("fa", "Save As", project)) << ui().Error();
    ASSERT_TRUE(ui().WaitMain("Talvo - marks.tvp")) << ui().Error() << ui().WindowList();
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
    session = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{project});
    Prepare();
    ASSERT_TRUE(ui().Start()) << ui().Error();
    Open();
    const UiScreenshot reopened = ui().Screenshot();
    wedge(reopened, origin[1], origin[1] + 4 * N + N, false);
    EXPECT_GT(expression(reopened), 4) << "the expression was not kept";
    ASSERT_TRUE(ui().DoubleClick(origin[2] + 2 * N + N / 2, top + band)) << ui().Error();
    ASSERT_TRUE(ui().WaitWindow("Expression Properties")) << ui().Error() << ui().WindowList();
    EXPECT_FALSE(ui().FindWindows("mf").empty()) << ui().WindowList();
    ASSERT_TRUE(ui().Key("Escape")) << ui().Error();
    ASSERT_TRUE(ui().WaitNoWindow("Expression Properties")) << ui().Error();
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

// A pedal mark's value set to 100 in its properties (the right button on it) is what the next
// pedal mark goes down with. A hairpin made a diminuendo of two beats in its properties (a double
// click) is what the next hairpin is: drawn at measure 3's second beat it closes at its fourth.
TEST_F(StaffViewToolsUi, ThePedalAndHairpinLastEditedAreTheModelsOfTheNextOnes) {
    Open();
    ASSERT_TRUE(ChooseFromMenu("Pedal &Mark"));
    ASSERT_TRUE(ui().Click(origin[1], top + 9 * S)) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    // The pedal mark: the first ink under the staff below measure 2's start.
    const UiScreenshot shot = ui().Screenshot();
    int row = -1;
    for (int y = top + 10 * S + 2; y < top + 20 * S && row < 0; ++y)
        for (int x = origin[1] - N; x < origin[1] + 2 * N && row < 0; ++x)
            if (Dark(shot.At(x, y))) row = y;
    ASSERT_GE(row, 0) << "no pedal mark drawn";
    ASSERT_TRUE(ui().Click(origin[1] + N / 2, row + S / 2, 3)) << ui().Error();
    ASSERT_TRUE(ui().WaitWindow("Pedal Properties")) << ui().Error() << ui().WindowList();
    ASSERT_TRUE(ui().Key("alt+v Home shift+End")) << ui().Error();
    ASSERT_TRUE(ui().Type("100")) << ui().Error();
    ASSERT_TRUE(ui().Key("Return")) << ui().Error();
    ASSERT_TRUE(ui().WaitNoWindow("Pedal Properties")) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    ASSERT_TRUE(ui().Click(origin[2] + 4 * N, top + 9 * S)) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    Save();
    std::vector<std::string> pedals;
    for (const std::string& line : talvotest::ToolLines("midicsv '" + song + "'"))
        if (line.find("Control_c") != std::string::npos) pedals.push_back(line);
    EXPECT_EQ(pedals, (std::vector<std::string>{"2, 3840, Control_c, 0, 64, 100", "2, 5760, Control_c, 0, 64, 0",
                                                "2, 9600, Control_c, 0, 64, 100", "2, 11520, Control_c, 0, 64, 0"}));

    const int band = 11 * S + 2 * S + S / 2, open = (5 * S + 4) / 8;
    ASSERT_TRUE(ChooseFromMenu("H&airpin"));
    ASSERT_TRUE(ui().Click(origin[0] + 4 * N, top + 9 * S)) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    ASSERT_TRUE(ui().DoubleClick(origin[0] + 4 * N + N, top + band)) << ui().Error();
    ASSERT_TRUE(ui().WaitWindow("Hairpin Properties")) << ui().Error() << ui().WindowList();
    ASSERT_TRUE(ui().Key("alt+k Home shift+End")) << ui().Error();
    ASSERT_TRUE(ui().Type("1")) << ui().Error();
    ASSERT_TRUE(ui().Key("alt+l Home shift+End")) << ui().Error();
    ASSERT_TRUE(ui().Type("2:000")) << ui().Error();
    ASSERT_TRUE(ui().Key("Return")) << ui().Error();
    ASSERT_TRUE(ui().WaitNoWindow("Hairpin Properties")) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    ASSERT_TRUE(ui().Click(origin[2] + 2 * N, top + 9 * S)) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    // A diminuendo from x1 to x2 (its end's x and a head): open at its start, closed at its end.
    const UiScreenshot drawn = ui().Screenshot();
    auto darkNear = [&](int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            if (Dark(drawn.At(x, top + y + dy))) return true;
        return false;
    };
    const int x1 = origin[2] + 2 * N, x2 = origin[2] + 6 * N + N;
    EXPECT_TRUE(darkNear(x1 + 1, band - open) && darkNear(x1 + 1, band + open)) << "the wide end";
    EXPECT_TRUE(darkNear(x2 - 2, band)) << "the point";
    for (int y = band - open - 2; y <= band + open + 2; ++y) EXPECT_FALSE(Dark(drawn.At(x2 + 2, top + y))) << "past its end";
    Save();
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

// Three expressions by the draw tool's box: "mf" at measure 2 and "p" at measure 3's second beat
// entered with Enter; then a box at measure 1's third beat takes "f" and Tab goes on to "mf",
// which typed over as "mp" and the right arrow at its end goes on to "p"; Shift+Tab there goes
// back to "mp" and Escape ends. Each keeps its text where it was, as its properties show.
TEST_F(StaffViewToolsUi, TabAndTheArrowsStepTheExpressionBoxBetweenExpressions) {
    Open();
    const int band = 11 * S + 2 * S + S / 2;
    ASSERT_TRUE(ChooseFromMenu("Expressio&n"));
    const struct {
        int x;
        const char* text;
    } entered[] = {{origin[1], "mf"}, {origin[2] + 2 * N, "p"}};
    for (const auto& e : entered) {
        ASSERT_TRUE(ui().Click(e.x, top + 9 * S)) << ui().Error();
        ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
        ASSERT_TRUE(ui().Type(e.text) && ui().Key("Return")) << ui().Error();
        ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    }
    ASSERT_TRUE(ui().Click(origin[0] + 4 * N, top + 9 * S)) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    ASSERT_TRUE(ui().Type("f") && ui().Key("Tab")) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    ASSERT_TRUE(ui().Key("Home shift+End") && ui().Type("mp") && ui().Key("End Right")) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    ASSERT_TRUE(ui().Key("shift+Tab")) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    ASSERT_TRUE(ui().Key("Escape")) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    const struct {
        int x;
        const char* text;
    } kept[] = {{origin[0] + 4 * N, "f"}, {origin[1], "mp"}, {origin[2] + 2 * N, "p"}};
    // A window named exactly so: the dialog's text field.
    auto named = [&](const std::string& text) {
        const std::vector<UiWindow> found = ui().FindWindows(text);
        return std::any_of(found.begin(), found.end(), [&](const UiWindow& w) { return w.name == text; });
    };
    for (const auto& k : kept) {
        SCOPED_TRACE(k.text);
        // A lone "f" is narrower than half a head: near its start.
        ASSERT_TRUE(ui().DoubleClick(k.x + 2, top + band)) << ui().Error();
        ASSERT_TRUE(ui().WaitWindow("Expression Properties")) << ui().Error() << ui().WindowList();
        EXPECT_TRUE(named(k.text)) << ui().WindowList();
        ASSERT_TRUE(ui().Key("Escape")) << ui().Error();
        ASSERT_TRUE(ui().WaitNoWindow("Expression Properties")) << ui().Error();
    }
    Save();
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

// The bar's snap readout shows the grid, a sixteenth ("240") at first: a draw click 3 pixels
// after measure 3's second beat goes to the nearest sixteenth. Ctrl+Shift+N turns the snap off
// and empties the readout: the same click after measure 2's first beat puts the note there, t
// ticks late (8 N a whole measure). Pressed again, the readout is back.
TEST_F(StaffViewToolsUi, TheSnapSwitchLetsNotesOffTheGridAndTheReadoutShowsIt) {
    Open();
    // Counted, since the resolution box's window is named by its item's ticks too.
    auto shown = [&] {
        const std::vector<UiWindow> found = ui().FindWindows("240");
        return std::count_if(found.begin(), found.end(), [](const UiWindow& w) { return w.name == "240"; });
    };
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    const auto on = shown();
    ASSERT_GE(on, 1) << ui().WindowList();
    const int t = (3 * 3840 + 4 * N) / (8 * N);
    ASSERT_TRUE(ui().Key("ctrl+shift+d")) << ui().Error();
    ASSERT_TRUE(ui().Click(origin[2] + 2 * N + 3, top + 9 * S)) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    ASSERT_TRUE(ui().Key("ctrl+shift+n")) << ui().Error();
    ASSERT_TRUE(ui().WaitFor("the readout empty", [&] { return shown() == on - 1; })) << ui().WindowList();
    ASSERT_TRUE(ui().Click(origin[1] + 3, top + 9 * S)) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    ASSERT_TRUE(ui().Key("ctrl+shift+n")) << ui().Error();
    EXPECT_TRUE(ui().WaitFor("the readout back", [&] { return shown() == on; })) << ui().WindowList();
    const int snapped = (8640 + t + 120) / 240 * 240;
    std::vector<std::string> notes{"67@0+960/100/0", "72@7680+960/90/0", "76@7680+960/90/0", "79@7680+960/90/0",
                                   "67@" + std::to_string(3840 + t) + "+960/100/0",
                                   "67@" + std::to_string(snapped) + "+960/100/0"};
    std::sort(notes.begin(), notes.end());
    EXPECT_EQ(SavedNotes(), notes) << "t " << t;
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

// The snap page opens from Ctrl+Shift+T and the view's menu (its settings), and from the snap
// switch's arrow, Shift with a click on the switch and a right click on it (its options, which
// keep the grid to a quarter at most): each grid typed and OK is what the readout shows; Escape
// keeps the last. A draw click in the empty measure 2 lands on the last grid (a measure 8 N).
// The select tool and the snap off, saved as a project and opened again, are what the view
// restores: a click draws nothing, and Ctrl+Shift+N turns the snap back on.
TEST_F(StaffViewToolsUi, TheSnapPageSetsTheGridAndTheProjectKeepsTheSwitchAndTheTool) {
    Open();
    const UiWindow bar = ui().WaitWindow("Staff Tools");
    ASSERT_TRUE(bar) << ui().Error() << ui().WindowList();
    // The switch is the bar's thirteenth button, 23 wide, its arrow 14 more.
    const int face = bar.x + 2 + 12 * 23 + 11, arrow = bar.x + 2 + 13 * 23 + 7;
    auto shown = [&](const std::string& text) {
        const std::vector<UiWindow> found = ui().FindWindows(text);
        return std::count_if(found.begin(), found.end(), [&](const UiWindow& w) { return w.name == text; });
    };
    const struct {
        const char* what;
        std::function<bool()> open;
        const char* typed;
        const char* readout;
    } ways[] = {
        {"Ctrl+Shift+T", [&] { return ui().Key("ctrl+shift+t"); }, "1920", "2:000"},
        {"the view's menu", [&] { return bool(ChooseFromMenu("Snap Se&ttings...")); }, "120", "120"},
        {"the switch's arrow", [&] { return ui().Click(arrow, bar.CentreY()); }, "1920", "1:000"},
        {"Shift and a click on the switch",
         [&] { return ui().KeyDown("shift") && ui().Click(face, bar.CentreY()) && ui().KeyUp("shift"); }, "320", "320"},
        {"a right click on the switch", [&] { return ui().Click(face, bar.CentreY(), 3); }, "480", "480"},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        ASSERT_TRUE(way.open()) << ui().Error();
        ASSERT_TRUE(ui().WaitWindow("&Resolution:")) << ui().Error() << ui().WindowList();
        ASSERT_TRUE(ui().Key("ctrl+a") && ui().Type(way.typed) && ui().Key("Return")) << ui().Error();
        ASSERT_TRUE(ui().WaitNoWindow("&Resolution:")) << ui().Error();
        EXPECT_TRUE(ui().WaitFor("the readout", [&] { return shown(way.readout) >= 1; })) << ui().WindowList();
    }
    ASSERT_TRUE(ui().Key("ctrl+shift+t")) << ui().Error();
    ASSERT_TRUE(ui().WaitWindow("&Resolution:")) << ui().Error();
    ASSERT_TRUE(ui().Key("ctrl+a") && ui().Type("960") && ui().Key("Escape")) << ui().Error();
    ASSERT_TRUE(ui().WaitNoWindow("&Resolution:")) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    EXPECT_GE(shown("480"), 1) << "Escape changed the grid";

    const int px = N / 2 + 2, t = (px * 3840 + 4 * N) / (8 * N), snapped = (3840 + t + 240) / 480 * 480;
    ASSERT_TRUE(ui().Click(origin[1] + px, top + 9 * S)) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    std::vector<std::string> notes{"67@0+960/100/0", "72@7680+960/90/0", "76@7680+960/90/0", "79@7680+960/90/0",
                                   "67@" + std::to_string(snapped) + "+960/100/0"};
    std::sort(notes.begin(), notes.end());
    EXPECT_EQ(SavedNotes(), notes) << "t " << t;
    ASSERT_TRUE(ui().Key("ctrl+z")) << ui().Error();

    ASSERT_TRUE(ui().Key("ctrl+shift+a")) << ui().Error();
    ASSERT_TRUE(ui().Key("ctrl+shift+n")) << ui().Error();
    ASSERT_TRUE(ui().WaitFor("the readout empty", [&] { return shown("480") == 0; })) << ui().WindowList();
    const std::string project = home.file("snap.tvp");
    ASSERT_TRUE(ui().AnswerFileDialog("fa", "Save As", project)) << ui().Error();
    ASSERT_TRUE(ui().WaitMain("Talvo - snap.tvp")) << ui().Error() << ui().WindowList();
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
    session = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{project});
    Prepare();
    ASSERT_TRUE(ui().Start()) << ui().Error();
    window = ui().WaitWindow("Staff Notation");
    ASSERT_TRUE(window) << "the project's staff view was not opened again: " << ui().Error() << ui().WindowList();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    const UiScreenshot shot = ui().Screenshot();
    int border = 0;
    while (Dark(shot.At(window.x + window.width / 2, window.y + border))) ++border;
    left = window.x + border;
    top = window.y + border;
    origin[0] = left + 2 * N + C + 2 * N + 2 * N - 1;
    origin[1] = origin[0] + 8 * N + N - 1;
    auto headInked = [&](const UiScreenshot& at) {
        int inked = 0, area = 0;
        for (int py = top + 9 * S - S / 2 + 1; py < top + 9 * S + S / 2; ++py)
            for (int x = origin[1] + 1; x < origin[1] + N - 1; ++x, ++area) inked += Dark(at.At(x, py));
        return inked * 100 / std::max(area, 1);
    };
    const auto blank = shown("240");
    ASSERT_TRUE(ui().Click(origin[1] + N / 2, top + 9 * S)) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    EXPECT_LT(headInked(ui().Screenshot()), 30) << "the select tool was not restored: a click drew a note";
    ASSERT_TRUE(ui().Key("ctrl+shift+n")) << ui().Error();
    EXPECT_TRUE(ui().WaitFor("the readout shown", [&] { return shown("240") == blank + 1; }))
        << "the snap was not kept off: " << ui().WindowList();
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

// The scrub tool (Ctrl+Shift+B): pressed over the G4 at 0 it sounds, moved half a measure on
// it stops, moved onto the chord at measure 3 its three keys sound. The line inverts the pixels
// it crosses while the button is held. Alt+F then opens the File menu, which takes the mouse: the
// three still sounding stop at once, before any release. Nothing is edited.
TEST_F(StaffViewToolsUi, TheScrubLineSoundsTheNotesItCrossesAndStopsThemWhenTheMouseIsTaken) {
    Open();
    const std::string before = Save();
    ASSERT_TRUE(ui().Key("ctrl+shift+b")) << ui().Error();
    const int y = top + 12 * S;
    ASSERT_TRUE(ui().MouseDown(origin[0] + N / 2, y)) << ui().Error();
    std::vector<std::string> heard{"on 67 100"};
    EXPECT_TRUE(ui().WaitFor("the first note", [&] { return Sent() == heard; })) << testing::PrintToString(Sent());
    ASSERT_TRUE(ui().MouseMove(origin[0] + 4 * N, y)) << ui().Error();
    heard.push_back("off 67");
    EXPECT_TRUE(ui().WaitFor("its note-off", [&] { return Sent() == heard; })) << testing::PrintToString(Sent());
    const int chordX = origin[2] + N / 2;
    ASSERT_TRUE(ui().MouseMove(chordX, y)) << ui().Error();
    heard.insert(heard.end(), {"on 72 90", "on 76 90", "on 79 90"});
    EXPECT_TRUE(ui().WaitFor("the chord", [&] { return Sent() == heard; })) << testing::PrintToString(Sent());
    {
        // The page is white beside the line and inverted (black) on it.
        const UiScreenshot shot = ui().Screenshot();
        EXPECT_EQ(shot.At(chordX, top + 2) & 0xFFFFFF, 0u);
        EXPECT_EQ(shot.At(chordX + 3, top + 2) & 0xFFFFFF, 0xFFFFFFu);
    }
    ASSERT_TRUE(ui().Key("alt+f")) << ui().Error();
    EXPECT_FALSE(ui().WaitMenu().empty()) << ui().Error();
    heard.insert(heard.end(), {"off 72", "off 76", "off 79"});
    EXPECT_TRUE(ui().WaitFor("every note-off", [&] { return Sent() == heard; })) << testing::PrintToString(Sent());
    ASSERT_TRUE(ui().Key("Escape")) << ui().Error();
    ASSERT_TRUE(ui().WaitMenuClosed()) << ui().Error();
    ASSERT_TRUE(ui().MouseUp()) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    EXPECT_EQ(Sent(), heard) << "a note sounded twice or stopped twice";
    EXPECT_EQ(ui().PixelAt(chordX, top + 2) & 0xFFFFFF, 0xFFFFFFu) << "the line stayed";
    EXPECT_EQ(Save(), before);
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

// The song of the tools with a D5 held through measures 17 and 18, far past the window's right
// edge.
class StaffViewScrubScrollUi : public StaffViewToolsUi {
protected:
    const char* Song() const override {
        return "0, 0, Header, 1, 1, 960\n"
               "1, 0, Start_track\n"
               "1, 0, Time_signature, 4, 2, 24, 8\n"
               "1, 0, Note_on_c, 0, 67, 100\n"
               "1, 960, Note_off_c, 0, 67, 0\n"
               "1, 7680, Note_on_c, 0, 72, 90\n1, 7680, Note_on_c, 0, 76, 90\n1, 7680, Note_on_c, 0, 79, 90\n"
               "1, 8640, Note_off_c, 0, 72, 0\n1, 8640, Note_off_c, 0, 76, 0\n1, 8640, Note_off_c, 0, 79, 0\n"
               "1, 61440, Note_on_c, 0, 74, 80\n"
               "1, 69120, Note_off_c, 0, 74, 0\n"
               "1, 69120, End_track\n"
               "0, 0, End_of_file\n";
    }
};

// A scrub held past the view's right edge scrolls it a measure at a time until the line, kept at
// the edge, reaches the D5 far on and sounds it; held past the left edge it scrolls back, the
// line at the first shown measure's start sounding the chord of measure 3 and then the G4 at 0.
// Nothing scrolls or sounds once the button is up.
TEST_F(StaffViewScrubScrollUi, AScrubHeldPastAnEdgeScrollsTheViewAndSoundsWhatComesIntoIt) {
    Open();
    ASSERT_GT(window.x, 8) << "no room left of the view for the pointer";
    const std::string before = Save();
    ASSERT_TRUE(ui().Key("ctrl+shift+b")) << ui().Error();
    const int y = top + 9 * S;
    ASSERT_TRUE(ui().MouseDown(origin[0] + N / 2, y)) << ui().Error();
    ASSERT_TRUE(ui().WaitFor("the G4", [&] { return Sent() == std::vector<std::string>{"on 67 100"}; }))
        << testing::PrintToString(Sent());
    ASSERT_TRUE(ui().MouseMove(window.x + window.width + 6, y)) << ui().Error();
    ASSERT_TRUE(ui().WaitFor("the D5", [&] {
        return Sent() == std::vector<std::string>{"on 67 100", "off 67", "on 74 80"};
    })) << testing::PrintToString(Sent());
    ASSERT_TRUE(ui().MouseMove(window.x - 6, y)) << ui().Error();
    const std::vector<std::string> back{"on 67 100", "off 67", "on 74 80", "off 74", "on 72 90", "on 76 90",
                                        "on 79 90", "off 72", "off 76", "off 79", "on 67 100"};
    ASSERT_TRUE(ui().WaitFor("the chord and the G4 again", [&] { return Sent() == back; }))
        << testing::PrintToString(Sent());
    ASSERT_TRUE(ui().MouseUp()) << ui().Error();
    std::vector<std::string> all = back;
    all.push_back("off 67");
    EXPECT_TRUE(ui().WaitFor("the last note-off", [&] { return Sent() == all; })) << testing::PrintToString(Sent());
    ASSERT_TRUE(ui().MouseMove(window.x + window.width + 6, y)) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    EXPECT_EQ(Sent(), all);
    EXPECT_EQ(Save(), before);
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

// The bar's length entry shows the quarter the draw tool enters ("1:000"). "1:480" typed there
// and Enter: a beat and a half, so the next note drawn is 1440 long. "2:000" typed and Escape
// shows "1:480" again and changes nothing; a text that reads as no length, taken by Enter, is
// not taken either.
TEST_F(StaffViewToolsUi, TheLengthTypedInTheBarsEntryIsWhatTheDrawToolEnters) {
    Open();
    const UiWindow entry = ui().WaitWindow("1:000");
    ASSERT_TRUE(entry) << ui().Error() << ui().WindowList();
    auto type = [&](const std::string& text, const std::string& end) {
        ASSERT_TRUE(ui().Click(entry.CentreX(), entry.CentreY())) << ui().Error();
        ASSERT_TRUE(ui().Key("End")) << ui().Error();
        for (int i = 0; i < 8; ++i) ASSERT_TRUE(ui().Key("BackSpace")) << ui().Error();
        ASSERT_TRUE(ui().Type(text)) << ui().Error();
        ASSERT_TRUE(ui().Key(end)) << ui().Error();
        ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    };
    type("1:480", "Return");
    EXPECT_EQ(ui().WindowText(entry.id), "1:480");
    const std::vector<std::string> rest{"67@0+960/100/0", "72@7680+960/90/0", "76@7680+960/90/0", "79@7680+960/90/0"};
    auto with = [&](std::vector<std::string> notes) {
        notes.insert(notes.end(), rest.begin(), rest.end());
        std::sort(notes.begin(), notes.end());
        return notes;
    };
    ASSERT_TRUE(ui().Key("ctrl+shift+d")) << ui().Error();
    ASSERT_TRUE(ui().Click(origin[1], top + 9 * S)) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    EXPECT_EQ(SavedNotes(), with({"67@3840+1440/100/0"}));
    ASSERT_TRUE(ui().Key("ctrl+z")) << ui().Error();
    type("2:000", "Escape");
    EXPECT_EQ(ui().WindowText(entry.id), "1:480");
    type("::", "Return");
    EXPECT_EQ(ui().WindowText(entry.id), "1:480");
    ASSERT_TRUE(ui().Click(origin[1], top + 9 * S)) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    EXPECT_EQ(SavedNotes(), with({"67@3840+1440/100/0"}));
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

// Ctrl+Right and Ctrl+Left step the now time by the entry length while stopped: on to the next
// multiple of it, back to the last one before (a whole step back from one), never before 0. With
// a quarter from 0: 960, 1920, 2880, back to 1920; with an eighth back to 1440; with a quarter
// again back to 960, then 0, and 0 again.
TEST_F(StaffViewToolsUi, TheStepKeysMoveTheNowTimeByTheEntryLength) {
    Open();
    // The clicks that give the view the keys are to enter nothing.
    ASSERT_TRUE(ui().Key("ctrl+shift+a")) << ui().Error();
    const UiWindow bar = ui().WaitWindow("Staff Tools");
    ASSERT_TRUE(bar) << ui().Error() << ui().WindowList();
    enum { kNone = -1, kQuarter = 6, kEighth = 7 };
    const struct {
        int button;
        const char* key;
        long now;
    } steps[] = {{kNone, "ctrl+Right", 960},  {kNone, "ctrl+Right", 1920}, {kNone, "ctrl+Right", 2880},
                 {kNone, "ctrl+Left", 1920},  {kEighth, "ctrl+Left", 1440}, {kQuarter, "ctrl+Left", 960},
                 {kNone, "ctrl+Left", 0},     {kNone, "ctrl+Left", 0}};
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.key) + " to " + std::to_string(step.now));
        if (step.button != kNone) {
            ASSERT_TRUE(ui().Click(bar.x + 2 + 23 * step.button + 11, bar.CentreY())) << ui().Error();
        }
        // The keys go to the view where the focus is in its window.
        ASSERT_TRUE(ui().Click(origin[1], top + 2 * S)) << ui().Error();
        ASSERT_TRUE(ui().Key(step.key)) << ui().Error();
        EXPECT_EQ(talvotest::NowTicksFromGoToTime(ui()), step.now);
    }
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

// The select tool (and the draw tool pressed on a note) dragging the G4 quarter at 0 one staff
// step (half a space) up: A4, a whole tone in C; with the right button pressed during the drag a
// semitone, G#4; Ctrl held at the release leaves the G4 and adds the moved copy; two heads' width
// on (a quarter at 8 N the measure) it lands a beat later. Each drop is one
// undo step back to the save before it, byte for byte. Escape during the drag drops nothing;
// Delete during it deletes the note instead.
TEST_F(StaffViewToolsUi, ADragMovesTheNoteByStaffStepsOrSemitonesOneUndoStepEach) {
    Open();
    const std::string before = Save();
    const int x = origin[0] + N / 2, y = top + 9 * S, up = y - S / 2;
    const std::vector<std::string> chord = {"72@7680+960/90/0", "76@7680+960/90/0", "79@7680+960/90/0"};
    auto with = [&](std::vector<std::string> notes) {
        notes.insert(notes.end(), chord.begin(), chord.end());
        std::sort(notes.begin(), notes.end());
        return notes;
    };
    const struct {
        const char* what;
        const char* tool;
        bool rightButton, ctrlAtRelease;
        int dx;
        std::vector<std::string> expected;
    } cases[] = {
        {"one step up", "ctrl+shift+a", false, false, 0, with({"69@0+960/100/0"})},
        {"the right button during it", "ctrl+shift+a", true, false, 0, with({"68@0+960/100/0"})},
        {"Ctrl at the release", "ctrl+shift+a", false, true, 0, with({"67@0+960/100/0", "69@0+960/100/0"})},
        {"a beat later too", "ctrl+shift+a", false, false, 2 * N, with({"69@960+960/100/0"})},
        {"the draw tool on a note", "ctrl+shift+d", false, false, 0, with({"69@0+960/100/0"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(ui().Key(c.tool)) << ui().Error();
        ASSERT_TRUE(ui().MouseDown(x, y)) << ui().Error();
        for (int py = y - 1; py >= up; --py) ASSERT_TRUE(ui().MouseMove(x, py)) << ui().Error();
        for (int px = x + 1; px <= x + c.dx; ++px) ASSERT_TRUE(ui().MouseMove(px, up)) << ui().Error();
        if (c.rightButton) {
            ASSERT_TRUE(ui().MouseDown(x, up, 3)) << ui().Error();
            ASSERT_TRUE(ui().MouseUp(3)) << ui().Error();
        }
        if (c.ctrlAtRelease) {
            ASSERT_TRUE(ui().KeyDown("ctrl")) << ui().Error();
        }
        ASSERT_TRUE(ui().MouseUp()) << ui().Error();
        if (c.ctrlAtRelease) {
            ASSERT_TRUE(ui().KeyUp("ctrl")) << ui().Error();
        }
        ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
        EXPECT_EQ(SavedNotes(), c.expected);
        ASSERT_TRUE(ui().Key("ctrl+z")) << ui().Error();
        ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
        EXPECT_EQ(Save(), before);
        ASSERT_TRUE(ui().Key("ctrl+y")) << ui().Error();
        ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
        EXPECT_EQ(SavedNotes(), c.expected) << "redone";
        ASSERT_TRUE(ui().Key("ctrl+z")) << ui().Error();
        ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    }
    ASSERT_TRUE(ui().Key("ctrl+shift+a")) << ui().Error();
    // A click moves nothing; nor does a drag ended by Escape.
    ASSERT_TRUE(ui().Click(x, y)) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    EXPECT_EQ(Save(), before);
    ASSERT_TRUE(ui().MouseDown(x, y)) << ui().Error();
    for (int py = y - 1; py >= up; --py) ASSERT_TRUE(ui().MouseMove(x, py)) << ui().Error();
    ASSERT_TRUE(ui().Key("Escape")) << ui().Error();
    ASSERT_TRUE(ui().MouseUp()) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    EXPECT_EQ(Save(), before);
    ASSERT_TRUE(ui().MouseDown(x, y)) << ui().Error();
    for (int py = y - 1; py >= up; --py) ASSERT_TRUE(ui().MouseMove(x, py)) << ui().Error();
    ASSERT_TRUE(ui().Key("Delete")) << ui().Error();
    ASSERT_TRUE(ui().MouseUp()) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    EXPECT_EQ(SavedNotes(), with({}));
    ASSERT_TRUE(ui().Key("ctrl+z")) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    EXPECT_EQ(Save(), before);
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

// A G4 quarter at 0, a D5 played 60 ticks before measure 2 (within the half grid of 120 that
// counts as on time), an E4 at its third beat. A band from measure 2's start over the staff to
// before the third beat takes the early D5; a Shift-press on the E4 adds it, and a drag of one
// step up moves both: E5 and F4, the G4 left where it was.
class StaffViewBandUi : public StaffViewToolsUi {
protected:
    const char* Song() const override {
        return "0, 0, Header, 1, 1, 960\n"
               "1, 0, Start_track\n"
               "1, 0, Time_signature, 4, 2, 24, 8\n"
               "1, 0, Note_on_c, 0, 67, 100\n"
               "1, 960, Note_off_c, 0, 67, 0\n"
               "1, 3780, Note_on_c, 0, 74, 90\n"
               "1, 4740, Note_off_c, 0, 74, 0\n"
               "1, 5760, Note_on_c, 0, 64, 80\n"
               "1, 6720, Note_off_c, 0, 64, 0\n"
               "1, 7680, End_track\n"
               "0, 0, End_of_file\n";
    }
};

TEST_F(StaffViewBandUi, ABandFromAMeasureStartTakesTheNotesPlayedALittleEarly) {
    Open();
    ASSERT_TRUE(ui().Key("ctrl+shift+a")) << ui().Error();
    ASSERT_TRUE(ui().MouseDown(origin[1], top + 2 * S)) << ui().Error();
    for (int i = 1; i <= 6; ++i) ASSERT_TRUE(ui().MouseMove(origin[1] + i * N / 2, top + 2 * S + i * 2 * S)) << ui().Error();
    ASSERT_TRUE(ui().MouseUp()) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    // The E4's head, on the bottom line (10 S down), at the third beat (4 N on).
    const int x = origin[1] + 4 * N + N / 2, y = top + 10 * S;
    ASSERT_TRUE(ui().KeyDown("shift")) << ui().Error();
    ASSERT_TRUE(ui().MouseDown(x, y)) << ui().Error();
    ASSERT_TRUE(ui().KeyUp("shift")) << ui().Error();
    for (int py = y - 1; py >= y - S / 2; --py) ASSERT_TRUE(ui().MouseMove(x, py)) << ui().Error();
    ASSERT_TRUE(ui().MouseUp()) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    EXPECT_EQ(SavedNotes(), (std::vector<std::string>{"65@5760+960/80/0", "67@0+960/100/0", "76@3780+960/90/0"}));
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

}  // namespace

namespace {

// Quarter triplets on G4 in measure 1 and eighth triplets on G4 in measure 2: every stem up to the
// top line. The quarters have no beam, so a bracket holds them under their "3": from half a head
// left of the first stem's side to half a head right of the last's, its ends hooked down toward
// the notes. The eighths' beam holds them, so they show only the number.
class StaffViewTupletUi : public StaffViewUi {
protected:
    const char* Song() const override {
        return "0, 0, Header, 1, 1, 960\n"
               "1, 0, Start_track\n"
               "1, 0, Time_signature, 4, 2, 24, 8\n"
               "1, 0, Note_on_c, 0, 67, 100\n1, 640, Note_off_c, 0, 67, 0\n"
               "1, 640, Note_on_c, 0, 67, 100\n1, 1280, Note_off_c, 0, 67, 0\n"
               "1, 1280, Note_on_c, 0, 67, 100\n1, 1920, Note_off_c, 0, 67, 0\n"
               "1, 3840, Note_on_c, 0, 67, 100\n1, 4160, Note_off_c, 0, 67, 0\n"
               "1, 4160, Note_on_c, 0, 67, 100\n1, 4480, Note_off_c, 0, 67, 0\n"
               "1, 4480, Note_on_c, 0, 67, 100\n1, 4800, Note_off_c, 0, 67, 0\n"
               "1, 7680, End_track\n"
               "0, 0, End_of_file\n";
    }
};

TEST_F(StaffViewTupletUi, UnbeamedTripletsGetABracketAndBeamedOnesOnlyTheirNumber) {
    ASSERT_TRUE(ui().OpenMenu("vs")) << ui().Error();
    const UiWindow window = ui().WaitWindow("Staff Notation");
    ASSERT_TRUE(window) << ui().Error() << ui().WindowList();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    const UiScreenshot shot = ui().Screenshot();
    int border = 0;
    while (Dark(shot.At(window.x + window.width / 2, window.y + border))) ++border;
    const int left = window.x + border, top = window.y + border;
    const int x0 = left + 2 * N + C + 2 * N + 2 * N - 1;
    // Between the second and third lines only the stems and the barline are dark (and the now
    // line at x0, time 0).
    std::vector<int> columns;
    const int row = top + 7 * S + S / 2;
    for (int x = x0 + 1; x < window.x + window.width - border - 2; ++x)
        if (Dark(shot.At(x, row)) && (columns.empty() || columns.back() != x - 1)) columns.push_back(x);
    ASSERT_GE(columns.size(), 7u) << "stems and barline at the middle of the staff";
    const int s1 = columns[0], s3 = columns[2], s4 = columns[4], s6 = columns[6];
    // The bracket: the row above the stems darkest across the quarters.
    int bracketY = -1, most = 0;
    for (int y = top + 2 * S; y < top + 6 * S - 1; ++y) {
        int dark = 0;
        for (int x = s1 - N; x < s3 + 2 * N; ++x) dark += x != x0 && Dark(shot.At(x, y));
        if (dark > most) most = dark, bracketY = y;
    }
    ASSERT_GT(bracketY, 0);
    int l = -1, r = -1, dark = 0;
    for (int x = s1 - N; x < s3 + 2 * N; ++x)
        if (x != x0 && Dark(shot.At(x, bracketY))) {
            if (l < 0) l = x;
            r = x;
            ++dark;
        }
    EXPECT_LE(std::abs(l - (s1 + 1 - N / 2)), 1) << "stems at " << s1 << ", " << s3;
    EXPECT_LE(std::abs(r - (s3 + N / 2)), 1) << "stems at " << s1 << ", " << s3;
    EXPECT_LT(dark, r - l + 1 - N / 2) << "no gap for the number";
    EXPECT_TRUE(Dark(shot.At(l, bracketY + 2)) && Dark(shot.At(r, bracketY + 2))) << "hooks toward the notes";
    // Over the eighths' beam only the number, in the middle.
    const int centre = (s4 + s6) / 2 + 1;
    int number = 0;
    for (int y = top + S; y < top + 5 * S; ++y)
        for (int x = s4 - N; x < s6 + 2 * N; ++x)
            if (Dark(shot.At(x, y))) {
                EXPECT_LE(std::abs(x - centre), N) << "ink off the number at " << x - left << "," << y - top;
                ++number;
            }
    EXPECT_GT(number, 0) << "no number over the eighths";
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

}  // namespace

namespace {

// "hold" sung over the G4 quarters at beats 1 to 3, "on" at beat 4: a line from just past
// "hold" to the right side of the third quarter's head (its x + N), level with the text's lower
// part, and none after "on", whose one note lies under it.
class StaffViewExtenderUi : public StaffViewUi {
protected:
    const char* Song() const override {
        return "0, 0, Header, 1, 1, 960\n"
               "1, 0, Start_track\n"
               "1, 0, Time_signature, 4, 2, 24, 8\n"
               "1, 0, Note_on_c, 0, 67, 100\n1, 0, Lyric_t, \"hold \"\n1, 960, Note_off_c, 0, 67, 0\n"
               "1, 960, Note_on_c, 0, 67, 100\n1, 1920, Note_off_c, 0, 67, 0\n"
               "1, 1920, Note_on_c, 0, 67, 100\n1, 2880, Note_off_c, 0, 67, 0\n"
               "1, 2880, Note_on_c, 0, 67, 100\n1, 2880, Lyric_t, \"on \"\n1, 3840, Note_off_c, 0, 67, 0\n"
               "1, 3840, End_track\n"
               "0, 0, End_of_file\n";
    }
};

TEST_F(StaffViewExtenderUi, AWordHeldOverMoreNotesGetsALineToTheLastOfThem) {
    ASSERT_TRUE(ui().OpenMenu("vs")) << ui().Error();
    const UiWindow window = ui().WaitWindow("Staff Notation");
    ASSERT_TRUE(window) << ui().Error() << ui().WindowList();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    const UiScreenshot shot = ui().Screenshot();
    int border = 0;
    while (Dark(shot.At(window.x + window.width / 2, window.y + border))) ++border;
    const int left = window.x + border, top = window.y + border;
    const int x0 = left + 2 * N + C + 2 * N + 2 * N - 1;
    // The row under the staff dark all the way over the second and third quarters.
    int lineY = -1;
    for (int y = top + 10 * S + 2; y < top + 16 * S && lineY < 0; ++y) {
        bool across = true;
        for (int x = x0 + 3 * N; x < x0 + 5 * N && across; ++x) across = Dark(shot.At(x, y));
        if (across) lineY = y;
    }
    ASSERT_GT(lineY, 0) << "no line under the held notes";
    EXPECT_TRUE(Dark(shot.At(x0 + 5 * N - 1, lineY)));
    EXPECT_FALSE(Dark(shot.At(x0 + 5 * N, lineY))) << "the line runs past the third quarter's head";
    // "hold" ends before the second quarter's head, so the line starts left of it.
    EXPECT_TRUE(Dark(shot.At(x0 + 2 * N + N / 2, lineY)));
    // Nothing on that row right of "on" (centred at 6 N + N / 2).
    for (int x = x0 + 8 * N; x < x0 + 10 * N; ++x) EXPECT_FALSE(Dark(shot.At(x, lineY))) << x - x0;
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

}  // namespace

namespace {

// A syllable with a hyphen whose next one is not written yet ("Hal" joined to nothing) under the
// quarter at 0, more quarters at measures 2 and 3: its hyphen lies between it and the next note,
// and nothing of it under the later notes.
class StaffViewPendingHyphenUi : public StaffViewUi {
protected:
    const char* Song() const override {
        return "0, 0, Header, 1, 1, 960\n"
               "1, 0, Start_track\n"
               "1, 0, Time_signature, 4, 2, 24, 8\n"
               "1, 0, Note_on_c, 0, 67, 100\n1, 0, Lyric_t, \"Hal\"\n1, 960, Note_off_c, 0, 67, 0\n"
               "1, 3840, Note_on_c, 0, 67, 100\n1, 4800, Note_off_c, 0, 67, 0\n"
               "1, 7680, Note_on_c, 0, 67, 100\n1, 8640, Note_off_c, 0, 67, 0\n"
               "1, 11520, End_track\n"
               "0, 0, End_of_file\n";
    }
};

TEST_F(StaffViewPendingHyphenUi, AHyphenWaitingForItsSyllableStopsAtTheNextNote) {
    ASSERT_TRUE(ui().OpenMenu("vs")) << ui().Error();
    const UiWindow window = ui().WaitWindow("Staff Notation");
    ASSERT_TRUE(window) << ui().Error() << ui().WindowList();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    const UiScreenshot shot = ui().Screenshot();
    int border = 0;
    while (Dark(shot.At(window.x + window.width / 2, window.y + border))) ++border;
    const int left = window.x + border, top = window.y + border, right = window.x + window.width - border;
    // Measure 1's time zero after the clef, meter and lead-in; measure 2's a whole (8 N) and a
    // head's width less one past it.
    const int x0 = left + 2 * N + C + 2 * N + 2 * N - 1, x1 = x0 + 8 * N + N - 1;
    int lyricTop = -1;
    for (int y = top + 10 * S + 2; y < top + 16 * S && lyricTop < 0; ++y)
        for (int x = x0 - 2 * N; x < x0 + 3 * N; ++x)
            if (x != x0 && Dark(shot.At(x, y))) {
                lyricTop = y;
                break;
            }
    ASSERT_GT(lyricTop, 0) << "no lyric under the first note";
    std::vector<int> inked;
    for (int x = x0 + 2 * N + N / 2; x < right - 20; ++x)
        for (int y = lyricTop; y < lyricTop + S * 3 / 2; ++y)
            if (Dark(shot.At(x, y))) {
                inked.push_back(x);
                break;
            }
    ASSERT_FALSE(inked.empty()) << "no hyphen after the syllable";
    EXPECT_LT(inked.back(), x1) << "ink under the later notes, " << inked.back() - x1 << " past the next one's head";
    EXPECT_LT(inked.back() - inked.front(), N) << "more than one hyphen";
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

}  // namespace

namespace {

// Marks made as a user makes them: the event list's first row, a C5 quarter at 0, turned into
// another kind by the kind dialog, its text typed into its data cell; then View > Staff.
class StaffViewMarkUi : public StaffViewUi {
protected:
    const char* Song() const override {
        return "0, 0, Header, 1, 1, 960\n"
               "1, 0, Start_track\n"
               "1, 0, Time_signature, 4, 2, 24, 8\n"
               "1, 0, Note_on_c, 0, 72, 100\n1, 960, Note_off_c, 0, 72, 0\n"
               "1, 1920, Note_on_c, 0, 67, 100\n1, 2880, Note_off_c, 0, 67, 0\n"
               "1, 3840, End_track\n"
               "0, 0, End_of_file\n";
    }
    // The kind chosen by its key in the dialog, and a text for its data cell (none: left as it is).
    void MakeMarkAndOpenStaff(const char* kindKey, const char* text) {
        ASSERT_TRUE(ui().OpenMenu("vl")) << ui().Error();
        const UiWindow list = ui().WaitWindow("Event List");
        ASSERT_TRUE(list) << ui().Error() << ui().WindowList();
        ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
        // The first row's bottom: the first grid-coloured run across the list.
        const UiScreenshot rows = ui().Screenshot();
        int grid = -1;
        for (int y = list.y + 20; y < list.y + list.height && grid < 0; ++y) {
            int run = 0;
            for (int x = list.x + list.width / 4; x < list.x + list.width / 2; ++x) run += (rows.At(x, y) & 0xFFFFFF) == 0xCCCCCC;
            if (run == list.width / 4) grid = y;
        }
        ASSERT_GT(grid, 0) << "no rows in the list";
        ASSERT_TRUE(ui().Click(list.x + 12, grid - 4)) << ui().Error();
        ASSERT_TRUE(ui().Key("Left Left Right Right Right Right Right Return")) << ui().Error();
        ASSERT_TRUE(ui().WaitWindow("Event Kind")) << ui().Error() << ui().WindowList();
        ASSERT_TRUE(ui().Key(std::string(kindKey) + " Return")) << ui().Error();
        ASSERT_TRUE(ui().WaitNoWindow("Event Kind")) << ui().Error();
        ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
        if (*text) {
            ASSERT_TRUE(ui().Key("Left Left Left Left Left Left Left Right Right Right Right Right Right")) << ui().Error();
            ASSERT_TRUE(ui().Type(text)) << ui().Error();
            ASSERT_TRUE(ui().Key("Return")) << ui().Error();
            ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
        }
        ASSERT_TRUE(ui().OpenMenu("vs")) << ui().Error();
        const UiWindow window = ui().WaitWindow("Staff Notation");
        ASSERT_TRUE(window) << ui().Error() << ui().WindowList();
        ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
        shot = ui().Screenshot();
        int border = 0;
        while (Dark(shot.At(window.x + window.width / 2, window.y + border))) ++border;
        left = window.x + border, top = window.y + border;
        right = window.x + window.width - border;
        x0 = left + 2 * N + C + 2 * N + 2 * N - 1;
        // The staff's bottom line at 10 S; its lowest ink a space under it (no note reaches
        // lower): the band of hairpins and expressions 2 1/2 spaces under that.
        band = top + 11 * S + 2 * S + S / 2;
    }
    // The song was changed: closing asks, and is told not to save.
    void CloseUnsaved() {
        ASSERT_TRUE(ui().RequestClose()) << ui().Error();
        ASSERT_TRUE(ui().WaitWindow("Save changes to")) << ui().Error() << ui().WindowList();
        (void)ui().Key("n");
        EXPECT_EQ(ui().WaitExit(), 0) << ui().Error();
    }

    UiScreenshot shot;
    int left = 0, top = 0, right = 0, x0 = 0, band = 0;
};

// A hairpin (a crescendo of a quarter) opens from a point at the first beat's x to 5/8 of a space
// each side at its end (its x + N), on the band's line.
TEST_F(StaffViewMarkUi, AHairpinOpensFromItsStartToItsEnd) {
    MakeMarkAndOpenStaff("alt+h", "");
    if (HasFatalFailure()) return;
    const int x2 = x0 + 2 * N + N, open = (5 * S + 4) / 8;
    auto darkNear = [&](int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            if (Dark(shot.At(x, y + dy))) return true;
        return false;
    };
    EXPECT_TRUE(darkNear(x2 - 1, band - open) && darkNear(x2 - 1, band + open)) << "the wide end";
    const int xm = (x0 + x2) / 2;
    EXPECT_TRUE(darkNear(xm, band - open / 2) && darkNear(xm, band + open / 2)) << "halfway";
    EXPECT_FALSE(Dark(shot.At(xm, band))) << "closed halfway";
    EXPECT_TRUE(darkNear(x0 + 2, band)) << "the point at its start";
    // Nothing of it past its end.
    for (int y = band - open - 2; y <= band + open + 2; ++y) EXPECT_FALSE(Dark(shot.At(x2 + 2, y))) << y - band;
    CloseUnsaved();
}

// A chord symbol "C7" centred over its time, a space above the staff's highest ink (its top
// line here): the staff moves down to make room for it.
TEST_F(StaffViewMarkUi, AChordSymbolSitsAboveTheStaff) {
    MakeMarkAndOpenStaff("alt+y", "C7");
    if (HasFatalFailure()) return;
    int first = -1, last = -1;
    for (int y = top; y < top + 6 * S; ++y)
        for (int x = left; x < right - 20; ++x) {
            if (x == x0 || !Dark(shot.At(x, y))) continue;
            if (first < 0 || x < first) first = x;
            last = std::max(last, x);
        }
    ASSERT_GE(first, 0) << "nothing above the staff";
    EXPECT_LE(std::abs((first + last) / 2 - (x0 + N / 2)), 2) << first - x0 << ".." << last - x0;
    CloseUnsaved();
}

// An expression "mf" sits in the band with its middle on the band's line, beginning half its
// first letter left of the first beat's x less half a head; nothing else is in the band.
TEST_F(StaffViewMarkUi, AnExpressionSitsInTheBandUnderItsTime) {
    MakeMarkAndOpenStaff("alt+x", "mf");
    if (HasFatalFailure()) return;
    int first = -1, last = -1, above = 0, below = 0;
    for (int y = band - 2 * S; y < band + 2 * S; ++y)
        for (int x = left; x < right - 20; ++x) {
            if (x == x0 || !Dark(shot.At(x, y))) continue;
            if (first < 0 || x < first) first = x;
            last = std::max(last, x);
            (y < band ? above : below) += 1;
        }
    ASSERT_GE(first, 0) << "no expression in the band";
    EXPECT_GE(first, x0 - N / 2 - 2 * N) << first - x0;
    EXPECT_LE(first, x0) << first - x0;
    EXPECT_LT(last, x0 + 3 * N) << "ink past the two letters: " << last - x0;
    // Its middle on the band's line: about as much ink above it as below.
    EXPECT_GT(above, 0);
    EXPECT_GT(below, 0);
    EXPECT_LT(std::abs(above - below), (above + below) * 2 / 3) << above << " above, " << below << " below";
    CloseUnsaved();
}

}  // namespace

namespace {

// Eight tracks of one quarter each, all selected (Ctrl+A in the track pane): their staves reach
// past the window, which gets a vertical scroll bar. Its down arrow moves every staff line up by
// a staff space; pressing on, the last staff comes up into the window and the scrolling stops there.
class StaffViewScrollUi : public StaffViewUi {
protected:
    std::string csv;
    const char* Song() const override {
        static std::string song;
        if (song.empty()) {
            song = "0, 0, Header, 1, 8, 960\n";
            const int keys[8] = {72, 67, 64, 60, 55, 52, 48, 43};
            for (int t = 1; t <= 8; ++t) {
                const std::string n = std::to_string(t), k = std::to_string(keys[t - 1]), c = std::to_string(t - 1);
                song += n + ", 0, Start_track\n";
                if (t == 1) song += "1, 0, Time_signature, 4, 2, 24, 8\n";
                song += n + ", 0, Note_on_c, " + c + ", " + k + ", 100\n" + n + ", 960, Note_off_c, " + c + ", " + k + ", 0\n";
                song += n + ", 3840, End_track\n";
            }
            song += "0, 0, End_of_file\n";
        }
        return song.c_str();
    }
};

TEST_F(StaffViewScrollUi, StavesPastTheWindowScrollWithTheBar) {
    ASSERT_TRUE(ui().Key("ctrl+a")) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    ASSERT_TRUE(ui().OpenMenu("vs")) << ui().Error();
    const UiWindow window = ui().WaitWindow("Staff Notation");
    ASSERT_TRUE(window) << ui().Error() << ui().WindowList();
    ASSERT_TRUE(ui().WaitWindow("Staff - Several Tracks")) << ui().WindowList();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    // Staff lines inside the window's frame (its border rows are dark across too).
    auto lines = [&] {
        std::vector<int> ys;
        for (int y : StaffLines(ui().Screenshot(), window))
            if (y >= 4 && y < window.height - 4) ys.push_back(y);
        return ys;
    };
    const std::vector<int> before = lines();
    ASSERT_GE(before.size(), 10u);
    // The down arrow at the foot of the bar on the right.
    const int arrowX = window.x + window.width - 10, arrowY = window.y + window.height - 10;
    ASSERT_TRUE(ui().Click(arrowX, arrowY)) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    const std::vector<int> after = lines();
    ASSERT_GE(after.size(), 10u);
    // Every line that was in sight before is a space higher.
    for (int y : after) {
        if (y + S > before.back()) continue;
        EXPECT_NE(std::find(before.begin(), before.end(), y + S), before.end())
            << y << ": lines " << testing::PrintToString(before) << " then " << testing::PrintToString(after);
    }
    // On to the end: the last staff in sight and nothing more to scroll.
    std::vector<int> last = after;
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(ui().Click(arrowX, arrowY)) << ui().Error();
        ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
        const std::vector<int> now = lines();
        if (now == last) break;
        last = now;
    }
    ASSERT_GE(last.size(), 5u);
    EXPECT_LT(last.back(), window.height - 2 * S) << "the last staff's room under it is in sight";
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

// Scrolled to the end, a select band drawn around the last staff in sight takes that staff's note
// (the G2 of track 8), not one of a staff that lay there before the scroll: Delete then leaves
// every other track's note in the save.
TEST_F(StaffViewScrollUi, ABandAfterAScrollTakesTheNotesDrawnUnderIt) {
    ASSERT_TRUE(ui().Key("ctrl+a")) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    ASSERT_TRUE(ui().OpenMenu("vs")) << ui().Error();
    const UiWindow window = ui().WaitWindow("Staff Notation");
    ASSERT_TRUE(window) << ui().Error() << ui().WindowList();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    const int arrowX = window.x + window.width - 10, arrowY = window.y + window.height - 10;
    std::vector<int> last;
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(ui().Click(arrowX, arrowY)) << ui().Error();
        ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
        std::vector<int> now;
        for (int y : StaffLines(ui().Screenshot(), window))
            if (y >= 4 && y < window.height - 4) now.push_back(y);
        if (now == last) break;
        last = now;
    }
    ASSERT_GE(last.size(), 5u);
    const int bottomLine = last.back(), topLine = last[last.size() - 5];
    ASSERT_TRUE(ui().Key("ctrl+shift+a")) << ui().Error();
    const int fromX = window.x + 8, toX = window.x + window.width - 40;
    const int fromY = window.y + topLine - 3 * S, toY = window.y + std::min(bottomLine + 3 * S, window.height - 6);
    ASSERT_TRUE(ui().MouseDown(fromX, fromY)) << ui().Error();
    for (int i = 1; i <= 8; ++i)
        ASSERT_TRUE(ui().MouseMove(fromX + (toX - fromX) * i / 8, fromY + (toY - fromY) * i / 8)) << ui().Error();
    ASSERT_TRUE(ui().MouseUp()) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    // Delete asks how, in its dialog; Return takes its defaults.
    ASSERT_TRUE(ui().Key("Delete") && ui().WaitWindow("Delete &Hole")) << ui().Error() << ui().WindowList();
    ASSERT_TRUE(ui().Key("Return") && ui().WaitNoWindow("Delete &Hole") && ui().WaitIdle()) << ui().Error();
    ASSERT_TRUE(ui().OpenMenu("fs")) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    std::vector<std::string> notes = talvotest::NoteList(song);
    std::sort(notes.begin(), notes.end());
    EXPECT_EQ(notes, (std::vector<std::string>{"48@0+960/100/6", "52@0+960/100/5", "55@0+960/100/4", "60@0+960/100/3",
                                               "64@0+960/100/2", "67@0+960/100/1", "72@0+960/100/0"}));
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

}  // namespace

namespace {

// The ruler over the notation: its height is 3 h / 2 + 5 h / 4 and two borders for the font's line
// height h, its upper band 5 h / 4 of it; a time's x is the notation's.
class StaffViewRulerUi : public StaffViewToolsUi {
protected:
    void OpenRuler() {
        ASSERT_NO_FATAL_FAILURE(Open());
        ruler = ui().WaitWindow("Staff Time Ruler");
        ASSERT_TRUE(ruler) << ui().Error() << ui().WindowList();
        for (int line = 8; line < 64 && !h; ++line)
            if (line * 3 / 2 + line * 5 / 4 + 2 == ruler.height) h = line;
        ASSERT_NE(h, 0) << "no line height gives a ruler " << ruler.height << " high";
        EXPECT_EQ(ruler.y + ruler.height, window.y) << "the ruler lies right above the notation";
        upperY = ruler.y + h * 5 / 8;
        lowerY = ruler.y + ruler.height - 2;
    }
    // The ruler's screen x of the time zero of measure i (0-based, of the first three).
    int X(int measure) const { return ruler.x + origin[measure] - left; }
    std::vector<std::string> SavedMarkers() {
        Save();
        return talvotest::ToolLines("midicsv '" + song + "' | awk -F', *' '$3==\"Marker_t\" {print $2, $4}' | tr -d '\"'");
    }
    bool ConfirmMarker(const std::string& name) {
        return ui().WaitTopWindow("Marker") && (name.empty() || (ui().Key("ctrl+a") && ui().Type(name))) && ui().Key("Return") &&
               ui().WaitNoTopWindow("Marker") && ui().WaitIdle();
    }
    // The columns of the ruler's bottom row that show the button face inverted.
    std::vector<int> InvertedColumns() {
        const UiScreenshot shot = ui().Screenshot();
        const uint32_t face = shot.At(ruler.x + ruler.width - 4, ruler.y + ruler.height - 8) & 0xFFFFFF;
        std::vector<int> xs;
        for (int x = 0; x < ruler.width; ++x)
            if ((shot.At(ruler.x + x, lowerY) & 0xFFFFFF) == (~face & 0xFFFFFF)) xs.push_back(x);
        return xs;
    }

    static std::string Columns(const std::vector<int>& xs) {
        std::string s;
        for (int x : xs) s += std::to_string(x) + " ";
        return s;
    }
    // The band inverted from `from` to `to` (ruler x), but for the now time's line and shadow at
    // its start and the etched ticks of measure 2's barline and its three later beats, two columns
    // each, which it inverts too.
    bool Selected(int from, int to) {
        const std::vector<int> xs = InvertedColumns();
        return !xs.empty() && xs.front() == from + 2 && xs.back() == to - 1 && int(xs.size()) == to - from - 10;
    }

    UiWindow ruler;
    int h = 0, upperY = 0, lowerY = 0;
};

}  // namespace

// A Ctrl click in the upper band at measure 2 names a marker at its snapped start in the dialog;
// its flag sits there. A Ctrl drag of the flag to measure 3 adds a copy there and leaves it; a
// plain drag moves it; each is one undo step, undone to the save before it byte for byte.
TEST_F(StaffViewRulerUi, MarkersAreAddedCopiedAndMovedOnTheUpperBand) {
    ASSERT_NO_FATAL_FAILURE(OpenRuler());
    const std::string before = Save();
    ASSERT_TRUE(ui().ClickWith(X(1) + 1, upperY, "ctrl")) << ui().Error();
    ASSERT_TRUE(ConfirmMarker("Verse")) << ui().Error();
    EXPECT_EQ(SavedMarkers(), (std::vector<std::string>{"3840 Verse"}));
    const std::string added = Save();
    // The flag: a triangle from h / 3 down, its colour at its left column's top.
    const uint32_t band = ui().PixelAt(X(0) + 40, ruler.y + 3) & 0xFFFFFF;
    EXPECT_TRUE(ui().WaitFor("the flag at measure 2",
                             [&] { return (ui().PixelAt(X(1) + 1, ruler.y + h / 3 + 2) & 0xFFFFFF) != band; }));
    EXPECT_EQ(ui().PixelAt(X(1) - 2, ruler.y + h / 3 + 2) & 0xFFFFFF, band) << "nothing left of the flag";

    ASSERT_TRUE(ui().KeyDown("ctrl")) << ui().Error();
    ASSERT_TRUE(ui().Drag(X(1) + 2, upperY, X(2) + 1, upperY)) << ui().Error();
    ASSERT_TRUE(ui().KeyUp("ctrl")) << ui().Error();
    ASSERT_TRUE(ConfirmMarker("")) << ui().Error();
    EXPECT_EQ(SavedMarkers(), (std::vector<std::string>{"3840 Verse", "7680 Verse"}));
    ASSERT_TRUE(ui().Key("ctrl+z") && ui().WaitIdle()) << ui().Error();
    EXPECT_EQ(Save(), added);

    ASSERT_TRUE(ui().Drag(X(1) + 2, upperY, X(2) + 1, upperY)) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    EXPECT_EQ(SavedMarkers(), (std::vector<std::string>{"7680 Verse"}));
    ASSERT_TRUE(ui().Key("ctrl+z") && ui().WaitIdle()) << ui().Error();
    EXPECT_EQ(Save(), added);
    ASSERT_TRUE(ui().Key("ctrl+z") && ui().WaitIdle()) << ui().Error();
    EXPECT_EQ(Save(), before);
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

// A click in the lower band sets the now time at its snapped time; a drag there from measure 2 to
// measure 3 selects that time, shown inverted between their x; Escape during a drag drops it.
TEST_F(StaffViewRulerUi, TheLowerBandSetsTheNowTimeAndSelectsTime) {
    ASSERT_NO_FATAL_FAILURE(OpenRuler());
    ASSERT_TRUE(ui().Click(X(1) + 1, lowerY)) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    EXPECT_EQ(talvotest::NowTicksFromGoToTime(ui()), 3840);
    ASSERT_TRUE(ui().Drag(X(1) + 1, lowerY, X(2) + 1, lowerY)) << ui().Error();
    const int from = X(1) - ruler.x, to = X(2) - ruler.x;
    EXPECT_TRUE(ui().WaitFor("the selection inverted from measure 2 to 3", [&] {
        return Selected(from, to);
    })) << from << ".." << to << ": " << Columns(InvertedColumns());
    // A drag ended by Escape leaves the selection as it was.
    ASSERT_TRUE(ui().MouseDown(X(0) + 1, lowerY)) << ui().Error();
    for (int x = X(0) + 2; x < X(0) + 20; ++x) ASSERT_TRUE(ui().MouseMove(x, lowerY)) << ui().Error();
    ASSERT_TRUE(ui().Key("Escape") && ui().MouseUp() && ui().WaitIdle()) << ui().Error();
    EXPECT_TRUE(ui().WaitFor("the selection kept", [&] {
        return Selected(from, to);
    })) << from << ".." << to << ": " << Columns(InvertedColumns());
    EXPECT_EQ(talvotest::NowTicksFromGoToTime(ui()), 3840);
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

// A tool picked by its key while a select drag or a draw press is under way ends the gesture with
// nothing written and keeps neither the mouse nor a timer: the bar's button clicked next picks the
// draw tool (a view still holding the mouse would take that click), whose click then draws.
TEST_F(StaffViewToolsUi, AToolPickedMidDragEndsTheDragAndKeepsNoCapture) {
    Open();
    const UiWindow bar = ui().WaitWindow("Staff Tools");
    ASSERT_TRUE(bar) << ui().Error() << ui().WindowList();
    const std::string before = Save();
    const int x = origin[0] + N / 2, y = top + 9 * S;
    const struct {
        const char* what;
        const char* from;
        const char* to;
    } cases[] = {
        {"a select drag, then the erase tool", "ctrl+shift+a", "ctrl+shift+e"},
        {"a draw press, then the scrub tool", "ctrl+shift+d", "ctrl+shift+b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(ui().Key(c.from)) << ui().Error();
        ASSERT_TRUE(ui().MouseDown(x, y)) << ui().Error();
        for (int py = y - 1; py >= y - S; --py) ASSERT_TRUE(ui().MouseMove(x, py)) << ui().Error();
        ASSERT_TRUE(ui().Key(c.to)) << ui().Error();
        ASSERT_TRUE(ui().MouseUp()) << ui().Error();
        ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
        EXPECT_EQ(Save(), before);
        ASSERT_TRUE(ui().Click(bar.x + 2 + 23 + 11, bar.CentreY())) << ui().Error();
        ASSERT_TRUE(ui().Click(origin[1], top + 9 * S)) << ui().Error();
        ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
        EXPECT_EQ(SavedNotes(), (std::vector<std::string>{"67@0+960/100/0", "67@3840+960/100/0", "72@7680+960/90/0",
                                                          "76@7680+960/90/0", "79@7680+960/90/0"}));
        ASSERT_TRUE(ui().Key("ctrl+z") && ui().WaitIdle()) << ui().Error();
        EXPECT_EQ(Save(), before);
    }
    // Whatever sounded on the way was stopped.
    EXPECT_TRUE(ui().WaitFor("a note-off for each note-on", [&] {
        int held[128] = {};
        for (const std::string& m : Sent()) {
            int key = 0;
            if (std::sscanf(m.c_str(), "on %d", &key) == 1 && key >= 0 && key < 128) ++held[key];
            else if (std::sscanf(m.c_str(), "off %d", &key) == 1 && key >= 0 && key < 128) --held[key];
        }
        return std::all_of(std::begin(held), std::end(held), [](int n) { return n == 0; });
    })) << testing::PrintToString(Sent());
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

// With Loop Playback on, the loop's flags sit at 0 (under the now time's) and at measure 2; their
// top edges run 10 pixels from their x along the row h / 3 down (right of a start, left of an
// end). The end dragged to measure 3 ends the loop a tick before it, at measure 2's end; with the
// now time moved into the loop, the start then to measure 2; then the end dragged back before the
// start, to 0, takes both there.
TEST_F(StaffViewRulerUi, ALoopEndDraggedBeforeItsStartTakesBoth) {
    ASSERT_NO_FATAL_FAILURE(OpenRuler());
    ASSERT_TRUE(ui().OpenMenu("tb") && ui().WaitIdle()) << ui().Error();
    const int flagY = ruler.y + h / 3;
    const uint32_t band = ui().PixelAt(X(0) + 40, ruler.y + 3) & 0xFFFFFF;
    uint32_t loop = 0;
    ASSERT_TRUE(ui().WaitFor("the loop's end flag", [&] {
        loop = ui().PixelAt(X(1) - 5, flagY) & 0xFFFFFF;
        return loop != band;
    }));
    // The first and last columns in the loop's colour along the row.
    auto span = [&] {
        const UiScreenshot shot = ui().Screenshot();
        std::pair<int, int> s{-1, -1};
        for (int x = ruler.x; x < ruler.x + ruler.width; ++x)
            if ((shot.At(x, flagY) & 0xFFFFFF) == loop) {
                if (s.first < 0) s.first = x;
                s.second = x;
            }
        return s;
    };
    EXPECT_EQ(span().second, X(1));
    ASSERT_TRUE(ui().Drag(X(1), upperY, X(2) + 1, upperY) && ui().WaitIdle()) << ui().Error();
    EXPECT_TRUE(ui().WaitFor("the end at measure 2's end", [&] {
        const int last = span().second;
        return last > X(2) - 2 * N && last < X(2);
    })) << span().second - X(2);
    const int end = span().second;
    ASSERT_TRUE(ui().Click(X(1) + 2 * N, lowerY) && ui().WaitIdle()) << ui().Error();
    ASSERT_TRUE(ui().WaitFor("the now time inside the loop", [&] { return talvotest::NowTicksFromGoToTime(ui()) > 3840; }));
    ASSERT_TRUE(ui().Drag(X(0) + 2, upperY, X(1) + 1, upperY) && ui().WaitIdle()) << ui().Error();
    EXPECT_TRUE(ui().WaitFor("the start at measure 2", [&] { return span() == std::pair{X(1), end}; }))
        << span().first - X(1) << " " << span().second - end;
    ASSERT_TRUE(ui().Drag(end - 1, upperY, X(0), upperY) && ui().WaitIdle()) << ui().Error();
    // The now time's flag, drawn over them, covers the start's and the end's column at 0 when
    // the loop has left the now time behind (which takes it to the loop's start).
    EXPECT_TRUE(ui().WaitFor("both at 0", [&] {
        const auto s = span();
        return s.first == X(0) - 10 && (s.second == X(0) - 1 || s.second == X(0) + 10);
    })) << span().first - X(0) << " " << span().second - X(0);
    EXPECT_EQ(ui().QuitDiscardingChanges(), 0) << ui().Error();
}

namespace {

// A G4 quarter at 0 and a G9 (key 127, the highest) at 480, both in measure 1.
class StaffViewTopKeyUi : public StaffViewToolsUi {
protected:
    const char* Song() const override {
        return "0, 0, Header, 1, 1, 960\n"
               "1, 0, Start_track\n"
               "1, 0, Time_signature, 4, 2, 24, 8\n"
               "1, 0, Note_on_c, 0, 67, 100\n"
               "1, 480, Note_on_c, 0, 127, 100\n"
               "1, 960, Note_off_c, 0, 67, 0\n"
               "1, 1440, Note_off_c, 0, 127, 0\n"
               "1, 7680, End_track\n"
               "0, 0, End_of_file\n";
    }
};

}  // namespace

// With both notes selected (Ctrl+A), a drag of the G4 one step up would carry key 127 past the
// top and is refused whole. The G4 pressed alone moves.
TEST_F(StaffViewTopKeyUi, ADragThatWouldCarryKey127UpIsRefused) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_TRUE(ui().Key("ctrl+shift+a")) << ui().Error();
    const std::string before = Save();
    const int x = origin[0] + N / 2, y = top + 9 * S;
    auto dragUp = [&] {
        if (!ui().MouseDown(x, y)) return false;
        for (int py = y - 1; py >= y - S / 2; --py)
            if (!ui().MouseMove(x, py)) return false;
        return ui().MouseUp() && ui().WaitIdle();
    };
    ASSERT_TRUE(ui().Key("ctrl+a") && ui().WaitIdle()) << ui().Error();
    ASSERT_TRUE(dragUp()) << ui().Error();
    EXPECT_EQ(Save(), before);
    // A click on empty room right of the notes drops the selection; the G4 alone then moves.
    ASSERT_TRUE(ui().Click(origin[1] + 4 * N, top + 2 * S) && ui().WaitIdle()) << ui().Error();
    ASSERT_TRUE(dragUp()) << ui().Error();
    EXPECT_EQ(SavedNotes(), (std::vector<std::string>{"127@480+960/100/0", "69@0+960/100/0"}));
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

namespace {

// A G4 quarter at 0 and nothing else in 32 measures.
class StaffViewRulerScrollUi : public StaffViewRulerUi {
protected:
    const char* Song() const override {
        return "0, 0, Header, 1, 1, 960\n"
               "1, 0, Start_track\n"
               "1, 0, Time_signature, 4, 2, 24, 8\n"
               "1, 0, Note_on_c, 0, 67, 100\n"
               "1, 960, Note_off_c, 0, 67, 0\n"
               "1, 122880, End_track\n"
               "0, 0, End_of_file\n";
    }
    // The G4's head inked where measure 1 shows it while it is the first measure shown.
    bool FirstHeadShown() {
        const UiScreenshot shot = ui().Screenshot();
        const int y = top + 9 * S;
        int inked = 0, area = 0;
        for (int py = y - S / 2 + 1; py < y + S / 2; ++py)
            for (int px = origin[0] + 1; px < origin[0] + N - 1; ++px, ++area) inked += Dark(shot.At(px, py));
        return inked > area * 3 / 5;
    }
};

}  // namespace

// A selection drag past the ruler's right edge scrolls the notation on a measure a move; held still
// past the left edge it goes on scrolling back, a measure every 100 ms, to the first measure.
TEST_F(StaffViewRulerScrollUi, ASelectionDragHeldPastAnEdgeScrollsTheView) {
    ASSERT_NO_FATAL_FAILURE(OpenRuler());
    ASSERT_TRUE(FirstHeadShown());
    ASSERT_TRUE(ui().MouseDown(X(1) + 1, lowerY)) << ui().Error();
    for (int x = X(1) + 2; x < ruler.x + ruler.width + 4; x += 8) ASSERT_TRUE(ui().MouseMove(x, lowerY)) << ui().Error();
    // Each move past the edge scrolls a measure at least: four of them, four measures or more.
    for (int i = 4; i < 8; ++i) ASSERT_TRUE(ui().MouseMove(ruler.x + ruler.width + i, lowerY)) << ui().Error();
    EXPECT_TRUE(ui().WaitFor("the view scrolled on", [&] { return !FirstHeadShown(); }));
    // One move past the left edge, then none: only the repeat brings measure 1 back.
    ASSERT_TRUE(ui().MouseMove(ruler.x - 4, lowerY)) << ui().Error();
    EXPECT_TRUE(ui().WaitFor("the view back at measure 1", [&] { return FirstHeadShown(); }));
    ASSERT_TRUE(ui().MouseUp() && ui().WaitIdle()) << ui().Error();
    EXPECT_TRUE(FirstHeadShown());
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}
