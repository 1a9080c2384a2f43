// The engine streams three tracks on its own thread while a second thread edits the project 2,000
// times: solo, a plug-in bypassed, a bus made with a plug-in and two tracks routed into it and
// back, a send switched before and after the fader, the bus removed again, each inside the graph's
// edit guard. The two threads keep within a few buffers of each other by waiting on each other's
// counts, so every edit meets buffers being rendered. Every round of ten edits ends where the
// project began: once the edits stop, the stream equals an offline render of the project as made
// (to within the rounding of a different summing order), no buffer is lost on the way, and the
// paths are aligned again. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine/AudioThread.h"
#include "audio/graph/bus/HwRenderer.h"
#include "audio/graph/topology/BusRouting.h"
#include "audio/graph/topology/TopologyEditGuard.h"
#include "audio/streams/tracks/AudioSource.h"
#include "tests/audio/fx/PlayingBins.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

constexpr DWORD kBlock = 256;
constexpr size_t kRounds = 200;
constexpr size_t kRoundEdits = 10;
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
};

// Edit i of a round; after the tenth the project is as it was made.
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
        case 9: ASSERT_EQ(RemoveBus(&m, p.bus), S_OK); break;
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
    EXPECT_LT(worst, 1e-6) << "from frame " << at << " after the edits stopped at buffer " << lastEditAt << " ("
                           << skipped << " buffers skipped for edits)";
    double loudest = 0.0;
    for (size_t i = from * 2; i < port.size(); ++i) loudest = std::max(loudest, std::fabs(double(port[i])));
    EXPECT_GT(loudest, 0.1);  // something played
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

}  // namespace
