// The buttons of a mute parameter (a track's automatable mute, a bus's mute) show on from 0.5, and
// a click turns on whatever shows off: a value the parameter sets between the two, such as 0.3,
// shows off and a click turns it on, not off again.
#include <gtest/gtest.h>

#include "app/views/strips/controls/TVStripButtons.h"

namespace {

constexpr UINT kOffPicture[] = {731, 2346}, kOnPicture[] = {740, 2345};

TEST(TVMuteButton, AParameterValueShowsOnFromOneHalfAndAClickOnWhatShowsOffTurnsItOn) {
    struct Case {
        double value;
        bool shownOn;
        double afterClick;
    };
    const Case cases[] = {{0.0, false, 1.0}, {0.04, false, 1.0}, {0.3, false, 1.0},
                          {0.49, false, 1.0}, {0.5, true, 0.0},  {0.7, true, 0.0}, {1.0, true, 0.0}};
    for (const Case& c : cases) {
        // The track's mute parameter keeps the value it is given; the bus mute keeps the side of
        // one half it lies on.
        CTVMuteButton track(nullptr, nullptr, kMsrMuteParam);
        CTVMSRButton bus(nullptr, nullptr, kMsrBusMute);
        struct Button {
            const char* what;
            CTVMSRButton& button;
            UINT off, on;
        };
        for (const Button& b : {Button{"track", track, kOffPicture[1], kOnPicture[1]}, Button{"bus", bus, kOffPicture[0], kOnPicture[0]}}) {
            b.button.SetValue(c.value, FALSE);
            EXPECT_EQ(b.button.CurrentPicture(), c.shownOn ? b.on : b.off) << b.what << " at " << c.value;
            b.button.Toggle();
            EXPECT_EQ(b.button.GetValue(), c.afterClick) << b.what << " clicked at " << c.value;
            EXPECT_EQ(b.button.CurrentPicture(), c.afterClick >= 0.5 ? b.on : b.off) << b.what << " clicked at " << c.value;
        }
    }
}

}  // namespace
