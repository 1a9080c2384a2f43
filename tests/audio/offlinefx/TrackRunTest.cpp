// Offline effects over a range of a track: the clip walk through the clips' segments, one new file
// per format, the clips rebuilt only once everything is written; the equaliser; checked against
// sox.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "audio/dxframework/offline/AudFxEffects.h"
#include "audio/dxframework/offline/AudFxFindPulse.h"
#include "audio/dxframework/offline/AudFxGate.h"
#include "audio/dxframework/offline/AudFxOutput.h"
#include "audio/dxframework/offline/SegmentSteps.h"
#include "audio/engine/EngineError.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "tests/audio/clips/ClipFixture.h"
#include "tests/audio/offlinefx/OfflineRunFixture.h"

namespace {

using filereftest::N;
using filereftest::W;
using namespace offlinefxtest;
using talvotest::TrimEnd;

class TrackRunTest : public OfflineRunTest {
protected:
    void TearDown() override {
        track.RemoveAllClips();
        clips.clear();
        OfflineRunTest::TearDown();
    }
    CAudClip* Place(const std::string& path, LONG start) {
        clips.emplace_back(ClipOver(path));
        track.PlaceClip(start, clips.back().get(), nullptr, nullptr, FALSE);
        return clips.back().get();
    }
    // The clip's audio as a wave file, then as floats.
    std::vector<float> Floats(const CAudClip& clip, const std::string& name) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(clip.WriteToWaveFile(&fs, 0, W(path).c_str(), 0, 0, nullptr));
        Sox("'" + path + "' -t f32 '" + path + ".f32'");
        return RawFloats(path + ".f32");
    }
    std::vector<float> SoxFloats(const std::string& in, const std::string& effects) {
        const std::string out = dir.file("sox" + std::to_string(soxRuns++) + ".f32");
        Sox("'" + in + "' -t f32 '" + out + "' " + effects);
        return RawFloats(out);
    }
    static double Worst(const std::vector<float>& a, size_t from, const std::vector<float>& b, size_t count) {
        double worst = 0;
        for (size_t i = 0; i < count; ++i) worst = std::max(worst, std::fabs(double(a[from + i]) - b[i]));
        return worst;
    }

    aud::CAudTrack track;
    std::vector<std::unique_ptr<CAudClip>> clips;
    int soxRuns = 0;
};

// Gain over a range that begins inside one clip and ends inside the next: the range matches sox,
// the rest of both clips is untouched, and both clips' new audio lies in one new file.
TEST_F(TrackRunTest, ARangeOverTwoClipsMatchesSoxAndGoesIntoOneFile) {
    const std::string a = Make("a.wav", "-b 24 -c 2", "synth 3 sine 440 brownnoise vol 0.8");
    const std::string b = Make("b.wav", "-b 24 -c 2", "synth 3 sine 300 pinknoise vol 0.7");
    CAudClip* first = Place(a, 0);
    CAudClip* second = Place(b, 200000);
    GainParams p;
    p.leftToLeft = p.rightToRight = -6;
    CAudFxGain fx(&p);
    ASSERT_TRUE(fx.Apply(run, track, u"take", 48000, 248000)) << std::hex << PeekLastEngineErrorWord();
    const auto one = Floats(*first, "one.wav"), two = Floats(*second, "two.wav");
    const auto aIn = SoxFloats(a, ""), bIn = SoxFloats(b, "");
    ASSERT_EQ(one.size(), 2u * 144000);
    ASSERT_EQ(two.size(), 2u * 144000);
    const auto aRef = SoxFloats(a, "trim 48000s vol -6dB"), bRef = SoxFloats(b, "trim 0 48000s vol -6dB");
    EXPECT_EQ(Worst(one, 0, aIn, 2 * 48000), 0.0);
    EXPECT_LT(Worst(one, 2 * 48000, aRef, 2 * 96000), 3e-7);
    EXPECT_LT(Worst(two, 0, bRef, 2 * 48000), 3e-7);
    EXPECT_EQ(Worst(two, 2 * 48000, std::vector<float>(bIn.begin() + 2 * 48000, bIn.end()), 2 * 96000), 0.0);
    const auto made = NewFiles();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(TrimEnd(RunTool("soxi -s '" + made[0] + "'").out), "144000");
    // The clips' processed parts are windows onto it, the rest onto their own files.
    EXPECT_EQ(Describe(*first), "0+48000@0:" + a + ";48000+96000@0:" + made[0] + ";");
    EXPECT_EQ(Describe(*second), "0+48000@96000:" + made[0] + ";48000+96000@48000:" + b + ";");
}

// Over a track range the analysis effects list positions on the track: the pulses of two click
// clips and the silences of a clip come at the clips' places plus their offsets, which a clip run
// on its own gives from its start.
TEST_F(TrackRunTest, AnalysisOverATrackListsPositionsOnTheTrack) {
    const std::string clicks = Make("clicks.wav", "-b 24 -c 2", "synth 0.01 sine 1000 vol 0.9 pad 0 0.49 repeat 3");
    Place(clicks, 100000);
    Place(clicks, 300000);
    CAudFxFindPulse finder(48000, GetPulseDefaults());
    ASSERT_TRUE(finder.Apply(run, track, nullptr, 0, -1)) << std::hex << PeekLastEngineErrorWord();
    const FWArray<long>& pulses = finder.GetPulseResults();
    ASSERT_EQ(pulses.GetCount(), 2 * 8);
    for (int i = 0; i < 8; ++i) {
        const long beat = (i < 4 ? 100000 : 300000) + 24000 * (i % 4);
        EXPECT_GE(pulses.GetAt(2 * i), beat) << i;
        EXPECT_LE(pulses.GetAt(2 * i), beat + 480) << i;
    }
    track.RemoveAllClips();

    // Silences at [0, 36000) and [84000, 156000) of the clip.
    const std::string tone = Make("tone.wav", "-b 24 -c 2", "synth 1 sine 440 vol 0.5 pad 0.75 1.5");
    CAudClip* clip = Place(tone, 50000);
    CAudFxGate alone(48000, GetGateDefaults(0));
    ASSERT_TRUE(alone.ApplyToClip(nullptr, *clip, nullptr, 0, -1, nullptr));
    CAudFxGate onTrack(48000, GetGateDefaults(0));
    ASSERT_TRUE(onTrack.Apply(run, track, nullptr, 0, -1)) << std::hex << PeekLastEngineErrorWord();
    const FWArray<long>& own = alone.GetGateResults();
    const FWArray<long>& placed = onTrack.GetGateResults();
    ASSERT_EQ(own.GetCount(), 4);
    ASSERT_EQ(placed.GetCount(), 4);
    EXPECT_EQ(own.GetAt(0), 0);
    EXPECT_NEAR(own.GetAt(1), 36000, 2400);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(placed.GetAt(i), own.GetAt(i) + 50000) << i;
}

// A clip of two segments reversed across their joint: the pieces come from the segments' ends in
// reverse order, raw-equal to sox's reverse of the same frames.
TEST_F(TrackRunTest, ReverseAcrossASegmentJointRawComparesWithSox) {
    const std::string a = Make("a.wav", "-b 24 -c 2", "synth 2 sine 440 brownnoise vol 0.8");
    const std::string b = Make("b.wav", "-b 24 -c 2", "synth 2 sine 300 pinknoise vol 0.7");
    CAudClip* clip = Place(a, 1000);
    std::unique_ptr<CAudClip> tail(ClipOver(b));
    ASSERT_TRUE(clip->InsertClip(96000, *tail));
    ASSERT_EQ(clip->GetSegmentCount(), 2);
    CAudFxReverse fx;
    // Clip frames 50000 .. 150000: 46000 of the first file, 54000 of the second.
    ASSERT_TRUE(fx.Apply(run, track, nullptr, 51000, 151000)) << std::hex << PeekLastEngineErrorWord();
    const std::string both = dir.file("both.wav");
    Sox("'" + a + "' '" + b + "' '" + both + "'");
    const std::string got = dir.file("got.wav");
    ASSERT_TRUE(clip->WriteToWaveFile(&fs, 0, W(got).c_str(), 0, 0, nullptr));
    Sox("'" + both + "' '" + dir.file("p1.wav") + "' trim 0 50000s");
    Sox("'" + both + "' '" + dir.file("p2.wav") + "' trim 50000s 100000s reverse");
    Sox("'" + both + "' '" + dir.file("p3.wav") + "' trim 150000s");
    Sox("'" + dir.file("p1.wav") + "' '" + dir.file("p2.wav") + "' '" + dir.file("p3.wav") + "' '" + dir.file("ref.wav") + "'");
    EXPECT_TRUE(SameRaw(dir.file("ref.wav"), got, "s24"));
    EXPECT_EQ(clip->GetLength(), 192000);
}

// Clips of two formats get a file each.
TEST_F(TrackRunTest, ClipsOfTwoFormatsGetAFileEach) {
    Place(Make("a.wav", "-b 24 -c 2", "synth 1 sine 440"), 0);
    Place(Make("b.wav", "-b 16 -c 1", "synth 1 sine 440"), 48000);
    Place(Make("c.wav", "-b 24 -c 2", "synth 1 sine 440"), 96000);
    GainParams p;
    CAudFxGain fx(&p);
    ASSERT_TRUE(fx.Apply(run, track, nullptr, 0, -1));
    auto made = NewFiles();
    std::sort(made.begin(), made.end());
    ASSERT_EQ(made.size(), 2u);
    std::vector<std::string> shapes;
    for (const auto& m : made)
        shapes.push_back(TrimEnd(RunTool("soxi -b '" + m + "'").out) + "/" + TrimEnd(RunTool("soxi -s '" + m + "'").out));
    std::sort(shapes.begin(), shapes.end());
    EXPECT_EQ(shapes, (std::vector<std::string>{"16/48000", "24/96000"}));
}

// A peak of +6 dB at 1 kHz raises a 1 kHz tone by 6 dB and leaves a 100 Hz tone alone (RMS by
// sox after the filter has settled); two adjacent clips are each filtered from silence.
TEST_F(TrackRunTest, TheEqualiserPeakRaisesItsToneAndLeavesALowOneAlone) {
    const EqBand peak[] = {{3, 0, 1000, 0, 1, 6, 0}, {0, 0, 0, 0, 0, 0, 0}};
    struct Case {
        int hz;
        double gainDb, within;
    } cases[] = {{1000, 6.0, 0.2}, {100, 0.0, 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        track.RemoveAllClips();
        clips.clear();
        const std::string in = Make("tone" + std::to_string(c.hz) + ".wav", "-b 24 -c 2",
                                    "synth 3 sine " + std::to_string(c.hz) + " vol 0.25");
        CAudClip* first = Place(in, 0);
        CAudClip* second = Place(in, 144000);
        CAudFxEq fx(48000, peak);
        ASSERT_TRUE(fx.Apply(run, track, nullptr, 0, -1)) << std::hex << PeekLastEngineErrorWord();
        const std::string out = dir.file("eq" + std::to_string(c.hz) + ".wav");
        ASSERT_TRUE(first->WriteToWaveFile(&fs, 0, W(out).c_str(), 0, 0, nullptr));
        const double before = Stat(in, "RMS     amplitude", "trim 0.5");
        const double after = Stat(out, "RMS     amplitude", "trim 0.5");
        EXPECT_NEAR(20 * std::log10(after / before), c.gainDb, c.within);
        EXPECT_EQ(Floats(*first, "f.wav"), Floats(*second, "s.wav"));
    }
}

// A parametric low-pass band (the designer's Butterworth sections) keeps a low tone and cuts one
// two octaves above its corner.
TEST_F(TrackRunTest, ALowPassBandKeepsALowToneAndCutsAHighOne) {
    const EqBand lowPass[] = {{2, 1, 2000, 0, 2, 0, -320}, {0, 0, 0, 0, 0, 0, 0}};
    struct Case {
        int hz;
        double lowest, highest;  // dB
    } cases[] = {{200, -0.5, 0.5}, {8000, -200, -30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        track.RemoveAllClips();
        clips.clear();
        const std::string in = Make("lp" + std::to_string(c.hz) + ".wav", "-b 24 -c 2", "synth 2 sine " + std::to_string(c.hz) + " vol 0.25");
        CAudClip* clip = Place(in, 0);
        CAudFxEq fx(48000, lowPass);
        ASSERT_TRUE(fx.Apply(run, track, nullptr, 0, -1)) << std::hex << PeekLastEngineErrorWord();
        const std::string out = dir.file("lpout" + std::to_string(c.hz) + ".wav");
        ASSERT_TRUE(clip->WriteToWaveFile(&fs, 0, W(out).c_str(), 0, 0, nullptr));
        const double db = 20 * std::log10(Stat(out, "RMS     amplitude", "trim 0.5") / Stat(in, "RMS     amplitude", "trim 0.5"));
        EXPECT_GE(db, c.lowest);
        EXPECT_LE(db, c.highest);
    }
}

TEST_F(TrackRunTest, AnEmptyBandListLeavesTheAudioAndABadBandWritesNothing) {
    const std::string in = Make("a.wav", "-b 24 -c 2", "synth 1 sine 440 brownnoise");
    CAudClip* clip = Place(in, 0);
    const EqBand none[] = {{0, 0, 0, 0, 0, 0, 0}};
    CAudFxEq empty(48000, none);
    ASSERT_TRUE(empty.Apply(run, track, nullptr, 0, -1));
    const std::string out = dir.file("same.wav");
    ASSERT_TRUE(clip->WriteToWaveFile(&fs, 0, W(out).c_str(), 0, 0, nullptr));
    EXPECT_TRUE(SameRaw(in, out, "s24"));
    const std::string before = Describe(*clip);
    for (auto& f : NewFiles()) std::filesystem::remove(f);
    const EqBand high[] = {{3, 0, 30000, 0, 1, 6, 0}, {0, 0, 0, 0, 0, 0, 0}};
    CAudFxEq bad(48000, high);
    EXPECT_FALSE(bad.Apply(run, track, nullptr, 0, -1));
    EXPECT_TRUE(NewFiles().empty());
    EXPECT_EQ(Describe(*clip), before);
}

// A write failure at each of the first writes, then a cancel at every progress call: the run
// fails, every clip keeps its segments and no new file is left.
TEST_F(TrackRunTest, FailedAndCancelledRunsChangeNoClipAndLeaveNoFile) {
    CAudClip* one = Place(Make("a.wav", "-b 24 -c 2", "synth 2 sine 440 brownnoise vol 0.8"), 0);
    CAudClip* two = Place(Make("b.wav", "-b 16 -c 2", "synth 2 sine 300 vol 0.5"), 150000);
    const std::string before = Describe(*one) + Describe(*two);
    GainParams gain;
    NormalizeParams norm{-1};
    RemoveDcParams dc;
    const EqBand peak[] = {{3, 0, 1000, 0, 1, 6, 0}, {0, 0, 0, 0, 0, 0, 0}};
    using Make = std::function<std::unique_ptr<CAudFx>()>;
    const std::vector<std::pair<const char*, Make>> effects = {
        {"gain", [&] { return std::make_unique<CAudFxGain>(&gain); }},
        {"reverse", [&] { return std::make_unique<CAudFxReverse>(); }},
        {"normalize", [&] { return std::make_unique<CAudFxNormalize>(&norm); }},
        {"dc", [&] { return std::make_unique<CAudFxRemoveDc>(&dc); }},
        {"eq", [&] { return std::make_unique<CAudFxEq>(48000, peak); }},
    };
    for (const auto& [name, make] : effects) {
        SCOPED_TRACE(name);
        for (int failAt : {1, 2, 3, 5}) {
            SCOPED_TRACE(failAt);
            int writes = 0;
            io.failWhen = [&](const wavefiletest::FileOp& op) { return op.kind == wavefiletest::FileOp::Write && ++writes == failAt; };
            SetLastEngineErrorWord(S_OK);
            EXPECT_FALSE(make()->Apply(run, track, nullptr, 10000, 200000));
            io.failWhen = nullptr;
            EXPECT_TRUE(FAILED(PeekLastEngineErrorWord()));
            EXPECT_TRUE(NewFiles().empty());
            EXPECT_EQ(Describe(*one) + Describe(*two), before);
        }
        Progress count;
        run.progress = &count;
        {
            // Counted on copies: the real clips stay as they are for the cancels.
            aud::CAudTrack other;
            std::unique_ptr<CAudClip> a(one->CloneClip()), b(two->CloneClip());
            other.PlaceClip(0, a.get(), nullptr, nullptr, FALSE);
            other.PlaceClip(150000, b.get(), nullptr, nullptr, FALSE);
            ASSERT_TRUE(make()->Apply(run, other, nullptr, 10000, 200000));
            other.RemoveAllClips();
            a.reset();
            b.reset();
            for (auto& f : NewFiles()) std::filesystem::remove(f);
        }
        ASSERT_GT(count.calls, 3);
        for (int stop = 1; stop <= count.calls; ++stop) {
            Progress refuse;
            refuse.stopAt = stop;
            run.progress = &refuse;
            auto fx = make();
            EXPECT_FALSE(fx->Apply(run, track, nullptr, 10000, 200000)) << stop;
            EXPECT_TRUE(fx->IsCancelled());
            EXPECT_TRUE(NewFiles().empty());
            EXPECT_EQ(Describe(*one) + Describe(*two), before);
        }
        run.progress = nullptr;
    }
}

// What the piece step hands an engine: where each piece was read and what it held.
struct PieceLog final : CAudFxImp {
    BOOL reversed = FALSE;
    BOOL silence = TRUE;
    std::vector<std::pair<LONG, LONG>> pieces;  // (clip offset, frames)
    bool allZero = true;
    BOOL IsReversed() const override { return reversed; }
    BOOL PassesSilence() const override { return silence; }
    BOOL IsInPlace() const override { return TRUE; }
    BOOL Process(CAudFxJob& job) override {
        pieces.emplace_back(job.current, job.frames);
        for (size_t i = 0; i < size_t(job.frames) * job.format.nBlockAlign; ++i) allZero = allZero && job.input[i] == 0;
        return TRUE;
    }
};

// 10000 frames through a 4096-frame buffer: 4096, 4096 and 1808 frames, forward at 0, 4096 and
// 8192, backwards at 5904, 1808 and 0; a silent segment read as zeros over whole frames of 8
// bytes, or carried as silence without reading when the effect lets it pass.
TEST_F(TrackRunTest, APieceStepWalksASegmentInBufferSizedPieces) {
    const std::string in = MakeWave("w.wav", filereftest::TestFormat(2, 32, true, 48000), 20000);
    std::unique_ptr<CAudClip> clip(ClipOver(in));
    CAudSegment file(*clip->GetSegment(0));
    file.fileStart = 3000;
    file.length = 10000;
    CAudSegment silent;
    silent.length = 10000;
    struct Case {
        const CAudSegment* segment;
        BOOL reversed, passes;
        std::vector<std::pair<LONG, LONG>> pieces;
        LONG recordLength;
        bool written;
    } cases[] = {
        {&file, FALSE, TRUE, {{0, 4096}, {4096, 4096}, {8192, 1808}}, 10000, true},
        {&file, TRUE, TRUE, {{5904, 4096}, {1808, 4096}, {0, 1808}}, 10000, true},
        {&silent, FALSE, FALSE, {{0, 4096}, {4096, 4096}, {8192, 1808}}, 10000, true},
        {&silent, FALSE, TRUE, {}, 10000, false},
    };
    for (const Case& c : cases) {
        PieceLog engine;
        engine.reversed = c.reversed;
        engine.silence = c.passes;
        CAudFxJob job;
        job.format = filereftest::TestFormat(2, 32, true, 48000);
        job.input.assign(4097 * 8, 0xFF);
        CAudFxOutputFile output;
        ASSERT_EQ(output.Create(&fs, W(dir.file("piece.wav")).c_str(), job.format, 10000), S_OK);
        AudFxPieceContext context;
        context.job = &job;
        context.output = [&](const WAVEFORMATEX&) { return &output; };
        AudFxPieceRecord record;
        LONG position = 0;
        ASSERT_TRUE(ProcessSegmentPiece(*c.segment, engine, context, &position, &record));
        EXPECT_EQ(position, 10000);
        EXPECT_EQ(engine.pieces, c.pieces);
        EXPECT_EQ(record.length, c.recordLength);
        EXPECT_EQ(record.output != nullptr, c.written);
        EXPECT_EQ(output.GetFrames(), c.written ? 10000 : 0);
        if (c.segment == &silent) {
            EXPECT_TRUE(engine.allZero);
        }
        output.Discard();
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("piece.wav")));
}

// An engine that leaves the audio as it is and asks for the import depth: through the floats
// (in place), or moving the clip's bytes into its own block, which the writer must convert.
struct ImportDepthFx final : CAudFxImp {
    BOOL wants = TRUE;
    BOOL bytes = FALSE;
    BOOL WantsImportBitDepth() const override { return wants; }
    BOOL IsInPlace() const override { return !bytes; }
    BOOL Process(CAudFxJob& job) override {
        if (!bytes) return job.ToFloat() && job.FromFloat();
        std::memcpy(job.output.data(), job.input.data(), size_t(job.frames) * job.format.nBlockAlign);
        return TRUE;
    }
};

struct CAudFxImportDepth final : CAudFx {
    explicit CAudFxImportDepth(BOOL wants = TRUE, BOOL bytes = FALSE) : CAudFx(MakeEngine(wants, bytes)) {}
    static ImportDepthFx* MakeEngine(BOOL wants, BOOL bytes) {
        auto* e = new ImportDepthFx;
        e->wants = wants;
        e->bytes = bytes;
        return e;
    }
};

class ImportDepthTest : public TrackRunTest {
protected:
    // The wave file's samples as sox writes them in the raw type (s32: its full scale as
    // integers; f64: +-1, exact for every depth here).
    template <typename T>
    std::vector<T> Raw(const std::string& wav, const std::string& type) {
        const std::string raw = wav + std::to_string(soxRuns++) + "." + type;
        Sox("'" + wav + "' -t " + type + " '" + raw + "'");
        std::ifstream in(raw, std::ios::binary);
        std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<T> out(b.size() / sizeof(T));
        std::memcpy(out.data(), b.data(), out.size() * sizeof(T));
        return out;
    }
    std::vector<int32_t> Samples(const std::string& wav) { return Raw<int32_t>(wav, "s32"); }
    std::vector<double> Exact(const std::string& wav) { return Raw<double>(wav, "f64"); }
    // sox's conversion of in into the options' format, without dither.
    std::string SoxConverted(const std::string& in, const std::string& options) {
        const std::string out = dir.file("ref" + std::to_string(soxRuns++) + ".wav");
        Sox("-D '" + in + "' " + options + " '" + out + "'");
        return out;
    }
    static std::string Shape(const std::string& wav) {
        return TrimEnd(RunTool("soxi -b '" + wav + "'").out) + " " + TrimEnd(RunTool("soxi -e '" + wav + "'").out);
    }
    // How many samples of got differ from want. A cut to fewer bits (depth, 0 for none) may round
    // a source sample lying exactly half way between two steps either way: one step apart.
    static size_t Mismatches(const std::vector<int32_t>& got, const std::vector<int32_t>& want,
                             const std::vector<double>& source, int depth) {
        if (got.size() != want.size() || got.size() != source.size()) return std::max(got.size(), want.size()) + 1;
        size_t bad = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            if (got[i] == want[i]) continue;
            const double steps = std::fabs(source[i]) * std::ldexp(1.0, depth - 1);
            const bool tie = depth > 0 && steps - std::floor(steps) == 0.5;
            if (!(tie && std::llabs(LONGLONG(got[i]) - want[i]) == (1LL << (32 - depth)))) ++bad;
        }
        return bad;
    }
};

// A clip run on its own is written at the import depth, sample for sample what sox makes of it;
// with no import depth set, or an engine that does not ask for it, the clip's own depth stays.
TEST_F(ImportDepthTest, AClipIsWrittenAtTheImportDepthAsSoxConvertsIt) {
    const std::string s16 = Make("s16.wav", "-b 16 -c 2", "synth 2.3 sine 440 brownnoise vol 0.9");
    const std::string s24 = Make("s24.wav", "-b 24 -c 1", "synth 2.3 sine 300 vol 0.97");
    const std::string f32 = Make("f32.wav", "-e floating-point -b 32 -c 2", "synth 2.3 sine 440 brownnoise vol 0.9");
    struct Case {
        const std::string* in;
        LONG depth;
        BOOL wants, bytes;
        const char* shape;     // soxi's bits and encoding of the result
        const char* options;   // sox's own conversion to compare with
    } cases[] = {
        {&s16, 24, TRUE, FALSE, "24 Signed Integer PCM", "-b 24"},
        {&s16, 32, TRUE, FALSE, "32 Floating Point PCM", "-e floating-point -b 32"},
        {&s24, 16, TRUE, FALSE, "16 Signed Integer PCM", "-b 16"},
        {&f32, 24, TRUE, FALSE, "24 Signed Integer PCM", "-e signed -b 24"},
        {&s16, 24, TRUE, TRUE, "24 Signed Integer PCM", "-b 24"},
        {&s24, 16, TRUE, TRUE, "16 Signed Integer PCM", "-b 16"},
        {&s16, 0, TRUE, FALSE, "16 Signed Integer PCM", ""},
        {&s24, 16, FALSE, FALSE, "24 Signed Integer PCM", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.in + " at " + std::to_string(c.depth) + (c.wants ? "" : " not wanted") + (c.bytes ? " (bytes)" : ""));
        std::unique_ptr<CAudClip> clip(ClipOver(*c.in));
        CAudFxImportDepth fx(c.wants, c.bytes);
        fx.SetImportBitDepth(c.depth);
        const std::string out = dir.file("out" + std::to_string(n++) + ".wav");
        ASSERT_TRUE(fx.ApplyToClip(&fs, *clip, W(out).c_str(), 0, -1, nullptr)) << std::hex << PeekLastEngineErrorWord();
        EXPECT_EQ(Shape(out), c.shape);
        EXPECT_EQ(TrimEnd(RunTool("soxi -s '" + out + "'").out), "110400");
        const std::string ref = *c.options ? SoxConverted(*c.in, c.options) : *c.in;
        const std::vector<int32_t> got = Samples(out);
        const bool cut = c.wants && c.depth > 0 && c.depth < 32;
        EXPECT_EQ(Mismatches(got, Samples(ref), Exact(*c.in), cut ? int(c.depth) : 0), 0u);
    }
}

// Over a track, clips of 16 and of 24 bits fold into one output at the import depth, and each
// clip's new audio is sox's conversion of its old.
TEST_F(ImportDepthTest, ClipsOfTwoDepthsShareOneFileAtTheImportDepth) {
    const std::string a = Make("a.wav", "-b 16 -c 2", "synth 1 sine 440 brownnoise vol 0.8");
    const std::string b = Make("b.wav", "-b 24 -c 2", "synth 1.5 sine 300 pinknoise vol 0.7");
    CAudClip* first = Place(a, 0);
    CAudClip* second = Place(b, 60000);
    CAudFxImportDepth fx;
    fx.SetImportBitDepth(24);
    ASSERT_TRUE(fx.Apply(run, track, u"take", 0, -1)) << std::hex << PeekLastEngineErrorWord();
    const auto made = NewFiles();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(Shape(made[0]), "24 Signed Integer PCM");
    EXPECT_EQ(TrimEnd(RunTool("soxi -s '" + made[0] + "'").out), "120000");
    const std::string one = dir.file("one.wav"), two = dir.file("two.wav");
    ASSERT_TRUE(first->WriteToWaveFile(&fs, 0, W(one).c_str(), 0, 0, nullptr));
    ASSERT_TRUE(second->WriteToWaveFile(&fs, 0, W(two).c_str(), 0, 0, nullptr));
    EXPECT_EQ(Mismatches(Samples(one), Samples(SoxConverted(a, "-b 24")), Exact(a), 0), 0u);
    EXPECT_EQ(Mismatches(Samples(two), Samples(b), Exact(b), 0), 0u);
}

}  // namespace
