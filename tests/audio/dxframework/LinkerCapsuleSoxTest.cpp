// A linker in a capsule on a 5.1 bus: a sox-made file of six tones goes through one gain per
// instance, (instance + 1) / 8, and sox finds each channel scaled by its group's gain at its own
// frequency, in pair mode (four instances) and in single-channel mode (six).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "audio/engine/SampleInterfaces.h"
#include "tests/audio/dxframework/LinkerRig.h"
#include "tests/support/ProbeWav.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

// Frames per block, 10 ms at 44100 Hz. It is both the least and the greatest buffer size given to
// the capsule.
constexpr DWORD kBlock = 441;

// The name must match sox's label with its inner spaces. A missing label gives -1, which fails the
// checks below: two of them make a ratio of 1, and the largest gain expected is 6/8.
double StatValue(const std::string& out, const char* name) {
    const size_t at = out.find(name);
    return at == std::string::npos ? -1.0 : std::stod(out.substr(at + std::strlen(name)));
}

using linkrig::Pairs;

// A surround preset and the channels each instance takes: 2 for pair mode, 1 for single-channel
// mode.
struct Param {
    DWORD preset;
    DWORD perInstance;
};

class LinkerSurroundSox : public ::testing::TestWithParam<Param> {};

TEST_P(LinkerSurroundSox, EachChannelTakesItsGroupsGainAtItsOwnFrequency) {
    TALVO_REQUIRE_COMMAND("sox");
    const Param p = GetParam();
    CSurroundConfig config;
    ASSERT_EQ(config.SelectPreset(p.preset), S_OK);
    ASSERT_EQ(config.m_channelCount, 6u);
    linkrig::Linker l;
    ASSERT_EQ(l.Start(&config, kParamGainFilterClass, p.perInstance), S_OK);
    // Six channels make four instances in pair mode because two of the channels get an instance of
    // their own.
    ASSERT_EQ(l.Count(), p.perInstance == 2 ? 4u : 6u);
    // Every instance its own gain, (instance + 1) / 8, through its per-instance parameter.
    for (DWORD i = 0; i < l.Count(); ++i) ASSERT_EQ(l.props->UnlinkInstance(i), S_OK);
    for (DWORD n = 0; n < l.Count(); ++n) {
        DWORD index = 0, owner = 0;
        CString label;
        ASSERT_EQ(l.props->GetUnlinkedParamIndex(n, &index), S_OK);
        l.props->GetUnlinkedParamInfo(index, &owner, &label);
        // The gain follows the owner reported for the parameter, not the loop counter, so the
        // order of the parameters does not matter. As no two instances share a gain, a channel
        // sent to the wrong one shows in its level.
        ASSERT_EQ(l.params->SetParam(index, float(owner + 1) / 8.0f), S_OK);
    }

    dxrig::Rig rig;
    IBaseFilter* filter = nullptr;
    ASSERT_EQ(l.unknown->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
    ASSERT_EQ(rig.capsule.CreateFilterGraph(), S_OK);
    ASSERT_EQ(rig.capsule.SetSurroundConfig(&config), S_OK);
    ASSERT_EQ(rig.capsule.SetBufferSizeRange(kBlock, kBlock), S_OK);
    ASSERT_EQ(CAudMemAllocator::Create(u"surround", &rig.allocator), S_OK);
    ASSERT_EQ(rig.capsule.SetAllocator(rig.Allocator()), S_OK);
    rig.plugIn = filter;
    ASSERT_EQ(rig.capsule.SetPlugIn(filter), S_OK);
    DWORD streams = 0;
    rig.capsule.GetInputStreamCount(&streams);
    EXPECT_EQ(streams, l.Count()) << "one source pin per instance";
    ASSERT_EQ(rig.capsule.SetInputStreamChannels(0, 6), S_OK);
    DWORD channels = 0;
    rig.capsule.GetOutputStreamChannels(0, &channels);
    ASSERT_EQ(channels, 6u);
    ASSERT_EQ(rig.capsule.Run(), S_OK);

    talvotest::TempDir dir;
    const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
    // One second at 44100 Hz is 100 blocks. Channel n, counted from 1, holds a sine of n * 100 Hz,
    // so its frequency tells where it came from.
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 6 -b 32 -e floating-point " + in +
                                   " synth 1 sine 100 sine 200 sine 300 sine 400 sine 500 sine 600 vol 0.8 2>&1")
                    .Ok());
    probewav::Wav wav;
    ASSERT_TRUE(probewav::Read(in, &wav));
    ASSERT_EQ(wav.channels, 6);
    const std::vector<float> source = probewav::Floats(wav);
    const size_t frames = source.size() / 6;
    // The filler lies far outside the tones' range of 0.8, so a sample never copied back would
    // upset the measured level.
    std::vector<float> result(source.size(), -9.0f);
    IAudMemAllocator* engine = nullptr;
    rig.Allocator()->QueryInterface(IID_IAudMemAllocator, reinterpret_cast<void**>(&engine));
    ASSERT_NE(engine, nullptr);
    for (size_t at = 0; at < frames; at += kBlock) {
        const size_t n = std::min<size_t>(kBlock, frames - at);
        IMediaSample* head = nullptr;
        ASSERT_EQ(engine->GetPolyBuffer(&head, nullptr, nullptr, 0, 3, nullptr), S_OK);
        head->SetActualDataLength(LONG(n * 2 * sizeof(float)));
        std::vector<IMediaSample*> pairs = Pairs(head);
        ASSERT_EQ(pairs.size(), 3u);
        for (size_t j = 0; j < 3; ++j) {
            BYTE* data = nullptr;
            pairs[j]->GetPointer(&data);
            pairs[j]->SetActualDataLength(LONG(n * 2 * sizeof(float)));
            auto* f = reinterpret_cast<float*>(data);
            // The interleaved frames are split into three stereo buffers: the second channel of
            // pair 1 is source channel 1 * 2 + 1 = 3.
            for (size_t i = 0; i < n; ++i)
                for (size_t c = 0; c < 2; ++c) f[i * 2 + c] = source[(at + i) * 6 + j * 2 + c];
        }
        ASSERT_EQ(rig.capsule.ProcessInput(0, head), S_OK);
        IMediaSample* back = nullptr;
        ASSERT_EQ(rig.capsule.ProcessOutput(0, &back), S_OK);
        // The capsule works in place, so the same chain of buffers must come back.
        ASSERT_EQ(back, head);
        pairs = Pairs(back);
        for (size_t j = 0; j < 3; ++j) {
            BYTE* data = nullptr;
            pairs[j]->GetPointer(&data);
            auto* f = reinterpret_cast<const float*>(data);
            for (size_t i = 0; i < n; ++i)
                for (size_t c = 0; c < 2; ++c) result[(at + i) * 6 + j * 2 + c] = f[i * 2 + c];
        }
        // Two references are given up, one from ProcessOutput and one from GetPolyBuffer, and only
        // after the samples have been copied out.
        back->Release();
        head->Release();
    }
    engine->Release();
    probewav::Wav written = probewav::FloatWav(result, 6);
    // sox works out the frequency from the rate in the file's header.
    written.rate = 44100;
    ASSERT_TRUE(probewav::Write(out, written));

    for (DWORD ch = 0; ch < 6; ++ch) {
        DWORD speaker = 0;
        config.GetChannelSpeaker(ch, &speaker);
        const DWORD bit = SpeakerIndexToChannelMask(speaker);
        DWORD instance = 0;
        if (p.perInstance == 2) {
            // Mask bits 1 and 2 (front left and right) share instance 0, 16 and 32 (back left and
            // right) instance 1, bit 4 (front centre) has instance 2, and what remains goes to 3.
            instance = (bit & 3) ? 0 : (bit & 48) ? 1 : (bit & 4) ? 2 : 3;
        } else {
            DWORD mask = 0;
            config.GetChannelMask(&mask);
            // An instance's number is the count of speakers present below its own bit: with mask
            // 0x3F, bit 0x10 has four below it, so instance 4 and a gain of 5/8.
            instance = DWORD(std::popcount(mask & (bit - 1)));
        }
        // remix counts channels from 1, and stat prints to the error stream, hence the redirect.
        const std::string remix = " remix " + std::to_string(ch + 1) + " stat 2>&1";
        const std::string before = talvotest::RunTool("sox " + in + " -n" + remix).out;
        const std::string after = talvotest::RunTool("sox " + out + " -n" + remix).out;
        // Dividing by the source's own level cancels the 0.8 volume and the sine's RMS factor: at
        // gain 3/8, about 0.2121 / 0.5657 = 0.375.
        const double ratio = StatValue(after, "RMS     amplitude:") / StatValue(before, "RMS     amplitude:");
        EXPECT_NEAR(ratio, double(instance + 1) / 8.0, 1e-4) << "channel " << ch << "\n" << after;
        const double tone = 100.0 * (ch + 1);
        // sox only estimates the frequency. Two percent is at most 12 Hz here, far less than the
        // 100 Hz between tones, so swapped channels still fail.
        EXPECT_NEAR(StatValue(after, "Rough   frequency:"), tone, tone * 0.02) << "channel " << ch;
    }
    rig.capsule.Stop();
}

INSTANTIATE_TEST_SUITE_P(Layouts, LinkerSurroundSox,
                         ::testing::Values(Param{17, 2}, Param{15, 2}, Param{17, 1}),
                         [](const auto& info) {
                             // The mode is part of the name because preset 17 runs in both modes
                             // and test names must be unique.
                             return "Preset" + std::to_string(info.param.preset) +
                                    (info.param.perInstance == 2 ? "Pairs" : "Single");
                         });

}  // namespace
