#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "stretch/engine/StretchEngine.h"
#include "tests/stretch/engine/Signals.h"

using namespace stretch;

namespace {

// Runs interleaved input through the engine in blocks of changing size, then flushes; the frames
// it handed out.
std::vector<float> Stream(CStretchEngine& e, const std::vector<float>& in, int channels) {
    std::vector<float> out, buf(20000);
    const int sizes[] = {1000, 37, 4096, 513, 2};
    size_t at = 0;
    for (int k = 0; at < in.size(); ++k) {
        const int n = static_cast<int>(std::min<size_t>(sizes[k % 5] * channels, in.size() - at));
        int got = -1;
        EXPECT_EQ(e.Process(in.data() + at, n, buf.data(), static_cast<int>(buf.size()), &got), 1);
        out.insert(out.end(), buf.begin(), buf.begin() + got);
        at += n;
    }
    for (int guard = 0; guard < 10000; ++guard) {
        int got = -1;
        const int rc = e.Flush(buf.data(), 3000, &got);
        if (rc != 0) {
            EXPECT_EQ(rc, 1);
            break;
        }
        out.insert(out.end(), buf.begin(), buf.begin() + got);
    }
    return out;
}

}  // namespace

TEST(StretchEngine, NothingBeforeSetupAndSettingsAreClamped) {
    CStretchEngine e;
    float buf[16] = {};
    int got = 7;
    EXPECT_EQ(e.Process(buf, 16, buf, 16, &got), 0);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(e.Flush(buf, 16, &got), 1);
    EXPECT_EQ(e.Flush(buf, 16, nullptr), CStretchEngine::kFail);
    struct Case {
        int code, stored;
    } codes[] = {{0, 201}, {200, 201}, {203, 203}, {250, 206}};
    for (const Case& c : codes) {
        e.SetQuality(c.code);
        EXPECT_EQ(e.Quality(), c.stored) << c.code;
    }
    e.SetFormantScale(0.1);
    EXPECT_EQ(e.FormantScale(), 0.5);
    e.SetFormantScale(3);
    EXPECT_EQ(e.FormantScale(), 2.0);
    EXPECT_EQ(e.Setup(1.0, 1.0, 3, 44100), CStretchEngine::kFail);
    EXPECT_EQ(e.Setup(NAN, 1.0, 1, 44100), CStretchEngine::kFail);
    EXPECT_EQ(e.Setup(1.0, 0.0, 1, 44100), CStretchEngine::kFail);
    EXPECT_EQ(e.Setup(1.0, 1.0, 1, 0), CStretchEngine::kFail);
}

// round(T x input frames) come out, exactly, at every quality and ratio, mono and stereo.
TEST(StretchEngine, OutputLengthIsTheTimeRatioTimesTheInput) {
    const auto mono = stretchtest::Sine(440, 44100, 15000);
    std::vector<float> stereo(2 * mono.size());
    for (size_t i = 0; i < mono.size(); ++i) stereo[2 * i] = stereo[2 * i + 1] = mono[i];
    for (int code = 201; code <= 206; ++code)
        for (double T : {0.5, 0.8, 1.0, 1.5, 2.0}) {
            const int channels = code % 2 ? 1 : 2;
            CStretchEngine e;
            e.SetQuality(code);
            ASSERT_EQ(e.Setup(T, 1.0, channels, 44100), CStretchEngine::kOk);
            const auto out = Stream(e, channels == 1 ? mono : stereo, channels);
            EXPECT_EQ(static_cast<long long>(out.size()), std::llround(T * mono.size()) * channels)
                << code << " T " << T;
        }
}

// A ratio the core cannot do is brought into its range, said so, and the owed length follows
// the ratio really used: 3.0 gives a 2x stretch, not one padded with silence to 3x.
TEST(StretchEngine, RatiosOutsideTheCoresRangeAreClampedAndReported) {
    const auto in = stretchtest::Sine(440, 44100, 10000);
    CStretchEngine e;
    EXPECT_EQ(e.Setup(3.0, 1.0, 1, 44100), CStretchEngine::kClamped);
    EXPECT_EQ(e.TimeRatio(), 2.0);
    const auto out = Stream(e, in, 1);
    EXPECT_EQ(out.size(), 20000u);
    EXPECT_EQ(e.Setup(1.0, 0.25, 1, 44100), CStretchEngine::kClamped);
    EXPECT_EQ(e.PitchFactor(), 0.5);
}

TEST(StretchEngine, SmallOutputBuffersLeaveTheRestQueued) {
    const auto in = stretchtest::Sine(440, 44100, 30000);
    CStretchEngine e;
    ASSERT_EQ(e.Setup(1.0, 1.0, 1, 44100), CStretchEngine::kOk);
    std::vector<float> buf(10);
    int got = 0;
    ASSERT_EQ(e.Process(in.data(), static_cast<int>(in.size()), buf.data(), 10, &got), 1);
    EXPECT_EQ(got, 10);
    long long total = got;
    for (int k = 0; k < 100000; ++k) {
        ASSERT_EQ(e.Process(in.data(), 0, buf.data(), 10, &got), 1);  // no new input: not a flush
        if (got == 0) break;
        total += got;
    }
    EXPECT_GT(total, 20000);
    EXPECT_EQ(e.OutputSamples(), total);
}

// The tail comes out the same, sample for sample, whatever piece sizes the flush is asked for
// (the silence after the input runs through the core only as far as each piece needs), and is
// exactly as long as the time ratio says; mono and stereo, stretched and shortened.
TEST(StretchEngine, AFlushInSmallPiecesGivesTheTailOfOneLargeFlush) {
    const struct {
        double time;
        int channels;
    } cases[] = {{1.0, 1}, {2.0, 1}, {0.5, 2}, {1.37, 2}};
    for (const auto& c : cases) {
        std::vector<float> in;
        for (float v : stretchtest::Sine(330, 44100, 20000))
            for (int ch = 0; ch < c.channels; ++ch) in.push_back(ch ? -v : v);
        const auto tail = [&](int piece) {
            CStretchEngine e;
            EXPECT_EQ(e.Setup(c.time, 1.0, c.channels, 44100), CStretchEngine::kOk);
            std::vector<float> out, buf(1 << 20);
            int got = -1;
            EXPECT_EQ(e.Process(in.data(), static_cast<int>(in.size()), buf.data(), 0, &got), 1);
            for (int guard = 0; guard < 100000; ++guard) {
                const int rc = e.Flush(buf.data(), piece, &got);
                if (rc != 0) break;
                out.insert(out.end(), buf.begin(), buf.begin() + got);
            }
            EXPECT_EQ(static_cast<long long>(out.size()), e.OutputSamples());
            return out;
        };
        const std::vector<float> whole = tail(1 << 20);
        EXPECT_EQ(static_cast<long long>(whole.size()), std::llround(c.time * 20000) * c.channels) << c.time;
        for (const int piece : {2 * c.channels, 64 * c.channels, 3000 * c.channels}) {
            const std::vector<float> pieces = tail(piece);
            ASSERT_EQ(pieces.size(), whole.size()) << c.time << " in pieces of " << piece;
            EXPECT_TRUE(pieces == whole) << c.time << " in pieces of " << piece;
        }
    }
}

// Pitch, duration and level of a stationary sine through the adapter, on the three paths.
TEST(StretchEngine, PitchAndDurationThroughTheAdapter) {
    const auto in = stretchtest::Sine(440, 44100, 2 * 44100);
    struct Case {
        double T, P, hz;
    } cases[] = {{1.0, std::pow(2.0, -3.0 / 12), 370.0}, {1.0, 2.0, 880.0}, {1.5, 1.0, 440.0}};
    for (int code : {201, 203, 206})
        for (const Case& c : cases) {
            CStretchEngine e;
            e.SetQuality(code);
            ASSERT_EQ(e.Setup(c.T, c.P, 1, 44100), CStretchEngine::kOk);
            const auto out = Stream(e, in, 1);
            ASSERT_EQ(static_cast<long long>(out.size()), std::llround(c.T * in.size()));
            EXPECT_NEAR(stretchtest::PeakHz(out.data() + 4410, static_cast<int>(out.size()) - 8820, 44100), c.hz, 2.0)
                << code << " T " << c.T << " P " << c.P;
            // Level: within 0.5 dB of the input's, away from the ends.
            const double db = 20 * std::log10(stretchtest::Rms(out.data() + 8820, static_cast<int>(out.size()) - 17640) /
                                              stretchtest::Rms(in.data(), static_cast<int>(in.size())));
            EXPECT_NEAR(db, 0.0, 0.5) << code << " T " << c.T << " P " << c.P;
        }
}

// A click on the stream's first frame comes out on the first frame, at its height, on the grain
// paths, stretched or not; nothing else of it is heard.
TEST(StretchEngine, AClickOnTheFirstFrameComesOutFirst) {
    std::vector<float> in(20000, 0.0f);
    in[0] = 0.8f;
    for (int code = 202; code <= 206; ++code)
        for (double T : {1.0, 1.5}) {
            CStretchEngine e;
            e.SetQuality(code);
            ASSERT_EQ(e.Setup(T, 1.0, 1, 44100), CStretchEngine::kOk);
            const auto out = Stream(e, in, 1);
            ASSERT_FALSE(out.empty());
            EXPECT_NEAR(out[0], 0.8f, 1e-3f) << code << " T " << T;
            float rest = 0.0f;
            for (size_t i = 1; i < out.size(); ++i) rest = std::max(rest, std::fabs(out[i]));
            EXPECT_LT(rest, 0.01f) << code << " T " << T;
        }
}
