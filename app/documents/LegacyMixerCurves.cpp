/*
 * Turns an older song's velocities, MIDI volumes and left/right pairs into gains, fader positions
 * and pans, and looks up stored engine pairs. Velocities reach the fader law through
 * VelocityToGain, which the pair conversion also calls for each side.
 */
#include "app/documents/LegacyMixerCurves.h"

#include <algorithm>
#include <atomic>

#include "app/ProjectEngineObjects.h"
#include "audio/engine/AudDocument.h"
#include "foundation/DebugLog.h"
#include "foundation/props/FaderTaper.h"
#include "model/Seq.h"

namespace {

constexpr double kUnityVelocity = 103.0;
constexpr double kUnityPosition = 101.0 / 127.0;  // the fader law's unity gain
std::atomic<bool> g_noMixerValuesLogged{false};

}  // namespace

double CProgramLegacyMixer::VelocityToGain(LONG velocity) {
    const double v = std::clamp<LONG>(velocity, 0, 127);
    // Exact unity, free of float rounding. Elsewhere the scaling stays within the fader's travel:
    // 127 gives 127 / 103 * 101 / 127, about 0.981.
    if (v == kUnityVelocity) return 1.0;
    return FaderPositionToGain(static_cast<float>(v / kUnityVelocity * kUnityPosition));
}

double CProgramLegacyMixer::MidiVolumeToFaderPosition(LONG volume) { return std::clamp<LONG>(volume, 0, 127) / 127.0; }

void CProgramLegacyMixer::PairToLevelAndPan(LONG left, LONG right, double* level, double* pan) {
    const double l = VelocityToGain(left), r = VelocityToGain(right);
    if (level) *level = GainToFaderPosition(static_cast<float>(std::max(l, r)));
    // Two silent sides would divide zero by zero, so they sit at the centre.
    if (pan) *pan = l + r > 0.0 ? r / (l + r) : 0.5;
}

// The song's engine pairs, kept by the engine document under (channel, controller).
LONG CProgramLegacyMixer::GetLegacyMixerValue(CSeq* project, LONG channel, LONG controller) {
    CAudDocument* engine = project ? CProjectEngineObjects::EngineDocument(project->GetAudioDocument()) : nullptr;
    if (!engine) {
        LogAbsentOnce(g_noMixerValuesLogged, g_audioEngineLog,
                      "legacy mixer upgrade: no engine document; aux pairs start at unity");
        return -1;
    }
    // The WORD casts would wrap: channel 65536 would read channel 0's value.
    if (channel < 0 || channel > 0xFFFF || controller < 0 || controller > 0xFFFF) return -1;
    return engine->GetLegacyId(WORD(channel), WORD(controller));
}
