// Stand-ins for a project graph's neighbours: port names, the project's track states, the
// automation collections an engine document keeps and the render engine's transport as the edit
// guard asks it; a project document over them.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "audio/engine/AudDocument.h"
#include "audio/engine/RenderEngine.h"
#include "audio/graph/project/ProjectGraph.h"
#include "tests/audio/graph/topology/TopologyTestSupport.h"

namespace projecttest {

struct Names final : IProjectPortNames {
    HRESULT GetOutputPortName(LONG port, CString* name) override {
        name->Format(u"Out %d", int(port + 1));
        return S_OK;
    }
};

struct Tracks final : IProjectTrackStates {
    HRESULT GetTrackState(CAudDocument*, LONG id, TopologyTrackState* state) override {
        auto it = states.find(id);
        if (it == states.end()) return S_FALSE;
        *state = it->second;
        return S_OK;
    }
    // The documents' projects have no synth rack.
    ISynthRack* GetSynthRack(CAudDocument*) override { return nullptr; }
    std::map<LONG, TopologyTrackState> states;
};

// The automation collections the document keeps references to; each answers for any face
// (the buses only hold the automation document's).
struct Collection final : IUnknown {
    STDMETHODIMP QueryInterface(REFIID, void** o) override {
        *o = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    ULONG refs = 1;
};

// The render engine as far as its state, its document and its devices go; nothing else is asked.
struct Transport final : IAudioRenderEngine {
    LONG state = CRenderEngine::kStopped;
    BOOL devicesRunning = FALSE;
    CAudDocument* document = nullptr;

    ULONG AddRef() override { return 2; }  // the fixture owns it
    ULONG Release() override { return 1; }
    LONG IsStreamIdle() override { return state == CRenderEngine::kRunning && devicesRunning ? 0 : 1; }
    HRESULT GetState(LONG* s) override {
        *s = state;
        return S_OK;
    }
    HRESULT GetDocument(CAudDocument** d) override {
        *d = document;
        return document ? S_OK : S_FALSE;
    }
    HRESULT Open() override { return E_NOTIMPL; }
    HRESULT Close() override { return E_NOTIMPL; }
    HRESULT OnEngineEvent(LONG, HRESULT, LONG) override { return E_NOTIMPL; }
    HRESULT IsIdle() override { return E_NOTIMPL; }
    LONG HasActiveTrack() override { return 1; }
    LONG IsInTake() override { return 1; }
    LONG IsInputArmed(LONG) override { return 1; }
    BOOL CanRender() override { return FALSE; }
    LONG TakeStopRequest() override { return 1; }
    LONG IsScrubbing() override { return 1; }
    HRESULT SetState(LONG) override { return E_NOTIMPL; }
    HRESULT SetDocument(CAudDocument*) override { return E_NOTIMPL; }
    HRESULT GetAllocator(IUnknown**) override { return E_NOTIMPL; }
    HRESULT ResetTakeOffset() override { return E_NOTIMPL; }
    LONG IsHoldSet() override { return 1; }
    HRESULT SetHold(BOOL) override { return E_NOTIMPL; }
    HRESULT BeginPreview(LONG) override { return E_NOTIMPL; }
    HRESULT EndPreview() override { return E_NOTIMPL; }
    HRESULT IsPreviewPlaying() override { return E_NOTIMPL; }
    HRESULT GetEditState() override { return E_NOTIMPL; }
    HRESULT RenderOffline(void*) override { return E_NOTIMPL; }
    HRESULT RestartDevices() override { return E_NOTIMPL; }
    HRESULT RestartChangedDevices() override {
        ++restarts;
        return S_OK;
    }
    int restarts = 0;
};

// The engine's positions and devices as the edit guard's last leave reads them.
struct Devices final : IProjectEngineDevices {
    void GetTransportPositions(LONGLONG* p, LONGLONG* start, LONGLONG* end, BOOL* scrub) override {
        *p = position;
        *start = loopStart;
        *end = loopEnd;
        *scrub = scrubbing;
    }
    BOOL DevicePortsNeedRestart() override { return needRestart; }
    void ArmRestartCountdown(LONG lead) override { countdowns.push_back(lead); }
    LONGLONG position = 0, loopStart = -1, loopEnd = -1;
    BOOL scrubbing = FALSE, needRestart = FALSE;
    std::vector<LONG> countdowns;
};

// A project document whose graph has the stand-ins above and the topology tests' rig, the render
// engine's transport (not streaming until Stream) and, when given, the document's soft-synth host.
struct Project {
    explicit Project(IProjectSoftSynthHost* softSynths = nullptr) {
        services.buses = rig.services.buses;
        services.ports = &rig.outputs;
        services.portNames = &names;
        services.sources = &rig.sources;
        services.tracks = &tracks;
        services.bufferFrames = 256;
        services.maxBufferFrames = 1024;
        services.devices = &devices;
        services.softSynths = softSynths;
        factory.reset(new CProjectGraphFactory(services));
        engine.graphs = factory.get();
        AutomationCollections automation{&c1, &c2, &c3};
        AudDocumentLinks links;
        links.renderEngine = &transport;
        document.reset(CAudDocument::Create(engine, links, &automation, 48000, 10));
    }
    // A new track whose stream feeds its bus and which has a stereo clip; null on failure.
    CAudioBus* AddTrackWithClip(LONG* id) {
        CTopologyManager& m = Graph()->Manager();
        if (m.AllocateTrackId(id, TRUE) != S_OK || !document->CreateTrack(*id, TRUE, 0)) return nullptr;
        CAudioBus* bus = m.BusObject(*id);
        const LONG stream = rig.LastSource()->AddTrack(*id);
        if (!bus || m.Connect(rig.LastSource()->GetNodeId(), stream, *id, bus->Inputs()[0].streamId) != S_OK) return nullptr;
        TopologyTrackState clips;
        clips.clipCount = 1;
        clips.clipChannels = 2;
        tracks.states[*id] = clips;
        return bus;
    }
    // The engine streams this document with its devices running.
    void Stream() {
        transport.document = document.get();
        transport.state = CRenderEngine::kRunning;
        transport.devicesRunning = TRUE;
    }
    CProjectGraph* Graph() { return static_cast<CProjectGraph*>(document->GetGraph()); }
    topotest::Rig rig{2};
    Names names;
    Tracks tracks;
    ProjectGraphServices services;
    std::unique_ptr<CProjectGraphFactory> factory;
    EngineServices engine;
    Collection c1, c2, c3;
    Transport transport;
    Devices devices;
    std::unique_ptr<CAudDocument> document;
};

}  // namespace projecttest
