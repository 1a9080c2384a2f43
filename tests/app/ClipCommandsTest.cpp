// Insert Time, Split Clips, Create Clips and Unlink Clips on a project opened from a MIDI file:
// the clips each leaves in its tracks and the events they hold, the gap lengths by unit as a
// table of hand figures, and undo and redo giving the saves byte for byte with the clips back.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <cmath>
#include <string>
#include <vector>

#include "app/documents/FenwirthDoc.h"
#include "app/views/clips/ClipPropSheet.h"
#include "commands/DuperSwapper.h"
#include "commands/edit/ClipCommands.h"
#include "commands/edit/InsertTime.h"
#include "commands/edit/SlideOrWipe.h"
#include "commands/midi/MidiEventCommands.h"
#include "commands/midi/SlideNudge.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/UndoComposite.h"
#include "model/Event.h"
#include "model/MarkerMap.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/StreamLoopRemix.h"
#include "model/Track.h"
#include "tests/app/ClipCommandsSong.h"
#include "tests/app/MidiDocFixture.h"
#include "tests/model/ShapeSegments.h"
#include "platform/user/Controls.h"
#include "platform/user/Input.h"
#include "tests/support/MessageBoxScript.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "tests/support/ModalScript.h"
#include "tests/support/NothrowNewFault.h"
#include "tests/support/RequireTool.h"

namespace clip_commands_test {

using clipsong::kSongCsv;

constexpr LONGLONG kTick = 65536;
constexpr LONGLONG Fixed(LONG ticks) { return static_cast<LONGLONG>(ticks) << 16; }

class ClipCommands : public talvotest::ClipboardDocFixture {
protected:
    ClipCommands() : ClipboardDocFixture(kSongCsv) {}
    // "start end: note times" of each clip of the note track, in order.
    std::vector<std::string> Clips() {
        std::vector<std::string> out;
        CTrack* t = NoteTrack();
        for (LONG i = 0; t && i < t->GetClipCount(); ++i) {
            CStream* c = t->GetClipAt(i);
            LONGLONG start = 0, end = 0;
            GetStreamWindow(c, &start, &end);
            std::string line = std::to_string(start >> 16) + " " + std::to_string(end >> 16) + ":";
            for (LONG k = 0; k < c->GetEventCount(); ++k) {
                LONGLONG at = 0;
                if (c->GetEventAt(k, &at)) line += " " + std::to_string(at >> 16);
            }
            out.push_back(line);
        }
        // In time order, whatever the list's.
        std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
            return std::stoll(a.substr(0, a.find(' '))) < std::stoll(b.substr(0, b.find(' ')));
        });
        return out;
    }
};

TEST_F(ClipCommands, InsertedLengthByUnitsAgainstHandFigures) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    struct Case {
        LONG at, amount, units;
        LONGLONG ticks;
    } cases[] = {
        {0, 1, 0, 3840},       // the meter at 0
        {11520, 1, 0, 3840},   // at the 3/4 barline: the 4/4 measure that ends there
        {11521, 2, 0, 5760},   // inside 3/4: two measures of 2880
        {0, 480, 1, 480},      // ticks of the 960 timebase
        {0, 1, 2, 1920},       // one second at 120 BPM
        {0, 30, 3, 1920},      // 30 frames at the default 30 per second
        {0, 0, 0, 0},          // no gap
        {0, 1, 7, 0},          // no such unit
    };
    for (const Case& c : cases) {
        InsertTimeOptions o;
        o.at = Fixed(c.at);
        o.amount = c.amount;
        o.units = c.units;
        EXPECT_EQ(ComputeInsertedLength(doc->GetSeq(), o), Fixed(c.ticks)) << c.at << " " << c.amount << " " << c.units;
    }
}

// The 3/4 meter change at measure 4 (tick 11520) under Insert Time with meter changes moved: by
// the whole measures nearest the gap (a gap in measures by its amount), not at all for less than
// half a measure, nor when the time lies after its barline.
TEST_F(ClipCommands, InsertTimeMovesTheMeterChangesByTheWholeMeasuresOfTheGap) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    struct Case {
        const char* name;
        LONG at, amount, units;
        LONG measure, tick;  // of the 3/4 change after the gap
    } cases[] = {
        {"one measure at 3:1", 7680, 1, 0, 5, 15360},
        {"two measures at 1:1", 0, 2, 0, 6, 19200},
        {"480 ticks", 7680, 480, 1, 4, 11520},
        {"1920 ticks, half a measure", 7680, 1920, 1, 5, 15360},
        {"two seconds at 120 BPM", 0, 2, 2, 5, 15360},
        {"one measure inside measure 4", 12000, 1, 0, 4, 11520},
    };
    const CMeterMap* meters = doc->GetSeq()->GetMeterMap();
    ASSERT_EQ(meters->GetCount(), 2);
    for (const Case& c : cases) {
        InsertTimeOptions o;
        o.at = Fixed(c.at);
        o.amount = c.amount;
        o.units = c.units;
        o.meters = TRUE;
        ASSERT_NO_FATAL_FAILURE(RunUndoRedo(new CCmdInsertTime(o, FALSE), c.name));
        meters = doc->GetSeq()->GetMeterMap();
        ASSERT_EQ(meters->GetCount(), 2) << c.name;
        EXPECT_EQ(meters->GetEntry(1)->measure, c.measure) << c.name;
        EXPECT_EQ(meters->GetEntry(1)->tick, c.tick) << c.name;
        ASSERT_TRUE(doc->GetUndoHistory().Undo()) << c.name;
        meters = doc->GetSeq()->GetMeterMap();
        EXPECT_EQ(meters->GetEntry(1)->tick, 11520) << c.name;
    }
}

TEST_F(ClipCommands, InsertTimeCutsTheClipOverThePointAndMovesTheLaterPart) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    const std::vector<std::string> before = Clips();
    ASSERT_EQ(before.size(), 1u);
    InsertTimeOptions o;
    o.at = Fixed(7680);
    o.amount = 1;
    o.markers = o.meters = o.tempos = TRUE;
    ASSERT_NO_FATAL_FAILURE(RunUndoRedo(new CCmdInsertTime(o, FALSE), "inserted"));
    // Each part keeps its own notes; the later one starts at the end of the gap.
    const std::vector<std::string> clips = Clips();
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0].substr(clips[0].find(':')), ": 100 4000");
    EXPECT_EQ(clips[1].substr(0, clips[1].find(' ')), "11520");
    EXPECT_EQ(clips[1].substr(clips[1].find(':')), ": 12540 15840 22340");
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(Clips(), before);
    // No gap: the command is no step.
    o.amount = 0;
    EXPECT_FALSE(doc->RunCommand(new CCmdInsertTime(o, FALSE)));
}

TEST_F(ClipCommands, InsertTimeWithCropMidiKeepsEveryEventInBothParts) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    InsertTimeOptions o;
    o.at = Fixed(7680);
    o.amount = 1;
    ASSERT_TRUE(doc->RunCommand(new CCmdInsertTime(o, TRUE)));
    const std::vector<std::string> clips = Clips();
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0].substr(clips[0].find(':')), ": 100 4000 8700 12000 18500");
    EXPECT_EQ(clips[0].substr(0, clips[0].find(':')), "100 7680");
}

// A track envelope of four segments (0 .. 1920 from 0 to 0.5, 1920 .. 5760 from 0.5 to 1, 5760 ..
// 9600 from 1 to 0, 9600 .. 11520 from 0 to 1) and a measure (3840 ticks) inserted: a segment over
// the point is cut there with the value it has there, its later part and every later segment
// move, and the gap holds the value of the point; at a segment's start nothing is cut; before the
// envelope all of it moves. Undo and redo give the saves byte for byte.
TEST_F(ClipCommands, InsertTimeCutsTheTrackEnvelopeSegmentOverThePoint) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    CSeq* seq = doc->GetSeq();
    ITimeConvert* conv = seq->GetTimeServer();
    const CEvent segments[] = {MakeSegment(conv, 0, 1920, 0.0, 0.5), MakeSegment(conv, 1920, 3840, 0.5, 1.0),
                               MakeSegment(conv, 5760, 3840, 1.0, 0.0), MakeSegment(conv, 9600, 1920, 0.0, 1.0)};
    CStream* envelope = MakeTrackEnvelope(NoteTrack(), conv, segments, 11520);
    ASSERT_NE(envelope, nullptr);
    original = Save("with-envelope.mid");
    // The live envelope: undo and redo swap the track's streams.
    const auto live = [this] {
        CTrack* t = NoteTrack();
        for (LONG i = 0; t && i < t->GetClipCount(); ++i)
            if (t->GetClipAt(i)->GetStreamKind() == 2) return t->GetClipAt(i);
        return static_cast<CStream*>(nullptr);
    };
    const std::vector<std::string> before = SegmentLines(live());
    struct Case {
        const char* name;
        LONG at;
        std::vector<std::string> segments;
    } cases[] = {
        {"inside a segment", 7680,
         {"0 1920 0.00 0.50", "1920 3840 0.50 1.00", "5760 1920 1.00 0.50", "11520 1920 0.50 0.00",
          "13440 1920 0.00 1.00"}},
        {"inside the first", 960,
         {"0 960 0.00 0.25", "4800 960 0.25 0.50", "5760 3840 0.50 1.00", "9600 3840 1.00 0.00",
          "13440 1920 0.00 1.00"}},
        {"at a segment's start", 5760,
         {"0 1920 0.00 0.50", "1920 3840 0.50 1.00", "9600 3840 1.00 0.00", "13440 1920 0.00 1.00"}},
    };
    for (const Case& c : cases) {
        InsertTimeOptions o;
        o.at = Fixed(c.at);
        o.amount = 1;
        ASSERT_NO_FATAL_FAILURE(RunUndoRedo(new CCmdInsertTime(o, FALSE), c.name));
        EXPECT_EQ(SegmentLines(live()), c.segments) << c.name;
        ASSERT_TRUE(doc->GetUndoHistory().Undo()) << c.name;
        EXPECT_EQ(SegmentLines(live()), before) << c.name;
    }
}

// The event cutter on an envelope of two segments (0 .. 1920 from 0 to 1, 1920 .. 3840 from 1 to
// 0) and on the note clip: only a segment is cut, only strictly inside it; anything else answers
// FALSE and leaves the stream as it was.
TEST_F(ClipCommands, SplitEventAtCutsOnlyASegmentStrictlyInsideIt) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    ITimeConvert* conv = doc->GetSeq()->GetTimeServer();
    const CEvent segments[] = {MakeSegment(conv, 0, 1920, 0.0, 1.0), MakeSegment(conv, 1920, 1920, 1.0, 0.0)};
    CStream* envelope = MakeTrackEnvelope(NoteTrack(), conv, segments, 3840);
    ASSERT_NE(envelope, nullptr);
    const std::vector<std::string> whole = {"0 1920 0.00 1.00", "1920 1920 1.00 0.00"};
    ASSERT_EQ(SegmentLines(envelope), whole);
    struct Case {
        const char* name;
        LONG index, at;
    } refused[] = {{"before the first index", -1, 960}, {"past the last index", 2, 960},
                   {"at the segment's start", 1, 1920}, {"at its end", 0, 1920},
                   {"outside it", 0, 2500}};
    for (const Case& c : refused) {
        EXPECT_FALSE(SplitEventAt(envelope, c.index, Fixed(c.at))) << c.name;
        EXPECT_EQ(SegmentLines(envelope), whole) << c.name;
    }
    CStream* notes = NoteTrack()->GetClipAt(0);
    ASSERT_EQ(notes->GetStreamKind(), 0);
    const LONG count = notes->GetEventCount();
    EXPECT_FALSE(SplitEventAt(notes, 0, Fixed(200)));
    EXPECT_EQ(notes->GetEventCount(), count);
    ASSERT_TRUE(SplitEventAt(envelope, 1, Fixed(2400)));
    EXPECT_EQ(SegmentLines(envelope),
              (std::vector<std::string>{"0 1920 0.00 1.00", "1920 480 1.00 0.75", "2400 1440 0.75 0.00"}));
}

// The Insert Time dialog from the Edit menu: with events of one track of two selected the maps and
// markers start off, with nothing selected on; a marker locked to a time asks once, and No leaves it while
// the others move.
TEST_F(ClipCommands, InsertTimeDialogDefaultsAndTheLockedMarkerQuestion) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    CSeq* seq = doc->GetSeq();
    CMarkerMap* markers = seq->GetMarkerMap();
    ASSERT_EQ(markers->GetCount(), 2);
    MarkerEntry bridge = markers->GetMarker(1);
    bridge.timeKind = MARKER_SAMPLES;
    markers->SetMarkerTime(&bridge, Fixed(12480));
    ASSERT_TRUE(markers->SetAt(1, bridge, FALSE));
    const auto checked = [](HWND d, int id) { return SendMessageW(GetDlgItem(d, id), BM_GETCHECK, 0, 0) == BST_CHECKED; };
    const auto press = [](HWND d, int id) { SendMessageW(GetDlgItem(d, id), BM_CLICK, 0, 0); };
    CTrkEvtSelection* sel = doc->GetSelection();
    sel->Clear();
    sel->SelectTrack(NoteTrack()->GetId(), TRUE);
    sel->SelectTracksInRange(0, Fixed(19200));
    ASSERT_FALSE(sel->IsEmpty());
    {
        talvotest::ModalScript script;
        script.steps = {[&] {
            HWND d = GetActiveWindow();
            EXPECT_TRUE(checked(d, 1007));
            EXPECT_FALSE(checked(d, 1010));
            EXPECT_FALSE(checked(d, 1009));
            EXPECT_FALSE(checked(d, 1420));
            press(d, IDCANCEL);
        }};
        script.Run([&] {
            doc->OnEditInsertTime();
            return 0;
        });
    }
    EXPECT_FALSE(doc->GetUndoHistory().CanUndo());
    sel->Clear();
    for (int answer : {IDNO, IDYES}) {
        MessageBoxClearScript();
        MessageBoxClearLog();
        MessageBoxScriptAnswer(answer);
        talvotest::ModalScript script;
        script.steps = {[&] {
            HWND d = GetActiveWindow();
            EXPECT_TRUE(checked(d, 1010));
            EXPECT_TRUE(checked(d, 1009));
            EXPECT_TRUE(checked(d, 1420));
            SetWindowTextW(GetDlgItem(d, 1019), u"3:01:000");
            press(d, IDOK);
        }};
        script.Run([&] {
            doc->OnEditInsertTime();
            return 0;
        });
        EXPECT_EQ(MessageBoxLog().size(), 1u) << answer;
        ASSERT_EQ(markers->GetCount(), 2);
        EXPECT_EQ(markers->GetMarkerTicks(markers->GetMarker(0)), Fixed(4800));
        EXPECT_NEAR(double(markers->GetMarkerTicks(markers->GetMarker(1))), double(Fixed(answer == IDYES ? 16320 : 12480)),
                    double(kTick))
            << answer;
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
    }
    MessageBoxClearScript();
}

TEST_F(ClipCommands, SplitAtMarkersAtMeasuresAndAtGaps) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    struct Case {
        const char* name;
        LONG type, startMeasure, interval, from, thru;
        BOOL keepLinked;
        std::vector<std::string> starts;  // the clips' "start end" after the split
    } cases[] = {
        // Both markers lie inside the clip.
        {"markers", 2, 1, 8, 0, 19200, TRUE, {"100 4800", "4800 12480", "12480 18800"}},
        // Every measure from 1, the selection ending inside measure 3: cuts at measures 2 and 3
        // only, none past the selection.
        {"measures", 1, 1, 1, 0, 8000, TRUE, {"100 3840", "3840 7680", "7680 18800"}},
        // Two empty measures (5 and 6) before the last note.
        {"gaps", 3, 1, 8, 0, 19200, FALSE, {"100 18500", "18500 18800"}},
    };
    for (const Case& c : cases) {
        SelectRange(c.from, c.thru);
        SplitClipsOptions o;
        o.type = c.type;
        o.startMeasure = c.startMeasure;
        o.interval = c.interval;
        o.keepLinked = c.keepLinked;
        o.time = c.type == 1 ? 0 : Fixed(c.from);
        const std::vector<std::string> before = Clips();
        ASSERT_NO_FATAL_FAILURE(RunUndoRedo(new CCmdSplitClips(o), c.name));
        // The track's own list is in time order, as the walks over it expect.
        CTrack* t = NoteTrack();
        for (LONG i = 0; i + 1 < t->GetClipCount(); ++i)
            EXPECT_LT(t->GetClipAt(i)->GetAbsStart().GetFixedTicks(), t->GetClipAt(i + 1)->GetAbsStart().GetFixedTicks())
                << c.name << " " << i;
        std::vector<std::string> windows;
        for (const std::string& s : Clips()) windows.push_back(s.substr(0, s.find(':')));
        EXPECT_EQ(windows, c.starts) << c.name;
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        EXPECT_EQ(Clips(), before) << c.name;
    }
}

// Over 4600..8600 no event of the clip (100..18800) starts: the clip that the selected track's
// range reaches is cut all the same, at the time or at the measure (3, at 7680) inside the range.
TEST_F(ClipCommands, SplitCutsAClipOfTheSelectedTrackWithNoEventStartingInTheRange) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    struct Case {
        const char* name;
        LONG type;
        std::vector<std::string> windows;
    } cases[] = {
        {"at a time", 0, {"100 6000", "6000 18800"}},
        {"every measure", 1, {"100 7680", "7680 18800"}},
    };
    for (const Case& c : cases) {
        SelectRange(4600, 8600);
        SplitClipsOptions o;
        o.type = c.type;
        o.interval = 1;
        o.time = Fixed(6000);
        ASSERT_NO_FATAL_FAILURE(RunUndoRedo(new CCmdSplitClips(o), c.name));
        std::vector<std::string> windows;
        for (const std::string& s : Clips()) windows.push_back(s.substr(0, s.find(':')));
        EXPECT_EQ(windows, c.windows) << c.name;
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
    }
}

TEST_F(ClipCommands, SplitWithoutLinkKeepsEachPiecesOwnEventsAndLinkedPiecesShareOneStore) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    SelectRange(0, 19200);
    SplitClipsOptions o;
    o.time = Fixed(7680);
    o.keepLinked = FALSE;
    ASSERT_TRUE(doc->RunCommand(new CCmdSplitClips(o)));
    std::vector<std::string> clips = Clips();
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0], "100 7680: 100 4000");
    EXPECT_EQ(clips[1], "7680 18800: 8700 12000 18500");
    EXPECT_EQ(NoteTrack()->GetClipAt(0)->CountLinkedInProject(), 0);
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    o.keepLinked = TRUE;
    SelectRange(0, 19200);
    ASSERT_TRUE(doc->RunCommand(new CCmdSplitClips(o)));
    ASSERT_EQ(NoteTrack()->GetClipCount(), 2);
    EXPECT_EQ(NoteTrack()->GetClipAt(0)->GetStore(), NoteTrack()->GetClipAt(1)->GetStore());
    // A time at a clip's edge cuts nothing.
    o.time = 0;
    SelectRange(0, 19200);
    EXPECT_TRUE(doc->RunCommand(new CCmdSplitClips(o)) || NoteTrack()->GetClipCount() == 2);
    EXPECT_EQ(NoteTrack()->GetClipCount(), 2);
}

// The two linked pieces of a split, each selected as a whole: a walk over the selection visits
// the events in either piece's window once (the pieces share one store, walked once), and an edit
// of the events reaches the notes each piece plays, and only those; the pieces stay linked, each
// showing its own stretch, and are linked as before once undone.
TEST_F(ClipCommands, AnEditOfLinkedPiecesSelectedWholeReachesTheEventsOfEach) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    SelectRange(0, 19200);
    SplitClipsOptions o;
    o.time = Fixed(7680);
    ASSERT_TRUE(doc->RunCommand(new CCmdSplitClips(o)));
    CTrack* t = NoteTrack();
    ASSERT_EQ(t->GetClipCount(), 2);
    ASSERT_EQ(t->GetClipAt(0)->GetStore(), t->GetClipAt(1)->GetStore());
    original = Save("split.mid");
    // The keys each piece plays: its events inside its window, in order.
    const auto keys = [t] {
        std::vector<int> out;
        for (LONG k = 0; k < t->GetClipCount(); ++k) {
            CStream* c = t->GetClipAt(k);
            LONGLONG start = 0, end = 0;
            GetStreamWindow(c, &start, &end);
            for (LONG i = 0; i < c->GetEventCount(); ++i) {
                LONGLONG at = 0;
                CEvent* ev = c->GetEventAt(i, &at);
                if (ev && at >= start && at < end) out.push_back(ev->GetKey());
            }
        }
        return out;
    };
    struct Walk : IForEachEvent {
        int OnEvent(CTrkEvtSelection*, CStream* s, LONG index) override {
            keys.push_back(s->GetEventAt(index)->GetKey());
            return kWalkContinue;
        }
        std::vector<int> keys;
    };
    struct Case {
        const char* name;
        std::vector<LONG> pieces;
        std::vector<int> keys;
        std::vector<int> walked;
    } cases[] = {
        {"both pieces", {0, 1}, {62, 66, 69, 71, 73}, {60, 64, 67, 69, 71}},
        {"the later piece", {1}, {60, 64, 69, 71, 73}, {67, 69, 71}},
        {"the earlier piece", {0}, {62, 66, 67, 69, 71}, {60, 64}},
    };
    for (const Case& c : cases) {
        CTrkEvtSelection* selection = doc->GetSelection();
        selection->Clear();
        for (LONG i : c.pieces) ASSERT_TRUE(selection->SelectStream(t->GetClipAt(i))) << c.name;
        Walk walk;
        ASSERT_TRUE(selection->ForEachEventInRange(&walk, FALSE, FALSE, kStreamsAll)) << c.name;
        EXPECT_EQ(walk.keys, c.walked) << c.name;
        ASSERT_NO_FATAL_FAILURE(RunUndoRedo(new CCmdTranspose(2), c.name));
        EXPECT_EQ(keys(), c.keys) << c.name;
        EXPECT_EQ(t->GetClipAt(0)->GetStore(), t->GetClipAt(1)->GetStore()) << c.name << ": the pieces stay linked";
        ASSERT_TRUE(doc->GetUndoHistory().Undo()) << c.name;
        EXPECT_EQ(keys(), (std::vector<int>{60, 64, 67, 69, 71})) << c.name;
        EXPECT_EQ(t->GetClipAt(0)->GetStore(), t->GetClipAt(1)->GetStore()) << c.name << ": linked again when undone";
    }
}

// An edit that runs out of memory, at each allocation in turn, leaves the project as it was, files
// nothing, and, where a throwing allocation failed, tells the user so in one box; a run the
// shortage passed shows no box.
TEST_F(ClipCommands, AnEditShortOfMemoryLeavesTheProjectAsItWasAndSaysSo) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    SelectRange(0, 19200);
    // null from the nothrow allocation: a failure too
    EXPECT_GT(RunShortOfMemoryTold([&] { return doc->RunCommand(new (std::nothrow) CCmdTranspose(2)); }), 0);
}

// A command whose own code throws: while its duplicates are edited, in an action it owns on the
// first run, in its options dialog after the run, or on an undo or a redo. The exception is the run's (or the step's) failure: the
// project stays as it was before the call, the user is told in one box, the step stays where it
// was in the history and goes through once nothing throws.
enum class ThrowAt { Nowhere, Execute, FirstRun, Dialog, Undo, Redo };

[[noreturn]] void ThrowOne(int kind) {
    if (kind == 0) throw std::out_of_range("index past the end");
    if (kind == 1) throw std::bad_alloc();
    throw std::length_error("vector too long");
}

class ThrowingAction final : public CUndoAction {
public:
    ThrowingAction(const ThrowAt* at, int kind) : m_at(at), m_kind(kind) {}
    BOOL Redo() override {
        if (*m_at == ThrowAt::FirstRun || *m_at == ThrowAt::Redo) ThrowOne(m_kind);
        return TRUE;
    }
    BOOL Undo() override {
        if (*m_at == ThrowAt::Undo) ThrowOne(m_kind);
        return TRUE;
    }

private:
    const ThrowAt* m_at;
    int m_kind;
};

// A test command over the duplicates of the selected clips.
class SelectedClipsCommand : public CFenwCommand {
protected:
    BOOL Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) override {
        for (CStream* clip : selection->GetSelectedStreams()) {
            CStream* duplicate = nullptr;
            if (!record->AddStream(clip, &duplicate) || !duplicate) return FALSE;
            m_clips.push_back(duplicate);
        }
        return TRUE;
    }
    std::vector<CStream*> m_clips;
};

// Empties each selected clip's duplicate.
class ThrowingCommand final : public SelectedClipsCommand {
public:
    ThrowingCommand(const ThrowAt* at, int kind) : m_at(at), m_kind(kind) {}
    UINT GetCommandId() override { return kCmdSplitClips; }
    BOOL DoInteractive(CTrkEvtSelection* selection) override {
        const BOOL done = Do(selection);
        if (*m_at == ThrowAt::Dialog) ThrowOne(m_kind);
        return done;
    }

protected:
    BOOL Execute(CTrkEvtSelection*) override {
        for (CStream* clip : m_clips) clip->RemoveEvents(0, clip->GetEventCount());
        if (!AddOwnedAction(new ThrowingAction(m_at, m_kind))) return FALSE;
        if (*m_at == ThrowAt::Execute) ThrowOne(m_kind);
        return TRUE;
    }

private:
    const ThrowAt* m_at;
    int m_kind;
};

TEST_F(ClipCommands, AnExceptionInACommandLeavesTheProjectAsItWasAndSaysSo) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    const std::u16string fault = u"This could not be finished because of a fault in the program; the project is left as it was.";
    const std::u16string shortage = u"There is not enough memory to finish this; the project is left as it was.";
    const std::u16string said[] = {fault, shortage, shortage};
    CTrack* t = NoteTrack();
    ASSERT_NE(t, nullptr);
    // One box, with the text, since the log was cleared.
    const auto toldOnce = [](const std::u16string& text) {
        const std::vector<MessageBoxRecord> boxes = MessageBoxLog();
        MessageBoxClearLog();
        return boxes.size() == 1 && boxes[0].text == text;
    };
    std::string edited;
    for (int kind = 0; kind < 3; ++kind)
        for (ThrowAt at : {ThrowAt::Execute, ThrowAt::FirstRun, ThrowAt::Dialog, ThrowAt::Undo, ThrowAt::Redo}) {
            SCOPED_TRACE(testing::Message() << "exception " << kind << ", place " << static_cast<int>(at));
            CUndoHistory& history = doc->GetUndoHistory();
            doc->GetSelection()->Clear();
            ASSERT_TRUE(doc->GetSelection()->SelectStream(t->GetClipAt(0)));
            // An undo or redo that throws throws from its step, not from the run before it.
            const bool inTheRun = at == ThrowAt::Execute || at == ThrowAt::FirstRun || at == ThrowAt::Dialog;
            ThrowAt armed = inTheRun ? at : ThrowAt::Nowhere;
            MessageBoxClearLog();
            const BOOL ran = doc->RunCommand(new ThrowingCommand(&armed, kind));
            if (inTheRun) {
                EXPECT_FALSE(ran);
                EXPECT_TRUE(toldOnce(said[kind]));
                EXPECT_FALSE(history.CanUndo());
                EXPECT_EQ(Save("after.mid"), original);
                continue;
            }
            ASSERT_TRUE(ran);
            EXPECT_TRUE(MessageBoxLog().empty());
            if (edited.empty()) edited = Save("edited.mid");
            ASSERT_NE(edited, original);
            if (at == ThrowAt::Undo) {
                armed = at;
                doc->OnEditUndo();
                EXPECT_TRUE(toldOnce(said[kind]));
                EXPECT_TRUE(history.CanUndo());
                EXPECT_EQ(Save("after.mid"), edited);
                armed = ThrowAt::Nowhere;
                doc->OnEditUndo();
                EXPECT_EQ(Save("after.mid"), original);
            } else {
                doc->OnEditUndo();
                EXPECT_EQ(Save("after.mid"), original);
                armed = at;
                doc->OnEditRedo();
                EXPECT_TRUE(toldOnce(said[kind]));
                EXPECT_TRUE(history.CanRedo());
                EXPECT_EQ(Save("after.mid"), original);
                armed = ThrowAt::Nowhere;
                doc->OnEditRedo();
                EXPECT_EQ(Save("after.mid"), edited);
                doc->OnEditUndo();
            }
            EXPECT_TRUE(MessageBoxLog().empty());
            EXPECT_EQ(history.GetCursor(), 0);
        }
}

// A step of several actions (two transposes and, between them, an action that throws) whose undo
// or redo throws part-way: the members it had stepped are stepped back, so the project saves as it
// did before the call, byte for byte, the step stays where it was and the user is told once.
TEST_F(ClipCommands, AStepOfSeveralActionsThatThrowsPartWayIsTakenBackWhole) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    const std::u16string fault = u"This could not be finished because of a fault in the program; the project is left as it was.";
    const std::u16string shortage = u"There is not enough memory to finish this; the project is left as it was.";
    const std::u16string said[] = {fault, shortage, shortage};
    CUndoHistory& history = doc->GetUndoHistory();
    ThrowAt armed = ThrowAt::Nowhere;
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(testing::Message() << "exception " << kind);
        auto group = std::make_unique<CUndoComposite>(0);
        for (LONG interval : {2, 5}) {
            SelectRange(0, 19200);
            auto transpose = std::make_unique<CCmdTranspose>(interval);
            ASSERT_TRUE(transpose->Do(doc->GetSelection()));
            ASSERT_TRUE(group->Add(std::move(transpose)));
            if (interval == 2) {
                ASSERT_TRUE(group->Add(std::make_unique<ThrowingAction>(&armed, kind)));
            }
        }
        ASSERT_TRUE(history.Add(group.get()));
        group.release();
        const std::string edited = Save("edited.mid");
        ASSERT_NE(edited, original);
        // The step that throws changes nothing and says so once; the same step then goes through.
        const auto stepTwice = [&](bool undo, const std::string& before, const std::string& after) {
            MessageBoxClearLog();
            const int cursor = history.GetCursor();
            armed = undo ? ThrowAt::Undo : ThrowAt::Redo;
            undo ? doc->OnEditUndo() : doc->OnEditRedo();
            const std::vector<MessageBoxRecord> boxes = MessageBoxLog();
            EXPECT_TRUE(boxes.size() == 1 && boxes[0].text == said[kind]);
            EXPECT_EQ(history.GetCursor(), cursor);
            EXPECT_EQ(Save("after.mid"), before);
            armed = ThrowAt::Nowhere;
            MessageBoxClearLog();
            undo ? doc->OnEditUndo() : doc->OnEditRedo();
            EXPECT_TRUE(MessageBoxLog().empty());
            EXPECT_EQ(Save("after.mid"), after);
        };
        stepTwice(true, edited, original);
        stepTwice(false, original, edited);
        doc->OnEditUndo();
        EXPECT_TRUE(MessageBoxLog().empty());
        history.Clear();
    }
}

// The unlinked split as it was first written: each piece a copy of the whole clip, which then
// loses what lies before the cut (quadratic in the events). The command must give its saves.
class ReferenceUnlinkedSplit final : public SelectedClipsCommand {
public:
    explicit ReferenceUnlinkedSplit(std::vector<LONGLONG> times) : m_times(std::move(times)) {
        std::sort(m_times.begin(), m_times.end(), std::greater<LONGLONG>());
    }
    UINT GetCommandId() override { return kCmdSplitClips; }
    CString GetName() override { return CCmdSplitClips(SplitClipsOptions()).GetName(); }

protected:
    BOOL Execute(CTrkEvtSelection*) override {
        for (CStream* clip : m_clips) {
            for (LONGLONG at : m_times) {
                LONGLONG start = 0, end = 0;
                GetStreamWindow(clip, &start, &end);
                const auto rounded = [](LONGLONG f) { return (f + kTick / 2) / kTick; };
                if (!(rounded(start) < rounded(at) && rounded(at) < rounded(end))) continue;
                const LONG index = clip->FindEventByTime(CXTime(clip->GetAbsoluteStart().PeekConverter(), at));
                if (index <= 0 || index >= clip->GetEventCount()) continue;
                CStream* tail = clip->Duplicate(clip->GetTrack(), 2, 1, nullptr, 0);
                if (!tail || !GetRecord()->AddNewStream(tail) || !clip->DetachSharedEvents()) return FALSE;
                const LONG count = clip->GetEventCount();
                clip->RemoveEvents(index, count - index);
                tail->RemoveEvents(0, index);
                clip->CommitEdit();
                tail->CommitEdit();
                const auto window = [](CStream* s, LONGLONG f) {
                    CXTime t(s->GetAbsoluteStart().PeekConverter(), f);
                    t.ConvertLike(s->GetStart());
                    return t;
                };
                if (FAILED(tail->SetAbsoluteContentStart(window(tail, at))) ||
                    FAILED(clip->SetAbsoluteEnd(window(clip, at))))
                    return FALSE;
            }
            clip->GetTrack()->SortClips();
        }
        return TRUE;
    }

private:
    std::vector<LONGLONG> m_times;
};

// Split every measure and at the markers without links: the pieces (windows, origins, events) and
// the saves are those of the first algorithm, byte for byte, and so is the save of the undo.
TEST_F(ClipCommands, AnUnlinkedSplitSavesAsTheCopyingSplitDid) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    struct Case {
        const char* name;
        LONG type, interval;
        std::vector<LONGLONG> times;
    } cases[] = {
        {"every measure", 1, 1, {}},
        {"markers", 2, 1, {Fixed(4800), Fixed(12480)}},
    };
    for (const Case& c : cases) {
        std::vector<LONGLONG> times = c.times;
        if (c.type == 1)
            for (LONG m = 2; m <= 7; ++m) {
                LONG ticks = 0;
                doc->GetSeq()->GetMeterMap()->MbtToTicks(&ticks, m, 1, 0);
                times.push_back(Fixed(ticks));
            }
        std::string saves[2][4];
        for (int pass = 0; pass < 2; ++pass) {
            Open();
            SelectRange(0, 19200);
            CFenwCommand* command = nullptr;
            if (pass == 0) {
                command = new ReferenceUnlinkedSplit(times);
            } else {
                SplitClipsOptions o;
                o.keepLinked = FALSE;
                o.type = c.type;
                o.interval = c.interval;
                o.startMeasure = 1;
                command = new CCmdSplitClips(o);
            }
            ASSERT_TRUE(doc->RunCommand(command)) << c.name;
            saves[pass][1] = Save("split.mid");
            // The pieces in the track's own order: window, length, name and events.
            CTrack* t = NoteTrack();
            for (LONG i = 0; i < t->GetClipCount(); ++i) {
                CStream* piece = t->GetClipAt(i);
                LONGLONG start = 0, end = 0;
                GetStreamWindow(piece, &start, &end);
                std::string line = std::to_string(start) + " " + std::to_string(end) + " " +
                                   std::to_string(piece->GetLength().GetFixedTicks()) + " " +
                                   std::to_string(piece->GetAbsoluteStart().GetFixedTicks()) + " " +
                                   std::to_string(piece->GetEventCount()) + ":";
                for (LONG k = 0; k < piece->GetEventCount(); ++k) {
                    CEvent ev;
                    piece->GetAbsoluteEvent(&ev, k);
                    line += " " + std::to_string(ev.GetFixedTicks()) + "/" + std::to_string(ev.GetKey()) + "/" +
                            std::to_string(ev.GetDurationTicks());
                }
                saves[pass][3] += line + "\n";
            }
            saves[pass][0] = Clips().empty() ? "" : Clips().front();
            ASSERT_TRUE(doc->GetUndoHistory().Undo()) << c.name;
            saves[pass][2] = Save("undone.mid");
        }
        EXPECT_GT(std::count(saves[1][3].begin(), saves[1][3].end(), '\n'), 0) << c.name;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(saves[1][k], saves[0][k]) << c.name << " " << k;
    }
}

TEST_F(ClipCommands, CreateClipsMovesTheSelectedEventsIntoOneNewClip) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    SelectRange(3840, 11520);
    const std::vector<std::string> before = Clips();
    ASSERT_NO_FATAL_FAILURE(RunUndoRedo(new CCmdCreateClips, "created"));
    const std::vector<std::string> clips = Clips();
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0].substr(clips[0].find(':')), ": 100 12000 18500");
    EXPECT_EQ(clips[1], "4000 9000: 4000 8700");
    // The new clip is the selection after the edit.
    const std::vector<CStream*> selected = doc->GetSelection()->GetSelectedStreams();
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0]->GetTrack(), NoteTrack());
    EXPECT_EQ(selected[0]->GetAbsStart().GetFixedTicks(), Fixed(4000));
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(Clips(), before);
    // Every event taken: the old clip leaves the project and comes back with undo.
    SelectRange(0, 19200);
    ASSERT_TRUE(doc->RunCommand(new CCmdCreateClips));
    ASSERT_EQ(Clips().size(), 1u);
    EXPECT_EQ(Clips()[0].substr(Clips()[0].find(':')), ": 100 4000 8700 12000 18500");
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(Clips(), before);
}

// Create Clips with events selected in two tracks: the note track and a second track of notes at
// 1000, 5000 and 9000. Over 3840 .. 11520 each track gets one new clip of its own selected
// events, and both new clips are the selection; undo gives the save from before byte for byte.
TEST_F(ClipCommands, CreateClipsMakesOneClipPerTrackAndSelectsEach) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    CSeq* seq = doc->GetSeq();
    ITimeConvert* conv = seq->GetTimeServer();
    CTrack* second = CTrack::Create(seq, 300, 0, TRUE);
    ASSERT_NE(second, nullptr);
    CStream* notes = CStream::Create(second, 0, CStream::kListedClip);
    ASSERT_NE(notes, nullptr);
    for (LONG t : {1000, 5000, 9000}) {
        CEvent note(EventKind::NOTE);
        note.SetKey(72);
        note.SetDuration(240);
        note.SetTime(CXTime(conv, Fixed(t)));
        ASSERT_TRUE(notes->AppendEvent(note));
    }
    notes->CommitEdit();
    notes->SetLength(CXTime(conv, Fixed(8240)), 0);
    original = Save("two-tracks.mid");
    // "track start end: note times" of each clip of the two tracks, in order.
    const auto clips = [&]() {
        std::vector<std::string> out;
        for (CTrack* t : {NoteTrack(), second})
            for (LONG i = 0; i < t->GetClipCount(); ++i) {
                CStream* c = t->GetClipAt(i);
                LONGLONG start = 0, end = 0;
                GetStreamWindow(c, &start, &end);
                std::string line = std::to_string(t == second ? 2 : 1) + " " + std::to_string(start >> 16) + ":";
                for (LONG k = 0; k < c->GetEventCount(); ++k) {
                    LONGLONG at = 0;
                    if (c->GetEventAt(k, &at)) line += " " + std::to_string(at >> 16);
                }
                out.push_back(line);
            }
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::vector<std::string> before = clips();
    ASSERT_EQ(before, (std::vector<std::string>{"1 100: 100 4000 8700 12000 18500", "2 1000: 1000 5000 9000"}));
    SelectRange(3840, 11520);
    ASSERT_NO_FATAL_FAILURE(RunUndoRedo(new CCmdCreateClips, "created"));
    EXPECT_EQ(clips(), (std::vector<std::string>{"1 100: 100 12000 18500", "1 4000: 4000 8700", "2 1000: 1000",
                                                 "2 5000: 5000 9000"}));
    std::vector<std::string> selected;
    for (CStream* s : doc->GetSelection()->GetSelectedStreams())
        selected.push_back(std::to_string(s->GetTrack() == second ? 2 : 1) + " " +
                           std::to_string(s->GetAbsStart().GetFixedTicks() >> 16));
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(selected, (std::vector<std::string>{"1 4000", "2 5000"}));
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(clips(), before);
}

TEST_F(ClipCommands, UnlinkAsAGroupAndEachClipAlone) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    // Three linked clips: the clip split twice with its pieces keeping one store.
    SelectRange(0, 19200);
    SplitClipsOptions o;
    o.time = Fixed(4000);
    o.secondTime = Fixed(12000);
    o.bothTimes = TRUE;
    ASSERT_TRUE(doc->RunCommand(new CCmdSplitClips(o)));
    CTrack* t = NoteTrack();
    ASSERT_EQ(t->GetClipCount(), 3);
    // Two of them selected, as a group: they share a new store, the third keeps the old one.
    CTrkEvtSelection* sel = doc->GetSelection();
    sel->Clear();
    ASSERT_TRUE(sel->SelectStream(t->GetClipAt(0)));
    ASSERT_TRUE(sel->SelectStream(t->GetClipAt(1)));
    ASSERT_NO_FATAL_FAILURE(RunUndoRedo(new CCmdUnlinkClips(0), "group"));
    EXPECT_EQ(t->GetClipAt(0)->GetStore(), t->GetClipAt(1)->GetStore());
    EXPECT_NE(t->GetClipAt(0)->GetStore(), t->GetClipAt(2)->GetStore());
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(t->GetClipAt(0)->GetStore(), t->GetClipAt(2)->GetStore());
    // Each alone: no selected clip shares with another.
    sel->Clear();
    ASSERT_TRUE(sel->SelectStream(t->GetClipAt(0)));
    ASSERT_TRUE(sel->SelectStream(t->GetClipAt(1)));
    ASSERT_TRUE(doc->RunCommand(new CCmdUnlinkClips(1)));
    EXPECT_EQ(t->GetClipAt(0)->CountLinkedInProject(), 0);
    EXPECT_EQ(t->GetClipAt(1)->CountLinkedInProject(), 0);
    EXPECT_EQ(t->GetClipAt(2)->CountLinkedInProject(), 0);
}

}  // namespace clip_commands_test

namespace {

// The loop defaults of a clip's length and the split of a pitch ratio, with the lengths, rates
// and ratios that have no answer given defined ones.
TEST(ClipPropertiesSheet, LoopDefaultsAndPitchSplitHaveDefinedAnswers) {
    struct Loop {
        const char* what;
        LONGLONG samples;
        double rate;
        LONG beats;
        double tempo;
    };
    const Loop loops[] = {
        {"4 s at 44100 Hz", 4 * 44100, 44100.0, 8, 120.0},
        {"0.1 s", 4410, 44100.0, 1, 600.0},
        {"longer than 1024 half seconds", 44100LL * 600, 44100.0, 1024, 102.4},
        {"zero length", 0, 44100.0, 1, 120.0},
        {"rate 0", 44100, 0.0, 1, 120.0},
        {"a negative rate", 44100, -1.0, 1, 120.0},
    };
    for (const Loop& l : loops) {
        LONG beats = -1;
        double tempo = -1;
        ClipLoopDefaults(l.samples, l.rate, &beats, &tempo);
        EXPECT_EQ(beats, l.beats) << l.what;
        EXPECT_NEAR(tempo, l.tempo, 1e-9) << l.what;
    }
    struct Pitch {
        double ratio;
        LONG semitones;
        double cents;
    };
    const Pitch pitches[] = {{2.0, 12, 0.0}, {1.0, 0, 0.0}, {0.5, -12, 0.0}, {32.0, 24, 50.0}, {std::pow(2.0, 25.0 / 12), 24, 50.0}, {1.0 / 32, -24, -50.0},
                             {0.0, 0, 0.0}, {-2.0, 0, 0.0}, {std::nan(""), 0, 0.0}};
    for (const Pitch& p : pitches) {
        LONG semitones = -99;
        double cents = -99;
        SplitPitchRatio(p.ratio, &semitones, &cents);
        EXPECT_EQ(semitones, p.semitones) << p.ratio;
        EXPECT_NEAR(cents, p.cents, 1e-9) << p.ratio;
    }
}

}  // namespace

namespace clip_commands_test {

// A clip and a linked repetition of it four measures later, both selected whole: Nudge Up and Down
// and Nudge Later move each note the two play once (their events are one store), the two stay
// linked, and undo gives the notes back.
TEST_F(ClipCommands, ANudgeOfLinkedRepetitionsMovesEachSharedNoteOnce) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    CTrack* t = NoteTrack();
    CStream* clip = t->GetClipAt(0);
    CStream* repeat = CStream::Create(t, 0, CStream::kListedClip);
    ASSERT_NE(repeat, nullptr);
    ASSERT_TRUE(repeat->ShareStoreOf(clip));
    repeat->CopyWindowFrom(*clip);
    LONGLONG start = 0, end = 0;
    GetStreamWindow(clip, &start, &end);
    ASSERT_TRUE(SUCCEEDED(repeat->MoveAbsStartTo(CXTime(clip->GetAbsoluteStart().PeekConverter(), end + Fixed(7680)))));
    original = Save("linked.mid");
    const auto notes = [clip] {
        std::vector<std::pair<int, LONGLONG>> out;  // key, time
        for (LONG i = 0; i < clip->GetEventCount(); ++i) {
            LONGLONG at = 0;
            CEvent* ev = clip->GetEventAt(i, &at);
            if (ev) out.push_back({ev->GetKey(), at});
        }
        return out;
    };
    const auto before = notes();
    ASSERT_EQ(before.size(), 5u);
    const struct {
        UINT command;
        int key;
        bool moves;  // later in time
    } cases[] = {{kCmdNudgeUp, 1, false}, {kCmdNudgeDown, -1, false}, {kCmdNudgeLater1, 0, true}};
    for (const auto& c : cases) {
        CTrkEvtSelection* selection = doc->GetSelection();
        selection->Clear();
        ASSERT_TRUE(selection->SelectStream(clip));
        ASSERT_TRUE(selection->SelectStream(repeat));
        ASSERT_TRUE(doc->RunCommand(new CCmdNudge(c.command))) << c.command;
        ASSERT_EQ(clip->GetStore(), repeat->GetStore()) << c.command;
        const auto after = notes();
        ASSERT_EQ(after.size(), before.size()) << c.command;
        LONGLONG shift = after[0].second - before[0].second;
        EXPECT_EQ(shift != 0, c.moves) << c.command;
        for (size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(after[i].first, before[i].first + c.key) << c.command << ", note " << i;
            EXPECT_EQ(after[i].second - before[i].second, shift) << c.command << ", note " << i;
        }
        ASSERT_TRUE(doc->GetUndoHistory().Undo()) << c.command;
        EXPECT_EQ(notes(), before) << c.command;
        EXPECT_EQ(Save("undone.mid"), original) << c.command;
    }
}

}  // namespace clip_commands_test

namespace clip_commands_test {

// Clip properties over two clips of different names, the second muted: the gathering tells what
// differs; a new name and the mute flag go onto both as one undo step that takes both back, and
// redo gives them again. Then loop settings on one clip, with a new name, are one step too whose
// undo gives the saved song back byte for byte.
TEST_F(ClipCommands, ClipPropertiesGatherDifferencesAndApplyNameMuteAndLoopAsOneStep) {
    SelectRange(0, 19200);
    SplitClipsOptions o;
    o.time = Fixed(7680);
    o.keepLinked = FALSE;
    ASSERT_TRUE(doc->RunCommand(new CCmdSplitClips(o)));
    CTrack* t = NoteTrack();
    ASSERT_EQ(t->GetClipCount(), 2);
    CStream* clip = t->GetClipAt(0);
    CStream* repeat = t->GetClipAt(1);
    if (clip->GetAbsStart().GetFixedTicks() > repeat->GetAbsStart().GetFixedTicks()) std::swap(clip, repeat);
    clip->SetName(u"Verse");
    repeat->SetName(u"Chorus");
    ASSERT_TRUE(SUCCEEDED(repeat->SetClipFlags(1, 1)));
    const auto project = [&](const std::string& name) { return Save(name + ".mid"); };
    const std::string before = project("before");
    CTrkEvtSelection* selection = doc->GetSelection();
    selection->Clear();
    ASSERT_TRUE(selection->SelectStream(clip));
    ASSERT_TRUE(selection->SelectStream(repeat));

    ClipPropValues values;
    ASSERT_TRUE(CClipProperties::LoadSheet(selection, &values));
    EXPECT_FALSE(values.single);
    EXPECT_FALSE(values.sameName);
    EXPECT_FALSE(values.sameStart);
    EXPECT_FALSE(values.sameLength) << "the pieces of the split differ in length";
    EXPECT_TRUE(values.mutedDiffers);
    EXPECT_FALSE(values.loopAllowed) << "several clips get no loop page";

    values.name = u"Both";
    values.muted = TRUE;
    std::unique_ptr<CUndoComposite> none(CClipProperties::RunWithLoop(selection, values, FALSE, FALSE, FALSE, FALSE, FALSE));
    EXPECT_EQ(none, nullptr) << "nothing to apply files nothing";
    CUndoComposite* group = CClipProperties::RunWithLoop(selection, values, TRUE, FALSE, FALSE, TRUE, FALSE);
    ASSERT_NE(group, nullptr);
    ASSERT_TRUE(doc->GetUndoHistory().Add(group));
    EXPECT_EQ(CString(clip->GetName()), CString(u"Both"));
    EXPECT_EQ(CString(repeat->GetName()), CString(u"Both"));
    EXPECT_TRUE(clip->TestClipFlags(1));
    EXPECT_TRUE(repeat->TestClipFlags(1));
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(CString(clip->GetName()), CString(u"Verse"));
    EXPECT_EQ(CString(repeat->GetName()), CString(u"Chorus"));
    EXPECT_FALSE(clip->TestClipFlags(1));
    EXPECT_TRUE(repeat->TestClipFlags(1));
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    EXPECT_EQ(CString(repeat->GetName()), CString(u"Both"));
    EXPECT_TRUE(clip->TestClipFlags(1));
    ASSERT_TRUE(doc->GetUndoHistory().Undo());

    // One clip: looping over 4 beats and a name, in one step.
    selection->Clear();
    ASSERT_TRUE(selection->SelectStream(clip));
    ASSERT_TRUE(CClipProperties::LoadSheet(selection, &values));
    EXPECT_TRUE(values.single);
    EXPECT_EQ(CString(values.name), CString(u"Verse"));
    EXPECT_FALSE(values.looping);
    values.name = u"Looped";
    values.looping = TRUE;
    values.beats = 4;
    values.tempo = 120.0;
    group = CClipProperties::RunWithLoop(selection, values, TRUE, FALSE, FALSE, FALSE, TRUE);
    ASSERT_NE(group, nullptr);
    ASSERT_TRUE(doc->GetUndoHistory().Add(group));
    CStream* looped = t->GetClipAt(0);
    for (LONG i = 0; i < t->GetClipCount(); ++i)
        if (CString(t->GetClipAt(i)->GetName()) == CString(u"Looped")) looped = t->GetClipAt(i);
    EXPECT_EQ(CString(looped->GetName()), CString(u"Looped"));
    const CStreamLoopRemix* loop = looped->FindLoopRemix();
    ASSERT_TRUE(loop && loop->IsBeatMode()) << (loop ? "not in beat mode" : "no loop settings");
    EXPECT_EQ(loop->GetBeats(), 4u);
    EXPECT_EQ(values.linkedCount, 0) << "the pieces of an unlinked split share nothing";
    const std::string loopSave = project("looped");
    EXPECT_NE(loopSave, before);
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(project("loop-undone"), before) << "one undo takes the loop and the name back";
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    EXPECT_EQ(project("loop-redone"), loopSave);
}

// A clip split with its pieces kept linked: each piece counts the other as linked in its track.
TEST_F(ClipCommands, ClipPropertiesCountTheLinkedClipsOfTheTrack) {
    SelectRange(0, 19200);
    SplitClipsOptions o;
    o.time = Fixed(7680);
    o.keepLinked = TRUE;
    ASSERT_TRUE(doc->RunCommand(new CCmdSplitClips(o)));
    CTrack* t = NoteTrack();
    ASSERT_EQ(t->GetClipCount(), 2);
    for (LONG i = 0; i < 2; ++i) {
        CTrkEvtSelection* selection = doc->GetSelection();
        selection->Clear();
        ASSERT_TRUE(selection->SelectStream(t->GetClipAt(i)));
        ClipPropValues values;
        ASSERT_TRUE(CClipProperties::LoadSheet(selection, &values));
        EXPECT_EQ(values.linkedCount, 1) << "piece " << i;
    }
}

// The beats and tempo the loop page takes: beats 1..256, tempo 8.0..1000.0 both included.
TEST(ClipPropertiesSheet, TheLoopPageRefusesBeatsAndTemposOutsideTheirRanges) {
    const struct {
        LONG beats;
        double tempo;
        BOOL withBeats;
        UINT fault;
    } cases[] = {
        {300, 120.0, TRUE, 17572}, {0, 120.0, TRUE, 17572}, {1, 120.0, TRUE, 0},   {256, 120.0, TRUE, 0},
        {8, 7.5, TRUE, 17573},     {8, 1000.5, TRUE, 17573}, {8, 8.0, TRUE, 0},   {8, 1000.0, TRUE, 0},
        {300, 7.5, FALSE, 17575},  {300, 1000.5, FALSE, 17575}, {300, 8.0, FALSE, 0}, {300, 1000.0, FALSE, 0},
        {8, std::nan(""), FALSE, 17575},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClipLoopRangeFault(c.beats, c.tempo, c.withBeats), c.fault) << c.beats << " " << c.tempo;
    double v = 0;
    EXPECT_TRUE(ParseClipPropNumber(CString(u"1000.0"), &v));
    EXPECT_EQ(v, 1000.0);
    EXPECT_FALSE(ParseClipPropNumber(CString(u"12x"), &v));
    EXPECT_FALSE(ParseClipPropNumber(CString(u""), &v));
}

}  // namespace clip_commands_test
