// A project of the program's engine objects whose audio clips are made the way an import makes
// them: an audio event pointed at a WAV file through the project's audio-event services (with
// the project's own audio document, as the model names it), on a new
// clip of an audio track; and the clip edits a user makes (gain, mute) through the model's setters,
// which tell the project's audio bridge themselves.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/AudioEngineOpen.h"
#include "app/ProjectAudioEvents.h"
#include "app/ProjectEngineObjects.h"
#include "audio/clips/AudClip.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/WaveDevSet.h"
#include "audio/clips/ClipComposition.h"
#include "audio/engine/AudDocument.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/streams/tracks/DiskReader.h"
#include "audio/streams/tracks/GraphSource.h"
#include "model/ClipObject.h"
#include "model/Event.h"
#include "model/Seq.h"
#include "model/SeqAudBridge.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/engine/AudEventServices.h"
#include "platform/win/Thread.h"
#include "platform/win/NativePath.h"
#include "tests/app_audio/ModelSession.h"
#include "tests/support/RunTool.h"



namespace clipstest {

// The first audio event of the clip.
inline CAudClip* AudioOf(CStream* clip) {
    for (LONG i = 0; clip && i < clip->GetEventCount(); ++i)
        if (auto* audio = dynamic_cast<CAudClip*>(clip->GetEventAt(i)->GetAudEvent())) return audio;
    return nullptr;
}

inline void SetClipGain(CStream* clip, float gain) { EXPECT_TRUE(clip->SetClipGain(gain)); }

// The clip object of the stream, with a reference the caller releases; null without one.
inline IClip* ClipObjectOf(CStream* clip) {
    IClip* object = nullptr;
    return SUCCEEDED(clip->GetClip(&object)) ? object : nullptr;
}

inline void SetClipMuted(CStream* clip, BOOL muted) {
    if (IClip* object = ClipObjectOf(clip)) {
        object->SetFlags(1, muted ? 1 : 0);
        object->Release();
    }
}

// Plays the engine's device until it has played frames (a bounded wait: 10 s at most), every
// buffer of the streams delivered and read ahead in time.
inline void PlayOnDevice(CTrackGraphSource& source, LONG frames) {
    IWaveDev* dev = GetEngineWaveDev();
    ASSERT_NE(dev, nullptr);
    ASSERT_EQ(dev->Start(0, TRUE), S_OK);
    ASSERT_EQ(dev->RunDevices(), S_OK);
    for (int i = 0; i < 5000 && TheWaveDevSet().GetPosition() < frames + TheWaveDevSet().m_bufferFrames; ++i) Sleep(2);
    EXPECT_GE(TheWaveDevSet().GetPosition(), frames);
    EXPECT_EQ(dev->Stop(TRUE), S_OK);
    EXPECT_EQ(source.GetDroppedBuffers(), 0);
    EXPECT_EQ(source.Reader().GetUnderrunCount(), 0);
}

// The largest sample of the difference between sox's mix and the capture's first frames, which
// must be that many.
inline double ResidueAgainst(const std::string& ref, const std::string& out, const std::string& head, LONG frames) {
    if (!talvotest::CheckPasses("sox " + out + " " + head + " trim 0 " + std::to_string(frames) + "s")) return 1.0;
    EXPECT_EQ(talvotest::ToolOutput("soxi -s " + head + " 2>&1"), std::to_string(frames) + "\n");
    const std::string stats = talvotest::ToolOutput("sox -m -v 1 " + ref + " -v -1 " + head + " -n stats 2>&1");
    const size_t at = stats.find("Max level");
    EXPECT_NE(at, std::string::npos) << stats;
    return at == std::string::npos ? 1.0 : std::atof(stats.c_str() + at + 9);
}

}  // namespace clipstest
