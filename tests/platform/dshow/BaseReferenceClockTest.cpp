// The reference clock base over a time the test sets: readings as the derived clock gives them,
// backwards too, advises served from a time-critical thread of the base's own.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/dshow/BaseReferenceClock.h"
#include "platform/win/Sync.h"
#include "platform/win/Thread.h"

namespace {

class CScriptedClock final : public CBaseReferenceClock {
public:
    explicit CScriptedClock(HRESULT* hr) : CBaseReferenceClock("scripted", nullptr, hr) {}
    ~CScriptedClock() override { StopAdviseThread(); }
    REFERENCE_TIME GetPrivateTime() override {
        if (GetCurrentThreadId() != m_reader) {
            TalvoThreadSchedule s{};
            if (TalvoGetThreadSchedule(GetCurrentThread(), &s)) adviseThreadPriority = s.requested;
            ++adviseReads;
        }
        return time.load();
    }
    std::atomic<REFERENCE_TIME> time{0};
    std::atomic<int> adviseReads{0};
    std::atomic<int> adviseThreadPriority{-100};

private:
    DWORD m_reader = GetCurrentThreadId();
};

CScriptedClock* MakeClock() {
    HRESULT hr = S_OK;
    auto* clock = new CScriptedClock(&hr);
    EXPECT_EQ(hr, S_OK);
    clock->AddRef();
    return clock;
}

// Waits, boundedly, until the advise thread has looked at the time n more times.
bool AdviseThreadLooked(CScriptedClock* clock, int n) {
    const int from = clock->adviseReads.load();
    for (int i = 0; i < 5000 && clock->adviseReads.load() < from + n; ++i) Sleep(1);
    return clock->adviseReads.load() >= from + n;
}

}  // namespace

TEST(BaseReferenceClock, GetTimeGivesThePrivateTimeAsItIsBackwardsToo) {
    CScriptedClock* clock = MakeClock();
    REFERENCE_TIME t = -1;
    clock->time = 5000000;
    EXPECT_EQ(S_OK, clock->GetTime(&t));
    EXPECT_EQ(t, 5000000);
    clock->time = 1000000;
    EXPECT_EQ(S_OK, clock->GetTime(&t));
    EXPECT_EQ(t, 1000000);
    EXPECT_EQ(E_POINTER, clock->GetTime(nullptr));
    IReferenceClock* face = nullptr;
    EXPECT_EQ(S_OK, clock->QueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(&face)));
    EXPECT_EQ(face, static_cast<IReferenceClock*>(clock));
    face->Release();
    IUnknown* unknown = nullptr;
    EXPECT_EQ(S_OK, clock->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)));
    EXPECT_EQ(unknown, static_cast<IUnknown*>(static_cast<IReferenceClock*>(clock)));
    unknown->Release();
    IUnknown* other = nullptr;
    EXPECT_EQ(E_NOINTERFACE, clock->QueryInterface(IID_IMediaSample, reinterpret_cast<void**>(&other)));
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(0u, clock->Release());
}

TEST(BaseReferenceClock, AdvisesWaitForThePrivateTimeOnATimeCriticalThread) {
    CScriptedClock* clock = MakeClock();
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 100, nullptr);
    DWORD_PTR once = 0, periodic = 0;
    clock->time = 1000;
    ASSERT_EQ(S_OK, clock->AdviseTime(1000000, 1000000, HEVENT(event), &once));  // at 2,000,000
    ASSERT_EQ(S_OK, clock->AdvisePeriodic(500000, 500000, HSEMAPHORE(semaphore), &periodic));
    // The thread looks and looks again while the time stands: nothing is due.
    ASSERT_TRUE(AdviseThreadLooked(clock, 2));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
    EXPECT_EQ(clock->adviseThreadPriority.load(), THREAD_PRIORITY_TIME_CRITICAL);
    // A jump over several periods releases the semaphore once, not once per period missed.
    clock->time = 1900000;
    EXPECT_EQ(WaitForSingleObject(semaphore, 10000), WAIT_OBJECT_0);
    ASSERT_TRUE(AdviseThreadLooked(clock, 2));
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    clock->time = 2000000;
    EXPECT_EQ(WaitForSingleObject(event, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(S_FALSE, clock->Unadvise(once));
    // Going back, the periodic advise waits for its next time again.
    clock->time = 0;
    ASSERT_TRUE(AdviseThreadLooked(clock, 2));
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);  // the one of 2,000,000
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
    EXPECT_EQ(E_INVALIDARG, clock->AdviseTime(0, 0, HEVENT(event), &once));
    EXPECT_EQ(E_INVALIDARG, clock->AdvisePeriodic(0, 0, HSEMAPHORE(semaphore), &once));
    EXPECT_EQ(E_POINTER, clock->AdviseTime(1, 1, HEVENT(event), nullptr));
    // Going with an advise still waiting ends the thread.
    clock->Release();
    CloseHandle(event);
    CloseHandle(semaphore);
}
