#include "app/documents/LegacyMixerCurves.h"

#include <algorithm>
#include <atomic>

#include "foundation/DebugLog.h"
#include "foundation/props/FaderTaper.h"

namespace {

constexpr double kUnityVelocity = 103.0;
constexpr double kUnityPosition = 101.0 / 127.0;  // the fader law's unity gain
std::atomic<bool> g_noMixerValuesLogged{false};

}  // namespace

double CProgramLegacyMixer::VelocityToGain(LONG velocity) {
    const double v = std::clamp<LONG>(velocity, 0, 127);
    if (v == kUnityVelocity) return 1.0;
    return FaderPositionToGain(static_cast<float>(v / kUnityVelocity * kUnityPosition));
}

double CProgramLegacyMixer::MidiVolumeToFaderPosition(LONG volume) { return std::clamp<LONG>(volume, 0, 127) / 127.0; }

void CProgramLegacyMixer::PairToLevelAndPan(LONG left, LONG right, double* level, double* pan) {
    const double l = VelocityToGain(left), r = VelocityToGain(right);
    if (level) *level = GainToFaderPosition(static_cast<float>(std::max(l, r)));
    if (pan) *pan = l + r > 0.0 ? r / (l + r) : 0.5;
}

LONG CProgramLegacyMixer::GetLegacyMixerValue(CSeq*, LONG, LONG) {
    LogAbsentOnce(g_noMixerValuesLogged, g_audioEngineLog,
                  "legacy mixer upgrade: the audio document keeps no legacy mixer values; aux pairs start at unity");
    return -1;
}
