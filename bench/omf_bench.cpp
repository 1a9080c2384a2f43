// Extracting the sound media of an OMF fixture file to WAV files, as the OMF import does (the
// toolkit opens the file, each media is copied out in blocks), beside "sox in.wav out.wav" copying
// the same PCM in the same run. "MBps" is the extraction's rate over the PCM bytes, "sox_MBps"
// sox's, "ratio" the extraction's time over sox's. The media is stereo 16-bit at 44.1 kHz in four
// master mobs; TALVO_OMF_BENCH_MB sets its size in MB (64 by default; 1024 for 1 GB).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/NativePath.h"
#include "projectfiles/omf/OmfFixtureToolkit.h"
#include "projectfiles/omf/OmfImport.h"
#include "tests/projectfiles/OmfFixtureWriter.h"

namespace {

namespace fs = std::filesystem;
constexpr int kMedia = 4;

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

long Megabytes() {
    const char* v = std::getenv("TALVO_OMF_BENCH_MB");
    const long mb = v ? std::atol(v) : 64;
    return mb > 0 ? mb : 64;
}

// The fixture file written as a stream: its media's PCM never all in memory.
bool WriteFixture(const std::string& path, uint32_t frames) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    const omffix::Bytes header = omffix::Header(2 * kMedia);
    f.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    std::vector<omffix::Media> media;
    for (int i = 0; i < kMedia; ++i) {
        auto [mob, m] = omffix::Master(i + 1, "Take" + std::to_string(i + 1), 44100, 2, 1, "T");
        mob.tracks[0].segment.length = frames;
        const omffix::Bytes body = omffix::MobBody(mob);
        omffix::Bytes head;
        omffix::Tag(head, "MOBM");
        omffix::U32(head, uint32_t(body.size()));
        f.write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
        f.write(reinterpret_cast<const char*>(body.data()), std::streamsize(body.size()));
        m.frames = frames;
        media.push_back(m);
    }
    const omffix::Bytes block = omffix::Sine16(44100, 2, 44100, 440);
    for (const omffix::Media& m : media) {
        const omffix::Bytes mhead = omffix::MediaHead(m);
        const uint64_t pcm = uint64_t(frames) * 4;
        omffix::Bytes head;
        omffix::Tag(head, "MDAT");
        omffix::U32(head, uint32_t(mhead.size() + pcm));
        f.write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
        f.write(reinterpret_cast<const char*>(mhead.data()), std::streamsize(mhead.size()));
        for (uint64_t left = pcm; left > 0;) {
            const size_t n = size_t(std::min<uint64_t>(left, block.size()));
            f.write(reinterpret_cast<const char*>(block.data()), std::streamsize(n));
            left -= n;
        }
    }
    const omffix::Bytes trailer = omffix::Trailer();
    f.write(reinterpret_cast<const char*>(trailer.data()), std::streamsize(trailer.size()));
    return f.good();
}

void BM_ExtractOmfMedia(benchmark::State& state) {
    std::string folder = (fs::temp_directory_path() / "talvo-omf-bench-XXXXXX").string();
    if (!mkdtemp(folder.data())) return state.SkipWithError("no temporary folder");
    const uint32_t frames = uint32_t(double(Megabytes()) * 1048576.0 / kMedia / 4);
    const std::string omf = folder + "/bench.omf";
    if (!WriteFixture(omf, frames)) return state.SkipWithError("the fixture could not be written");
    const double bytes = double(frames) * 4 * kMedia;
    double ours = 0, sox = 0;
    COmfFixtureToolkit kit;
    kit.BeginSession();
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        std::unique_ptr<IOmfFile> file;
        if (kit.OpenFile(TalvoWidePath(omf).c_str(), nullptr, &file) != kOmfOk) return state.SkipWithError("open failed");
        for (LONG i = 0; i < kMedia; ++i) {
            std::unique_ptr<IOmfMedia> media;
            const std::string out = folder + "/media" + std::to_string(i) + ".wav";
            fs::remove(out);
            if (file->OpenMedia(file->GetMob(OmfMobKind::Master, i), &media) != kOmfOk ||
                ExtractOmfMedia(*media, out, 44100) != kOmfOk)
                return state.SkipWithError("extraction failed");
        }
        file.reset();
        const double t = Seconds(t0);
        ours += t;
        state.SetIterationTime(t);
        t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kMedia; ++i)
            if (std::system(("sox '" + folder + "/media" + std::to_string(i) + ".wav' '" + folder + "/sox.wav'").c_str()) != 0)
                return state.SkipWithError("sox failed");
        sox += Seconds(t0);
    }
    kit.EndSession();
    const double n = double(state.iterations());
    state.counters["MBps"] = bytes / 1048576.0 / (ours / n);
    state.counters["sox_MBps"] = bytes / 1048576.0 / (sox / n);
    state.counters["ratio"] = ours / sox;
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}
BENCHMARK(BM_ExtractOmfMedia)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
