// A latent chain on one track of a mixdown and a phase-inverted dry copy of the same clip on
// another: with the graph's bus delay compensation the dry path is held back as long as the
// chain holds its audio, and the two cancel in the mix (sox reads a maximum of 0); without it
// they do not.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/fx/EffectsBin.h"
#include "tests/audio/fx/BinRig.h"
#include "tests/audio/fx/PlayingBins.h"
#include "tests/support/GraphMixdown.h"
#include "tests/support/ProbeWav.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

TEST(ChainCancel, ALatentChainCancelsAnInvertedDryCopyOnceTheBusesAreCompensated) {
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir dir;
    const std::string a = dir.file("a.wav"), inverted = dir.file("inv.wav"), mix = dir.file("mix.wav");
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 32 -e floating-point " + a + " synth 1.5 whitenoise vol 0.3 2>&1").Ok());
    ASSERT_TRUE(talvotest::RunTool("sox " + a + " " + inverted + " vol -1 2>&1").Ok());
    ASSERT_TRUE(binrig::RegisterGainServer());
    // The buffer does not divide the chain's 1000 frames (1000 = 2 x 441 + 118): the dry path is
    // held back to the frame, two buffers queued and 118 frames in a delay line.
    constexpr DWORD kBlock = 441;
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
        if (compensate) {
            ASSERT_EQ(m.UpdateBusDelayCompensation(), S_OK);
        }
        const size_t frames = session.Frames() + 1000;
        for (size_t at = 0; at < frames; at += kBlock)
            ASSERT_EQ(session.Cycle(at, DWORD(std::min<size_t>(kBlock, frames - at)), &error), 0) << error;
        std::vector<float> out = rig.outputs.ports[0].data;
        out.resize(frames * 2, 0.0f);
        probewav::Wav wav = probewav::FloatWav(out, 2);
        wav.rate = 44100;
        ASSERT_TRUE(probewav::Write(mix, wav));
        const double maximum = playingbins::SoxMaximum(mix);
        if (compensate) {
            EXPECT_EQ(maximum, 0.0);
        } else {
            EXPECT_GT(maximum, 0.1);  // the paths miss each other by 1000 frames
        }
    }
}

// The same two tracks while the engine streams them, with the bin empty at the start: the chain
// goes in between two buffers, and only the edit tells the graph (its guard prepares the graph
// again and matches the buses' delays). The inverted copy cancels before, across and after the
// edit, and stays cancelled while the latent plug-in is bypassed, switched back and taken out
// (its delay line stands in). With the plain copy instead, the mix is the source doubled up to
// the edit, then 1000 silent frames on both paths, then the source 1000 frames late: what
// `sox pad 1000s@22000s` makes of it.
TEST(ChainCancel, AChainInsertedWhilePlayingCancelsAgainOnceTheEditIsOver) {
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir dir;
    const std::string a = dir.file("a.wav"), inverted = dir.file("inv.wav"), reference = dir.file("ref.wav");
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 32 -e floating-point " + a + " synth 3 whitenoise vol 0.3 2>&1").Ok());
    ASSERT_TRUE(talvotest::RunTool("sox " + a + " " + inverted + " vol -1 2>&1").Ok());
    ASSERT_TRUE(talvotest::RunTool("sox " + a + " " + reference + " pad 1000s@22000s 2>&1").Ok());
    constexpr DWORD kBlock = 500;  // the edits fall on buffer boundaries
    constexpr LONG kClip = 132300;
    constexpr size_t kInsertAt = 22000, kBypassAt = 44000, kBackAt = 66000, kRemoveAt = 88000;
    const size_t frames = size_t(kClip) + 1000;
    for (bool invert : {true, false}) {
        SCOPED_TRACE(invert ? "inverted copy" : "plain copy");
        playingbins::Session session(dir.file(invert ? "cache1" : "cache2"), kBlock);
        ASSERT_NE(session.AddTrack(a, kClip), -1);
        ASSERT_NE(session.AddTrack(invert ? inverted : a, kClip), -1);
        session.Start();
        CEffectsBin* bin = session.Bin(0);
        ASSERT_NE(bin, nullptr);
        CTopologyManager& m = session.Manager();
        const LONG wet = bin->OwnerBus()->GetBusId();
        session.Render(frames, [&](size_t at) {
            if (at == kInsertAt) {
                for (const CLSID& id : {kGainFilterClass, kHoldBackFilterClass, kGainTwoFilterClass})
                    ASSERT_EQ(bin->InsertPlugIn(-1, id, 0), S_OK);
                // The graph heard it: the bus runs its bin, and its path is a chain late.
                EXPECT_FALSE(m.BusObject(wet)->PassThrough());
                ASSERT_EQ(m.BusLatencies().count(wet), 1u);
                EXPECT_EQ(m.BusLatencies().at(wet), 1000u);
            }
            if (at == kBypassAt) {
                ASSERT_EQ(bin->SetPlugInBypass(1, TRUE), S_OK);
            }
            if (at == kBackAt) {
                ASSERT_EQ(bin->SetPlugInBypass(1, FALSE), S_OK);
            }
            if (at == kRemoveAt) {
                ASSERT_TRUE(bin->RemovePlugIn(1));
                EXPECT_EQ(m.BusLatencies().at(wet), 1000u);  // the stand-in holds the delay
            }
        });
        const std::vector<float> out = session.Output(frames);
        if (invert) {
            const std::string mix = dir.file("mix.wav");
            probewav::Wav wav = probewav::FloatWav(out, 2);
            wav.rate = 44100;
            ASSERT_TRUE(probewav::Write(mix, wav));
            EXPECT_EQ(playingbins::SoxMaximum(mix), 0.0);
            continue;
        }
        probewav::Wav ref;
        ASSERT_TRUE(probewav::Read(reference, &ref));
        std::vector<float> expected = probewav::Floats(ref);
        expected.resize(frames * 2, 0.0f);
        // Both paths have the same gain: its value is what the first loud frame shows.
        size_t loud = 0;
        while (loud < expected.size() && std::fabs(expected[loud]) < 0.01f) ++loud;
        ASSERT_LT(loud, expected.size());
        const double gain = double(out[loud]) / double(expected[loud]);
        EXPECT_GT(gain, 0.1);
        size_t wrong = 0, first = expected.size();
        for (size_t i = 0; i < expected.size(); ++i)
            if (std::fabs(double(out[i]) - gain * double(expected[i])) > 1e-5) {
                ++wrong;
                first = std::min(first, i / 2);
            }
        EXPECT_EQ(wrong, 0u) << "first at frame " << first;
    }
}

}  // namespace
