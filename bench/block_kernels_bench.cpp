// Vector block kernels, plain fallbacks, meter kernels and the block copy, each at a 256 KiB
// buffer (stays in L2) and a 64 MiB one (memory). Every benchmark times its kernel and a memcpy
// of the same buffer size alternately in the same run and reports bytes read plus written per
// second for both; "ratio" is the kernel's rate over memcpy's (memcpy moves 2 x the buffer).
// Target: ratio >= 0.5 everywhere.
//
// The block-copy benchmarks hold CopyBlockStreaming, and the cache-bypassing copy alone, against
// memcpy from 63 bytes to 64 MiB; "ratio" above 1 means faster than memcpy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "audio/engine/BlockKernels.h"
#include "audio/engine/CopyBlockStreaming.h"
#include "audio/engine/MeterKernels.h"
#include "audio/engine/ProcessorInfo.h"

namespace {

const size_t kSmall = size_t(256) << 10;
const size_t kLarge = size_t(64) << 20;

// A 64-byte aligned block filled with audio-like noise in [-1, 1).
struct Buffer {
    unsigned char* p;
    size_t size;
    explicit Buffer(size_t bytes) : p(static_cast<unsigned char*>(std::aligned_alloc(64, bytes + 64))), size(bytes) {
        uint32_t x = 12345;
        float* f = reinterpret_cast<float*>(p);
        for (size_t i = 0; i < (bytes + 64) / 4; ++i) {
            x = x * 1664525u + 1013904223u;
            f[i] = float(int32_t(x)) / 2147483648.0f;
        }
    }
    ~Buffer() { std::free(p); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    template <class T>
    T* as() {
        return reinterpret_cast<T*>(p);
    }
};

template <class F>
double Seconds(F&& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Calls per timed sample, so one sample lasts long enough to time.
int RepsFor(size_t bytes) { return bytes >= (size_t(8) << 20) ? 1 : int(std::max<size_t>(1, (size_t(8) << 20) / bytes)); }

// Times kernel (moving `moved` bytes per call) against memcpy of `size` bytes between the same
// two buffers the kernel works on; best sample of each.
void Measure(benchmark::State& state, unsigned char* to, const unsigned char* from, size_t size, double moved,
             const std::function<void()>& kernel) {
    int reps = RepsFor(size);
    double bestKernel = 1e30, bestCopy = 1e30;
    // Called the same way as the kernel, so small sizes pay the same call overhead.
    const std::function<void()> copy = [&] { std::memcpy(to, from, size); };
    kernel();  // first touch, and the once-made choices
    for (auto _ : state) {
        bestCopy = std::min(bestCopy, Seconds([&] {
                                for (int r = 0; r < reps; ++r) {
                                    copy();
                                    benchmark::ClobberMemory();
                                }
                            }) / reps);
        bestKernel = std::min(bestKernel, Seconds([&] {
                                  for (int r = 0; r < reps; ++r) {
                                      kernel();
                                      benchmark::ClobberMemory();
                                  }
                              }) / reps);
    }
    double rate = moved / bestKernel, copyRate = 2.0 * double(size) / bestCopy;
    state.counters["GB/s"] = rate / 1e9;
    state.counters["memcpy_GB/s"] = copyRate / 1e9;
    state.counters["ratio"] = rate / copyRate;
}

int Iterations(size_t size) { return size >= kLarge ? 8 : 40; }

// The size argument is the destination buffer in bytes; readWrite says how many such buffers the
// kernel reads plus writes (Add reads dst and src and writes dst: 3).
template <class T>
void Register(const std::string& name, double readWrite, std::function<void(T*, const T*, int)> body) {
    for (size_t size : {kSmall, kLarge}) {
        std::string label = name + (size == kSmall ? "/256KiB" : "/64MiB");
        benchmark::RegisterBenchmark(label.c_str(), [=](benchmark::State& state) {
            Buffer dst(size), src(size);
            int n = int(size / sizeof(T));
            Measure(state, dst.p, src.p, size, readWrite * double(size), [&] { body(dst.as<T>(), src.as<T>(), n); });
        })->Iterations(Iterations(size))->Unit(benchmark::kMicrosecond);
    }
}

void RegisterMeter(const std::string& name, size_t sampleBytes, int channels, int flags,
                   void (*kernel)(MeterChannelValue*, int, int, const void*, int)) {
    for (size_t size : {kSmall, kLarge}) {
        std::string label = name + (size == kSmall ? "/256KiB" : "/64MiB");
        benchmark::RegisterBenchmark(label.c_str(), [=](benchmark::State& state) {
            Buffer src(size), dst(size);
            int frames = int(size / sampleBytes / size_t(channels));
            MeterChannelValue v[2] = {};
            Measure(state, dst.p, src.p, size, double(size), [&] {
                kernel(v, channels, flags, src.p, frames);
                benchmark::DoNotOptimize(v);
            });
        })->Iterations(Iterations(size))->Unit(benchmark::kMicrosecond);
    }
}

// 16-bit samples of moderate level, as a meter sees them.
void RegisterMeters() {
    RegisterMeter("MeterPcm16_stereo_peak", 2, 2, 1, MeterPcm16);
    RegisterMeter("MeterPcm16_stereo_peak_sum", 2, 2, 3, MeterPcm16);
    RegisterMeter("MeterPcm16Sse_mono_peak_sum", 2, 1, 3, MeterPcm16Sse);
    RegisterMeter("MeterPcm16Sse_stereo_peak", 2, 2, 1, MeterPcm16Sse);
    RegisterMeter("MeterPcm16Sse_stereo_peak_sum", 2, 2, 3, MeterPcm16Sse);
    RegisterMeter("MeterFloat_stereo_peak_sum", 4, 2, 3, MeterFloat);
    RegisterMeter("MeterFloatSse_stereo_peak", 4, 2, 1, MeterFloatSse);
    RegisterMeter("MeterFloatSse_stereo_peak_sum", 4, 2, 3, MeterFloatSse);
    RegisterMeter("MeterFloatSse_mono_peak_sum", 4, 1, 3, MeterFloatSse);
    RegisterMeter("MeterDouble_stereo_peak_sum", 8, 2, 3, MeterDouble);
}

void RegisterBlocks() {
    const float g = 0.7f, gl = 0.6f, gr = 0.4f;
    Register<float>("CopyFloatSse", 2, [](float* d, const float* s, int n) { CopyFloatSse(d, s, n); });
    Register<float>("FillPairFloatSse", 1, [](float* d, const float*, int n) { FillPairFloatSse(d, 0.5f, -0.5f, n); });
    Register<float>("ScaleFloatSse", 2, [=](float* d, const float* s, int n) { ScaleFloatSse(d, s, g, n); });
    Register<float>("AddFloatSse", 3, [](float* d, const float* s, int n) { AddFloatSse(d, s, n); });
    Register<float>("AddScaledFloatSse", 3, [=](float* d, const float* s, int n) { AddScaledFloatSse(d, s, g, n); });
    Register<float>("ScaleStereoFloatSse", 2,
                    [=](float* d, const float* s, int n) { ScaleStereoFloatSse(d, s, gl, gr, n); });
    Register<float>("AddScaledStereoFloatSse", 3,
                    [=](float* d, const float* s, int n) { AddScaledStereoFloatSse(d, s, gl, gr, n); });
    // Mono to stereo: half a buffer read, a whole one written (and read too when adding).
    Register<float>("PanMonoToStereoFloatSse", 1.5,
                    [=](float* d, const float* s, int n) { PanMonoToStereoFloatSse(d, s, gl, gr, n / 2); });
    Register<float>("AddPanMonoToStereoFloatSse", 2.5,
                    [=](float* d, const float* s, int n) { AddPanMonoToStereoFloatSse(d, s, gl, gr, n / 2); });

    const double h = 0.7, hl = 0.6, hr = 0.4;
    Register<double>("CopyDoubleSse2", 2, [](double* d, const double* s, int n) { CopyDoubleSse2(d, s, n); });
    Register<double>("FillPairDoubleSse2", 1,
                     [](double* d, const double*, int n) { FillPairDoubleSse2(d, 0.5, -0.5, n); });
    Register<double>("ScaleDoubleSse2", 2, [=](double* d, const double* s, int n) { ScaleDoubleSse2(d, s, h, n); });
    Register<double>("AddDoubleSse2", 3, [](double* d, const double* s, int n) { AddDoubleSse2(d, s, n); });
    Register<double>("AddScaledDoubleSse2", 3,
                     [=](double* d, const double* s, int n) { AddScaledDoubleSse2(d, s, h, n); });
    Register<double>("ScaleStereoDoubleSse2", 2,
                     [=](double* d, const double* s, int n) { ScaleStereoDoubleSse2(d, s, hl, hr, n); });
    Register<double>("AddScaledStereoDoubleSse2", 3,
                     [=](double* d, const double* s, int n) { AddScaledStereoDoubleSse2(d, s, hl, hr, n); });
    Register<double>("PanMonoToStereoDoubleSse2", 1.5,
                     [=](double* d, const double* s, int n) { PanMonoToStereoDoubleSse2(d, s, hl, hr, n / 2); });
    Register<double>("AddPanMonoToStereoDoubleSse2", 2.5,
                     [=](double* d, const double* s, int n) { AddPanMonoToStereoDoubleSse2(d, s, hl, hr, n / 2); });

    Register<uint32_t>("CopyDwords", 2, [](uint32_t* d, const uint32_t* s, int n) { CopyDwords(d, s, n); });
    Register<double>("CopyDoubles", 2, [](double* d, const double* s, int n) { CopyDoubles(d, s, n); });
    Register<uint32_t>("FillPair", 1, [](uint32_t* d, const uint32_t*, int n) { FillPair(d, 1u, 2u, n); });
    Register<double>("FillPairDouble", 1, [](double* d, const double*, int n) { FillPairDouble(d, 0.5, -0.5, n); });
}

// CopyBlockStreaming and the bypassing copy alone, at sizes from 63 bytes up; the destination
// starts 8 bytes past a cache line, as a mix buffer behind a header might.
void RegisterCopies() {
    const size_t sizes[] = {63, 64, 256, 1024, 4096, 16384, 65536, 262144, 1 << 20, 4 << 20, 16 << 20, 64 << 20};
    for (size_t size : sizes) {
        for (int streamOnly = 0; streamOnly < 2; ++streamOnly) {
            if (streamOnly && size < 64) continue;
            std::string label = std::string(streamOnly ? "CopyBlockNonTemporal/" : "CopyBlockStreaming/") +
                                std::to_string(size);
            benchmark::RegisterBenchmark(label.c_str(), [=](benchmark::State& state) {
                Buffer dst(size + 8), src(size);
                Measure(state, dst.p + 8, src.p, size, 2.0 * double(size), [&] {
                    if (streamOnly)
                        CopyBlockNonTemporal(dst.p + 8, src.p, size);
                    else
                        CopyBlockStreaming(dst.p + 8, src.p, size);
                });
            })->Iterations(size >= kLarge ? 8 : 40)->Unit(benchmark::kMicrosecond);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    RegisterBlocks();
    RegisterMeters();
    RegisterCopies();
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("avx2_bodies", UseAvx2Bodies() ? "yes" : "no");
    benchmark::AddCustomContext("streaming_from_bytes", std::to_string(StreamingCopyThreshold()));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
