/*
 * Drives the peak history of a CVUMeterServer from audio in to records out: Feed pushes samples in
 * uneven slices, the server reduces each 40 ms to one float per channel, and the tests compare the
 * result through ReadRecords and, in two of them, in the file itself. The order of calls is
 * StartRecording, which creates the file, then BeginCapture, Feed, EndCapture and reading, and
 * StopRecording, which removes the file. Records reach the file in full blocks, and the rest is
 * read from memory. No test moves the clock: a record's place follows from the start times of the
 * samples.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>

#include "audio/graph/meters/VUMeterClient.h"
#include "audio/graph/meters/VUMeterServer.h"
#include "platform/dshow/TimeFormats.h"
#include "platform/win/Text.h"
#include "tests/audio/graph/meters/MeterTestSupport.h"
#include "tests/support/RequireTool.h"
#include "tests/support/TempDir.h"

using metertest::BufferSample;
using metertest::CounterClock;

namespace {

// Widens byte by byte, which is right for ASCII paths only.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Names come with the folder in front, in directory order. A folder that cannot be opened gives an
// empty list, the same as an empty one, and names with a leading dot are left out.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(folder + "/" + e->d_name);
        closedir(d);
    }
    return names;
}

// Owns one reference to a server with a 40 ms period (400000 units of 100 ns). It cannot be
// copied, because the clock holds atomics, so that reference is given back once.
struct HistoryServer {
    CVUMeterServer* server;
    CounterClock clock;
    explicit HistoryServer(WORD channels, DWORD rate, WORD tag = WAVE_FORMAT_IEEE_FLOAT, WORD bits = 32) {
        server = new CVUMeterServer(400000, &TIME_FORMAT_MEDIA_TIME, nullptr, nullptr);
        server->NonDelegatingAddRef();
        WAVEFORMATEX f = metertest::Format(tag, channels, rate, bits);
        server->SetFormat(&f);
        server->SetClock(&clock);
    }
    // Runs before the clock member is destroyed, so the server can still release the clock here.
    ~HistoryServer() { server->NonDelegatingRelease(); }
    CVUMeterServer* operator->() const { return server; }
};

// Cuts the audio into slices of 1 to 4000 frames, so slice edges fall anywhere within the 40 ms
// periods. The fixed seed repeats the same cuts on each run. A failed ASSERT in here ends only
// Feed, not the test that called it.
void Feed(CVUMeterServer* server, std::vector<float>& samples, int channels, LONG rate, REFERENCE_TIME origin = 0) {
    const LONGLONG frames = static_cast<LONGLONG>(samples.size()) / channels;
    std::mt19937 random(3);
    std::uniform_int_distribution<int> length(1, 4000);
    for (LONGLONG at = 0; at < frames;) {
        LONGLONG n = std::min<LONGLONG>(length(random), frames - at);
        // Lives for one turn of the loop, so the server has to be done with it when MeterSample
        // returns. The start time is computed from the running position and not summed up, so
        // rounding cannot build up; at 8000 Hz a frame is exactly 1250 units.
        BufferSample sample(samples.data() + at * channels, static_cast<LONG>(n * channels * 4),
                            origin + at * 10000000 / rate);
        ASSERT_TRUE(SUCCEEDED(server->MeterSample(&sample)));
        at += n;
    }
}

// The history of a float file holds per-frame peak amplitudes: read back with od, they are what
// sox measures on each 40 ms of the file, and the file is a whole number of 16 KiB blocks.
TEST(VUMeterHistory, FloatFileHistoryHoldsTheFramePeaksSoxMeasures) {
    TALVO_REQUIRE_TOOL(metertest::HaveSox(), "sox is not installed");
    talvotest::TempDir dir;
    const std::string wav = dir.file("in.wav"), raw = dir.file("in.raw"), folder = dir.file("history");
    mkdir(folder.c_str(), 0700);
    // 8 kHz stereo: 320 samples a frame, 2048 records a block; 4100 frames fill two blocks.
    const int frames = 4100, spf = 320;
    metertest::Run("sox -n -r 8000 -c 1 -e floating-point -b 32 " + dir.file("a.wav") + " synth " +
                   std::to_string(frames * spf / 8000) + " pinknoise gain -6 tremolo 1.3 90");
    metertest::Run("sox -n -r 8000 -c 1 -e floating-point -b 32 " + dir.file("b.wav") + " synth " +
                   std::to_string(frames * spf / 8000) + " sine 50:900 gain -2 tremolo 0.7 60");
    metertest::Run("sox -M " + dir.file("a.wav") + " " + dir.file("b.wav") + " " + wav);
    metertest::Run("sox " + wav + " -t raw " + raw);
    std::vector<BYTE> bytes = metertest::ReadAll(raw);
    // Makes sure sox produced exactly 164 s (4100 * 320 / 8000) of stereo float before the loops
    // below index into it.
    ASSERT_EQ(static_cast<size_t>(frames) * spf * 8, bytes.size());
    std::vector<float> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), bytes.size());

    HistoryServer hs(2, 8000);
    // The second argument is the block size in pages: 4 pages of 4096 bytes make the 16384 bytes
    // checked below. The third is the decimation.
    ASSERT_EQ(S_OK, hs->StartRecording(2, 4, 1, Wide(folder).c_str()));
    EXPECT_FALSE(hs->IsStopped());
    ASSERT_EQ(1u, FilesIn(folder).size());
    const std::string file = FilesIn(folder)[0];
    DWORD pages = 0;
    hs->GetBlockPages(&pages);
    EXPECT_EQ(4u, pages);
    LONGLONG count = -1;
    ASSERT_EQ(S_OK, hs->BeginCapture(-1, &count));
    EXPECT_EQ(0, count);
    Feed(hs.server, samples, 2, 8000);
    ASSERT_EQ(S_OK, hs->EndCapture(&count));
    EXPECT_EQ(frames, count);

    struct stat st {};
    ASSERT_EQ(0, stat(file.c_str(), &st));
    // The 4100 records would take 32800 bytes, but only the two full blocks are written. The last
    // 4 records are still in memory, even after EndCapture.
    EXPECT_EQ(2 * 16384, st.st_size);
    EXPECT_EQ(0, st.st_size % 16384);

    // od prints the float32 records; the first 4096 are in the file.
    std::string od = metertest::Run("od -A n -v -f " + file);
    std::istringstream words(od);
    std::vector<float> records;
    for (std::string w; words >> w;) records.push_back(std::strtof(w.c_str(), nullptr));
    ASSERT_EQ(4096u * 2, records.size());
    for (int r = 0; r < 4096; ++r) {
        for (int c = 0; c < 2; ++c) {
            float peak = 0;
            // The peak is of absolute values, so a negative swing counts as much as a positive
            // one.
            for (int i = 0; i < spf; ++i) peak = std::max(peak, std::fabs(samples[(r * spf + i) * 2 + c]));
            ASSERT_NEAR(peak, records[r * 2 + c], 1e-6 * std::max(1.0f, peak)) << "record " << r << " channel " << c;
        }
    }
    // sox's own measure of single frames, at the start, across the block boundary and at the end.
    for (int r : {0, 1, 777, 2047, 2048, 3000, 4095}) {
        std::string stats = metertest::Run("sox " + wav + " -n trim " + std::to_string(r * spf) + "s " +
                                           std::to_string(spf) + "s stats");
        std::vector<double> lo = metertest::StatsRow(stats, "Min level");
        std::vector<double> hi = metertest::StatsRow(stats, "Max level");
        ASSERT_EQ(3u, lo.size()) << stats;
        // Column 0 of the row is the overall value, hence c + 1. The tolerance is wider than above
        // because sox's levels arrive as rounded decimal text.
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR(std::max(std::fabs(lo[c + 1]), std::fabs(hi[c + 1])), records[r * 2 + c], 1.5e-6)
                << "record " << r << " channel " << c;
    }

    // Reading back: older records through the cache, the block being filled from memory.
    std::vector<float> back(frames * 2);
    LONG read = 0;
    ASSERT_EQ(S_OK, hs->ReadRecords(0, frames, back.data(), &read));
    EXPECT_EQ(frames, read);
    // Exact equality relies on od printing enough digits for strtof to give back the same float.
    for (int i = 0; i < 4096 * 2; ++i) ASSERT_EQ(records[i], back[i]) << i;
    // Record 4099 is not in the file, so its left channel is checked against the samples
    // themselves.
    float last = 0;
    for (int i = 0; i < spf; ++i) last = std::max(last, std::fabs(samples[((frames - 1) * spf + i) * 2]));
    EXPECT_NEAR(last, back[(frames - 1) * 2], 1e-6);
    // Past the end: what exists, and the refusal.
    EXPECT_EQ(E_ACCESSDENIED, hs->ReadRecords(frames - 2, 5, back.data(), &read));
    EXPECT_EQ(2, read);

    ASSERT_EQ(S_OK, hs->StopRecording());
    EXPECT_TRUE(hs->IsStopped());
    EXPECT_TRUE(FilesIn(folder).empty());
}

// A refused start must leave nothing behind: the server stays stopped and the folder empty. The
// second start answers S_FALSE, which is a success code, so the tests compare exact values instead
// of using SUCCEEDED.
TEST(VUMeterHistory, StartRefusesDecimationZeroAndASecondStart) {
    talvotest::TempDir dir;
    HistoryServer hs(2, 44100);
    EXPECT_EQ(E_INVALIDARG, hs->StartRecording(2, 4, 0, Wide(dir.path()).c_str()));
    EXPECT_TRUE(hs->IsStopped());
    EXPECT_TRUE(FilesIn(dir.path()).empty());
    EXPECT_EQ(E_INVALIDARG, hs->StartRecording(2, 4, 1, nullptr));
    ASSERT_EQ(S_OK, hs->StartRecording(2, 4, 1, Wide(dir.path()).c_str()));
    EXPECT_EQ(S_FALSE, hs->StartRecording(2, 4, 1, Wide(dir.path()).c_str()));
    EXPECT_EQ(1u, FilesIn(dir.path()).size());
    // The lambda gives the second server a scope of its own, so it is released as soon as its
    // result is known.
    EXPECT_EQ(E_FAIL, [] {
        HistoryServer other(2, 44100);
        return other->StartRecording(2, 4, 1, u"/nonexistent-folder-of-the-test");
    }());
}

// With decimation 3 a record holds the largest of three frames.
TEST(VUMeterHistory, DecimationKeepsTheLargestPeakOfEachGroup) {
    talvotest::TempDir dir;
    HistoryServer hs(1, 8000);
    ASSERT_EQ(S_OK, hs->StartRecording(1, 1, 3, Wide(dir.path()).c_str()));
    LONGLONG duration = 0;
    hs->GetRecordDuration(&duration);
    // 1200000 units, or 120 ms: the duration of a record grows with the decimation.
    EXPECT_EQ(3 * 400000, duration);
    ASSERT_EQ(S_OK, hs->BeginCapture(-1, nullptr));
    std::vector<float> samples(320 * 9);
    // The largest level sits in the middle of the first group, at the end of the second and at the
    // start of the third, so keeping just one fixed frame of each group would fail.
    const float levels[9] = {0.1f, 0.7f, 0.2f, 0.3f, 0.3f, 0.4f, 0.9f, 0.1f, 0.1f};
    // Negated, so a record comes out right only if the peak is taken from absolute values.
    for (int k = 0; k < 9; ++k) std::fill(samples.begin() + k * 320, samples.begin() + (k + 1) * 320, -levels[k]);
    Feed(hs.server, samples, 1, 8000);
    LONGLONG count = 0;
    // The capture is still open here, so the ninth frame has to be counted as soon as its last
    // sample has arrived.
    hs->GetRecordCount(&count);
    ASSERT_EQ(3, count);
    float r[3];
    LONG read = 0;
    ASSERT_EQ(S_OK, hs->ReadRecords(0, 3, r, &read));
    EXPECT_FLOAT_EQ(0.7f, r[0]);
    EXPECT_FLOAT_EQ(0.4f, r[1]);
    EXPECT_FLOAT_EQ(0.9f, r[2]);
}

// A capture that began before the first frame: the periods in between come first as silence,
// so indices follow time, and blocks far past 4 GiB land at their own offsets.
TEST(VUMeterHistory, RecordsPastFourGibibytesLandAtTheirOwnOffsets) {
    talvotest::TempDir dir;
    HistoryServer hs(2, 8000);
    ASSERT_EQ(S_OK, hs->StartRecording(2, 4, 1, Wide(dir.path()).c_str()));
    const std::string file = FilesIn(dir.path())[0];
    // This is record 536871912, which starts at byte 4294975296, or 8000 bytes past 4 GiB.
    const ULONGLONG firstRecord = (1ULL << 32) / 8 + 1000;  // 8 bytes a record: past 4 GiB
    ASSERT_EQ(S_OK, hs->BeginCapture(0, nullptr));
    const int frames = 2 * 2048 + 50;
    std::vector<float> samples(static_cast<size_t>(frames) * 320 * 2);
    for (int k = 0; k < frames; ++k)
        for (int i = 0; i < 320; ++i) {
            // Each frame has a constant level, so its peak is known exactly. The patterns repeat
            // after 1000 and 500 frames, neither of which divides 2048, so a record that lands one
            // block off shows a wrong value.
            samples[(static_cast<size_t>(k) * 320 + i) * 2] = (k % 1000 + 1) / 2000.0f;
            samples[(static_cast<size_t>(k) * 320 + i) * 2 + 1] = -((k + 7) % 500 + 1) / 1000.0f;
        }
    Feed(hs.server, samples, 2, 8000, static_cast<REFERENCE_TIME>(firstRecord) * 400000);
    LONGLONG count = 0;
    ASSERT_EQ(S_OK, hs->EndCapture(&count));
    ASSERT_EQ(static_cast<LONGLONG>(firstRecord + frames), count);
    ULONGLONG dropped = 1;
    HRESULT failure = E_FAIL;
    hs->GetRecordingStatus(&dropped, &failure);
    EXPECT_EQ(0u, dropped);
    EXPECT_EQ(S_OK, failure);

    // Full blocks: from the one holding firstRecord to the last full one.
    const ULONGLONG lastFull = (firstRecord + frames) / 2048 - 1;
    struct stat st {};
    ASSERT_EQ(0, stat(file.c_str(), &st));
    // st_size counts holes as well, so it comes to 4295000064 although little of the file is
    // really stored.
    EXPECT_EQ(static_cast<off_t>((lastFull + 1) * 16384), st.st_size);
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Preset to 1, so the zeros expected next can only come from the read.
    float probe[2] = {1, 1};
    // Block 0 is a hole: nothing wrapped round onto it.
    ASSERT_EQ(8, pread(fd, probe, 8, 0));
    EXPECT_EQ(0.0f, probe[0]);
    ASSERT_EQ(8, pread(fd, probe, 8, static_cast<off_t>(firstRecord * 8)));
    EXPECT_FLOAT_EQ(1 / 2000.0f, probe[0]);
    EXPECT_FLOAT_EQ(8 / 1000.0f, probe[1]);
    close(fd);

    std::vector<float> back(frames * 2);
    LONG read = 0;
    // Crosses all three places at once: 1048 records from the first block with audio, 2048 from
    // the next and 1050 from memory.
    ASSERT_EQ(S_OK, hs->ReadRecords(static_cast<LONGLONG>(firstRecord), frames, back.data(), &read));
    for (int k = 0; k < frames; ++k) {
        ASSERT_FLOAT_EQ((k % 1000 + 1) / 2000.0f, back[k * 2]) << k;
        ASSERT_FLOAT_EQ(((k + 7) % 500 + 1) / 1000.0f, back[k * 2 + 1]) << k;
    }
    float silence[4] = {1, 1, 1, 1};
    // The two records just before the audio, which the capture filled in as silence.
    ASSERT_EQ(S_OK, hs->ReadRecords(static_cast<LONGLONG>(firstRecord) - 2, 2, silence, &read));
    EXPECT_EQ(0.0f, silence[0]);
    EXPECT_EQ(0.0f, silence[3]);
    ASSERT_EQ(S_OK, hs->StopRecording());
}

// A history on a file system that fills up: the failed write is reported when the capture ends
// and by the status, and its records are refused instead of read as zeros.
TEST(VUMeterHistory, WriteFailureOnAFullFileSystemIsReported) {
    talvotest::TempDir dir;
    const std::string folder = dir.file("small");
    mkdir(folder.c_str(), 0700);
    // Room for exactly one block of 16384 bytes. Mounting needs privileges, so a refusal is
    // expected and handled below.
    bool mounted = mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=16k") == 0;
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    if (!mounted) {
        // Without the right to mount: a file size limit fails the write the same way.
        signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered, so the old value can be restored at the end. With
        // SIGXFSZ ignored, a write past the limit returns an error instead of killing the process.
        struct rlimit small = old;
        small.rlim_cur = 16384;
        ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    }
    {
        // The inner scope releases the server before the unmount, which would fail as busy while a
        // file on it is open.
        HistoryServer hs(2, 8000);
        ASSERT_EQ(S_OK, hs->StartRecording(1, 4, 1, Wide(folder).c_str()));
        ASSERT_EQ(S_OK, hs->BeginCapture(-1, nullptr));
        // 6154 records outgrow 16 KiB even at 4 bytes each, where 4096 would fit.
        std::vector<float> samples(static_cast<size_t>(3 * 2048 + 10) * 320 * 2, 0.25f);
        Feed(hs.server, samples, 2, 8000);
        HRESULT end = hs->EndCapture(nullptr);
        // The exact code is left open, as a full file system and a size limit give different
        // errors. What counts is that the status reports the same one.
        EXPECT_TRUE(FAILED(end));
        HRESULT failure = S_OK;
        hs->GetRecordingStatus(nullptr, &failure);
        EXPECT_EQ(end, failure);
        float r[2];
        LONG read = 0;
        EXPECT_EQ(S_OK, hs->ReadRecords(0, 1, r, &read));  // the first block fitted
        EXPECT_FLOAT_EQ(0.25f, r[0]);
        // Record 4096 starts at byte 16384 or beyond, so it cannot have been stored.
        EXPECT_EQ(E_ACCESSDENIED, hs->ReadRecords(2048 * 2, 1, r, &read));
        hs->StopRecording();
    }
    if (mounted) umount(folder.c_str());
    else setrlimit(RLIMIT_FSIZE, &old);
}

// After a reset record 0 is the new data, never the old.
TEST(VUMeterHistory, ResetStartsAgainFromRecordZero) {
    talvotest::TempDir dir;
    HistoryServer hs(1, 8000);
    ASSERT_EQ(S_OK, hs->StartRecording(1, 1, 1, Wide(dir.path()).c_str()));
    ASSERT_EQ(S_OK, hs->BeginCapture(-1, nullptr));
    // 2500 records at 1024 a block: two blocks reach the file and 452 records stay in memory, so
    // old data exists in both places when the reset comes.
    std::vector<float> loud(320 * 2500, 0.8f);
    Feed(hs.server, loud, 1, 8000);
    hs->EndCapture(nullptr);
    ASSERT_EQ(S_OK, hs->ResetRecording());
    LONGLONG count = -1;
    hs->GetRecordCount(&count);
    EXPECT_EQ(0, count);
    // The next feed starts at time 0 again, 100 s behind the end of the first, so the meters are
    // reset before it. The recording itself is still open and needs no new StartRecording.
    hs->ResetMeters();
    ASSERT_EQ(S_OK, hs->BeginCapture(-1, nullptr));
    std::vector<float> quiet(320 * 1100, 0.1f);
    Feed(hs.server, quiet, 1, 8000);
    hs->EndCapture(nullptr);
    std::vector<float> r(1100);
    LONG read = 0;
    // Takes in a block from the file and 76 records from memory. All these indices held 0.8 before
    // the reset, so any leftover shows.
    ASSERT_EQ(S_OK, hs->ReadRecords(0, 1100, r.data(), &read));
    for (float v : r) ASSERT_FLOAT_EQ(0.1f, v);
}

}  // namespace
