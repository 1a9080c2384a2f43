// The base container's window operations by their own names: setting the end or the visible
// start in absolute time, and copying or exchanging windows and identities between two
// containers. Figures in bars of four quarters.
#include <gtest/gtest.h>

#include <string>

#include "model/BaseSeqCont.h"
#include "model/XTime.h"
#include "tests/model/FakeTimeConvert.h"

namespace {

constexpr LONGLONG kBar = 3840LL * 65536;  // four quarters, fixed-point

LONGLONG Bars(const CXTime& t) { return t.GetFixedTicks() / kBar; }

// A container starting at bar 2 whose content is shown from one bar in: visible from bar 3.
struct Window {
    explicit Window(FakeTimeConvert* conv) : c(conv) {
        c.SetAbsOrigin(CXTime(conv, 2 * kBar));
        c.SetStart(CXTime(conv, kBar));
        c.SetLength(CXTime(conv, 2 * kBar), 0);
    }
    CBaseSeqCont c;
};

TEST(ContainerWindowOps, EndAndVisibleStartInAbsoluteTime) {
    FakeTimeConvert conv;
    Window w(&conv);
    ASSERT_EQ(Bars(w.c.GetAbsStart()), 3);
    ASSERT_EQ(Bars(w.c.GetAbsEnd()), 5);

    EXPECT_EQ(w.c.SetAbsoluteEnd(CXTime(&conv, 7 * kBar)), S_OK);
    EXPECT_EQ(Bars(w.c.GetLength()), 4);
    EXPECT_EQ(Bars(w.c.GetAbsEnd()), 7);
    // An end before the visible start leaves an empty window and says so.
    EXPECT_EQ(w.c.SetAbsoluteEnd(CXTime(&conv, kBar)), E_FAIL);
    EXPECT_EQ(w.c.GetLength().GetFixedTicks(), 0);

    Window v(&conv);
    // Moving the visible start to bar 4 keeps the end at bar 5.
    EXPECT_EQ(v.c.SetAbsoluteContentStart(CXTime(&conv, 4 * kBar)), S_OK);
    EXPECT_EQ(Bars(v.c.GetStart()), 2);
    EXPECT_EQ(Bars(v.c.GetAbsStart()), 4);
    EXPECT_EQ(Bars(v.c.GetAbsEnd()), 5);
    EXPECT_EQ(v.c.SetAbsoluteContentStart(CXTime(&conv, 6 * kBar)), E_FAIL);
    EXPECT_EQ(v.c.GetLength().GetFixedTicks(), 0);
}

TEST(ContainerWindowOps, RelativeStartFollowsTheParent) {
    FakeTimeConvert conv;
    CBaseSeqCont track(&conv), clip(&conv);
    track.SetAbsOrigin(CXTime(&conv, 10 * kBar));
    clip.SetParent(&track);
    ASSERT_EQ(clip.SetRelativeStart(CXTime(&conv, 2 * kBar)), S_OK);
    EXPECT_EQ(Bars(clip.GetAbsoluteStart()), 12);
    CXTime rel(&conv, 0);
    EXPECT_EQ(Bars(*clip.GetRelativeStart(&rel)), 2);
    // In absolute form the stored start is absolute; the relative start is still two bars.
    ASSERT_EQ(clip.SetAbsoluteFlag(TRUE), S_OK);
    EXPECT_EQ(Bars(clip.GetAbsoluteStart()), 12);
    EXPECT_EQ(Bars(*clip.GetRelativeStart(&rel)), 2);
    ASSERT_EQ(clip.SetAbsoluteFlag(FALSE), S_OK);
    EXPECT_EQ(Bars(clip.GetAbsoluteStart()), 12);
}

TEST(ContainerWindowOps, WindowsAndIdentitiesCopyAndSwap) {
    FakeTimeConvert conv;
    CBaseSeqCont parent(&conv);
    Window a(&conv);
    CBaseSeqCont b(&conv);
    b.SetAbsOrigin(CXTime(&conv, 8 * kBar));
    b.SetLength(CXTime(&conv, kBar), 0);

    a.c.SwapWindow(b);
    EXPECT_EQ(Bars(a.c.GetAbsStart()), 8);
    EXPECT_EQ(Bars(a.c.GetAbsEnd()), 9);
    EXPECT_EQ(Bars(b.GetAbsStart()), 3);
    EXPECT_EQ(Bars(b.GetAbsEnd()), 5);
    a.c.CopyWindowFrom(b);
    EXPECT_EQ(Bars(a.c.GetAbsStart()), 3);
    EXPECT_EQ(Bars(a.c.GetAbsEnd()), 5);
    EXPECT_EQ(a.c.IsAbsolute(), b.IsAbsolute());

    b.SetParent(&parent);
    b.SetId(12);
    b.SetName(u"Strings");
    a.c.CopyParentAndId(b);
    EXPECT_EQ(a.c.GetParent(), &parent);
    EXPECT_EQ(a.c.GetId(), 12);
    EXPECT_EQ(std::u16string(a.c.GetName()), u"");
    a.c.CopyGuidAndName(b);
    GUID ga, gb;
    EXPECT_TRUE(IsEqualGUID(*a.c.GetGuid(&ga), *b.GetGuid(&gb)));
    EXPECT_EQ(std::u16string(a.c.GetName()), u"Strings");

    // Serials: a serial at or above the parent's next one moves it on.
    a.c.SetSerial(5);
    EXPECT_EQ(parent.GetNextOrdinal(), 6);
    a.c.SetSerial(2);
    EXPECT_EQ(parent.GetNextOrdinal(), 6);
    a.c.SwapIdentity(b);
    EXPECT_EQ(b.GetOrdinal(), 2);
}

}  // namespace
