// What the program gives the project graphs its engine documents make: the render engine's mixer
// face, the device set's output ports, their names and buffer lengths, the project's tracks as the
// rebuild asks about them, the tracks' streams as the graphs' audio source, and the engine's
// neighbours with the automation server's document in place of the absent one, and the export
// renderers (WAV and MP3; Windows Media answers that it is absent), and the automation document's
// connections for the buses and their mixers.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <utility>

#include "app/ExportRenderers.h"
#include "audio/engine/EngineServices.h"
#include "audio/fx/EffectsBin.h"
#include "audio/fx/automation/BusAutomationDoc.h"
#include "audio/fx/automation/MixerParamCollection.h"
#include "audio/graph/project/DeviceSetPorts.h"
#include "audio/graph/project/EngineMixFace.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/synth/ClickOutputs.h"
#include "audio/graph/synth/SynthOutputs.h"
#include "audio/streams/tracks/GraphSource.h"

class CRenderGate;
class CSeq;
class CProgramVideo;

// The engine documents' projects, bound while a project holds its document.
class CProjectTrackStates final : public IProjectTrackStates {
public:
    void Bind(CAudDocument* document, CSeq* project);
    void Unbind(CAudDocument* document);
    CSeq* ProjectOf(CAudDocument* document) const;
    // S_FALSE for a document without a project or a project without that track.
    HRESULT GetTrackState(CAudDocument* document, LONG trackId, TopologyTrackState* state) override;
    // The project's own rack.
    ISynthRack* GetSynthRack(CAudDocument* document) override;
    // The audio metronome's source node in the document's graph (-1: none): the rebuild hears
    // it as a stereo track on a live input.
    void SetClickSource(CAudDocument* document, LONG nodeId);
    // A preview's source node (a view auditioning audio of its own), heard as the click is: a
    // stereo track that plays whether or not the project does. on FALSE forgets it.
    void SetPreviewSource(CAudDocument* document, LONG nodeId, BOOL on);

private:
    std::map<CAudDocument*, CSeq*> m_projects;
    std::map<CAudDocument*, LONG> m_clickSources;
    std::set<std::pair<CAudDocument*, LONG>> m_previewSources;
};

// The soft-synth context of an engine document's project: the restart face over its synth rack's
// host context.
class CProjectSoftSynths final : public IProjectSoftSynthHost {
public:
    explicit CProjectSoftSynths(const CProjectTrackStates& projects) : m_projects(projects) {}
    HRESULT GetSoftSynthContext(CAudDocument* document, IUnknown** context) override;

private:
    const CProjectTrackStates& m_projects;
};

// The engine's neighbours as the composition gives them, but for the automation document, which
// is the automation server's ("Automation.AutomationDoc.5"), shared when asked.
// A new document of the automation server, made by its ProgID; E_NOINTERFACE when the server
// answers none.
HRESULT CreateAutomationServerDoc(IUnknown** doc);

class CAutomationNeighbours final : public IEngineNeighbours {
public:
    explicit CAutomationNeighbours(IEngineNeighbours& base) : m_base(base) {}
    // The soft synths' outputs whose synths render on the render engine's mix threads (null: the
    // base's scheduler, whose routines are all absent).
    void SetSynthOutputs(CSynthOutputs* synths) { m_synths = synths; }
    HRESULT CreateAllocator(const char* name, IEngineSampleAllocator** allocator) override {
        return m_base.CreateAllocator(name, allocator);
    }
    // A schedule whose synth jobs are the synth outputs' renders, handed to them once its
    // workers run and taken back before it goes. The track streams and bus deliveries keep to
    // the render thread (their routines answer that they are absent).
    HRESULT CreateMixScheduler(IEngineMixScheduler** scheduler) override;
    HRESULT GetReferenceClock(IUnknown** clock) override { return m_base.GetReferenceClock(clock); }
    HRESULT CreateAutomationDoc(IUnknown* share, AutomationCollections* out) override;
    HRESULT CreateTimeStretch(IUnknown** object) override { return m_base.CreateTimeStretch(object); }
    // The documents' video graphs are the program video's (null: the base's).
    void SetVideo(CProgramVideo* video) { m_video = video; }
    HRESULT CreateVideo(CAudDocument* document, IUnknown** video) override;
    HRESULT CreateFileSys(IUnknown* outer, CAudConfig* settings, IUnknown** fileSys) override {
        return m_base.CreateFileSys(outer, settings, fileSys);
    }
    void DestroyFileSys(IUnknown* fileSys) override { m_base.DestroyFileSys(fileSys); }
    HRESULT GetDataFolder(IUnknown* fileSys, LPWSTR buffer, LONG length) override {
        return m_base.GetDataFolder(fileSys, buffer, length);
    }
    HRESULT CreateRecorder(IEngineRecorder** recorder) override { return m_base.CreateRecorder(recorder); }

private:
    IEngineNeighbours& m_base;
    CSynthOutputs* m_synths = nullptr;
    CProgramVideo* m_video = nullptr;
};

struct ProjectGraphSlots {
    // The graphs' audio source. Null: the tracks' streams (CTrackSourceFactory over the render
    // engine's samples and the settings' disk buffers).
    ITopologySourceFactory* sources = nullptr;
    // Null: the program's effects bins (empty chains: audio passes through).
    IBusEffectsBinFactory* effectsBins = nullptr;
    // Where the export renderers' wave files report their errors.
    IWaveFileErrorSinks* fileErrors = nullptr;
    // The host time the mixers' parameter collections read (null: position 0).
    IHostTimeSource* hostTime = nullptr;
    // Names the program in the export renderers' Broadcast Wave files.
    CBroadcastWaveIdentity identity;
    // The read cache of the engine's wave files, whose reads an offline pass of the tracks' streams
    // sends through the system cache (null: it does not).
    CWaveStreamCache* streamCache = nullptr;
    // The gate of the engine the graphs play on, whose render engine the mixers ask for samples
    // (null: they find none).
    const CRenderGate* renderGate = nullptr;
};

// The engine settings' disk buffers as they stand when the streams are prepared.
class CEngineDiskBuffers final : public IDiskBufferSettings {
public:
    // The settings are the device set's, which the engine's open reads from AUD.INI.
    explicit CEngineDiskBuffers(const CWaveDevSet& devices) : m_devices(devices) {}
    void GetDiskBuffers(LONG* sizeKB, LONG* extraBuffers) override;

private:
    const CWaveDevSet& m_devices;
};

// The engine's "MixDezipperUsec", "GapDezipperUsec" and "MeterFrameSizeMS" as they stand when a
// graph is made (the defaults while the engine is closed).
class CEngineMixerSettings final : public IProjectMixerSettings {
public:
    // The settings are those the device set was given at the engine's open.
    explicit CEngineMixerSettings(const CWaveDevSet& devices) : m_devices(devices) {}
    void GetMixerSettings(MixerServices* mixer) override;

private:
    const CWaveDevSet& m_devices;
};

// The settings object the device set was given at the engine's open.
class CEngineCurrentSettings final : public IProjectCurrentSettings {
public:
    explicit CEngineCurrentSettings(const CWaveDevSet& devices) : m_devices(devices) {}
    IAudConfig* CurrentSettings() override;

private:
    const CWaveDevSet& m_devices;
};

// A plug-in of a bin that could not be made while a project loads joins that project's list of
// missing components (warning 11), which the program shows once the project is open; every
// plug-in is made.
class CProjectFxLoadReporter final : public IFxLoadReporter {
public:
    BOOL ConfirmPlugInLoad(const std::u16string&) override { return TRUE; }
    void ReportPlugInProblem(LONG, LONG, UINT messageId, const std::u16string& plugInName,
                             const std::u16string& binName, REFCLSID classId) override;
};

class CProjectGraphParts {
public:
    // devices: the engine's device set, whose ports the graphs' outputs name; it outlives the parts.
    CProjectGraphParts(CWaveDevSet& devices, const ProjectGraphSlots& slots);
    CProjectGraphParts(const CProjectGraphParts&) = delete;
    CProjectGraphParts& operator=(const CProjectGraphParts&) = delete;

    // Null when it could not be made.
    IRenderGraphFactory* Graphs() { return m_factory.get(); }
    CProjectTrackStates& Tracks() { return m_tracks; }
    // The soft synths' outputs the tracks hear: those of the engine project's rack.
    CSynthOutputs& Synths() { return m_synths; }
    // The audio metronome's output beside them.
    CClickOutputs& Clicks() { return m_clicks; }
    CAppExportRenderers& FileRenderers() { return m_fileRenderers; }

private:
    // The mixers' collections play the envelopes the tracks' buses are given.
    CMixerParamCollections m_collections;
    CBusAutomationSource m_busAutomation;
    CEngineMixFace m_mix;
    CDeviceSetPorts m_ports;
    CProjectFxLoadReporter m_fxReporter;
    CEffectsBinFactory m_bins;
    CProjectTrackStates m_tracks;
    CProjectSoftSynths m_softSynths{m_tracks};
    CAppExportRenderers m_fileRenderers;
    CEngineDiskBuffers m_diskBuffers;
    CEngineMixerSettings m_mixerSettings;
    CEngineCurrentSettings m_currentSettings;
    CSynthOutputs m_synths;
    CClickOutputs m_clicks{&m_synths};
    std::unique_ptr<CTrackSourceFactory> m_trackSources;
    std::unique_ptr<CProjectGraphFactory> m_factory;
};
