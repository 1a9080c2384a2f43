// Stand-ins for the bus tests: a pass-through effects bin (optionally holding a state blob),
// engine output ports backed by float WAV files, and a rig whose automation is the stand-in
// document.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/bus/BusParamLists.h"
#include "audio/graph/bus/HwRenderer.h"
#include "foundation/persist/PersistStream.h"
#include "platform/com/Stream.h"
#include "tests/audio/graph/bus/AutomationStandIn.h"
#include "tests/audio/graph/mixer/MixerTestSupport.h"

namespace bustest {

// A bin without plug-ins: its node hands each buffer straight on.
class PassNode final : public CAudioProcessor {
public:
    HRESULT ProcessInput(LONG, IMediaSample* sample) override {
        if (!sample) return E_POINTER;
        if (m_held) m_held->Release();
        m_held = sample;
        sample->AddRef();
        ++inputs;
        return S_OK;
    }
    HRESULT ProcessOutput(LONG, IMediaSample** out) override {
        if (!out) return E_POINTER;
        *out = m_held;
        m_held = nullptr;
        return *out ? S_OK : S_FALSE;
    }
    ~PassNode() override {
        if (m_held) m_held->Release();
    }
    int inputs = 0;

private:
    IMediaSample* m_held = nullptr;
};

// A bin stand-in for tests that bring their own node, its saved form (and a chain): every other
// chore succeeds doing nothing.
class StandInBin : public IBusEffectsBin {
public:
    IFxChain* GetFxChain() override { return nullptr; }
    LONG GetPlugInCount() override { return 0; }
    HRESULT GetPlugInLatency(DWORD* frames) override {
        if (!frames) return E_POINTER;
        *frames = 0;
        return S_OK;
    }
    HRESULT SetDocument(IUnknown*) override { return S_OK; }
    HRESULT RebuildFromLoadedState() override { return S_OK; }
    HRESULT DropBufferedState() override { return S_OK; }
    HRESULT ApplySurroundConfig(CSurroundConfig*) override { return S_OK; }
    HRESULT QueueFxEvent(LONGLONG, DWORD, DWORD) override { return S_OK; }
    HRESULT ConnectAutomation(IBusAutomationDoc*, BOOL) override { return S_OK; }
    HRESULT FollowOwner() override { return S_OK; }
};

class PassBin final : public IBusEffectsBin {
public:
    IAudioProcessor* Processor() override { return &node; }
    IPersistStreamInit* GetPersistObject() override { return node.GetPersistObject(); }
    IFxChain* GetFxChain() override { return nullptr; }
    LONG GetPlugInCount() override { return plugIns; }
    HRESULT GetPlugInLatency(DWORD* frames) override {
        if (!frames) return E_POINTER;
        *frames = latency;
        return S_OK;
    }
    HRESULT SetDocument(IUnknown*) override { return S_OK; }
    HRESULT RebuildFromLoadedState() override {
        ++rebuilt;
        return S_OK;
    }
    HRESULT DropBufferedState() override {
        ++dropped;
        return S_OK;
    }
    HRESULT ApplySurroundConfig(CSurroundConfig*) override { return S_OK; }
    HRESULT QueueFxEvent(LONGLONG, DWORD, DWORD) override {
        ++events;
        return S_OK;
    }
    HRESULT ConnectAutomation(IBusAutomationDoc* document, BOOL enable) override {
        ++(enable ? connects : disconnects);
        lastDocument = document;
        return S_OK;
    }
    HRESULT FollowOwner() override { return S_OK; }
    IBusAutomationDoc* lastDocument = nullptr;
    int connects = 0, disconnects = 0;
    PassNode node;
    LONG plugIns = 0;
    DWORD latency = 0;  // frames
    int rebuilt = 0, dropped = 0, events = 0;
};

class Bins final : public IBusEffectsBinFactory {
public:
    HRESULT CreateEffectsBin(void*, IBusEffectsBin** bin) override {
        if (fail) return E_OUTOFMEMORY;
        auto* b = new PassBin();
        b->node.SetName(u"bin");
        last = b;
        *bin = b;
        return S_OK;
    }
    PassBin* last = nullptr;  // owned by the bus
    bool fail = false;
};

// The bus's saved chunk set; empty when saving failed.
inline std::vector<BYTE> Save(CAudioBus& bus) {
    IStream* stream = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    std::vector<BYTE> bytes;
    if (SUCCEEDED(bus.GetPersistObject()->Save(stream, TRUE))) {
        ULARGE_INTEGER end = {};
        LARGE_INTEGER zero = {};
        stream->Seek(zero, STREAM_SEEK_CUR, &end);
        bytes.resize(size_t(end.QuadPart));
        stream->Seek(zero, STREAM_SEEK_SET, nullptr);
        stream->Read(bytes.data(), ULONG(bytes.size()), nullptr);
    }
    stream->Release();
    return bytes;
}

inline HRESULT Load(CAudioBus& bus, const std::vector<BYTE>& bytes) {
    IStream* stream = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    if (!bytes.empty()) stream->Write(bytes.data(), ULONG(bytes.size()), nullptr);
    LARGE_INTEGER zero = {};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    HRESULT hr = bus.GetPersistObject()->Load(stream);
    stream->Release();
    return hr;
}

// Moves a connection's group to a value (as playback or the user would).
inline void SetParam(IBusParamConnection* connection, double value) {
    IBusParamGroup* group = nullptr;
    if (connection && connection->GetConnectionGroup(&group) == S_OK && group) {
        group->Notify(nullptr, value, FALSE);
        group->Release();
    }
}

// Sets the four parameters of a renderer input (left and right volume, left and right mute).
inline bool SetPortParams(CHwRenderer& renderer, LONG position, double volL, double volR, double muteL, double muteR) {
    LONG id = 0;
    IBusParamConnection* const* list = nullptr;
    DWORD count = 0;
    if (FAILED(renderer.GetInputStreamId(position, &id)) || renderer.GetInputParams(id, &list, &count) != S_OK ||
        !renderer.Input(position) || renderer.Input(position)->params.size() < 4)
        return false;
    SetParam(list[0], volL);
    SetParam(list[1], volR);
    SetParam(list[2], muteL);
    SetParam(list[3], muteR);
    return true;
}

// Engine output ports whose buffers are appended to memory and written as one float32 stereo WAV
// per port. A null sample writes silence of the given frames.
class FilePorts final : public IEngineOutputPorts {
public:
    explicit FilePorts(int count) : ports(size_t(count)) {}
    LONG GetOutputPortCount() override { return LONG(ports.size()); }
    // Silence takes the length of the last buffer written to any port.
    HRESULT WriteOutputPort(LONG port, IMediaSample* sample, DWORD channels) override {
        if (sample) lastFrames = DWORD(sample->GetActualDataLength()) / (4 * std::min<DWORD>(std::max<DWORD>(channels, 1), 2));
        ++writes;
        if (!sample) ++silentWrites;
        HRESULT hr = Write(port, sample, channels, lastFrames);
        return FAILED(hr) ? hr : answer;
    }
    HRESULT SetOutputPortActive(LONG port, BOOL active) override { return SetActive(port, active); }
    DWORD lastFrames = 0;
    int writes = 0, silentWrites = 0;
    HRESULT answer = S_OK;  // 1: the port waits for more
    struct Port {
        bool active = false;
        std::vector<float> data;
    };
    HRESULT SetActive(LONG port, BOOL active) {
        if (port < 0 || size_t(port) >= ports.size()) return E_INVALIDARG;
        ports[size_t(port)].active = active != FALSE;
        return S_OK;
    }
    HRESULT Write(LONG port, IMediaSample* sample, DWORD channels, DWORD silentFrames = 0) {
        if (port < 0 || size_t(port) >= ports.size()) return E_INVALIDARG;
        auto& out = ports[size_t(port)].data;
        if (!sample) {
            out.insert(out.end(), size_t(silentFrames) * 2, 0.0f);
            return S_OK;
        }
        std::vector<float> v = mixtest::ReadFloatSample(sample, channels);
        if (channels == 1) {
            for (float f : v) out.insert(out.end(), {f, f});
        } else {
            for (size_t i = 0; i + 1 < v.size(); i += channels) out.insert(out.end(), {v[i], v[i + 1]});
        }
        return S_OK;
    }
    bool Save(LONG port, const std::string& path, int rate) const {
        const auto& d = ports[size_t(port)].data;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        auto u32 = [f](uint32_t v) { std::fwrite(&v, 4, 1, f); };
        auto u16 = [f](uint16_t v) { std::fwrite(&v, 2, 1, f); };
        const uint32_t bytes = uint32_t(d.size() * 4);
        std::fwrite("RIFF", 1, 4, f);
        u32(36 + bytes);
        std::fwrite("WAVEfmt ", 1, 8, f);
        u32(16);
        u16(3);
        u16(2);
        u32(uint32_t(rate));
        u32(uint32_t(rate) * 8);
        u16(8);
        u16(32);
        std::fwrite("data", 1, 4, f);
        u32(bytes);
        if (!d.empty()) std::fwrite(d.data(), 4, d.size(), f);
        return std::fclose(f) == 0;
    }
    std::vector<Port> ports;
};

// A bus harness: engine, host, bin factory and services.
struct Rig {
    explicit Rig(int buffers = 64, LONG bytes = 4096 * 8) : engine(buffers, bytes) {
        services.mixer.engine = &engine;
        services.effectsBins = &bins;
    }
    HRESULT Make(LONG kind, CAudioBus** bus, LONG id = 7) { return CAudioBus::Create(bus, &host, id, kind, services, nullptr); }
    // The bus's automation against the stand-in document.
    HRESULT Connect(CAudioBus& bus) { return bus.ConnectAutomation(&topology, &doc, TRUE); }
    // The group of a bus parameter (number -1 unless a send's own).
    StandInGroup* Group(CAudioBus& bus, const GUID& type, DWORD number = 0xFFFFFFFFu) {
        return doc.Group(BusParamContainer(bus.GetBusKind()), bus.GetBusId(), type, number);
    }
    mixtest::Engine engine;
    StandInDoc doc;
    StandInTopology topology;
    mixtest::Host host;
    Bins bins;
    AudioBusServices services;
};

}  // namespace bustest
