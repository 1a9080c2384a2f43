// Paste on a project opened from a MIDI file, checked through midicsv against awk over the
// source: measure 2 copied and pasted later blended, replacing and sliding what is there, three
// linked repetitions on one event store; each paste one undo step, undo and redo byte for byte; a
// paste that fails after its wipe leaves the project as it was; the Paste dialog keeps its options
// under "PasteOptions" on OK and leaves them on Cancel.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "app/AppRegKey.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/PasteDlg.h"
#include "app/ImportMidiDlg.h"
#include "commands/edit/ClipboardHolder.h"
#include "commands/edit/CutCopyDelete.h"
#include "commands/edit/Paste.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/AutomationIds.h"
#include "model/Event.h"
#include "model/ParamConnectionTemplate.h"
#include "model/Seq.h"
#include "model/ShapeEvent.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "platform/user/Controls.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/user/ClipboardInternal.h"
#include "platform/user/Clipboard.h"
#include "platform/user/Display.h"
#include "platform/user/MessageBox.h"
#include "platform/win/Errors.h"
#include "platform/user/Window.h"
#include "tests/app/MidiDocFixture.h"
#include "tests/support/MessageBoxScript.h"
#include "tests/support/ModalScript.h"
#include "tests/support/NothrowNewFault.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TestDisplay.h"
#include "tests/model/ShapeSegments.h"

namespace {

using talvotest::HaveMidicsv;

// 4/4 at 960 a quarter: notes in measures 1 to 5, tempo changes at 1:3, 2:1 and 4:1, 3/4 from
// measure 4, markers in measures 2 and 5.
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
    "2, 4000, Note_on_c, 0, 64, 80\n"
    "2, 4500, Note_off_c, 0, 64, 0\n"
    "2, 6000, Note_on_c, 0, 66, 75\n"
    "2, 7000, Note_off_c, 0, 66, 0\n"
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

constexpr const char* kRowKinds =
    "($3==\"Note_on_c\" && $6>0) || $3==\"Tempo\" || $3==\"Time_signature\" || $3==\"Marker_t\"";

std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

class Paste : public talvotest::ClipboardDocFixture {
protected:
    Paste() : ClipboardDocFixture(kSongCsv) {}
    // Measure 2 on the clipboard: its notes, the tempo change at its start and its marker.
    void CopyMeasureTwo() {
        SelectRange(3840, 7680);
        CCmdCopy copy;
        ASSERT_TRUE(copy.Do(doc->GetSelection()));
        ASSERT_TRUE(GetClipboardHolder().HasData());
        doc->GetSelection()->Clear();
    }
    // A track envelope on the last track: 0 .. 1920 from 0 to 0.5, 1920 .. 5760 from 0.5 to 1,
    // 5760 .. 9600 from 1 to 0, 9600 .. 11520 from 0 to 1; the save with it is the original.
    void AddEnvelope(CTrack** track, CStream** envelope) {
        CSeq* seq = doc->GetSeq();
        ASSERT_EQ(S_OK, seq->GetTrack(seq->GetTrackCount(FALSE) - 1, track));
        ITimeConvert* conv = seq->GetTimeServer();
        const CEvent segments[] = {MakeSegment(conv, 0, 1920, 0.0, 0.5), MakeSegment(conv, 1920, 3840, 0.5, 1.0),
                                   MakeSegment(conv, 5760, 3840, 1.0, 0.0), MakeSegment(conv, 9600, 1920, 0.0, 1.0)};
        *envelope = MakeTrackEnvelope(*track, conv, segments, 11520);
        ASSERT_NE(*envelope, nullptr);
        original = Save("with-envelope.mid");
    }
    PasteOptions At(LONG tick) {
        PasteOptions o;
        o.pasteTime = static_cast<LONGLONG>(tick) << 16;
        o.startTrackId = doc->GetSeq()->TrackIndexToId(0);
        o.repeatLength = 3840LL << 16;
        o.otherProject = FALSE;
        return o;
    }
    std::vector<std::string> Rows(const std::string& path) {
        return Sorted(talvotest::ToolLines("midicsv '" + path + "' | awk -F', *' '" + std::string(kRowKinds) +
                                           " { $1=\"\"; print }'"));
    }
    // The source's rows as the awk program (over t, the time, and the row kind in $3) leaves them.
    std::vector<std::string> Awk(const std::string& program) {
        return Sorted(talvotest::ToolLines("midicsv '" + song + "' | awk -F', *' '" + std::string(kRowKinds) + " { t=$2; " +
                                           program + " }'"));
    }
};

// Measure 2 (3840..7680) pasted at 5:1 (15360): what lay there stays, the copy lands 11520 later.
// Replace at 3:1 (7680): measure 3's notes and the tempo change on the range's end go first.
// Slide at 3:1: everything from 7680 on moves a measure later (the 3/4 meter from measure 4 to 5),
// and the copy fills the gap, led by the meter in force where it was copied.
TEST_F(Paste, MeasureTwoBlendedReplacingAndSlidingIsOneStepEach) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    const std::string copied = "t>=3840 && t<7680";
    struct Case {
        const char* name;
        LONG at;
        LONG existing;
        std::string awk;
    };
    const Case cases[] = {
        {"blend", 15360, kPasteBlend,
         "$1=\"\"; print; if (" + copied + ") { $2=t+11520; print }"},
        {"replace", 7680, kPasteReplace,
         "if (t>=7680 && t<=11520 && $3!=\"Time_signature\" && !($3==\"Note_on_c\" && t>=11520)) next; $1=\"\"; print;"
         " if (" + copied + ") { $2=t+3840; print }"},
        {"slide", 7680, kPasteSlide,
         "if (t>=7680) $2=t+3840; $1=\"\"; print; if (" + copied + ") { $2=t+3840; print }"},
    };
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(CopyMeasureTwo());
        PasteOptions o = At(c.at);
        o.doWithExisting = c.existing;
        ASSERT_TRUE(doc->RunPaste(o)) << c.name;
        EXPECT_EQ(doc->GetUndoHistory().GetUndoMenuText(), CString(u"&Undo Paste")) << c.name;
        const std::string edited = Save(std::string(c.name) + ".mid");
        EXPECT_EQ(Rows(last), Awk(c.awk)) << c.name;
        ASSERT_TRUE(doc->GetUndoHistory().Undo()) << c.name;
        EXPECT_EQ(Save(std::string(c.name) + "-undone.mid"), original) << c.name;
        ASSERT_TRUE(doc->GetUndoHistory().Redo()) << c.name;
        EXPECT_EQ(Save(std::string(c.name) + "-redone.mid"), edited) << c.name;
        ASSERT_TRUE(doc->GetUndoHistory().Undo()) << c.name;
    }
}

// Pasted notes transposed by semitones or by scale steps of the key (C major here: E up two steps
// is G), and in each of new clips, linked repetitions (retuned once, not once per repetition) and
// clips merged into; the tablature string moves by its offset. midicsv reads the pasted notes.
TEST_F(Paste, PastedNotesAreTransposedOnceEach) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    struct Case {
        const char* name;
        BOOL chromatic;
        LONG transpose, repetitions, method;
        std::vector<std::string> notes;  // "time key" at and after 15360
    } cases[] = {
        {"chromatic", TRUE, 3, 1, kPasteIntoNewClips, {"15520 67", "17520 69"}},
        {"down-an-octave", TRUE, -12, 1, kPasteIntoNewClips, {"15520 52", "17520 54"}},
        {"linked", TRUE, 3, 2, kPasteIntoNewClips, {"15520 67", "17520 69", "19360 67", "21360 69"}},
        {"merged", TRUE, 3, 1, kPasteIntoExistingClips, {"15520 67", "17520 69"}},
        {"diatonic", FALSE, 2, 1, kPasteIntoNewClips, {"15520 67"}},
    };
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(CopyMeasureTwo());
        PasteOptions o = At(15360);
        o.chromatic = c.chromatic;
        o.transpose = c.transpose;
        o.repetitions = c.repetitions;
        o.method = c.method;
        o.tempos = o.meters = o.markers = FALSE;
        ASSERT_TRUE(doc->RunPaste(o)) << c.name;
        Save(std::string(c.name) + ".mid");
        std::vector<std::string> pasted = talvotest::ToolLines(
            "midicsv '" + last + "' | awk -F', *' '$3==\"Note_on_c\" && $6>0 && $2>=15360 {print $2, $5}'");
        // The diatonic case checks the E alone: the F sharp has no step of C major.
        if (!c.chromatic) pasted.resize(std::min<size_t>(pasted.size(), 1));
        EXPECT_EQ(Sorted(pasted), c.notes) << c.name;
        ASSERT_TRUE(doc->GetUndoHistory().Undo()) << c.name;
        EXPECT_EQ(Save(std::string(c.name) + "-undone.mid"), original) << c.name;
    }
    // The tablature string: one up from each note's string.
    ASSERT_NO_FATAL_FAILURE(CopyMeasureTwo());
    CSeq* clip = GetClipboardHolder().GetProject();
    std::vector<LONG> ids;
    clip->GetTrackIds(&ids, FALSE);
    CTrack* source = nullptr;
    ASSERT_FALSE(ids.empty());
    ASSERT_EQ(S_OK, clip->GetTrackById(ids.back(), &source));
    ASSERT_GT(source->GetClipCount(), 0);
    CStream* notes = source->GetClipAt(0);
    CEvent e;
    ASSERT_NE(notes->GetAbsoluteEvent(&e, 0), nullptr);
    e.SetTabString(2);
    ASSERT_TRUE(notes->ReplaceEventAt(0, &e));
    PasteOptions o = At(15360);
    o.tabStringOffset = 1;
    o.tempos = o.meters = o.markers = FALSE;
    ASSERT_TRUE(doc->RunPaste(o));
    CTrack* into = nullptr;
    ASSERT_EQ(S_OK, doc->GetSeq()->GetTrackById(o.startTrackId, &into));
    bool found = false;
    for (LONG i = 0; i < into->GetClipCount(); ++i) {
        CStream* s = into->GetClipAt(i);
        CEvent first;
        if (s->GetEventCount() == 0 || !s->GetAbsoluteEvent(&first, 0) || first.GetFixedTicks() != (15520LL << 16)) continue;
        EXPECT_EQ(first.GetTabString(), 3);
        found = true;
    }
    EXPECT_TRUE(found);
}

// Three linked repetitions: copies at t + k x 3840, three clips on one event store.
TEST_F(Paste, LinkedRepetitionsShareOneStore) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    ASSERT_NO_FATAL_FAILURE(CopyMeasureTwo());
    PasteOptions o = At(15360);
    o.repetitions = 3;
    o.linkRepetitions = TRUE;
    o.tempos = o.markers = FALSE;
    ASSERT_TRUE(doc->RunPaste(o));
    Save("linked.mid");
    EXPECT_EQ(Rows(last), Awk("$1=\"\"; print; if (t>=3840 && t<7680 && $3==\"Note_on_c\") for (k=0; k<3; ++k) {"
                              " $2=t+11520+k*3840; print }"));
    CTrack* track = nullptr;
    ASSERT_TRUE(SUCCEEDED(doc->GetSeq()->GetTrackById(o.startTrackId, &track)));
    std::set<void*> stores;
    int pasted = 0;
    for (LONG i = 0; i < track->GetClipCount(); ++i) {
        CStream* s = track->GetClipAt(i);
        LONGLONG start = 0, end = 0;
        GetStreamWindow(s, &start, &end);
        if (start < (15360LL << 16)) continue;
        ++pasted;
        stores.insert(s->GetStore());
    }
    EXPECT_EQ(pasted, 3);
    EXPECT_EQ(stores.size(), 1u);
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(Save("linked-undone.mid"), original);
}

// A replacing paste whose memory runs short once at any point, after its wipe or before, leaves
// the project as it was and files nothing; where a throwing allocation failed it says so in one
// box, and a paste the shortage passed shows none.
TEST_F(Paste, AReplacingPasteThatFailsPutsTheWipedMaterialBack) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    ASSERT_NO_FATAL_FAILURE(CopyMeasureTwo());
    PasteOptions o = At(7680);
    o.doWithExisting = kPasteReplace;
    EXPECT_GT(RunShortOfMemoryTold([&] { return doc->RunPaste(o); }), 0);
}

// Another program's clipboard block the platform could not take (too large, or no memory for it):
// Edit > Paste says memory ran short, not that the clipboard is unreadable, and pastes nothing.
class ClipboardTooLargeDisplay final : public talvotest::TestDisplay {
public:
    bool ClipboardFormats(std::vector<UINT>* out) override {
        out->assign({RegisterClipboardFormatW(u"CF_FENWIRTH_TALVO")});
        return true;
    }
    bool ClipboardRead(UINT, std::vector<BYTE>*) override {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
};

TEST_F(Paste, AClipboardBlockTooLargeToTakeSaysMemoryRanShortAndPastesNothing) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    DisplaySetBackend(std::make_unique<ClipboardTooLargeDisplay>());
    talvo::user::ClipboardTakenByOtherClient();
    MessageBoxClearLog();
    doc->OnEditPaste();
    const std::vector<MessageBoxRecord> boxes = MessageBoxLog();
    DisplaySetBackend(std::make_unique<talvotest::TestDisplay>());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"There is not enough memory to finish this; the project is left as it was.");
    EXPECT_FALSE(doc->GetUndoHistory().CanUndo());
    EXPECT_EQ(Save("after.mid"), original);
}

void Press(HWND dialog, int id) { SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

// The Paste dialog from the Edit menu: Cancel leaves the stored options and pastes nothing; OK
// with replace and link repetitions ticked writes them and pastes.
TEST_F(Paste, DialogKeepsItsOptionsOnOkOnly) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    ASSERT_NO_FATAL_FAILURE(CopyMeasureTwo());
    const auto stored = [](LPCWSTR name) { return CAppRegKey(u"PasteOptions", TRUE).ReadDWord(name, 77); };
    struct Step {
        int button;
        DWORD existing;
        BOOL pasted;
    };
    DWORD before = 0;
    for (const Step& step : {Step{IDCANCEL, 0, FALSE}, Step{IDOK, 1, TRUE}}) {
        before = stored(u"PasteDoWithExisting");
        talvotest::ModalScript script;
        script.steps = {[&] {
            HWND d = GetActiveWindow();
            Press(d, 442);
            SendMessageW(GetDlgItem(d, 1015), CB_SETCURSEL, 1, 0);
            SetWindowTextW(GetDlgItem(d, 1019), u"3:01:000");
            Press(d, step.button);
        }};
        script.Run([&] {
            doc->OnEditPaste();
            return 0;
        });
        EXPECT_EQ(doc->GetUndoHistory().CanUndo(), step.pasted) << step.button;
        if (step.button == IDCANCEL) {
            EXPECT_EQ(stored(u"PasteDoWithExisting"), before);
        } else {
            EXPECT_EQ(stored(u"PasteDoWithExisting"), step.existing);
            EXPECT_EQ(stored(u"PasteAdvanced"), 1u);
        }
    }
    Save("pasted.mid");
    EXPECT_EQ(Rows(last), Awk("if (t>=7680 && t<=11520 && $3!=\"Time_signature\" && !($3==\"Note_on_c\" && t>=11520))"
                              " next; $1=\"\"; print; if (t>=3840 && t<7680) { $2=t+3840; print }"));
    DestroyPasteDialog();
}

std::vector<CStream*> Envelopes(CTrack* track) {
    std::vector<CStream*> out;
    for (LONG i = 0; i < track->GetClipCount(); ++i)
        if (CStream* s = track->GetClipAt(i); s && s->GetStreamKind() == 2) out.push_back(s);
    return out;
}

// A track envelope over measures 1 to 3 copied over measure 2 (its segments cut at 2:1 and 3:1;
// the cut values as the Delete Hole test works them out: 0.73 at 3840 and 0.5 at 7680) and
// pasted: at 4:1 onto the envelope it came from, the earlier segments kept; twice onto a new
// track, into a new envelope that holds both copies. Each paste is one step: undone, the
// save and the segments are as before; redone, as pasted.
TEST_F(Paste, ATrackEnvelopeLandsOnTheTracksEnvelopeOrANewOne) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    CSeq* seq = doc->GetSeq();
    CTrack* track = nullptr;
    CStream* envelope = nullptr;
    ASSERT_NO_FATAL_FAILURE(AddEnvelope(&track, &envelope));
    const std::vector<std::string> before = SegmentLines(envelope);

    SelectRange(3840, 7680);
    CopyOptions copyOptions;
    copyOptions.events = FALSE;
    ASSERT_TRUE(CCmdCopy(copyOptions).Do(doc->GetSelection()));
    CClipboardHolder& holder = GetClipboardHolder();
    ASSERT_TRUE(holder.HasData());
    EXPECT_EQ(holder.GetWord(kClipTrackAutomation), 1);
    CTrack* copied = nullptr;
    ASSERT_EQ(S_OK, holder.GetProject()->GetTrackById(track->GetId(), &copied));
    ASSERT_EQ(Envelopes(copied).size(), 1u);
    EXPECT_EQ(SegmentLines(Envelopes(copied)[0]),
              (std::vector<std::string>{"3840 1920 0.73 1.00", "5760 1920 1.00 0.50"}));
    EXPECT_EQ(SegmentLines(envelope), before);
    doc->GetSelection()->Clear();

    struct Case {
        const char* name;
        LONG at;
        LONG repetitions;
        BOOL otherTrack;
        std::vector<std::string> pasted;  // the segments of the envelope pasted into
    };
    const Case cases[] = {
        {"same track", 11520, 1, FALSE,
         {"0 1920 0.00 0.50", "1920 3840 0.50 1.00", "5760 3840 1.00 0.00", "9600 1920 0.00 1.00",
          "11520 1920 0.73 1.00", "13440 1920 1.00 0.50"}},
        {"new envelope", 7680, 2, TRUE,
         {"7680 1920 0.73 1.00", "9600 1920 1.00 0.50", "11520 1920 0.73 1.00", "13440 1920 1.00 0.50"}},
    };
    for (const Case& c : cases) {
        PasteOptions o = At(c.at);
        o.events = FALSE;
        o.repetitions = c.repetitions;
        o.hasTrackMap = TRUE;
        o.trackMap[track->GetId()] = c.otherTrack ? -1 : track->GetId();
        const LONG tracks = seq->GetTrackCount(FALSE);
        ASSERT_TRUE(doc->RunPaste(o)) << c.name;
        ASSERT_EQ(seq->GetTrackCount(FALSE), tracks + (c.otherTrack ? 1 : 0)) << c.name;
        CTrack* into = track;
        if (c.otherTrack) {
            ASSERT_EQ(S_OK, seq->GetTrack(tracks, &into)) << c.name;
        }
        ASSERT_EQ(Envelopes(into).size(), 1u) << c.name;
        EXPECT_EQ(SegmentLines(Envelopes(into)[0]), c.pasted) << c.name;
        const std::string edited = Save(std::string(c.name) + ".mid");
        ASSERT_TRUE(doc->GetUndoHistory().Undo()) << c.name;
        EXPECT_EQ(Save(std::string(c.name) + "-undone.mid"), original) << c.name;
        EXPECT_EQ(SegmentLines(envelope), before) << c.name;
        EXPECT_EQ(seq->GetTrackCount(FALSE), tracks) << c.name;
        ASSERT_TRUE(doc->GetUndoHistory().Redo()) << c.name;
        EXPECT_EQ(Save(std::string(c.name) + "-redone.mid"), edited) << c.name;
        ASSERT_EQ(Envelopes(into).size(), 1u) << c.name;
        EXPECT_EQ(SegmentLines(Envelopes(into)[0]), c.pasted) << c.name;
        ASSERT_TRUE(doc->GetUndoHistory().Undo()) << c.name;
    }
    // Cut takes the same segments to the clipboard and out of the envelope.
    ResetClipboardHolder();
    SelectRange(3840, 7680);
    CutOrDeleteOptions cutOptions;
    cutOptions.events = FALSE;
    cutOptions.trackAutomation = TRUE;
    ASSERT_TRUE(doc->RunCommand(new CCmdCut(cutOptions)));
    ASSERT_EQ(S_OK, GetClipboardHolder().GetProject()->GetTrackById(track->GetId(), &copied));
    ASSERT_EQ(Envelopes(copied).size(), 1u);
    EXPECT_EQ(SegmentLines(Envelopes(copied)[0]),
              (std::vector<std::string>{"3840 1920 0.73 1.00", "5760 1920 1.00 0.50"}));
    EXPECT_EQ(SegmentLines(envelope), (std::vector<std::string>{"0 1920 0.00 0.50", "1920 1920 0.50 0.73",
                                                         "7680 1920 0.50 0.00", "9600 1920 0.00 1.00"}));
}

// The envelope of the test above, its first segment (0 .. 1920 from 0 to 0.5) copied and pasted
// at 7680, inside the segment 5760 .. 9600 from 1 to 0: replacing, that segment is cut at 7680
// (where it is at 0.5) and the copy fills 7680 .. 9600; sliding, the segment's part from 7680 on
// and every later segment move 1920 ticks later, the copy in the gap. Each paste is one step:
// undone, the save and the segments are as before; redone, as pasted.
TEST_F(Paste, AReplacingOrSlidingPasteCutsTheEnvelopeSegmentAtThePasteTime) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    CSeq* seq = doc->GetSeq();
    CTrack* track = nullptr;
    CStream* envelope = nullptr;
    ASSERT_NO_FATAL_FAILURE(AddEnvelope(&track, &envelope));
    const std::vector<std::string> before = SegmentLines(envelope);
    // The track's one envelope as the project holds it: undo and redo swap what the edit changed.
    const LONG id = track->GetId();
    const auto live = [seq, id]() {
        CTrack* t = nullptr;
        const std::vector<CStream*> found =
            SUCCEEDED(seq->GetTrackById(id, &t)) && t ? Envelopes(t) : std::vector<CStream*>();
        return found.size() == 1 ? SegmentLines(found[0]) : std::vector<std::string>{"not one envelope"};
    };
    SelectRange(0, 1920);
    CopyOptions copyOptions;
    copyOptions.events = FALSE;
    ASSERT_TRUE(CCmdCopy(copyOptions).Do(doc->GetSelection()));
    doc->GetSelection()->Clear();
    struct Case {
        const char* name;
        LONG existing;
        std::vector<std::string> pasted;
    };
    const Case cases[] = {
        {"replace", kPasteReplace,
         {"0 1920 0.00 0.50", "1920 3840 0.50 1.00", "5760 1920 1.00 0.50", "7680 1920 0.00 0.50",
          "9600 1920 0.00 1.00"}},
        {"slide", kPasteSlide,
         {"0 1920 0.00 0.50", "1920 3840 0.50 1.00", "5760 1920 1.00 0.50", "7680 1920 0.00 0.50",
          "9600 1920 0.50 0.00", "11520 1920 0.00 1.00"}},
    };
    for (const Case& c : cases) {
        PasteOptions o = At(7680);
        o.events = FALSE;
        o.tempos = o.meters = o.markers = FALSE;
        o.repeatLength = 1920LL << 16;
        o.doWithExisting = c.existing;
        o.hasTrackMap = TRUE;
        o.trackMap[id] = id;
        ASSERT_TRUE(doc->RunPaste(o)) << c.name;
        EXPECT_EQ(live(), c.pasted) << c.name;
        const std::string edited = Save(std::string(c.name) + ".mid");
        ASSERT_TRUE(doc->GetUndoHistory().Undo()) << c.name;
        EXPECT_EQ(Save(std::string(c.name) + "-undone.mid"), original) << c.name;
        EXPECT_EQ(live(), before) << c.name;
        ASSERT_TRUE(doc->GetUndoHistory().Redo()) << c.name;
        EXPECT_EQ(Save(std::string(c.name) + "-redone.mid"), edited) << c.name;
        EXPECT_EQ(live(), c.pasted) << c.name;
        ASSERT_TRUE(doc->GetUndoHistory().Undo()) << c.name;
    }
}

// The buses' envelopes as the bus pane selects them (the nodes in the range and the bus): bus 0's
// volume over measures 1 to 3 copied over measure 2 goes to the clipboard alone, bus 1's staying
// out; pasted at 4:1 it lands back on bus 0, with automation to a bus on bus 1. Cut takes the
// range out of bus 0's envelope only. Each paste undone and redone gives the segments back.
TEST_F(Paste, ABusEnvelopeIsCopiedPastedBackToItsBusOrAChosenOneAndCut) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    CSeq* seq = doc->GetSeq();
    CTrack* system = nullptr;
    ASSERT_EQ(S_OK, seq->GetTrackById(CTrack::kSystemTrackId, &system));
    ITimeConvert* conv = seq->GetTimeServer();
    const auto busEnvelope = [&](LONG bus, std::vector<CEvent> segments, LONG length) {
        CStream* envelope = CStream::Create(system, 4, 0);
        EXPECT_NE(envelope, nullptr);
        if (!envelope) return envelope;
        for (size_t i = 0; i < segments.size(); ++i)
            EXPECT_EQ(S_OK, envelope->AddEvent(static_cast<LONG>(i), &segments[i], 0));
        envelope->SetLength(CXTime(conv, static_cast<LONGLONG>(length) << 16), 0);
        envelope->KeepEnvelopeBinding(CONN_TYPE_LEGACY_CLIP, CONTAINER_BUS, bus, GUID_NULL, PARAM_TYPE_VOLUME, 0);
        return envelope;
    };
    CStream* first = busEnvelope(0,
                                 {MakeSegment(conv, 0, 1920, 0.0, 0.5), MakeSegment(conv, 1920, 3840, 0.5, 1.0),
                                  MakeSegment(conv, 5760, 3840, 1.0, 0.0), MakeSegment(conv, 9600, 1920, 0.0, 1.0)},
                                 11520);
    CStream* second = busEnvelope(1, {MakeSegment(conv, 0, 7680, 0.2, 0.2)}, 7680);
    ASSERT_TRUE(first && second);
    const std::vector<std::string> firstBefore = SegmentLines(first), secondBefore = SegmentLines(second);
    CTrkEvtSelection* sel = doc->GetSelection();
    const auto selectBusZero = [&]() {
        sel->Clear();
        for (LONG i = 0; i < first->GetEventCount(); ++i) {
            LONGLONG t = 0;
            if (first->GetEventAt(i, &t) && t >= (3840LL << 16) && t <= (7680LL << 16)) sel->SelectEvent(first, i);
        }
        sel->SelectBus(0, TRUE);
        sel->SetTimes(3840LL << 16, 7680LL << 16, FALSE);
    };
    const std::vector<std::string> copiedRange = {"3840 1920 0.73 1.00", "5760 1920 1.00 0.50"};
    const auto clipboardBusEnvelopes = []() {
        CTrack* held = nullptr;
        CSeq* clip = GetClipboardHolder().GetProject();
        return clip && SUCCEEDED(clip->GetTrackById(CTrack::kSystemTrackId, &held)) ? Envelopes(held)
                                                                                     : std::vector<CStream*>{};
    };

    selectBusZero();
    EXPECT_TRUE(SelectionHasTrackAutomation(sel));
    CopyOptions copyOptions;
    copyOptions.events = FALSE;
    ASSERT_TRUE(CCmdCopy(copyOptions).Do(sel));
    CClipboardHolder& holder = GetClipboardHolder();
    ASSERT_TRUE(holder.HasData());
    EXPECT_EQ(holder.GetWord(kClipTrackAutomation), 1);
    ASSERT_EQ(clipboardBusEnvelopes().size(), 1u);
    EXPECT_EQ(SegmentLines(clipboardBusEnvelopes()[0]), copiedRange);
    EXPECT_EQ(SegmentLines(first), firstBefore);
    sel->Clear();

    struct Case {
        const char* name;
        BOOL toBus;
        std::vector<std::string> first, second;  // the two buses' segments after the paste
    };
    const Case cases[] = {
        {"back to its bus", FALSE,
         {"0 1920 0.00 0.50", "1920 3840 0.50 1.00", "5760 3840 1.00 0.00", "9600 1920 0.00 1.00",
          "11520 1920 0.73 1.00", "13440 1920 1.00 0.50"},
         secondBefore},
        {"to bus 1", TRUE, firstBefore, {"0 7680 0.20 0.20", "11520 1920 0.73 1.00", "13440 1920 1.00 0.50"}},
    };
    for (const Case& c : cases) {
        PasteOptions o = At(11520);
        o.events = FALSE;
        o.automationToBus = c.toBus;
        o.destinationBus = c.toBus ? 1 : -1;
        ASSERT_TRUE(doc->RunPaste(o)) << c.name;
        EXPECT_EQ(Envelopes(system).size(), 2u) << c.name;
        EXPECT_EQ(SegmentLines(first), c.first) << c.name;
        EXPECT_EQ(SegmentLines(second), c.second) << c.name;
        ASSERT_TRUE(doc->GetUndoHistory().Undo()) << c.name;
        EXPECT_EQ(SegmentLines(first), firstBefore) << c.name;
        EXPECT_EQ(SegmentLines(second), secondBefore) << c.name;
        ASSERT_TRUE(doc->GetUndoHistory().Redo()) << c.name;
        EXPECT_EQ(SegmentLines(first), c.first) << c.name;
        EXPECT_EQ(SegmentLines(second), c.second) << c.name;
        ASSERT_TRUE(doc->GetUndoHistory().Undo()) << c.name;
    }

    ResetClipboardHolder();
    selectBusZero();
    CutOrDeleteOptions cutOptions;
    cutOptions.events = FALSE;
    cutOptions.trackAutomation = TRUE;
    ASSERT_TRUE(doc->RunCommand(new CCmdCut(cutOptions)));
    ASSERT_EQ(clipboardBusEnvelopes().size(), 1u);
    EXPECT_EQ(SegmentLines(clipboardBusEnvelopes()[0]), copiedRange);
    EXPECT_EQ(SegmentLines(first), (std::vector<std::string>{"0 1920 0.00 0.50", "1920 1920 0.50 0.73",
                                                             "7680 1920 0.50 0.00", "9600 1920 0.00 1.00"}));
    EXPECT_EQ(SegmentLines(second), secondBefore);
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(SegmentLines(first), firstBefore);
}

// Measure 2's notes pasted at 4:1 linked to their source: the pasted clip shares the source
// clip's event store and shows only the copied range, so the save holds the source's notes and
// the copied ones 7680 later; pasted from another project nothing links. Undo and redo give the
// saves byte for byte.
TEST_F(Paste, LinkToSourceSharesTheSourceClipsStore) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    ASSERT_NO_FATAL_FAILURE(CopyMeasureTwo());
    CSeq* seq = doc->GetSeq();
    CTrack* track = nullptr;
    ASSERT_EQ(S_OK, seq->GetTrack(seq->GetTrackCount(FALSE) - 1, &track));
    ASSERT_EQ(track->GetClipCount(), 1);
    CStream* source = track->GetClipAt(0);
    for (BOOL other : {FALSE, TRUE}) {
        PasteOptions o = At(11520);
        o.tempos = o.meters = o.markers = FALSE;
        o.linkToSource = TRUE;
        o.otherProject = other;
        o.startTrackId = track->GetId();
        ASSERT_TRUE(doc->RunPaste(o)) << other;
        ASSERT_EQ(track->GetClipCount(), 2) << other;
        EXPECT_EQ(source->CountLinkedInProject(), other ? 0 : 1) << other;
        const std::string edited = Save(other ? "unlinked.mid" : "linked.mid");
        EXPECT_EQ(Rows(last),
                  Awk("$1=\"\"; print; if (t>=3840 && t<7680 && $3==\"Note_on_c\") { $2=t+7680; print }")) << other;
        ASSERT_TRUE(doc->GetUndoHistory().Undo()) << other;
        EXPECT_EQ(source->CountLinkedInProject(), 0) << other;
        EXPECT_EQ(Save("undone.mid"), original) << other;
        ASSERT_TRUE(doc->GetUndoHistory().Redo()) << other;
        EXPECT_EQ(Save("redone.mid"), edited) << other;
        ASSERT_TRUE(doc->GetUndoHistory().Undo()) << other;
    }
}

// The parameters a pasted envelope drives on an owner of another kind (audio track 1, MIDI track 2,
// bus 0): volume as controller 7, pan as controller 10, mute as the MIDI track's mute, each way
// and onto a bus; what the table does not hold has no translation.
TEST(PasteAutomationTranslation, EachRowMapsAndItsInverseMapsBack) {
    using P = AutomationParameter;
    const P volume{PARAM_TYPE_VOLUME, -1, CONTAINER_TRACK}, pan{PARAM_TYPE_PAN, -1, CONTAINER_TRACK},
        mute{PARAM_TYPE_MUTE, -1, CONTAINER_TRACK}, cc7{PARAM_TYPE_CONTROLLER, 7, CONTAINER_TRACK},
        cc10{PARAM_TYPE_CONTROLLER, 10, CONTAINER_TRACK}, midiMute{PARAM_TYPE_NO_MIDI, -1, CONTAINER_TRACK},
        busVolume{PARAM_TYPE_VOLUME, -1, CONTAINER_BUS}, busPan{PARAM_TYPE_PAN, -1, CONTAINER_BUS};
    struct Case {
        P from;
        LONG fromKind;
        P to;
        LONG toKind;
    };
    const Case cases[] = {
        {volume, kAutomationAudioTrack, cc7, kAutomationMidiTrack},
        {pan, kAutomationAudioTrack, cc10, kAutomationMidiTrack},
        {mute, kAutomationAudioTrack, midiMute, kAutomationMidiTrack},
        {volume, kAutomationAudioTrack, busVolume, kAutomationBus},
        {cc7, kAutomationMidiTrack, busVolume, kAutomationBus},
        {pan, kAutomationAudioTrack, busPan, kAutomationBus},
        {cc10, kAutomationMidiTrack, busPan, kAutomationBus},
    };
    const auto same = [](const P& a, const P& b) {
        return a.parameter == b.parameter && a.index == b.index && a.container == b.container;
    };
    for (const Case& c : cases) {
        P got;
        ASSERT_TRUE(TranslateAutomation(c.from, c.fromKind, c.toKind, &got)) << c.fromKind << " to " << c.toKind;
        EXPECT_TRUE(same(got, c.to)) << c.fromKind << " to " << c.toKind;
        P back;
        ASSERT_TRUE(TranslateAutomation(c.to, c.toKind, c.fromKind, &back)) << c.toKind << " back to " << c.fromKind;
        EXPECT_TRUE(same(back, c.from)) << c.toKind << " back to " << c.fromKind;
        // The same kind keeps the parameter.
        ASSERT_TRUE(TranslateAutomation(c.from, c.fromKind, c.fromKind, &got));
        EXPECT_TRUE(same(got, c.from));
    }
    P got;
    EXPECT_FALSE(TranslateAutomation({PARAM_TYPE_CONTROLLER, 1, CONTAINER_TRACK}, kAutomationMidiTrack,
                                     kAutomationAudioTrack, &got));
    EXPECT_FALSE(TranslateAutomation(mute, kAutomationAudioTrack, kAutomationBus, &got));
}

}  // namespace

namespace {

// A one-track file carrying the program's sequencer record reads as a loop clip; pasted at 3:1
// (7680) its note lands at its own time from there, as any other file's does.
class PasteLoopFile : public talvotest::ClipboardDocFixture {
protected:
    PasteLoopFile() : ClipboardDocFixture(kSongCsv) {}
};

TEST_F(PasteLoopFile, ALoopClipsNoteLandsAtItsOwnTimeFromThePastePoint) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    for (const char* record : {"", "0, 1, 33, 16, 3, 2, 44, 1, 3"}) {
        std::string csv = "0, 0, Header, 0, 1, 960\n1, 0, Start_track\n";
        if (*record) csv += std::string("1, 0, Sequencer_specific, 9, ") + record + "\n";
        csv += "1, 480, Note_on_c, 0, 72, 90\n1, 600, Note_off_c, 0, 72, 0\n1, 1920, End_track\n0, 0, End_of_file\n";
        const std::string file = dir.file("loop.mid");
        std::ofstream(dir.file("loop.csv")) << csv;
        ASSERT_TRUE(talvotest::RunTool("csvmidi '" + dir.file("loop.csv") + "' '" + file + "'").Ok());
        ASSERT_TRUE(ImportMidiFile(doc.get(), talvotest::WideText(file).c_str(), 7680LL << 16, 0, FALSE)) << record;
        Save("imported.mid");
        const std::vector<std::string> notes =
            talvotest::ToolLines("midicsv '" + last + "' | awk -F', *' '$3==\"Note_on_c\" && $6>0 && $5==72 {print $2}'");
        EXPECT_EQ(notes, std::vector<std::string>{"8160"}) << record;
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        EXPECT_EQ(Save("undone.mid"), original) << record;
    }
}

}  // namespace

namespace {

// Measure 2 cut with only tempo changes and markers taken (no events): the range is the
// clipboard's all the same, so a paste at 5:1 (15360) brings the cut tempo change (480000 from
// 3840) and the marker (4800) back at their places from there; the notes stay where they were.
TEST_F(Paste, ACutOfTemposAndMarkersAlonePastesThemBackWhole) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    SelectRange(3840, 7680);
    CutOrDeleteOptions cut;
    cut.events = cut.meters = cut.clipAutomation = cut.trackAutomation = FALSE;
    ASSERT_TRUE(doc->RunCommand(new CCmdCut(cut)));
    ASSERT_TRUE(GetClipboardHolder().HasData());
    EXPECT_EQ(GetClipboardHolder().GetThru() - GetClipboardHolder().GetFrom(), 3840LL << 16);
    doc->GetSelection()->Clear();
    Save("cut.mid");
    EXPECT_EQ(Rows(last), Awk("if (($3==\"Tempo\" && t==3840) || ($3==\"Marker_t\" && t==4800)) next; $1=\"\"; print"));
    PasteOptions o = At(15360);
    o.events = o.meters = FALSE;
    ASSERT_TRUE(doc->RunPaste(o));
    const std::string pasted = Save("pasted.mid");
    const std::vector<std::string> rows = Rows(last);
    EXPECT_TRUE(std::count(rows.begin(), rows.end(), " 15360 Tempo 480000")) << "the cut tempo change back";
    EXPECT_TRUE(std::count(rows.begin(), rows.end(), " 16320 Marker_t \"Verse\"")) << "the cut marker back";
    const auto notes = [](const std::string& path) {
        return Sorted(talvotest::ToolLines("midicsv '" + path + "' | awk -F', *' '$3==\"Note_on_c\" && $6>0 {print $2, $5}'"));
    };
    EXPECT_EQ(notes(last), notes(song));
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(Save("undone.mid"), original);
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    EXPECT_EQ(Save("redone.mid"), pasted);
}

}  // namespace
