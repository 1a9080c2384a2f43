// Frames held in memory by file references (merges, guard frames, 24-bit as float against sox),
// the collection of a project load, and loop clips rendered from them: exact lengths, repeats,
// gains, pitch following measured on the output, and renderers that stay inside the loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/clips/AudClip.h"
#include "audio/clips/ClipStream.h"
#include "audio/engine/EngineError.h"
#include "audio/files/refs/RangeCollection.h"
#include "tests/audio/clips/ClipFixture.h"
#include "tests/audio/files/refs/FileRefFixture.h"
#include "tests/audio/streams/StreamsToolSupport.h"
#include "tests/support/RequireTool.h"

namespace {

using filereftest::TestFormat;
using filereftest::W;
using wavetest::HaveSox;
using wavetest::ReadBytes;
using wavetest::RunTool;

class PreloadTest : public filereftest::FileRefTest {
protected:
    // Reads [first, end) in the file's own sample format. That equals the held block only where
    // frames are kept as stored, as with 16 bits; deeper integer files are held as floats and are
    // compared with sox instead.
    std::vector<BYTE> FileFrames(const std::string& path, LONG first, LONG end, DWORD frameBytes) {
        CFileRef* ref = OpenRef(path);
        std::vector<BYTE> out(size_t(end - first) * frameBytes);
        EXPECT_EQ(ref->GetFile()->Read(first, AUDFILE_SEEK_BEGIN, out.data(), end - first), end - first);
        ref->Release();
        return out;
    }
    // The block holding first: its frames [first, end) and its guard equal to its first frame.
    void ExpectBlock(CFileRef* ref, LONG rangeStart, LONG rangeEnd, const std::vector<BYTE>& file) {
        // file must hold the frames from 0 on, because the block is looked up in it at rangeStart.
        // rangeStart has to be the first frame of a held range: the data pointer and the returned
        // start refer to the block, not to a frame inside it.
        LONG length = 0, start = 0;
        const BYTE* data = ref->GetPreloadedRange(rangeStart, &length, &start);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(start, rangeStart);
        EXPECT_EQ(length, rangeEnd - rangeStart);
        const DWORD fb = ref->GetPreloadedFrameBytes();
        EXPECT_EQ(0, std::memcmp(data, file.data() + size_t(rangeStart) * fb, size_t(length) * fb));
        // The guard lies directly behind the last frame and isn't part of length. It lets an
        // interpolating read at the end of the loop find the loop's first frame as its neighbour.
        EXPECT_EQ(0, std::memcmp(data + size_t(length) * fb, data, fb)) << "guard frame";
    }
};

TEST_F(PreloadTest, MergedRangesHoldTheFileFramesAndAGuard) {
    const WAVEFORMATEX f = TestFormat(2, 16, false, 8000);
    const std::string path = MakeWave("a.wav", f, 5000);
    const std::vector<BYTE> file = FileFrames(path, 0, 5000, 4);
    struct Step {
        LONG first, end;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<Step> ranges;  // resident afterwards
    };
    // Ranges are half-open. [50, 2050) overlaps both [0, 100) and [2000, 2100), so the three
    // become one block [0, 2100). [0, 100) and [100, 300) share no frame but touch and are merged
    // too, while a gap of 100 frames keeps two blocks.
    const std::vector<Case> cases = {
        {"one range", {{0, 1000}}, {{0, 1000}}},
        {"extended right", {{0, 1000}, {500, 1500}}, {{0, 1500}}},
        {"extended left", {{1000, 2000}, {500, 1200}}, {{500, 2000}}},
        {"extended both sides", {{1000, 2000}, {500, 2500}}, {{500, 2500}}},
        {"joins two ranges", {{0, 100}, {2000, 2100}, {50, 2050}}, {{0, 2100}}},
        {"apart", {{0, 100}, {200, 300}}, {{0, 100}, {200, 300}}},
        {"touching", {{0, 100}, {100, 300}}, {{0, 300}}},
        {"inside", {{0, 1000}, {10, 20}}, {{0, 1000}}},
        {"cut at the file's end", {{4900, 9000}}, {{4900, 5000}}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // A new reference for each case and a release at its end, so that ranges loaded for one
        // case don't show up in the next.
        CFileRef* ref = OpenRef(path);
        ASSERT_NE(ref, nullptr);
        for (const Step& s : tc.steps) ASSERT_TRUE(ref->PreloadRange(s.first, s.end));
        ASSERT_EQ(ref->GetPreloadedCount(), int(tc.ranges.size()));
        for (const Step& r : tc.ranges) {
            ExpectBlock(ref, r.first, r.end, file);
            EXPECT_TRUE(ref->IsRangePreloaded(r.first, r.end));
            // One frame more than the range must not count as held, even though the guard frame is
            // in memory there.
            EXPECT_FALSE(ref->IsRangePreloaded(r.first, r.end + 1));
        }
        ref->Release();
    }
    CFileRef* ref = OpenRef(path);
    // A range that starts at the end of the file has no frame to load and is refused, whereas one
    // that starts inside and ends behind it is cut. A negative start is refused as well.
    EXPECT_FALSE(ref->PreloadRange(5000, 6000));
    EXPECT_FALSE(ref->PreloadRange(-1, 10));
    ASSERT_TRUE(ref->PreloadRange(0, 10));
    LONG length = 7, start = 7;
    // Frame 10 is the first one outside [0, 10): the answer is null, and length is set to 0
    // instead of keeping the 7 it came with.
    EXPECT_EQ(ref->GetPreloadedRange(10, &length, &start), nullptr);
    EXPECT_EQ(length, 0);
    // Frame 3 is held, but without a place for the length no pointer is given out.
    EXPECT_EQ(ref->GetPreloadedRange(3, nullptr, &start), nullptr);
    ref->RemovePreloadedRange(0);
    EXPECT_EQ(ref->GetPreloadedCount(), 0);
    EXPECT_FALSE(ref->IsRangePreloaded(0, 10));
    ref->Release();
}

// 24-bit and 32-bit integer files are held as floats; a stereo extensible header's channel mask
// (3) must not pass for the float subformat.
TEST_F(PreloadTest, TwentyFourAndThirtyTwoBitIntegerRangesEqualSoxFloatingPoint) {
    TALVO_REQUIRE_TOOL(HaveSox(), "sox is needed");
    for (int bits : {24, 32})
    for (int channels : {1, 2}) {
        SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(channels) + " channels");
        const std::string path = dir.file("a" + std::to_string(bits) + "_" + std::to_string(channels) + ".wav");
        int status = 0;
        // One second at 8 kHz gives 8000 frames, enough for the range up to 6000 used below.
        RunTool("sox -n -r 8000 -e signed-integer -b " + std::to_string(bits) + " -c " + std::to_string(channels) +
                    " '" + path + "' synth 1 sine 300 sine 440 gain -1 2>&1",
                &status);
        ASSERT_EQ(status, 0);
        CFileRef* ref = OpenRef(path);
        ASSERT_NE(ref, nullptr);
        // Four bytes per sample for both depths, as the frames are held as floats. The size is
        // known before anything is loaded.
        EXPECT_EQ(ref->GetPreloadedFrameBytes(), DWORD(4 * channels));
        // Built from two pieces: [2000, 3000) first, then extended on both sides.
        ASSERT_TRUE(ref->PreloadRange(2000, 3000));
        // The new range surrounds the held one, so frames are needed on both sides and everything
        // must end up as a single block of 5900 converted frames.
        ASSERT_TRUE(ref->PreloadRange(100, 6000));
        LONG length = 0, start = 0;
        const BYTE* data = ref->GetPreloadedRange(100, &length, &start);
        ASSERT_NE(data, nullptr);
        ASSERT_EQ(length, 5900);
        const std::string raw = dir.file("f.raw");
        // "=6000s" is a position counted from the start, not a length, so sox delivers the same
        // frames [100, 6000).
        RunTool("sox '" + path + "' -t raw -e floating-point -b 32 '" + raw + "' trim 100s =6000s 2>&1", &status);
        ASSERT_EQ(status, 0);
        const std::vector<BYTE> expected = ReadBytes(raw);
        ASSERT_EQ(expected.size(), size_t(5900) * 4 * channels);
        if (bits == 24) {
            // A float has 24 bits of precision, so every 24-bit sample fits exactly and the bytes
            // must be equal. A 32-bit sample doesn't, hence the tolerance in the other branch.
            EXPECT_EQ(0, std::memcmp(data, expected.data(), expected.size()));
        } else {
            // sox rounds 32-bit samples to multiples of 128 before its float conversion: within a step.
            std::vector<float> got(expected.size() / 4), want(expected.size() / 4);
            std::memcpy(got.data(), data, expected.size());
            std::memcpy(want.data(), expected.data(), expected.size());
            double worst = 0;
            for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, double(std::fabs(got[i] - want[i])));
            EXPECT_LE(worst, 128.0 / 2147483648.0);
        }
        EXPECT_EQ(0, std::memcmp(data + expected.size(), data, 4 * size_t(channels))) << "guard frame";
        ref->Release();
    }
}

TEST_F(PreloadTest, CollectionPreloadsEveryReferenceOnceAndStopsAtAFailure) {
    const WAVEFORMATEX f = TestFormat(1, 16, false, 8000);
    CFileRef* a = OpenRef(MakeWave("a.wav", f, 1000));
    CFileRef* b = OpenRef(MakeWave("b.wav", f, 1000));
    ASSERT_TRUE(a && b);
    CRangeCollection collection;
    // Records are only noted between Begin and End; the frames are loaded by End.
    collection.Begin();
    EXPECT_TRUE(collection.Record(a, 0, 100));
    EXPECT_TRUE(collection.Record(a, 50, 300));
    EXPECT_TRUE(collection.Record(b, 500, 900));
    // An end before the start is refused at once and leaves the ranges already noted for this file
    // alone.
    EXPECT_FALSE(collection.Record(b, 10, 5));
    EXPECT_EQ(collection.GetFileCount(), 2u);
    // One count is the test's and one the collection's: two records for the same file hold it only
    // once.
    EXPECT_EQ(a->GetRefCount(), 2);  // held while collected
    EXPECT_TRUE(collection.End());
    EXPECT_TRUE(collection.IsEmpty());
    EXPECT_EQ(a->GetRefCount(), 1);
    // [0, 100) and [50, 300) were noted separately and come out as one range.
    EXPECT_TRUE(a->IsRangePreloaded(0, 300));
    EXPECT_TRUE(b->IsRangePreloaded(500, 900));
    // A range past the file fails the whole call and empties the collection.
    collection.Record(a, 2000, 3000);
    collection.Record(b, 0, 10);
    EXPECT_FALSE(collection.End());
    EXPECT_TRUE(collection.IsEmpty());
    // A reference let go while collected stays alive until the collection ends.
    collection.Record(b, 0, 20);
    // This drops the test's last count, so from here on only the collection keeps b alive. b must
    // not be used again after Cancel.
    b->Release();
    collection.Cancel();
    a->Release();
}

// ---- loop rendering ---------------------------------------------------------------------------

TEST(LoopPlanTest, CaseSplitAndCrossfades) {
    // L is the loop's length in source frames and S the output frames wanted from one pass. ratio
    // is the number of source frames per output frame, so S × ratio frames of source are needed,
    // and the kind depends on how that compares with L.
    struct Case {
        const char* name;
        LONG L, S;
        double ratio;
        bool unity;
        AudLoopPlan::Kind kind;
        LONG needed, crossfade, slices, overlap, jump;
    };
    // Lengthening overlaps whole copies of the loop: 3 × 44100 − 2 × 11025 = 110250 and 2 × 44100
    // − 33075 = 55125 frames needed. Shortening skips what is too much: 44100 − 43000 = 1100 as
    // the jump. When exactly L frames are needed, as with 40000 × 44100 / 40000, there is neither
    // crossfade nor jump.
    const std::vector<Case> cases = {
        {"lengthen 1 s to 2.5 s", 44100, 110250, 1.0, true, AudLoopPlan::kLengthen, 110250, 7350, 3, 11025, 0},
        {"lengthen by pitch", 44100, 44100, 1.25, false, AudLoopPlan::kLengthen, 55125, 11025, 2, 33075, 0},
        {"shorten by 2.5 percent", 44100, 43000, 1.0, true, AudLoopPlan::kShorten, 43000, 1102, 0, 0, 1100},
        {"shorten to half", 44100, 22050, 1.0, true, AudLoopPlan::kShorten, 22050, 11025, 0, 0, 22050},
        {"copy", 44100, 44100, 1.0, true, AudLoopPlan::kCopy, 44100, 0, 0, 0, 0},
        {"resample", 44100, 40000, 44100.0 / 40000.0, false, AudLoopPlan::kResample, 44100, 0, 0, 0, 0},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const AudLoopPlan p = PlanLoopRender(tc.L, tc.S, tc.ratio, 44100, tc.unity);
        EXPECT_EQ(p.kind, tc.kind);
        EXPECT_EQ(p.needed, tc.needed);
        EXPECT_EQ(p.crossfadeLength, tc.crossfade);
        EXPECT_EQ(p.slices, tc.slices);
        EXPECT_EQ(p.overlap, tc.overlap);
        EXPECT_EQ(p.jump, tc.jump);
    }
}

TEST(LoopPlanTest, PlaybackRatioFoldsTheInterval) {
    CAudEventImp imp;
    imp.rate = 1.5;
    imp.rate2 = 2.0;
    // The two rates multiply. Pitch following is still off, so the target key 7 has no say.
    EXPECT_DOUBLE_EQ(imp.GetPlaybackRatio(7), 3.0);
    imp.pitchFollow = TRUE;
    imp.rate = imp.rate2 = 1.0;
    struct Case {
        LONG root, target;
        int semitones;
    };
    // The interval target − root is folded into −6 to 5 semitones: 0 to 10 plays 2 down instead of
    // 10 up, 11 to 0 plays 1 up, and 6 goes down rather than up. A key of −1 on either side means
    // no shift.
    for (const Case c : {Case{3, 0, -3}, Case{0, 10, -2}, Case{0, 5, 5}, Case{0, 6, -6}, Case{11, 0, 1}, Case{-1, 4, 0},
                         Case{4, -1, 0}}) {
        imp.rootKey = c.root;
        EXPECT_NEAR(imp.GetPlaybackRatio(c.target), std::pow(2.0, c.semitones / 12.0), 1e-12)
            << c.root << " -> " << c.target;
    }
}

// Every variant over a source of exactly the loop's frames, on the heap so that a read past it
// is caught: the shorten case reaches the loop's last frame, whose neighbour is the loop's first.
TEST(LoopPlanTest, RenderersReadNothingPastTheLoop) {
    const LONG L = 1000;
    std::vector<int16_t> s16(L * 2);
    std::vector<float> s32(L * 2);
    for (LONG i = 0; i < 2 * L; ++i) {
        // Interleaved stereo with values from −10000 to 9999, so nothing clips. The float copy
        // holds the same samples divided by 32768, which is exact, so both source types can be
        // compared afterwards.
        s16[size_t(i)] = int16_t((i * 37) % 20000 - 10000);
        s32[size_t(i)] = float(s16[size_t(i)]) / 32768.0f;
    }
    struct Shape {
        LONG S;
        double ratio;
    };
    // The shapes reach the different kinds: 900 × 1.07 = 963 frames are fewer than the loop's 1000
    // and shorten it, while 2500 × 0.83 = 2075 need more than two passes and lengthen it.
    for (const Shape sh : {Shape{900, 1.07}, Shape{1000, 0.9991}, Shape{1500, 1.0}, Shape{700, 1.0}, Shape{1000, 1.0004},
                           Shape{2500, 0.83}}) {
        const AudLoopPlan p = PlanLoopRender(L, sh.S, sh.ratio, 8000, false);
        AudLoopRender a;
        // A copy plan steps through the source frame by frame, so the ratio has to be exactly 1
        // there, whatever the shape asked for.
        a.ratio = p.kind == AudLoopPlan::kCopy ? 1.0 : sh.ratio;
        a.gainLeft = a.gainRight = 1.0;
        a.sourceStride = 2;
        a.secondChannelIndex = 1;
        a.outChannels = 2;
        a.loopLength = L;
        a.crossfadeStart = p.crossfadeStart;
        a.crossfadeLength = p.crossfadeLength;
        a.jump = p.jump;
        a.overlap = p.overlap;
        a.needed = p.needed;
        a.slices = p.slices;
        // Renders the whole output [0, S), so the start, each crossfade and the last frame of the
        // loop are all read.
        a.first = 0;
        a.last = sh.S;
        std::vector<float> of(size_t(sh.S) * 2);
        std::vector<double> od(size_t(sh.S) * 2);
        using V = void (*)(const AudLoopRender&);
        // The four tables must keep the same order, resample, shorten, lengthen, because one index
        // picks from all of them. Copy has no function of its own and uses the resampler.
        const V f16[3] = {LoopResampleInt16ToFloat, LoopShortenInt16ToFloat, LoopLengthenInt16ToFloat};
        const V d16[3] = {LoopResampleInt16ToDouble, LoopShortenInt16ToDouble, LoopLengthenInt16ToDouble};
        const V f32[3] = {LoopResampleFloatToFloat, LoopShortenFloatToFloat, LoopLengthenFloatToFloat};
        const V d32[3] = {LoopResampleFloatToDouble, LoopShortenFloatToDouble, LoopLengthenFloatToDouble};
        const int c = p.kind == AudLoopPlan::kShorten ? 1 : p.kind == AudLoopPlan::kLengthen ? 2 : 0;
        a.source = s16.data();
        a.out = of.data();
        f16[c](a);
        a.out = od.data();
        d16[c](a);
        for (size_t i = 0; i < of.size(); ++i) ASSERT_FLOAT_EQ(of[i], float(od[i])) << sh.S << " " << i;
        a.gainLeft = a.gainRight = 1.0 / 32768.0;
        std::vector<float> ofs(of.size());
        std::vector<double> ods(od.size());
        a.gainLeft = a.gainRight = 1.0;
        a.source = s32.data();
        a.out = ofs.data();
        f32[c](a);
        a.out = ods.data();
        d32[c](a);
        for (size_t i = 0; i < of.size(); ++i) {
            // With equal gains the int16 renderers give values on the sample scale and the float
            // ones values around 1, hence the division. The double outputs have to agree much more
            // closely than the float ones.
            ASSERT_NEAR(ofs[i], of[i] / 32768.0, 1e-5) << sh.S << " " << i;
            ASSERT_NEAR(ods[i], od[i] / 32768.0, 1e-9) << sh.S << " " << i;
        }
    }
}

// Collects loop blocks into one output buffer as a mix handler would.
// Puts loop blocks where the stream says, as a mix handler would.
struct LoopCollector final : IAudStreamHandler {
    LONG channels = 2;
    // blocks counts every call, also those without data, while frames counts only what was copied.
    // Zero blocks thus means that the stream never called the handler.
    LONG blocks = 0;
    LONG frames = 0;
    BYTE* base = nullptr;
    HRESULT OnBlock(AudStreamBlock* b) override {
        ++blocks;
        if (!b->data) return S_OK;
        frames += b->frames;
        const size_t frameBytes = sizeof(float) * size_t(channels);
        // offset is in frames from b->output, and a frame is one float per channel. Nothing is
        // cleared or added, so a frame the stream skips keeps what Render put there.
        std::memcpy(b->output + size_t(b->offset) * frameBytes, b->data, size_t(b->frames) * frameBytes);
        return S_OK;
    }
};

class LoopClipTest : public filereftest::FileRefTest {
protected:
    // A mono 16-bit sine loop at 44.1 kHz, resident.
    CAudClip* SineLoop(double hz, LONG frames, bool resident = true) {
        // Writes a new wave, makes a clip of one segment over it and loads the frames if asked.
        // With resident FALSE the caller can add segments or test the unloaded state first. The
        // caller deletes the clip.
        WAVEFORMATEX f = TestFormat(1, 16, false, 44100);
        wavetest::WaveParts parts;
        parts.format = &f;
        for (LONG i = 0; i < frames; ++i) {
            // The peak of 16000 is about 0.49 of full scale, which leaves room for crossfades that
            // add two reads and for the tests' limit of 1.0.
            const int16_t v = int16_t(std::lrint(16000.0 * std::sin(2.0 * M_PI * hz * i / 44100.0)));
            parts.samples.push_back(BYTE(v & 0xFF));
            parts.samples.push_back(BYTE((v >> 8) & 0xFF));
        }
        const std::string path = dir.file("loop" + std::to_string(++m_files) + ".wav");
        EXPECT_TRUE(wavetest::WriteBytes(path, wavetest::BuildWave(parts)));
        CFileRef* ref = OpenRef(path);
        CAudClip* clip = CreateAudClip();
        CAudSegment s;
        s.SetFileRef(ref);
        // The segment has its own hold on the file by now, so the count from OpenRef is given back
        // here; keeping it would leave the file open after the clip is deleted.
        ref->Release();
        s.length = frames;
        EXPECT_TRUE(clip->GetImp()->InsertSegment(s, 0));
        clip->SetLoopEnabled(TRUE);
        if (resident) {
            EXPECT_TRUE(clip->PrepareLoopData(FALSE, nullptr));
        }
        return clip;
    }
    std::vector<int16_t> Source(const CAudClip& clip) {
        // One int16 per frame, so this suits mono 16-bit clips only.
        std::vector<int16_t> s(size_t(clip.GetLength()));
        EXPECT_TRUE(clip.ReadFrames(0, clip.GetLength(), s.data()));
        return s;
    }
    HRESULT Render(const CAudClip& clip, LONG start, LONG end, LONG stretched, LONG targetKey, LoopCollector* sink,
                   std::vector<float>* output) {
        // No rendered sample comes near −7, so a frame the stream leaves out can be told from
        // silence.
        output->assign(size_t(end - start) * 2, -7.0f);
        sink->base = reinterpret_cast<BYTE*>(output->data());
        scratch.assign(4096 * 2, 0.0f);
        // The format is filled in again for every call, because StreamRange writes into it what it
        // delivers: 16 bits mono go in, 32 bits stereo come out.
        format.outputChannels = 2;
        format.sourceChannels = 1;
        format.bitsPerSample = 16;
        format.threadScratch = scratch.data();
        format.threadScratchBytes = DWORD(scratch.size() * sizeof(float));
        return clip.GetImp()->StreamRange(start, end, reinterpret_cast<BYTE*>(output->data()), nullptr,
                                          AUDSTREAM_DELIVER, sink, &format, 4, stretched, targetKey, 32);
    }
    // Members rather than locals, since format keeps a pointer to the scratch buffer after Render
    // has returned.
    std::vector<float> scratch;
    AudReadFormat format;
    int m_files = 0;
};

TEST_F(LoopClipTest, UnityLoopRepeatsTheSourceTimesThePanGains) {
    CAudClip* clip = SineLoop(441.0, 3000);
    clip->SetVolume(0.5f);
    clip->SetPan(0.25f);  // left min(1.5, 1) x 0.5, right min(0.5, 1) x 0.5
    const std::vector<int16_t> src = Source(*clip);
    LoopCollector sink;
    std::vector<float> out;
    // Starting inside the second pass and running into the fourth.
    ASSERT_EQ(Render(*clip, 4000, 10500, 3000, -1, &sink, &out), 1);
    EXPECT_EQ(sink.frames, 6500);
    EXPECT_EQ(format.bitsPerSample, 32);
    EXPECT_EQ(format.sourceChannels, 2);
    for (LONG i = 0; i < 6500; ++i) {
        // Output frame 0 is loop position 4000, which is source frame 1000 of the second pass. The
        // last one, 10499, is frame 1499 of the fourth.
        const double v = src[size_t((4000 + i) % 3000)] / 32768.0;
        ASSERT_FLOAT_EQ(out[size_t(2 * i)], float(v * 0.5)) << i;
        ASSERT_FLOAT_EQ(out[size_t(2 * i + 1)], float(v * 0.25)) << i;
    }
    delete clip;
}

// A loop of two segments has only its first resident: it loops that one and reads nothing after it
// (the second segment's 3,135 frames were once rendered from past the 900 loaded).
TEST_F(LoopClipTest, LoopOfSeveralSegmentsLoopsTheResidentOneOnly) {
    // Not loaded yet: the tail must be in the clip before PrepareLoopData decides which frames to
    // hold.
    CAudClip* clip = SineLoop(441.0, 900, false);
    const std::vector<int16_t> src = Source(*clip);
    const WAVEFORMATEX f = TestFormat(1, 16, false, 44100);
    CFileRef* ref = OpenRef(MakeWave("tail.wav", f, 3135));
    CAudSegment tail;
    tail.SetFileRef(ref);
    ref->Release();
    tail.length = 3135;
    ASSERT_TRUE(clip->GetImp()->InsertSegment(tail, 900));
    ASSERT_EQ(clip->GetLength(), 4035);
    ASSERT_TRUE(clip->PrepareLoopData(FALSE, nullptr));
    struct Case {
        LONG stretched, key;
    };
    clip->SetPitchFollow(TRUE);
    clip->SetRootKey(0);
    for (const Case tc : {Case{4035, -1}, Case{4035, 3}, Case{2000, -1}, Case{9000, 2}, Case{12105, -1}}) {
        SCOPED_TRACE(std::to_string(tc.stretched) + " key " + std::to_string(tc.key));
        LoopCollector sink;
        std::vector<float> out;
        // 6000 frames are more than one pass in most of these cases, so the wrap from the end of
        // the loop to its start is rendered too.
        ASSERT_EQ(Render(*clip, 0, 6000, tc.stretched, tc.key, &sink, &out), 1);
        EXPECT_EQ(sink.frames, 6000);
        for (float v : out) ASSERT_LE(std::fabs(v), 1.0f);
        if (tc.key == -1) {
            // Unity: each pass is the first segment stretched by the clip's own scale.
            const LONG pass = LONG(900.0 * tc.stretched / 4035.0 + 0.5);
            if (pass == 900) {
                for (LONG i = 0; i < 6000; ++i)
                    ASSERT_FLOAT_EQ(out[size_t(2 * i)], float(src[size_t(i % 900)] / 32768.0)) << i;
            }
        }
    }
    delete clip;
}

// A project's chunk with two loops over one file: the whole file, and a clip whose first segment
// is frames [100, 1000) followed by silence. The load makes one resident block of the whole file,
// so the block reaches past that segment into loud frames: rendering the clip must loop its first
// segment alone, never the frames the block holds after it.
TEST_F(LoopClipTest, LoadedLoopInsideALargerResidentBlockReadsOnlyItsFirstSegment) {
    const LONG quiet = 64;
    // Inside [100, 1000) the value runs from −64 to 64 in steps of one; everywhere else it is
    // 24000. One frame read outside the segment therefore stands out by far.
    auto sampleAt = [&](LONG i) { return int16_t(i >= 100 && i < 1000 ? i % (2 * quiet + 1) - quiet : 24000); };
    WAVEFORMATEX f = TestFormat(1, 16, false, 44100);
    wavetest::WaveParts parts;
    parts.format = &f;
    for (LONG i = 0; i < 5000; ++i) {
        const int16_t v = sampleAt(i);
        parts.samples.push_back(BYTE(v & 0xFF));
        parts.samples.push_back(BYTE((v >> 8) & 0xFF));
    }
    ASSERT_TRUE(wavetest::WriteBytes(dir.file("a.wav"), wavetest::BuildWave(parts)));
    doc.folder = W(dir.path());

    cliptest::MemChunkFile chunk;
    auto put = [&](const void* p, size_t n) {
        const BYTE* b = static_cast<const BYTE*>(p);
        chunk.bytes.insert(chunk.bytes.end(), b, b + n);
    };
    auto u32 = [&](LONG v) { put(&v, 4); };
    // The part that follows the segments of a looped clip: the flag byte 1, an 8-byte double and
    // two 64-bit words, all zero. Both clips need it to be recorded for residency.
    auto looped = [&]() {
        chunk.bytes.push_back(1);
        const double units = 0.0;
        const ULONGLONG extra[2] = {0, 0};
        put(&units, 8);
        put(extra, 16);
    };
    // Segment records are file index, start, file start and length.
    put("aud1", 4);
    u32(0);  // the length, patched below
    u32(2);  // sets
    // The third number is the count of segment records, each of four values. In key 2 the second
    // record has file index 0, which stands for silence: 900 + 3135 = 4035 frames in all.
    for (LONG v : {1, -1, 1, 1, 0, 0, 5000}) u32(v);  // key 1: the whole file
    looped();
    for (LONG v : {2, -1, 2, 1, 0, 100, 900, 0, 900, 0, 3135}) u32(v);  // key 2: [100, 1000), silence
    looped();
    // Has to be taken before the file table is appended, as it covers this part only. The four
    // bytes of the tag are not counted.
    const LONG length = LONG(chunk.bytes.size() - 4);
    std::memcpy(chunk.bytes.data() + 4, &length, 4);
    put("fref", 4);
    u32(1);
    // The name is stored with its terminating null, so "a.wav" takes 6 bytes.
    u32(6);
    put("a.wav", 6);
    u32(0);

    CClipChunkArchive archive(*table);
    CRangeCollection residency;
    // Set before Load, so that the loops' ranges are collected while loading. Nothing is resident
    // until End has run, where [0, 5000) and [100, 1000) of the same file merge into one block.
    archive.SetResidencyCollection(&residency);
    ASSERT_TRUE(archive.Load(&chunk, &doc));
    ASSERT_TRUE(residency.End());
    ASSERT_NE(archive.FindLoaded(2), nullptr);
    const std::unique_ptr<CAudClip> clip(CreateAudClip());
    ASSERT_TRUE(clip->GetImp()->CopyConstruct(*archive.FindLoaded(2)));
    ASSERT_EQ(clip->GetLength(), 4035);
    clip->SetLoopEnabled(TRUE);  // the stored flag asks for residency only
    ASSERT_TRUE(clip->IsLoopDataResident());
    LONG held = 0, heldStart = 0;
    // Asking for frame 100 returns the block that contains it, which starts at 0. A renderer has
    // to add the segment's offset itself and take the end from the segment, not from the block.
    ASSERT_NE(clip->GetSegment(0)->fileRef->GetPreloadedRange(100, &held, &heldStart), nullptr);
    ASSERT_EQ(heldStart, 0);
    ASSERT_EQ(held, 5000) << "the block must hold loud frames after the segment";
    clip->SetPitchFollow(TRUE);
    clip->SetRootKey(0);
    struct Case {
        LONG stretched, key;
    };
    // Crossfades add two reads with gains of at most 1.5 together.
    const float most = 1.5f * float(quiet) / 32768.0f;
    for (const Case tc : {Case{4035, -1}, Case{2000, -1}, Case{1000, 3}, Case{9000, -1}, Case{12105, 2}}) {
        SCOPED_TRACE(std::to_string(tc.stretched) + " key " + std::to_string(tc.key));
        LoopCollector sink;
        std::vector<float> out;
        ASSERT_EQ(Render(*clip, 0, 6000, tc.stretched, tc.key, &sink, &out), 1);
        EXPECT_EQ(sink.frames, 6000);
        float loudest = 0.0f;
        for (size_t i = 0; i < out.size(); ++i) {
            ASSERT_LE(std::fabs(out[i]), most) << "frame " << i / 2;
            loudest = std::max(loudest, std::fabs(out[i]));
        }
        // Silence would pass the upper limit as well, so the output must also reach half of the
        // quiet peak.
        EXPECT_GE(loudest, 0.5f * float(quiet) / 32768.0f) << "the loop plays";
        if (tc.stretched == 4035 && tc.key == -1) {
            // Pass after pass of file frames 100 to 999: output frame 900 is file frame 100 again,
            // not 1000.
            for (LONG i = 0; i < 6000; ++i)
                ASSERT_FLOAT_EQ(out[size_t(2 * i)], float(sampleAt(100 + i % 900) / 32768.0)) << i;
        }
    }
}

TEST_F(LoopClipTest, LoopsThatAreNotResidentReadAsExactSilence) {
    CAudClip* clip = SineLoop(441.0, 3000, false);
    EXPECT_FALSE(clip->IsLoopDataResident());
    LoopCollector sink;
    std::vector<float> out;
    // The call succeeds although there is nothing to play. The handler isn't called, and the zeros
    // must come from StreamRange itself, since Render filled the buffer with −7.
    ASSERT_EQ(Render(*clip, 0, 5000, 3000, -1, &sink, &out), 1);
    EXPECT_EQ(sink.blocks, 0);
    for (float v : out) ASSERT_EQ(v, 0.0f);
    // Deferred preparation goes to the collection; its end makes the loop resident.
    CRangeCollection collection;
    // Deferring needs a collection to put the range in; without one the call fails and loads
    // nothing.
    EXPECT_FALSE(clip->PrepareLoopData(TRUE, nullptr));
    EXPECT_TRUE(clip->PrepareLoopData(TRUE, &collection));
    EXPECT_FALSE(clip->IsLoopDataResident());
    EXPECT_TRUE(collection.End());
    EXPECT_TRUE(clip->IsLoopDataResident());
    // FALSE also comes back when there is nothing left to load, so callers can't take it for a
    // failure without asking IsLoopDataResident.
    EXPECT_FALSE(clip->PrepareLoopData(FALSE, nullptr));  // already resident
    delete clip;
}

TEST_F(LoopClipTest, RenderedSpansHaveExactlyTheFramesAsked) {
    TALVO_REQUIRE_TOOL(HaveSox(), "sox is not installed");
    struct Case {
        LONG stretched;
        LONG key;  // with pitch following from A
        LONG start, end;
    };
    CAudClip* clip = SineLoop(440.0, 44100);
    clip->SetPitchFollow(TRUE);
    clip->SetRootKey(0);
    // Spans begin and end at odd places on purpose: [100, 70001) runs over two pass limits of
    // 30000, [1, 2) is a single frame, and [59999, 60001) has one frame on each side of the limit
    // at 60000.
    for (const Case tc : {Case{44100, -1, 0, 44100}, Case{30000, 2, 100, 70001}, Case{110250, -1, 0, 110250},
                          Case{43000, 5, 12345, 99999}, Case{44100, 3, 1, 2}, Case{60000, 11, 59999, 60001}}) {
        SCOPED_TRACE(std::to_string(tc.stretched) + " key " + std::to_string(tc.key));
        LoopCollector sink;
        std::vector<float> out;
        ASSERT_EQ(Render(*clip, tc.start, tc.end, tc.stretched, tc.key, &sink, &out), 1);
        EXPECT_EQ(sink.frames, tc.end - tc.start);
        for (size_t i = 0; i < out.size(); ++i) {
            // Finds holes between blocks, which the frame count alone would not show if another
            // block were delivered twice.
            ASSERT_NE(out[i], -7.0f) << "frame " << i / 2 << " not written";
            ASSERT_LE(std::fabs(out[i]), 1.0f);
        }
        {
            const std::string raw = dir.file("r.raw"), wav = dir.file("r.wav");
            std::vector<BYTE> bytes(out.size() * 4);
            std::memcpy(bytes.data(), out.data(), bytes.size());
            wavetest::WriteBytes(raw, bytes);
            int status = 0;
            // sox counts the frames independently: two channels of 32-bit floats make 8 bytes per
            // frame, so a span of 87654 frames must come back as that number.
            RunTool("sox -t f32 -r 44100 -c 2 '" + raw + "' '" + wav + "' 2>&1", &status);
            ASSERT_EQ(status, 0);
            EXPECT_EQ(RunTool("soxi -s '" + wav + "'"), std::to_string(tc.end - tc.start) + "\n");
        }
    }
    delete clip;
}

// Frequency from the positive-going zero crossings, interpolated between samples.
double LoopMeasureHz(const std::vector<float>& stereo, size_t from, size_t to) {
    // −1 stands for no crossing seen yet; real positions are never negative.
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i) {
        const double a = stereo[2 * (i - 1)], b = stereo[2 * i];
        // A sample of exactly 0 belongs to the upper side, so a crossing that lands on it is
        // counted once, not twice. Only the left channel is looked at.
        if (a < 0 && b >= 0) {
            // Straight line between the two samples: with a = −1 and b = 3 the crossing lies 1 / 4
            // of a frame behind sample i − 1.
            const double at = double(i - 1) + a / (a - b);
            if (first < 0) first = at;
            last = at;
            ++crossings;
        }
    }
    // n crossings enclose n − 1 periods. Fewer than two give no period and would divide by zero,
    // so the result is 0.
    return crossings > 1 ? (crossings - 1) * 44100.0 / (last - first) : 0.0;
}

TEST_F(LoopClipTest, PitchFollowingMovesTheFrequencyByTheRatio) {
    TALVO_REQUIRE_TOOL(streamstest::HaveNumpy(), "python3-numpy is not installed");
    CAudClip* clip = SineLoop(440.0, 44100);
    clip->SetPitchFollow(TRUE);
    clip->SetRootKey(0);  // A
    struct Case {
        LONG target;
        int semitones;
    };
    for (const Case tc : {Case{3, 3}, Case{10, -2}, Case{0, 0}, Case{6, -6}}) {
        SCOPED_TRACE(tc.target);
        LoopCollector sink;
        std::vector<float> out;
        ASSERT_EQ(Render(*clip, 0, 30000, 44100, tc.target, &sink, &out), 1);
        // Three semitones up from 440 Hz are about 523.3 Hz, two down 392.0 and six down 311.1.
        // The 1 percent tolerance is well below a semitone, which is about 6 percent.
        const double expected = 440.0 * std::pow(2.0, tc.semitones / 12.0);
        // Before the first crossfade of a lengthened or shortened loop.
        EXPECT_NEAR(LoopMeasureHz(out, 100, 20000), expected, expected * 0.01);
        {
            // The vector is interleaved, so elements 200 to 40000 are frames 100 to 20000, the
            // same stretch LoopMeasureHz looked at.
            const std::vector<float> head(out.begin() + 200, out.begin() + 40000);
            streamstest::WriteRaw(dir.file("pitch.f32"), head);
            const std::string result = streamstest::RunPython(dir.path(), streamstest::kLeftPeakHzScript,
                dir.file("pitch.f32"));
            EXPECT_NEAR(streamstest::Field(result, "freq"), expected, expected * 0.01) << result;
        }
    }
    delete clip;
}

TEST_F(LoopClipTest, OrdinaryClipsStreamFromDiskAndPlanWithoutData) {
    const WAVEFORMATEX f = TestFormat(2, 16, false, 8000);
    CFileRef* ref = OpenRef(MakeWave("d.wav", f, 3000));
    CAudClip* clip = CreateAudClip();
    CAudSegment s;
    s.SetFileRef(ref);
    ref->Release();
    s.length = 3000;
    ASSERT_TRUE(clip->GetImp()->InsertSegment(s, 0));
    // The silence splits the segment: clip frames 0 to 999 are file frames 0 to 999, 1000 to 1499
    // are silent, and 1500 to 3499 are file frames 1000 to 2999.
    ASSERT_TRUE(clip->InsertSilence(1000, 500));
    std::vector<BYTE> expected(3500 * 4);
    ASSERT_TRUE(clip->ReadFrames(0, 3500, expected.data()));

    struct RawSink final : IAudStreamHandler {
        BYTE* base = nullptr;
        LONG plans = 0;
        std::vector<LONG> planned;
        HRESULT OnBlock(AudStreamBlock* b) override {
            // A block without data is a plan: it tells what would be read and where it belongs, so
            // offset, length and timeline position are noted in that order.
            if (!b->data) {
                ++plans;
                planned.push_back(b->offset);
                planned.push_back(b->frames);
                planned.push_back(b->timelinePosition);
                return S_OK;
            }
            // Disk pieces: offset is the file frame; the segment's output starts at its first.
            const LONG first = first_file_frame.at(b->output);
            // The offset counts file frames, so the segment's first one is subtracted to get the
            // place in its output: file frame 1200 of the second part goes 200 frames behind its
            // start. A frame has 4 bytes here.
            std::memcpy(b->output + size_t(b->offset - first) * 4, b->data, size_t(b->frames) * 4);
            return S_OK;
        }
        std::map<BYTE*, LONG> first_file_frame;
    } sink;
    // Filled with a value that isn't silence, so the gap comes out right only if StreamRange
    // clears it; the sink gets no block for it.
    std::vector<BYTE> out(3000 * 4, 0xAB);
    sink.base = out.data();
    // [500, 3500): file frames 500..999 at out 0, silence, file frames 1000..2999 at out 1000.
    sink.first_file_frame[out.data()] = 500;
    sink.first_file_frame[out.data() + 1000 * 4] = 1000;
    AudReadFormat fmt;
    fmt.outputChannels = 2;
    fmt.clipTimelineStart = 10000;
    std::vector<BYTE> scratch(1 << 20);
    fmt.threadScratch = scratch.data();
    fmt.threadScratchBytes = DWORD(scratch.size());
    ASSERT_EQ(clip->GetImp()->StreamRange(500, 3500, out.data(), nullptr, AUDSTREAM_DELIVER, &sink, &fmt, 0, 0, -1, 32),
              1);
    // Frames 500 to 3499 of what ReadFrames gives: streaming and direct reading must agree on
    // every byte, the silence included.
    EXPECT_TRUE(std::vector<BYTE>(expected.begin() + 500 * 4, expected.end()) == out);
    // Planning delivers no samples, so no output buffer is passed.
    ASSERT_EQ(clip->GetImp()->StreamRange(500, 3500, nullptr, nullptr, AUDSTREAM_PLAN, &sink, &fmt, 0, 0, -1, 32), 1);
    EXPECT_EQ(sink.plans, 2);
    // File frame, count and timeline position for each part. The timeline is 10000 plus the clip
    // frame: the first part starts at clip frame 500, so 10500, the second at 1500, so 11500. The
    // silence between them gets no plan.
    EXPECT_EQ(sink.planned, (std::vector<LONG>{500, 500, 10500, 1000, 2000, 11500}));
    delete clip;
}

}  // namespace
