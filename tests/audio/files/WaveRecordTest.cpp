// Recording through the background writer: many files filled on one thread and flushed on
// another, overruns refused whole, and write failures at every step reported.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include "audio/engine/EngineError.h"
#include "audio/files/WaveFile.h"
#include "audio/files/WaveFormat.h"
#include "platform/win/NativePath.h"
#include "tests/audio/files/WaveFileFixture.h"
#include "tests/audio/files/WaveTestFiles.h"
#include "tests/support/RequireTool.h"
#include "tests/support/TempDir.h"

namespace waverecordtest {

using wavefiletest::FaultyIo;
using wavefiletest::FileOp;
using wavefiletest::RecordingErrorUI;
using wavetest::ReadBytes;

std::u16string W(const std::string& s) { return TalvoWidePath(s); }

WAVEFORMATEX Mono24(DWORD rate) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 1;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = 24;
    f.nBlockAlign = 3;
    f.nAvgBytesPerSec = rate * 3;
    return f;
}

// The generated signal: a different 24-bit value at every frame of every file.
void Signal(int file, LONG frame, LONG frames, BYTE* out) {
    for (LONG i = 0; i < frames; ++i) {
        uint32_t x = static_cast<uint32_t>(frame + i) * 2654435761u ^ static_cast<uint32_t>(file + 1) * 40503u;
        x ^= x >> 13;
        out[3 * i] = BYTE(x);
        out[3 * i + 1] = BYTE(x >> 8);
        out[3 * i + 2] = BYTE(x >> 16);
    }
}

class WaveRecordTest : public ::testing::Test {
protected:
    WaveFileServices Services() {
        WaveFileServices s;
        s.errorUI = &ui;
        s.io = &io;
        return s;
    }
    talvotest::TempDir dir;
    RecordingErrorUI ui;
    FaultyIo io;
};

// 24 files of 10 s at 48 kHz 24-bit: the recording thread fills them in 10 ms blocks (a refused
// block is offered again, as the engine's recorder keeps it), the writer thread flushes; every
// file holds exactly the signal. In the test's folder, on tmpfs, and on a file system that
// refuses unbuffered I/O (the files then go on buffered, as with "WriteCache").
TEST_F(WaveRecordTest, TwentyFourFilesRecordedAtOnceHoldExactlyTheirSignal) {
    constexpr int kFiles = 24;
    constexpr LONG kRate = 48000, kFrames = 10 * kRate, kBlock = 480;
    struct Where {
        std::string folder;
        bool refused;
        LONG flushMultiple;
    };
    std::vector<Where> places{{dir.path(), false, 1}, {dir.path() + "/refusing", true, 1},
                              {dir.path() + "/one-by-one", false, 0}};
    std::string shm = "/dev/shm/talvo-test-XXXXXX";
    if (std::filesystem::is_directory("/dev/shm") && mkdtemp(shm.data())) places.push_back({shm, false, 1});
    for (const Where& place : places) {
        const std::string& folder = place.folder;
        SCOPED_TRACE(folder);
        std::filesystem::create_directories(folder);
        io.refuseUnbuffered = place.refused;
        WaveFileServices services = Services();
        services.settings.flushMultiple = place.flushMultiple;
        const WAVEFORMATEX fmt = Mono24(kRate);
        std::vector<std::unique_ptr<CRiffWaveFile>> files;
        for (int i = 0; i < kFiles; ++i) {
            files.push_back(std::make_unique<CRiffWaveFile>(services));
            const std::string path = folder + "/track" + std::to_string(i) + ".wav";
            ASSERT_EQ(files.back()->Open(W(path).c_str(), AUDFILE_CREATE | AUDFILE_DIRECT, 3, kFrames), S_OK);
            ASSERT_EQ(files.back()->WriteHeader(&fmt), S_OK);
            files.back()->SetWriterRegistration(true);
        }
        const bool direct = files[0]->IsDirect();
        if (place.refused) {
            EXPECT_FALSE(direct);
        }
        std::atomic<bool> recording{true};
        std::atomic<int> flushFailures{0};
        std::thread writer([&] {
            while (recording.load()) {
                if (FAILED(CRiffWaveFile::FlushPendingWrites(services.settings))) ++flushFailures;
                std::this_thread::yield();
            }
        });
        long refused = 0;
        std::vector<BYTE> block(kBlock * 3);
        for (LONG at = 0; at < kFrames; at += kBlock)
            for (int i = 0; i < kFiles; ++i) {
                Signal(i, at, kBlock, block.data());
                while (files[i]->WriteAsync(block.data(), kBlock) == 0) {
                    ++refused;
                    std::this_thread::yield();
                }
            }
        recording = false;
        writer.join();
        LONG overruns = 0;
        for (auto& f : files) {
            overruns += f->GetOverrunCount();
            EXPECT_EQ(f->Close(), S_OK);
        }
        std::printf("[ info ] %s: %s%s, %ld blocks waited for the writer\n", folder.c_str(),
                    direct ? "direct I/O" : "buffered (refused)", place.flushMultiple ? "" : ", halves one by one",
                    refused);
        EXPECT_EQ(overruns, refused);
        EXPECT_EQ(flushFailures.load(), 0);
        std::vector<BYTE> expected(kFrames * 3);
        for (int i = 0; i < kFiles; ++i) {
            SCOPED_TRACE(i);
            Signal(i, 0, kFrames, expected.data());
            const std::vector<BYTE> b = ReadBytes(folder + "/track" + std::to_string(i) + ".wav");
            ASSERT_GE(b.size(), 4096 + expected.size());
            EXPECT_EQ(std::memcmp(b.data() + 4096, expected.data(), expected.size()), 0);
            WaveFileInfo info;
            ASSERT_EQ(ParseWaveBytes(b.data(), static_cast<DWORD>(b.size()), 0, &info), S_OK);
            EXPECT_EQ(info.dataSize, expected.size());
        }
        if (folder.rfind("/dev/shm/", 0) == 0) std::filesystem::remove_all(folder);
    }
}

// With no writer running, the second half fills and the next block that would need the first
// half again is refused whole and counted; the bytes waiting are untouched.
TEST_F(WaveRecordTest, AnOverrunIsRefusedWithoutCopyingAndCounted) {
    WaveFileServices services = Services();
    services.settings.diskRecBufSize = 8;  // halves of 8 KB
    const std::string path = dir.file("over.wav");
    CRiffWaveFile f(services);
    ASSERT_EQ(f.Open(W(path).c_str(), AUDFILE_CREATE | AUDFILE_DIRECT, 3, 0), S_OK);
    const WAVEFORMATEX fmt = Mono24(48000);
    ASSERT_EQ(f.WriteHeader(&fmt), S_OK);
    f.SetWriterRegistration(true);
    // 8192-byte halves hold 2730.67 frames; blocks of 100 frames (300 bytes).
    std::vector<BYTE> block(300);
    LONG frame = 0, taken = 0;
    for (;;) {
        Signal(0, frame, 100, block.data());
        if (f.WriteAsync(block.data(), 100) == 0) break;
        frame += 100;
        ++taken;
    }
    EXPECT_EQ(f.GetOverrunCount(), 1);
    EXPECT_EQ(CRiffWaveFile::GetPendingHalfCount() >= 1, true);
    // Half 1 waits; half 2 took what fits short of its end: 16383 bytes at most.
    EXPECT_EQ(taken, 54);  // 5400 frames = 16200 bytes; the next 300 would reach 16384
    EXPECT_EQ(f.WriteAsync(block.data(), 100), 0);
    EXPECT_EQ(f.GetOverrunCount(), 2);
    ASSERT_EQ(CRiffWaveFile::FlushPendingWrites(services.settings), S_OK);  // half 1 goes
    Signal(0, frame, 100, block.data());
    EXPECT_EQ(f.WriteAsync(block.data(), 100), 100);  // now it fits
    frame += 100;
    ASSERT_EQ(f.Close(), S_OK);
    std::vector<BYTE> expected(frame * 3);
    Signal(0, 0, frame, expected.data());
    const std::vector<BYTE> b = ReadBytes(path);
    ASSERT_GE(b.size(), 4096 + expected.size());
    EXPECT_EQ(std::memcmp(b.data() + 4096, expected.data(), expected.size()), 0);
}

enum class Step { Create, Header, Streaming, Tail, HeaderPatch };

struct FaultCase {
    const char* name;
    Step step;
    HRESULT where;  // the code the failing call gives
    DWORD message;  // what the error UI is told
};

// A failed write is reported wherever it happens: by the open, the header, the writer's step or
// the close; the close still finishes the file as far as it can and closes it.
TEST_F(WaveRecordTest, WriteFailuresAreReportedAtEveryStep) {
    const FaultCase cases[] = {
        {"create", Step::Create, AUDERR_WAVE_OPEN, 0xC0000103},
        {"header", Step::Header, AUDERR_WAVE_WRITE, 0},
        {"streaming write", Step::Streaming, AUDERR_WAVE_WRITE, 0xC0000107},
        {"tail pad", Step::Tail, AUDERR_WAVE_WRITE, 0xC0000107},
        {"header patch", Step::HeaderPatch, AUDERR_WAVE_HEADER, 0xC0000113},
    };
    const WAVEFORMATEX fmt = Mono24(48000);
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingErrorUI errors;
        FaultyIo faulty;
        WaveFileServices services;
        services.errorUI = &errors;
        services.io = &faulty;
        services.settings.diskRecBufSize = 8;
        const DWORD half = 8192;
        std::atomic<bool> closing{false}, patching{false};
        faulty.failWhen = [&](const FileOp& op) {
            switch (c.step) {
                case Step::Create: return op.kind == FileOp::Create && op.disposition == CREATE_ALWAYS;
                case Step::Header: return op.kind == FileOp::Write && op.offset == 0 && !closing.load();
                case Step::Streaming: return op.kind == FileOp::Write && op.bytes == half && !closing.load();
                case Step::Tail: return op.kind == FileOp::Write && closing.load() && op.offset != 0;
                case Step::HeaderPatch:
                    if (op.kind == FileOp::Read && closing.load() && op.offset == 0) patching = true;
                    return op.kind == FileOp::Write && patching.load() && op.offset == 0;
            }
            return false;
        };
        const std::string path = dir.file(std::string("fault-") + std::to_string(int(c.step)) + ".wav");
        CRiffWaveFile f(services);
        HRESULT hr = f.Open(W(path).c_str(), AUDFILE_CREATE | AUDFILE_DIRECT, 3, 0);
        if (c.step == Step::Create) {
            EXPECT_EQ(hr, c.where);
            EXPECT_TRUE(errors.Saw(c.message));
            EXPECT_FALSE(f.IsOpen());
            continue;
        }
        ASSERT_EQ(hr, S_OK);
        hr = f.WriteHeader(&fmt);
        if (c.step == Step::Header) {
            EXPECT_EQ(hr, c.where);
            EXPECT_EQ(f.GetWaveFormat(), nullptr);
            EXPECT_EQ(PeekLastEngineErrorWord(), c.where);
            continue;
        }
        ASSERT_EQ(hr, S_OK);
        f.SetWriterRegistration(true);
        std::vector<BYTE> block(300);
        HRESULT flushed = S_OK;
        for (LONG frame = 0; frame < 20000; frame += 100) {
            Signal(1, frame, 100, block.data());
            while (f.WriteAsync(block.data(), 100) == 0) {
                HRESULT step = CRiffWaveFile::FlushPendingWrites(services.settings);
                if (FAILED(step)) flushed = step;
            }
        }
        if (c.step == Step::Streaming) {
            EXPECT_EQ(flushed, c.where);
        }
        closing = true;
        hr = f.Close();
        EXPECT_EQ(hr, c.where);
        EXPECT_FALSE(f.IsOpen());  // closed all the same
        EXPECT_GT(faulty.failures.load(), 0);
        bool told = false;
        for (const auto& e : errors.Entries()) told = told || e.code == c.message;
        EXPECT_TRUE(told) << "the error UI heard of it";
        if (c.step == Step::Tail) {
            // The halves that reached the disk are in the file, with sizes that say so.
            WaveFileInfo info;
            ASSERT_EQ(ParseWaveFile(W(path).c_str(), 0, &info), S_OK);
            EXPECT_GT(info.dataSize, 0u);
            EXPECT_EQ(info.dataSize % half, 0u);
        }
    }
}

// A recording cut off before its close states no samples: the repair gives them back (sox reads
// them), writing the data size before the RIFF size, and a failed write is reported with the file
// left as it was or readable.
TEST(CutOffRecording, RepairGivesTheSamplesBack) {
    TALVO_REQUIRE_TOOL(wavetest::HaveSox(), "sox is not installed");
    struct Case {
        const char* name;
        WORD channels, bits;
        LONG frames;
        int failingWrite;  // 0: none; 1: the data size; 2: the RIFF size
    } cases[] = {
        {"stereo 16", 2, 16, 10000, 0},
        {"odd-sized mono 24", 1, 24, 3333, 0},
        {"data size refused", 2, 16, 10000, 1},
        {"RIFF size refused", 2, 16, 10000, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        talvotest::TempDir dir;
        const std::string path = dir.file("take.wav");
        WAVEFORMATEX f{};
        f.wFormatTag = WAVE_FORMAT_PCM;
        f.nChannels = c.channels;
        f.nSamplesPerSec = 48000;
        f.wBitsPerSample = c.bits;
        f.nBlockAlign = WORD(c.channels * c.bits / 8);
        f.nAvgBytesPerSec = 48000u * f.nBlockAlign;
        // What a crash leaves: the header page as it was written at the start, then the samples.
        std::vector<BYTE> bytes(wavetest::kPage);
        ASSERT_EQ(BuildWaveHeaderPage(&f, nullptr, false, wavetest::kPage, bytes.data()), S_OK);
        const std::vector<BYTE> samples = wavetest::TestSamples(size_t(c.frames) * f.nBlockAlign, 3);
        bytes.insert(bytes.end(), samples.begin(), samples.end());
        ASSERT_TRUE(wavetest::WriteBytes(path, bytes));

        RecordingErrorUI ui;
        FaultyIo io;
        WaveFileServices services;
        services.errorUI = &ui;
        services.io = &io;
        CRiffWaveFile file(services);
        ASSERT_EQ(file.Open(W(path).c_str(), AUDFILE_READ | AUDFILE_DIRECT, 2, 0), S_OK);
        EXPECT_EQ(file.GetLength(), 0);
        EXPECT_EQ(file.GetUnclosedBytes(), samples.size());
        int writes = 0;
        io.failWhen = [&](const FileOp& op) { return op.kind == FileOp::Write && ++writes == c.failingWrite; };
        const HRESULT hr = file.RepairUnclosed();
        io.failWhen = nullptr;
        ASSERT_TRUE(file.IsOpen());
        if (c.failingWrite == 0) {
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(file.GetLength(), c.frames);
            EXPECT_EQ(file.GetUnclosedBytes(), 0u);
            EXPECT_EQ(wavetest::RunTool("soxi -s '" + path + "'"), std::to_string(c.frames) + "\n");
            const std::string raw = wavetest::RunTool("sox '" + path + "' -t raw - 2>/dev/null");
            EXPECT_TRUE(raw.size() == samples.size() && std::memcmp(raw.data(), samples.data(), raw.size()) == 0);
            EXPECT_EQ(file.RepairUnclosed(), E_FAIL) << "a repaired file is not repaired again";
        } else {
            EXPECT_EQ(hr, AUDERR_WAVE_WRITE);
            EXPECT_TRUE(ui.Saw(0xC0000107)) << "the failure is reported";
            if (c.failingWrite == 1) {
                EXPECT_EQ(ReadBytes(path), bytes) << "nothing written";
                EXPECT_EQ(file.GetLength(), 0);
            } else {
                EXPECT_EQ(file.GetLength(), c.frames) << "the data size alone reads the samples";
            }
        }
    }
}

}  // namespace waverecordtest
