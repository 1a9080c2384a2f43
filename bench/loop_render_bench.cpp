// The 12 loop renderers on a resident stereo loop of one second at 44.1 kHz, rendering blocks of
// 4096 output frames with the plan a stream would use for each case (resample at a pitch ratio,
// shorten to 0.9 of the loop, lengthen to 2.5 loops): output frames per second ("frames_per_s"),
// and the time against a memcpy of the same output bytes in the same run ("ratio").
// BM_StreamRange renders the same cases the way a track stream asks for them: a loop clip over a
// wave file (16-bit, or 24-bit held as float) made resident, streamed through StreamRange.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/clips/AudClip.h"
#include "audio/clips/ClipStream.h"
#include "audio/engine/ErrorUI.h"
#include "audio/files/DosFileSys.h"
#include "audio/files/WaveFileFactory.h"
#include "audio/files/refs/FileRef.h"
#include "bench/BenchFiles.h"
#include "platform/win/NativePath.h"

namespace {

// Both counts are in frames. The buffers hold interleaved stereo, so their sizes are twice these:
// one block is 8192 samples.
constexpr LONG kLoopBenchL = 44100;
constexpr LONG kLoopBenchBlock = 4096;

// Calls one renderer directly, with no clip, file or stream around it, so the time is that of the
// inner loop alone. The source is built in memory in both sample formats and the run's arguments
// pick one.
void BM_LoopRender(benchmark::State& state) {
    const int kind = int(state.range(0));   // 0 resample, 1 shorten, 2 lengthen
    const bool floatSource = state.range(1) != 0;
    const bool mix64 = state.range(2) != 0;
    std::vector<int16_t> s16(2 * kLoopBenchL);
    std::vector<float> s32(2 * kLoopBenchL);
    // k counts samples, not frames, so left and right get neighbouring points of one sine. Its
    // peak of 0.5 becomes about 16383 in 16 bits, well inside the range.
    for (size_t k = 0; k < s16.size(); ++k) {
        s32[k] = float(0.5 * std::sin(0.0137 * double(k)));
        s16[k] = int16_t(s32[k] * 32767.0f);
    }
    // Multiplying before dividing keeps the integer lengths exact: 44100 * 9 / 10 is 39690 frames
    // and 44100 * 5 / 2 is 110250.
    const LONG stretched = kind == 1 ? kLoopBenchL * 9 / 10 : kind == 2 ? kLoopBenchL * 5 / 2 : kLoopBenchL;
    const double ratio = kind == 0 ? std::pow(2.0, 3.0 / 12.0) : 1.0;
    const AudLoopPlan plan = PlanLoopRender(kLoopBenchL, kind == 0 ? LONG(kLoopBenchL / ratio) : stretched, ratio,
                                            44100, kind != 0);
    AudLoopRender a;
    a.source = floatSource ? static_cast<const void*>(s32.data()) : static_cast<const void*>(s16.data());
    // Allocated as doubles for either mix width; a 32-bit mix fills only the first half of the
    // space.
    std::vector<double> out(2 * kLoopBenchBlock), copy(2 * kLoopBenchBlock), from(2 * kLoopBenchBlock, 0.25);
    a.out = out.data();
    a.ratio = kind == 0 ? ratio : 1.0;
    // The 16-bit gain also scales the integers down to the float range, so both sources come out
    // at the same level: 16383 * 0.8 / 32768 is about 0.4, as is 0.5 * 0.8.
    a.gainLeft = a.gainRight = floatSource ? 0.8 : 0.8 / 32768.0;
    a.sourceStride = 2;
    a.secondChannelIndex = 1;
    a.outChannels = 2;
    a.loopLength = kLoopBenchL;
    ApplyLoopPlan(plan, &a);
    // The order has to match the numbering of kind, which is used as the index.
    const AudLoopPlan::Kind kinds[3] = {AudLoopPlan::kResample, AudLoopPlan::kShorten, AudLoopPlan::kLengthen};
    const AudLoopVariant variant = PickLoopVariant(kinds[kind], floatSource ? 4 : 2, mix64 ? 64 : 32);
    // Output frames in one pass of the loop, equal to the length given to the plan. Resampling 3
    // semitones up has a ratio of about 1.1892, which leaves 37083 frames.
    const LONG pass = kind == 0 ? LONG(kLoopBenchL / ratio) : stretched;
    const size_t outBytes = size_t(2 * kLoopBenchBlock) * (mix64 ? 8 : 4);
    LONG at = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        a.first = at;
        // A block stops at the end of the pass and the next one starts again at 0. When shortening
        // to 39690 frames, nine full blocks reach 36864 and the tenth renders the last 2826.
        a.last = at + std::min(kLoopBenchBlock, pass - at);
        variant(a);
        benchmark::DoNotOptimize(out.data());
        at = a.last >= pass ? 0 : a.last;
    }
    const double perCall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                           double(state.iterations());
    const int calls = 20000;
    auto m0 = std::chrono::steady_clock::now();
    for (int k = 0; k < calls; ++k) {
        std::memcpy(copy.data(), from.data(), outBytes);
        // These two calls make the compiler treat each copy as used; without them it could drop
        // the repeated, identical copies and the reference time would mean nothing.
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    const double memcpyPerCall = std::chrono::duration<double>(std::chrono::steady_clock::now() - m0).count() / calls;
    state.counters["frames_per_s"] = double(kLoopBenchBlock) / perCall;
    state.counters["memcpy_frames_per_s"] = double(kLoopBenchBlock) / memcpyPerCall;
    state.counters["ratio"] = perCall / memcpyPerCall;
}
BENCHMARK(BM_LoopRender)->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1}})->ArgNames({"case", "float_src", "mix64"});

// Average time of one copy of the given size. calls is the divisor, so it must be above zero.
double MemcpySecondsPerCall(size_t bytes, int calls) {
    std::vector<BYTE> from(bytes, 0x25), copy(bytes);
    auto m0 = std::chrono::steady_clock::now();
    for (int k = 0; k < calls; ++k) {
        std::memcpy(copy.data(), from.data(), bytes);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m0).count() / calls;
}

// Takes each rendered piece as a track stream would, without mixing it anywhere.
struct StreamBenchSink final : IAudStreamHandler {
    HRESULT OnBlock(AudStreamBlock* b) override {
        benchmark::DoNotOptimize(b->data);
        return S_OK;
    }
};

// Writes the one-second loop as integer PCM. The scale is 1 << (bits - 1), so bits has to be a
// multiple of 8 below 32.
bool WriteLoopWave(const std::string& path, WORD bits, IErrorUI* errors) {
    const int bytes = bits / 8;
    return benchfiles::WriteWave(path, errors, 2, 44100, bits, kLoopBenchL, [&](BYTE* out, LONG first, LONG n) {
        for (size_t k = 0; k < size_t(2 * n); ++k) {
            // The phase comes from the absolute sample index, first included, so the sine runs on
            // unbroken however the writer divides the file into pieces.
            const double x = 0.5 * std::sin(0.0137 * double(2 * size_t(first) + k));
            const int32_t v = int32_t(x * double(1 << (bits - 1)));
            // Stores the low byte first. A 16-bit sample of 16384 (0x4000) is written as 00 then
            // 40. The unsigned cast keeps the shift well defined for negative samples, whose low
            // bytes are already in two's complement.
            for (int b = 0; b < bytes; ++b) out[k * size_t(bytes) + size_t(b)] = BYTE(uint32_t(v) >> (8 * b));
        }
    });
}

void BM_StreamRange(benchmark::State& state) {
    const int kind = int(state.range(0));  // 0 resample, 1 shorten, 2 lengthen
    const bool floatSource = state.range(1) != 0;
    const LONG mixBits = state.range(2) != 0 ? 64 : 32;
    benchfiles::Workspace work;
    if (!work.ready) {
        state.SkipWithError("no temporary folder or error UI");
        return;
    }
    const std::string& folder = work.folder;
    IErrorUI* errors = work.errors;
    const std::string wave = folder + "/loop.wav";
    {
        // The inner scope destroys the file table and its services before the workspace, which is
        // declared outside it. Within the scope the table comes last of them, so it goes before
        // the file system and engine it was given.
        WaveFileServices services;
        services.errorUI = errors;
        CRiffWaveFileFactory factory(services);
        CDosFileSys fs(nullptr, nullptr, factory);
        benchfiles::Activity engine(false);
        benchfiles::Document document;
        FileRefSettings settings;
        settings.pictureDir = TalvoWidePath(folder + "/cache");
        CFileRefTable table(fs, engine, settings);
        CFileRef* ref = nullptr;
        // If the write or the open fails, ref stays null, no clip is made and ready stays false,
        // so all failures end in the one skip below.
        if (WriteLoopWave(wave, floatSource ? 24 : 16, errors))
            ref = CFileRef::Open(table, &document, TalvoWidePath(wave).c_str(), FALSE);
        CAudClip* clip = ref ? CreateAudClip() : nullptr;
        bool ready = false;
        if (clip) {
            CAudSegment s;
            s.SetFileRef(ref);
            s.length = kLoopBenchL;
            ready = clip->GetImp()->InsertSegment(s, 0) != FALSE;
            clip->SetLoopEnabled(TRUE);
            clip->SetPitchFollow(TRUE);
            clip->SetRootKey(0);
            // Runs only if the segment went in, and after looping, pitch following and the root
            // key have been set on the clip.
            ready = ready && clip->PrepareLoopData(FALSE, nullptr) != FALSE;
        }
        if (ref) ref->Release();
        // The project key moves a resampled loop 3 semitones; the others keep the root key.
        const double ratio = std::pow(2.0, 3.0 / 12.0);
        const LONG key = kind == 0 ? 3 : -1;
        // For resampling, the length is just what the pitch change leaves, 37083 frames, so no
        // stretch is asked for on top of it.
        const LONG stretched = kind == 0   ? LONG(kLoopBenchL / ratio)
                               : kind == 1 ? kLoopBenchL * 9 / 10
                                           : kLoopBenchL * 5 / 2;
        std::vector<double> scratch(2 * kLoopBenchBlock);
        std::vector<BYTE> out(size_t(2 * kLoopBenchBlock) * size_t(mixBits / 8));
        StreamBenchSink sink;
        LONG at = 0;
        double perCall = 0;
        if (!ready) {
            state.SkipWithError("the loop clip could not be made resident");
        } else {
            auto t0 = std::chrono::steady_clock::now();
            for (auto _ : state) {
                // Filled in anew for each call, so nothing a call leaves in it reaches the next;
                // this small cost is inside the measured time.
                AudReadFormat format;
                format.outputChannels = 2;
                format.sourceChannels = 2;
                format.threadScratch = scratch.data();
                format.threadScratchBytes = DWORD(scratch.size() * sizeof(double));
                if (clip->GetImp()->StreamRange(at, at + kLoopBenchBlock, out.data(), nullptr, AUDSTREAM_DELIVER,
                                                &sink, &format, 0, stretched, key, mixBits) != 1) {
                    state.SkipWithError("StreamRange failed");
                    break;
                }
                // The position runs on across loop ends, and each call asks for a full block. It
                // wraps after 16 seconds' worth of frames, 705600: the 173rd block ends at 708608,
                // so the next starts at 3008 and the second lap cuts the loop at other places.
                at = (at + kLoopBenchBlock) % (16 * kLoopBenchL);
            }
            perCall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                      double(std::max<benchmark::IterationCount>(state.iterations(), 1));
        }
        // The clip is a raw pointer and must go while the file table still exists. Every path
        // after its creation comes through here, and deleting null does nothing.
        delete clip;
        // Without a ready clip nothing was timed and perCall is still 0, so no rates can be worked
        // out.
        if (ready) {
            const double memcpyPerCall = MemcpySecondsPerCall(out.size(), 20000);
            state.counters["frames_per_s"] = double(kLoopBenchBlock) / perCall;
            state.counters["memcpy_frames_per_s"] = double(kLoopBenchBlock) / memcpyPerCall;
            state.counters["ratio"] = perCall / memcpyPerCall;
        }
    }
}
// The same 12 combinations as BM_LoopRender, so the two can be compared row by row to see what the
// clip and stream layers add.
BENCHMARK(BM_StreamRange)->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1}})->ArgNames({"case", "float_src", "mix64"});

}  // namespace

BENCHMARK_MAIN();
