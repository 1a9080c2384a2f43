// The fixture of the control tests that run on a real X server (through scripts/xvfb-test):
// the X11 display behind the windows and a connection of the test's own; elsewhere they skip.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/mfc/Wnd.h"
#include "tests/support/X11Probe.h"

namespace nwtest {

class X11HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string skip;
        if (!talvotest::StartX11(&probe, &skip)) GTEST_SKIP() << skip;
        DisplayResetInput();
    }
    void TearDown() override {
        if (!probe) return;
        talvotest::PumpUntilX(probe, [] { return false; }, 20);
        talvotest::StopX11(probe);
        CWnd::DeleteTempMap();
    }
    XDisplay* probe = nullptr;
};

}  // namespace nwtest
