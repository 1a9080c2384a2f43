// The piano roll's view state block: its first words as the format says (0, 0, 224, then the
// record repeating 0 and 224), a round trip of the record, tracks, lanes and brush settings, and
// damaged blocks (cut at every offset, record and section sizes of 0 and 0xFFFFFFFF, counts past
// the section, unknown formats, lanes of no known kind) refused, while levels out of their set
// and short or long records are repaired as the format allows.
#include <gtest/gtest.h>

#include <vector>

#include "app/views/pianoroll/PianoRollViewState.h"

namespace {

using namespace viewstate;

DWORD StateWord(const std::vector<BYTE>& b, size_t at) {
    return DWORD(b[at]) | DWORD(b[at + 1]) << 8 | DWORD(b[at + 2]) << 16 | DWORD(b[at + 3]) << 24;
}

void PutStateWord(std::vector<BYTE>* b, size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i) (*b)[at + size_t(i)] = BYTE(v >> (8 * i));
}

PianoRollViewState SampleState() {
    PianoRollViewState s(96);
    s.Set(kNoteLevel, 4);
    s.Set(kDrumLevel, 8);
    s.Set(kToolCode, 6);
    s.Set(kControllerShown, 1);
    s.Set(kStepLength, 480);
    s.tracks = {7, 3};
    s.current = ViewStateLane{3, 7, -1, 1};
    s.lanes = {ViewStateLane{0, 0, -1, 1}, ViewStateLane{3, 7, -1, 1}};
    s.brush.velocity = 90;
    s.brush.plainNotes = FALSE;
    s.brush.groupName = u"grooves";
    s.brush.patternName = u"Beat";
    s.brush.hasRecent = TRUE;
    s.brush.recent = {PatternRecord{FALSE, 0, 960, u"/p/grooves.mid", u"Beat"}};
    return s;
}

std::vector<BYTE> StateBytes(const PianoRollViewState& s) {
    std::vector<BYTE> b;
    WritePianoRollViewState(s, &b);
    return b;
}

// Where the section starts in a block written with a 224-byte record.
constexpr size_t kStateSection = 12 + kRecordBytes;

TEST(PianoRollViewState, WrittenBlockStartsWithItsWordsAndComesBackWhole) {
    const std::vector<BYTE> b = StateBytes(SampleState());
    ASSERT_GT(b.size(), kStateSection + 4);
    EXPECT_EQ(StateWord(b, 0), 0u);
    EXPECT_EQ(StateWord(b, 4), 0u);
    EXPECT_EQ(StateWord(b, 8), 224u);
    EXPECT_EQ(StateWord(b, 12), 0u);   // the record's first word
    EXPECT_EQ(StateWord(b, 16), 224u); // and its size
    EXPECT_EQ(StateWord(b, 12 + kUndockedPlacement), 44u);
    EXPECT_EQ(StateWord(b, 12 + kDockedPlacement), 44u);
    // The section: its length counts itself, n = 2 keys, the current lane, m = 2 lanes.
    EXPECT_EQ(StateWord(b, kStateSection), 4u + 4 + 8 + 16 + 4 + 32);
    EXPECT_EQ(StateWord(b, kStateSection + 4), 2u);
    EXPECT_EQ(StateWord(b, kStateSection + 8), 7u);
    EXPECT_EQ(StateWord(b, kStateSection + 12), 3u);

    PianoRollViewState back;
    ASSERT_TRUE(ReadPianoRollViewState(b.data(), b.size(), &back));
    EXPECT_EQ(back.Get(kNoteLevel), 4u);
    EXPECT_EQ(back.Get(kDrumLevel), 8u);
    EXPECT_EQ(back.Get(kToolCode), 6u);
    EXPECT_EQ(back.Get(kControllerShown), 1u);
    EXPECT_EQ(back.Get(kStepLength), 480u);
    EXPECT_EQ(back.Get(kLabelWidth), 96u);
    EXPECT_EQ(back.tracks, (std::vector<DWORD>{7, 3}));
    EXPECT_EQ(back.current.kind, 3);
    EXPECT_EQ(back.current.number, 7);
    ASSERT_EQ(back.lanes.size(), 2u);
    EXPECT_EQ(back.lanes[1].kind, 3);
    EXPECT_EQ(back.brush.velocity, 90);
    EXPECT_EQ(back.brush.groupName, CString(u"grooves"));
    EXPECT_EQ(back.brush.patternName, CString(u"Beat"));
    ASSERT_EQ(back.brush.recent.size(), 1u);
    EXPECT_EQ(StateBytes(back), b) << "read and written again, the same bytes";
}

TEST(PianoRollViewState, DamagedBlocksAreRefusedWithoutTakingAnything) {
    const std::vector<BYTE> good = StateBytes(SampleState());
    PianoRollViewState untouched(5);
    untouched.Set(kStepLength, 123);
    // Every cut short of the whole block.
    for (size_t n = 0; n < good.size(); ++n) {
        PianoRollViewState out = untouched;
        EXPECT_FALSE(ReadPianoRollViewState(good.data(), n, &out)) << "cut at " << n;
        EXPECT_EQ(out.Get(kStepLength), 123u) << "cut at " << n;
    }
    const size_t laneKind = kStateSection + 16;  // the current lane's kind
    const struct {
        const char* what;
        size_t at;
        DWORD value;
    } damage[] = {
        {"format 1", 0, 1},
        {"format 0xFFFFFFFF", 0, 0xFFFFFFFF},
        {"record size 0", 8, 0},
        {"record size 0xFFFFFFFF", 8, 0xFFFFFFFF},
        {"section length 0", kStateSection, 0},
        {"section length 3", kStateSection, 3},
        {"section length 0xFFFFFFFF", kStateSection, 0xFFFFFFFF},
        {"section shorter than its fields", kStateSection, 12},
        {"track count past the section", kStateSection + 4, 0x40000000},
        {"track count 0xFFFFFFFF", kStateSection + 4, 0xFFFFFFFF},
        {"lane count past the section", kStateSection + 32, 3},
        {"lane count 0xFFFFFFFF", kStateSection + 32, 0xFFFFFFFF},
        {"current lane of kind 6", laneKind, 6},
        {"current lane of kind -1", laneKind, 0xFFFFFFFF},
        {"lane channel 16", kStateSection + 36 + 8, 16},
        {"lane number 16384", kStateSection + 36 + 16 + 4, 16384},
        {"brush settings of an unknown version", kStateSection + 4 + 8 + 16 + 4 + 32 + 4, 0},
    };
    for (const auto& d : damage) {
        std::vector<BYTE> b = good;
        PutStateWord(&b, d.at, d.value);
        PianoRollViewState out = untouched;
        EXPECT_FALSE(ReadPianoRollViewState(b.data(), b.size(), &out)) << d.what;
        EXPECT_EQ(out.Get(kStepLength), 123u) << d.what;
    }
}

TEST(PianoRollViewState, LevelsAndRecordSizesAreRepaired) {
    const struct {
        DWORD note, drum, wantNote, wantDrum;
    } levels[] = {{0, 0, 2, 12}, {13, 13, 12, 12}, {0xFFFFFFFF, 1, 12, 2}, {5, 7, 6, 8}, {3, 12, 3, 12}};
    for (const auto& l : levels) {
        PianoRollViewState s = SampleState();
        s.Set(kNoteLevel, l.note);
        s.Set(kDrumLevel, l.drum);
        const std::vector<BYTE> b = StateBytes(s);
        PianoRollViewState back;
        ASSERT_TRUE(ReadPianoRollViewState(b.data(), b.size(), &back));
        EXPECT_EQ(back.Get(kNoteLevel), l.wantNote) << l.note;
        EXPECT_EQ(back.Get(kDrumLevel), l.wantDrum) << l.drum;
    }
    // A record of 104 bytes (up to the tool code): the fields past it keep their defaults.
    std::vector<BYTE> b = StateBytes(SampleState());
    std::vector<BYTE> shortBlock(b.begin(), b.begin() + 12 + 104);
    shortBlock.insert(shortBlock.end(), b.begin() + long(kStateSection), b.end());
    PutStateWord(&shortBlock, 8, 104);
    PianoRollViewState back;
    ASSERT_TRUE(ReadPianoRollViewState(shortBlock.data(), shortBlock.size(), &back));
    EXPECT_EQ(back.Get(kToolCode), 6u);
    EXPECT_EQ(back.Get(kStepLength), 960u);
    EXPECT_EQ(back.Get(kGridResolution), 960u);
    EXPECT_EQ(back.tracks, (std::vector<DWORD>{7, 3}));
    // A record of 300 bytes (a later format): the first 224 are kept, the rest skipped.
    std::vector<BYTE> longBlock(b.begin(), b.begin() + long(kStateSection));
    longBlock.insert(longBlock.end(), 76, 0xEE);
    longBlock.insert(longBlock.end(), b.begin() + long(kStateSection), b.end());
    PutStateWord(&longBlock, 8, 300);
    ASSERT_TRUE(ReadPianoRollViewState(longBlock.data(), longBlock.size(), &back));
    EXPECT_EQ(back.Get(kStepLength), 480u);
    EXPECT_EQ(back.lanes.size(), 2u);
    // A section with more than it knows: the rest is skipped.
    std::vector<BYTE> longer = b;
    const size_t sectionEnd = kStateSection + StateWord(b, kStateSection);
    longer.insert(longer.begin() + long(sectionEnd), 8, 0x55);
    PutStateWord(&longer, kStateSection, StateWord(b, kStateSection) + 8);
    ASSERT_TRUE(ReadPianoRollViewState(longer.data(), longer.size(), &back));
    EXPECT_EQ(back.brush.patternName, CString(u"Beat"));
}

}  // namespace
