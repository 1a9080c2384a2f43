// A real automation document and one group: an envelope member made of segments and a member
// that keeps what it is sent.
#pragma once

#include <gtest/gtest.h>

#include "automation/AutomationDoc.h"
#include "automation/AutomationRenderer.h"
#include "automation/ConnectionGroup.h"
#include "tests/automation/EnvelopeFakes.h"

namespace fwauto::test {

// Reference times: 100 ns units.
inline constexpr LONGLONG kSecond = 10000000;
inline constexpr LONGLONG kMs = 10000;

class RenderFixture : public ::testing::Test {
protected:
    // Members are initialised in this order: doc takes the address of ts, and groups and renderer
    // are queried from doc. Destruction runs in reverse, so ts outlives doc.
    VirtualTimeServer ts;
    ComPtr<IAutomationDoc> doc = NewDoc(&ts);
    ComPtr<IParamConnectionGroups> groups = DocFace<IParamConnectionGroups>(IID_IParamConnectionGroups);
    ComPtr<IAutomationRenderer2> renderer = DocFace<IAutomationRenderer2>(IID_IAutomationRenderer2);
    // The raw pointers here hold the reference from Create, which the destructor releases.
    SegmentEnvelope* env = SegmentEnvelope::Create(TrackParam(1, 0, CONNTYPE_ENVELOPE));
    EnvelopeSink* sink = EnvelopeSink::Create(TrackParam(1, 0));
    std::vector<FakeConnection*> extra;
    ComPtr<IParamConnectionGroup> group;

    static ComPtr<IAutomationDoc> NewDoc(ITimeConvert* timeServer) {
        ComPtr<IAutomationDoc> d;
        EXPECT_EQ(S_OK, CAutomationDoc::CreateInstance(nullptr, IID_IAutomationDoc, reinterpret_cast<void**>(&d)));
        if (d) d->SetTimeServer(timeServer);
        return d;
    }
    template <class Face>
    ComPtr<Face> DocFace(REFIID riid) {
        ComPtr<Face> p;
        EXPECT_EQ(S_OK, doc->QueryInterface(riid, reinterpret_cast<void**>(&p)));
        return p;
    }
    ComPtr<IParamConnections> Connections() { return DocFace<IParamConnections>(IID_IParamConnections); }
    // An unchecked downcast, valid only while the document's renderer really is this class; Own
    // relies on the same for the group.
    CAutomationRenderer* OwnRenderer() { return static_cast<CAutomationRenderer*>(renderer.Get()); }
    CConnectionGroup* Own() { return static_cast<CConnectionGroup*>(group.Get()); }
    // Call once per test, before using group. A failed ASSERT leaves only Join, and the calling
    // test goes on unless it checks.
    void Join(std::vector<_MP_ENVELOPE_SEGMENT> segments) {
        env->segments = std::move(segments);
        ASSERT_EQ(S_OK, Connections()->Add(env));
        ASSERT_EQ(S_OK, groups->Create(nullptr, nullptr, &group));
        ASSERT_EQ(S_OK, group->Advise(env));
        ASSERT_EQ(S_OK, group->Advise(sink));
        sink->punchIns = 0;  // the advise's own punch around the first value
        sink->punchOuts = 0;
    }
    // Takes over the caller's reference: the destructor unadvises and releases the connection.
    FakeConnection* Extra(FakeConnection* c) {
        extra.push_back(c);
        return c;
    }
    // Rendering ends first, then each connection leaves its group, and only then are the fixture's
    // references dropped. Every face must be null before the count is read, or its reference would
    // show up there.
    ~RenderFixture() override {
        renderer->End();
        std::vector<FakeConnection*> all = extra;
        all.push_back(env);
        all.push_back(sink);
        for (auto* c : all) {
            ComPtr<IParamConnectionGroup> g;
            c->GetConnectionGroup(&g);
            if (g) g->Unadvise(c);
        }
        Connections()->Remove(env);
        for (auto* c : all) c->Release();
        group = nullptr;
        groups = nullptr;
        renderer = nullptr;
        DocFace<IAutomationDocClose>(IID_IAutomationDocClose)->Close();
        // Release returns the count that remains, so this pair reads it; the 1 expected is doc's
        // own reference.
        doc->AddRef();
        EXPECT_EQ(1u, doc->Release()) << "something outlived the test";
    }
};

// Reference time of a sample frame at 44,100 Hz, as the group computes it.
inline LONGLONG RefOfSample(LONGLONG s) { return s * 100000 / 441; }

}  // namespace fwauto::test
