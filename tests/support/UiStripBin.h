// An audio track strip's effects bin as a program test finds and uses it: the strip by its
// track's name, maximized so that its bin shows, the bin's place and its first line's on/off box
// read from the screen's pixels, and a pop-up menu's item picked by its text.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/UiSession.h"

namespace talvotest {

inline UiWindow StripNamed(UiSession& ui, const std::string& name) {
    UiWindow strip;
    for (const UiWindow& w : ui.FindWindows(name))
        if (w.name == name) strip = w;
    return strip;
}

// The strip's maximize button (at its title band's right end), until the strip has grown.
inline UiWindow MaximizeStrip(UiSession& ui, const std::string& name) {
    UiWindow strip = StripNamed(ui, name);
    if (!strip) return strip;
    const int before = strip.height;
    if (!ui.Click(strip.x + strip.width - 2 - 8, strip.y + 3 + 6)) return UiWindow{};
    ui.WaitFor("the strip maximized", [&] {
        strip = StripNamed(ui, name);
        return strip.height > before;
    });
    return strip;
}

// The bin: below the title band (18) and five rows of 14 with gaps of 2 (from 2 below the band),
// 4 in from the strip's left, on the strip's face under a rule in the bin's colour, its lines 15
// high from 1 below it. Its first line's box is the first run of the box colour on that line's
// middle.
constexpr uint32_t kStripBinRule = 0xc08040, kStripBinBoxOn = 0x40c0f0, kStripBinBoxOff = 0x404040;
struct StripBin {
    int top = -1, boxX = -1;
    int LineY(int line) const { return top + 1 + 15 * line + 7; }
};
inline StripBin FindStripBin(UiSession& ui, const UiWindow& strip) {
    const UiScreenshot shot = ui.Screenshot();
    StripBin bin;
    const int x = strip.x + 4 + 1;
    for (int y = strip.y + 18; y < strip.y + strip.height; ++y)
        if ((shot.At(x, y) & 0xFFFFFF) == kStripBinRule) {
            bin.top = y;
            break;
        }
    if (bin.top < 0) return bin;
    for (int bx = strip.x + 4; bx < strip.x + strip.width; ++bx) {
        const uint32_t c = shot.At(bx, bin.LineY(0)) & 0xFFFFFF;
        if (c == kStripBinBoxOn || c == kStripBinBoxOff) {
            bin.boxX = bx + 3;
            break;
        }
    }
    return bin;
}

// A click on the item of the open pop-up whose text is 'text' (the skip-th such, from 0).
inline bool PickMenuItem(UiSession& ui, const std::string& text, int skip = 0) {
    for (const auto& i : ui.WaitMenu(text))
        if (i.text == text && skip-- == 0) return ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2);
    return false;
}

}  // namespace talvotest
