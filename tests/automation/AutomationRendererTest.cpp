// The document's renderer and recorder over the real collection, registry and groups.
#include <condition_variable>
#include <cstring>
#include <thread>

#include "tests/automation/RenderFixture.h"

namespace fwauto::test {
namespace {


// A member whose OnNotify waits until it is let go: the notifying thread holds the group meanwhile.
class Blocker final : public FakeConnection {
public:
    // Sets attributes and a new id before the object is handed out, since a group checks
    // attributes on Advise. The defaults match parameter 0 of track 1; a test that needs another
    // track overwrites attrs before advising.
    static Blocker* Create() {
        auto* b = new Blocker();
        b->attrs = TrackParam(1, 0, CONNTYPE_WIDGET);
        CoCreateGuid(&b->id);
        return b;
    }
    // Stays false until the blocker has joined its group: Advise pushes the current value to the
    // new member, and an armed blocker would then hold up the test's own thread.
    std::atomic<bool> armed{false};
    // Marks the entry under the mutex, then sleeps until released_ is set. The wait gives m_ back
    // meanwhile, so Release_ can take it. The 20 s bound ends the wait even if nobody lets go, and
    // the result is S_OK either way.
    STDMETHODIMP OnNotify(double) override {
        if (!armed) return S_OK;
        std::unique_lock<std::mutex> l(m_);
        entered_ = true;
        cv_.notify_all();
        cv_.wait_for(l, std::chrono::seconds(20), [&] { return released_; });
        return S_OK;
    }
    // Gives the predicate's value: true as soon as OnNotify has been entered, even if that was
    // before this call, false after 20 s.
    bool WaitEntered() {
        std::unique_lock<std::mutex> l(m_);
        return cv_.wait_for(l, std::chrono::seconds(20), [&] { return entered_; });
    }
    // Lets go for good: released_ is not set back, so a blocker holds its group only once and a
    // test that repeats the situation needs a new one.
    void Release_() {
        std::lock_guard<std::mutex> l(m_);
        released_ = true;
        cv_.notify_all();
    }

private:
    Blocker() : FakeConnection(false) {}
    std::mutex m_;
    std::condition_variable cv_;
    // Both guarded by m_. They keep a signal that comes before the other side waits, and make a
    // spurious wake-up harmless.
    bool entered_ = false, released_ = false;
};

class AutomationRenderer : public RenderFixture {
protected:
    // A second group of the same collection, in no pass: an envelope of track 2 and a sink.
    struct Second {
        SegmentEnvelope* env;
        EnvelopeSink* sink;
        ComPtr<IParamConnectionGroup> group;
    };
    // Failures are recorded with EXPECT because the function returns a value, which the ASSERT
    // macros do not allow. If Create fails, the group comes back null, so callers check it before
    // use.
    Second SecondGroup() {
        Second two{static_cast<SegmentEnvelope*>(Extra(SegmentEnvelope::Create(TrackParam(2, 0, CONNTYPE_ENVELOPE)))),
                   static_cast<EnvelopeSink*>(Extra(EnvelopeSink::Create(TrackParam(2, 0)))), nullptr};
        two.env->segments = {Segment(0, 1000 * kMs, 1, 0)};
        EXPECT_EQ(S_OK, groups->Create(nullptr, nullptr, &two.group));
        if (!two.group) return two;
        EXPECT_EQ(S_OK, two.group->Advise(two.env));
        EXPECT_EQ(S_OK, two.group->Advise(two.sink));
        return two;
    }
};

// Outside a pass, sending and adding a group give E_UNEXPECTED. Mode NONE refuses to begin. Live
// mode begins a pass that takes in no group, so SendEx succeeds while the sink gets nothing.
TEST_F(AutomationRenderer, ModesAndStatesDecideWhetherAPassStarts) {
    Join({Segment(0, 1000 * kMs, 0, 1)});
    EXPECT_EQ(E_UNEXPECTED, renderer->SendEx(0, 10, 0, SEND));
    EXPECT_EQ(E_UNEXPECTED, renderer->AddRenderGroup(group.Get()));
    doc->SetAutomationMode(AUTOMATION_MODE_NONE);
    EXPECT_EQ(E_UNEXPECTED, renderer->Begin(0));
    doc->SetAutomationMode(AUTOMATION_MODE_LIVE);
    EXPECT_EQ(S_OK, renderer->Begin(0));
    EXPECT_EQ(S_OK, renderer->IsRendering());
    EXPECT_EQ(S_FALSE, renderer->IsRenderingGroup(group.Get()));
    EXPECT_EQ(S_OK, renderer->SendEx(0, 10 * kMs, 0, SEND));
    EXPECT_TRUE(sink->Windows().empty()) << "nothing is rendered live";
    EXPECT_EQ(S_OK, renderer->End());
    EXPECT_EQ(S_FALSE, renderer->IsRendering());
}

// No Join here, so there is nothing to render. S_FALSE is still a success code: the pass has
// begun, and IsRendering says so.
TEST_F(AutomationRenderer, PassWithoutEnvelopeConnectionsIsEmptyButRendering) {
    EXPECT_EQ(S_FALSE, renderer->BeginEx(0, TRUE));
    EXPECT_EQ(S_OK, renderer->IsRendering());
}

TEST_F(AutomationRenderer, PassSendsEachWindowToTheMembersShiftedToTheClock) {
    Join({Segment(0, 1000 * kMs, 0, 1)});
    ASSERT_EQ(S_OK, renderer->Begin(0));
    EXPECT_EQ(S_OK, renderer->IsRenderingGroup(group.Get()));
    // Read after Begin, so a flush made while starting does not count; the comparison below then
    // shows that End flushes exactly once.
    const int flushes = sink->flushes.load();
    ASSERT_EQ(S_OK, renderer->Send(100 * kMs, 110 * kMs, SEND));
    // The third argument is the clock time for the window's start. 110 to 120 ms sent for 510
    // moves by 510 - 110 = 400 ms and arrives as 510 to 520; the plain Send above leaves its
    // window at 100.
    ASSERT_EQ(S_OK, renderer->SendEx(110 * kMs, 120 * kMs, 510 * kMs, SEND));
    const auto w = sink->Windows();
    ASSERT_EQ(2u, w.size());
    EXPECT_EQ(100 * kMs, w[0].start);
    EXPECT_EQ(510 * kMs, w[1].start);
    EXPECT_EQ(520 * kMs, w[1].end);
    // The window's first is an index into the received segments. The segment began at 0, so with
    // the 400 ms shift its start reads 400 ms.
    EXPECT_EQ(400 * kMs, sink->Received()[w[1].first].rtStart) << "the segment moved by clock - start";
    ASSERT_EQ(S_OK, renderer->End());
    EXPECT_EQ(flushes + 1, sink->flushes.load());
    EXPECT_EQ(S_FALSE, renderer->IsRenderingGroup(group.Get()));
}

// A pass that cannot start, for an envelope that cannot tell its group, leaves no group begun or
// held, with or without the flush: once the envelope answers, the next pass renders the group.
TEST_F(AutomationRenderer, APassThatCannotStartLeavesTheNextOneWhole) {
    Join({Segment(0, 1000 * kMs, 0, 1)});
    auto* broken = static_cast<SegmentEnvelope*>(Extra(SegmentEnvelope::Create(TrackParam(2, 0, CONNTYPE_ENVELOPE))));
    // The place in the list matters: the pass has to meet the good group before the failure, or
    // there would be nothing begun to undo.
    std::memset(&broken->id, 0xFF, sizeof broken->id);  // listed after the group's envelope
    // Added to the connection list directly and advised to no group, so it is the envelope's own
    // answer about its group that decides whether BeginEx succeeds.
    ASSERT_EQ(S_OK, Connections()->Add(broken));
    // Release returns the references left, so an AddRef and Release pair reads the count without
    // changing it. The same pair after a failed begin must give the same number.
    group->AddRef();
    const ULONG held = group->Release();
    // Each round fails once and then runs a whole pass. The End at the bottom is needed so that
    // the second round starts outside a pass.
    for (const int32_t flush : {TRUE, FALSE}) {
        SCOPED_TRACE(flush);
        broken->groupResult = E_FAIL;
        EXPECT_EQ(E_FAIL, renderer->BeginEx(0, flush));
        EXPECT_EQ(S_FALSE, renderer->IsRendering());
        EXPECT_EQ(S_FALSE, renderer->IsRenderingGroup(group.Get()));
        group->AddRef();
        EXPECT_EQ(held, group->Release()) << "a group is still held";
        broken->groupResult = S_OK;
        // The sink keeps its windows over both rounds, so the new one is counted from here.
        const size_t sent = sink->Windows().size();
        ASSERT_EQ(S_OK, renderer->BeginEx(0, flush));
        EXPECT_EQ(S_OK, renderer->IsRenderingGroup(group.Get()));
        ASSERT_EQ(S_OK, renderer->SendEx(100 * kMs, 110 * kMs, 100 * kMs, SEND));
        const auto w = sink->Windows();
        ASSERT_EQ(sent + 1, w.size());
        EXPECT_EQ(100 * kMs, w.back().start);
        ASSERT_EQ(S_OK, renderer->End());
    }
    EXPECT_EQ(S_OK, Connections()->Remove(broken));
}

// The buffer starts with room for 32 segments. The 40 segments last 1 ms each, and the window ends
// one unit past 39 ms, just inside the last one, so all 40 are needed and the capacity grows to
// 40.
TEST_F(AutomationRenderer, ManySegmentsGrowTheSharedBufferForLaterSends) {
    std::vector<_MP_ENVELOPE_SEGMENT> many;
    for (int i = 0; i < 40; ++i) many.push_back(Segment(i * kMs, (i + 1) * kMs, 0, 1));
    Join(many);
    ASSERT_EQ(S_OK, renderer->BeginEx(0, FALSE));
    EXPECT_EQ(32u, OwnRenderer()->Capacity());
    ASSERT_EQ(S_OK, renderer->SendEx(0, 39 * kMs + 1, 0, SEND));
    EXPECT_EQ(40u, OwnRenderer()->Capacity());
    EXPECT_EQ(40u, sink->Received().size());
}

// S_FALSE says the group was in the pass already. The count before and after must match: a
// reference kept by the second add would have no matching release when the pass ends.
TEST_F(AutomationRenderer, AddingAGroupAlreadyRenderingKeepsItsCount) {
    Join({Segment(0, 1000 * kMs, 0, 1)});
    ASSERT_EQ(S_OK, renderer->BeginEx(0, FALSE));
    group->AddRef();
    const ULONG before = group->Release();
    EXPECT_EQ(S_FALSE, renderer->AddRenderGroup(group.Get()));
    group->AddRef();
    EXPECT_EQ(before, group->Release());
}

// Two passes run so that the window handed over can be told from an old one: the joining group
// must get 200 to 210 ms from the current pass, not 100 to 110 from the pass that ended.
TEST_F(AutomationRenderer, GroupJoiningDuringThePassGetsTheLastWindowAtOnce) {
    Join({Segment(0, 1000 * kMs, 0, 1)});
    ASSERT_EQ(S_OK, renderer->BeginEx(0, FALSE));
    ASSERT_EQ(S_OK, renderer->SendEx(100 * kMs, 110 * kMs, 100 * kMs, SEND));
    ASSERT_EQ(S_OK, renderer->End());
    ASSERT_EQ(S_OK, renderer->BeginEx(0, FALSE));
    ASSERT_EQ(S_OK, renderer->SendEx(200 * kMs, 210 * kMs, 200 * kMs, SEND));
    // Made after BeginEx, so the pass has not picked the group up by itself and AddRenderGroup
    // really adds it.
    const Second two = SecondGroup();
    ASSERT_TRUE(two.group);
    ASSERT_EQ(S_OK, renderer->AddRenderGroup(two.group.Get()));
    // Read straight after AddRenderGroup with no further send: the window was delivered by the
    // join itself.
    const auto w = two.sink->Windows();
    ASSERT_EQ(1u, w.size());
    EXPECT_EQ(200 * kMs, w[0].start);
    EXPECT_EQ(210 * kMs, w[0].end);
}

// A group that cannot take the pass's last window does not join it and is not left begun: asked
// again once its envelope answers, it joins and gets that window.
TEST_F(AutomationRenderer, AGroupThatFailsToJoinThePassCanJoinItLater) {
    Join({Segment(0, 1000 * kMs, 0, 1)});
    ASSERT_EQ(S_OK, renderer->BeginEx(0, FALSE));
    ASSERT_EQ(S_OK, renderer->SendEx(200 * kMs, 210 * kMs, 200 * kMs, SEND));
    const Second two = SecondGroup();
    ASSERT_TRUE(two.group);
    IParamConnectionGroup* g2 = two.group.Get();
    SegmentEnvelope* env2 = two.env;
    g2->AddRef();
    const ULONG held = g2->Release();
    // Makes the group's envelope fail when asked for its segments. AddRenderGroup hands that error
    // on, and the group must be neither in the pass nor hold an extra reference.
    env2->getEnvelopeResult = E_FAIL;
    EXPECT_EQ(E_FAIL, renderer->AddRenderGroup(g2));
    EXPECT_EQ(S_FALSE, renderer->IsRenderingGroup(g2));
    g2->AddRef();
    EXPECT_EQ(held, g2->Release());
    env2->getEnvelopeResult = S_OK;
    ASSERT_EQ(S_OK, renderer->AddRenderGroup(g2));
    EXPECT_EQ(S_OK, renderer->IsRenderingGroup(g2));
    const auto w = two.sink->Windows();
    // One window in all: the failed attempt left nothing in the sink, and the second delivered the
    // pass's last window once.
    ASSERT_EQ(1u, w.size());
    EXPECT_EQ(200 * kMs, w[0].start);
    EXPECT_EQ(210 * kMs, w[0].end);
}

// The render thread never waits for a group another thread holds: the windows wait instead and
// go out joined with the next one, so the members miss nothing. Windows sent on past their slice
// overlap; kept ones join all the same, so the start of the first is not lost when a second
// comes before the group is free. (A kept window was replaced by the next unless that began
// exactly where it ended.)
TEST_F(AutomationRenderer, SendCompletesWhileAnotherThreadHoldsTheGroup) {
    // Times in milliseconds. The windows in whileHeld are sent while the group is busy, the one in
    // after once it is free. The sink must then get one window from the first start to the last
    // end: 200 to 230, 210 to 240 and 220 to 250 arrive as 200 to 250.
    struct Case {
        std::vector<std::pair<LONGLONG, LONGLONG>> whileHeld;
        std::pair<LONGLONG, LONGLONG> after;
    };
    // Adjacent windows, then windows sent on 20 ms past their 10 ms slices.
    const Case cases[] = {{{{100, 110}}, {110, 120}}, {{{200, 230}, {210, 240}}, {220, 250}}};
    Join({Segment(0, 1000 * kMs, 0, 1)});
    ASSERT_EQ(S_OK, renderer->BeginEx(0, FALSE));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after.second);
        // A new blocker for each case, since one that has been let go no longer waits.
        auto* blocker = static_cast<Blocker*>(Extra(Blocker::Create()));
        ASSERT_EQ(S_OK, group->Advise(blocker));
        const size_t before = sink->Windows().size();
        // Armed only after Advise has returned and the count was taken, so that the next value to
        // reach it is the one from the holder thread.
        blocker->armed = true;
        // Forced, because the second case sends 0.25 again and an unforced repeat of the stored
        // value is not passed on. With no source, no member is skipped, so the blocker is reached.
        std::thread holder([&] { group->Notify(nullptr, 0.25, TRUE); });
        ASSERT_TRUE(blocker->WaitEntered());
        // S_OK although nothing goes out: a window kept for a busy group counts as sent. The clock
        // time equals the start, so the windows are not shifted and the bounds can be compared
        // directly.
        for (const auto& [b, e] : c.whileHeld) EXPECT_EQ(S_OK, renderer->SendEx(b * kMs, e * kMs, b * kMs, SEND));
        EXPECT_EQ(sink->Windows().size(), before);
        blocker->Release_();
        // Once the holder has ended, the group is free, so the send below can deliver at once what
        // was kept.
        holder.join();
        ASSERT_EQ(S_OK, group->Unadvise(blocker));
        ASSERT_EQ(S_OK, renderer->SendEx(c.after.first * kMs, c.after.second * kMs, c.after.first * kMs, SEND));
        const auto w = sink->Windows();
        ASSERT_EQ(before + 1, w.size());
        EXPECT_EQ(c.whileHeld.front().first * kMs, w.back().start);
        EXPECT_EQ(c.after.second * kMs, w.back().end);
    }
}

// Here the pass's own lock is busy, not the rendered group. The notifier holds the second group
// inside the blocker, the adder waits for that group with the render lock taken, and SendEx on
// this thread must still return.
TEST_F(AutomationRenderer, SendCompletesWhileAnotherThreadHoldsTheRenderLock) {
    Join({Segment(0, 1000 * kMs, 0, 1)});
    auto* env2 = static_cast<SegmentEnvelope*>(Extra(SegmentEnvelope::Create(TrackParam(2, 0, CONNTYPE_ENVELOPE))));
    auto* blocker = static_cast<Blocker*>(Extra(Blocker::Create()));
    // Moved to track 2 before Advise, so that it belongs with the second envelope and not with the
    // joined group's parameter.
    blocker->attrs = TrackParam(2, 0, CONNTYPE_WIDGET);
    ComPtr<IParamConnectionGroup> g2;
    ASSERT_EQ(S_OK, groups->Create(nullptr, nullptr, &g2));
    ASSERT_EQ(S_OK, g2->Advise(env2));
    ASSERT_EQ(S_OK, g2->Advise(blocker));
    ASSERT_EQ(S_OK, renderer->BeginEx(0, FALSE));
    // Sent while nothing is held, which gives the pass a last window for the added group to take.
    ASSERT_EQ(S_OK, renderer->SendEx(90 * kMs, 100 * kMs, 90 * kMs, SEND));
    blocker->armed = true;
    std::thread notifier([&] { g2->Notify(nullptr, 0.25, TRUE); });
    ASSERT_TRUE(blocker->WaitEntered());
    // This thread adds the held group: it takes the render lock and waits for the group.
    std::thread adder([&] { renderer->AddRenderGroup(g2.Get()); });
    // Nothing signals that the adder has got the lock, so it is polled, at most 4000 times with 5
    // ms between, about 20 s.
    for (int i = 0; i < 4000 && !OwnRenderer()->RenderLockBusy(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(OwnRenderer()->RenderLockBusy());
    // S_FALSE tells this case from a busy group, where SendEx gives S_OK.
    EXPECT_EQ(S_FALSE, renderer->SendEx(100 * kMs, 110 * kMs, 100 * kMs, SEND)) << "kept, not waited for";
    blocker->Release_();
    notifier.join();
    adder.join();
    ASSERT_EQ(S_OK, renderer->SendEx(110 * kMs, 120 * kMs, 110 * kMs, SEND));
    const auto w = sink->Windows();
    // The kept window is not joined with its neighbour here: 90 to 100, 100 to 110 and 110 to 120
    // ms arrive as three windows, in order.
    ASSERT_EQ(3u, w.size());
    EXPECT_EQ(100 * kMs, w[1].start);
    EXPECT_EQ(110 * kMs, w[1].end);
    EXPECT_EQ(120 * kMs, w[2].end);
}

// The render thread sends while another thread changes the group's members and values.
TEST_F(AutomationRenderer, SendingBesideMembershipChangesAndNotifications) {
    // A segment of 100 s covers all that is sent, 400 windows of 10 ms and one more, 4010 ms in
    // total.
    Join({Segment(0, 100 * kSecond, 0, 1)});
    auto* late = static_cast<EnvelopeSink*>(Extra(EnvelopeSink::Create(TrackParam(1, 0, CONNTYPE_WIDGET))));
    ASSERT_EQ(S_OK, renderer->BeginEx(0, FALSE));
    std::atomic<bool> done{false};
    std::thread render([&] {
        for (LONGLONG i = 0; i < 400; ++i) renderer->SendEx(i * 10 * kMs, (i + 1) * 10 * kMs, i * 10 * kMs, SEND);
        done = true;
    });
    // Ends early when the render thread is done. The late member joins, notifies, asks for the
    // envelope and leaves in turn, so the sends meet the group in different states.
    for (int i = 0; i < 200 && !done; ++i) {
        group->Advise(late);
        group->Notify(late, 0.001 * i, FALSE);
        group->ResendEnvelope(late, 0);
        group->Unadvise(late);
    }
    render.join();
    // With the render thread joined nobody else uses the group, so this send also brings out
    // whatever was kept.
    ASSERT_EQ(S_OK, renderer->SendEx(4000 * kMs, 4010 * kMs, 4000 * kMs, SEND));
    const auto w = sink->Windows();
    ASSERT_FALSE(w.empty());
    EXPECT_EQ(4010 * kMs, w.back().end) << "the last window reached the member";
    // The number of windows depends on how often the group was busy, since kept ones are joined.
    // Their total length does not: 400 x 10 + 10 = 4010 ms.
    LONGLONG covered = 0;
    for (const auto& x : w) covered += x.end - x.start;
    EXPECT_EQ(4010 * kMs, covered) << "no window lost, none sent twice";
}

// Recording is enabled on the group throughout, so the document's record mode alone makes the
// difference: disabled counts 0 groups, touch counts 1. BeginRecord and EndRecord succeed in both.
TEST_F(AutomationRenderer, RecorderCountsTheGroupsThatRecorded) {
    Join({});
    ASSERT_EQ(S_OK, group->EnableRecord(TRUE));
    // Starts at a value no count can have, so the 0 below must have been written by the call.
    int count = -1;
    doc->SetRecordMode(AUTOMATION_RECORDMODE_DISABLED);
    ASSERT_EQ(S_OK, renderer->BeginRecord(0));
    ASSERT_EQ(S_OK, renderer->EndRecord());
    ASSERT_EQ(S_OK, renderer->GetRecordedCount(&count));
    EXPECT_EQ(0, count);
    doc->SetRecordMode(AUTOMATION_RECORDMODE_TOUCH);
    ASSERT_EQ(S_OK, renderer->BeginRecord(0));
    ASSERT_EQ(S_OK, renderer->EndRecord());
    ASSERT_EQ(S_OK, renderer->GetRecordedCount(&count));
    EXPECT_EQ(1, count);
    EXPECT_EQ(E_POINTER, renderer->GetRecordedCount(nullptr));
    ASSERT_EQ(S_OK, group->EnableRecord(FALSE));
}

}  // namespace
}  // namespace fwauto::test
