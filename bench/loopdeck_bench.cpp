// The loop player's Process at 48 kHz in buffers of 128 and 512 frames: the tone and the sample
// metronome alone, and 1, 8 and 32 clips of 16 slices at shift 0 and +7 beside the tone
// metronome. ns per frame, and the time against a memcpy of the same output bytes in the same
// run ("memcpy_ratio"). The goal: 32 clips at +7 within 5 % of real time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchFiles.h"
#include "bench/BenchGoal.h"
#include "loopdeck/plugin/LoopDeckPlugIn.h"
#include "tests/loopdeck/plugin/MeterHost.h"

namespace {

// Each run builds one player through its COM factory, feeds it a clip pool and metronome settings,
// then times Process over consecutive blocks of stereo float audio. The sample objects, the pool
// and the tempo host live on the benchmark function's stack, so at the end of a run the player is
// detached from the pool and host before its references are released. A memcpy loop over the same
// output buffer follows the timed loop and gives the yardstick for the ratio. The figures come
// from a clock read around the loops, since the goal needs them as plain numbers.
constexpr LONG kRate = 48000;

// A buffer the player writes into: its pointer and nothing else.
class BufferSample final : public IMediaSample {
public:
    explicit BufferSample(size_t floats) : m_data(floats, 0.0f) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        // The comma expression nulls the caller's pointer before returning the error. On success
        // no count is raised, because the count is fixed.
        if (riid != IID_IUnknown && riid != IID_IMediaSample) return *object = nullptr, E_NOINTERFACE;
        *object = static_cast<IMediaSample*>(this);
        return S_OK;
    }
    // Fixed counts: the object belongs to the scope that declares it, so no Release may delete it.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetPointer(BYTE** buffer) override {
        *buffer = reinterpret_cast<BYTE*>(m_data.data());
        return S_OK;
    }
    // Bytes, not floats: a block of 128 stereo frames holds 256 floats, so this gives 1024. The
    // actual length is this full size too, whatever is set.
    STDMETHODIMP_(LONG) GetSize() override { return LONG(m_data.size() * sizeof(float)); }
    STDMETHODIMP GetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return VFW_E_SAMPLE_TIME_NOT_SET; }
    STDMETHODIMP SetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return S_OK; }
    STDMETHODIMP IsSyncPoint() override { return S_OK; }
    STDMETHODIMP SetSyncPoint(BOOL) override { return S_OK; }
    STDMETHODIMP IsPreroll() override { return S_FALSE; }
    STDMETHODIMP SetPreroll(BOOL) override { return S_OK; }
    STDMETHODIMP_(LONG) GetActualDataLength() override { return GetSize(); }
    STDMETHODIMP SetActualDataLength(LONG) override { return S_OK; }
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** type) override {
        *type = nullptr;
        return S_FALSE;
    }
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE*) override { return S_OK; }
    STDMETHODIMP IsDiscontinuity() override { return S_FALSE; }
    STDMETHODIMP SetDiscontinuity(BOOL) override { return S_OK; }
    STDMETHODIMP GetMediaTime(LONGLONG*, LONGLONG*) override { return VFW_E_MEDIA_TIME_NOT_SET; }
    STDMETHODIMP SetMediaTime(LONGLONG*, LONGLONG*) override { return S_OK; }
    float* Data() { return m_data.data(); }

private:
    std::vector<float> m_data;
};

// 32 clips of 16 slices over one block: two beats at 100 BPM, played at 120.
void AddClips(ILoopDeck* deck, CBeatcellPool* pool, int count, LONG shift) {
    CBeatcellWave* w = CBeatcellWave::Create(2, kRate, 57600);
    for (LONG i = 0; i < 2 * 57600; ++i) w->Data()[i] = float(0.5 * std::sin(0.0137 * i));
    w->WriteGuardFrame();
    auto* source = new CBeatcell(nullptr, nullptr);
    // The same loop length in both units fixes its own tempo: 57600 samples over two quarters is
    // 28800 a beat, 0.6 s at 48 kHz, hence 100 BPM.
    source->SetLoopLength(2 * kFineTicksPerQuarter, BTF_FINE_TICKS);
    source->SetLoopLength(57600, BTF_SAMPLES);
    for (int s = 0; s < 16; ++s) {
        auto slice = std::make_unique<CBeatcellSlice>();
        // Sixteen slices of 3600 samples cover the 57600 exactly, and sixteen steps of an eighth
        // of a quarter cover the two beats. At 120 BPM such a step lasts 3000 samples, less than
        // the 3600 a slice holds.
        slice->Bind(w, 3600 * s);
        slice->sampleStart = 3600 * s;
        slice->sampleLength = 3600;
        slice->length = kFineTicksPerQuarter / 8;
        slice->fileSlice = true;
        source->AddSlice(std::move(slice), s * kFineTicksPerQuarter / 8);
    }
    // Gives up this function's own reference, only after all the slices are bound to the wave.
    w->Release();
    source->SetMusicalTime(true);
    source->SetTranspose(shift);
    deck->put_ClipPool(pool);
    // Keys run from 1 to count; with count 0 no clip is made and the metronome plays alone.
    for (DWORD key = 1; key <= DWORD(count); ++key) {
        CBeatcell* made = nullptr;
        if (FAILED(deck->CreateClipCopy("loop", 1, &made, source, &key))) break;
        // The benchmark library picks the number of iterations, so no finite length would be sure
        // to outlast the run.
        made->SetLength(kBeatTimeInfinite, BTF_FINE_TICKS);
        made->SetLength(kBeatTimeInfinite, BTF_SAMPLES);
    }
    source->Release();
    deck->put_Kind1On(1);
}

// A one-shot click sample made by hand (a short decaying sine), for the sample metronome.
std::string WriteClick(const std::string& folder) {
    const std::string path = folder + "/click.wav";
    // 2400 samples are 50 ms; the envelope falls by a factor of e every 500 samples, and the peak
    // stays under 12000, well within a short.
    std::vector<short> pcm(2400);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = short(12000 * std::exp(-double(i) / 500) * std::sin(0.12 * double(i)));
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // An empty path tells the caller that no file was written.
    if (!f) return {};
    const DWORD data = DWORD(pcm.size() * 2);
    // Eleven 32-bit words, 44 bytes, written as they lie in memory, which relies on a
    // little-endian machine. With 4800 bytes of samples the size field is 4836.
    const DWORD head[] = {0x46464952, 36 + data, 0x45564157, 0x20746D66, 16, 0x00010001, DWORD(kRate), DWORD(kRate) * 2,
                          0x00100002, 0x61746164, data};
    std::fwrite(head, 4, sizeof head / 4, f);
    std::fwrite(pcm.data(), 2, pcm.size(), f);
    std::fclose(f);
    return path;
}

void BM_LoopPlayer(benchmark::State& state) {
    const int clipCount = int(state.range(0));
    const LONG shift = LONG(state.range(1));
    const LONG block = LONG(state.range(2));
    const bool sampleClicks = state.range(3) != 0;
    IUnknown* unknown = nullptr;
    if (FAILED(loopdeck::CLoopDeck::CreateFilter(nullptr, &unknown))) {
        state.SkipWithError("no player");
        return;
    }
    IBaseFilter* base = nullptr;
    unknown->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&base));
    // The casts go down through CBaseFilter so that the compiler adjusts the interface pointer to
    // the whole object.
    auto* filter = static_cast<loopdeck::CFilter*>(static_cast<CBaseFilter*>(base));
    // The filter and player pointers hold no reference; "unknown" keeps the object alive until the
    // end.
    base->Release();
    auto* player = static_cast<loopdeck::CLoopDeck*>(filter->PlugInObject());
    ILoopDeck* deck = nullptr;
    unknown->QueryInterface(IID_ILoopDeck, reinterpret_cast<void**>(&deck));
    const WAVEFORMATEX format = BeatcellFloatFormat(2, kRate);
    player->StoredInputFormat() = format;
    player->StoredOutputFormat() = format;
    player->SetMaxBufferLength(2 * block);
    playertest::MeterHost host(4, 2, -1, 4, 12000, kRate);
    host.AddRef();  // consumed
    filter->AttachContext(static_cast<IMfxTempoMap*>(&host));
    filter->OnPlayStart(0);
    CBeatcellPool pool;
    AddClips(deck, &pool, clipCount, shift);
    deck->put_MetronomeEnabled(1);
    deck->put_MetronomeOn(1);
    deck->put_AccentVelocity(100);
    deck->put_BeatVelocity(110);
    deck->put_ClickLength(120);
    const std::string folder = sampleClicks ? benchfiles::MakeFolder() : std::string();
    if (sampleClicks) {
        const std::string click = WriteClick(folder);
        LONG detail = 0;
        if (click.empty() || FAILED(deck->LoadAccentSample("First", click.c_str(), &detail)) ||
            FAILED(deck->LoadBeatSample("Other", click.c_str(), &detail))) {
            state.SkipWithError("the click sample did not load");
            return;
        }
        deck->put_AccentUsesTone(0);
        deck->put_BeatUsesTone(0);
    }
    BufferSample in(2 * size_t(block)), out(2 * size_t(block));
    std::vector<float> from(2 * size_t(block), 0.25f);
    loopdeck::AudioBufferDesc input{block, 0, 0, &in, FALSE};
    loopdeck::AudioBufferDesc output{block, 0, 1, &out, TRUE};
    LONGLONG at = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Set again before every call, so that each block starts from the same state even if
        // Process clears it.
        output.zeroFillPending = TRUE;
        {
            // The lock is taken per block, so its cost is part of the measured time.
            loopdeck::CDXiLock lock(player);
            player->Process(at, &input, &output, 1, at, nullptr, 0);
        }
        benchmark::DoNotOptimize(out.Data());
        // Moves on by one block so that playback is continuous. At 120 BPM a beat is 24000 frames,
        // or 187.5 blocks of 128, so the mean covers blocks with and without a click.
        at += block;
    }
    const double perCall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / double(state.iterations());
    const int calls = 20000;
    auto m0 = std::chrono::steady_clock::now();
    for (int k = 0; k < calls; ++k) {
        std::memcpy(out.Data(), from.data(), from.size() * sizeof(float));
        benchmark::DoNotOptimize(out.Data());
        // Keeps the compiler from dropping repeated copies of unchanged data.
        benchmark::ClobberMemory();
    }
    const double memcpyPerCall = std::chrono::duration<double>(std::chrono::steady_clock::now() - m0).count() / calls;
    const double nsPerFrame = perCall * 1e9 / block;
    state.counters["ns_per_frame"] = nsPerFrame;
    state.counters["memcpy_ns_per_frame"] = memcpyPerCall * 1e9 / block;
    // A frame lasts about 20833 ns at 48 kHz, so 1000 ns per frame is a share of 0.048.
    const double share = nsPerFrame / (1e9 / kRate);
    state.counters["real_time_share"] = share;
    state.counters["memcpy_ratio"] = perCall / memcpyPerCall;
    // At a share of 0.048 the value is 1.04, at 0.1 it is 0.5: 1 or more means within 5 %. The
    // last argument is 1.0 only for 32 clips at +7, at either block size.
    benchgoal::Report(state, 0.05 / share, clipCount == 32 && shift == 7 ? 1.0 : 0.0);
    // The pool and host are locals, so the player lets go of both before they are destroyed.
    deck->put_ClipPool(nullptr);
    filter->DetachContext();
    deck->Release();
    unknown->Release();
    if (!folder.empty()) std::remove((folder + "/click.wav").c_str());
}

}  // namespace

// Metronome alone (tone, then sample), then clips beside the tone metronome.
BENCHMARK(BM_LoopPlayer)->ArgsProduct({{0}, {0}, {128, 512}, {0, 1}})->Unit(benchmark::kMicrosecond);
// The lists follow the order of state.range: clips, shift, block, sample clicks. Their product
// gives 12 runs.
BENCHMARK(BM_LoopPlayer)->ArgsProduct({{1, 8, 32}, {0, 7}, {128, 512}, {0}})->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
