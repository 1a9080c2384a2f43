// The multimedia threads on the monotonic clock: everything due arrives (no assertion on how
// soon), and timers can be killed from any thread while their callbacks run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "platform/mm/MidiBackend.h"
#include "platform/mm/Timer.h"
#include "platform/mm/VirtualMidi.h"
#include "platform/win/Sync.h"
#include "platform/win/Time.h"
#include "tests/support/MmPacer.h"
#include "tests/support/VirtualClock.h"
#include "tests/support/VirtualMidiTools.h"

namespace {

class RealClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        TalvoClockUseVirtual(false);
        ASSERT_EQ(TalvoMidiSetupTools(TalvoMidiDefaultSetup()), MMSYSERR_NOERROR);
    }
};

TEST_F(RealClockTest, TimersAndScriptedInputArrive) {
    HANDLE periodic = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE once = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const UINT id = timeSetEvent(1, 1, reinterpret_cast<LPTIMECALLBACK>(periodic), 0,
                                 TIME_PERIODIC | TIME_CALLBACK_EVENT_SET);
    ASSERT_NE(id, 0u);
    ASSERT_NE(timeSetEvent(3, 1, reinterpret_cast<LPTIMECALLBACK>(once), 0, TIME_CALLBACK_EVENT_SET), 0u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(periodic, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(once, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);

    // An input reporting through an event.
    using E = TalvoMidiInEvent;
    ASSERT_TRUE(TalvoMidiInSetScript(1, {{0, E::Short, 0x90, {}}, {4, E::Short, 0xF8, {}}}));
    HMIDIIN in = nullptr;
    ASSERT_EQ(midiInOpen(&in, 1, reinterpret_cast<DWORD_PTR>(once), 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
    ResetEvent(once);  // the open signalled it
    ASSERT_EQ(midiInStart(in), MMSYSERR_NOERROR);
    EXPECT_EQ(WaitForSingleObject(once, 5000), WAIT_OBJECT_0);
    ResetEvent(once);
    EXPECT_TRUE(TalvoMmWaitIdle());
    ASSERT_EQ(midiInClose(in), MMSYSERR_NOERROR);
    CloseHandle(periodic);
    CloseHandle(once);
}

// Killing from other threads and from inside the callbacks, while they run; the sanitizer
// catches a record used after it went.
struct Stress {
    std::atomic<int> calls{0};
    std::atomic<bool> selfKill{false};
};

void CALLBACK Count(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    auto* s = reinterpret_cast<Stress*>(user);
    if (++s->calls % 7 == 0 && s->selfKill) timeKillEvent(id);
}

TEST_F(RealClockTest, KillingWhileCallbacksRun) {
    Stress stress;
    stress.selfKill = true;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t));
            while (!stop) {
                const UINT flags = TIME_PERIODIC | (random() % 2 ? TIME_KILL_SYNCHRONOUS : 0);
                const UINT id = timeSetEvent(1 + random() % 2, 1, Count, reinterpret_cast<DWORD_PTR>(&stress), flags);
                ASSERT_NE(id, 0u);
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
                const MMRESULT r = timeKillEvent(id);
                EXPECT_TRUE(r == TIMERR_NOERROR || r == MMSYSERR_INVALPARAM);  // it may have killed itself
            }
        });
    }
    while (stress.calls < 200) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop = true;
    for (auto& t : threads) t.join();
    // A kill without TIME_KILL_SYNCHRONOUS lets a callback already under way finish after it:
    // the stress record must outlive that one.
    EXPECT_TRUE(TalvoMmWaitIdle());
}

// The sequencer back end needs a kernel with MIDI; without one it is never chosen.
TEST(AlsaMidiTest, PortsAppearAsDevices) {
    struct stat st {};
    if (stat("/dev/snd/seq", &st) != 0) GTEST_SKIP() << "no /dev/snd/seq";
    auto backend = talvo::mm::MakeAlsaBackend();
    ASSERT_NE(backend, nullptr);
    for (UINT i = 0; i < backend->OutCount(); ++i) {
        talvo::mm::MidiOutInfo info;
        ASSERT_EQ(backend->OutInfo(i, info), MMSYSERR_NOERROR);
        EXPECT_NE(info.name.find(u':'), std::u16string::npos);
    }
    for (UINT i = 0; i < backend->InCount(); ++i) {
        talvo::mm::MidiInInfo info;
        ASSERT_EQ(backend->InInfo(i, info), MMSYSERR_NOERROR);
        EXPECT_FALSE(info.name.empty());
    }
}

// How the sequencer port splits long buffers: system-exclusive runs go out as they come, pieces
// and all, the rest goes to the encoder; an open message carries over to the next buffer.
TEST(AlsaMidiTest, LongBuffersSplitIntoSystemExclusiveRunsAndTheRest) {
    struct Case {
        std::vector<std::vector<BYTE>> buffers;
        std::vector<std::pair<bool, std::vector<BYTE>>> pieces;
    };
    const std::vector<Case> cases = {
        {{{0xF0, 0x7E, 0x01, 0xF7, 0x90, 0x40, 0x7F}}, {{true, {0xF0, 0x7E, 0x01, 0xF7}}, {false, {0x90, 0x40, 0x7F}}}},
        // One message in three buffers, the last also carrying a note.
        {{{0xF0, 0x43}, {0x10, 0x20}, {0x30, 0xF7, 0x80, 0x40, 0x00}},
         {{true, {0xF0, 0x43}}, {true, {0x10, 0x20}}, {true, {0x30, 0xF7}}, {false, {0x80, 0x40, 0x00}}}},
        // A clock byte inside goes on its own; a status byte breaks the message off.
        {{{0xF0, 0x01, 0xF8, 0x02, 0xB0, 0x07, 0x64}},
         {{true, {0xF0, 0x01}}, {false, {0xF8}}, {true, {0x02}}, {false, {0xB0, 0x07, 0x64}}}},
        // The end alone in the next buffer, then two messages before another one starts.
        {{{0xF0, 0x05}, {0xF7, 0xC0, 0x05, 0xC1, 0x06, 0xF0, 0xF7}},
         {{true, {0xF0, 0x05}}, {true, {0xF7}}, {false, {0xC0, 0x05, 0xC1, 0x06}}, {true, {0xF0, 0xF7}}}},
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        bool inSysex = false;
        std::vector<std::pair<bool, std::vector<BYTE>>> got;
        for (const auto& buffer : cases[c].buffers)
            talvo::mm::SplitLongBuffer(buffer.data(), buffer.size(), inSysex, [&](bool sysex, const BYTE* p, size_t n) {
                got.push_back({sysex, std::vector<BYTE>(p, p + n)});
            });
        EXPECT_EQ(got, cases[c].pieces) << "case " << c;
        EXPECT_FALSE(inSysex) << "case " << c;
    }
}

}  // namespace
