// The contrast ratio of two colours as the readability guidelines for the web define it: the
// relative luminances of the lighter and the darker, each plus 0.05, divided (1 to 21).
#pragma once

#include <algorithm>
#include <cmath>

#include "platform/win/Types.h"

namespace talvotest {

inline double RelativeLuminance(COLORREF c) {
    auto channel = [](unsigned v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c & 0xFF) + 0.7152 * channel((c >> 8) & 0xFF) + 0.0722 * channel((c >> 16) & 0xFF);
}

inline double ContrastRatio(COLORREF a, COLORREF b) {
    const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace talvotest
