// The engine streams three tracks on its own thread while a second thread edits the project 2,000
// times: solo, a plug-in bypassed and moved from one track's chain to another's and back, a bus
// made with a plug-in and two tracks routed into it and back, a send switched before and after the
// fader, a send to the new bus added and removed, the bus's plug-in moved to a track and back, the
// bus removed again, each inside the graph's edit guard. The two threads keep within a few buffers
// of each other by waiting on each other's counts, so every edit meets buffers being rendered.
// Every round of sixteen edits ends where the project began: once the edits stop, the stream
// equals an offline render of the project as made (to within the rounding of a different summing
// order), no buffer is lost on the way, and the paths are aligned again. Run under
// ThreadSanitizer too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine/AudioThread.h"
#include "audio/fx/EffectsBin.h"
#include "audio/graph/bus/HwRenderer.h"
#include "audio/graph/topology/BusRouting.h"
#include "audio/graph/topology/TopologyEditGuard.h"
#include "audio/graph/topology/TopologyManager.h"
#include "audio/streams/tracks/AudioSource.h"
#include "tests/audio/fx/PlayingBins.h"
#include "tests/plugins/GainFilterIds.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

constexpr DWORD kBlock = 256;
constexpr size_t kRounds = 125;
constexpr size_t kRoundEdits = 16;
constexpr size_t kEdits = kRounds * kRoundEdits;
constexpr size_t kLead = 2;     // buffers either thread may run ahead of the other
constexpr size_t kSettle = 16;  // buffers after the last edit before the stream must match
constexpr size_t kTail = 200;   // buffers compared
constexpr size_t kCycles = kEdits + kLead + kSettle + kTail + 8;
constexpr LONG kClip = LONG(kCycles * kBlock);

struct Soaked {
    std::vector<LONG> tracks;
    LONG fx = -1;         // a bus the first track sends to from the start
    LONG sendAt = -1;     // that send's output position on the first track
    LONG bus = -1;        // the bus a round makes
    LONG send = -1;       // the first track's send to it
};

// Edit i of a round; after the last the project is as it was made.
void Apply(playingbins::Session& s, Soaked& p, size_t i) {
    CTopologyManager& m = s.Manager();
    TopologyEditGuard guard(&m, kEditRebuild);
    switch (i) {
        case 0: ASSERT_EQ(m.SetSolo(p.tracks[1], TRUE), S_OK); break;
        case 1: ASSERT_EQ(m.SetSolo(p.tracks[1], FALSE), S_OK); break;
        case 2: ASSERT_EQ(s.Bin(0)->SetPlugInBypass(0, TRUE), S_OK); break;
        case 3: ASSERT_EQ(s.Bin(0)->SetPlugInBypass(0, FALSE), S_OK); break;
        case 4: {
            ASSERT_EQ(CreateAndRouteBus(&m, 0, 0, FALSE, &p.bus, nullptr), S_OK);
            auto* bin = dynamic_cast<CEffectsBin*>(m.BusObject(p.bus)->GetBusEffectsBin());
            ASSERT_NE(bin, nullptr);
            ASSERT_EQ(bin->InsertPlugIn(-1, kGainFilterClass, 0), S_OK);
            ASSERT_EQ(RouteStripOutput(&m, p.tracks[2], topotest::MainOutputId(m, p.tracks[2]), p.bus, nullptr), S_OK);
            break;
        }
        case 5: ASSERT_EQ(m.SetOutputPreFader(p.tracks[0], p.sendAt, TRUE), S_OK); break;
        case 6: ASSERT_EQ(m.SetOutputPreFader(p.tracks[0], p.sendAt, FALSE), S_OK); break;
        case 7: ASSERT_EQ(RouteStripOutput(&m, p.tracks[1], topotest::MainOutputId(m, p.tracks[1]), p.bus, nullptr), S_OK); break;
        case 8: ASSERT_EQ(RouteToMainOutput(&m, p.tracks[1], FALSE), S_OK); break;
        case 9: ASSERT_TRUE(s.Bin(0)->MovePlugIn(0, s.Bin(1), 0)); break;
        case 10: ASSERT_TRUE(s.Bin(1)->MovePlugIn(0, s.Bin(0), 0)); break;
        case 11: ASSERT_EQ(AddSend(&m, p.tracks[0], &p.bus, 0, 0, &p.send, nullptr), S_OK); break;
        case 12: ASSERT_EQ(RemoveBusOutput(&m, p.tracks[0], p.send), S_OK); break;
        case 13: {
            auto* bin = dynamic_cast<CEffectsBin*>(m.BusObject(p.bus)->GetBusEffectsBin());
            ASSERT_NE(bin, nullptr);
            ASSERT_TRUE(bin->MovePlugIn(0, s.Bin(2), 0));
            break;
        }
        case 14: {
            auto* bin = dynamic_cast<CEffectsBin*>(m.BusObject(p.bus)->GetBusEffectsBin());
            ASSERT_NE(bin, nullptr);
            ASSERT_TRUE(s.Bin(2)->MovePlugIn(0, bin, 0));
            break;
        }
        case 15: ASSERT_EQ(RemoveBus(&m, p.bus), S_OK); break;
    }
}

void Make(playingbins::Session& s, Soaked& p, const std::vector<std::string>& sources) {
    for (const std::string& f : sources) p.tracks.push_back(s.AddTrack(f, kClip));
    for (LONG id : p.tracks) ASSERT_NE(id, -1);
    ASSERT_EQ(s.Bin(0)->InsertPlugIn(-1, kGainFilterClass, 0), S_OK);
    // The first track also sends to a bus of its own with a gain on it.
    CTopologyManager& m = s.Manager();
    ASSERT_EQ(CreateAndRouteBus(&m, 0, 0, FALSE, &p.fx, nullptr), S_OK);
    auto* bin = dynamic_cast<CEffectsBin*>(m.BusObject(p.fx)->GetBusEffectsBin());
    ASSERT_NE(bin, nullptr);
    ASSERT_EQ(bin->InsertPlugIn(-1, kGainFilterClass, 0), S_OK);
    LONG send = -1;
    ASSERT_EQ(AddSend(&m, p.tracks[0], &p.fx, 0, 0, &send, nullptr), S_OK);
    ASSERT_EQ(m.BusObject(p.tracks[0])->GetOutputStreamIndex(send, &p.sendAt), S_OK);
}

TEST(EngineSoak, TwoThousandEditsWhileTheEngineStreamsEndInTheMixOfTheProjectAsMade) {
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir dir;
    const double seconds = double(kClip) / 44100.0 + 0.1;
    std::vector<std::string> sources = {dir.file("a.wav"), dir.file("b.wav"), dir.file("c.wav")};
    const char* synth[] = {"sine 440 vol 0.3", "sine 660 vol 0.2", "whitenoise vol 0.1"};
    for (size_t i = 0; i < sources.size(); ++i)
        ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 32 -e floating-point " + sources[i] + " synth " +
                                       std::to_string(seconds) + " " + synth[i] + " 2>&1")
                        .Ok());

    // The reference: the project as made, rendered whole on this thread.
    std::vector<float> reference;
    {
        playingbins::Session s(dir.file("cache0"), kBlock);
        Soaked p;
        ASSERT_NO_FATAL_FAILURE(Make(s, p, sources));
        s.Start();
        IAudioOutputPull* pull = s.Project().Graph()->GetOutputPull();
        ASSERT_NE(pull, nullptr);
        for (size_t c = 0; c < kCycles; ++c) ASSERT_EQ(pull->Deliver(), S_OK) << "buffer " << c;
        reference = s.Output(size_t(kCycles) * kBlock);
    }

    playingbins::Session s(dir.file("cache1"), kBlock);
    Soaked p;
    ASSERT_NO_FATAL_FAILURE(Make(s, p, sources));
    s.Start();
    s.Project().StopRecordingParams();
    std::atomic<size_t> rendered{0}, edited{0};
    std::atomic<bool> failed{false};
    std::vector<HRESULT> results(kCycles, S_OK);
    IAudioOutputPull* pull = s.Project().Graph()->GetOutputPull();
    ASSERT_NE(pull, nullptr);
    std::thread render([&] {
        for (size_t c = 0; c < kCycles; ++c) {
            // Never more than a few buffers ahead of the edits while they last.
            while (!failed.load() && edited.load(std::memory_order_acquire) < kEdits &&
                   c > edited.load(std::memory_order_acquire) + kLead)
                std::this_thread::yield();
            // The audio thread's pull: a cycle the source skipped still gives the port its buffer.
            results[c] = pull->Deliver();
            rendered.store(c + 1, std::memory_order_release);
        }
    });
    size_t lastEditAt = 0;
    for (size_t k = 0; k < kEdits && !failed.load(); ++k) {
        // Each edit starts while the render thread is busy with the buffers around it.
        while (rendered.load(std::memory_order_acquire) < k) std::this_thread::yield();
        Apply(s, p, k % kRoundEdits);
        if (::testing::Test::HasFatalFailure()) failed.store(true);
        edited.store(k + 1, std::memory_order_release);
        lastEditAt = rendered.load(std::memory_order_acquire);
    }
    render.join();
    ASSERT_FALSE(failed.load()) << "an edit failed";
    for (size_t c = 0; c < kCycles; ++c) ASSERT_EQ(results[c], S_OK) << "buffer " << c << ": " << std::hex << results[c];
    // A buffer the source skipped while an edit held its streams plays as silence, and the
    // streams move on by it: the tail below stays in step all the same.
    const LONG skipped = s.Project().Source()->Source().GetSkippedBuffers();
    EXPECT_EQ(s.Project().Source()->GetDroppedBuffers(), 0);
    // Nothing waits at the port for a later cycle.
    CHwRendererInput* portInput = s.Manager().HardwareRenderer()->Input(1);
    ASSERT_NE(portInput, nullptr);
    EXPECT_EQ(portInput->Head(), nullptr);

    // No buffer lost: the port got every buffer's frames.
    const std::vector<float>& port = s.Project().rig.outputs.ports[0].data;
    ASSERT_EQ(port.size(), size_t(kCycles) * kBlock * 2);
    const size_t from = (lastEditAt + kSettle) * kBlock;
    ASSERT_LT(from + kTail * kBlock, size_t(kCycles) * kBlock) << "the edits ended too late to leave a tail";
    double worst = 0.0;
    size_t at = 0;
    for (size_t i = from * 2; i < port.size(); ++i) {
        const double d = std::fabs(double(port[i]) - double(reference[i]));
        if (d > worst) {
            worst = d;
            at = i / 2;
        }
    }
    EXPECT_LT(worst, 1e-6) << "from frame " << at << " after the edits stopped at buffer " << lastEditAt;
    // None of these edits changes a track's streams: none may cost a buffer.
    EXPECT_EQ(skipped, 0);
    double loudest = 0.0;
    for (size_t i = from * 2; i < port.size(); ++i) loudest = std::max(loudest, std::fabs(double(port[i])));
    EXPECT_GT(loudest, 0.1);  // something played
}

// Every edit's rebuild ends with the streams' routes read again from the graph. That is done
// beside the streaming: edits that leave the tracks' streams alone, one after another as fast as
// they come, cost the render thread no buffer, and the port plays the project sample for sample.
TEST(EngineSoak, EditsThatLeaveTheStreamsAloneSkipNoBufferHoweverFastTheyCome) {
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir dir;
    constexpr size_t kBuffers = 400;
    const std::string source = dir.file("a.wav");
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 32 -e floating-point " + source + " synth 3 sine 440 vol 0.5 2>&1").Ok());
    const LONG clip = LONG(kBuffers * kBlock);
    std::vector<float> reference;
    {
        playingbins::Session s(dir.file("cache0"), kBlock);
        ASSERT_NE(s.AddTrack(source, clip), -1);
        s.Start();
        s.Render(size_t(clip));
        reference = s.Output(size_t(clip));
    }
    // The disk thread reads ahead, as in the program: a render thread reading inline would wait
    // for an edit's hold on the read-ahead and so never meet one on the streams.
    playingbins::Session s(dir.file("cache1"), kBlock, nullptr, false);
    const LONG track = s.AddTrack(source, clip);
    ASSERT_NE(track, -1);
    s.Start();
    IAudioOutputPull* pull = s.Project().Graph()->GetOutputPull();
    ASSERT_NE(pull, nullptr);
    std::atomic<size_t> edits{0};
    std::atomic<bool> stop{false};
    std::thread editor([&] {
        // The only track soloed and back: the graph is rebuilt each time, the sound stays.
        for (BOOL solo = TRUE; !stop.load(); solo = !solo) {
            TopologyEditGuard guard(&s.Manager(), kEditRebuild);
            if (s.Manager().SetSolo(track, solo) != S_OK) break;
            edits.fetch_add(1, std::memory_order_release);
        }
        stop.store(true);
    });
    std::vector<HRESULT> results(kBuffers, S_OK);
    for (size_t c = 0; c < kBuffers; ++c) {
        // Each buffer meets the edits under way.
        while (!stop.load() && edits.load(std::memory_order_acquire) < c / 2) std::this_thread::yield();
        s.WaitForReadAhead();
        results[c] = pull->Deliver();
    }
    const bool editorStopped = stop.exchange(true);
    editor.join();
    EXPECT_FALSE(editorStopped) << "an edit failed";
    for (size_t c = 0; c < kBuffers; ++c) ASSERT_EQ(results[c], S_OK) << "buffer " << c;
    EXPECT_GE(edits.load(), (kBuffers - 1) / 2);
    EXPECT_EQ(s.Project().Source()->Source().GetSkippedBuffers(), 0);
    EXPECT_EQ(s.Project().Source()->GetDroppedBuffers(), 0);
    EXPECT_EQ(s.Project().Source()->Reader().GetUnderrunCount(), 0);
    const std::vector<float> port = s.Output(size_t(clip));
    size_t wrong = 0, first = port.size();
    for (size_t i = 0; i < port.size(); ++i)
        if (port[i] != reference[i]) {
            ++wrong;
            first = std::min(first, i / 2);
        }
    EXPECT_EQ(wrong, 0u) << "from frame " << first;
}

// A buffer pulled while an edit holds the streams is skipped: the port plays it as silence, and
// the streams move on by it, so that the buffers after it are where the devices' clock is, never a
// buffer late. (The disk thread reads ahead here: an offline read would wait for the edit.)
TEST(EngineSoak, ABufferSkippedForAnEditPlaysSilenceAndTheStreamsMoveOnByIt) {
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir dir;
    const std::string source = dir.file("a.wav");
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 32 -e floating-point " + source + " synth 1 sine 440 vol 0.5 2>&1").Ok());
    playingbins::Session s(dir.file("cache"), kBlock, nullptr, false);
    ASSERT_NE(s.AddTrack(source, 44100), -1);
    s.Start();
    IAudioOutputPull* pull = s.Project().Graph()->GetOutputPull();
    ASSERT_NE(pull, nullptr);
    CAudioSource& streams = s.Project().Source()->Source();
    for (int c = 0; c < 4; ++c) ASSERT_EQ(pull->Deliver(), S_OK);
    const LONG before = streams.GetMediaPosition();
    EXPECT_EQ(before, LONG(4 * kBlock));
    const size_t written = s.Project().rig.outputs.ports[0].data.size();
    {
        std::atomic<bool> holding{false}, release{false};
        std::thread editor([&] {
            CAudioSource::EditGuard guard(streams);
            holding.store(true);
            while (!release.load()) std::this_thread::yield();
        });
        while (!holding.load()) std::this_thread::yield();
        EXPECT_EQ(pull->Deliver(), S_OK);
        release.store(true);
        editor.join();
    }
    EXPECT_EQ(streams.GetSkippedBuffers(), 1);
    EXPECT_EQ(streams.GetMediaPosition(), before + LONG(kBlock));
    const std::vector<float>& port = s.Project().rig.outputs.ports[0].data;
    ASSERT_EQ(port.size(), written + 2 * kBlock);  // the device got its buffer
    // Silence, give or take the engine's guard against denormals.
    for (size_t i = written; i < port.size(); ++i) ASSERT_LT(std::fabs(port[i]), 1e-9f) << "frame " << i / 2;
    ASSERT_EQ(pull->Deliver(), S_OK);
    EXPECT_EQ(streams.GetMediaPosition(), before + LONG(2 * kBlock));
}

// A bus with a latent plug-in made, a track routed through it and the bus removed again, round
// after round while the engine streams: every path is realigned each time, nothing is left
// waiting at the port for a later cycle, every cycle gives the port its buffer, and once the last
// bus has gone the port plays the project as it was made.
TEST(EngineSoak, ALatentBusMadeAndRemovedWhileStreamingLeavesThePortQueueEmpty) {
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir dir;
    constexpr size_t kRoundsOfBus = 12, kEach = 6, kAfter = 24;
    constexpr size_t kAll = kRoundsOfBus * 2 * kEach + kAfter;
    const std::string a = dir.file("a.wav"), b = dir.file("b.wav");
    const std::string seconds = std::to_string(double(kAll * kBlock) / 44100.0 + 0.1);
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 32 -e floating-point " + a + " synth " + seconds +
                                   " sine 440 vol 0.3 2>&1").Ok());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 32 -e floating-point " + b + " synth " + seconds +
                                   " sine 550 vol 0.3 2>&1").Ok());
    const LONG clip = LONG(kAll * kBlock);
    std::vector<float> reference;
    {
        playingbins::Session s(dir.file("cache0"), kBlock);
        ASSERT_NE(s.AddTrack(a, clip), -1);
        ASSERT_NE(s.AddTrack(b, clip), -1);
        s.Start();
        IAudioOutputPull* pull = s.Project().Graph()->GetOutputPull();
        ASSERT_NE(pull, nullptr);
        for (size_t c = 0; c < kAll; ++c) ASSERT_EQ(pull->Deliver(), S_OK) << "buffer " << c;
        reference = s.Output(kAll * kBlock);
    }
    playingbins::Session s(dir.file("cache1"), kBlock);
    const LONG first = s.AddTrack(a, clip);
    ASSERT_NE(first, -1);
    ASSERT_NE(s.AddTrack(b, clip), -1);
    s.Start();
    IAudioOutputPull* pull = s.Project().Graph()->GetOutputPull();
    ASSERT_NE(pull, nullptr);
    CTopologyManager& m = s.Manager();
    CHwRendererInput* portInput = m.HardwareRenderer()->Input(1);
    ASSERT_NE(portInput, nullptr);
    const std::vector<float>& port = s.Project().rig.outputs.ports[0].data;
    size_t cycle = 0;
    auto play = [&](size_t n) {
        for (size_t i = 0; i < n; ++i, ++cycle) {
            ASSERT_EQ(pull->Deliver(), S_OK) << "buffer " << cycle;
            ASSERT_EQ(port.size(), (cycle + 1) * kBlock * 2) << "buffer " << cycle;
            ASSERT_EQ(portInput->Head(), nullptr) << "buffer " << cycle << " left a sample waiting at the port";
        }
    };
    for (size_t round = 0; round < kRoundsOfBus; ++round) {
        LONG bus = -1;
        {
            TopologyEditGuard guard(&m, kEditRebuild);
            ASSERT_EQ(CreateAndRouteBus(&m, 0, 0, FALSE, &bus, nullptr), S_OK);
            auto* bin = dynamic_cast<CEffectsBin*>(m.BusObject(bus)->GetBusEffectsBin());
            ASSERT_NE(bin, nullptr);
            ASSERT_EQ(bin->InsertPlugIn(-1, kHoldBackFilterClass, 0), S_OK);
            ASSERT_EQ(RouteStripOutput(&m, first, topotest::MainOutputId(m, first), bus, nullptr), S_OK);
        }
        ASSERT_NO_FATAL_FAILURE(play(kEach)) << "round " << round << ", the bus made";
        {
            TopologyEditGuard guard(&m, kEditRebuild);
            ASSERT_EQ(RemoveBus(&m, bus), S_OK);
        }
        ASSERT_NO_FATAL_FAILURE(play(kEach)) << "round " << round << ", the bus removed";
    }
    ASSERT_NO_FATAL_FAILURE(play(kAfter));
    EXPECT_EQ(s.Project().Source()->GetDroppedBuffers(), 0);
    // The last buffers, well after the last bus went, are the project's as made.
    const size_t from = (kAll - kAfter / 2) * kBlock;
    double worst = 0.0;
    for (size_t i = from * 2; i < port.size(); ++i) worst = std::max(worst, std::fabs(double(port[i]) - double(reference[i])));
    EXPECT_LT(worst, 1e-6);
}

}  // namespace
