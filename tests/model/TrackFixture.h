// A project over a real time server (4/4, its default tempo and sample rate) with one track, an
// audio bridge that records which clip a sort put first, and clips made by window and notes.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "model/Event.h"
#include "model/Stream.h"
#include "model/TimeServer.h"
#include "model/Track.h"
#include "tests/model/FakeStreamNeighbours.h"
#include "tests/model/FakeStripParts.h"
#include "tests/model/FakeTrackParts.h"
#include "tests/model/NoClipObject.h"

struct SortBridge : FakeAudBridge {
    void OnFirstClipChanged(CStream* s) override;
    std::vector<CStream*> firsts;
};

class TrackFixture : public ::testing::Test {
protected:
    TrackFixture();
    ~TrackFixture() override;

    static constexpr LONGLONG kTick = 65536;

    void SetUp() override;
    void TearDown() override;
    CXTime Fixed(LONGLONG f);
    // A clip with notes (no duration) at the given absolute ticks and its window
    // [start, start + length) in ticks.
    CStream* Clip(LONGLONG start, LONGLONG length, std::vector<double> notes = {}, CTrack* on = nullptr);

    // What the project is created with; a fixture fills it before TrackFixture::SetUp.
    ProjectServices projectServices;
    FakeTrackLink link;
    FakeStripLink stripLink;
    // The project's clip objects; set refuse for streams without one.
    SwitchedClipObjects clipObjects;
    SortBridge bridge;
    CTimeServer* server = nullptr;
    ITimeServer* conv = nullptr;
    CSeq* seq = nullptr;
    CTrack* track = nullptr;
};
