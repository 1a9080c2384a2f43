// Offline bounces through the program's own engine: a project of the program's engine objects on
// the virtual devices, each audio track one imported clip (a 16-bit stereo WAV made by sox),
// rendered by the render engine's offline pass (fast, the disk reads on the same thread) into
// 16-bit samples, the process held to one core. Beside it, in the same run, sox -m of the same
// files into one WAV. Reports "realtime_x" (audio seconds per second of our bounce),
// "sox_realtime_x", "ratio" (our speed over sox's, beside the goal of 2), "max_step" (the
// largest difference from sox's samples, in 16-bit steps). The 32-track case adds "first_off"
// (the first frame more than a step off, -1 for none); the 10-track case streams the mix to a
// file and adds the memory: "project_mb" (resident memory the loaded project added),
// "bounce_peak_mb" (the most the bounce added above that while it ran) and "memory_ratio" (the
// second over the first). The render copy case reports the copy's memory beside its save's size.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/ProjectClipEffects.h"
#include "app/ProjectHostParts.h"
#include "app/documents/BounceCommands.h"
#include "app/documents/BusCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/RenderCopy.h"
#include "audio/engine/OfflineRender.h"
#include "audio/engine/RenderEngine.h"
#include "audio/graph/project/ProjectGraph.h"
#include "bench/BenchDocument.h"
#include "bench/BenchGoal.h"
#include "bench/BenchMachine.h"
#include "platform/win/Resource.h"
#include "resources/Resources.h"
#include "tests/app_audio/ModelSession.h"
#include "tests/app_audio/ProgramFileFormats.h"
#include "tests/support/TestDeviceSet.h"

namespace {

constexpr LONG kRate = 44100;

std::string Folder() { return benchmachine::Folder("engine-bounce"); }

// One sample of the mix, rounded as a 16-bit file would hold it.
int16_t Pcm16(const BYTE* data, LONG frame, LONG c, LONG channels, LONG sampleBytes) {
    const LONG i = frame * channels + std::min<LONG>(c, channels - 1);
    double v = 0;
    if (data) v = sampleBytes == 8 ? reinterpret_cast<const double*>(data)[i] : reinterpret_cast<const float*>(data)[i];
    return int16_t(std::clamp(std::lround(v * 32768.0), -32768L, 32767L));
}

// The main mix as 16-bit stereo frames.
class PcmCapture final : public IOfflineCapture {
public:
    explicit PcmCapture(LONG frames) { m_pcm.reserve(size_t(frames) * 2); }
    HRESULT Capture(const BYTE* data, LONG frames, LONG channels, LONG sampleBytes) override {
        for (LONG f = 0; f < frames; ++f)
            for (LONG c = 0; c < 2; ++c) m_pcm.push_back(Pcm16(data, f, c, channels, sampleBytes));
        return S_OK;
    }
    std::vector<int16_t>& Pcm() { return m_pcm; }

private:
    std::vector<int16_t> m_pcm;
};

// The same samples written to a file buffer by buffer, so the mix does not stay in memory.
class FileCapture final : public IOfflineCapture {
public:
    explicit FileCapture(const std::string& path) : m_file(std::fopen(path.c_str(), "wb")) {}
    ~FileCapture() { Close(); }
    FileCapture(const FileCapture&) = delete;
    FileCapture& operator=(const FileCapture&) = delete;
    HRESULT Capture(const BYTE* data, LONG frames, LONG channels, LONG sampleBytes) override {
        if (!m_file) return E_FAIL;
        m_block.resize(size_t(frames) * 2);
        for (LONG f = 0; f < frames; ++f)
            for (LONG c = 0; c < 2; ++c) m_block[size_t(f) * 2 + size_t(c)] = Pcm16(data, f, c, channels, sampleBytes);
        return std::fwrite(m_block.data(), 2, m_block.size(), m_file) == m_block.size() ? S_OK : E_FAIL;
    }
    bool Close() {
        const bool ok = m_file && std::fclose(m_file) == 0;
        m_file = nullptr;
        return ok;
    }

private:
    FILE* m_file;
    std::vector<int16_t> m_block;
};

struct NoSynths final : ISoftSynthPump {
    HRESULT Reset() override { return S_OK; }
    HRESULT Pump(LONG) override { return S_OK; }
    BOOL IsDone(LONG position, LONG frames) override { return position >= frames; }
    HRESULT Locate() override { return S_OK; }
};

// The 16-bit samples of a WAV file's data chunk.
std::vector<int16_t> Samples(const std::string& path) {
    std::vector<int16_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    char id[4];
    uint32_t size = 0;
    std::fseek(f, 12, SEEK_SET);
    while (std::fread(id, 1, 4, f) == 4 && std::fread(&size, 4, 1, f) == 1) {
        if (std::memcmp(id, "data", 4) == 0) {
            out.resize(size / 2);
            out.resize(std::fread(out.data(), 2, out.size(), f));
            break;
        }
        std::fseek(f, long(size + (size & 1)), SEEK_CUR);
    }
    std::fclose(f);
    return out;
}

// A field of /proc/self/status in MB (-1 when it cannot be read).
double StatusMb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::atof(line.c_str() + n + 1) / 1024.0;
    return -1;
}

// The peak resident size set back to the present one (Linux 4.0 and later).
bool ResetPeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

// What a bounce case runs on: the process held to the core it runs on (the engine's threads
// inherit it), the virtual devices, the clips (tracks files of seconds of two sines each), the
// resource library and the automation server. error: empty when all is set.
struct BounceMachine {
    BounceMachine(LONG tracks, LONG seconds) : error(SetUp(tracks, seconds)), server(u"" TALVO_FW14AUTO_PATH) {
        if (error.empty() && !server.registered) error = "no automation server";
    }
    std::string SetUp(LONG tracks, LONG seconds) {
        if (std::system("sox --version > /dev/null 2>&1") != 0) return "sox is missing";
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu() >= 0 ? sched_getcpu() : 0, &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) return "cannot hold to one core";
        if (!benchmachine::SetUpMachine(Folder())) return "no virtual devices";
        for (LONG t = 0; t < tracks; ++t) {
            const std::string path = Folder() + "/outside/t" + std::to_string(t) + ".wav";
            const std::string make = "sox -n -r 44100 -c 2 -b 16 '" + path + "' synth " + std::to_string(seconds) +
                                     " sine " + std::to_string(200 + 37 * t) + " sine " + std::to_string(300 + 41 * t) +
                                     " vol 0.02 2>/dev/null";
            if (std::system(make.c_str()) != 0) return "sox could not make the clips";
            files.push_back(path);
            inputs += " -v 1 '" + path + "'";  // sox -m's arguments
        }
        return {};
    }
    std::vector<std::string> files;
    std::string inputs;
    std::string error;
    benchmachine::Resources resources;
    benchmachine::Server server;
};

// Seconds sox -m takes to mix the inputs into the file.
double SoxMix(const std::string& inputs, const std::string& path) {
    const auto t0 = std::chrono::steady_clock::now();
    if (std::system(("sox -m" + inputs + " '" + path + "' 2>/dev/null").c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Each file imported at 0 on a new audio track of the session; an error text, empty when all are in.
std::string ImportClips(clipstest::ModelSession& session, const std::vector<std::string>& files) {
    if (!session.project || !session.Document()) return "no project";
    for (const std::string& path : files)
        if (!session.Import(session.NewAudioTrack(), path, 0)) return "import failed";
    return {};
}

// The fast offline render of frames from 0 into the capture; *seconds += the time it took.
HRESULT RenderFromStart(CRenderEngineRef& render, LONG frames, IOfflineCapture* capture, double* seconds) {
    NoSynths pump;
    OfflineRenderRequest request;
    request.frames = frames;
    request.pump = &pump;
    request.fast = TRUE;
    request.capture = capture;
    if (render->SetPosition(0) != S_OK) return E_FAIL;
    const auto t0 = std::chrono::steady_clock::now();
    const HRESULT hr = render->RenderOffline(&request);
    *seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return hr;
}

// The speed counters of seconds of audio bounced in ours and mixed by sox in theirs (per run).
void ReportSpeed(benchmark::State& state, LONG seconds, double ours, double sox, int maxStep) {
    const double runs = double(state.iterations());
    state.counters["realtime_x"] = ours > 0 ? seconds * runs / ours : 0.0;
    state.counters["sox_realtime_x"] = sox > 0 ? seconds * runs / sox : 0.0;
    benchgoal::Report(state, ours > 0 ? sox / ours : 0.0, 2.0);
    state.counters["max_step"] = maxStep;
}

void BM_EngineBounce32Tracks(benchmark::State& state) {
    constexpr LONG kTracks = 32, kSeconds = 60, kFrames = kRate * kSeconds;
    BounceMachine machine(kTracks, kSeconds);
    if (!machine.error.empty()) return state.SkipWithError(machine.error.c_str());
    const std::vector<std::string>& files = machine.files;
    const std::string& inputs = machine.inputs;
    double ours = 0, sox = 0;
    int maxStep = 0;
    double firstOff = -1;  // the first frame more than one step from sox's
    {
        AppAudioParts parts;
        const std::u16string ini = TalvoWidePath(Folder() + "/AUD.INI");
        parts.audIniPath = ini.c_str();
        clipstest::ModelSession session(parts);
        const std::string missing = ImportClips(session, files);
        if (!missing.empty()) return state.SkipWithError(missing.c_str());
        CRenderEngineRef render(session.audio.RenderGate());
        if (!render) return state.SkipWithError("no render engine");
        for (auto _ : state) {
            PcmCapture capture(kFrames);
            const auto t0 = std::chrono::steady_clock::now();
            double rendered = 0;
            const HRESULT hr = RenderFromStart(render, kFrames, &capture, &rendered);
            const std::string outPath = Folder() + "/bounce.raw";
            FILE* out = std::fopen(outPath.c_str(), "wb");
            const bool written = out && std::fwrite(capture.Pcm().data(), 2, capture.Pcm().size(), out) == capture.Pcm().size();
            if (out) std::fclose(out);
            ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (hr != S_OK || !written) return state.SkipWithError("the bounce failed");
            const std::string soxPath = Folder() + "/sox.wav";
            const double soxSeconds = SoxMix(inputs, soxPath);
            if (soxSeconds < 0) return state.SkipWithError("sox failed");
            sox += soxSeconds;
            const std::vector<int16_t> theirs = Samples(soxPath);
            if (theirs.size() != capture.Pcm().size()) return state.SkipWithError("the bounce's length differs from sox's");
            for (size_t i = 0; i < theirs.size(); ++i) {
                const int step = std::abs(int(theirs[i]) - capture.Pcm()[i]);
                if (step > 1 && firstOff < 0) firstOff = double(i / 2);
                maxStep = std::max(maxStep, step);
            }
        }
    }
    std::filesystem::remove_all(Folder());
    ReportSpeed(state, kSeconds, ours, sox, maxStep);
    state.counters["first_off"] = firstOff;
}

void BM_EngineBounce10TracksMemory(benchmark::State& state) {
    constexpr LONG kTracks = 10, kSeconds = 180, kFrames = kRate * kSeconds;
    BounceMachine machine(kTracks, kSeconds);
    if (!machine.error.empty()) return state.SkipWithError(machine.error.c_str());
    const std::vector<std::string>& files = machine.files;
    const std::string& inputs = machine.inputs;
    double ours = 0, sox = 0, projectMb = 0, peakMb = 0;
    int maxStep = 0;
    {
        const double empty = StatusMb("VmRSS");
        AppAudioParts parts;
        const std::u16string ini = TalvoWidePath(Folder() + "/AUD.INI");
        parts.audIniPath = ini.c_str();
        clipstest::ModelSession session(parts);
        const std::string missing = ImportClips(session, files);
        if (!missing.empty()) return state.SkipWithError(missing.c_str());
        CRenderEngineRef render(session.audio.RenderGate());
        if (!render) return state.SkipWithError("no render engine");
        const double loaded = StatusMb("VmRSS");
        if (empty < 0 || loaded < 0) return state.SkipWithError("no memory figures");
        projectMb = loaded - empty;
        for (auto _ : state) {
            const std::string outPath = Folder() + "/bounce.raw";
            if (!ResetPeakMemory()) return state.SkipWithError("the peak memory cannot be reset");
            const double before = StatusMb("VmRSS");
            HRESULT hr = E_FAIL;
            bool written = false;
            {
                FileCapture capture(outPath);
                hr = RenderFromStart(render, kFrames, &capture, &ours);
                written = capture.Close();
            }
            peakMb = std::max(peakMb, StatusMb("VmHWM") - before);
            if (hr != S_OK || !written) return state.SkipWithError("the bounce failed");
            const std::string soxPath = Folder() + "/sox.wav";
            const double soxSeconds = SoxMix(inputs, soxPath);
            if (soxSeconds < 0) return state.SkipWithError("sox failed");
            sox += soxSeconds;
            const std::vector<int16_t> theirs = Samples(soxPath);
            std::vector<int16_t> mine(theirs.size() + 1);
            FILE* in = std::fopen(outPath.c_str(), "rb");
            mine.resize(in ? std::fread(mine.data(), 2, mine.size(), in) : 0);
            if (in) std::fclose(in);
            if (theirs.size() != mine.size()) return state.SkipWithError("the bounce's length differs from sox's");
            for (size_t i = 0; i < theirs.size(); ++i) maxStep = std::max(maxStep, std::abs(int(theirs[i]) - mine[i]));
        }
    }
    std::filesystem::remove_all(Folder());
    ReportSpeed(state, kSeconds, ours, sox, maxStep);
    state.counters["project_mb"] = projectMb;
    state.counters["bounce_peak_mb"] = peakMb;
    state.counters["memory_ratio"] = projectMb > 0 ? peakMb / projectMb : 0.0;
}
// The render copy of a document's project of 10 tracks of 3 minutes: read back from the
// project's own save in memory into a project with an engine document and graph of its own,
// then closed. "saved_mb" is the save's size, "copy_peak_mb" the most the copy added above the
// loaded project while it was made and stood, "copy_ms" the time to make and close it, and
// "memory_ratio" the peak over the save (both measured in this run).
void BM_RenderCopy10TracksMemory(benchmark::State& state) {
    constexpr LONG kTracks = 10, kSeconds = 180;
    BounceMachine machine(kTracks, kSeconds);
    if (!machine.error.empty()) return state.SkipWithError(machine.error.c_str());
    double savedMb = 0, peakMb = 0, seconds = 0;
    int runs = 0;
    {
        benchmachine::ProgramDocument program(Folder());
        if (!program.error.empty()) return state.SkipWithError(program.error.c_str());
        CProjectEngineObjects& engine = program.engine;
        CFenwirthMFCDoc& doc = *program.doc;
        {
            CSeq* seq = doc.GetSeq();
            for (const std::string& path : machine.files)
                if (!clipstest::Import(seq, clipstest::NewAudioTrack(engine, seq), path, 0))
                    return state.SkipWithError("import failed");
            for (auto _ : state) {
                if (!ResetPeakMemory()) return state.SkipWithError("the peak memory cannot be reset");
                const double before = StatusMb("VmRSS");
                const auto t0 = std::chrono::steady_clock::now();
                {
                    std::unique_ptr<CRenderCopy> copy;
                    if (FAILED(CRenderCopy::Make(doc.SideProjectServices(), seq, nullptr, &copy)) || !copy)
                        return state.SkipWithError("no render copy");
                    savedMb = double(copy->SavedBytes()) / (1024.0 * 1024.0);
                    peakMb = std::max(peakMb, StatusMb("VmHWM") - before);
                }
                seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                peakMb = std::max(peakMb, StatusMb("VmHWM") - before);
                ++runs;
            }
        }
    }
    std::filesystem::remove_all(Folder());
    state.counters["saved_mb"] = savedMb;
    state.counters["copy_peak_mb"] = peakMb;
    state.counters["copy_ms"] = runs ? seconds * 1000.0 / runs : 0.0;
    state.counters["memory_ratio"] = savedMb > 0 ? peakMb / savedMb : 0.0;
}

// A project of four tracks of ten minutes, each playing into a bus of its own, exported through
// the document as a user's Export Audio does it (fast bounce, 16-bit wave): the four buses each to
// a file of its own, beside one export of the mains, in the same run. "buses_s" and "mains_s" are
// the seconds each took, "ratio" the mains' over the buses' (the goal, 0.5: the four bus files
// in no more than twice the time of one mix).
void BM_ExportFourBusesBesideTheMains(benchmark::State& state) {
    constexpr LONG kTracks = 4, kSeconds = 600;
    BounceMachine machine(kTracks, kSeconds);
    if (!machine.error.empty()) return state.SkipWithError(machine.error.c_str());
    double buses = 0, mains = 0;
    {
        benchmachine::ProgramDocument program(Folder());
        if (!program.error.empty()) return state.SkipWithError(program.error.c_str());
        CFenwirthMFCDoc& doc = *program.doc;
        CSeq* seq = doc.GetSeq();
        seq->SetPlayState(3);
        CProjectGraph* graph = doc.GetProjectGraph();
        if (!graph) return state.SkipWithError("no project graph");
        std::set<LONG> busIds;
        for (const std::string& path : machine.files) {
            const LONG track = clipstest::NewAudioTrack(program.engine, seq);
            LONG bus = -1;
            if (track < 0 || !clipstest::Import(seq, track, path, 0)) return state.SkipWithError("import failed");
            if (doc.InsertBus(&bus, 0, -1, 1) != S_OK || RouteStripOutput(&graph->Manager(), track, bus) != S_OK)
                return state.SkipWithError("no bus");
            busIds.insert(bus);
        }
        const auto exportOf = [&](DWORD sourceKind, const std::string& name, double* seconds) {
            BounceSettings settings = BounceToFileDefaults();
            settings.m_eFileType = 1;
            settings.m_eChannelFormat = 1;
            settings.m_nBitDepth = 16;
            settings.m_abMixOptions[13] = 1;
            settings.m_eSourceKind = sourceKind;
            if (sourceKind == 1) settings.m_setSources = busIds;
            const std::u16string path = TalvoWidePath(Folder() + "/" + name);
            settings.m_strFileName = path.c_str();
            const auto t0 = std::chrono::steady_clock::now();
            const BOOL done = doc.ExportAudio(settings);
            *seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            return done != FALSE;
        };
        for (auto _ : state) {
            if (!exportOf(1, "bus*.wav", &buses)) return state.SkipWithError("the bus export failed");
            if (!exportOf(3, "mains.wav", &mains)) return state.SkipWithError("the export of the mains failed");
        }
        int busFiles = 0;
        for (const auto& e : std::filesystem::directory_iterator(Folder()))
            busFiles += e.path().filename().string().rfind("bus-", 0) == 0 && e.path().extension() == ".wav";
        if (busFiles != kTracks) return state.SkipWithError("not a file for each bus");
    }
    std::filesystem::remove_all(Folder());
    state.counters["buses_s"] = buses / double(state.iterations());
    state.counters["mains_s"] = mains / double(state.iterations());
    benchgoal::Report(state, buses > 0 ? mains / buses : 0.0, 0.5);
}

// The memory case first: the engine's one-time memory is the first session's, so project_mb is
// the loaded project's whole cost only there.
BENCHMARK(BM_EngineBounce10TracksMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_EngineBounce32Tracks)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RenderCopy10TracksMemory)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportFourBusesBesideTheMains)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
