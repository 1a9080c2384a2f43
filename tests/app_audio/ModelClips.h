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
#include "audio/streams/tracks/GraphSource.h"
#include "model/ClipObject.h"
#include "model/Event.h"
#include "model/Seq.h"
#include "model/SeqAudBridge.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/engine/AudEventServices.h"
#include "platform/win/NativePath.h"
#include "tests/support/RunTool.h"



namespace clipstest {

inline CXTime SampleTime(CSeq* project, LONG samples) {
    CXTime t;
    t.InitSeconds(project->GetTimeServer(), 0.0);
    t.SetSamples(samples, 44100);
    return t;
}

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

// The tracks' streams of the project's engine document; null without them.
inline CTrackGraphSource* SourceOf(CSeq* project) {
    CAudDocument* document = project ? CProjectEngineObjects::EngineDocument(project->GetAudioDocument()) : nullptr;
    auto* graph = document ? dynamic_cast<CProjectGraph*>(document->GetGraph()) : nullptr;
    return graph ? dynamic_cast<CTrackGraphSource*>(graph->Manager().GetAudioSource()) : nullptr;
}

// A new audio track's id; -1 when none could be made.
inline LONG NewAudioTrack(CProjectEngineObjects& engine, CSeq* project) {
    LONG id = -1;
    if (FAILED(engine.GetTopologyManager(project->GetAudioDocument())->AllocateTrackId(&id, TRUE))) return -1;
    return CTrack::Create(project, id, -1, 0) ? id : -1;
}

// A new clip of the track holding the whole file at the timeline sample; null on failure.
inline CStream* Import(CSeq* project, LONG trackId, const std::string& path, LONG at) {
    IAudEventServices* events = project->GetServices().audioEvents;
    CAudDocument* document = project->GetAudioDocument();
    std::unique_ptr<CAudEvent> made(events->CreateAudEvent());
    CTrack* track = nullptr;
    if (!made || FAILED(project->GetTrackById(trackId, &track)) || !track) return nullptr;
    if (!events->FindFileRefByName(made.get(), document, TalvoWidePath(path).c_str())) return nullptr;
    CStream* clip = CStream::Create(track, 4, 0);
    if (!clip) return nullptr;
    CEvent wave;
    if (!wave.InitAsAudio(made.get())) return nullptr;
    wave.SetSampleTime(project->GetTimeServer(), at);
    if (!clip->AppendEvent(wave)) return nullptr;
    clip->SetStart(SampleTime(project, 0));
    clip->SetLength(SampleTime(project, made->GetLength()), 0);
    return clip;
}

struct ModelSession {
    explicit ModelSession(const AppAudioParts& parts) : audio(parts), engine(&audio) {
        opened = audio.Open(kDriverModeMME, nullptr, nullptr);
        if (opened != kAudioOpenOk || !audio.FileRefs()) return;
        clips = std::make_unique<CClipComposition>(*audio.FileRefs(), nullptr);
        events = std::make_unique<CProjectAudioEvents>(clips->Events(), &CProjectEngineObjects::EngineDocument);
        services.engineObjects = &engine;
        services.trackLink = &link;
        services.audioEvents = events.get();
        project = CSeq::CreateProject(services, nullptr, TRUE, 0);
    }
    ~ModelSession() {
        if (project) CSeq::Close(project);
        events.reset();
        clips.reset();
        audio.Close();
    }
    CAudDocument* Document() { return CProjectEngineObjects::EngineDocument(project->GetAudioDocument()); }
    CTrackGraphSource* Source() { return SourceOf(project); }
    LONG NewAudioTrack() { return clipstest::NewAudioTrack(engine, project); }
    CStream* Import(LONG trackId, const std::string& path, LONG at) { return clipstest::Import(project, trackId, path, at); }

    CAppAudioEngine audio;
    CProjectEngineObjects engine;
    CProjectTrackLink link;
    std::unique_ptr<CClipComposition> clips;
    std::unique_ptr<CProjectAudioEvents> events;  // the model's, as the program hands them
    ProjectServices services;
    int opened = -1;
    CSeq* project = nullptr;
};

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
