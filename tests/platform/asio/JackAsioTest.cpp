// The JACK driver against a server of the test's own: channels, the server's rate and period,
// the exact 24-bit round trip through our own ports, and the reset request when the server stops.
#include "platform/asio/JackAsio.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/platform/asio/AsioHostFixture.h"
#include "tests/support/JackServer.h"
#include "tests/support/RequireTool.h"

// Counts the requests to end a thread (the library ends its process thread so), passing each on.
static std::atomic<int> g_cancels{0};

extern "C" int pthread_cancel(pthread_t thread) {
    g_cancels.fetch_add(1);
    using Real = int (*)(pthread_t);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "pthread_cancel"));
    return real(thread);
}

namespace {

using namespace talvo::asio;

using talvotest::WaitUntil;

TEST(JackAsio, ConversionsAreExactOverTheWhole24BitRange) {
    for (int32_t v = -8388608; v <= 8388607; v += 1) {
        const float f = Int24ToFloat(v);
        if (FloatToInt24(f) != v) FAIL() << v;
    }
    struct Case {
        float in;
        int32_t out;
    };
    for (const Case& c : {Case{1.0f, 8388607}, Case{2.5f, 8388607}, Case{-1.0f, -8388608}, Case{-7.0f, -8388608},
                          Case{0.5f, 4194304}, Case{__builtin_nanf(""), 0}})
        EXPECT_EQ(FloatToInt24(c.in), c.out) << c.in;
}

TEST(JackAsio, WithoutAServerInitAnswersNotPresent) {
    talvotest::JackServer unstarted;
    setenv("JACK_DEFAULT_SERVER", unstarted.Name().c_str(), 1);
    JackAsioDriver driver(2, 2);
    AsioDriverInfo info;
    EXPECT_EQ(driver.Init(&info), ASE_NotPresent);
    EXPECT_NE(std::string(info.errorMessage).find("no JACK server runs"), std::string::npos) << info.errorMessage;
    int32_t in = 0, out = 0;
    EXPECT_EQ(driver.GetChannels(&in, &out), ASE_NotPresent);
    unsetenv("JACK_DEFAULT_SERVER");
}

TEST(JackAsio, OurOutputsComeBackOnOurInputsSampleForSampleAndAStoppedServerAsksForAReset) {
    TALVO_REQUIRE_TOOL(talvotest::JackServer::Installed(), "jackd is not installed");
    talvotest::JackServer server;
    ASSERT_TRUE(server.Start());

    JackAsioDriver driver(2, 2);
    ASSERT_EQ(driver.Init(nullptr), ASE_OK);
    int32_t in = 0, out = 0, minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    ASSERT_EQ(driver.GetChannels(&in, &out), ASE_OK);
    EXPECT_EQ(in, 2);
    EXPECT_EQ(out, 2);
    ASSERT_EQ(driver.GetBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
    EXPECT_EQ(preferred, 256);
    double rate = 0;
    ASSERT_EQ(driver.GetSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 48000.0);
    EXPECT_EQ(driver.CanSampleRate(44100), ASE_NoClock);
    EXPECT_EQ(driver.SetSampleRate(48000), ASE_OK);
    AsioChannelInfo channel;
    channel.channel = 1;
    channel.isInput = 1;
    ASSERT_EQ(driver.GetChannelInfo(&channel), ASE_OK);
    EXPECT_EQ(channel.type, SampleType::Int32LSB24);

    auto infos = asiotest::Infos(2, 2);
    constexpr size_t kKeep = 48000;
    asiotest::RecordingHost host(infos.data(), 4, 256, kKeep);
    EXPECT_EQ(driver.CreateBuffers(infos.data(), 4, 128, &host), ASE_InvalidParameter) << "not the server's period";
    ASSERT_EQ(driver.CreateBuffers(infos.data(), 4, 256, &host), ASE_OK);
    ASSERT_EQ(driver.Start(), ASE_OK);
    for (int c = 0; c < 2; ++c) ASSERT_TRUE(driver.Client()->Connect(driver.PortName(c, false), driver.PortName(c, true)));
    ASSERT_TRUE(WaitUntil([&] { return host.Switches() * 256 > int64_t(kKeep) + 2048; }));

    // The ports were joined while streaming, so the loop starts somewhere in the stream and
    // delays by whole periods: from the first frame that arrived on, every frame must match.
    for (int32_t c = 0; c < 2; ++c) {
        const auto& kept = host.Kept(c);
        size_t first = 0;
        while (first < kKeep / 2 && kept[first] == 0) ++first;
        ASSERT_LT(first, kKeep / 2) << "the output never arrived";
        size_t delay = 0;
        while (delay <= first && kept[first] != asiotest::RecordingHost::Source(c, int64_t(first - delay))) ++delay;
        ASSERT_LE(delay, first);
        EXPECT_EQ(delay % 256, 0u);
        EXPECT_LE(delay, 1024u);
        for (size_t n = first; n < kKeep; ++n)
            ASSERT_EQ(kept[n], asiotest::RecordingHost::Source(c, int64_t(n - delay))) << "channel " << c << " frame " << n;
    }

    server.Stop();
    ASSERT_TRUE(WaitUntil([&] { return host.Resets() == 1; }));
    EXPECT_EQ(driver.Start(), ASE_NotPresent);
    driver.Exit();

    // A new server: the same driver object opens on it.
    talvotest::JackServer second;
    ASSERT_TRUE(second.Start());
    ASSERT_EQ(driver.Init(nullptr), ASE_OK);
    asiotest::RecordingHost again(infos.data(), 4, 256, 0);
    ASSERT_EQ(driver.CreateBuffers(infos.data(), 4, 256, &again), ASE_OK);
    ASSERT_EQ(driver.Start(), ASE_OK);
    ASSERT_TRUE(WaitUntil([&] { return again.Switches() > 10; }));
    EXPECT_EQ(driver.Exit(), ASE_OK);  // the host's callbacks go before the server does
}

// A host whose switch, once asked, stays inside a function that may not throw until it is let go.
class HoldingHost final : public AsioCallbacks {
public:
    void BufferSwitch(int32_t, bool) override {
        m_switches.fetch_add(1);
        if (m_hold.load()) Hold();
    }
    void SampleRateDidChange(double) override {}
    int32_t Message(int32_t, int32_t, void*, double*) override { return 0; }
    AsioTime* BufferSwitchTimeInfo(AsioTime* time, int32_t index, bool direct) override {
        BufferSwitch(index, direct);
        return time;
    }
    // The poll is a call the compiler cannot see through, so this frame is one an unwinding
    // may not pass.
    void Hold() noexcept {
        m_inside.store(true);
        while (!m_released(*this)) {
        }
        m_hold.store(false);
        m_finished.store(true);
    }

    bool (*volatile m_released)(const HoldingHost&) = [](const HoldingHost& h) { return h.m_release.load(); };
    std::atomic<int64_t> m_switches{0};
    std::atomic<bool> m_hold{false}, m_inside{false}, m_release{false}, m_finished{false};
};

// The library ends the process thread of a client it deactivates at once, wherever it is: a switch
// under way must run to its end first, or the program ends with it (and a host's locks with it).
// The switch is let go only after the library has asked for the thread's end.
TEST(JackAsio, StoppingWhileASwitchIsUnderWayLetsTheSwitchFinish) {
    TALVO_REQUIRE_TOOL(talvotest::JackServer::Installed(), "jackd is not installed");
    talvotest::JackServer server;
    ASSERT_TRUE(server.Start());
    JackAsioDriver driver(1, 1);
    auto infos = asiotest::Infos(1, 1);
    HoldingHost host;
    ASSERT_TRUE(asiotest::StartStreaming(driver, infos, host));
    ASSERT_TRUE(WaitUntil([&] { return host.m_switches.load() > 2; }));
    host.m_hold.store(true);
    ASSERT_TRUE(WaitUntil([&] { return host.m_inside.load(); }));

    const int before = g_cancels.load();
    std::atomic<bool> cancelSeen{false};
    std::thread releaser([&] {
        cancelSeen.store(WaitUntil([&] { return g_cancels.load() > before; }));
        host.m_release.store(true);
    });
    EXPECT_EQ(driver.Stop(), ASE_OK);
    releaser.join();
    EXPECT_TRUE(cancelSeen.load()) << "the library did not end the process thread, nothing was tested";
    EXPECT_TRUE(host.m_finished.load());
    const int64_t after = host.m_switches.load();
    EXPECT_EQ(driver.Exit(), ASE_OK);
    EXPECT_EQ(host.m_switches.load(), after) << "a switch after the driver stopped";
}

}  // namespace
