// The program's playback fixture with the built-in synth registered, and the track of a song
// whose first event is on channel 1 (the melody the synth tests put on the rack's port).
#pragma once

#include "midiplugins/synth/BuiltInSynth.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "platform/com/ClassRegistry.h"
#include "tests/app_audio/ProgramPlayback.h"

namespace playtest {

class ProgramSynthPlayback : public ProgramPlayback {
protected:
    explicit ProgramSynthPlayback(bool withAudio = false, IAudioOutputPull* output = nullptr)
        : ProgramPlayback(withAudio, output) {}
    void SetUp() override {
        auto* factory = new CBuiltInSynthFactory(nullptr, 44100);
        ASSERT_EQ(S_OK, CoRegisterClassObject(CLSID_TalvoBuiltInSynth, factory, CLSCTX_INPROC_SERVER,
                                              REGCLS_MULTIPLEUSE, &cookie));
        factory->Release();
        ProgramPlayback::SetUp();
    }
    void TearDown() override {
        ProgramPlayback::TearDown();
        if (cookie) CoRevokeClassObject(cookie);
    }
    DWORD cookie = 0;
};

// A bass drum on channel 10 every beat (480 ticks a quarter) up to total ticks.
inline std::vector<SmfEvent> Drums(long total) {
    std::vector<SmfEvent> out;
    for (long t = 0; t < total; t += 480) {
        out.push_back({t, {0x99, 36, 90}});
        out.push_back({t + 60, {0x89, 36, 0}});
    }
    return out;
}

// Null when no track starts with a channel-1 event.
inline CTrack* MelodyTrack(CSeq* seq) {
    for (LONG i = 0; seq && i < seq->GetTrackCount(FALSE); ++i) {
        CTrack* t = nullptr;
        if (SUCCEEDED(seq->GetTrack(i, &t)) && t && t->GetClipCount() > 0 && t->GetClipAt(0)->GetEventCount() > 0) {
            const CEvent* e = t->GetClipAt(0)->GetEventAt(0);
            if (e && e->IsChannelEvent() && e->GetChannel() == 0) return t;
        }
    }
    return nullptr;
}

}  // namespace playtest
