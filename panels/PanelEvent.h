// An event as panel actions send and receive it: a channel message (kind the status with the
// channel nibble 0, channel 0-based), a system-exclusive message or an MCI command text.
#pragma once

#include <string>
#include <vector>

#include "platform/win/Types.h"

struct PanelEvent {
    int kind = 0;
    int channel = 0;
    int data1 = 0;  // controller, key, bank, parameter number, pressure, 14-bit wheel or 16-bit value
    int data2 = 0;  // value, velocity, pressure or patch
    DWORD time = 0;
    std::vector<BYTE> sysx;
    std::string text;
};
