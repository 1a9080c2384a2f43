// Insert Series of Controllers and Fit Improvisation on a project opened from a MIDI file, checked
// through the saved file with midicsv: the controllers and tempos written, what was replaced, and
// undo and redo giving the saves byte for byte; refusals leave the project and the history alone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

#include "commands/DuperSwapper.h"
#include "commands/StreamEditHold.h"
#include "commands/midi/FitImprovisation.h"
#include "commands/midi/InsertControllers.h"
#include "commands/midi/MidiEventCommands.h"
#include "model/Event.h"
#include "model/MarkerMap.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/engine/TopologyManager.h"
#include "tests/support/MessageBoxScript.h"
#include "tests/app/MidiDocFixture.h"
#include "tests/support/ProjectClips.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"

namespace {

// Track 2: notes, a volume controller inside the range and one after it, a pan controller inside;
// track 3: the taps of a performance, 480 ticks apart at 120 beats per minute; track 4: a melody.
constexpr const char* kSongCsv =
    "0, 0, Header, 1, 4, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Time_signature, 4, 2, 24, 8\n"
    "1, 0, Tempo, 500000\n"
    "1, 3840, End_track\n"
    "2, 0, Start_track\n"
    "2, 0, Note_on_c, 0, 60, 100\n"
    "2, 480, Control_c, 0, 7, 50\n"
    "2, 480, Control_c, 0, 10, 64\n"
    "2, 900, Note_off_c, 0, 60, 0\n"
    "2, 2000, Control_c, 0, 7, 90\n"
    "2, 3840, End_track\n"
    "3, 0, Start_track\n"
    "3, 0, Note_on_c, 9, 37, 100\n"
    "3, 10, Note_off_c, 9, 37, 0\n"
    "3, 480, Note_on_c, 9, 37, 100\n"
    "3, 490, Note_off_c, 9, 37, 0\n"
    "3, 960, Note_on_c, 9, 37, 100\n"
    "3, 970, Note_off_c, 9, 37, 0\n"
    "3, 1440, Note_on_c, 9, 37, 100\n"
    "3, 1450, Note_off_c, 9, 37, 0\n"
    "3, 1920, Note_on_c, 9, 37, 100\n"
    "3, 1930, Note_off_c, 9, 37, 0\n"
    "3, 3840, End_track\n"
    "4, 0, Start_track\n"
    "4, 240, Note_on_c, 1, 64, 100\n"
    "4, 340, Note_off_c, 1, 64, 0\n"
    "4, 720, Note_on_c, 1, 67, 100\n"
    "4, 820, Note_off_c, 1, 67, 0\n"
    "4, 1680, Note_on_c, 1, 72, 100\n"
    "4, 1800, Note_off_c, 1, 72, 0\n"
    "4, 3840, End_track\n"
    "0, 0, End_of_file\n";

using talvotest::HaveMidicsv;

struct Row {
    long track, time;
    std::string kind;
    long a, b, c;
    bool operator==(const Row& o) const {
        return track == o.track && time == o.time && kind == o.kind && a == o.a && b == o.b && c == o.c;
    }
};

// The rows of one kind, in file order (a, b, c: the numbers after the kind).
std::vector<Row> Rows(const std::string& path, const std::string& kind) {
    std::vector<Row> rows;
    for (const std::string& line : talvotest::ToolLines("midicsv '" + path + "'")) {
        Row r{0, 0, "", 0, 0, 0};
        char k[32] = {};
        const int n = std::sscanf(line.c_str(), "%ld, %ld, %31[^,], %ld, %ld, %ld", &r.track, &r.time, k, &r.a, &r.b, &r.c);
        r.kind = k;
        if (n >= 3 && r.kind == kind) rows.push_back(r);
    }
    return rows;
}

class TrackEditCommands : public talvotest::MidiDocFixture {
protected:
    TrackEditCommands() : MidiDocFixture(kSongCsv) {}
    // The track whose first clip's first event has this key (-1: the track without clips).
    CTrack* TrackWithKey(int key) {
        CSeq* seq = doc->GetSeq();
        for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) {
            CTrack* t = nullptr;
            if (FAILED(seq->GetTrack(i, &t)) || !t) continue;
            if (key < 0 && t->GetClipCount() == 0) return t;
            if (key >= 0 && t->GetClipCount() > 0 && t->GetClipAt(0)->GetEventCount() > 0 &&
                t->GetClipAt(0)->GetEventAt(0)->GetKey() == key)
                return t;
        }
        return nullptr;
    }
};

TEST_F(TrackEditCommands, AVolumeRampReplacesTheVolumeInItsRangeAndUndoesByteForByte) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    Open();
    CTrack* notes = TrackWithKey(60);
    ASSERT_NE(notes, nullptr);
    ASSERT_TRUE(doc->GetSelection()->SelectTrack(notes->GetId(), TRUE));
    InsertControllersOptions o;
    o.from = 0;
    o.thru = 960;
    o.number = 7;
    o.channel = 1;
    o.begin = 0;
    o.end = 127;
    auto* command = new CCmdInsertControllers(o);
    RunUndoRedo(command, "ramp");
    EXPECT_EQ(doc->GetUndoHistory().GetAt(0)->GetName(), CString(u"Insert Series of Controllers"));
    std::vector<Row> volume, pan;
    for (const Row& r : Rows(last, "Control_c")) (r.b == 7 ? volume : pan).push_back(r);
    // 128 values at i * 960 / 127; the old 50 at 480 is gone, the 90 after the range stays.
    ASSERT_EQ(volume.size(), 129u);
    for (long i = 0; i < 128; ++i) {
        EXPECT_EQ(volume[static_cast<size_t>(i)].time, i * 960 / 127) << i;
        EXPECT_EQ(volume[static_cast<size_t>(i)].c, i) << i;
        EXPECT_EQ(volume[static_cast<size_t>(i)].a, 0) << i;
    }
    EXPECT_EQ(volume.back().time, 2000);
    EXPECT_EQ(volume.back().c, 90);
    ASSERT_EQ(pan.size(), 1u);
    EXPECT_EQ(pan[0].time, 480);
}

TEST_F(TrackEditCommands, AWheelRampOnAnotherChannelAndTheCurrentTrackWithoutASelection) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    Open();
    CTrack* melody = TrackWithKey(64);
    ASSERT_NE(melody, nullptr);
    InsertControllersOptions o;
    o.type = InsertControllersOptions::kWheel;
    o.from = 0;
    o.thru = 960;
    o.channel = 2;
    o.begin = -8192;
    o.end = 8191;
    // Nothing selected: the ramp goes to the current track.
    auto* command = new CCmdInsertControllers(o);
    command->SetCurrentTrack(melody->GetId());
    RunUndoRedo(command, "wheel");
    const std::vector<Row> wheel = Rows(last, "Pitch_bend_c");
    ASSERT_FALSE(wheel.empty());
    EXPECT_EQ(wheel.front().time, 0);
    EXPECT_EQ(wheel.front().a, 1);  // channel 2
    EXPECT_EQ(wheel.front().b, 0);
    EXPECT_EQ(wheel.back().time, 960);
    EXPECT_EQ(wheel.back().b, 16383);
    // One value a tick (the first of each), so 961 of them.
    EXPECT_EQ(wheel.size(), 961u);
    for (const Row& r : wheel) EXPECT_EQ(r.track, wheel.front().track);

    // No track at all to write to: refused with its message, nothing filed.
    MessageBoxClearLog();
    auto* nowhere = new CCmdInsertControllers(o);
    nowhere->SetCurrentTrack(-5);
    EXPECT_FALSE(doc->RunCommand(nowhere));
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), 1);
    ASSERT_EQ(MessageBoxLog().size(), 1u);
}

TEST_F(TrackEditCommands, FitImprovisationMakesEachTapABeatAndMovesTheOtherClips) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    Open();
    CTrack* taps = TrackWithKey(37);
    ASSERT_NE(taps, nullptr);
    ASSERT_TRUE(doc->GetSelection()->SelectStream(taps->GetClipAt(0)));
    RunUndoRedo(new CCmdFitImprovisation, "fitted");
    EXPECT_EQ(doc->GetUndoHistory().GetAt(0)->GetName(), CString(u"Fit Improvisation"));
    // 480 ticks a beat at 120.00: 240.00 from the start, 250,000 microseconds a quarter.
    const std::vector<Row> tempos = Rows(last, "Tempo");
    ASSERT_EQ(tempos.size(), 1u);
    EXPECT_EQ(tempos[0].time, 0);
    EXPECT_EQ(tempos[0].a, 250000);
    // The melody: each time and duration doubled within its interval; the taps stay.
    // (The file ends notes with a Note_on of velocity 0.)
    std::vector<long> on, off, tapTimes, first;
    for (const Row& r : Rows(last, "Note_on_c")) {
        if (r.b == 37 && r.c > 0) tapTimes.push_back(r.time);
        if (r.b == 60) first.push_back(r.time);
        if (r.b == 64 || r.b == 67 || r.b == 72) (r.c > 0 ? on : off).push_back(r.time);
    }
    EXPECT_EQ(on, (std::vector<long>{480, 1440, 3360}));
    EXPECT_EQ(off, (std::vector<long>{680, 1640, 3600}));
    EXPECT_EQ(tapTimes, (std::vector<long>{0, 480, 960, 1440, 1920}));
    // A note on the first tap stays there, twice as long.
    EXPECT_EQ(first, (std::vector<long>{0, 1800}));
    // The volume controller after the last tap moves with the last interval's tempo.
    long volumeAfter = -1;
    for (const Row& r : Rows(last, "Control_c"))
        if (r.b == 7 && r.c == 90) volumeAfter = r.time;
    EXPECT_EQ(volumeAfter, 3840 + (2000 - 1920) * 2);
}

TEST_F(TrackEditCommands, FitImprovisationRefusesATempoOutOfRangeAndNeedsAReference) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    Open();
    // No clip selected: no reference, nothing done.
    EXPECT_FALSE(doc->RunCommand(new CCmdFitImprovisation));
    // Taps 1 tick apart would need 11,520.00 beats per minute.
    CTrack* taps = TrackWithKey(37);
    ASSERT_NE(taps, nullptr);
    CStream* clip = taps->GetClipAt(0);
    CEvent ev;
    clip->GetAbsoluteEvent(&ev, 2);
    ev.SetTicks(1);
    ASSERT_TRUE(clip->ReplaceEventAt(2, &ev));
    clip->CommitEdit();
    const std::string before = Save("before.mid");
    ASSERT_TRUE(doc->GetSelection()->SelectStream(clip));
    MessageBoxClearLog();
    EXPECT_FALSE(doc->RunCommand(new CCmdFitImprovisation));
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
    EXPECT_EQ(Save("refused.mid"), before);
    const std::vector<MessageBoxRecord> boxes = MessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(u"1000.00"), std::u16string::npos);
}

// The first event's time of a clip, its start when it has none; holds on its segment links nest.
TEST_F(TrackEditCommands, TheFirstEventTimeOfAClipIsItsFirstEventsOrItsStart) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    Open();
    CTrack* melody = TrackWithKey(64);
    ASSERT_NE(melody, nullptr);
    EXPECT_EQ(GetFirstEventTime(melody->GetClipAt(0)).GetFixedTicks(), 240LL << 16);
    CStream* empty = CStream::Create(melody, 1, 0);
    ASSERT_NE(empty, nullptr);
    CXTime start;
    start.FromTicks(1920);
    ASSERT_EQ(empty->SetStart(start), S_OK);
    EXPECT_EQ(GetFirstEventTime(empty).GetFixedTicks(), empty->GetStart().GetFixedTicks());
    {
        CStreamEditHold outer(empty);
        CStreamEditHold inner(empty);
        CStreamEditHold none(nullptr);
    }
    ASSERT_TRUE(melody->RemoveClip(empty));
    CStream::Destroy(empty);
}

// A command that takes a track out of the project, or adds a new one with one clip at a position.
class CMoveTrack final : public CFenwCommand {
public:
    CMoveTrack(LONG removeId, LONG addAt) : m_remove(removeId), m_at(addAt) {}
    UINT GetCommandId() override { return kCmdInsertControllers; }
    BOOL HasCustomSnapshot() override { return TRUE; }
    LONG newId = -1;

protected:
    BOOL Prepare(CTrkEvtSelection*, CDuperSwapper* record) override {
        if (m_remove >= 0) {
            CTrack* copy = nullptr;
            return record->AddTrack(m_remove, &copy) && record->RemoveTrack(copy);
        }
        ITopologyManager* topology = record->GetProject()->GetTopologyManager();
        if (!topology || FAILED(topology->AllocateTrackId(&newId, TRUE))) return FALSE;
        CTrack* track = CTrack::Create(record->GetScratchProject(), newId, 0, 0);
        CStream* clip = track ? CStream::Create(track, 1, 0) : nullptr;
        if (!clip) return FALSE;
        CEvent note(EventKind::NOTE, 50, 90);
        note.SetTicks(0);
        note.SetDuration(480);
        return clip->PlaceEvent(0, &note) && record->AddNewTrack(track, m_at);
    }
    BOOL Execute(CTrkEvtSelection*) override { return TRUE; }

private:
    LONG m_remove, m_at;
};

// A track an edit adds comes in at its place and goes again with undo; one an edit takes out
// comes back at its old place; a swap whose track id is taken in the other project fails, moves
// nothing and leaves the history where it was.
TEST_F(TrackEditCommands, TracksAnEditAddsOrTakesOutMoveInAndOutAtTheirPlaces) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    Open();
    CSeq* seq = doc->GetSeq();
    const LONG tracks = seq->GetTrackCount(FALSE);
    auto* add = new CMoveTrack(-1, 0);
    RunUndoRedo(add, "added");
    ASSERT_EQ(seq->GetTrackCount(FALSE), tracks + 1);
    EXPECT_EQ(seq->TrackIndexToId(0), add->newId);
    long notes50 = 0;
    for (const Row& r : Rows(last, "Note_on_c")) notes50 += r.b == 50 && r.c > 0;
    EXPECT_EQ(notes50, 1);

    // Undone, then a track of the same id appears: the redo cannot bring its track in.
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    ASSERT_NE(CTrack::Create(seq, add->newId, 0, 0), nullptr);
    EXPECT_FALSE(doc->GetUndoHistory().Redo());
    EXPECT_EQ(doc->GetUndoHistory().GetCursor(), 0);
    EXPECT_EQ(seq->GetTrackCount(FALSE), tracks + 1);
    CTrack* squatter = nullptr;
    ASSERT_TRUE(SUCCEEDED(seq->GetTrackById(add->newId, &squatter)));
    CTrack::Detach(squatter);
    doc->GetUndoHistory().Clear();

    // The melody's track out, and back at its place.
    CTrack* melody = TrackWithKey(64);
    ASSERT_NE(melody, nullptr);
    const LONG id = melody->GetId(), index = seq->TrackIdToIndex(id);
    RunUndoRedo(new CMoveTrack(id, -1), "removed");
    EXPECT_FALSE(seq->HasTrackId(id));
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(seq->TrackIdToIndex(id), index);
}

// A command over two clips whose duplicate of one track was frozen by the edit.
class CFreezeOne final : public CFenwCommand {
public:
    CFreezeOne(CStream* frozen, CStream* other) : m_frozen(frozen), m_other(other) {}
    UINT GetCommandId() override { return kCmdInsertControllers; }
    BOOL HasCustomSnapshot() override { return TRUE; }

protected:
    BOOL Prepare(CTrkEvtSelection*, CDuperSwapper* record) override {
        CStream* a = nullptr;
        CStream* b = nullptr;
        if (!record->AddStream(m_frozen, &a) || !record->AddStream(m_other, &b)) return FALSE;
        return SUCCEEDED(a->GetTrack()->GetStrip().SetFreezeMode(2));
    }
    BOOL Execute(CTrkEvtSelection*) override { return TRUE; }

private:
    CStream* m_frozen;
    CStream* m_other;
};

// The hidden-by-freeze flag of a clip turns over only when its own track's freeze changes, not
// with another track's; undo turns it back.
TEST_F(TrackEditCommands, AFreezeHidesOnlyTheClipsOfItsOwnTrack) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    Open();
    CTrack* taps = TrackWithKey(37);
    CTrack* melody = TrackWithKey(64);
    ASSERT_TRUE(taps && melody);
    ASSERT_TRUE(doc->GetSeq()->IsReady());
    ASSERT_EQ(taps->GetStrip().SetFreezeMode(1), S_OK);
    CStream* frozen = taps->GetClipAt(0);
    CStream* other = melody->GetClipAt(0);
    ASSERT_TRUE(doc->RunCommand(new CFreezeOne(frozen, other)));
    EXPECT_EQ(taps->GetStrip().GetFreezeMode(), 2);
    EXPECT_TRUE(frozen->TestClipFlags(0x4));
    EXPECT_FALSE(other->TestClipFlags(0x4));
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(taps->GetStrip().GetFreezeMode(), 1);
    EXPECT_FALSE(frozen->TestClipFlags(0x4));
    EXPECT_FALSE(other->TestClipFlags(0x4));
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    EXPECT_TRUE(frozen->TestClipFlags(0x4));
    EXPECT_FALSE(other->TestClipFlags(0x4));
}

// A command that adds a marker to the undo record's copy of the markers.
class CAddMarker final : public CFenwCommand {
public:
    UINT GetCommandId() override { return kCmdInsertControllers; }
    BOOL HasCustomSnapshot() override { return TRUE; }

protected:
    BOOL Prepare(CTrkEvtSelection*, CDuperSwapper* record) override {
        if (!record->AddMarkers()) return FALSE;
        CMarkerMap* markers = record->GetScratchProject()->GetMarkerMap();
        MarkerEntry entry;
        InitMarkerEntry(&entry);
        entry.name = u"Bridge";
        markers->SetMarkerTime(&entry, 960LL << 16);
        return markers->InsertMarker(entry);
    }
    BOOL Execute(CTrkEvtSelection*) override { return TRUE; }
};

// Markers an edit changes in the record's copy come in with the swap and go again with undo.
TEST_F(TrackEditCommands, MarkersAnEditAddsComeAndGoWithTheSwaps) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    Open();
    CMarkerMap* markers = doc->GetSeq()->GetMarkerMap();
    ASSERT_EQ(markers->GetCount(), 0);
    RunUndoRedo(new CAddMarker, "marker");
    ASSERT_EQ(markers->GetCount(), 1);
    EXPECT_EQ(markers->GetMarkerTicks(markers->GetMarker(0)), 960LL << 16);
    const std::vector<Row> saved = Rows(last, "Marker_t");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].time, 960);
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(markers->GetCount(), 0);
}

// A melody in G major: C, E, F sharp and B.
constexpr const char* kKeyedSongCsv =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Time_signature, 4, 2, 24, 8\n"
    "1, 0, Key_signature, 1, \"major\"\n"
    "1, 0, Tempo, 500000\n"
    "1, 3840, End_track\n"
    "2, 0, Start_track\n"
    "2, 0, Note_on_c, 0, 60, 100\n"
    "2, 400, Note_off_c, 0, 60, 0\n"
    "2, 480, Note_on_c, 0, 64, 100\n"
    "2, 880, Note_off_c, 0, 64, 0\n"
    "2, 960, Note_on_c, 0, 66, 100\n"
    "2, 1360, Note_off_c, 0, 66, 0\n"
    "2, 1440, Note_on_c, 0, 71, 100\n"
    "2, 1840, Note_off_c, 0, 71, 0\n"
    "2, 3840, End_track\n"
    "0, 0, End_of_file\n";

class KeyedSong : public talvotest::MidiDocFixture {
protected:
    KeyedSong() : MidiDocFixture(kKeyedSongCsv) {}
};

TEST_F(KeyedSong, DiatonicTransposeMovesByStepsOfTheKeyInForce) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    Open();
    CStream* clip = talvotest::FirstClipOf(doc->GetSeq());
    ASSERT_NE(clip, nullptr);
    ASSERT_TRUE(doc->GetSelection()->SelectStream(clip));
    RunUndoRedo(new CCmdTranspose(1, TRUE), "diatonic");
    // One step up in G major: D, F sharp, G, C.
    std::vector<long> keys;
    for (const Row& r : Rows(last, "Note_on_c"))
        if (r.c > 0) keys.push_back(r.b);
    EXPECT_EQ(keys, (std::vector<long>{62, 66, 67, 72}));
}

}  // namespace
