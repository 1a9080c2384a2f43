#pragma once
// The high-quality time and pitch engine behind plain functions over an opaque pointer. Status
// codes: 0 success; -1 null core, unknown read id or memory failure; -3 missing part; -4 invalid
// argument or unknown write id. Parameters are addressed by the ids below.

namespace stretch {

struct StretchCore;

enum StretchParam {
    kParamPitch = 100,        // frequency factor, clamped to [0.5, 2]
    kParamTime = 101,         // output length / input length, clamped to [0.5, 2]
    kParamFormant = 102,      // formant scale, clamped to [0.5, 2]
    kParamFormantMode = 103,  // 301 the more detailed envelope
    kParamInterpolation = 104,
    kParamPosition = 105,
    kParamBlockCapacity = 106,
    kParamBufferLength = 107,
    kParamNextRequest = 108,
    kParamVersion = 109,
    kParamQuality = 110,
};

constexpr double kStretchRatioMin = 0.5;
constexpr double kStretchRatioMax = 2.0;
// Beyond these the buffers, which grow with both, would not stay bounded.
constexpr int kStretchMaxChannels = 8;
constexpr float kStretchMaxRate = 384000.0f;

// Quality codes 200, 201 phase vocoder; 202, 203 one band; 204 to 206 five bands; any other code
// from 0 up the spectral transposer. Null for a negative code, a rate not above 0 or above
// kStretchMaxRate, no channels or more than kStretchMaxChannels, or a part that cannot be
// allocated.
StretchCore* CreateStretchCore(int qualityCode, int channels, float sampleRate);
void DestroyStretchCore(StretchCore* core);
// One block: each channels[c] holds the block at the core's position on entry (at least the
// frames asked for, within the block capacity) and the output frames on return. Returns the new
// input position; 0 with both counts 0 for a null core or buffers.
int ProcessStretchCore(float** channels, int* outputFrames, int* nextRequest, StretchCore* core);
// Output frames of start-up delay (0 on the transposer codes); -1 for a null core.
int GetStretchCoreLatency(StretchCore* core);
// Parameters 100 to 102 are breakpoints at the given input position (from the current one on).
int SetStretchCoreParam(int id, double value, int position, StretchCore* core);
int GetStretchCoreParam(int id, double* value, int position, StretchCore* core);

}  // namespace stretch
