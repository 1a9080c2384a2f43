// Drags as a user makes them on the program's controls, for the tests that drive it.
#pragma once

#include <algorithm>
#include <string>

#include "tests/support/UiSession.h"

namespace talvotest {

// A drag from (x, y) by dx in moves of at most step pixels, each from the press point (a value
// bar pins the pointer there after each move, so the moves add up), with the modifier key held
// when one is named.
inline bool DragInSteps(UiSession& ui, int x, int y, int dx, int step, const std::string& modifier = "") {
    if (!modifier.empty() && !(ui.MouseMove(x, y) && ui.KeyDown(modifier))) return false;
    bool ok = ui.MouseDown(x, y);
    for (int left = dx; ok && left != 0;) {
        const int move = left > 0 ? std::min(left, step) : std::max(left, -step);
        ok = ui.MouseMove(x + move, y);
        left -= move;
    }
    ok = ui.MouseUp() && ok;
    if (!modifier.empty()) ok = ui.KeyUp(modifier) && ok;
    return ok;
}

}  // namespace talvotest
