/*
 * Checks how a project deals with plug-ins and synths around it: whether a plug-in may load in
 * safe mode, and how track outputs and inputs are renumbered when synths come and go. The fixture
 * puts a scripted question and a quiet transport into the shared services record before the base
 * SetUp runs. The renumbering tests set up tracks, tell the project of a change and read the
 * numbers back from the track strips.
 */
#include <gtest/gtest.h>

#include <vector>

#include "model/AutomationIds.h"
#include "model/Seq.h"
#include "model/SeqHosts.h"
#include "model/Track.h"
#include "tests/model/FakeProjectServices.h"
#include "tests/model/TrackFixture.h"

namespace {

// Keeps every name it is asked about and returns a preset answer, so a test can tell a refusal
// made by a flag from one made by the answer.
struct Question : ISeqPlugInQuestion {
    LONG answer = kAnswerSkip;
    std::vector<CString> asked;
    LONG AskLoadPlugIn(CSeq*, LPCWSTR name) override {
        asked.emplace_back(name);
        return answer;
    }
};

}  // namespace

class SeqHosts : public TrackFixture {
protected:
    void SetUp() override {
        projectServices.plugInQuestion = &question;
        projectServices.transport = &transport;
        TrackFixture::SetUp();
    }
    std::vector<LONG> Outputs(const std::vector<CTrack*>& tracks) {
        std::vector<LONG> out;
        for (CTrack* t : tracks) out.push_back(t->GetStrip().GetOutput());
        return out;
    }
    Question question;
    QuietTransport transport;
};

TEST_F(SeqHosts, PlugInsOfAFileInSafeModeLoadAsAnswered) {
    struct Case {
        BOOL safe, loadAll, skipAll;
        LONG answer;
        BOOL loads;
        bool asks;
        BOOL loadAllAfter, skipAllAfter;
    };
    // With safe mode off the plug-in loads unasked. With it on, load-all wins over skip-all when
    // both are set, as in the second row, and either flag settles the matter without a question.
    // Plain load and skip hold for this one plug-in; the two answers for all also set their flag.
    const Case cases[] = {
        {FALSE, FALSE, FALSE, kAnswerSkip, TRUE, false, FALSE, FALSE},
        {TRUE, TRUE, TRUE, kAnswerSkip, TRUE, false, TRUE, TRUE},
        {TRUE, FALSE, TRUE, kAnswerLoad, FALSE, false, FALSE, TRUE},
        {TRUE, FALSE, FALSE, kAnswerLoad, TRUE, true, FALSE, FALSE},
        {TRUE, FALSE, FALSE, kAnswerSkip, FALSE, true, FALSE, FALSE},
        {TRUE, FALSE, FALSE, kAnswerLoadAll, TRUE, true, TRUE, FALSE},
        {TRUE, FALSE, FALSE, kAnswerSkipAll, FALSE, true, FALSE, TRUE},
    };
    Question& q = question;
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        q.asked.clear();
        q.answer = c.answer;
        // All three flags are set anew for each row, because an answer for all leaves its flag set
        // on the shared project.
        seq->SetSafeMode(c.safe);
        seq->SetLoadAllPlugIns(c.loadAll);
        seq->SetSkipAllPlugIns(c.skipAll);
        EXPECT_EQ(c.loads, seq->AskLoadPlugIn(u"Reverb"));
        EXPECT_EQ(c.asks ? 1u : 0u, q.asked.size());
        EXPECT_EQ(c.loadAllAfter, seq->IsLoadAllPlugIns());
        EXPECT_EQ(c.skipAllAfter, seq->IsSkipAllPlugIns());
    }
    // Nobody to ask: safe mode keeps the plug-in out.
    FakeSeq unasked(conv);
    unasked.SetSafeMode(TRUE);
    EXPECT_FALSE(unasked.AskLoadPlugIn(u"Reverb"));
}

TEST_F(SeqHosts, SynthPortsShiftTheMidiOutputsBehindThem) {
    std::vector<CTrack*> midi = {track};
    for (LONG id = 2; id <= 4; ++id) midi.push_back(CTrack::Create(seq, id, id - 1, 0));  // ports 0..3
    CTrack* audio = CTrack::Create(seq, 9, -1, 0);
    ASSERT_NE(nullptr, audio);

    // Outputs at or above 2 go up by one: 2 becomes 3 and 3 becomes 4. The audio track's -1 is no
    // port and must not be shifted.
    seq->ShiftMidiOutputs(2, TRUE);
    EXPECT_EQ((std::vector<LONG>{0, 1, 3, 4}), Outputs(midi));
    EXPECT_EQ(-1, audio->GetStrip().GetOutput());
    seq->ShiftMidiOutputs(3, FALSE);
    EXPECT_EQ((std::vector<LONG>{0, 1, 2, 3}), Outputs(midi));
    // Going down stops at 0: the track on port 0 stays there while 1 becomes 0, so two tracks now
    // share that port.
    seq->ShiftMidiOutputs(0, FALSE);
    EXPECT_EQ((std::vector<LONG>{0, 0, 1, 2}), Outputs(midi));
}

TEST_F(SeqHosts, RackInputsAreRenumberedAndNeverBecomeAnotherInput) {
    transport.audioInputs = 2;  // stored 0 and 1; the rack's inputs are stored -2, -3, ...
    struct Case {
        LONG first, last, direction;
        std::vector<LONG> before, after;
    };
    // Rack inputs count downwards, so a range from first to last holds first - last + 1 inputs. In
    // the first row that is 2: -3 and -4 become -1, which means no input, and -5 becomes -3, while
    // 0 and -2 stay.
    const Case cases[] = {
        // A synth with the rack inputs 3 and 4 removed: they go, those behind move down two.
        {-3, -4, -1, {-1, 0, -2, -3, -4, -5, -6}, {-1, 0, -2, -1, -1, -3, -4}},
        // Moved up: the inputs in the range are cleared and those behind move up.
        {-2, -2, 1, {-2, -3, 1}, {-1, -4, 1}},
        // A range given back to front would move input 1 to -2, a rack input: it is cleared.
        {-4, 0, 1, {1, -5}, {-1, -2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        std::vector<CTrack*> tracks;
        for (size_t i = 0; i < c.before.size(); ++i) {
            CTrack* t = CTrack::Create(seq, 100 + static_cast<LONG>(i), -1, 0);
            ASSERT_NE(nullptr, t);
            t->GetStrip().SetInput(c.before[i]);
            tracks.push_back(t);
        }
        track->GetStrip().SetInput(-3);  // a MIDI track: never renumbered
        seq->RenumberSynthInputs(c.first, c.last, c.direction);
        std::vector<LONG> got;
        for (CTrack* t : tracks) got.push_back(t->GetStrip().GetInput());
        EXPECT_EQ(c.after, got);
        EXPECT_EQ(-3, track->GetStrip().GetInput());
        // The tracks leave the project before the next row, which uses the ids from 100 on again.
        for (CTrack* t : tracks) CTrack::Detach(t);
    }
}

TEST_F(SeqHosts, AutomationRecordQueriesNeedTheirAttributesAndADocument) {
    BOOL on = TRUE;
    ULONG count = 0;
    const GUID& n = GUID_NULL;
    // The project has no audio document in these calls either, so E_POINTER shows that the
    // pointers are checked before the document.
    EXPECT_EQ(E_POINTER, seq->FindAutomationConnection(&on, &n, &CONTAINER_TRACK, 1, nullptr, &n, &n, &n, 0, nullptr, &count));
    EXPECT_EQ(E_POINTER, seq->EnableAutomationRecord(TRUE, &n, &CONTAINER_TRACK, 1, &n, &n, &n, &n, 0, nullptr, nullptr));
    // The project has no audio document, so no automation.
    EXPECT_EQ(E_FAIL, seq->FindAutomationConnection(&on, &n, &CONTAINER_TRACK, 1, &n, &n, &n, &n, 0, nullptr, &count));
    // The flag went in as TRUE, so the failed query must have cleared it.
    EXPECT_FALSE(on);
    EXPECT_EQ(E_FAIL, seq->EnableAutomationRecord(TRUE, &n, &CONTAINER_TRACK, 1, &n, &n, &n, &n, 0, nullptr, &count));
}

TEST_F(SeqHosts, RackChangesMoveOutputsBehindTheHardwarePortsAndFreeInputs) {
    transport.audioInputs = 2;
    transport.midiOuts = 2;  // the rack's ports start at 2
    std::vector<CTrack*> midi = {track};
    for (LONG id = 2; id <= 4; ++id) midi.push_back(CTrack::Create(seq, id, id - 1, 0));  // ports 0..3
    CTrack* audio = CTrack::Create(seq, 9, -1, 0);
    ASSERT_NE(nullptr, audio);
    audio->GetStrip().SetInput(-3);  // the rack's second input

    // Entry 1 of the rack sits behind the two hardware ports, at 2 + 1 = 3, so only the output on
    // port 3 moves.
    seq->OnSynthInserted(1, 0);  // port 3
    EXPECT_EQ((std::vector<LONG>{0, 1, 2, 4}), Outputs(midi));
    seq->OnSynthInserted(0, 1);  // an entry with flags moves nothing
    EXPECT_EQ((std::vector<LONG>{0, 1, 2, 4}), Outputs(midi));
    // Port 3 goes away, so output 4 comes back to 3; input -3 lies in the removed range and is
    // cleared to -1.
    seq->OnSynthRemoved(1, -3, -3);
    EXPECT_EQ((std::vector<LONG>{0, 1, 2, 3}), Outputs(midi));
    EXPECT_EQ(-1, audio->GetStrip().GetInput());
    EXPECT_EQ(S_OK, seq->CanChangeSynths());
    EXPECT_EQ(S_OK, seq->OnSynthMoved(-1, 2));
}
