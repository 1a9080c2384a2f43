// The X server's monitors as the window layer sees them: the primary one is the screen at 0, 0
// and the others lie beside it. Window coordinates are root coordinates, so this holds only when
// the primary monitor starts at the root's corner; otherwise the whole root stays one screen.
#pragma once

#include <vector>

#include "platform/user/Display.h"

namespace talvo::user {

struct X11MonitorLayout {
    SIZE screen;                          // the primary monitor
    std::vector<DisplayMonitor> others;  // work area = monitor: X keeps no work area per monitor
};

// monitors: the server's monitor rectangles; primary: the index of the primary one (the first
// when none is marked, or out of range); root: the root window's size.
X11MonitorLayout LayOutX11Monitors(const std::vector<RECT>& monitors, size_t primary, SIZE root);

}  // namespace talvo::user
