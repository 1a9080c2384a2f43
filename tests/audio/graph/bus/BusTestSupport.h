// Stand-ins for the bus tests: a pass-through effects bin (optionally holding a state blob), a
// parameter connection with a settable value, and engine output ports backed by float WAV files.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/bus/HwRenderer.h"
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

class PassBin final : public IBusEffectsBin {
public:
    IAudioProcessor* Processor() override { return &node; }
    IPersistStreamInit* GetPersistObject() override { return node.GetPersistObject(); }
    IFxChain* GetFxChain() override { return nullptr; }
    LONG GetPlugInCount() override { return plugIns; }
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
    PassNode node;
    LONG plugIns = 0;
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

class Connection final : public IBusParamConnection {
public:
    Connection(const GUID& type, double value) : m_type(type), value(value) {}
    const GUID& ParameterType() override { return m_type; }
    double CurrentValue() override { return value; }

private:
    GUID m_type;

public:
    double value;
};

// A list whose last entry is a mute connection at the given value.
inline BusConnectionList MuteList(double mute, int before = 2) {
    BusConnectionList list;
    for (int i = 0; i < before; ++i) list.connections.emplace_back(new Connection(GUID{}, 0.5));
    list.connections.emplace_back(new Connection(GUID{}, mute));
    list.kind = 6;
    return list;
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
    mixtest::Engine engine;
    mixtest::Host host;
    Bins bins;
    AudioBusServices services;
};

}  // namespace bustest
