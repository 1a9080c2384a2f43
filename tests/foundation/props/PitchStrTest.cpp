/*
 * Checks how note numbers become names and staff positions for a given key, and how both are read
 * back. The formatter and parser share a process-wide octave offset, so tests that depend on it
 * set it through a guard that restores the old one. Fixed tables pin down individual names, and
 * loops over keys, spellings and notes then prove that writing and reading undo each other. The
 * last test checks the pitch property built on top, which packs a note and its spelling into one
 * value.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/props/PitchStr.h"
#include "foundation/props/PropPitch.h"
#include "resources/Resources.h"
#include "tests/foundation/props/PropTestUtil.h"

using proptest::Text;
using proptest::Utf8;

namespace {

// Sets the process-wide octave offset for one test.
struct OctaveOffset {
    // Filled in the initializer list, before the constructor body changes the shared offset.
    // Nested guards unwind in reverse order, so each puts back the value it found.
    int saved;
    explicit OctaveOffset(int offset) : saved(g_pitchStr.GetOctaveOffset()) { g_pitchStr.SetOctaveOffset(offset); }
    ~OctaveOffset() { g_pitchStr.SetOctaveOffset(saved); }
};

std::u16string Note(int note, int key, int spelling) {
    CString s;
    g_pitchStr.FormatNote(note, key, s, spelling);
    return std::u16string(s.GetString());
}

}  // namespace

TEST(PitchStr, FormatNote) {
    OctaveOffset offset(0);
    struct Case {
        int note, key, spelling;
        const char16_t* text;
    };
    const Case cases[] = {
        {60, 0, 0, u"C 5"},     {61, 0, 0, u"Db5"},   {66, 0, 0, u"F#5"},   {61, 2, 0, u"C#5"},
        {66, -1, 0, u"Gb5"},    {60, 0, 1, u"B#4"},   {62, 0, 3, u"E\"5"},  {0, 0, 1, u"B#-1"},
        {0, 0, 0, u"C 0"},      {127, 0, 0, u"G 10"}, {71, -7, 0, u"Cb6"},  {72, 7, 0, u"B#5"},
        {67, 5, 0, u"Fx5"},     {128, 0, 0, u"C ?"},  {139, 0, 0, u"B ?"},  {129, 2, 0, u"C#?"},
        {140, 0, 0, u"???"},    {-1, 0, 0, u"???"},   {61, 0, 2, u"C#5"},   {61, 9, 0, u"C#5"},  // key held to 7
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.note << " key " << c.key << " spelling " << c.spelling);
        EXPECT_EQ(Note(c.note, c.key, c.spelling), c.text);
    }
    OctaveOffset japanese(-1);
    EXPECT_EQ(Note(60, 0, 0), u"C 4");
}

TEST(PitchStr, ParseNote) {
    struct Case {
        int offset;
        const char16_t* text;
        int key;
        int note;
        int spelling;
    };
    // The spelling returned is 0 when the typed name is what the key would choose itself: "c#5"
    // gives 0 in key 2 but 2 in key 0, where 61 is written Db. Names past the range are refused,
    // as "A10" would be 10 * 12 + 9 = 129. "C-1" is note 0 with an offset of -1 but too low with
    // 0.
    const Case cases[] = {
        {0, u"C5", 0, 60, 0},     {0, u"c#5", 2, 61, 0},   {0, u"c#5", 0, 61, 2},  {0, u"Db5", 0, 61, 0},
        {0, u"  C 5", 0, 60, 0},  {0, u"C?", 0, 128, 0},   {0, u"cb?", 0, 139, 3}, {0, u"B#4", 0, 60, 1},
        {0, u"E\"5", 0, 62, 3},   {0, u"Fx5", 5, 67, 0},   {0, u"G10", 0, 127, 0}, {0, u"A10", 0, -1, 0},
        {0, u"H5", 0, -1, 0},     {0, u"C", 0, -1, 0},     {0, u"C-1", 0, -1, 0},  {-1, u"C-1", 0, 0, 0},
        {-1, u"C4", 0, 60, 0},    {0, u"", 0, -1, 0},      {0, u"C99999999999", 0, -1, 0},
        {0, u"\u00C75", 0, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.text));
        OctaveOffset offset(c.offset);
        int spelling = -5;
        int note = g_pitchStr.ParseNote(c.text, TRUE, c.key, &spelling);
        EXPECT_EQ(note, c.note);
        // The spelling has a meaning only when a note was found, so it is not checked after a
        // refusal.
        if (note >= 0) {
            EXPECT_EQ(spelling, c.spelling);
        }
    }
    // With FALSE as the second argument, names without an octave are refused.
    EXPECT_EQ(g_pitchStr.ParseNote(u"C?", FALSE, 0, nullptr), -1);
}

TEST(PitchStr, EveryNoteRoundTripsInEveryKeyAndSpelling) {
    for (int offset : {0, -1, 2}) {
        OctaveOffset o(offset);
        for (int key = -7; key <= 7; ++key) {
            for (int spelling = 0; spelling <= 3; ++spelling) {
                for (int note = 0; note < 140; ++note) {
                    std::u16string text = Note(note, key, spelling);
                    // The spelling read back need not equal the one put in, since a name the key
                    // would choose anyway returns 0. That is why the texts are compared below and
                    // not the spellings.
                    int spelled = -1;
                    int back = g_pitchStr.ParseNote(text.c_str(), TRUE, key, &spelled);
                    ASSERT_EQ(back, note) << Utf8(text.c_str()) << " key " << key << " spelling " << spelling;
                    // The spelling read back shows the same text again.
                    EXPECT_EQ(Note(back, key, spelled), text);
                }
            }
        }
    }
}

TEST(PitchStr, ParseNumber) {
    struct Case {
        const char16_t* text;
        int kind;
        int number;
    };
    // Kind 2 is an unsigned number, 3 a signed one ending in D, and 4 a signed one ending in C or
    // in nothing; 0 means refused. The sign therefore decides how "3" and "+3" are taken.
    const Case cases[] = {
        {u"60", 2, 60},   {u"+3", 4, 3},   {u"-2D", 3, -2}, {u"+3C", 4, 3},  {u"+3X", 0, 0},
        {u"200", 0, 0},   {u" -7 ", 4, -7}, {u"-5d", 3, -5}, {u"127", 2, 127}, {u"128", 0, 0},
        {u"+", 0, 0},     {u"", 0, 0},     {u"C5", 0, 0},   {u"99999999999", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.text));
        int number = 1234;
        EXPECT_EQ(CPitchStr::ParseNumber(c.text, &number), c.kind);
        // The number is left unchecked for refused texts, so callers should look at the kind
        // first.
        if (c.kind) {
            EXPECT_EQ(number, c.number);
        }
    }
    EXPECT_TRUE(g_pitchStr.IsValidPitchText(u"+3"));
    EXPECT_TRUE(g_pitchStr.IsValidPitchText(u"F#?"));
    EXPECT_FALSE(g_pitchStr.IsValidPitchText(u"H"));
}

// The low byte is the octave times 7 plus the letter's place counted from C, so F in octave 5 is
// 35 + 3 = 38. The high byte is the accidental's character, with 128 added when the key already
// implies it.
TEST(PitchStr, StaffSteps) {
    // Middle C is step 35; F# in G major is a sharp the key already implies.
    EXPECT_EQ(CPitchStr::NoteToStaffStep(60, 0, 0), (' ' + 128) << 8 | 35);
    EXPECT_EQ(CPitchStr::NoteToStaffStep(66, 1, 0), ('#' + 128) << 8 | 38);
    EXPECT_EQ(CPitchStr::NoteToStaffStep(66, 0, 0), '#' << 8 | 38);
    EXPECT_EQ(CPitchStr::NoteToStaffStep(70, -1, 0), ('b' + 128) << 8 | 41);
    EXPECT_EQ(CPitchStr::NoteToStaffStep(62, 0, 3), '"' << 8 | 37);  // double flats are never implied
    // 0xFFFF marks a note with no staff position. That includes 128, which FormatNote can still
    // name.
    EXPECT_EQ(CPitchStr::NoteToStaffStep(128, 0, 0), 0xFFFF);
    EXPECT_EQ(CPitchStr::NoteToStaffStep(-1, 0, 0), 0xFFFF);
    for (int key = -7; key <= 7; ++key) {
        for (int spelling = 0; spelling <= 3; ++spelling) {
            for (int note = 0; note < 128; ++note) {
                int packed = CPitchStr::NoteToStaffStep(note, key, spelling);
                int spelled = -1;
                ASSERT_EQ(CPitchStr::StaffStepToNote(packed, key, &spelled), note)
                    << note << " key " << key << " spelling " << spelling;
                // The spelling handed back must lead to the same letter and accidental, not merely
                // the same pitch.
                EXPECT_EQ(CPitchStr::NoteToStaffStep(note, key, spelled), packed);
            }
        }
    }
}

TEST(PitchStr, KeyNames) {
    // The key names are loaded from the resources, so these are registered before the first
    // lookup.
    TalvoRegisterResources();
    WCHAR text[128];
    for (int key = -7; key <= 7; ++key) {
        EXPECT_TRUE(CPitchStr::LoadKeyName(key, text, 128)) << key;
        EXPECT_NE(text[0], 0);
    }
    EXPECT_TRUE(CPitchStr::LoadKeyName(0, text, 128));
    EXPECT_EQ(std::u16string(text), u"C major / A minor (no sharps or flats)");
    EXPECT_FALSE(CPitchStr::LoadKeyName(8, text, 128));
    // A failed lookup leaves an empty string, so the name loaded just before does not remain in
    // the buffer.
    EXPECT_EQ(text[0], 0);
    EXPECT_FALSE(CPitchStr::LoadKeyName(-8, text, 128));
}

TEST(PitchProp, ParseFormatAndVariant) {
    OctaveOffset offset(0);
    CPropPitch p(60, 2);
    EXPECT_TRUE(p.Parse(u"c#5"));
    EXPECT_EQ(p.GetValue(), 61);  // the key's own spelling
    EXPECT_EQ(Text(p), u"C#5");
    CPropPitch common(60, 0);
    EXPECT_TRUE(common.Parse(u"c#5"));
    // The note sits in the low byte and the spelling above it: 61 + 2 * 256 = 573, the number
    // FormatRaw prints below. Code that needs the bare note has to mask with 0xFF.
    EXPECT_EQ(common.GetValue(), 61 | 2 << 8);  // the typed spelling is kept
    EXPECT_EQ(Text(common), u"C#5");
    CString raw;
    common.FormatRaw(raw);
    EXPECT_EQ(raw, u"573");
    EXPECT_TRUE(common.Parse(u"D?"));
    EXPECT_EQ(common.GetValue() & 0xFF, 130);
    EXPECT_FALSE(common.Parse(u"H5"));
    // The refused "H5" leaves the note from "D?", 128 + 2 = 130, in place.
    EXPECT_EQ(common.GetValue() & 0xFF, 130);

    // The set includes the double quote for a double flat, x for a double sharp, and the question
    // mark for notes without an octave.
    for (WCHAR ch : std::u16string(u"0123456789-+\"b #xABCDEFGabcdefg?"))
        EXPECT_TRUE(p.IsValidChar(ch)) << static_cast<int>(ch);
    for (WCHAR ch : std::u16string(u"hHy.,:%"))
        EXPECT_FALSE(p.IsValidChar(ch)) << static_cast<int>(ch);
}
