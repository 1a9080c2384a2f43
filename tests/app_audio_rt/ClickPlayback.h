// The audio click's tests: the program playing on the virtual devices with the loop player's module
// registered from beside the test program (as the program's set-up registers it), and where the clicks are in what the wave device played: each sound's first frame
// above one 16-bit step after at least 4000 quiet frames, with its highest level and the
// crossings of the left side over the 400 frames from there (a pitch's measure).
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/app_audio/ProgramPlayback.h"
#include "tests/app_audio/RegisteredAutomationServer.h"
#include "tests/app_audio_rt/MarkingGraphPull.h"
#include "tests/app_audio_rt/PlayedSamples.h"
#include "tests/support/ProbeWav.h"

namespace playtest {

struct Click {
    LONG frame;
    double peak;
    int crossings;
};

inline LONG PlayedFrames(const probewav::Wav& w) { return LONG(w.data.size() / 4); }

// The clicks starting in [from, to) (to below 0: the end).
inline std::vector<Click> Clicks(const probewav::Wav& w, LONG from = 0, LONG to = -1) {
    std::vector<Click> found;
    const LONG frames = PlayedFrames(w);
    const LONG end = to < 0 ? frames : std::min(to, frames);
    LONG quietSince = from - 4000;
    for (LONG f = from; f < end; ++f) {
        if (std::fabs(SampleAt(w, f, 0)) <= 1.5 / 32768 && std::fabs(SampleAt(w, f, 1)) <= 1.5 / 32768) continue;
        if (f - quietSince >= 4000) {
            Click c{f, 0.0, 0};
            for (LONG k = f; k < std::min(frames, f + 400); ++k) {
                c.peak = std::max(c.peak, std::fabs(SampleAt(w, k, 0)));
                if (k > f && (SampleAt(w, k, 0) >= 0) != (SampleAt(w, k - 1, 0) >= 0)) ++c.crossings;
            }
            found.push_back(c);
        }
        quietSince = f;
    }
    return found;
}

// The program with the audio engine, its graph pulled by the marking pull, and the loop player's
// module registered for the click.
class ClickPlayback : public ProgramPlayback {
protected:
    ClickPlayback() : ProgramPlayback(true, &pull) { pull.Follow(*audio); }
    void SetUp() override {
        ASSERT_TRUE(loopDeck.registered) << "the loop player's module did not register";
        ProgramPlayback::SetUp();
    }

    // Counting paused until the test measures, and given back as every test finds it.
    talvotest::CountingPause counting;
    AppRtMarkingGraphPull pull;
    RegisteredServerModule loopDeck{u"LOOPDECK.DLL"};
};

}  // namespace playtest
