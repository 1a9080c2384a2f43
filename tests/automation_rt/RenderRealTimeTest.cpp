// A render pass allocates nothing once a first pass has sized its storage: pass start (with the
// flush), every period's send with the loop cut, and the pass end, counted on the render thread.
#include <gtest/gtest.h>

#include "tests/automation/RenderFixture.h"
#include "tests/support/CountingAllocator.h"

namespace fwauto::test {
namespace {


class RenderRealTime : public RenderFixture {
protected:
    std::vector<ComPtr<IParamConnectionGroup>> more;
    void SetUp() override {
        Join({Segment(0, kSecond, 0, 1), Segment(kSecond, 2 * kSecond, 1, 0.5f, MP_CURVE_SQUARE)});
        for (int i = 2; i < 12; ++i) {
            auto* e = static_cast<SegmentEnvelope*>(Extra(SegmentEnvelope::Create(TrackParam(i, 0, CONNTYPE_ENVELOPE))));
            auto* s = static_cast<EnvelopeSink*>(Extra(EnvelopeSink::Create(TrackParam(i, 0), 8192)));
            e->segments = {Segment(0, kSecond / 2, 0.1f, 0.9f, MP_CURVE_INVSQUARE), Segment(kSecond / 2, 3 * kSecond, 0.9f, 0.2f)};
            ComPtr<IParamConnectionGroup> g;
            ASSERT_EQ(S_OK, Connections()->Add(e));
            ASSERT_EQ(S_OK, groups->Create(nullptr, nullptr, &g));
            ASSERT_EQ(S_OK, g->Advise(e));
            ASSERT_EQ(S_OK, g->Advise(s));
            more.push_back(g);
        }
        doc->SetLoopProperties(TRUE, kSecond / 2, kSecond);
    }
    void TearDown() override {
        for (auto* c : extra) Connections()->Remove(c);
        more.clear();
    }
    // One pass of 128-sample periods over 1.5 s of playback, wrapping at the loop end.
    void Pass() {
        ASSERT_EQ(S_OK, renderer->BeginEx(0, TRUE));
        const LONGLONG period = 128LL * kSecond / 44100;
        LONGLONG pos = 0, clock = 0;
        for (int i = 0; i < 520; ++i) {
            const LONGLONG end = pos + period;
            if (end >= kSecond) {
                ASSERT_EQ(S_OK, renderer->SendEx(pos, kSecond, clock, SEND));
                clock += kSecond - pos;
                pos = kSecond / 2;
                ASSERT_EQ(S_OK, renderer->SendEx(pos, pos + period, clock, LOOP));
            } else {
                ASSERT_EQ(S_OK, renderer->SendEx(pos, end, clock, SEND));
            }
            pos += period;
            clock += period;
        }
        ASSERT_EQ(S_OK, renderer->End());
    }
};

TEST_F(RenderRealTime, PassAfterTheFirstAllocatesNothing) {
    Pass();
    talvotest::ResetCounts();
    talvotest::CountAllocationsOnThisThread(true);
    Pass();
    talvotest::CountAllocationsOnThisThread(false);
    EXPECT_EQ(0, talvotest::CountedAllocations());
    EXPECT_EQ(0, talvotest::CountedFileCalls());
    EXPECT_FALSE(sink->Windows().empty());
}

}  // namespace
}  // namespace fwauto::test
