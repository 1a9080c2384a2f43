// The wave profiler's test format and the buffer length that goes with it.
#include <gtest/gtest.h>

#include "audio/engine/ProfilerWaveFormat.h"

namespace {

// Keeps what the function under test hands over. The zero defaults let the refused call show that
// no buffer length was set.
struct Target : IProfilerFormatTarget {
    DWORD rate = 0, frames = 0;
    WORD bits = 0;
    void SetDeviceFormat(DWORD r, WORD b) override {
        rate = r;
        bits = b;
    }
    void SetBufferFrames(DWORD f) override { frames = f; }
};

}  // namespace

TEST(ProfilerWaveFormat, PlainAndExtensibleFormatsAndTheirBufferLengths) {
    // The inputs come first, up to the extensible flag; the rest is what the format and the target
    // must hold. Container is the expected wBitsPerSample and align is channels times bytes.
    struct Case {
        const char* what;
        DWORD rate;
        WORD channels, bits, bytes;
        BOOL extensible;
        WORD tag, container, align;
        DWORD perSecond, frames;
        WORD cb, valid;
        DWORD mask;
    };
    // The frame counts all come to 64512 bytes: 16128 frames of 4, 10752 of 6, 8064 of 8 and 21504
    // of 3. Asking for the extensible form at 16 bits still gives a plain PCM tag.
    for (const Case& c : std::vector<Case>{
             {"16 bits stereo", 44100, 2, 16, 2, TRUE, WAVE_FORMAT_PCM, 16, 4, 176400, 16128, 0, 0, 0},
             {"20 bits extensible", 48000, 2, 20, 3, TRUE, WAVE_FORMAT_EXTENSIBLE, 24, 6, 288000, 10752, 22, 24, 3},
             {"24 bits plain keeps its bytes", 48000, 2, 24, 4, FALSE, WAVE_FORMAT_PCM, 24, 8, 384000, 8064, 0, 0, 0},
             {"mono extensible", 96000, 1, 24, 3, TRUE, WAVE_FORMAT_EXTENSIBLE, 24, 3, 288000, 21504, 22, 24, 1},
         }) {
        SCOPED_TRACE(c.what);
        WAVEFORMATEXTENSIBLE f;
        // Fills the structure with a non-zero pattern, so a member the function forgets to write
        // shows up. For a plain format this includes the valid bits, channel mask and subformat,
        // which must come back zeroed.
        std::memset(&f, 0xCD, sizeof(f));
        Target t;
        ASSERT_EQ(S_OK, SetProfilerWaveFormat(&f, c.rate, c.channels, c.bits, c.bytes, c.extensible, &t));
        EXPECT_EQ(c.tag, f.Format.wFormatTag);
        EXPECT_EQ(c.channels, f.Format.nChannels);
        EXPECT_EQ(c.rate, f.Format.nSamplesPerSec);
        EXPECT_EQ(c.container, f.Format.wBitsPerSample);
        EXPECT_EQ(c.align, f.Format.nBlockAlign);
        EXPECT_EQ(c.perSecond, f.Format.nAvgBytesPerSec);
        EXPECT_EQ(c.cb, f.Format.cbSize);
        EXPECT_EQ(c.valid, f.Samples.wValidBitsPerSample);
        EXPECT_EQ(c.mask, f.dwChannelMask);
        EXPECT_EQ(c.tag == WAVE_FORMAT_EXTENSIBLE ? KSDATAFORMAT_SUBTYPE_PCM : GUID_NULL, f.SubFormat);
        EXPECT_EQ(c.frames, t.frames);
        EXPECT_EQ(c.rate, t.rate);
        EXPECT_EQ(c.container, t.bits);
    }
    // No bytes per frame is refused and sets nothing.
    WAVEFORMATEXTENSIBLE f{};
    Target t;
    EXPECT_EQ(E_INVALIDARG, SetProfilerWaveFormat(&f, 44100, 2, 16, 0, FALSE, &t));
    EXPECT_EQ(0u, t.frames);
}
