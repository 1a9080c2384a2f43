// The onsets aubioonset finds in a WAV (seconds, in order), and the check of onsets that come at
// an even spacing.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/RunTool.h"

namespace talvotest {

inline std::vector<double> OnsetsOf(const std::string& wav) {
    std::istringstream onsets(ToolOutput("aubioonset -i " + wav));
    std::vector<double> at;
    for (double t; onsets >> t;) at.push_back(t);
    return at;
}

// count onsets, the first at 0 and each apart seconds after the one before, within 5 ms. The
// onset at the very start is reported without the detector's delay, the others with it: the gaps
// after the first show the spacing.
inline void ExpectOnsetsApart(const std::string& wav, size_t count, double apart) {
    const std::vector<double> at = OnsetsOf(wav);
    ASSERT_EQ(at.size(), count) << ToolOutput("aubioonset -i " + wav);
    ASSERT_GE(count, 3u);
    EXPECT_NEAR(at[0], 0.0, 0.005);
    for (size_t i = 2; i < at.size(); ++i) EXPECT_NEAR(at[i] - at[i - 1], apart, 0.005) << i;
    EXPECT_NEAR(at.back() - at[1], apart * double(count - 2), 0.005);
}

}  // namespace talvotest
