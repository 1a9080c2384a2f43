// The start-up step that makes Windows Media exports possible, and its undoing at exit.
#include "app/MediaStartup.h"

#include <gtest/gtest.h>

#include "platform/win/Errors.h"
#include "platform/wm/WMFormat.h"

TEST(MediaStartup, TheLayerIsThereBetweenStartAndExitAndOtherStepsPassOn) {
    CMediaStartup startup(GetAbsentNeighbours());
    UnloadWindowsMediaRuntime();
    ASSERT_EQ(S_OK, startup.Step(AppStep::LoadWindowsMediaRuntime));
    EXPECT_NE(nullptr, GetWindowsMediaRuntime());
    EXPECT_EQ(S_OK, startup.Step(AppStep::FreeWindowsMediaRuntime));
    EXPECT_EQ(nullptr, GetWindowsMediaRuntime());
    EXPECT_EQ(E_NOTIMPL, startup.Step(AppStep::LoadPresetState));
}
