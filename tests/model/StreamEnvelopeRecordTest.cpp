#include <gtest/gtest.h>

#include <vector>

#include "model/EnvelopeParamConnection.h"
#include "model/EnvelopeRecordLink.h"
#include "model/Event.h"
#include "model/ShapeEvent.h"
#include "model/Stream.h"
#include "tests/model/FakeAutomation.h"
#include "tests/model/FakeSeqProject.h"
#include "tests/model/FakeStreamNeighbours.h"
#include "tests/model/ShapeSegments.h"

namespace {

constexpr double kIn = CStream::kPunchInMark;
constexpr double kOut = CStream::kPunchOutMark;

struct RecordEngine : FakeEngineObjects {
    IUnknown* doc = nullptr;
    IUnknown* GetAudioDocumentInterface(CAudDocument*) override { return doc; }
};

struct FakeRecordLink : IEnvelopeRecordLink {
    HRESULT GetRecordMode(CSeq*, LONG* mode) override {
        *mode = recordMode;
        return modeResult;
    }
    HRESULT GetLoopSamples(CSeq*, LONGLONG* start, LONGLONG* end) override {
        *start = loopStart;
        *end = loopEnd;
        return S_OK;
    }
    LONGLONG GetStretchBoundSample(int) override { return -1; }
    HRESULT JoinRecordedSegments(CStream*, LONG, LONG count) override {
        joined += count;
        return S_OK;
    }
    HRESULT DecimateRecordedSegments(CStream*, LONG, LONG count) override {
        decimated += count;
        return S_OK;
    }
    LONG recordMode = 0;
    HRESULT modeResult = S_OK;
    LONGLONG loopStart = 0, loopEnd = 0;
    LONG joined = 0, decimated = 0;
};

// A shape stream with a flat envelope of 0.1 over its first ten seconds (20 quarters at the
// fake tempo), an automation document for its connection and the recording link.
struct Recording {
    FakeDoc doc;
    RecordEngine engine;
    FakeRecordLink link;
    FakeClipProject p{ProjectServices{.engineObjects = &engine, .envelopeRecord = &link}};
    CStream* s = nullptr;

    Recording() {
        engine.doc = doc.Unk();
        s = p.NewClip();
        CEvent flat = MakeSegment(&p.conv, 0, 19200, 0.1, 0.1);
        s->AddEvent(0, &flat, 0);
        IParamConnectionEnvelope* c = nullptr;
        if (SUCCEEDED(s->GetEnvelopeConnection(&c))) {
            GUID type = CONN_TYPE_TRACK_AUDIO;
            c->Lock(TRUE);
            c->SetConnectionType(&type);
            c->Lock(FALSE);
            c->Release();
        }
    }
    ~Recording() {
        while (!p.track.clips.empty()) CStream::Destroy(p.track.clips.back());
    }
    CXTime At(double seconds) {
        CXTime t;
        t.InitSeconds(&p.conv, seconds);
        return t;
    }
    void Point(double seconds, double value, double current = 0.1) { s->RecordPoint(current, value, At(seconds)); }
    double ValueAt(double seconds) {
        LONGLONG t = static_cast<LONGLONG>(seconds * 1e7 + 0.5);
        double v = -1.0;
        s->GetAutomationValueAt(&t, &v);
        return v;
    }
    std::vector<double> Values() {
        std::vector<double> out;
        LONG n = 0;
        s->GetRecordedPointCount(&n);
        for (LONG i = 0; i < n; ++i) {
            CStream::CoordPair c{};
            s->GetRecordedPoint(i, &c);
            out.push_back(c.value);
        }
        return out;
    }
    // Prepared, then recording without a marker.
    void Start(LONG mode) {
        link.recordMode = mode;
        ASSERT_EQ(s->OnInitRecord(), S_OK);
        ASSERT_EQ(s->GetRecordState(), CStream::kRecordPrepared);
        s->OnPunchIn(0, PUNCH_REFTIME);
        ASSERT_EQ(s->GetRecordState(), CStream::kRecording);
    }
};

}  // namespace

// Values closer than one sample period merge; a punch-in 30 ms after a punch-out takes the
// punch-out back; a prepared stream records nothing; a stream that is no envelope refuses.
TEST(StreamEnvelopeRecord, PointBufferMergeRules) {
    Recording r;
    r.link.recordMode = 0;
    ASSERT_EQ(r.s->OnInitRecord(), S_OK);
    EXPECT_EQ(r.s->OnNotify(0.7), S_OK);
    EXPECT_TRUE(r.Values().empty());
    r.s->OnPunchIn(0, PUNCH_REFTIME);

    r.Point(1.0, 0.3);
    r.Point(1.0 + 10e-6, 0.4);  // within 1/44100 s
    EXPECT_EQ(r.Values(), (std::vector<double>{0.4}));
    r.Point(1.1, 0.5);
    r.Point(1.2, kOut, 0.5);
    EXPECT_EQ(r.Values(), (std::vector<double>{0.4, 0.5, 0.5, kOut}));
    r.Point(1.23, kIn, 0.6);
    EXPECT_EQ(r.Values(), (std::vector<double>{0.4, 0.5, 0.5, 0.6}));

    CStream* midi = r.p.NewClip();
    CEvent note(EventKind::NOTE, 60, 100);
    midi->AppendEvent(note);
    EXPECT_EQ(midi->RecordPoint(0.0, 0.5, r.At(1.0)), E_UNEXPECTED);
}

// A pass that runs past the loop end starts again at the loop start behind a punch-out at the
// loop end and a punch-in at the loop start.
TEST(StreamEnvelopeRecord, LoopPassGetsMarkers) {
    Recording r;
    r.link.loopStart = 44100;  // 1 s
    r.link.loopEnd = 88200;    // 2 s
    r.Start(0);
    r.Point(1.5, 0.3);
    r.Point(1.9, 0.4);
    r.Point(1.1, 0.5);
    EXPECT_EQ(r.Values(), (std::vector<double>{0.3, 0.4, kOut, kIn, 0.5}));
    CStream::CoordPair c{};
    r.s->GetRecordedPoint(2, &c);
    EXPECT_EQ((static_cast<LONGLONG>(c.timeHi) << 32) | c.timeLo, 20000000);
}

// The drawing tool overwrites what the pen passes on its way back.
TEST(StreamEnvelopeRecord, DrawingBackwardsOverwrites) {
    Recording r;
    r.s->OnPunchIn(0, PUNCH_RESERVED);
    ASSERT_EQ(r.s->GetRecordState(), CStream::kRecordOverwrite);
    r.Point(1.0, 0.5);
    r.Point(1.1, 0.6);
    r.Point(1.2, 0.7);
    r.Point(1.05, 0.9);
    EXPECT_EQ(r.Values(), (std::vector<double>{0.5, 0.9, 0.7}));
    r.Point(0.5, 0.2);  // before the first point: in front, and the pen passes everything up to 1.05
    EXPECT_EQ(r.Values(), (std::vector<double>{0.2, 0.2, 0.9, 0.7}));
    r.s->OnEndRecord();
    EXPECT_EQ(r.s->GetRecordState(), CStream::kRecordPrepared);
}

// Three passes, each punched in and out over its own range, replace only what they covered.
TEST(StreamEnvelopeRecord, ThreePassesReplaceTheirRanges) {
    Recording r;
    r.Start(0);
    const struct {
        double in, mid, out, value;
    } passes[] = {{1.0, 1.2, 1.4, 0.5}, {0.6, 0.7, 0.9, 0.7}, {0.2, 0.3, 0.5, 0.3}};
    for (const auto& pass : passes) {
        r.Point(pass.in, kIn, 0.1);
        r.Point(pass.mid, pass.value);
        r.Point(pass.out, kOut, pass.value);
    }
    r.s->OnEndRecord();
    EXPECT_EQ(r.s->GetRecordState(), CStream::kRecordIdle);
    EXPECT_TRUE(r.Values().empty());
    const struct {
        double at, value;
    } want[] = {{0.1, 0.1}, {0.4, 0.3}, {0.55, 0.1}, {0.8, 0.7}, {0.95, 0.1}, {1.3, 0.5}, {1.5, 0.1}, {5.0, 0.1}};
    for (const auto& w : want) EXPECT_DOUBLE_EQ(r.ValueAt(w.at), w.value) << w.at;
    EXPECT_GT(r.link.decimated, 0);  // a track envelope's passes are thinned
}

// The punch notifications move the record state and the covered range.
TEST(StreamEnvelopeRecord, PunchStates) {
    Recording r;
    r.s->OnPunchIn(5, PUNCH_NOW);  // before recording is prepared: kept pending
    EXPECT_EQ(r.s->GetPendingPunches(), 1);
    EXPECT_EQ(r.s->GetRecordState(), CStream::kRecordIdle);
    r.link.recordMode = 0;
    ASSERT_EQ(r.s->OnInitRecord(), S_OK);  // replays it
    EXPECT_EQ(r.s->GetRecordState(), CStream::kRecording);
    EXPECT_EQ(r.s->GetCoveredStart(), 0);
    r.s->OnPunchOut(90000000, PUNCH_REFTIME);
    EXPECT_EQ(r.s->GetRecordState(), CStream::kRecordPrepared);
    EXPECT_EQ(r.s->GetCoveredEnd(), 90000000);
    r.s->OnPunchIn(7, PUNCH_REFTIME);
    EXPECT_EQ(r.s->GetCoveredStart(), 7);
    r.s->OnPunchOut(0, PUNCH_NOW);  // a pending punch is cleared: the end goes to 24 hours
    EXPECT_EQ(r.s->GetCoveredEnd(), 864000000000LL);
    EXPECT_EQ(r.s->GetPendingPunches(), 0);

    r.link.modeResult = E_FAIL;  // no record mode: nothing is prepared
    EXPECT_EQ(r.s->OnInitRecord(), E_FAIL);
    EXPECT_EQ(r.s->GetRecordState(), CStream::kRecordIdle);
}

// A run with a point outside its bounds fails before anything is erased.
TEST(StreamEnvelopeRecord, BadRunLeavesTheEnvelope) {
    Recording r;
    r.Start(0);
    r.Point(1.0, 0.5);
    r.Point(3.0, 0.6);
    EXPECT_EQ(r.s->WriteRecordedRun(0, 2, r.At(1.0), r.At(2.0), FALSE), E_UNEXPECTED);
    EXPECT_EQ(r.s->GetEventCount(), 1);
    EXPECT_DOUBLE_EQ(r.ValueAt(1.5), 0.1);
}

// A copied range keeps its curve, is cut at the range with the values there, and moves by the
// offset into the other stream.
TEST(StreamEnvelopeRecord, CopyEnvelopeRange) {
    FakeClipProject p;
    CStream* src = p.NewClip();
    CEvent ramp = MakeSegment(&p.conv, 0, 3840, 0.0, 1.0);  // 0 to 2 s
    src->AddEvent(0, &ramp, 0);
    CStream* dst = p.NewClip();
    CEvent flat = MakeSegment(&p.conv, 0, 19200, 0.2, 0.2);
    dst->AddEvent(0, &flat, 0);
    auto at = [&](double s) {
        CXTime t;
        t.InitSeconds(&p.conv, s);
        return t;
    };
    ASSERT_EQ(src->CopyEnvelopeRange(at(0.5), at(1.5), dst, at(3.0)), S_OK);
    bool found = false;
    for (LONG i = 0; i < dst->GetEventCount(); ++i) {
        LONGLONG t = 0;
        const CShapeEvent* s = dst->GetEventAt(i, &t)->GetShapeEvent();
        if (t != 7 * 960 * 65536) continue;  // 3.5 s
        found = true;
        EXPECT_EQ(s->GetCurve(), MP_CURVE_LINEAR);
        EXPECT_DOUBLE_EQ(s->GetStartValue(), 0.25);
        EXPECT_DOUBLE_EQ(s->GetEndValue(), 0.75);
        CXTime length;
        s->GetLength(&length);
        EXPECT_NEAR(length.GetSeconds(), 1.0, 1e-9);
    }
    EXPECT_TRUE(found);
}
