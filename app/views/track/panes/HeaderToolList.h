// The list of tools the track window's header bar shows, as the INI file's "TV Header Tools"
// section gives it: TF0, TF1, ... name the tools (any case) in their order, "separator" between
// them; the first empty value ends the list.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct HeaderTools {
    enum : int {
        kInspector, kNavigator, kVideo, kSelect, kSplit, kScrub, kEnvelope, kNewTrackBus,
        kMute, kZoom, kSnap, kCrossfade, kMeter, kSeparator, kKinds
    };
    // Tools (separators not counted) a list must name, each once.
    static constexpr int kListTools = 13;

    static const std::vector<int>& Default();
    static const char16_t* Name(int kind);
    // Fills an empty list from the values; a list that names an unknown tool, does not name 13,
    // or names one twice is replaced by the default list as a whole.
    static void Read(std::vector<int>& list, const std::function<std::u16string(int n)>& valueAt);
};
