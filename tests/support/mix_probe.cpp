// Runs the engine's converters and pan laws over WAV files so that tests can hold the results
// against sox. Commands (results on stdout, one line):
//   gen pcm16|pcm24|float|mono <out.wav>      test signals
//   tofloat <in.wav> <out.wav>                16/24-bit PCM to 32-bit float
//   toint 16|24 <in.wav> <out.wav>            32-bit float to PCM
//   pan <law> <position> <in.wav> <out.wav>   mono float to stereo float; prints the two gains
//   same <a.wav> <b.wav>                      "differ <n>" over the raw sample bytes
//   ties 16|24 <float.wav> <a.wav> <b.wav>    "differ <n> away <m>": m differ away from a tie
//   null <a.wav> <b.wav>                      "peak <dB>" of the difference (float files)
//   mix <pos> <a.wav> <pos> <b.wav> <out.wav> two stereo float files through the mixer node at
//                                             those fader positions; prints the two gains
//   step <out.wav>                            a constant 1.0 stereo input through the mixer whose
//                                             volume steps from 1.0 to 0.5 at frame 1000 (44.1 kHz)
//   fold <in6.wav> <out.wav>                  a 6-channel float file into stereo by the mixer
//                                             (preset 17); prints the matching sox remix arguments
//   trim <trim> <phase> <in.wav> <out.wav>    a stereo float or 16-bit file through a mixer input
//                                             at that trim, phase 0 inverted; float out
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "audio/engine/MixKernels.h"
#include "audio/engine/SampleConverters.h"
#include "audio/graph/mixer/Mixer.h"
#include "audio/graph/surround/SurroundConfig.h"
#include "foundation/props/FaderTaper.h"
#include "foundation/props/PanLaw.h"
#include "tests/audio/graph/mixer/MixerTestSupport.h"
#include "tests/support/ProbeWav.h"

namespace {

using namespace probewav;

// Reads sample i, counted across channels. Integers come back unscaled, in steps of their own
// width, and floats as stored, so two results compare directly only when their formats match.
double Sample(const Wav& w, size_t i) {
    const uint8_t* p = w.data.data() + i * size_t(w.bits / 8);
    if (w.tag == 3) {
        float f;
        // Copied rather than read through a cast pointer, because the byte buffer promises no
        // float object there.
        std::memcpy(&f, p, 4);
        return f;
    }
    if (w.bits == 16) return int16_t(Le(p, 2));
    // Shifting up by 8 puts the 24-bit sign in the top bit and the shift back spreads it: 0xFFFFFF
    // becomes 0xFFFFFF00, then -1.
    return int32_t(Le(p, 3) << 8) >> 8;
}

// Writes one of four test signals and returns 2 for an unknown kind, the code main uses for an
// unknown command. The fixed seed makes the generator's sequence the same on each run.
int Gen(const std::string& kind, const std::string& out) {
    std::mt19937 rng(20261217);
    Wav w;
    // 40503 is odd, so multiplying by it modulo 65536 is a one-to-one mapping: no value is
    // repeated or left out.
    if (kind == "pcm16") {
        // Every 16-bit value once, scrambled.
        for (uint32_t i = 0; i < 65536; ++i) Put(w.data, (i * 40503u) & 0xFFFF, 2);
    } else if (kind == "pcm24") {
        w.bits = 24;
        // Both ends of the 24-bit range and the values around zero are put in by hand, since the
        // random draw below may miss them.
        for (int32_t v : {-8388608, 8388607, 0, -1, 1}) Put(w.data, uint32_t(v), 3);
        for (int i = 0; i < 200000; ++i) Put(w.data, rng() & 0xFFFFFF, 3);
    } else if (kind == "float") {
        // Random values past full scale, exact 16-bit ties, values a hair from 24-bit ties, the ends.
        std::vector<float> v = {1.0f, -1.0f, 0.0f, -0.0f, 2.0f, -3.0f, 1.0e6f, -1.0e6f};
        std::uniform_real_distribution<double> unit(-1.2, 1.2);
        for (int i = 0; i < 100000; ++i) v.push_back(float(unit(rng)));
        for (int i = 0; i < 20000; ++i) {
            // k covers the signed 16-bit range. For k = 0 the sample is 0.5 / 32768, which scales
            // back to exactly 0.5, halfway between 0 and 1.
            int k = int(rng() % 65536) - 32768;
            v.push_back(float((k + 0.5) / 32768));
            int m = int(rng() % 16777216) - 8388608;
            // The odd number 2m + 1 stays below 2^24 in magnitude, so it fits a float's 24-bit
            // significand.
            v.push_back(float((m + 0.5) / 8388608));
        }
        w = FloatWav(v, 1);
    } else if (kind == "mono") {
        std::vector<float> v;
        // Peaks below 1/sqrt(2): sox clips what the 0 dB-centre laws lift past full scale.
        std::uniform_real_distribution<double> unit(-0.35, 0.35);
        // Sine and noise reach at most 0.35 + 0.35 = 0.70 together, just under the limit of about
        // 0.707.
        for (int i = 0; i < 48000; ++i) v.push_back(float(0.35 * std::sin(i * 0.0137) + unit(rng)));
        w = FloatWav(v, 1);
    } else {
        return 2;
    }
    return Write(out, w) ? 0 : 1;
}

// Accepts 16 or 24-bit PCM and scales by the reciprocal of integer full scale, so 16384 in a
// 16-bit file corresponds to 16384 / 32768 = 0.5.
int ToFloat(const std::string& in, const std::string& out) {
    Wav w;
    if (!Read(in, &w) || w.tag != 1 || (w.bits != 16 && w.bits != 24)) return 1;
    int n = int(w.Samples());
    std::vector<float> f(static_cast<size_t>(n));
    // In place, as the engine does: the float buffer overlays the integers.
    std::vector<uint8_t> buffer(size_t(n) * 4);
    // The buffer has 4 bytes a sample for the floats to come, while the integers sit packed at its
    // front: 1000 samples of 16 bits fill 2000 of 4000 bytes.
    std::memcpy(buffer.data(), w.data.data(), w.data.size());
    float* dst = reinterpret_cast<float*>(buffer.data());
    if (w.bits == 16) ConvertInt16ToFloat(dst, buffer.data(), n, 1.0 / 32768);
    else ConvertInt24ToFloat(dst, buffer.data(), n, 1.0 / 8388608);
    std::memcpy(f.data(), dst, f.size() * 4);
    return Write(out, FloatWav(f, w.channels)) ? 0 : 1;
}

// Converts 32-bit float samples to packed integers at the file's own channel count. The output is
// sized before the call, as the converter writes into it directly: 1000 samples at 24 bits take
// 3000 bytes.
int ToInt(int bits, const std::string& in, const std::string& out) {
    Wav w;
    if (!Read(in, &w) || w.tag != 3 || w.bits != 32) return 1;
    std::vector<float> f = Floats(w);
    Wav o;
    o.bits = bits;
    o.channels = w.channels;
    o.data.resize(f.size() * size_t(bits / 8));
    if (bits == 16) ConvertFloatToInt16(o.data.data(), f.data(), int(f.size()), 32768.0, 1, 2);
    else ConvertFloatToInt24(o.data.data(), f.data(), int(f.size()), 8388608.0, 1, 3);
    return Write(out, o) ? 0 : 1;
}

// Gets the gain pair from the pan law, then lets the engine's mixing kernel apply it to a mono
// source. The input must be a one-channel float file.
int Pan(int law, float position, const std::string& in, const std::string& out) {
    Wav w;
    if (!Read(in, &w) || w.tag != 3 || w.channels != 1) return 1;
    std::vector<float> mono = Floats(w);
    float left = 0, right = 0;
    ComputePanGains(position, &left, &right, law);
    std::vector<float> stereo(mono.size() * 2);
    // Clears the fields that are not set below.
    MixParams p = {};
    p.destination = stereo.data();
    p.source = mono.data();
    // The source is mono, so its sample count is also the frame count; the destination holds twice
    // as many floats.
    p.frameCount = DWORD(mono.size());
    p.leftGain = left;
    p.rightGain = right;
    p.sourceSampleWidth = 4;
    p.sourceChannels = 1;
    p.destinationChannels = 2;
    p.Mix(FALSE, nullptr, 32);
    // Nine significant digits are enough to recover a float exactly, so a test can hand the same
    // gains to another program.
    std::printf("%.9g %.9g\n", double(left), double(right));
    return Write(out, FloatWav(stereo, 2)) ? 0 : 1;
}

// Compares stored bytes, not values, so in float files 0.0 and -0.0 count as different. Files
// whose data differ in length fail with 1 and print nothing.
int Same(const std::string& a, const std::string& b) {
    Wav x, y;
    if (!Read(a, &x) || !Read(b, &y) || x.data.size() != y.data.size()) return 1;
    size_t width = size_t(x.bits / 8), differ = 0;
    for (size_t i = 0; i < x.Samples(); ++i)
        if (std::memcmp(&x.data[i * width], &y.data[i * width], width)) ++differ;
    std::printf("differ %zu\n", differ);
    return 0;
}

// Counts where two conversions of one float source differ, and how many of those cannot be put
// down to rounding a tie. At 16 bits a source that scales to 0.5 may give 0 in one file and 1 in
// the other: that adds to differ alone. One that scales to 0.3 lies 0.2 from the tie, so a
// difference there also counts as away.
int Ties(int bits, const std::string& src, const std::string& a, const std::string& b) {
    Wav s, x, y;
    if (!Read(src, &s) || !Read(a, &x) || !Read(b, &y) || x.Samples() != s.Samples() || y.Samples() != s.Samples())
        return 1;
    double scale = bits == 16 ? 32768.0 : 8388608.0;
    // sox reaches 24 bits through 32-bit integers: a second rounding near a tie.
    double window = bits == 16 ? 0.0 : 1.0 / 256;
    size_t differ = 0, away = 0;
    for (size_t i = 0; i < s.Samples(); ++i) {
        if (Sample(x, i) == Sample(y, i)) continue;
        ++differ;
        double v = Sample(s, i) * scale;
        // Distance of the fractional part from one half. Taking floor keeps this right below zero:
        // -1.5 - (-2) - 0.5 is 0.
        double frac = std::fabs(v - std::floor(v) - 0.5);
        // Even on a tie the two results may be at most one step apart.
        if (frac > window || std::fabs(Sample(x, i) - Sample(y, i)) > 1) ++away;
    }
    std::printf("differ %zu away %zu\n", differ, away);
    return 0;
}

// Finds the largest difference between two float files with the same number of samples. A peak of
// 0.001 prints as -60.0.
int Null(const std::string& a, const std::string& b) {
    Wav x, y;
    if (!Read(a, &x) || !Read(b, &y) || x.Samples() != y.Samples() || x.tag != 3 || y.tag != 3) return 1;
    double peak = 0;
    for (size_t i = 0; i < x.Samples(); ++i) peak = std::max(peak, std::fabs(Sample(x, i) - Sample(y, i)));
    // Identical files have a peak of 0, whose logarithm is minus infinity; -400 is printed in its
    // place to keep the output a plain number.
    std::printf("peak %.1f\n", peak > 0 ? 20 * std::log10(peak) : -400.0);
    return 0;
}

// Packs floats as a 32-bit float file at a given rate. The bits are copied unchanged, so writing
// adds no rounding.
Wav FloatsToWav(const std::vector<float>& v, int channels, int rate) {
    Wav w;
    w.tag = 3;
    w.bits = 32;
    w.channels = channels;
    w.rate = rate;
    w.data.resize(v.size() * 4);
    std::memcpy(w.data.data(), v.data(), w.data.size());
    return w;
}

// Runs the inputs through one mixer in blocks of 500 frames.
bool RunMixer(const std::vector<std::vector<float>>& inputs, const std::vector<DWORD>& channels,
              const std::vector<float>& gains, bool fold, int rate, std::vector<float>* out, std::string* remix) {
    // One block of stereo floats takes 500 * 8 = 4000 bytes.
    mixtest::Engine engine(64, 500 * 8);
    mixtest::Host host;
    MixerServices services;
    services.engine = &engine;
    CMixer* mixer = nullptr;
    if (FAILED(CMixer::CreateMixer(&mixer, &host, services))) return false;
    mixer->SetSampleRate(DWORD(rate));
    // Declared outside the branch so that it outlives the mixer, which is given its address.
    CSurroundConfig cfg;
    if (fold) {
        cfg.SelectPreset(17);
        mixer->SetSurroundConfig(&cfg);
        const double* l = nullptr;
        const double* r = nullptr;
        cfg.GetDownmixTables(&l, &r);
        char buf[64];
        // Builds one argument per output channel, left then right: terms such as 1v0.5 joined by
        // commas, with a space before the right one. The 17 digits let each double be read back
        // exactly.
        for (const double* t : {l, r}) {
            for (int c = 0; c < 6; ++c) {
                std::snprintf(buf, sizeof buf, "%s%dv%.17g", c ? "," : (t == r ? " " : ""), c + 1, t[c]);
                *remix += buf;
            }
        }
    }
    const size_t n = inputs.size();
    // Starts at the largest value so that the first input replaces it. The shortest input then
    // sets the length, and callers must pass at least one.
    size_t frames = SIZE_MAX;
    for (size_t i = 0; i < n; ++i) {
        LONG id = 0;
        // Inputs are added in order to a new mixer, and the calls below address them by that
        // position.
        mixer->AddInputStream(&id);
        mixer->SetInputStreamChannels(LONG(i), channels[i]);
        mixer->EnableInputStream(LONG(i), TRUE);
        // An empty gains list, as Fold passes, leaves the inputs without parameters.
        if (!gains.empty()) {
            mixer->SetInputParamMode(LONG(i), 6, std::vector<AudParamDefinition>(3, AudParamDefinition{}));
            // The pointer is fetched after the mode is set. The cast holds only while the host
            // hands out ScriptedParams objects.
            auto* p = static_cast<mixtest::ScriptedParams*>(mixer->InputPin(LONG(i))->m_params);
            p->recordCalls = false;
            p->Set(0, gains[i]);
            p->Set(1, 0.5f);
            p->Set(2, 0.0f);
        }
        frames = std::min(frames, inputs[i].size() / channels[i]);
    }
    out->clear();
    for (size_t at = 0; at < frames; at += 500) {
        // The last block may be short: 1200 frames run as 500, 500 and 200.
        DWORD m = DWORD(std::min<size_t>(500, frames - at));
        for (size_t i = 0; i < n; ++i) {
            // at counts frames, so it is multiplied by the channel count: frame 500 of a 6-channel
            // input starts at float 3000.
            IMediaSample* s = mixtest::MakeFloatSample(engine, inputs[i].data() + at * channels[i], m, channels[i]);
            if (!s) return false;
            mixer->ProcessInput(LONG(i), s);
            // Gives up this function's own reference once the sample has been handed to the mixer.
            s->Release();
        }
        IMediaSample* o = nullptr;
        // Asked for after all inputs have received this block, so that the output holds every one
        // of them.
        if (mixer->ProcessOutput(0, &o) != S_OK) return false;
        // The output is read as stereo even when the input has six channels. The floats are copied
        // out before the sample is released.
        auto v = mixtest::ReadFloatSample(o, 2);
        out->insert(out->end(), v.begin(), v.end());
        o->Release();
    }
    delete mixer;
    return true;
}

// Turns both fader positions into gains, in the order of the inputs, and mixes the two stereo
// float files. The gains are printed so that a test can build the same sum elsewhere.
int Mix(float posA, const std::string& a, float posB, const std::string& b, const std::string& out) {
    Wav x, y;
    if (!Read(a, &x) || !Read(b, &y) || x.tag != 3 || y.tag != 3 || x.channels != 2 || y.channels != 2) return 1;
    std::vector<float> gains = {FaderPositionToGain(posA), FaderPositionToGain(posB)};
    std::vector<float> mixed;
    std::string unused;
    if (!RunMixer({Floats(x), Floats(y)}, {2, 2}, gains, false, x.rate, &mixed, &unused)) return 1;
    std::printf("gains %.8f %.8f\n", gains[0], gains[1]);
    return Write(out, FloatsToWav(mixed, 2, x.rate)) ? 0 : 1;
}

// Feeds a constant 1.0, so that the output traces the gain itself and shows how the mixer moves
// from one volume to the next.
int Step(const std::string& out) {
    mixtest::Engine engine(16, 2048 * 8);
    mixtest::Host host;
    MixerServices services;
    services.engine = &engine;
    CMixer* mixer = nullptr;
    if (FAILED(CMixer::CreateMixer(&mixer, &host, services))) return 1;
    mixer->AddInputStream(nullptr);
    mixer->EnableInputStream(0, TRUE);
    mixer->SetInputParamMode(0, 6, std::vector<AudParamDefinition>(3, AudParamDefinition{}));
    auto* p = static_cast<mixtest::ScriptedParams*>(mixer->InputPin(0)->m_params);
    p->Set(0, 1.0f);
    p->Set(1, 0.5f);
    p->Set(2, 0.0f);
    // Blocks are 512 frames, so frame 1000 falls inside the second one, at offset 488, and the
    // change is not on a block boundary.
    p->Step(0, 1000, 0.5f);
    std::vector<float> ones(2048 * 2, 1.0f), mixed;
    for (int block = 0; block < 4; ++block) {
        // Each block sends the same first 512 frames, which is enough because the signal is
        // constant; four blocks make 2048 frames.
        IMediaSample* s = mixtest::MakeFloatSample(engine, ones.data(), 512, 2);
        mixer->ProcessInput(0, s);
        s->Release();
        IMediaSample* o = nullptr;
        if (mixer->ProcessOutput(0, &o) != S_OK) return 1;
        auto v = mixtest::ReadFloatSample(o, 2);
        mixed.insert(mixed.end(), v.begin(), v.end());
        o->Release();
    }
    delete mixer;
    return Write(out, FloatsToWav(mixed, 2, 44100)) ? 0 : 1;
}

// Sends a 6-channel float file through the mixer with the downmix preset and no gains. The remix
// text is printed once the mix has succeeded.
int Fold(const std::string& in, const std::string& out) {
    Wav x;
    if (!Read(in, &x) || x.tag != 3 || x.channels != 6) return 1;
    std::vector<float> mixed;
    std::string remix;
    if (!RunMixer({Floats(x)}, {6}, {}, true, x.rate, &mixed, &remix)) return 1;
    std::printf("%s\n", remix.c_str());
    return Write(out, FloatsToWav(mixed, 2, x.rate)) ? 0 : 1;
}

// One stereo input with no parameters (unity), at the trim and phase, in blocks of 500 frames;
// a 16-bit file stays 16-bit data in the input's queue.
int Trim(double trim, int phase, const std::string& in, const std::string& out) {
    Wav x;
    // Stereo only, as 32-bit float or 16-bit PCM; other formats return 1.
    if (!Read(in, &x) || x.channels != 2 || !((x.tag == 3 && x.bits == 32) || (x.tag == 1 && x.bits == 16))) return 1;
    const bool pcm = x.tag == 1;
    mixtest::Engine engine(16, 500 * 8);
    mixtest::Host host;
    MixerServices services;
    services.engine = &engine;
    CMixer* mixer = nullptr;
    if (FAILED(CMixer::CreateMixer(&mixer, &host, services))) return 1;
    mixer->SetSampleRate(DWORD(x.rate));
    mixer->AddInputStream(nullptr);
    mixer->EnableInputStream(0, TRUE);
    CMixerInput* pin = mixer->InputPin(0);
    // Tells the input that its samples are not float; this has to agree with the raw 16-bit data
    // queued below.
    if (pcm) pin->SetMixFormatData(FALSE);
    pin->m_trim = trim;
    // The flag means normal phase, so a phase of 0 clears it and inverts the signal, and any other
    // number sets it.
    pin->SetFlag(kMixInPhaseNormal, phase != 0);
    // Samples() counts both channels.
    const size_t frames = x.Samples() / 2;
    std::vector<float> floats = pcm ? std::vector<float>() : Floats(x);
    std::vector<float> mixed;
    for (size_t at = 0; at < frames; at += 500) {
        const DWORD m = DWORD(std::min<size_t>(500, frames - at));
        IMediaSample* s = nullptr;
        if (pcm) {
            if (FAILED(engine.AllocMediaSample(&s, 1, "probe"))) return 1;
            BYTE* data = nullptr;
            s->GetPointer(&data);
            // A 16-bit stereo frame is 4 bytes, so frame 500 starts at byte 2000. A full block
            // takes 2000 of the 4000 bytes in an engine buffer.
            std::memcpy(data, x.data.data() + at * 4, size_t(m) * 4);
            // Marks how much of the buffer holds audio, which matters for a short last block.
            s->SetActualDataLength(LONG(m * 4));
        } else {
            s = mixtest::MakeFloatSample(engine, floats.data() + at * 2, m, 2);
        }
        if (!s) return 1;
        mixer->ProcessInput(0, s);
        s->Release();
        IMediaSample* o = nullptr;
        if (mixer->ProcessOutput(0, &o) != S_OK) return 1;
        auto v = mixtest::ReadFloatSample(o, 2);
        mixed.insert(mixed.end(), v.begin(), v.end());
        o->Release();
    }
    delete mixer;
    return Write(out, FloatsToWav(mixed, 2, x.rate)) ? 0 : 1;
}

}  // namespace

// Picks the command by name and exact argument count, so a known command with too few or too many
// arguments also ends at the error below with code 2. Otherwise the exit code is the command's
// own, 0 for success.
int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() == 3 && a[0] == "gen") return Gen(a[1], a[2]);
    if (a.size() == 3 && a[0] == "tofloat") return ToFloat(a[1], a[2]);
    if (a.size() == 4 && a[0] == "toint") return ToInt(std::atoi(a[1].c_str()), a[2], a[3]);
    if (a.size() == 5 && a[0] == "pan") return Pan(std::atoi(a[1].c_str()), std::strtof(a[2].c_str(), nullptr), a[3], a[4]);
    if (a.size() == 3 && a[0] == "same") return Same(a[1], a[2]);
    if (a.size() == 5 && a[0] == "ties") return Ties(std::atoi(a[1].c_str()), a[2], a[3], a[4]);
    if (a.size() == 3 && a[0] == "null") return Null(a[1], a[2]);
    if (a.size() == 6 && a[0] == "mix")
        return Mix(std::strtof(a[1].c_str(), nullptr), a[2], std::strtof(a[3].c_str(), nullptr), a[4], a[5]);
    if (a.size() == 3 && a[0] == "fold") return Fold(a[1], a[2]);
    if (a.size() == 2 && a[0] == "step") return Step(a[1]);
    if (a.size() == 5 && a[0] == "trim") return Trim(std::strtod(a[1].c_str(), nullptr), std::atoi(a[2].c_str()), a[3], a[4]);
    std::fprintf(stderr, "mix_probe: unknown command\n");
    return 2;
}
