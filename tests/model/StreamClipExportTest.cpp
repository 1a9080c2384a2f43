/*
 * Tests what a clip reports about itself: the description for an audio export, the time domain of
 * its window after a load, and its beats and tempo. The clips sit on the fixture's track, and the
 * expected values are worked out from the sequence's own data, such as its tempo map.
 */
#include <gtest/gtest.h>

#include "audio/streams/AudioExportDescription.h"
#include "model/ClipObject.h"
#include "model/Seq.h"
#include "model/TempoMap.h"
#include "tests/model/TrackFixture.h"

namespace {

class StreamClipExport : public TrackFixture {};

}  // namespace

TEST_F(StreamClipExport, TheDescriptionNamesClipTrackAndProject) {
    seq->m_title = u"song1";
    seq->m_info[3] = u"Me";
    // The text counts tracks from one. The number is built as a single digit, so this holds for
    // track indexes 0 to 8.
    const CString number(std::u16string(1, static_cast<char16_t>(u'0' + seq->TrackIdToIndex(track->GetId()) + 1)).c_str());
    struct Case {
        const char16_t* clip;
        const char16_t* trackName;
        CString expect;
    } table[] = {
        {u"Lead", u"Gtr", CString(u"Lead - Audio in track Track ") + number + CString(u" (Gtr) in project 'song1'")},
        {u"", u"", CString(u"Audio in track Track ") + number + CString(u" in project 'song1'")},
    };
    for (const Case& c : table) {
        CStream* s = Clip(4, 8, {4});
        s->SetName(c.clip);
        track->CBaseSeqCont::SetName(c.trackName);
        CAudioExportDescription d;
        s->DescribeAudioExport(&d);
        EXPECT_EQ(d.description, c.expect);
        EXPECT_EQ(d.originator, CString(u"Me"));
        // The time reference is the clip's start, tick 4, in samples.
        EXPECT_EQ(static_cast<LONGLONG>(d.timeReference), Fixed(4 * kTick).GetSamples());
        CStream::Destroy(s);
    }
}

TEST_F(StreamClipExport, AfterALoadTheWindowTakesTheDomainItsClipAsksFor) {
    CStream* s = Clip(4, 8, {4});
    ASSERT_EQ(s->CreateClip(), S_OK);
    IClip* object = nullptr;
    ASSERT_EQ(s->GetClip(&object), S_OK);
    CClip* clip = dynamic_cast<CClip*>(object);
    clip->SetMusicalPreference(0);
    s->ReapplyTimeBase();
    EXPECT_EQ(s->GetAbsStart().GetFixedTicks(), 4 * kTick);  // the window stays where it was
    EXPECT_EQ(s->GetLength().GetFixedTicks(), 8 * kTick);
    // With the lock set, the start turns musical but stays at the same tick.
    clip->SetMusicalLocked(1);
    s->ReapplyTimeBase();
    EXPECT_TRUE(s->GetStart().IsMusical());
    EXPECT_EQ(s->GetAbsStart().GetFixedTicks(), 4 * kTick);
    object->Release();
}

// Four bars of 4/4 at the map's 120 BPM: 16 beats, and 16 quarters in 8 seconds.
TEST_F(StreamClipExport, BeatsAndTempoOfAMidiClip) {
    CStream* s = Clip(0, 4 * 3840, {0});
    DWORD beats = 99;
    double tempo = 0.0;
    s->GetLoopBeatsAndTempo(&beats, &tempo, 0);
    EXPECT_EQ(beats, 16u);
    // The map holds hundredths of a BPM, so 12000 reads as 120.
    EXPECT_DOUBLE_EQ(tempo, seq->GetTempoMap()->GetEntry(0).tempo * 0.01);
    s->GetLoopBeatsAndTempo(&beats, &tempo, 1);
    // Mode 1 overwrites the beats with zero and still gives the tempo.
    EXPECT_EQ(beats, 0u);
    EXPECT_NEAR(tempo, seq->GetTempoMap()->GetEntry(0).tempo * 0.01, 1e-6);
    beats = 7;
    s->GetLoopBeatsAndTempo(&beats, &tempo, 2);  // no such mode: nothing written
    EXPECT_EQ(beats, 7u);
}
