// The peak scan rule on blocks in memory: where peaks end, peaks across blocks, the integer
// and float cell layouts, the cell limit, and scans on two threads at once.
#include "audio/files/refs/PeakScan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

// Mono 32-bit samples whose values are their frame indices (left-justified as they are).
std::vector<int32_t> Ramp(int n) {
    std::vector<int32_t> v(n);
    for (int i = 0; i < n; ++i) v[i] = i;
    return v;
}

PeakScanState MonoWide(const void* source, int frames, void* cells, int peaks, void* limit = nullptr) {
    PeakScanState s;
    s.total = s.countdown[0] = s.countdown[1] = frames;
    s.source = source;
    s.blockFrames = frames;
    s.cursor = cells;
    s.peakCount = peaks;
    s.sampleBytes = 4;
    s.wideMono = 1;
    s.channels = 1;
    s.cellLimit = limit;
    return s;
}

}  // namespace

// T = 10 into P = 3: the peaks end on frames 3, 6 and 9 and cover 4, 3 and 3 frames.
TEST(PeakScan, TenFramesIntoThreePeaksEndOnFramesThreeSixAndNine) {
    std::vector<int32_t> src = Ramp(10);
    int32_t cells[8] = {};
    PeakScanState s = MonoWide(src.data(), 10, cells, 3);
    InitPeakScan(&s);
    ASSERT_EQ(RunPeakKernel(&s), S_OK);
    const int32_t expected[6] = {0, 3, 4, 6, 7, 9};
    EXPECT_EQ(std::memcmp(cells, expected, sizeof expected), 0);
    EXPECT_EQ(s.cursor, cells + 6);
    // The cell after the last holds fresh running values.
    EXPECT_EQ(cells[6], 0x7FFFFFFF);
    EXPECT_EQ(cells[7], int32_t(0x80000000));
}

// T = 3 into P = 10: a peak completes on every frame; only three cells get peaks, the fourth
// the fresh values, and the rest keep what the caller put there.
TEST(PeakScan, ThreeFramesIntoTenPeaksFillThreeCells) {
    std::vector<int32_t> src = {5, -6, 7};
    std::vector<int32_t> cells(20, 0x55);
    PeakScanState s = MonoWide(src.data(), 3, cells.data(), 10);
    InitPeakScan(&s);
    ASSERT_EQ(RunPeakKernel(&s), S_OK);
    EXPECT_EQ(cells[0], 5);
    EXPECT_EQ(cells[1], 5);
    EXPECT_EQ(cells[2], -6);
    EXPECT_EQ(cells[3], -6);
    EXPECT_EQ(cells[4], 7);
    EXPECT_EQ(cells[5], 7);
    for (int i = 8; i < 20; ++i) EXPECT_EQ(cells[i], 0x55) << i;
}

// A peak that spans two blocks gives the cell of one block of both halves, for every split.
TEST(PeakScan, APeakAcrossBlocksEqualsOneBlock) {
    std::vector<int32_t> src(1000);
    unsigned x = 3;
    for (auto& v : src) v = int32_t(x = x * 1103515245u + 12345u);
    std::vector<int32_t> whole(2 * 8), split(2 * 8);
    PeakScanState a = MonoWide(src.data(), 1000, whole.data(), 7);
    InitPeakScan(&a);
    ASSERT_EQ(RunPeakKernel(&a), S_OK);
    for (int cut : {1, 142, 143, 500, 999}) {
        std::fill(split.begin(), split.end(), 0);
        PeakScanState b = MonoWide(src.data(), cut, split.data(), 7);
        b.total = b.countdown[0] = b.countdown[1] = 1000;
        InitPeakScan(&b);
        ASSERT_EQ(RunPeakKernel(&b), S_OK);
        b.source = src.data() + cut;
        b.blockFrames = 1000 - cut;
        ASSERT_EQ(RunPeakKernel(&b), S_OK);
        EXPECT_EQ(split, whole) << "split at " << cut;
    }
}

// 24-bit mono 0x7FFFFF becomes 0x7FFFFF00 in a 32-bit cell; 24-bit stereo 0x800000 becomes
// 0x8000 in a 16-bit cell; 16-bit mono without wide mono keeps 16-bit cells.
TEST(PeakScan, CellLayoutsFollowTheInput) {
    {
        const BYTE src[3] = {0xFF, 0xFF, 0x7F};
        int32_t cells[4] = {};
        PeakScanState s = MonoWide(src, 1, cells, 1);
        s.sampleBytes = 3;
        s.wideMono = 1;
        InitPeakScan(&s);
        ASSERT_EQ(RunPeakKernel(&s), S_OK);
        EXPECT_EQ(cells[0], 0x7FFFFF00);
        EXPECT_EQ(cells[1], 0x7FFFFF00);
    }
    {
        const BYTE src[6] = {0x00, 0x00, 0x80, 0x00, 0x00, 0x01};
        int16_t cells[8] = {};
        PeakScanState s = MonoWide(src, 1, cells, 1);
        s.sampleBytes = 3;
        s.channels = 2;
        s.wideMono = 0;
        InitPeakScan(&s);
        ASSERT_EQ(RunPeakKernel(&s), S_OK);
        EXPECT_EQ(uint16_t(cells[0]), 0x8000);  // minimum left
        EXPECT_EQ(cells[1], 0x0100);            // minimum right
        EXPECT_EQ(uint16_t(cells[2]), 0x8000);  // maximum left
        EXPECT_EQ(cells[3], 0x0100);
    }
    {
        const int16_t src[2] = {-3, 9};
        int16_t cells[4] = {};
        PeakScanState s = MonoWide(src, 2, cells, 1);
        s.sampleBytes = 2;
        s.wideMono = 0;
        EXPECT_EQ(PeakCellBytes(s), 4);
        InitPeakScan(&s);
        ASSERT_EQ(RunPeakKernel(&s), S_OK);
        EXPECT_EQ(cells[0], -3);
        EXPECT_EQ(cells[1], 9);
    }
    {
        const float src[4] = {0.5f, -0.25f, -1.0f, 0.75f};
        float cells[8] = {};
        PeakScanState s = MonoWide(src, 2, cells, 1);
        s.channels = 2;
        s.floatingPoint = 1;
        EXPECT_EQ(PeakCellBytes(s), 16);
        InitPeakScan(&s);
        ASSERT_EQ(RunPeakKernel(&s), S_OK);
        EXPECT_EQ(cells[0], -1.0f);
        EXPECT_EQ(cells[1], -0.25f);
        EXPECT_EQ(cells[2], 0.5f);
        EXPECT_EQ(cells[3], 0.75f);
    }
}

// A float scan whose state says 2 sample bytes writes nothing.
TEST(PeakScan, AFloatScanOfTwoByteSamplesWritesNothing) {
    const float src[4] = {1, 2, 3, 4};
    std::vector<BYTE> cells(64, 0xAB);
    PeakScanState s = MonoWide(src, 4, cells.data(), 2);
    s.floatingPoint = 1;
    s.sampleBytes = 2;
    EXPECT_EQ(RunPeakKernel(&s), E_INVALIDARG);
    EXPECT_EQ(cells, std::vector<BYTE>(64, 0xAB));
}

// A block that would run past the cells it may write fails and writes nothing; one whose last
// peak ends on the limit completes it without touching the cell beyond.
TEST(PeakScan, TheCellLimitHolds) {
    std::vector<int32_t> src = Ramp(10);
    std::vector<int32_t> cells(10, 0x11);
    PeakScanState s = MonoWide(src.data(), 10, cells.data(), 3, cells.data() + 4);  // room for 2 cells
    EXPECT_EQ(RunPeakKernel(&s), E_BOUNDS);
    EXPECT_EQ(cells, std::vector<int32_t>(10, 0x11));
    EXPECT_EQ(s.cursor, cells.data());

    PeakScanState t = MonoWide(src.data(), 10, cells.data(), 3, cells.data() + 6);  // exactly 3
    InitPeakScan(&t);
    ASSERT_EQ(RunPeakKernel(&t), S_OK);
    EXPECT_EQ(cells[4], 7);
    EXPECT_EQ(cells[5], 9);
    EXPECT_EQ(cells[6], 0x11);
    EXPECT_EQ(t.cursor, cells.data() + 6);
    // Nothing more fits.
    t.blockFrames = 1;
    EXPECT_EQ(RunPeakKernel(&t), E_BOUNDS);
}

// Scans on two threads at once give what each gives alone: the running values live in each
// scan's own state and cells.
TEST(PeakScan, ScansOnTwoThreadsDoNotMix) {
    std::vector<int32_t> a(50000), b(50000);
    for (int i = 0; i < 50000; ++i) {
        a[i] = int32_t((int64_t(i) * 7919) % 100003) - 50000;
        b[i] = 1000000 + int32_t((int64_t(i) * 104729) % 99991);
    }
    auto scanAll = [](const std::vector<int32_t>& src, int rounds) {
        std::vector<int32_t> cells(2 * 101);
        for (int r = 0; r < rounds; ++r) {
            PeakScanState s = MonoWide(src.data(), 0, cells.data(), 100);
            s.total = s.countdown[0] = s.countdown[1] = 50000;
            InitPeakScan(&s);
            for (int at = 0; at < 50000; at += 1000) {
                s.source = src.data() + at;
                s.blockFrames = 1000;
                RunPeakKernel(&s);
            }
        }
        return cells;
    };
    const auto aloneA = scanAll(a, 1), aloneB = scanAll(b, 1);
    std::vector<int32_t> gotA, gotB;
    std::thread t1([&] { gotA = scanAll(a, 40); });
    std::thread t2([&] { gotB = scanAll(b, 40); });
    t1.join();
    t2.join();
    EXPECT_EQ(gotA, aloneA);
    EXPECT_EQ(gotB, aloneB);
}

// More peaks than frames against a limit: the count of cells a block fills is one per frame.
TEST(PeakScan, MorePeaksThanFramesStayInsideTheLimit) {
    std::vector<int32_t> src = Ramp(5);
    std::vector<int32_t> cells(2 * 8, 0x22);
    PeakScanState s = MonoWide(src.data(), 5, cells.data(), 40, cells.data() + 12);  // 6 cells
    InitPeakScan(&s);
    ASSERT_EQ(RunPeakKernel(&s), S_OK);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(cells[2 * i], i);
    EXPECT_EQ(cells[10], 0x7FFFFFFF);
    EXPECT_EQ(cells[12], 0x22);
    PeakScanState t = MonoWide(src.data(), 5, cells.data(), 40, cells.data() + 10);  // 5: ends on the limit
    InitPeakScan(&t);
    ASSERT_EQ(RunPeakKernel(&t), S_OK);
    EXPECT_EQ(t.cursor, cells.data() + 10);
    PeakScanState u = MonoWide(src.data(), 5, cells.data(), 40, cells.data() + 8);  // 4: too few
    EXPECT_EQ(RunPeakKernel(&u), E_BOUNDS);
}
