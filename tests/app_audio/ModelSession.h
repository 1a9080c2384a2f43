// A project of the program's engine objects on the open engine, its clips' services composed as
// the program composes them, and clips made the way an import makes them: an audio event pointed
// at a WAV file through the project's audio-event services, on a new clip of an audio track.
// Shared by the tests and the benchmarks (no test framework here).
#pragma once

#include <memory>
#include <string>

#include "app/AudioEngineOpen.h"
#include "app/ProjectAudioEvents.h"
#include "app/ProjectEngineObjects.h"
#include "app/ProjectStripLink.h"
#include "audio/clips/ClipComposition.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/drivers/WaveCore.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/streams/tracks/GraphSource.h"
#include "model/AudEvent.h"
#include "model/Event.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/engine/AudEventServices.h"
#include "model/engine/TopologyManager.h"
#include "platform/win/NativePath.h"
#include "tests/support/TestDeviceSet.h"

namespace clipstest {

inline CXTime SampleTime(CSeq* project, LONG samples) {
    CXTime t;
    t.InitSeconds(project->GetTimeServer(), 0.0);
    t.SetSamples(samples, 44100);
    return t;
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
    explicit ModelSession(const AppAudioParts& parts) : audio(TheWaveDevSet(), parts), engine(&audio) {
        opened = audio.Open(kDriverModeMME, nullptr, nullptr);
        if (opened != kAudioOpenOk || !audio.FileRefs()) return;
        clips = std::make_unique<CClipComposition>(*audio.FileRefs(), nullptr, &audio);
        events = std::make_unique<CProjectAudioEvents>(clips->Events(), &CProjectEngineObjects::EngineDocument);
        services.engineObjects = &engine;
        services.trackLink = &link;
        services.stripLink = &stripLink;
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
    CProjectStripLink stripLink;  // the strip's changes reach the engine track, as in the program
    std::unique_ptr<CClipComposition> clips;
    std::unique_ptr<CProjectAudioEvents> events;  // the model's, as the program hands them
    ProjectServices services;
    int opened = -1;
    CSeq* project = nullptr;
};

}  // namespace clipstest
