// The output port command and the whole-track property step: each changes its targets as one undo
// step, undo gives every track what it had, redo the change again; a port left unchanged is not
// touched, and a target that went away fails the command before it changes anything.
#include <gtest/gtest.h>

#include <memory>

#include "app/documents/TrackPortCommand.h"
#include "app/documents/TrackPropsDlg.h"
#include "app/documents/TrackPropsState.h"
#include "commands/UndoHistory.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "platform/mfc/String.h"
#include "model/Seq.h"
#include "platform/win/Text.h"
#include "seqengine/MidiDevices.h"
#include "tests/app/ThreeTrackProject.h"

namespace {

LONG Port(ThreeTrackProject& p, LONG id) { return p.Track(id)->GetStrip().GetOutput(); }

TEST(TrackPortCommand, SetsTheMidiPortOfEachTargetAndUndoGivesEachItsOwn) {
    ThreeTrackProject p;
    p.Make();
    p.Track(2)->SetOutput(1);
    ASSERT_TRUE(p.doc->GetSelection()->SelectTrack(1, TRUE));
    ASSERT_TRUE(p.doc->GetSelection()->SelectTrack(2, TRUE));
    CCmdSetTrackPort action(CCmdSetTrackPort::kUnchanged, 3);
    p.doc->SetModifiedFlag(FALSE);
    ASSERT_TRUE(action.Do(p.doc.get(), {1, 2}));
    EXPECT_TRUE(p.doc->IsModified());
    EXPECT_EQ(Port(p, 1), 3);
    EXPECT_EQ(Port(p, 2), 3);
    EXPECT_EQ(Port(p, 3), 0);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(action.Undo());
        EXPECT_EQ(Port(p, 1), 0);
        EXPECT_EQ(Port(p, 2), 1);
        EXPECT_FALSE(action.Undo()) << "undone already";
        ASSERT_TRUE(action.Redo());
        EXPECT_EQ(Port(p, 2), 3);
    }
}

TEST(TrackPortCommand, AnUnchangedPortAndAMissingTargetChangeNothing) {
    ThreeTrackProject p;
    p.Make();
    p.Track(1)->SetOutput(2);
    {
        CCmdSetTrackPort action(CCmdSetTrackPort::kUnchanged, CCmdSetTrackPort::kUnchanged);
        ASSERT_TRUE(action.Do(p.doc.get(), {1}));
        EXPECT_EQ(Port(p, 1), 2);
    }
    {
        CCmdSetTrackPort action(CCmdSetTrackPort::kUnchanged, 5);
        EXPECT_FALSE(action.Do(p.doc.get(), {1, 77})) << "track 77 does not exist";
        EXPECT_EQ(Port(p, 1), 2);
        EXPECT_FALSE(action.Undo());
    }
    {
        CCmdSetTrackPort action(CCmdSetTrackPort::kUnchanged, 5);
        EXPECT_FALSE(action.Do(p.doc.get(), {})) << "no target";
    }
}

TEST(TrackPropsChange, UndoAndRedoGiveEachTrackItsWholeStateBack) {
    ThreeTrackProject p;
    p.Make();
    CTrack* t = p.Track(2);
    const TrackPropsState before = CaptureTrackProps(p.doc.get(), t);
    TrackPropsState wanted = before;
    wanted.output = 4;
    wanted.channel = 9;
    wanted.bank = 300;
    wanted.patch = 33;
    wanted.method = 2;
    wanted.keyOffset = 12;
    wanted.velocityOffset = -7;
    wanted.timeOffset = -2147483647 - 1;
    wanted.name = u"Lead";
    wanted.colourPreset = 3;
    ApplyTrackProps(p.doc.get(), t, wanted);
    const TrackPropsState after = CaptureTrackProps(p.doc.get(), t);
    EXPECT_TRUE(SameTrackProps(after, wanted)) << "every value reached the track";
    EXPECT_FALSE(SameTrackProps(after, before));
    CCmdTrackPropsChange action(p.doc.get(), 20001);
    action.Add(2, before, after);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(action.Undo());
        EXPECT_TRUE(SameTrackProps(CaptureTrackProps(p.doc.get(), t), before));
        EXPECT_EQ(CString(t->GetName(TRUE)), before.name);
        ASSERT_TRUE(action.Redo());
        EXPECT_TRUE(SameTrackProps(CaptureTrackProps(p.doc.get(), t), after));
        EXPECT_EQ(t->GetStrip().GetTimeOffset(), -2147483647 - 1);
    }
    EXPECT_TRUE(SameTrackProps(CaptureTrackProps(p.doc.get(), p.Track(1)), CaptureTrackProps(p.doc.get(), p.Track(3))))
        << "the other tracks were left alone";
}

// A bank or patch typed into its field: its leading number, cut to the limit; none (-1) for a text
// that does not start with a digit.
TEST(TrackPropsDialog, ANumberTypedForTheBankOrPatchIsReadAsTheDialogReadsIt) {
    const struct {
        const char16_t* text;
        LONG limit;
        LONG expected;
    } cases[] = {
        {u"200", 127, 127},  {u"x5", 127, -1},      {u"-5", 16383, -1}, {u"", 127, -1},
        {u"12-Strings", 127, 12}, {u"16384", 16383, 16383}, {u"99999999999999999999", 127, 127}, {u"0", 127, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CTrackPropsDlg::NumberFromText(CString(c.text), c.limit), c.expected)
            << Utf16ToUtf8(c.text);
}

// The call with arguments: a value alone goes to the selected tracks (not the first track), an
// index picks one track; a negative value is an audio destination and leaves MIDI ports alone;
// each call is one undo step; a wrong count of values is macro error 3 and changes nothing.
TEST(TrackPortCall, AValueAloneTargetsTheSelectionAndAnIndexOneTrack) {
    ThreeTrackProject p;
    p.Make();
    for (LONG id : {1, 2, 3}) p.Track(id)->SetOutput(3);
    ASSERT_TRUE(p.doc->GetSelection()->SelectTrack(3, TRUE));
    CUndoHistory& history = p.doc->GetUndoHistory();
    ASSERT_TRUE(RunTrackPortCall(p.doc.get(), {u"TrackPort", 0}));
    EXPECT_EQ(Port(p, 1), 3) << "the first track is no target of a value alone";
    EXPECT_EQ(Port(p, 2), 3);
    EXPECT_EQ(Port(p, 3), 0);
    EXPECT_EQ(history.GetCount(), 1);
    ASSERT_TRUE(RunTrackPortCall(p.doc.get(), {u"TrackPort", 0, -1}));
    EXPECT_EQ(Port(p, 1), 3) << "-1 is the selection too";
    ASSERT_TRUE(RunTrackPortCall(p.doc.get(), {u"TrackPort", 0, 1}));
    EXPECT_EQ(Port(p, 2), 0) << "the track at index 1";
    EXPECT_EQ(Port(p, 1), 3);
    ASSERT_TRUE(RunTrackPortCall(p.doc.get(), {u"TrackPort", -3}));
    EXPECT_EQ(Port(p, 3), 0) << "an audio destination leaves a MIDI track's port";
    EXPECT_FALSE(RunTrackPortCall(p.doc.get(), {u"TrackPort", 0, 9})) << "no track at index 9";
    ASSERT_TRUE(history.Undo());
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(Port(p, 2), 3) << "one undo step a call";
    EXPECT_EQ(Port(p, 3), 0);
    ASSERT_TRUE(history.Undo());
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(Port(p, 3), 3);

    for (const EvlArgs& wrong : {EvlArgs{u"TrackPort"}, EvlArgs{u"TrackPort", 1, 2, 3}}) {
        int code = 0;
        try {
            RunTrackPortCall(p.doc.get(), wrong);
        } catch (const CEvlError& e) {
            code = e.code;
        }
        EXPECT_EQ(code, kEvlArgCountError) << wrong.size();
        EXPECT_EQ(Port(p, 3), 3);
    }
}

// Without MIDI outputs in the project any port value gives port 0.
TEST(TrackPortCall, WithoutOutputsAPortValueGivesTheFirstPort) {
    ThreeTrackProject p;
    p.Make();
    ASSERT_EQ(CSeqPortList(p.doc->GetSeq()).GetOutputCount(), 0);
    p.Track(2)->SetOutput(3);
    ASSERT_TRUE(p.doc->GetSelection()->SelectTrack(2, TRUE));
    ASSERT_TRUE(RunTrackPortCall(p.doc.get(), {u"TrackPort", 5}));
    EXPECT_EQ(Port(p, 2), 0);
}

// OK on a track that plays audio, records from an input or has no MIDI port puts a project whose
// play state is unset on the audio clock and marks it modified; a set state, a MIDI track that only
// plays to a port, or a playing transport leave the state and the modified mark alone.
TEST(TrackPropsPlayState, AnAudioTrackAnInputOrNoPortSetsAnUnsetStateToThree) {
    const struct {
        BOOL audio;
        LONG input, output;
        BOOL playing;
        LONG stateBefore, stateAfter;
    } cases[] = {
        {TRUE, -1, 0, FALSE, 0, 3},  {FALSE, 2, 0, FALSE, 0, 3}, {FALSE, -1, -1, FALSE, 0, 3},
        {FALSE, -1, 0, FALSE, 0, 0}, {FALSE, -1, 5, FALSE, 0, 0}, {TRUE, -1, 0, TRUE, 0, 0},
        {FALSE, 2, 0, TRUE, 0, 0},   {TRUE, 4, 0, FALSE, 1, 1},  {FALSE, 2, -1, FALSE, 2, 2},
    };
    for (const auto& c : cases) {
        ThreeTrackProject p;
        p.Make();
        p.doc->GetSeq()->SetPlayState(c.stateBefore);
        p.doc->SetModifiedFlag(FALSE);
        TrackPropsState state;
        state.audio = c.audio;
        state.input = c.input;
        state.output = c.output;
        const BOOL moved = ClaimAudioPlayState(p.doc.get(), state, c.playing);
        const std::string what = "audio " + std::to_string(c.audio) + " input " + std::to_string(c.input) +
                                 " output " + std::to_string(c.output) + " playing " + std::to_string(c.playing) +
                                 " state " + std::to_string(c.stateBefore);
        EXPECT_EQ(p.doc->GetSeq()->GetPlayState(), c.stateAfter) << what;
        EXPECT_EQ(moved, c.stateAfter != c.stateBefore) << what;
        EXPECT_EQ(p.doc->IsModified(), moved) << what;
    }
    EXPECT_FALSE(ClaimAudioPlayState(nullptr, TrackPropsState{}, FALSE));
}

// The state set by OK moves with the OK's undo step: undo puts the unset state back, redo sets it
// again, each time with the track's own change.
TEST(TrackPropsPlayState, UndoTakesTheStateBackWithTheTrackAndRedoSetsItAgain) {
    ThreeTrackProject p;
    p.Make();
    ASSERT_EQ(p.doc->GetSeq()->GetPlayState(), 0);
    CTrack* t = p.Track(2);
    const TrackPropsState before = CaptureTrackProps(p.doc.get(), t);
    ASSERT_EQ(before.input, -1);
    TrackPropsState after = before;
    after.input = 1;
    ApplyTrackProps(p.doc.get(), t, after);
    after = CaptureTrackProps(p.doc.get(), t);
    ASSERT_EQ(after.input, 1);
    ASSERT_TRUE(ClaimAudioPlayState(p.doc.get(), after, FALSE));
    CCmdTrackPropsChange action(p.doc.get(), 0);
    action.SetPlayStates(0, 3);
    action.Add(t->GetId(), before, after);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(action.Undo());
        EXPECT_EQ(p.doc->GetSeq()->GetPlayState(), 0);
        EXPECT_EQ(t->GetStrip().GetInput(), -1);
        ASSERT_TRUE(action.Redo());
        EXPECT_EQ(p.doc->GetSeq()->GetPlayState(), 3);
        EXPECT_EQ(t->GetStrip().GetInput(), 1);
    }
    // The state is set now: a second OK leaves it and the step has nothing of it to undo.
    p.doc->SetModifiedFlag(FALSE);
    EXPECT_FALSE(ClaimAudioPlayState(p.doc.get(), after, FALSE));
    EXPECT_FALSE(p.doc->IsModified());

    // A step that changed only the state is not empty: undo has something to take back.
    CCmdTrackPropsChange stateOnly(p.doc.get(), 0);
    EXPECT_TRUE(stateOnly.IsEmpty());
    stateOnly.SetPlayStates(0, 3);
    EXPECT_FALSE(stateOnly.IsEmpty());
}

}  // namespace
