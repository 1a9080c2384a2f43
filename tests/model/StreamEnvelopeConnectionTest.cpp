/*
 * Checks how a clip answers for its automation envelope through a parameter connection, from
 * making the connection to binding, copying, saving and dropping it. The clips live in a fake
 * project whose engine hands out a fake automation document, and the document's lists show what a
 * connection did there. A clip makes its connection when first asked and needs a document for it;
 * joining a group also needs a connection type. Document and engine are declared outside the block
 * that holds the project, so they outlive its clips.
 */
#include <gtest/gtest.h>

#include "model/AutomationIds.h"
#include "model/EnvelopeParamConnection.h"
#include "model/Event.h"
#include "model/ShapeEvent.h"
#include "model/Stream.h"
#include "model/StreamImp.h"
#include "platform/com/Stream.h"
#include "tests/model/FakeAutomation.h"
#include "tests/model/FakeSeqProject.h"
#include "tests/model/FakeStreamNeighbours.h"
#include "tests/model/ShapeSegments.h"

// A connection made for a real clip: what the group asks reaches the clip's envelope.
TEST(StreamEnvelopeConnection, ValuesAndSegmentsComeFromTheClip) {
    FakeClipProject p;
    CStream* s = p.NewClip();
    CEvent a = MakeSegment(&p.conv, 0, 1920, 0.2, 0.6);
    CEvent b = MakeSegment(&p.conv, 1920, 1920, 0.6, 0.6);
    ASSERT_EQ(S_OK, s->AddEvent(0, &a, 0));
    ASSERT_EQ(S_OK, s->AddEvent(1, &b, 0));

    FakeDoc doc;
    CParamConnectionEnvelope* c = nullptr;
    // Built by hand with the document passed in, because this project's engine offers none. The
    // create call and the QueryInterface each hand back a reference, so env and c are both
    // released below.
    ASSERT_EQ(S_OK, CreateEnvelopeConnection(&c, doc.Unk(), s, nullptr));
    IParamConnectionEnvelope* env = nullptr;
    ASSERT_EQ(S_OK, c->QueryInterface(IID_IParamConnectionEnvelope, reinterpret_cast<void**>(&env)));

    // Half a second in (a quarter at the fake tempo) is halfway up the first segment.
    LONGLONG t = 5000000, direct = 5000000;
    double v = 0.0, expected = -1.0;
    // The clip's own answer is the yardstick for result, value and time. v and expected start out
    // different, so two calls that wrote nothing could not look equal. 960 of the segment's 1920
    // ticks gives 0.2 + 0.4 x 0.5 = 0.4.
    const HRESULT hr = s->GetAutomationValueAt(&direct, &expected);
    EXPECT_EQ(hr, env->GetValueAt(&t, &v));
    EXPECT_EQ(expected, v);
    EXPECT_EQ(direct, t);
    EXPECT_NEAR(0.4, v, 1e-6);

    DWORD n = 0, m = 0;
    _MP_ENVELOPE_SEGMENT* segs = nullptr;
    _MP_ENVELOPE_SEGMENT* directSegs = nullptr;
    // Each segment lasts one second, so 0 to 20000000 asks for the whole envelope. A count of 0
    // and a null array leave the allocation to the call, and the caller frees both arrays with
    // CoTaskMemFree.
    ASSERT_EQ(s->SendEnvelope(0, 20000000, &m, &directSegs, 0), env->GetEnvelope(0, 20000000, &n, &segs, 0));
    ASSERT_EQ(m, n);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(directSegs[0].rtEnd, segs[0].rtEnd);
    EXPECT_FLOAT_EQ(0.2f, segs[0].valStart);
    CoTaskMemFree(segs);
    CoTaskMemFree(directSegs);

    EXPECT_EQ(S_OK, env->OnAdvise(nullptr));
    EXPECT_EQ(S_OK, env->OnReset());
    env->Release();
    c->Release();

    // Without an automation document the clip gets no connection.
    IParamConnectionEnvelope* none = reinterpret_cast<IParamConnectionEnvelope*>(1);
    EXPECT_TRUE(FAILED(s->GetEnvelopeConnection(&none)));
    // The pointer started as 1, so null here shows that the failing call wrote to it.
    EXPECT_EQ(nullptr, none);
    EXPECT_FALSE(s->HasEnvelopeConnection());
}

namespace {

// Hands out the same document whatever CAudDocument is passed, without adding a reference. doc is
// null until the test sets it, which must happen before a clip is asked for its connection.
struct AutomationEngine : FakeEngineObjects {
    IUnknown* doc = nullptr;
    IUnknown* GetAudioDocumentInterface(CAudDocument*) override { return doc; }
};

}  // namespace

// The clip makes its connection once; when the clip goes, the connection leaves its group and
// the document, so nothing reports to the freed clip.
TEST(StreamEnvelopeConnection, MadeOnceAndLeftWithTheClip) {
    FakeDoc doc;
    AutomationEngine engine;
    engine.doc = doc.Unk();
    {
        FakeClipProject p(ProjectServices{.engineObjects = &engine});
        CStream* s = p.NewClip();
        IParamConnectionEnvelope* first = nullptr;
        IParamConnectionEnvelope* again = nullptr;
        ASSERT_EQ(S_OK, s->GetEnvelopeConnection(&first));
        // The second request gives another reference to the same object and registers nothing new.
        // Both references are the test's to release: again below, first after the binding.
        ASSERT_EQ(S_OK, s->GetEnvelopeConnection(&again));
        EXPECT_EQ(first, again);
        EXPECT_EQ(1u, doc.registered.size());
        again->Release();

        GUID t = CONN_TYPE_TRACK_AUDIO, k = {9, 9, 9, {9}}, v = PARAM_TYPE_VOLUME;
        // Type, container and parameter are set between the two Lock calls, and the binding
        // follows the unlock. The document has no group to offer yet, so it creates one with this
        // connection as its single member.
        ASSERT_EQ(S_OK, first->Lock(TRUE));
        first->SetConnectionType(&t);
        first->SetContainerAttributes(&k, 1, nullptr);
        first->SetParameterAttributes(&v, 0);
        ASSERT_EQ(S_OK, first->Lock(FALSE));
        ASSERT_EQ(S_OK, first->BindToConnectionGroup());
        first->Release();
        ASSERT_EQ(1u, doc.created.size());
        EXPECT_EQ(1u, doc.created[0]->members.size());
        // Destroyed by hand inside the block so that the group can be looked at afterwards:
        // created still lists it, now without members.
        CStream::Destroy(s);
        EXPECT_TRUE(doc.created[0]->members.empty());
        EXPECT_TRUE(doc.registered.empty());
    }
}

// Binding sets the attributes and joins a group; a copy joins the same parameter's group; the
// unadvise leaves it.
TEST(StreamEnvelopeConnection, BindingCopyingAndLeavingTheGroup) {
    FakeDoc doc;
    AutomationEngine engine;
    engine.doc = doc.Unk();
    {
        FakeClipProject p(ProjectServices{.engineObjects = &engine});
        CStream* s = p.NewClip();
        CStream* copy = p.NewClip();
        const GUID container = {9, 9, 9, {9}}, object = {7, 7, 7, {7}};
        // Does in one call what the previous test did in steps: the clip has no connection yet, so
        // it is made, given its attributes and joined to a group.
        ASSERT_EQ(S_OK, s->BindEnvelope(&container, 0x80000000, &object, &PARAM_TYPE_PAN, 3, &GUID_NULL, &GUID_NULL, TRUE));
        ASSERT_EQ(1u, doc.created.size());
        EXPECT_EQ(1u, doc.created[0]->members.size());
        GUID type = GUID_NULL, got = GUID_NULL, id = GUID_NULL;
        DWORD number = 0;
        LONG containerNumber = 0;
        // Unlike GetEnvelopeConnection, this leaves the caller no reference to give back, so c is
        // not released.
        CParamConnectionEnvelope* c = s->PeekEnvelopeConnection();
        ASSERT_NE(nullptr, c);
        c->GetParameterAttributes(&type, &number);
        c->GetContainerAttributes(&got, &containerNumber, &id);
        EXPECT_EQ(PARAM_TYPE_PAN, type);
        EXPECT_EQ(3u, number);
        EXPECT_EQ(container, got);
        EXPECT_EQ(object, id);
        c->GetConnectionType(&type);
        EXPECT_EQ(CONN_TYPE_LEGACY_CLIP, type);  // an untyped connection cannot join a group

        // Offers the first group to later searches, so the copy joins it as second member.
        doc.existing.push_back(doc.created[0]);
        ASSERT_EQ(S_OK, copy->CopyEnvelopeBinding(s));
        EXPECT_EQ(2u, doc.created[0]->members.size());
        EXPECT_EQ(S_FALSE, copy->CopyEnvelopeBinding(p.NewClip()));  // nothing bound to copy

        s->UnadviseEnvelope();
        // The member left is the copy. Had the S_FALSE call above taken it out of the group, the
        // count would be 0 here.
        EXPECT_EQ(1u, doc.created[0]->members.size());
        s->ResendEnvelope(TRUE);  // the engine is not playing: nothing is sent
    }
}

// A bound envelope is written from its connection and bound again when it is read.
TEST(StreamEnvelopeConnection, ABindingGoesThroughTheFile) {
    FakeDoc doc;
    AutomationEngine engine;
    engine.doc = doc.Unk();
    {
        FakeClipProject p(ProjectServices{.engineObjects = &engine});
        CStream* s = p.NewClip();
        CEvent seg = MakeSegment(&p.conv, 0, 960, 0.1, 0.9);
        ASSERT_EQ(S_OK, s->AddEvent(0, &seg, 0));
        const GUID container = CONTAINER_TRACK, object = {7, 7, 7, {7}};
        ASSERT_EQ(S_OK, s->BindEnvelope(&container, 4, &object, &PARAM_TYPE_PAN, 2, &GUID_NULL, &GUID_NULL, TRUE));
        IStream* file = nullptr;
        ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &file));
        // The registries belong to the class, not to one stream, so entries from earlier work
        // could still be there. They are emptied before the save, before the load and after it.
        CStreamImp::ClearLoadRegistries();
        ASSERT_EQ(S_OK, s->GetPersistStreamInitFace()->Save(file, TRUE));
        LARGE_INTEGER zero{};
        // The save leaves the position behind the last byte written; without the rewind the load
        // would start there.
        file->Seek(zero, STREAM_SEEK_SET, nullptr);

        CStream* back = p.NewClip();
        CStreamImp::ClearLoadRegistries();
        ASSERT_EQ(S_OK, back->GetPersistStreamInitFace()->Load(file));
        CStreamImp::ClearLoadRegistries();
        file->Release();
        // Nobody asked back for a connection, so one found here was made by the load.
        CParamConnectionEnvelope* c = back->PeekEnvelopeConnection();
        ASSERT_NE(nullptr, c);
        GUID type = GUID_NULL, got = GUID_NULL, id = GUID_NULL;
        DWORD number = 0;
        LONG containerNumber = 0;
        c->GetParameterAttributes(&type, &number);
        c->GetContainerAttributes(&got, &containerNumber, &id);
        EXPECT_EQ(PARAM_TYPE_PAN, type);
        EXPECT_EQ(2u, number);
        EXPECT_EQ(CONTAINER_TRACK, got);
        EXPECT_EQ(object, id);
        IParamConnectionGroup* group = nullptr;
        // Matching attributes alone would not show that the connection joined a group again. A
        // failed expectation does not stop the test, hence the null check before the release.
        EXPECT_EQ(S_OK, c->GetConnectionGroup(&group));
        if (group) group->Release();
    }
}
