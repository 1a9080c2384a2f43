// The built-in synth rendering 60 seconds of an eight-part General MIDI piece from its event
// queue, block by block as the audio engine pulls it, beside the synthesizer program's own fast
// render of the same piece written as a Standard MIDI File, timed in the same run. "x_reference"
// is our time over theirs (the goal: at most 1.5).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/BenchGoal.h"
#include "midiplugins/events/MidiEventQueue.h"
#include "midiplugins/synth/BuiltInSynth.h"

namespace {

// Renders one fixed piece two ways in each pass: through the built-in synth in 10 ms blocks, and
// through an external fluidsynth process that reads the same notes from a temporary MIDI file. One
// note list feeds both sides, so a change to the piece reaches both. The file is written once
// before the timed loop and deleted after it. The ratio rests on the code's own clock readings,
// because the library's wall time also spans the external process.
constexpr int kSeconds = 60;
constexpr int kParts = 8;

struct Note {
    LONG ms;
    BYTE channel, key, velocity;
    LONG length;
};

// Each part plays a note every 125 ms (a few of them chords), on its own instrument.
std::vector<Note> Piece() {
    // Built in time order, which the render loop relies on. 476 steps of eight parts give 3,808
    // notes; the last ones start at 59,375 ms and end at 59,485, inside the 60 seconds.
    std::vector<Note> notes;
    for (LONG ms = 0; ms < kSeconds * 1000 - 500; ms += 125)
        for (int p = 0; p < kParts; ++p) {
            const BYTE ch = static_cast<BYTE>(p == 7 ? 9 : p);
            // Keys stay within 40 to 79: at 250 ms part 3 gets 40 + (2 * 7 + 15) % 40 = 69.
            notes.push_back({ms, ch, static_cast<BYTE>(40 + (ms / 125 * 7 + p * 5) % 40), 90, 110});
        }
    return notes;
}

// Indexed by part, not by channel: the last entry goes to channel 9, the General MIDI drum channel
// counted from 0.
const BYTE kPrograms[kParts] = {0, 24, 32, 40, 48, 56, 73, 0};

void Var(std::vector<BYTE>* out, DWORD v) {
    BYTE bytes[5];
    int n = 0;
    // Takes seven bits at a time, lowest first; the second loop writes them in reverse with the
    // top bit set on all but the last byte, so 200 becomes 0x81 0x48. Testing at the end lets 0
    // still yield its one byte.
    do bytes[n++] = static_cast<BYTE>(v & 0x7F), v >>= 7;
    while (v);
    while (n--) out->push_back(static_cast<BYTE>(bytes[n] | (n ? 0x80 : 0)));
}

// Format 0 at 500 ticks per quarter and 120 beats per minute: a tick is a millisecond.
std::string WriteSmf(const std::vector<Note>& notes) {
    struct Ev {
        LONG ms;
        int order;
        BYTE m[3];
    };
    std::vector<Ev> evs;
    for (int p = 0; p < kParts; ++p) evs.push_back({0, 0, {BYTE(0xC0 | (p == 7 ? 9 : p)), kPrograms[p], 0}});
    for (const Note& n : notes) {
        evs.push_back({n.ms, 2, {BYTE(0x90 | n.channel), n.key, n.velocity}});
        evs.push_back({n.ms + n.length, 1, {BYTE(0x80 | n.channel), n.key, 0}});
    }
    // At equal times programs come first, then note-offs, then note-ons, so the end of one note
    // cannot cut off a repeat of the same key.
    std::stable_sort(evs.begin(), evs.end(),
                     [](const Ev& a, const Ev& b) { return a.ms != b.ms ? a.ms < b.ms : a.order < b.order; });
    // The tempo 0x07A120 is 500,000 microseconds a quarter; over the header's 500 ticks (0x01F4)
    // that makes 1 ms a tick.
    std::vector<BYTE> track = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};
    LONG at = 0;
    for (const Ev& e : evs) {
        Var(&track, static_cast<DWORD>(e.ms - at));
        at = e.ms;
        const int size = (e.m[0] & 0xF0) == 0xC0 ? 2 : 3;
        track.insert(track.end(), e.m, e.m + size);
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    std::vector<BYTE> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xF4, 'M', 'T', 'r', 'k'};
    const DWORD size = static_cast<DWORD>(track.size());
    for (int s = 24; s >= 0; s -= 8) file.push_back(static_cast<BYTE>(size >> s));
    file.insert(file.end(), track.begin(), track.end());
    char path[] = "/tmp/talvo_synth_bench_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return {};
    const bool ok = write(fd, file.data(), file.size()) == static_cast<ssize_t>(file.size());
    close(fd);
    // An empty string tells the caller that the file was not written in full.
    return ok ? path : std::string();
}

double ReferenceSeconds(const std::string& soundFont, const std::string& midi) {
    const std::string wav = midi + ".wav";
    const std::string command = "fluidsynth -ni -F '" + wav + "' -r 44100 -g 0.2 -R 0 -C 0 '" + soundFont + "' '" +
                                midi + "' >/dev/null 2>&1";
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::remove(wav.c_str());
    // 0 stands for a failed run, which the caller's "theirs > 0" tests rely on.
    return rc == 0 ? seconds : 0;
}

void BM_BuiltInSynthRender(benchmark::State& state) {
    const std::vector<Note> notes = Piece();
    const std::string midi = WriteSmf(notes);
    std::string error;
    CBuiltInSynth* probe = CBuiltInSynth::Create(nullptr, 44100, &error);
    if (!probe || midi.empty()) {
        state.SkipWithError(probe ? "the MIDI file could not be written" : error.c_str());
        if (probe) probe->Release();
        return;
    }
    // Copied before the probe is released, so that the reference loads the same SoundFont.
    const std::string soundFont = probe->SoundFont();
    probe->Release();
    // 10 ms at 44,100 Hz is 441 samples, matching the tick step of the render loop.
    const ULONG kBlock = 441;
    std::vector<float> left(kBlock), right(kBlock);
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // As the program does it: make the synth, load its SoundFont, render the piece and its tail.
        CBuiltInSynth* synth = CBuiltInSynth::Create(nullptr, 44100, &error);
        auto* queue = new CMidiEventQueue(nullptr, 128);
        for (int p = 0; p < kParts; ++p) {
            MfxEvent e;
            e.kind = kMfxPatch;
            e.channel = static_cast<BYTE>(p == 7 ? 9 : p);
            e.SetByte(0, kPrograms[p]);
            e.SetWord(2, 0xFFFF);
            queue->InsertEvent(&e);
        }
        size_t next = 0;
        for (LONG tick = 0; tick < kSeconds * 1000; tick += 10) {
            // Queues just the notes that start inside this block: one at 125 ms goes in with the
            // block from 120 to 130.
            for (; next < notes.size() && notes[next].ms < tick + 10; ++next) {
                const Note& n = notes[next];
                MfxEvent e;
                e.time = n.ms;
                e.channel = n.channel;
                e.kind = kMfxNote;
                e.SetByte(0, n.key);
                e.SetByte(1, n.velocity);
                e.SetDword(3, static_cast<DWORD>(n.length));
                queue->InsertEvent(&e);
            }
            synth->Render(queue, tick, tick + 10, left.data(), right.data(), kBlock);
            benchmark::DoNotOptimize(left.data());
        }
        queue->Release();
        synth->Release();
        // Read after both releases, so our time covers loading, rendering and teardown, as the
        // external process's time does.
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        theirs += ReferenceSeconds(soundFont, midi);
    }
    std::remove(midi.c_str());
    state.counters["ours_s"] = ours / double(state.iterations());
    state.counters["reference_s"] = theirs / double(state.iterations());
    state.counters["x_reference"] = theirs > 0 ? ours / theirs : 0;
    benchgoal::ReportAtMost(state, theirs > 0 ? ours / theirs : 0, 1.5, theirs > 0);
}
BENCHMARK(BM_BuiltInSynthRender)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
