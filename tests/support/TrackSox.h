// sox for the track tests: running it, and the RMS level of the difference of two files.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/support/RunTool.h"

namespace tracktest {

// Runs sox with the arguments; a failure fails the test. Its output.
inline std::string Sox(const std::string& args) {
    const auto run = talvotest::RunTool("sox " + args + " 2>&1");
    EXPECT_TRUE(run.Ok()) << args << "\n" << run.out;
    return run.out;
}

// RMS amplitude of a - b in dBFS, by sox (-400 for none).
inline double DifferenceDb(const std::string& a, const std::string& b) {
    const std::string text = Sox("-m -v 1 " + a + " -v -1 " + b + " -n stat");
    const auto at = text.find("RMS     amplitude:");
    EXPECT_NE(at, std::string::npos) << text;
    if (at == std::string::npos) return 0.0;
    const double rms = std::stod(text.substr(at + 18));
    return rms > 0 ? 20 * std::log10(rms) : -400.0;
}

}  // namespace tracktest
