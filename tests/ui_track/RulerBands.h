// The time ruler's two bands, as a test finds them on the screen: flags above, the scale below,
// each the font's line height. The light line of measure 3's tick (x 80 at the default zoom)
// starts one row below the scale band's top.
#pragma once

#include <cstdint>

#include "tests/support/UiSession.h"

namespace talvotest {

struct RulerBands {
    int band = 0;   // 0: no scale band found
    int flagY = 0;  // screen rows through the middle of each band
    int scaleY = 0;
};

inline RulerBands FindRulerBands(UiSession& ui, const UiWindow& ruler, uint32_t background) {
    const UiScreenshot shot = ui.Screenshot();
    int top = ruler.y + 1;
    while (top < ruler.y + ruler.height && (shot.At(ruler.x + 80, top) & 0xFFFFFF) == background) ++top;
    RulerBands b;
    b.band = top - 1 - ruler.y;
    b.flagY = ruler.y + b.band / 2;
    b.scaleY = ruler.y + b.band + b.band / 2;
    return b;
}

}  // namespace talvotest
