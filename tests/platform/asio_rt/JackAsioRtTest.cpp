// The JACK driver's process thread makes no allocation and no file call once warm: ten seconds
// of streaming through our own ports, counted with the shared counting allocator.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/asio/JackAsio.h"
#include "tests/platform/asio/AsioHostFixture.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/JackServer.h"
#include "tests/support/RequireTool.h"

namespace {

using namespace talvo::asio;

// Counts from the first switch on: the thread marks itself, so the library's work before the
// first cycle stays out of the count.
class CountingHost final : public AsioCallbacks {
public:
    CountingHost(AsioBufferInfo* infos, int32_t count) : m_inner(infos, count, 256, 0) {}
    void BufferSwitch(int32_t index, bool direct) override {
        if (!m_marked) {
            talvotest::CountAllocationsOnThisThread(true);
            m_marked = true;
        }
        m_inner.BufferSwitch(index, direct);
    }
    void SampleRateDidChange(double) override {}
    int32_t Message(int32_t, int32_t, void*, double*) override { return 0; }
    AsioTime* BufferSwitchTimeInfo(AsioTime* time, int32_t index, bool direct) override {
        BufferSwitch(index, direct);
        return time;
    }
    int64_t Switches() const { return m_inner.Switches(); }

private:
    asiotest::RecordingHost m_inner;
    bool m_marked = false;
};

TEST(JackAsioRt, TheProcessThreadNeitherAllocatesNorTouchesFilesWhileStreaming) {
    TALVO_REQUIRE_TOOL(talvotest::JackServer::Installed(), "jackd is not installed");
    talvotest::JackServer server;
    ASSERT_TRUE(server.Start());
    JackAsioDriver driver(2, 2);
    auto infos = asiotest::Infos(2, 2);
    CountingHost host(infos.data(), 4);
    ASSERT_TRUE(asiotest::StartStreaming(driver, infos, host));
    for (int c = 0; c < 2; ++c) ASSERT_TRUE(driver.Client()->Connect(driver.PortName(c, false), driver.PortName(c, true)));
    ASSERT_TRUE(talvotest::WaitUntil([&] { return host.Switches() > 50; }));  // warm
    talvotest::ResetCounts();
    const int64_t before = host.Switches();
    // About ten seconds of switches, however long a loaded machine takes for them.
    EXPECT_TRUE(talvotest::WaitUntil([&] { return host.Switches() - before > 1000; }, 60));
    const long allocations = talvotest::CountedAllocations();
    const long files = talvotest::CountedFileCalls();
    const int64_t switches = host.Switches() - before;
    EXPECT_EQ(driver.Exit(), ASE_OK);
    EXPECT_GT(switches, 1000) << "48000 / 256 switches a second";
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(files, 0);
}

}  // namespace
