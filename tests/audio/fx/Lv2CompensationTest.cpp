// A machine LV2 effect that reports latency, in a graph: two tracks carry the same two impulses,
// one through a bus whose bin holds swh's look-ahead limiter (a second of look-ahead, a number of
// frames no buffer divides), the other through a bus without; both meet in the mix of the first
// port, while the engine streams them. Read back from the written WAV by sox as text, each impulse
// comes once, on the frame the limiter's path puts it: the dry path is held back to the frame.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/fx/EffectsBin.h"
#include "tests/audio/fx/Lv2Rig.h"
#include "tests/audio/fx/PlayingBins.h"
#include "tests/support/ProbeWav.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrackSox.h"

namespace {

constexpr DWORD kBlock = 441;
constexpr size_t kImpulses[] = {5000, 30000};
constexpr size_t kClip = 40000;

TEST(Lv2Compensation, ALatentLv2EffectsPathMeetsTheDryPathOnTheSameFrame) {
    TALVO_REQUIRE_COMMAND("sox");
    lv2rig::Scan scan;
    ASSERT_EQ(scan.result, S_OK);
    const talvo::lv2::PlugInDesc* limiter = scan.Find("http://plugin.org.uk/swh-plugins/lookaheadLimiter");
    TALVO_REQUIRE_TOOL(limiter, "swh-lv2's look-ahead limiter is not installed");
    ASSERT_TRUE(limiter->usable) << limiter->reason;

    talvotest::TempDir dir;
    const std::string impulses = dir.file("impulses.wav");
    {
        std::vector<float> v(kClip * 2, 0.0f);
        for (size_t at : kImpulses) v[2 * at] = v[2 * at + 1] = 0.25f;
        probewav::Wav wav = probewav::FloatWav(v, 2);
        wav.rate = 44100;
        ASSERT_TRUE(probewav::Write(impulses, wav));
    }
    // What the limiter reports at 44.1 kHz: its look-ahead of 1.0005 s, as its description
    // computes it; 100 buffers and 23 frames.
    const size_t latency = size_t(1.0005f * 44100.0f);
    ASSERT_NE(latency % kBlock, 0u);

    // Inserted while the engine streams, before the impulses come: only the edit tells the graph,
    // which matches the buses' delays as the program's edits have it do.
    playingbins::Session session(dir.file("cache"), kBlock);
    ASSERT_NE(session.AddTrack(impulses, LONG(kClip)), -1);
    ASSERT_NE(session.AddTrack(impulses, LONG(kClip)), -1);
    session.Start();
    CEffectsBin* bin = session.Bin(0);
    ASSERT_NE(bin, nullptr);
    const LONG wet = bin->OwnerBus()->GetBusId();
    const size_t frames = kClip + latency + 1000;
    session.Render(frames, [&](size_t at) {
        if (at != kBlock) return;
        ASSERT_EQ(bin->InsertPlugIn(-1, limiter->clsid, 0), S_OK);
        DWORD reported = 0;
        ASSERT_EQ(bin->GetChainLatency(&reported), S_OK);
        ASSERT_EQ(reported, DWORD(latency));
        ASSERT_EQ(session.Manager().BusLatencies().count(wet), 1u);
        EXPECT_EQ(session.Manager().BusLatencies().at(wet), DWORD(latency));
    });
    probewav::Wav wav = probewav::FloatWav(session.Output(frames), 2);
    wav.rate = 44100;
    const std::string mix = dir.file("mix.wav");
    ASSERT_TRUE(probewav::Write(mix, wav));

    // Each impulse once, on the limiter's frame: a dry path not held back would sound it on its
    // own frame as well. Both are the two paths' sum, the same for each.
    const auto heard = tracktest::AudibleFrames(mix, 1e-4);
    ASSERT_EQ(heard.size(), 2u);
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(size_t(heard[i].first), kImpulses[i] + latency) << i;
    EXPECT_GT(heard[0].second, 0.1);
    EXPECT_NEAR(heard[1].second, heard[0].second, 1e-4);
}

}  // namespace
