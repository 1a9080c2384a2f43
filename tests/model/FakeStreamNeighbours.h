// Test stand-ins for what a clip stream uses of its track, its project and the project's audio
// bridge, with logs of the calls.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "model/Seq.h"
#include "model/SeqAudBridge.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "tests/model/FakeTimeConvert.h"

class FakeAudBridge : public CSeqAudBridge {
public:
    struct Call {
        char op;  // 'a' add, 'r' remove, 'A' remove all, 'f' refresh, 'p'/'P' pause/resume
        CStream* stream;
        CEvent* event;
    };
    void AddAudioEvent(CStream* s, CEvent* e) override { calls.push_back({'a', s, e}); }
    void RemoveAudioEvent(CStream* s, CEvent* e) override { calls.push_back({'r', s, e}); }
    void RemoveAllAudio(CStream* s) override { calls.push_back({'A', s, nullptr}); }
    void Refresh() override { calls.push_back({'f', nullptr, nullptr}); }
    void SetPaused(BOOL paused) override { calls.push_back({paused ? 'p' : 'P', nullptr, nullptr}); }

    int Count(char op, CStream* s = nullptr) const {
        return static_cast<int>(std::count_if(calls.begin(), calls.end(),
                                              [&](const Call& c) { return c.op == op && (!s || c.stream == s); }));
    }
    std::vector<Call> calls;
};

class FakeSeq : public CSeq {
public:
    explicit FakeSeq(ITimeConvert* conv, CSeqAudBridge* bridge = nullptr) : CSeq(conv), conv(conv), bridge(bridge) {}
    CSeqAudBridge* GetAudioBridge() override { return bridge; }
    ITimeConvert* GetTimeServer() override { return conv; }
    LONG AddFileResult(LONG code) override {
        if (code >= 9 && code != 22) {
            results.push_back(code);
            return 22;
        }
        return code;
    }
    ITimeConvert* conv;
    CSeqAudBridge* bridge;
    std::vector<LONG> results;
};

class FakeTrack : public CTrack {
public:
    explicit FakeTrack(CSeq* project, ITimeConvert* conv) : CTrack(conv) {
        if (project) SetParent(project);
    }
    BOOL InsertClipAt(LONG index, CStream* s) override {
        if (refuseInsert || index < 0 || index > static_cast<LONG>(clips.size())) return FALSE;
        clips.insert(clips.begin() + index, s);
        return TRUE;
    }
    BOOL RemoveClip(CStream* s) override {
        auto it = std::find(clips.begin(), clips.end(), s);
        if (it == clips.end()) return FALSE;
        clips.erase(it);
        return TRUE;
    }
    LONG GetClipCount() override { return static_cast<LONG>(clips.size()); }
    CStream* GetClipAt(LONG i) override {
        return i >= 0 && i < static_cast<LONG>(clips.size()) ? clips[static_cast<size_t>(i)] : nullptr;
    }
    void InvalidateEventCount() override { ++invalidations; }
    BOOL IsAudioTrack() override { return audio; }

    std::vector<CStream*> clips;
    int invalidations = 0;
    BOOL audio = FALSE;
    bool refuseInsert = false;
};

// A project with one track, its audio bridge and converter; the track's clips go with it.
struct FakeClipProject {
    FakeTimeConvert conv;
    FakeAudBridge bridge;
    FakeSeq seq{&conv, &bridge};
    FakeTrack track{&seq, &conv};

    CStream* NewClip() { return CStream::Create(&track, 1, 0); }
    CXTime Ticks(LONGLONG t) { return CXTime(&conv, t * 65536); }
    ~FakeClipProject() {
        while (!track.clips.empty()) CStream::Destroy(track.clips.back());
    }
};
