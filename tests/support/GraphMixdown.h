// A project's mixdown through the topology manager: one track bus per track (its stream fed from
// a WAV), each into the first port's output bus at its own fader and pan, the hardware renderer,
// a 24-bit stereo WAV; rebuilt and routed by render plans, delivered inline or by the mix
// scheduler's workers. Shared by the graph probe and the graph benchmark.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/props/FaderTaper.h"
#include "tests/audio/graph/scheduler/SchedTestSupport.h"
#include "tests/audio/graph/topology/TopologyTestSupport.h"
#include "tests/support/ProbeWav.h"

namespace graphmixdown {

struct Track {
    std::string file;
    float fader = 101.0f / 127.0f;
    float pan = 0.5f;
    std::vector<float> frames;  // stereo
};

struct Mixdown {
    DWORD block = 256;  // at most the rig's buffer frames (256 unless it was made with more)
    int workers = 0;
    size_t length = 0;  // frames; 0: the longest track
    std::vector<Track> tracks;
    std::vector<int> solo;
    int rate = 44100;
};

// Any stereo PCM or float WAV as floats.
inline bool LoadTrack(Track* t, int* rate, std::string* error) {
    probewav::Wav w;
    if (!probewav::Read(t->file, &w) || w.channels != 2 || !((w.tag == 3 && w.bits == 32) || (w.tag == 1 && (w.bits == 16 || w.bits == 24 || w.bits == 32)))) {
        *error = t->file + " is not a stereo PCM or float WAV";
        return false;
    }
    *rate = w.rate;
    if (w.tag == 3) {
        t->frames = probewav::Floats(w);
        return true;
    }
    const size_t width = size_t(w.bits / 8);
    t->frames.resize(w.data.size() / width);
    const uint8_t* p = w.data.data();
    float* out = t->frames.data();
    // Each sample to the top of a 32-bit word, then scaled by a power of two: exact in float for
    // every width here up to 24 bits.
    constexpr float kScale = 1.0f / 2147483648.0f;
    if (width == 3) {
        for (size_t i = 0; i < t->frames.size(); ++i, p += 3)
            out[i] = float(int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24)) * kScale;
        return true;
    }
    for (size_t i = 0; i < t->frames.size(); ++i, p += width)
        out[i] = float(double(int32_t(probewav::Le(p, int(width)) << (32 - w.bits))) * double(kScale));
    return true;
}

inline bool Save24(const std::string& path, const std::vector<float>& v, int rate) {
    probewav::Wav w;
    w.tag = 1;
    w.bits = 24;
    w.channels = 2;
    w.rate = rate;
    w.data.resize(v.size() * 3);
    uint8_t* p = w.data.data();
    for (float x : v) {
        const auto u = uint32_t(int32_t(std::clamp(std::nearbyint(double(x) * 8388608.0), -8388608.0, 8388607.0)));
        *p++ = uint8_t(u);
        *p++ = uint8_t(u >> 8);
        *p++ = uint8_t(u >> 16);
    }
    return probewav::Write(path, w);
}

// The delivery's view of the manager.
class ManagerMaps final : public IGraphDeliveryMaps {
public:
    explicit ManagerMaps(CTopologyManager& m) : m_m(m) {
        for (auto& b : m.Graph().buses) m_buses.push_back(b.second.get());
    }
    LONG FileRendererCount() override { return 0; }
    CHwRenderer* HardwareRenderer() override { return m_m.HardwareRenderer(); }
    LONG BusCount() override { return LONG(m_buses.size()); }
    CAudioBus* BusAt(LONG i) override { return m_buses[size_t(i)]; }
    LONG RendererCount() override { return 1; }
    IAudioRenderer* RendererAt(LONG) override { return m_m.HardwareRenderer(); }
    LONG AudioSourceBufferNeed() override { return 0; }
    HRESULT IsInputConnected(CAudioBus*, LONG) override { return S_OK; }

private:
    CTopologyManager& m_m;
    std::vector<CAudioBus*> m_buses;
};

// The audio source's part: each track's buffer of the cycle into its bus.
class TrackFeed final : public IMixTrackStreams {
public:
    TrackFeed(mixtest::Engine& engine, CGraphDelivery& delivery, const Mixdown& d, const std::vector<CAudioBus*>& buses)
        : m_engine(engine), m_delivery(delivery), m_d(d), m_buses(buses), m_zeros(size_t(d.block) * 2, 0.0f) {}
    HRESULT DeliverStream(const DWORD words[5], CMixSchedule* scheduler) override {
        const Track& t = m_d.tracks[words[0]];
        const size_t at = size_t(words[1]) * 2;
        const float* data = at + size_t(words[2]) * 2 <= t.frames.size() ? t.frames.data() + at : Padded(t, at);
        IMediaSample* s = mixtest::MakeFloatSample(m_engine, data, words[2], 2);
        if (!s) return E_OUTOFMEMORY;
        HRESULT hr = m_delivery.DeliverInput(m_buses[words[0]], 0, s, scheduler);
        s->Release();
        return FAILED(hr) ? hr : S_OK;
    }

private:
    // A track shorter than the mix: its end, then silence (one scratch per track job is enough:
    // the tail of one track is delivered by one job at a time).
    const float* Padded(const Track& t, size_t at) {
        thread_local std::vector<float> tail;
        tail.assign(m_zeros.begin(), m_zeros.end());
        if (at < t.frames.size()) std::copy(t.frames.begin() + long(at), t.frames.end(), tail.begin());
        return tail.data();
    }
    mixtest::Engine& m_engine;
    CGraphDelivery& m_delivery;
    const Mixdown& m_d;
    std::vector<CAudioBus*> m_buses;
    std::vector<float> m_zeros;
};

// The output bus that feeds the first port.
inline LONG FirstPortBus(CTopologyManager& m) {
    CHwRenderer* hw = m.HardwareRenderer();
    LONG peer = -1, stream = 0;
    if (hw && hw->Inputs().size() > 1)
        m.GetConnection(LONG(hw->GetRendererId()), hw->Inputs()[1].streamId, &peer, &stream);
    return peer;
}

// A graph made for a mixdown, running: the manager with a track bus per track into the first
// port's output bus at the tracks' faders and pans, rebuilt, and the delivery and scheduler that
// render its cycles. The rig (engine, ports, document) serves every session.
class Session {
public:
    Session(topotest::Rig& rig, const Mixdown& d) : m_rig(rig), m_d(d) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session() {
        m_scheduler.reset();
        if (m_m) m_m->StopGraph();
    }

    // 0 when the graph runs, else 1 with the error.
    int Start(std::string* error) {
        m_rig.document.sampleRate = DWORD(m_d.rate);
        m_rig.document.tracks.clear();
        for (auto& port : m_rig.outputs.ports) port.data.clear();
        m_m = m_rig.Make();
        if (!m_m) return Fail(error, "no graph");
        const LONG output = FirstPortBus(*m_m);
        CAudioBus* outBus = m_m->BusObject(output);
        if (!outBus) return Fail(error, "no output bus for the first port");
        topotest::Source* source = m_rig.LastSource();
        for (size_t i = 0; i < m_d.tracks.size(); ++i) {
            const LONG id = topotest::NewBus(*m_m, 1, 1);
            CAudioBus* bus = m_m->BusObject(id);
            LONG in = 0;
            if (!bus || FAILED(outBus->AddInputStream(&in))) return Fail(error, "track bus refused");
            const LONG stream = source->AddTrack(id);
            HRESULT hr = m_m->Connect(source->GetNodeId(), stream, id, bus->Inputs()[0].streamId);
            if (SUCCEEDED(hr)) hr = m_m->Connect(id, bus->Outputs()[0].streamId, output, in);
            if (FAILED(hr)) return Fail(error, "connection refused");
            TopologyTrackState s;
            s.clipCount = 1;
            s.clipChannels = 2;
            s.floatSamples = TRUE;
            m_rig.document.tracks[id] = s;
            m_trackBuses.push_back(bus);
        }
        for (int t : m_d.solo) m_m->SetSolo(m_trackBuses[size_t(t)]->GetBusId(), TRUE);
        if (FAILED(m_m->RebuildGraph(TRUE, TRUE, FALSE, FALSE))) return Fail(error, "rebuild failed");
        // Each track's fader and pan where its connection arrives.
        for (size_t i = 0; i < m_d.tracks.size(); ++i) {
            const LONG position = LONG(i);
            outBus->Mixer()->SetInputParamMode(position, 6, std::vector<AudParamDefinition>(3, AudParamDefinition{}));
            auto* p = static_cast<mixtest::ScriptedParams*>(outBus->Mixer()->InputPin(position)->m_params);
            p->recordCalls = false;
            p->Set(0, FaderPositionToGain(m_d.tracks[i].fader));  // the stand-in's volume is linear
            p->Set(1, m_d.tracks[i].pan);
            p->Set(2, 0.0f);
        }
        if (FAILED(m_m->PublishRenderPlan()) || FAILED(m_m->PauseGraph()) || FAILED(m_m->RunGraph()))
            return Fail(error, "graph would not run");
        m_maps = std::make_unique<ManagerMaps>(*m_m);
        m_delivery = std::make_unique<CGraphDelivery>(*m_maps, &m_m->RenderPlans());
        m_feed = std::make_unique<TrackFeed>(m_rig.engine, *m_delivery, m_d, m_trackBuses);
        MixScheduleServices services;
        services.trackStreams = m_feed.get();
        services.busDelivery = m_delivery.get();
        m_scheduler = std::make_unique<CMixSchedule>(services);
        if (m_d.workers > 0 && FAILED(m_scheduler->StartWorkers(LONG(m_d.workers)))) return Fail(error, "no workers");
        return 0;
    }

    // The cycle of n frames from frame `at`, on the calling thread as the render thread.
    int Cycle(size_t at, DWORD n, std::string* error) {
        m_delivery->BeginCycle();
        m_m->HardwareRenderer()->BeginCycle();
        for (size_t t = 0; t < m_d.tracks.size(); ++t) {
            const DWORD words[5] = {DWORD(t), DWORD(at), n, 0, 0};
            HRESULT hr = m_d.workers > 0 ? m_scheduler->PostTrackJob(words) : m_feed->DeliverStream(words, nullptr);
            if (FAILED(hr)) return Fail(error, "delivery failed");
        }
        if (m_d.workers > 0 && FAILED(m_scheduler->HelpUntilIdle())) return Fail(error, "the workers failed");
        return 0;
    }

    // Frames of the mix: the longest track's, or the set length.
    size_t Frames() const {
        size_t frames = 0;
        for (const Track& t : m_d.tracks) frames = std::max(frames, t.frames.size() / 2);
        return m_d.length ? std::min(frames, m_d.length) : frames;
    }
    CTopologyManager& Manager() { return *m_m; }

private:
    static int Fail(std::string* error, const char* what) {
        *error = what;
        return 1;
    }
    topotest::Rig& m_rig;
    const Mixdown& m_d;
    std::unique_ptr<CTopologyManager> m_m;
    std::vector<CAudioBus*> m_trackBuses;
    std::unique_ptr<ManagerMaps> m_maps;
    std::unique_ptr<CGraphDelivery> m_delivery;
    std::unique_ptr<TrackFeed> m_feed;
    std::unique_ptr<CMixSchedule> m_scheduler;
};

// One render on a graph of its own; the rig serves every run.
inline int Render(topotest::Rig& rig, const Mixdown& d, std::vector<float>* out, std::string* error) {
    Session session(rig, d);
    if (session.Start(error) != 0) return 1;
    const size_t frames = session.Frames();
    for (size_t at = 0; at < frames; at += d.block)
        if (session.Cycle(at, DWORD(std::min<size_t>(d.block, frames - at)), error) != 0) return 1;
    *out = rig.outputs.ports[0].data;
    out->resize(frames * 2, 0.0f);
    return 0;
}

}  // namespace graphmixdown
