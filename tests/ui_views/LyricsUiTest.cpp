// The lyrics view as a user meets it: View > Lyrics opens it on the song's track with the track's
// lyrics as text; typed text goes onto the notes and Ctrl+S saves it, read back with midicsv;
// Ctrl+H puts in the hyphenation library's syllable breaks; without a usable library (none set,
// one outside the program's folder) there is no Hyphenate button and no message.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiReadBacks.h"
#include "tests/support/UiSession.h"

namespace {

using talvotest::RunTool;
using talvotest::UiSession;
using talvotest::UiWindow;

bool HaveMidicsv() { return access("/usr/bin/midicsv", X_OK) == 0 && access("/usr/bin/csvmidi", X_OK) == 0; }

// Notes at 0, 480 and 960 (960 a quarter) and a lyric "la" on the first.
void WriteSong(const talvotest::TempDir& home, const std::string& song) {
    std::ofstream(home.file("song.csv")) << "0, 0, Header, 1, 2, 960\n1, 0, Start_track\n1, 0, Tempo, 500000\n"
                                            "1, 0, End_track\n2, 0, Start_track\n2, 0, Lyric_t, \"la\"\n"
                                            "2, 0, Note_on_c, 0, 60, 100\n2, 100, Note_off_c, 0, 60, 0\n"
                                            "2, 480, Note_on_c, 0, 62, 100\n2, 580, Note_off_c, 0, 62, 0\n"
                                            "2, 960, Note_on_c, 0, 64, 100\n2, 1060, Note_off_c, 0, 64, 0\n"
                                            "2, 2000, End_track\n0, 0, End_of_file\n";
    ASSERT_TRUE(RunTool("csvmidi '" + home.file("song.csv") + "' '" + song + "'").Ok());
    // Lyrics go into the file as they stand; the library beside the program hyphenates.
    std::ofstream(home.file("REDOZO.INI")) << "[Options]\nRolandStyleLyrics=0\n";
}

std::string SavedLyrics(const std::string& song) {
    std::string out;
    for (const std::string& line : talvotest::ToolLines("midicsv '" + song + "'"))
        if (line.find("Lyric_t") != std::string::npos) out += line.substr(line.find(',') + 1) + "\n";
    return out;
}

TEST(LyricsUi, TypedLyricsGoOnTheNotesAndCtrlHHyphenates) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv and csvmidi make and read the song");
    talvotest::TempDir home;
    const std::string song = home.file("song.mid");
    ASSERT_NO_FATAL_FAILURE(WriteSong(home, song));
    std::ofstream(home.file("FENWIRTH.INI")) << "[WINFENW]\nHyphenDir=hyphenator.dll\n";
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("v")) << ui.Error();
    const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu("L&yrics");
    bool enabled = false;
    for (const auto& item : items)
        if (item.text == "L&yrics") enabled = item.enabled;
    EXPECT_TRUE(enabled) << "View > Lyrics is there and enabled";
    ASSERT_TRUE(ui.Key("y")) << ui.Error();
    const UiWindow view = ui.WaitWindow("Lyrics");
    ASSERT_TRUE(view) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    // The track's text: its lyric, then a "-" for each note no lyric is on.
    EXPECT_FALSE(ui.FindWindows("la - -").empty()) << ui.WindowList();
    EXPECT_FALSE(ui.FindWindows("&Hyphenate").empty()) << "the library beside the program is there";
    ui.SaveScreenshot(home.file("lyrics-view.png"));
    if (const char* keep = getenv("TALVO_KEEP_SHOTS")) ui.SaveScreenshot(std::string(keep) + "/lyrics-view.png");

    const UiWindow edit = ui.WaitWindow("la - -");
    ASSERT_TRUE(edit) << ui.Error();
    ASSERT_TRUE(ui.Click(edit.CentreX(), edit.CentreY())) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+a")) << ui.Error();
    ASSERT_TRUE(ui.Type("hel-lo world")) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+s")) << ui.Error();
    ui.WaitFor("the typed lyrics saved", [&] { return SavedLyrics(song).find("world") != std::string::npos; });
    EXPECT_EQ(SavedLyrics(song), " 0, Lyric_t, \"hel-\"\n 480, Lyric_t, \"lo\"\n 960, Lyric_t, \"world\"\n");
    EXPECT_FALSE(ui.FindWindows("hel-lo world").empty()) << ui.WindowList();

    // Ctrl+H on the whole text (nothing selected).
    ASSERT_TRUE(ui.Key("ctrl+a")) << ui.Error();
    ASSERT_TRUE(ui.Type("Singing")) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+End ctrl+h")) << ui.Error();
    EXPECT_TRUE(ui.WaitWindow("Sing-ing -")) << ui.WindowList();
    ASSERT_TRUE(ui.Key("ctrl+s")) << ui.Error();
    ui.WaitFor("the hyphenated lyrics saved", [&] { return SavedLyrics(song).find("ing") != std::string::npos; });
    EXPECT_EQ(SavedLyrics(song), " 0, Lyric_t, \"Sing-\"\n 480, Lyric_t, \"ing\"\n");
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The lyrics text keeps its caret keys: Ctrl+End, End, Home and Ctrl+Home move the caret in it
// (where the typed letters land shows it) and leave the now time where it was, though elsewhere
// they are the transport's.
TEST(LyricsUi, TheTextKeepsItsCaretKeysAndTheNowTimeStays) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "csvmidi makes the song, midicsv reads its save");
    talvotest::TempDir home;
    const std::string song = home.file("song.mid");
    ASSERT_NO_FATAL_FAILURE(WriteSong(home, song));
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    const auto nowTime = [&] {
        if (!ui.Key("ctrl+g")) return std::string();
        const UiWindow box = ui.WaitWindow("Go to Time");
        if (!box) return std::string();
        const std::string shown = talvotest::GoToTimeField(ui, box);
        ui.Key("Escape");
        ui.WaitNoWindow("Go to Time");
        return shown;
    };
    const std::string start = nowTime();
    ASSERT_FALSE(start.empty()) << ui.WindowList();
    ASSERT_TRUE(ui.OpenMenu("vy")) << ui.Error();
    const UiWindow edit = ui.WaitWindow("la - -");
    ASSERT_TRUE(edit) << ui.WindowList();
    ASSERT_TRUE(ui.Click(edit.CentreX(), edit.CentreY())) << ui.Error();
    const struct {
        const char* keys;
        const char* typed;
        const char* text;
    } steps[] = {
        {"ctrl+Home", "a", "ala - -"},
        {"ctrl+End", "b", "ala - -b"},
        {"Home", "c", "cala - -b"},
        {"End", "d", "cala - -bd"},
        {"ctrl+Home shift+End", "e", "e"},
    };
    for (const auto& step : steps) {
        ASSERT_TRUE(ui.Key(step.keys)) << ui.Error();
        ASSERT_TRUE(ui.Type(step.typed)) << ui.Error();
        EXPECT_TRUE(ui.WaitWindow(step.text)) << step.keys << ": " << ui.WindowList();
    }
    EXPECT_EQ(nowTime(), start) << "the caret keys moved the now time";
    // Saved, so the program quits without asking.
    ASSERT_TRUE(ui.Key("ctrl+s")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the lyrics saved", [&] { return SavedLyrics(song).find("\"e\"") != std::string::npos; }));
    // Away from the text the same key is the transport's again.
    ASSERT_TRUE(ui.OpenMenu("vk")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+End")) << ui.Error();
    EXPECT_NE(nowTime(), start);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

TEST(LyricsUi, WithoutAUsableLibraryThereIsNoHyphenateButtonAndNoMessage) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv and csvmidi make the song");
    talvotest::TempDir outside;
    const std::string program = TALVO_APP_PROGRAM;
    const std::string copy = outside.file("libhyphenator.so");
    ASSERT_TRUE(RunTool("cp '" + program.substr(0, program.rfind('/')) + "/libhyphenator.so' '" + copy + "'").Ok());
    const struct {
        const char* what;
        std::string ini;
    } cases[] = {
        {"none set", ""},
        {"a file that is not there", "[WINFENW]\nHyphenDir=nothing-here.dll\n"},
        {"a good library outside the program's folder", "[WINFENW]\nHyphenDir=" + copy + "\n"},
        {"a system library", "[WINFENW]\nHyphenDir=libm.so.6\n"},
    };
    for (const auto& c : cases) {
        talvotest::TempDir home;
        const std::string song = home.file("song.mid");
        ASSERT_NO_FATAL_FAILURE(WriteSong(home, song));
        if (!c.ini.empty()) std::ofstream(home.file("FENWIRTH.INI")) << c.ini;
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("vy")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Lyrics")) << c.what << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        EXPECT_TRUE(ui.FindWindows("&Hyphenate").empty()) << c.what;
        EXPECT_FALSE(ui.FindWindows("&Font...").empty()) << c.what;
        // Ctrl+H does nothing visible: no message, the text as it was.
        ASSERT_TRUE(ui.Key("ctrl+h")) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        EXPECT_FALSE(ui.FindWindows("la - -").empty()) << c.what << ui.WindowList();
        EXPECT_TRUE(ui.FindWindows("hyphenator").empty()) << c.what << ui.WindowList();
        EXPECT_EQ(ui.Quit(), 0) << c.what << ui.Error();
    }
}

// The box round the playing line: rows of screen colour 3 (its default) across the edit.
struct LineBox {
    int top = -1, bottom = -1;
};

LineBox BoxIn(const talvotest::UiScreenshot& shot, const UiWindow& edit) {
    LineBox box;
    for (int y = edit.y; y < edit.y + edit.height; ++y) {
        int run = 0;
        for (int x = edit.x; x < edit.x + edit.width; ++x) run += (shot.At(x, y) & 0xFFFFFF) == 0xE3CDC1 ? 1 : 0;
        if (run < edit.width * 3 / 4) continue;
        if (box.top < 0) box.top = y;
        box.bottom = y;
    }
    return box;
}

// While the song plays, the line of the word being sung is boxed, and the box steps down a whole
// line at a time as the words go by; Ctrl+F opens the font dialog.
TEST(LyricsUi, ThePlayingLineIsBoxedAndFollowsTheSong) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv and csvmidi make the song");
    talvotest::TempDir home;
    const std::string song = home.file("song.mid");
    std::ofstream csv(home.file("lines.csv"));
    csv << "0, 0, Header, 1, 2, 960\n1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n2, 0, Start_track\n";
    for (int i = 0; i < 6; ++i)
        csv << "2, " << i * 960 << ", Lyric_t, \"line" << i << "\\012\"\n2, " << i * 960 << ", Note_on_c, 0, 60, 100\n2, "
            << i * 960 + 400 << ", Note_off_c, 0, 60, 0\n";
    csv << "2, 6000, End_track\n0, 0, End_of_file\n";
    csv.close();
    ASSERT_TRUE(RunTool("csvmidi '" + home.file("lines.csv") + "' '" + song + "'").Ok());
    std::ofstream(home.file("REDOZO.INI")) << "[Options]\nRolandStyleLyrics=0\n";
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("vy")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Lyrics")) << ui.Error();
    const UiWindow edit = ui.WaitWindow("line0\r\nline1\r\nline2\r\nline3\r\nline4\r\nline5\r\n");
    ASSERT_TRUE(edit) << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    EXPECT_LT(BoxIn(ui.Screenshot(), edit).top, 0) << "no box while the song stands";

    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
    LineBox first, later;
    ui.WaitFor("a boxed line", [&] { return (first = BoxIn(ui.Screenshot(), edit)).top >= 0; });
    ASSERT_GE(first.top, 0) << "the playing line is boxed";
    if (const char* keep = getenv("TALVO_KEEP_SHOTS")) ui.SaveScreenshot(std::string(keep) + "/lyrics-playing.png");
    ui.WaitFor("the box on a later line", [&] {
        later = BoxIn(ui.Screenshot(), edit);
        return later.top > first.top;
    });
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();
    const int lineHeight = first.bottom - first.top - 1;
    ASSERT_GT(lineHeight, 8);
    EXPECT_GT(later.top, first.top) << "the box follows the song";
    EXPECT_EQ((later.top - first.top) % lineHeight, 0) << "a whole line at a time";

    // Ctrl+End puts the now time at the song's end, and its last word is selected. The caret
    // clicked off it, the second font selects the word at the now time again, in the selection's
    // colour, on a line below the first.
    auto selectedRows = [&] {
        const talvotest::UiScreenshot shot = ui.Screenshot();
        int top = -1;
        for (int y = edit.y + 2; y < edit.y + edit.height - 2 && top < 0; ++y)
            for (int x = edit.x + 2; x < edit.x + edit.width - 20 && top < 0; ++x)
                if ((shot.At(x, y) & 0xFFFFFF) == 0x800000) top = y - edit.y;  // navy, as a COLORREF
        return top;
    };
    ASSERT_TRUE(ui.Key("ctrl+End")) << ui.Error();
    ui.WaitFor("the last word selected", [&] { return selectedRows() > 4 * lineHeight; });
    ASSERT_GT(selectedRows(), 4 * lineHeight);
    ASSERT_TRUE(ui.Click(edit.x + 4, edit.y + 4)) << ui.Error();
    ui.WaitFor("the selection gone", [&] { return selectedRows() < 0; });
    ASSERT_LT(selectedRows(), 0);
    const UiWindow bar = ui.WaitWindow("Lyrics Tools");
    ASSERT_TRUE(bar) << ui.WindowList();
    ASSERT_TRUE(ui.Click(bar.x + 6 + 42 + 30 + 30 + 8 + 30 + 15, bar.CentreY())) << ui.Error();
    ui.WaitFor("the word at the now time selected", [&] { return selectedRows() >= 0; });
    const int selected = selectedRows();
    EXPECT_GE(selected, 0) << "a word selected";
    EXPECT_GT(selected, 2 * lineHeight) << "the last line's word, in the larger font";
    if (const char* keep = getenv("TALVO_KEEP_SHOTS")) ui.SaveScreenshot(std::string(keep) + "/lyrics-font2-now.png");

    ASSERT_TRUE(ui.Click(edit.CentreX(), edit.CentreY())) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+f")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("AaBbYyZz")) << "Ctrl+F opens the font dialog" << ui.Error();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("AaBbYyZz")) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The rows of an edit's text area (its border and scroll bar left out) that hold text ink.
std::vector<bool> InkRowsOf(const talvotest::UiScreenshot& shot, const UiWindow& w, int textRight) {
    std::vector<bool> rows(static_cast<size_t>(std::max(0, w.height)), false);
    for (int y = w.y + 2; y < w.y + w.height - 2; ++y)
        for (int x = w.x + 2; x < textRight && !rows[static_cast<size_t>(y - w.y)]; ++x)
            rows[static_cast<size_t>(y - w.y)] = (shot.At(x, y) & 0xFFFFFF) < 0x404040;
    return rows;
}

const char* const kCitySong = "/usr/share/games/openttd/baseset/openmsx/city_blues_redfarn.mid";

// The song with lyrics copied into the home, lyrics saved as they stand.
std::string CitySongIn(const talvotest::TempDir& home) {
    const std::string copy = home.file("city.mid");
    if (!RunTool(std::string("cp '") + kCitySong + "' '" + copy + "'").Ok()) return "";
    std::ofstream(home.file("REDOZO.INI")) << "[Options]\nRolandStyleLyrics=0\n";
    return copy;
}

// View > Lyrics, then the track with the lyrics: the one before the track shown first.
UiWindow OpenCityLyrics(UiSession& ui) {
    if (!(ui.OpenMenu("vy") && ui.WaitWindow("Lyrics") && ui.WaitIdle() &&
          ui.Key("ctrl+shift+Prior")))
        return {};
    const UiWindow edit = ui.WaitWindow("If you're");
    ui.WaitIdle();
    return edit;
}

// A real song's lyrics, one long text of syllables without line breaks, wrap at the text's width:
// from the first line's row down, one line height apart, every line's row holds text until the
// text ends, and the lines are filled out to the width.
TEST(LyricsUi, ASongsLyricsWrapAtTheViewsWidth) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_TOOL(access(kCitySong, R_OK) == 0, "the song with lyrics comes with openttd-openmsx");
    talvotest::TempDir home;
    const std::string song = CitySongIn(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    const UiWindow edit = OpenCityLyrics(ui);
    ASSERT_TRUE(edit) << ui.Error() << ui.WindowList();
    ASSERT_EQ(edit.name.find('\n'), std::string::npos) << "one line of text: all its lines are wrapped ones";
    const int textRight = edit.x + edit.width - 2 - 17;  // the border, the scroll bar
    const std::vector<bool> ink = InkRowsOf(ui.Screenshot(), edit, textRight);
    if (const char* keep = getenv("TALVO_KEEP_SHOTS")) ui.SaveScreenshot(std::string(keep) + "/lyrics-wrapped.png");
    // The line height: from the first row of ink to the first row of the next band.
    int first = -1, gap = -1, second = -1;
    for (int y = 0; y < static_cast<int>(ink.size()) && second < 0; ++y) {
        if (ink[static_cast<size_t>(y)] && first < 0) first = y;
        else if (!ink[static_cast<size_t>(y)] && first >= 0 && gap < 0) gap = y;
        else if (ink[static_cast<size_t>(y)] && gap >= 0) second = y;
    }
    ASSERT_GE(second, 0) << "the text wraps onto a second line";
    const int pitch = second - first;
    ASSERT_GT(pitch, 8);
    // The line rows: those of a line hold ink somewhere in the line's height.
    std::vector<bool> filled;
    for (int top = first - pitch / 4; top + pitch <= edit.height - 2; top += pitch) {
        bool any = false;
        for (int y = std::max(0, top); y < top + pitch; ++y) any = any || ink[static_cast<size_t>(y)];
        filled.push_back(any);
    }
    const size_t lines = static_cast<size_t>(std::find(filled.begin(), filled.end(), false) - filled.begin());
    EXPECT_GE(lines, 5u) << "the song's text takes line after line";
    EXPECT_EQ(std::count(filled.begin() + static_cast<std::ptrdiff_t>(lines), filled.end(), true), 0)
        << "no text below the end of the text";
    // Filled to the width: the first line's ink reaches into the last quarter of the text area.
    const UiWindow firstLine{0, "", edit.x, edit.y + first, edit.width, pitch - 2};
    int right = -1;
    const talvotest::UiScreenshot shot = ui.Screenshot();
    for (int y = firstLine.y; y < firstLine.y + firstLine.height; ++y)
        for (int x = edit.x + 2; x < textRight; ++x)
            if ((shot.At(x, y) & 0xFFFFFF) < 0x404040) right = std::max(right, x);
    EXPECT_GT(right - edit.x, (textRight - edit.x) * 3 / 4);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// File > Print Preview and its Print put the lyrics into the PDF file named: the song's text with its
// syllables joined into words, under a heading with the project's title, as pdftotext reads it.
TEST(LyricsUi, PrintPreviewPrintsTheLyricsUnderTheTitle) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_TOOL(access(kCitySong, R_OK) == 0, "the song with lyrics comes with openttd-openmsx");
    TALVO_REQUIRE_TOOL(access("/usr/bin/pdftotext", X_OK) == 0, "pdftotext (poppler-utils) reads the printout");
    talvotest::TempDir home;
    const std::string song = CitySongIn(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(OpenCityLyrics(ui)) << ui.Error() << ui.WindowList();
    const std::string pdf = home.file("lyrics.pdf");
    ASSERT_TRUE(ui.PrintFromPreview("fw", pdf)) << ui.Error() << ui.WindowList();
    ui.WaitFor("the printout", [&] { return access(pdf.c_str(), R_OK) == 0; });
    ASSERT_EQ(access(pdf.c_str(), R_OK), 0) << ui.WindowList();
    if (const char* keep = getenv("TALVO_KEEP_SHOTS"))
        RunTool("cp '" + pdf + "' '" + std::string(keep) + "/lyrics-print.pdf'");
    // The printed words, in the text's order, from what the view showed: syllables joined.
    std::string text = RunTool("pdftotext '" + pdf + "' -").out;
    for (char& c : text)
        if (c == '\n') c = ' ';
    std::string words;  // runs of blanks as one
    for (char c : text)
        if (c != ' ' || (!words.empty() && words.back() != ' ')) words += c;
    EXPECT_NE(words.find("Lyrics of city.mid"), std::string::npos) << words;
    EXPECT_NE(words.find("1. If you're go ing to the ci ci ty ty bet bet ter ter"), std::string::npos) << words;
    EXPECT_NE(words.find("If When you're you goin' get up to to the the"), std::string::npos) << words;
    EXPECT_EQ(words.find(" - "), std::string::npos) << "no placeholders or breaks in print: " << words;
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

std::string Saved(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int TrackChunks(const std::string& song) {
    int n = 0;
    for (const std::string& line : talvotest::ToolLines("midicsv '" + song + "'"))
        n += line.find("Start_track") != std::string::npos ? 1 : 0;
    return n;
}

// How many rows of the window hold dark text pixels.
int InkRows(const talvotest::UiScreenshot& shot, const UiWindow& w) {
    int rows = 0;
    for (int y = w.y + 2; y < w.y + w.height - 2; ++y) {
        bool ink = false;
        for (int x = w.x + 2; x < w.x + w.width - 20 && !ink; ++x) ink = (shot.At(x, y) & 0xFFFFFF) < 0x404040;
        rows += ink ? 1 : 0;
    }
    return rows;
}

// Two tracks of notes after the tempo track: "la" on one note, "do" and a note without a lyric.
void WriteTwoLyricTracks(const talvotest::TempDir& home, const std::string& song) {
    std::ofstream(home.file("two.csv"))
        << "0, 0, Header, 1, 3, 960\n1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
           "2, 0, Start_track\n2, 0, Lyric_t, \"la\"\n2, 0, Note_on_c, 0, 60, 100\n2, 100, Note_off_c, 0, 60, 0\n"
           "2, 1000, End_track\n3, 0, Start_track\n3, 0, Lyric_t, \"do\"\n3, 0, Note_on_c, 1, 64, 100\n"
           "3, 100, Note_off_c, 1, 64, 0\n3, 480, Note_on_c, 1, 65, 100\n3, 580, Note_off_c, 1, 65, 0\n"
           "3, 1000, End_track\n0, 0, End_of_file\n";
    ASSERT_TRUE(RunTool("csvmidi '" + home.file("two.csv") + "' '" + song + "'").Ok());
    std::ofstream(home.file("REDOZO.INI")) << "[Options]\nRolandStyleLyrics=0\n";
}

// The view's bar: its first button's arrow opens the track menu, whose picker shows another
// track; the keys step through the tracks, and a step past the last track makes a new, empty one
// as one undo step, as the picker's new-track row does: undone, the project saves as it did
// before, byte for byte.
TEST(LyricsUi, TheBarPicksAndStepsTracksAndANewTrackUndoesCleanly) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv and csvmidi make and read the song");
    talvotest::TempDir home;
    const std::string song = home.file("song.mid");
    ASSERT_NO_FATAL_FAILURE(WriteTwoLyricTracks(home, song));
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("vy")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Lyrics")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("la")) << ui.WindowList();
    const UiWindow bar = ui.WaitWindow("Lyrics Tools");
    ASSERT_TRUE(bar) << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    ui.SaveScreenshot(home.file("lyrics-bar.png"));
    if (const char* keep = getenv("TALVO_KEEP_SHOTS")) ui.SaveScreenshot(std::string(keep) + "/lyrics-bar.png");

    // The buttons say what they do: the first (after the bar's edge) shows its tip.
    ASSERT_TRUE(ui.MouseMove(bar.x + 6 + 15, bar.CentreY())) << ui.Error();
    EXPECT_TRUE(ui.WaitWindow("Pick Track")) << "bar at " << bar.x << " " << ui.WindowList();

    // The last button shows the text in the second, larger font.
    const UiWindow edit = ui.WaitWindow("la");
    const int small = InkRows(ui.Screenshot(), edit);
    ASSERT_GT(small, 4);
    ASSERT_TRUE(ui.Click(bar.x + 6 + 42 + 30 + 30 + 8 + 30 + 15, bar.CentreY())) << ui.Error();
    ui.WaitFor("the larger font", [&] { return InkRows(ui.Screenshot(), edit) > small * 3 / 2; });
    EXPECT_GT(InkRows(ui.Screenshot(), edit), small * 3 / 2);
    if (const char* keep = getenv("TALVO_KEEP_SHOTS")) ui.SaveScreenshot(std::string(keep) + "/lyrics-font2.png");

    // The next track by its key, the one before by the picker under the first button's arrow.
    ASSERT_TRUE(ui.Key("ctrl+shift+Next")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("do -")) << ui.WindowList();
    ASSERT_TRUE(ui.Click(bar.x + 2 + 30 + 6, bar.CentreY())) << ui.Error();
    const std::vector<talvotest::UiMenuItem> menu = ui.WaitMenu("&Pick Tracks...");
    ASSERT_FALSE(menu.empty()) << "bar at " << bar.x << "," << bar.y << " " << ui.Error();
    ASSERT_TRUE(ui.Key("p")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Pick Track")) << ui.WindowList();
    ASSERT_TRUE(ui.Key("Up Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Pick Track")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("la")) << ui.WindowList();
    ASSERT_TRUE(ui.Key("ctrl+shift+Next")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("do -")) << ui.WindowList();

    ASSERT_TRUE(ui.Key("ctrl+s")) << ui.Error();
    ui.WaitFor("the song saved", [&] { return TrackChunks(song) > 0; });
    const std::string before = Saved(song);
    ASSERT_TRUE(RunTool("cp '" + song + "' '" + home.file("before.mid") + "'").Ok());
    const int chunks = TrackChunks(song);

    // Past the last track: a new one, shown with no text.
    ASSERT_TRUE(ui.Key("ctrl+shift+Next ctrl+s")) << ui.Error();
    ui.WaitFor("the new track saved", [&] { return TrackChunks(song) == chunks + 1; });
    EXPECT_EQ(TrackChunks(song), chunks + 1);
    EXPECT_TRUE(ui.FindWindows("do -").empty()) << "the new track is shown" << ui.WindowList();

    // The picker's last row stands for a new track: one more, shown, its own undo step.
    ASSERT_TRUE(ui.Click(bar.x + 2 + 30 + 6, bar.CentreY()) && !ui.WaitMenu("&Pick Tracks...").empty()) << ui.Error();
    ASSERT_TRUE(ui.Key("p") && ui.WaitWindow("Pick Track")) << ui.WindowList();
    ASSERT_TRUE(ui.Key("End Return") && ui.WaitNoWindow("Pick Track")) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+s")) << ui.Error();
    ui.WaitFor("the picked new track saved", [&] { return TrackChunks(song) == chunks + 2; });
    EXPECT_EQ(TrackChunks(song), chunks + 2) << "the new-track row made no track";
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    // The track it showed is gone again, and so is the view.
    EXPECT_TRUE(ui.WaitNoWindow("song.mid - Lyrics")) << ui.WindowList();
    ASSERT_TRUE(ui.Key("ctrl+s")) << ui.Error();
    ui.WaitFor("the picked track undone", [&] { return TrackChunks(song) == chunks + 1; });
    EXPECT_EQ(TrackChunks(song), chunks + 1);

    // Edit > Undo: Ctrl+Z in the text is the text's own undo.
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    // The track made by the key is gone again.
    ASSERT_TRUE(ui.Key("ctrl+s")) << ui.Error();
    ui.WaitFor("the undone song saved", [&] { return Saved(song) == before; });
    EXPECT_TRUE(Saved(song) == before) << "undone, the song saves as before the new track\n"
                                        << RunTool("midicsv '" + home.file("before.mid") + "'").out << "\n---\n"
                                        << RunTool("midicsv '" + song + "'").out << ui.WindowList();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Floated and docked again from the window menu, the view keeps its track, and the floating frame
// carries the bar and the keys too.
TEST(LyricsUi, TheViewFloatsAndDocksWithItsTrackBarAndKeys) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv and csvmidi make the song");
    talvotest::TempDir home;
    const std::string song = home.file("song.mid");
    ASSERT_NO_FATAL_FAILURE(WriteTwoLyricTracks(home, song));
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("vy")) << ui.Error();
    UiWindow frame = ui.WaitWindow("song.mid - Lyrics");
    ASSERT_TRUE(frame) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("la")) << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+shift+Next")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("do -")) << ui.WindowList();
    const auto move = [&](const std::string& item) {
        if (!ui.Click(frame.x + 8, frame.y + 10)) return false;
        const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu(item);
        const auto it = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.text == item; });
        if (it == items.end()) return false;
        const unsigned long old = frame.id;
        if (!ui.Click((it->left + it->right) / 2, (it->top + it->bottom) / 2) || !ui.WaitMenuClosed()) return false;
        return ui.WaitFor("the new frame", [&] {
            for (const UiWindow& w : ui.FindWindows("song.mid - Lyrics"))
                if (w.id != old) frame = w;
            return frame.id != old;
        });
    };
    const struct {
        const char* where;
        const char* shown;  // the text of the track shown on arrival
        const char* key;    // the step then taken
        const char* then;
    } moves[] = {{"Float", "do -", "ctrl+shift+Prior", "la"}, {"Dock in Main Window", "la", "ctrl+shift+Next", "do -"}};
    for (const auto& m : moves) {
        SCOPED_TRACE(m.where);
        ASSERT_TRUE(move(m.where)) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        EXPECT_TRUE(ui.WaitWindow(m.shown)) << "the same track" << ui.WindowList();
        const UiWindow bar = ui.WaitWindow("Lyrics Tools");
        ASSERT_TRUE(bar) << ui.WindowList();
        EXPECT_GE(bar.x, frame.x);
        EXPECT_LE(bar.x + bar.width, frame.x + frame.width);
        if (const char* keep = getenv("TALVO_KEEP_SHOTS"))
            ui.SaveScreenshot(std::string(keep) + "/lyrics-" + std::string(m.where).substr(0, 4) + ".png");
        // Straight after the move, without a click into the text.
        ASSERT_TRUE(ui.Key(m.key)) << ui.Error();
        EXPECT_TRUE(ui.WaitWindow(m.then)) << "the frame's keys" << ui.WindowList();
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Saved as a project with the view open, the view comes back when the project opens again, on the
// same track and at the same size.
TEST(LyricsUi, TheViewComesBackWithTheProject) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv and csvmidi make the song");
    talvotest::TempDir home;
    const std::string song = home.file("song.mid"), project = home.file("song-project.tvp");
    ASSERT_NO_FATAL_FAILURE(WriteSong(home, song));
    UiWindow first;
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("vy")) << ui.Error();
        first = ui.WaitWindow("Lyrics");
        ASSERT_TRUE(first) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("fa")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Save As")) << ui.Error();
        ASSERT_TRUE(ui.Key("Home shift+End")) << ui.Error();
        ASSERT_TRUE(ui.Type(project)) << ui.Error();
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow("Save As")) << ui.Error();
        ASSERT_EQ(access(project.c_str(), R_OK), 0) << "the project was not written";
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    UiSession again(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(again.Start()) << again.Error();
    const UiWindow back = again.WaitWindow("Lyrics");
    ASSERT_TRUE(back) << again.Error();
    ASSERT_TRUE(again.WaitIdle()) << again.Error();
    EXPECT_FALSE(again.FindWindows("la - -").empty()) << "the same track" << again.WindowList();
    EXPECT_EQ(back.width, first.width);
    EXPECT_EQ(back.height, first.height);
    EXPECT_EQ(again.Quit(), 0) << again.Error();
}

}  // namespace
