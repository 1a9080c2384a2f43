// The stretch object through the host's face: the setters' rules, the pages, the saved state
// and the faults mended (bounds on their own, checked state, bad splice settings, the engine's
// range), then blocks through the filter.
#include <gtest/gtest.h>

#include <functional>

#include "platform/com/Persist.h"
#include "platform/com/Stream.h"
#include "tests/stretch/plugin/StretchTestSupport.h"

using namespace stretchtest;

namespace {

// One row of the settings table. The steps run on a new object and return the HRESULT of the call
// under test. Results of the calls that only prepare the state are dropped, so a refused
// preparation shows up only through the last call or the check.
struct Case {
    const char* what;
    std::function<HRESULT(ITimeStretch*)> steps;
    HRESULT result;
    // Looks at what the object holds after the steps, mostly that a refused value left the old one
    // in place. It is nullptr, an empty function, where the result alone says enough.
    std::function<void(ITimeStretch*)> check;
};

}  // namespace

TEST(StretchSettings, SettersFollowTheirRules) {
    // The combined target is the time ratio times 2^(pitch / 12). Pitch +12 doubles, so ratio 3
    // gives 3 x 2 = 6 and is refused, while pitch +24 at ratio 1 gives 4 and is still accepted.
    // With ratio 0.5, pitch +25 gives only about 2.1, so that row can be refused by the pitch's
    // own bound alone.
    const Case cases[] = {
        {"time ratio 3 with pitch +12 is a target of 6", [](ITimeStretch* s) { s->put_PitchShift(12); return s->put_TimeRatio(3.0); },
         E_INVALIDARG, [](ITimeStretch* s) { double r = 0; s->get_TimeRatio(&r); EXPECT_EQ(r, 1.0); }},
        {"algorithm 3 with set 2 is 2", [](ITimeStretch* s) { return s->put_Algorithm(3); }, S_OK,
         [](ITimeStretch* s) { LONG a = 0; s->get_Algorithm(&a); EXPECT_EQ(a, 2); }},
        {"set 3 while algorithm 2 makes the algorithm 3", [](ITimeStretch* s) { return s->put_AlgorithmSet(3); }, S_OK,
         [](ITimeStretch* s) { LONG a = 0; s->get_Algorithm(&a); EXPECT_EQ(a, 3); }},
        {"engine quality 7 is 206", [](ITimeStretch* s) { s->put_AlgorithmSet(3); return s->put_EngineQuality(7); }, S_OK,
         [](ITimeStretch* s) { LONG q = 0; s->get_EngineQuality(&q); EXPECT_EQ(q, 206); }},
        {"material 4 with set 3 and code 202 is 205",
         [](ITimeStretch* s) { s->put_AlgorithmSet(3); s->put_EngineQuality(1); return s->put_SourceType(4); }, S_OK,
         [](ITimeStretch* s) { LONG q = 0; s->get_EngineQuality(&q); EXPECT_EQ(q, 205); double f = 0; s->get_SegmentRate(&f); EXPECT_EQ(f, 5.0); }},
        {"material 14 is refused", [](ITimeStretch* s) { return s->put_SourceType(14); }, E_INVALIDARG, nullptr},
        {"quality 3 is refused", [](ITimeStretch* s) { return s->put_Quality(3); }, E_INVALIDARG, nullptr},
        {"status on a fresh object leaves the value", [](ITimeStretch* s) { LONG v = 2; s->GetStatus(&v); return v == 2 ? S_OK : E_FAIL; }, S_OK, nullptr},
        {"status with the engine is 3", [](ITimeStretch* s) { s->put_AlgorithmSet(3); LONG v = 2; s->GetStatus(&v); return v == 3 ? S_OK : E_FAIL; }, S_OK, nullptr},
        {"formant scale is clamped", [](ITimeStretch* s) { s->put_AlgorithmSet(3); return s->put_FormantScale(5.0); }, S_OK,
         [](ITimeStretch* s) { double f = 0; s->get_FormantScale(&f); EXPECT_EQ(f, 2.0); }},
        {"engine settings without an engine fail", [](ITimeStretch* s) { return s->put_EngineQuality(2); }, E_FAIL, nullptr},
        {"getters refuse a null out", [](ITimeStretch* s) { return s->get_TimeRatio(nullptr); }, E_POINTER, nullptr},
        {"range getter needs both", [](ITimeStretch* s) { double lo = 0; return s->get_PitchRange(&lo, nullptr); }, E_POINTER, nullptr},
        // Mended: the pitch is bounded on its own, so ratio 2 with pitch -36 (target 0.25) is refused.
        {"pitch -36 with ratio 2", [](ITimeStretch* s) { s->put_TimeRatio(2.0); return s->put_PitchShift(-36); }, E_INVALIDARG,
         [](ITimeStretch* s) { double p = 1; s->get_PitchShift(&p); EXPECT_EQ(p, 0.0); }},
        {"pitch +25 is past the top", [](ITimeStretch* s) { s->put_TimeRatio(0.5); return s->put_PitchShift(25); }, E_INVALIDARG, nullptr},
        {"pitch +24 is the top", [](ITimeStretch* s) { return s->put_PitchShift(24); }, S_OK, nullptr},
        {"pitch +23 with ratio 1", [](ITimeStretch* s) { return s->put_PitchShift(23); }, S_OK, nullptr},
        {"ratio 4.5 alone", [](ITimeStretch* s) { return s->put_TimeRatio(4.5); }, E_INVALIDARG, nullptr},
        {"pitch NaN", [](ITimeStretch* s) { return s->put_PitchShift(std::nan("")); }, E_INVALIDARG, nullptr},
        // Mended: settings that would divide by zero or make endless periods.
        {"overlap 0", [](ITimeStretch* s) { return s->put_OverlapFraction(0.0); }, E_INVALIDARG,
         [](ITimeStretch* s) { double f = 0; s->get_OverlapFraction(&f); EXPECT_EQ(f, 0.2); }},
        {"segment rate 0", [](ITimeStretch* s) { return s->put_SegmentRate(0.0); }, E_INVALIDARG, nullptr},
        {"crossfade 1.5", [](ITimeStretch* s) { return s->put_CrossfadeFraction(1.5); }, E_INVALIDARG, nullptr},
        {"pitch low 0", [](ITimeStretch* s) { return s->put_PitchRange(0.0, 1000.0); }, E_INVALIDARG, nullptr},
        {"a pitch ceiling past half the rate for the pitch change",
         [](ITimeStretch* s) { s->put_Algorithm(1); return s->put_PitchRange(110.0, 2.1e27); }, E_FAIL,
         [](ITimeStretch* s) {
             // Both start at 0, a value no row expects, so a getter that wrote nothing would fail
             // the comparisons.
             double low = 0, high = 0;
             s->get_PitchRange(&low, &high);
             // The refused call passed this same 110.0, so the low end can't tell the old range
             // from the new one. The high end below does that.
             EXPECT_EQ(low, 110.0);
             EXPECT_EQ(high, 1760.0) << "the refused range is not kept";
         }},
        // Mended: the engine's own range of [0.5, 2].
        {"engine with ratio 3", [](ITimeStretch* s) { s->put_AlgorithmSet(3); return s->put_TimeRatio(3.0); }, E_INVALIDARG, nullptr},
        {"engine chosen while the ratio is 3", [](ITimeStretch* s) { s->put_TimeRatio(3.0); s->put_AlgorithmSet(3); return s->put_Algorithm(3); },
         E_INVALIDARG, [](ITimeStretch* s) { LONG a = 0; s->get_Algorithm(&a); EXPECT_EQ(a, 2); }},
        {"engine with pitch -13", [](ITimeStretch* s) { s->put_AlgorithmSet(3); return s->put_PitchShift(-13); }, E_INVALIDARG, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new object for each row, so no setting made by one row reaches the next and the rows
        // can be reordered or removed freely.
        Made m;
        MakeStretch(&m);
        EXPECT_EQ(c.steps(m.stretch), c.result);
        // Runs after the steps on the same object. Calling an empty std::function would throw,
        // hence the test first.
        if (c.check) c.check(m.stretch);
    }
}

// The first page stays while the second depends on the algorithm set. The list is asked for twice
// through one interface pointer, so the answer has to come from the current setting and not from
// the moment of QueryInterface.
TEST(StretchSettings, PagesFollowTheAlgorithmSet) {
    Made m;
    MakeStretch(&m);
    ISpecifyPropertyPages* pages = nullptr;
    ASSERT_EQ(m.filter->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&pages)), S_OK);
    CAUUID list{};
    ASSERT_EQ(pages->GetPages(&list), S_OK);
    // Stops the test before the two elements are read if the list is shorter.
    ASSERT_EQ(list.cElems, 2u);
    EXPECT_EQ(Braced(list.pElems[0]), u"{3B4B4782-B6A0-4D69-BDC4-E7E2EB0E5865}");
    EXPECT_EQ(Braced(list.pElems[1]), u"{7A4ED271-5827-44B9-ADA6-4438E5511D90}");
    // The caller owns the array GetPages hands out. It must be freed before the next call, which
    // overwrites the pointer in the same CAUUID.
    CoTaskMemFree(list.pElems);
    m.stretch->put_AlgorithmSet(3);
    ASSERT_EQ(pages->GetPages(&list), S_OK);
    EXPECT_EQ(Braced(list.pElems[1]), u"{1F14828F-B19D-4871-9211-7CC5C00DBBFB}");
    CoTaskMemFree(list.pElems);
    pages->Release();
}

namespace {

// Saves the filter's state to a stream in memory and returns the bytes, so that states can be
// compared whole with ==. The checks are EXPECT because a fatal ASSERT can't be used in a function
// that returns a value.
std::vector<uint8_t> SaveOf(IBaseFilter* filter) {
    IPersistStream* persist = nullptr;
    EXPECT_EQ(filter->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist)), S_OK);
    IStream* stream = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    EXPECT_EQ(persist->Save(stream, TRUE), S_OK);
    LARGE_INTEGER zero{};
    ULARGE_INTEGER end{};
    // A seek of zero from the end reports the stream's length, which sizes the vector. The seek
    // back to the start is needed because Read begins at the current position and would otherwise
    // find nothing.
    stream->Seek(zero, STREAM_SEEK_END, &end);
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    std::vector<uint8_t> b(size_t(end.QuadPart));
    ULONG read = 0;
    stream->Read(b.data(), ULONG(b.size()), &read);
    stream->Release();
    persist->Release();
    return b;
}

// Feeds bytes to the filter's Load and hands back its HRESULT unchecked, because the callers pass
// damaged and shortened states on purpose and compare the exact error.
HRESULT LoadInto(IBaseFilter* filter, const std::vector<uint8_t>& b) {
    IPersistStream* persist = nullptr;
    filter->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist));
    IStream* stream = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    ULONG written = 0;
    stream->Write(b.data(), ULONG(b.size()), &written);
    LARGE_INTEGER zero{};
    // Write left the position at the end of the data. Without the rewind Load would see an empty
    // stream.
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    const HRESULT hr = persist->Load(stream);
    stream->Release();
    persist->Release();
    return hr;
}

// Overwrites one field in a saved state. The copy is by bytes because the fields are not aligned:
// the ratio lies at 24 + 36 = 60, which is no multiple of 8. The offset counts from the start of
// the whole stream and must leave room for the value, as nothing here checks it.
void PutDouble(std::vector<uint8_t>& b, size_t at, double v) { std::memcpy(&b[at], &v, 8); }
void PutInt(std::vector<uint8_t>& b, size_t at, int32_t v) { std::memcpy(&b[at], &v, 4); }

}  // namespace

// Pins the stored layout: 12 UTF-16 units of version text (24 bytes), then 80 bytes of fields, 104
// in all. Field offsets below are written as 24 + the offset within the fields. A change to the
// layout would break states already saved.
TEST(StretchState, SavedStreamIsTheVersionThenEightyBytesAndRoundTrips) {
    Made m;
    MakeStretch(&m);
    m.stretch->put_TimeRatio(1.5);
    m.stretch->put_PitchShift(-3);
    m.stretch->put_SourceType(4);
    const std::vector<uint8_t> saved = SaveOf(m.filter);
    ASSERT_EQ(saved.size(), 104u);
    const char16_t* version = reinterpret_cast<const char16_t*>(saved.data());
    // The length is given because the text has no terminator; the fields follow it directly.
    EXPECT_EQ(std::u16string(version, 12), u"00000000000 ");
    double ratio = 0;
    std::memcpy(&ratio, &saved[24 + 36], 8);
    EXPECT_EQ(ratio, 1.5);
    int32_t source = 0;
    std::memcpy(&source, &saved[24 + 4], 4);
    EXPECT_EQ(source, 4);

    Made other;
    MakeStretch(&other);
    ASSERT_EQ(LoadInto(other.filter, saved), S_OK);
    // Saving again and comparing all 104 bytes covers every stored field, also those with no
    // getter call here.
    EXPECT_EQ(SaveOf(other.filter), saved);
    double pitch = 0;
    other.stretch->get_PitchShift(&pitch);
    EXPECT_EQ(pitch, -3.0);

    // A header that is not eleven digits and a space.
    std::vector<uint8_t> bad = saved;
    // The low byte of the first character, so the version begins with a letter where a digit must
    // be.
    bad[0] = 'x';
    EXPECT_EQ(LoadInto(other.filter, bad), HRESULT(0x8004022F));
    // Here the header is whole, but only 36 of the 80 field bytes follow. A short body gives the
    // same error as a bad header.
    EXPECT_EQ(LoadInto(other.filter, std::vector<uint8_t>(saved.begin(), saved.begin() + 60)), HRESULT(0x8004022F));

    // Loaded fields are checked whole: a bad one loads nothing. A bad engine code or formant scale
    // keeps the one there was.
    struct Bad {
        // Offset within the 80 field bytes, without the 24 of the header.
        size_t at;
        bool isDouble;
        // Cast to a 32-bit integer before it is stored when isDouble is false.
        double value;
    };
    // Each row spoils one field. Offset 36 is the time ratio and 4 the source type, as read back
    // above, so the first row stores a ratio of 9, past the limit of 4.
    const Bad bads[] = {{36, true, 9.0}, {44, true, -36.0}, {44, true, std::nan("")}, {28, true, 0.0}, {20, true, 0.0},
                        {12, true, std::numeric_limits<double>::infinity()}, {52, true, 0.0}, {0, false, 7}, {4, false, -1},
                        {8, false, 3}};
    for (const Bad& b : bads) {
        SCOPED_TRACE(b.at);
        // A new copy each time, so exactly one field is bad and the refusal can only come from
        // that one.
        std::vector<uint8_t> v = saved;
        if (b.isDouble)
            PutDouble(v, 24 + b.at, b.value);
        else
            PutInt(v, 24 + b.at, int32_t(b.value));
        EXPECT_EQ(LoadInto(other.filter, v), E_FAIL);
        // The object was loaded from the same saved state before, so equal bytes show that the bad
        // value was not taken.
        EXPECT_EQ(SaveOf(other.filter), saved);
    }
    // The last two fields are spoiled together: an integer at 68 and a double at 72, which ends at
    // byte 80. Load differs from the setter here: put_FormantScale brings 5.0 down to 2.0, while a
    // loaded 9.0 is passed over and the old value stays. Hence S_OK and an unchanged save.
    std::vector<uint8_t> code = saved;
    PutInt(code, 24 + 68, 0);
    PutDouble(code, 24 + 72, 9.0);
    EXPECT_EQ(LoadInto(other.filter, code), S_OK);
    EXPECT_EQ(SaveOf(other.filter), saved);
}

TEST(StretchProcessing, SpliceAtRatioOneCopiesAndLargerLaterBuffersGoThroughInPieces) {
    Made m;
    MakeStretch(&m);
    ASSERT_EQ(m.stretch->put_Algorithm(0), S_OK);
    const std::vector<float> in = Sine(440, 1.0, 44100, 1);
    AM_MEDIA_TYPE type = FloatType(1);
    std::vector<uint8_t> out;
    stretchgraph::RunOptions options;
    // Sizes are in bytes: 512 frames of one channel at 4 bytes a sample.
    options.chunk = 512 * 4;
    ASSERT_EQ(stretchgraph::Run(m.filter, type, Bytes(in), 8192 * 4, &out, options), S_OK);
    // Exact equality of samples and count. At ratio 1 with no pitch shift the splice must neither
    // filter, delay nor drop anything.
    EXPECT_EQ(Floats(out), in);
    // 512 frames first, then buffers of 8192 (the first buffer sizes the work; the rest go
    // through in pieces of its size), at a ratio that splices.
    const struct {
        // The rows with pitch -12 and +12 have a combined target of 1 (2.0 x 0.5 and 0.5 x 2), yet
        // their output must still be twice and half as long: the length follows the time ratio
        // alone.
        LONG algorithm;
        double ratio, pitch;
    } runs[] = {{0, 1.25, 0}, {0, 2.0, -12}, {0, 0.5, 12}, {2, 1.25, 0}, {3, 1.25, 0}, {1, 1.0, 3}};
    for (const auto& r : runs) {
        SCOPED_TRACE(r.algorithm);
        Made s;
        MakeStretch(&s);
        // The set comes before the algorithm, since asking for algorithm 3 under set 2 gives 2 and
        // the row would test the wrong one.
        s.stretch->put_AlgorithmSet(r.algorithm == 3 ? 3 : 2);
        ASSERT_EQ(s.stretch->put_TimeRatio(r.ratio), S_OK);
        ASSERT_EQ(s.stretch->put_PitchShift(r.pitch), S_OK);
        ASSERT_EQ(s.stretch->put_Algorithm(r.algorithm), S_OK);
        stretchgraph::RunOptions o;
        o.firstChunk = 512 * 4;
        ASSERT_EQ(stretchgraph::Run(s.filter, type, Bytes(in), 8192 * 4, &out, o), S_OK);
        const double expected = double(in.size()) * r.ratio;
        // Within 2 percent, as whole segments don't land on the exact length. For ratio 1.25 that
        // is 55125 frames, give or take about 1100.
        EXPECT_NEAR(double(out.size() / 4), expected, 0.02 * expected);
    }
    FreeMediaType(type);
}

// The engine's settings made before a filter streams (its tables are built when it starts) hold
// in the stream: the same samples from a run again on the filter and from another filter given
// the settings in another order, and the pitch the shift asks for.
TEST(StretchProcessing, EngineSettingsMadeBeforeStreamingHoldInEveryRun) {
    AM_MEDIA_TYPE type = FloatType(1);
    const std::vector<float> in = Sine(220, 1.0, 44100, 1);
    // Makes the same settings with the algorithm chosen either second or last. The set stays first
    // in both orders because engine settings fail while there is no engine. The combined target is
    // 1.25 x 2^(3/12), about 1.49, inside the engine's range of [0.5, 2].
    const auto configure = [](ITimeStretch* s, bool algorithmLast) {
        ASSERT_EQ(s->put_AlgorithmSet(3), S_OK);
        if (!algorithmLast) {
            ASSERT_EQ(s->put_Algorithm(3), S_OK);
        }
        ASSERT_EQ(s->put_EngineQuality(5), S_OK);
        ASSERT_EQ(s->put_FormantScale(1.5), S_OK);
        ASSERT_EQ(s->put_TimeRatio(1.25), S_OK);
        ASSERT_EQ(s->put_PitchShift(3), S_OK);
        if (algorithmLast) {
            ASSERT_EQ(s->put_Algorithm(3), S_OK);
        }
        LONG status = 0;
        ASSERT_EQ(s->GetStatus(&status), S_OK);
        EXPECT_EQ(status, 3);
    };
    Made a, b;
    MakeStretch(&a);
    MakeStretch(&b);
    configure(a.stretch, false);
    configure(b.stretch, true);
    std::vector<uint8_t> first, again, other;
    ASSERT_EQ(stretchgraph::Run(a.filter, type, Bytes(in), 4096 * 4, &first), S_OK);
    // The second run on one filter would differ if anything of the first, such as buffered
    // samples, were carried over.
    ASSERT_EQ(stretchgraph::Run(a.filter, type, Bytes(in), 4096 * 4, &again), S_OK);
    ASSERT_EQ(stretchgraph::Run(b.filter, type, Bytes(in), 4096 * 4, &other), S_OK);
    EXPECT_EQ(again, first);
    EXPECT_EQ(other, first);
    const std::vector<float> o = Floats(first);
    EXPECT_NEAR(double(o.size()), 1.25 * double(in.size()), 0.02 * 1.25 * double(in.size()));
    // Three semitones up from 220 Hz is about 261.6 Hz. The search window starts at about 221.6
    // Hz, so the unshifted tone lies just outside it.
    const double hz = 220 * std::pow(2.0, 3.0 / 12);
    EXPECT_NEAR(PeakHz(o, 1, 44100, hz - 40, hz + 40), hz, 3.0);
    FreeMediaType(type);
}

// A clip the host announced as shorter than a hop takes the short-clip mode: int(ratio x length)
// frames, the clip itself as far as it goes. Too short to crossfade (under 33 frames), the rest
// is silence, never unwritten samples; a longer one is cut or repeated with crossfaded joins.
TEST(StretchProcessing, ShortClipsGiveTheirLengthFromTheClipAndSilence) {
    // The second row gives int(20 x 0.5) = 10 frames, all from the clip. The last gives 400
    // frames, of which the first 200 - 33 = 167 must match exactly, because the 33 before the join
    // are already part of the crossfade.
    const struct {
        int frames;
        double ratio;
        int kept;  // leading output frames equal to the input
    } cases[] = {{20, 1.5, 20}, {20, 0.5, 10}, {200, 0.5, 50}, {200, 2.0, 200 - 33}};
    AM_MEDIA_TYPE type = FloatType(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames at " + std::to_string(c.ratio));
        Made m;
        MakeStretch(&m);
        ASSERT_EQ(m.stretch->put_Algorithm(0), S_OK);
        ASSERT_EQ(m.stretch->put_TimeRatio(c.ratio), S_OK);
        IAsyncPlugIn* plugIn = nullptr;
        ASSERT_EQ(m.filter->QueryInterface(IID_IPlugIn, reinterpret_cast<void**>(&plugIn)), S_OK);
        // The length has to be known before the run starts, as it is what selects the short-clip
        // mode.
        EXPECT_TRUE(plugIn->SetSourceLength(0, 0, c.frames));
        plugIn->Release();
        std::vector<float> in(size_t(c.frames));
        // A ramp from 0.25 to just under 0.75. Each sample differs from its neighbours and none is
        // zero, so a shifted copy or silence in the wrong place can't pass for the clip.
        for (int i = 0; i < c.frames; ++i) in[size_t(i)] = 0.25f + 0.5f * float(i) / float(c.frames);
        std::vector<uint8_t> out;
        ASSERT_EQ(stretchgraph::Run(m.filter, type, Bytes(in), 4096 * 4, &out), S_OK);
        const std::vector<float> got = Floats(out);
        ASSERT_EQ(got.size(), size_t(int(c.frames * c.ratio)));
        for (int i = 0; i < c.kept; ++i) EXPECT_EQ(got[size_t(i)], in[size_t(i)]) << i;
        if (c.frames < 33) {
            // With 20 frames at 1.5 this covers frames 20 to 29. At 0.5 the output ends before the
            // clip does and the loop does not run.
            for (size_t i = size_t(c.frames); i < got.size(); ++i) EXPECT_EQ(got[i], 0.0f) << i;
        }
        // Leftover memory read as floats would often be huge or not a number, so this also guards
        // the crossfaded parts that are not compared sample by sample.
        for (float v : got) EXPECT_TRUE(std::isfinite(v) && std::fabs(v) <= 1.0f);
    }
    FreeMediaType(type);
}

TEST(StretchProcessing, SixteenBitOutputHoldsFullScaleAndADeliveryFailureEndsTheRun) {
    Made m;
    MakeStretch(&m);
    ASSERT_EQ(m.stretch->put_PitchShift(5), S_OK);  // SoundTouch's filters overshoot a square wave
    std::vector<int16_t> square(44100);
    // Fifty samples at each extreme, a square wave of 441 Hz with no headroom, so any overshoot
    // must be clamped when converted to 16 bits.
    for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 50) % 2 ? -32768 : 32767;
    std::vector<uint8_t> in(square.size() * 2);
    std::memcpy(in.data(), square.data(), in.size());
    AM_MEDIA_TYPE type{};
    SetWaveMediaTypeFormat(&type, 1, 1, 44100, 16, nullptr);
    std::vector<uint8_t> out;
    ASSERT_EQ(stretchgraph::Run(m.filter, type, in, 4096 * 2, &out), S_OK);
    // Points into out, so it must not be used after the next Run, which writes to that vector.
    const auto* o = reinterpret_cast<const int16_t*>(out.data());
    const size_t n = out.size() / 2;
    ASSERT_GT(n, 40000u);
    // A sample that wrapped stands alone on the other side of full scale.
    int wraps = 0;
    // After the shift of five semitones a half wave is still some 37 samples long, so a single low
    // sample between two high ones can't belong to the signal. The bounds leave out the first and
    // last sample, which lack a neighbour.
    for (size_t i = 1; i + 1 < n; ++i) wraps += o[i] < -30000 && o[i - 1] > 30000 && o[i + 1] > 30000;
    EXPECT_EQ(wraps, 0);
    EXPECT_EQ(*std::max_element(o, o + n), 32767);

    stretchgraph::RunOptions failing;
    // The same filter that has just finished a good run is used again, now with a delivery that
    // fails. The error must come out as the result of the run.
    failing.failDelivery = 2;
    EXPECT_EQ(stretchgraph::Run(m.filter, type, in, 4096 * 2, &out, failing), E_FAIL);
    FreeMediaType(type);
}

namespace {

// Keeps each reported period in the order of the calls, with its length in frames and its
// strength. A negative strength is stored too; the test leaves those entries out.
struct PeriodLog final : IPitchSink {
    std::vector<std::pair<int, double>> periods;
    void OnPeriod(int frames, double strength) override { periods.emplace_back(frames, strength); }
};

}  // namespace

// A sine of 220 Hz has a period of 44100 / 220, about 200.5 frames. The range of 110 to 1760 Hz
// allows periods from about 25 to 401 frames, so the right one has to be found among many.
TEST(StretchPitch, AnalysisReportsThePeriodsOfASineAndProducesNothing) {
    Made m;
    MakeStretch(&m);
    PeriodLog log;
    ASSERT_EQ(m.stretch->put_TimeRatio(1.0), S_OK);
    ASSERT_EQ(m.stretch->put_PitchShift(0.0), S_OK);
    ASSERT_EQ(m.stretch->put_Algorithm(1), S_OK);
    ASSERT_EQ(m.stretch->put_PitchRange(110.0, 1760.0), S_OK);
    ASSERT_EQ(m.stretch->put_PitchSink(&log), S_OK);
    AM_MEDIA_TYPE type = FloatType(1);
    std::vector<uint8_t> out;
    ASSERT_EQ(stretchgraph::Run(m.filter, type, Bytes(Sine(220, 2.0, 44100, 1)), 4096 * 4, &out), S_OK);
    EXPECT_TRUE(out.empty());
    int voiced = 0, near = 0;
    for (const auto& [frames, strength] : log.periods) {
        if (strength < 0) continue;
        ++voiced;
        // Counts 199 to 201 frames as right, which leaves room for rounding 200.5 either way.
        near += std::abs(frames - 200) <= 1;
        EXPECT_GT(strength, 0.0);
        EXPECT_LE(strength, 0.05 * 21);  // 0.05 x a score weighted by at most 21
    }
    // A period every 200 frames over two seconds, each measured at 200 +/- 1.
    EXPECT_GT(voiced, 300);
    // Not one voiced period may be off; a single report of half or double the length fails the
    // test.
    EXPECT_EQ(near, voiced);
    // The log is declared after the object and is therefore destroyed before it. Taking the sink
    // back first keeps the object from holding a pointer to a dead log.
    ASSERT_EQ(m.stretch->put_PitchSink(nullptr), S_OK);
    FreeMediaType(type);
}

TEST(StretchPitch, PitchSynchronousChangeMovesThePitchAndKeepsTheDurationAndSilencePassesThrough) {
    AM_MEDIA_TYPE type = FloatType(1);
    {
        Made m;
        MakeStretch(&m);
        ASSERT_EQ(m.stretch->put_Algorithm(1), S_OK);
        const std::vector<float> silence(44100, 0.0f);
        std::vector<uint8_t> out;
        ASSERT_EQ(stretchgraph::Run(m.filter, type, Bytes(silence), 4096 * 4, &out), S_OK);
        // Silence has no period to work on, and it must come out with exactly as many samples as
        // went in.
        EXPECT_EQ(Floats(out), silence);
    }
    for (double semitones : {3.0, -3.0}) {
        SCOPED_TRACE(semitones);
        Made m;
        MakeStretch(&m);
        ASSERT_EQ(m.stretch->put_Algorithm(1), S_OK);
        ASSERT_EQ(m.stretch->put_PitchShift(semitones), S_OK);
        const std::vector<float> in = Sine(220, 2.0, 44100, 1);
        std::vector<uint8_t> out;
        ASSERT_EQ(stretchgraph::Run(m.filter, type, Bytes(in), 4096 * 4, &out), S_OK);
        const std::vector<float> o = Floats(out);
        // The pitch moves but the length must not: 88200 frames, within 2 percent.
        EXPECT_NEAR(double(o.size()), double(in.size()), 0.02 * in.size());
        const double hz = 220 * std::pow(2.0, semitones / 12);
        // Three semitones give about 261.6 Hz up and 185 Hz down. For the downward shift the
        // window reaches 225 Hz and takes in the original 220, so an unchanged tone would be found
        // there and fail by 35 Hz.
        EXPECT_NEAR(PeakHz(o, 1, 44100, hz - 40, hz + 40), hz, 3.0);
    }
    // Two channels are refused for this algorithm.
    AM_MEDIA_TYPE stereo = FloatType(2);
    Made m;
    MakeStretch(&m);
    ASSERT_EQ(m.stretch->put_Algorithm(1), S_OK);
    // Only the failure is required, not a certain code. No output is expected, so no vector is
    // passed, and the buffer size counts 8 bytes for a stereo frame.
    EXPECT_NE(stretchgraph::Run(m.filter, stereo, Bytes(Sine(220, 0.5, 44100, 2)), 4096 * 8, nullptr), S_OK);
    FreeMediaType(stereo);
    FreeMediaType(type);
}
