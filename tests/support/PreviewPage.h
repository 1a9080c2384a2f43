// The page a print preview shows, read from the screen: the paper inside its frame, and the ink
// on it before and past a right margin given in the printed page's own pixels.
#pragma once

#include <algorithm>

#include "tests/support/UiSession.h"

namespace talvotest {

struct PreviewInk {
    int width = 0;       // the paper shown, in screen pixels
    int ink = 0;         // pixels not white left of the margin
    int pastMargin = 0;  // and right of it
};

// With one page shown in the preview window; pageWide and margin in the printer's pixels.
inline PreviewInk PreviewPageInk(UiSession& ui, const UiWindow& preview, int pageWide, int margin) {
    PreviewInk out;
    const UiScreenshot shot = ui.Screenshot();
    auto white = [&](int x, int y) { return (shot.At(x, y) & 0xFFFFFF) == 0xFFFFFF; };
    const int y = preview.y + preview.height / 2;
    int left = std::max(preview.x, 0) + 4;
    while (left < shot.width && !white(left, y)) ++left;
    // The paper's left margin is blank from its top to its bottom; its right edge is the first
    // column dark all the way down (the frame: ink never is).
    int top = y, bottom = y;
    while (top > preview.y && white(left, top - 1)) --top;
    while (bottom < preview.y + preview.height && white(left, bottom + 1)) ++bottom;
    int right = left;
    for (int x = left; x < shot.width; ++x) {
        int dark = 0;
        for (int yy = top; yy <= bottom; yy += 4) dark += !white(x, yy);
        if (dark > (bottom - top) / 4 * 9 / 10) break;
        right = x;
    }
    out.width = right - left + 1;
    const int shown = out.width * margin / std::max(1, pageWide);
    for (int yy = top; yy <= bottom; ++yy)
        for (int x = left; x <= right; ++x)
            if (!white(x, yy)) (x > right - shown + 1 ? out.pastMargin : out.ink) += 1;
    return out;
}

}  // namespace talvotest
