// The wave file object on real files: created, written, closed and read back, direct and
// buffered, with loop chunks, appended waves, headers written from many threads and the read
// cache's slots.
#include "audio/files/WaveFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <filesystem>
#include <thread>

#include "audio/files/WaveFileFactory.h"
#include "audio/files/WaveFormat.h"
#include "audio/files/WaveStreamCache.h"
#include "platform/win/NativePath.h"
#include "tests/audio/files/WaveFileFixture.h"
#include "tests/audio/files/WaveTestFiles.h"
#include "tests/support/RequireTool.h"
#include "tests/support/TempDir.h"

namespace wavefiletest {

using wavetest::ReadBytes;
using wavetest::TestSamples;

std::u16string W(const std::string& s) { return TalvoWidePath(s); }

WAVEFORMATEX Pcm(WORD channels, DWORD rate, WORD bits) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = static_cast<WORD>(channels * ((bits + 7) / 8));
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

DWORD Le32(const std::vector<BYTE>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<DWORD>(b[at + 3]) << 24);
}
std::string Id(const std::vector<BYTE>& b, size_t at) { return std::string(b.begin() + at, b.begin() + at + 4); }

long long FileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

class WaveFileTest : public ::testing::Test {
protected:
    WaveFileServices Services() {
        WaveFileServices s;
        s.errorUI = &ui;
        s.io = &io;
        s.streamCache = &cache;
        return s;
    }
    talvotest::TempDir dir;
    RecordingErrorUI ui;
    FaultyIo io;
    CWaveStreamCache cache;  // the engine's
};

// Ten seconds of 44.1 kHz 16-bit stereo preallocated, two written: the file has its full length
// at once and keeps it; the header says two seconds.
TEST_F(WaveFileTest, ACreatedFileKeepsItsPreallocationAndClosesWithTheSizesWritten) {
    TALVO_REQUIRE_TOOL(wavetest::HaveSox(), "sox is not installed");
    const std::string path = dir.file("take.wav");
    const WAVEFORMATEX fmt = Pcm(2, 44100, 16);
    const std::vector<BYTE> samples = TestSamples(2 * 44100 * 4);
    {
        CRiffWaveFile f(Services());
        ASSERT_EQ(f.Open(W(path).c_str(), AUDFILE_CREATE, 4, 441000), S_OK);
        EXPECT_EQ(FileSize(path), 4096 + 1764000);
        ASSERT_EQ(f.WriteHeader(&fmt), S_OK);
        EXPECT_EQ(f.WriteHeader(&fmt), E_FAIL);
        EXPECT_EQ(f.Write(samples.data(), 88200), 88200);
        ASSERT_EQ(f.Close(), S_OK);
        EXPECT_FALSE(f.IsOpen());
    }
    const std::vector<BYTE> b = ReadBytes(path);
    ASSERT_EQ(b.size(), 4096u + 1764000u);
    EXPECT_EQ(Id(b, 0), "RIFF");
    EXPECT_EQ(Le32(b, 4), 4096u + 352800u - 8);
    EXPECT_EQ(Id(b, 12), "fmt ");
    EXPECT_EQ(Le32(b, 16), 18u);
    EXPECT_EQ(Id(b, 38), "PAD ");
    EXPECT_EQ(Le32(b, 42), 4042u);
    EXPECT_EQ(Id(b, 4088), "data");
    EXPECT_EQ(Le32(b, 4092), 352800u);
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), b.begin() + 4096));

    CRiffWaveFile r(Services());
    ASSERT_EQ(r.Open(W(path).c_str(), AUDFILE_READ, 0, 0), S_OK);
    EXPECT_EQ(r.GetLength(), 88200);
    EXPECT_EQ(r.Seek(0, AUDFILE_SEEK_END), 88200);
    EXPECT_EQ(r.Seek(-1, AUDFILE_SEEK_BEGIN), -1);
    std::vector<BYTE> got(5 * 4);
    EXPECT_EQ(r.Read(10, AUDFILE_SEEK_BEGIN, got.data(), 5), 5);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), samples.begin() + 40));
    EXPECT_EQ(r.Read(88198, AUDFILE_SEEK_BEGIN, got.data(), 5), 2);  // the data ends there

    {
        EXPECT_EQ(wavetest::RunTool("soxi -s '" + path + "'"), "88200\n");
        EXPECT_EQ(wavetest::RunTool("soxi -r '" + path + "'"), "44100\n");
    }
}

// The folders to record into: the test's own and a tmpfs one (where some kernels refuse
// unbuffered I/O and the object goes on buffered).
std::vector<std::string> Folders(const talvotest::TempDir& dir) {
    std::vector<std::string> out{dir.path()};
    std::string templ = "/dev/shm/talvo-test-XXXXXX";
    if (std::filesystem::is_directory("/dev/shm") && mkdtemp(templ.data())) out.push_back(templ);
    return out;
}

// Written through the write buffer with direct I/O: the samples, then a tail "PAD " that starts
// even (odd data gets a pad byte) and ends on a page; read back through the bounce buffer from
// the middle of a sector.
TEST_F(WaveFileTest, DirectFilesPadTheirTailToAPageAndReadBackFromAnyFrame) {
    for (const std::string& folder : Folders(dir)) {
        SCOPED_TRACE(folder);
        const std::string path = folder + "/direct.wav";
        const WAVEFORMATEX fmt = Pcm(1, 48000, 24);
        const LONG frames = 70001;  // 210003 bytes: odd, past one half of the buffer
        const std::vector<BYTE> samples = TestSamples(frames * 3, 7);
        {
            CRiffWaveFile f(Services());
            ASSERT_EQ(f.Open(W(path).c_str(), AUDFILE_CREATE | AUDFILE_DIRECT, 3, 0), S_OK);
            std::printf("[ info ] %s: %s\n", folder.c_str(), f.IsDirect() ? "direct I/O" : "buffered (refused)");
            ASSERT_EQ(f.WriteHeader(&fmt), S_OK);
            for (LONG at = 0; at < frames; at += 1000) {
                const LONG n = std::min<LONG>(1000, frames - at);
                ASSERT_EQ(f.Write(samples.data() + at * 3, n), n);
            }
            ASSERT_EQ(f.Close(), S_OK);
        }
        const std::vector<BYTE> b = ReadBytes(path);
        const size_t end = 4096 + samples.size();
        ASSERT_GE(b.size(), end);
        EXPECT_EQ(Le32(b, 4092), samples.size());
        EXPECT_TRUE(std::equal(samples.begin(), samples.end(), b.begin() + 4096));
        CRiffWaveFile probe(Services());
        ASSERT_EQ(probe.Open(W(path).c_str(), AUDFILE_READ | AUDFILE_DIRECT, 0, 0), S_OK);
        if (probe.IsDirect()) {
            const size_t pad = end + 1;  // one pad byte behind the odd data
            EXPECT_EQ(b[end], 0);
            EXPECT_EQ(Id(b, pad), "PAD ");
            EXPECT_EQ((pad + 8 + Le32(b, pad + 4)) % 4096, 0u);
            EXPECT_EQ(Le32(b, 4), pad + 8 + Le32(b, pad + 4) - 8);
            EXPECT_EQ(b.size(), pad + 8 + Le32(b, pad + 4));
        } else {
            EXPECT_EQ(Le32(b, 4), end - 8);
        }
        EXPECT_EQ(probe.GetLength(), frames);
        // The engine's cache gives the bounce buffer; a file given none bounces through its own,
        // with the same bytes, whole slots (past 128 KB) and the cache left alone.
        cache.Free();
        WaveFileServices alone = Services();
        alone.streamCache = nullptr;
        CRiffWaveFile single(alone);
        ASSERT_EQ(single.Open(W(path).c_str(), AUDFILE_READ | AUDFILE_DIRECT, 0, 0), S_OK);
        EXPECT_EQ(single.IsDirect(), probe.IsDirect());
        for (CRiffWaveFile* f : {&probe, &single}) {
            SCOPED_TRACE(f == &probe ? "the engine's cache" : "no cache");
            std::vector<BYTE> got(3000 * 3);
            EXPECT_EQ(f->Read(1365, AUDFILE_SEEK_BEGIN, got.data(), 3000), 3000);  // byte 4095 of the data
            EXPECT_TRUE(std::equal(got.begin(), got.end(), samples.begin() + 1365 * 3));
            EXPECT_EQ(f->Read(frames - 10, AUDFILE_SEEK_BEGIN, got.data(), 3000), 10);
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + 30, samples.end() - 30));
            std::vector<BYTE> all(size_t(frames) * 3);
            EXPECT_EQ(f->Read(7, AUDFILE_SEEK_BEGIN, all.data(), frames), frames - 7);
            EXPECT_TRUE(std::equal(samples.begin() + 21, samples.end(), all.begin()));
            EXPECT_EQ(cache.GetSlotCount(), probe.IsDirect() ? 3 : 0) << "only a direct read of the cache's file sets it up";
        }
        probe.Close();
        single.Close();
        if (folder != dir.path()) std::filesystem::remove_all(folder);
    }
}

// Reads ahead bring the same bytes as Read: unbuffered ones through whole sectors around
// frames anywhere in the file (our page-aligned data and a plain 44-byte header alike), buffered
// ones through a second handle. What cannot start says so, and a close waits for the read.
TEST_F(WaveFileTest, ReadsAheadBringWhatReadBrings) {
    const LONG frames = 200003;  // 24-bit mono: blocks of odd byte counts
    const std::vector<BYTE> samples = TestSamples(frames * 3, 11);
    const WAVEFORMATEX fmt = Pcm(1, 48000, 24);
    const LONG perBlock = 43691;  // 131073 bytes
    const DWORD capacity = 131073 + 2 * 4096;
    const size_t kStride = 36 * 4096;
    std::unique_ptr<BYTE, void (*)(void*)> buffer(
        static_cast<BYTE*>(std::aligned_alloc(4096, (CRiffWaveFile::kMaxReadsAhead + 1) * kStride)), std::free);
    ASSERT_TRUE(buffer);
    for (const std::string& folder : Folders(dir)) {
        for (const bool plainHeader : {false, true}) {
            const std::string path = folder + (plainHeader ? "/plain.wav" : "/ours.wav");
            if (plainHeader) {
                std::vector<BYTE> b(44);
                auto put32 = [&](size_t at, DWORD v) { std::memcpy(&b[at], &v, 4); };
                std::memcpy(&b[0], "RIFF", 4);
                put32(4, DWORD(36 + samples.size()));
                std::memcpy(&b[8], "WAVEfmt ", 8);
                put32(16, 16);
                std::memcpy(&b[20], &fmt, 16);
                std::memcpy(&b[36], "data", 4);
                put32(40, DWORD(samples.size()));
                b.insert(b.end(), samples.begin(), samples.end());
                FILE* f = std::fopen(path.c_str(), "wb");
                ASSERT_NE(f, nullptr);
                ASSERT_EQ(std::fwrite(b.data(), 1, b.size(), f), b.size());
                std::fclose(f);
            } else {
                CRiffWaveFile f(Services());
                ASSERT_EQ(f.Open(W(path).c_str(), AUDFILE_CREATE, 3, 0), S_OK);
                ASSERT_EQ(f.WriteHeader(&fmt), S_OK);
                ASSERT_EQ(f.Write(samples.data(), frames), frames);
                ASSERT_EQ(f.Close(), S_OK);
            }
            for (const DWORD mode : {DWORD(AUDFILE_READ | AUDFILE_DIRECT), DWORD(AUDFILE_READ)}) {
                CRiffWaveFile f(Services());
                ASSERT_EQ(f.Open(W(path).c_str(), mode, 0, 0), S_OK);
                SCOPED_TRACE(path + (f.IsDirect() ? " direct" : " buffered"));
                ASSERT_EQ(f.GetLength(), frames);
                const BYTE* at = nullptr;
                EXPECT_EQ(f.EndReadAhead(&at), -1);
                std::vector<BYTE> got;
                const int most = CRiffWaveFile::kMaxReadsAhead;
                for (LONG frame = 0; frame < frames; frame += most * perBlock) {
                    int begun = 0;
                    for (; begun < most && frame + begun * perBlock < frames; ++begun)
                        ASSERT_TRUE(f.BeginReadAhead(frame + begun * perBlock, buffer.get() + begun * kStride, capacity,
                                                     perBlock));
                    if (begun == most) {
                        EXPECT_FALSE(f.BeginReadAhead(0, buffer.get() + most * kStride, capacity, perBlock))
                            << "no more than " << most << " at once";
                    }
                    for (int i = 0; i < begun; ++i) {
                        const LONG n = f.EndReadAhead(&at);
                        ASSERT_EQ(n, std::min(perBlock, frames - frame - i * perBlock)) << "the oldest ends first";
                        got.insert(got.end(), at, at + 3 * n);
                    }
                }
                EXPECT_EQ(got, samples);
                EXPECT_FALSE(f.BeginReadAhead(frames, buffer.get(), capacity, 1)) << "past the data";
                EXPECT_FALSE(f.BeginReadAhead(0, buffer.get(), 3 * perBlock - 3, perBlock)) << "too small a buffer";
                if (f.IsDirect()) {
                    EXPECT_FALSE(f.BeginReadAhead(0, buffer.get() + 1, capacity, 100)) << "misaligned";
                }
                io.failWhen = [](const FileOp& op) { return op.kind == FileOp::Read; };
                EXPECT_FALSE(f.BeginReadAhead(0, buffer.get(), capacity, perBlock)) << "a read refused at once";
                io.failWhen = nullptr;
                // Closed while it runs: the close waits, and nothing is left to end.
                ASSERT_TRUE(f.BeginReadAhead(1, buffer.get(), capacity, perBlock));
                EXPECT_EQ(f.Close(), S_OK);
                EXPECT_EQ(f.EndReadAhead(&at), -1);
            }
        }
        CRiffWaveFile writing(Services());
        ASSERT_EQ(writing.Open(W(folder + "/new.wav").c_str(), AUDFILE_CREATE, 3, 0), S_OK);
        ASSERT_EQ(writing.WriteHeader(&fmt), S_OK);
        ASSERT_EQ(writing.Write(samples.data(), 1000), 1000);
        EXPECT_FALSE(writing.BeginReadAhead(0, buffer.get(), capacity, 10)) << "only for reading";
        EXPECT_EQ(writing.Close(), S_OK);
        if (folder != dir.path()) std::filesystem::remove_all(folder);
    }
}

TEST_F(WaveFileTest, OpensThatCannotWorkFailWithTheirCodes) {
    const std::string text = dir.file("notes.txt");
    wavetest::WriteBytes(text, std::vector<BYTE>(5000, 'x'));
    {
        WaveFileServices none = Services();
        none.errorUI = nullptr;
        CRiffWaveFile f(none);
        EXPECT_EQ(f.Open(W(text).c_str(), AUDFILE_READ, 0, 0), E_INVALIDARG);
    }
    CRiffWaveFile f(Services());
    EXPECT_EQ(f.Open(W(text).c_str(), AUDFILE_READ, 0, 0), AUDERR_WAVE_UNREADABLE);
    EXPECT_FALSE(f.IsOpen());
    EXPECT_TRUE(ui.Saw(0xC000010A));
    EXPECT_EQ(f.Open(W(text).c_str(), AUDFILE_WRITE, 0, 0), E_INVALIDARG);  // no create, no append
    EXPECT_EQ(f.Open(W(dir.file("none.wav")).c_str(), AUDFILE_READ, 0, 0), AUDERR_WAVE_OPEN);
    std::filesystem::create_directories(dir.file("sub/folder"));
    ASSERT_EQ(f.Open(W(dir.file("sub/folder/new.wav")).c_str(), AUDFILE_CREATE, 4, 0), S_OK);
    EXPECT_EQ(f.Open(W(dir.file("other.wav")).c_str(), AUDFILE_CREATE, 4, 0), E_FAIL);
    EXPECT_EQ(f.GetLength(), -1);
    EXPECT_EQ(f.CopyWaveFormat(nullptr, 0), E_FAIL);
    EXPECT_EQ(f.Close(), S_OK);  // no header written: nothing to patch

    // The settings that ask for the system cache drop direct I/O.
    WaveFileServices cached = Services();
    cached.settings.writeCache = 1;
    CRiffWaveFile c(cached);
    ASSERT_EQ(c.Open(W(dir.file("cached.wav")).c_str(), AUDFILE_CREATE | AUDFILE_DIRECT, 3, 0), S_OK);
    EXPECT_FALSE(c.IsDirect());
    EXPECT_EQ(c.Close(), S_OK);
}

// A file that the disk refuses to create is reported by the name the system knows it by: never
// with the writer's partial suffix, and with one kind of separator however the project's folders
// were joined to it.
TEST_F(WaveFileTest, AFileThatCannotBeMadeIsReportedByItsSystemName) {
    std::filesystem::create_directories(dir.file("Audio Data"));
    std::filesystem::create_directories(dir.file("Other"));
    io.failWhen = [](const FileOp& op) { return op.kind == FileOp::Create; };
    const std::u16string name = W(dir.file("Audio Data/mix.wav"));
    const std::u16string given[] = {
        name + kPartialFileSuffix,
        W(dir.path()) + u"\\Audio Data\\mix.wav",
        W(dir.path()) + u"/Other\\..\\Audio Data\\mix.wav" + kPartialFileSuffix,
    };
    for (const std::u16string& g : given) {
        SCOPED_TRACE(std::string(g.begin(), g.end()));
        const size_t before = ui.Entries().size();
        CRiffWaveFile f(Services());
        EXPECT_EQ(f.Open(g.c_str(), AUDFILE_CREATE, 4, 0), AUDERR_WAVE_OPEN);
        const std::vector<RecordingErrorUI::Entry> reports = ui.Entries();
        ASSERT_EQ(reports.size(), before + 1);
        EXPECT_EQ(reports.back().code, 0xC0000103u);
        EXPECT_TRUE(reports.back().insert == name) << std::string(reports.back().insert.begin(), reports.back().insert.end());
    }
}

// A file in a folder that is not there is refused and reported by that folder; the writer makes
// no folder (a mistyped path would otherwise get its folders made behind the user's back).
TEST_F(WaveFileTest, AFileInAMissingFolderIsRefusedAndNoFolderIsMade) {
    const struct {
        const char* folder;
        const char* file;
    } cases[] = {{"Missing", "Missing/take.wav"}, {"Deep", "Deep/er/still/take.wav"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const size_t before = ui.Entries().size();
        CRiffWaveFile f(Services());
        EXPECT_EQ(f.Open(W(dir.file(c.file)).c_str(), AUDFILE_CREATE, 4, 0), AUDERR_WAVE_OPEN);
        const std::vector<RecordingErrorUI::Entry> reports = ui.Entries();
        ASSERT_EQ(reports.size(), before + 1);
        EXPECT_EQ(reports.back().code, 0xC000010Du);
        EXPECT_TRUE(reports.back().insert == W(dir.file(c.file)))
            << std::string(reports.back().insert.begin(), reports.back().insert.end());
        EXPECT_FALSE(std::filesystem::exists(dir.file(c.folder)));
    }
}

// Odd-sized data keeps its loop chunks (they start even), and a loop set before anything was
// written or preallocated gets its tempo from the frames the close finds.
TEST_F(WaveFileTest, LoopChunksFollowOddDataAndTakeTheirTempoFromTheFramesWritten) {
    for (DWORD mode : {DWORD(AUDFILE_CREATE), DWORD(AUDFILE_CREATE | AUDFILE_DIRECT)}) {
        SCOPED_TRACE(mode);
        const std::string path = dir.file("loop" + std::to_string(mode) + ".wav");
        const WAVEFORMATEX fmt = Pcm(1, 48000, 24);
        const std::vector<BYTE> samples = TestSamples(1001 * 3, 3);
        const LONGLONG slices[3] = {0, 250, 500};
        {
            CRiffWaveFile f(Services());
            ASSERT_EQ(f.Open(W(path).c_str(), mode, 3, 0), S_OK);
            ASSERT_EQ(f.WriteHeader(&fmt), S_OK);
            WaveSliceList list{3, slices};
            ASSERT_EQ(f.SetLoopInfo(0, 0, TRUE, 4, 5, &list), S_OK);  // key 5 from A: D, 2 above C
            EXPECT_EQ(f.Write(samples.data(), 1001), 1001);
            ASSERT_EQ(f.Close(), S_OK);
        }
        WaveFileInfo info;
        ASSERT_EQ(ParseWaveFile(W(path).c_str(), 0, &info), S_OK);
        EXPECT_EQ(info.dataSize, samples.size());
        ASSERT_TRUE(info.hasLoop);
        EXPECT_EQ(AcidRecordBeats(info.acid), 4u);
        EXPECT_EQ(info.acid[0], 1 | 2);  // one-shot, root set
        EXPECT_EQ(info.acid[4], 2);
        float tempo = 0;
        std::memcpy(&tempo, &info.acid[20], 4);
        EXPECT_FLOAT_EQ(tempo, static_cast<float>(4.0 * 60 * 48000 / 1001));
        EXPECT_EQ(Le32(info.strc, 4), 4u);

        CRiffWaveFile r(Services());
        ASSERT_EQ(r.Open(W(path).c_str(), AUDFILE_READ, 0, 0), S_OK);
        EXPECT_TRUE(r.HasLoopInfo());
        std::vector<BYTE> acid(r.GetLoopInfoSize());
        EXPECT_EQ(r.GetLoopInfo(acid.data(), static_cast<DWORD>(acid.size())), S_OK);
        EXPECT_EQ(acid, info.acid);
        EXPECT_EQ(r.GetSliceInfoSize(), 28u + 32 * 4);
    }
}

// Two waves appended to a recorded file read back exactly as embedded waves 0 and 1; the file's
// own wave is untouched and the container's RIFF size covers everything.
TEST_F(WaveFileTest, AppendedWavesReadBackThroughTheirIndex) {
    TALVO_REQUIRE_TOOL(wavetest::HaveSox(), "sox is not installed");
    const std::string path = dir.file("bundle.wav");
    const WAVEFORMATEX stereo = Pcm(2, 44100, 16), mono = Pcm(1, 48000, 24);
    const std::vector<BYTE> a = TestSamples(1001 * 4, 1), b = TestSamples(777 * 3, 2), c = TestSamples(5000 * 4, 3);
    auto write = [&](DWORD mode, const WAVEFORMATEX& fmt, const std::vector<BYTE>& s) {
        CRiffWaveFile f(Services());
        ASSERT_EQ(f.Open(W(path).c_str(), mode, fmt.nBlockAlign, 0), S_OK);
        ASSERT_EQ(f.WriteHeader(&fmt), S_OK);
        ASSERT_EQ(f.Write(s.data(), static_cast<LONG>(s.size() / fmt.nBlockAlign)),
                  static_cast<LONG>(s.size() / fmt.nBlockAlign));
        if (mode == AUDFILE_APPEND) {
            EXPECT_EQ(f.GetWaveStart() % 4096, 0u);
        }
        ASSERT_EQ(f.Close(), S_OK);
    };
    write(AUDFILE_CREATE, stereo, a);
    write(AUDFILE_APPEND, mono, b);
    write(AUDFILE_APPEND, stereo, c);
    const std::vector<BYTE> bytes = ReadBytes(path);
    EXPECT_EQ(Le32(bytes, 4), bytes.size() - 8);

    CRiffWaveFile f(Services());
    ASSERT_EQ(f.Open(W(path).c_str(), AUDFILE_READ, 0, 0), S_OK);
    std::vector<BYTE> got(a.size());
    EXPECT_EQ(f.Read(0, AUDFILE_SEEK_BEGIN, got.data(), 1001), 1001);
    EXPECT_EQ(got, a);
    const std::vector<BYTE>* expected[2] = {&b, &c};
    for (DWORD i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(f.OpenEmbeddedWave(W(path).c_str(), i));
        const LONG frames = static_cast<LONG>(expected[i]->size() / f.GetWaveFormat()->nBlockAlign);
        EXPECT_EQ(f.GetLength(), frames);
        got.assign(expected[i]->size(), 0);
        EXPECT_EQ(f.Read(0, AUDFILE_SEEK_BEGIN, got.data(), frames), frames);
        EXPECT_EQ(got, *expected[i]);
    }
    EXPECT_FALSE(f.OpenEmbeddedWave(W(path).c_str(), 2));
    {
        std::string raw = wavetest::RunTool("sox '" + path + "' -t raw - 2>/dev/null");
        EXPECT_TRUE(raw == std::string(a.begin(), a.end())) << "sox reads the file's own wave";
    }
}

// Files created on several threads at once each get their own header.
TEST_F(WaveFileTest, HeadersWrittenFromManyThreadsStayWithTheirFiles) {
    constexpr int kThreads = 8, kRounds = 20;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            const WAVEFORMATEX fmt = Pcm(static_cast<WORD>(1 + t % 4), 8000 + 1000 * t, t % 2 ? 16 : 24);
            for (int r = 0; r < kRounds; ++r) {
                const std::string path = dir.file("h" + std::to_string(t) + "_" + std::to_string(r) + ".wav");
                CRiffWaveFile f(Services());
                if (f.Open(W(path).c_str(), AUDFILE_CREATE, fmt.nBlockAlign, 0) != S_OK || f.WriteHeader(&fmt) != S_OK ||
                    f.Close() != S_OK) {
                    ++wrong;
                    continue;
                }
                WaveFileInfo info;
                if (ParseWaveFile(W(path).c_str(), 0, &info) != S_OK || info.format.Format.nSamplesPerSec != fmt.nSamplesPerSec ||
                    info.format.Format.nChannels != fmt.nChannels || info.format.Format.wBitsPerSample != fmt.wBitsPerSample)
                    ++wrong;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

class CopyingReader final : public IStreamReadCallback {
public:
    HRESULT DeliverPiece(StreamReadRequest* r) override {
        const DWORD align = r->file->GetWaveFormat()->nBlockAlign;
        BYTE* to = static_cast<BYTE*>(r->buffer) + r->framesDelivered * align;
        if (r->cache) {
            std::memcpy(to, r->cache, r->pieceFrames * align);
            ++cachedPieces;
        } else {
            if (r->file->Read(r->framesDelivered + start, AUDFILE_SEEK_BEGIN, to, r->pieceFrames) != r->pieceFrames)
                return E_FAIL;
            ++filePieces;
        }
        return S_OK;
    }
    LONG start = 0;
    int cachedPieces = 0, filePieces = 0;
};

// The samples as a 44.1 kHz 16-bit stereo file of ours.
void WriteStereo(WaveFileServices services, const std::string& path, const std::vector<BYTE>& samples) {
    const WAVEFORMATEX fmt = Pcm(2, 44100, 16);
    const LONG frames = LONG(samples.size() / 4);
    CRiffWaveFile f(services);
    ASSERT_EQ(f.Open(W(path).c_str(), AUDFILE_CREATE, 4, 0), S_OK);
    ASSERT_EQ(f.WriteHeader(&fmt), S_OK);
    ASSERT_EQ(f.Write(samples.data(), frames), frames);
    ASSERT_EQ(f.Close(), S_OK);
}

// The streaming face delivers from a cached range where one holds the position and from the
// file past it; slots refuse offsets off the sector size.
TEST_F(WaveFileTest, StreamReadsComeFromTheCacheWhereItHoldsTheRange) {
    const std::string path = dir.file("stream.wav");
    const std::vector<BYTE> samples = TestSamples(20000 * 4, 9);
    ASSERT_NO_FATAL_FAILURE(WriteStereo(Services(), path, samples));
    ASSERT_TRUE(cache.SetSlots(1, 16));
    EXPECT_EQ(cache.GetSlotCount(), 3);
    EXPECT_EQ(cache.GetSlotSize(), 16u * 1024);
    CRiffWaveFile f(Services());
    ASSERT_EQ(f.Open(W(path).c_str(), AUDFILE_READ, 0, 0), S_OK);
    ASSERT_NE(f.GetStreamHandle(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(f.GetStreamHandle(), f.PeekStreamHandle());
    EXPECT_FALSE(cache.SetSlot(1, &f, 100, 16384, TRUE, FALSE));
    EXPECT_FALSE(cache.SetSlot(3, &f, 4096, 16384, TRUE, FALSE));
    // The range of the file from byte 4096 (frame 0) in slot 1 of the next bank, filled as the
    // disk reader would, then made current.
    ASSERT_TRUE(cache.SetSlot(1, &f, 4096, 16384, TRUE, FALSE));
    std::memcpy(cache.GetBuffer(1, FALSE), samples.data(), 16384);
    cache.SwapBank();
    BYTE* cached = nullptr;
    DWORD offset = 0, length = 0;
    ASSERT_TRUE(cache.FindRange(&f, 4096 + 100, &cached, &offset, &length));
    EXPECT_EQ(offset, 4096u);
    EXPECT_EQ(length, 16384u);

    std::vector<BYTE> got(6000 * 4);
    StreamReadRequest request;
    request.framesRequested = 6000;
    request.buffer = got.data();
    CopyingReader reader;
    reader.start = 1000;
    EXPECT_EQ(f.ReadStream(1000, 0, &request, &reader), 6000);
    EXPECT_EQ(request.framesDelivered, 6000);
    EXPECT_EQ(reader.cachedPieces, 1);  // frames 1000 to 4095 from the cache
    EXPECT_GE(reader.filePieces, 1);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), samples.begin() + 4000));
    // Pinning: a range of the current bank stays where it is; one of the next bank is copied
    // into the pinned bank, bytes and all, and is found there after both others are emptied.
    EXPECT_TRUE(cache.PinRange(2, &f, 4096));
    EXPECT_FALSE(cache.PinRange(2, &f, 8192));
    ASSERT_TRUE(cache.SetSlot(2, &f, 4096 + 16384, 16384, TRUE, FALSE));
    std::memcpy(cache.GetBuffer(2, FALSE), samples.data() + 16384, 16384);
    ASSERT_TRUE(cache.PinRange(2, &f, 4096 + 16384));
    ASSERT_TRUE(cache.SetSlot(2, nullptr, 0, 0, TRUE, FALSE));  // the next bank's copy goes
    ASSERT_TRUE(cache.FindRange(&f, 4096 + 16384 + 4, &cached, &offset, &length));
    EXPECT_EQ(cached, cache.GetBuffer(2, TRUE));
    EXPECT_EQ(std::memcmp(cached, samples.data() + 16384, 16384), 0);
    cache.Reset();
    EXPECT_FALSE(cache.FindRange(&f, 4096 + 100, &cached, &offset, &length));
    cache.Free();
}

// While an offline render of its engine runs, a direct file reads through a second, buffered
// handle (opened once, kept), with the same bytes; a file of another engine reads as before.
TEST_F(WaveFileTest, AnOfflineRenderOfItsEngineReadsDirectFilesThroughTheSystemCache) {
    const std::vector<BYTE> samples = TestSamples(20000 * 4, 5);
    for (const std::string& folder : Folders(dir)) {
        SCOPED_TRACE(folder);
        const std::string path = folder + "/render.wav";
        ASSERT_NO_FATAL_FAILURE(WriteStereo(Services(), path, samples));
        CWaveStreamCache other;
        WaveFileServices otherServices = Services();
        otherServices.streamCache = &other;
        CRiffWaveFile mine(Services()), theirs(otherServices);
        ASSERT_EQ(mine.Open(W(path).c_str(), AUDFILE_READ | AUDFILE_DIRECT, 0, 0), S_OK);
        ASSERT_EQ(theirs.Open(W(path).c_str(), AUDFILE_READ | AUDFILE_DIRECT, 0, 0), S_OK);
        std::printf("[ info ] %s: %s\n", folder.c_str(), mine.IsDirect() ? "direct I/O" : "buffered (refused)");
        std::atomic<int> opened{0};
        io.failWhen = [&opened](const FileOp& op) {
            if (op.kind == FileOp::Create) ++opened;
            return false;
        };
        const auto readsBack = [&](CRiffWaveFile& f, LONG frame) {
            std::vector<BYTE> got(1000 * 4);
            return f.Read(frame, AUDFILE_SEEK_BEGIN, got.data(), 1000) == 1000 &&
                   std::equal(got.begin(), got.end(), samples.begin() + frame * 4);
        };
        EXPECT_TRUE(readsBack(mine, 3));
        EXPECT_EQ(opened.load(), 0);
        cache.BeginCachedReads();
        EXPECT_TRUE(readsBack(mine, 1001));
        EXPECT_TRUE(readsBack(theirs, 1001));
        EXPECT_TRUE(readsBack(mine, 17));
        EXPECT_EQ(opened.load(), mine.IsDirect() ? 1 : 0);
        cache.EndCachedReads();
        EXPECT_TRUE(readsBack(mine, 5000));
        EXPECT_EQ(opened.load(), mine.IsDirect() ? 1 : 0);
        io.failWhen = nullptr;
        mine.Close();
        theirs.Close();
        if (folder != dir.path()) std::filesystem::remove_all(folder);
    }
}

// Two engines' caches are apart: a range held in one is not what a file of the other reads,
// and a file given no cache streams every piece from the file.
TEST_F(WaveFileTest, AFileStreamsFromItsOwnEnginesCacheOnly) {
    const std::string path = dir.file("apart.wav");
    const std::vector<BYTE> samples = TestSamples(20000 * 4, 3);
    ASSERT_NO_FATAL_FAILURE(WriteStereo(Services(), path, samples));
    CWaveStreamCache other;
    WaveFileServices otherServices = Services(), noneServices = Services();
    otherServices.streamCache = &other;
    noneServices.streamCache = nullptr;
    CRiffWaveFile mine(Services()), theirs(otherServices), none(noneServices);
    for (CRiffWaveFile* f : {&mine, &theirs, &none}) {
        ASSERT_EQ(f->Open(W(path).c_str(), AUDFILE_READ, 0, 0), S_OK);
        ASSERT_NE(f->GetStreamHandle(), INVALID_HANDLE_VALUE);
    }
    // This engine's cache holds the first 16 KB of each file as bytes the file does not have;
    // the other engine's holds its slots empty.
    ASSERT_TRUE(cache.SetSlots(3, 16));
    ASSERT_TRUE(other.SetSlots(3, 16));
    const std::vector<BYTE> marked(16384, 0x5A);
    const LONG slots[] = {1, 2, 3};
    CRiffWaveFile* files[] = {&mine, &theirs, &none};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(cache.SetSlot(slots[i], files[i], 4096, 16384, TRUE, FALSE));
        std::memcpy(cache.GetBuffer(slots[i], FALSE), marked.data(), marked.size());
    }
    cache.SwapBank();
    struct Case {
        CRiffWaveFile* file;
        bool fromCache;
    } cases[] = {{&mine, true}, {&theirs, false}, {&none, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file == &mine ? "this engine's" : c.file == &theirs ? "another engine's" : "no cache");
        std::vector<BYTE> got(2000 * 4);
        StreamReadRequest request;
        request.framesRequested = 2000;
        request.buffer = got.data();
        CopyingReader reader;
        EXPECT_EQ(c.file->ReadStream(0, 0, &request, &reader), 2000);
        EXPECT_EQ(reader.cachedPieces, c.fromCache ? 1 : 0);
        if (c.fromCache) {
            EXPECT_TRUE(std::equal(got.begin(), got.end(), marked.begin()));
        } else {
            EXPECT_GE(reader.filePieces, 1);
            EXPECT_TRUE(std::equal(got.begin(), got.end(), samples.begin()));
        }
    }
    BYTE* held = nullptr;
    EXPECT_FALSE(other.FindRange(&mine, 4096, &held, nullptr, nullptr));
}

// A file cut short of what its header states (a copy that stopped, a full disk) opens with the
// frames it holds, as sox reads them, and says so once; no read, cached or not, goes past them.
TEST_F(WaveFileTest, AFileCutShortOpensWithWhatItHoldsAndSaysSoOnce) {
    TALVO_REQUIRE_TOOL(wavetest::HaveSox(), "sox is needed");
    const WAVEFORMATEX fmt = Pcm(2, 44100, 16);
    wavetest::WaveParts parts;
    parts.format = &fmt;
    parts.samples = TestSamples(3000 * 4, 5);
    const std::vector<BYTE> whole = wavetest::BuildWave(parts);
    // Cut inside a frame and on one, and a whole file for contrast.
    for (size_t cut : {size_t(4096 + 1234 * 4 + 3), size_t(4096 + 2000 * 4), whole.size()}) {
        SCOPED_TRACE(cut);
        const std::string path = dir.file("cut" + std::to_string(cut) + ".wav");
        ASSERT_TRUE(wavetest::WriteBytes(path, std::vector<BYTE>(whole.begin(), whole.begin() + long(cut))));
        const LONG held = LONG((cut - 4096) / 4);
        const size_t reportsBefore = ui.Entries().size();
        CRiffWaveFile f(Services());
        ASSERT_EQ(f.Open(W(path).c_str(), AUDFILE_READ, 0, 0), S_OK);
        EXPECT_EQ(f.GetLength(), held);
        EXPECT_EQ(f.GetMissingBytes(), DWORD(whole.size() - cut));
        const std::vector<RecordingErrorUI::Entry> reports = ui.Entries();
        ASSERT_EQ(reports.size() - reportsBefore, cut == whole.size() ? 0u : 1u);
        if (cut != whole.size()) {
            EXPECT_EQ(reports.back().code, 0xC0000104u);
            EXPECT_EQ(reports.back().insert, W(path));
        }
        // sox reads the same frames from the same file.
        const std::string raw = dir.file("sox.raw");
        wavetest::RunTool("sox '" + path + "' -t raw '" + raw + "' 2>&1");
        const std::vector<BYTE> theirs = ReadBytes(raw);
        // (sox may also give the whole samples of a cut frame.)
        ASSERT_GE(theirs.size(), size_t(held) * 4);
        ASSERT_LT(theirs.size(), size_t(held + 1) * 4);
        std::vector<BYTE> ours(3000 * 4, 0xEE);
        EXPECT_EQ(f.Read(0, AUDFILE_SEEK_BEGIN, ours.data(), 3000), held);
        EXPECT_TRUE(std::equal(theirs.begin(), theirs.begin() + held * 4, ours.begin()));
        if (held < 3000) {
            EXPECT_EQ(ours[size_t(held) * 4], 0xEE);  // nothing written behind them
        }
        EXPECT_EQ(f.Read(held, AUDFILE_SEEK_BEGIN, ours.data(), 10), 0);
        // The streaming face stops at the last frame held, though the cached range reaches on.
        ASSERT_TRUE(cache.SetSlots(1, 16));
        ASSERT_NE(f.GetStreamHandle(), INVALID_HANDLE_VALUE);
        ASSERT_TRUE(cache.SetSlot(1, &f, 4096, 16384, TRUE, FALSE));
        std::vector<BYTE> slot(16384, 0x55);
        std::memcpy(slot.data(), whole.data() + 4096, std::min<size_t>(16384, whole.size() - 4096));
        std::memcpy(cache.GetBuffer(1, FALSE), slot.data(), slot.size());
        cache.SwapBank();
        std::vector<BYTE> streamed(3000 * 4, 0xEE);
        StreamReadRequest request;
        request.framesRequested = 3000 - 100;
        request.buffer = streamed.data();
        CopyingReader reader;
        reader.start = 100;
        EXPECT_EQ(f.ReadStream(100, 0, &request, &reader), held - 100);
        EXPECT_TRUE(std::equal(streamed.begin(), streamed.begin() + (held - 100) * 4, theirs.begin() + 400));
        if (held < 3000) {
            EXPECT_EQ(streamed[size_t(held - 100) * 4], 0xEE);
        }
        cache.Reset();
        cache.Free();
    }
}

// A reader that hands over 32-bit floats, packed at the start of the destination's place.
class FloatReader final : public IStreamReadCallback {
public:
    HRESULT DeliverPiece(StreamReadRequest* r) override {
        const LONG values = r->pieceFrames * r->destination->valuesPerFrame;
        float* to = reinterpret_cast<float*>(static_cast<double*>(r->buffer) +
                                             r->framesDelivered * r->destination->valuesPerFrame);
        if (!r->cache) {
            const LONG got = r->file->Read(start + r->framesDelivered, AUDFILE_SEEK_BEGIN, to, r->pieceFrames);
            return got == r->pieceFrames ? S_OK : E_FAIL;
        }
        std::memcpy(to, r->cache, values * sizeof(float));
        return S_OK;
    }
    LONG start = 0;
};

// An engine that mixes in 64 bits gets the 32-bit samples widened in place, piece by piece.
TEST_F(WaveFileTest, StreamReadsWidenFloatsForA64BitEngine) {
    const std::string path = dir.file("float.wav");
    WAVEFORMATEX fmt{};
    fmt.wFormatTag = 3;  // IEEE float
    fmt.nChannels = 2;
    fmt.nSamplesPerSec = 48000;
    fmt.wBitsPerSample = 32;
    fmt.nBlockAlign = 8;
    fmt.nAvgBytesPerSec = 48000 * 8;
    std::vector<float> values(2 * 50000);
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i) / 3.0f - 1000.0f;
    {
        CRiffWaveFile f(Services());
        ASSERT_EQ(f.Open(W(path).c_str(), AUDFILE_CREATE, 8, 0), S_OK);
        ASSERT_EQ(f.WriteHeader(&fmt), S_OK);
        ASSERT_EQ(f.Write(values.data(), 50000), 50000);
        ASSERT_EQ(f.Close(), S_OK);
    }
    ASSERT_TRUE(cache.SetSlots(1, 16));
    WaveFileServices services = Services();
    services.settings.mix64 = TRUE;
    CRiffWaveFile f(services);
    ASSERT_EQ(f.Open(W(path).c_str(), AUDFILE_READ, 0, 0), S_OK);
    ASSERT_TRUE(cache.SetSlot(1, &f, 4096, 16384, TRUE, FALSE));
    std::memcpy(cache.GetBuffer(1, FALSE), values.data(), 16384);
    cache.SwapBank();
    StreamDestination destination;
    destination.valuesPerFrame = 2;
    std::vector<double> out(2 * 10000, -7.0);
    StreamReadRequest request;
    request.destination = &destination;
    request.framesRequested = 10000;
    request.buffer = out.data();
    FloatReader reader;
    reader.start = 100;
    ASSERT_EQ(f.ReadStream(100, 0, &request, &reader), 10000);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], static_cast<double>(values[200 + i])) << i;
    cache.Free();
}

}  // namespace wavefiletest

namespace wavefiletest {

// The file system's factory hands out opened objects with one reference, and nothing on failure.
TEST_F(WaveFileTest, TheFactoryOpensWaveFileObjects) {
    CRiffWaveFileFactory factory(Services());
    IFile* file = reinterpret_cast<IFile*>(1);
    EXPECT_EQ(factory.OpenWaveFile(W(dir.file("missing.wav")).c_str(), AUDFILE_READ, 0, 0, &file), AUDERR_WAVE_OPEN);
    EXPECT_EQ(file, nullptr);
    ASSERT_EQ(factory.OpenWaveFile(W(dir.file("made.wav")).c_str(), AUDFILE_CREATE, 4, 0, &file), S_OK);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->IsOpen());
    IStreamingFile* streaming = nullptr;
    ASSERT_EQ(file->QueryInterface(IID_IStreamingFile, reinterpret_cast<void**>(&streaming)), S_OK);
    void* other = nullptr;
    EXPECT_EQ(file->QueryInterface(IID_IFileSys, &other), E_NOINTERFACE);
    EXPECT_EQ(streaming->Release(), 1u);
    EXPECT_EQ(file->Release(), 0u);
}

}  // namespace wavefiletest
