// The title band of a strip as the screen shows it: where its name ends and whether an etched
// separator runs down it.
#pragma once

#include <cstdint>

#include "tests/support/UiSession.h"

namespace talvotest {

// The system's shadow and highlight colours (COLORREFs) the etched separators are drawn in.
constexpr uint32_t kSeparatorShadow = 0x808080, kSeparatorHighlight = 0xFFFFFF;

// The name control's right edge in the strip (x from its left): its ground fills the control
// inside a one-pixel frame, and its row 3 has no text. -1 when no pixel has the ground.
inline int StripNameRight(const UiScreenshot& shot, const UiWindow& strip, uint32_t ground) {
    for (int x = strip.width - 1; x >= 0; --x)
        if ((shot.At(strip.x + x, strip.y + 3) & 0xFFFFFF) == ground) return x + 2;
    return -1;
}

// An etched separator at x of the 18-pixel title band: a shadow pixel at (x - 1, y) and a
// highlight at (x, y + 1) for y = 2, 6, 10 and 14, the band's own colour between them.
inline bool TitleSeparatorAt(const UiScreenshot& shot, const UiWindow& strip, int x) {
    auto at = [&](int dx, int y) { return shot.At(strip.x + dx, strip.y + y) & 0xFFFFFF; };
    for (int y = 2; y < 15; y += 4)
        if (at(x - 1, y) != kSeparatorShadow || at(x, y + 1) != kSeparatorHighlight || at(x - 1, y + 1) == kSeparatorShadow)
            return false;
    return true;
}

}  // namespace talvotest
