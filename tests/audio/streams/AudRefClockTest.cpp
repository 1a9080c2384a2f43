// The engine reference clock over an engine whose milliseconds, position and streaming the test
// sets: the 20 ms extrapolation, full readings, the hold, the relocation back, the fallback on
// the sequencer's time with loop passes; its advise thread; the process's shared clock.
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

#include "audio/streams/AudRefClock.h"
#include "platform/win/Sync.h"

namespace {

class FakeEngine final : public IAudRefClockEngine {
public:
    DWORD Milliseconds() override { return ms.load(); }
    LONG SampleRate() override { return rate.load(); }
    BOOL HasEngine() override { return engine.load() ? TRUE : FALSE; }
    BOOL SamplePosition(LONGLONG* p) override {
        ++positionReads;
        if (!readable.load()) return FALSE;
        *p = position.load();
        return TRUE;
    }
    BOOL IsStreaming() override { return streaming.load() ? TRUE : FALSE; }
    LONG LoopPassCount() override { return passes.load(); }
    LONGLONG LoopLength() override { return loopLength.load(); }

    std::atomic<DWORD> ms{0};
    std::atomic<LONG> rate{44100};
    std::atomic<bool> engine{true};
    std::atomic<LONGLONG> position{0};
    std::atomic<bool> streaming{false};
    std::atomic<LONG> passes{0};
    std::atomic<LONGLONG> loopLength{0};
    std::atomic<int> positionReads{0};
    std::atomic<bool> readable{true};
};

class FakeSource final : public IAudRefTimeSource {
public:
    LONG GetTimeMs() override { return ms.load(); }
    std::atomic<LONG> ms{0};
};

struct ClockRig {
    ClockRig() : clock(CAudRefClock::Create(engine, &source)) {}
    ~ClockRig() {
        if (clock) clock->Release();
    }
    REFERENCE_TIME At(DWORD ms) {
        engine.ms = ms;
        REFERENCE_TIME t = -1;
        EXPECT_EQ(clock->GetTime(&t), S_OK);
        return t;
    }
    FakeEngine engine;
    FakeSource fake;
    std::atomic<IAudRefTimeSource*> source{nullptr};
    CAudRefClock* clock;
};

TEST(AudRefClock, FollowsTheEnginePositionAndExtrapolatesTwentyMillisecondsBetweenReadings) {
    ClockRig rig;
    ASSERT_NE(rig.clock, nullptr);
    EXPECT_EQ(rig.clock->GetTime(nullptr), E_POINTER);
    // A full reading 21 ms after the last (made at 0 ms): 44100 samples at 44100 Hz is 1 s.
    rig.engine.position = 44100;
    EXPECT_EQ(rig.At(21), 10000000);
    EXPECT_EQ(rig.engine.positionReads.load(), 1);
    // 5 ms later: the stored time plus 50,000, without asking the engine; 20 ms still extrapolates.
    rig.engine.position = 99999;
    EXPECT_EQ(rig.At(26), 10050000);
    EXPECT_EQ(rig.At(41), 10200000);
    EXPECT_EQ(rig.engine.positionReads.load(), 1);
    // The engine streams and has not moved: the clock runs on from the last reading.
    rig.engine.position = 44100;
    rig.engine.streaming = true;
    EXPECT_EQ(rig.At(42), 10210000);
    EXPECT_EQ(rig.engine.positionReads.load(), 2);
    // Relocated back: the next full reading is the earlier time (no never-backwards guard).
    rig.engine.position = 4410;
    EXPECT_EQ(rig.At(100), 1000000);
    // Rounded to the nearest 100 ns: 1 sample at 48 kHz is 208.33 units.
    rig.engine.rate = 48000;
    rig.engine.position = 1;
    EXPECT_EQ(rig.At(200), 208);
    EXPECT_EQ(SamplesToRefTimeRounded(2, 48000), 417);
    EXPECT_EQ(SamplesToRefTimeRounded(1, 0), std::numeric_limits<LONGLONG>::max());
}

// A position the engine cannot give is no reading: the clock runs on from the last full reading
// and stores nothing, so the next reading that succeeds is judged against that one.
TEST(AudRefClock, AFailedPositionReadExtrapolatesAndStoresNothing) {
    ClockRig rig;
    rig.engine.position = 44100;
    EXPECT_EQ(rig.At(30), 10000000);
    rig.engine.readable = false;
    EXPECT_EQ(rig.At(60), 10300000) << "a failed read runs on from the last reading";
    EXPECT_EQ(rig.At(70), 10400000) << "and stored nothing: the window still starts at 30 ms";
    EXPECT_EQ(rig.engine.positionReads.load(), 3);
    rig.engine.readable = true;
    rig.engine.position = 88200;
    EXPECT_EQ(rig.At(80), 20000000);
    EXPECT_EQ(rig.At(85), 20050000);
}

// The millisecond counter wraps after 49.7 days of uptime: a reading just past the wrap is still
// inside the window of one just before it, and the window still closes 20 ms on.
TEST(AudRefClock, TheWindowHoldsAcrossTheMillisecondCountersWrap) {
    ClockRig rig;
    rig.engine.position = 44100;
    EXPECT_EQ(rig.At(0xFFFFFFF6u), 10000000);
    rig.engine.position = 99999;
    EXPECT_EQ(rig.At(4), 10140000) << "14 ms on, across the wrap: extrapolated";
    EXPECT_EQ(rig.At(10), 10200000);
    EXPECT_EQ(rig.engine.positionReads.load(), 1);
    rig.engine.position = 88200;
    EXPECT_EQ(rig.At(11), 20000000) << "21 ms on: a full reading";
    EXPECT_EQ(rig.engine.positionReads.load(), 2);
}

TEST(AudRefClock, AHeldClockStaysAtTheHeldPositionAndStillExtrapolatesInsideTheWindow) {
    ClockRig rig;
    rig.engine.position = 22050;
    EXPECT_EQ(rig.At(50), 5000000);
    rig.clock->SetHold(TRUE);
    rig.engine.position = 88200;
    rig.engine.streaming = true;
    EXPECT_EQ(rig.At(100), 5000000);
    EXPECT_EQ(rig.At(200), 5000000);
    EXPECT_EQ(rig.At(210), 5100000);
    EXPECT_EQ(rig.At(300), 5000000);
    rig.clock->SetHold(FALSE);
    EXPECT_EQ(rig.At(400), 20000000);
}

TEST(AudRefClock, WithoutTheEngineOrWithSyncOffTheSequencersTimeCountsAndTheLoopPassesAddOn) {
    ClockRig rig;
    rig.engine.position = 44100;
    EXPECT_EQ(rig.At(30), 10000000);
    rig.clock->SetEngineSync(FALSE);
    EXPECT_EQ(rig.At(31), 0) << "no time source installed";
    rig.fake.ms = 1000;
    rig.source = &rig.fake;
    EXPECT_EQ(rig.At(32), 10000000);
    rig.engine.passes = 3;
    rig.engine.loopLength = 44100;
    EXPECT_EQ(rig.At(33), 30000000);
    EXPECT_EQ(rig.engine.positionReads.load(), 1);
    // Sync on again: the stored values were forgotten, so the next reading asks the engine.
    rig.clock->SetEngineSync(TRUE);
    rig.engine.position = 88200;
    EXPECT_EQ(rig.At(34), 20000000);
    rig.engine.engine = false;
    EXPECT_EQ(rig.At(35), 30000000);
}

// The advise thread sets a one-shot event and releases a periodic semaphore when the clock's
// time (the engine's position) passes their times; an unadvised semaphore is released no more.
TEST(AudRefClock, AdvisesFireWhenTheEnginesPositionPassesTheirTimes) {
    ClockRig rig;
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 100, nullptr);
    ASSERT_TRUE(event && semaphore);
    DWORD_PTR once = 0, periodic = 0;
    EXPECT_EQ(rig.clock->AdviseTime(0, 0, HEVENT(event), &once), E_INVALIDARG);
    EXPECT_EQ(rig.clock->AdvisePeriodic(0, 0, HSEMAPHORE(semaphore), &periodic), E_INVALIDARG);
    ASSERT_EQ(rig.clock->AdviseTime(1000000, 1000000, HEVENT(event), &once), S_OK);  // at 0.2 s
    ASSERT_EQ(rig.clock->AdvisePeriodic(500000, 500000, HSEMAPHORE(semaphore), &periodic), S_OK);
    EXPECT_NE(once, periodic);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    // 0.1 s: the first period only.
    rig.engine.position = 4410;
    rig.engine.ms = 1000;
    EXPECT_EQ(WaitForSingleObject(semaphore, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    // 0.25 s: the event and the second and third periods (0.15 s and 0.2 s fold into one).
    rig.engine.position = 11025;
    rig.engine.ms = 2000;
    EXPECT_EQ(WaitForSingleObject(event, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(rig.clock->Unadvise(once), S_FALSE) << "a one-shot advise ends when it fires";
    EXPECT_EQ(rig.clock->Unadvise(periodic), S_OK);
    EXPECT_EQ(rig.clock->Unadvise(periodic), S_FALSE);
    CloseHandle(event);
    CloseHandle(semaphore);
}

// Readers on several threads while another moves the engine on and switches sync: every reading
// is within what the engine has reached (ThreadSanitizer checks the rest).
TEST(AudRefClock, ReadersOnSeveralThreadsWhileTheEngineMovesOn) {
    ClockRig rig;
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::atomic<REFERENCE_TIME> badTime{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 16; ++r)
        readers.emplace_back([&] {
            while (!done.load()) {
                REFERENCE_TIME t = 0;
                rig.clock->GetTime(&t);
                if (t < 0 || t > 20000LL * 10000 + 200000) {
                    ++bad;
                    badTime = t;
                }
            }
        });
    for (DWORD ms = 1; ms <= 20000; ms += 3) {
        rig.engine.ms = ms;
        rig.engine.position = LONGLONG(ms) * 441 / 10;
        if (ms % 999 == 0) rig.clock->SetEngineSync(TRUE);
    }
    done = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(bad.load(), 0) << "as " << badTime.load();
}

TEST(AudRefClock, TheProcessHasOneClockSharedByItsHoldersAndANewOneAfterTheLast) {
    EXPECT_EQ(GetEngineReferenceClock(nullptr), E_INVALIDARG);
    EXPECT_EQ(SetRefClockEngineSync(TRUE), S_FALSE);
    EXPECT_EQ(SetRefClockHold(TRUE), S_FALSE);
    EXPECT_EQ(SetRefClockParameter(7), S_FALSE);
    IReferenceClock* a = nullptr;
    IReferenceClock* b = nullptr;
    ASSERT_EQ(GetEngineReferenceClock(&a), S_OK);
    ASSERT_EQ(GetEngineReferenceClock(&b), S_OK);
    EXPECT_EQ(a, b);
    EXPECT_EQ(SetRefClockEngineSync(FALSE), S_OK);
    EXPECT_EQ(SetRefClockHold(FALSE), S_OK);
    EXPECT_EQ(SetRefClockParameter(7), S_FALSE);
    IReferenceClock* face = nullptr;
    ASSERT_EQ(a->QueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(&face)), S_OK);
    face->Release();
    const GUID otherFace = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    IUnknown* other = nullptr;
    EXPECT_EQ(a->QueryInterface(otherFace, reinterpret_cast<void**>(&other)), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    // No engine is open here and the process's clock has no time source: the fallback time is 0.
    REFERENCE_TIME t = -1;
    EXPECT_EQ(a->GetTime(&t), S_OK);
    EXPECT_EQ(t, 0);
    a->Release();
    b->Release();
    EXPECT_EQ(SetRefClockHold(TRUE), S_FALSE) << "the last holder's release ends the clock";
    ASSERT_EQ(GetEngineReferenceClock(&a), S_OK);
    EXPECT_EQ(SetRefClockHold(FALSE), S_OK);
    a->Release();
}

}  // namespace
