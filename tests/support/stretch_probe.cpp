// stretch_probe algorithm ratio pitch in.wav out.wav: the WAV (16-bit or float, one or two
// channels) through the time-stretch plug-in as the host runs it, at the time ratio and the
// pitch shift in semitones, into out.wav of the same format. The plug-in module is registered
// into the registry store of TALVO_HOME (a temporary one when unset).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/ProbeWav.h"
#include "tests/support/StretchGraph.h"

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: stretch_probe algorithm ratio pitch in.wav out.wav\n");
        return 2;
    }
    if (!std::getenv("TALVO_HOME")) {
        char dir[] = "/tmp/stretch_probe.XXXXXX";
        if (!mkdtemp(dir)) return 3;
        setenv("TALVO_HOME", dir, 1);
    }
    probewav::Wav wav;
    if (!probewav::Read(argv[4], &wav) || (wav.tag != 1 && wav.tag != 3) || (wav.channels != 1 && wav.channels != 2)) {
        std::fprintf(stderr, "%s: not a 16-bit or float WAV of one or two channels\n", argv[4]);
        return 3;
    }
    CoInitialize(nullptr);
    HRESULT hr = stretchgraph::RegisterModule(TALVO_STRETCH_LIBRARY);
    if (FAILED(hr)) {
        std::fprintf(stderr, "registration failed: 0x%08X\n", unsigned(hr));
        return 4;
    }
    IBaseFilter* filter = nullptr;
    hr = CoCreateInstance(CLSID_Stretch, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    ITimeStretch* stretch = nullptr;
    if (SUCCEEDED(hr)) hr = filter->QueryInterface(IID_ITimeStretch, reinterpret_cast<void**>(&stretch));
    if (SUCCEEDED(hr)) hr = stretch->put_AlgorithmSet(3);
    if (SUCCEEDED(hr)) hr = stretch->put_TimeRatio(std::atof(argv[2]));
    if (SUCCEEDED(hr)) hr = stretch->put_PitchShift(std::atof(argv[3]));
    if (SUCCEEDED(hr)) hr = stretch->put_Algorithm(std::atoi(argv[1]));
    if (FAILED(hr)) {
        std::fprintf(stderr, "set-up failed: 0x%08X\n", unsigned(hr));
        return 5;
    }
    AM_MEDIA_TYPE type{};
    SetWaveMediaTypeFormat(&type, WORD(wav.tag), WORD(wav.channels), DWORD(wav.rate), WORD(wav.bits), nullptr);
    std::vector<uint8_t> out;
    hr = stretchgraph::Run(filter, type, wav.data, 4096 * (wav.bits / 8) * wav.channels, &out);
    FreeMediaType(type);
    stretch->Release();
    filter->Release();
    if (FAILED(hr)) {
        std::fprintf(stderr, "run failed: 0x%08X\n", unsigned(hr));
        return 6;
    }
    wav.data = out;
    if (!probewav::Write(argv[5], wav)) return 7;
    return 0;
}
