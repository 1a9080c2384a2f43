// The lyrics text and the lyric events: typed text placed on the notes of a song made by csvmidi,
// read back from the program's own save with midicsv; the text rebuilt from the events; the
// write-back one undo step that either happens whole or leaves the project as it was.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/views/lyrics/LyricsText.h"
#include "model/SeqEngineSettings.h"
#include "projectfiles/MidiFileOptions.h"
#include "tests/app/MidiDocFixture.h"
#include "tests/support/RequireTool.h"

namespace {

using talvotest::RunTool;

// A tempo track and a track of short notes at the given ticks (960 a quarter); lyrics already on
// the notes' track when given.
std::string Song(const std::vector<int>& notes, const std::vector<std::pair<int, std::string>>& lyrics = {}) {
    std::ostringstream csv;
    // The controller keeps a track without notes in the project.
    csv << "0, 0, Header, 1, 2, 960\n1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n2, 0, Start_track\n"
        << "2, 0, Control_c, 0, 7, 100\n";
    std::vector<std::pair<int, std::string>> events;
    for (int t : notes) {
        events.push_back({t, "Note_on_c, 0, 60, 100"});
        events.push_back({t + 20, "Note_off_c, 0, 60, 0"});
    }
    for (const auto& [t, text] : lyrics) events.push_back({t, "Lyric_t, \"" + text + "\""});
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    int end = 4000;
    for (const auto& [t, line] : events) {
        csv << "2, " << t << ", " << line << "\n";
        end = std::max(end, t + 100);
    }
    csv << "2, " << end << ", End_track\n0, 0, End_of_file\n";
    return csv.str();
}

constexpr char kEmptySong[] = "0, 0, Header, 1, 1, 960\n1, 0, Start_track\n1, 0, End_track\n0, 0, End_of_file\n";

// The song's notes track, opened as a project; a new song each time Load is called.
class LyricsDoc : public talvotest::MidiDocFixture {
protected:
    LyricsDoc() : MidiDocFixture(kEmptySong) {}
    void SetUp() override {
        TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv and csvmidi make and read the songs");
        ASSERT_NO_FATAL_FAILURE(MidiDocFixture::SetUp());
        // Lyric events go into the file as they stand, a syllable's "-" with it.
        const std::string ini = dir.file("REDOZO.INI");
        settings.assign(ini.begin(), ini.end());
        SetSeqSettingsPath(settings.c_str());
        ASSERT_TRUE(SetSeqOptionInt(u"RolandStyleLyrics", 0));
        ReloadMidiFileOptions();
    }
    void TearDown() override {
        MidiDocFixture::TearDown();
        SetSeqSettingsPath(nullptr);
        ReloadMidiFileOptions();
    }
    void Load(const std::string& csv) {
        doc.reset();
        std::ofstream(dir.file("song.csv")) << csv;
        ASSERT_TRUE(RunTool("csvmidi '" + dir.file("song.csv") + "' '" + song + "'").Ok());
        ASSERT_NO_FATAL_FAILURE(Open());
        track = nullptr;
        CSeq* seq = doc->GetSeq();
        for (LONG i = seq->GetTrackCount(FALSE) - 1; i >= 0 && !track; --i)
            if (FAILED(seq->GetTrack(i, &track))) track = nullptr;
        ASSERT_NE(track, nullptr);
        trackId = track->GetId();
    }
    // The lyrics of the last save as midicsv reads them: tick and text.
    std::vector<std::pair<int, std::string>> SavedLyrics() {
        Save("lyrics.mid");
        const auto run = RunTool("midicsv '" + last + "'");
        EXPECT_TRUE(run.Ok());
        std::vector<std::pair<int, std::string>> out;
        std::istringstream lines(run.out);
        std::string line;
        while (std::getline(lines, line)) {
            const auto at = line.find(", Lyric_t, \"");
            if (at == std::string::npos) continue;
            const int tick = std::stoi(line.substr(line.find(',') + 1));
            std::string text = line.substr(at + 12);
            text.pop_back();  // the closing quote
            out.push_back({tick, text});
        }
        return out;
    }
    std::u16string Rebuilt(bool japanese = false) {
        std::u16string text;
        std::vector<lyrics::WordTime> words;
        EXPECT_TRUE(lyrics::BuildTextFromTrack(track, japanese, &text, &words));
        return text;
    }
    CTrack* track = nullptr;
    LONG trackId = -1;
    std::u16string settings;
};

std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }

TEST_F(LyricsDoc, TypedTextGoesOnTheNotesAndComesBackAsTheSameText) {
    const struct {
        const char* what;
        std::vector<int> notes;
        std::string typed;
        std::vector<std::pair<int, std::string>> placed;
        std::string rebuilt;
    } cases[] = {
        {"syllables on successive notes", {0, 480, 960}, "hel-lo world", {{0, "hel-"}, {480, "lo"}, {960, "world"}},
         "hel-lo world"},
        {"a note closer than 60 ticks is skipped", {0, 30, 480}, "a b", {{0, "a"}, {480, "b"}}, "a b"},
        {"a note 60 ticks on takes the next syllable", {0, 60, 480}, "a b", {{0, "a"}, {60, "b"}}, "a b -"},
        {"a lone hyphen takes a note and places nothing", {0, 480, 960}, "a - b", {{0, "a"}, {960, "b"}}, "a - b"},
        {"no notes: a syllable every 960 ticks from 0", {}, "one two three", {{0, "one"}, {960, "two"}, {1920, "three"}},
         "one two three"},
        {"more syllables than notes: on from the last note", {0}, "a b c", {{0, "a"}, {960, "b"}, {1920, "c"}},
         "a b c"},
        {"notes left over show as hyphens", {0, 480, 960}, "la", {{0, "la"}}, "la - -"},
        {"a sentence's end takes two spaces", {0, 480}, "Yes. No,", {{0, "Yes."}, {480, "No,"}}, "Yes.  No,"},
        {"runs of spaces make no empty syllables", {0, 480}, "  a    b ", {{0, "a"}, {480, "b"}}, "a b"},
        {"a line break travels with its word, leading ones are lost", {0, 480, 960}, "\r\n\r\nup\r\ndown there",
         {{0, "up\\012"}, {480, "down"}, {960, "there"}}, "up\r\ndown there"},
        {"an empty text leaves no lyrics", {0, 480}, "", {}, "- -"},
    };
    for (const auto& c : cases) {
        ASSERT_NO_FATAL_FAILURE(Load(Song(c.notes)));
        ASSERT_TRUE(lyrics::ApplyTextToTrack(doc->GetSelection(), trackId, W(c.typed), false)) << c.what;
        EXPECT_EQ(SavedLyrics(), c.placed) << c.what;
        EXPECT_EQ(Rebuilt(), W(c.rebuilt)) << c.what;
    }
}

TEST_F(LyricsDoc, TheRebuiltTextFollowsTheEventsSpacingRules) {
    ASSERT_NO_FATAL_FAILURE(Load(Song({0, 480, 960, 1440}, {{0, "Yes."}, {480, "No,"}, {960, "What?"}, {1440, "so-"}})));
    EXPECT_EQ(Rebuilt(false), u"Yes.  No, What?  so-");
    EXPECT_EQ(Rebuilt(true), u"Yes. No, What? so-");
    // A note within 60 ticks before a lyric is that lyric's; one further off shows as "-".
    ASSERT_NO_FATAL_FAILURE(Load(Song({0, 440, 900}, {{30, "near"}, {960, "far"}})));
    EXPECT_EQ(Rebuilt(), u"near - - far");
}

TEST_F(LyricsDoc, TheWriteBackIsOneUndoStepThatGivesTheEarlierSaveBack) {
    ASSERT_NO_FATAL_FAILURE(Load(Song({0, 480, 960}, {{0, "old"}})));
    EXPECT_FALSE(doc->IsModified());
    ASSERT_TRUE(lyrics::ApplyTextToTrack(doc->GetSelection(), trackId, u"hel-lo world", false));
    EXPECT_TRUE(doc->IsModified());
    const std::string edited = Save("edited.mid");
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(Save("undone.mid"), original) << "undo gives the earlier save byte for byte";
    EXPECT_FALSE(doc->GetUndoHistory().CanUndo()) << "one step";
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    EXPECT_EQ(Save("redone.mid"), edited);
}

// Every allocation failing in turn: the write-back either happens whole (and undoes to the earlier
// save) or leaves the lyrics, the save and the modified flag as they were.
TEST_F(LyricsDoc, AFailedWriteBackLeavesTheLyricsAndTheModifiedFlagAsTheyWere) {
    ASSERT_NO_FATAL_FAILURE(Load(Song({0, 480, 960}, {{0, "old"}, {480, "words"}})));
    int failures = 0;
    for (int allowed = 0; allowed < 4000; allowed = allowed < 16 ? allowed + 1 : allowed * 3 / 2) {
        Save("before.mid");
        const std::u16string typed = u"a b c d e f";
        talvotest::FailOneNewAfter(allowed);
        const BOOL ok = lyrics::ApplyTextToTrack(doc->GetSelection(), trackId, typed, false);
        talvotest::ClearNothrowNewFault();
        if (ok) {
            EXPECT_TRUE(doc->IsModified()) << allowed;
            EXPECT_TRUE(doc->GetUndoHistory().Undo()) << allowed;
        } else {
            ++failures;
            EXPECT_FALSE(doc->IsModified()) << allowed;
            EXPECT_FALSE(doc->GetUndoHistory().CanUndo()) << allowed;
        }
        EXPECT_EQ(Save("after.mid"), original) << allowed;
        EXPECT_EQ(Rebuilt(), u"old words -") << allowed;
    }
    EXPECT_GT(failures, 0) << "no allocation of the write-back was made to fail";
}

// In Japanese a tab breaks a word into its morae as a "-" does (no space between them when the
// text comes back), and a sentence's end takes one space; elsewhere a tab is part of the word.
TEST_F(LyricsDoc, InJapaneseATabBreaksTheMoraeAndASentenceEndTakesOneSpace) {
    const struct {
        const char* what;
        bool japanese;
        std::string typed;
        std::vector<std::pair<int, std::string>> placed;
        std::string rebuilt;
    } cases[] = {
        {"tabs between morae", true, "sa\tku\tra", {{0, "sa-"}, {480, "ku-"}, {960, "ra"}}, "sa-ku-ra"},
        {"a tab and a hyphen alike", true, "ha-na\tbi", {{0, "ha-"}, {480, "na-"}, {960, "bi"}}, "ha-na-bi"},
        {"a tab after a space is a lone hyphen", true, "a \tb", {{0, "a"}, {960, "b"}}, "a - b"},
        {"one space after a full stop", true, "hai. iie", {{0, "hai."}, {480, "iie"}}, "hai. iie -"},
        {"elsewhere the tab stays in the word", false, "sa\tku ra", {{0, "sa\\011ku"}, {480, "ra"}}, "sa\tku ra -"},
    };
    for (const auto& c : cases) {
        ASSERT_NO_FATAL_FAILURE(Load(Song({0, 480, 960})));
        ASSERT_TRUE(lyrics::ApplyTextToTrack(doc->GetSelection(), trackId, W(c.typed), c.japanese)) << c.what;
        EXPECT_EQ(SavedLyrics(), c.placed) << c.what;
        EXPECT_EQ(Rebuilt(c.japanese), W(c.rebuilt)) << c.what;
    }
}

TEST(LyricsSplit, HyphensAndLineBreaksStayInsideTheTokens) {
    // Each "-" and each line feed closes a token: a text of nothing else makes as many tokens as
    // it has hyphens, every one of them "-" with the line feeds that follow it.
    std::u16string text;
    for (int i = 0; i < lyrics::kTextChars; ++i) text += (i % 3 == 2) ? u'\n' : u'-';
    const std::vector<std::u16string> tokens = lyrics::SplitLyricWords(text, false);
    size_t hyphens = 0, breaks = 0;
    for (const std::u16string& t : tokens) {
        ASSERT_FALSE(t.empty());
        EXPECT_EQ(t[0], u'-');
        hyphens += 1;
        breaks += t.size() - 1;
    }
    EXPECT_EQ(hyphens, 5462u);
    EXPECT_EQ(breaks, 2730u);
    // A tab is a syllable break only in Japanese.
    EXPECT_EQ(lyrics::SplitLyricWords(u"ka\tra", true), (std::vector<std::u16string>{u"ka-", u"ra"}));
    EXPECT_EQ(lyrics::SplitLyricWords(u"ka\tra", false), (std::vector<std::u16string>{u"ka\tra"}));
}

}  // namespace

namespace {

// The printed text: syllables joined into words, then filled into lines of a width, measured here
// as one pixel a character so the figures can be worked by hand.
TEST(LyricsPrintText, SyllablesJoinAndLinesFillToTheWidth) {
    // The blanks before a "-" stay: the lines drop runs of blanks.
    EXPECT_EQ(lyrics::PrintedLyrics(u"hel-lo world - Sing-ing  -  la"), u"hello world Singing  la");
    EXPECT_EQ(lyrics::PrintedLyrics(u"a-\r\nb"), u"a\r\nb");  // a break stays after a joined syllable
    auto chars = [](const std::u16string& s) { return int(s.size()); };
    const struct {
        const char16_t* text;
        int width;
        std::vector<std::u16string> lines;
    } cases[] = {
        {u"one two three four", 9, {u"one two", u"three", u"four"}},
        {u"one two three four", 13, {u"one two three", u"four"}},  // exactly the width
        {u"  one   two  ", 20, {u"one two"}},                     // blanks end no line
        {u"one\r\n\r\ntwo", 20, {u"one", u"", u"two"}},           // an empty line stays one
        {u"one\r\n", 20, {u"one"}},
        {u"extraordinary go", 5, {u"extraordinary", u"go"}},  // a longer word has its own line
        {u"", 20, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lyrics::PrintLines(c.text, c.width, chars), c.lines) << std::u16string(c.text).size() << " at " << c.width;
}

}  // namespace
