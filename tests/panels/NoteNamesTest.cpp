// Note names worked by hand from the spelling tables: the written letter decides the octave, so a
// B sharp of middle C sits an octave below its C.
#include <gtest/gtest.h>

#include <string>

#include "panels/NoteNames.h"
#include "platform/win/Text.h"

namespace {

struct BaseOctave {
    explicit BaseOctave(int octave) : saved(GetPanelBaseOctave()) { SetPanelBaseOctave(octave); }
    ~BaseOctave() { SetPanelBaseOctave(saved); }
    int saved;
};

std::string Name(int note, int key, int mode, BOOL* ok = nullptr) {
    WCHAR text[8] = {};
    const BOOL result = NoteToText(note, key, text, mode);
    if (ok) *ok = result;
    return Utf16ToUtf8(text);
}

TEST(NoteNames, WritesEachSpellingWithItsOctave) {
    BaseOctave base(-1);
    const struct {
        int note, key, mode;
        const char* text;
    } cases[] = {
        {60, 0, 0, "C 4"},   {61, 0, 0, "Db4"},   {61, 1, 0, "C#4"},  {60, 4, 0, "B#3"},   {129, 0, 0, "Db?"},
        {61, 0, 2, "C#4"},   {0, -7, 0, "D\"-1"}, {71, -3, 0, "B 4"}, {71, -7, 0, "Cb5"},  {67, 5, 0, "Fx4"},
        {62, 6, 0, "Cx4"},   {1, 0, 1, "Bx-2"},   {127, 0, 0, "G 9"}, {70, 0, 3, "C\"5"},  {3, 0, 3, "F\"-1"},
        {139, 0, 2, "B ?"},  {128, 0, 1, "B#?"},  {60, 9, 0, "B#3"},  {60, -9, 0, "D\"4"},
    };
    for (const auto& c : cases) {
        BOOL ok = FALSE;
        EXPECT_EQ(Name(c.note, c.key, c.mode, &ok), c.text) << c.note << " key " << c.key << " mode " << c.mode;
        EXPECT_TRUE(ok);
    }
}

TEST(NoteNames, OutsideTheValuesWritesQuestionMarksAndFails) {
    for (int note : {-1, 140, 1000}) {
        BOOL ok = TRUE;
        EXPECT_EQ(Name(note, 0, 0, &ok), "???") << note;
        EXPECT_FALSE(ok);
    }
}

TEST(NoteNames, TheBaseOctaveNumbersTheOctaves) {
    const struct {
        int base, note;
        const char* text;
    } cases[] = {{0, 60, "C 5"}, {-1, 60, "C 4"}, {-8, 0, "C -8"}, {-8, 127, "G 2"}, {89, 127, "G 99"}, {-2, 0, "C -2"}};
    for (const auto& c : cases) {
        BaseOctave base(c.base);
        EXPECT_EQ(Name(c.note, 0, 0), c.text) << c.base;
        const std::u16string text = Utf8ToUtf16(c.text);
        EXPECT_EQ(ParseNoteText(text.c_str(), FALSE, 0, nullptr), c.note) << c.text;
    }
    // Held to the setting's range.
    BaseOctave low(-20);
    EXPECT_EQ(GetPanelBaseOctave(), -8);
    SetPanelBaseOctave(120);
    EXPECT_EQ(GetPanelBaseOctave(), 89);
}

TEST(NoteNames, ReadsNotesPitchClassesAndRefusals) {
    BaseOctave base(-1);
    const struct {
        const char16_t* text;
        BOOL noOctave;
        int note;
    } cases[] = {
        {u"C 4", FALSE, 60}, {u"C4", FALSE, 60},   {u"B#3", FALSE, 60},  {u"Cb5", FALSE, 71},   {u"c-1", FALSE, 0},
        {u"G9", FALSE, 127}, {u"G#9", FALSE, -1},  {u"Db?", TRUE, 129},  {u"Db?", FALSE, -1},   {u"  bb 3", FALSE, 58},
        {u"BB3", FALSE, 58}, {u"Dx4", FALSE, 64},  {u"D\"4", FALSE, 60}, {u"C\"-1", FALSE, -1}, {u"H4", FALSE, -1},
        {u"", FALSE, -1},    {u"C", FALSE, -1},    {u"C-", FALSE, -1},   {u"E4xyz", FALSE, 64}, {u"C#?", TRUE, 129},
        {u"B#?", TRUE, 128}, {u"C\"?", TRUE, 138}, {u"C 99999999999", FALSE, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseNoteText(c.text, c.noOctave, 0, nullptr), c.note) << Utf16ToUtf8(c.text);
    EXPECT_EQ(ParseNoteText(nullptr, FALSE, 0, nullptr), -1);
}

TEST(NoteNames, ReadingReportsTheSpellingThatWritesItBack) {
    BaseOctave base(-1);
    const struct {
        const char16_t* text;
        int key, spelling;
    } cases[] = {
        {u"C#4", 0, 2}, {u"Db4", 0, 0}, {u"C#4", 1, 0}, {u"B#3", 0, 1}, {u"D\"4", 0, 3}, {u"C4", 0, 0}, {u"Fx4", 0, 1},
    };
    for (const auto& c : cases) {
        int spelling = -1;
        const int note = ParseNoteText(c.text, FALSE, c.key, &spelling);
        EXPECT_EQ(spelling, c.spelling) << Utf16ToUtf8(c.text);
        // Written back with that spelling, the text comes out as typed (the blank of no accidental
        // aside).
        std::string expected = Utf16ToUtf8(c.text);
        if (expected.size() == 2) expected.insert(1, " ");
        EXPECT_EQ(Name(note, c.key, c.spelling), expected);
    }
}

TEST(NoteNames, EveryNoteOfEverySpellingReadsBack) {
    for (int base : {-1, 0, 3}) {
        BaseOctave octave(base);
        for (int mode = 0; mode <= 3; ++mode)
            for (int key = -7; key <= 7; ++key)
                for (int note = 0; note < 140; ++note) {
                    WCHAR text[8];
                    ASSERT_TRUE(NoteToText(note, key, text, mode));
                    const int back = ParseNoteText(text, TRUE, key, nullptr);
                    // A spelling that crosses the ends of the note range cannot be read back.
                    if (back < 0) {
                        EXPECT_TRUE(note < 2 || note > 125) << note << " " << Utf16ToUtf8(text);
                        continue;
                    }
                    EXPECT_EQ(back, note) << Utf16ToUtf8(text) << " key " << key << " mode " << mode;
                }
    }
}

}  // namespace
