// The lyrics view's text over a song opened in the program's frame on the headless display: a
// track of 100,000 events (notes, each with a three-letter lyric, among controller events), and
// the same with half of them:
// - the text rebuilt from the track (8000 characters, near the edit's 8191) beside a plain walk
//   over the same events reading each one's kind and text ("ratio" the rebuild over the walk;
//   the goal keeps it within 40 walks, and the ratio at both sizes alike shows no quadratic
//   growth);
// - the text written back as 2000 syllables placed on the notes (one undo step on copies of the
//   clips) beside the same walk ("ratio" within 400 walks; the two sizes side by side show how it
//   grows with the track: each syllable still moves the clip's later events up by one).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/FenwirthApp.h"
#include "app/MainFrame.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/lyrics/LyricsText.h"
#include "bench/BenchGoal.h"
#include "bench/BenchHost.h"
#include "bench/BenchProgram.h"
#include "model/Event.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPpq = 960, kGroup = 50, kGroupTicks = 480;  // a note, its lyric and 48 controllers
constexpr int kEvents[] = {100000, 50000};
constexpr double kRebuildGoal = 40, kWriteBackGoal = 400;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Track t: kEvents[t] / kGroup notes kGroupTicks apart, each with a lyric at its tick, and
// controller 7 events spread between them.
bool WriteSong(const std::string& path) {
    std::vector<unsigned char> f = benchui::SmfHeader(2, kPpq);
    for (int events : kEvents) {
        std::vector<unsigned char> body;
        body.reserve(size_t(events) * 5 + 8);
        const unsigned step = kGroupTicks / (kGroup - 1);
        for (int g = 0; g < events / kGroup; ++g) {
            const unsigned char key = static_cast<unsigned char>(48 + g % 24);
            benchui::PutVarLen(&body, g == 0 ? 0 : kGroupTicks - step * (kGroup - 2));
            body.insert(body.end(), {0x90, key, 100, 0, 0xFF, 0x05, 3, 'l', static_cast<unsigned char>('a' + g % 26), 'l'});
            for (int c = 0; c < kGroup - 3; ++c) {
                benchui::PutVarLen(&body, step);
                body.insert(body.end(), {0xB0, 7, static_cast<unsigned char>(c)});
            }
            benchui::PutVarLen(&body, step);
            body.insert(body.end(), {0x80, key, 0});
        }
        body.insert(body.end(), {0, 0xFF, 0x2F, 0});
        benchui::AppendTrackChunk(&f, body);
    }
    return benchui::WriteFileBytes(path, f);
}

struct Scene {
    benchui::ProgramScene program;
    CFenwirthDoc* doc = nullptr;
    std::string why;

    Scene() {
        if (!program.Open("lyrics_text_bench", [](const std::string& path) { return WriteSong(path); })) {
            why = program.why;
            return;
        }
        doc = program.ActiveDocument();
        why = doc && doc->GetTrackCount(FALSE) == 2 ? "" : "the song did not open as two tracks";
    }
    bool ok() const { return why.empty(); }
};

std::unique_ptr<Scene> g_scene;

// Every event of the track's clips: its kind, and a lyric's text.
double Walk(CTrack* track, long* sum) {
    const auto a = Clock::now();
    for (LONG c = 0; c < track->GetClipCount(); ++c) {
        CStream* clip = track->GetClipAt(c);
        for (LONG i = 0, n = clip->GetEventCount(); i < n; ++i)
            if (const CEvent* e = clip->GetEventAt(i)) *sum += e->GetKind() + (e->GetKind() == 2 ? e->GetText().GetLength() : 0);
    }
    benchmark::DoNotOptimize(*sum);
    return Seconds(a, Clock::now());
}

void BM_RebuildText(benchmark::State& state) {
    Scene& scene = *g_scene;
    if (!scene.ok()) {
        state.SkipWithError(("no song: " + scene.why).c_str());
        return;
    }
    CTrack* track = scene.doc->GetTrackAt(LONG(state.range(0)));
    double rebuild = 0, walk = 0;
    long sum = 0;
    size_t chars = 0;
    for (auto _ : state) {
        std::u16string text;
        std::vector<lyrics::WordTime> words;
        const auto a = Clock::now();
        const BOOL built = lyrics::BuildTextFromTrack(track, false, &text, &words);
        rebuild += Seconds(a, Clock::now());
        if (!built) {
            state.SkipWithError("the text did not fit");
            return;
        }
        chars = text.size();
        walk += Walk(track, &sum);
    }
    state.counters["events"] = kEvents[state.range(0)];
    state.counters["chars"] = double(chars);
    benchgoal::ReportWithin(state, "rebuild_ms", rebuild, "walk_ms", walk, kRebuildGoal);
}
BENCHMARK(BM_RebuildText)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

void BM_WriteBack(benchmark::State& state) {
    Scene& scene = *g_scene;
    if (!scene.ok()) {
        state.SkipWithError(("no song: " + scene.why).c_str());
        return;
    }
    CTrack* track = scene.doc->GetTrackAt(LONG(state.range(0)));
    std::u16string text;
    std::vector<lyrics::WordTime> words;
    if (!lyrics::BuildTextFromTrack(track, false, &text, &words)) {
        state.SkipWithError("the text did not fit");
        return;
    }
    double writeBack = 0, walk = 0;
    long sum = 0;
    for (auto _ : state) {
        const auto a = Clock::now();
        const BOOL applied = lyrics::ApplyTextToTrack(scene.doc->GetSelection(), track->GetId(), text, false);
        writeBack += Seconds(a, Clock::now());
        if (!applied) {
            state.SkipWithError("the write-back failed");
            return;
        }
        walk += Walk(track, &sum);
    }
    state.counters["events"] = kEvents[state.range(0)];
    state.counters["syllables"] = double(words.size());
    benchgoal::ReportWithin(state, "write_ms", writeBack, "walk_ms", walk, kWriteBackGoal);
}
BENCHMARK(BM_WriteBack)->DenseRange(0, 1)->Iterations(8)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    g_scene = std::make_unique<Scene>();
    if (!g_scene->ok()) std::fprintf(stderr, "lyrics text: %s\n", g_scene->why.c_str());
    benchmark::RunSpecifiedBenchmarks();
    g_scene.reset();
    benchmark::Shutdown();
    return 0;
}
