// Tracks > Bounce to Track(s) as a program test drives it, and the wave file the bounce wrote.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/UiSession.h"

namespace talvotest {

// The strips of tracks a bounce made (named after their files, "Bounce...").
inline size_t BounceStrips(UiSession& ui) { return ui.FindWindows("Bounce").size(); }

// Tracks > Bounce to Track(s) of the entire mix, stereo, until the new track shows: its strip in the track window,
// or what made tells where that strip is hidden.
inline bool BounceToTrackStereo(UiSession& ui, const std::function<bool()>& made = {}) {
    return ui.OpenMenu("kx") && ui.WaitWindow("Bounce to Track(s)") && ui.Key("alt+s") && ui.Key("End") &&
           ui.Key("alt+c") && ui.Key("Home Down Down") &&
           ui.Key("Return") && ui.WaitNoWindow("Bounce to Track(s)") && ui.WaitIdle() &&
           ui.WaitFor("the new track", made ? made : [&] { return BounceStrips(ui) > 0; });
}

// The wave file a bounce to a track wrote below the folder; empty when there is none.
inline std::string BouncedWave(const std::string& folder) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (e.path().filename().string().rfind("Bounce", 0) == 0 && e.path().extension() == ".wav") return e.path();
    return "";
}

}  // namespace talvotest
