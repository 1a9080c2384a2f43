/*
 * Assembles the services that project graphs are made from and answers their questions out of the
 * program's current state. One table maps engine documents to projects; the track states and the
 * soft-synth host both look there, so a document has to be bound before either finds anything. The
 * settings adapters read the device set at each call and keep no copies. The neighbours forward to
 * a base object, putting their own mix schedule, video and automation document in its place. The
 * constructor at the end joins the parts by handing the graph factory pointers to its own members.
 */
#include "app/ProjectGraphParts.h"

#include "app/ProgramVideo.h"

#include <atomic>
#include <new>

#include "audio/engine/AudConfig.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/Config.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/WaveDevSet.h"
#include "audio/fx/EffectsBin.h"
#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/synth/SynthRestart.h"
#include "foundation/AutomationTypeLib.h"
#include "foundation/DebugLog.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "model/engine/ProjectServices.h"
#include "model/engine/SynthRack.h"
#include "midiplugins/synth/SynthRack.h"
#include "platform/com/ClassRegistry.h"
#include "platform/win/Text.h"
#include "projectfiles/ProjectLoadContext.h"

using fwauto::IID_IParamConnectionGroups;
using fwauto::IID_IParamConnections;
using fwauto::IID_IParamGangs;

namespace {

constexpr UINT kUnnamedBusMissingPlugIn = 27523;

constexpr WCHAR kAutomationDocProgId[] = u"Automation.AutomationDoc.5";
// Both flags belong to the process, not to a document or to one set of parts.
std::atomic<bool> g_automationServerLogged{false};
std::atomic<bool> g_liveInputLogged{false};

// Copes with a half-filled set: null entries are skipped and released ones become null, so no
// dangling pointer is left and a second call does nothing.
void ReleaseCollections(AutomationCollections& c) {
    for (IUnknown** p : {&c.connections, &c.groups, &c.gangs})
        if (*p) {
            (*p)->Release();
            *p = nullptr;
        }
}

}  // namespace

// ---- The projects' tracks ----------------------------------------------------------------------

void CProjectTrackStates::Bind(CAudDocument* document, CSeq* project) {
    if (!document) return;
    // Binding a null project removes the entry, but leaves the document's click and preview nodes
    // in place; Unbind drops those as well.
    if (project) m_projects[document] = project;
    else m_projects.erase(document);
}

void CProjectTrackStates::Unbind(CAudDocument* document) {
    // The keys are plain addresses and hold no reference. An entry left behind would be taken for
    // that of a later document allocated at the same address, so all three tables are cleared
    // together.
    m_projects.erase(document);
    m_clickSources.erase(document);
    std::erase_if(m_previewSources, [document](const auto& entry) { return entry.first == document; });
}

void CProjectTrackStates::SetPreviewSource(CAudDocument* document, LONG nodeId, BOOL on) {
    if (!document) return;
    // A set keeps no count: switching the same node on twice still takes only one off to forget
    // it.
    if (on) m_previewSources.insert({document, nodeId});
    else m_previewSources.erase({document, nodeId});
}

void CProjectTrackStates::SetClickSource(CAudDocument* document, LONG nodeId) {
    if (!document) return;
    // Any negative id clears the entry, not just -1. A document has one click node, so a new id
    // replaces the earlier one.
    if (nodeId < 0) m_clickSources.erase(document);
    else m_clickSources[document] = nodeId;
}

CSeq* CProjectTrackStates::ProjectOf(CAudDocument* document) const {
    auto it = m_projects.find(document);
    return it == m_projects.end() ? nullptr : it->second;
}

namespace {

// The track bus's effects bin holds a soft synth that plays (hosted, not a placeholder, not
// bypassed).
bool BinHostsPlayingSynth(CAudDocument* document, LONG trackId) {
    // Each step passes null on, so a missing document, a graph or bin of another type, or an
    // unknown bus all end as "no synth".
    auto* graph = document ? dynamic_cast<CProjectGraph*>(document->GetGraph()) : nullptr;
    CAudioBus* bus = graph ? graph->Manager().BusObject(trackId) : nullptr;
    auto* bin = bus ? dynamic_cast<CEffectsBin*>(bus->GetBusEffectsBin()) : nullptr;
    if (!bin) return false;
    for (LONG i = 0; i < bin->GetPlugInCount(); ++i) {
        const CDxPlugIn* node = bin->GetPlugInNode(i);
        if (node && !node->IsPlaceholder() && !node->IsPassing() && (node->Rack() || node->IsSelfHosted())) return true;
    }
    return false;
}

}  // namespace

// Answers E_POINTER, S_FALSE or S_OK, and writes *state only for S_OK. S_FALSE passes SUCCEEDED,
// so a caller has to compare with S_OK before reading the state.
HRESULT CProjectTrackStates::GetTrackState(CAudDocument* document, LONG trackId, TopologyTrackState* state) {
    if (!state) return E_POINTER;
    CSeq* project = ProjectOf(document);
    auto click = m_clickSources.find(document);
    // Click and preview nodes are tested before the track look-up, so an id that names no track of
    // the project still gets a state. Without a bound project they do not count.
    if (project && ((click != m_clickSources.end() && click->second == trackId) ||
                    m_previewSources.count({document, trackId}))) {
        // The metronome's node plays its loop player's output, and a preview's node its loop, in stereo,
        // stopped or not.
        *state = TopologyTrackState{};
        state->liveInput = TRUE;
        state->inputChannels = 2;
        return S_OK;
    }
    CTrack* track = nullptr;
    if (!project || FAILED(project->GetTrackById(trackId, &track)) || !track) return S_FALSE;
    *state = TopologyTrackState{};
    // The model keeps no archive, echo or input state for a track yet: those stay off.
    state->midi = track->IsAudioTrack() ? FALSE : TRUE;
    state->clipCount = track->GetClipCount();
    // A track on an output of the project's synth rack hears that synth live, in stereo.
    const LONG input = track->GetStrip().GetInput();
    // Only audio tracks with an input below -1 are put to the rack: an input of -2 is checked,
    // while -1 or 0 leaves rack null and the live input off.
    ISynthRack* rack = input < -1 && !state->midi ? project->GetServices().midiPlugIns->GetSynthRack(project) : nullptr;
    // Compared with S_OK on purpose: an S_FALSE answer would pass SUCCEEDED and switch the live
    // input on.
    if (rack && rack->CheckSynthInput(input) == S_OK) {
        state->liveInput = TRUE;
        state->inputChannels = 2;
    }
    // A soft synth in the track's own bin plays whether or not the track has clips.
    if (!state->midi) state->instrument = BinHostsPlayingSynth(document, trackId) ? TRUE : FALSE;
    return S_OK;
}

ISynthRack* CProjectTrackStates::GetSynthRack(CAudDocument* document) {
    CSeq* project = ProjectOf(document);
    return project ? project->GetServices().midiPlugIns->GetSynthRack(project) : nullptr;
}

HRESULT CProjectSoftSynths::GetSoftSynthContext(CAudDocument* document, IUnknown** context) {
    if (!context) return E_POINTER;
    *context = nullptr;
    CSeq* project = m_projects.ProjectOf(document);
    CSynthRack* rack = project ? project->GetSynthRack() : nullptr;
    IUnknown* host = rack ? rack->GetHostContext() : nullptr;
    // No project, no rack and no host context all give S_FALSE with *context null, so a success
    // code alone does not promise an object.
    if (!host) return S_FALSE;
    return CreateSoftSynthRestart(host, context);
}

// ---- The automation server's document ----------------------------------------------------------

HRESULT CreateAutomationServerDoc(IUnknown** doc) {
    if (!doc) return E_POINTER;
    *doc = nullptr;
    CLSID clsid = GUID_NULL;
    HRESULT hr = CLSIDFromProgID(kAutomationDocProgId, &clsid);
    // COM must already be initialised on the calling thread, and the server has to be registered
    // as an in-process one.
    if (SUCCEEDED(hr)) hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(doc));
    // Success without an object becomes a failure here, so a caller that sees success holds a
    // non-null reference, which it must release.
    if (SUCCEEDED(hr) && !*doc) hr = E_NOINTERFACE;
    return hr;
}

namespace {

// Lets the engine drive a CMixSchedule that runs the synth outputs' jobs. It lives on the heap and
// ends through Delete; the private destructor rules out stack objects and a delete from outside.
// The synth outputs are held by reference and must outlive it.
class CSynthMixSchedule final : public IEngineMixScheduler {
public:
    explicit CSynthMixSchedule(CSynthOutputs& synths) : m_synths(synths), m_schedule(Services(synths)) {}
    HRESULT Start(LONG threads) override {
        const HRESULT hr = m_schedule.StartWorkers(threads);
        // The synths get the schedule only once its workers run. After a failed start they keep
        // the scheduler they had, so no job is given to a schedule without workers.
        if (SUCCEEDED(hr)) m_synths.SetScheduler(&m_schedule);
        return hr;
    }
    void Reset() override { m_schedule.DrainJobs(); }
    void SetBreak(BOOL flag) override { m_schedule.SetAbortFlag(flag); }
    // The synths' passes let go of the schedule before it stops its workers.
    void Delete() override {
        m_synths.SetScheduler(nullptr);
        delete this;
    }

private:
    ~CSynthMixSchedule() = default;
    static MixScheduleServices Services(CSynthOutputs& synths) {
        MixScheduleServices services;
        services.synth = &synths;
        return services;
    }
    CSynthOutputs& m_synths;
    CMixSchedule m_schedule;
};

}  // namespace

HRESULT CAutomationNeighbours::CreateVideo(CAudDocument* document, IUnknown** video) {
    return m_video ? m_video->CreateDocumentVideo(document, video) : m_base.CreateVideo(document, video);
}

HRESULT CAutomationNeighbours::CreateMixScheduler(IEngineMixScheduler** scheduler) {
    // The choice falls at this call: synth outputs set later do not change a scheduler already
    // made.
    if (!m_synths) return m_base.CreateMixScheduler(scheduler);
    if (!scheduler) return E_POINTER;
    *scheduler = new (std::nothrow) CSynthMixSchedule(*m_synths);
    return *scheduler ? S_OK : E_OUTOFMEMORY;
}

HRESULT CAutomationNeighbours::CreateAutomationDoc(IUnknown* share, AutomationCollections* out) {
    if (!out) return E_POINTER;
    *out = AutomationCollections{};
    IUnknown* doc = share;
    HRESULT hr = S_OK;
    if (doc) {
        // Balances the Release below, which runs for a shared and for a new document alike.
        // Counted as one object, a share at 1 goes to 2 here, to 5 after three queries and to 4
        // after the Release; the three extra references belong to *out.
        doc->AddRef();
    } else {
        hr = CreateAutomationServerDoc(&doc);
        if (FAILED(hr)) {
            LogAbsentOnce(g_automationServerLogged, g_audioEngineLog,
                          "the automation server's document cannot be made: no audio document can be made");
            return hr;
        }
    }
    hr = doc->QueryInterface(IID_IParamConnections, reinterpret_cast<void**>(&out->connections));
    if (SUCCEEDED(hr)) hr = doc->QueryInterface(IID_IParamConnectionGroups, reinterpret_cast<void**>(&out->groups));
    if (SUCCEEDED(hr)) hr = doc->QueryInterface(IID_IParamGangs, reinterpret_cast<void**>(&out->gangs));
    doc->Release();
    // The caller gets all three interfaces or none: if the gangs query fails, the connections and
    // groups already obtained are given back.
    if (FAILED(hr)) ReleaseCollections(*out);
    return hr;
}

void CEngineDiskBuffers::GetDiskBuffers(LONG* sizeKB, LONG* extraBuffers) {
    const CAudConfig& settings = m_devices.AudSettings();
    *sizeKB = settings.m_diskBufSize;
    *extraBuffers = settings.m_extraDiskBuffers;
}

IAudConfig* CEngineCurrentSettings::CurrentSettings() {
    CConfig* settings = m_devices.Config();
    // The caller receives a reference of its own and has to release it; null means there are no
    // settings.
    if (settings) settings->AddRef();
    return settings;
}

void CEngineMixerSettings::GetMixerSettings(MixerServices* mixer) {
    if (!mixer) return;
    mixer->vectorMixing = m_devices.VectorMixing();
    mixer->mixWidth = m_devices.MixWidth();
    const CConfig* settings = m_devices.Config();
    // The two values above come from the device set itself and are filled in regardless. Without
    // settings the three below keep what the caller put there.
    if (!settings) return;
    mixer->mixDezipperUsec = settings->m_mixDezipperUsec;
    mixer->gapDezipperUsec = settings->m_gapDezipperUsec;
    mixer->meterFrameSizeMs = settings->m_meterFrameSizeMS;
}

// ---- Plug-ins a load could not make ------------------------------------------------------------

void CProjectFxLoadReporter::ReportPlugInProblem(LONG, LONG, UINT messageId, const std::u16string& plugInName,
                                                 const std::u16string& binName, REFCLSID classId) {
    CString line;
    // A bus's name comes after its bin in the file.
    if (binName.empty() && messageId != kTrackBinMissingPlugIn) line.Format(kUnnamedBusMissingPlugIn, plugInName.c_str());
    else line.Format(messageId, plugInName.c_str(), binName.c_str());
    // A line that is not taken for the loading project's list goes to the engine log instead, so
    // the problem still leaves a trace.
    if (!ReportPlugInNotLoaded(GetLoadingSeq(), line, CString(plugInName.c_str()), classId))
        LogClientPrintf(g_audioEngineLog.GetClient(), 1, "%s", Utf16ToUtf8(line.GetString()).c_str());
}

// ---- The parts together ------------------------------------------------------------------------

CProjectGraphParts::CProjectGraphParts(CWaveDevSet& devices, const ProjectGraphSlots& slots)
    : m_collections(slots.hostTime), m_mix(slots.renderGate, &m_collections), m_ports(devices),
      m_bins(FxHostServices{PlugInServicesAt(devices.MixWidth()), &m_fxReporter}),
      m_fileRenderers(m_tracks, slots.fileErrors, devices.AudSettings(), devices.MixWidth(), slots.identity,
                       slots.renderGate),
      m_diskBuffers(devices), m_mixerSettings(devices), m_currentSettings(devices) {
    // The struct carries raw pointers into this object, which therefore cannot be copied. Members
    // are built in the header's order, whatever the initialiser list says, and destroyed in
    // reverse: the factory goes first, then the track sources, before the parts they point to.
    ProjectGraphServices services;
    services.buses.mixer.engine = &m_mix;
    services.buses.effectsBins = slots.effectsBins ? slots.effectsBins : &m_bins;
    services.ports = &m_ports;
    services.portNames = &m_ports;
    services.lengths = &m_ports;
    services.devices = &m_ports;
    services.softSynths = &m_softSynths;
    services.mixerSettings = &m_mixerSettings;
    services.sources = slots.sources;
    // A source given in the slots stays its owner's, and the synth outputs are then not
    // initialised here.
    if (!services.sources) {
        TrackSourceServices streams;
        streams.samples = &m_mix;
        streams.mixWidth = devices.MixWidth();
        streams.diskReadTimer = &devices.DiskReadTimer();
        streams.streamCache = slots.streamCache;
        // A failed Init costs the tracks the synths and the metronome together, but the graphs are
        // still made.
        streams.diskSettings = &m_diskBuffers;
        // The tracks hear the synths through the metronome's outputs, which add its own.
        streams.synthOutputs = SUCCEEDED(m_synths.Init()) ? &m_clicks : nullptr;
        // The device set does not hand its captured buffers to the tracks yet.
        LogAbsentOnce(g_liveInputLogged, g_audioEngineLog,
                      "live input absent: monitoring tracks hear no input");
        m_trackSources.reset(new (std::nothrow) CTrackSourceFactory(streams));
        services.sources = m_trackSources.get();  // none: the graphs have no audio source
    }
    services.fileRenderers = &m_fileRenderers;
    services.currentSettings = &m_currentSettings;
    services.tracks = &m_tracks;
    services.automation = &m_busAutomation;
    m_factory.reset(new (std::nothrow) CProjectGraphFactory(services));  // none: the absent graphs
}
