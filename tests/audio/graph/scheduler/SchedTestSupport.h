// Stand-ins for the scheduler and delivery tests: the topology manager's maps as plain lists, a
// renderer that keeps what reaches it, a reference-counted object and a stand-in audio source,
// and a mix graph of real buses (tracks with two sends each, two project buses, an output bus)
// rendered with or without the mix scheduler.
#pragma once

#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/bus/HwRenderer.h"
#include "audio/graph/mixer/Mixer.h"
#include "audio/graph/scheduler/GraphDelivery.h"
#include "audio/graph/scheduler/MixSchedule.h"
#include "audio/graph/scheduler/RenderPlan.h"
#include "platform/win/Thread.h"
#include "tests/audio/graph/bus/BusTestSupport.h"

namespace schedtest {

// Rounds of the race tests: fewer where ThreadSanitizer makes every step many times slower.
#if defined(__SANITIZE_THREAD__)
constexpr int kRoundScale = 1;
constexpr int kMixRuns = 10;
#else
constexpr int kRoundScale = 4;
constexpr int kMixRuns = 50;  // renders of the same mix per worker count
#endif

class Maps final : public IGraphDeliveryMaps {
public:
    LONG FileRendererCount() override { return fileRenderers.load(); }
    CHwRenderer* HardwareRenderer() override { return hardware; }
    LONG BusCount() override { return LONG(buses.size()); }
    CAudioBus* BusAt(LONG i) override { return buses[size_t(i)]; }
    LONG RendererCount() override { return LONG(renderers.size()); }
    IAudioRenderer* RendererAt(LONG i) override { return renderers[size_t(i)]; }
    LONG AudioSourceBufferNeed() override { return sourceNeed; }
    HRESULT IsInputConnected(CAudioBus* bus, LONG streamId) override {
        for (auto& [b, id] : connectedInputs)
            if (b == bus && id == streamId) return S_OK;
        return S_FALSE;
    }
    std::atomic<LONG> fileRenderers{0};
    CHwRenderer* hardware = nullptr;
    std::vector<CAudioBus*> buses;
    std::vector<IAudioRenderer*> renderers;
    std::vector<std::pair<CAudioBus*, LONG>> connectedInputs;
    LONG sourceNeed = 0;
};

// A renderer that appends the float frames of input 0 to memory reserved up front (so keeping
// them allocates nothing) and counts what each input got.
class CaptureRenderer final : public IAudioRenderer, public CAudioProcessor {
public:
    explicit CaptureRenderer(LONG type, size_t reserveFloats = 0, DWORD inputs = 1) : m_type(type) {
        data.reserve(reserveFloats);
        for (DWORD i = 0; i < inputs; ++i) {
            AddInputStream(nullptr);
            EnableInputStream(LONG(i), TRUE);
        }
    }
    LONG GetRendererType() override { return m_type; }
    DWORD GetRendererId() override { return 0; }
    HRESULT GetProperties(IUnknown**) override { return E_NOTIMPL; }
    HRESULT SetOutputFormat(const WAVEFORMATEX*, BOOL, BOOL) override { return E_NOTIMPL; }
    HRESULT GetOutputFormat(WAVEFORMATEX*, BOOL*) override { return E_NOTIMPL; }
    HRESULT SetFileName(LONG, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT GetFileName(LONG, CString*) override { return E_NOTIMPL; }
    HRESULT CreateAudEvent(LONG, CAudEvent**) override { return E_NOTIMPL; }
    HRESULT ProcessOutput(LONG, IMediaSample**) override { return E_NOTIMPL; }
    HRESULT ProcessInput(LONG position, IMediaSample* sample) override {
        if (!sample) return E_POINTER;
        if (position < 0 || position >= 8) return E_INVALIDARG;
        got[position].fetch_add(1);
        if (position != 0) return S_OK;
        m_lock.Acquire();
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        const float* f = reinterpret_cast<const float*>(p);
        const size_t n = size_t(sample->GetActualDataLength()) / 4;
        if (data.size() + n <= data.capacity()) data.insert(data.end(), f, f + n);
        else overflow = true;
        m_lock.Release();
        return S_OK;
    }
    std::vector<float> data;
    bool overflow = false;
    std::atomic<long> got[8] = {};

private:
    LONG m_type;
    CMixLock m_lock;
};

// A counted object that only counts.
class Counted final : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID, void** object) override {
        if (object) *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    std::atomic<ULONG> refs{1};
};

// The calling thread at the workers' priority while in scope, as the engine's audio thread is
// (real-time where the system grants it). With the workers capped at the processors less one,
// this thread and the workers are never more time-critical threads than processors.
class TimeCritical {
public:
    TimeCritical() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL); }
    ~TimeCritical() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL); }
    TimeCritical(const TimeCritical&) = delete;
    TimeCritical& operator=(const TimeCritical&) = delete;
};

// A services record whose three routines are one object's.
template <class Routines>
MixScheduleServices AllRoutines(Routines* r) {
    MixScheduleServices s;
    s.trackStreams = r;
    s.synth = r;
    s.busDelivery = r;
    return s;
}

// One pool sample for the tests that only count its references.
inline mixtest::PoolSample* OneSample(mixtest::Engine& engine) {
    IMediaSample* sample = nullptr;
    if (FAILED(engine.AllocMediaSample(&sample, 1, "t"))) return nullptr;
    return static_cast<mixtest::PoolSample*>(sample);
}

// A counted object and a pool sample whose references the tests watch.
struct RefProbes {
    RefProbes() : engine(4, 64), probe(OneSample(engine)), sample(probe) {}
    ~RefProbes() {
        if (sample) sample->Release();
    }
    RefProbes(const RefProbes&) = delete;
    RefProbes& operator=(const RefProbes&) = delete;
    Counted object;
    mixtest::Engine engine;
    mixtest::PoolSample* probe;
    IMediaSample* sample;
};

inline std::vector<AudParamDefinition> ThreeParams() { return std::vector<AudParamDefinition>(3, AudParamDefinition{}); }

// Gives a bus input a fixed gain (pan centre, not muted).
inline void SetInputGain(CAudioBus* bus, LONG position, float gain) {
    bus->Mixer()->SetInputParamMode(position, 6, ThreeParams());
    auto* p = static_cast<mixtest::ScriptedParams*>(bus->Mixer()->InputPin(position)->m_params);
    p->recordCalls = false;
    p->Set(0, gain);
    p->Set(1, 0.5f);
    p->Set(2, 0.0f);
}

// Tracks -> track buses (kind 1; main output and two sends) -> project buses A and B (kind 0) ->
// output bus (kind 2) -> a capture renderer. Every input has its own gain; the track data spans
// magnitudes so that summing in another order changes bits. Planned: the render threads route by
// render plans the graph publishes (Publish) and each cycle begins by taking the newest.
class MixGraph final : public IMixTrackStreams {
public:
    // reverseOutputInputs: the output bus enables its inputs in the other order (another
    // active-list order, for the test that shows the check can see order).
    MixGraph(int tracks, DWORD frames, int cycles, bool reverseOutputInputs = false, int pool = 2048,
             bool planned = false)
        : rig(pool, LONG(frames) * 8), m_tracks(tracks), m_frames(frames),
          renderer(2, size_t(frames) * 2 * size_t(cycles) + 16), delivery(maps, planned ? &plans : nullptr),
          m_planned(planned) {
        std::mt19937 random(1234);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        for (int t = 0; t < tracks; ++t)
            for (int k = 0; k < kVariants; ++k) {
                std::vector<float> v(size_t(frames) * 2);
                const float scale = float(1 << (t % 7)) / 64.0f;
                for (float& x : v) x = unit(random) * scale;
                m_data.push_back(std::move(v));
            }
        out = MakeBus(2, 100, DWORD(tracks) + 2, reverseOutputInputs);
        projectA = MakeBus(0, 101, DWORD(tracks), false);
        projectB = MakeBus(0, 102, DWORD(tracks), false);
        for (int t = 0; t < tracks; ++t) {
            CAudioBus* bus = MakeBus(1, 200 + t, 1, false);
            for (int o = 1; o < 3; ++o) {
                bus->AddOutputStream(nullptr);
                bus->EnableOutputStream(o, TRUE);
            }
            bus->SetOutputStreamTarget(0, out, t);
            bus->SetOutputStreamTarget(1, projectA, t);
            bus->SetOutputStreamTarget(2, projectB, t);
            trackBuses.push_back(bus);
        }
        projectA->SetOutputStreamTarget(0, out, tracks);
        projectB->SetOutputStreamTarget(0, out, tracks + 1);
        out->SetOutputStreamTarget(0, &renderer, 0);
        maps.renderers.push_back(&renderer);
        for (auto& b : owned) b->Run();
        if (planned) {
            for (auto& b : owned) b->Mixer()->SetPlanned(TRUE);
            Publish();
        }
    }

    // The editing thread's part: a plan of the nodes as they stand now.
    void Publish() { plans.Publish(CRenderPlan::Build(maps.buses, ++m_generation)); }

    // A send of a track switched on or off at both ends (which: 1 project bus A, 2 project bus B).
    void SwitchSend(int track, LONG which, BOOL on) {
        trackBuses[size_t(track)]->EnableOutputStream(which, on);
        (which == 1 ? projectA : projectB)->EnableInputStream(track, on);
    }

    CAudioBus* MakeBus(LONG kind, LONG id, DWORD inputs, bool reverse) {
        CAudioBus* raw = nullptr;
        if (FAILED(rig.Make(kind, &raw, id))) return nullptr;
        owned.emplace_back(raw);
        for (DWORD i = 0; i < inputs; ++i) raw->AddInputStream(nullptr);
        for (DWORD k = 0; k < inputs; ++k) {
            const LONG i = LONG(reverse ? inputs - 1 - k : k);
            raw->EnableInputStream(i, TRUE);
            SetInputGain(raw, i, 0.25f + 0.0625f * float((id + i) % 11));
        }
        maps.buses.push_back(raw);
        return raw;
    }

    // The stand-in audio source: words[0] the track, words[1] the cycle.
    HRESULT DeliverStream(const DWORD words[5], CMixSchedule* scheduler) override {
        const int t = int(words[0]);
        IMediaSample* s = mixtest::MakeFloatSample(rig.engine, Data(t, int(words[1])), m_frames, 2);
        if (!s) return E_OUTOFMEMORY;
        HRESULT hr = delivery.DeliverInput(trackBuses[size_t(t)], 0, s, scheduler);
        s->Release();
        if (FAILED(hr)) failures.fetch_add(1);
        return hr;
    }

    // One engine buffer: every track delivered, inline or as jobs the calling thread helps with.
    HRESULT Cycle(CMixSchedule* scheduler, int cycle) {
        if (m_planned) delivery.BeginCycle();
        for (int t = 0; t < m_tracks; ++t) {
            const DWORD words[5] = {DWORD(t), DWORD(cycle), 0, 0, 0};
            HRESULT hr = scheduler ? scheduler->PostTrackJob(words) : DeliverStream(words, nullptr);
            if (FAILED(hr)) return hr;
        }
        return scheduler ? scheduler->HelpUntilIdle() : S_OK;
    }

    MixScheduleServices Services() {
        MixScheduleServices s;
        s.trackStreams = this;
        s.busDelivery = &delivery;
        return s;
    }

    const float* Data(int track, int cycle) const {
        return m_data[size_t(track) * kVariants + size_t(cycle % kVariants)].data();
    }

    static constexpr int kVariants = 8;
    bustest::Rig rig;
    int m_tracks;
    DWORD m_frames;
    std::vector<std::vector<float>> m_data;
    Maps maps;
    CaptureRenderer renderer;
    CRenderPlanSlot plans;
    CGraphDelivery delivery;
    std::vector<std::unique_ptr<CAudioBus>> owned;
    std::vector<CAudioBus*> trackBuses;
    CAudioBus* projectA = nullptr;
    CAudioBus* projectB = nullptr;
    CAudioBus* out = nullptr;
    std::atomic<long> failures{0};
    bool m_planned;
    LONG m_generation = 0;
};

}  // namespace schedtest
