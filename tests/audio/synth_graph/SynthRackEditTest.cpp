// A synth keeps sounding while the interface thread edits the rack around it, and a rack holds as
// many synths and outputs, and buffers as long, as the project asks for.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "audio/graph/synth/SynthNodes.h"
#include "audio/graph/synth/SynthOutputs.h"
#include "midiplugins/synth/SynthRack.h"
#include "seqengine/MidiOutDev.h"
#include "tests/plugins/SineSynthIds.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/RegistrySeed.h"

namespace {

constexpr double kEditPi = 3.14159265358979323846;
constexpr LONG kEditFrames = 256;

bool SeedSine() {
    return talvotest::SeedRegistry(std::string(TALVO_TEST_DATA) + "/plugins/sine_synth.txt",
                                   {{"SINE_SYNTH", TALVO_SINE_SYNTH}});
}

HRESULT AddSine(CSynthRack& rack, int index, bool heard) {
    HRESULT hr = rack.CreateSynth(&kSineSynthClass, u"Sine", nullptr, &AUDIO_SYNTH_KIND, 0x80000000, TRUE);
    if (hr == S_OK) hr = rack.SetPortEnabled(index, TRUE);
    if (hr == S_OK && heard) hr = rack.SetOutputFlag(index, 0, TRUE);
    return hr;
}

// The sine synth's note 69 at velocity 100, level 0.5 (its default): 440 Hz at 0.5 x 100/127.
const double kSineAmplitude = 0.5 * 100.0 / 127.0;

// The audio thread renders buffer after buffer of the first synth's output while the interface
// thread inserts, wires, disconnects, unloads, reloads and removes a second and third synth.
// Every buffer is heard (none silent), the sine runs on without a jump (each sample follows from
// the two before it as a 440 Hz sine's must: x[n+1] = 2 cos(w) x[n] - x[n-1]), and after warm-up
// the audio thread allocates nothing. With the audio thread kept out during edits, the buffers
// rendered meanwhile come out silent and the recurrence breaks at each.
TEST(SynthRackEdits, ASynthSoundsOnWithoutAGapWhileAnotherThreadEditsTheRest) {
    ASSERT_TRUE(SeedSine());
    CSynthNodeServices nodes;
    CSynthRack rack(SynthRackServices{&nodes, nullptr, nullptr});
    ASSERT_EQ(S_OK, AddSine(rack, 0, true));
    CSynthOutputs outputs;
    ASSERT_EQ(S_OK, outputs.Init());
    outputs.SetRack(&rack);
    rack.GetMidiOutPort(0)->SendShortMsg(0x644590);  // note 69, velocity 100

    constexpr int kWarmUp = 20, kMost = 40000;
    std::vector<float> left;
    left.reserve(size_t(kMost) * kEditFrames);
    std::atomic<bool> editing{true};
    std::atomic<long> duringEdits{0}, silent{0}, unheard{0}, rendered{0};
    long allocations = -1, fileCalls = -1;
    std::thread audio([&] {
        std::vector<float> part(2 * kEditFrames);
        talvotest::ResetCounts();
        for (int buffer = 0; buffer < kMost; ++buffer) {
            const bool during = editing.load();
            if (!during && duringEdits.load() > 0 && buffer > kWarmUp + 200) break;
            if (buffer == kWarmUp) talvotest::CountAllocationsOnThisThread(true);
            outputs.StreamSynths(LONGLONG(buffer) * kEditFrames, kEditFrames, FALSE);
            if (outputs.ReadOutput(-2, 0, kEditFrames, part.data()) != 2) {
                ++unheard;
                std::fill(part.begin(), part.end(), 0.0f);
            }
            double energy = 0;
            for (LONG f = 0; f < kEditFrames; ++f) {
                energy += double(part[size_t(2 * f)]) * part[size_t(2 * f)];
                left.push_back(part[size_t(2 * f)]);
            }
            if (buffer > 0 && energy < 1e-6) ++silent;
            if (during && buffer > kWarmUp) ++duringEdits;
            ++rendered;
        }
        talvotest::CountAllocationsOnThisThread(false);
        allocations = talvotest::CountedAllocations();
        fileCalls = talvotest::CountedFileCalls();
    });
    // The edits begin once the audio thread is past its warm-up.
    while (rendered.load() < kWarmUp + 5) std::this_thread::yield();
    for (int round = 0; round < 30; ++round) {
        ASSERT_EQ(S_OK, AddSine(rack, 1, true));
        ASSERT_EQ(S_OK, AddSine(rack, 2, round % 2 == 0));
        rack.GetMidiOutPort(1)->SendShortMsg(0x7F4890);
        EXPECT_EQ(S_FALSE, rack.SetSynthConnected(1, FALSE));
        EXPECT_EQ(S_OK, rack.SetSynthConnected(1, TRUE));
        EXPECT_EQ(S_OK, rack.SetOutputFlag(2, -1, round % 2 != 0));
        EXPECT_EQ(S_OK, rack.UnloadSynth(2));
        EXPECT_EQ(S_OK, rack.ReloadSynth(2));
        ASSERT_EQ(S_OK, rack.RemoveAt(1));
        ASSERT_EQ(S_OK, rack.RemoveAt(1));
    }
    editing = false;
    audio.join();
    outputs.SetRack(nullptr);

    EXPECT_GT(duringEdits.load(), 50);  // the edits did overlap the audio thread's passes
    EXPECT_EQ(0, unheard.load());
    EXPECT_EQ(0, silent.load());
    EXPECT_EQ(0, allocations);
    EXPECT_EQ(0, fileCalls);
    ASSERT_GT(left.size(), size_t(1000));
    const double c = 2 * std::cos(2 * kEditPi * 440.0 / 44100.0);
    double worst = 0, peak = 0;
    size_t at = 0;
    // From the second buffer: the first holds the note's start.
    for (size_t n = kEditFrames + 1; n + 1 < left.size(); ++n) {
        const double step = std::abs(double(left[n + 1]) - c * left[n] + left[n - 1]);
        if (step > worst) worst = step, at = n;
        peak = std::max(peak, double(std::abs(left[n])));
    }
    EXPECT_NEAR(peak, kSineAmplitude, 0.01);
    EXPECT_LT(worst, 1e-4) << "the sine jumps at frame " << at << " (buffer " << at / kEditFrames << ")";
}

// Forty synths, every one heard on its own output, in buffers of 16,384 frames: the synths and
// outputs beyond what a rack held at first, and frames beyond the first room, are all rendered
// once the buffer size is set; the audio thread allocates nothing for them.
TEST(SynthRackEdits, ManySynthsAndLongBuffersAreAllHeard) {
    ASSERT_TRUE(SeedSine());
    constexpr int kSynths = 40;
    constexpr LONG kLong = 16384;
    CSynthNodeServices nodes(nullptr, nullptr, [] { return kLong; });
    CSynthRack rack(SynthRackServices{&nodes, nullptr, nullptr});
    CSynthOutputs outputs;
    ASSERT_EQ(S_OK, outputs.Init());
    outputs.SetRack(&rack);
    for (int i = 0; i < kSynths; ++i) {
        ASSERT_EQ(S_OK, AddSine(rack, i, true)) << i;
        rack.GetMidiOutPort(i)->SendShortMsg(0x644590 + (DWORD(i % 12) << 8));
    }
    int total = 0;
    ASSERT_EQ(S_OK, rack.GetTotalOutputCount(&total));
    EXPECT_EQ(kSynths, total);
    std::vector<float> part(2 * kLong);
    // Before the buffer size is set a buffer longer than the first room gives nothing.
    outputs.StreamSynths(0, kLong, FALSE);
    EXPECT_EQ(0, outputs.ReadOutput(-2, 0, kLong, part.data()));
    ASSERT_EQ(S_OK, outputs.SetBufferSize(kLong));
    for (int pass = 0; pass < 4; ++pass) {
        const bool counting = pass >= 2;
        if (counting) talvotest::CountAllocationsOnThisThread(true);
        talvotest::ResetCounts();
        const LONG before = outputs.RenderCount();
        ASSERT_EQ(S_OK, outputs.StreamSynths(LONGLONG(pass) * kLong, kLong, FALSE));
        EXPECT_EQ(kSynths, outputs.RenderCount() - before);
        for (int i = 0; i < kSynths; ++i) {
            // Each output's last frames too: the whole buffer was rendered.
            ASSERT_EQ(2, outputs.ReadOutput(-2 - i, kLong - 1024, 1024, part.data())) << i;
            double energy = 0;
            for (size_t k = 0; k < 2048; ++k) energy += double(part[k]) * part[k];
            const double rms = std::sqrt(energy / 2048);
            EXPECT_NEAR(rms, kSineAmplitude / std::sqrt(2.0), 0.02) << "synth " << i << ", pass " << pass;
        }
        if (counting) {
            talvotest::CountAllocationsOnThisThread(false);
            EXPECT_EQ(0, talvotest::CountedAllocations()) << pass;
        }
    }
    // A 41st output past them all is not a synth's.
    EXPECT_EQ(0, outputs.ReadOutput(-2 - kSynths, 0, 256, part.data()));
    outputs.SetRack(nullptr);
}

}  // namespace
