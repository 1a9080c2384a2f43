// The group's recording: nested punches, the timeout punch on the virtual clock, the snapshot.
#include "tests/automation/RenderFixture.h"

namespace fwauto::test {
namespace {

using EnvelopeRecording = RenderFixture;

// Punches nest by count: 0 to 1 tells the members, 1 to 2 and 2 to 1 are silent, and 1 to 0 tells
// them again.
TEST_F(EnvelopeRecording, MembersHearOnlyTheFirstPunchInAndTheLastPunchOut) {
    Join({});
    ASSERT_EQ(S_OK, group->PunchIn(nullptr, 0, PUNCH_NOW));
    ASSERT_EQ(S_OK, group->PunchIn(nullptr, 0, PUNCH_NOW));
    ASSERT_EQ(S_OK, group->PunchOut(nullptr, 0, PUNCH_NOW));
    EXPECT_EQ(1, sink->punchIns.load());
    EXPECT_EQ(0, sink->punchOuts.load());
    ASSERT_EQ(S_OK, group->PunchOut(nullptr, 0, PUNCH_NOW));
    EXPECT_EQ(1, sink->punchOuts.load());
    // Without a punch-in the members are still told, and the count stays at 0.
    ASSERT_EQ(S_OK, group->PunchOut(nullptr, 0, PUNCH_NOW));
    EXPECT_EQ(2, sink->punchOuts.load());
    ASSERT_EQ(S_OK, group->PunchIn(sink, 0, PUNCH_NOW));
    EXPECT_EQ(1, sink->punchIns.load()) << "the source is not told of its own punch";
}

TEST_F(EnvelopeRecording, RecordEnablingTurnsOffsetModeOffAndBack) {
    Join({});
    ASSERT_EQ(S_OK, group->SetNotifyMode(TRUE));
    // Recording cannot start until the group is record-enabled; the same call succeeds below once
    // it is.
    ASSERT_EQ(E_UNEXPECTED, group->InitRecord());
    ASSERT_EQ(S_OK, group->EnableRecord(TRUE));
    EXPECT_FALSE(Own()->IsOffsetMode());
    ULONG count = 0;
    groups->GetRecordEnabledCount(&count);
    EXPECT_EQ(1u, count);
    EXPECT_EQ(S_OK, group->InitRecord());
    EXPECT_EQ(S_OK, group->EndRecord()) << "the envelope member answers that it recorded";
    ASSERT_EQ(S_OK, group->EnableRecord(FALSE));
    // The offset mode set at the top was only suspended, so disabling record brings it back
    // without another SetNotifyMode.
    EXPECT_TRUE(Own()->IsOffsetMode());
    groups->GetRecordEnabledCount(&count);
    EXPECT_EQ(0u, count);
    EXPECT_EQ(S_FALSE, group->PunchIn(nullptr, 0, PUNCH_NOW)) << "no punching while trimming";
}

TEST_F(EnvelopeRecording, SnapshotWithoutTrackEnvelopeRecordsNothing) {
    env->attrs.container = CONTAINER_CLIP;
    Join({});
    // Finding no track envelope is not an error: the answer is S_OK, and only the untouched punch
    // count and record state show that nothing was recorded.
    EXPECT_EQ(S_OK, group->Snapshot());
    EXPECT_EQ(0, sink->punchIns.load());
    EXPECT_EQ(S_FALSE, group->IsRecordEnabled());
}

TEST_F(EnvelopeRecording, SnapshotPunchesTheTrackEnvelopeAndRestoresRecordEnable) {
    Join({});
    ASSERT_EQ(S_OK, group->Notify(nullptr, 0.7, TRUE));
    // Both counts are taken after the Notify above, so that its own effects are not mistaken for
    // the snapshot's.
    const int notifiedBefore = env->notifyCount.load();
    const int punchesBefore = sink->punchIns.load();
    EXPECT_EQ(S_OK, group->Snapshot());
    EXPECT_EQ(notifiedBefore + 1, env->notifyCount.load());
    EXPECT_EQ(0.7, env->Notified().back());
    EXPECT_EQ(punchesBefore + 1, sink->punchIns.load());
    EXPECT_EQ(S_FALSE, group->IsRecordEnabled());
}

TEST_F(EnvelopeRecording, LiveValuesOfARecordEnabledGroupBeingRenderedWaitForAPunch) {
    Join({});
    auto* fader = Extra(FakeConnection::Create(TrackParam(1, 0, CONNTYPE_WIDGET)));
    ASSERT_EQ(S_OK, group->Advise(fader));
    ASSERT_EQ(S_OK, group->EnableRecord(TRUE));
    ASSERT_EQ(S_OK, group->InitRender());
    // The value is held back because three things are true at once: the group is record-enabled,
    // it is being rendered and no punch is open. The steps below lift one condition at a time.
    EXPECT_EQ(S_FALSE, group->Notify(fader, 0.4, TRUE));
    ASSERT_EQ(S_OK, group->PunchIn(fader, 0, PUNCH_NOW));
    EXPECT_EQ(S_OK, group->Notify(fader, 0.4, TRUE));
    ASSERT_EQ(S_OK, group->PunchOut(fader, 0, PUNCH_NOW));
    // The punch is closed again by now, so the record mode alone lets the next value through.
    doc->SetRecordMode(AUTOMATION_RECORDMODE_DISABLED);
    EXPECT_EQ(S_OK, group->Notify(fader, 0.5, TRUE)) << "nothing is recorded, so nothing waits";
    ASSERT_EQ(S_OK, group->EndRender());
    ASSERT_EQ(S_OK, group->EnableRecord(FALSE));
}

// Adds a member with a 750 ms timeout punch. Time moves only when a test calls ts.Advance, so the
// punch-out can be checked to the millisecond.
class TimeoutPunch : public RenderFixture {
protected:
    FakeConnection* knob = nullptr;
    void SetUp() override {
        Join({});
        knob = Extra(FakeConnection::Create(TrackParam(1, 0, CONNTYPE_MIDI_REMOTE)));
        ASSERT_EQ(S_OK, group->Advise(knob));
        ASSERT_EQ(S_OK, group->SetTimeoutPunch(knob, TRUE, 750));
        sink->punchIns = 0;  // the advise's own punch around its first value
        sink->punchOuts = 0;
    }
};

// Counted from the first, the notifications come at 0, 500, 1000 and 1500 ms, and each one
// restarts the timeout. The last sets it to 1500 + 750 = 2250. The loop ends at 2000, so 249 more
// is one short and the next millisecond fires it.
TEST_F(TimeoutPunch, PunchOutComes750MsAfterTheLastNotification) {
    int32_t state = 0;
    int timeout = 0;
    ASSERT_EQ(S_OK, group->GetTimeoutPunch(knob, &state, &timeout));
    EXPECT_EQ(1, state);
    EXPECT_EQ(750, timeout);
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(S_OK, group->Notify(knob, 0.1 * (i + 1), FALSE));
        ts.Advance(500);
        EXPECT_EQ(0, sink->punchOuts.load()) << "notification " << i;
    }
    EXPECT_EQ(1, sink->punchIns.load()) << "one punch stays open";
    EXPECT_EQ(1, Own()->ArmedCount());
    ts.Advance(249);
    EXPECT_EQ(0, sink->punchOuts.load());
    ts.Advance(1);
    EXPECT_EQ(1, sink->punchOuts.load());
    EXPECT_EQ(0, Own()->ArmedCount());
    // A later notification punches in again.
    ASSERT_EQ(S_OK, group->Notify(knob, 0.9, FALSE));
    EXPECT_EQ(2, sink->punchIns.load());
}

TEST_F(TimeoutPunch, TimerFiringAsTheMemberLeavesNeverTakesTheCountBelowZero) {
    ASSERT_EQ(S_OK, group->Notify(knob, 0.3, FALSE));
    ASSERT_EQ(1, Own()->ArmedCount());
    ITimerCallback* timer = ts.lastCallback.load();
    ASSERT_NE(nullptr, timer);
    // Unadvise cancels the timer, and the time server then drops its reference. This one keeps the
    // callback alive for the late call below.
    timer->AddRef();
    // The timer thread has taken the timer already when the member leaves.
    ASSERT_EQ(S_OK, group->Unadvise(knob));
    EXPECT_EQ(0u, ts.PendingTimers());
    // Leaving closes the open punch at once, without waiting for the timeout.
    EXPECT_EQ(1, sink->punchOuts.load());
    // The late expiry finds nothing armed. It must neither punch out a second time nor take the
    // count from 0 to -1.
    timer->TimeExpired(knob);
    timer->Release();
    EXPECT_EQ(0, Own()->ArmedCount());
    EXPECT_EQ(1, sink->punchOuts.load()) << "one punch-out for one punch-in";
    // The group still arms: a notification from no member while it has no timeout connection.
    ASSERT_EQ(S_OK, group->SetTimeoutPunch(knob, FALSE, 0));
    // The source is a marker constant cast to a pointer, with no connection object behind it.
    ASSERT_EQ(S_OK, group->Notify(reinterpret_cast<IParamConnection*>(kFromNoMemberTimeout), 0.4, FALSE));
    // Had the late expiry left the count at -1, arming here would give 0 instead of 1.
    EXPECT_EQ(1, Own()->ArmedCount());
    EXPECT_EQ(2, sink->punchIns.load());
    ts.Advance(750);
    EXPECT_EQ(0, Own()->ArmedCount());
    EXPECT_EQ(2, sink->punchOuts.load());
}

TEST_F(TimeoutPunch, DisabledSwitchLeavesNotificationsUnpunched) {
    // The switch belongs to the whole set of groups and overrides the knob's own timeout setting.
    // The value itself is still accepted.
    ASSERT_EQ(S_OK, groups->SetTimeoutPunchEnable(FALSE));
    ASSERT_EQ(S_OK, group->Notify(knob, 0.3, FALSE));
    EXPECT_EQ(0, Own()->ArmedCount());
    EXPECT_EQ(0u, ts.PendingTimers());
}

}  // namespace
}  // namespace fwauto::test
