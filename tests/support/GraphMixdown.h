// A project's mixdown through the topology manager: one track bus per track (its stream fed from
// a WAV), each into the first port's output bus at its own fader and pan, the hardware renderer,
// a 24-bit stereo WAV; rebuilt and routed by render plans, delivered inline or by the mix
// scheduler's workers. Shared by the graph probe and the graph benchmark.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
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
    DWORD block = 256;  // at most 256: the stand-in pool's buffers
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
    for (size_t i = 0; i < t->frames.size(); ++i) {
        const uint32_t u = probewav::Le(&w.data[i * width], int(width)) << (32 - w.bits);
        t->frames[i] = float(double(int32_t(u)) / 2147483648.0);
    }
    return true;
}

inline bool Save24(const std::string& path, const std::vector<float>& v, int rate) {
    probewav::Wav w;
    w.tag = 1;
    w.bits = 24;
    w.channels = 2;
    w.rate = rate;
    for (float x : v) {
        const double s = std::clamp(std::nearbyint(double(x) * 8388608.0), -8388608.0, 8388607.0);
        probewav::Put(w.data, uint32_t(int32_t(s)), 3);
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

// One render on a graph of its own; the rig (engine, ports, document) serves every run.
inline int Render(topotest::Rig& rig, const Mixdown& d, std::vector<float>* out, std::string* error) {
    rig.document.sampleRate = DWORD(d.rate);
    rig.document.tracks.clear();
    for (auto& port : rig.outputs.ports) port.data.clear();
    std::unique_ptr<CTopologyManager> m = rig.Make();
    if (!m) {
        *error = "no graph";
        return 1;
    }
    const LONG output = FirstPortBus(*m);
    CAudioBus* outBus = m->BusObject(output);
    if (!outBus) {
        *error = "no output bus for the first port";
        return 1;
    }
    topotest::Source* source = rig.LastSource();
    std::vector<CAudioBus*> trackBuses;
    for (size_t i = 0; i < d.tracks.size(); ++i) {
        const LONG id = topotest::NewBus(*m, 1, 1);
        CAudioBus* bus = m->BusObject(id);
        LONG in = 0;
        if (!bus || FAILED(outBus->AddInputStream(&in))) {
            *error = "track bus refused";
            return 1;
        }
        const LONG stream = source->AddTrack(id);
        HRESULT hr = m->Connect(source->GetNodeId(), stream, id, bus->Inputs()[0].streamId);
        if (SUCCEEDED(hr)) hr = m->Connect(id, bus->Outputs()[0].streamId, output, in);
        if (FAILED(hr)) {
            *error = "connection refused";
            return 1;
        }
        TopologyTrackState s;
        s.clipCount = 1;
        s.clipChannels = 2;
        s.floatSamples = TRUE;
        rig.document.tracks[id] = s;
        trackBuses.push_back(bus);
    }
    for (int t : d.solo) m->SetSolo(trackBuses[size_t(t)]->GetBusId(), TRUE);
    if (FAILED(m->RebuildGraph(TRUE, TRUE, FALSE, FALSE))) {
        *error = "rebuild failed";
        return 1;
    }
    // Each track's fader and pan where its connection arrives.
    for (size_t i = 0; i < d.tracks.size(); ++i) {
        const LONG position = LONG(i);
        outBus->Mixer()->SetInputParamMode(position, 6, std::vector<AudParamDefinition>(3, AudParamDefinition{}));
        auto* p = static_cast<mixtest::ScriptedParams*>(outBus->Mixer()->InputPin(position)->m_params);
        p->recordCalls = false;
        p->Set(0, FaderPositionToGain(d.tracks[i].fader));  // the stand-in's volume is linear
        p->Set(1, d.tracks[i].pan);
        p->Set(2, 0.0f);
    }
    if (FAILED(m->PublishRenderPlan()) || FAILED(m->PauseGraph()) || FAILED(m->RunGraph())) {
        *error = "graph would not run";
        return 1;
    }
    size_t frames = 0;
    for (const Track& t : d.tracks) frames = std::max(frames, t.frames.size() / 2);
    if (d.length) frames = std::min(frames, d.length);

    ManagerMaps maps(*m);
    CGraphDelivery delivery(maps, &m->RenderPlans());
    TrackFeed feed(rig.engine, delivery, d, trackBuses);
    MixScheduleServices services;
    services.trackStreams = &feed;
    services.busDelivery = &delivery;
    CMixSchedule scheduler(services);
    if (d.workers > 0 && FAILED(scheduler.StartWorkers(LONG(d.workers)))) {
        *error = "no workers";
        return 1;
    }
    CHwRenderer* hw = m->HardwareRenderer();
    for (size_t at = 0; at < frames; at += d.block) {
        const DWORD n = DWORD(std::min<size_t>(d.block, frames - at));
        delivery.BeginCycle();
        hw->BeginCycle();
        for (size_t t = 0; t < d.tracks.size(); ++t) {
            const DWORD words[5] = {DWORD(t), DWORD(at), n, 0, 0};
            HRESULT hr = d.workers > 0 ? scheduler.PostTrackJob(words) : feed.DeliverStream(words, nullptr);
            if (FAILED(hr)) {
                *error = "delivery failed";
                return 1;
            }
        }
        if (d.workers > 0 && FAILED(scheduler.HelpUntilIdle())) {
            *error = "the workers failed";
            return 1;
        }
    }
    m->StopGraph();
    *out = rig.outputs.ports[0].data;
    out->resize(frames * 2, 0.0f);
    return 0;
}

}  // namespace graphmixdown
