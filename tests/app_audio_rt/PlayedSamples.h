// Reading what the virtual wave device played: one 16-bit sample of a stereo file, and sox's
// RMS level of one side.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/ProbeWav.h"
#include "tests/support/RunTool.h"

namespace playtest {

inline double SampleAt(const probewav::Wav& w, LONG frame, int channel) {
    int16_t v = 0;
    std::memcpy(&v, &w.data[(size_t(frame) * 2 + size_t(channel)) * 2], 2);
    return v / 32768.0;
}

// dB; NaN when sox gives none.
inline double RmsDb(const std::string& path, int side) {
    const std::string stats = talvotest::ToolOutput("sox " + path + " -n remix " + std::to_string(side) + " stats 2>&1");
    const size_t at = stats.find("RMS lev dB");
    if (at == std::string::npos) return std::nan("");
    return std::atof(stats.substr(at + 10, stats.find('\n', at) - at - 10).c_str());
}

}  // namespace playtest
