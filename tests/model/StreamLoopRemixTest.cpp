/*
 * Checks a clip's loop settings through their setters, through the clip that owns them, and
 * through a save and load of the stream. The settings object hangs off a CStream, which makes it
 * on the first GetLoopRemix call, while FindLoopRemix only reports whether one exists. Positions
 * and lengths are fixed-point ticks with 65536 to the tick, and a beat is 960 ticks. The slice
 * markers are also checked on their own, byte for byte against a chunk built by hand.
 */
#include "model/StreamLoopRemix.h"

#include <gtest/gtest.h>

#include <cmath>

#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/Stream.h"
#include "model/StreamImp.h"
#include "tests/model/ChunkBytes.h"
#include "tests/model/FakeStreamNeighbours.h"

namespace {

using namespace chunkbytes;

CEvent Note(LONG tick, DWORD duration) {
    CEvent e(static_cast<BYTE>(EventKind::NOTE));
    e.SetKey(60);
    e.data2 = 100;
    e.SetTicks(tick);
    e.SetDuration(duration);
    return e;
}

// Ratios are held between 0.25 and 4, two octaves either way, and the semitones follow from the
// stored ratio, not the requested one: 8.0 is stored as 4.0, and 12 * log2(4) gives 24.
TEST(StreamLoopRemix, PitchRatioLimitsAndItsSemitonesAndCents) {
    CStreamLoopRemix r(nullptr);
    EXPECT_EQ(r.GetPitchRatio(), 1.0);
    struct Case {
        double set, stored;
        LONG semitones;
        double cents;
    } cases[] = {{8.0, 4.0, 24, 0.0}, {0.1, 0.25, -24, 0.0}, {2.0, 2.0, 12, 0.0}, {1.0 / 2.0, 0.5, -12, 0.0}};
    for (const Case& c : cases) {
        r.SetPitchRatio(c.set);
        EXPECT_EQ(r.GetPitchRatio(), c.stored) << c.set;
        EXPECT_EQ(r.GetSemitones(), c.semitones) << c.set;
        EXPECT_NEAR(r.GetCents(), c.cents, 1e-9) << c.set;
    }
    // The ratio is no whole semitone, so 12 * log2(ratio) = 2.3 has to split into 2 semitones and
    // a remainder of 0.3, which is 30 cents.
    r.SetPitchRatio(std::pow(2.0, 2.3 / 12.0));  // 2 semitones and 30 cents
    EXPECT_EQ(r.GetSemitones(), 2);
    EXPECT_NEAR(r.GetCents(), 30.0, 1e-9);
}

// A MIDI clip in beat mode: one loop of the beats, the clip object told it loops, and a second
// enable changes nothing.
TEST(StreamLoopRemix, BeatModeOfAMidiClip) {
    FakeClipProject p;
    CStream* s = p.NewClip();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->AppendEvent(Note(0, 480)));
    ASSERT_TRUE(s->AppendEvent(Note(1000, 480)));
    CStreamLoopRemix* r = s->GetLoopRemix();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(s->GetLoopRemix(), r);  // made once
    EXPECT_EQ(r->GetLoopLength(), 0);
    EXPECT_EQ(r->EnableBeatMode(4), 1);
    EXPECT_TRUE(r->IsBeatMode());
    EXPECT_TRUE(r->IsLooping());
    EXPECT_TRUE(r->IsMidiLoop());
    // The length comes from the beats, not the content: the notes end at tick 1480, yet 4 beats of
    // 960 ticks give 3840.
    EXPECT_EQ(r->GetLoopLength(), 3840LL * 65536);
    EXPECT_EQ(s->GetLength().GetFixedTicks(), 3840LL * 65536);
    EXPECT_EQ(r->EnableBeatMode(8), 0);
    EXPECT_EQ(r->GetBeats(), 4u);
    EXPECT_EQ(r->DisableBeatMode(), 1);
    EXPECT_FALSE(r->IsLooping());
    EXPECT_FALSE(r->IsMidiLoop());
    EXPECT_EQ(r->DisableBeatMode(), 0);
}

// The loop settings travel with the stream's chunk and come back whole, markers included.
TEST(StreamLoopRemix, KeptThroughTheStreamChunk) {
    FakeClipProject p;
    CStream* s = p.NewClip();
    ASSERT_TRUE(s->AppendEvent(Note(0, 480)));
    CStreamLoopRemix* r = s->GetLoopRemix();
    ASSERT_EQ(r->EnableBeatMode(2), 1);
    r->SetFollowPitch(TRUE);
    r->SetRootNote(7);
    r->SetPitchRatio(1.5);
    LoopMarker m;
    m.kind = 1;
    m.position = 960LL * 65536;
    m.samplePosition = 22050;
    ASSERT_TRUE(r->GetMarkers().AddMarker(m));

    // The registries are static, so they outlive any one stream; they are cleared around each save
    // and load to keep the round trips independent.
    CStreamImp::ClearLoadRegistries();
    MemStream out;
    ASSERT_EQ(s->Save(out, FALSE), S_OK);
    const Bytes bytes = out.All();
    CStreamImp::ClearLoadRegistries();
    MemStream in(bytes);
    CStream* back = new CStream(&p.conv, 0);
    back->SetParent(&p.track);
    ASSERT_EQ(back->Load(in), S_OK);
    CStreamImp::ClearLoadRegistries();
    // FindLoopRemix is asked first because GetLoopRemix would make an object on demand and hide
    // that none had been loaded.
    const CStreamLoopRemix* b = back->FindLoopRemix();
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->IsBeatMode());
    EXPECT_TRUE(b->IsLooping());
    EXPECT_TRUE(b->IsMidiLoop());
    EXPECT_EQ(b->GetBeats(), 2u);
    EXPECT_EQ(b->GetFollowPitch(), TRUE);
    EXPECT_EQ(b->GetRootNote(), 7u);
    EXPECT_EQ(b->GetPitchRatio(), 1.5);
    ASSERT_EQ(back->GetLoopRemix()->GetMarkers().GetMarkers().size(), 1u);
    EXPECT_EQ(back->GetLoopRemix()->GetMarkers().GetMarkers()[0].samplePosition, 22050);
    CStream::Destroy(back);

    // A stream without loop settings loads without them.
    CStream* plain = p.NewClip();
    CStreamImp::ClearLoadRegistries();
    MemStream plainOut;
    ASSERT_EQ(plain->Save(plainOut, FALSE), S_OK);
    CStreamImp::ClearLoadRegistries();
    MemStream plainIn(plainOut.All());
    CStream* plainBack = new CStream(&p.conv, 0);
    plainBack->SetParent(&p.track);
    ASSERT_EQ(plainBack->Load(plainIn), S_OK);
    CStreamImp::ClearLoadRegistries();
    EXPECT_EQ(plainBack->FindLoopRemix(), nullptr);
    CStream::Destroy(plainBack);
}

// The slice markers' own chunk: 29 bytes per marker, field by field.
TEST(StreamLoopRemix, MarkerChunkLayout) {
    CLoopMarkerManager m;
    LoopMarker a;
    a.kind = 1;
    a.position = 0x10000;
    a.samplePosition = 5;
    a.disabled = 1;
    a.moved = TRUE;
    a.movedFromPosition = 0x20000;
    ASSERT_TRUE(m.AddMarker(a));
    // The marker count comes first, then the record: kind 4 bytes, position 8, sample position 4,
    // disabled 4, moved 1 and the position it moved from 8, 29 in all.
    const Bytes bytes = Chunk(0x100A, 0, Cat({U32(1), U32(1), I64(0x10000), U32(5), U32(1), Bytes{1}, I64(0x20000)}));
    EXPECT_EQ(Saved(&m), bytes);
    CLoopMarkerManager back;
    MemStream in(bytes);
    ASSERT_EQ(back.Load(in), S_OK);
    // Saving the loaded markers again compares every stored field at once.
    EXPECT_EQ(Saved(&back), bytes);
    // A count the chunk cannot hold is refused before anything is read.
    MemStream huge(Chunk(0x100A, 0, U32(0x7FFFFFFF)));
    CLoopMarkerManager refused;
    EXPECT_NE(refused.Load(huge), S_OK);
    EXPECT_TRUE(refused.GetMarkers().empty());
}

}  // namespace
