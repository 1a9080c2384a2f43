// A project over a real time server (4/4, its default tempo and sample rate) with one track, an
// audio bridge that records which clip a sort put first, and clips made by window and notes.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/Event.h"
#include "model/Stream.h"
#include "model/TimeServer.h"
#include "model/Track.h"
#include "tests/model/FakeStreamNeighbours.h"
#include "tests/model/FakeStripParts.h"
#include "tests/model/FakeTrackParts.h"

struct SortBridge : FakeAudBridge {
    void OnFirstClipChanged(CStream* s) override { firsts.push_back(s); }
    std::vector<CStream*> firsts;
};

class TrackFixture : public ::testing::Test {
protected:
    static constexpr LONGLONG kTick = 65536;

    void SetUp() override {
        SetTrackLink(&link);
        SetStripLink(&stripLink);
        server = CreateTimeServer();
        ASSERT_NE(server, nullptr);
        conv = server->GetTimeServerFace();
        seq = new FakeSeq(conv, &bridge);
        track = CTrack::Create(seq, 1, 0, 0);
        ASSERT_NE(track, nullptr);
    }
    void TearDown() override {
        EXPECT_EQ(CSeq::Close(seq), S_OK);
        server->Release();
        SetTrackLink(nullptr);
        SetStripLink(nullptr);
    }
    CXTime Fixed(LONGLONG f) { return CXTime(conv, f); }
    // A clip with notes (no duration) at the given absolute ticks and its window
    // [start, start + length) in ticks.
    CStream* Clip(LONGLONG start, LONGLONG length, std::vector<double> notes = {}, CTrack* on = nullptr) {
        CStream* s = CStream::Create(on ? on : track, 1, 0);
        for (double n : notes) {
            CEvent e(EventKind::NOTE, 60, 100);
            e.SetTime(Fixed(std::llround(n * kTick)));
            e.SetDuration(0);
            s->AppendEvent(e);
        }
        const LONGLONG origin = s->GetAbsOrigin().GetFixedTicks();
        s->SetStart(Fixed(start * kTick - origin));
        s->SetLength(Fixed(length * kTick), 0);
        return s;
    }

    FakeTrackLink link;
    FakeStripLink stripLink;
    SortBridge bridge;
    CTimeServer* server = nullptr;
    ITimeServer* conv = nullptr;
    CSeq* seq = nullptr;
    CTrack* track = nullptr;
};
