#include "projectfiles/LegacyMixerUpgrade.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>

#include "foundation/DebugLog.h"
#include "model/Seq.h"
#include "model/Track.h"

namespace {

std::atomic<bool> g_noCurvesLogged{false};

constexpr double kPanRangeDb = 18.0;
constexpr LONG kUnityVelocity = 103;

// The older pan was a level: 0..1 across velocities 103 - 127 .. 103 + 127.
double UpgradedPan(double pan, ILegacyMixerServices& curves) {
    const LONG v = std::clamp<LONG>(static_cast<LONG>(std::trunc(254.0 * pan - 127.0 + kUnityVelocity)), 0, 127);
    const double gain = curves.VelocityToGain(v);
    // A gain of 0 (or below) is as far left as the range goes.
    const double db = gain > 0.0 ? 20.0 * std::log10(gain) : -kPanRangeDb;
    return std::clamp(db, -kPanRangeDb, kPanRangeDb) / (2.0 * kPanRangeDb) + 0.5;
}

}  // namespace

void UpgradeLegacyMixer(CSeq* project, LONG* status, ILegacyMixerServices* services) {
    if (!project || !status) return;
    if (!services) {
        LogAbsentOnce(g_noCurvesLogged, g_audioEngineLog,
                      "legacy mixer upgrade: the engine's value curves are absent; audio strips keep their older values");
        return;
    }
    const LONG tracks = project->GetTrackCount(TRUE);
    LONG total = tracks;
    for (LONG i = 0; i < tracks; ++i) {
        CTrack* track = nullptr;
        if (SUCCEEDED(project->GetTrack(i, &track)) && track) total += track->GetClipCount();
    }
    std::set<CTrack*> done;  // a track listed twice in the display order is upgraded once
    for (LONG i = 0; i < tracks; ++i) {
        if (!services->AskProgress(i, total)) {
            *status = 2;
            return;
        }
        CTrack* track = nullptr;
        // A track that cannot be fetched ends the upgrade.
        if (FAILED(project->GetTrack(i, &track)) || !track) return;
        if (!track->IsAudioTrack() || !done.insert(track).second) continue;
        CStrip& strip = track->GetStrip();
        strip.SetPan(UpgradedPan(strip.GetPan(), *services));
        const LONG m = static_cast<LONG>(std::trunc(127.0 * strip.GetVolume() + 0.5));
        strip.SetVolume(services->MidiVolumeToFaderPosition(std::clamp<LONG>(m, 0, 127)));
    }
}
