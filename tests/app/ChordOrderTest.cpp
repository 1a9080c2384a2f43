// Chord groups in the library's order, worked by hand: flats before naturals before sharps,
// shapes equal whatever the finger numbers, and a chord stored again replacing its twin only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/views/staff/ChordOrder.h"
#include "model/EventKinds.h"

namespace {

// A chord of that name; each string a {finger, fret} pair.
CEvent Chord(const char16_t* name, const std::vector<std::pair<int, int>>& strings = {}) {
    CEvent e(EventKind::CHORD, name);
    e.SetChordStringCount(static_cast<DWORD>(strings.size()));
    for (DWORD i = 0; i < strings.size(); ++i) {
        e.SetChordFinger(i, strings[i].first);
        e.SetChordFret(i, strings[i].second);
    }
    return e;
}

std::vector<std::u16string> Names(const std::vector<CEvent>& chords) {
    std::vector<std::u16string> out;
    for (const CEvent& c : chords) out.push_back(c.GetText().GetString());
    return out;
}

TEST(ChordOrder, FlatsComeBeforeNaturalsBeforeSharps) {
    const struct {
        const char16_t* a;
        const char16_t* b;
        int sign;
    } cases[] = {
        {u"Ab", u"A", -1}, {u"A", u"A#", -1}, {u"A#", u"Bb", -1}, {u"Bb", u"B", -1},  {u"Bbm", u"B", -1},
        {u"B", u"B#", -1}, {u"C", u"C", 0},   {u"Cm7", u"Cm", 1}, {u"A#", u"Am", 1}, {u"", u"A", -1},
    };
    for (const auto& c : cases) {
        const int got = CompareChordName(c.a, Chord(c.b));
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << std::string(c.a, c.a + std::char_traits<char16_t>::length(c.a));
    }
    EXPECT_LT(CompareChordName(u"G#", CEvent(EventKind::TEXT, u"A")), 0) << "no chord comes after every name";
}

TEST(ChordOrder, ChordsPlacedOneByOneEndInOrder) {
    std::vector<CEvent> group;
    for (const char16_t* name : {u"B", u"A#", u"Bb", u"Ab", u"A"}) PlaceChordInGroup(&group, Chord(name, {{1, 1}}));
    EXPECT_EQ(Names(group), (std::vector<std::u16string>{u"Ab", u"A", u"A#", u"Bb", u"B"}));
    EXPECT_EQ(FindChordInsertPos(group, u"A"), 1u);
    EXPECT_EQ(FindChordInsertPos(group, u"Bbm"), 4u) << "after Bb, before B";
    EXPECT_EQ(FindChordInsertPos(group, u"C"), 5u);
    EXPECT_EQ(FindChordInsertPos({}, u"C"), 0u);
}

TEST(ChordOrder, ShapesAreEqualWhateverTheFingerNumbers) {
    const CEvent barre = Chord(u"F", {{1, 1}, {3, 3}, {4, 3}, {2, 2}, {1, 1}, {1, 1}});
    const struct {
        CEvent other;
        bool equal;
    } cases[] = {
        {Chord(u"F", {{1, 1}, {2, 3}, {3, 3}, {4, 2}, {5, 1}, {1, 1}}), true},
        {Chord(u"F", {{1, 1}, {3, 3}, {4, 3}, {2, 2}, {1, 1}, {0, 1}}), false},  // open, not fingered
        {Chord(u"F", {{1, 1}, {3, 3}, {4, 3}, {2, 2}, {1, 1}, {-1, 1}}), false},
        {Chord(u"F", {{1, 1}, {3, 3}, {4, 3}, {2, 2}, {1, 1}, {1, 2}}), false},  // another fret
        {Chord(u"F", {{1, 1}, {3, 3}, {4, 3}, {2, 2}, {1, 1}}), false},          // five strings
    };
    for (const auto& c : cases) EXPECT_EQ(ChordShapesEqual(barre, c.other), c.equal);
    EXPECT_TRUE(ChordShapesEqual(Chord(u"N.C."), Chord(u"x"))) << "no diagram is one shape";
}

TEST(ChordOrder, TheSameNameAndShapeReplacesAnotherShapeAdds) {
    std::vector<CEvent> group = {Chord(u"A", {{0, 0}}), Chord(u"C", {{3, 3}, {2, 2}}), Chord(u"D", {{0, 0}})};
    // Finger 1 where the stored one has 3: the same shape, so it takes that chord's place.
    CEvent again = Chord(u"C", {{1, 3}, {2, 2}});
    EXPECT_EQ(PlaceChordInGroup(&group, again), 1u);
    ASSERT_EQ(group.size(), 3u);
    EXPECT_EQ(group[1].GetChordFinger(0), 1);
    // Another shape of C goes beside it.
    EXPECT_EQ(PlaceChordInGroup(&group, Chord(u"C", {{1, 8}, {3, 10}})), 1u);
    EXPECT_EQ(Names(group), (std::vector<std::u16string>{u"A", u"C", u"C", u"D"}));
    EXPECT_EQ(group[1].GetChordFret(0), 8);
    EXPECT_EQ(group[2].GetChordFret(0), 3);
}

}  // namespace
