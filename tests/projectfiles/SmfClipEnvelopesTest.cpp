// What a MIDI clip's own envelopes do to its export: the mute envelope keeps the events where it
// is above 0.5 out of the file, the velocity envelope moves each note's velocity. Checked with
// mido on the written file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "model/engine/ParamConnection.h"
#include "model/AutomationIds.h"
#include "model/ClipObject.h"
#include "model/EnvelopeParamConnection.h"
#include "projectfiles/SmfWriter.h"
#include "tests/model/FakeAutomation.h"
#include "tests/model/ShapeSegments.h"
#include "tests/projectfiles/SmfFixture.h"

namespace {

class SmfClipEnvelopes : public SmfTest {
protected:
    void SetUp() override {
        docEngine.doc = doc.Unk();
        projectServices.engineObjects = &docEngine;
        SmfTest::SetUp();
    }
    void TearDown() override {
        for (CStream* e : envelopes) CStream::Destroy(e);
        SmfTest::TearDown();
    }
    // An envelope of the clip for the parameter, one segment per {from, to, value}.
    void Envelope(CStream* clip, const GUID& type, std::vector<std::tuple<LONG, LONG, double>> segments) {
        CStream* e = CStream::Create(clip->GetTrack(), 1, CStream::kEnvelopeStream);
        ASSERT_NE(e, nullptr);
        envelopes.push_back(e);
        IClip* object = nullptr;
        clip->GetClip(&object);
        e->SetClip(object);
        if (object) object->Release();
        ITimeConvert* conv = clip->GetAbsoluteStart().PeekConverter();
        for (const auto& [from, to, value] : segments) {
            CEvent seg = MakeSegment(conv, from, to - from, value, value);
            e->AddEvent(e->GetEventCount(), &seg, 2);
        }
        IParamConnectionEnvelope* c = nullptr;
        ASSERT_EQ(e->GetEnvelopeConnection(&c), S_OK);
        GUID t = type;
        c->Lock(TRUE);
        c->SetParameterAttributes(&t, 0);
        c->Lock(FALSE);
        c->Release();
    }
    FakeDoc doc;
    SmfDocEngineObjects docEngine;
    std::vector<CStream*> envelopes;
};

CEvent Note(LONG tick, int velocity) {
    CEvent e(EventKind::NOTE);
    e.SetKey(60);
    e.data2 = static_cast<BYTE>(velocity);
    e.SetTicks(tick);
    e.SetDuration(100);
    return e;
}

// The notes mido reads from the project saved as a format 1 file.
std::vector<std::string> SavedNotes(CSeq* seq, const std::string& path) {
    Bytes out;
    LONG status = -1;
    SaveSmfFileType(seq, 3, &out, &status);
    EXPECT_EQ(status, 22);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return {};
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
    std::vector<std::string> notes;
    for (const std::string& l : MidoDump(path))
        if (l.find(" note ") != std::string::npos) notes.push_back(l);
    return notes;
}

TEST_F(SmfClipEnvelopes, MuteAndVelocityEnvelopesShapeTheExport) {
    struct Case {
        const char* what;
        std::vector<std::tuple<LONG, LONG, double>> mute;  // empty: no mute envelope
        double velocity;                                    // < 0: no velocity envelope
        std::vector<std::string> notes;
    };
    // (0.6 - 0.5) x 2 x 126 = 25.2, rounded: 25 more; (0.3 - 0.5) x 252 = -50.4: 50 less, at least 1.
    const Case cases[] = {
        {"plain", {}, -1, {"1 0 note 0 60 40 100", "1 960 note 0 60 40 100", "1 1920 note 0 60 40 100"}},
        {"velocity up", {}, 0.6, {"1 0 note 0 60 65 100", "1 960 note 0 60 65 100", "1 1920 note 0 60 65 100"}},
        {"velocity down", {{0, 4000, 0.0}}, 0.3, {"1 0 note 0 60 1 100", "1 960 note 0 60 1 100", "1 1920 note 0 60 1 100"}},
        {"muted", {{0, 4000, 1.0}}, 0.6, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (CStream* e : envelopes) CStream::Destroy(e);
        envelopes.clear();
        CSeq::Close(seq);
        seq = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
        ASSERT_NE(seq, nullptr);
        CTrack* track = CTrack::Create(seq, 0, 0, 0);
        ASSERT_NE(track, nullptr);
        track->GetStrip().SetChannel(0);
        CStream* clip = CStream::Create(track, 4, CStream::kListedClip);
        ASSERT_NE(clip, nullptr);
        ASSERT_EQ(clip->CreateClip(), S_OK);  // the clip object that lists its envelopes
        for (LONG tick : {0, 960, 1920}) ASSERT_TRUE(clip->AppendEvent(Note(tick, 40)));
        clip->SetLength(CXTime(clip->GetAbsoluteStart().PeekConverter(), 4000LL * 65536), 0);
        if (!c.mute.empty()) Envelope(clip, PARAM_TYPE_MUTE, c.mute);
        if (c.velocity >= 0) Envelope(clip, PARAM_TYPE_VEL_OFFSET, {{0, 4000, c.velocity}});
        EXPECT_EQ(SavedNotes(seq, dir.file("envelopes.mid")), c.notes);
    }
}

}  // namespace
