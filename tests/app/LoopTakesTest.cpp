// The takes of a three-pass loop recording over bar 1, laid out as the record settings say and
// filed as one step with them: to new tracks right after the recording track (which midicsv
// reads back per track), or to take lanes of the track, muted but for the last in replace mode,
// a new lane where the last lane's clip meets them with take overlap on. Undo gives the unedited
// save back and redo the laid-out one.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/LoopTakes.h"
#include "commands/UndoHistory.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/RecordingAction.h"
#include "commands/undo/UndoComposite.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/Seq.h"
#include "model/Strip.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "tests/app/MidiDocFixture.h"
#include "tests/support/NothrowNewFault.h"
#include "tests/support/RequireTool.h"

namespace {

// Keys, the recording track, holds one clip over bar 1; Bass follows it.
constexpr const char* kSongCsv =
    "0, 0, Header, 1, 3, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n"
    "2, 1920, Note_on_c, 0, 48, 100\n2, 2160, Note_off_c, 0, 48, 0\n2, 3840, End_track\n"
    "3, 0, Start_track\n3, 0, Title_t, \"Bass\"\n"
    "3, 0, Note_on_c, 1, 36, 100\n3, 960, Note_off_c, 1, 36, 0\n3, 960, End_track\n"
    "0, 0, End_of_file\n";

constexpr LONGLONG kBar = 3840;
constexpr DWORD kMuted = 1;

// midicsv's tracks in file order: each one's title and note-on keys.
struct CsvTrack {
    std::string title;
    std::vector<int> keys;
};

std::vector<CsvTrack> TracksOf(const std::string& csv) {
    std::vector<CsvTrack> out;
    std::istringstream lines(csv);
    std::string line;
    while (std::getline(lines, line)) {
        int track = 0, time = 0, channel = 0, key = 0, velocity = 0;
        char kind[32] = {};
        if (std::sscanf(line.c_str(), "%d, %d, %31[A-Za-z_]", &track, &time, kind) != 3 || track < 2) continue;
        if (size_t(track - 1) > out.size()) out.resize(size_t(track - 1));
        CsvTrack& t = out[size_t(track - 2)];
        const size_t quote = line.find('"');
        if (std::string(kind) == "Title_t" && quote != std::string::npos)
            t.title = line.substr(quote + 1, line.rfind('"') - quote - 1);
        if (std::sscanf(line.c_str(), "%d, %d, Note_on_c, %d, %d, %d", &track, &time, &channel, &key, &velocity) == 5 &&
            velocity > 0)
            t.keys.push_back(key);
    }
    return out;
}

class LoopTakes : public talvotest::ClipboardDocFixture {
protected:
    LoopTakes() : ClipboardDocFixture(kSongCsv) {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ClipboardDocFixture::SetUp());
        TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
        ASSERT_NO_FATAL_FAILURE(FindKeys());
    }
    void FindKeys() {
        keys = nullptr;
        CSeq* seq = doc->GetSeq();
        for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) {
            CTrack* t = nullptr;
            if (SUCCEEDED(seq->GetTrack(i, &t)) && t && std::u16string(t->GetName(TRUE)) == u"Keys") keys = t;
        }
        ASSERT_TRUE(keys);
    }
    // A take as a pass leaves it on Keys: a clip of its own over [from, from + length) holding one
    // note of the given key.
    CStream* Take(LONG pass, LONGLONG from, LONGLONG length, int key) {
        CStream* take = CStream::Create(keys, 0, CStream::kListedClip);
        if (!take) return nullptr;
        ITimeConvert* conv = take->GetAbsoluteStart().PeekConverter();
        CEvent note(EventKind::NOTE, key, 90);
        note.SetTicks(LONG(from + 100));
        note.SetDuration(240);
        if (!take->AppendEvent(note)) return nullptr;
        take->CommitEdit();
        take->SetStart(CXTime(conv, from << 16));
        take->SetLength(CXTime(conv, length << 16), 0);
        take->SetPass(pass);
        keys->SortClips();
        return take;
    }
    // Three passes over a one-bar loop (from half a bar in when `early`, the first pass then starting
    // at 0), laid out and filed as the transport files a pass.
    std::vector<CStream*> RecordThreePasses(const LoopTakeSettings& settings, bool early = false) {
        const LONGLONG loop = early ? kBar / 2 : 0;
        std::vector<CStream*> takes;
        for (LONG pass = 0; pass < 3; ++pass)
            takes.push_back(pass == 0 ? Take(0, 0, loop + kBar, 60) : Take(pass, loop, kBar, 60 + int(pass)));
        auto step = std::make_unique<CUndoComposite>(17233);
        EXPECT_TRUE(LayOutLoopTakes(doc->GetSeq(), doc.get(), settings, takes, step.get()));
        EXPECT_TRUE(step->Add(CUndoRecording::Create(doc->GetSelection(), takes)));
        EXPECT_TRUE(doc->GetUndoHistory().Add(step.get()));
        step.release();
        return takes;
    }
    // The laid-out save; undo gives the unedited one back and redo the laid-out one again.
    std::string SaveUndoRedo() {
        const std::string recorded = Save("recorded.mid");
        EXPECT_TRUE(doc->GetUndoHistory().Undo());
        EXPECT_EQ(Save("undone.mid"), original);
        EXPECT_TRUE(doc->GetUndoHistory().Redo());
        EXPECT_EQ(Save("redone.mid"), recorded);
        return talvotest::ToolOutput("midicsv '" + dir.file("redone.mid") + "'");
    }
    static std::u16string Name(CStream* s) { return s->GetName() ? std::u16string(s->GetName()) : std::u16string(); }

    CTrack* keys = nullptr;
};

TEST_F(LoopTakes, PassesAfterTheFirstGoToNewTracksRightAfterTheRecordingTrack) {
    keys->SetRecordArm(TRUE);
    LoopTakeSettings settings;
    settings.toTracks = TRUE;
    const std::vector<CStream*> takes = RecordThreePasses(settings);
    const std::vector<CsvTrack> tracks = TracksOf(SaveUndoRedo());
    ASSERT_EQ(tracks.size(), 4u);
    const std::vector<std::pair<std::string, std::vector<int>>> expected = {
        {"Keys", {60, 48}}, {"Keys", {61}}, {"Keys", {62}}, {"Bass", {36}}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(tracks[i].title, expected[i].first) << i;
        std::vector<int> keysHeard = tracks[i].keys;
        EXPECT_EQ(keysHeard, expected[i].second) << i;
    }
    // The takes were found again by redo on the same tracks; the copies do not record.
    for (size_t i = 0; i < takes.size(); ++i) {
        ASSERT_TRUE(takes[i]->GetTrack()) << i;
        EXPECT_EQ(doc->GetSeq()->TrackIdToIndex(takes[i]->GetTrack()->GetId()),
                  doc->GetSeq()->TrackIdToIndex(keys->GetId()) + LONG(i))
            << i;
        EXPECT_EQ(Name(takes[i]), u"Take " + std::u16string(1, char16_t(u'1' + i))) << i;
        if (i > 0) {
            EXPECT_FALSE(takes[i]->GetTrack()->GetStrip().GetRecordArm()) << i;
        }
    }
    EXPECT_EQ(keys->GetLayerCount(), 1);
}

struct LaneCase {
    const char* name;
    BOOL replace, overlap;
    bool early;               // the first pass starts half a bar before the loop
    LONG lanes;               // the track's lanes after
    std::vector<LONG> lane;   // each pass's lane
    std::vector<bool> muted;  // each pass's mute
};

TEST_F(LoopTakes, PassesInOneTrackGoToTakeLanesAsTheSettingsSay) {
    const std::vector<LaneCase> cases = {
        {"adding", FALSE, FALSE, false, 3, {0, 1, 2}, {false, false, false}},
        {"replacing", TRUE, FALSE, false, 3, {0, 1, 2}, {true, true, false}},
        // The song's own clip on lane 0 spans the loop: the takes start a lane below it.
        {"overlapping", TRUE, TRUE, false, 4, {1, 2, 3}, {true, true, false}},
        // Only the part after the loop start goes quiet: the first take is cut there instead.
        {"from before the loop", TRUE, FALSE, true, 3, {0, 1, 2}, {false, true, false}},
    };
    for (const LaneCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Open());
        ASSERT_NO_FATAL_FAILURE(FindKeys());
        LoopTakeSettings settings;
        settings.replace = c.replace;
        settings.overlap = c.overlap;
        settings.loopStart = c.early ? (kBar / 2) << 16 : 0;
        const std::vector<CStream*> takes = RecordThreePasses(settings, c.early);
        const std::vector<CsvTrack> tracks = TracksOf(SaveUndoRedo());
        ASSERT_EQ(tracks.size(), 2u) << "no new track";
        EXPECT_EQ(keys->GetLayerCount(), c.lanes);
        for (size_t i = 0; i < takes.size(); ++i) {
            ASSERT_EQ(takes[i]->GetTrack(), keys) << i;
            EXPECT_EQ(takes[i]->GetOrdinal(), c.lane[i]) << i;
            EXPECT_EQ(takes[i]->TestClipFlags(kMuted) ? true : false, c.muted[i]) << i;
            EXPECT_EQ(Name(takes[i]), u"Take " + std::u16string(1, char16_t(u'1' + i))) << i;
        }
        if (c.early) {
            EXPECT_EQ(takes[0]->GetAbsEnd().GetFixedTicks() >> 16, kBar / 2) << "cut at the loop start";
        }
        // Undone, the track has its one lane again.
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        EXPECT_EQ(keys->GetLayerCount(), 1);
    }
}

// Short of memory at each allocation in turn: a layout that fails leaves, once its steps are
// taken back, every take where it was recorded on the one lane of Keys and no new track; one that
// goes through is filed with its takes, and undone gives the song back.
TEST_F(LoopTakes, ALayoutShortOfMemoryIsTakenBackWhole) {
    for (BOOL toTracks : {TRUE, FALSE}) {
        SCOPED_TRACE(toTracks ? "to new tracks" : "to take lanes");
        LoopTakeSettings settings;
        settings.toTracks = toTracks;
        settings.replace = TRUE;
        int failures = 0;
        for (int allowed = 0; allowed < 2000; allowed = allowed < 16 ? allowed + 1 : allowed * 3 / 2) {
            std::vector<CStream*> takes;
            for (LONG pass = 0; pass < 3; ++pass) takes.push_back(Take(pass, 0, kBar, 60 + int(pass)));
            auto step = std::make_unique<CUndoComposite>(17233);
            talvotest::FailOneNewAfter(allowed);
            BOOL laidOut = FALSE;
            try {
                laidOut = LayOutLoopTakes(doc->GetSeq(), doc.get(), settings, takes, step.get());
            } catch (...) {
                talvotest::ClearNothrowNewFault();
                FAIL() << "a shortage got out " << allowed;
            }
            talvotest::ClearNothrowNewFault();
            if (!laidOut) {
                ++failures;
                step->Revert();
                step = std::make_unique<CUndoComposite>(17233);
                EXPECT_EQ(doc->GetSeq()->GetTrackCount(FALSE), 2) << allowed;
                EXPECT_EQ(keys->GetLayerCount(), 1) << allowed;
                for (CStream* take : takes) {
                    EXPECT_EQ(take->GetTrack(), keys) << allowed;
                    EXPECT_EQ(take->GetOrdinal(), 0) << allowed;
                    EXPECT_FALSE(take->TestClipFlags(kMuted)) << allowed;
                }
            }
            ASSERT_TRUE(step->Add(CUndoRecording::Create(doc->GetSelection(), takes))) << allowed;
            ASSERT_TRUE(doc->GetUndoHistory().Add(step.get())) << allowed;
            step.release();
            ASSERT_TRUE(doc->GetUndoHistory().Undo()) << allowed;
            EXPECT_EQ(Save("after.mid"), original) << allowed;
        }
        EXPECT_GT(failures, 0) << "no shortage met";
    }
}

TEST_F(LoopTakes, OnePassIsLeftAsRecorded) {
    CStream* take = Take(0, 0, kBar, 60);
    ASSERT_TRUE(take);
    for (BOOL toTracks : {FALSE, TRUE}) {
        LoopTakeSettings settings;
        settings.toTracks = toTracks;
        settings.replace = TRUE;
        CUndoComposite step(17233);
        EXPECT_TRUE(LayOutLoopTakes(doc->GetSeq(), doc.get(), settings, {take}, &step));
        EXPECT_TRUE(step.IsEmpty());
        EXPECT_EQ(take->GetTrack(), keys);
        EXPECT_EQ(keys->GetLayerCount(), 1);
        EXPECT_FALSE(take->TestClipFlags(kMuted));
        EXPECT_EQ(Name(take), u"");
    }
}

}  // namespace
