/*
 * Runs the stretch engine block by block: time and pitch are changed together by stretching the
 * signal by time x pitch and then resampling it by the pitch factor. CreateStretchCore builds a
 * core for one of three paths (vocoder, grains or transposer), SetStretchCoreParam places
 * breakpoints on its curves, and ProcessStretchCore reads the curves at the current input position
 * and runs the path in the caller's buffers. Each block returns the new input position and how
 * many frames the next one needs; the caller must supply input from exactly that position. The
 * core holds the state between blocks, so blocks must be fed in order.
 */
#include "stretch/engine/StretchCore.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "stretch/engine/AnalysisWindow.h"
#include "stretch/engine/BandStretcher.h"
#include "stretch/engine/BreakpointCurve.h"
#include "stretch/engine/FormantShifter.h"
#include "stretch/engine/PolyphaseResampler.h"
#include "stretch/engine/SpectralTransposer.h"
#include "stretch/engine/VocoderChannel.h"

namespace stretch {

namespace {

constexpr double kVersion = 3.004;
constexpr int kBands = 5;

// Rounds halves up for values from 0 on, which is what the hop sizes are; a negative value such as
// -1.2 would give 0, since the cast truncates towards zero.
int Round(double x) { return static_cast<int>(x + 0.5); }
// Whether truncating the value gives an int (a mode code).
bool FitsInt(double v) { return v > -2147483649.0 && v < 2147483648.0; }

}  // namespace

// The whole state of one engine. Build fills either the vocoders, the bands or the transposer
// according to code, and leaves the other pointers null, which is why Latency and the position
// setter test them.
struct StretchCore {
    float rate = 0;
    float rs = 0;
    int channels = 0;
    int code = 0;
    int N = 0, n = 0;
    // Keeps the fraction of the vocoder's hops so that rounding does not pile up: three hops of
    // 1063.64 reach position 3190, while three rounded hops of 1064 would reach 3192.
    double fracPosition = 0;
    int position = 0;
    int lastSetPosition = 0;
    int nextRequest = 0;
    int blockCapacity = 0;
    float edges[kBands + 1] = {};
    int slotLength[kBands] = {};
    // Where each slot starts within the next block, relative to position; slotPosition holds the
    // same place as an absolute input frame.
    int slotOffset[kBands] = {};
    int slotPosition[kBands] = {};
    int calls = 0;
    int grain = 0;

    std::vector<ZeroedBuffer<float>> slots;  // channel x band: 3 x int(rs x 4096)
    std::vector<ZeroedBuffer<float>> ola;    // per channel, 2 x int(rs x 1024)
    ZeroedBuffer<float> mix, scratch, synth;
    std::vector<std::unique_ptr<CFormantShifter>> formants;
    std::vector<std::unique_ptr<CPolyphaseResampler>> resamplers;
    std::unique_ptr<CVocoderChannel> mixVocoder;
    std::vector<std::unique_ptr<CVocoderChannel>> vocoders;
    std::unique_ptr<CBandStretcher> bands[kBands];
    std::unique_ptr<CSpectralTransposer> transposer;  // codes outside 200..206
    CHannWindow grainWindow;
    CBreakpointCurve pitch, time, formant;
    std::vector<float*> slotPointers;  // channels for one band at a time

    bool Vocoder() const { return code == 200 || code == 201; }
    bool Grains() const { return code >= 202 && code <= 206; }
    bool Build();
    // Output frames between an input frame and its image: the resampler's half length, and on
    // the grain paths the formant shifter's frame ahead of it, both before the pitch resampling.
    // The vocoder places each frame where it read it, so it adds nothing of its own.
    int Latency() {
        if (transposer) return 0;
        const double p = pitch.ValueAt(static_cast<uint32_t>(position));
        const int ahead = resamplers[0]->Taps() / 2 + (Vocoder() ? 0 : formants[0]->FrameSize());
        // Resampling by p divides the delay: the resampler's 12 frames become 6 at p = 2 and 24 at
        // p = 0.5.
        return static_cast<int>(ahead / p + 0.5);
    }
    // How far into its slot the band's grain placement and the overlap-add read, within the slot.
    int SlotReach(int band, int frameLength) const {
        return std::min(blockCapacity, std::max(bands[band]->Reach(frameLength), grain));
    }
    void ProcessVocoder(float** buf, double T, double P, double S, int* out);
    void ProcessBands(float** buf, double T, double P, double S, int* out);
    void OverlapAdd(float** buf, double P, double S, bool fiveBands, int* out);
};

// Sizes everything from the rate. At 44100 Hz, N is 4096, n is 2925, the block capacity is 12288
// and a grain is 1024 frames. On false the core may be half built, and CreateStretchCore deletes
// it.
bool StretchCore::Build() {
    rs = rate / 44100.0f;
    N = RoundToPowerOfTwo(static_cast<int>(rs * 4096));
    n = static_cast<int>(N * 0.7142857142857143);
    blockCapacity = 3 * static_cast<int>(rs * 4096);
    nextRequest = blockCapacity;
    const float e[kBands + 1] = {0, rs * 344, rs * 689, rs * 1378, rs * 2756, rs * 22050};
    std::copy(e, e + kBands + 1, edges);
    const int lengths[kBands] = {static_cast<int>(rs * 1536), static_cast<int>(rs * 1536), static_cast<int>(rs * 2048),
                                 static_cast<int>(rs * 3072), static_cast<int>(rs * 4096)};
    // Slots run opposite to the edges: slot 4, the longest, serves band 0, the lowest, and slot 0
    // the highest.
    std::copy(lengths, lengths + kBands, slotLength);
    grain = static_cast<int>(rs * 1024);
    try {
        slots.resize(static_cast<size_t>(channels) * kBands);
        for (auto& s : slots) s.Zero(blockCapacity);
        ola.resize(channels);
        for (auto& o : ola) o.Zero(2 * grain);
        mix.Zero(n);
        synth.Zero(n);
        scratch.Zero(2 * blockCapacity + 16);
        slotPointers.assign(channels, nullptr);
        for (int c = 0; c < channels; ++c) {
            formants.push_back(std::make_unique<CFormantShifter>());
            resamplers.push_back(std::make_unique<CPolyphaseResampler>());
            // Setting equal rates here designs the filter table up front. Later ratio changes then
            // need no allocation, and Latency can read a real tap count before the first block.
            if (formants.back()->Init(rate) || resamplers.back()->SetRates(rate, rate)) return false;
        }
        if (Vocoder()) {
            mixVocoder = std::make_unique<CVocoderChannel>();
            if (mixVocoder->Init(rate, N, n)) return false;
            for (int c = 0; c < channels; ++c) {
                vocoders.push_back(std::make_unique<CVocoderChannel>());
                if (vocoders.back()->Init(rate, N, n)) return false;
            }
        } else if (Grains()) {
            for (auto& b : bands) {
                b = std::make_unique<CBandStretcher>();
                if (b->Init(code, channels, rate)) return false;
            }
        } else {
            transposer = std::make_unique<CSpectralTransposer>();
            if (transposer->Init(rate, channels)) return false;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!grainWindow.Build(grain)) return false;
    for (CBreakpointCurve* c : {&pitch, &time, &formant})
        if (!c->Reserve()) return false;
    return true;
}

// The output hop M is fixed (1170 frames for N = 4096) and the input hop F varies. For T = 1 and P
// = 2, F is 585: the vocoder makes 1170 frames from 585 of input, and resampling by 2 brings them
// back to 585, an octave higher.
void StretchCore::ProcessVocoder(float** buf, double T, double P, double S, int* out) {
    const bool first = calls == 0;
    const int M = Round(N * 0.4 * 0.7142857142857143);
    const double F = M / (T * P);
    const int h = Round(F);
    fracPosition += F;
    for (int j = 0; j < n; ++j) {
        float s = 0.0f;
        for (int c = 0; c < channels; ++c) s += buf[c][j];
        mix[j] = s;
    }
    // The mix goes first because the channels' synthesis below takes its analysis and synthesis
    // phases. The sum also has to be complete before the loop overwrites the channel buffers.
    mixVocoder->AnalyseWithPeaks(mix.data(), h, first);
    mixVocoder->AdvanceAndLock(M);
    int made = 0;
    for (int c = 0; c < channels; ++c) {
        // A mono signal is its mix (but for the sign of a zero sample).
        if (channels == 1) vocoders[c]->TakeAnalysis(*mixVocoder);
        else vocoders[c]->Analyse(buf[c], h, first);
        vocoders[c]->Synthesise(static_cast<float>(S), formants[c]->Mode(), synth.data(), M,
                                mixVocoder->AnalysisPhases(), mixVocoder->SynthesisPhases(), first);
        // Input rate over output rate is P here. The resamplers see the same ratios and counts
        // throughout, so made comes out equal for the channels.
        resamplers[c]->SetRates(static_cast<float>(M), static_cast<float>(M / P));
        resamplers[c]->Process(synth.data(), M, scratch.data(), static_cast<int>(scratch.size()), &made);
        std::copy(scratch.begin(), scratch.begin() + made, buf[c]);
    }
    position = static_cast<int>(fracPosition);
    *out = made;
    nextRequest = n;
}

// Adds one grain of G samples from the slots to each channel's overlap buffer, then takes the
// front H = G / 2 through the formant shifter and the resampler into the caller's buffer. One call
// therefore yields about H / P frames, for instance 256 for H = 512 and P = 2.
void StretchCore::OverlapAdd(float** buf, double P, double S, bool fiveBands, int* out) {
    const bool first = calls == 0;
    const int G = grain, H = G / 2;
    int made = 0;
    for (int c = 0; c < channels; ++c) {
        float* o = ola[c].data();
        for (int k = 0; k < G; ++k) {
            float x;
            if (fiveBands) {
                x = 0.0f;
                for (int s = 0; s < kBands; ++s) x += slots[c * kBands + s][k];
                x *= 2.0f;  // the band filter leaves each band at half level
            } else {
                x = slots[c * kBands][k];
            }
            // The band filter's sine transforms hold each frame's first sample at zero; a later
            // frame's middle covers it, but for the stream's first sample, which the first grain
            // takes from the input (the five bands' sum there is the input itself).
            if (fiveBands && first && k == 0) x = buf[c][0];
            // The first grain's front half stands alone, at full weight.
            const bool alone = first && k < H;
            o[k] += alone ? x : grainWindow.ValueAt(k) * x * 0.5f;
        }
        formants[c]->Process(o, o, static_cast<float>(S), H);
        resamplers[c]->SetRates(static_cast<float>(H), static_cast<float>(H / P));
        resamplers[c]->Process(o, H, scratch.data(), static_cast<int>(scratch.size()), &made);
        std::copy(scratch.begin(), scratch.begin() + made, buf[c]);
        // Moves the rest forward by the half grain just handed out and clears the tail, so that
        // the next grain adds onto this one's second half.
        std::copy(o + H, o + 2 * G, o);
        std::fill(o + 2 * G - H, o + 2 * G, 0.0f);
    }
    *out = made;
}

// Copies input into the slots, lets Locate update the slot positions for the stretch D, derives
// the next block's start and size from them, and leaves the output to OverlapAdd. Codes 202 and
// 203 use slot 0 alone for the full range up to half the rate; the others use five slots that move
// independently.
void StretchCore::ProcessBands(float** buf, double T, double P, double S, int* out) {
    const double D = P * T;
    if (code == 202 || code == 203) {
        const int L = static_cast<int>(rs * 2048);
        slotLength[0] = L;
        for (int c = 0; c < channels; ++c) {
            float* s = slots[c * kBands].data();
            std::copy(buf[c] + slotOffset[0], buf[c] + slotOffset[0] + L, s);
            // Clears from the copied samples to the farthest place that may be read, so that
            // nothing of an earlier block is left there. The max keeps the range valid when the
            // reach is shorter than L.
            std::fill(s + L, s + std::max(L, SlotReach(0, L)), 0.0f);
            slotPointers[c] = s;
        }
        int g = 0;
        bands[0]->Locate(D, L, slotPointers.data(), &slotPosition[0], 0.0f, static_cast<int>(rate * 0.5f), false, &g);
        slotOffset[0] = 0;
        nextRequest = L;
        position = slotPosition[0];
        OverlapAdd(buf, P, S, false, out);
        return;
    }
    for (int c = 0; c < channels; ++c)
        for (int s = 0; s < kBands; ++s) {
            float* slot = slots[c * kBands + s].data();
            // A slot that starts near or beyond the block capacity gets a shortened or empty copy,
            // and the fill below makes up the rest with zeros.
            const int len = std::max(0, std::min(slotLength[s], blockCapacity - slotOffset[s]));
            std::copy(buf[c] + slotOffset[s], buf[c] + slotOffset[s] + len, slot);
            std::fill(slot + len, slot + std::max(len, SlotReach(kBands - 1 - s, slotLength[s])), 0.0f);
        }
    for (int k = 0; k < kBands; ++k) {
        const int s = kBands - 1 - k;
        for (int c = 0; c < channels; ++c) slotPointers[c] = slots[c * kBands + s].data();
        int g = 0;
        bands[k]->Locate(D, slotLength[s], slotPointers.data(), &slotPosition[s], edges[k], edges[k + 1], true, &g);
    }
    // The slot furthest behind sets the block start, so the offsets are never negative. With slots
    // at 5000, 5100, 4900, 5200 and 5050 and the 44100 Hz lengths, position is 4900, slot 0's
    // offset is 100, and slot 4 reaches furthest: 5050 + 4096 - 4900 = 4246 frames to request.
    position = *std::min_element(slotPosition, slotPosition + kBands);
    int reach = 0;
    for (int s = 0; s < kBands; ++s) {
        slotOffset[s] = slotPosition[s] - position;
        reach = std::max(reach, slotPosition[s] + slotLength[s] - position);
    }
    nextRequest = std::min(reach, blockCapacity);
    OverlapAdd(buf, P, S, true, out);
}

// The negated comparisons also turn away a NaN rate. The catch below covers what Build runs after
// its own try block.
StretchCore* CreateStretchCore(int qualityCode, int channels, float sampleRate) {
    if (qualityCode < 0 || channels < 1 || channels > kStretchMaxChannels || !(sampleRate > 0.0f) ||
        !(sampleRate <= kStretchMaxRate))
        return nullptr;
    StretchCore* core = new (std::nothrow) StretchCore;
    if (!core) return nullptr;
    core->code = qualityCode;
    core->channels = channels;
    core->rate = sampleRate;
    bool ok = false;
    try {
        ok = core->Build();
    } catch (const std::bad_alloc&) {
    }
    if (!ok) {
        delete core;
        return nullptr;
    }
    return core;
}

void DestroyStretchCore(StretchCore* core) { delete core; }

int ProcessStretchCore(float** channels, int* outputFrames, int* nextRequest, StretchCore* core) {
    if (outputFrames) *outputFrames = 0;
    if (nextRequest) *nextRequest = 0;
    if (!core || !channels || !outputFrames || !nextRequest) return 0;
    for (int c = 0; c < core->channels; ++c)
        if (!channels[c]) return 0;
    if (core->calls == 0) {
        // Taken once before any curve gets its offset, because Latency itself reads the pitch
        // curve.
        const uint32_t latency = static_cast<uint32_t>(core->Latency());
        for (CBreakpointCurve* c : {&core->pitch, &core->time, &core->formant}) c->SetOffset(latency);
    }
    // The three factors are read once and hold for the whole block; a breakpoint inside it takes
    // effect from a later block on.
    const uint32_t at = static_cast<uint32_t>(core->position);
    const double T = core->time.ValueAt(at);
    const double P = core->pitch.ValueAt(at);
    const double S = core->formant.ValueAt(at);
    int made = 0;
    if (core->Vocoder()) {
        core->ProcessVocoder(channels, T, P, S, &made);
    } else if (core->Grains()) {
        core->ProcessBands(channels, T, P, S, &made);
    } else {
        int consumed = 0;
        // This path takes no factors: it advances by a fixed hop whatever the curves say.
        core->transposer->Process(channels, &made, &consumed);
        core->position += consumed;
        core->fracPosition = core->position;
        core->nextRequest = core->transposer->FrameLength();
    }
    // Raised after the path has run, since the paths recognise the stream's first block by calls
    // being 0.
    ++core->calls;
    *outputFrames = made;
    *nextRequest = core->nextRequest;
    return core->position;
}

// Worked out afresh from the pitch at the current position, so the answer can change as the pitch
// does, while the curves keep the offset they got at the first block.
int GetStretchCoreLatency(StretchCore* core) {
    if (!core) return -1;
    return core->Latency();
}

int SetStretchCoreParam(int id, double value, int position, StretchCore* core) {
    if (!core) return -1;
    if (id < kParamPitch || id > kParamQuality) return -4;
    if (!std::isfinite(value)) return -4;
    switch (id) {
    case kParamPitch:
    case kParamTime:
    case kParamFormant: {
        if (value <= 0.0) return -4;
        // Positive values out of range are pulled in rather than refused: 0.1 becomes 0.5 and 5
        // becomes 2.
        const double v = std::clamp(value, kStretchRatioMin, kStretchRatioMax);
        // A breakpoint behind the current position is dropped, yet reported as success.
        if (position < core->position) return 0;
        CBreakpointCurve& c = id == kParamPitch ? core->pitch : id == kParamTime ? core->time : core->formant;
        return c.Insert(static_cast<uint32_t>(position), v);
    }
    case kParamFormantMode:
        // Checked before the cast, because converting a double that does not fit an int is
        // undefined. Fractions are cut: 301.9 selects 301.
        if (!FitsInt(value)) return -4;
        for (auto& f : core->formants) f->SetMode(static_cast<int>(value));
        return 0;
    case kParamInterpolation:
        if (!FitsInt(value)) return -4;
        for (CBreakpointCurve* c : {&core->pitch, &core->time, &core->formant}) c->SetMode(static_cast<int>(value));
        return 0;
    case kParamPosition: {
        // Far enough from the int range's end for the positions the grains read ahead of it.
        if (!(value >= 0.0 && value < 1073741824.0)) return -4;
        const int p = static_cast<int>(value);
        core->position = p;
        core->fracPosition = p;
        core->lastSetPosition = p;
        // The slots and the band stretchers follow the jump; left behind, a slot would pull the
        // minimum in ProcessBands back to its old place. The band pointers are null outside the
        // grain codes.
        for (int s = 0; s < kBands; ++s) core->slotPosition[s] = p;
        for (auto& b : core->bands)
            if (b) b->SetPosition(p);
        return 0;
    }
    case kParamQuality:
        return 0;  // fixed at creation
    default:
        return -4;  // read-only
    }
}

// Here position is relative to the core's current one, whereas SetStretchCoreParam takes an
// absolute one. With the core at 1000, -200 reads the curve at 800 and -1500 is held at 0. The sum
// is formed in 64 bits so that it cannot overflow.
int GetStretchCoreParam(int id, double* value, int position, StretchCore* core) {
    if (!core || !value) return -1;
    const long long key = static_cast<long long>(core->position) + position;
    const uint32_t at = static_cast<uint32_t>(std::clamp(key, 0LL, 4294967295LL));
    switch (id) {
    case kParamPitch: *value = core->pitch.ValueAt(at); return 0;
    case kParamTime: *value = core->time.ValueAt(at); return 0;
    case kParamFormant: *value = core->formant.ValueAt(at); return 0;
    case kParamFormantMode: *value = core->formants[0]->Mode(); return 0;
    // The setter gives the three curves the same mode, so one of them can answer for the rest.
    case kParamInterpolation: *value = core->time.Mode(); return 0;
    // Gives back the position last set, not the running one, which ProcessStretchCore returns.
    case kParamPosition: *value = core->lastSetPosition; return 0;
    case kParamBlockCapacity: *value = core->blockCapacity; return 0;
    // Twice the larger of the two rounded sizes: 8192 at 44100 Hz.
    case kParamBufferLength:
        *value = 2 * std::max(RoundToPowerOfTwo(static_cast<int>(core->rs * 4096)),
                              RoundToPowerOfTwo(static_cast<int>(core->rs * 1024)));
        return 0;
    case kParamNextRequest: *value = core->nextRequest; return 0;
    case kParamVersion: *value = kVersion; return 0;
    case kParamQuality: *value = core->code; return 0;
    default: return -1;
    }
}

}  // namespace stretch
