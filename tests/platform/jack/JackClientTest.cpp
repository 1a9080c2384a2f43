// The JACK client layer against a server of the test's own (dummy back end): ports, the process
// callback, connections, the clock, the answer when no server runs, and the server going away.
#include "platform/jack/JackClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "tests/support/JackServer.h"
#include "tests/support/RequireTool.h"

namespace {

using talvo::jack::Client;

// Writes 'value' into its output port, or keeps the first samples its input port receives.
class Handler final : public talvo::jack::ClientHandler {
public:
    explicit Handler(float value = 0) : m_value(value) { m_kept.resize(48000); }
    void Process(uint32_t frames) override {
        m_cycles.fetch_add(1);
        if (m_client == nullptr) return;
        float* buffer = m_client->Buffer(0, frames);
        if (m_output) {
            std::fill(buffer, buffer + frames, m_value);
            return;
        }
        const size_t have = m_have.load(std::memory_order_relaxed);
        const size_t n = std::min<size_t>(frames, m_kept.size() - have);
        std::copy(buffer, buffer + n, m_kept.begin() + std::ptrdiff_t(have));
        m_have.store(have + n, std::memory_order_release);
    }
    void ServerGone() override { m_gone.store(true); }

    Client* m_client = nullptr;
    bool m_output = true;
    float m_value;
    std::vector<float> m_kept;
    std::atomic<size_t> m_have{0};
    std::atomic<int> m_cycles{0};
    std::atomic<bool> m_gone{false};
};

using talvotest::WaitUntil;

TEST(JackClient, WithoutAServerOpenFailsQuietlyWithTheReason) {
    talvotest::JackServer unstarted;  // its name, which no server has
    setenv("JACK_DEFAULT_SERVER", unstarted.Name().c_str(), 1);
    Handler handler;
    std::string error;
    testing::internal::CaptureStderr();
    const auto client = Client::Open("talvo-test", handler, &error);
    const std::string printed = testing::internal::GetCapturedStderr();
    unsetenv("JACK_DEFAULT_SERVER");
    EXPECT_EQ(client, nullptr);
    EXPECT_NE(error.find("no JACK server runs"), std::string::npos) << error;
    EXPECT_EQ(printed, "");
}

TEST(JackClient, PortsCarryOneClientsSamplesToAnother) {
    TALVO_REQUIRE_TOOL(talvotest::JackServer::Installed(), "jackd is not installed");
    talvotest::JackServer server;
    ASSERT_TRUE(server.Start());

    Handler source(0.25f);
    Handler sink;
    sink.m_output = false;
    std::string error;
    auto a = Client::Open("talvo-source", source, &error);
    ASSERT_NE(a, nullptr) << error;
    auto b = Client::Open("talvo-sink", sink, &error);
    ASSERT_NE(b, nullptr) << error;
    EXPECT_EQ(a->SampleRate(), 48000u);
    EXPECT_EQ(a->BufferSize(), 256u);
    EXPECT_EQ(a->Name(), "talvo-source");
    ASSERT_EQ(a->AddPort("out", false), 0);
    ASSERT_EQ(b->AddPort("in", true), 0);
    EXPECT_EQ(a->PortName(0), "talvo-source:out");
    EXPECT_EQ(a->PortName(1), "");
    const std::vector<std::string> playback = a->PhysicalPorts(true);
    EXPECT_EQ(playback, (std::vector<std::string>{"system:playback_1", "system:playback_2"}));
    source.m_client = a.get();
    sink.m_client = b.get();
    ASSERT_TRUE(a->Activate());
    // Read before the sink runs: it keeps samples from its first cycle on.
    const uint32_t before = a->FrameTime();
    ASSERT_TRUE(b->Activate());
    EXPECT_EQ(a->AddPort("late", false), -1);  // ports come before the start
    ASSERT_TRUE(a->Connect("talvo-source:out", "talvo-sink:in"));
    EXPECT_TRUE(a->Connect("talvo-source:out", "talvo-sink:in"));  // already made
    EXPECT_FALSE(a->Connect("talvo-source:out", "nobody:in"));

    ASSERT_TRUE(WaitUntil([&] { return sink.m_have.load() >= sink.m_kept.size(); }));
    const uint32_t after = a->FrameTime();
    EXPECT_GE(int32_t(after - before), 48000 - 2 * 256);  // a second of frames went by
    // Once connected, every sample is the source's.
    const size_t have = sink.m_have.load(std::memory_order_acquire);
    const auto first = std::find(sink.m_kept.begin(), sink.m_kept.end(), 0.25f);
    ASSERT_NE(first, sink.m_kept.end());
    EXPECT_TRUE(std::all_of(first, sink.m_kept.begin() + std::ptrdiff_t(have), [](float x) { return x == 0.25f; }));
    EXPECT_FALSE(a->Gone());
    b.reset();
    a.reset();
}

TEST(JackClient, TheServerGoingAwayIsReported) {
    TALVO_REQUIRE_TOOL(talvotest::JackServer::Installed(), "jackd is not installed");
    talvotest::JackServer server;
    ASSERT_TRUE(server.Start());
    Handler handler;
    std::string error;
    auto client = Client::Open("talvo-doomed", handler, &error);
    ASSERT_NE(client, nullptr) << error;
    ASSERT_EQ(client->AddPort("out", false), 0);
    handler.m_client = client.get();
    ASSERT_TRUE(client->Activate());
    ASSERT_TRUE(WaitUntil([&] { return handler.m_cycles.load() > 10; }));
    server.Stop();
    ASSERT_TRUE(WaitUntil([&] { return handler.m_gone.load(); }));
    EXPECT_TRUE(client->Gone());
    EXPECT_FALSE(client->Activate());
    client.reset();  // closing after the server went is safe
}

// A cycle under way as the server goes: the client's destruction waits for it to end, and only
// then are its ports freed (the cycle still reads them).
TEST(JackClient, DestroyingAClientTheServerClosedWaitsForTheCycleUnderWay) {
    TALVO_REQUIRE_TOOL(talvotest::JackServer::Installed(), "jackd is not installed");
    struct Holding final : talvo::jack::ClientHandler {
        void Process(uint32_t frames) override {
            if (!hold.load()) return;
            inside.store(true);
            while (!release.load()) std::this_thread::yield();
            client->Buffer(0, frames)[0] = 0.5f;
            destroyedSeen.store(destroyed.load());
            hold.store(false);
        }
        void ServerGone() override {}
        Client* client = nullptr;
        std::atomic<bool> hold{false}, inside{false}, release{false}, destroyed{false}, destroyedSeen{false};
    } handler;
    talvotest::JackServer server;
    ASSERT_TRUE(server.Start());
    std::string error;
    auto client = Client::Open("talvo-held", handler, &error);
    ASSERT_NE(client, nullptr) << error;
    ASSERT_EQ(client->AddPort("out", false), 0);
    handler.client = client.get();
    ASSERT_TRUE(client->Activate());
    handler.hold.store(true);
    ASSERT_TRUE(WaitUntil([&] { return handler.inside.load(); }));
    server.Stop();
    ASSERT_TRUE(WaitUntil([&] { return client->Gone(); }));

    // The cycle is let go from another thread, at its next poll after the destruction began: with
    // a destructor that did not wait, the ports would be gone by then.
    std::atomic<int> polls{0};
    std::atomic<bool> destroying{false};
    std::thread releaser([&] {
        WaitUntil([&] {
            polls.fetch_add(1);
            return destroying.load();
        });
        handler.release.store(true);
    });
    while (polls.load() == 0) std::this_thread::yield();
    destroying.store(true);
    client.reset();
    handler.destroyed.store(true);
    releaser.join();
    EXPECT_FALSE(handler.destroyedSeen.load()) << "the client was destroyed while its cycle ran";
    EXPECT_FALSE(handler.hold.load()) << "the cycle did not finish";
}

}  // namespace
