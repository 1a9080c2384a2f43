// The base container's window and identity operations, checked on the figures of a clip inside
// a track.
#include <gtest/gtest.h>

#include <string>

#include "model/BaseSeqCont.h"
#include "model/XTime.h"
#include "tests/model/FakeTimeConvert.h"

namespace {

constexpr LONGLONG kBar = 3840LL * 65536;  // four quarters, fixed-point

TEST(ContainerBaseOps, RelativeAndAbsoluteStartOfAClip) {
    FakeTimeConvert conv;
    CBaseSeqCont track(&conv), clip(&conv);
    track.SetAbsOrigin(CXTime(&conv, 10 * kBar));
    clip.SetParent(&track);
    clip.SetOrigin(CXTime(&conv, 2 * kBar));
    clip.InvalidateTimes();
    EXPECT_EQ(clip.GetAbsOrigin().GetFixedTicks(), 12 * kBar);
    ASSERT_EQ(clip.SetAbsoluteMode(TRUE), S_OK);
    CXTime rel(&conv, 0);
    EXPECT_EQ(clip.GetOrigin(&rel)->GetFixedTicks(), 2 * kBar);
    EXPECT_EQ(clip.GetAbsOrigin().GetFixedTicks(), 12 * kBar);

    // An absolute start in seconds is stored as musical time: 3 s at half a second per quarter.
    CBaseSeqCont lone(&conv);
    CXTime seconds;
    seconds.InitSeconds(&conv, 3.0);
    ASSERT_EQ(lone.SetAbsOrigin(seconds), S_OK);
    EXPECT_TRUE(lone.GetAbsOrigin().IsMusical());
    EXPECT_EQ(lone.GetAbsOrigin().GetFixedTicks(), 6 * 960LL * 65536);
    EXPECT_EQ(lone.SetAbsoluteMode(FALSE), E_FAIL);
}

TEST(ContainerBaseOps, SwappingIdentityTwiceRestoresBoth) {
    FakeTimeConvert conv;
    CBaseSeqCont parent(&conv), a(&conv), b(&conv);
    a.SetParent(&parent);
    a.SetOrdinal(7);
    EXPECT_EQ(parent.GetNextOrdinal(), 8);
    a.SetOrdinal(3);
    EXPECT_EQ(parent.GetNextOrdinal(), 8);
    a.SetName(u"Lead");
    a.SetId(4);
    a.SetTag(99);
    a.SetStart(CXTime(&conv, kBar));
    b.SetName(u"Pad");
    b.SetTag(-5);
    GUID ga, gb, g;
    a.GetGuid(&ga);
    b.GetGuid(&gb);

    a.SwapContents(b);
    a.SwapContents(b);
    EXPECT_EQ(std::u16string(a.GetName()), u"Lead");
    EXPECT_EQ(a.GetId(), 4);
    EXPECT_EQ(a.GetTag(), 99);
    EXPECT_EQ(b.GetTag(), -5);
    EXPECT_EQ(a.GetOrdinal(), 3);
    EXPECT_EQ(a.GetParent(), &parent);
    EXPECT_EQ(b.GetParent(), nullptr);
    EXPECT_TRUE(IsEqualGUID(*a.GetGuid(&g), ga));
    EXPECT_TRUE(IsEqualGUID(*b.GetGuid(&g), gb));
    EXPECT_EQ(a.GetStart().GetFixedTicks(), kBar);
}

// A clip at 2 bars in a track at 10 bars whose content starts 1 bar in: moving its origin by that
// offset puts the origin at 13 bars absolute and leaves the offset; an absolute clip moves alike.
TEST(ContainerBaseOps, MovingTheStartByTheOffset) {
    FakeTimeConvert conv;
    for (BOOL absolute : {FALSE, TRUE}) {
        SCOPED_TRACE(absolute);
        CBaseSeqCont track(&conv), clip(&conv);
        track.SetAbsOrigin(CXTime(&conv, 10 * kBar));
        clip.SetParent(&track);
        clip.SetOrigin(CXTime(&conv, 2 * kBar));
        clip.SetStart(CXTime(&conv, kBar));
        clip.SetLength(CXTime(&conv, 4 * kBar), 0);
        clip.InvalidateTimes();
        if (absolute) {
            ASSERT_EQ(clip.SetAbsoluteMode(TRUE), S_OK);
        }
        EXPECT_EQ(clip.GetAbsStart().GetFixedTicks(), 13 * kBar);
        ASSERT_EQ(clip.MoveStartByOffset(), S_OK);
        EXPECT_EQ(clip.GetAbsOrigin().GetFixedTicks(), 13 * kBar);
        CXTime rel(&conv, 0);
        EXPECT_EQ(clip.GetOrigin(&rel)->GetFixedTicks(), 3 * kBar);
        EXPECT_EQ(clip.GetStart().GetFixedTicks(), kBar);
        EXPECT_EQ(clip.GetAbsStart().GetFixedTicks(), 14 * kBar);
        EXPECT_EQ(clip.GetAbsEnd().GetFixedTicks(), 18 * kBar);
    }
}

}  // namespace
