// A clip's peaks over its segments (against sox's statistics of the same frames), the time
// reference of its file, the source-type names, and a clip placed on a track.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/clips/AudClip.h"
#include "audio/clips/AudEventInTrack.h"
#include "audio/engine/EngineError.h"
#include "audio/files/BroadcastWave.h"
#include "model/TimeInterfaces.h"
#include "model/engine/FxChain.h"
#include "platform/win/Resource.h"
#include "tests/audio/clips/ClipFixture.h"
#include "tests/support/RequireTool.h"

namespace {

using filereftest::TestFormat;
using filereftest::W;
using wavetest::HaveSox;
using wavetest::RunTool;

// WaveOf writes a wave file from sample bytes chosen by the test, for cases where the values or
// the broadcast record must be known beforehand. The caller passes whole frames in the format's
// own layout; a null bext leaves the record out of the file.
class PeaksTest : public cliptest::ClipFileTest {
protected:
    std::string WaveOf(const std::string& name, const WAVEFORMATEX& f, const std::vector<BYTE>& samples,
                       const CBroadcastWave* bext = nullptr) {
        wavetest::WaveParts p;
        p.format = &f;
        p.bext = bext;
        p.samples = samples;
        const std::string path = dir.file(name);
        EXPECT_TRUE(wavetest::WriteBytes(path, wavetest::BuildWave(p)));
        return path;
    }
};

double SoxStat(const std::string& stat, const char* label) {
    const size_t at = stat.find(label);
    // The number is read right after the label; stod skips the padding and stops at the line's
    // end. A missing label gives 99.0, far outside the range of a sample, so the comparison fails
    // with sox's output shown instead of an exception from stod.
    return at == std::string::npos ? 99.0 : std::stod(stat.substr(at + std::strlen(label)));
}

// The clip is edited, written out as a wave file, and each range is measured twice: by the clip
// over its segments and by sox over the written frames. Both must use the same frame numbers, so
// the file is written at the clip's own rate of 8000.
TEST_F(PeaksTest, PeakRangeOfAnEditedClipEqualsSoxStatistics) {
    TALVO_REQUIRE_TOOL(HaveSox(), "sox is needed");
    struct Case {
        const char* name;
        WORD channels, bits;
        bool floatingPoint;
    };
    for (const Case& tc : {Case{"16-bit mono", 1, 16, false}, Case{"16-bit stereo", 2, 16, false},
                           Case{"24-bit mono", 1, 24, false}, Case{"24-bit stereo", 2, 24, false},
                           Case{"float stereo", 2, 32, true}, Case{"float mono", 1, 32, true}}) {
        SCOPED_TRACE(tc.name);
        const std::string in = MakeWave("in.wav", TestFormat(tc.channels, tc.bits, tc.floatingPoint, 8000), 3000);
        CAudClip* clip = ClipOver(in);
        ASSERT_NE(clip, nullptr);
        // Taking out frames 400 to 900 leaves 2500 of the 3000 and makes a joint at 400. The 300
        // silent frames then go in at 1200, so silence covers 1200 to 1500 and the clip ends at
        // 2800.
        ASSERT_TRUE(clip->DeleteRange(400, 900));
        ASSERT_TRUE(clip->InsertSilence(1200, 300));
        const std::string out = dir.file("out.wav");
        ASSERT_TRUE(clip->WriteToWaveFile(&fs, 8000, W(out).c_str(), 0, 0, nullptr));
        struct Range {
            LONG start, end;
        };
        // The ranges are the whole clip, one across the joint at 400, one that runs from sound
        // into the silence at 1200, and one wholly inside the silence.
        for (const Range r : {Range{0, clip->GetLength()}, Range{350, 420}, Range{1150, 1250}, Range{1210, 1490}}) {
            SCOPED_TRACE(std::to_string(r.start) + ".." + std::to_string(r.end));
            // Both start outside the range of a sample and the wrong way round, so a call that
            // succeeds without setting them fails the comparison.
            float lo = 5, hi = -5;
            ASSERT_TRUE(clip->GetPeakRange(r.start, r.end, &lo, &hi));
            // In sox's trim the "s" counts samples and "=" makes the end an absolute position
            // instead of a length. The stat effect reports on stderr, hence the redirection.
            const std::string stat = RunTool("sox '" + out + "' -n trim " + std::to_string(r.start) + "s =" +
                                             std::to_string(r.end) + "s stat 2>&1");
            // Stereo integer entries keep 16 bits of each sample: 24-bit ones lose their low byte.
            const double step = tc.channels == 2 && tc.bits == 24 ? 1.0 / 32768 : 2e-6;
            EXPECT_NEAR(lo, SoxStat(stat, "Minimum amplitude:"), step) << stat;
            EXPECT_NEAR(hi, SoxStat(stat, "Maximum amplitude:"), step) << stat;
        }
        float lo, hi;
        // A reversed range, an end one frame past the clip and a null output are each refused.
        EXPECT_FALSE(clip->GetPeakRange(10, 5, &lo, &hi));
        EXPECT_EQ(PeekLastEngineErrorWord(), E_INVALIDARG);
        EXPECT_FALSE(clip->GetPeakRange(0, clip->GetLength() + 1, &lo, &hi));
        EXPECT_FALSE(clip->GetPeakRange(0, 1, nullptr, &hi));
        delete clip;
    }
}

TEST_F(PeaksTest, PiecesSmallerThanAnEntryAndSilenceAreKept) {
    // 16-bit mono: one spike of 20000 at frame 3, the rest zeros.
    std::vector<BYTE> samples(200 * 2, 0);
    const int16_t spike = 20000;
    // Byte 6 is frame 3, at two bytes a frame.
    std::memcpy(samples.data() + 6, &spike, 2);
    CAudClip* piece = CreateAudClip();
    CAudClip* source = ClipOver(WaveOf("spike.wav", TestFormat(1, 16, false, 8000), samples));
    ASSERT_NE(source, nullptr);
    // The piece takes frames 0 to 5 of the file, so the spike is its fourth frame. Inserted at 500
    // into 1000 silent frames, it puts the spike at frame 503 of a clip of 1005.
    ASSERT_TRUE(source->CopyRange(0, 5, piece));
    CAudClip* clip = CreateAudClip();
    ASSERT_TRUE(clip->InsertSilence(0, 1000));
    ASSERT_TRUE(clip->InsertClip(500, *piece));
    ASSERT_EQ(clip->GetLength(), 1005);
    // The first request queues the file's overview; entries come once it is there (and a range
    // within one of its peaks still reads that peak).
    std::vector<BYTE> buffer(size_t(5) * AUDCLIP_PEAK_ENTRY);
    CFileRef* pending = nullptr;
    // What this call puts in pending is not checked, as it depends on how far the build has come.
    // It is made to start the build that the next line waits for.
    ASSERT_TRUE(clip->GetPeaks(0, 1005, 1005.0, buffer.data(), 1, &pending));
    ASSERT_EQ(WaitBuilt(source->GetSegment(0)->fileRef), S_OK);
    // 20000 * 65536 is 1310720000, which still fits 32 bits.
    const int32_t top = int32_t(spike) * 65536;  // mono integer entries hold 32-bit values

    int32_t e[8];
    // One entry: the five frames go into it whole.
    ASSERT_TRUE(clip->GetPeaks(0, 1005, 1005.0, buffer.data(), 1, &pending));
    EXPECT_EQ(pending, nullptr);
    // A mono entry is 8 bytes: the least value, then the greatest.
    std::memcpy(e, buffer.data(), 8);
    EXPECT_EQ(e[0], 0);
    EXPECT_EQ(e[1], top);
    // Four entries: the spike falls into entry 1, the others are silence.
    ASSERT_TRUE(clip->GetPeaks(0, 1005, 251.25, buffer.data(), 4, &pending));
    std::memcpy(e, buffer.data(), 32);
    const int32_t want[8] = {0, 0, 0, top, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(e[i], want[i]) << i;
    float lo, hi;
    // The same spike as a float is 20000 / 32768, about 0.61, whatever the width of the entries.
    ASSERT_TRUE(clip->GetPeakRange(0, 1005, &lo, &hi));
    EXPECT_FLOAT_EQ(lo, 0.0f);
    EXPECT_FLOAT_EQ(hi, 20000.0f / 32768.0f);
    // Bad ranges answer FALSE and write nothing.
    EXPECT_FALSE(clip->GetPeaks(-1, 5, 1.0, buffer.data(), 1, &pending));
    // The clip has 1005 frames, so an end of 1006 is one too many.
    EXPECT_FALSE(clip->GetPeaks(0, 1006, 1.0, buffer.data(), 1, &pending));
    EXPECT_FALSE(clip->GetPeaks(0, 5, 1.0, buffer.data(), 0, &pending));
    delete clip;
    delete piece;
    delete source;
}

TEST_F(PeaksTest, OverviewBeingBuiltIsReportedAndPeakRangeDoesNotWaitForIt) {
    activity.busy = true;  // the build waits while the engine streams
    const WAVEFORMATEX f = TestFormat(2, 16, false, 8000);
    CAudClip* clip = ClipOver(MakeWave("long.wav", f, 40000));
    ASSERT_NE(clip, nullptr);
    CFileRef* ref = clip->GetSegment(0)->fileRef;
    const LONG count = 16;
    // The 0xAB fill shows that the zeros checked below were written by GetPeaks and were not there
    // before.
    std::vector<BYTE> buffer(size_t(count + 1) * AUDCLIP_PEAK_ENTRY, 0xAB);
    CFileRef* pending = nullptr;
    // 16 entries of 2500 frames cover the 40000 exactly. The call succeeds without the overview:
    // it names the file reference still being built and hands out silence for now.
    ASSERT_TRUE(clip->GetPeaks(0, 40000, 2500.0, buffer.data(), count, &pending));
    EXPECT_EQ(pending, ref);
    for (size_t i = 0; i < size_t(count) * 8; ++i) ASSERT_EQ(buffer[i], 0) << i;
    float lo = 0, hi = 0;
    // This must answer while the build is held back. The values are kept and compared with the
    // finished overview at the end of the test.
    ASSERT_TRUE(clip->GetPeakRange(0, 40000, &lo, &hi));
    EXPECT_EQ(pending, ref);

    // Once built, the entries together span what the range says.
    activity.busy = false;
    // The engine has to be idle before this wait, since the build does not go on while it is busy.
    ASSERT_EQ(WaitBuilt(ref), S_OK);
    ASSERT_TRUE(clip->GetPeaks(0, 40000, 2500.0, buffer.data(), count, &pending));
    EXPECT_EQ(pending, nullptr);
    // Each starts at the opposite extreme, so the first entry replaces both.
    int16_t least = 32767, most = -32768;
    for (LONG i = 0; i < count; ++i) {
        int16_t v[4];
        std::memcpy(v, buffer.data() + size_t(i) * 8, 8);
        // A stereo entry holds four 16-bit values: least left, least right, greatest left,
        // greatest right. Channel c therefore has its pair at c and 2 + c. Both channels go into
        // one least and one greatest, because GetPeakRange gives a single pair for the clip.
        for (int c = 0; c < 2; ++c) {
            EXPECT_LE(v[c], v[2 + c]) << i;
            least = std::min(least, v[c]);
            most = std::max(most, v[2 + c]);
        }
    }
    EXPECT_FLOAT_EQ(lo, least / 32768.0f);
    EXPECT_FLOAT_EQ(hi, most / 32768.0f);
    delete clip;
}

TEST_F(PeaksTest, FileTimeReferenceComesFromTheFirstSegmentsBroadcastRecord) {
    const WAVEFORMATEX f = TestFormat(1, 16, false, 8000);
    CBroadcastWave bext;
    // The low half comes first, then the high one: 0x12 and 0x89ABCDEF make 0x1289ABCDEF. The low
    // half has its top bit set, so widening it as a signed number would spoil the result.
    ASSERT_EQ(bext.SetTimeReference(0x89ABCDEF, 0x12), S_OK);
    CAudClip* stamped = ClipOver(WaveOf("bext.wav", f, std::vector<BYTE>(200, 1), &bext));
    ASSERT_NE(stamped, nullptr);
    EXPECT_EQ(stamped->GetFileTimeReference(), 0x1289ABCDEFll);
    CAudClip* plain = ClipOver(WaveOf("plain.wav", f, std::vector<BYTE>(200, 1)));
    // A file without the record answers -1, not 0, which would be a valid time.
    EXPECT_EQ(plain->GetFileTimeReference(), -1);
    // A clip that starts with silence has no file to ask.
    ASSERT_TRUE(stamped->InsertSilence(0, 10));
    EXPECT_EQ(stamped->GetFileTimeReference(), -1);
    CAudClip* empty = CreateAudClip();
    EXPECT_EQ(empty->GetFileTimeReference(), -1);
    delete empty;
    delete plain;
    delete stamped;
}

TEST(ClipSourceTypes, NamesComeFromTheStringTableByIndexModulo14) {
    const HINSTANCE module = ResourceModuleHandle(u"ClipSourceTypeStrings");
    // The position in this table is the index asked for, and the ids are not in rising order:
    // index 0 is 27022 and index 5 is 27021. Each position gets its own text, "type a" to "type
    // n", so a swapped pair shows up.
    const UINT ids[14] = {27022, 27019, 27010, 27011, 27020, 27021, 27012,
                          27013, 27014, 27015, 27016, 27017, 27018, 27026};
    std::vector<std::u16string> texts;
    std::vector<ResourceString> strings;
    for (int i = 0; i < 14; ++i) texts.push_back(u"type " + std::u16string(1, char16_t(u'a' + i)));
    // The strings point into texts, so this needs a second loop: adding to texts while filling
    // them could move its elements and leave the pointers dangling.
    for (int i = 0; i < 14; ++i) strings.push_back({ids[i], texts[size_t(i)].c_str()});
    ASSERT_TRUE(ResourceRegisterStrings(module, strings.data(), strings.size()));
    // The resource handle is shared by the whole module state, so it is saved here and put back at
    // the end for the tests that follow.
    const HINSTANCE saved = AfxGetResourceHandle();
    AfxSetResourceHandle(module);
    WCHAR name[32];
    // Past the table the index wraps round: 14 gives entry 0, 27 gives 13 and 40 gives 12.
    for (LONG index : {0L, 5L, 13L, 14L, 27L, 40L}) {
        ASSERT_TRUE(GetStretchSourceTypeName(index, name, 32));
        EXPECT_EQ(std::u16string(name), texts[size_t(index % 14)]) << index;
    }
    // The remainder keeps the sign in C++: -3 % 14 is -3, which has no name and gives the dashes,
    // while -14 % 14 is 0 and gives the first name.
    ASSERT_TRUE(GetStretchSourceTypeName(-3, name, 32));
    EXPECT_EQ(std::u16string(name), u"---");
    ASSERT_TRUE(GetStretchSourceTypeName(-14, name, 32));
    EXPECT_EQ(std::u16string(name), texts[0]);
    EXPECT_FALSE(GetStretchSourceTypeName(1, nullptr, 32));
    AfxSetResourceHandle(saved);
}

// ---- a clip on a track ------------------------------------------------------------------------

// One tempo: seconds per quarter note.
struct SteadyTempo final : ITimeConvert {
    explicit SteadyTempo(double spq) : secondsPerQuarter(spq) {}
    static constexpr double kQuarter = 62914560.0;
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The object lives on the test's stack, so counting does nothing and Release never deletes it.
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP_(LONGLONG) ToUTicks(double seconds, double) override {
        return LONGLONG(seconds / secondsPerQuarter * kQuarter);
    }
    // The inverse of ToUTicks; both ignore their second argument. At one second per quarter,
    // 125829120 ticks are two quarters and give 2.0 seconds.
    STDMETHODIMP_(double) ToSeconds(LONGLONG ticks, LONGLONG) override {
        return double(ticks) / kQuarter * secondsPerQuarter;
    }
    STDMETHODIMP GetMidiRefTime(LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetMidiUTicks(LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetSampleRate(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP_(LONG) GetSampleRate() override { return 0; }
    STDMETHODIMP_(LONG) RefTime2Sample(LONGLONG) override { return 0; }
    STDMETHODIMP SetTimer(ITimerCallback*, void*, int) override { return E_NOTIMPL; }
    STDMETHODIMP GetMidiClockTimes(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    double secondsPerQuarter;
};

// The count starts at 1 for the test itself and Release does not delete, so a test can read refs
// to see whether a borrower gave back what it took.
struct TestChain final : IFxChain {
    LONG count = 0;
    LONG refs = 1;
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(++refs); }
    STDMETHODIMP_(ULONG) Release() override { return ULONG(--refs); }
    LONG GetCount() override { return count; }
    BOOL GetEntryInfo(LONG, FxEntryInfo*) override { return FALSE; }
    BOOL GetPlugIn(LONG, IUnknown**) override { return FALSE; }
};

// Its range, effects state and chain are plain fields that the test changes between calls. As in
// TestChain, refs starts at 1 and is there to be read.
struct TestWindow final : IClipWindow {
    LONG start = 0, end = 0, effects = 0, refs = 1;
    TestChain* chain = nullptr;
    GUID id{0x1234, 5, 6, {1, 2, 3, 4, 5, 6, 7, 8}};
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(++refs); }
    STDMETHODIMP_(ULONG) Release() override { return ULONG(--refs); }
    STDMETHODIMP GetWindowId(GUID* out) override {
        *out = id;
        return S_OK;
    }
    STDMETHODIMP GetWindowRange(LONG* s, LONG* e) override {
        *s = start;
        *e = end;
        return S_OK;
    }
    STDMETHODIMP_(LONG) GetClipEffectsState() override { return effects; }
    STDMETHODIMP GetClipEffectsChain(IFxChain** out) override {
        *out = chain;
        if (!chain) return S_FALSE;
        // The caller gets a count of its own and must release it. Without a chain the answer is
        // S_FALSE and a null pointer.
        chain->AddRef();
        return S_OK;
    }
};

TEST(ClipInTrack, PlayRangeIsTheSpanCutByTheWindow) {
    CAudClip* clip = CreateAudClip();
    ASSERT_TRUE(clip->InsertSilence(0, 1000));
    CAudEventInTrack entry(clip, 5000);
    LONG s = 0, e = 0;
    ASSERT_TRUE(entry.GetPlayRange(&s, &e, nullptr));
    EXPECT_EQ(s, 5000);
    EXPECT_EQ(e, 6000);
    EXPECT_FALSE(entry.GetPlayRange(nullptr, &e, nullptr));
    TestWindow w;
    struct Case {
        LONG ws, we, s, e;
    };
    // The clip spans 5000 to 6000. The end is the smaller of the two ends, and the start is the
    // larger of the two starts but no more than that end. For a window of 1000 to 2000 the end is
    // 2000 and the start, 5000, is drawn back to 2000, so a window that misses the clip gives an
    // empty range and not a reversed one.
    for (const Case c : {Case{5200, 5400, 5200, 5400}, Case{4000, 5500, 5000, 5500}, Case{5800, 9000, 5800, 6000},
                         Case{6000, 7000, 6000, 6000}, Case{1000, 5000, 5000, 5000}, Case{1000, 2000, 2000, 2000}}) {
        w.start = c.ws;
        w.end = c.we;
        entry.SetWindow(&w);
        ASSERT_TRUE(entry.GetPlayRange(&s, &e, nullptr));
        EXPECT_EQ(s, c.s) << c.ws << ".." << c.we;
        EXPECT_EQ(e, c.e) << c.ws << ".." << c.we;
    }
    // One count held however often it is set, one per copy, none after.
    EXPECT_EQ(w.refs, 2);
    {
        CAudEventInTrack copy(entry);
        EXPECT_EQ(w.refs, 3);
        IClipWindow* got = nullptr;
        EXPECT_EQ(copy.GetWindow(&got), S_OK);
        EXPECT_EQ(got, &w);
        // GetWindow adds a count for the caller; kept, it would upset the check after this block.
        got->Release();
        GUID id{};
        copy.GetWindowId(&id);
        EXPECT_EQ(std::memcmp(&id, &w.id, sizeof id), 0);
    }
    EXPECT_EQ(w.refs, 2);
    // Clip effects count only when on and the chain holds a plug-in.
    TestChain chain;
    // Three things are missing in turn: the state is off, then there is no chain, then the chain
    // is empty. The answer turns TRUE once the last is filled in.
    EXPECT_FALSE(entry.HasClipEffects());
    w.effects = 1;
    EXPECT_FALSE(entry.HasClipEffects());
    w.chain = &chain;
    EXPECT_FALSE(entry.HasClipEffects());
    chain.count = 2;
    EXPECT_TRUE(entry.HasClipEffects());
    // The chain was fetched with a count for the asker, so a count back at 1 shows that
    // HasClipEffects released it.
    EXPECT_EQ(chain.refs, 1);
    // The window must be taken off before the test ends: w was declared after entry and is
    // destroyed first, and entry would otherwise still hold a pointer to it.
    entry.SetWindow(nullptr);
    EXPECT_EQ(w.refs, 1);
    // The pointer, and the id below, start with other values so that clearing them can be seen.
    IClipWindow* none = &w;
    EXPECT_EQ(entry.GetWindow(&none), S_FALSE);
    EXPECT_EQ(none, nullptr);
    GUID id{1, 1, 1, {1}};
    entry.GetWindowId(&id);
    EXPECT_EQ(id, GUID{});
    delete clip;
}

TEST(ClipInTrack, ALoopFollowingTheTempoIsMeasuredInMusicalTime) {
    CAudClip* clip = CreateAudClip();
    ASSERT_TRUE(clip->InsertSilence(0, 48000));
    // Two beats in 48000 frames: a second at 120 per minute, at 48 kHz.
    clip->SetUnitsPerFrame(2 * SteadyTempo::kQuarter / 48000.0);
    SteadyTempo slow(1.0);  // 60 per minute: the two beats last two seconds
    const ClipTimeline timeline{&slow, 48000};
    CAudEventInTrack entry(clip, 96000);
    // With musical time asked for, a clip that is not a loop still keeps its own length in frames.
    EXPECT_EQ(entry.GetLength(TRUE, &timeline), 48000) << "not a loop";
    clip->SetLoopEnabled(TRUE);
    // Two quarters at one second each are 2 seconds, or 96000 frames at 48 kHz. The end adds that
    // to the start at 96000.
    EXPECT_EQ(entry.GetLength(TRUE, &timeline), 96000);
    EXPECT_EQ(entry.GetEnd(TRUE, &timeline), 192000);
    EXPECT_EQ(entry.GetLength(FALSE, &timeline), 48000);
    EXPECT_EQ(entry.GetLength(TRUE, nullptr), 48000) << "no audio document";
    // The timeline points at slow, so the new tempo counts from the next call: 2 * 0.25 seconds *
    // 48000 is 24000 frames.
    slow.secondsPerQuarter = 0.25;  // 240 per minute: half a second
    EXPECT_EQ(entry.GetLength(TRUE, &timeline), 24000);
    // A length set by hand goes before the one worked out from the tempo.
    entry.SetLengthOverride(777);
    EXPECT_EQ(entry.GetLength(TRUE, &timeline), 777);
    // An entry without a clip has length 0.
    EXPECT_EQ(CAudEventInTrack().GetLength(TRUE, &timeline), 0);

    CSourceAdvise progress;
    ISourceAdvise& sink = progress;
    // Each call returns the frames it was handed, and the object adds them up: 100 + 28 is 128.
    EXPECT_EQ(sink.Advise(100), 100);
    EXPECT_EQ(sink.Advise(28), 28);
    EXPECT_EQ(progress.GetFrames(), 128);
    delete clip;
}

}  // namespace
