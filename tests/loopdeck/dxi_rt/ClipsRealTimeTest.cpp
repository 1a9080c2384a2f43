// After warm-up, 32 loop clips of 16 slices, shifted and fading, render without allocating or
// touching a file.
#include <gtest/gtest.h>

#include "tests/loopdeck/clips/ClipFixtures.h"
#include "tests/support/CountingAllocator.h"

using namespace cliptest;

TEST(BeatcellRealTime, ThirtyTwoClipsRenderWithoutAllocatingAfterWarmUp) {
    FixedHost host(127, 48000);
    const WAVEFORMATEX f = FloatFormat(2, 48000);
    CBeatcellWave* w = CBeatcellWave::Create(2, 48000, 96000);
    for (LONG i = 0; i < 2 * 96000; ++i) w->Data()[i] = float(i % 101) / 101.0f - 0.5f;
    w->WriteGuardFrame();
    std::vector<CBeatcell*> clips;
    for (int c = 0; c < 32; ++c) {
        auto* clip = new CBeatcell(&host, nullptr);
        clip->SetLoopLength(4 * kFineTicksPerQuarter, BTF_FINE_TICKS);
        clip->SetLoopLength(96000, BTF_SAMPLES);
        for (int s = 0; s < 16; ++s) {
            auto slice = std::make_unique<CBeatcellSlice>();
            slice->Bind(w, 6000 * s);
            slice->sampleStart = 6000 * s;
            slice->sampleLength = 6000;
            slice->length = kFineTicksPerQuarter / 4;
            slice->fileSlice = true;
            clip->AddSlice(std::move(slice), s * kFineTicksPerQuarter / 4);
        }
        clip->SetMusicalTime(true);
        clip->SetLooping(true);
        clip->SetNaturalLength(c % 2 == 1);
        clip->SetTranspose(c % 3 == 0 ? 7 : 0);
        // Starting off the loop's start and ending inside it, so fades are made too.
        clip->SetStart(c * 65536, BTF_FINE_TICKS);
        clip->SetLength(64 * kFineTicksPerQuarter + 12345, BTF_FINE_TICKS);
        clips.push_back(clip);
    }
    w->Release();
    std::vector<float> out(2 * 512), scratch(2 * 512);
    auto pass = [&](LONGLONG from, int buffers) {
        int sounded = 0;
        for (int b = 0; b < buffers; ++b)
            for (CBeatcell* clip : clips)
                if (clip->Render(out.data(), f, -1, from + LONGLONG(b) * 512, 512, scratch.data()) == 0) ++sounded;
        return sounded;
    };
    ASSERT_GT(pass(0, 400), 0);  // warm-up: the records grow to what a buffer needs
    talvotest::ResetCounts();
    talvotest::CountAllocationsOnThisThread(true);
    const int sounded = pass(400 * 512, 2000);
    talvotest::CountAllocationsOnThisThread(false);
    EXPECT_GT(sounded, 2000 * 24);  // natural-length slices leave gaps between them
    EXPECT_EQ(talvotest::CountedAllocations(), 0);
    EXPECT_EQ(talvotest::CountedFileCalls(), 0);
    for (CBeatcell* clip : clips) clip->Release();
}
