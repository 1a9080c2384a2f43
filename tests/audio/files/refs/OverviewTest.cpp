// Waveform overviews on real files: the ".WOV" name and layout as sox and a separate python3
// computation of the peak rule read them, peak requests below and above the overview's zoom,
// builds that wait, fail, retry and are renamed into place, and the cache trim.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdio>
#include <cstring>

#include "audio/engine/EngineError.h"
#include "audio/files/WaveFile.h"
#include "audio/files/WaveStreamCache.h"
#include "audio/files/refs/FileRef.h"
#include "platform/win/File.h"
#include "tests/audio/files/refs/FileRefFixture.h"
#include "tests/support/RequireTool.h"

namespace filereftest {

using wavetest::RunTool;

namespace {

std::string OverviewTimeText(const std::string& path) {
    HANDLE h = CreateFileW(W(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    FILETIME t{};
    if (h != INVALID_HANDLE_VALUE) {
        GetFileTime(h, nullptr, nullptr, &t);
        CloseHandle(h);
    }
    char text[32];
    std::snprintf(text, sizeof text, "%x%08x", unsigned(t.dwHighDateTime), unsigned(t.dwLowDateTime));
    return text;
}

void SetMtime(const std::string& path, time_t when) {
    struct utimbuf times{when, when};
    utime(path.c_str(), &times);
}

bool ToolsPresent() { return wavetest::HaveSox() && wavetest::HavePython(); }

}  // namespace

class OverviewTest : public FileRefTest {
protected:
    std::string Python(const std::string& args) {
        int status = 0;
        std::string out = RunTool("python3 '" + PeaksScript() + "' " + args, &status);
        EXPECT_EQ(status, 0) << args;
        return out;
    }
    // The caller's cells of a drawing pass, prepared as the views do.
    std::vector<BYTE> Cells(CFileRef* ref, LONG count, LONG cellBytes) {
        std::vector<BYTE> cells(size_t(count) * cellBytes);
        WAVEFORMATEX f{};
        ref->GetFile()->CopyWaveFormat(&f, 18);
        PeakScanState s;
        s.cursor = cells.data();
        s.channels = f.nChannels;
        s.floatingPoint = f.wFormatTag == 3;
        s.wideMono = f.nChannels == 1 && !s.floatingPoint;
        s.sampleBytes = 4;
        InitPeakScan(&s);
        return cells;
    }
};

TEST_F(OverviewTest, TheNameKeepsLettersAndDigitsAndEndsWithTheFileTime) {
    const std::string path = MakeWave("My Take (2).wav", TestFormat(1, 16, false), 10);
    CFileRef* ref = OpenRef(path);
    ASSERT_NE(ref, nullptr);
    ASSERT_EQ(ref->MakeOverviewName(), S_OK);
    EXPECT_EQ(ref->GetOverviewPath(), W(cache) + u"\\My-Take--2--" + W(OverviewTimeText(path)) + u".WOV");
    CFileRef* gone = OpenRef(dir.file("Gone.wav"));
    ASSERT_EQ(gone->MakeOverviewName(), S_OK);
    EXPECT_EQ(gone->GetOverviewPath(), W(cache) + u"\\Gone-000000000.WOV") << "no file: nine zeros";
    gone->Release();
    ref->Release();
}

// Every layout the kernels take: sox reads 2N frames of the overview's own format, and they are
// the peaks python3 works out from the audio with the countdown rule.
TEST_F(OverviewTest, OverviewsHoldThePeaksOfTheAudio) {
    TALVO_REQUIRE_TOOL(ToolsPresent(), "sox or python3 is not installed");
    struct Case {
        WORD channels, bits;
        bool floatingPoint;
        LONG frames;
        LONG zoom;
        int peakBits;
    } cases[] = {
        {1, 16, false, 1000000, 128, 16}, {2, 16, false, 100000, 128, 16}, {1, 24, false, 70001, 128, 32},
        {2, 24, false, 70001, 100, 16},   {1, 32, false, 50000, 77, 32},   {2, 32, true, 40000, 128, 32},
        {1, 32, true, 33333, 128, 32},    {1, 16, false, 200, 128, 16},    {2, 16, false, 100, 128, 16},
        // Longer than the spans the build reads ahead, in blocks that start anywhere in a sector.
        {2, 16, false, 1200000, 128, 16}, {1, 24, false, 1000001, 100, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.bits << " bits, " << c.frames << " frames");
        settings.picCacheZoom = c.zoom;
        Remake();
        const std::string name = "w" + std::to_string(c.channels) + "_" + std::to_string(c.bits) + "_" +
                                 std::to_string(c.frames) + (c.floatingPoint ? "f" : "") + ".wav";
        const std::string path = MakeWave(name, TestFormat(c.channels, c.bits, c.floatingPoint), c.frames);
        CFileRef* ref = OpenRef(path);
        ASSERT_NE(ref, nullptr);
        ASSERT_EQ(WaitBuilt(ref), S_OK);
        const LONG n = std::max<LONG>(1, c.frames / c.zoom);
        EXPECT_EQ(ref->GetOverviewPeakCount(), n);
        const std::string wov = N(ref->GetOverviewPath());
        ASSERT_TRUE(std::filesystem::exists(wov));
        EXPECT_FALSE(std::filesystem::exists(wov.substr(0, wov.size() - 4) + ".WO~"));
        EXPECT_EQ(RunTool("soxi -s '" + wov + "'"), std::to_string(2 * n) + "\n");
        EXPECT_EQ(RunTool("soxi -c '" + wov + "'"), std::to_string(c.channels) + "\n");
        EXPECT_EQ(RunTool("soxi -b '" + wov + "'"), std::to_string(c.peakBits) + "\n");
        const std::string raw = RunTool("sox '" + wov + "' -t raw - 2>/dev/null");
        EXPECT_EQ(Hex(raw.data(), raw.size()), Python("wov '" + path + "' " + std::to_string(c.zoom)));
        ref->Release();
        EXPECT_TRUE(std::filesystem::exists(wov)) << "a finished overview outlives its reference";
    }
    settings.picCacheZoom = 128;
}

// The build lays its file out without the wave file object: the header page and the length must
// be those the wave file object gives an overview created, sized and closed through it (a fresh
// overview format, 2N frames recorded in the header, room for 2N + 2 frames).
TEST_F(OverviewTest, TheOverviewFileIsLaidOutAsTheWaveFileObjectLaysItOut) {
    struct Case {
        WORD channels, bits;
        bool floatingPoint;
        WORD peakBytes;
    } cases[] = {{1, 16, false, 2}, {2, 16, false, 2}, {1, 24, false, 4}, {2, 24, false, 2}, {2, 32, true, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.bits << " bits");
        const LONG frames = 50000;
        const std::string path = MakeWave("lay" + std::to_string(c.channels) + "_" + std::to_string(c.bits) + ".wav",
                                          TestFormat(c.channels, c.bits, c.floatingPoint), frames);
        CFileRef* ref = OpenRef(path);
        ASSERT_NE(ref, nullptr);
        ASSERT_EQ(WaitBuilt(ref), S_OK);
        const LONG n = ref->GetOverviewPeakCount();
        const std::vector<BYTE> built = wavetest::ReadBytes(N(ref->GetOverviewPath()));
        ref->Release();

        WAVEFORMATEX f = TestFormat(c.channels, WORD(8 * c.peakBytes), c.floatingPoint);
        const std::string made = dir.file("made.wav");
        {
            CRiffWaveFile file(Services());
            ASSERT_EQ(file.Open(W(made).c_str(), AUDFILE_CREATE, 2, LONG(c.peakBytes) * (n + 1) * c.channels), S_OK);
            ASSERT_EQ(file.WriteHeader(&f), S_OK);
            ASSERT_GE(file.Seek(2 * n, AUDFILE_SEEK_CURRENT), 0);
            ASSERT_EQ(file.Close(), S_OK);
        }
        const std::vector<BYTE> expected = wavetest::ReadBytes(made);
        ASSERT_EQ(built.size(), expected.size());
        EXPECT_EQ(Hex(built.data(), 4096), Hex(expected.data(), 4096));
    }
}

TEST_F(OverviewTest, AOneFrameFileGetsNoOverview) {
    const std::string path = MakeWave("one.wav", TestFormat(1, 16, false), 1);
    CFileRef* ref = OpenRef(path);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->OpenOverview(), 0);
    EXPECT_FALSE(table->Renderer().IsQueued(ref));
    EXPECT_EQ(ref->GetOverviewPeakCount(), 1);
    std::vector<BYTE> cells = Cells(ref, 1, 8);
    void* cursor = cells.data();
    EXPECT_EQ(ref->GetPeaks(0, 1, 500.0, &cursor, 1), S_OK) << "peaks come from the audio";
    EXPECT_FALSE(std::filesystem::exists(N(ref->GetOverviewPath())));
    ref->Release();
}

// A request that lies inside one peak of the overview reads that peak's chunk: its cell is the
// peak of the whole stretch, not the zeros of a level never filled.
TEST_F(OverviewTest, ARequestInsideOneOverviewPeakReadsThatPeak) {
    std::vector<BYTE> samples(200 * 2, 0);
    const int16_t spike = 20000;
    std::memcpy(samples.data() + 6, &spike, 2);
    const WAVEFORMATEX f = TestFormat(1, 16, false, 8000);
    wavetest::WaveParts p;
    p.format = &f;
    p.samples = samples;
    const std::string path = dir.file("spike.wav");
    ASSERT_TRUE(wavetest::WriteBytes(path, wavetest::BuildWave(p)));
    CFileRef* ref = OpenRef(path);
    ASSERT_NE(ref, nullptr);
    ASSERT_EQ(ref->OpenOverview(), 0);
    ASSERT_EQ(WaitBuilt(ref), S_OK);
    ASSERT_EQ(ref->GetOverviewPeakCount(), 1);
    std::vector<BYTE> cells = Cells(ref, 1, 8);
    void* cursor = cells.data();
    // Far above Z, so the level answers; frames 0..5 are inside the one overview peak.
    ASSERT_EQ(ref->GetPeaks(0, 5, 1000.0, &cursor, 1), S_OK);
    int32_t v[2];
    std::memcpy(v, cells.data(), 8);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[1], int32_t(spike) * 65536);
    ref->Release();
}

// Peak requests at zooms below, at and above Z give python3's cells.
TEST_F(OverviewTest, PeakRequestsGiveTheCellsOfTheRule) {
    TALVO_REQUIRE_TOOL(ToolsPresent(), "sox or python3 is not installed");
    struct Source {
        WORD channels, bits;
        bool floatingPoint;
        LONG frames;
    } sources[] = {{2, 16, false, 150000}, {1, 16, false, 120000}, {1, 24, false, 100000}, {2, 24, false, 90000},
                   {2, 32, true, 80000},   {1, 32, true, 60000},   {1, 16, false, 1000}};
    struct Request {
        LONG first, end;
        double framesPerCell;
        LONG count;
    } requests[] = {{0, 2000, 1.0, 2000}, {1000, 9000, 100.0, 80}, {0, 12800, 128.0, 100}, {0, 40000, 128.0001, 312},
                    {777, 60000, 256.0, 231}, {0, 1000, 200.0, 5}, {5000, 7000, 1000.0, 10}, {100, 1000, 300.0, 3}};
    for (const Source& src : sources) {
        const std::string name = "p" + std::to_string(src.channels) + "_" + std::to_string(src.bits) +
                                 (src.floatingPoint ? "f" : "") + "_" + std::to_string(src.frames) + ".wav";
        const std::string path = MakeWave(name, TestFormat(src.channels, src.bits, src.floatingPoint), src.frames);
        CFileRef* ref = OpenRef(path);
        ASSERT_NE(ref, nullptr);
        ASSERT_EQ(WaitBuilt(ref), S_OK);
        // Peak reads go around the read cache's bounce buffer (the disk reader's), unbuffered or not.
        auto* wave = dynamic_cast<CRiffWaveFile*>(ref->GetFile());
        SCOPED_TRACE(wave && wave->IsDirect() ? "unbuffered" : "buffered (the folder refuses unbuffered I/O)");
        ASSERT_TRUE(readCache.SetSlots(1, 128));
        BYTE* bounce = readCache.GetBuffer(0, FALSE);
        ASSERT_NE(bounce, nullptr);
        std::memset(bounce, 0xA5, readCache.GetSlotSize());
        const std::vector<BYTE> untouched(bounce, bounce + readCache.GetSlotSize());
        const LONG cellBytes = src.floatingPoint && src.channels == 2 ? 16 : 8;
        for (const Request& r : requests) {
            const LONG end = std::min(r.end, src.frames);
            if (r.first >= end) continue;
            SCOPED_TRACE(testing::Message() << name << " [" << r.first << ", " << end << ") at " << r.framesPerCell);
            std::vector<BYTE> cells = Cells(ref, r.count, cellBytes);
            void* cursor = cells.data();
            ASSERT_EQ(ref->GetPeaks(r.first, end, r.framesPerCell, &cursor, r.count), S_OK);
            const std::string args = std::to_string(r.first) + " " + std::to_string(end);
            std::string expected;
            if (r.framesPerCell <= 128.0) {
                expected = Python("direct '" + path + "' " + args + " " + std::to_string(r.count));
                EXPECT_EQ(cursor, cells.data() + cells.size());
            } else {
                char fpc[32];
                std::snprintf(fpc, sizeof fpc, "%.17g", r.framesPerCell);
                expected = Python("level '" + path + "' 128 " + args + " " + fpc + " " + std::to_string(r.count));
            }
            const std::string got = Hex(cells.data(), cells.size());
            EXPECT_EQ(got.size(), expected.size());
            size_t at = 0;
            while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
            EXPECT_EQ(at, got.size()) << "first difference in cell " << at / (2 * cellBytes) << ": "
                                      << got.substr(at / 16 * 16, 48) << " for " << expected.substr(at / 16 * 16, 48);
        }
        EXPECT_TRUE(std::equal(untouched.begin(), untouched.end(), bounce)) << "the bounce buffer was used";
        ref->Release();
    }
    readCache.Free();
}

TEST_F(OverviewTest, ArgumentsAreChecked) {
    const std::string path = MakeWave("args.wav", TestFormat(2, 16, false), 5000);
    CFileRef* ref = OpenRef(path);
    ASSERT_NE(ref, nullptr);
    std::vector<BYTE> cells(80, 0x5A);
    void* cursor = cells.data();
    EXPECT_EQ(ref->GetPeaks(0, 100, 0.5, &cursor, 10), E_INVALIDARG);
    EXPECT_EQ(ref->GetPeaks(50, 10, 10.0, &cursor, 10), E_INVALIDARG);
    EXPECT_EQ(ref->GetPeaks(-1, 10, 10.0, &cursor, 10), E_INVALIDARG);
    EXPECT_EQ(ref->GetPeaks(0, 10, 10.0, &cursor, -1), E_INVALIDARG);
    EXPECT_EQ(ref->GetPeaks(10, 10, 10.0, &cursor, 10), S_OK);
    EXPECT_EQ(ref->GetPeaks(0, 10, 10.0, &cursor, 0), S_OK);
    EXPECT_EQ(cursor, cells.data());
    EXPECT_EQ(cells, std::vector<BYTE>(80, 0x5A));
    ref->Release();
}

// While the engine plays the build waits: requests answer "not ready" and leave the cells and
// the cursor alone. A build is written under another name and renamed when whole.
TEST_F(OverviewTest, BuildsWaitForTheEngineAndAreRenamedWhenDone) {
    const std::string path = MakeWave("busy.wav", TestFormat(2, 16, false), 200000);
    activity.busy = true;
    CFileRef* ref = OpenRef(path);
    ASSERT_NE(ref, nullptr);
    std::vector<BYTE> cells(16 * 8, 0x33);
    void* cursor = cells.data();
    EXPECT_EQ(ref->GetPeaks(0, 100000, 1000.0, &cursor, 16), 1);
    EXPECT_EQ(ref->GetPeaks(0, 100000, 10.0, &cursor, 16), 1);
    EXPECT_EQ(cursor, cells.data());
    EXPECT_EQ(cells, std::vector<BYTE>(16 * 8, 0x33));
    EXPECT_TRUE(table->Renderer().IsQueued(ref));
    // The worker's steps by hand while it waits.
    const std::string wov = N(ref->GetOverviewPath());
    const std::string building = wov.substr(0, wov.size() - 4) + ".WO~";
    {
        table->Renderer().GetQueueLock().Lock();
        ASSERT_EQ(ref->CreateOverview(), S_OK);
        EXPECT_TRUE(std::filesystem::exists(building));
        EXPECT_FALSE(std::filesystem::exists(wov)) << "no overview name before the build is whole";
        HRESULT hr;
        int steps = 0;
        while ((hr = ref->StepOverview()) == 0) ++steps;
        EXPECT_EQ(hr, 1);
        EXPECT_EQ(steps, (200000 * 4 + 131071) / 131072);
        table->Renderer().FinishOverview(ref, FALSE);
        table->Renderer().GetQueueLock().Unlock();
    }
    EXPECT_TRUE(std::filesystem::exists(wov));
    EXPECT_FALSE(std::filesystem::exists(building));
    EXPECT_EQ(ref->GetPeaks(0, 100000, 1000.0, &cursor, 16), S_OK);
    activity.busy = false;
    ref->Release();
}

// An overview of the wrong peak count, or a build a crash left, is not taken: a new one is built.
TEST_F(OverviewTest, StaleOverviewsAreRebuilt) {
    TALVO_REQUIRE_TOOL(ToolsPresent(), "sox or python3 is not installed");
    const std::string path = MakeWave("stale.wav", TestFormat(1, 16, false), 12800);
    CFileRef* ref = OpenRef(path);
    ASSERT_NE(ref, nullptr);
    ASSERT_EQ(ref->MakeOverviewName(), S_OK);
    const std::string wov = N(ref->GetOverviewPath());
    ref->Release();
    // 40 peaks where 100 belong, all zero.
    const WAVEFORMATEX f = TestFormat(1, 16, false);
    wavetest::WaveParts p;
    p.format = &f;
    p.samples.assign(80 * 2, 0);
    ASSERT_TRUE(wavetest::WriteBytes(wov, wavetest::BuildWave(p)));
    ASSERT_TRUE(wavetest::WriteBytes(wov.substr(0, wov.size() - 4) + ".WO~", wavetest::BuildWave(p)));
    ref = OpenRef(path);
    EXPECT_EQ(ref->OpenOverview(), 0) << "queued for a new build";
    ASSERT_EQ(WaitBuilt(ref), S_OK);
    const std::string raw = RunTool("sox '" + wov + "' -t raw - 2>/dev/null");
    EXPECT_EQ(Hex(raw.data(), raw.size()), Python("wov '" + path + "' 128"));
    ref->Release();
    // The good one is taken as it is, and touched.
    SetMtime(wov, 1000000000);
    ref = OpenRef(path);
    EXPECT_EQ(ref->OpenOverview(), 1);
    struct stat st;
    ASSERT_EQ(stat(wov.c_str(), &st), 0);
    EXPECT_GT(st.st_mtime, 1000000000 + 86400);
    ref->Release();
}

// A read ahead that cannot start, or that comes short, leaves the build to read the block
// itself: the cells are those of the rule all the same.
TEST_F(OverviewTest, ReadsAheadThatFailLeaveTheCellsAsTheyAre) {
    TALVO_REQUIRE_TOOL(ToolsPresent(), "sox or python3 is not installed");
    const std::string path = MakeWave("ahead.wav", TestFormat(2, 16, false), 900000);
    const std::string expected = Python("wov '" + path + "' 128");
    for (const int failing : {1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << "read ahead " << failing << " refused");
        Remake();
        std::atomic<int> large{0};
        io.failWhen = [&](const wavefiletest::FileOp& op) {
            // Reads ahead are the reads of more than a block.
            return op.kind == wavefiletest::FileOp::Read && op.bytes > 200000 && ++large == failing;
        };
        CFileRef* ref = OpenRef(path);
        ASSERT_NE(ref, nullptr);
        ASSERT_EQ(WaitBuilt(ref), S_OK);
        io.failWhen = nullptr;
        EXPECT_GE(large, failing);
        const std::string raw = RunTool("sox '" + N(ref->GetOverviewPath()) + "' -t raw - 2>/dev/null");
        EXPECT_EQ(Hex(raw.data(), raw.size()), expected);
        ref->DeleteOverview();
        ref->Release();
    }
}

// A build whose reads fail leaves nothing on disk, and the next request builds again.
TEST_F(OverviewTest, AFailedBuildCanRetry) {
    const std::string path = MakeWave("retry.wav", TestFormat(2, 16, false), 100000);
    CFileRef* ref = OpenRef(path);
    ASSERT_NE(ref, nullptr);
    std::atomic<bool> failing{true};
    io.failWhen = [&](const wavefiletest::FileOp& op) { return failing && op.kind == wavefiletest::FileOp::Read; };
    EXPECT_EQ(WaitBuilt(ref), E_FAIL);
    EXPECT_FALSE(ref->HasBuildState());
    const std::string wov = N(ref->GetOverviewPath());
    EXPECT_FALSE(std::filesystem::exists(wov));
    EXPECT_FALSE(std::filesystem::exists(wov.substr(0, wov.size() - 4) + ".WO~"));
    failing = false;
    ASSERT_EQ(WaitBuilt(ref), S_OK);
    EXPECT_TRUE(std::filesystem::exists(wov));
    ref->Release();
}

// A chunk whose scan failed is read again by the next request, not kept as done.
TEST_F(OverviewTest, AFailedChunkIsScannedAgain) {
    const LONG frames = 2200000;  // two chunks of overview peaks
    const std::string path = MakeWave("chunk.wav", TestFormat(1, 16, false), frames);
    auto request = [&](CFileRef* ref, LONG first, LONG end, std::vector<BYTE>* cells) {
        *cells = Cells(ref, 100, 8);
        void* c = cells->data();
        return ref->GetPeaks(first, end, 30000.0, &c, 100);
    };
    CFileRef* ref = OpenRef(path);
    ASSERT_NE(ref, nullptr);
    ASSERT_EQ(WaitBuilt(ref), S_OK);
    std::vector<BYTE> cells;
    ASSERT_EQ(request(ref, 0, 100000, &cells), S_OK);  // chunk 0, and the overview is open
    std::atomic<bool> failing{true};
    io.failWhen = [&](const wavefiletest::FileOp& op) { return failing && op.kind == wavefiletest::FileOp::Read; };
    EXPECT_LT(request(ref, 0, frames, &cells), 0) << "chunk 1 cannot be read";
    failing = false;
    io.failWhen = nullptr;
    std::vector<BYTE> again;
    ASSERT_EQ(request(ref, 0, frames, &again), S_OK);
    ref->Release();
    // As a reference that never failed gives them.
    Remake();
    ref = OpenRef(path);
    ASSERT_EQ(WaitBuilt(ref), S_OK);
    std::vector<BYTE> fresh;
    ASSERT_EQ(request(ref, 0, frames, &fresh), S_OK);
    EXPECT_EQ(again, fresh);
    ref->Release();
}

// Two requests that split a range give the cells of one request over it; levels are reused at
// their zoom, and a third zoom takes over the level used longest ago.
TEST_F(OverviewTest, LevelsAreReusedAndRecycled) {
    const std::string path = MakeWave("levels.wav", TestFormat(2, 16, false), 4200000);
    CFileRef* ref = OpenRef(path);
    ASSERT_NE(ref, nullptr);
    ASSERT_EQ(WaitBuilt(ref), S_OK);
    std::vector<BYTE> one = Cells(ref, 16384, 8);
    void* cursor = one.data();
    ASSERT_EQ(ref->GetPeaks(0, 4194304, 256.0, &cursor, 16384), S_OK);
    std::vector<BYTE> two = Cells(ref, 16384, 8);
    cursor = two.data();
    ASSERT_EQ(ref->GetPeaks(0, 2097152, 256.0, &cursor, 8192), S_OK);
    EXPECT_EQ(cursor, two.data() + 8192 * 8);
    ASSERT_EQ(ref->GetPeaks(2097152, 4194304, 256.0, &cursor, 8192), S_OK);
    EXPECT_EQ(one, two);

    std::atomic<int> reads{0};
    io.failWhen = [&](const wavefiletest::FileOp& op) {
        if (op.kind == wavefiletest::FileOp::Read) ++reads;
        return false;
    };
    auto ask = [&](double fpc) {
        std::vector<BYTE> cells = Cells(ref, 64, 8);
        void* c = cells.data();
        EXPECT_EQ(ref->GetPeaks(0, 4000000, fpc, &c, 64), S_OK);
        return cells;
    };
    ask(300.0);
    const int afterFirst = reads;
    EXPECT_GT(afterFirst, 0);
    const auto again = ask(256.0);
    ask(300.0);
    EXPECT_EQ(reads, afterFirst) << "two zooms, two levels: no rescans";
    ask(500.0);  // replaces 256, the one used longest ago
    const int afterThird = reads;
    EXPECT_GT(afterThird, afterFirst);
    ask(300.0);
    EXPECT_EQ(reads, afterThird);
    EXPECT_EQ(ask(256.0), again);
    EXPECT_GT(reads, afterThird) << "the replaced zoom is scanned again";
    io.failWhen = nullptr;
    ref->Release();
}

// Deleting an overview while it is built removes the partial file and the queue entry; the next
// request builds a new one. A reference destroyed during a build leaves no partial file.
TEST_F(OverviewTest, DeletingAnOverviewDuringItsBuild) {
    const std::string path = MakeWave("del.wav", TestFormat(2, 16, false), 100000);
    activity.busy = true;
    CFileRef* ref = OpenRef(path);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->OpenOverview(), 0);
    const std::string wov = N(ref->GetOverviewPath());
    const std::string building = wov.substr(0, wov.size() - 4) + ".WO~";
    table->Renderer().GetQueueLock().Lock();
    ASSERT_EQ(ref->CreateOverview(), S_OK);
    ASSERT_EQ(ref->StepOverview(), 0);
    table->Renderer().GetQueueLock().Unlock();
    EXPECT_TRUE(std::filesystem::exists(building));
    ASSERT_EQ(ref->DeleteOverview(), S_OK);
    EXPECT_FALSE(std::filesystem::exists(building));
    EXPECT_FALSE(table->Renderer().IsQueued(ref));
    EXPECT_FALSE(ref->HasBuildState());
    EXPECT_EQ(ref->OpenOverview(), 0);
    EXPECT_TRUE(table->Renderer().IsQueued(ref));
    table->Renderer().GetQueueLock().Lock();
    ASSERT_EQ(ref->CreateOverview(), S_OK);
    table->Renderer().GetQueueLock().Unlock();
    EXPECT_TRUE(std::filesystem::exists(building));
    ref->Release();
    EXPECT_FALSE(std::filesystem::exists(building));
    EXPECT_FALSE(std::filesystem::exists(wov));
    activity.busy = false;
}

// PicCacheMB 1 with three overviews of 614,400 bytes: the next build deletes the two oldest by
// last-write time; one used today counts as new, one this process holds open stays, and "*.WOV"
// is matched without regard to case.
TEST_F(OverviewTest, TheCacheTrimsOldestFirst) {
    settings.picCacheMB = 1;
    Remake();
    const std::vector<BYTE> block(614400, 0);
    const std::string a = cache + "/a.WOV", b = cache + "/b.wov", c = cache + "/c.WOV";
    for (const std::string& p : {a, b, c}) ASSERT_TRUE(wavetest::WriteBytes(p, block));
    SetMtime(a, 1500000000);
    SetMtime(b, 1400000000);
    SetMtime(c, 1600000000);
    const std::string path = MakeWave("small.wav", TestFormat(1, 16, false), 50000);
    CFileRef* ref = OpenRef(path);
    ASSERT_EQ(WaitBuilt(ref), S_OK);
    EXPECT_FALSE(std::filesystem::exists(b));
    EXPECT_FALSE(std::filesystem::exists(a));
    EXPECT_TRUE(std::filesystem::exists(c));
    EXPECT_TRUE(std::filesystem::exists(N(ref->GetOverviewPath())));
    ref->Release();

    // Used today: it outlives an older-built one that was not used since.
    for (const std::string& p : {a, b}) ASSERT_TRUE(wavetest::WriteBytes(p, block));
    SetMtime(a, 1500000000);
    SetMtime(b, 1400000000);
    SetMtime(c, 1300000000);
    CFileRef* used = OpenRef(path);
    EXPECT_EQ(used->OpenOverview(), 1);  // touches it
    std::vector<BYTE> cells = Cells(used, 4, 8);
    void* cursor = cells.data();
    ASSERT_EQ(used->GetPeaks(0, 50000, 12500.0, &cursor, 4), S_OK);  // holds it open
    SetMtime(N(used->GetOverviewPath()), 1000000000);                // older than all
    const std::string other = MakeWave("other.wav", TestFormat(1, 16, false), 50000);
    CFileRef* next = OpenRef(other);
    ASSERT_EQ(WaitBuilt(next), S_OK);
    EXPECT_TRUE(std::filesystem::exists(N(used->GetOverviewPath()))) << "in use: skipped";
    EXPECT_FALSE(std::filesystem::exists(c));
    EXPECT_FALSE(std::filesystem::exists(b));
    EXPECT_TRUE(std::filesystem::exists(a));
    next->Release();
    used->Release();
}

}  // namespace filereftest

namespace filereftest {

// 8-bit audio has no peak layout: no overview is made and its peak requests fail cleanly.
TEST_F(OverviewTest, AudioOfOtherLayoutsGetsNoOverview) {
    const std::string path = MakeWave("eight.wav", TestFormat(1, 8, false), 20000);
    CFileRef* ref = OpenRef(path);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->OpenOverview(), 0);
    EXPECT_FALSE(table->Renderer().IsQueued(ref));
    std::vector<BYTE> cells(10 * 8, 0x44);
    void* cursor = cells.data();
    EXPECT_EQ(ref->GetPeaks(0, 20000, 500.0, &cursor, 10), E_INVALIDARG);
    EXPECT_EQ(cells, std::vector<BYTE>(80, 0x44));
    EXPECT_FALSE(std::filesystem::exists(N(ref->GetOverviewPath())));
    ref->Release();
}

}  // namespace filereftest
