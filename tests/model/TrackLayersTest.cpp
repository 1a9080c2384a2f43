#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "foundation/RangeSet.h"
#include "model/ClipObject.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "tests/model/NoClipObject.h"
#include "tests/model/TrackFixture.h"

namespace {

// Stand-ins for streams: the packing only uses them as keys.
CStream* S(int i) { return reinterpret_cast<CStream*>(static_cast<uintptr_t>(0x1000 + 0x10 * i)); }

using Layers = std::map<CStream*, LONG>;

TEST(TrackLayerPacking, OverlappingClipsGoToLaterLayers) {
    struct Case {
        const char* name;
        std::vector<CTrack::LayerCandidate> clips;
        Layers want;
        LONG passes;
    } cases[] = {
        {"chain", {{0, 100, {S(1)}}, {50, 150, {S(2)}}, {100, 200, {S(3)}}}, {{S(1), 0}, {S(2), 1}, {S(3), 0}}, 2},
        {"identical", {{0, 100, {S(1)}}, {0, 100, {S(2)}}}, {{S(1), 0}, {S(2), 1}}, 2},
        {"three deep", {{0, 300, {S(1)}}, {10, 20, {S(2)}}, {15, 25, {S(3)}}, {30, 40, {S(4)}}},
         {{S(1), 0}, {S(2), 1}, {S(3), 2}, {S(4), 1}}, 3},
        // A zero-length clip is placed in the first pass, even inside another clip.
        {"zero length", {{0, 100, {S(1)}}, {50, 50, {S(2)}}, {60, 70, {S(3)}}}, {{S(1), 0}, {S(2), 0}, {S(3), 1}}, 2},
        // Every stream of a clip object takes its layer; a stream listed again keeps the first.
        {"clip streams", {{0, 100, {S(1), S(5), S(6)}}, {20, 30, {S(2), S(5)}}},
         {{S(1), 0}, {S(5), 0}, {S(6), 0}, {S(2), 1}}, 2},
        {"none", {}, {}, 0},
    };
    for (const Case& c : cases) {
        Layers got;
        EXPECT_EQ(CTrack::PackLayers(c.clips, &got), c.passes) << c.name;
        EXPECT_EQ(got, c.want) << c.name;
    }
}

TEST(TrackLayerPacking, TouchingRangesDoNotOverlap) {
    CTemplateRangeSet<LONGLONG> placed;
    ASSERT_TRUE(placed.AddRange(100, 200));
    ASSERT_TRUE(placed.AddRange(300, 400));
    struct {
        LONGLONG s, e;
        BOOL want;
    } rows[] = {{0, 100, FALSE}, {200, 300, FALSE}, {400, 500, FALSE}, {0, 101, TRUE}, {199, 301, TRUE},
                {150, 160, TRUE}, {250, 250, TRUE}, {260, 250, FALSE}, {0, 1000, TRUE}};
    for (auto& r : rows) EXPECT_EQ(CTrack::RangesOverlap(placed, &r.s, &r.e), r.want) << r.s << "," << r.e;
    CTemplateRangeSet<LONGLONG> empty;
    const LONGLONG s = 0, e = 10;
    EXPECT_FALSE(CTrack::RangesOverlap(empty, &s, &e));
    EXPECT_FALSE(CTrack::RangesOverlap(placed, nullptr, &e));
}

class TrackLayersTest : public TrackFixture {
protected:
    bool Muted(LONG layer) {
        bool out = false;
        EXPECT_EQ(track->IsLayerMuted(layer, &out), S_OK);
        return out;
    }
    // A clip with its own clip object over [start, start + length) ticks.
    CStream* LayerClip(LONGLONG start, LONGLONG length) {
        CStream* s = Clip(start, length);
        EXPECT_EQ(s->CreateClip(), S_OK);
        return s;
    }
};

TEST_F(TrackLayersTest, MuteAndSoloWithinTheLayerCount) {
    EXPECT_EQ(track->GetLayerCount(), 1);
    EXPECT_FALSE(track->HasMutedLayers());
    EXPECT_EQ(track->SetLayerMute(1, true), E_INVALIDARG);
    ASSERT_EQ(track->SetLayerCount(5), S_OK);
    EXPECT_EQ(track->SetLayerMute(-1, true), E_INVALIDARG);
    EXPECT_EQ(track->SetLayerMute(5, true), E_INVALIDARG);
    EXPECT_EQ(track->SetLayerSolo(5, true), E_INVALIDARG);
    ASSERT_EQ(track->SetLayerMute(1, true), S_OK);
    ASSERT_EQ(track->SetLayerMute(2, true), S_OK);
    EXPECT_TRUE(track->HasMutedLayers());
    EXPECT_TRUE(Muted(1));
    EXPECT_FALSE(Muted(0));
    ASSERT_EQ(track->SetLayerMute(1, false), S_OK);
    EXPECT_FALSE(Muted(1));

    // A solo layer silences every other layer and plays itself even when muted.
    ASSERT_EQ(track->SetLayerSolo(2, true), S_OK);
    EXPECT_FALSE(Muted(2));
    EXPECT_TRUE(Muted(0));
    EXPECT_TRUE(Muted(1));
    ASSERT_EQ(track->SetLayerSolo(4, true), S_OK);
    ASSERT_EQ(track->SetLayerSolo(1, false), S_OK);  // clears whichever layer was solo
    EXPECT_EQ(track->m_soloLayer, -1);
    EXPECT_TRUE(Muted(2));
    EXPECT_EQ(track->IsLayerMuted(0, nullptr), E_POINTER);
}

TEST_F(TrackLayersTest, InsertingAndRemovingLayersRenumbersMuteAndSolo) {
    ASSERT_EQ(track->SetLayerCount(8), S_OK);
    track->m_mutedLayers = {0, 2, 5};
    track->m_soloLayer = 3;
    ASSERT_EQ(track->InsertLayer(2), S_OK);
    EXPECT_EQ(track->m_mutedLayers, (std::set<DWORD>{0, 3, 6}));
    EXPECT_EQ(track->m_soloLayer, 4);
    EXPECT_EQ(track->GetLayerCount(), 8);  // the count is the command's
    ASSERT_EQ(track->RemoveLayer(4), S_OK);
    EXPECT_EQ(track->m_mutedLayers, (std::set<DWORD>{0, 3, 5}));
    EXPECT_EQ(track->m_soloLayer, 3);
    // Removing layer 0: its mute has no layer to move to.
    ASSERT_EQ(track->RemoveLayer(0), S_OK);
    EXPECT_EQ(track->m_mutedLayers, (std::set<DWORD>{2, 4}));
    EXPECT_EQ(track->m_soloLayer, 2);
    track->m_soloLayer = 0;
    ASSERT_EQ(track->RemoveLayer(0), S_OK);
    EXPECT_EQ(track->m_soloLayer, -1);
    track->m_soloLayer = -1;
    ASSERT_EQ(track->InsertLayer(0), S_OK);
    EXPECT_EQ(track->m_soloLayer, -1);  // no solo layer stays none
}

TEST_F(TrackLayersTest, LayerCountCannotDropBelowTheClipsLayers) {
    ASSERT_EQ(track->SetLayerCount(6), S_OK);
    track->m_mutedLayers = {1, 3, 5};
    track->m_soloLayer = 4;
    ASSERT_EQ(track->SetLayerCount(4), S_OK);
    EXPECT_EQ(track->m_mutedLayers, (std::set<DWORD>{1, 3}));
    EXPECT_EQ(track->m_soloLayer, -1);
    track->m_soloLayer = 2;
    ASSERT_EQ(track->SetLayerCount(1), S_OK);  // one layer: no mute, no solo
    EXPECT_TRUE(track->m_mutedLayers.empty());
    EXPECT_EQ(track->m_soloLayer, -1);
    EXPECT_EQ(track->SetLayerCount(0), E_INVALIDARG);

    CStream* clip = CStream::Create(track, 1, 0);
    ASSERT_NE(clip, nullptr);
    clip->SetOrdinal(3);  // raises the count to 4
    EXPECT_EQ(track->GetLayerCount(), 4);
    EXPECT_EQ(track->GetMaxClipLayer(), 3);
    track->m_mutedLayers = {2};
    EXPECT_EQ(track->SetLayerCount(3), E_INVALIDARG);
    EXPECT_EQ(track->GetLayerCount(), 4);
    EXPECT_EQ(track->m_mutedLayers, (std::set<DWORD>{2}));
    EXPECT_EQ(track->SetLayerCount(4), S_OK);
}

// Only a clip of this track moves, and only onto a layer that can exist; its clip object follows.
TEST_F(TrackLayersTest, MovingAClipToALayerTakesOnlyTheTracksOwnClips) {
    CStream* mine = LayerClip(0, 100);
    ASSERT_NE(mine, nullptr);
    CTrack* other = CTrack::Create(seq, 2, 0, 0);
    ASSERT_NE(other, nullptr);
    CStream* theirs = CStream::Create(other, 1, 0);
    ASSERT_NE(theirs, nullptr);
    EXPECT_EQ(track->MoveClipToLayer(theirs, 1), E_INVALIDARG);
    EXPECT_EQ(theirs->GetOrdinal(), 0);
    EXPECT_EQ(track->MoveClipToLayer(mine, -1), E_INVALIDARG);
    EXPECT_EQ(track->MoveClipToLayer(nullptr, 1), E_INVALIDARG);
    EXPECT_EQ(track->MoveClipToLayer(mine, 2), S_OK);
    EXPECT_EQ(mine->GetOrdinal(), 2);
    EXPECT_EQ(track->GetLayerCount(), 3);
    IClip* object = nullptr;
    ASSERT_EQ(mine->GetClip(&object), S_OK);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(static_cast<CClip*>(object)->GetOrdinal(), 2);
    object->Release();
}

TEST_F(TrackLayersTest, AssignmentChecksBeforeLookingAtClips) {
    Layers out;
    LONG count = 9;
    EXPECT_EQ(track->AssignLayers(nullptr, &count), E_POINTER);
    EXPECT_EQ(track->AssignLayers(&out, nullptr), E_POINTER);
    EXPECT_EQ(track->AssignLayers(&out, &count), E_UNEXPECTED);  // tag word 0
    track->SetTag(0);
    ASSERT_NE(CreateWithoutClipObject(clipObjects, track), nullptr);
    EXPECT_EQ(track->AssignLayers(&out, &count), E_UNEXPECTED);
    EXPECT_EQ(track->AssignClipLayers(), E_UNEXPECTED);
    // Clips without clip objects take no part: nothing is written, the count stays.
    EXPECT_EQ(track->SetTag(1), S_OK);
    EXPECT_EQ(track->AssignLayers(&out, &count), S_OK);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(count, 9);
    EXPECT_EQ(track->GetLayerCount(), 1);
}

TEST_F(TrackLayersTest, ClipObjectsArePackedAndTheirStreamsShareTheLayer) {
    // In ticks: a [0, 100), b [50, 150), c [100, 200); x [0, 200) is exempt (clip flag 4).
    CStream* a = LayerClip(0, 100);
    CStream* x = LayerClip(0, 200);
    CStream* b = LayerClip(50, 100);
    CStream* c = LayerClip(100, 100);
    IClip* clip = nullptr;
    ASSERT_EQ(x->GetClip(&clip), S_OK);
    clip->SetFlags(kClipFlagExempt, kClipFlagExempt);
    clip->Release();
    x->SetOrdinal(5);
    EXPECT_EQ(track->GetMaxClipLayer(), 0);  // the exempt clip's layer does not count
    CStream* plain = CreateWithoutClipObject(clipObjects, track);  // no clip object: counted, never packed
    // A second stream of a's clip object, outside the clip list.
    CStream* extra = CStream::Create(track, 1, CStream::kPendingClip);
    ASSERT_EQ(a->GetClip(&clip), S_OK);
    ASSERT_EQ(extra->SetClip(clip), S_OK);
    clip->Release();

    track->SetTag(1);
    Layers out;
    LONG count = 0;
    ASSERT_EQ(track->AssignLayers(&out, &count), S_OK);
    EXPECT_EQ(out, (Layers{{a, 0}, {extra, 0}, {b, 1}, {c, 0}}));
    EXPECT_EQ(count, 2);
    ASSERT_EQ(track->AssignClipLayers(), S_OK);
    EXPECT_EQ(track->GetLayerCount(), 2);
    EXPECT_EQ(b->GetOrdinal(), 1);
    EXPECT_EQ(extra->GetOrdinal(), 0);
    EXPECT_EQ(x->GetOrdinal(), 5);
    EXPECT_EQ(track->GetMaxClipLayer(), 1);
    EXPECT_EQ(track->SetLayerCount(1), E_INVALIDARG);
    plain->SetOrdinal(2);
    EXPECT_EQ(track->GetMaxClipLayer(), 2);
    CStream::Destroy(extra);
}

}  // namespace
