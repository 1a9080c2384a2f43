// The audio cycle the JACK process thread runs in ASIO mode (buffer switch, audio thread cycle,
// device set delivery and input booking) makes no allocation and no file call once warm: ten
// seconds of the engine streaming a looped WAV through our own ports, counted with the shared
// counting allocator.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/audio/asio_engine/AsioEngineFixture.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/RequireTool.h"

namespace {

using namespace asioengine;

void MarkThread() {
    thread_local bool marked = false;
    if (!marked) {
        talvotest::CountAllocationsOnThisThread(true);
        marked = true;
    }
}

TEST_F(AsioEngine, TheJackThreadRendersWithoutAllocatingOrTouchingFiles) {
    TALVO_REQUIRE_TOOL(HaveSox(), "sox is not installed");
    TALVO_REQUIRE_TOOL(talvotest::JackServer::Installed(), "jackd is not installed");
    talvotest::JackServer server;
    ASSERT_TRUE(server.Start());
    std::vector<float> pcm;
    ASSERT_TRUE(MakeSource(&pcm));
    LoopGraph graph(std::move(pcm), 0, true);
    graph.onDeliver = &MarkThread;
    AsioHost host(AsioDriverList({Jack()}));
    long allocations = -1, files = -1;
    LONG pulls = 0;
    PlayAndRecord(
        host, graph, 256,
        [&] {
            JoinOurPorts(host);
            ASSERT_TRUE(talvotest::WaitUntil([&] { return graph.Pulls() > 100; }));  // warm
            talvotest::ResetCounts();
            const LONG before = graph.Pulls();
            // About ten seconds of cycles, however long a loaded machine takes for them.
            EXPECT_TRUE(talvotest::WaitUntil([&] { return graph.Pulls() - before > 1000; }, 60));
            talvotest::PauseCounting(true);
            allocations = talvotest::CountedAllocations();
            files = talvotest::CountedFileCalls();
            pulls = graph.Pulls() - before;
        },
        false);
    EXPECT_GT(pulls, 1000) << "48000 / 256 cycles a second";
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(files, 0);
}

}  // namespace
