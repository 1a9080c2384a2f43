// The idle pass's refresh of the player's MIDI clip envelope table over a project of 64 tracks of
// 16 clips, each clip with a velocity offset envelope of 96 segments and a time-mute envelope of
// 32 (131,072 segments), with nothing edited: beside a plain copy of the table's bytes in the same
// run ("ratio" the refresh over the copy; the goal is at most 0.01, the refresh doing no work
// worth a copy). The rebuild and comparison the pass made before it kept the project's
// clip-envelope generation is measured beside the same copy ("ratio" of that one, for reading).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchGoal.h"
#include "model/AutomationIds.h"
#include "model/Seq.h"
#include "model/SeqEngineSettings.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "seqengine/ClipEnvelopeTable.h"
#include "seqengine/PlaybackPump.h"
#include "seqengine/PumpQueues.h"
#include "tests/model/FakeAutomation.h"
#include "tests/model/FakeProjectHost.h"
#include "tests/model/FakeSeqProject.h"
#include "tests/model/FakeStripParts.h"
#include "tests/model/ShapeSegments.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr LONG kTracks = 64, kClipsPerTrack = 16, kVelocitySegments = 96, kMuteSegments = 32;
constexpr LONGLONG kClipTicks = 3840 * 4, kFixed = 65536;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

class EnvelopeEngineObjects : public FakeEngineObjects {
public:
    IUnknown* GetAudioDocumentInterface(CAudDocument*) override { return doc; }
    IUnknown* doc = nullptr;
};

// The project with its clips and envelopes; the envelopes are not listed by their tracks and are
// destroyed before the project closes.
struct Project {
    Project() {
        ini = (std::filesystem::temp_directory_path() / "clip_envelope_refresh_bench.ini").u16string();
        SetSeqSettingsPath(ini.c_str());
        eng.doc = automation.Unk();
        services.engineObjects = &eng;
        services.hostParts = &hosts;
        services.stripLink = &stripLink;
        seq = CSeq::CreateProject(services, nullptr, FALSE, 0);
        for (LONG t = 0; seq && t < kTracks; ++t) {
            CTrack* track = CTrack::Create(seq, t + 1, 0, 0);
            if (!track) continue;
            eng.topology.order.push_back(t + 1);
            for (LONG c = 0; c < kClipsPerTrack; ++c) AddClip(track, c * kClipTicks);
        }
    }
    ~Project() {
        for (CStream* e : envelopes) CStream::Destroy(e);
        if (seq) CSeq::Close(seq);
        SetSeqSettingsPath(nullptr);
        std::error_code ignored;
        std::filesystem::remove(std::filesystem::path(ini), ignored);
    }
    void AddClip(CTrack* track, LONGLONG start) {
        CStream* clip = CStream::Create(track, 8, CStream::kListedClip);
        if (!clip) return;
        ITimeConvert* conv = clip->GetAbsoluteStart().PeekConverter();
        clip->SetAbsOrigin(CXTime(conv, start * kFixed));
        clip->SetLength(CXTime(conv, kClipTicks * kFixed), 0);
        AddEnvelope(clip, PARAM_TYPE_VEL_OFFSET, kVelocitySegments, MP_CURVE_LINEAR);
        AddEnvelope(clip, PARAM_TYPE_MUTE, kMuteSegments, MP_CURVE_JUMP);
    }
    void AddEnvelope(CStream* clip, const GUID& parameter, LONG segments, LONG curve) {
        CStream* e = MakeClipEnvelope(clip, parameter);
        if (!e) return;
        envelopes.push_back(e);
        ITimeConvert* conv = clip->GetAbsoluteStart().PeekConverter();
        const LONGLONG step = kClipTicks / segments;
        for (LONG i = 0; i < segments; ++i) {
            const double a = double(i % 5) / 5.0, b = double((i + 1) % 5) / 5.0;
            CEvent seg = MakeSegment(conv, i * step, step, a, curve == MP_CURVE_JUMP ? a : b, curve);
            e->AddEvent(e->GetEventCount(), &seg, 2);
        }
    }
    std::u16string ini;
    FakeDoc automation;
    EnvelopeEngineObjects eng;
    FakeHostFactory hosts;
    FakeStripLink stripLink;
    ProjectServices services;
    CSeq* seq = nullptr;
    std::vector<CStream*> envelopes;
};

// Seconds per plain copy of the table's bytes (clips and segments).
double CopySeconds(const PumpClipEnvelopeTable& table, int calls) {
    const size_t clipBytes = table.clips.size() * sizeof(PumpClipEnvelopes);
    const size_t segmentBytes = table.segments.size() * sizeof(PumpEnvelopeSegment);
    std::vector<unsigned char> to(clipBytes + segmentBytes);
    const auto t0 = Clock::now();
    for (int k = 0; k < calls; ++k) {
        std::memcpy(to.data(), table.clips.data(), clipBytes);
        std::memcpy(to.data() + clipBytes, table.segments.data(), segmentBytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    return Seconds(t0, Clock::now()) / calls;
}

void Report(benchmark::State& state, const PumpClipEnvelopeTable& table, double work, double goal) {
    const double n = double(state.iterations() > 0 ? state.iterations() : 1);
    const double copy = CopySeconds(table, 200);
    const double ratio = copy > 0 ? work / n / copy : 0;
    state.counters["segments"] = double(table.segments.size());
    state.counters["pass_us"] = work / n * 1e6;
    state.counters["copy_us"] = copy * 1e6;
    state.counters["ratio"] = ratio;
    state.counters["goal"] = goal;
    // Lower is better here.
    benchgoal::Met(state, ratio <= goal);
}

void BM_IdlePassWithNothingEdited(benchmark::State& state) {
    Project project;
    PumpServices services;
    CPumpQueues queues(services);
    queues.RefreshClipEnvelopes(project.seq);
    std::unique_ptr<PumpClipEnvelopeTable> table = BuildPumpClipEnvelopeTable(project.seq);
    if (!table || table->segments.size() != size_t(kTracks * kClipsPerTrack * (kVelocitySegments + kMuteSegments))) {
        state.SkipWithError("the project's envelopes were not made");
        return;
    }
    double work = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(queues.RefreshClipEnvelopes(project.seq));
        work += Seconds(t0, Clock::now());
    }
    Report(state, *table, work, 0.01);
}
BENCHMARK(BM_IdlePassWithNothingEdited)->Unit(benchmark::kMicrosecond);

// What the pass did before, every time: the whole table made again and compared with the one in
// force.
void BM_RebuildAndCompare(benchmark::State& state) {
    Project project;
    std::unique_ptr<PumpClipEnvelopeTable> inForce = BuildPumpClipEnvelopeTable(project.seq);
    if (!inForce || inForce->segments.empty()) {
        state.SkipWithError("the project's envelopes were not made");
        return;
    }
    double work = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        std::unique_ptr<PumpClipEnvelopeTable> again = BuildPumpClipEnvelopeTable(project.seq);
        benchmark::DoNotOptimize(*again == *inForce);
        work += Seconds(t0, Clock::now());
    }
    const double n = double(state.iterations() > 0 ? state.iterations() : 1);
    const double copy = CopySeconds(*inForce, 200);
    state.counters["segments"] = double(inForce->segments.size());
    state.counters["pass_us"] = work / n * 1e6;
    state.counters["copy_us"] = copy * 1e6;
    state.counters["ratio"] = copy > 0 ? work / n / copy : 0;
}
BENCHMARK(BM_RebuildAndCompare)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
