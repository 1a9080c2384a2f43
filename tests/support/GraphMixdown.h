// A project's mixdown through the topology manager: one track bus per track (its stream fed from
// a WAV), each into the first port's output bus at its own fader and pan, the hardware renderer,
// a 24-bit stereo WAV; rebuilt and routed by render plans, delivered inline or by the mix
// scheduler's workers. Shared by the graph probe and the graph benchmark.
#pragma once

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio/graph/topology/BusQueries.h"
#include "audio/graph/topology/TopologyEditGuard.h"
#include "foundation/props/FaderTaper.h"
#include "tests/audio/graph/scheduler/SchedTestSupport.h"
#include "tests/audio/graph/topology/TopologyTestSupport.h"
#include "tests/support/ProbeWav.h"

namespace graphmixdown {

// A file's bytes mapped read-only (the page cache's own pages: nothing is copied or zeroed).
class MappedFile {
public:
    // (Through stdio: the descriptor calls' header defines names the COM headers use.)
    explicit MappedFile(const std::string& path) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return;
        struct stat st = {};
        if (fstat(fileno(f), &st) == 0 && st.st_size > 0) {
            void* p = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fileno(f), 0);
            if (p != MAP_FAILED) {
                m_data = static_cast<const uint8_t*>(p);
                m_size = size_t(st.st_size);
            }
        }
        std::fclose(f);
    }
    ~MappedFile() {
        if (m_data) munmap(const_cast<uint8_t*>(m_data), m_size);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    const uint8_t* Data() const { return m_data; }
    size_t Size() const { return m_size; }

private:
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
};

// 24-bit samples from the top of a 32-bit word, scaled by a power of two: exact in float.
inline void Convert24(const uint8_t* p, size_t samples, float* out) {
    constexpr float kScale = 1.0f / 2147483648.0f;
    for (size_t i = 0; i < samples; ++i, p += 3)
        out[i] = float(int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24)) * kScale;
}

struct Track {
    std::string file;
    float fader = 101.0f / 127.0f;
    float pan = 0.5f;
    std::vector<float> frames;  // stereo, or empty when the samples come from pcm24
    // A 24-bit file stays mapped and is converted a buffer at a time, as the engine's source
    // reads it; pcm24 points at its stereo samples.
    std::shared_ptr<MappedFile> mapping;
    const uint8_t* pcm24 = nullptr;
    size_t pcm24Frames = 0;

    size_t FrameCount() const { return pcm24 ? pcm24Frames : frames.size() / 2; }
    // Stereo frames [at, at + n) as floats into out, silence past the end.
    void Read(size_t at, size_t n, float* out) const {
        const size_t have = at < FrameCount() ? std::min(n, FrameCount() - at) : 0;
        if (pcm24) Convert24(pcm24 + at * 6, have * 2, out);
        else if (have) std::copy(frames.begin() + long(at * 2), frames.begin() + long((at + have) * 2), out);
        std::fill(out + have * 2, out + n * 2, 0.0f);
    }
};

// An edit of the script: made at the start of the buffer that begins at frame `at`.
struct Edit {
    enum Kind { kSolo, kUnsolo, kDisable, kEnable };
    size_t at = 0;
    Kind kind = kSolo;
    int track = 0;
};

struct Mixdown {
    DWORD block = 256;  // at most the rig's buffer frames (256 unless it was made with more)
    int workers = 0;
    size_t length = 0;  // frames; 0: the longest track
    std::vector<Track> tracks;
    std::vector<int> solo;
    std::vector<Edit> edits;  // by frame
    int rate = 44100;
};

// Any stereo PCM or float WAV: 24-bit files mapped, the others as floats.
inline bool LoadTrack(Track* t, int* rate, std::string* error) {
    auto mapping = std::make_shared<MappedFile>(t->file);
    probewav::Wav w;
    size_t at = 0, bytes = 0;
    const bool parsed = mapping->Data() && probewav::Parse(mapping->Data(), mapping->Size(), &w, &at, &bytes);
    if (!parsed || w.channels != 2 ||
        !((w.tag == 3 && w.bits == 32) || (w.tag == 1 && (w.bits == 16 || w.bits == 24 || w.bits == 32)))) {
        *error = t->file + " is not a stereo PCM or float WAV";
        return false;
    }
    *rate = w.rate;
    if (w.tag == 1 && w.bits == 24) {
        t->mapping = std::move(mapping);
        t->pcm24 = t->mapping->Data() + at;
        t->pcm24Frames = bytes / 6;
        return true;
    }
    w.data.assign(mapping->Data() + at, mapping->Data() + at + bytes);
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

// Written a block at a time: no copy of the whole mix in memory.
inline bool Save24(const std::string& path, const std::vector<float>& v, int rate) {
    probewav::Wav format;
    format.tag = 1;
    format.bits = 24;
    format.channels = 2;
    format.rate = rate;
    std::ofstream f(path, std::ios::binary);
    const std::vector<uint8_t> header = probewav::Header(format, v.size() * 3);
    f.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    std::vector<uint8_t> block(3 * 8192);
    for (size_t at = 0; at < v.size() && f; at += 8192) {
        const size_t n = std::min<size_t>(8192, v.size() - at);
        uint8_t* p = block.data();
        for (size_t i = at; i < at + n; ++i) {
            const auto u = uint32_t(int32_t(std::clamp(std::nearbyint(double(v[i]) * 8388608.0), -8388608.0, 8388607.0)));
            *p++ = uint8_t(u);
            *p++ = uint8_t(u >> 8);
            *p++ = uint8_t(u >> 16);
        }
        f.write(reinterpret_cast<const char*>(block.data()), std::streamsize(n * 3));
    }
    return bool(f);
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
        : m_engine(engine), m_delivery(delivery), m_d(d), m_buses(buses) {}
    HRESULT DeliverStream(const DWORD words[5], CMixSchedule* scheduler) override {
        // One scratch a thread: a thread runs one track job at a time.
        thread_local std::vector<float> block;
        block.resize(size_t(words[2]) * 2);
        m_d.tracks[words[0]].Read(size_t(words[1]), size_t(words[2]), block.data());
        IMediaSample* s = mixtest::MakeFloatSample(m_engine, block.data(), words[2], 2);
        if (!s) return E_OUTOFMEMORY;
        HRESULT hr = m_delivery.DeliverInput(m_buses[words[0]], 0, s, scheduler);
        s->Release();
        return FAILED(hr) ? hr : S_OK;
    }

private:
    mixtest::Engine& m_engine;
    CGraphDelivery& m_delivery;
    const Mixdown& m_d;
    std::vector<CAudioBus*> m_buses;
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
        for (auto& port : m_rig.outputs.ports) {
            port.data.clear();
            port.data.reserve(Frames() * 2);
        }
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
        for (const Track& t : m_d.tracks) frames = std::max(frames, t.FrameCount());
        return m_d.length ? std::min(frames, m_d.length) : frames;
    }
    CTopologyManager& Manager() { return *m_m; }
    // The edit inside the graph's edit guard, between cycles; the graph is then prepared again
    // and its plan published, as the guard's last leave does for a graph the engine streams.
    int Apply(const Edit& e, std::string* error) {
        CAudioBus* bus = TrackBus(size_t(e.track));
        if (!bus) return Fail(error, "no such track");
        HRESULT hr = S_OK;
        {
            TopologyEditGuard guard(m_m.get(), kEditRebuild);
            switch (e.kind) {
            case Edit::kSolo: hr = m_m->SetSolo(bus->GetBusId(), TRUE); break;
            case Edit::kUnsolo: hr = m_m->SetSolo(bus->GetBusId(), FALSE); break;
            case Edit::kDisable:
            case Edit::kEnable:
                hr = SetConnectionEnabled(m_m.get(), bus->GetBusId(), bus->Outputs()[0].streamId,
                                          e.kind == Edit::kEnable ? TRUE : FALSE);
                break;
            }
        }
        if (FAILED(hr)) return Fail(error, "edit refused");
        if (FAILED(m_m->RebuildGraph(TRUE, FALSE, FALSE, FALSE))) return Fail(error, "rebuild after an edit failed");
        return 0;
    }
    // The bus of track i (counted from 0).
    CAudioBus* TrackBus(size_t i) const { return i < m_trackBuses.size() ? m_trackBuses[i] : nullptr; }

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
    size_t next = 0;
    for (size_t at = 0; at < frames; at += d.block) {
        for (; next < d.edits.size() && d.edits[next].at < at + d.block; ++next)
            if (session.Apply(d.edits[next], error) != 0) return 1;
        if (session.Cycle(at, DWORD(std::min<size_t>(d.block, frames - at)), error) != 0) return 1;
    }
    *out = rig.outputs.ports[0].data;
    out->resize(frames * 2, 0.0f);
    return 0;
}

}  // namespace graphmixdown
