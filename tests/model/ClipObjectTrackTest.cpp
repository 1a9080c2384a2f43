// The clip object on a track: its display name, its streams checked against the track's, its
// layer's mute and its own automation targets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/ClipObject.h"
#include "tests/model/ClipOfStream.h"
#include "model/engine/ClipParams.h"
#include "tests/model/ProjectWithTrack.h"
#include "tests/model/FakeStreamNeighbours.h"

namespace {


// Counts references without deleting anything on Release, so a test can still read the counts and
// the recorded parameters after the clip has let go. The object lives as a member of
// RecordingMaker, not on the heap.
class RecordingParams : public IAudParamCollection {
public:
    struct Param {
        std::u16string name;
        double value;
        AudParamAttributes attributes;
        LONG last;
    };
    STDMETHOD(QueryInterface)(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    // The name goes into an owned string and the attributes are stored by value, so the checks
    // after the call do not depend on the caller's buffers.
    STDMETHOD(AddParam)(LPCWSTR name, double value, const AudParamAttributes& a, LONG last) override {
        params.push_back({name, value, a, last});
        return S_OK;
    }
    STDMETHOD(Detach)() override {
        ++detached;
        return S_OK;
    }
    STDMETHOD(Clear)() override {
        ++cleared;
        return S_OK;
    }
    // The starting 1 stands for the maker that contains the collection. A count of 1 at the end of
    // a test therefore means that the references handed out have come back.
    ULONG refs = 1;
    int detached = 0, cleared = 0;
    std::vector<Param> params;
};

// Hands out its one collection on every successful call, with a reference added for the receiver.
// The document is noted before the failure switch is looked at, so a failing call is recorded too
// and leaves the out pointer untouched.
class RecordingMaker : public IAudParamCollectionMaker {
public:
    HRESULT CreateParamCollection(CAudDocument* document, IAudParamCollection** out) override {
        documents.push_back(document);
        if (fail) return E_OUTOFMEMORY;
        collection.AddRef();
        *out = &collection;
        return S_OK;
    }
    RecordingParams collection;
    std::vector<CAudDocument*> documents;
    bool fail = false;
};

}  // namespace

TEST(ClipObjectOnTrack, DisplayNameStreamsAndLayerMute) {
    FakeClipProject p;
    CStream* a = p.NewClip();
    CStream* b = p.NewClip();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    CClip* clip = ClipOfStream(a);
    ASSERT_NE(clip, nullptr);

    // A track outside a project has index -1: number 0.
    CString name;
    p.track.SetName(u"Bass");
    ASSERT_EQ(clip->GetDisplayName(&name), S_OK);
    EXPECT_EQ(NarrowText(name), "0: Bass: ");
    // With an empty track name its part goes together with its separator, leaving the number
    // alone: "0: " and not "0: : ".
    p.track.SetName(u"");
    ASSERT_EQ(clip->GetDisplayName(&name), S_OK);
    EXPECT_EQ(NarrowText(name), "0: ");
    EXPECT_EQ(clip->GetDisplayName(nullptr), E_POINTER);

    EXPECT_EQ(clip->CheckStreams(&p.track), S_OK);
    // A second track on the same sequence: the streams are consistent but belong elsewhere, which
    // gives S_FALSE and not a failure.
    FakeTrack other(&p.seq, &p.conv);
    EXPECT_EQ(clip->CheckStreams(&other), S_FALSE);
    // A stream that claims the clip's object without being listed fails the check.
    GUID id = GUID_NULL;
    clip->GetId(&id);
    b->SetClip(clip);
    clip->DetachStream(b);
    EXPECT_EQ(clip->CheckStreams(&p.track), E_FAIL);
    clip->AttachStream(b);
    EXPECT_EQ(clip->CheckStreams(&p.track), S_OK);

    // 9 is neither of the two answers, so reading 0 afterwards proves that IsMuted wrote the byte.
    BYTE muted = 9;
    ASSERT_EQ(p.track.SetLayerCount(3), S_OK);
    // The clip's ordinal is the index of its layer. With three layers, 2 is the last one and the
    // one muted below.
    clip->SetOrdinal(2);
    ASSERT_EQ(clip->IsMuted(&muted), S_OK);
    EXPECT_EQ(muted, 0);
    ASSERT_EQ(p.track.SetLayerMute(2, true), S_OK);
    ASSERT_EQ(clip->IsMuted(&muted), S_OK);
    EXPECT_EQ(muted, 1);
    ASSERT_EQ(p.track.SetLayerSolo(1, true), S_OK);  // a soloed layer mutes the others
    // Moved to layer 1, the soloed one, the same clip is heard again without any change to the
    // layers.
    clip->SetOrdinal(1);
    ASSERT_EQ(clip->IsMuted(&muted), S_OK);
    EXPECT_EQ(muted, 0);

    IClip* alone = nullptr;
    ASSERT_EQ(CClip::Create(&alone, 0), S_OK);
    CClip* lone = dynamic_cast<CClip*>(alone);
    muted = 7;
    // A clip with no track has no layer to ask: the result is S_FALSE and the 7 stays in place.
    EXPECT_EQ(lone->IsMuted(&muted), S_FALSE);
    EXPECT_EQ(muted, 7);
    ASSERT_EQ(lone->GetDisplayName(&name), S_OK);
    EXPECT_TRUE(name.IsEmpty());
    // The cast pointer holds no reference of its own, so lone must not be used after this.
    alone->Release();
}

TEST(ClipObjectOnTrack, ThreeAutomationTargetsWithTheirDefaultsAndAttributes) {
    FakeEngineObjects eng;
    ProjectWithTrack project(&eng);
    ASSERT_NE(project.seq, nullptr);
    CSeq* seq = project.seq;
    ASSERT_NE(seq->GetAudioDocument(), nullptr);
    FakeProjectTrack* track = project.track;

    IClip* face = nullptr;
    ASSERT_EQ(CClip::Create(&face, 0), S_OK);
    CClip* clip = dynamic_cast<CClip*>(face);
    GUID id = GUID_NULL;
    clip->GetId(&id);
    RecordingMaker maker;
    // A marker address that is not dereferenced. Finding it unchanged shows that S_FALSE leaves
    // the out pointer alone.
    IAudParamCollection* out = reinterpret_cast<IAudParamCollection*>(0x1);
    EXPECT_TRUE(clip->HasNoAutomationTargets());
    EXPECT_EQ(clip->GetAutomationTargets(&out), S_FALSE);
    EXPECT_EQ(out, reinterpret_cast<IAudParamCollection*>(0x1));

    // Without a project's audio document, or with a maker that fails, the clip keeps none.
    FakeClipProject bare;
    EXPECT_EQ(clip->AddAutomationTargets(&bare.track, &maker), E_INVALIDARG);
    // The failures are tried before the successful call because a clip that has its targets
    // answers S_OK to a further request, which would hide them.
    maker.fail = true;
    EXPECT_EQ(clip->AddAutomationTargets(track, &maker), E_OUTOFMEMORY);
    EXPECT_TRUE(clip->HasNoAutomationTargets());
    CAbsentAudParamCollectionMaker absent;
    EXPECT_EQ(clip->AddAutomationTargets(track, &absent), E_NOTIMPL);
    EXPECT_TRUE(clip->HasNoAutomationTargets());

    maker.fail = false;
    ASSERT_EQ(clip->AddAutomationTargets(track, &maker), S_OK);
    ASSERT_EQ(maker.documents.back(), seq->GetAudioDocument());
    ASSERT_EQ(clip->AddAutomationTargets(track, &maker), S_OK);  // once per clip
    // Two successful calls gave three parameters and not six.
    ASSERT_EQ(maker.collection.params.size(), 3u);
    // The three tables share the index i: entry 1 is pan, with default 0.5 and a type ending in
    // 950.
    const std::u16string names[] = {u"Clip Volume Automation Target", u"Clip Pan Automation Target",
                                    u"Clip Mute Automation Target"};
    const double defaults[] = {0.7952755905511811, 0.5, 0.0};
    const DWORD types[] = {0xb7bdd94f, 0xb7bdd950, 0xb7bdd951};
    for (int i = 0; i < 3; ++i) {
        const RecordingParams::Param& prm = maker.collection.params[i];
        EXPECT_EQ(prm.name, names[i]);
        EXPECT_DOUBLE_EQ(prm.value, defaults[i]);
        EXPECT_EQ(prm.attributes.paramType.Data1, types[i]);
        EXPECT_EQ(prm.attributes.paramType.Data2, 0x001c);
        EXPECT_EQ(prm.attributes.connectionType.Data1, 0xb7bdd946u);
        EXPECT_EQ(prm.attributes.containerId.Data1, 0x6fa5c1ccu);
        // The cast compares the bits as an unsigned number, as the expected value has its top bit
        // set.
        EXPECT_EQ(static_cast<DWORD>(prm.attributes.containerNumber), 0x80000000u);
        EXPECT_TRUE(prm.attributes.containerGuid == id);
        EXPECT_EQ(prm.attributes.categoryId.Data1, 0xb7bdd966u);
        EXPECT_TRUE(prm.attributes.categoryClassId == GUID_NULL);
        EXPECT_EQ(prm.attributes.paramNumber, 0);
        EXPECT_EQ(prm.last, -1);
    }
    ASSERT_EQ(clip->GetAutomationTargets(&out), S_OK);
    EXPECT_EQ(out, &maker.collection);
    // GetAutomationTargets gave out a reference. Without this release the final count would be 2.
    out->Release();
    face->Release();  // the targets are disconnected and let go with the clip
    EXPECT_EQ(maker.collection.detached, 1);
    EXPECT_EQ(maker.collection.cleared, 1);
    EXPECT_EQ(maker.collection.refs, 1u);
}
