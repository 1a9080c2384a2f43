/*
 * Checks how a pitch snapper moves keys onto a scale, on single keys, events and pitch lists, and
 * how its settings are saved and handed to playback. The scale mask, root and on switch belong to
 * one snapper, while the resolve method is static and backed by the settings file. Snap works
 * whether the snapper is on or off, whereas SnapPitch, SnapEvent and FilterPitches act only when
 * it is on. Each test starts from a new settings file and a new chromatic snapper.
 */
#include "model/PitchSnapper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/SeqEngineSettings.h"
#include "tests/model/ChunkBytes.h"
#include "tests/support/TempDir.h"

using namespace chunkbytes;

namespace {

constexpr DWORD kCMajor = 0x124C9;  // degree bits 0 3 6 7 10 13 16: semitones 0 2 4 5 7 9 11

class PitchSnapperTest : public ::testing::Test {
protected:
    // The path has to be set before Create, which reads the resolve method from the settings file.
    // The new directory has no such file yet, so the method starts at its default.
    void SetUp() override {
        std::string p = dir.file("REDOZO.INI");
        SetSeqSettingsPath(std::u16string(p.begin(), p.end()).c_str());
        snapper = CPitchSnapper::Create();
        ASSERT_NE(snapper, nullptr);
    }
    void TearDown() override {
        delete snapper;
        // The path is shared beyond this test, so it is cleared before dir goes away and leaves it
        // pointing to a removed directory.
        SetSeqSettingsPath(nullptr);
    }
    talvotest::TempDir dir;
    CPitchSnapper* snapper = nullptr;
};

TEST_F(PitchSnapperTest, ChromaticDefaultMovesNothing) {
    EXPECT_EQ(CPitchSnapper::GetResolveMethod(), SNAP_NEAREST);
    // This mask has twelve of the seventeen degree bits set, one for each semitone: 0, 2, 3, 5, 6,
    // 7, 9, 10, 12, 13, 15 and 16.
    EXPECT_EQ(snapper->GetScaleMask(), 0x1B6EDu);
    EXPECT_EQ(std::u16string(snapper->GetScaleName().GetString()), u"Chromatic");
    EXPECT_EQ(snapper->GetSemitones(), (std::vector<LONG>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    for (LONG p = 0; p < 128; ++p) {
        LONG q = p;
        EXPECT_TRUE(snapper->Snap(&q));
        EXPECT_EQ(q, p);
    }
    // Off: nothing is done.
    LONG p = 61;
    // SnapPitch returns 0 when the key was resolved and 1 when it was left alone, the opposite
    // sense of the BOOL from Snap.
    EXPECT_EQ(snapper->SnapPitch(&p), 1);
}

TEST_F(PitchSnapperTest, SnapsByTheResolveMethod) {
    ASSERT_TRUE(snapper->SetScale(u"Major", kCMajor));
    EXPECT_EQ(snapper->GetSemitones(), (std::vector<LONG>{0, 2, 4, 5, 7, 9, 11}));
    struct Case {
        LONG method, root, pitch, result;
        BOOL ok;
    };
    const Case cases[] = {
        {SNAP_NEAREST, 0, 61, 62, TRUE},  // tie moves up
        {SNAP_NEAREST, 0, 66, 67, TRUE},
        {SNAP_NEAREST, 0, 60, 60, TRUE},
        {SNAP_DOWN, 0, 61, 60, TRUE},
        {SNAP_UP, 0, 66, 67, TRUE},
        {SNAP_DOWN, 0, 66, 65, TRUE},
        {SNAP_LEAVE, 0, 61, 61, FALSE},
        {7, 0, 61, 61, FALSE},           // an unknown method leaves it too
        {SNAP_NEAREST, 2, 61, 61, TRUE},  // D major holds C sharp
        {SNAP_NEAREST, 2, 60, 61, TRUE},
    };
    // The root shifts the scale. With root 2, key 60 is semitone 10 above the root, which a major
    // scale lacks; 59 and 61 are semitones 9 and 11, each one step away, and the tie goes up to
    // 61.
    for (const Case& c : cases) {
        CPitchSnapper::SetResolveMethod(c.method);
        snapper->SetRoot(c.root);
        LONG p = c.pitch;
        EXPECT_EQ(snapper->Snap(&p), c.ok) << c.method << " " << c.pitch;
        EXPECT_EQ(p, c.result) << c.method << " " << c.pitch;
    }
    CPitchSnapper::SetResolveMethod(SNAP_LEAVE);
    snapper->SetRoot(0);
    snapper->SetEnabled(TRUE);
    LONG p = 61;
    EXPECT_EQ(snapper->SnapPitch(&p), 1);
    EXPECT_EQ(p, 61);
    CPitchSnapper::SetResolveMethod(SNAP_NEAREST);
    EXPECT_EQ(snapper->SnapPitch(&p), 0);
    EXPECT_EQ(p, 62);
}

TEST_F(PitchSnapperTest, KeysStayInTheMidiRange) {
    // A scale of C only: G 127 would go up to 132, so it goes down to C 120; C sharp 1 below a
    // scale of B would go down to -1, so it goes up to 11.
    ASSERT_TRUE(snapper->SetScaleMask(1u));
    // Nearest would choose the upper C too, as 132 is 5 away and 120 is 7, so both methods run
    // into the limit of 127.
    for (LONG method : {SNAP_UP, SNAP_NEAREST}) {
        CPitchSnapper::SetResolveMethod(method);
        LONG p = 127;
        EXPECT_TRUE(snapper->Snap(&p));
        EXPECT_EQ(p, 120);
    }
    snapper->SetRoot(11);
    CPitchSnapper::SetResolveMethod(SNAP_DOWN);
    LONG p = 1;
    EXPECT_TRUE(snapper->Snap(&p));
    EXPECT_EQ(p, 11);
    // The method is shared by all snappers, so it goes back to the default instead of staying at
    // down.
    CPitchSnapper::SetResolveMethod(SNAP_NEAREST);
}

TEST_F(PitchSnapperTest, DegreeBitsRootNamesAndSharedSemitones) {
    ASSERT_TRUE(snapper->SetScaleMask(0x6));  // bits 1 and 2 both stand for semitone 1
    EXPECT_EQ(snapper->GetSemitones(), (std::vector<LONG>{1, 1}));
    LONG p = 60;
    EXPECT_TRUE(snapper->Snap(&p));
    EXPECT_EQ(p, 61);
    ASSERT_TRUE(snapper->SetScaleMask(0xFFFE0000u));  // bits above 16 count for nothing
    EXPECT_TRUE(snapper->GetSemitones().empty());
    EXPECT_FALSE(snapper->IsInScale(60));
    EXPECT_FALSE(snapper->Snap(&p));

    for (LONG s = 0; s < 12; ++s) EXPECT_EQ(CPitchSnapper::DegreeBitToSemitone(CPitchSnapper::SemitoneToDegreeBit(s)), s);
    // A number out of range gives 0, which is also the valid answer for the first degree, so
    // callers cannot detect a bad number from the result.
    EXPECT_EQ(CPitchSnapper::SemitoneToDegreeBit(12), 0);
    EXPECT_EQ(CPitchSnapper::DegreeBitToSemitone(17), 0);
    EXPECT_EQ(std::u16string(CPitchSnapper::GetRootNameOf(1)), u"C#");
    EXPECT_EQ(std::u16string(CPitchSnapper::GetRootNameOf(11)), u"B");
    EXPECT_EQ(std::u16string(CPitchSnapper::GetRootNameOf(12)), u"C");
    EXPECT_EQ(std::u16string(CPitchSnapper::GetRootNameOf(-1)), u"C");
}

TEST_F(PitchSnapperTest, EventsAndPitchLists) {
    ASSERT_TRUE(snapper->SetScale(u"Major", kCMajor));
    CEvent note(EventKind::NOTE);
    note.SetKey(61);
    note.data2 = 100;
    note.SetHighBits(3);
    EXPECT_EQ(snapper->SnapEvent(&note), 1);  // off
    snapper->SetEnabled(TRUE);
    EXPECT_EQ(snapper->SnapEvent(&note), 0);
    EXPECT_EQ(note.GetKey(), 62);
    EXPECT_EQ(note.data2, 100);
    // The first data value is 61 as for the note, but in a controller event it is no key, so the
    // event is refused.
    CEvent ctrl(EventKind::CONTROL, 61, 100);
    EXPECT_EQ(snapper->SnapEvent(&ctrl), 1);

    std::vector<LONG> out;
    EXPECT_EQ(snapper->FilterPitches({60, 61, 66}, &out), 0);
    EXPECT_EQ(out, (std::vector<LONG>{60, 62, 67}));
    CPitchSnapper::SetResolveMethod(SNAP_LEAVE);
    out.clear();
    // With the leave method a key outside the scale is dropped from the list, while SnapPitch
    // keeps such a key unchanged: 61 disappears here.
    EXPECT_EQ(snapper->FilterPitches({60, 61, 64}, &out), 0);
    EXPECT_EQ(out, (std::vector<LONG>{60, 64}));
    snapper->SetEnabled(FALSE);
    // When off, the list is copied through in its own order and the result is 1.
    EXPECT_EQ(snapper->FilterPitches({61, 1}, &out), 1);
    EXPECT_EQ(out, (std::vector<LONG>{61, 1}));
    CPitchSnapper::SetResolveMethod(SNAP_NEAREST);
}

TEST_F(PitchSnapperTest, ResolveMethodLivesInTheSettingsFile) {
    CPitchSnapper::SetResolveMethod(SNAP_DOWN);
    EXPECT_EQ(GetSeqOptionInt(u"ResolveMethod", 0), SNAP_DOWN);
    // Writing the file directly leaves the method in memory as it was; only the next Create picks
    // the new value up, and then for every snapper.
    ASSERT_TRUE(SetSeqOptionInt(u"ResolveMethod", SNAP_UP));
    EXPECT_EQ(CPitchSnapper::GetResolveMethod(), SNAP_DOWN);
    CPitchSnapper* other = CPitchSnapper::Create();  // reads it again
    EXPECT_EQ(CPitchSnapper::GetResolveMethod(), SNAP_UP);
    delete other;
    CPitchSnapper::SetResolveMethod(SNAP_NEAREST);
}

TEST_F(PitchSnapperTest, ChunkRoundTripAndDamage) {
    EXPECT_EQ(Saved(snapper), Chunk(0x1023, 0, Cat({U32(0), U32(0), Str("Chromatic"), U32(0x1B6ED)})));

    ASSERT_TRUE(snapper->SetScale(u"Dorian", kCMajor));
    snapper->SetRoot(2);
    snapper->SetEnabled(TRUE);
    const Bytes bytes = Chunk(0x1023, 0, Cat({U32(1), U32(2), Str("Dorian"), U32(kCMajor)}));
    EXPECT_EQ(Saved(snapper), bytes);
    CPitchSnapper* copy = snapper->Clone();
    EXPECT_EQ(Saved(copy), bytes);
    delete copy;

    CPitchSnapper* loaded = CPitchSnapper::Create();
    MemStream s(bytes);
    ASSERT_EQ(loaded->Load(s), S_OK);
    EXPECT_EQ(Saved(loaded), bytes);
    EXPECT_EQ(loaded->GetSemitones(), snapper->GetSemitones());

    struct Case {
        const char* what;
        Bytes payload;
        HRESULT hr;
    };
    // Each payload holds the on switch, root, name and mask in that order. Root 12 is the first
    // value past B; the other two run out of bytes, which gives a read fault instead of a
    // corrupt-file error.
    const Case cases[] = {
        {"root 12", Cat({U32(1), U32(12), Str("x"), U32(1)}), STG_E_DOCFILECORRUPT},
        {"no mask", Cat({U32(1), U32(0), Str("x")}), STG_E_READFAULT},
        {"name past the chunk", Cat({U32(1), U32(0), U32(4000), U32(1)}), STG_E_READFAULT},
    };
    for (const Case& c : cases) {
        MemStream d(Chunk(0x1023, 0, c.payload));
        EXPECT_EQ(loaded->Load(d), c.hr) << c.what;
        EXPECT_EQ(Saved(loaded), bytes) << c.what;
    }
    MemStream any;
    CPersistArchive ar(any, FALSE, FALSE);
    EXPECT_EQ(loaded->Serialize(MakePersistTag(0x1023, 1), &ar), static_cast<HRESULT>(0x8CA20008));
    delete loaded;
}

// Playback reads the settings as one word that every change rewrites: the word snaps a key as
// the snapper does, for every method, root and key, and a damaged load leaves it as it was.
TEST_F(PitchSnapperTest, ThePlayWordFollowsEveryChangeAndSnapsAsTheSnapperDoes) {
    EXPECT_EQ(snapper->GetPlayWord(), 0u) << "off snaps nothing";
    ASSERT_TRUE(snapper->SetScale(u"Major", kCMajor));
    EXPECT_EQ(snapper->GetPlayWord(), 0u);
    snapper->SetEnabled(TRUE);
    // Bit 31 says that snapping is on, the root starts at bit 17 and the degree bits fill bits 0
    // to 16, so the fields cannot overlap. Root 2 adds 0x40000.
    EXPECT_EQ(snapper->GetPlayWord(), 0x80000000u | kCMajor);
    snapper->SetRoot(14);  // a root past B counts from C again
    EXPECT_EQ(snapper->GetPlayWord(), 0x80000000u | 2u << 17 | kCMajor);
    ASSERT_TRUE(snapper->SetScaleMask(0x6));
    EXPECT_EQ(snapper->GetPlayWord(), 0x80000000u | 2u << 17 | 0x6u);
    ASSERT_TRUE(snapper->SetScaleMask(0));
    EXPECT_EQ(snapper->GetPlayWord(), 0u) << "an empty scale snaps nothing";

    // Loaded settings reach the word; a damaged chunk changes neither; a clone has the same.
    MemStream good(Chunk(0x1023, 0, Cat({U32(1), U32(5), Str("Major"), U32(kCMajor)})));
    ASSERT_EQ(snapper->Load(good), S_OK);
    const DWORD loaded = snapper->GetPlayWord();
    EXPECT_EQ(loaded, 0x80000000u | 5u << 17 | kCMajor);
    // The switch of 0 comes before the bad root. A load that applied fields as it read them would
    // already have turned the word to 0.
    MemStream bad(Chunk(0x1023, 0, Cat({U32(0), U32(12), Str("x"), U32(1)})));
    EXPECT_NE(snapper->Load(bad), S_OK);
    EXPECT_EQ(snapper->GetPlayWord(), loaded);
    CPitchSnapper* copy = snapper->Clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetPlayWord(), loaded);
    delete copy;
    EXPECT_EQ(CPitchSnapper::PlayWordOf(nullptr), 0u);

    LONG key = 61;
    EXPECT_FALSE(CPitchSnapper::SnapKeyByWord(0, &key));
    EXPECT_EQ(key, 61);
    // Besides major and chromatic, the masks cover a single note, two bits that share semitone 1,
    // and semitones 0 and 11, which are neighbours across the octave.
    for (DWORD mask : {kCMajor, 0x1u, 0x6u, 0x10001u, 0x1B6EDu}) {
        ASSERT_TRUE(snapper->SetScaleMask(mask));
        snapper->SetEnabled(TRUE);
        for (LONG method : {SNAP_LEAVE, SNAP_UP, SNAP_DOWN, SNAP_NEAREST}) {
            CPitchSnapper::SetResolveMethod(method);
            for (LONG root = 0; root < 12; ++root) {
                snapper->SetRoot(root);
                for (LONG k = 0; k < 128; ++k) {
                    LONG byWord = k, bySnapper = k;
                    // The word is fetched anew for each key because every setter above rewrites
                    // it. SnapPitch reports success as 0, hence the comparison that turns it into
                    // the same sense as SnapKeyByWord.
                    const BOOL a = CPitchSnapper::SnapKeyByWord(snapper->GetPlayWord(), &byWord);
                    const BOOL b = snapper->SnapPitch(&bySnapper) == 0;
                    ASSERT_EQ(a, b) << mask << " " << method << " " << root << " " << k;
                    ASSERT_EQ(byWord, bySnapper) << mask << " " << method << " " << root << " " << k;
                }
            }
        }
    }
    CPitchSnapper::SetResolveMethod(SNAP_NEAREST);
}

}  // namespace
