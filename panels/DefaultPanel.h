// The panel a view opens with: one strip per offered track, holding that track's controls.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/win/Types.h"

class CPanel;

struct PanelTrackOffer {
    LONG id = 0;
    std::u16string name;
    BOOL audio = FALSE;
};

// The panel font's character width and line height, and the screen's height in pixels.
struct PanelMetrics {
    int charWidth = 7;
    int lineHeight = 13;
    int screenHeight = 768;
};

// The sizes the strips are laid out with.
struct PanelStripMetrics {
    int rowH, topH, sliderH, stripW, ctlW;
};
PanelStripMetrics StripMetrics(const PanelMetrics& m);

// Empties the panel and fills it with a strip per track, by ascending id, each bound to its track;
// texts come from the program's strings. FALSE when a widget could not be made (the strips made
// so far stay).
BOOL BuildDefaultPanel(CPanel* panel, std::vector<PanelTrackOffer> tracks, const PanelMetrics& metrics,
                       const std::function<std::u16string(UINT)>& text);
