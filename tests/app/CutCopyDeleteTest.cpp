// Copy, Cut and Delete on a project opened from a MIDI file, checked through midicsv: Delete Hole
// over whole measures moves every later event, tempo, meter and marker up by the hole against an
// awk evaluation over the source; undo and redo give the saves byte for byte; Copy's packaged
// Standard MIDI File and its From/Thru trailer, trailers cut short, and bad blocks refused with the
// holder left empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

#include "app/ProjectEngineObjects.h"
#include "app/ProjectStripLink.h"
#include "app/documents/FenwirthDoc.h"
#include "commands/edit/ClipboardHolder.h"
#include "commands/edit/CutCopyDelete.h"
#include "commands/edit/Paste.h"
#include "commands/filter/EventFilterSlots.h"
#include "commands/undo/TempoMarkerActions.h"
#include "commands/undo/UndoComposite.h"
#include "commands/filter/InterpolateCommand.h"
#include "app/documents/EventSearchRun.h"
#include "tests/support/MessageBoxScript.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Seq.h"
#include "model/ShapeEvent.h"
#include "model/Stream.h"
#include "model/TempoMap.h"
#include "model/Track.h"
#include "platform/mfc/MemFile.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"
#include "projectfiles/ProjectOpen.h"
#include "tests/app/MidiDocFixture.h"
#include "tests/app/SongFiles.h"
#include "tests/model/ShapeSegments.h"
#include "tests/support/ModalScript.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

using songfiles::Bytes;
using songfiles::HaveMidicsv;
using songfiles::Wide;

// 4/4 at 960 a quarter (a measure is 3840 ticks): notes in measures 1 to 5, tempo changes at
// 1:3, 2:1, 4:1, a 3/4 meter from measure 4, markers in measures 2 and 5.
constexpr const char* kSongCsv =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Time_signature, 4, 2, 24, 8\n"
    "1, 0, Tempo, 500000\n"
    "1, 1920, Tempo, 400000\n"
    "1, 3840, Tempo, 480000\n"
    "1, 4800, Marker_t, \"Verse\"\n"
    "1, 11520, Time_signature, 3, 2, 24, 8\n"
    "1, 11520, Tempo, 600000\n"
    "1, 15360, Marker_t, \"Coda\"\n"
    "1, 15360, End_track\n"
    "2, 0, Start_track\n"
    "2, 100, Note_on_c, 0, 60, 100\n"
    "2, 400, Note_off_c, 0, 60, 0\n"
    "2, 1000, Note_on_c, 0, 62, 90\n"
    "2, 1200, Note_off_c, 0, 62, 0\n"
    "2, 4000, Note_on_c, 0, 64, 80\n"
    "2, 4500, Note_off_c, 0, 64, 0\n"
    "2, 8000, Note_on_c, 0, 65, 70\n"
    "2, 8100, Note_off_c, 0, 65, 0\n"
    "2, 8700, Note_on_c, 0, 67, 60\n"
    "2, 9000, Note_off_c, 0, 67, 0\n"
    "2, 12000, Note_on_c, 0, 69, 50\n"
    "2, 12500, Note_off_c, 0, 69, 0\n"
    "2, 15000, Note_on_c, 0, 71, 40\n"
    "2, 15300, Note_off_c, 0, 71, 0\n"
    "2, 15360, End_track\n"
    "0, 0, End_of_file\n";

// "time kind values" of every note-on, tempo, meter and marker row, in file order.
std::vector<std::string> Rows(const std::string& path) {
    return talvotest::ToolLines("midicsv '" + path +
                                "' | awk -F', *' '($3==\"Note_on_c\" && $6>0) || $3==\"Tempo\" || "
                                "$3==\"Time_signature\" || $3==\"Marker_t\" { $1=\"\"; print }'");
}

class CutCopyDelete : public talvotest::ClipboardDocFixture {
protected:
    CutCopyDelete() : ClipboardDocFixture(kSongCsv) {}
    // The source's rows as awk moves them: [from, thru) of the range gone (tempo and meter rows
    // at 0 stay), and everything at or after the hole's end up by the hole.
    std::vector<std::string> AwkAfterHole(LONG from, LONG thru, LONG holeFrom, LONG holeThru) {
        std::ostringstream awk;
        awk << "midicsv '" << song << "' | awk -F', *' -v F=" << from << " -v T=" << thru << " -v HF=" << holeFrom
            << " -v HT=" << holeThru
            << " '($3==\"Note_on_c\" && $6>0) || $3==\"Tempo\" || $3==\"Time_signature\" || $3==\"Marker_t\" {"
               " t=$2; if (t>=F && t<T && t>0) next; if (t>=HT) t-=HT-HF; $2=t; $1=\"\"; print }'";
        return talvotest::ToolLines(awk.str());
    }
};

TEST_F(CutCopyDelete, DeleteHoleOverWholeMeasuresMovesEverythingLaterUpByTheHole) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    // 1:2:000 .. 3:2:000 with whole measures takes out measure 2 only.
    SelectRange(960, 8640);
    CutOrDeleteOptions options;
    options.deleteHole = TRUE;
    options.wholeMeasures = TRUE;
    auto* command = new CCmdDelete(options);
    ASSERT_TRUE(doc->RunCommand(command));
    EXPECT_EQ(command->GetHoleFrom(), 3840LL << 16);
    EXPECT_EQ(command->GetHoleThru(), 7680LL << 16);
    const std::string edited = Save("deleted.mid");
    std::vector<std::string> rows = Rows(dir.file("deleted.mid")), expected = AwkAfterHole(960, 8640, 3840, 7680);
    std::sort(rows.begin(), rows.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rows, expected);
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(Save("undone.mid"), original);
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    EXPECT_EQ(Save("redone.mid"), edited);
}

TEST_F(CutCopyDelete, DeleteWithoutHoleKeepsTimesAndTheFirstTempoAndMeter) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    SelectRange(0, 15361);
    ASSERT_TRUE(doc->RunCommand(new CCmdDelete(CutOrDeleteOptions{})));
    Save("emptied.mid");
    std::vector<std::string> rows = Rows(dir.file("emptied.mid"));
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::string>{" 0 Tempo 500000", " 0 Time_signature 4 2 24 8"}));
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(Save("undone.mid"), original);
}

TEST_F(CutCopyDelete, CutTakesTheRangeToTheClipboardAndUndoLeavesTheClipboard) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    SelectRange(3840, 7680);
    CutOrDeleteOptions options;
    options.tempos = options.meters = FALSE;
    ASSERT_TRUE(doc->RunCommand(new CCmdCut(options)));
    Save("cut.mid");
    std::vector<std::string> rows = Rows(dir.file("cut.mid"));
    std::vector<std::string> expected = AwkAfterHole(3840, 7680, 0, 0);
    // Tempo rows stay where they were: the tempo option was off.
    expected.insert(expected.begin(), " 3840 Tempo 480000");
    std::sort(rows.begin(), rows.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rows, expected);
    ASSERT_TRUE(GetClipboardHolder().HasData());
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(Save("undone.mid"), original);
    EXPECT_TRUE(GetClipboardHolder().HasData());
    CMemFile block;
    ASSERT_TRUE(GetClipboardHolder().Package(kPackageSmf, &block));
    const UINT n = static_cast<UINT>(block.GetLength());
    BYTE* bytes = block.Detach();
    std::ofstream(dir.file("clip.mid"), std::ios::binary).write(reinterpret_cast<char*>(bytes), n - 16);
    free(bytes);
    std::vector<std::string> clip = talvotest::ToolLines(
        "midicsv '" + dir.file("clip.mid") + "' | awk -F', *' '$3==\"Note_on_c\" && $6>0 {print $2, $5}'");
    EXPECT_EQ(clip, (std::vector<std::string>{"4000 64"}));
}

// A track envelope over measures 1 to 3 loses the nodes of measure 2 to Delete Hole: the segment
// over From ends there at the value it had, the one over Thru starts there at its value then and,
// with what follows, moves one measure earlier. Segments are straight in seconds: 1920 .. 3840
// plays 0.8 s at 400000 us a quarter and 3840 .. 5760 0.96 s at 480000, so the first cut value
// is 0.5 + 0.5 x 0.8 / 1.76 = 0.727; the second is halfway through 1.92 s at 480000, 0.5.
TEST_F(CutCopyDelete, DeleteHoleCutsTrackEnvelopeSegmentsAtTheRangeAndMovesTheLaterOnesUp) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    CSeq* seq = doc->GetSeq();
    CTrack* track = nullptr;
    ASSERT_EQ(S_OK, seq->GetTrack(seq->GetTrackCount(FALSE) - 1, &track));
    ITimeConvert* conv = seq->GetTimeServer();
    CStream* envelope = CStream::Create(track, 4, 0);
    ASSERT_NE(envelope, nullptr);
    const CEvent segments[] = {MakeSegment(conv, 0, 1920, 0.0, 0.5), MakeSegment(conv, 1920, 3840, 0.5, 1.0),
                               MakeSegment(conv, 5760, 3840, 1.0, 0.0), MakeSegment(conv, 9600, 1920, 0.0, 1.0)};
    for (LONG i = 0; i < 4; ++i) {
        CEvent e = segments[i];
        ASSERT_EQ(S_OK, envelope->AddEvent(i, &e, 0));
    }
    envelope->SetLength(CXTime(conv, 11520LL << 16), 0);
    ASSERT_EQ(envelope->GetStreamKind(), 2);
    // "start length from to" of each segment, ticks and values to two places.
    const auto nodes = [envelope]() {
        std::vector<std::string> out;
        for (LONG i = 0; i < envelope->GetEventCount(); ++i) {
            LONGLONG at = 0;
            const CShapeEvent* shape = envelope->GetEventAt(i, &at)->GetShapeEvent();
            CXTime length;
            shape->GetLength(&length);
            char line[96];
            std::snprintf(line, sizeof line, "%lld %lld %.2f %.2f", static_cast<long long>(at >> 16),
                          static_cast<long long>(length.GetFixedTicks() >> 16),
                          shape->GetStartValue(), shape->GetEndValue());
            out.push_back(line);
        }
        return out;
    };
    const std::vector<std::string> before = nodes();
    SelectRange(3840, 7680);
    CutOrDeleteOptions options;
    options.deleteHole = TRUE;
    ASSERT_TRUE(doc->RunCommand(new CCmdDelete(options)));
    const std::vector<std::string> cut = {"0 1920 0.00 0.50", "1920 1920 0.50 0.73", "3840 1920 0.50 0.00",
                                          "5760 1920 0.00 1.00"};
    EXPECT_EQ(nodes(), cut);
    EXPECT_EQ(envelope->GetLength().GetFixedTicks(), 7680LL << 16);
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(nodes(), before);
    EXPECT_EQ(Save("undone.mid"), original);
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    EXPECT_EQ(nodes(), cut);
}

// The packaged block of a Copy of measure 2, and what Unpackage makes of it whole, cut short and
// damaged.
TEST_F(CutCopyDelete, CopyPackagesAMidiFileWithItsRangeAndUnpackageChecksIt) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    SelectRange(3840, 7680);
    // Copy runs and is thrown away: it is no undo step, so RunCommand reports none kept.
    EXPECT_FALSE(doc->RunCommand(new CCmdCopy));
    EXPECT_FALSE(doc->GetUndoHistory().CanUndo());
    EXPECT_EQ(Save("unchanged.mid"), original);
    CClipboardHolder& holder = GetClipboardHolder();
    ASSERT_TRUE(holder.HasData());
    EXPECT_EQ(holder.GetFromMeasure(), 2);
    EXPECT_EQ(holder.GetThruMeasure(), 3);
    CMemFile block;
    ASSERT_TRUE(holder.Package(kPackageSmf, &block));
    const UINT n = static_cast<UINT>(block.GetLength());
    BYTE* raw = block.Detach();
    const std::string bytes(reinterpret_cast<char*>(raw), n);
    free(raw);
    ASSERT_GT(n, 16u);
    std::ofstream(dir.file("clip.mid"), std::ios::binary).write(bytes.data(), n - 16);
    std::ofstream(dir.file("trailer"), std::ios::binary).write(bytes.data() + n - 16, 16);
    EXPECT_EQ(talvotest::ToolLines("midicsv '" + dir.file("clip.mid") +
                                   "' | awk -F', *' '$3==\"Note_on_c\" && $6>0 {print $2, $5}'"),
              (std::vector<std::string>{"4000 64"}));
    EXPECT_EQ(talvotest::ToolLines("od -An -t d8 '" + dir.file("trailer") + "' | tr -s ' '"),
              (std::vector<std::string>{" " + std::to_string(3840LL << 16) + " " + std::to_string(7680LL << 16)}));

    struct Case {
        const char* name;
        size_t keep;   // bytes of the block kept
        bool ok;
        LONGLONG from; // -1: the project's end
        LONGLONG thru;
    } cases[] = {
        {"whole", n, true, 3840LL << 16, 7680LL << 16},
        {"trailer cut to 10 bytes keeps From", n - 6, true, 3840LL << 16, -1},
        {"trailer cut to 5 bytes reads From 0", n - 11, true, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string b = bytes.substr(0, c.keep);
        CMemFile in(reinterpret_cast<BYTE*>(b.data()), static_cast<UINT>(b.size()));
        ASSERT_EQ(holder.Unpackage(&in, services), c.ok ? TRUE : FALSE);
        EXPECT_EQ(holder.GetFrom(), c.from);
        EXPECT_EQ(holder.GetThru(), c.thru < 0 ? GetProjectContentEnd(holder.GetProject()) : c.thru);
        EXPECT_GT(holder.GetThru(), 0);
    }

    // A From after its Thru, random bytes and a header claiming huge chunks: refused, holder empty.
    std::string reversed = bytes;
    for (int i = 0; i < 8; ++i) std::swap(reversed[n - 16 + i], reversed[n - 8 + i]);
    std::string huge = bytes;
    huge[18] = huge[19] = huge[20] = huge[21] = '\xFF';  // the first track chunk's length
    std::mt19937 random(78);
    std::string noise(300, '\0');
    for (char& ch : noise) ch = static_cast<char>(random());
    for (std::string* bad : {&reversed, &huge, &noise}) {
        CMemFile in(reinterpret_cast<BYTE*>(bad->data()), static_cast<UINT>(bad->size()));
        EXPECT_FALSE(holder.Unpackage(&in, services));
        EXPECT_FALSE(holder.HasData());
    }
}

// Select by Filter deselects the notes that fail slot 0; Delete then removes exactly the rows
// awk picks out of the source by the same criteria.
TEST_F(CutCopyDelete, SelectByFilterThenDeleteRemovesExactlyTheMatchingNotes) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    struct Case {
        const char* name;
        int range;
        DWORD low, high;
        BOOL outside;
        const char* awk;  // the notes that match, over midicsv's fields
    } cases[] = {
        {"keys 60 to 72", kRangeKey, 60, 72, FALSE, "$5>=60 && $5<=72"},
        {"keys given high to low", kRangeKey, 64, 61, FALSE, "$5>=61 && $5<=64"},
        {"keys outside 62 to 67", kRangeKey, 62, 67, TRUE, "$5<62 || $5>67"},
        {"pitch class C in any octave", kRangeKey, 0x80, 0, FALSE, "$5%12==0"},
        {"velocities 50 to 90", kRangeVelocity, 50, 90, FALSE, "$6>=50 && $6<=90"},
        {"durations of 300 ticks and more", kRangeDuration, 300, 0x7FFFFFFF, FALSE, "d[$5]>=300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ResetEventFilterSlots(0, 1, doc->GetSeq()->GetMeterMap()));
        EventFilterSlot* slot = GetEventFilterSlot(0);
        slot->ranges[c.range] = {c.low, c.high, c.outside};
        SelectRange(0, 15361);
        DeselectFailingEvents(doc->GetSelection(), doc->GetSeq()->GetMeterMap());
        CutOrDeleteOptions events;
        events.tempos = events.meters = events.markers = FALSE;
        ASSERT_TRUE(doc->RunCommand(new CCmdDelete(events)));
        Save("filtered.mid");
        std::vector<std::string> rows = Rows(dir.file("filtered.mid"));
        // Each note's duration from its note-off, then the rows of the notes that do not match.
        std::vector<std::string> expected = talvotest::ToolLines(
            "midicsv '" + song + "' | awk -F', *' '$3==\"Note_on_c\" && $6>0 {on[$5]=$2; v[$5]=$6}"
            " $3==\"Note_off_c\" || ($3==\"Note_on_c\" && $6==0) {d[$5]=$2-on[$5]; k[++n]=$5}"
            " END {for (i=1;i<=n;i++) {$5=k[i]; $6=v[k[i]]; if (!(" + std::string(c.awk) + ")) print \" \" on[k[i]] \" Note_on_c 0 \" k[i] \" \" v[k[i]]}}'");
        for (const std::string& row : Rows(dir.file("original.mid")))
            if (row.find("Note_on_c") == std::string::npos) expected.push_back(row);
        std::sort(rows.begin(), rows.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(rows, expected);
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        EXPECT_EQ(Save("undone.mid"), original);
    }
    ResetEventFilterSlots(-1, 1, nullptr);
}

// Interpolate of velocities 0..127 onto 64..127: each note as the linear map says, at its time;
// undo and redo give the saves byte for byte.
TEST_F(CutCopyDelete, InterpolateMapsVelocitiesLinearlyAndUndoRestores) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    ASSERT_TRUE(ResetEventFilterSlots(-1, 1, doc->GetSeq()->GetMeterMap()));
    GetEventFilterSlot(2)->ranges[kRangeVelocity] = {64, 127, FALSE};
    SelectRange(0, 15361);
    ASSERT_TRUE(doc->RunCommand(new CCmdInterpolate));
    const std::string edited = Save("interpolated.mid");
    const auto notes = [](const std::string& path) {
        return talvotest::ToolLines("midicsv '" + path + "' | awk -F', *' '$3==\"Note_on_c\" && $6>0 {print $2, $5, $6}'");
    };
    EXPECT_EQ(notes(dir.file("interpolated.mid")),
              talvotest::ToolLines("midicsv '" + song +
                                   "' | awk -F', *' '$3==\"Note_on_c\" && $6>0 {print $2, $5, int(64 + $6*63/127)}'"));
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(Save("undone.mid"), original);
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    EXPECT_EQ(Save("redone.mid"), edited);
    ResetEventFilterSlots(-1, 1, nullptr);
}

// Interpolate writes each event back at its own time also in a clip that starts late: measure 2
// pasted into a new clip at 5:1 (15360) keeps its notes 11520 later than their copies, each
// velocity mapped from 0..127 onto 64..127 as awk computes it over the pasted save.
TEST_F(CutCopyDelete, InterpolateInAClipThatStartsLateKeepsEveryEventsTime) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    SelectRange(3840, 7680);
    CCmdCopy copy;
    ASSERT_TRUE(copy.Do(doc->GetSelection()));
    doc->GetSelection()->Clear();
    PasteOptions paste;
    paste.pasteTime = 15360LL << 16;
    paste.startTrackId = doc->GetSeq()->TrackIndexToId(0);
    paste.repeatLength = 3840LL << 16;
    paste.otherProject = FALSE;
    ASSERT_TRUE(doc->RunPaste(paste));
    CSeq* seq = doc->GetSeq();
    CTrack* track = nullptr;
    ASSERT_EQ(S_OK, seq->GetTrack(seq->GetTrackCount(FALSE) - 1, &track));
    LONGLONG latest = 0;
    for (LONG i = 0; i < track->GetClipCount(); ++i)
        latest = std::max(latest, track->GetClipAt(i)->GetAbsoluteStart().GetFixedTicks());
    ASSERT_GE(latest, 15360LL << 16) << "the paste made no clip of its own";
    const std::string pasted = Save("pasted.mid");

    ASSERT_TRUE(ResetEventFilterSlots(-1, 1, seq->GetMeterMap()));
    GetEventFilterSlot(2)->ranges[kRangeVelocity] = {64, 127, FALSE};
    SelectRange(0, 20000);
    ASSERT_TRUE(doc->RunCommand(new CCmdInterpolate));
    const std::string edited = Save("interpolated.mid");
    const std::string notes = " | awk -F', *' '$3==\"Note_on_c\" && $6>0 {print $2, $5, ";
    EXPECT_EQ(talvotest::ToolLines("midicsv '" + dir.file("interpolated.mid") + "'" + notes + "$6}'"),
              talvotest::ToolLines("midicsv '" + dir.file("pasted.mid") + "'" + notes + "int(64 + $6*63/127)}'"));
    EXPECT_EQ(talvotest::ToolLines("midicsv '" + dir.file("interpolated.mid") + "' | awk -F', *' '$3==\"Note_on_c\" && "
                                   "$6>0 && $2>=15360 {print $2, $5}'"),
              (std::vector<std::string>{"15520 64"}));
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(Save("undone.mid"), pasted);
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    EXPECT_EQ(Save("redone.mid"), edited);
    ResetEventFilterSlots(-1, 1, nullptr);
}

// Search and Search Next for keys 60..64 walk the now time over those notes' ticks as awk lists
// them; at the end No to the question leaves the now time, a Search Next from there finds the last
// hit again (the search starts at the now time), and Yes goes on from the start.
TEST_F(CutCopyDelete, SearchAndSearchNextMoveTheNowTimeToEachMatchAndWrapOnYes) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    std::vector<LONG> hits;
    for (const std::string& line : talvotest::ToolLines(
             "midicsv '" + song + "' | awk -F', *' '$3==\"Note_on_c\" && $6>0 && $5>=60 && $5<=64 {print $2}'"))
        hits.push_back(std::atol(line.c_str()));
    ASSERT_EQ(hits.size(), 3u);
    ASSERT_TRUE(ResetEventFilterSlots(1, 0, doc->GetSeq()->GetMeterMap()));
    EventFilterSlot* slot = GetEventFilterSlot(1);
    slot->include[kFilterNote] = TRUE;
    slot->ranges[kRangeKey] = {60, 64, FALSE};
    CSeq* seq = doc->GetSeq();
    ASSERT_EQ(seq->SetNowFixedTicks(0), S_OK);
    const auto now = [seq] {
        LONG t = -1;
        seq->GetNowTicks(&t);
        return t;
    };
    MessageBoxClearScript();
    MessageBoxClearLog();
    struct Step {
        BOOL next;
        int answer;  // to the question at the end; 0: none asked
        BOOL found;
        LONG now;
    } steps[] = {
        {FALSE, 0, TRUE, hits[0]}, {TRUE, 0, TRUE, hits[1]}, {TRUE, 0, TRUE, hits[2]},
        {TRUE, IDNO, FALSE, hits[2]}, {TRUE, 0, TRUE, hits[2]}, {TRUE, IDYES, TRUE, hits[0]},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.now);
        if (step.answer) MessageBoxScriptAnswer(step.answer);
        const size_t asked = MessageBoxLog().size();
        EXPECT_EQ(RunEventSearch(doc.get(), step.next), step.found);
        EXPECT_EQ(MessageBoxLog().size(), asked + (step.answer ? 1u : 0u));
        EXPECT_EQ(now(), step.now);
    }
    ResetEventFilterSlots(-1, 1, nullptr);
}

// A marker and a tempo change inserted at one time, each an undo step: two undos give the unedited
// save byte for byte, two redos the edited one; a marker removed and changed undoes the same way.
TEST_F(CutCopyDelete, AMarkerAndATempoChangeAreEachAnUndoStepByteForByte) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    CSeq* seq = doc->GetSeq();
    CUndoHistory& history = doc->GetUndoHistory();
    MarkerEntry marker;
    InitMarkerEntry(&marker);
    marker.time = 6000LL << 16;
    marker.name = u"Bridge";
    auto* add = new CAddMarker(seq, marker);
    ASSERT_TRUE(add->Do());
    ASSERT_TRUE(history.Add(add));
    TempoEntry tempo;
    MakeTempoEntry(&tempo, 6000, 15000);  // 150 beats a minute: 400000 microseconds a quarter
    ASSERT_TRUE(AddTempoUndoable(doc->GetSelection(), tempo));
    const std::string edited = Save("inserted.mid");
    std::vector<std::string> rows = Rows(dir.file("inserted.mid")), expected = Rows(dir.file("original.mid"));
    expected.push_back(" 6000 Marker_t \"Bridge\"");
    expected.push_back(" 6000 Tempo 400000");
    std::sort(rows.begin(), rows.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rows, expected);
    ASSERT_TRUE(history.Undo());
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(Save("undone.mid"), original);
    ASSERT_TRUE(history.Redo());
    ASSERT_TRUE(history.Redo());
    EXPECT_EQ(Save("redone.mid"), edited);

    // The marker at 4800 ("Verse") renamed, then the new one removed; undone, both are back.
    CMarkerMap* markers = seq->GetMarkerMap();
    LONG verse = -1;
    for (LONG i = 0; i < markers->GetCount(); ++i)
        if (markers->GetMarker(i).name == CString(u"Verse")) verse = i;
    ASSERT_GE(verse, 0);
    MarkerEntry renamed = markers->GetMarker(verse);
    renamed.name = u"Chorus";
    ASSERT_TRUE(history.Add(CModifyMarker::Create(seq, verse, renamed)));
    LONG bridge = markers->FindMarker(marker);
    ASSERT_GE(bridge, 0);
    ASSERT_TRUE(history.Add(CRemoveMarker::Create(seq, bridge)));
    EXPECT_EQ(markers->FindMarker(marker), -1);
    ASSERT_TRUE(history.Undo());
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(Save("markers-undone.mid"), edited);
    ASSERT_TRUE(history.Redo());
    EXPECT_EQ(markers->GetMarker(verse).name, CString(u"Chorus"));
}

// A step of a group that cannot be taken back (or made again) stops the group: the members already
// walked are put back, and the saved project is byte for byte what it was before the try.
TEST_F(CutCopyDelete, AGroupWithAFailingMemberIsRolledBackWhole) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    class Stuck final : public CUndoAction {
    public:
        Stuck(BOOL undoWorks, BOOL redoWorks) : m_undo(undoWorks), m_redo(redoWorks) { m_state = kDone; }
        BOOL Undo() override { return m_undo ? (m_state = kUndone, TRUE) : FALSE; }
        BOOL Redo() override { return m_redo ? (m_state = kDone, TRUE) : FALSE; }

    private:
        BOOL m_undo, m_redo;
    };
    CSeq* seq = doc->GetSeq();
    CUndoHistory& history = doc->GetUndoHistory();
    const auto marker = [seq](LONG tick, const char16_t* name) {
        MarkerEntry m;
        InitMarkerEntry(&m);
        m.time = static_cast<LONGLONG>(tick) << 16;
        m.name = name;
        auto action = std::make_unique<CAddMarker>(seq, m);
        EXPECT_TRUE(action->Do());
        return action;
    };
    struct Case {
        const char* name;
        BOOL undoWorks, redoWorks;
    } cases[] = {{"undo fails", FALSE, TRUE}, {"redo fails", TRUE, FALSE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto group = std::make_unique<CUndoComposite>(16541);
        ASSERT_TRUE(group->Add(marker(2000, u"First")));
        ASSERT_TRUE(group->Add(std::make_unique<Stuck>(c.undoWorks, c.redoWorks)));
        ASSERT_TRUE(group->Add(marker(9000, u"Last")));
        ASSERT_TRUE(history.Add(group.release()));
        const std::string edited = Save("grouped.mid");
        ASSERT_NE(edited, original);
        if (!c.undoWorks) {
            EXPECT_FALSE(history.Undo());
            EXPECT_EQ(Save("not-undone.mid"), edited);
            EXPECT_TRUE(history.CanUndo());
        } else {
            ASSERT_TRUE(history.Undo());
            EXPECT_EQ(Save("undone.mid"), original);
            EXPECT_FALSE(history.Redo());
            EXPECT_EQ(Save("not-redone.mid"), original);
            EXPECT_TRUE(history.CanRedo());
        }
        history.Clear();
        // Back to the song as opened for the next case.
        CMarkerMap* markers = seq->GetMarkerMap();
        for (LONG i = markers->GetCount() - 1; i >= 0; --i) {
            const CString name = markers->GetMarker(i).name;
            if (name == CString(u"First") || name == CString(u"Last")) markers->RemoveAt(i);
        }
        ASSERT_EQ(Save("reset.mid"), original);
    }
}

// A tempo change that no undo history could keep is never made: a selection of no document's
// history commits nothing, and the project saves as before.
TEST_F(CutCopyDelete, ATempoChangeWithoutAHistoryToKeepItChangesNothing) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    CTrkEvtSelection loose(doc->GetSeq());
    TempoEntry tempo;
    MakeTempoEntry(&tempo, 6000, 15000);
    EXPECT_FALSE(AddTempoUndoable(&loose, tempo));
    EXPECT_FALSE(ModifyTempoUndoable(&loose, 0, tempo));
    EXPECT_EQ(Save("unchanged.mid"), original);
    // A refused entry (no tempo) fails without a step either.
    MakeTempoEntry(&tempo, 6000, 0);
    EXPECT_FALSE(AddTempoUndoable(doc->GetSelection(), tempo));
    EXPECT_FALSE(doc->GetUndoHistory().CanUndo());
    EXPECT_EQ(Save("unchanged.mid"), original);
}

// Edit > Copy of a range that holds only a marker copies it without asking (a dialog would be
// ended unanswered by the empty script, leaving the clipboard empty); the marker lands at its
// distance from From.
TEST_F(CutCopyDelete, CopyOfASingleKindAsksNothing) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    CTrkEvtSelection* sel = doc->GetSelection();
    sel->Clear();
    sel->SetTimes(4000LL << 16, 5000LL << 16, FALSE);
    ResetClipboardHolder();
    talvotest::ModalScript script;
    script.Run([&] {
        doc->OnEditCopy();
        return 0;
    });
    CClipboardHolder& holder = GetClipboardHolder();
    ASSERT_TRUE(holder.HasData());
    CMarkerMap* markers = holder.GetProject()->GetMarkerMap();
    ASSERT_EQ(markers->GetCount(), 1);
    EXPECT_EQ(markers->GetMarkerTicks(markers->GetMarker(0)), 800LL << 16);
    EXPECT_EQ(holder.GetProject()->GetTrackCount(FALSE), 0);
}

}  // namespace
