// The surround page's level texts both ways and where its speaker labels go around the listener.
#include "app/SurroundPropPage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/win/Text.h"

namespace {

TEST(SurroundPropPage, LevelTextsBothWays) {
    struct Case {
        double gain;
        const char* text;
    } shown[] = {{0.0, "-INF"}, {1.0, "0.0"}, {std::pow(10.0, -0.15), "-3.0"}, {std::pow(10.0, -0.225), "-4.5"},
                 {std::pow(10.0, -0.6), "-12.0"}, {1e-9, "-INF"}, {2.0, "0.0"}};
    for (const Case& c : shown) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Utf16ToUtf8(CAudCfgSurroundPropPage::LevelText(c.gain).GetString()), c.text);
    }
    // Text that is no level within -144..0 dB gives none: the box keeps the level it had.
    struct Typed {
        const char16_t* text;
        bool level;
        double gain;
    } typed[] = {{u"-3", true, std::pow(10.0, -3.0 / 20.0)},
                 {u"-INF", true, 0.0},
                 {u"-inf", true, 0.0},
                 {u" -6.0 ", true, std::pow(10.0, -0.3)},
                 {u"0", true, 1.0},
                 {u"-144", true, 0.0},
                 {u"loud", false, 0.0},
                 {u"", false, 0.0},
                 {u"-3x", false, 0.0},
                 {u"12", false, 0.0},
                 {u"-200", false, 0.0},
                 {u"nan", false, 0.0}};
    for (const Typed& t : typed) {
        SCOPED_TRACE(Utf16ToUtf8(t.text));
        double gain = -1.0;
        EXPECT_EQ(CAudCfgSurroundPropPage::LevelOfText(CString(t.text), &gain), t.level);
        if (t.level) EXPECT_DOUBLE_EQ(gain, t.gain);
        else EXPECT_EQ(gain, -1.0) << "a refused text set a gain";
    }
}

TEST(SurroundPropPage, LabelsGoClockwiseFromStraightAbove) {
    const POINT centre{100, 100};
    struct Case {
        double angle;
        LONG x, y;
    } cases[] = {{0, 100, 41}, {90, 159, 100}, {180, 100, 159}, {270, 41, 100}, {30, 129, 49}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        const POINT p = CAudCfgSurroundPropPage::LabelPoint(centre, c.angle, 59);
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, c.y);
    }
}

}  // namespace
