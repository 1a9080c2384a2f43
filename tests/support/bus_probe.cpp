// Renders a bus described in a text file through the hardware renderer into one float32 stereo
// WAV per engine port, for the tests that measure the result with sox.
//   bus_probe <description> <out dir>      writes <out dir>/port<K>.wav; prints "ok" or the error
// Description, one command a line ('#' starts a comment):
//   kind 0|1|2                     the bus kind (default 0)
//   ports N                        engine output ports (default 2)
//   block N                        frames per cycle (default 512)
//   link-pf-mute 0|1               the "LinkPFSendMute" setting
//   input <file> <position>        a stereo float input at that fader position of its mixer pin
//   send pre|post [muted]          an enabled send
//   main off                       the main output disabled (routed nowhere)
//   bus-mute <value>               the bus's mute parameter (its input gain and pan then apply at
//                                  their neutral values)
//   route <output> <port>          a bus output position into a renderer port
//   port <port> <vol L> <vol R> <mute L> <mute R>   the port's four parameters
//   surround <preset> <file>       a float file of the preset's channels into the surround input
//   map <d1> <d2> ...              its output map (device channels from 1, 0 unmapped)
//   bass <crossover setting>       bass management on
//   eq <band> <type> <Hz> <dB> <Q> the bus gets a real effects bin with its built-in EQ switched
//                                  on and that band set (types: 0 peak, 1 low shelf, 2 high
//                                  shelf, 3 low-pass, 4 high-pass)
//   eq-place head|tail             where the EQ sits in that bin (default head)
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "audio/fx/EffectsBin.h"
#include "audio/graph/mixer/Mixer.h"
#include "audio/graph/surround/SurroundConfig.h"
#include "foundation/props/FaderTaper.h"
#include "tests/audio/fx/EqBand.h"
#include "tests/audio/graph/bus/BusTestSupport.h"
#include "tests/support/ProbeText.h"
#include "tests/support/ProbeWav.h"

namespace {

struct Description {
    LONG kind = 0;
    int ports = 2;
    DWORD block = 512;
    DWORD linkPF = 0;
    std::vector<std::pair<std::string, float>> inputs;
    struct Send {
        bool preFader = false, muted = false;
    };
    std::vector<Send> sends;
    double busMute = -1;
    bool mainOff = false;
    std::map<LONG, int> routes;  // output position -> port
    struct Port {
        double v[4];
    };
    std::map<int, Port> portParams;
    int preset = 0;
    std::string surroundFile;
    std::vector<DWORD> map;
    int bass = -1;
    struct Band {
        LONG band;
        DWORD type;
        float frequency, gain, q;
    };
    std::vector<Band> eq;
    DWORD eqPlace = 0;
    bool RealBin() const { return !eq.empty(); }
};

bool Parse(const std::string& path, Description* d, std::string* error) {
    const bool read = probetext::ReadCommands(path, error, [d](const std::string& word, std::istringstream& in) {
        bool ok = true;
        if (word == "kind") ok = bool(in >> d->kind);
        else if (word == "ports") ok = bool(in >> d->ports) && d->ports > 0 && d->ports <= 16;
        else if (word == "block") ok = bool(in >> d->block) && d->block > 0 && d->block <= 4096;
        else if (word == "link-pf-mute") ok = bool(in >> d->linkPF);
        else if (word == "input") {
            std::string file;
            float position = 0;
            ok = bool(in >> file >> position);
            d->inputs.push_back({file, position});
        } else if (word == "send") {
            std::string where, flag;
            ok = bool(in >> where) && (where == "pre" || where == "post");
            in >> flag;
            d->sends.push_back({where == "pre", flag == "muted"});
        } else if (word == "main") {
            std::string state;
            ok = bool(in >> state) && state == "off";
            d->mainOff = true;
        } else if (word == "bus-mute") ok = bool(in >> d->busMute);
        else if (word == "route") {
            LONG output = 0;
            int port = 0;
            ok = bool(in >> output >> port) && port >= 0;
            d->routes[output] = port;
        } else if (word == "port") {
            int port = 0;
            Description::Port p{};
            ok = bool(in >> port >> p.v[0] >> p.v[1] >> p.v[2] >> p.v[3]);
            d->portParams[port] = p;
        } else if (word == "surround") ok = bool(in >> d->preset >> d->surroundFile);
        else if (word == "map") {
            DWORD m = 0;
            while (in >> m) d->map.push_back(m);
        } else if (word == "bass") ok = bool(in >> d->bass);
        else if (word == "eq") {
            Description::Band b{};
            ok = bool(in >> b.band >> b.type >> b.frequency >> b.gain >> b.q) && b.band >= 0 && b.band < 4;
            d->eq.push_back(b);
        } else if (word == "eq-place") {
            std::string where;
            ok = bool(in >> where) && (where == "head" || where == "tail");
            d->eqPlace = where == "tail" ? 1 : 0;
        }
        else ok = false;
        return ok;
    });
    if (!read) return false;
    for (auto& [output, port] : d->routes)
        if (port >= d->ports) {
            *error = "route to port " + std::to_string(port) + " of " + std::to_string(d->ports);
            return false;
        }
    return true;
}

bool LoadStereo(const std::string& path, std::vector<float>* out, int channels, std::string* error) {
    probewav::Wav w;
    if (!probewav::Read(path, &w) || w.tag != 3 || w.bits != 32 || w.channels != channels) {
        *error = path + " is not a " + std::to_string(channels) + "-channel float WAV";
        return false;
    }
    *out = probewav::Floats(w);
    return true;
}

int Run(const Description& d, const std::string& dir, std::string* error) {
    std::vector<std::vector<float>> inputs;
    for (const auto& [file, position] : d.inputs) {
        inputs.emplace_back();
        if (!LoadStereo(file, &inputs.back(), 2, error)) return 1;
    }
    CSurroundConfig cfg;
    std::vector<float> surround;
    const bool haveSurround = !d.surroundFile.empty();
    if (haveSurround) {
        if (FAILED(cfg.SelectPreset(DWORD(d.preset)))) {
            *error = "no preset " + std::to_string(d.preset);
            return 1;
        }
        if (!LoadStereo(d.surroundFile, &surround, int(cfg.m_channelCount), error)) return 1;
        for (size_t c = 0; c < d.map.size() && c < kSurroundMaxChannels; ++c) cfg.m_outputMap[c] = d.map[c];
        if (d.bass >= 0) {
            cfg.m_bassManagement = TRUE;
            cfg.m_crossover = DWORD(d.bass);
        }
    }
    size_t frames = 0;
    for (const auto& v : inputs) frames = std::max(frames, v.size() / 2);
    if (haveSurround) frames = std::max(frames, surround.size() / cfg.m_channelCount);

    bustest::Rig rig(int(inputs.size()) * 2 + 64, LONG(d.block * 8));
    rig.services.linkPFSendMute = d.linkPF;
    CEffectsBinFactory realBins;
    if (d.RealBin()) rig.services.effectsBins = &realBins;
    CAudioBus* raw = nullptr;
    HRESULT hr = rig.Make(d.kind, &raw);
    if (FAILED(hr)) {
        *error = "bus kind " + std::to_string(d.kind) + " refused";
        return 1;
    }
    std::unique_ptr<CAudioBus> bus(raw);
    if (d.RealBin()) {
        auto* bin = dynamic_cast<CEffectsBin*>(bus->GetBusEffectsBin());
        if (!bin) {
            *error = "the bus has no effects bin";
            return 1;
        }
        if (bin->SetEqPosition(d.eqPlace) != S_OK || bin->EnableEq(TRUE) != S_OK) {
            *error = "the EQ did not switch on";
            return 1;
        }
        IEqProxy* proxy = nullptr;
        if (bin->GetEqProxy(&proxy) != S_OK) {
            *error = "no EQ proxy";
            return 1;
        }
        for (const Description::Band& b : d.eq)
            if (FAILED(eqband::Set(proxy, b.band, b.type, b.frequency, b.gain, b.q))) {
                *error = "EQ band " + std::to_string(b.band) + " refused";
                proxy->Release();
                return 1;
            }
        proxy->Release();
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
        bus->AddInputStream(nullptr);
        bus->EnableInputStream(LONG(i), TRUE);
        bus->Mixer()->SetInputParamMode(LONG(i), 6, std::vector<AudParamDefinition>(3, AudParamDefinition{}));
        auto* p = static_cast<mixtest::ScriptedParams*>(bus->Mixer()->InputPin(LONG(i))->m_params);
        p->recordCalls = false;
        p->Set(0, FaderPositionToGain(d.inputs[i].second));  // the stand-in's volume is linear
        p->Set(1, 0.5f);
        p->Set(2, 0.0f);
    }
    for (size_t s = 0; s < d.sends.size(); ++s) {
        const LONG o = LONG(s) + 1;
        bus->AddOutputStream(nullptr);
        bus->EnableOutputStream(o, TRUE);
        bus->SetOutputPreFader(o, d.sends[s].preFader);
        bus->SetOutputMuted(o, d.sends[s].muted);
    }
    if (d.mainOff) bus->EnableOutputStream(0, FALSE);
    if (d.busMute >= 0) {
        if (FAILED(rig.Connect(*bus))) {
            *error = "the bus's automation did not connect";
            return 1;
        }
        // The input gain and pan the bus's own mixer output now applies stay at their neutral values.
        if (auto* p = static_cast<mixtest::ScriptedParams*>(bus->Mixer()->OutputPin()->m_params)) p->recordCalls = false;
        const BusConnectionList* list = bus->GetStreamConnections(bus->Outputs()[0].streamId);
        bustest::SetParam(list->connections[list->connections.size() - (d.kind == 1 ? 2 : 1)].get(), d.busMute);
    }

    bustest::FilePorts ports(d.ports);
    CHwRenderer* r = nullptr;
    if (FAILED(CHwRenderer::Create(&r, &rig.engine, &ports))) {
        *error = "no renderer";
        return 1;
    }
    std::unique_ptr<CHwRenderer> renderer(r);
    renderer->SetSampleRate(44100);
    LONG surroundPosition = -1;
    if (haveSurround) {
        renderer->SetSurroundConfig(&cfg);
        renderer->AddInput(kHwSurround, nullptr);
        surroundPosition = LONG(d.ports) + 1;
        renderer->SetInputStreamChannels(surroundPosition, cfg.m_channelCount);
        renderer->EnableInputStream(surroundPosition, TRUE);
    }
    for (int p = 1; p <= d.ports; ++p) renderer->EnableInputStream(p, TRUE);
    bustest::StandInDoc portDoc;
    if (!d.portParams.empty()) renderer->BindAutomation(&portDoc, TRUE);
    for (const auto& [port, values] : d.portParams)
        if (!bustest::SetPortParams(*renderer, port + 1, values.v[0], values.v[1], values.v[2], values.v[3])) {
            *error = "no port " + std::to_string(port);
            return 1;
        }
    renderer->SetExpectedInputs(LONG(d.routes.size()) + (haveSurround ? 1 : 0));
    bus->Pause();
    bus->Run();
    renderer->Pause();
    renderer->Run();

    DWORD outputs = 0;
    bus->GetOutputStreamCount(&outputs);
    const size_t channels = haveSurround ? cfg.m_channelCount : 0;
    std::vector<float> zeros(size_t(d.block) * std::max<size_t>(channels, 2));
    for (size_t at = 0; at < frames; at += d.block) {
        const DWORD n = DWORD(std::min<size_t>(d.block, frames - at));
        renderer->BeginCycle();
        for (size_t i = 0; i < inputs.size(); ++i) {
            const float* data = at * 2 < inputs[i].size() ? inputs[i].data() + at * 2 : zeros.data();
            IMediaSample* s = mixtest::MakeFloatSample(rig.engine, data, n, 2);
            hr = s ? bus->ProcessInput(LONG(i), s) : E_OUTOFMEMORY;
            if (s) s->Release();
            if (FAILED(hr)) {
                *error = "bus input failed";
                return 1;
            }
        }
        for (DWORD o = 0; o < outputs; ++o) {
            IMediaSample* out = nullptr;
            if (bus->IsOutputStreamEnabled(LONG(o)) != S_OK || bus->ProcessOutput(LONG(o), &out) != S_OK || !out) continue;
            auto route = d.routes.find(LONG(o));
            hr = route == d.routes.end() ? S_OK : renderer->ProcessInput(route->second + 1, out);
            out->Release();
            if (FAILED(hr)) {
                *error = "renderer input failed";
                return 1;
            }
        }
        if (haveSurround) {
            const float* data = at * channels < surround.size() ? surround.data() + at * channels : zeros.data();
            IMediaSample* s = mixtest::MakeFloatSample(rig.engine, data, n, DWORD(channels));
            hr = s ? renderer->ProcessInput(surroundPosition, s) : E_OUTOFMEMORY;
            if (s) s->Release();
            if (FAILED(hr)) {
                *error = "surround input failed";
                return 1;
            }
        }
    }
    renderer->Stop();
    bus->Stop();
    for (int p = 0; p < d.ports; ++p)
        if (!ports.Save(p, dir + "/port" + std::to_string(p) + ".wav", 44100)) {
            *error = "cannot write port " + std::to_string(p);
            return 1;
        }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bus_probe <description> <out dir>\n");
        return 2;
    }
    Description d;
    std::string error;
    if (!Parse(argv[1], &d, &error) || Run(d, argv[2], &error) != 0) {
        std::printf("error %s\n", error.c_str());
        return 1;
    }
    std::printf("ok\n");
    return 0;
}
