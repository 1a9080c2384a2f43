// An input's arrivals travel in records of its pool: once warmed up, the thread that hands input
// over allocates nothing and takes no lock, and the worker that reports it allocates nothing.
// Arrivals beyond the pool spill over and are still reported, in time order.
#include "platform/mm/MidiIn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/Time.h"
#include "tests/support/MmPacer.h"
#include "tests/support/RealTimeCounts.h"
#include "tests/support/VirtualClock.h"

namespace {

using talvo::mm::InputKind;
using talvo::mm::MidiIn;

// What the callback saw, in room reserved before the input starts: it runs on the worker.
struct Reported {
    std::vector<DWORD> shorts;
    struct Long {
        char kind;  // 'D' data, 'E' broken
        size_t size;
        char bytes[512];
    };
    std::vector<Long> longBuffers;
    std::atomic<std::thread::id> worker{};

    // "D:" or "E:" and the bytes of each buffer handed back.
    std::vector<std::string> Longs() const {
        std::vector<std::string> out;
        for (const Long& l : longBuffers) out.push_back(std::string(1, l.kind) + ":" + std::string(l.bytes, l.size));
        return out;
    }
};

void CALLBACK Proc(HMIDIIN, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR) {
    auto* r = reinterpret_cast<Reported*>(instance);
    r->worker.store(std::this_thread::get_id());
    if (message == MIM_DATA) r->shorts.push_back(static_cast<DWORD>(p1));
    if (message != MIM_LONGDATA && message != MIM_LONGERROR) return;
    auto* h = reinterpret_cast<MIDIHDR*>(p1);
    Reported::Long& l = r->longBuffers.emplace_back();
    l.kind = message == MIM_LONGDATA ? 'D' : 'E';
    l.size = std::min<size_t>(h->dwBytesRecorded, sizeof l.bytes);
    std::memcpy(l.bytes, h->lpData, l.size);
}

class MidiInPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        TalvoClockUseVirtual(true);
        TalvoClockSet(100000);
        reported.shorts.reserve(20000);
        reported.longBuffers.reserve(100);
        talvo::mm::Notifier notifier;
        ASSERT_EQ(talvo::mm::Notifier::Make(CALLBACK_FUNCTION, reinterpret_cast<DWORD_PTR>(Proc),
                                            reinterpret_cast<DWORD_PTR>(&reported), notifier),
                  MMSYSERR_NOERROR);
        in = std::make_unique<MidiIn>(0, notifier);
        in->StartThread(true);
        ASSERT_EQ(in->Start(), MMSYSERR_NOERROR);
    }
    void TearDown() override {
        in->EndClose();
        in.reset();
        TalvoClockUseVirtual(false);
    }

    void AddBuffer(size_t i) {
        MIDIHDR& h = headers[i];
        h = MIDIHDR{};
        h.lpData = buffers[i];
        h.dwBufferLength = sizeof buffers[i];
        h.dwFlags = MHDR_PREPARED;
        ASSERT_EQ(in->AddBuffer(&h, sizeof h), MMSYSERR_NOERROR);
    }
    void Note(ULONGLONG when, int i) {
        const BYTE on[3] = {0x90, static_cast<BYTE>(i % 128), static_cast<BYTE>(1 + i % 127)};
        in->Arrive(when, InputKind::Bytes, on, 3);
    }
    static DWORD Packed(int i) { return 0x90u | DWORD(i % 128) << 8 | DWORD(1 + i % 127) << 16; }

    Reported reported;
    std::unique_ptr<MidiIn> in;
    MIDIHDR headers[4] = {};
    char buffers[4][512] = {};
};

std::string Sysex(size_t size) {
    std::string s(size, '\0');
    s.front() = '\xF0';
    for (size_t i = 1; i + 1 < size; ++i) s[i] = static_cast<char>(i % 128);
    s.back() = '\xF7';
    return s;
}

TEST_F(MidiInPoolTest, HandingInputOverTakesNoLockAndNeitherThreadAllocatesAfterWarmUp) {
    for (size_t i = 0; i < 4; ++i) AddBuffer(i);
    const std::string sysex = Sysex(300);  // five records
    const auto round = [&](int first) {
        for (int i = first; i < first + 200; ++i) Note(GetTickCount64(), i);
        in->Arrive(GetTickCount64(), InputKind::Bytes, reinterpret_cast<const BYTE*>(sysex.data()), sysex.size());
    };
    round(0);  // the worker's first pass
    ASSERT_TRUE(TalvoMmWaitIdle());
    ASSERT_EQ(reported.longBuffers.size(), 1u);
    AddBuffer(0);
    const std::thread::id worker = reported.worker.load();
    ASSERT_NE(worker, std::thread::id());

    talvotest::CountingPause pause;
    // The handing over, counted on its own thread.
    const talvotest::RealTimeCounts handing = talvotest::CountWhile([&] {
        for (int r = 1; r <= 20; ++r) {
            talvotest::CountAllocationsOnThisThread(true);
            round(r * 200);
            talvotest::CountAllocationsOnThisThread(false);
            if (!TalvoMmWaitIdle()) return false;
            AddBuffer(r % 4);
        }
        return true;
    });
    EXPECT_TRUE(handing.ran);
    EXPECT_EQ(handing, talvotest::RealTimeCounts{}) << handing;
    // The worker's reports, counted on the worker; its own lock, which the calls of the program
    // hold only briefly, is recorded beside the result.
    talvotest::CountAllocationsOfThread(worker);
    const talvotest::RealTimeCounts reporting = talvotest::CountWhile([&] {
        for (int r = 21; r <= 40; ++r) {
            round(r * 200);
            if (!TalvoMmWaitIdle()) return false;
            AddBuffer(r % 4);
        }
        return true;
    });
    talvotest::CountAllocationsOfThread(std::thread::id());
    EXPECT_TRUE(reporting.ran);
    EXPECT_EQ(reporting.allocations + reporting.mallocs + reporting.frees + reporting.fileCalls + reporting.logWrites,
              0)
        << reporting;
    RecordProperty("worker_blocking", static_cast<int>(reporting.blocking));

    EXPECT_EQ(in->Spilled(), 0u);
    ASSERT_EQ(reported.shorts.size(), 41u * 200u);
    for (int i = 0; i < 41 * 200; ++i) ASSERT_EQ(reported.shorts[size_t(i)], Packed(i)) << i;
    EXPECT_EQ(in->Dropped(), 0u);
    EXPECT_EQ(reported.Longs(), std::vector<std::string>(41, "D:" + sysex));
}

// More arrivals waiting for their time than the pool holds: the rest spill over, and all are
// reported at their times, earlier times first and equal times in the order they came.
TEST_F(MidiInPoolTest, ArrivalsBeyondThePoolAreReportedInTimeOrder) {
    const ULONGLONG now = GetTickCount64();
    const int count = int(MidiIn::kPoolRecords) + 500;
    for (int i = 0; i < count; ++i) Note(now + 20 - ULONGLONG(i % 2) * 10, i);  // odd ones 10 ms earlier
    EXPECT_EQ(in->Spilled(), 500u);
    ASSERT_TRUE(TalvoMmAdvance(9));
    EXPECT_TRUE(reported.shorts.empty());
    ASSERT_TRUE(TalvoMmAdvance(11));
    std::vector<DWORD> expected;
    for (int i = 1; i < count; i += 2) expected.push_back(Packed(i));
    for (int i = 0; i < count; i += 2) expected.push_back(Packed(i));
    EXPECT_EQ(reported.shorts, expected);
}

// A stop drops what had not fallen due, and its records go back to the pool: a full pool's worth
// afterwards needs no spill.
TEST_F(MidiInPoolTest, AStopDropsWaitingArrivalsAndGivesTheirRecordsBack) {
    const ULONGLONG now = GetTickCount64();
    for (int i = 0; i < int(MidiIn::kPoolRecords); ++i) Note(now + 50, i);
    ASSERT_EQ(in->Stop(false), MMSYSERR_NOERROR);
    ASSERT_TRUE(TalvoMmWaitIdle());
    ASSERT_EQ(in->Start(), MMSYSERR_NOERROR);
    ASSERT_TRUE(TalvoMmAdvance(60));
    EXPECT_TRUE(reported.shorts.empty());
    for (int i = 0; i < int(MidiIn::kPoolRecords); ++i) Note(GetTickCount64(), i);
    ASSERT_TRUE(TalvoMmWaitIdle());
    EXPECT_EQ(in->Spilled(), 0u);
    EXPECT_EQ(reported.shorts.size(), size_t(MidiIn::kPoolRecords));
}

// A broken system-exclusive piece longer than a record ends the message before it once and is
// handed back whole as one broken message.
TEST_F(MidiInPoolTest, ALongBrokenPieceIsOneBrokenMessage) {
    AddBuffer(0);
    AddBuffer(1);
    const std::string start = "\xF0\x43\x10";
    in->Arrive(GetTickCount64(), InputKind::Bytes, reinterpret_cast<const BYTE*>(start.data()), start.size());
    std::string piece(200, '\0');
    for (size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>(i % 128);
    in->Arrive(GetTickCount64(), InputKind::LongError, reinterpret_cast<const BYTE*>(piece.data()), piece.size());
    ASSERT_TRUE(TalvoMmWaitIdle());
    EXPECT_EQ(reported.Longs(), (std::vector<std::string>{"D:" + start, "E:" + piece}));
}

}  // namespace
