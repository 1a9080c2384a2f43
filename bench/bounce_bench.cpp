// Offline bounce of a 32-track project of WAV clips (16-bit stereo, 60 s each, all starting at 0)
// on one core: the offline render loop pulls the clip mix buffer, which reads every track's clip
// from its file and sums the voices, and the mix is written to a WAV file. Beside it, measured in
// the same run, sox -m of the same 32 files into one WAV. Reports "realtime_x" (audio seconds per
// second of our bounce), "sox_realtime_x", "ratio" (our time over sox's) and "same" (1 when our
// file's samples equal sox's).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "audio/engine/ClipMixBuffer.h"
#include "audio/engine/OfflineRender.h"
#include "platform/win/Errors.h"

namespace {

constexpr LONG kTracks = 32;
constexpr LONG kRate = 44100;
constexpr LONG kSeconds = 60;
// 2,646,000 frames, which is 1291 full buffers of 2048 and a rest of 2032. At 4 bytes a frame the
// sample data takes 10,584,000 bytes.
constexpr LONG kFrames = kRate * kSeconds;
constexpr LONG kBuffer = 2048;

using Clock = std::chrono::steady_clock;

std::string MakeFolder() {
    std::string templ = (std::filesystem::temp_directory_path() / "talvo-bounce-XXXXXX").string();
    // mkdtemp replaces the X's inside templ itself, so templ then holds the real folder name. An
    // empty string tells the caller that no folder was made.
    return mkdtemp(templ.data()) ? templ : std::string();
}

// Where the "data" chunk of a WAV file begins.
long DataOffset(FILE* f) {
    char id[4];
    uint32_t size = 0;
    // Skips "RIFF", the file size and "WAVE", 12 bytes in all, to stand on the first chunk.
    if (std::fseek(f, 12, SEEK_SET) != 0) return -1;
    while (std::fread(id, 1, 4, f) == 4 && std::fread(&size, 4, 1, f) == 1) {
        if (std::memcmp(id, "data", 4) == 0) return std::ftell(f);
        // Chunks are padded to an even length that their size field leaves out: a chunk of size 5
        // is skipped by 6 bytes. Without this the next id would be read one byte early.
        if (std::fseek(f, long(size + (size & 1)), SEEK_CUR) != 0) return -1;
    }
    return -1;
}

// Writes a 44-byte header for 16-bit stereo. The sizes go in before any sample exists, so frames
// must equal what is written afterwards. The integers are written as they lie in memory, which
// matches WAV on a little-endian machine.
void WriteWavHeader(FILE* f, uint32_t frames) {
    // The RIFF size leaves out its own first 8 bytes, hence 36 and not 44: for 2,646,000 frames
    // data is 10,584,000 and riff 10,584,036.
    const uint32_t data = frames * 4, riff = 36 + data, fmtSize = 16, rate = kRate, bytes = kRate * 4;
    const uint16_t pcm = 1, channels = 2, align = 4, bits = 16;
    std::fwrite("RIFF", 1, 4, f);
    std::fwrite(&riff, 4, 1, f);
    std::fwrite("WAVEfmt ", 1, 8, f);
    std::fwrite(&fmtSize, 4, 1, f);
    std::fwrite(&pcm, 2, 1, f);
    std::fwrite(&channels, 2, 1, f);
    std::fwrite(&rate, 4, 1, f);
    std::fwrite(&bytes, 4, 1, f);
    std::fwrite(&align, 2, 1, f);
    std::fwrite(&bits, 2, 1, f);
    std::fwrite("data", 1, 4, f);
    std::fwrite(&data, 4, 1, f);
}

// One track: one stereo clip at 0, read from its file at each pull.
class FileTrack final : public IClipMixTrack {
public:
    explicit FileTrack(const std::string& path) : m_file(std::fopen(path.c_str(), "rb")) {
        // Stays at -1 when the file does not open or has no data chunk. Ok() must be checked
        // before the track is mixed, since ReadClip uses m_file without a test.
        m_data = m_file ? DataOffset(m_file) : -1;
    }
    ~FileTrack() {
        if (m_file) std::fclose(m_file);
    }
    FileTrack(const FileTrack&) = delete;
    FileTrack& operator=(const FileTrack&) = delete;
    bool Ok() const { return m_data >= 0; }

    LONG GetStartPosition() override { return 0; }
    BOOL IsLeftOut() override { return FALSE; }
    BOOL IsMuted() override { return FALSE; }
    LONG GetClipCount() override { return 1; }
    void SeekClips(LONG) override {}
    LONG CollectPieces(LONG from, LONG to, ClipMixPiece* pieces, LONG capacity) override {
        // Cuts the half-open range to the clip's own frames. A request for 2,643,968 to 2,646,016
        // yields a piece ending at 2,646,000, so ReadClip is not sent past the samples.
        const LONG a = std::max<LONG>(from, 0), b = std::min<LONG>(to, kFrames);
        if (a >= b || capacity < 1) return 0;
        pieces[0] = ClipMixPiece{0, a, b};
        return 1;
    }
    BOOL IsClipSkipped(LONG) override { return FALSE; }
    LONG GetClipChannels(LONG) override { return 2; }
    LONG GetClipBits(LONG) override { return 16; }
    BOOL IsClipFloat(LONG) override { return FALSE; }
    LONG GetClipOffset(LONG) override { return 0; }
    HRESULT ReadClip(LONG, LONG from, LONG to, BOOL, void* out) override {
        // Seeks on each read, so a read does not depend on where the last one ended. With the data
        // at byte 44, frame 2048 lies at 44 + 8192 = 8236.
        if (std::fseek(m_file, m_data + long(from) * 4, SEEK_SET) != 0) return E_FAIL;
        return std::fread(out, 4, size_t(to - from), m_file) == size_t(to - from) ? S_OK : E_FAIL;
    }
    HRESULT StreamClip(LONG, LONG, LONG, LONG, BYTE*, CClipMixBuffer&) override { return E_NOTIMPL; }

private:
    FILE* m_file;
    long m_data = -1;
};

// The project's graph as the offline render pulls it: the clip mix of all tracks into the file.
class MixSource final : public IOfflineRenderSource {
public:
    // Borrows the tracks and the output file: both must outlive this object, and the caller closes
    // the file.
    MixSource(std::vector<IClipMixTrack*> tracks, FILE* out)
        : m_tracks(std::move(tracks)), m_out(out), m_mix(2, kTracks, 1, kBuffer * 4), m_buffer(size_t(kBuffer) * 2) {}
    LONG GetSampleRate() override { return kRate; }
    LONG GetBufferFrames() override { return kBuffer; }
    HRESULT Start(LONG* position) override {
        *position = 0;
        WriteWavHeader(m_out, kFrames);
        return S_OK;
    }
    BOOL UpdatePosition(LONG* position) override {
        *position = m_position;
        // Rendering ends once Pull has moved m_position to kFrames; nothing else advances it.
        return m_position < kFrames;
    }
    // Mixes one buffer into slot 0, converts it to 16 bits and appends it to the file. frames must
    // not exceed kBuffer, because m_buffer holds just that many stereo frames.
    HRESULT Pull(LONG frames, BOOL) override {
        const ClipMixRange range{m_position, m_position + frames, 1};
        HRESULT hr = m_mix.FillSlot(0, m_tracks.data(), LONG(m_tracks.size()), nullptr, &range, 1, FALSE, FALSE);
        if (FAILED(hr)) return hr;
        if (FAILED(hr = m_mix.Mix16(m_buffer.data(), 0))) return hr;
        if (std::fwrite(m_buffer.data(), 4, size_t(frames), m_out) != size_t(frames)) return E_FAIL;
        // Moves on only after the whole buffer is written, so a failed pull leaves the position
        // where it was.
        m_position += frames;
        return S_OK;
    }
    BOOL HasStreamsToFeed() override { return FALSE; }
    HRESULT RunDiskService() override { return S_OK; }
    // Flushing here turns a late write error, such as a full disk, into a failed result.
    HRESULT Stop() override { return std::fflush(m_out) == 0 ? S_OK : E_FAIL; }

private:
    std::vector<IClipMixTrack*> m_tracks;
    FILE* m_out;
    CClipMixBuffer m_mix;
    std::vector<int16_t> m_buffer;
    LONG m_position = 0;
};

// A project without soft synths: nothing to pump.
struct SilentPump final : ISoftSynthPump {
    HRESULT Reset() override { return S_OK; }
    HRESULT Pump(LONG) override { return S_OK; }
    // With no synth tails to wait for, the render is done as soon as the position reaches the
    // requested length.
    BOOL IsDone(LONG position, LONG frames) override { return position >= frames; }
    HRESULT Locate() override { return S_OK; }
};

// Returns the bytes from the first sample to the end of the file, so that differing headers don't
// count as differing audio. The result is empty when the file can't be opened or has no data
// chunk.
std::vector<char> DataOf(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return {};
    const long at = DataOffset(f);
    std::fclose(f);
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    return at >= 0 && size_t(at) <= bytes.size() ? std::vector<char>(bytes.begin() + at, bytes.end()) : std::vector<char>();
}

void BM_Bounce32Tracks(benchmark::State& state) {
    const std::string folder = MakeFolder();
    if (folder.empty() || std::system("sox --version > /dev/null 2>&1") != 0) {
        state.SkipWithError("sox or a temporary folder is missing");
        return;
    }
    std::string inputs;
    for (LONG t = 0; t < kTracks; ++t) {
        const std::string path = folder + "/t" + std::to_string(t) + ".wav";
        // A different sine in each channel, from 200 and 300 Hz on track 0 to 1347 and 1571 Hz on
        // track 31, so swapped channels or a missing track would show. At volume 0.02 the 32 peaks
        // add up to at most 0.64, which keeps the sum from clipping.
        const std::string make = "sox -n -r 44100 -c 2 -b 16 " + path + " synth " + std::to_string(kSeconds) +
                                 " sine " + std::to_string(200 + 37 * t) + " sine " + std::to_string(300 + 41 * t) +
                                 " vol 0.02 2>/dev/null";
        if (std::system(make.c_str()) != 0) {
            state.SkipWithError("sox could not make the clips");
            return;
        }
        // When mixing, sox scales each input by 1/32 unless a volume is given; "-v 1" makes it a
        // plain sum like ours.
        inputs += " -v 1 " + path;
    }
    double ours = 0, sox = 0;
    bool same = true;
    for (auto _ : state) {
        const std::string outPath = folder + "/bounce.wav", soxPath = folder + "/sox.wav";
        // Owns the tracks that the raw pointers below refer to. Opening them and finding their
        // data stays outside the timing.
        std::vector<std::unique_ptr<FileTrack>> files;
        std::vector<IClipMixTrack*> tracks;
        for (LONG t = 0; t < kTracks; ++t) {
            files.push_back(std::make_unique<FileTrack>(folder + "/t" + std::to_string(t) + ".wav"));
            if (!files.back()->Ok()) std::abort();
            tracks.push_back(files.back().get());
        }
        FILE* out = std::fopen(outPath.c_str(), "wb");
        if (!out) std::abort();
        MixSource source(tracks, out);
        SilentPump pump;
        OfflineRenderServices services;
        services.source = &source;
        OfflineRenderJob job;
        job.frames = kFrames;
        job.pump = &pump;
        job.fast = TRUE;
        const auto t0 = Clock::now();
        const HRESULT hr = RenderOffline(services, job);
        // Closed before the clock is read, so our time includes handing the last buffered bytes to
        // the system.
        std::fclose(out);
        const auto t1 = Clock::now();
        if (hr != S_OK) std::abort();
        const std::string mix = "sox -m" + inputs + " " + soxPath + " 2>/dev/null";
        const auto t2 = Clock::now();
        // sox's time includes starting the shell and the process, and reading and writing its
        // files.
        if (std::system(mix.c_str()) != 0) std::abort();
        const auto t3 = Clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        sox += std::chrono::duration<double>(t3 - t2).count();
        // Compared outside both timed spans. After a first difference the files of later rounds
        // are no longer read.
        same = same && DataOf(outPath) == DataOf(soxPath);
    }
    std::filesystem::remove_all(folder);
    const double runs = double(state.iterations());
    // A single run of 0.5 s would give 60 / 0.5 = 120. For "ratio", below 1 means faster than sox.
    state.counters["realtime_x"] = ours > 0 ? kSeconds * runs / ours : 0.0;
    state.counters["sox_realtime_x"] = sox > 0 ? kSeconds * runs / sox : 0.0;
    state.counters["ratio"] = sox > 0 ? ours / sox : 0.0;
    state.counters["same"] = same ? 1.0 : 0.0;
}
// One iteration is a whole bounce plus a whole sox run. The library's own time column covers both
// and the comparison, so the counters are the figures to read.
BENCHMARK(BM_Bounce32Tracks)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
