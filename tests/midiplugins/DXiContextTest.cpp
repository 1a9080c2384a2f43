/*
 * Runs the synth-side context beside the project context and compares what they answer about the
 * same times. The fixture builds one project, a CMidiFxContext on it and a CDXiContext that is
 * given the project context, the time server and a loop stub. A test then sets the loop or the
 * timeline offsets and asks for times. Lookups and MapToProjectTime answer in project time, after
 * the offset is taken off or the loop is folded, while ConvertTimeFormat gives its answer on the
 * synth's own timeline.
 */
#include "midiplugins/host/DXiContext.h"

#include <gtest/gtest.h>

#include "midiplugins/host/MidiFxContext.h"
#include "tests/midiplugins/HostProject.h"

namespace {

// Stands in for the transport's loop. With no active loop it returns FALSE and leaves both outputs
// as they were.
struct Loop : IDXiLoopState {
    BOOL active = FALSE;
    LONGLONG start = 0, end = 0;
    BOOL GetActiveLoop(LONGLONG* s, LONGLONG* e) override {
        if (!active) return FALSE;
        *s = start, *e = end;
        return TRUE;
    }
    // Loop bounds carry 16 fraction bits, so tick 3840 is held as 251658240. Widening to LONGLONG
    // comes before the shift because a 32-bit value would overflow from tick 32768 on.
    void Set(LONG startTicks, LONG endTicks) {
        active = TRUE;
        start = LONGLONG(startTicks) << 16, end = LONGLONG(endTicks) << 16;
    }
};

// 120 BPM to tick 3840 (two seconds), 60 BPM after; 4/4; 44100 Hz.
struct DXiContextTest : ::testing::Test {
    // At this rate 22050 samples are half a second, which the offset test relies on.
    DXiContextTest() { project.seq.GetTimeServerObject()->SetSampleRate(44100); }
    ~DXiContextTest() override { fx->Release(); }
    // Members are built in the order declared: fx needs project, and dxi needs fx, the time server
    // and loop.
    HostProject project;
    CMidiFxContext* fx = new CMidiFxContext(&project.seq, MidiFxContextServices{});
    Loop loop;
    CDXiContext dxi{fx, project.seq.GetTimeServerObject(), &loop};
};

MfxTimeValue Ticks(LONG t) {
    MfxTimeValue v{};
    v.format = MFX_TIME_TICKS;
    v.ticks = t;
    return v;
}

TEST_F(DXiContextTest, WithoutLoopOrOffsetsAnswersLikeTheProjectContext) {
    // 3839 and 3840 sit on either side of the tempo change, where an index that is off by one tick
    // would show.
    for (LONG t : {0, 960, 3839, 3840, 5000, 100000}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(dxi.GetTempoIndexAt(t), fx->GetTempoIndexAt(t));
        EXPECT_EQ(dxi.GetMeterIndexAt(t), fx->GetMeterIndexAt(t));
        LONG m1, b1, k1, m2, b2, k2;
        ASSERT_EQ(dxi.TicksToMbt(t, &m1, &b1, &k1), S_OK);
        ASSERT_EQ(fx->TicksToMbt(t, &m2, &b2, &k2), S_OK);
        EXPECT_EQ(std::make_tuple(m1, b1, k1), std::make_tuple(m2, b2, k2));
    }
    // Milliseconds rounded up: 1160 ticks at 60 BPM after the two-second mark are 1208.33 ms.
    for (auto [ticks, ms] : {std::pair{0L, 0L}, {960L, 500L}, {3840L, 2000L}, {5000L, 3209L}}) EXPECT_EQ(dxi.TicksToMs(ticks), ms);
    // 500 ms at 120 BPM, then 500 ms at 60 BPM from the two-second mark.
    EXPECT_EQ(dxi.MsToTicks(500), 960);
    EXPECT_EQ(dxi.MsToTicks(2500), 4320);
    // Measures and beats count from 1, ticks from 0: one measure of four beats at 960 ticks is
    // 3840.
    EXPECT_EQ(dxi.MbtToTicks(2, 1, 0), 3840);
}

TEST_F(DXiContextTest, ActiveLoopFoldsAndConversionsUnroll) {
    loop.Set(0, 3840);
    // Tick 4000 lies at tick 160 of the loop, before the tempo change.
    EXPECT_EQ(dxi.GetTempoIndexAt(4000), 0);
    // The project context knows nothing of the loop and finds the second tempo.
    EXPECT_EQ(fx->GetTempoIndexAt(4000), 1);
    LONG m, b, k;
    // 4960 folds to 1120, which is one beat of 960 and 160 ticks more.
    ASSERT_EQ(dxi.TicksToMbt(4000 + 960, &m, &b, &k), S_OK);
    EXPECT_EQ(std::make_tuple(m, b, k), std::make_tuple(1L, 2L, 160L));

    // The time is folded for the conversion and unrolled again afterwards, so ticks to ticks gives
    // back 4000 and not 160.
    MfxTimeValue v = Ticks(4000);
    ASSERT_EQ(dxi.ConvertTimeFormat(&v, MFX_TIME_TICKS), S_OK);
    EXPECT_EQ(v.ticks, 4000);
    // 2.5 s is 0.5 s into the second pass: 960 + 3840 ticks, where the project has 4320.
    v = MfxTimeValue{};
    v.format = MFX_TIME_SECONDS;
    v.seconds = 2.5;
    ASSERT_EQ(dxi.ConvertTimeFormat(&v, MFX_TIME_TICKS), S_OK);
    EXPECT_EQ(v.format, DWORD(MFX_TIME_TICKS));
    EXPECT_EQ(v.ticks, 4800);
    // Third pass: 8000 folds to 320 with one whole loop behind it.
    MfxTimeValue mapped{};
    int wrapped = 0;
    LONGLONG loops = -1;
    ASSERT_TRUE(dxi.MapToProjectTime(Ticks(8000), &mapped, &wrapped, &loops));
    EXPECT_EQ(wrapped, 1);
    // The first pass is not counted: 8000 - 3840 leaves 4160, which is one loop of 3840 and a rest
    // of 320.
    EXPECT_EQ(loops, 1);
    EXPECT_EQ(mapped.fixedTicks, 320LL << 16);
    // Before the loop end nothing folds.
    ASSERT_TRUE(dxi.MapToProjectTime(Ticks(3000), &mapped, &wrapped, &loops));
    EXPECT_EQ(wrapped, 0);
    EXPECT_EQ(mapped.fixedTicks, 3000LL << 16);
}

// With start and end equal there is no length to divide by, so the fold must not take a remainder.
// 5000 goes to tick 100, while 99 lies before the loop and stays.
TEST_F(DXiContextTest, LoopOfNoLengthMapsEverythingPastItToItsStart) {
    loop.Set(100, 100);
    EXPECT_EQ(dxi.GetTempoIndexAt(5000), 0);
    LONG m, b, k;
    ASSERT_EQ(dxi.TicksToMbt(5000, &m, &b, &k), S_OK);
    EXPECT_EQ(k, 100);
    ASSERT_EQ(dxi.TicksToMbt(99, &m, &b, &k), S_OK);
    EXPECT_EQ(k, 99);
}

TEST_F(DXiContextTest, TimelineOffsetsShiftSynthTimes) {
    // Offsets are subtracted from synth times: tick 1920 becomes 960 and sample 44100 becomes
    // 22050.
    dxi.ResetTimeline(960, 22050);
    LONG m, b, k;
    ASSERT_EQ(dxi.TicksToMbt(1920, &m, &b, &k), S_OK);
    EXPECT_EQ(b, 2);  // tick 960: the second beat
    MfxTimeValue samples{}, mapped{};
    samples.format = MFX_TIME_SAMPLES;
    samples.samples = 44100;
    // The wrap flag and the loop count are optional outputs.
    ASSERT_TRUE(dxi.MapToProjectTime(samples, &mapped, nullptr, nullptr));
    EXPECT_EQ(mapped.format, DWORD(MFX_TIME_SAMPLES));
    EXPECT_EQ(mapped.samples, 22050);
    // A conversion gives the synth's own timeline back.
    MfxTimeValue v = Ticks(1920);
    ASSERT_EQ(dxi.ConvertTimeFormat(&v, MFX_TIME_TICKS), S_OK);
    EXPECT_EQ(v.ticks, 1920);

    // Half a second of samples (960 ticks at 120 BPM) moves both offsets back to zero.
    dxi.ResetTimeline(0, 0);
    // The sample count alone shifts tick times too: synth tick 0 now lies at project tick 960, and
    // synth sample 0 at 22050.
    ASSERT_EQ(dxi.AdvanceTimeline(0, 22050), S_OK);
    ASSERT_EQ(dxi.TicksToMbt(0, &m, &b, &k), S_OK);
    EXPECT_EQ(std::make_tuple(m, b, k), std::make_tuple(1L, 2L, 0L));
    samples.samples = 0;
    ASSERT_TRUE(dxi.MapToProjectTime(samples, &mapped, nullptr, nullptr));
    EXPECT_EQ(mapped.samples, 22050);
}

TEST_F(DXiContextTest, IdentityAndOtherFacesAreTheProjectContexts) {
    void* p = nullptr;
    ASSERT_EQ(dxi.QueryInterface(IID_IMfxInstruments, &p), S_OK);
    void* q = nullptr;
    ASSERT_EQ(fx->QueryInterface(IID_IMfxInstruments, &q), S_OK);
    EXPECT_EQ(p, q);
    static_cast<IUnknown*>(p)->Release();
    static_cast<IUnknown*>(q)->Release();

    // Only the synth context adds this face; the project context does not know it.
    EXPECT_EQ(fx->QueryInterface(IID_IDXiContext, &p), E_NOINTERFACE);
    ASSERT_EQ(dxi.QueryInterface(IID_IDXiContext, &p), S_OK);
    EXPECT_EQ(p, static_cast<IDXiContext*>(&dxi));
    // The count taken is the project context's.
    const ULONG before = fx->AddRef();
    fx->Release();
    // AddRef returned this number through fx and was undone, so getting it again here shows that
    // both objects share one count.
    EXPECT_EQ(static_cast<IUnknown*>(p)->AddRef(), before);
    static_cast<IUnknown*>(p)->Release();
    // The first Release undoes the AddRef above, this one the QueryInterface.
    static_cast<IUnknown*>(p)->Release();
    EXPECT_EQ(dxi.QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(DXiContextTest, FailedConversionAnswersZeroNotAnErrorCode) {
    // Without a time server no conversion can be made. The plain-value methods then answer 0,
    // since a caller would take an HRESULT for a time.
    CDXiContext orphan{fx, nullptr, nullptr};
    EXPECT_EQ(orphan.TicksToMs(960), 0);
    EXPECT_EQ(orphan.MsToTicks(500), 0);
    MfxTimeValue v = Ticks(10);
    EXPECT_EQ(orphan.ConvertTimeFormat(&v, MFX_TIME_SECONDS), E_UNEXPECTED);
    // A failed conversion leaves the caller's value in its old format.
    EXPECT_EQ(v.format, DWORD(MFX_TIME_TICKS));
    EXPECT_EQ(orphan.ConvertTimeFormat(nullptr, MFX_TIME_SECONDS), E_POINTER);
}

}  // namespace
