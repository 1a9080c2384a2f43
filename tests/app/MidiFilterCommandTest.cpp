// A MIDI effect applied offline to the selection: the test effects loaded from the registry store
// as outside effects are, the results read back from the saved song with midicsv.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/documents/MidiFilterCommand.h"
#include "commands/UndoHistory.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/engine/MfxInterfaces.h"
#include "platform/com/ClassRegistry.h"
#include "tests/app/MidiDocFixture.h"
#include "tests/midiplugins/TestFxStore.h"
#include "tests/support/RequireTool.h"

namespace midi_filter_test {

// Division 960; notes on two tracks, one track holding a controller too.
constexpr const char* kSong =
    "0, 0, Header, 1, 3, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Tempo, 500000\n"
    "1, 0, Time_signature, 4, 2, 24, 8\n"
    "1, 7680, End_track\n"
    "2, 0, Start_track\n"
    "2, 0, Control_c, 0, 7, 90\n"
    "2, 0, Note_on_c, 0, 60, 100\n"
    "2, 480, Note_off_c, 0, 60, 0\n"
    "2, 960, Note_on_c, 0, 62, 100\n"
    "2, 1440, Note_off_c, 0, 62, 0\n"
    "2, 1920, Note_on_c, 0, 64, 100\n"
    "2, 2400, Note_off_c, 0, 64, 0\n"
    "2, 2880, Note_on_c, 0, 65, 100\n"
    "2, 3360, Note_off_c, 0, 65, 0\n"
    "2, 3840, End_track\n"
    "3, 0, Start_track\n"
    "3, 0, Note_on_c, 1, 48, 90\n"
    "3, 960, Note_off_c, 1, 48, 0\n"
    "3, 3840, End_track\n"
    "0, 0, End_of_file\n";

struct Note {
    long track, time, key;
    bool operator==(const Note& o) const { return track == o.track && time == o.time && key == o.key; }
};

std::ostream& operator<<(std::ostream& out, const Note& n) {
    return out << "{" << n.track << ", " << n.time << ", " << n.key << "}";
}

// The sounding Note_on events of a file (track, time, key), in file order.
std::vector<Note> Notes(const std::string& path) {
    std::vector<Note> notes;
    for (const std::string& line : talvotest::ToolLines("midicsv '" + path + "'")) {
        long track = 0, time = 0, channel = 0, key = 0, velocity = 0;
        char kind[32] = {};
        if (std::sscanf(line.c_str(), "%ld, %ld, %31[^,], %ld, %ld, %ld", &track, &time, kind, &channel, &key,
                        &velocity) == 6 &&
            std::string(kind) == "Note_on_c" && velocity > 0)
            notes.push_back({track, time, key});
    }
    return notes;
}

// Lines of a file's midicsv text holding the word.
int LinesWith(const std::string& path, const std::string& word) {
    int n = 0;
    for (const std::string& line : talvotest::ToolLines("midicsv '" + path + "'")) n += line.find(word) != std::string::npos;
    return n;
}

class MidiFilterCommand : public talvotest::MidiDocFixture {
protected:
    explicit MidiFilterCommand(const char* song = kSong) : MidiDocFixture(song) {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MidiDocFixture::SetUp());
        ASSERT_TRUE(RegisterTestFx(kTransposeFxClass, songfiles::Wide(TALVO_TRANSPOSE_FX), u"Test Transpose"));
        ASSERT_TRUE(RegisterTestFx(kStartCueFxClass, songfiles::Wide(TALVO_START_CUE_FX), u"Test Start Cue"));
    }
    // The clips holding notes, in track order.
    std::vector<CStream*> NoteClips() {
        std::vector<CStream*> clips;
        CSeq* seq = doc->GetSeq();
        for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) {
            CTrack* t = nullptr;
            if (SUCCEEDED(seq->GetTrack(i, &t)) && t && t->GetClipCount() > 0) clips.push_back(t->GetClipAt(0));
        }
        return clips;
    }
    // A command over the effect, connected to the document's selection.
    CCmdMidiFilter* Connected(const CLSID& effect) {
        IMfxEventFilter* filter = nullptr;
        EXPECT_EQ(CoCreateInstance(effect, nullptr, CLSCTX_INPROC_SERVER, IID_IMfxEventFilter,
                                   reinterpret_cast<void**>(&filter)),
                  S_OK);
        if (!filter) return nullptr;
        auto* command = new CCmdMidiFilter(filter, effect, 56384);
        filter->Release();
        EXPECT_TRUE(command->Connect(doc->GetSelection()));
        return command;
    }
};

// Only the notes selected (those starting in 960..2880 of the first note track) go 12 higher; the
// controller and the other notes stay; undo gives the unedited save byte for byte, redo the edit.
TEST_F(MidiFilterCommand, TheEffectChangesOnlyTheSelectedNotesAsOneUndoStep) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    Open();
    const std::vector<CStream*> clips = NoteClips();
    ASSERT_GE(clips.size(), 2u);
    ASSERT_TRUE(doc->GetSelection()->SelectStream(clips[0]));
    doc->GetSelection()->SetTimes(LONGLONG(960) << 16, LONGLONG(2880) << 16, TRUE);
    CCmdMidiFilter* command = Connected(kTransposeFxClass);
    ASSERT_NE(command, nullptr);
    // The dialog's audition tries the command and takes it back; OK then runs it for real.
    CTrkEvtSelection* selection = doc->GetSelection();
    ASSERT_TRUE(command->BeginAudition(selection, selection->GetFrom(), selection->GetThru()));
    Save("trial.mid");
    EXPECT_EQ(Notes(last)[1], (Note{2, 960, 74}));
    ASSERT_TRUE(command->EndAudition());
    EXPECT_EQ(Save("after-trial.mid"), original);
    RunUndoRedo(command, "transposed");
    EXPECT_EQ(Notes(last), (std::vector<Note>{{2, 0, 60}, {2, 960, 74}, {2, 1920, 76}, {2, 2880, 65}, {3, 0, 48}}));
    EXPECT_EQ(LinesWith(last, "Control_c, 0, 7, 90"), 1);
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), 1);
}

// The whole clip selected: every event goes through the effect and comes back in one run.
TEST_F(MidiFilterCommand, AWholeClipComesBackWithEveryNoteMovedAndItsControllerKept) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    Open();
    const std::vector<CStream*> clips = NoteClips();
    ASSERT_GE(clips.size(), 2u);
    ASSERT_TRUE(doc->GetSelection()->SelectStream(clips[0]));
    const LONG events = clips[0]->GetEventCount();
    CCmdMidiFilter* command = Connected(kTransposeFxClass);
    ASSERT_NE(command, nullptr);
    RunUndoRedo(command, "whole");
    EXPECT_EQ(Notes(last), (std::vector<Note>{{2, 0, 72}, {2, 960, 74}, {2, 1920, 76}, {2, 2880, 77}, {3, 0, 48}}));
    EXPECT_EQ(LinesWith(last, "Control_c, 0, 7, 90"), 1);
    EXPECT_EQ(clips[0]->GetEventCount(), events);
}

// A clip whose start is moved later (its first two notes stay in the clip, hidden before its
// start): the effect acts on what the clip plays. The saved file holds only the notes the clip
// plays, each where it was, 12 higher; the hidden ones stay hidden, and once the start is moved
// back they come out as they were.
TEST_F(MidiFilterCommand, AClipStartingLaterKeepsEveryNoteWhereItWas) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    Open();
    const std::vector<CStream*> clips = NoteClips();
    ASSERT_GE(clips.size(), 2u);
    CXTime start;
    start.FromTicks(1440);
    ASSERT_EQ(clips[0]->SetStart(start), S_OK);
    original = Save("moved.mid");
    std::vector<Note> expected = Notes(last);
    ASSERT_EQ(expected.front(), (Note{2, 1920, 64}));
    for (Note& n : expected) n.key += n.track == 2 ? 12 : 0;
    ASSERT_TRUE(doc->GetSelection()->SelectStream(clips[0]));
    const LONG events = clips[0]->GetEventCount();
    CCmdMidiFilter* command = Connected(kTransposeFxClass);
    ASSERT_NE(command, nullptr);
    RunUndoRedo(command, "moved-whole");
    EXPECT_EQ(Notes(last), expected);
    EXPECT_EQ(clips[0]->GetEventCount(), events);
    // The window did not grow back over the hidden notes.
    EXPECT_EQ(clips[0]->GetAbsStart().GetFixedTicks(), LONGLONG(1440) << 16);
    start.FromTicks(0);
    ASSERT_EQ(clips[0]->SetStart(start), S_OK);
    Save("start-back.mid");
    const std::vector<Note> back = Notes(last);
    ASSERT_GE(back.size(), 4u);
    EXPECT_EQ(back[0], (Note{2, 0, 60}));
    EXPECT_EQ(back[1], (Note{2, 960, 62}));
    EXPECT_EQ(back[2], (Note{2, 1920, 76}));
    EXPECT_EQ(back[3], (Note{2, 2880, 77}));
}

// A generator makes a new clip on each selected track, whichever comes first; the clips already
// there keep their notes.
TEST_F(MidiFilterCommand, AGeneratorFillsANewClipOnEachSelectedTrack) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    for (int order = 0; order < 2; ++order) {
        SCOPED_TRACE(order);
        Open();
        std::vector<CStream*> clips = NoteClips();
        ASSERT_GE(clips.size(), 2u);
        if (order) std::swap(clips[0], clips[1]);
        for (CStream* c : clips) ASSERT_TRUE(doc->GetSelection()->SelectStream(c));
        doc->GetSelection()->SetTimes(LONGLONG(960) << 16, LONGLONG(1920) << 16, FALSE);
        const LONG before0 = clips[0]->GetTrack()->GetClipCount(), before1 = clips[1]->GetTrack()->GetClipCount();
        CCmdMidiFilter* command = Connected(kStartCueFxClass);
        ASSERT_NE(command, nullptr);
        RunUndoRedo(command, "generated");
        EXPECT_EQ(clips[0]->GetTrack()->GetClipCount(), before0 + 1);
        EXPECT_EQ(clips[1]->GetTrack()->GetClipCount(), before1 + 1);
        // At the start 960: the note 72 at 960 + 480; at the stop 1920 the note 30.
        const std::vector<Note> notes = Notes(last);
        for (long track : {2L, 3L}) {
            int made = 0;
            for (const Note& n : notes)
                made += n.track == track && ((n.time == 1440 && n.key == 72) || (n.time == 1920 && n.key == 30));
            EXPECT_EQ(made, 2) << track;
        }
        EXPECT_EQ(LinesWith(last, "Note_on_c, 0, 62, 100"), 1) << "the filter pass did not run";
        // Each on its track's channel.
        EXPECT_EQ(LinesWith(last, "Control_c, 0, 10, 20") + LinesWith(last, "Control_c, 1, 10, 20"), 2);
    }
}

// A track selected with no time range: the generator runs from the song's start to its end.
TEST_F(MidiFilterCommand, WithoutARangeTheGeneratorRunsOverTheWholeSong) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    Open();
    const std::vector<CStream*> clips = NoteClips();
    ASSERT_GE(clips.size(), 2u);
    ASSERT_TRUE(doc->GetSelection()->SelectTrack(clips[1]->GetTrack()->GetId(), TRUE));
    ASSERT_EQ(doc->GetSelection()->GetFrom(), doc->GetSelection()->GetThru());
    LONG end = 0;
    doc->GetSeq()->GetEndTicks(&end, TRUE);
    ASSERT_GT(end, 480);
    CCmdMidiFilter* command = Connected(kStartCueFxClass);
    ASSERT_NE(command, nullptr);
    RunUndoRedo(command, "generated");
    std::vector<Note> made;
    for (const Note& n : Notes(last))
        if (n.key == 72 || n.key == 30) made.push_back(n);
    EXPECT_EQ(made, (std::vector<Note>{{3, 480, 72}, {3, end, 30}}));
}

// An effect that refuses to process, written here: nothing of ours is in its way.
class RefusingFx final : public IMfxEventFilter {
public:
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = riid == IID_IUnknown || riid == IID_IMfxEventFilter ? this : nullptr;
        if (!*object) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    STDMETHOD(AttachContext)(IUnknown*) override { return S_OK; }
    STDMETHOD(DetachContext)() override { return S_OK; }
    STDMETHOD(OnPlayStart)(LONG, IMfxEventQueue*) override { return S_OK; }
    STDMETHOD(OnPlayLoop)(LONG, LONG, IMfxEventQueue*) override { return S_OK; }
    STDMETHOD(OnPlayStop)(LONG, IMfxEventQueue*) override { return S_OK; }
    STDMETHOD(ProcessEvents)(LONG, LONG, IMfxEventQueue*, IMfxEventQueue*) override { return E_FAIL; }
    STDMETHOD(FilterInput)(IMfxDataQueue*, IMfxDataQueue*) override { return E_NOTIMPL; }
    ULONG refs = 1;
};

// An effect that fails leaves the project as it was, files no undo step and says so.
TEST_F(MidiFilterCommand, AnEffectThatFailsLeavesTheProjectAndSaysSo) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    Open();
    const std::vector<CStream*> clips = NoteClips();
    ASSERT_GE(clips.size(), 2u);
    ASSERT_TRUE(doc->GetSelection()->SelectStream(clips[0]));
    RefusingFx effect;
    auto* command = new CCmdMidiFilter(&effect, GUID_NULL, 56384);
    ASSERT_TRUE(command->Connect(doc->GetSelection()));
    MessageBoxClearLog();
    EXPECT_FALSE(doc->RunCommand(command));
    const std::vector<MessageBoxRecord> boxes = MessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"The MIDI effect could not process the selection; the project is left as it was.");
    EXPECT_FALSE(doc->GetUndoHistory().CanUndo());
    EXPECT_EQ(Save("after.mid"), original);
    EXPECT_EQ(effect.refs, 1u) << "the command let the effect go";
}

// Nothing selected in MIDI: the run fails and the history stays empty.
TEST_F(MidiFilterCommand, WithoutSelectedEventsNothingHappens) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    Open();
    CCmdMidiFilter* command = Connected(kTransposeFxClass);
    ASSERT_NE(command, nullptr);
    EXPECT_FALSE(doc->RunCommand(command));
    EXPECT_FALSE(doc->GetUndoHistory().CanUndo());
    EXPECT_EQ(Save("after.mid"), original);
}

// A clip of 2500 notes, one every 24 ticks over a two-octave cycle: the effect's output comes back
// in several runs, appended after the clip or placed among the notes left out of the selection.
std::string LongSong() {
    std::string csv = "0, 0, Header, 1, 2, 960\n1, 0, Start_track\n1, 0, Tempo, 500000\n1, 60000, End_track\n"
                      "2, 0, Start_track\n";
    for (int i = 0; i < 2500; ++i) {
        const std::string t = std::to_string(24 * i), off = std::to_string(24 * i + 12), key = std::to_string(48 + i % 24);
        csv += "2, " + t + ", Note_on_c, 0, " + key + ", 100\n2, " + off + ", Note_off_c, 0, " + key + ", 0\n";
    }
    return csv + "2, 60000, End_track\n0, 0, End_of_file\n";
}

class LongMidiFilterCommand : public MidiFilterCommand {
protected:
    static const char* Song() {
        static const std::string song = LongSong();
        return song.c_str();
    }
    LongMidiFilterCommand() : MidiFilterCommand(Song()) {}
};

// Every note selected (all 2500 come back, 12 higher, at their times), and the notes of ticks
// 6000 to 54000 only (those 12 higher, the others as they were): the saved file by midicsv.
TEST_F(LongMidiFilterCommand, ALongClipComesBackWholeWhetherAppendedOrPlacedAmongTheNotesLeft) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    struct Case {
        const char* name;
        LONG from, thru;  // ticks; thru 0: the whole clip
    };
    for (const Case& c : {Case{"whole", 0, 0}, Case{"middle", 6000, 54000}}) {
        SCOPED_TRACE(c.name);
        Open();
        const std::vector<CStream*> clips = NoteClips();
        ASSERT_EQ(clips.size(), 1u);
        ASSERT_TRUE(doc->GetSelection()->SelectStream(clips[0]));
        if (c.thru > 0) doc->GetSelection()->SetTimes(LONGLONG(c.from) << 16, LONGLONG(c.thru) << 16, TRUE);
        CCmdMidiFilter* command = Connected(kTransposeFxClass);
        ASSERT_NE(command, nullptr);
        RunUndoRedo(command, c.name);
        const std::vector<Note> notes = Notes(last);
        ASSERT_EQ(notes.size(), 2500u);
        std::vector<Note> want;
        for (long i = 0; i < 2500; ++i) {
            const long t = 24 * i;
            const bool moved = c.thru == 0 || (t >= c.from && t < c.thru);
            want.push_back({2, t, 48 + i % 24 + (moved ? 12 : 0)});
        }
        std::vector<Note> got = notes;
        std::stable_sort(got.begin(), got.end(), [](const Note& a, const Note& b) { return a.time < b.time; });
        EXPECT_EQ(got, want);
        doc->GetUndoHistory().Clear();
    }
}

}  // namespace midi_filter_test
