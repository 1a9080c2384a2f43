#include <gtest/gtest.h>

#include "model/Event.h"
#include "model/LoopMarkerManager.h"
#include "model/Stream.h"
#include "model/StreamLoopRemix.h"
#include "tests/model/AudioSlices.h"
#include "tests/model/FakeNeighbours.h"
#include "tests/model/FakeStreamNeighbours.h"

namespace {

class StreamAudioExport : public ::testing::Test {
protected:
    void SetUp() override { FakeAudioFiles::Reset(); }
    void TearDown() override { FakeAudioFiles::Reset(); }

    // An audio clip of slices with the given lengths, one per beat, tag = index + 1; with
    // loopBeats a loop clip of that many beats (the loop is set up before the audio arrives,
    // since beat mode refuses a clip that holds audio already).
    CStream* AudioClip(std::initializer_list<LONG> lengths, DWORD loopBeats = 0) {
        CStream* s = p.NewClip();
        if (loopBeats) {
            EXPECT_EQ(1, s->GetLoopRemix()->EnableBeatMode(loopBeats));
        }
        AppendAudioSlices(s, lengths);
        return s;
    }
    static FakeAudEvent* Slice(CStream* s, LONG i) { return AudioSliceOf(s, i); }

    FakeClipProject p;
};

}  // namespace

TEST_F(StreamAudioExport, ALoopHasItsSlicesPerLoopAsPatternAndPeriod) {
    CStream* plain = AudioClip({100});
    EXPECT_EQ(0, plain->GetPatternValue());
    EXPECT_EQ(0, plain->GetPatternCount());
    CStream* loop = AudioClip({10, 20, 30, 40, 50}, 2);  // slices at beats 0..4, two to a loop
    EXPECT_EQ(1, loop->GetPatternValue());
    EXPECT_EQ(2, loop->GetPatternCount());
    EXPECT_EQ(2, loop->FindLoopRemix()->GetPeriod(1));
    EXPECT_EQ(0, loop->FindLoopRemix()->GetPeriod(0));
}

TEST_F(StreamAudioExport, AnEditedSliceReachesTheSameSliceOfEveryLoop) {
    CStream* loop = AudioClip({10, 20, 30, 40, 50}, 2);
    Slice(loop, 3)->length = 99;
    Slice(loop, 3)->tag = 7;
    EXPECT_EQ(1, loop->PropagatePatternAudio(3));  // slice 1 of loop 0; slices 0, 2, 4 untouched
    const LONG lengths[] = {10, 99, 30, 99, 50};
    const int tags[] = {1, 7, 3, 7, 5};
    for (LONG i = 0; i < 5; ++i) {
        EXPECT_EQ(lengths[i], Slice(loop, i)->length) << i;
        EXPECT_EQ(tags[i], Slice(loop, i)->tag) << i;
    }
    EXPECT_EQ(0, loop->PropagatePatternAudio(9));       // no such event
    EXPECT_EQ(0, AudioClip({10, 20})->PropagatePatternAudio(0));  // not a loop
}

TEST_F(StreamAudioExport, ExportWritesTheClipOrOneLoopOfSlices) {
    p.seq.m_title = u"song1";
    CStream* plain = AudioClip({100, 200});
    plain->SetName(u"Lead");
    EXPECT_TRUE(plain->ExportAudio(u"/out/a.wav", TRUE));
    ASSERT_EQ(1u, FakeAudioFiles::writes.size());
    const auto& a = FakeAudioFiles::writes[0];
    EXPECT_EQ(u"/out/a.wav", a.path);
    EXPECT_EQ(FakeAudioFiles::FileSys(), a.fileSys);
    EXPECT_EQ(100, a.length);  // the first event alone
    EXPECT_EQ(2, a.channels);
    EXPECT_TRUE(a.described);
    EXPECT_EQ(CString(u"Lead - Audio in track Track 0 in project 'song1'"), a.description.description);
    EXPECT_TRUE(a.markers.empty());

    CStream* loop = AudioClip({10, 20, 30, 40}, 2);
    std::vector<LoopMarker> markers(3);
    markers[0] = {0, 0, 5, 0, FALSE, -1};   // user marker: kept
    markers[1] = {1, 10, 15, 1, FALSE, -1};  // automatic and flagged: left out
    markers[2] = {1, 20, 25, 0, FALSE, -1};  // automatic without the flag: kept
    for (const LoopMarker& m : markers) ASSERT_TRUE(loop->FindLoopRemix()->GetMarkers().AddMarker(m));
    EXPECT_TRUE(loop->ExportAudio(u"/out/b.wav", FALSE));
    ASSERT_EQ(2u, FakeAudioFiles::writes.size());
    const auto& b = FakeAudioFiles::writes[1];
    EXPECT_EQ(30, b.length);  // slices 0 and 1 joined
    EXPECT_EQ(2, b.segments);
    EXPECT_FALSE(b.described);
    EXPECT_EQ((std::vector<LONGLONG>{5, 25}), b.markers);
    EXPECT_EQ(10, Slice(loop, 0)->length);  // the clip itself is not changed

    const int live = FakeAudEvent::s_live;
    FakeAudioFiles::failAppend = true;  // a loop that cannot be joined writes nothing
    EXPECT_FALSE(loop->ExportAudio(u"/out/c.wav", FALSE));
    EXPECT_EQ(live, FakeAudEvent::s_live);  // and leaves no copy behind
    FakeAudioFiles::failAppend = false;
    FakeAudioFiles::noFileSys = true;
    EXPECT_FALSE(plain->ExportAudio(u"/out/d.wav", FALSE));
    FakeAudioFiles::noFileSys = false;
    EXPECT_FALSE(plain->ExportAudio(nullptr, FALSE));
    CStream* midi = p.NewClip();
    EXPECT_FALSE(midi->ExportAudio(u"/out/e.wav", FALSE));
    EXPECT_EQ(2u, FakeAudioFiles::writes.size());
    EXPECT_EQ(live, FakeAudEvent::s_live);
}

TEST_F(StreamAudioExport, ConsolidationPointsTheClipAtItsNewFile) {
    CStream* s = AudioClip({100});
    Slice(s, 0)->segments = 3;
    ASSERT_TRUE(s->ConsolidateAudio());
    ASSERT_EQ(1u, FakeAudioFiles::writes.size());
    const std::u16string name = FakeAudioFiles::writes[0].path;
    const std::string prefix = "Audio/k3_t" + std::to_string(p.track.GetId()) + "_";  // kind 3, the clip's track
    EXPECT_EQ(0u, name.find(std::u16string(prefix.begin(), prefix.end())));
    EXPECT_EQ(3, FakeAudioFiles::writes[0].segments);
    EXPECT_FALSE(FakeAudioFiles::writes[0].described);
    EXPECT_EQ(name, Slice(s, 0)->file);
    EXPECT_EQ(1, Slice(s, 0)->segments);
    EXPECT_FALSE(s->IsMultiSegmentAudio());

    EXPECT_FALSE(AudioClip({10, 20}, 1)->ConsolidateAudio());  // loop clips keep their slices
    EXPECT_EQ(1u, FakeAudioFiles::writes.size());
}

// A step that fails leaves the clip playing its old audio.
TEST_F(StreamAudioExport, AFailedConsolidationLosesNothing) {
    for (bool* flag : {&FakeAudioFiles::failName, &FakeAudioFiles::failWrite, &FakeAudioFiles::failFind,
                       &FakeAudioFiles::noFileSys}) {
        CStream* s = AudioClip({100});
        Slice(s, 0)->segments = 3;
        *flag = true;
        EXPECT_FALSE(s->ConsolidateAudio());
        EXPECT_FALSE(s->ConsolidateAudioWithDescription());
        *flag = false;
        EXPECT_EQ(3, Slice(s, 0)->segments);
        EXPECT_TRUE(Slice(s, 0)->file.empty());
        EXPECT_EQ(1, Slice(s, 0)->tag);
    }
}

TEST_F(StreamAudioExport, ConsolidationWithDescriptionPausesTheBridgeAndReRegisters) {
    p.seq.m_title = u"song1";
    CStream* s = AudioClip({100});
    p.bridge.calls.clear();
    ASSERT_TRUE(s->ConsolidateAudioWithDescription());
    ASSERT_EQ(1u, FakeAudioFiles::writes.size());
    EXPECT_TRUE(FakeAudioFiles::writes[0].described);
    EXPECT_EQ(CString(u"Audio in track Track 0 in project 'song1'"), FakeAudioFiles::writes[0].description.description);
    std::string ops;
    for (const auto& c : p.bridge.calls) ops += c.op;
    EXPECT_EQ("pAaP", ops);

    CStream* loop = AudioClip({10, 20}, 1);
    p.bridge.calls.clear();
    EXPECT_FALSE(loop->ConsolidateAudioWithDescription());
    ops.clear();
    for (const auto& c : p.bridge.calls) ops += c.op;
    EXPECT_EQ("pP", ops);  // a loop clip's audio stays registered
}
