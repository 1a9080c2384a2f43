// A project document over the graph tests' stand-ins whose graph's audio source is the track
// source factory's, for the tests that render tracks through the graph.
#pragma once

#include <memory>

#include "audio/engine/AudDocument.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/streams/tracks/GraphSource.h"
#include "tests/audio/graph/project/ProjectTestSupport.h"
#include "tests/audio/graph/topology/TopologyTestSupport.h"

namespace tracktest {

// A project document whose graph's audio source is the factory's, over the topology tests' rig
// with an allocator whose buffers take 4096 stereo frames at either mix width.
struct Project {
    // ports: the engine's output ports (null: the rig's, which keep what they are written);
    // offline: each buffer reads ahead first on the calling thread, else the disk thread does;
    // disk: the disk buffer settings the source reads (null: 16 KB slots, 2 extra);
    // synths: the outputs of soft synths that tracks on them hear (null: none); bins: the buses'
    // effects bins (null: the rig's pass-through bins); renderEngine: the engine the document
    // tells its graph's edits about (null: none, so no edit meets a streaming engine); buffer: the
    // engine's buffer length in frames; mixWidth: the width the engine mixes at (null: 32);
    // streamCache: the engine's wave files' cache, whose reads an offline pass sends through the
    // system cache (null: none).
    explicit Project(CMixStreamWorkers* workers, IEngineOutputPorts* ports = nullptr, bool offline = true,
                     IDiskBufferSettings* disk = nullptr, ISynthOutputSource* synths = nullptr,
                     IBusEffectsBinFactory* bins = nullptr, IAudioRenderEngine* renderEngine = nullptr,
                     DWORD buffer = 441, const CMixWidth* mixWidth = nullptr, CWaveStreamCache* streamCache = nullptr)
        : samples(256, 4096 * 16, mixWidth) {
        sourceServices.samples = &samples;
        sourceServices.synthOutputs = synths;
        sourceServices.diskSettings = disk;
        sourceServices.workers = workers;
        sourceServices.offline = offline ? TRUE : FALSE;
        sourceServices.diskBufSizeKB = 16;
        sourceServices.mixWidth = mixWidth;
        sourceServices.streamCache = streamCache;
        sources = std::make_unique<CTrackSourceFactory>(sourceServices);
        services.buses = rig.services.buses;
        services.buses.mixer.engine = &samples;
        services.buses.mixer.mixWidth = mixWidth;
        if (bins) services.buses.effectsBins = bins;
        services.ports = ports ? ports : static_cast<IEngineOutputPorts*>(&rig.outputs);
        services.portNames = &names;
        services.sources = sources.get();
        services.tracks = &tracks;
        services.bufferFrames = buffer;
        services.maxBufferFrames = 4096;
        factory = std::make_unique<CProjectGraphFactory>(services);
        engine.graphs = factory.get();
        AutomationCollections automation{&c1, &c2, &c3};
        AudDocumentLinks links;
        links.renderEngine = renderEngine;
        document.reset(CAudDocument::Create(engine, links, &automation, 44100, 10));
    }
    CProjectGraph* Graph() { return static_cast<CProjectGraph*>(document->GetGraph()); }
    CTrackGraphSource* Source() { return static_cast<CTrackGraphSource*>(Graph()->Manager().GetAudioSource()); }

    // A track with its bus, its stream connected into the bus and the bus into the main output
    // bus (the port's). streamChannels: the track stream's; busChannels: what the project reports
    // for its clips, which the rebuild gives the bus input. The record is the caller's: it takes
    // the place of the one the graph gave the track.
    LONG AddTrack(aud::CAudTrack* record, LONG streamChannels = 2, DWORD busChannels = 2) {
        CTopologyManager& m = Graph()->Manager();
        LONG id = 0;
        EXPECT_EQ(S_OK, m.AllocateTrackId(&id, TRUE));
        EXPECT_NE(nullptr, document->CreateTrack(id, TRUE, 0));
        CAudioBus* bus = m.BusObject(id);
        LONG stream = -1;
        EXPECT_EQ(S_OK, Source()->GetTrackStreamId(id, &stream));
        EXPECT_EQ(S_OK, m.DisconnectStream(Source()->GetNodeId(), stream));
        EXPECT_EQ(S_OK, Source()->RemoveTrack(id));
        EXPECT_EQ(S_OK, Source()->AddTrack(id, record, streamChannels, &stream));
        EXPECT_EQ(S_OK, m.Connect(Source()->GetNodeId(), stream, id, bus->Inputs()[0].streamId));
        LONG mainPeer = -1, mainInput = -1;
        EXPECT_EQ(S_OK, m.GetConnection(id, bus->Outputs()[0].streamId, &mainPeer, &mainInput));
        EXPECT_EQ(mainPeer, m.Graph().lists[2][1]);
        TopologyTrackState state;
        state.clipCount = 1;
        state.clipChannels = busChannels;
        state.floatSamples = TRUE;
        tracks.states[id] = state;
        return id;
    }

    // The graph rebuilt for playing, paused, at 0, running; the source plays.
    void Start() {
        CProjectGraph* g = Graph();
        EXPECT_EQ(S_OK, g->PrepareGraph(1, 1, 0, 0));
        EXPECT_EQ(S_OK, g->Pause());
        EXPECT_EQ(S_OK, g->SetPosition(0, TRUE));
        EXPECT_EQ(S_OK, g->Run());
        Source()->SetPlaying(TRUE);
        // The hardware renderer waits for its one port.
        g->Manager().HardwareRenderer()->SetExpectedInputs(1);
    }
    // The parameter stand-ins stop keeping a record of their calls (which allocates).
    void StopRecordingParams() {
        for (mixtest::ScriptedParams* made : samples.made) made->recordCalls = false;
    }
    // The render engine's part of one buffer: the renderer's cycle begins, the source renders.
    HRESULT Cycle(LONG frames) {
        Graph()->Manager().HardwareRenderer()->BeginCycle();
        return Source()->Process(frames);
    }

    topotest::Rig rig{1};
    mixtest::Engine samples;
    TrackSourceServices sourceServices;
    std::unique_ptr<CTrackSourceFactory> sources;
    projecttest::Names names;
    projecttest::Tracks tracks;
    ProjectGraphServices services;
    std::unique_ptr<CProjectGraphFactory> factory;
    EngineServices engine;
    projecttest::Collection c1, c2, c3;
    std::unique_ptr<CAudDocument> document;
};

}  // namespace tracktest
