// The MIDI activity icon follows MIDI coming and going: the recorded notification area sees
// only the changes (idle, input, both, idle), the settings decide whether it starts, and the
// worker has ended before the icon goes.
#include "app/MidiActivityMonitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "app/AppRegKey.h"
#include "platform/user/NotifyIcon.h"
#include "platform/user/ResourceImage.h"
#include "platform/win/Resource.h"
#include "tests/platform/mfc/FrameworkFixture.h"

namespace {

std::atomic<WORD> g_activity{0};
std::atomic<int> g_polls{0};
WORD Activity(DWORD) {
    ++g_polls;
    return g_activity.load();
}

class MidiActivityMonitorTest : public talvotest::ResourceFrameworkTest {
protected:
    void SetUp() override {
        ResourceFrameworkTest::SetUp();
        talvo::user::HeadlessNotifyIcons().ClearChanges();
        g_activity = 0;
        CAppRegKey root(nullptr, TRUE);
        root.DeleteSubTree(u"MIDI Activity Monitor");
    }
    HICON Icon(int state) { return ::LoadIconW(library, MAKEINTRESOURCEW(CMidiActivityMonitor::kIconIds[state])); }
    // Waits (bounded) until the worker has polled n more times.
    static void AwaitPolls(int n) {
        const int target = g_polls.load() + n;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (g_polls.load() < target && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    static std::vector<HICON> Changes() { return talvo::user::HeadlessNotifyIcons().Changes(); }
};

TEST_F(MidiActivityMonitorTest, TheIconFollowsInputAndOutputAndChangesOnlyOnChanges) {
    CMidiActivityMonitor monitor(Activity);
    ASSERT_TRUE(monitor.Start());
    EXPECT_FALSE(monitor.Start());
    ASSERT_EQ(1u, talvo::user::HeadlessNotifyIcons().Icons().size());
    EXPECT_EQ(u"MIDI activity", talvo::user::HeadlessNotifyIcons().Icons()[0].tip);
    for (WORD state : {1, 3, 3, 0}) {
        g_activity = state;
        AwaitPolls(3);
    }
    EXPECT_TRUE(monitor.Stop());
    EXPECT_FALSE(monitor.Stop());
    // Added idle, then input, both, idle, then removed: nothing twice.
    const std::vector<HICON> want = {Icon(0), Icon(1), Icon(3), Icon(0), nullptr};
    EXPECT_EQ(want, Changes());
    EXPECT_TRUE(talvo::user::HeadlessNotifyIcons().Icons().empty());
}

TEST_F(MidiActivityMonitorTest, SettingsDecideTheStartAndTheToggleWritesThem) {
    {
        CAppRegKey key(u"MIDI Activity Monitor", TRUE);
        key.WriteDWord(u"Enabled", 0);
        key.WriteDWord(u"Residue", 350);
    }
    CMidiActivityMonitor monitor(Activity);
    monitor.StartFromSettings();
    EXPECT_FALSE(monitor.IsOn());
    EXPECT_EQ(200u, monitor.GetResidue());  // not read while disabled
    monitor.Toggle();
    EXPECT_TRUE(monitor.IsOn());
    EXPECT_EQ(1u, CAppRegKey(u"MIDI Activity Monitor", FALSE).ReadDWord(u"Enabled", 7));
    monitor.Toggle();
    EXPECT_FALSE(monitor.IsOn());
    EXPECT_EQ(0u, CAppRegKey(u"MIDI Activity Monitor", FALSE).ReadDWord(u"Enabled", 7));
    {
        CAppRegKey key(u"MIDI Activity Monitor", TRUE);
        key.WriteDWord(u"Enabled", 1);
    }
    monitor.StartFromSettings();
    EXPECT_TRUE(monitor.IsOn());
    EXPECT_EQ(350u, monitor.GetResidue());
    monitor.Shutdown();
    EXPECT_FALSE(monitor.IsOn());
}

}  // namespace
