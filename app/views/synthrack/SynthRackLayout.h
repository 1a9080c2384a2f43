// Where the widgets of one synth rack strip lie: the handle, the three buttons at the left and
// the two at the right of fixed width, the name and preset boxes between them at their measured
// widths, both shrunk when the strip is too narrow for them (the name takes two parts in five of
// what is lacking, the preset box three), the preset box never below 12 pixels.
#pragma once

#include "platform/win/Types.h"

struct SynthStripMeasures {
    int charWidth = 0;      // average character width of the number font
    int textHeight = 0;     // text height of the name font
    int widestPort = 0;     // the widest port name of the rack, in pixels
    int widestPreset = 0;   // the widest preset name of the rack, in pixels
    BOOL hasPresets = FALSE;
    int noPresetChars = 0;  // characters of the text shown in place of a preset name
};

struct SynthStripRects {
    RECT handle{}, connect{}, container{}, freeze{}, name{}, preset{}, mute{}, solo{};
};

inline constexpr int kSynthWidgetWidth = 22;
inline constexpr int kSynthHandleWidth = 30;

// The name and preset widths for the room between the freeze and mute widgets.
void FitSynthStripNames(int room, int* nameWidth, int* presetWidth);
SynthStripRects LayoutSynthStrip(const RECT& strip, const SynthStripMeasures& m);
