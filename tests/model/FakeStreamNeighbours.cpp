/*
 * Records what a clip stream does to its surroundings and gives simple answers back. The bridge
 * turns each call into a log entry that Count searches, the track keeps its clips in a plain
 * vector, and FakeClipProject ties both to a project and a converter.
 */
#include "tests/model/FakeStreamNeighbours.h"

#include <algorithm>

#include "tests/model/FakeNeighbours.h"

void FakeAudBridge::AddAudioEvent(CStream* s, CEvent* e) { calls.push_back({'a', s, e}); }
void FakeAudBridge::RemoveAudioEvent(CStream* s, CEvent* e) { calls.push_back({'r', s, e}); }
void FakeAudBridge::RemoveAllAudio(CStream* s) { calls.push_back({'A', s, nullptr}); }
void FakeAudBridge::Refresh() { calls.push_back({'f', nullptr, nullptr}); }
void FakeAudBridge::SetPaused(BOOL paused) { calls.push_back({paused ? 'p' : 'P', nullptr, nullptr}); }

// A null stream matches all entries: after adds for two streams, Count('a') is 2 and Count('a',
// first) is 1.
int FakeAudBridge::Count(char op, CStream* s) const {
    return static_cast<int>(
        std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.op == op && (!s || c.stream == s); }));
}

namespace {

// The test project's audio events are the tests' fakes unless the record names others.
ProjectServices WithFakeAudio(ProjectServices services) {
    // Works on a copy, so the caller's record keeps its null.
    if (!services.audioEvents) services.audioEvents = FakeAudEventServices();
    return services;
}

}  // namespace

FakeSeq::FakeSeq(ITimeConvert* conv, CSeqAudBridge* bridge, const ProjectServices& services)
    : CSeq(conv, WithFakeAudio(services)), conv(conv), bridge(bridge) {}
CSeqAudBridge* FakeSeq::GetAudioBridge() { return bridge; }
ITimeConvert* FakeSeq::GetTimeServer() { return conv; }

LONG FakeSeq::AddFileResult(LONG code) {
    // Code 12 is recorded and answered with 22, while 4 and 22 pass through unrecorded.
    if (code >= 9 && code != 22) {
        results.push_back(code);
        return 22;
    }
    return code;
}

FakeTrack::FakeTrack(CSeq* project, ITimeConvert* conv) : CTrack(conv) {
    if (project) SetParent(project);
}

BOOL FakeTrack::InsertClipAt(LONG index, CStream* s) {
    // An index equal to the size appends; one beyond it is refused.
    if (refuseInsert || index < 0 || index > static_cast<LONG>(clips.size())) return FALSE;
    clips.insert(clips.begin() + index, s);
    return TRUE;
}

BOOL FakeTrack::RemoveClip(CStream* s) {
    auto it = std::find(clips.begin(), clips.end(), s);
    if (it == clips.end()) return FALSE;
    clips.erase(it);
    return TRUE;
}

LONG FakeTrack::GetClipCount() { return static_cast<LONG>(clips.size()); }

CStream* FakeTrack::GetClipAt(LONG i) {
    return i >= 0 && i < static_cast<LONG>(clips.size()) ? clips[static_cast<size_t>(i)] : nullptr;
}

void FakeTrack::InvalidateEventCount() { ++invalidations; }
BOOL FakeTrack::IsAudioTrack() { return audio; }

CStream* FakeClipProject::NewClip() { return CStream::Create(&track, 1, 0); }
// Whole ticks become fixed point with 16 fraction bits, so 960 gives 62914560.
CXTime FakeClipProject::Ticks(LONGLONG t) { return CXTime(&conv, t * 65536); }

// The loop ends only because Destroy takes the clip off the track. It runs before the members are
// destroyed, so track, project and bridge still exist for it.
FakeClipProject::~FakeClipProject() {
    while (!track.clips.empty()) CStream::Destroy(track.clips.back());
}
