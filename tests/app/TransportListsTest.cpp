// What the transport's lists read and set on a project: the markers list's lines ("name (pitch)",
// an unnamed marker under its own text) and a frame rate picked, which keeps the markers locked to
// SMPTE frames at their real times and leaves the musical ones alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/TransportComboBars.h"
#include "app/documents/FenwirthDoc.h"
#include "model/MarkerMap.h"
#include "model/Seq.h"
#include "model/TempoMap.h"
#include "platform/win/Text.h"
#include "tests/app/ThreeTrackProject.h"
#include "tests/platform/mfc/FrameworkFixture.h"

namespace {

class TransportLists : public talvotest::ResourceFrameworkTest {
protected:
    void SetUp() override {
        ResourceFrameworkTest::SetUp();
        project.Make();
        if (HasFatalFailure()) return;
        seq = project.doc->GetSeq();
        ASSERT_NE(nullptr, seq->GetMarkerMap());
    }
    void TearDown() override {
        project.doc.reset();
        ResourceFrameworkTest::TearDown();
    }
    void Add(LONGLONG time, DWORD kind, const char16_t* name, LONG pitch) {
        MarkerEntry m;
        InitMarkerEntry(&m);
        m.time = time;
        m.timeKind = kind;
        m.name = name;
        m.pitch = pitch;
        ASSERT_TRUE(seq->GetMarkerMap()->InsertMarker(m));
    }

    ThreeTrackProject project;
    CSeq* seq = nullptr;
};

TEST_F(TransportLists, MarkerLinesNameThePitch) {
    Add(0, MARKER_MUSICAL, u"Intro", -1);
    Add(LONGLONG(960) << 16, MARKER_MUSICAL, u"Verse", 0);
    Add(LONGLONG(1920) << 16, MARKER_MUSICAL, u"", 11);
    Add(LONGLONG(2880) << 16, MARKER_MUSICAL, u"Bridge", 3);
    std::vector<std::string> lines;
    for (const CString& l : CToolBarMarkers::MarkerLines(seq)) lines.push_back(Utf16ToUtf8(l.GetString()));
    EXPECT_EQ((std::vector<std::string>{"Intro", "Verse (A)", "(unnamed) (G#)", "Bridge (C)"}), lines);
    EXPECT_TRUE(CToolBarMarkers::MarkerLines(nullptr).empty());
}

TEST_F(TransportLists, APickedFrameRateKeepsFrameLockedMarkersAtTheirTimes) {
    CTempoMap* tempo = seq->GetTempoMap();
    ASSERT_NE(nullptr, tempo);
    // 45 frames at 30 a second: 1.5 s; at 25 a second that is 37.5 frames, rounded to 38.
    tempo->SetSmpteFormat(3);
    Add(45, MARKER_SMPTE, u"Hit", -1);
    Add(LONGLONG(960) << 16, MARKER_MUSICAL, u"Beat", -1);
    const struct {
        LONG format;
        LONGLONG frames;
    } rows[] = {
        {1, 38},  // to 25
        {1, 38},  // the same format again: nothing moves
        {4, 46},  // to 29.97: 38 x 29.97 / 25 = 45.55
    };
    CMarkerMap* markers = seq->GetMarkerMap();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.format);
        CToolBarSync::SetSmpteFormat(seq, r.format);
        EXPECT_EQ(r.format, tempo->GetSmpteFormat());
        LONGLONG frames = -1, musical = -1;
        for (LONG i = 0; i < markers->GetCount(); ++i) {
            const MarkerEntry& m = markers->GetMarker(i);
            (m.timeKind == MARKER_SMPTE ? frames : musical) = m.time;
        }
        EXPECT_EQ(r.frames, frames);
        EXPECT_EQ(LONGLONG(960) << 16, musical);
    }
    // Not a format: nothing changes.
    CToolBarSync::SetSmpteFormat(seq, 6);
    EXPECT_EQ(4, tempo->GetSmpteFormat());
}

}  // namespace
