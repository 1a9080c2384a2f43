// Runs the stretch engine adapter over a WAV (16-bit or float, one or two channels) as the
// time-stretch filter does: blocks of changing size, then flushes until the engine has handed out
// all it owes. Writes a float WAV of the same rate and channels and prints what the engine used:
// "time T", "pitch P", "latency N" (frames dropped at the start), "clamped 0|1".
// Usage: stretch_core_probe in.wav out.wav [--time T] [--pitch P] [--quality CODE] [--formant S]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "stretch/engine/StretchEngine.h"
#include "tests/support/ProbeWav.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: stretch_core_probe in.wav out.wav [--time T] [--pitch P] [--quality CODE] [--formant S]\n");
    return 1;
}

bool ToFloats(const probewav::Wav& w, std::vector<float>* out) {
    if (w.tag == 3 && w.bits == 32) {
        *out = probewav::Floats(w);
        return true;
    }
    if (w.tag == 1 && w.bits == 16) {
        out->resize(w.data.size() / 2);
        for (size_t i = 0; i < out->size(); ++i) {
            const int16_t v = static_cast<int16_t>(w.data[2 * i] | (w.data[2 * i + 1] << 8));
            (*out)[i] = static_cast<float>(v) / 32768.0f;
        }
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    double time = 1.0, pitch = 1.0, formant = 1.0;
    int quality = 201;
    for (int i = 3; i < argc; i += 2) {
        if (i + 1 >= argc) return Usage();
        char* end = nullptr;
        const double v = std::strtod(argv[i + 1], &end);
        if (end == argv[i + 1] || *end) return Usage();
        if (!std::strcmp(argv[i], "--time")) time = v;
        else if (!std::strcmp(argv[i], "--pitch")) pitch = v;
        else if (!std::strcmp(argv[i], "--formant")) formant = v;
        else if (!std::strcmp(argv[i], "--quality")) quality = static_cast<int>(v);
        else return Usage();
    }
    probewav::Wav wav;
    std::vector<float> in;
    if (!probewav::Read(argv[1], &wav) || (wav.channels != 1 && wav.channels != 2) || !ToFloats(wav, &in)) {
        std::fprintf(stderr, "stretch_core_probe: %s is no 16-bit or float WAV of one or two channels\n", argv[1]);
        return 1;
    }
    const int ch = wav.channels;
    stretch::CStretchEngine engine;
    engine.SetQuality(quality);
    engine.SetFormantScale(formant);
    const int rc = engine.Setup(time, pitch, ch, wav.rate);
    if (rc != stretch::CStretchEngine::kOk && rc != stretch::CStretchEngine::kClamped) {
        std::fprintf(stderr, "stretch_core_probe: set-up failed (%#x)\n", static_cast<unsigned>(rc));
        return 2;
    }
    std::printf("time %.17g\npitch %.17g\nlatency %d\nclamped %d\n", engine.TimeRatio(), engine.PitchFactor(),
                engine.LatencyFrames(), rc == stretch::CStretchEngine::kClamped ? 1 : 0);
    std::vector<float> out, buf(65536);
    // Buffer sizes as a host hands them: uneven, some tiny, some larger than a core block.
    const int frames[] = {1024, 37, 4096, 513, 2, 20000, 777};
    size_t at = 0;
    for (int k = 0; at < in.size(); ++k) {
        const size_t n = std::min(in.size() - at, static_cast<size_t>(frames[k % 7]) * ch);
        int got = 0;
        if (!engine.Process(in.data() + at, static_cast<int>(n), buf.data(), static_cast<int>(buf.size()), &got)) {
            std::fprintf(stderr, "stretch_core_probe: processing failed\n");
            return 2;
        }
        out.insert(out.end(), buf.begin(), buf.begin() + got);
        at += n;
    }
    // Each flush runs the core over silence, so the tail always comes; the bound only guards.
    for (int guard = 0; guard < 1000000; ++guard) {
        int got = 0;
        const int more = engine.Flush(buf.data(), 3000 * ch, &got);
        if (more != 0) break;
        out.insert(out.end(), buf.begin(), buf.begin() + got);
    }
    probewav::Wav result = probewav::FloatWav(out, ch);
    result.rate = wav.rate;
    if (!probewav::Write(argv[2], result)) {
        std::fprintf(stderr, "stretch_core_probe: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
