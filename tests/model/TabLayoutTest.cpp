/*
 * Checks a track's tablature setup: its string tuning, its options, the sums between frets and
 * pitches, and its two stored forms, the chunk and the older flat record. Strings are numbered
 * from 1, the highest, and their notes are listed in that order. Both loaders must leave the
 * layout as it was when the data is bad, so the damage cases run against a layout that already
 * holds values and compare it afterwards. Layouts come from Create or Clone as plain pointers, and
 * each test deletes its own.
 */
#include "model/TabLayout.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/mfc/File.h"
#include "tests/model/ChunkBytes.h"
#include "tests/support/TempDir.h"

using namespace chunkbytes;

namespace {

std::vector<LONG> Notes(const CTabLayout* t) {
    std::vector<LONG> out;
    t->CopyStringNotes(&out);
    return out;
}

TEST(TabLayout, StringCountLaysOutTheDefaultTuning) {
    CTabLayout* t = CTabLayout::Create();
    EXPECT_EQ(Notes(t), (std::vector<LONG>{64, 59, 55, 50, 45, 40}));
    struct Step {
        LONG count;
        std::vector<LONG> notes;
    };
    // The steps run on one layout, so each starts from the count before it. Strings are added or
    // dropped at the high end: 4 strings keep 55 50 45 40, and 7 put 69 on top. A count of 12
    // stops at 8, and a negative one gives no strings.
    const Step steps[] = {
        {4, {55, 50, 45, 40}},
        {6, {64, 59, 55, 50, 45, 40}},
        {7, {69, 64, 59, 55, 50, 45, 40}},
        {12, {90, 69, 64, 59, 55, 50, 45, 40}},
        {0, {}},
        {-3, {}},
        {2, {45, 40}},
    };
    for (const Step& s : steps) {
        t->SetStringCount(s.count);
        EXPECT_EQ(Notes(t), s.notes) << s.count;
    }
    // String numbers outside 1..6 read as 0 and ignore writes. A note of 128 is refused while -5
    // is stored, which is why the pitch functions have to cope with negative open notes.
    t->SetStringCount(6);
    EXPECT_EQ(t->GetStringNote(7), 0);
    EXPECT_EQ(t->GetStringNote(0), 0);
    t->SetStringNote(7, 30);
    t->SetStringNote(1, 128);
    t->SetStringNote(2, -5);
    EXPECT_EQ(Notes(t), (std::vector<LONG>{64, -5, 55, 50, 45, 40}));
    delete t;
}

// Five of the six arguments are plain numbers, so a swapped pair would compile; distinct values
// make it show. The fourth is the first channel, and Option4 comes last, after the skip flag.
TEST(TabLayout, OptionsKeepTheirArgumentOrder) {
    CTabLayout* t = CTabLayout::Create();
    t->SetOptions(1, 2, 3, 9, TRUE, 4);
    // Channels count from 0, so 9 is the tenth; with skipping on, the first string moves to 10.
    EXPECT_EQ(t->GetFirstStringChannel(), 10);
    EXPECT_EQ(t->GetOption1(), 1);
    EXPECT_EQ(t->GetOption2(), 2);
    EXPECT_EQ(t->GetOption3(), 3);
    EXPECT_EQ(t->GetOption4(), 4);
    EXPECT_TRUE(t->GetSkipChannel10());
    t->SetOptions(1, 2, 3, 9, FALSE, 4);
    EXPECT_EQ(t->GetFirstStringChannel(), 9);
    t->SetExtra(5);
    // The clone is an object of its own with its own tuning and must be deleted separately.
    CTabLayout* c = t->Clone();
    EXPECT_EQ(c->GetExtra(), 5);
    EXPECT_EQ(c->GetFirstStringChannel(), 9);
    EXPECT_EQ(Notes(c), Notes(t));
    delete c;
    delete t;
}

// Standard guitar tuning (E4 B3 G3 D3 A2 E2, strings 1 to 6) with 21 frets, worked by hand.
TEST(TabLayout, FretsAndPitchesOfTheStrings) {
    CTabLayout* t = CTabLayout::Create();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->GetHighestFret(), 21);
    struct Fret {
        LONG note, string, fret;
    };
    // The fret is the note less the open note, -1 when that is outside 0..21: on string 6, 61 - 40
    // = 21 fits and 62 gives 22, which doesn't. The two extreme notes must not wrap round into a
    // fret when the open note is subtracted.
    const Fret frets[] = {
        {40, 6, 0},  {39, 6, -1}, {61, 6, 21}, {62, 6, -1}, {64, 1, 0},  {85, 1, 21}, {86, 1, -1},
        {60, 2, 1},  {60, 3, 5},  {60, 5, 15}, {60, 0, -1}, {60, 7, -1}, {60, -1, -1}, {127, 1, -1},
        {-0x7FFFFFFF - 1, 6, -1}, {0x7FFFFFFF, 6, -1},
    };
    for (const Fret& f : frets) EXPECT_EQ(CTabLayout::FretOfPitch(t, f.note, f.string), f.fret) << f.note << " " << f.string;
    struct Pitch {
        LONG fret, string, pitch;
    };
    // Here the limit is the pitch and not the neck: fret 30 on string 6 still gives 70, and on
    // string 1 fret 63 gives 127 while 64 would give 128 and so -1.
    const Pitch pitches[] = {
        {0, 6, 40}, {21, 1, 85}, {5, 3, 60}, {30, 6, 70}, {63, 1, 127}, {64, 1, -1},
        {-1, 1, -1}, {3, 0, -1}, {3, 7, -1}, {0x7FFFFFFF, 1, -1},
    };
    for (const Pitch& p : pitches)
        EXPECT_EQ(CTabLayout::PitchOfFret(t, p.fret, p.string), p.pitch) << p.fret << " " << p.string;
    // Each fret the instrument has plays the pitch that gives it back.
    for (LONG s = 1; s <= 6; ++s)
        for (LONG f = 0; f <= 21; ++f) EXPECT_EQ(CTabLayout::FretOfPitch(t, CTabLayout::PitchOfFret(t, f, s), s), f);

    // A 24-fret neck reaches further; without strings or a layout nothing plays.
    t->SetOptions(2, 4, 0, 10, FALSE, 24);
    // 64 - 40 = 24 is now the last fret; with 21 frets the same note had none on this string.
    EXPECT_EQ(CTabLayout::FretOfPitch(t, 64, 6), 24);
    EXPECT_EQ(CTabLayout::FretOfPitch(t, 65, 6), -1);
    t->SetStringCount(0);
    EXPECT_EQ(CTabLayout::FretOfPitch(t, 40, 1), -1);
    EXPECT_EQ(CTabLayout::PitchOfFret(t, 0, 1), -1);
    EXPECT_EQ(CTabLayout::FretOfPitch(nullptr, 40, 6), -1);
    EXPECT_EQ(CTabLayout::PitchOfFret(nullptr, 0, 6), -1);
    // A damaged tuning with a negative open note gives no pitch below 0.
    t->SetStringCount(1);
    t->SetStringNote(1, -10);
    // -10 + 5 is below 0 and gives -1, while fret 10 reaches pitch 0 exactly; the reverse, 0 -
    // (-10), gives fret 10 again.
    EXPECT_EQ(CTabLayout::PitchOfFret(t, 5, 1), -1);
    EXPECT_EQ(CTabLayout::PitchOfFret(t, 10, 1), 0);
    EXPECT_EQ(CTabLayout::FretOfPitch(t, 0, 1), 10);
    delete t;
}

TEST(TabLayout, ChunkRoundTripAndDamage) {
    CTabLayout* t = CTabLayout::Create();
    // A layout that is off saves its flag and nothing more.
    EXPECT_EQ(Saved(t), Chunk(0x1014, 0, Bytes{0}));

    t->SetEnabled(TRUE);
    t->SetOption0(TRUE);
    t->SetOptions(7, 8, 9, 3, TRUE, 11);
    t->SetStringCount(4);
    t->SetStringNote(4, 28);
    // The stored order isn't the order of SetOptions: Option4, here 11, comes before the first
    // channel 3 and the skip flag. The flags take one byte and the numbers four.
    const Bytes bytes = Chunk(0x1014, 0, Cat({Bytes{1, 1}, U32(7), U32(8), U32(9), U32(11), U32(3), Bytes{1}, U32(4),
                                              U32(55), U32(50), U32(45), U32(28)}));
    EXPECT_EQ(Saved(t), bytes);

    CTabLayout* loaded = CTabLayout::Create();
    MemStream s(bytes);
    ASSERT_EQ(loaded->Load(s), S_OK);
    EXPECT_EQ(Saved(loaded), bytes);

    // A stored note keeps its low byte.
    MemStream wide(Chunk(0x1014, 0, Cat({Bytes{1, 0}, U32(2), U32(4), U32(0), U32(21), U32(10), Bytes{0}, U32(1),
                                         U32(0xFFFFFF80)})));
    ASSERT_EQ(loaded->Load(wide), S_OK);
    // The low byte 0x80 is taken as signed, which makes -128.
    EXPECT_EQ(Notes(loaded), (std::vector<LONG>{-128}));

    struct Case {
        const char* what;
        Bytes payload;
        HRESULT hr;
    };
    // All the fields before the string count, so each case below goes wrong at the count or in the
    // notes.
    const Bytes head = Cat({Bytes{1, 0}, U32(2), U32(4), U32(0), U32(21), U32(10), Bytes{0}});
    // A count outside 0..8 is corrupt even when enough bytes follow, as with nine strings and
    // their 36 bytes. A count that is allowed but lacks its notes is a read fault.
    const Case cases[] = {
        {"nine strings", Cat({head, U32(9), Bytes(36, 40)}), STG_E_DOCFILECORRUPT},
        {"negative count", Cat({head, U32(0xFFFFFFFF)}), STG_E_DOCFILECORRUPT},
        {"notes missing", Cat({head, U32(3), U32(40)}), STG_E_READFAULT},
        {"no count", head, STG_E_READFAULT},
    };
    for (const Case& c : cases) {
        MemStream d(Chunk(0x1014, 0, c.payload));
        EXPECT_EQ(t->Load(d), c.hr) << c.what;
        // Saving again compares every stored field at once, so options read before the bad count
        // must not have been applied.
        EXPECT_EQ(Saved(t), bytes) << c.what;
    }

    // Off: only the flag is read; everything else stays.
    MemStream off(Chunk(0x1014, 0, Bytes{0}));
    ASSERT_EQ(t->Load(off), S_OK);
    EXPECT_FALSE(t->IsEnabled());
    EXPECT_EQ(t->GetOption1(), 7);
    EXPECT_EQ(Notes(t), (std::vector<LONG>{55, 50, 45, 28}));
    delete loaded;
    delete t;
}

TEST(TabLayout, LegacyRecord) {
    talvotest::TempDir dir;
    // Each call overwrites the same tab.bin, so every CFile below has a scope that ends before the
    // next record is written. The path is widened character by character, which works for ASCII
    // names only.
    auto fileWith = [&](const Bytes& bytes) {
        std::string path = dir.file("tab.bin");
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return std::u16string(path.begin(), path.end());
    };
    // In this record the on flag and Option0 are full words, not bytes as in the chunk. Option4 is
    // the sixth word, 8, and the first channel the seventh, 2.
    const Bytes head = Cat({U32(1), U32(1), U32(5), U32(6), U32(7), U32(8), U32(2), U32(0)});

    CTabLayout* t = CTabLayout::Create();
    {
        CFile file(fileWith(Cat({head, U32(3), U32(62), U32(57), U32(52)})).c_str(), CFile::modeRead);
        // 22 is just a marker: a good load must leave the status alone, and a failed one sets it
        // to 4.
        LONG status = 22;
        EXPECT_TRUE(t->LoadLegacy(&file, &status));
        EXPECT_EQ(status, 22);
    }
    EXPECT_TRUE(t->IsEnabled());
    EXPECT_TRUE(t->GetOption0());
    EXPECT_EQ(t->GetOption4(), 8);
    EXPECT_EQ(t->GetFirstStringChannel(), 2);
    EXPECT_EQ(Notes(t), (std::vector<LONG>{62, 57, 52}));

    // In turn: too many strings, a count of -2, two notes missing, and no count at all. All four
    // give the same status, unlike the chunk's two error codes.
    const Bytes bad[] = {Cat({head, U32(9)}), Cat({head, U32(0xFFFFFFFE)}), Cat({head, U32(3), U32(62)}), head};
    for (const Bytes& b : bad) {
        CFile file(fileWith(b).c_str(), CFile::modeRead);
        LONG status = 22;
        EXPECT_FALSE(t->LoadLegacy(&file, &status));
        EXPECT_EQ(status, 4);
        EXPECT_EQ(Notes(t), (std::vector<LONG>{62, 57, 52}));
        EXPECT_EQ(t->GetFirstStringChannel(), 2);
    }
    delete t;
}

}  // namespace
