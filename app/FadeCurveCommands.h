// The fade curve commands (33717 to 33731) with the curve kinds they choose (1, 2 or -2): one
// table for the frame's defaults, the fade tool's menus and the track header's menu.
#pragma once

#include "platform/win/Types.h"

// A single fade's: which 1 is the fade-out, 0 the fade-in.
struct FadeCurveCommand {
    UINT id;
    LONG kind;
    int which;
};
inline constexpr FadeCurveCommand kFadeCurveCommands[] = {{33717, 1, 1}, {33718, 1, 0}, {33719, -2, 1},
                                                          {33720, 2, 0}, {33721, 2, 1}, {33722, -2, 0}};
// A crossfade's: the earlier clip's fade-out and the later one's fade-in.
struct CrossfadeCurveCommand {
    UINT id;
    LONG out, in;
};
inline constexpr CrossfadeCurveCommand kCrossfadeCurveCommands[] = {{33723, 2, 2},  {33724, -2, -2}, {33725, 1, 1},
                                                                    {33726, -2, 2}, {33727, 2, -2},  {33728, 1, 2},
                                                                    {33729, 1, -2}, {33730, -2, 1},  {33731, 2, 1}};
