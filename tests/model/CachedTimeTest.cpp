/*
 * Checks a time that is kept in the domain it was given in, with its conversion to the other
 * domain cached beside it. Assign stores the value and marks the conversion stale; Get returns the
 * value itself or converts on demand. A change of converter makes the conversion stale as well.
 */
#include "model/CachedTime.h"

#include <gtest/gtest.h>

#include "tests/model/FakeTimeConvert.h"

namespace {

constexpr LONGLONG kQuarter = 960 * 65536LL;  // 0.5 s at the fake's tempo

TEST(CachedTime, StartsStaleOnTheConverter) {
    FakeTimeConvert conv;
    {
        CCachedTime end(&conv, 0x7FFFFFFF);
        EXPECT_TRUE(end.IsDirty());
        EXPECT_EQ(end.otherDirty, 1);
        EXPECT_EQ(end.GetValue().GetFixedTicks(), 0x7FFFFFFFLL * 65536);
        EXPECT_EQ(end.other.PeekConverter(), &conv);
        // The value and its conversion each hold a reference to the converter.
        EXPECT_EQ(conv.refs, 2u);
    }
    EXPECT_EQ(conv.refs, 0u);
}

TEST(CachedTime, OtherDomainIsComputedOnceUntilTheNextAssign) {
    FakeTimeConvert conv;
    CCachedTime c(&conv, 0);
    CXTime s;
    s.InitSeconds(&conv, 1.0);
    c.Assign(s);
    EXPECT_FALSE(c.IsDirty());
    EXPECT_EQ(&c.Get(CCachedTime::kSeconds), &c.value);
    EXPECT_EQ(&c.Get(7), &c.value);  // any domain but 1 is seconds
    conv.calls = 0;
    const CXTime& m = c.Get(CCachedTime::kMusical);
    EXPECT_TRUE(m.IsMusical());
    EXPECT_EQ(m.GetFixedTicks(), 2 * kQuarter);
    c.Get(CCachedTime::kMusical);
    // Two reads cost one conversion.
    EXPECT_EQ(conv.calls, 1);
    EXPECT_EQ(c.otherDirty, 0);

    s.SetSeconds(0.5);
    c.Assign(s);
    EXPECT_EQ(c.Get(CCachedTime::kMusical).GetFixedTicks(), kQuarter);
}

TEST(CachedTime, SecondsOfMusicalAreWholeSamples) {
    FakeTimeConvert conv(0.5, 44100);
    CCachedTime c(&conv, 0);
    c.Assign(CXTime(&conv, 65536));  // one tick = 0.5 / 960 s = 22.97 samples
    const CXTime& s = c.Get(CCachedTime::kSeconds);
    EXPECT_TRUE(s.IsSeconds());
    EXPECT_DOUBLE_EQ(s.GetSeconds(), 23.0 / 44100);
    // A long time at a high rate is not cut at 2^31 samples.
    conv.SetSampleRate(192000);
    CCachedTime end(&conv, 0x7FFFFFFF);
    // Assigning its own value clears the initial stale mark. At 192000 samples a second this time
    // is 214748364700 samples, far beyond 32 bits.
    end.Assign(end.value);
    EXPECT_NEAR(end.Get(CCachedTime::kSeconds).GetSeconds(), 0x7FFFFFFFLL / 960.0 * 0.5, 1e-3);
}

TEST(CachedTime, ConverterChangeMarksTheConversionStale) {
    FakeTimeConvert slow(0.5), fast(0.25);
    CCachedTime c(&slow, 0);
    CXTime s;
    s.InitSeconds(&slow, 0.5);
    c.Assign(s);
    EXPECT_EQ(c.Get(CCachedTime::kMusical).GetFixedTicks(), kQuarter);
    c.SetConverter(&fast);
    EXPECT_EQ(c.value.PeekConverter(), &fast);
    EXPECT_EQ(c.other.PeekConverter(), &fast);
    // The kept 0.5 s is unchanged, but at 0.25 s per quarter it now spans two quarters.
    EXPECT_EQ(c.Get(CCachedTime::kMusical).GetFixedTicks(), 2 * kQuarter);
    c.Invalidate();
    EXPECT_TRUE(c.IsDirty());
}

}  // namespace
