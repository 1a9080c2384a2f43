#include "tests/model/TrackFixture.h"

#include <cmath>

void SortBridge::OnFirstClipChanged(CStream* s) { firsts.push_back(s); }

TrackFixture::TrackFixture() = default;
TrackFixture::~TrackFixture() = default;

void TrackFixture::SetUp() {
    if (!projectServices.trackLink) projectServices.trackLink = &link;
    projectServices.stripLink = &stripLink;
    if (!projectServices.clipObjects) projectServices.clipObjects = &clipObjects;
    server = CreateTimeServer();
    ASSERT_NE(server, nullptr);
    conv = server->GetTimeServerFace();
    seq = new FakeSeq(conv, &bridge, projectServices);
    track = CTrack::Create(seq, 1, 0, 0);
    ASSERT_NE(track, nullptr);
}

void TrackFixture::TearDown() {
    EXPECT_EQ(CSeq::Close(seq), S_OK);
    server->Release();
}

CXTime TrackFixture::Fixed(LONGLONG f) { return CXTime(conv, f); }

CStream* TrackFixture::Clip(LONGLONG start, LONGLONG length, std::vector<double> notes, CTrack* on) {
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
