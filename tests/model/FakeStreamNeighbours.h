// Test stand-ins for what a clip stream uses of its track, its project and the project's audio
// bridge, with logs of the calls.
#pragma once

#include <string>
#include <vector>

#include "model/Seq.h"
#include "model/SeqAudBridge.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "tests/model/FakeTimeConvert.h"
#include "tests/model/NoClipObject.h"

class FakeAudBridge : public CNoEngineAudBridge {
public:
    struct Call {
        char op;  // 'a' add, 'r' remove, 'A' remove all, 'f' refresh, 'p'/'P' pause/resume
        CStream* stream;
        CEvent* event;
    };
    void AddAudioEvent(CStream* s, CEvent* e) override;
    void RemoveAudioEvent(CStream* s, CEvent* e) override;
    void RemoveAllAudio(CStream* s) override;
    void Refresh() override;
    void SetPaused(BOOL paused) override;

    int Count(char op, CStream* s = nullptr) const;
    std::vector<Call> calls;
};

// Audio events come from FakeAudEventServices unless the record names its own.
class FakeSeq : public CSeq {
public:
    explicit FakeSeq(ITimeConvert* conv, CSeqAudBridge* bridge = nullptr,
                     const ProjectServices& services = ProjectServices{});
    CSeqAudBridge* GetAudioBridge() override;
    ITimeConvert* GetTimeServer() override;
    LONG AddFileResult(LONG code) override;
    ITimeConvert* conv;
    CSeqAudBridge* bridge;
    std::vector<LONG> results;
};

class FakeTrack : public CTrack {
public:
    explicit FakeTrack(CSeq* project, ITimeConvert* conv);
    BOOL InsertClipAt(LONG index, CStream* s) override;
    BOOL RemoveClip(CStream* s) override;
    LONG GetClipCount() override;
    CStream* GetClipAt(LONG i) override;
    void InvalidateEventCount() override;
    BOOL IsAudioTrack() override;

    std::vector<CStream*> clips;
    int invalidations = 0;
    BOOL audio = FALSE;
    bool refuseInsert = false;
};

// A project with one track, its audio bridge and converter; the track's clips go with it.
struct FakeClipProject {
    FakeClipProject() : FakeClipProject(ProjectServices{}) {}
    explicit FakeClipProject(const ProjectServices& services) : seq(&conv, &bridge, WithClipObjects(services, &clipObjects)) {}
    FakeTimeConvert conv;
    FakeAudBridge bridge;
    // The project's clip objects; set refuse for streams without one.
    SwitchedClipObjects clipObjects;
    FakeSeq seq;
    FakeTrack track{&seq, &conv};

    CStream* NewClip();
    CXTime Ticks(LONGLONG t);
    ~FakeClipProject();
};
