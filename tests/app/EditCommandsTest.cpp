// The Edit and Process commands on a project opened from a MIDI file, checked through the saved
// file: Quantize against an independent evaluation of the grid over midicsv, Transpose's octave
// folding, Scale Velocity, Deglitch, the undo history with its maximum, and undo and redo giving
// the saved project byte for byte.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "app/ProjectEngineObjects.h"
#include "app/ProjectStripLink.h"
#include "app/documents/FenwirthDoc.h"
#include "commands/DuperSwapper.h"
#include "commands/midi/MidiEventCommands.h"
#include "commands/selection/EvtSel.h"
#include "model/Event.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "projectfiles/ProjectOpen.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"
#include "platform/user/Controls.h"
#include "platform/user/Input.h"
#include "tests/support/MessageBoxScript.h"
#include "platform/user/Window.h"
#include "tests/app/MidiDocFixture.h"
#include "tests/support/ModalScript.h"
#include "tests/support/NothrowNewFault.h"
#include "tests/app/SongFiles.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

using songfiles::Bytes;
using songfiles::HaveMidicsv;
using songfiles::Wide;

std::string Narrow(const CString& s) { return std::string(s.GetString(), s.GetString() + s.GetLength()); }

// The source song as midicsv text: division 960, 4/4, two tempos and a marker, notes off the grid.
constexpr const char* kSongCsv =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Time_signature, 4, 2, 24, 8\n"
    "1, 0, Tempo, 500000\n"
    "1, 1920, Marker_t, \"Verse\"\n"
    "1, 1920, Tempo, 400000\n"
    "1, 7680, End_track\n"
    "2, 0, Start_track\n"
    "2, 100, Note_on_c, 0, 60, 100\n"
    "2, 200, Note_off_c, 0, 60, 0\n"
    "2, 481, Note_on_c, 0, 120, 100\n"
    "2, 700, Note_off_c, 0, 120, 0\n"
    "2, 1020, Note_on_c, 0, 116, 100\n"
    "2, 1500, Note_off_c, 0, 116, 0\n"
    "2, 1920, Note_on_c, 0, 64, 100\n"
    "2, 1925, Note_off_c, 0, 64, 0\n"
    "2, 2281, Note_on_c, 0, 67, 40\n"
    "2, 2900, Note_off_c, 0, 67, 0\n"
    "2, 3700, Note_on_c, 0, 2, 100\n"
    "2, 3800, Note_off_c, 0, 2, 0\n"
    "2, 3840, End_track\n"
    "0, 0, End_of_file\n";

using talvotest::HaveMidicsv;

// The Note_on times (velocity above 0) of a file, in file order.
std::vector<long> NoteOnTimes(const std::string& path) {
    std::vector<long> times;
    for (const std::string& line : talvotest::ToolLines("midicsv '" + path + "'")) {
        long track = 0, time = 0, channel = 0, note = 0, velocity = 0;
        char kind[32] = {};
        if (std::sscanf(line.c_str(), "%ld, %ld, %31[^,], %ld, %ld, %ld", &track, &time, kind, &channel, &note,
                        &velocity) == 6 &&
            std::string(kind) == "Note_on_c" && velocity > 0)
            times.push_back(time);
    }
    return times;
}

std::vector<long> NoteOnField(const std::string& path, int field) {
    std::vector<long> values;
    for (const std::string& line : talvotest::ToolLines("midicsv '" + path + "'")) {
        long v[6] = {};
        char kind[32] = {};
        if (std::sscanf(line.c_str(), "%ld, %ld, %31[^,], %ld, %ld, %ld", &v[0], &v[1], kind, &v[3], &v[4], &v[5]) ==
                6 &&
            std::string(kind) == "Note_on_c" && v[5] > 0)
            values.push_back(v[field]);
    }
    return values;
}

// The grid function evaluated by awk over the source's Note_on times (4/4 of 960 ticks a quarter),
// independent of our code.
std::vector<long> AwkQuantized(const std::string& source, int resolution, int strength, int swing, int window) {
    std::ostringstream awk;
    awk << "midicsv '" << source << "' | awk -F', *' -v R=" << resolution << " -v S=" << strength << " -v W=" << swing
        << " -v N=" << window
        << " 'function tr(x){return x<0?-int(-x):int(x)}"
           " $3==\"Note_on_c\" && $6>0 { t=$2; P=2*R; B=tr(t/3840)*3840; g0=tr((t-B)/P)*P+B; g1=g0+tr(P*W/100);"
           " if (g1>=t) {l=g0; r=g1} else {l=g1; r=g0+P}; dl=t-l; dr=r-t;"
           " if (dl<dr) {m=-dl; d=dl} else {m=dr; d=dr};"
           " if (d<=tr((r-l)*N/100)) { t = S==100 ? t+m : t+tr(m*S/100) }; print t }'";
    std::vector<long> times;
    for (const std::string& line : talvotest::ToolLines(awk.str())) times.push_back(std::atol(line.c_str()));
    return times;
}

class EditCommands : public talvotest::MidiDocFixture {
protected:
    EditCommands() : MidiDocFixture(kSongCsv) {}
    // Every clip of the song's note track selected, and the range over the song.
    CStream* SelectNotes() {
        CSeq* seq = doc->GetSeq();
        CStream* clip = nullptr;
        for (LONG i = 0; i < seq->GetTrackCount(FALSE) && !clip; ++i) {
            CTrack* t = nullptr;
            if (SUCCEEDED(seq->GetTrack(i, &t)) && t && t->GetClipCount() > 0 && t->GetClipAt(0)->GetEventCount() > 4)
                clip = t->GetClipAt(0);
        }
        EXPECT_NE(clip, nullptr);
        if (clip) {
            EXPECT_TRUE(doc->GetSelection()->SelectStream(clip));
        }
        return clip;
    }
};

TEST_F(EditCommands, QuantizeMatchesAnIndependentEvaluationOfTheGrid) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    struct Case {
        int swing, window;
    } cases[] = {{50, 100}, {66, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.swing);
        Open();
        SelectNotes();
        QuantizeOptions options;
        options.resolution = 240;
        options.strength = 100;
        options.swing = c.swing;
        options.window = c.window;
        RunUndoRedo(new CCmdQuantize(options), "quantized");
        const std::vector<long> times = NoteOnTimes(last);
        EXPECT_EQ(times, AwkQuantized(song, 240, 100, c.swing, c.window));
        if (c.swing == 50 && c.window == 100) {
            for (long t : times) EXPECT_EQ(t % 240, 0) << t;  // the sixteenth grid of division 960
        }
    }
}

TEST_F(EditCommands, TransposeFoldsByOctavesAndUndoGivesTheUneditedSave) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    Open();
    CStream* clip = SelectNotes();
    RunUndoRedo(new CCmdTranspose(12), "transposed");
    // The clip and its events stay selected through undo and redo.
    EXPECT_TRUE(doc->GetSelection()->IsStreamSelected(clip));
    EXPECT_TRUE(doc->GetSelection()->IsEventInSelection(clip, clip->GetEventCount() - 1));
    // 60 + 12; 120 and 116 fold back to themselves; 2 + 12.
    EXPECT_EQ(NoteOnField(last, 4), (std::vector<long>{72, 120, 116, 76, 79, 14}));
    EXPECT_EQ(Narrow(doc->GetUndoHistory().GetUndoMenuText()), "&Undo Transpose");
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(Narrow(doc->GetUndoHistory().GetRedoMenuText()), "&Redo Transpose\tCtrl+Y");
    // An interval of 0 is no command.
    EXPECT_FALSE(doc->RunCommand(new CCmdTranspose(0)));
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), 1);
}

TEST_F(EditCommands, ScaleVelocityAndDeglitchChangeWhatTheySay) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    Open();
    SelectNotes();
    // 100 % to 50 % over 100 .. 3700 (the notes' range), in percent of each velocity.
    CTrkEvtSelection* sel = doc->GetSelection();
    sel->SetTimes(100LL << 16, 3700LL << 16, FALSE);
    RunUndoRedo(new CCmdVelocityScale(100, 50, TRUE), "scaled");
    const std::vector<long> velocities = NoteOnField(last, 5);
    ASSERT_EQ(velocities.size(), 6u);
    EXPECT_EQ(velocities[0], 100);           // at the start: 100 %
    EXPECT_EQ(velocities[3], 100 * (100 + (1920 - 100) * (50 - 100) / 3600) / 100);
    EXPECT_EQ(velocities[5], 50);            // at the end: 50 %

    // The middle of the range gives 75 %.
    Open();
    SelectNotes();
    doc->GetSelection()->SetTimes(1920LL << 16, 1920LL << 16, FALSE);
    doc->GetSelection()->SetTimes(1520LL << 16, 2320LL << 16, FALSE);
    auto* half = new CCmdVelocityScale(100, 50, TRUE);
    ASSERT_TRUE(doc->RunCommand(half));
    Save("mid.mid");
    EXPECT_EQ(NoteOnField(last, 5)[3], 75);

    // Deglitch with every box off deletes nothing; with a velocity floor it deletes the quiet note.
    Open();
    SelectNotes();
    auto* none = new CCmdDeglitch;
    none->SetThresholds(0, 127, 0);
    ASSERT_TRUE(doc->RunCommand(none));
    EXPECT_EQ(Save("deglitch-none.mid"), original);
    auto* quiet = new CCmdDeglitch;
    ASSERT_TRUE(quiet->Scan(doc->GetSelection()));
    EXPECT_EQ(quiet->GetLowest(), 40);
    EXPECT_EQ(quiet->GetHighest(), 120);
    quiet->SetThresholds(0, 127, 50);
    ASSERT_TRUE(doc->RunCommand(quiet));
    Save("deglitched.mid");
    EXPECT_EQ(NoteOnField(last, 4), (std::vector<long>{60, 120, 116, 64, 2}));
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(Save("deglitch-undone.mid"), original);
}

TEST_F(EditCommands, TheHistoryKeepsItsMaximumAndItsDialogWalksToStart) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    WriteMaxUndoSteps(3);
    Open();
    EXPECT_EQ(doc->GetUndoHistory().GetMaxSteps(), 3);
    SelectNotes();
    std::vector<std::string> saves;
    for (int i = 1; i <= 5; ++i) {
        ASSERT_TRUE(doc->RunCommand(new CCmdTranspose(i)));
        saves.push_back(Save("edit" + std::to_string(i) + ".mid"));
    }
    CUndoHistory& h = doc->GetUndoHistory();
    ASSERT_EQ(h.GetCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Narrow(h.GetAt(i)->GetName()), "Transpose");
    // "<start>" is the oldest state still held: after the second edit.
    doc->ApplyHistoryChoice(3, FALSE, 3);
    EXPECT_EQ(h.GetCursor(), 0);
    EXPECT_EQ(Save("start.mid"), saves[1]);
    doc->ApplyHistoryChoice(3, FALSE, 0);
    EXPECT_EQ(Save("newest.mid"), saves[4]);
    WriteMaxUndoSteps(kDefaultMaxUndoSteps);
}

TEST_F(EditCommands, TempoChangesAndMarkersCountFromFromUpToThru) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    Open();
    struct Counter : IForEachTempo, IForEachMarker {
        int OnTempo(CTrkEvtSelection*, LONG) override { return ++tempos, kWalkContinue; }
        int OnMarker(CTrkEvtSelection*, LONG) override { return ++markers, kWalkContinue; }
        int tempos = 0, markers = 0;
    };
    struct Case {
        LONG from, thru;
        int tempos, markers;
    } cases[] = {{0, 1920, 1, 0}, {1920, 1921, 1, 1}, {1921, 7680, 0, 0}, {0, 7680, 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        doc->GetSelection()->SetTimes(static_cast<LONGLONG>(c.from) << 16, static_cast<LONGLONG>(c.thru) << 16, FALSE);
        Counter n;
        EXPECT_TRUE(doc->GetSelection()->ForEachTempo(&n));
        EXPECT_TRUE(doc->GetSelection()->ForEachMarker(&n));
        EXPECT_EQ(n.tempos, c.tempos);
        EXPECT_EQ(n.markers, c.markers);
        EXPECT_EQ(doc->GetSelection()->HasSelectedMarkers(), c.markers > 0);
    }
}

// A walk whose callback removes a block of events over its cursor still visits every selected
// event that is left, once.
TEST_F(EditCommands, AWalkThatRemovesABlockOverItsCursorVisitsEverySelectedEvent) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    Open();
    CStream* clip = SelectNotes();
    ASSERT_NE(clip, nullptr);
    struct Remover : IForEachEvent {
        int OnEvent(CTrkEvtSelection*, CStream* s, LONG index) override {
            CEvent* ev = s->GetEventAt(index);
            keys.push_back(ev->GetKey());
            // At the second note from the end, take it and the two before it out at once.
            if (keys.size() == 2 && index >= 2) {
                s->RemoveEvents(index - 2, 3);
                return kWalkChanged;
            }
            return kWalkContinue;
        }
        std::vector<int> keys;
    } remover;
    ASSERT_TRUE(doc->GetSelection()->ForEachEvent(&remover, FALSE, FALSE, kStreamsAll));
    // Notes from the end: 2, then 67 removes itself with 64 and 116; 120 and 60 are still visited.
    EXPECT_EQ(remover.keys, (std::vector<int>{2, 67, 120, 60}));
}

// An entry is refused while the stream tells its listeners: the selection then holds none
// rather than one that would not follow the stream.
TEST_F(EditCommands, ASelectionThatCannotFollowAStreamTakesNoEntry) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    Open();
    CStream* clip = SelectNotes();
    ASSERT_NE(clip, nullptr);
    CTrkEvtSelection other(doc->GetSeq());
    struct Meddler : IStreamEventsAdviseSink {
        void OnEventsInserted(CStream*, LONG, LONG) override {}
        void OnEventsRemoved(CStream* s, LONG, LONG) override { took = sel->SelectStream(s); }
        void OnEventsSwapped(CStream*, LONG, LONG) override {}
        void OnStreamCleared(CStream*, LONG) override {}
        CTrkEvtSelection* sel = nullptr;
        BOOL took = TRUE;
    } meddler;
    meddler.sel = &other;
    ASSERT_TRUE(clip->AddEventsSink(&meddler));
    clip->RemoveEvents(0, 1);
    clip->RemoveEventsSink(&meddler);
    EXPECT_FALSE(meddler.took);
    EXPECT_EQ(other.GetEventSel(clip), nullptr);
    EXPECT_TRUE(other.IsEmpty());
}

// Memory that runs out at any allocation that can fail of the edit's start (the scratch project,
// the duplicated tracks and clips, the copies of the selection), the edit and the swap leaves the
// saved project byte for byte as it was and nothing in the history.
TEST_F(EditCommands, RunningOutOfMemoryAnywhereInAnEditLeavesTheProjectAsItWas) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    Open();
    SelectNotes();
    // One edit first, so that what the program makes once (the display's state, the wait cursor)
    // is made outside the faults.
    ASSERT_TRUE(doc->RunCommand(new CCmdTranspose(1)));
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    doc->GetUndoHistory().Clear();
    ASSERT_EQ(Save("warm.mid"), original);
    int failed = 0;
    bool done = false;
    for (int allowed = 0; allowed < 5000 && !done; ++allowed) {
        auto* command = new CCmdTranspose(12);
        talvotest::FailNothrowNewAfter(allowed);
        const BOOL ran = doc->RunCommand(command);
        talvotest::ClearNothrowNewFault();
        if (ran) {
            done = true;
            EXPECT_EQ(doc->GetUndoHistory().GetCount(), 1);
            break;
        }
        ++failed;
        ASSERT_EQ(doc->GetUndoHistory().GetCount(), 0) << allowed;
        ASSERT_EQ(Save("failed.mid"), original) << allowed;
        ASSERT_NE(doc->GetSelection()->GetEventSel(doc->GetSelection()->GetSelectedStreams().empty()
                                                       ? nullptr
                                                       : doc->GetSelection()->GetSelectedStreams()[0]),
                  nullptr)
            << allowed;
    }
    EXPECT_TRUE(done);
    EXPECT_GE(failed, 10) << "the edit made few allocations that could fail";
}

// A command that adds an empty clip to a track: a stream made in the scratch project that the
// swap moves in and out.
class CAddClip final : public CFenwCommand {
public:
    explicit CAddClip(LONG track) : m_track(track) {}
    UINT GetCommandId() override { return kCmdInsertControllers; }
    BOOL HasCustomSnapshot() override { return TRUE; }
    CDuperSwapper* Record() const { return GetRecord(); }

protected:
    BOOL Prepare(CTrkEvtSelection*, CDuperSwapper* record) override {
        CTrack* copy = nullptr;
        if (!record->AddTrack(m_track, &copy)) return FALSE;
        CStream* clip = CStream::Create(copy, 1, 0);
        return clip && record->AddNewStream(clip);
    }
    BOOL Execute(CTrkEvtSelection*) override { return TRUE; }

private:
    LONG m_track;
};

// An undo that cannot move a clip back (its track is gone from the other project) fails, moves
// nothing and leaves the history where it was.
TEST_F(EditCommands, AnUndoThatCannotMoveAClipFailsAndTheHistoryKeepsItsPlace) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    Open();
    CStream* clip = SelectNotes();
    ASSERT_NE(clip, nullptr);
    CTrack* track = clip->GetTrack();
    auto* command = new CAddClip(track->GetId());
    ASSERT_TRUE(doc->RunCommand(command));
    ASSERT_EQ(track->GetClipCount(), 2);
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(track->GetClipCount(), 1);
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    EXPECT_EQ(track->GetClipCount(), 2);
    // The track the clip would go back to leaves the scratch project.
    CTrack* holder = nullptr;
    ASSERT_TRUE(SUCCEEDED(command->Record()->GetScratchProject()->GetTrackById(track->GetId(), &holder)) && holder);
    CTrack::Detach(holder);
    EXPECT_FALSE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(doc->GetUndoHistory().GetCursor(), 1);
    EXPECT_EQ(track->GetClipCount(), 2);
}

void Press(HWND dialog, int id) { SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }
void Type(HWND dialog, int id, const char16_t* text) { SetWindowTextW(GetDlgItem(dialog, id), text); }

// Select by Time refuses a From after Thru and stays open; on OK the events of the tracks in the
// range are the selection.
TEST_F(EditCommands, SelectByTimeRefusesFromAfterThruAndSelectsTheRange) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    Open();
    CStream* clip = SelectNotes();
    ASSERT_NE(clip, nullptr);
    CTrkEvtSelection* sel = doc->GetSelection();
    // Nothing selected: the range is taken on every track.
    sel->Clear();
    MessageBoxClearLog();
    size_t messages = 0;
    talvotest::ModalScript script;
    script.steps = {[&] {
                        HWND d = GetActiveWindow();
                        Type(d, 1200, u"2:01:000");
                        Type(d, 1201, u"1:01:000");
                        Press(d, IDOK);
                    },
                    [&] {
                        messages = MessageBoxLog().size();
                        HWND d = GetActiveWindow();
                        Type(d, 1200, u"1:03:000");
                        Type(d, 1201, u"2:01:000");
                        Press(d, IDOK);
                    }};
    script.Run([&] {
        doc->OnEditSelectByTime();
        return 0;
    });
    EXPECT_EQ(messages, 1u);
    EXPECT_EQ(sel->GetFrom(), 1920LL << 16);
    EXPECT_EQ(sel->GetThru(), 3840LL << 16);
    std::vector<int> selected;
    for (LONG i = 0; i < clip->GetEventCount(); ++i)
        if (sel->IsEventInSelection(clip, i)) selected.push_back(clip->GetEventAt(i)->GetKey());
    EXPECT_EQ(selected, (std::vector<int>{64, 67, 2}));
}

// Quantize from its menu command: the dialog opens on a sixteenth and OK runs it.
TEST_F(EditCommands, TheQuantizeDialogRunsTheCommandWithItsValues) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    Open();
    SelectNotes();
    GetQuantizeOptions() = QuantizeOptions();
    std::u16string resolution;
    talvotest::ModalScript script;
    script.steps = {[&] {
        HWND d = GetActiveWindow();
        char16_t text[32] = {};
        GetWindowTextW(GetDlgItem(d, 1210), text, 32);
        resolution = text;
        Press(d, IDOK);
    }};
    script.Run([&] {
        doc->OnEditQuantize();
        return 0;
    });
    EXPECT_EQ(resolution, u"240");
    ASSERT_EQ(doc->GetUndoHistory().GetCount(), 1);
    Save("dialog.mid");
    EXPECT_EQ(NoteOnTimes(last), AwkQuantized(song, 240, 100, 50, 100));
}

// The history dialog lists the steps kept, newest first, and "<start>"; picking "<start>" walks
// back to the oldest state kept.
TEST_F(EditCommands, TheHistoryDialogListsTheStepsAndWalksToThePick) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    WriteMaxUndoSteps(3);
    Open();
    SelectNotes();
    std::vector<std::string> saves;
    for (int i = 1; i <= 5; ++i) {
        ASSERT_TRUE(doc->RunCommand(new CCmdTranspose(i)));
        saves.push_back(Save("edit" + std::to_string(i) + ".mid"));
    }
    std::vector<std::u16string> listed;
    talvotest::ModalScript script;
    script.steps = {[&] {
        HWND d = GetActiveWindow();
        HWND list = GetDlgItem(d, 1065);
        const int n = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            char16_t text[64] = {};
            SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            listed.push_back(text);
        }
        SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(n - 1), 0);
        Press(d, IDOK);
    }};
    script.Run([&] {
        doc->OnEditUndoHistory();
        return 0;
    });
    EXPECT_EQ(listed, (std::vector<std::u16string>{u"Transpose", u"Transpose", u"Transpose", u"<start>"}));
    EXPECT_EQ(doc->GetUndoHistory().GetCursor(), 0);
    EXPECT_EQ(Save("start.mid"), saves[1]);
    WriteMaxUndoSteps(kDefaultMaxUndoSteps);
}

// A change marked from another thread (the audio or MIDI thread) reaches the document, so that
// closing asks to save.
TEST_F(EditCommands, TheModifiedFlagSetFromAnotherThreadArrives) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    Open();
    ASSERT_FALSE(doc->IsModified());
    std::thread([this] { doc->SetModifiedFlag(TRUE); }).join();
    EXPECT_TRUE(doc->IsModified());
}

}  // namespace
