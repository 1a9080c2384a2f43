// A latent chain on one track of a mixdown and a phase-inverted dry copy of the same clip on
// another: with the graph's bus delay compensation the dry path is held back as long as the
// chain holds its audio, and the two cancel in the mix (sox reads a maximum of 0); without it
// they do not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/fx/EffectsBin.h"
#include "tests/audio/fx/BinRig.h"
#include "tests/support/GraphMixdown.h"
#include "tests/support/ProbeWav.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

// sox's "Maximum amplitude" of a file; -1 when it reports none.
double SoxMaximum(const std::string& path) {
    const std::string out = talvotest::RunTool("sox " + path + " -n stat 2>&1").out;
    const size_t at = out.find("Maximum amplitude:");
    return at == std::string::npos ? -1.0 : std::stod(out.substr(at + 18));
}

TEST(ChainCancel, ALatentChainCancelsAnInvertedDryCopyOnceTheBusesAreCompensated) {
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir dir;
    const std::string a = dir.file("a.wav"), inverted = dir.file("inv.wav"), mix = dir.file("mix.wav");
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 32 -e floating-point " + a + " synth 1.5 whitenoise vol 0.3 2>&1").Ok());
    ASSERT_TRUE(talvotest::RunTool("sox " + a + " " + inverted + " vol -1 2>&1").Ok());
    ASSERT_TRUE(binrig::RegisterGainServer());
    // The buffer divides the chain's 1000 frames: the compensation rounds bus latencies up to
    // whole buffers.
    constexpr DWORD kBlock = 500;
    for (bool compensate : {false, true}) {
        topotest::Rig rig(2, kBlock);
        rig.document.bufferFrames = kBlock;
        rig.document.maxBufferFrames = kBlock;
        CEffectsBinFactory bins;
        rig.services.buses.effectsBins = &bins;
        graphmixdown::Mixdown d;
        d.block = kBlock;
        for (const std::string& file : {a, inverted}) {
            graphmixdown::Track t;
            t.file = file;
            std::string error;
            ASSERT_TRUE(graphmixdown::LoadTrack(&t, &d.rate, &error)) << error;
            d.tracks.push_back(std::move(t));
        }
        graphmixdown::Session session(rig, d);
        std::string error;
        ASSERT_EQ(session.Start(&error), 0) << error;
        auto* bin = dynamic_cast<CEffectsBin*>(session.TrackBus(0)->GetBusEffectsBin());
        ASSERT_NE(bin, nullptr);
        // -6 dB, 1000 frames held back, +6 dB.
        for (const CLSID& id : {kGainFilterClass, kHoldBackFilterClass, kGainTwoFilterClass})
            ASSERT_EQ(bin->InsertPlugIn(-1, id, 0), S_OK);
        DWORD latency = 0;
        ASSERT_EQ(bin->GetChainLatency(&latency), S_OK);
        EXPECT_EQ(latency, 1000u);
        // The bus was a pass-through while its bin was empty: the graph is prepared again.
        CTopologyManager& m = session.Manager();
        ASSERT_EQ(m.RebuildGraph(TRUE, TRUE, FALSE, FALSE), S_OK);
        ASSERT_EQ(m.PublishRenderPlan(), S_OK);
        if (compensate) ASSERT_EQ(m.UpdateBusDelayCompensation(), S_OK);
        const size_t frames = session.Frames() + 1000;
        for (size_t at = 0; at < frames; at += kBlock)
            ASSERT_EQ(session.Cycle(at, DWORD(std::min<size_t>(kBlock, frames - at)), &error), 0) << error;
        std::vector<float> out = rig.outputs.ports[0].data;
        out.resize(frames * 2, 0.0f);
        probewav::Wav wav = probewav::FloatWav(out, 2);
        wav.rate = 44100;
        ASSERT_TRUE(probewav::Write(mix, wav));
        const double maximum = SoxMaximum(mix);
        if (compensate) EXPECT_EQ(maximum, 0.0);
        else EXPECT_GT(maximum, 0.1);  // the paths miss each other by 1000 frames
    }
}

}  // namespace
