// The clip mix buffer over tracks of clips held in memory: overlapping clips take their own
// voices and sum as sox mixes the same files, clips that follow each other share a voice,
// repeats, the voice levels of a 16-bit stereo fill, saturation, and a streamed 32-bit fill into
// an outside buffer that widens only what it filled.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/engine/ClipMixBuffer.h"
#include "platform/win/Errors.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

// Samples are interleaved, so Frames divides their number by the channel count: ten samples at two
// channels are five frames. The count must not be zero, and start is in frames as well.
struct Clip {
    LONG start = 0;
    LONG channels = 1;
    std::vector<int16_t> samples;
    bool skipped = false;
    LONG Frames() const { return LONG(samples.size()) / channels; }
};

class Track final : public IClipMixTrack {
public:
    LONG GetStartPosition() override { return 0; }
    BOOL IsLeftOut() override { return leftOut; }
    BOOL IsMuted() override { return muted; }
    LONG GetClipCount() override { return LONG(clips.size()); }
    void SeekClips(LONG) override {}
    // Cuts the half-open range against each clip and drops empty overlaps, so a clip that ends
    // where the range begins gives no piece. For the range 0 to 2500, a clip of 1000 frames at
    // 1500 gives {1, 1500, 2500}. Pieces are track positions, listed in the order of the vector,
    // and the list stops at capacity.
    LONG CollectPieces(LONG from, LONG to, ClipMixPiece* pieces, LONG capacity) override {
        LONG n = 0;
        for (LONG i = 0; i < LONG(clips.size()) && n < capacity; ++i) {
            const LONG a = std::max(from, clips[size_t(i)].start);
            const LONG b = std::min(to, clips[size_t(i)].start + clips[size_t(i)].Frames());
            if (a < b) pieces[n++] = ClipMixPiece{i, a, b};
        }
        return n;
    }
    BOOL IsClipSkipped(LONG clip) override { return clips[size_t(clip)].skipped; }
    LONG GetClipChannels(LONG clip) override { return clips[size_t(clip)].channels; }
    LONG GetClipBits(LONG) override { return 16; }
    BOOL IsClipFloat(LONG) override { return FALSE; }
    LONG GetClipOffset(LONG clip) override { return clips[size_t(clip)].start; }
    // Here from and to count from the clip's own first frame, not along the track as the pieces
    // do; GetClipOffset is the difference between the two. Nothing checks the range, so it must
    // lie inside the clip.
    HRESULT ReadClip(LONG clip, LONG from, LONG to, BOOL bits32, void* out) override {
        const Clip& c = clips[size_t(clip)];
        const size_t first = size_t(from) * size_t(c.channels), count = size_t(to - from) * size_t(c.channels);
        for (size_t i = 0; i < count; ++i) {
            // A 32-bit read puts the sample in the upper half of the word and zeros the lower
            // half. The step through an unsigned type keeps sign bits out of the shift: -1 becomes
            // 0xFFFF0000, which is -65536.
            if (bits32)
                static_cast<int32_t*>(out)[i] = int32_t(uint32_t(uint16_t(c.samples[first + i])) << 16);
            else
                static_cast<int16_t*>(out)[i] = c.samples[first + i];
        }
        return S_OK;
    }
    HRESULT StreamClip(LONG clip, LONG from, LONG to, LONG destinationChannels, BYTE* destination,
                       CClipMixBuffer& sink) override {
        const Clip& c = clips[size_t(clip)];
        // Blocks of 100 frames, as a reader would hand them on.
        for (LONG at = from; at < to; at += 100) {
            ClipMixBlock block;
            block.sourceChannels = c.channels;
            block.destinationChannels = destinationChannels;
            // The position counts from the start of the request, not of the clip, while the
            // destination pointer stays the same for every block. The sink has to place the block
            // by its position.
            block.position = at - from;
            // The last block carries what is left: 250 frames go out as 100, 100 and 50.
            block.length = std::min<LONG>(100, to - at);
            // The data stays 16-bit whatever the fill asked for, so widening is left to the sink.
            // It points straight into the clip's vector, which must not change during the
            // delivery.
            block.data = c.samples.data() + size_t(at) * size_t(c.channels);
            block.destination = destination;
            sink.DeliverBlock(block);
        }
        return S_OK;
    }

    std::vector<Clip> clips;
    BOOL leftOut = FALSE, muted = FALSE;
};

Clip Constant(LONG start, LONG frames, int16_t value, LONG channels = 1) {
    return Clip{start, channels, std::vector<int16_t>(size_t(frames) * size_t(channels), value)};
}

// Takes the bytes as 16-bit samples in the machine's order and drops an odd last byte. A file that
// can't be opened gives an empty vector, so callers should check the size before they rely on the
// content.
std::vector<int16_t> ReadRaw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
}

// Copies the samples out of slot 0, so the result outlives a later fill. The caller must not ask
// for more samples than the voice holds.
std::vector<int16_t> Voice16(const CClipMixBuffer& mix, LONG voice, LONG samples) {
    const auto* p = reinterpret_cast<const int16_t*>(mix.GetVoice(0, voice));
    return std::vector<int16_t>(p, p + samples);
}

TEST(ClipMixBuffer, OverlappingClipsTakeTwoVoicesAndSumAsSoxMixesThem) {
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir dir;
    const std::string a = dir.file("a.wav"), b = dir.file("b.wav");
    talvotest::ToolOutput("sox -n -r 44100 -c 1 -b 16 " + a + " synth 0.1 sine 440 vol 0.9 2>&1");
    talvotest::ToolOutput("sox -n -r 44100 -c 1 -b 16 " + b + " synth 0.1 sine 660 vol 0.9 2>&1");
    // The 2205 samples of padding are 0.05 seconds, half of the first tone. The second tone
    // therefore ends at 2205 + 4410 = 6615, the length checked below.
    talvotest::ToolOutput("sox " + b + " " + dir.file("bpad.wav") + " pad 2205s 2>&1");
    // The explicit volumes of 1 stop sox from scaling its inputs down before it mixes them, so the
    // overlap reaches full scale.
    talvotest::ToolOutput("sox -m -v 1 " + a + " -v 1 " + dir.file("bpad.wav") + " -t s16 " + dir.file("sum.raw") +
                          " 2>&1");
    talvotest::ToolOutput("sox " + a + " -t s16 " + dir.file("a.raw") + " 2>&1");
    talvotest::ToolOutput("sox " + b + " -t s16 " + dir.file("b.raw") + " 2>&1");
    const std::vector<int16_t> sum = ReadRaw(dir.file("sum.raw"));
    ASSERT_EQ(sum.size(), 6615u);

    Track track;
    track.clips = {Clip{0, 1, ReadRaw(dir.file("a.raw"))}, Clip{2205, 1, ReadRaw(dir.file("b.raw"))}};
    CClipMixBuffer mix(1, 16, 1, 6615 * 2);
    const ClipMixRange range{0, 6615, 1};
    ASSERT_EQ(mix.FillSlot(0, nullptr, 0, &track, &range, 1, FALSE, FALSE), S_OK);
    EXPECT_EQ(mix.GetVoiceCount(), 2);
    LONG first = -1, end = -1;
    mix.GetVoiceBounds(1, &first, &end);
    // Voice bounds are in bytes: frame 2205 of a 16-bit mono voice starts at byte 4410.
    EXPECT_EQ(first, 2205 * 2);
    EXPECT_EQ(end, 6615 * 2);
    std::vector<int16_t> out(6615);
    ASSERT_EQ(mix.Mix16(out.data(), 0), S_OK);
    EXPECT_EQ(out, sum);
    int clipped = 0;
    // Counts samples at either limit. Without some of them, the equality above would say nothing
    // about how a sum past the range is held.
    for (int16_t v : out) clipped += v == 32767 || v == -32768;
    EXPECT_GT(clipped, 0) << "the loud overlap clips where sox clips";
    EXPECT_EQ(mix.Mix16(out.data(), 1), E_INVALIDARG);
}

TEST(ClipMixBuffer, FollowingClipsShareAVoiceAndRepeatsFollowEachOther) {
    Track track;
    // The second clip begins 500 frames after the first has ended, so the first voice is free
    // again. The gap must read as zeros.
    track.clips = {Constant(0, 1000, 100), Constant(1500, 1000, 200)};
    CClipMixBuffer mix(1, 16, 1, 8000 * 2);
    const ClipMixRange range{0, 2500, 1};
    ASSERT_EQ(mix.FillSlot(0, nullptr, 0, &track, &range, 1, FALSE, FALSE), S_OK);
    EXPECT_EQ(mix.GetVoiceCount(), 1);
    std::vector<int16_t> expected(2500, 0);
    std::fill(expected.begin(), expected.begin() + 1000, 100);
    std::fill(expected.begin() + 1500, expected.end(), 200);
    EXPECT_EQ(Voice16(mix, 0, 2500), expected);

    Track once;
    once.clips = {Clip{0, 1, {1, 2, 3, 4}}};
    // The last field is the repeat count: 4 frames played 3 times make 12. The fill goes into the
    // slot used above and replaces its 2500 frames.
    const ClipMixRange repeated{0, 4, 3};
    ASSERT_EQ(mix.FillSlot(0, nullptr, 0, &once, &repeated, 1, FALSE, FALSE), S_OK);
    EXPECT_EQ(mix.GetSlotFrames(0), 12);
    EXPECT_EQ(Voice16(mix, 0, 12), (std::vector<int16_t>{1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}));
}

TEST(ClipMixBuffer, SixteenBitStereoLevelsFromVolumeAndPan) {
    // The word holds one level in each half. Pans 32 and 96 lie equally far from 64 and give the
    // same two levels with the halves swapped.
    struct Case {
        LONG volume, pan;
        DWORD word;
    } cases[] = {
        {127, 32, (103u << 16) | 51u},
        {127, 96, (51u << 16) | 103u},
        {-1, 32, (103u << 16) | 103u},  // without a volume the pan is not used
        {64, 64, (51u << 16) | 51u},
    };
    for (const Case& c : cases) {
        Track track;
        track.clips = {Constant(0, 10, 5, 2)};
        CClipMixBuffer mix(2, 4, 1, 4096);
        mix.SetDefaultVolume(c.volume);
        mix.SetDefaultPan(c.pan);
        const ClipMixRange range{0, 10, 1};
        ASSERT_EQ(mix.FillSlot(0, nullptr, 0, &track, &range, 1, FALSE, FALSE), S_OK);
        EXPECT_EQ(mix.GetVoiceLevel(0), c.word) << c.volume << " " << c.pan;
    }
}

TEST(ClipMixBuffer, VoicesSumWithSaturationAndBadFillsChangeNothing) {
    // 30000 + 10000 is 40000 and is held at 32767, and the negative pair is held at -32768. The
    // third sum stays in range and must come through unchanged.
    struct Case {
        int16_t a, b, sum;
    } cases[] = {{30000, 10000, 32767}, {-30000, -10000, -32768}, {20000, -5000, 15000}};
    for (const Case& c : cases) {
        Track pair;
        pair.clips = {Constant(0, 8, c.a), Constant(0, 8, c.b)};
        CClipMixBuffer mix(1, 8, 1, 64);
        const ClipMixRange range{0, 8, 1};
        ASSERT_EQ(mix.FillSlot(0, nullptr, 0, &pair, &range, 1, FALSE, FALSE), S_OK);
        EXPECT_EQ(mix.GetVoiceCount(), 2);
        std::vector<int16_t> out(8);
        ASSERT_EQ(mix.Mix16(out.data(), 0), S_OK);
        EXPECT_EQ(out, std::vector<int16_t>(8, c.sum)) << c.a << " + " << c.b;
    }

    Track track;
    // All four clips sound at frame 0, so none can share a voice, although two of them end after 4
    // frames.
    track.clips = {Constant(0, 8, 1), Constant(0, 8, 2), Constant(0, 4, 3), Constant(0, 4, 4)};
    CClipMixBuffer mix(1, 8, 1, 64);
    const ClipMixRange range{0, 8, 1};
    ASSERT_EQ(mix.FillSlot(0, nullptr, 0, &track, &range, 1, FALSE, FALSE), S_OK);
    EXPECT_EQ(mix.GetSlotVoices(0), 4);
    const LONG stride = mix.GetStride();
    // An empty range is accepted but leaves the slot alone: its 8 frames from the fill before are
    // still there.
    const ClipMixRange nothing{5, 5, 1};
    EXPECT_EQ(mix.FillSlot(0, nullptr, 0, &track, &nothing, 1, FALSE, FALSE), S_OK);
    EXPECT_EQ(mix.GetSlotFrames(0), 8);
    const ClipMixRange tooLong{0, stride, 1};
    EXPECT_EQ(mix.FillSlot(0, nullptr, 0, &track, &tooLong, 1, FALSE, FALSE), E_INVALIDARG);
    EXPECT_EQ(mix.FillSlot(1, nullptr, 0, &track, &range, 1, FALSE, FALSE), E_INVALIDARG);
    // The refused fills must not have emptied the slot or changed its voices.
    EXPECT_EQ(mix.GetSlotVoices(0), 4);
}

// A streamed 32-bit fill widens the 16-bit blocks in place: the words behind the filled ones,
// inside the outside buffer, stay as they were.
TEST(ClipMixBuffer, AStreamedThirtyTwoBitFillWidensOnlyWhatItFilled) {
    Track track;
    track.clips = {Clip{0, 1, {}}};
    // The ramp runs from -14000 to 15003 without repeating a value, so a sample that is misplaced
    // or loses its sign shows up.
    for (int i = 0; i < 300; ++i) track.clips[0].samples.push_back(int16_t(i * 97 - 14000));
    CClipMixBuffer mix(1, 2, 1, 0);
    // The pattern marks words nobody has written. The vector is twice as long as the 400 words
    // named in the call below.
    std::vector<int32_t> outside(400 + 400, 0x5A5A5A5A);
    ASSERT_EQ(mix.UseExternalBuffer(0, reinterpret_cast<BYTE*>(outside.data()), 400 * 4), S_OK);
    // The range is 50 frames longer than the clip, and that rest must be written as silence rather
    // than left with the pattern.
    const ClipMixRange range{0, 350, 1};
    ASSERT_EQ(mix.FillSlot(0, nullptr, 0, &track, &range, 1, TRUE, TRUE), S_OK);
    // The expected word is the sample times 65536: -14000 becomes -917504000.
    for (int i = 0; i < 300; ++i) ASSERT_EQ(outside[size_t(i)], int32_t(uint32_t(uint16_t(i * 97 - 14000)) << 16)) << i;
    for (int i = 300; i < 350; ++i) ASSERT_EQ(outside[size_t(i)], 0) << i;
    for (size_t i = 350; i < outside.size(); ++i) ASSERT_EQ(outside[i], 0x5A5A5A5A) << i;
}

}  // namespace
