// The wipe of a replace-mode pass on a project opened from a MIDI file: what starts inside a range
// leaves the clips of the tracks the range applies to, checked through the save with midicsv; the
// pass's own clips and other tracks keep everything; undo gives the save before byte for byte.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/documents/FenwirthDoc.h"
#include "commands/DuperSwapper.h"
#include "commands/UndoHistory.h"
#include "commands/undo/WipeAction.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "tests/app/MidiDocFixture.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"

namespace {

// Two note tracks; Keys has notes at 0, 480, 960 and 1440, Bass one at 0.
constexpr const char* kWipeSongCsv =
    "0, 0, Header, 1, 3, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 3840, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n"
    "2, 0, Note_on_c, 0, 60, 100\n2, 240, Note_off_c, 0, 60, 0\n"
    "2, 480, Note_on_c, 0, 62, 100\n2, 720, Note_off_c, 0, 62, 0\n"
    "2, 960, Note_on_c, 0, 64, 100\n2, 1200, Note_off_c, 0, 64, 0\n"
    "2, 1440, Note_on_c, 0, 65, 100\n2, 1680, Note_off_c, 0, 65, 0\n2, 3840, End_track\n"
    "3, 0, Start_track\n3, 0, Title_t, \"Bass\"\n"
    "3, 0, Note_on_c, 1, 36, 100\n3, 960, Note_off_c, 1, 36, 0\n3, 3840, End_track\n"
    "0, 0, End_of_file\n";

constexpr LONGLONG WipeFixed(LONGLONG ticks) { return ticks << 16; }

class RecordWipe : public talvotest::ClipboardDocFixture {
protected:
    RecordWipe() : ClipboardDocFixture(kWipeSongCsv) {}
    CTrack* Track(const char* name) {
        CSeq* seq = doc->GetSeq();
        for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) {
            CTrack* t = nullptr;
            if (SUCCEEDED(seq->GetTrack(i, &t)) && t && t->GetName() == CString(name)) return t;
        }
        return nullptr;
    }
    // "tick key" of every note-on in the last save, in file order of the track titled name.
    std::vector<std::string> Notes(const std::string& name) {
        return talvotest::ToolLines("midicsv '" + last +
                                    "' | awk -F', *' '$3==\"Title_t\" {t=$4} $3==\"Note_on_c\" && $6>0 && t==\"\\\"" +
                                    name + "\\\"\" {print $2, $5}'");
    }
};

// Ranges on Keys alone, as a pass with no armed track leaves them.
TEST_F(RecordWipe, EventsStartingInsideARangeLeaveTheTrackAndUndoBringsThemBack) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    const std::vector<std::string> all = {"0 60", "480 62", "960 64", "1440 65"};
    struct Case {
        const char* name;
        std::vector<std::pair<LONGLONG, LONGLONG>> ranges;  // ticks
        bool wipes;
        std::vector<std::string> left;
    } cases[] = {
        {"after the last event", {{2000, 3000}}, false, all},
        {"between two events", {{500, 900}}, false, all},
        {"the beginning", {{0, 500}}, true, {"960 64", "1440 65"}},
        {"the end, open", {{900, 0x7FFFFFFF}}, true, {"0 60", "480 62"}},
        {"inside", {{400, 1000}}, true, {"0 60", "1440 65"}},
        {"end is not wiped", {{480, 960}}, true, {"0 60", "960 64", "1440 65"}},
        {"a note sounding into the range stays", {{100, 500}}, true, {"0 60", "960 64", "1440 65"}},
        {"two ranges", {{0, 1}, {1440, 1441}}, true, {"480 62", "960 64"}},
        {"the whole clip", {{0, 3840}}, true, {}},
        {"whole, then more ranges", {{0, 3840}, {0, 100}}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Open());
        CTrack* keys = Track("Keys");
        ASSERT_TRUE(keys);
        std::vector<CWipeRecRange> ranges;
        for (auto [from, thru] : c.ranges)
            ranges.push_back({keys->GetId(), WipeFixed(from), thru == 0x7FFFFFFF ? CWipeRecRange::kOpenEnd : WipeFixed(thru)});
        BOOL failed = TRUE;
        std::unique_ptr<CUndoWipe> wipe = CUndoWipe::Create(doc->GetSelection(), ranges, {}, nullptr, &failed);
        EXPECT_FALSE(failed);
        ASSERT_EQ(wipe != nullptr, c.wipes);
        Save("wiped.mid");
        EXPECT_EQ(Notes("Keys"), c.left);
        EXPECT_EQ(Notes("Bass"), std::vector<std::string>{"0 36"});
        if (c.left.empty()) {
            EXPECT_EQ(keys->GetClipCount(), 0);
        }
        if (!wipe) {
            EXPECT_EQ(talvotest::FileBytes(last), original);
            continue;
        }
        const std::string wiped = talvotest::FileBytes(last);
        ASSERT_TRUE(wipe->Undo());
        EXPECT_EQ(Save("undone.mid"), original);
        EXPECT_FALSE(wipe->Undo());
        ASSERT_TRUE(wipe->Redo());
        EXPECT_EQ(Save("redone.mid"), wiped);
        EXPECT_FALSE(wipe->Redo());
    }
}

// Which clips a range reaches: the pass's own clip is spared; with armed tracks the ranges go to
// the recording tracks whatever id they carry; with none armed only to the range's own track.
TEST_F(RecordWipe, TheRangesReachOnlyTheTracksThatRecordAndNeverThePassItself) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    struct Case {
        const char* name;
        bool keysRange;  // the range names Keys, else Bass
        bool spareKeys;  // the Keys clip is this pass's
        std::vector<const char*> recording;  // null list entry "none": no track armed
        bool noneArmed;
        std::vector<std::string> keys, bass;
    } cases[] = {
        {"none armed, Bass named", false, false, {}, true, {"0 60", "480 62", "960 64", "1440 65"}, {}},
        {"none armed, the pass spared", true, true, {}, true, {"0 60", "480 62", "960 64", "1440 65"}, {"0 36"}},
        {"Keys records, Bass named", false, false, {"Keys"}, false, {"960 64", "1440 65"}, {"0 36"}},
        {"both record", true, false, {"Keys", "Bass"}, false, {"960 64", "1440 65"}, {}},
        {"armed, nothing records", true, false, {}, false, {"0 60", "480 62", "960 64", "1440 65"}, {"0 36"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Open());
        CTrack* keys = Track("Keys");
        CTrack* bass = Track("Bass");
        ASSERT_TRUE(keys && bass);
        std::set<CStream*> recorded;
        if (c.spareKeys) recorded.insert(keys->GetClipAt(0));
        std::vector<LONG> recording;
        for (const char* name : c.recording) recording.push_back(Track(name)->GetId());
        const std::vector<CWipeRecRange> ranges = {{(c.keysRange ? keys : bass)->GetId(), WipeFixed(0), WipeFixed(500)}};
        BOOL failed = TRUE;
        std::unique_ptr<CUndoWipe> wipe =
            CUndoWipe::Create(doc->GetSelection(), ranges, recorded, c.noneArmed ? nullptr : &recording, &failed);
        EXPECT_FALSE(failed);
        Save("wiped.mid");
        EXPECT_EQ(Notes("Keys"), c.keys);
        EXPECT_EQ(Notes("Bass"), c.bass);
        if (wipe) {
            ASSERT_TRUE(wipe->Undo());
            EXPECT_EQ(Save("undone.mid"), original);
        } else {
            EXPECT_EQ(talvotest::FileBytes(last), original);
        }
    }
}

}  // namespace

namespace {

// One track: notes at 0 (held to 900), 480 and 960, controllers at 240, 600 and 1200.
constexpr const char* kPunchSongCsv =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 3840, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n"
    "2, 0, Note_on_c, 0, 60, 100\n2, 240, Control_c, 0, 7, 90\n"
    "2, 480, Note_on_c, 0, 62, 100\n2, 600, Control_c, 0, 10, 30\n2, 720, Note_off_c, 0, 62, 0\n"
    "2, 900, Note_off_c, 0, 60, 0\n2, 960, Note_on_c, 0, 64, 100\n2, 1200, Control_c, 0, 64, 127\n"
    "2, 1440, Note_off_c, 0, 64, 0\n2, 3840, End_track\n"
    "0, 0, End_of_file\n";

class PunchWipe : public talvotest::ClipboardDocFixture {
protected:
    PunchWipe() : ClipboardDocFixture(kPunchSongCsv) {}
    // "tick kind number" of every note-on and controller in the last save, in file order.
    std::vector<std::string> Events() {
        return talvotest::ToolLines("midicsv '" + last +
                                    "' | awk -F', *' '$3==\"Note_on_c\" && $6>0 {print $2, \"note\", $5} "
                                    "$3==\"Control_c\" {print $2, \"cc\", $5}'");
    }
};

// A punch range [From, Thru) wiped from the clip's events: what starts inside goes, a note that
// starts before and sounds into the range stays, controllers are events like any other; the
// result tells whether the stream changed or emptied. Swapped in, undone, redone: the saves.
TEST_F(PunchWipe, ARangeWipesTheEventsThatStartInsideIt) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    const std::vector<std::string> all = {"0 note 60",  "240 cc 7",   "480 note 62",
                                          "600 cc 10", "960 note 64", "1200 cc 64"};
    struct Case {
        const char* name;
        LONGLONG from, thru;  // ticks
        LONG result;
        std::vector<std::string> left;
    } cases[] = {
        {"before the clip's events", 0, 0, kWipeUnchanged, all},
        {"after them", 1300, 3000, kWipeUnchanged, all},
        {"across the start", 0, 300, kWipeChanged, {"480 note 62", "600 cc 10", "960 note 64", "1200 cc 64"}},
        {"inside, a held note across its start", 300, 700, kWipeChanged, {"0 note 60", "240 cc 7", "960 note 64", "1200 cc 64"}},
        {"a controller alone", 600, 601, kWipeChanged, {"0 note 60", "240 cc 7", "480 note 62", "960 note 64", "1200 cc 64"}},
        {"across the end", 1000, 5000, kWipeChanged, {"0 note 60", "240 cc 7", "480 note 62", "600 cc 10", "960 note 64"}},
        {"the end bound is kept", 240, 960, kWipeChanged, {"0 note 60", "960 note 64", "1200 cc 64"}},
        {"between two events", 241, 480, kWipeUnchanged, all},
        {"everything", 0, 3840, kWipeEmptied, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Open());
        CSeq* seq = doc->GetSeq();
        CTrack* keys = nullptr;
        for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) {
            CTrack* t = nullptr;
            if (SUCCEEDED(seq->GetTrack(i, &t)) && t && t->GetName() == CString("Keys")) keys = t;
        }
        ASSERT_TRUE(keys && keys->GetClipCount() == 1);
        CDuperSwapper* record = CDuperSwapper::Create(seq, doc->GetSelection(), doc->GetSelection()->GetDocument());
        ASSERT_TRUE(record);
        CStream* duplicate = nullptr;
        ASSERT_TRUE(record->AddStream(keys->GetClipAt(0), &duplicate));
        ASSERT_TRUE(duplicate);
        EXPECT_EQ(WipeStreamRange(record, duplicate, WipeFixed(c.from), WipeFixed(c.thru)), c.result);
        ASSERT_TRUE(record->Swap(FALSE, TRUE, TRUE));
        Save("wiped.mid");
        EXPECT_EQ(Events(), c.left);
        if (c.result == kWipeUnchanged) {
            EXPECT_EQ(talvotest::FileBytes(last), original);
        }
        const std::string wiped = talvotest::FileBytes(last);
        ASSERT_TRUE(record->Swap(FALSE, TRUE, TRUE));
        EXPECT_EQ(Save("undone.mid"), original);
        ASSERT_TRUE(record->Swap(FALSE, TRUE, TRUE));
        EXPECT_EQ(Save("redone.mid"), wiped);
        CDuperSwapper::Release(record);
    }
}

}  // namespace
