// The Process menu's Length, Retrograde, Slide, Nudge and Groove Quantize on a project opened from
// a MIDI file, and the macro entries of the command table, each checked through the saved file
// with midicsv against figures worked out by hand, with undo and redo giving the saves byte for
// byte.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <functional>
#include <set>

#include "app/AppRegKey.h"
#include "app/GlobalOptionsCommand.h"
#include "app/ProjectStripLink.h"
#include "tests/support/MidiInputsStripLink.h"
#include "app/macro/EvlAppHost.h"
#include "commands/edit/ClipboardHolder.h"
#include "commands/midi/InsertControllers.h"
#include "commands/edit/CutCopyDelete.h"
#include "commands/filter/EventFilterSlots.h"
#include "commands/groove/GrooveQuantize.h"
#include "commands/macro/Evl.h"
#include "commands/midi/FitToTime.h"
#include "commands/midi/LengthRetrograde.h"
#include "commands/midi/MidiEventCommands.h"
#include "commands/midi/NoteAttributes.h"
#include "commands/midi/SlideNudge.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Event.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "model/SeqEngineSettings.h"
#include "model/SeqSettingsRecords.h"
#include "seqengine/SysxInput.h"
#include "tests/app/MidiDocFixture.h"
#include "tests/support/MessageBoxScript.h"
#include "tests/support/RequireTool.h"

namespace {

// 960 a quarter, 4/4 at 120 bpm; notes of 480 at 960, 1920 and 3360, a short one at 2880.
constexpr const char* kSongCsv =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Time_signature, 4, 2, 24, 8\n"
    "1, 0, Tempo, 500000\n"
    "1, 7680, End_track\n"
    "2, 0, Start_track\n"
    "2, 960, Note_on_c, 0, 60, 100\n"
    "2, 1440, Note_off_c, 0, 60, 0\n"
    "2, 1950, Note_on_c, 0, 62, 120\n"
    "2, 2430, Note_off_c, 0, 62, 0\n"
    "2, 2880, Note_on_c, 0, 64, 80\n"
    "2, 2975, Note_off_c, 0, 64, 0\n"
    "2, 3360, Note_on_c, 0, 127, 90\n"
    "2, 3840, Note_off_c, 0, 127, 0\n"
    "2, 3840, End_track\n"
    "0, 0, End_of_file\n";

struct Note {
    long time, key, velocity, length;
    bool operator==(const Note& o) const {
        return time == o.time && key == o.key && velocity == o.velocity && length == o.length;
    }
};
std::ostream& operator<<(std::ostream& os, const Note& n) {
    return os << "{" << n.time << " " << n.key << " " << n.velocity << " " << n.length << "}";
}

// The notes of a file by midicsv, ordered by time then key.
std::vector<Note> Notes(const std::string& path) {
    std::vector<Note> notes;
    for (const std::string& line : talvotest::ToolLines("midicsv '" + path + "'")) {
        long track = 0, time = 0, channel = 0, key = 0, velocity = 0;
        char kind[32] = {};
        if (std::sscanf(line.c_str(), "%ld, %ld, %31[^,], %ld, %ld, %ld", &track, &time, kind, &channel, &key,
                        &velocity) != 6)
            continue;
        const std::string k(kind);
        if (k == "Note_on_c" && velocity > 0) {
            notes.push_back({time, key, velocity, -1});
        } else if (k == "Note_off_c" || k == "Note_on_c") {
            for (Note& n : notes)
                if (n.key == key && n.length < 0) {
                    n.length = time - n.time;
                    break;
                }
        }
    }
    std::sort(notes.begin(), notes.end(),
              [](const Note& a, const Note& b) { return a.time != b.time ? a.time < b.time : a.key < b.key; });
    return notes;
}

class ProcessCommands : public talvotest::MidiDocFixture {
protected:
    explicit ProcessCommands(const char* csv = kSongCsv) : MidiDocFixture(csv) {}
    void OpenSelected(LONGLONG from, LONGLONG thru) {
        Open();
        CSeq* seq = doc->GetSeq();
        for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) {
            CTrack* t = nullptr;
            if (SUCCEEDED(seq->GetTrack(i, &t)) && t && t->GetClipCount() > 0 && t->GetClipAt(0)->GetEventCount() >= 3)
                clip = t->GetClipAt(0);
        }
        ASSERT_NE(clip, nullptr);
        ASSERT_TRUE(doc->GetSelection()->SelectStream(clip));
        doc->GetSelection()->SetTimes(from << 16, thru << 16, FALSE);
    }
    std::vector<Note> SavedNotes(const std::string& name) {
        Save(name);
        return Notes(last);
    }
    CStream* clip = nullptr;
};

TEST_F(ProcessCommands, LengthRetrogradeSlideAndNudgeMoveNotesAsWorkedOutByHand) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    const std::vector<Note> source{{960, 60, 100, 480}, {1950, 62, 120, 480}, {2880, 64, 80, 95}, {3360, 127, 90, 480}};
    struct Case {
        const char* name;
        std::function<CFenwCommand*()> make;
        LONGLONG from, thru;
        std::vector<Note> expect;
    } cases[] = {
        // 200 % of start times from 960: 1950 -> 960 + 2 x 990; durations unchanged.
        {"length-starts", [] { return new CCmdLength(200, TRUE, FALSE); }, 960, 3840,
         {{960, 60, 100, 480}, {2940, 62, 120, 480}, {4800, 64, 80, 95}, {5760, 127, 90, 480}}},
        // 50 % of durations: 480 -> 240, 95 -> 48 (rounded).
        {"length-durations", [] { return new CCmdLength(50, FALSE, TRUE); }, 0, 3840,
         {{960, 60, 100, 240}, {1950, 62, 120, 240}, {2880, 64, 80, 48}, {3360, 127, 90, 240}}},
        // Mirrored inside 0..3840: t' = 3840 - t - d.
        {"retrograde", [] { return new CCmdRetrograde; }, 0, 3840,
         {{0, 127, 90, 480}, {865, 64, 80, 95}, {1410, 62, 120, 480}, {2400, 60, 100, 480}}},
        // Two measures later from beat 2 of measure 1 keeps beat and tick: +7680.
        {"slide-measures", [] { return new CCmdSlide(SlideOptions{2, 0, TRUE, FALSE, FALSE}); }, 960, 3840,
         {{8640, 60, 100, 480}, {9630, 62, 120, 480}, {10560, 64, 80, 95}, {11040, 127, 90, 480}}},
        // A second earlier at 120 bpm is 1920 ticks; the note before the range stays.
        {"slide-seconds", [] { return new CCmdSlide(SlideOptions{-1, 2, TRUE, FALSE, FALSE}); }, 1920, 3840,
         {{30, 62, 120, 480}, {960, 60, 100, 480}, {960, 64, 80, 95}, {1440, 127, 90, 480}}},
        // Ten seconds earlier from 1920 stops at zero: the same move as one second.
        {"slide-past-zero", [] { return new CCmdSlide(SlideOptions{-10, 2, TRUE, FALSE, FALSE}); }, 1920, 3840,
         {{30, 62, 120, 480}, {960, 60, 100, 480}, {960, 64, 80, 95}, {1440, 127, 90, 480}}},
        // Setting 1 (10 ms) later at 120 bpm: 19.2 ticks, 19 in the file.
        {"nudge-later", [] { return new CCmdNudge(kCmdNudgeLater1); }, 0, 3840,
         {{979, 60, 100, 480}, {1969, 62, 120, 480}, {2899, 64, 80, 95}, {3379, 127, 90, 480}}},
        // Up a semitone: 127 stays.
        {"nudge-up", [] { return new CCmdNudge(kCmdNudgeUp); }, 0, 3840,
         {{960, 61, 100, 480}, {1950, 63, 120, 480}, {2880, 65, 80, 95}, {3360, 127, 90, 480}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenSelected(c.from, c.thru);
        EXPECT_EQ(Notes(dir.file("original.mid")), source);
        RunUndoRedo(c.make(), c.name);
        EXPECT_EQ(Notes(last), c.expect);
    }
    // Before zero nothing moves: a slide of three seconds earlier and a nudge a measure earlier
    // at the start are no change (their runs are undo steps of nothing).
    GetNudgeSettings()[0].timeType = 0;
    GetNudgeSettings()[0].musicalUnit = 0;
    for (CFenwCommand* c : {static_cast<CFenwCommand*>(new CCmdSlide(SlideOptions{-3, 2, TRUE, FALSE, FALSE})),
                            static_cast<CFenwCommand*>(new CCmdNudge(kCmdNudgeEarlier1))}) {
        OpenSelected(0, 3840);
        doc->RunCommand(c);
        EXPECT_EQ(SavedNotes("unmoved.mid"), source);
    }
    GetNudgeSettings()[0] = NudgeProps{};
    GetNudgeSettings()[0].milliseconds = 10;
}

// Two note tracks, both selected: A with a note at the very start, B with notes at 480 and 960.
constexpr const char* kTwoTracksCsv =
    "0, 0, Header, 1, 3, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Tempo, 500000\n"
    "1, 3840, End_track\n"
    "2, 0, Start_track\n"
    "2, 0, Note_on_c, 0, 48, 100\n"
    "2, 480, Note_off_c, 0, 48, 0\n"
    "2, 1920, Note_on_c, 0, 50, 100\n"
    "2, 2400, Note_off_c, 0, 50, 0\n"
    "2, 2880, Note_on_c, 0, 52, 100\n"
    "2, 3360, Note_off_c, 0, 52, 0\n"
    "2, 3840, End_track\n"
    "3, 0, Start_track\n"
    "3, 480, Note_on_c, 1, 60, 90\n"
    "3, 960, Note_off_c, 1, 60, 0\n"
    "3, 960, Note_on_c, 1, 62, 90\n"
    "3, 1440, Note_off_c, 1, 62, 0\n"
    "3, 3840, End_track\n"
    "0, 0, End_of_file\n";

class LimitedNudge : public ProcessCommands {
protected:
    LimitedNudge() : ProcessCommands(kTwoTracksCsv) {}
    // Both tracks' clips selected over the first measure; the ids of A and B.
    void OpenBoth() {
        Open();
        CSeq* seq = doc->GetSeq();
        ids.clear();
        for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) {
            CTrack* t = nullptr;
            if (FAILED(seq->GetTrack(i, &t)) || !t || t->GetClipCount() == 0) continue;
            ASSERT_TRUE(doc->GetSelection()->SelectStream(t->GetClipAt(0)));
            ids.push_back(t->GetId());
        }
        ASSERT_EQ(ids.size(), 2u);
        doc->GetSelection()->SetTimes(0, LONGLONG(3840) << 16, FALSE);
    }
    static CCmdNudge* Limited(UINT id, std::set<LONG> tracks) {
        auto* c = new CCmdNudge(id);
        c->LimitToTracks(std::move(tracks));
        return c;
    }
    std::vector<LONG> ids;
};

// Twenty ticks a nudge. Unlimited, A's note at zero holds every note where it is; limited to B,
// B's own first note sets the amount and only B moves; Nudge Up limited to A moves A's notes only.
TEST_F(LimitedNudge, OnlyTheTracksGivenMoveAndSetTheAmount) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    NudgeProps& setting = GetNudgeSettings()[0];
    const NudgeProps kept = setting;
    setting = NudgeProps{};
    setting.absoluteUnit = 4;
    setting.ticks = 20;
    const std::vector<Note> a{{0, 48, 100, 480}, {1920, 50, 100, 480}, {2880, 52, 100, 480}};
    struct Case {
        const char* name;
        UINT id;
        int limit;  // -1 none, else the index into ids
        std::vector<Note> expect;
    } cases[] = {
        {"unlimited", kCmdNudgeEarlier1, -1, {}},
        {"B earlier", kCmdNudgeEarlier1, 1, {{0, 48, 100, 480}, {460, 60, 90, 480}, {940, 62, 90, 480}, a[1], a[2]}},
        {"A up", kCmdNudgeUp, 0, {{0, 49, 100, 480}, {480, 60, 90, 480}, {960, 62, 90, 480}, {1920, 51, 100, 480},
                                  {2880, 53, 100, 480}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenBoth();
        if (HasFatalFailure()) break;
        const std::vector<Note> before = Notes(dir.file("original.mid"));
        ASSERT_EQ(before.size(), 5u);
        CCmdNudge* command = c.limit < 0 ? new CCmdNudge(c.id) : Limited(c.id, {ids[static_cast<size_t>(c.limit)]});
        if (c.expect.empty()) {
            doc->RunCommand(command);
            EXPECT_EQ(SavedNotes("unmoved.mid"), before);
            continue;
        }
        RunUndoRedo(command, c.name);
        EXPECT_EQ(Notes(last), c.expect);
    }
    setting = kept;
}

// A setting that nudges by the snap grid: the step the view hands the command (here a beat),
// and nothing at all without one.
TEST_F(LimitedNudge, TheSnapGridSettingStepsByTheViewsStep) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    NudgeProps& setting = GetNudgeSettings()[0];
    const NudgeProps kept = setting;
    setting = NudgeProps{};
    setting.timeType = 2;
    OpenBoth();
    if (!HasFatalFailure()) {
        const std::vector<Note> before = Notes(dir.file("original.mid"));
        doc->RunCommand(new CCmdNudge(kCmdNudgeLater1));
        EXPECT_EQ(SavedNotes("no-grid.mid"), before) << "no view's step: nothing moves";
        auto* command = Limited(kCmdNudgeLater1, {ids[1]});
        LONGLONG asked = -1;
        command->SetSnapStep([&asked](LONGLONG t) {
            asked = t;
            return LONGLONG(960) << 16;
        });
        RunUndoRedo(command, "snap-later");
        std::vector<Note> expect = before, moved = Notes(last);
        for (Note& n : expect)
            if (n.key == 60 || n.key == 62) n.time += 960;
        const auto order = [](const Note& a, const Note& b) { return a.time != b.time ? a.time < b.time : a.key < b.key; };
        std::sort(expect.begin(), expect.end(), order);
        std::sort(moved.begin(), moved.end(), order);
        EXPECT_EQ(moved, expect) << "B later by a beat";
        EXPECT_EQ(asked, LONGLONG(480) << 16) << "the step asked at B's first note";
    }
    setting = kept;
}

// (tick, microseconds a quarter) of every Tempo row of a file by midicsv.
std::vector<std::pair<long, long>> Tempos(const std::string& path) {
    std::vector<std::pair<long, long>> out;
    for (const std::string& line : talvotest::ToolLines("midicsv '" + path + "'")) {
        long track = 0, time = 0, value = 0;
        char kind[32] = {};
        if (std::sscanf(line.c_str(), "%ld, %ld, %31[^,], %ld", &track, &time, kind, &value) == 4 &&
            std::string(kind) == "Tempo")
            out.emplace_back(time, value);
    }
    return out;
}

TEST_F(ProcessCommands, FitToTimeScalesTheTemposOrTheEventsAsWorkedOutByHand) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    const std::vector<Note> source{{960, 60, 100, 480}, {1950, 62, 120, 480}, {2880, 64, 80, 95}, {3360, 127, 90, 480}};
    struct Case {
        const char* name;
        LONG from, thru, newEnd;
        BOOL events;
        std::vector<std::pair<long, long>> tempos;
        std::vector<Note> notes;
    } cases[] = {
        // 0..3840 (2 s at 120 bpm) to end at 1920 (1 s): 240 bpm over the range, 120 after it.
        {"tempo-half", 0, 3840, 1920, FALSE, {{0, 250000}, {3840, 500000}}, source},
        // From 960 (0.5 s) to 3840 (2 s) made to end at 2400 (1.25 s): the same, from 960 on.
        {"tempo-from", 960, 3840, 2400, FALSE, {{0, 500000}, {960, 250000}, {3840, 500000}}, source},
        // Longer: 0..3840 to end at 7680 gives 60 bpm.
        {"tempo-double", 0, 3840, 7680, FALSE, {{0, 1000000}, {3840, 500000}}, source},
        // Events from 960 scaled by 2/3 (2880 ticks to 1920): 1950 -> 960 + 660, 480 -> 320,
        // 95 -> 63; the note at the start keeps its time.
        {"events", 960, 3840, 2880, TRUE, {{0, 500000}},
         {{960, 60, 100, 320}, {1620, 62, 120, 320}, {2240, 64, 80, 63}, {2560, 127, 90, 320}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenSelected(c.from, c.thru);
        RunUndoRedo(new CCmdFitToTime(static_cast<LONGLONG>(c.newEnd) << 16, c.events), c.name);
        EXPECT_EQ(Tempos(last), c.tempos);
        EXPECT_EQ(Notes(last), c.notes);
    }
    // Refused with its message and nothing filed: a new end at or before the start (16394), a
    // tempo past 1000 bpm (120 x 10) or below 8 (120 / 16) (16395); a new end at the old one
    // changes nothing.
    struct Refusal {
        LONG newEnd;
        UINT warning;
    } refusals[] = {{960, 16394}, {0, 16394}, {384, 16395}, {61440, 16395}, {3840, 0}};
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.newEnd);
        OpenSelected(0, 3840);
        doc->GetSelection()->SetTimes(960LL << 16, 3840LL << 16, FALSE);
        if (r.newEnd == 384 || r.newEnd == 61440) doc->GetSelection()->SetTimes(0, 3840LL << 16, FALSE);
        EvlContext context;
        context.selection = doc->GetSelection();
        EXPECT_EQ(EvlCall({u"EditFitToTime40", r.newEnd, 0}, context), 0);
        EXPECT_EQ(context.warning, r.warning);
        if (r.warning) {
            EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
        }
        EXPECT_EQ(Save("refused.mid"), original);
    }
}

TEST_F(ProcessCommands, GrooveQuantizePullsNotesToTheGroovesPoints) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    // Straight quarters: five steps (0, three of 960, the closing 960) over one 4/4 measure.
    GroovePtr g = CreateGroovePattern(960, 4, 4, 5, u"Quarters", nullptr);
    for (size_t i = 1; i < 5; ++i) g->steps[i].length = 960;
    for (LONG strength : {100, 50}) {
        OpenSelected(0, 3840);
        GrooveQuantizeOptions o;
        o.resolution = 960;
        o.timeStrength = strength;
        o.durationStrength = o.velocityStrength = 0;
        RunUndoRedo(new CCmdGrooveQuantize(o, *g), "groove");
        // 1950 is 30 late on beat 3: to 1920, or 15 late at half strength; 2880 sits on beat 4;
        // 3360 is 480 from beat 4 and 480 from the cycle's end: the later point (3840) wins.
        const std::vector<Note> n = Notes(last);
        ASSERT_EQ(n.size(), 4u);
        EXPECT_EQ(n[1].time, strength == 100 ? 1920 : 1935);
        EXPECT_EQ(n[2].time, 2880);
        EXPECT_EQ(n[3].time, strength == 100 ? 3840 : 3600);
    }
}

TEST_F(ProcessCommands, MacroEntriesReadTheirValuesClampedAndRefuseWhatNoOptionTakes) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    OpenSelected(0, 3840);
    EvlContext context;
    context.selection = doc->GetSelection();
    CString detail;
    // A grid below one tick is refused with error 14 naming the value; nothing changes.
    for (LONGLONG bad : {0LL, -1LL}) {
        EXPECT_EQ(EvlCall({u"EditQuantize40", bad, 100, 1, 1}, context, &detail), kEvlValueError);
        EXPECT_EQ(detail, bad == 0 ? CString(u"0") : CString(u"-1"));
    }
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
    EXPECT_EQ(Save("refused.mid"), original);
    // A wrong number of values is error 3 naming the macro.
    EXPECT_EQ(EvlCall({u"EditTranspose40", 12, 0, 0, 0}, context, &detail), kEvlArgCountError);
    EXPECT_EQ(detail, CString(u"EditTranspose40"));
    EXPECT_EQ(EvlCall({u"EditDeglitch"}, context), kEvlArgCountError);
    EXPECT_EQ(EvlCall({u"EditNoSuchThing"}, context), kEvlNoCommandError);
    // Velocities past 127 are clamped, never wrapped: 300 sets every note to 127, and a
    // percentage of 4e9 is no number for a 32-bit option.
    EXPECT_EQ(EvlCall({u"EditVelocityScale40", 300, 300, 0}, context), 0);
    for (const Note& n : SavedNotes("clamped.mid")) EXPECT_EQ(n.velocity, 127);
    EXPECT_EQ(EvlCall({u"EditVelocityScale40", 4000000000LL, 100, 1}, context), kEvlValueError);
    // A transpose of 200 is held to 127; a quantize from the macro lands on its grid.
    EXPECT_EQ(EvlCall({u"EditQuantize40", 960, 100, 1, 0}, context), 0);
    const std::vector<Note> q = SavedNotes("quantized.mid");
    for (const Note& n : q) EXPECT_EQ(n.time % 960, 0) << n;
    EXPECT_EQ(EvlCall({u"EditLength40", 100000, 1, 0}, context), 0);  // held to 5000 %
    {
        const std::vector<Note> n = SavedNotes("long.mid");
        // The range follows the selected notes from 960: the one at 2880 goes to 960 + 1920 x 50.
        ASSERT_EQ(n.size(), 4u);
        EXPECT_EQ(n[0].time, 960);
        EXPECT_EQ(n[2].time, 960 + 1920 * 50);
    }
    ASSERT_EQ(doc->GetUndoHistory().GetCount(), 3);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(Save("all-undone.mid"), original);
    // Groove Quantize from a groove file of the call's groove folder, at full time strength only.
    {
        GroovePtr g = CreateGroovePattern(960, 4, 4, 5, u"Quarters", nullptr);
        for (size_t i = 1; i < 5; ++i) g->steps[i].length = 960;
        ASSERT_EQ(SaveGrooveToFile(talvotest::WideText(dir.file("Quarters.grv")).c_str(), g.get(), TRUE), kGrooveOk);
        context.grooveFolder = talvotest::WideText(dir.path()).c_str();
        EXPECT_EQ(EvlCall({u"EditGrooveQuantize40", 960, 100, 100, 0, 0, 0, u"Quarters.grv", u"Quarters", 1}, context), 0);
        EXPECT_EQ(SavedNotes("grooved.mid")[1].time, 1920);  // 1950 to beat 3
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        // A pattern the file lacks is no groove: a warning, nothing run.
        EXPECT_EQ(EvlCall({u"EditGrooveQuantize40", 960, 100, 100, 0, 0, 0, u"Quarters.grv", u"None", 1}, context), 0);
        EXPECT_EQ(context.warning, 17146u);
        EXPECT_EQ(Save("groove-undone.mid"), original);
    }
    // The older form takes its range first.
    EXPECT_EQ(EvlCall({u"EditRetrograde", 0, 3840, 0}, context), 0);
    EXPECT_EQ(SavedNotes("retro.mid").front().key, 127);
}

// 7/16 (a bar of 1680 ticks) at 120 bpm: notes at 119, 120 and 130 of 95, 96 and 200 ticks, and
// one at 1700 of 50.
constexpr const char* kSeventeenCsv =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Time_signature, 7, 4, 24, 8\n"
    "1, 0, Tempo, 500000\n"
    "1, 6720, End_track\n"
    "2, 0, Start_track\n"
    "2, 119, Note_on_c, 0, 60, 100\n"
    "2, 120, Note_on_c, 0, 62, 100\n"
    "2, 130, Note_on_c, 0, 64, 100\n"
    "2, 214, Note_off_c, 0, 60, 0\n"
    "2, 216, Note_off_c, 0, 62, 0\n"
    "2, 330, Note_off_c, 0, 64, 0\n"
    "2, 1700, Note_on_c, 0, 65, 100\n"
    "2, 1750, Note_off_c, 0, 65, 0\n"
    "2, 3360, End_track\n"
    "0, 0, End_of_file\n";

class OddMeterCommands : public ProcessCommands {
protected:
    OddMeterCommands() : ProcessCommands(kSeventeenCsv) {}
};

TEST_F(OddMeterCommands, QuantizeRestartsItsGridAtTheBarAndDeglitchCountsMilliseconds) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    auto key = [](const std::vector<Note>& notes, long k) {
        for (const Note& n : notes)
            if (n.key == k) return n.time;
        return -1L;
    };
    // Step 240: 119 goes down to 0, 120 (a tie) and 130 up to 240.
    OpenSelected(0, 3360);
    QuantizeOptions o;
    o.resolution = 240;
    o.durations = FALSE;
    RunUndoRedo(new CCmdQuantize(o), "q240");
    std::vector<Note> n = Notes(last);
    EXPECT_EQ(key(n, 60), 0);
    EXPECT_EQ(key(n, 62), 240);
    EXPECT_EQ(key(n, 64), 240);
    // Step 480: 1700 goes to 1680, the start of bar 2, not to 1920 as a grid from 0 would.
    OpenSelected(0, 3360);
    o.resolution = 480;
    RunUndoRedo(new CCmdQuantize(o), "q480");
    EXPECT_EQ(key(Notes(last), 65), 1680);
    // 50 ms at 120 bpm are 96 ticks: the notes of 95 and 50 go, the one of exactly 96 stays.
    OpenSelected(0, 3360);
    auto* deglitch = new CCmdDeglitch;
    deglitch->SetThresholds(50, 127, 0);
    RunUndoRedo(deglitch, "deglitch");
    n = Notes(last);
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[0].key, 62);
    EXPECT_EQ(n[1].key, 64);
}

// Three notes on channels 1, 10 and 1: 3 ticks at 100, 1 tick at 200, 480 at 300.
constexpr const char* kAttributesCsv =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Time_signature, 4, 2, 24, 8\n"
    "1, 0, Tempo, 500000\n"
    "1, 3840, End_track\n"
    "2, 0, Start_track\n"
    "2, 100, Note_on_c, 0, 60, 100\n"
    "2, 103, Note_off_c, 0, 60, 0\n"
    "2, 200, Note_on_c, 9, 62, 100\n"
    "2, 201, Note_off_c, 9, 62, 0\n"
    "2, 300, Note_on_c, 0, 64, 50\n"
    "2, 780, Note_off_c, 0, 64, 0\n"
    "2, 3840, End_track\n"
    "0, 0, End_of_file\n";

class NoteAttributeCommands : public ProcessCommands {
protected:
    NoteAttributeCommands() : ProcessCommands(kAttributesCsv) {}
};

TEST_F(NoteAttributeCommands, ValuesChangesAndFactorsStayWithinTheirRanges) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    using Set = std::function<void(CCmdModifyNoteAttributes*)>;
    struct Case {
        const char* name;
        Set set;
        LONG thru;  // 500: the notes are selected (the clip's window, 100..780, is not inside the range); 3840: the clip is selected whole
        std::vector<Note> expect;
    } cases[] = {
        {"velocity x2", [](auto* c) { c->SetVelocityScale(TRUE, 2.0); }, 500,
         {{100, 60, 127, 3}, {200, 62, 127, 1}, {300, 64, 100, 480}}},
        {"velocity x0", [](auto* c) { c->SetVelocityScale(TRUE, 0.0); }, 500,
         {{100, 60, 1, 3}, {200, 62, 1, 1}, {300, 64, 1, 480}}},
        {"velocity -200", [](auto* c) { c->SetVelocity(TRUE, -200, TRUE); }, 500,
         {{100, 60, 1, 3}, {200, 62, 1, 1}, {300, 64, 1, 480}}},
        {"velocity x1e300", [](auto* c) { c->SetVelocityScale(TRUE, 1e300); }, 500,
         {{100, 60, 127, 3}, {200, 62, 127, 1}, {300, 64, 127, 480}}},
        // 3 x 0.5 + 0.5 = 2, 1 x 0.5 + 0.5 = 1.
        {"duration x0.5", [](auto* c) { c->SetDurationScale(TRUE, 0.5); }, 500,
         {{100, 60, 100, 2}, {200, 62, 100, 1}, {300, 64, 50, 240}}},
        {"duration -1000", [](auto* c) {
             const LONG d = -1000;
             c->SetDuration(TRUE, &d, TRUE);
         }, 500, {{100, 60, 100, 1}, {200, 62, 100, 1}, {300, 64, 50, 1}}},
        {"time -10000", [](auto* c) {
             const LONG t = -10000;
             c->SetTime(TRUE, &t, TRUE);
         }, 500, {{0, 60, 100, 3}, {0, 62, 100, 1}, {0, 64, 50, 480}}},
        {"time 500", [](auto* c) {
             const LONG t = 500;
             c->SetTime(TRUE, &t, FALSE);
         }, 500, {{500, 60, 100, 3}, {500, 62, 100, 1}, {500, 64, 50, 480}}},
        {"pitch 70", [](auto* c) { c->SetPitch(TRUE, 70); }, 500,
         {{100, 70, 100, 3}, {200, 70, 100, 1}, {300, 70, 50, 480}}},
        // The clip selected whole moves as one: its window (from the first note) to 1920.
        {"clip to 1920", [](auto* c) {
             const LONG t = 1920;
             c->SetTime(TRUE, &t, FALSE);
         }, 3840, {{1920, 60, 100, 3}, {2020, 62, 100, 1}, {2120, 64, 50, 480}}},
        // And never before zero.
        {"clip -10000", [](auto* c) {
             const LONG t = -10000;
             c->SetTime(TRUE, &t, TRUE);
         }, 3840, {{0, 60, 100, 3}, {100, 62, 100, 1}, {200, 64, 50, 480}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenSelected(0, c.thru);
        auto* command = new CCmdModifyNoteAttributes(kCmdVelocityScale);
        c.set(command);
        RunUndoRedo(command, c.name);
        EXPECT_EQ(Notes(last), c.expect);
    }
    // The channel of the note on channel 10 set to 3: still a note, now on channel 3 (three
    // notes' ons and zero-velocity offs).
    OpenSelected(0, 500);
    auto* channel = new CCmdModifyNoteAttributes(kCmdVelocityScale);
    channel->SetChannel(TRUE, 2);
    RunUndoRedo(channel, "channel");
    long onThree = 0;
    for (const std::string& line : talvotest::ToolLines("midicsv '" + last + "'"))
        if (line.find("Note_on_c, 2, ") != std::string::npos) ++onThree;
    EXPECT_EQ(onThree, 6);
    // A duration factor past the type is held to the largest duration.
    OpenSelected(0, 500);
    auto* huge = new CCmdModifyNoteAttributes(kCmdVelocityScale);
    huge->SetDurationScale(TRUE, 1e300);
    ASSERT_TRUE(doc->RunCommand(huge));
    CEvent ev;
    ASSERT_TRUE(clip->GetAbsoluteEvent(&ev, 0));
    EXPECT_EQ(ev.GetDurationTicks(), 2147483647u);
}

TEST(NudgeSettings, StoredValuesAreReadClampedAndAnUnparsableSecondsGivesTheDefault) {
    CAppRegKey key(u"Nudge", TRUE);
    ASSERT_EQ(key.WriteString(u"Seconds1", u"half a second"), ERROR_SUCCESS);
    key.WriteString(u"Seconds2", u"2.5");
    key.WriteString(u"Seconds3", u"1e9");
    key.WriteDWord(u"Frames3", 99999999);
    key.WriteDWord(u"TimeType2", 7);
    LoadNudgeSettings(key);
    NudgeProps* p = GetNudgeSettings();
    EXPECT_EQ(p[0].seconds, 1.0);
    EXPECT_EQ(p[1].seconds, 2.5);
    EXPECT_EQ(p[2].seconds, 86400.0);
    EXPECT_EQ(p[2].frames, 2592000);
    EXPECT_EQ(p[1].timeType, 2);
    // The first-run defaults stand where nothing is stored: 10 ms, 1 frame, 2 frames.
    EXPECT_EQ(p[0].milliseconds, 10);
    EXPECT_EQ(p[1].absoluteUnit, 2);
    EXPECT_EQ(p[1].frames, 1);
    // Saved and read back, the values are the same.
    SaveNudgeSettings(key);
    CString text;
    key.ReadString(u"Seconds2", u"", &text);
    EXPECT_EQ(text, CString(u"2.5"));
    p[1].timeType = 1;
    p[2] = NudgeProps{};
    p[2].absoluteUnit = 2;
    p[2].frames = 2;
    p[1].seconds = p[0].seconds = 1.0;
    SaveNudgeSettings(key);
}

}  // namespace

namespace {

// The older Copy and Paste forms rewrite their values into the current ones: the range copied,
// then pasted at the current track, or from the track given onto it alone, each one step.
TEST_F(ProcessCommands, TheOlderCopyAndPasteFormsCopyTheRangeAndPasteAtTheTimeGiven) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    OpenSelected(0, 3840);
    EvlContext context;
    context.selection = doc->GetSelection();
    LONG clipTrack = -1;
    for (LONG i = 0; i < doc->GetSeq()->GetTrackCount(FALSE); ++i) {
        CTrack* t = nullptr;
        if (SUCCEEDED(doc->GetSeq()->GetTrack(i, &t)) && t == clip->GetTrack()) clipTrack = i;
    }
    ASSERT_GE(clipTrack, 0);
    context.currentTrackId = doc->GetSeq()->TrackIndexToId(clipTrack);
    CString detail;
    // Counts other than the old forms' are error 3, and a flag past 16 bits error 14.
    EXPECT_EQ(EvlCall({u"EditCopy", 0, 3840, 1, 0, 0, 0}, context, &detail), kEvlArgCountError);
    EXPECT_EQ(EvlCall({u"EditCopy", 0, 3840, 40000, 0, 0, 0, 0}, context, &detail), kEvlValueError);
    EXPECT_EQ(EvlCall({u"EditPaste", 7680, 1, 0, 1, 0, 0}, context), kEvlArgCountError);
    EXPECT_EQ(EvlCall({u"EditPasteToTrack", 7680, 1, 0, 1, 0, 0, 0}, context), kEvlArgCountError);
    // From 0 to 3840: the four notes, with no tempos, meters or markers.
    ASSERT_EQ(EvlCall({u"EditCopy", 0, 3840, 1, 0, 0, 0, 0}, context, &detail), 0) << "copy";
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
    const std::vector<Note> before = SavedNotes("copied.mid");
    ASSERT_EQ(before.size(), 4u);
    const struct {
        EvlArgs call;
        long at;  // where the copy lands
    } kCases[] = {
        {{u"EditPaste", 7680, 1, 0, 1, 0, 0, 0}, 7680},
        {{u"EditPasteToTrack", 11520, 1, 0, 1, 0, 0, 0, clipTrack}, 11520},
    };
    for (const auto& c : kCases) {
        ASSERT_EQ(EvlCall(c.call, context, &detail), 0) << "case " << (&c - kCases);
        EXPECT_EQ(doc->GetUndoHistory().GetCount(), 1) << "case " << (&c - kCases);
        std::vector<Note> expected = before;
        for (const Note& n : before) expected.push_back({n.time + c.at, n.key, n.velocity, n.length});
        EXPECT_EQ(SavedNotes("pasted.mid"), expected) << "case " << (&c - kCases);
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        EXPECT_EQ(SavedNotes("unpasted.mid"), before);
        doc->GetUndoHistory().Clear();
    }
    // The clipboard holds a copy of this project's tracks: it goes before the project does.
    ResetClipboardHolder();
}

// Two tracks of one note each.
constexpr const char* kTwoTrackCsv =
    "0, 0, Header, 1, 3, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Tempo, 500000\n"
    "1, 3840, End_track\n"
    "2, 0, Start_track\n"
    "2, 960, Note_on_c, 0, 60, 100\n"
    "2, 1440, Note_off_c, 0, 60, 0\n"
    "2, 3840, End_track\n"
    "3, 0, Start_track\n"
    "3, 960, Note_on_c, 1, 64, 100\n"
    "3, 1440, Note_off_c, 1, 64, 0\n"
    "3, 3840, End_track\n"
    "0, 0, End_of_file\n";

class TrackStateWords : public ProcessCommands {
protected:
    TrackStateWords() : ProcessCommands(kTwoTrackCsv) {}
};

// Track selection, solo and record arm by display index, or over every (selected) track: 1 sets
// the state, 0 clears it, -1 toggles it.
TEST_F(TrackStateWords, SetClearAndToggleByIndexOrOverTheSelection) {
    Open();
    CSeq* seq = doc->GetSeq();
    CTrkEvtSelection* selection = doc->GetSelection();
    EvlContext context;
    context.selection = selection;
    const LONG count = seq->GetTrackCount(FALSE);
    ASSERT_GE(count, 2);
    const auto trackAt = [&](LONG i) {
        CTrack* t = nullptr;
        return SUCCEEDED(seq->GetTrack(i, &t)) ? t : nullptr;
    };
    const auto selected = [&] {
        std::vector<int> v;
        for (LONG i = 0; i < count; ++i) v.push_back(selection->IsTrackInSelection(seq->TrackIndexToId(i)) ? 1 : 0);
        return v;
    };
    ASSERT_EQ(EvlCall({u"TrackSelect", 0, -1}, context), 0);
    EXPECT_EQ(selected(), std::vector<int>(static_cast<size_t>(count), 0));
    ASSERT_EQ(EvlCall({u"TrackSelect", 1, 1}, context), 0);
    EXPECT_EQ(selected()[1], 1);
    EXPECT_EQ(selected()[0], 0);
    ASSERT_EQ(EvlCall({u"TrackSelect", -1, -1}, context), 0);
    EXPECT_EQ(selected()[0], 1);
    EXPECT_EQ(selected()[1], 0);
    EXPECT_EQ(EvlCall({u"TrackSelect", 2, 0}, context), kEvlValueError);
    EXPECT_EQ(EvlCall({u"TrackSelect", 1}, context), kEvlArgCountError);
    EXPECT_EQ(EvlCall({u"TrackSelect", 1, count + 5}, context), 0);  // no such track: nothing

    const struct {
        const char16_t* word;
        EvlArgs values;
        BOOL solo0, solo1, arm0;  // afterwards: tracks 0 and 1 soloed, track 0 armed
    } kCases[] = {
        {u"TrackSolo", {1, 1}, FALSE, TRUE, FALSE},
        {u"TrackSolo", {-1, 0}, TRUE, TRUE, FALSE},
        {u"TrackSolo", {0, 1}, TRUE, FALSE, FALSE},
        {u"TrackSolo", {-1}, FALSE, FALSE, FALSE},  // the selection: track 0 only
        {u"TrackRecordEnable", {1}, FALSE, FALSE, TRUE},
        {u"TrackRecordEnable", {-1, 0}, FALSE, FALSE, FALSE},
    };
    for (const auto& c : kCases) {
        EvlArgs call{c.word};
        call.insert(call.end(), c.values.begin(), c.values.end());
        ASSERT_EQ(EvlCall(call, context), 0) << "case " << (&c - kCases);
        EXPECT_EQ(trackAt(0)->GetStrip().GetSolo(), c.solo0) << "case " << (&c - kCases);
        EXPECT_EQ(trackAt(1)->GetStrip().GetSolo(), c.solo1) << "case " << (&c - kCases);
        EXPECT_EQ(trackAt(0)->GetStrip().GetRecordArm(), c.arm0) << "case " << (&c - kCases);
    }
    EXPECT_EQ(EvlCall({u"TrackSolo", 1, 0, 0}, context), kEvlArgCountError);
    // The older device settings are taken and change nothing.
    EXPECT_EQ(EvlCall({u"SettingsMidiOut", 0, 0, 0, 0, 0, 0, 0, 0, 0}, context), 0);
    EXPECT_EQ(EvlCall({u"SettingsMidiOut", 0, 0, 0}, context), kEvlArgCountError);
    EXPECT_EQ(EvlCall({u"Play", 1}, context), kEvlArgCountError);
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
}

}  // namespace

namespace {

// A pass that deletes every event of a clip takes the emptied clip out in its one step; undo
// brings clip and events back.
TEST_F(ProcessCommands, APassThatEmptiesAClipRemovesIt) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    OpenSelected(0, 7680);
    CTrack* track = clip->GetTrack();
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(track->GetClipCount(), 1);
    CEvlPlatformHost host;
    CEvlProjectDocument document(*doc);
    EvlRunRequest r;
    r.host = &host;
    r.document = &document;
    r.text = u"(do NIL)\n(delete)";
    ASSERT_EQ(RunEvlText(r), 1);
    EXPECT_EQ(track->GetClipCount(), 0);
    ASSERT_EQ(doc->GetUndoHistory().GetCount(), 1);
    EXPECT_TRUE(SavedNotes("emptied.mid").empty());
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(track->GetClipCount(), 1);
    EXPECT_EQ(Save("restored.mid"), original);
}

}  // namespace

namespace {

std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out += *text < 128 ? static_cast<char>(*text) : '?';
    return out;
}

// Cut, Delete and Interpolate from their macro forms, each one undo step that gives the
// unedited save back; the older Cut takes its range from its leading values.
TEST_F(ProcessCommands, CutDeleteAndInterpolateRunFromTheirMacroForms) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    const Note first{960, 60, 100, 480}, last{3360, 127, 90, 480};
    const struct {
        EvlArgs call;
        LONGLONG from, thru;  // the selection's range before the call
        std::vector<Note> expect;
        bool clipboard;  // the clipboard holds the cut afterwards
    } kCases[] = {
        {{u"EditCut40", 1, 0, 0, 0, 0}, 1920, 3000, {first, last}, true},
        {{u"EditDelete40", 1, 0, 0, 0, 0}, 1920, 3000, {first, last}, false},
        // Delete Hole closes the 1080 ticks taken out: the last note comes 1080 earlier.
        {{u"EditDelete40", 1, 0, 0, 0, 1, 1, 0}, 1920, 3000, {first, {2280, 127, 90, 480}}, false},
        {{u"EditCut", 1920, 3000, 1, 0, 0, 0, 0, 0}, 0, 7680, {first, last}, true},
        // Velocities of the selected notes mapped from 0..127 onto 64..127 (slot 2): 120 to
        // 64 + 120 x 63 / 127 = 123.5 and 80 to 103.7, as the command rounds them.
        {{u"EditInterpolate", 1}, 1920, 3000, {first, {1950, 62, 123, 480}, {2880, 64, 103, 95}, last}, false},
    };
    for (const auto& c : kCases) {
        const std::string name = "case" + std::to_string(&c - kCases);
        ResetClipboardHolder();
        ASSERT_TRUE(ResetEventFilterSlots(-1, 1, nullptr));
        GetEventFilterSlot(2)->ranges[kRangeVelocity] = {64, 127, FALSE};
        Open();
        // The notes of every track inside the range, as Select by Time selects them.
        CTrkEvtSelection* selection = doc->GetSelection();
        selection->Clear();
        for (LONG i = 0; i < doc->GetSeq()->GetTrackCount(FALSE); ++i)
            selection->SelectTrack(doc->GetSeq()->TrackIndexToId(i), TRUE);
        selection->SelectTracksInRange(c.from << 16, c.thru << 16);
        EvlContext context;
        context.selection = doc->GetSelection();
        CString detail;
        ASSERT_EQ(EvlCall(c.call, context, &detail), 0) << name << ": " << Narrow(detail.GetString());
        std::vector<Note> got = SavedNotes(name + ".mid");
        // Interpolate rounds as its own test shows; the hand figures allow one step.
        if (c.call[0].text == u"EditInterpolate" && got.size() == c.expect.size())
            for (size_t i = 0; i < got.size(); ++i)
                if (std::abs(got[i].velocity - c.expect[i].velocity) <= 1) got[i].velocity = c.expect[i].velocity;
        EXPECT_EQ(got, c.expect) << name;
        EXPECT_EQ(GetClipboardHolder().GetProject() != nullptr, c.clipboard) << name;
        ASSERT_EQ(doc->GetUndoHistory().GetCount(), 1) << name;
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        EXPECT_EQ(Save(name + "-undone.mid"), original) << name;
        ResetClipboardHolder();
        doc.reset();
    }
    ResetEventFilterSlots(-1, 1, nullptr);
    OpenSelected(0, 3840);
    EvlContext context;
    context.selection = doc->GetSelection();
    CString detail;
    EXPECT_EQ(EvlCall({u"EditCut40", 1, 0, 0}, context, &detail), kEvlArgCountError);
    EXPECT_EQ(detail, CString(u"EditCut40"));
    EXPECT_EQ(EvlCall({u"EditDelete40", 1, 0, 0, 0, 0, 0}, context), kEvlArgCountError);
    EXPECT_EQ(EvlCall({u"EditCut", 0, 3840, 1}, context), kEvlArgCountError);
    EXPECT_EQ(EvlCall({u"EditCut", 0, 3840, 40000, 0, 0, 0, 0, 0}, context), kEvlValueError);
    EXPECT_EQ(EvlCall({u"EditCut40", u"all", 0, 0, 0, 0}, context), kEvlValueError);
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
    EXPECT_EQ(Save("refused.mid"), original);
}

// A host that keeps the warnings a run shows.
class CRecordingHost : public CEvlPlatformHost {
public:
    void WarningBox(const WCHAR* text) override { warnings.push_back(text ? text : u""); }
    void WarningBoxById(UINT id) override {
        std::u16string text = u"#";
        for (char ch : std::to_string(id)) text += static_cast<char16_t>(ch);
        warnings.push_back(text);
    }
    std::vector<std::u16string> warnings;
};

class TrackPropertyWords : public ProcessCommands {
protected:
    TrackPropertyWords() : ProcessCommands(kTwoTrackCsv) {}
    // The macro on the project: its result, or "#ERROR#" and the warning.
    std::string Run(const char16_t* text, std::string* warning = nullptr) {
        InstallEvlProgramWords();
        CRecordingHost host;
        CEvlProjectDocument document(*doc);
        WCHAR result[256] = {};
        EvlRunRequest r;
        r.host = &host;
        r.document = &document;
        r.text = text;
        r.result = result;
        r.capacity = 256;
        EXPECT_EQ(RunEvlText(r), 1);
        if (warning) *warning = host.warnings.empty() ? std::string() : Narrow(host.warnings[0].c_str());
        return Narrow(result);
    }
};

// Each track property word sets its property on the track at the index (past the last: the last)
// as its dialog would, clamped to the dialog's range, as one undo step that undo takes back.
TEST_F(TrackPropertyWords, SetTheTrackAtTheIndexAsTheirDialogsDo) {
    Open();
    CSeq* seq = doc->GetSeq();
    const auto strip = [&](LONG i) -> CStrip& {
        CTrack* t = nullptr;
        EXPECT_TRUE(SUCCEEDED(seq->GetTrack(i, &t)) && t);
        return t->GetStrip();
    };
    const LONG lastIndex = seq->GetTrackCount(FALSE) - 1;
    const struct {
        const char16_t* text;
        LONG index;
        std::function<double(CStrip&)> read;
        double expect;
    } kCases[] = {
        {u"(TrackKey+ 12 1)", 1, [](CStrip& s) { return s.GetKeyOffset(); }, 12},
        {u"(TrackKey+ 300 1)", 1, [](CStrip& s) { return s.GetKeyOffset(); }, 127},
        {u"(TrackVel+ -20 0)", 0, [](CStrip& s) { return s.GetVelocityOffset(); }, -20},
        {u"(TrackTime+ 480 1)", 1, [](CStrip& s) { return s.GetTimeOffset(); }, 480},
        {u"(TrackChannel 3 1)", 1, [](CStrip& s) { return s.GetChannel(); }, 2},
        {u"(TrackBank 5 1)", 1, [](CStrip& s) { return s.GetBank(); }, 5},
        {u"(TrackPatch 40 99)", lastIndex, [](CStrip& s) { return s.GetPatch(); }, 40},
        {u"(TrackActive 0 1)", 1, [](CStrip& s) { return (s.GetMuteBits() & CStrip::kMuteExplicit) ? 1 : 0; }, 1},
        {u"(TrackArchive 1 1)", 1, [](CStrip& s) { return s.IsArchived() ? 1 : 0; }, 1},
    };
    for (const auto& c : kCases) {
        const std::string text = Narrow(c.text);
        const double before = c.read(strip(c.index));
        std::string warning;
        Run(c.text, &warning);
        EXPECT_TRUE(warning.empty()) << text << ": " << warning;
        EXPECT_DOUBLE_EQ(c.read(strip(c.index)), c.expect) << text;
        ASSERT_EQ(doc->GetUndoHistory().GetCount(), 1) << text;
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        EXPECT_DOUBLE_EQ(c.read(strip(c.index)), before) << text;
        doc->GetUndoHistory().Clear();
    }
    // Active 1 plays a muted track again; -1 switches it over.
    Run(u"(do (TrackActive 0 1) (TrackActive 1 1))");
    EXPECT_EQ(strip(1).GetMuteBits() & CStrip::kMuteExplicit, 0u);
    Run(u"(TrackActive -1 1)");
    EXPECT_NE(strip(1).GetMuteBits() & CStrip::kMuteExplicit, 0u);
    doc->GetUndoHistory().Clear();
    const struct {
        const char16_t* text;
        const char* report;
    } kRefusals[] = {
        {u"(TrackVolume 1 2 3)", "EVL Error 003:"},
        {u"(TrackVolume \"loud\" 1)", "EVL Error 014:"},
        {u"(TrackVolume)", "EVL Error 024:"},  // its dialog needs the main window
        {u"(ResetFilter 3 1)", "EVL Error 014:"},
        {u"(ResetFilter 1)", "EVL Error 003:"},
    };
    for (const auto& c : kRefusals) {
        std::string warning;
        EXPECT_EQ(Run(c.text, &warning), "#ERROR#") << Narrow(c.text);
        EXPECT_EQ(warning.rfind(c.report, 0), 0u) << Narrow(c.text) << " gave " << warning;
    }
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
}

// The channel table makes the tracks it names that are missing, at the end, as one undo step; the
// record filter keeps its mask (notes 3, then 4 up to 0x40) for the program and the project.
TEST_F(TrackPropertyWords, TheChannelTableMakesMissingTracksAndTheRecordFilterKeepsItsMask) {
    Open();
    CSeq* seq = doc->GetSeq();
    const LONG count = seq->GetTrackCount(FALSE);
    ASSERT_LT(count, 6);
    EXPECT_EQ(Run(u"(SettingsChannelTable 1 0 1 5 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1)"), "1 ");
    EXPECT_EQ(seq->GetTrackCount(FALSE), 6);
    ASSERT_EQ(doc->GetUndoHistory().GetCount(), 1);
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(seq->GetTrackCount(FALSE), count);
    doc->GetUndoHistory().Clear();
    EXPECT_EQ(Run(u"(SettingsChannelTable70 0 0 5)"), "1 ");
    EXPECT_EQ(Run(u"(SettingsChannelTable70 40 0 5)"), "1 ");  // no such track: nothing
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);

    const DWORD defaults = DefaultInputProps().m_inputWord;
    const BOOL sysx = GetSysxRecordEnabled();
    const int buffers = GetSysxRecordBuffers();
    EXPECT_EQ(Run(u"(SettingsRecordFilter 1 0 1 0 0 1 1 16)"), "1 ");
    EXPECT_EQ(seq->m_inputProps.m_inputWord, 3u | 0x8u | 0x40u);
    EXPECT_EQ(DefaultInputProps().m_inputWord, 3u | 0x8u | 0x40u);
    EXPECT_EQ(CAppRegKey(nullptr, FALSE).ReadDWord(u"RxEventMask", 0), 3u | 0x8u | 0x40u);
    // System exclusive on or off, and its buffers within 2..128, kept in the engine's settings file.
    const std::u16string settingsBefore = GetSeqSettingsPath();
    const std::u16string settings = talvotest::WideText(dir.file("engine.ini"));
    SetSeqSettingsPath(settings.c_str());
    const struct {
        const char16_t* text;
        BOOL sysx;
        int buffers;
    } kSysx[] = {
        {u"(SettingsRecordFilter 1 0 1 0 0 1 1 16)", TRUE, 16},
        {u"(SettingsRecordFilter 1 0 1 0 0 1 0 40)", FALSE, 40},
        {u"(SettingsRecordFilter 1 0 1 0 0 1 1 1)", TRUE, 2},
        {u"(SettingsRecordFilter 1 0 1 0 0 1 1 500)", TRUE, 128},
    };
    for (const auto& c : kSysx) {
        EXPECT_EQ(Run(c.text), "1 ") << Narrow(c.text);
        EXPECT_EQ(GetSysxRecordEnabled(), c.sysx) << Narrow(c.text);
        EXPECT_EQ(GetSysxRecordBuffers(), c.buffers) << Narrow(c.text);
    }
    SetSeqSettingsPath(settingsBefore.c_str());
    const struct {
        const char16_t* text;
        const char* report;
    } kRefusals[] = {
        {u"(SettingsRecordFilter 1 0 1 0 0 1 1)", "EVL Error 003:"},
        {u"(SettingsChannelTable 1 0)", "EVL Error 003:"},
        {u"(SettingsChannelTable70 0 0 70000)", "EVL Error 014:"},
    };
    for (const auto& c : kRefusals) {
        std::string warning;
        EXPECT_EQ(Run(c.text, &warning), "#ERROR#") << Narrow(c.text);
        EXPECT_EQ(warning.rfind(c.report, 0), 0u) << Narrow(c.text) << " gave " << warning;
    }
    DefaultInputProps().m_inputWord = defaults;
    SetSysxRecordEnabled(sysx);
    SetSysxRecordBuffers(buffers);
}

// Channel n of the table goes to the track at the n-th index as the bit 1 << (n - 1) of every
// open input, masks of one track combined; clear first takes the channels the table leaves out.
TEST_F(TrackPropertyWords, TheChannelTableGivesEachTrackItsChannelsBit) {
    CProjectStripLink program;
    // As an engine with two MIDI inputs open (device ids 1 and 2) has it.
    MidiInputsStripLink inputs(&program, {1, 2});
    services.stripLink = &inputs;
    Open();
    const auto masks = [&](LONG index) {
        CTrack* track = doc->GetTrackAt(index);
        IStripInputFilter* filter = track ? track->GetStrip().GetInputFilter() : nullptr;
        return filter ? std::make_pair(int(filter->GetChannelMask(1)), int(filter->GetChannelMask(2))) : std::make_pair(-1, -1);
    };
    const struct {
        const char16_t* text;
        int first, second;  // the masks of the tracks at index 0 and 1, on both inputs
    } kCases[] = {
        {u"(SettingsChannelTable 1 0 1 0 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 1)", 0x0005, 0x8002},
        {u"(SettingsChannelTable 0 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1)", 0x0005, 0x8002},  // kept
        {u"(SettingsChannelTable 0 -1 -1 -1 0 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1)", 0x000D, 0x8002},  // added
        {u"(SettingsChannelTable 1 -1 -1 -1 -1 -1 -1 -1 -1 1 -1 -1 -1 -1 -1 -1 -1)", 0x0000, 0x0100},
        {u"(SettingsChannelTable 1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1)", 0x0000, 0x0000},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(Run(c.text), "1 ") << Narrow(c.text);
        EXPECT_EQ(masks(0), std::make_pair(c.first, c.first)) << Narrow(c.text);
        EXPECT_EQ(masks(1), std::make_pair(c.second, c.second)) << Narrow(c.text);
    }
    EXPECT_EQ(Run(u"(SettingsChannelTable70 1 0 0x00F0)"), "1 ");
    EXPECT_EQ(masks(1), std::make_pair(0x00F0, 0x00F0));
    doc.reset();
    services.stripLink = nullptr;
}

// Search with the criteria as they stand moves the now time to the first match and answers 1; with
// no match, and searching from the start declined, it answers 0 and the now time stays.
TEST_F(TrackPropertyWords, SearchMovesTheNowTimeToTheNextMatch) {
    Open();
    CSeq* seq = doc->GetSeq();
    MessageBoxClearScript();
    ASSERT_TRUE(ResetEventFilterSlots(1, 0, nullptr));
    GetEventFilterSlot(1)->include[kFilterNote] = TRUE;
    GetEventFilterSlot(1)->ranges[kRangeKey] = {64, 64, FALSE};
    EXPECT_EQ(Run(u"(GotoSearch 1)"), "1 ");
    LONG now = -1;
    seq->GetNowTicks(&now);
    EXPECT_EQ(now, 960);
    GetEventFilterSlot(1)->ranges[kRangeKey] = {100, 100, FALSE};
    MessageBoxScriptAnswer(IDNO);
    EXPECT_EQ(Run(u"(GotoSearchNext)"), "0 ");  // runs its search, not a menu, and answers
    seq->GetNowTicks(&now);
    EXPECT_EQ(now, 960);
    std::string warning;
    EXPECT_EQ(Run(u"(GotoSearchNext 1)", &warning), "#ERROR#");
    EXPECT_EQ(warning.rfind("EVL Error 003:", 0), 0u) << warning;
    MessageBoxClearScript();
    ResetEventFilterSlots(-1, 1, nullptr);
}

// A path a macro names is checked as a typed one: nothing is written or opened where no file or
// folder is, an existing file is replaced only when the user agrees, a name without an extension
// becomes a project file, and a save to a good path writes the project.
TEST_F(TrackPropertyWords, FileWordsCheckThePathsTheyAreGiven) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    Open();
    MessageBoxClearScript();
    const std::string folder = dir.file("out");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const auto text = [](const std::string& s) { return std::u16string(s.begin(), s.end()); };
    const std::u16string f = text(folder);
    const struct {
        std::u16string macro;
        const char* report;
    } kRefusals[] = {
        {u"(FileSaveAs \"\")", "EVL Error 014:"},
        {u"(FileSaveAs \"" + f + u"/none/x.mid\")", "EVL Error 014:"},
        {u"(FileSaveAs \"" + f + u"/\")", "EVL Error 014:"},
        {u"(FileSaveAs \"" + f + u"\")", "EVL Error 014:"},
        {u"(FileSaveAs \"relative.mid\")", "EVL Error 014:"},  // no projects folder to take it in
        {u"(FileOpen \"" + f + u"/missing.mid\")", "EVL Error 014:"},
        {u"(FileOpen \"" + f + u"\")", "EVL Error 014:"},
        {u"(FileNew \"../Normal\")", "EVL Error 014:"},
        {u"(FileNew \"/etc/passwd\")", "EVL Error 014:"},
        {u"(FileSaveAs \"a\" \"b\")", "EVL Error 003:"},
    };
    for (const auto& c : kRefusals) {
        std::string warning;
        EXPECT_EQ(Run(c.macro.c_str(), &warning), "#ERROR#") << Narrow(c.macro.c_str());
        EXPECT_EQ(warning.rfind(c.report, 0), 0u) << Narrow(c.macro.c_str()) << " gave " << warning;
    }
    EXPECT_TRUE(talvotest::ToolLines("ls -A '" + folder + "'").empty()) << "a refused path wrote a file";
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);

    // The song's tracks merged after the last one, as one undo step.
    const LONG tracks = doc->GetSeq()->GetTrackCount(FALSE);
    EXPECT_EQ(Run((u"(FileMerge \"" + text(song) + u"\")").c_str()), "1 ");
    EXPECT_GT(doc->GetSeq()->GetTrackCount(FALSE), tracks);
    ASSERT_EQ(doc->GetUndoHistory().GetCount(), 1);
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(doc->GetSeq()->GetTrackCount(FALSE), tracks);
    doc->GetUndoHistory().Clear();
    std::string refused;
    EXPECT_EQ(Run((u"(FileMerge \"" + f + u"/missing.mid\")").c_str(), &refused), "#ERROR#");
    EXPECT_EQ(refused.rfind("EVL Error 014:", 0), 0u) << refused;

    const std::string saved = folder + "/saved.mid";
    EXPECT_EQ(Run((u"(FileSaveAs \"" + text(saved) + u"\")").c_str()), "1 ");
    EXPECT_EQ(Notes(saved), Notes(song));
    // The file is there now: No keeps it as it was.
    const std::string bytes = talvotest::FileBytes(saved);
    MessageBoxClearLog();
    MessageBoxScriptAnswer(IDNO);
    EXPECT_EQ(Run((u"(do (TrackName \"Other\" 0) (FileSaveAs \"" + text(saved) + u"\"))").c_str()), "0 ");
    ASSERT_EQ(MessageBoxLog().size(), 1u);
    EXPECT_TRUE(talvotest::FileBytes(saved) == bytes) << "the file was replaced after No";
    MessageBoxScriptAnswer(IDYES);
    MessageBoxClearLog();
    EXPECT_EQ(Run((u"(FileSaveAs \"" + text(saved) + u"\")").c_str()), "1 ");
    EXPECT_EQ(MessageBoxLog().size(), 1u);
    EXPECT_FALSE(talvotest::FileBytes(saved) == bytes) << "Yes did not replace the file";
    // A name without an extension is never written as it stands (the program's own save of a
    // project file is checked in the program).
    Run((u"(FileSaveAs \"" + text(folder) + u"/plain\")").c_str());
    struct stat info {};
    EXPECT_NE(stat((folder + "/plain").c_str(), &info), 0);
    MessageBoxClearScript();
}

// TrackClone copies the current track, with its clips, to the place given as one undo step.
TEST_F(TrackPropertyWords, TrackCloneCopiesTheCurrentTrackToThePlaceGiven) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    Open();
    CSeq* seq = doc->GetSeq();
    const LONG count = seq->GetTrackCount(FALSE);
    LONG source = -1;
    for (LONG i = 0; i < count && source < 0; ++i) {
        CTrack* t = nullptr;
        if (SUCCEEDED(seq->GetTrack(i, &t)) && t && t->GetClipCount() > 0) source = i;
    }
    ASSERT_GE(source, 0);
    doc->SetCurrentTrack(seq->TrackIndexToId(source), FALSE);
    EXPECT_EQ(Run(u"(TrackClone 1 1 -1)"), "NIL");
    ASSERT_EQ(seq->GetTrackCount(FALSE), count + 1);
    CTrack* copy = nullptr;
    ASSERT_TRUE(SUCCEEDED(seq->GetTrack(count, &copy)) && copy);
    EXPECT_GT(copy->GetClipCount(), 0);
    // The source track holds one note: the save has it once more.
    EXPECT_EQ(copy->GetClipAt(0)->GetEventCount(), 1);
    EXPECT_EQ(SavedNotes("cloned.mid").size(), Notes(song).size() + 1);
    ASSERT_EQ(doc->GetUndoHistory().GetCount(), 1);
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(seq->GetTrackCount(FALSE), count);
    std::string warning;
    EXPECT_EQ(Run(u"(TrackClone 1 1)", &warning), "#ERROR#");
    EXPECT_EQ(warning.rfind("EVL Error 003:", 0), 0u) << warning;
}

// TrackArmAudio on an index with no track makes an audio track at the end as one undo step; with
// no audio input to choose it arms nothing.
TEST_F(TrackPropertyWords, TrackArmAudioMakesTheMissingAudioTrack) {
    Open();
    CSeq* seq = doc->GetSeq();
    const LONG count = seq->GetTrackCount(FALSE);
    EXPECT_EQ(Run(u"(TrackArmAudio 99 0)"), "NIL");
    ASSERT_EQ(seq->GetTrackCount(FALSE), count + 1);
    CTrack* made = nullptr;
    ASSERT_TRUE(SUCCEEDED(seq->GetTrack(count, &made)) && made);
    EXPECT_TRUE(made->IsAudioTrack());
    ASSERT_EQ(doc->GetUndoHistory().GetCount(), 1);
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(seq->GetTrackCount(FALSE), count);
    std::string warning;
    EXPECT_EQ(Run(u"(TrackArmAudio 0)", &warning), "#ERROR#");
    EXPECT_EQ(warning.rfind("EVL Error 003:", 0), 0u) << warning;
}

// ResetFilter puts the selection back as the run found it and the slot to its defaults, every
// kind on; its value is the reset's. SetFilterKind and SetFilterRange set one kind and one range.
TEST_F(TrackPropertyWords, ResetFilterRestoresTheRunsSelectionAndTheStatementsSetTheSlot) {
    Open();
    GetEventFilterSlot(1)->include[kFilterNote] = FALSE;
    GetEventFilterSlot(1)->ranges[kRangeKey] = {10, 20, TRUE};
    EXPECT_EQ(Run(u"(do (TrackSelect 1 -1) (ResetFilter 1 1))"), "1 ");
    EXPECT_TRUE(GetEventFilterSlot(1)->include[kFilterNote]);
    EXPECT_EQ(GetEventFilterSlot(1)->ranges[kRangeKey].low, 0u);
    EXPECT_FALSE(GetEventFilterSlot(1)->ranges[kRangeKey].outside);
    // The run began with no track selected and the current track: only that one is selected now.
    CTrkEvtSelection* s = doc->GetSelection();
    CSeq* seq = doc->GetSeq();
    for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) {
        const LONG id = seq->TrackIndexToId(i);
        EXPECT_EQ(s->IsTrackInSelection(id), id == doc->GetCurrentTrack()) << i;
    }
    // The filter statements a macro writes set the slot as the filter page would.
    EXPECT_EQ(Run(u"(do (SetFilterKind 1 0 0) (SetFilterRange 1 1 0 10 20) (SetFilterKind 7 0 0))"), "NIL");
    EXPECT_FALSE(GetEventFilterSlot(1)->include[kFilterNote]);
    EXPECT_EQ(GetEventFilterSlot(1)->ranges[kRangeVelocity].low, 10u);
    EXPECT_EQ(GetEventFilterSlot(1)->ranges[kRangeVelocity].high, 20u);
    EXPECT_TRUE(GetEventFilterSlot(1)->ranges[kRangeVelocity].outside);
    std::string warning;
    EXPECT_EQ(Run(u"(SetFilterRange 1 1 1 0 70000)", &warning), "#ERROR#");
    EXPECT_EQ(warning.rfind("EVL Error 014:", 0), 0u) << warning;
    EXPECT_EQ(Run(u"(SetFilterKind 1 0)", &warning), "#ERROR#");
    EXPECT_EQ(warning.rfind("EVL Error 003:", 0), 0u) << warning;
    ResetEventFilterSlots(-1, 1, nullptr);
}

// A command's macro line, as the macro editor records it, names its values; run as a macro on
// the same selection it makes the same edit as the command run from its menu.
class MacroLines : public ProcessCommands {
protected:
    void RunLine(const std::string& line) {
        CRecordingHost host;
        CEvlProjectDocument document(*doc);
        const std::u16string text = talvotest::WideText(line);
        WCHAR result[64] = {};
        EvlRunRequest r;
        r.host = &host;
        r.document = &document;
        r.text = text.c_str();
        r.result = result;
        r.capacity = 64;
        EXPECT_EQ(RunEvlText(r), 1) << line;
        EXPECT_TRUE(host.warnings.empty()) << line << ": " << Narrow(host.warnings[0].c_str());
    }
};

TEST_F(MacroLines, ACommandsLineMakesTheSameEditAsItsMenu) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    const struct {
        std::function<CFenwCommand*()> make;
        const char* line;
        bool runs;  // an undo step of its own (Copy changes nothing)
    } kCases[] = {
        {[] { return new CCmdTranspose(5, FALSE); }, "(EditTranspose40 5 0 0)", true},
        {[] { return new CCmdVelocityScale(10, 90, FALSE); }, "(EditVelocityScale40 10 90 0)", true},
        {[] { return new CCmdLength(50, FALSE, TRUE); }, "(EditLength40 50 0 1 0)", true},
        {[] {
             auto* c = new CCmdDeglitch;
             c->SetThresholds(0, 126, 0);
             return c;
         },
         "(EditDeglitch 0 126 0)", true},
        {[] { return new CCmdSlide(SlideOptions{2, 0, TRUE, FALSE, FALSE}); }, "(EditSlide40 2 0 1 0)", true},
        {[] {
             QuantizeOptions o = GetQuantizeOptions();
             o.resolution = 480, o.strength = 100, o.startTimes = TRUE, o.durations = FALSE;
             o.swing = 50, o.window = 100, o.offset = 0, o.notesOnly = TRUE;
             return new CCmdQuantize(o);
         },
         "(EditQuantize40 480 100 1 0 50 100 0 1)", true},
        {[] {
             CutOrDeleteOptions o;
             o.tempos = o.meters = o.markers = FALSE;
             return new CCmdDelete(o);
         },
         "(EditDelete40 1 0 0 0 0 1 0)", true},
        {[] {
             InsertControllersOptions o = GetInsertControllersOptions();
             o.from = 960, o.thru = 1920, o.number = 7, o.channel = 1, o.begin = 0, o.end = 100;
             o.type = InsertControllersOptions::kController;
             return new CCmdInsertControllers(o);
         },
         "(EditControlFill 960 1920 7 1 0 100)", true},
        {[] {
             CopyOptions o;
             o.tempos = FALSE;
             return new CCmdCopy(o);
         },
         "(EditCopy40 1 0 1 1 1 1)", false},
        // Without values: the line opens the command's dialog, or runs its menu item.
        {[] { return new CCmdRetrograde; }, "(EditRetrograde40)", false},
    };
    for (const auto& c : kCases) {
        OpenSelected(0, 3840);
        std::unique_ptr<CFenwCommand> command(c.make());
        const std::string line = Narrow(EvlMacroLine(*command).GetString());
        EXPECT_EQ(line, c.line);
        if (!c.runs) continue;
        ASSERT_TRUE(doc->RunCommand(command.release())) << c.line;
        const std::string edited = Save("by-menu.mid");
        EXPECT_NE(edited, original) << c.line << " changed nothing";
        OpenSelected(0, 3840);
        RunLine(line);
        EXPECT_EQ(Save("by-line.mid"), edited) << c.line;
        EXPECT_EQ(doc->GetUndoHistory().GetCount(), 1) << c.line;
    }
}

}  // namespace
