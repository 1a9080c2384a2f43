// Loop files read and loaded: headers that do not hold together are refused, slice lists are put
// in order, samples convert as computed by hand, and resampling agrees with sox.
#include <gtest/gtest.h>

#include <cmath>

#include "loopdeck/clips/LoopFile.h"
#include "tests/loopdeck/clips/ClipFixtures.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

using namespace cliptest;

namespace {

// Zero bytes are silence for signed 16-bit samples, which most tests here use; the size is in
// bytes, so callers write 2 * frames for mono.
std::vector<BYTE> Silence(size_t bytes) { return std::vector<BYTE>(bytes, 0); }

// The reader is handed a bare pointer, so the caller keeps `bytes` alive and unchanged for as long
// as the reader is in use.
HRESULT OpenBytes(CLoopFileReader& r, const std::vector<BYTE>& bytes) { return r.OpenMemory(bytes.data(), DWORD(bytes.size())); }

}  // namespace

TEST(LoopFileReader, RefusesHeadersThatDoNotDescribeTheirSamples) {
    struct Case {
        const char* what;
        Fmt fmt;
        size_t dataBytes;
        bool cutData;  // the "data" chunk claims more than the file holds
    };
    // The alignment must equal channels x bits / 8, so two 16-bit channels need 4. The
    // three-channel row has a matching alignment of 6, and is therefore refused for its channel
    // count and not for its alignment.
    const Case cases[] = {
        {"alignment below the samples", {WAVE_FORMAT_PCM, 2, 44100, 2, 16}, 64, false},
        {"alignment above the samples", {WAVE_FORMAT_PCM, 1, 44100, 4, 16}, 64, false},
        {"alignment 0", {WAVE_FORMAT_PCM, 1, 44100, 0, 16}, 64, false},
        {"three channels", {WAVE_FORMAT_PCM, 3, 44100, 6, 16}, 64, false},
        {"no channels", {WAVE_FORMAT_PCM, 0, 44100, 0, 16}, 64, false},
        {"rate 0", {WAVE_FORMAT_PCM, 1, 0, 2, 16}, 64, false},
        {"data past the end", {WAVE_FORMAT_PCM, 1, 44100, 2, 16}, 64, true},
        {"empty data", {WAVE_FORMAT_PCM, 1, 44100, 2, 16}, 0, false},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> file = Riff({{"fmt ", FmtBody(c.fmt)}, {"data", Silence(c.dataBytes)}});
        // The data chunk comes last, so the cut takes its final 10 bytes: it still claims 64 but
        // 54 remain.
        if (c.cutData) file.resize(file.size() - 10);
        CLoopFileReader r;
        EXPECT_EQ(OpenBytes(r, file), E_FAIL) << c.what;
    }
    // The same header with its fields right opens.
    CLoopFileReader r;
    // The defaults of Fmt are mono 16-bit at 44100 Hz with alignment 2, so 64 bytes make 32
    // frames. Without an "acid" chunk there is no loop information.
    const std::vector<BYTE> good = Riff({{"fmt ", FmtBody({})}, {"data", Silence(64)}});
    ASSERT_EQ(OpenBytes(r, good), S_OK);
    EXPECT_EQ(r.FrameCount(), 32);
    EXPECT_FALSE(r.HasLoopInfo());
}

TEST(LoopFileReader, PutsSliceListsInOrderAndRefusesSlicesPastTheEnd) {
    const std::vector<BYTE> data = Silence(2 * 1000);
    std::vector<BYTE> file;  // outlives the reader that reads it
    // Each call replaces the bytes in `file`, which would pull them from under a reader opened
    // earlier; that is why every case below has a reader in its own block.
    auto open = [&](const std::vector<DWORD>& positions, CLoopFileReader& r) {
        file = Riff({{"fmt ", FmtBody({})}, {"data", data}, {"acid", AcidBody(0, 60, 4)}, {"strc", StrcBody(positions)}});
        return OpenBytes(r, file);
    };
    {
        // Out of order, repeated, at 0 and at the very end: slices of no or negative length.
        CLoopFileReader r;
        // Sorted, the starts are 0, 250, 500 and 750. The second 250 and the 1000, which is the
        // end of the data, would begin empty slices and are dropped. Each length runs to the next
        // start or to the end, 250 frames every time.
        ASSERT_EQ(open({0, 750, 250, 250, 500, 1000}, r), S_OK);
        ASSERT_EQ(r.Slices().size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(r.Slices()[i].start, LONG(250 * i));
            EXPECT_EQ(r.Slices()[i].length, 250);
        }
        EXPECT_TRUE(r.Looping());
        // Pitch classes count semitones up from A, so note 60, a C, gives 3.
        EXPECT_EQ(r.RootPitchClass(), 3);  // C
        EXPECT_EQ(r.Beats(), 4u);
    }
    {
        CLoopFileReader r;
        // A start at frame 1000 is merely dropped, but 1001 lies beyond the 1000 frames, and that
        // refuses the whole file instead of being trimmed.
        EXPECT_EQ(open({250, 1001}, r), E_FAIL);
    }
    {
        // A record count that runs past the chunk.
        std::vector<BYTE> strc = StrcBody({250});
        // Byte 4 is the low byte of the record count, stored little-endian after the head size.
        // The chunk now claims 9 records and holds one.
        strc[4] = 9;
        file = Riff({{"fmt ", FmtBody({})}, {"data", data}, {"acid", AcidBody(0, 60, 4)}, {"strc", strc}});
        CLoopFileReader r;
        EXPECT_EQ(OpenBytes(r, file), E_FAIL);
    }
}

TEST(LoopFileReader, LoopInformationAndEvenSlices) {
    const std::vector<BYTE> data = Silence(2 * 800);
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::vector<BYTE>>> chunks;
        bool loop;
        size_t slices;
    };
    // Without positions in "strc" the loop is cut evenly into beats x 2^exponent / 4 slices: 2
    // beats give 8 with exponent 4 and 4 with exponent 3. By that rule 1200 beats would ask for
    // 4800 slices out of 800 frames, and one whole slice results instead. An "acid" chunk placed
    // before "data" does not count as loop information.
    const Case cases[] = {
        {"acid before data", {{"fmt ", FmtBody({})}, {"acid", AcidBody(0, 60, 2)}, {"data", data}}, false, 0},
        {"2 beats, exponent 4", {{"fmt ", FmtBody({})}, {"data", data}, {"acid", AcidBody(0, 60, 2)}}, true, 8},
        {"1200 beats stay whole", {{"fmt ", FmtBody({})}, {"data", data}, {"acid", AcidBody(0, 60, 1200)}}, true, 1},
        {"exponent 3 from strc", {{"fmt ", FmtBody({})}, {"data", data}, {"acid", AcidBody(0, 60, 2)}, {"strc", StrcBody({}, 3)}},
         true, 4},
    };
    for (const Case& c : cases) {
        const std::vector<BYTE> file = Riff(c.chunks);
        CLoopFileReader r;
        ASSERT_EQ(OpenBytes(r, file), S_OK) << c.what;
        EXPECT_EQ(r.HasLoopInfo(), c.loop) << c.what;
        EXPECT_EQ(r.Slices().size(), c.slices) << c.what;
        // The slices must join without gap or overlap: each starts where the one before it ended,
        // and the last ends at frame 800.
        LONG next = 0;
        for (const auto& s : r.Slices()) {
            EXPECT_EQ(s.start, next) << c.what;
            next = s.start + s.length;
        }
        if (c.slices) {
            EXPECT_EQ(next, 800) << c.what;
        }
    }
}

TEST(LoopFileLoad, ConvertsEveryDepthAsComputed) {
    struct Case {
        Fmt fmt;
        std::vector<BYTE> bytes;
        std::vector<float> want;
    };
    std::vector<BYTE> f32;
    // The floats go through their bit patterns, so that Put32 lays them out little-endian like the
    // rest of the file.
    for (float v : {0.25f, -1.5f}) {
        DWORD bits;
        std::memcpy(&bits, &v, 4);
        Put32(f32, bits);
    }
    // Integer samples scale to -1..1 by their depth: 8-bit is (b - 128) / 128, so 192 gives 0.5,
    // and 24-bit 0x400000 gives 0.5 too. The 4-bit row has one sample per byte and works out as (b
    // - 8) / 16, so 12 gives 0.25. Floats pass unchanged, and -1.5 is not clipped.
    const Case cases[] = {
        {{WAVE_FORMAT_PCM, 1, 8000, 1, 4}, {0, 8, 12}, {-0.5f, 0.0f, 0.25f}},
        {{WAVE_FORMAT_PCM, 1, 8000, 1, 8}, {0, 128, 192}, {-1.0f, 0.0f, 0.5f}},
        {{WAVE_FORMAT_PCM, 2, 8000, 4, 16}, Pcm16({-32768, 16384}), {-1.0f, 0.5f}},
        {{WAVE_FORMAT_PCM, 1, 8000, 3, 24}, {0x00, 0x00, 0x80, 0x00, 0x00, 0x40}, {-1.0f, 0.5f}},
        {{WAVE_FORMAT_IEEE_FLOAT, 1, 8000, 4, 32}, f32, {0.25f, -1.5f}},
    };
    for (const Case& c : cases) {
        const std::vector<BYTE> file = Riff({{"fmt ", FmtBody(c.fmt)}, {"data", c.bytes}});
        CLoopFileReader r;
        ASSERT_EQ(OpenBytes(r, file), S_OK) << c.fmt.bits;
        CBeatcell clip(nullptr, nullptr);
        // Starts at -1 so that the 0 expected below must have been written by the load.
        LONG detail = -1;
        ASSERT_EQ(clip.LoadOpened(r, "n", "p", FloatFormat(2, 8000), &detail, true, false, 10), S_OK) << c.fmt.bits;
        EXPECT_EQ(detail, 0);
        const CBeatcellWave* w = clip.GetWave();
        ASSERT_TRUE(w);
        // The wave keeps the file's channel count although two channels are asked for: the mono
        // rows have as many frames as samples, the stereo row has one frame.
        ASSERT_EQ(size_t(w->Frames()) * w->Format().nChannels, c.want.size());
        for (size_t i = 0; i < c.want.size(); ++i) EXPECT_FLOAT_EQ(w->Data()[i], c.want[i]) << c.fmt.bits << " " << i;
        // The guard frame repeats the last one.
        const size_t ch = w->Format().nChannels;
        // Data() therefore holds Frames() + 1 frames, and the extra one is checked channel by
        // channel.
        for (size_t k = 0; k < ch; ++k) EXPECT_EQ(w->Data()[c.want.size() + k], w->Data()[c.want.size() - ch + k]);
        // These files carry no loop information, so the clip does not loop and is one slice.
        EXPECT_FALSE(clip.GetLooping());
        EXPECT_EQ(clip.SliceCount(), 1u);
    }
    // The header of 32-bit integer audio is consistent (1 x 32 / 8 = 4), so the reader opens it;
    // the refusal comes from the load, which must leave the clip without audio or name.
    const std::vector<BYTE> int32 = Riff({{"fmt ", FmtBody({WAVE_FORMAT_PCM, 1, 8000, 4, 32})}, {"data", Silence(8)}});
    CLoopFileReader r;
    ASSERT_EQ(OpenBytes(r, int32), S_OK);
    CBeatcell clip(nullptr, nullptr);
    EXPECT_EQ(clip.LoadOpened(r, "n", "p", FloatFormat(2, 8000), nullptr, true, false, 10), E_FAIL);
    EXPECT_TRUE(clip.IsEmpty());
    EXPECT_STREQ(clip.GetName(), "");
}

TEST(LoopFileLoad, LimitsOfBeatsAndLength) {
    const std::vector<BYTE> data = Silence(2 * 8000);  // one second at 8000 Hz
    // Loads one second of audio labelled as `beats` beats into a clip whose limits the caller has
    // already set, since they are checked during the load.
    auto load = [&](CBeatcell& clip, DWORD beats, bool single, bool truncate, LONG* detail) {
        const std::vector<BYTE> file = Riff({{"fmt ", FmtBody({WAVE_FORMAT_PCM, 1, 8000, 2, 16})}, {"data", data},
                                             {"acid", AcidBody(0, 60, beats)}});
        CLoopFileReader r;
        EXPECT_EQ(OpenBytes(r, file), S_OK);
        return clip.LoadOpened(r, "n", "p", FloatFormat(2, 8000), detail, single, truncate, 10);
    };
    LONG detail = 0;
    CBeatcell tooManyBeats(nullptr, nullptr);
    tooManyBeats.SetMaxBeats(3);
    // The detail value tells the two limits apart, as both fail with E_UNEXPECTED: 1 for too many
    // beats, 2 for too long.
    EXPECT_EQ(load(tooManyBeats, 4, false, false, &detail), E_UNEXPECTED);
    EXPECT_EQ(detail, 1);
    CBeatcell tooLong(nullptr, nullptr);
    tooLong.SetMaxSeconds(0.5);
    EXPECT_EQ(load(tooLong, 4, false, false, &detail), E_UNEXPECTED);
    EXPECT_EQ(detail, 2);
    CBeatcell cut(nullptr, nullptr);
    cut.SetMaxSeconds(0.25);
    // With `truncate` set, the length limit shortens the audio instead of refusing it: 0.25 s at
    // 8000 Hz leaves 2000 frames. `detail` still holds 2 from the load before, so the 0 below
    // shows that success resets it.
    EXPECT_EQ(load(cut, 4, true, true, &detail), S_OK);
    EXPECT_EQ(detail, 0);
    EXPECT_EQ(cut.GetWave()->Frames(), 2000);
    {
        // A one-shot loads whole even when slices are asked for.
        const std::vector<BYTE> file = Riff({{"fmt ", FmtBody({WAVE_FORMAT_PCM, 1, 8000, 2, 16})}, {"data", data},
                                             {"acid", AcidBody(1, 60, 4)}});
        CLoopFileReader r;
        ASSERT_EQ(OpenBytes(r, file), S_OK);
        CBeatcell oneShot(nullptr, nullptr);
        // Flag 1 in the "acid" chunk marks the one-shot. The single-slice argument is false here,
        // yet the clip gets one slice, does not loop and is not in musical time.
        ASSERT_EQ(oneShot.LoadOpened(r, "n", "p", FloatFormat(2, 8000), &detail, false, false, 10), S_OK);
        EXPECT_EQ(oneShot.SliceCount(), 1u);
        EXPECT_FALSE(oneShot.GetLooping());
        EXPECT_FALSE(oneShot.GetMusicalTime());
        EXPECT_FALSE(oneShot.Slice(0)->fileSlice);
        // One second counts two beats.
        EXPECT_EQ(oneShot.Slice(0)->length, 2 * kFineTicksPerQuarter);
    }
    CBeatcell loop(nullptr, nullptr);
    // Four beats at four slices each make 16. The loop length is kept both as 4 quarters and as
    // 8000 samples, and the tempo follows from the two: 4 beats in 1 s x 60 = 240.
    ASSERT_EQ(load(loop, 4, false, false, &detail), S_OK);
    EXPECT_TRUE(loop.GetLooping());
    EXPECT_TRUE(loop.GetMusicalTime());
    EXPECT_EQ(loop.SliceCount(), 16u);
    EXPECT_EQ(loop.GetLoopLength(BTF_FINE_TICKS), 4 * kFineTicksPerQuarter);
    EXPECT_EQ(loop.GetLoopLength(BTF_SAMPLES), 8000);
    EXPECT_DOUBLE_EQ(loop.GetTempo(), 240.0);  // four beats a second
}

TEST(LoopFileLoad, ResamplesAsSoxDoesAndGoesBackToThePristineAudio) {
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir dir;
    // Up with the short kernel, down with the wide one.
    for (const auto& [from, to] : {std::pair<int, int>{44100, 48000}, {48000, 44100}}) {
        const std::string wav = dir.file("in" + std::to_string(from) + ".wav"), raw = dir.file("ref.raw");
        // Half a second of stereo with a different tone in each channel, so that swapped or mixed
        // channels would show up as error. The gain leaves headroom for the resampling.
        ASSERT_TRUE(talvotest::RunTool("sox -n -r " + std::to_string(from) + " -c 2 -b 16 '" + wav +
                                       "' synth 0.5 sine 440 sine 1250 gain -3")
                        .Ok());
        // The reference is headerless 32-bit float, so it can be compared sample by sample with
        // the wave. The next round overwrites it.
        ASSERT_TRUE(talvotest::RunTool("sox '" + wav + "' -r " + std::to_string(to) + " -e floating-point -b 32 -t raw '" +
                                       raw + "'")
                        .Ok());
        // This reader serves to learn the frame count at the file's own rate, from which the
        // resampled length is worked out.
        CLoopFileReader r;
        ASSERT_EQ(r.Open(wav.c_str()), S_OK);
        const LONG frames = r.FrameCount();
        r.Close();
        CBeatcell clip(nullptr, nullptr);
        ASSERT_EQ(clip.LoadFile("in", wav.c_str(), FloatFormat(2, DWORD(to)), nullptr, true, false, 100), S_OK);
        const CBeatcellWave* w = clip.GetWave();
        // The length scales with the rates and rounds to nearest: 22050 frames at 44100 Hz become
        // 24000 at 48000 Hz. The slice's length in samples must follow, or it would no longer
        // cover the wave.
        ASSERT_EQ(w->Frames(), LONG(std::lround(frames * double(to) / from))) << from;
        EXPECT_EQ(w->Format().nSamplesPerSec, DWORD(to));
        EXPECT_EQ(clip.Slice(0)->sampleLength, w->Frames());
        const std::vector<BYTE> refBytes = ReadBytes(raw);
        // Counts interleaved samples, not frames, and takes the shorter of the two in case the
        // lengths differ slightly. The check that follows keeps a short or empty reference from
        // passing unnoticed.
        const size_t n = std::min(refBytes.size() / 4, size_t(w->Frames()) * 2);
        ASSERT_GT(n, 40000u);
        double err = 0, sig = 0;
        for (size_t i = 0; i < n; ++i) {
            float v;
            // Copied out byte by byte, since a byte buffer must not be read through a float
            // pointer.
            std::memcpy(&v, &refBytes[4 * i], 4);
            err += double(w->Data()[i] - v) * (w->Data()[i] - v);
            sig += double(v) * v;
        }
        // Error energy relative to signal energy, in decibels: below -40 dB means less than one
        // part in 10000. Different filters do not agree bit for bit, so exact equality cannot be
        // asked for.
        EXPECT_LT(10 * std::log10(err / sig), -40.0) << from << " to " << to;
    }
    // Written by the first round of the loop above, so this part relies on that round having run.
    const std::string in = dir.file("in44100.wav");
    CLoopFileReader r;
    ASSERT_EQ(r.Open(in.c_str()), S_OK);
    const LONG frames = r.FrameCount();
    r.Close();
    CBeatcell clip(nullptr, nullptr);
    ASSERT_EQ(clip.LoadFile("in", in.c_str(), FloatFormat(2, 48000), nullptr, true, false, 100), S_OK);

    // Back at the file's rate the audio is the file's again, not resampled twice.
    CBeatcell plain(nullptr, nullptr);
    ASSERT_EQ(plain.LoadFile("in", in.c_str(), FloatFormat(2, 44100), nullptr, true, false, 100), S_OK);
    // `clip` holds audio resampled to 48000 Hz at this point. Resampling that back would leave
    // small differences, so the byte comparison with `plain`, loaded straight at 44100 Hz, passes
    // only if the original samples are used.
    ASSERT_EQ(clip.PrepareForFormat(FloatFormat(2, 44100)), S_OK);
    ASSERT_EQ(clip.GetWave()->Frames(), frames);
    EXPECT_EQ(0, std::memcmp(clip.GetWave()->Data(), plain.GetWave()->Data(), size_t(frames) * 2 * sizeof(float)));
    // The slice has to return to the file's frame count together with the wave.
    EXPECT_EQ(clip.Slice(0)->sampleLength, frames);
}

TEST(LoopFileLoad, MissingAndForeignFilesLeaveTheClipEmpty) {
    talvotest::TempDir dir;
    const std::string text = dir.file("text.wav");
    ASSERT_TRUE(WriteBytes(text, {'h', 'e', 'l', 'l', 'o'}));
    // The first path was not created; the second exists but is 5 bytes without a RIFF header. Both
    // must fail alike.
    for (const std::string& path : {dir.file("none.wav"), text}) {
        CBeatcell clip(nullptr, nullptr);
        LONG detail = -1;
        EXPECT_EQ(clip.LoadFile("n", path.c_str(), FloatFormat(2, 44100), &detail, false, false, 10), E_FAIL);
        // A detail of 0 sets these failures apart from the beat and length limits, which report 1
        // and 2.
        EXPECT_EQ(detail, 0);
        EXPECT_TRUE(clip.IsEmpty());
        EXPECT_EQ(clip.GetWave(), nullptr);
    }
}
