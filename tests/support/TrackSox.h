// sox for the track tests: running it, the RMS level of the difference of two files, and the
// frames of a stereo file that are not silent.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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

// The frames of a stereo file with a sample louder than floor, each with its left sample, from
// sox's text form of the file.
inline std::vector<std::pair<long, double>> AudibleFrames(const std::string& wav, double floor) {
    std::istringstream lines(Sox("'" + wav + "' -t dat -"));
    std::vector<std::pair<long, double>> found;
    std::string line;
    long frame = 0;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == ';') continue;
        std::istringstream fields(line);
        double time = 0, left = 0, right = 0;
        if (!(fields >> time >> left >> right)) continue;
        if (std::fabs(left) > floor || std::fabs(right) > floor) found.emplace_back(frame, left);
        ++frame;
    }
    return found;
}

}  // namespace tracktest
