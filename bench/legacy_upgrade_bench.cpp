// An older song of 300 audio tracks, each with volume and pan controllers in two clips, and a
// special track of bus and aux controllers, opened from memory with its mixer upgraded (strips,
// envelopes, merged pans) beside the same song opened without the upgrade, in the same run. The
// ratio "x_plain_read" is how many times the plain open's time the upgraded open takes (fastest
// iteration of each, taken in turn, so a busy spell slows both alike).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "platform/mfc/MemFile.h"
#include "projectfiles/LegacyMixerUpgrade.h"
#include "projectfiles/ProjectOpen.h"
#include "projectfiles/legacy/LegacySong.h"
#include "tests/model/FakeAutomation.h"
#include "tests/model/FakeProjectHost.h"
#include "tests/model/FakeSeqProject.h"
#include "tests/model/FakeTrackParts.h"
#include "tests/projectfiles/LegacySongBuilder.h"

namespace {

constexpr int kTracks = 300;
constexpr int kMovesPerClip = 32;

// Envelopes need an automation document to bind in.
class BenchEngineObjects : public FakeEngineObjects {
public:
    FakeDoc doc;
    IUnknown* GetAudioDocumentInterface(CAudDocument*) override { return doc.Unk(); }
};

// Every audio track stays on its output; no buses are built.
struct BenchBuses final : ILegacyBusRouting {
    HRESULT BeginLegacyBuses(CSeq*, LONG, LONG) override { return S_OK; }
    HRESULT ConnectTrackToLegacyBuses(CTrack*, LONG) override { return S_OK; }
    HRESULT SetLegacyTopologyBus(CSeq*, LONG, LPCWSTR, LONG, LONG) override { return S_OK; }
    HRESULT NameLegacyAuxBus(CSeq*, LONG, LPCWSTR) override { return S_OK; }
    void EndLegacyBuses(CSeq*) override {}
};

// New tracks join the project's display order.
class BenchTrackLink final : public FakeTrackLink {
public:
    explicit BenchTrackLink(FakeTopology* topology) : m_topology(topology) {}
    void AddTrackToBridge(CSeq*, CTrack* track, LONG) override {
        if (track->GetId() != CTrack::kSystemTrackId) m_topology->order.push_back(track->GetId());
    }

private:
    FakeTopology* m_topology;
};

struct BenchCurves final : ILegacyMixerServices {
    double VelocityToGain(LONG v) override { return v <= 0 ? 0.0 : std::pow(10.0, (v - 103) / 20.0); }
    double MidiVolumeToFaderPosition(LONG m) override { return m / 127.0; }
    void PairToLevelAndPan(LONG l, LONG r, double* level, double* pan) override {
        *level = (l + r) / 254.0;
        *pan = l + r > 0 ? static_cast<double>(r) / (l + r) : 0.5;
    }
    LONG GetLegacyMixerValue(CSeq*, LONG, LONG) override { return -1; }
    BOOL AskProgress(LONG, LONG) override { return TRUE; }
};

std::string Hex32(unsigned long v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08lX", v);
    return text;
}

std::string Moves(int track, int controller, int first) {
    std::string line = "chunk 0x12 u16:" + std::to_string(track) + " n32:" + std::to_string(kMovesPerClip);
    for (int i = 0; i < kMovesPerClip; ++i)
        line += " u32:" + Hex32(0xB0000000ul | static_cast<unsigned long>(first + i * 120)) + " u8:" +
                std::to_string(controller) + " u8:" + std::to_string((i * 5) % 128);
    return line + "\n";
}

const std::vector<uint8_t>& TheSong() {
    static const std::vector<uint8_t> song = [] {
        std::string text = "magic\nchunk 0x0a u16:960\n";
        for (int t = 1; t <= kTracks; ++t)
            text += "chunk 0x24 u16:" + std::to_string(t) +
                    " str:T i16:-1 i16:-1 i16:100 i16:-1 i8:0 i8:10 i32:0 u8:0 i8:0 str:\"\" i8:-1 i8:0 u8:0 u8:0\n";
        for (int t = 1; t <= kTracks; ++t) text += Moves(t, 7, 0) + Moves(t, 10, 60);
        for (int c : {92, 93, 95, 40, 41}) text += Moves(2047, c, c);
        return BuildLegacySong(text + "end\n").bytes;
    }();
    return song;
}

// One open of the song into a new project; its seconds.
double OpenOnce(ILegacyMixerServices* curves, LONG* status, LONG* envelopes) {
    BenchEngineObjects eng;
    FakeHostFactory hosts;
    BenchTrackLink tracks(&eng.topology);
    BenchBuses buses;
    CProjectFileFormats formats(nullptr, &buses, nullptr, curves);
    ProjectServices services;
    services.engineObjects = &eng;
    services.hostParts = &hosts;
    services.trackLink = &tracks;
    services.projectFiles = &formats;
    CSeq* seq = CSeq::CreateProject(services, nullptr, FALSE, 0);
    if (!seq) return 0.0;
    std::vector<uint8_t> bytes = TheSong();
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    const auto t0 = std::chrono::steady_clock::now();
    *status = seq->ReadFile(&file, u"bench.wrk", FALSE);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    *envelopes = 0;
    std::vector<LONG> ids;
    seq->GetTrackIds(&ids, TRUE);
    for (LONG id : ids) {
        CTrack* track = nullptr;
        if (FAILED(seq->GetTrackById(id, &track)) || !track) continue;
        for (LONG i = 0; i < track->GetClipCount(); ++i) *envelopes += track->GetClipAt(i)->IsStreamKind(2) ? 1 : 0;
    }
    CSeq::Close(seq);
    return seconds;
}

void BM_LegacyMixerUpgrade(benchmark::State& state) {
    BenchCurves curves;
    double upgraded = 0.0, plain = 0.0;
    LONG status = 0, plainStatus = 0, envelopes = 0, plainEnvelopes = 0;
    for (auto _ : state) {
        const double u = OpenOnce(&curves, &status, &envelopes);
        state.SetIterationTime(u);
        if (upgraded == 0.0 || u < upgraded) upgraded = u;
        state.PauseTiming();
        const double p = OpenOnce(nullptr, &plainStatus, &plainEnvelopes);
        if (plain == 0.0 || p < plain) plain = p;
        state.ResumeTiming();
    }
    if (status != 22 || plainStatus != 22)
        state.SkipWithError(("the opens gave " + std::to_string(status) + " and " + std::to_string(plainStatus)).c_str());
    state.counters["tracks"] = kTracks;
    state.counters["envelopes"] = envelopes;
    state.counters["x_plain_read"] = plain > 0.0 ? upgraded / plain : 0.0;
}

}  // namespace

BENCHMARK(BM_LegacyMixerUpgrade)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK_MAIN();
