// Step entry: chords played through the recorder's input path entered into a new clip at the
// step, each one undo step, the position moved on over the pattern's rests; the step lengths,
// durations, patterns and stored settings against figures worked by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "app/AppRegKey.h"
#include "app/StepEntry.h"
#include "commands/UndoHistory.h"
#include "model/EventKinds.h"
#include "model/EventPatch.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "tests/app/MidiDocFixture.h"
#include "tests/support/RequireTool.h"

namespace step_entry_test {

using namespace stepentry;

// One note far past where the steps go, so the track exists and holds a clip.
constexpr const char* kSong =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Time_signature, 4, 2, 24, 8\n"
    "1, 0, Tempo, 500000\n"
    "1, 0, End_track\n"
    "2, 0, Start_track\n"
    "2, 38400, Note_on_c, 0, 48, 90\n"
    "2, 38500, Note_off_c, 0, 48, 0\n"
    "2, 38500, End_track\n"
    "0, 0, End_of_file\n";

DWORD On(int key, int vel = 100, int channel = 0) { return DWORD(0x90 | channel) | DWORD(key) << 8 | DWORD(vel) << 16; }
std::vector<StepCapture> Played(std::initializer_list<DWORD> messages) {
    std::vector<StepCapture> out;
    for (DWORD m : messages) out.push_back(StepCapture{m, {}});
    return out;
}
DWORD Off(int key, int channel = 0) { return DWORD(0x80 | channel) | DWORD(key) << 8; }

class StepEntry : public talvotest::ClipboardDocFixture {
protected:
    StepEntry() : ClipboardDocFixture(kSong) {}
    // The notes of the song's second track in the save, as "tick key duration" from midicsv.
    std::vector<std::string> SavedNotes(const std::string& name) {
        Save(name);
        std::vector<std::string> lines = talvotest::ToolLines("midicsv '" + dir.file(name) + "'");
        std::vector<std::string> notes;
        struct Open {
            long tick;
            int key;
        };
        std::vector<Open> open;
        for (const std::string& l : lines) {
            int track = 0, channel = 0, key = 0, vel = 0;
            long tick = 0;
            char kind[32] = {};
            if (sscanf(l.c_str(), "%d, %ld, %31[^,], %d, %d, %d", &track, &tick, kind, &channel, &key, &vel) != 6) continue;
            const std::string k = kind;
            if (k == "Note_on_c" && vel > 0) {
                open.push_back({tick, key});
            } else if (k == "Note_off_c" || k == "Note_on_c") {
                for (size_t i = 0; i < open.size(); ++i)
                    if (open[i].key == key) {
                        notes.push_back(std::to_string(open[i].tick) + " " + std::to_string(key) + " " +
                                        std::to_string(tick - open[i].tick));
                        open.erase(open.begin() + long(i));
                        break;
                    }
            }
        }
        std::sort(notes.begin(), notes.end(), [](const std::string& a, const std::string& b) {
            return std::stol(a) != std::stol(b) ? std::stol(a) < std::stol(b) : a < b;
        });
        return notes;
    }
    // Plays the messages into the recorder and enters each chord that ends.
    void Play(CStepRecorder* rec, CStepEntry* entry, CStream* clip, std::initializer_list<DWORD> messages) {
        for (DWORD m : messages) {
            rec->OnShortMsg(m, nullptr);
            std::vector<StepCapture> chord;
            while (rec->TakeChord(&chord)) {
                entry->EnterChord(doc->GetSelection(), clip, chord);
                chord.clear();
            }
        }
    }
};

// The quarter steps, pattern "1.3.", C-E-G then D: three notes at 0 and D two steps on, each chord
// one undo step that undoes and redoes to the saves byte for byte.
TEST_F(StepEntry, ChordsGoInAtTheStepAndEachIsOneUndoStep) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    CTrack* track = NoteTrack();
    ASSERT_NE(track, nullptr);
    CStream* clip = CStream::Create(track, 1, 0);
    ASSERT_NE(clip, nullptr);
    const std::string before = Save("before.mid");
    CStepEntry entry(1);
    entry.settings.flags = kKeyFromInput | kVelocityFromInput | kChannelFromInput | kAutoAdvance;
    entry.settings.durationSpread = 0;
    entry.SetPattern(u"x.x.");
    EXPECT_EQ(entry.GetPattern(), CString(u"1.3."));
    const int steps = doc->GetUndoHistory().GetCount();
    CStepRecorder rec(nullptr);
    Play(&rec, &entry, clip, {On(60), On(64), On(67), Off(60), Off(64)});
    EXPECT_EQ(clip->GetEventCount(), 0) << "nothing goes in before the last key is up";
    Play(&rec, &entry, clip, {Off(67)});
    EXPECT_EQ(entry.position, 1920);
    EXPECT_EQ(entry.GetPatternPos(), 2);
    Play(&rec, &entry, clip, {On(62), Off(62)});
    EXPECT_EQ(entry.position, 3840);
    EXPECT_EQ(entry.GetPatternPos(), 0);
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), steps + 2);
    EXPECT_EQ(SavedNotes("entered.mid"),
              (std::vector<std::string>{"0 60 960", "0 64 960", "0 67 960", "1920 62 960", "38400 48 100"}));
    const std::string entered = talvotest::FileBytes(dir.file("entered.mid"));
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(Save("undone.mid"), before);
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    EXPECT_EQ(Save("redone.mid"), entered);
}

// What the fixed values, the offset, the spread and a patch after its bank selects make of a chord;
// a chord with nothing to enter files no undo step and stays where it is.
TEST_F(StepEntry, FixedValuesOffsetSpreadAndAnEmptyChord) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    CStream* clip = CStream::Create(NoteTrack(), 1, 0);
    ASSERT_NE(clip, nullptr);
    CStepEntry entry(12345);
    entry.settings.flags = kAutoAdvance;
    entry.settings.pitch = 0;  // a fixed key of 0 is a key like any other
    entry.settings.velocity = 33;
    entry.settings.channel = 16;
    entry.settings.offset = -30;
    entry.settings.durationSpread = 0;
    std::vector<CEvent> events = entry.ChordEvents(Played({On(61, 90, 2), 0x0200B3u, 0x0520B3u, 0x0011C3u}));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].GetFixedTicks(), 0) << "an offset before the start is held at 0";
    EXPECT_EQ(events[0].kind, 0x90 | 15);
    EXPECT_EQ(events[0].GetKey(), 0);
    EXPECT_EQ(events[0].data2 & 0x7F, 33);
    EXPECT_EQ(events[0].GetKind(), EventKind::NOTE);
    EXPECT_EQ(events[1].GetKind(), EventKind::PATCH);
    EXPECT_EQ(GetPatchNumber(events[1]), 0x11);
    EXPECT_EQ(GetPatchBank(events[1]), 2 * 128 + 5);
    // Spread 10 over a quarter: each chord's duration within 91 to 110 %, both ends met.
    entry.settings.durationSpread = 10;
    std::set<LONG> durations;
    for (int i = 0; i < 2000; ++i) {
        const LONG d = entry.DrawDuration();
        ASSERT_GE(d, 960 * 91 / 100);
        ASSERT_LE(d, 960 * 110 / 100);
        durations.insert(d);
    }
    EXPECT_EQ(*durations.begin(), 960 * 91 / 100);
    EXPECT_EQ(*durations.rbegin(), 960 * 110 / 100);
    const int steps = doc->GetUndoHistory().GetCount();
    entry.position = 960;
    // Only a non-channel message and an empty system-exclusive one: nothing to enter.
    EXPECT_FALSE(entry.EnterChord(doc->GetSelection(), clip, Played({0xF2u, 0xF0u})));
    EXPECT_FALSE(entry.EnterChord(doc->GetSelection(), clip, {}));
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), steps);
    EXPECT_EQ(entry.position, 960);
    EXPECT_EQ(clip->GetEventCount(), 0);
}

// A chord at a time that already holds events goes in after them, its own notes in the order
// played; one undo takes the whole chord out and leaves the earlier one.
TEST_F(StepEntry, AChordGoesInAfterTheEventsAlreadyAtItsTime) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    CStream* clip = CStream::Create(NoteTrack(), 1, 0);
    ASSERT_NE(clip, nullptr);
    CStepEntry entry(1);
    entry.settings.flags = kKeyFromInput | kVelocityFromInput | kChannelFromInput | kDurationIsStep;
    entry.position = 960;
    ASSERT_TRUE(entry.EnterChord(doc->GetSelection(), clip, Played({On(62)})));
    ASSERT_TRUE(entry.EnterChord(doc->GetSelection(), clip, Played({On(67), On(60), On(64)})));
    EXPECT_EQ(entry.position, 960) << "no auto advance";
    auto keys = [&] {
        std::vector<int> out;
        for (LONG i = 0; i < clip->GetEventCount(); ++i) {
            LONGLONG at = 0;
            const CEvent* e = clip->GetEventAt(i, &at);
            EXPECT_EQ(at >> 16, 960);
            out.push_back(e ? e->GetKey() : -1);
        }
        return out;
    };
    EXPECT_EQ(keys(), (std::vector<int>{62, 67, 60, 64}));
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(keys(), (std::vector<int>{62}));
}

// Stepping back with erase on takes out what the step before holds (at the offset it was entered
// with), as one undo step; with nothing there, or erase off, no undo step is filed.
TEST_F(StepEntry, SteppingBackErasesTheStepAsOneUndoStep) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    CStream* clip = CStream::Create(NoteTrack(), 1, 0);
    ASSERT_NE(clip, nullptr);
    CStepEntry entry(1);
    entry.settings.flags = kKeyFromInput | kVelocityFromInput | kChannelFromInput | kDurationIsStep | kAutoAdvance;
    entry.settings.offset = 10;
    ASSERT_TRUE(entry.EnterChord(doc->GetSelection(), clip, Played({On(60), On(64)})));
    ASSERT_TRUE(entry.EnterChord(doc->GetSelection(), clip, Played({On(62)})));
    EXPECT_EQ(entry.position, 1920);
    const std::string entered = Save("entered.mid");
    const int steps = doc->GetUndoHistory().GetCount();
    // Erase off: the position moves, nothing goes.
    EXPECT_TRUE(entry.Back(doc->GetSelection(), clip));
    EXPECT_EQ(entry.position, 960);
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), steps);
    entry.position = 1920;
    entry.settings.flags |= kEraseOnBack;
    EXPECT_TRUE(entry.Back(doc->GetSelection(), clip));
    EXPECT_EQ(entry.position, 960);
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), steps + 1);
    EXPECT_EQ(SavedNotes("erased.mid"), (std::vector<std::string>{"10 60 960", "10 64 960", "38400 48 100"}));
    EXPECT_TRUE(entry.Back(doc->GetSelection(), clip));
    EXPECT_EQ(entry.position, 0);
    EXPECT_EQ(SavedNotes("erased2.mid"), (std::vector<std::string>{"38400 48 100"}));
    // Nothing left at the step: no undo step; less than a step from the start: no move.
    entry.position = 960;
    EXPECT_TRUE(entry.Back(doc->GetSelection(), clip));
    EXPECT_FALSE(entry.Back(doc->GetSelection(), clip));
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), steps + 2);
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(Save("restored.mid"), entered);
}

TEST(StepLength, NoteValuesDotsTupletsAndCustom) {
    struct Case {
        DWORD map;
        BOOL tuplet;
        LONG count, timeOf, custom;
        LONG ticks;
    } cases[] = {
        {kQuarter, FALSE, 3, 2, 120, 960},
        {kEighth | kDotted, FALSE, 3, 2, 120, 720},
        {kEighth, TRUE, 3, 2, 120, 320},
        {kWhole | kHalf, FALSE, 3, 2, 120, 5760},
        {kQuarter | kDoubleDotted, FALSE, 3, 2, 120, 1680},
        {kQuarter | kDotted | kDoubleDotted, FALSE, 3, 2, 120, 1440},  // the dotted bit wins
        {kSixtyFourth, FALSE, 3, 2, 120, 60},
        {kCustom | kQuarter, FALSE, 3, 2, 100, 100},
        {kCustom, TRUE, 5, 4, 100, 80},
        {kQuarter, TRUE, 1, 2, 120, 960},  // a count below 2 is taken as 2
        {kQuarter, TRUE, 32, 1, 120, 30},
    };
    for (const Case& c : cases) {
        Settings s;
        s.sizeMap = c.map;
        s.tupletOn = c.tuplet;
        s.tupletCount = c.count;
        s.tupletTimeOf = c.timeOf;
        s.customTicks = c.custom;
        EXPECT_EQ(StepTicks(s), c.ticks) << std::hex << c.map << std::dec << " " << c.count << "/" << c.timeOf;
    }
}

// The note-value buttons and the dots, with and without Ctrl.
TEST(StepLength, NoteValueButtons) {
    struct Case {
        DWORD map, bit;
        BOOL additive;
        DWORD after;
    } cases[] = {
        {kQuarter, kEighth, FALSE, kEighth},
        {kQuarter | kDotted, kEighth, FALSE, kEighth | kDotted},  // the dot stays
        {kQuarter, kEighth, TRUE, kQuarter | kEighth},
        {kQuarter | kEighth, kEighth, TRUE, kQuarter},
        {kQuarter, kQuarter, TRUE, kQuarter},  // the only value is kept
        {kQuarter, kQuarter, FALSE, kQuarter},
        {kCustom, kHalf, FALSE, kHalf},
        {kCustom, kHalf, TRUE, kHalf},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PressNoteValue(c.map, c.bit, c.additive), c.after) << std::hex << c.map << " " << c.bit << " " << c.additive;
    EXPECT_EQ(ToggleDot(kQuarter, kDotted), kQuarter | kDotted);
    EXPECT_EQ(ToggleDot(kQuarter | kDotted, kDotted), kQuarter);
    EXPECT_EQ(ToggleDot(kQuarter | kDotted, kDoubleDotted), kQuarter | kDoubleDotted);
    EXPECT_EQ(ToggleDot(kCustom, kDotted), kCustom);
}

TEST(StepPattern, PutRightAsItIsTyped) {
    struct Case {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"x.x.", u"1.3."}, {u"1 r 4", u"1...5"}, {u"...", u"...4"}, {u"", u""}, {u"1234567890ab", u"123456789012"},
        {u"R", u".2"}, {u"9", u"1"},
    };
    for (const Case& c : cases) EXPECT_EQ(NormalizePattern(c.in), CString(c.out)) << std::string(c.in, c.in + std::char_traits<char16_t>::length(c.in));
    CString longer;
    for (int i = 0; i < 512; ++i) longer += u'.';
    const CString cut = NormalizePattern(longer);
    EXPECT_EQ(cut.GetLength(), kPatternLength + 1) << "cut to 64 rests, then a step added";
    // Moving back wraps the pattern and skips its rests; at less than a step nothing moves.
    CStepEntry entry(1);
    entry.SetPattern(u"1.3.");
    EXPECT_FALSE(entry.Back());
    entry.position = 3840;
    EXPECT_TRUE(entry.Back());
    EXPECT_EQ(entry.position, 1920);
    EXPECT_EQ(entry.GetPatternPos(), 2);
    entry.SetPattern(u"...");
    entry.position = 0;
    entry.Advance();
    EXPECT_EQ(entry.position, 3 * 960);
    EXPECT_EQ(entry.GetPatternPos(), 3);
}

// What the settings store holds comes back in range: out-of-range numbers, a map that names no
// step, an all-rest pattern and one of 512 characters; saving and loading again keeps them.
TEST(StepSettings, LoadedValuesAreNormalised) {
    {
        CAppRegKey key(nullptr, TRUE);
        key.DeleteSubTree(u"StepRecord");
    }
    Settings fresh;
    {
        CAppRegKey key(u"StepRecord", FALSE);
        LoadSettings(&key, &fresh);
    }
    EXPECT_EQ(fresh.sizeMap, kQuarter);
    EXPECT_EQ(fresh.flags, 0xBFu);
    EXPECT_EQ(fresh.durationSpread, 5);
    EXPECT_TRUE(fresh.patterns.empty());
    std::u16string longest(512, u'.');
    {
        CAppRegKey key(u"StepRecord", TRUE);
        key.WriteDWord(u"StepSizeMap", kTupletOn | kDotted | 0x4000);
        key.WriteDWord(u"StepTicks", 0);
        key.WriteDWord(u"StepFlags", 0xFFFFFFFF);
        key.WriteDWord(u"TupletCount", 99);
        key.WriteDWord(u"TupletTimeOf", 0);
        key.WriteDWord(u"DurPctNote", 5000);
        key.WriteDWord(u"DurPctRand", 0xFFFFFFFF);
        key.WriteDWord(u"Pitch", 200);
        key.WriteDWord(u"Velocity", 0);
        key.WriteDWord(u"Channel", 17);
        key.WriteDWord(u"OffsetTicks", static_cast<DWORD>(-5000));
        key.WriteString(u"StepPattern1", u"....");
        key.WriteString(u"StepPattern2", longest.c_str());
        key.WriteString(u"StepPattern3", u"");
        key.WriteString(u"StepPattern4", u"x.x.");
    }
    Settings s;
    {
        CAppRegKey key(u"StepRecord", FALSE);
        LoadSettings(&key, &s);
    }
    EXPECT_TRUE(s.tupletOn);
    EXPECT_EQ(s.sizeMap, kQuarter | kDotted);
    EXPECT_EQ(s.customTicks, 1);
    EXPECT_EQ(s.tupletCount, 32);
    EXPECT_EQ(s.tupletTimeOf, 1);
    EXPECT_EQ(s.durationPercent, 1000);
    EXPECT_EQ(s.durationSpread, 0) << "a huge value read as a negative one";
    EXPECT_EQ(s.pitch, 127);
    EXPECT_EQ(s.velocity, 1);
    EXPECT_EQ(s.channel, 16);
    EXPECT_EQ(s.offset, -960);
    ASSERT_EQ(s.patterns.size(), 3u);
    EXPECT_EQ(s.patterns[0], CString(u"....5"));
    EXPECT_EQ(s.patterns[1].GetLength(), kPatternLength + 1);
    EXPECT_EQ(s.patterns[2], CString(u"1.3."));
    // Every loaded pattern moves the position: none makes the advance spin.
    for (const CString& p : s.patterns) {
        CStepEntry entry(1);
        entry.settings = s;
        entry.SetPattern(p);
        entry.Advance();
        EXPECT_GT(entry.position, 0);
    }
    {
        CAppRegKey key(u"StepRecord", TRUE);
        SaveSettings(&key, s);
    }
    Settings again;
    {
        CAppRegKey key(u"StepRecord", FALSE);
        LoadSettings(&key, &again);
    }
    EXPECT_EQ(again.sizeMap, s.sizeMap);
    EXPECT_EQ(again.tupletOn, s.tupletOn);
    EXPECT_EQ(again.flags, s.flags);
    EXPECT_EQ(again.offset, -960);
    EXPECT_EQ(again.patterns, s.patterns);
}

}  // namespace step_entry_test
