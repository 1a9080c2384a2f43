#include "app/documents/RenderCopy.h"

#include <algorithm>
#include <new>

#include "app/ProjectEngineObjects.h"
#include "app/documents/BounceCommands.h"
#include "audio/engine/AudDocument.h"
#include "audio/fx/EffectsBin.h"
#include "audio/fx/LoadedPlugInIds.h"
#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/bus/BusAutomation.h"
#include "audio/graph/bus/HwRenderer.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/BusRouting.h"
#include "audio/graph/topology/TopologyManager.h"
#include "commands/selection/EvtSel.h"
#include "commands/selection/TrkEvtSelection.h"
#include "foundation/AutomationTypeLib.h"
#include "model/Seq.h"
#include "model/SeqEngineObjects.h"
#include "model/engine/ProjectServices.h"
#include "model/ClipObject.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/Stream.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "platform/mfc/MemFile.h"
#include "projectfiles/ProjectOpen.h"
#include "seqengine/AutomationSender.h"

namespace {
constexpr LONG kFileDone = 22;
constexpr double kTrimZeroDb = 0.5;
constexpr LONG kPhaseNormal = 1;
}  // namespace

HRESULT CRenderCopy::Make(const ProjectServices& services, CSeq* project, LPCWSTR path,
                          std::unique_ptr<CRenderCopy>* out) {
    if (!out) return E_POINTER;
    out->reset();
    if (!project) return E_INVALIDARG;
    CMemFile file(1 << 16);
    const LONG type = project->GetFileType();
    project->SetFileType(kFileTypeNative);
    const LONG saved = project->SaveFile(&file);
    project->SetFileType(type);
    if (saved != kFileDone) return E_FAIL;
    const size_t bytes = size_t(file.GetLength());
    file.Seek(0, CFile::begin);
    CSeq* copy = CSeq::CreateProject(services, nullptr, FALSE, 0);
    if (!copy) return E_OUTOFMEMORY;
    copy->SetReady(TRUE);
    // Live, as the document's own project is: the tracks get the connections their volume, pan
    // and envelopes play through.
    copy->SetLive(TRUE);
    IProjectEngineObjects* engine = services.engineObjects;
    std::unique_ptr<CRenderCopy> made(new (std::nothrow) CRenderCopy(copy, project, engine, bytes));
    if (!made) {
        CSeq::Close(copy);
        return E_OUTOFMEMORY;
    }
    // The engine opens a project's wave files only for the project it plays: the copy is that
    // one from its load on, until it is closed.
    engine->SetEngineSeq(copy);
    // The copy's plug-ins keep the live ones' ids, which its envelopes and rack are bound by.
    CKeepLoadedPlugInIds keepIds;
    if (copy->LoadFile(&file, path, FALSE) != kFileDone) return E_FAIL;
    // The clips read with the tracks reach the engine's tracks once the load is over.
    if (CAudDocument* audio = copy->GetAudioDocument()) engine->FinishDocumentSetup(audio);
    *out = std::move(made);
    return S_OK;
}

CRenderCopy::~CRenderCopy() {
    if (m_engine->GetEngineSeq() == m_copy) m_engine->SetEngineSeq(nullptr);
    CSeq::Close(m_copy);
    m_engine->SetEngineSeq(m_live);
}

std::vector<RenderClipTrim> SelectionClipTrims(CSeq* project, const CTrkEvtSelection& selection, LONGLONG from,
                                               LONGLONG thru) {
    std::vector<RenderClipTrim> trims;
    if (!project || thru <= from) return trims;
    for (LONG i = 0; i < project->GetTrackCount(FALSE); ++i) {
        CTrack* track = nullptr;
        if (FAILED(project->GetTrack(i, &track)) || !track || track->IsSystemTrack() || track->IsAudioTrack()) continue;
        for (LONG c = 0; c < track->GetClipCount(); ++c) {
            CStream* clip = track->GetClipAt(c);
            const CEvtSel* entry = clip ? selection.GetEventSel(clip) : nullptr;
            // A clip selected whole plays whole; audio is cut by the render's range itself.
            if (!entry || entry->IsClipSelected() || !entry->HasRanges() || entry->IsAllSelected() ||
                clip->GetStreamKind() != 0)
                continue;
            RenderClipTrim trim;
            trim.track = i;
            trim.clip = c;
            trim.events = clip->GetEventCount();
            for (LONG e = 0; e < trim.events; ++e) {
                if (!entry->IsIndexSelected(e)) {
                    trim.removed.push_back(e);
                    continue;
                }
                LONGLONG start = 0, end = 0;
                GetEventSpan(clip, e, &start, &end, TRUE);
                if (start >= from && end <= thru) continue;
                if (start < thru && end > thru) {
                    const CEvent* ev = clip->GetEventAt(e);
                    if (ev && ev->GetKind() == EventKind::NOTE)
                        trim.shortened.emplace_back(e, DWORD(std::max<LONGLONG>((thru - start) >> 16, 1)));
                    continue;
                }
                if (start < from && end > from) continue;
                trim.removed.push_back(e);
            }
            if (!trim.removed.empty() || !trim.shortened.empty()) trims.push_back(std::move(trim));
        }
    }
    return trims;
}

CTopologyManager* CRenderCopy::Topology() const {
    CAudDocument* engine = m_copy->GetAudioDocument() ? CProjectEngineObjects::EngineDocument(m_copy->GetAudioDocument()) : nullptr;
    auto* graph = engine ? dynamic_cast<CProjectGraph*>(engine->GetGraph()) : nullptr;
    return graph ? &graph->Manager() : nullptr;
}

void CRenderCopy::Neutralise(const BounceSettings& settings) {
    const DWORD* option = settings.m_abMixOptions;
    CTopologyManager* topology = option[6] ? nullptr : Topology();
    for (LONG i = 0; i < m_copy->GetTrackCount(FALSE); ++i) {
        CTrack* track = nullptr;
        if (FAILED(m_copy->GetTrack(i, &track)) || !track || track->IsSystemTrack()) continue;
        CStrip& strip = track->GetStrip();
        if (!option[7]) {
            // The mixer hears a mute through the track's mute group, as the strip's button sets it.
            if (IParamConnectionGroup* mute = track->GetMuteGroup()) mute->Notify(nullptr, 0.0, FALSE);
            if (strip.GetMuteBits() & CStrip::kMuteExplicit) track->SetMute(FALSE);
            if (!settings.m_bSoloSelectedOnly && strip.GetSolo()) track->SetSolo(FALSE);
        }
        if (!option[9] && strip.IsArchived()) strip.SetArchived(FALSE);
        if (!option[11] && track->IsAudioTrack() && strip.GetTrim() != kTrimZeroDb) strip.SetTrim(kTrimZeroDb);
        // Through the strip, so the engine's track and the strip agree on the phase.
        if (!option[10] && track->IsAudioTrack() && strip.GetPhase() != kPhaseNormal) strip.SetPhase(kPhaseNormal);
        // Option 6: the track's own effects are left out, as option 5 leaves the buses' out.
        if (topology && track->IsAudioTrack())
            if (CAudioBus* node = topology->BusObject(track->GetId()))
                if (auto* bin = dynamic_cast<CEffectsBin*>(node->GetBusEffectsBin()); bin && !bin->GetChainBypass())
                    bin->SetChainBypass(TRUE);
    }
    SetAutomationRenderMode(option);
    NeutraliseBuses(settings);
}

void CRenderCopy::ArchiveTracks(const std::vector<LONG>& indices) {
    for (const LONG index : indices) {
        CTrack* track = nullptr;
        if (FAILED(m_copy->GetTrack(index, &track)) || !track) continue;
        if (!track->GetStrip().IsArchived()) track->GetStrip().SetArchived(TRUE);
    }
}

void CRenderCopy::MuteClips(const std::vector<std::pair<LONG, LONG>>& clips) {
    for (const auto& [index, clipIndex] : clips) {
        CTrack* track = nullptr;
        if (FAILED(m_copy->GetTrack(index, &track)) || !track) continue;
        // The save keeps the clips in their list order: the copy's is the live one's.
        if (CStream* clip = track->GetClipAt(clipIndex)) (void)clip->SetClipFlags(kClipFlagTempMute, kClipFlagTempMute);
    }
}

void CRenderCopy::TrimClips(const std::vector<RenderClipTrim>& trims) {
    for (const RenderClipTrim& trim : trims) {
        CTrack* track = nullptr;
        if (FAILED(m_copy->GetTrack(trim.track, &track)) || !track) continue;
        CStream* clip = track->GetClipAt(trim.clip);
        // A clip sharing its events with another would trim that one too.
        if (!clip || clip->GetEventCount() != trim.events || !clip->DetachSharedEvents()) continue;
        for (const auto& [index, ticks] : trim.shortened)
            if (CEvent* note = clip->GetEventAt(index)) note->SetDuration(ticks);
        if (!trim.removed.empty()) clip->RemoveEventsAt(trim.removed.data(), LONG(trim.removed.size()));
    }
}

HRESULT CRenderCopy::TapTrackOutput(LONG trackId) {
    CTopologyManager* topology = Topology();
    CAudioBus* track = topology ? topology->BusObject(trackId) : nullptr;
    LONG main = -1;
    if (!track || track->Outputs().empty()) return E_INVALIDARG;
    HRESULT hr = GetMainOutputBus(topology, &main);
    CAudioBus* mainBus = SUCCEEDED(hr) ? topology->BusObject(main) : nullptr;
    if (!mainBus || mainBus->Outputs().empty()) return FAILED(hr) ? hr : E_UNEXPECTED;
    const LONG mainOut = mainBus->Outputs()[0].streamId, trackOut = track->Outputs()[0].streamId;
    LONG device = -1, input = -1;
    hr = topology->GetConnection(main, mainOut, &device, &input);
    if (SUCCEEDED(hr)) hr = topology->DisconnectStream(main, mainOut);
    if (SUCCEEDED(hr)) hr = topology->DisconnectStream(trackId, trackOut);
    if (SUCCEEDED(hr)) hr = topology->Connect(trackId, trackOut, device, input);
    return hr;
}

HRESULT CRenderCopy::GatherMains() {
    CTopologyManager* topology = Topology();
    CHwRenderer* hw = topology ? topology->HardwareRenderer() : nullptr;
    if (!hw) return E_UNEXPECTED;
    // The mains that play on a port are heard through the ports' sum, each after its own level and
    // mute; the surround bus reaches the ports through the renderer's own distribution.
    hw->SetSumPorts(TRUE);
    // Without a main on the first port there is none to hear the others through.
    LONG main = -1;
    if (FAILED(GetMainOutputBus(topology, &main))) return S_OK;
    const LONG hwId = LONG(hw->GetRendererId());
    const std::vector<LONG> mains = topology->Graph().lists[2];
    for (const LONG id : mains) {
        CAudioBus* bus = topology->BusObject(id);
        if (id == main || !bus || bus->IsSurround() == S_OK || bus->Outputs().empty()) continue;
        LONG peer = -1, input = -1, position = -1;
        if (topology->GetConnection(id, bus->Outputs()[0].streamId, &peer, &input) == S_OK && peer == hwId &&
            SUCCEEDED(hw->GetInputStreamIndex(input, &position)))
            if (const CHwRendererInput* in = hw->Input(position); in && in->kind == kHwPort) continue;
        // A main that plays nowhere (the placeholder) is heard through the captured one.
        const HRESULT hr = RerouteSourcesTo(topology, id, main);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CRenderCopy::ConnectBounceGraph(const std::set<LONG>& sources, LONG kind,
                                        const std::function<HRESULT(LONG, IAudioRenderer*)>& prepare,
                                        std::vector<IAudioRenderer*>* renderers) {
    CTopologyManager* topology = Topology();
    if (!topology || !renderers) return E_UNEXPECTED;
    for (const LONG id : sources) {
        CAudioBus* source = topology->BusObject(id);
        if (!source || source->GetBusKind() != 0 || source->Outputs().empty()) return E_UNEXPECTED;
        const LONG out = source->Outputs()[0].streamId;
        LONG peer = -1, peerInput = -1;
        const bool connected = topology->GetConnection(id, out, &peer, &peerInput) == S_OK && peer >= 0;
        LONG teeId = -1;
        IAudioBus* made = nullptr;
        HRESULT hr = CreateAndRouteBus(topology, 0, 0, FALSE, &teeId, &made);
        CAudioBus* tee = SUCCEEDED(hr) ? topology->BusObject(teeId) : nullptr;
        if (!tee || tee->Outputs().empty()) return FAILED(hr) ? hr : E_UNEXPECTED;
        hr = tee->SetName(u"Bounce Tee Bus");
        const LONG teeOut = tee->Outputs()[0].streamId;
        if (SUCCEEDED(hr)) hr = RouteStripOutput(topology, id, out, teeId, nullptr);
        if (SUCCEEDED(hr))
            hr = connected ? RouteStripOutput(topology, teeId, teeOut, peer, nullptr) : topology->DisconnectStream(teeId, teeOut);
        IAudioRenderer* renderer = nullptr;
        if (SUCCEEDED(hr)) hr = topology->CreateRenderer(kind, &renderer);
        if (SUCCEEDED(hr) && !renderer) hr = E_FAIL;
        // Handed back at once, so that a failure below still finds it to throw its files away.
        if (SUCCEEDED(hr)) renderers->push_back(renderer);
        if (SUCCEEDED(hr)) hr = renderer->SetName(u"Wave File Renderer");
        LONG input = -1, second = -1;
        if (SUCCEEDED(hr)) hr = renderer->AddInputStream(&input);
        if (SUCCEEDED(hr)) hr = prepare(id, renderer);
        if (SUCCEEDED(hr)) hr = topology->AddNodeOutput(teeId, &second);
        if (SUCCEEDED(hr)) hr = topology->Connect(teeId, second, LONG(renderer->GetRendererId()), input);
        if (SUCCEEDED(hr)) hr = topology->EnableNodeOutput(teeId, LONG(tee->Outputs().size()) - 1, TRUE);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

void CRenderCopy::SetAutomationRenderMode(const DWORD* option) {
    // Each option at 0 takes its kind of envelope out of the render; all at 1 leave the mode as
    // the project has it.
    int mode = fwauto::AUTOMATION_RENDERMODE_ALL;
    const struct {
        int index;
        fwauto::AUTOMATION_RENDERMODE bit;
    } kinds[] = {{0, fwauto::AUTOMATION_RENDERMODE_TRACK},
                 {1, fwauto::AUTOMATION_RENDERMODE_CLIP},
                 {2, fwauto::AUTOMATION_RENDERMODE_BUS},
                 {3, fwauto::AUTOMATION_RENDERMODE_EFFECTS},
                 {4, fwauto::AUTOMATION_RENDERMODE_MIXER}};
    for (const auto& kind : kinds)
        if (!option[kind.index]) mode &= ~int(kind.bit);
    if (mode == fwauto::AUTOMATION_RENDERMODE_ALL) return;
    fwauto::IAutomationDoc* automation = nullptr;
    if (SUCCEEDED(GetProjectAutomationDoc(m_copy, &automation)) && automation) {
        (void)automation->SetRenderMode(fwauto::AUTOMATION_RENDERMODE(mode));
        automation->Release();
    }
}

void CRenderCopy::NeutraliseBuses(const BounceSettings& settings) {
    const DWORD* option = settings.m_abMixOptions;
    if (option[2] && option[5] && option[8] && option[12]) return;
    CTopologyManager* manager = Topology();
    if (!manager) return;
    CTopologyManager& topology = *manager;
    // Kind 0 are the buses a track sends to, kind 2 the outputs (kind 1, the tracks' own, belong
    // to the tracks' options). A bounce of tracks or buses passes the outputs over.
    const bool outputsToo = settings.m_eSourceKind != 0 && settings.m_eSourceKind != 1;
    for (const LONG kind : {0L, 2L}) {
        if (kind == 2 && !outputsToo) continue;
        std::vector<LONG> ids = topology.Graph().lists[size_t(kind)];
        for (const LONG id : ids) {
            CAudioBus* bus = topology.BusObject(id);
            if (!bus) continue;
            // Option 8: heard though muted, through the bus's mute group as its strip sets it.
            IBusParamConnection* mute = option[8] ? nullptr : bus->MuteConnection();
            IBusParamGroup* group = nullptr;
            if (mute && mute->GetConnectionGroup(&group) == S_OK && group) {
                (void)group->Notify(nullptr, 0.0, FALSE);
                group->Release();
            }
            // Option 5: the bus's effects are left out.
            if (!option[5] && kind == 0)
                if (auto* bin = dynamic_cast<CEffectsBin*>(bus->GetBusEffectsBin())) bin->SetChainBypass(TRUE);
            // Option 12: the sends (every output after the main one) are silent.
            if (!option[12] && kind != 2) {
                const LONG outputs = LONG(bus->Outputs().size());
                for (LONG at = 1; at < outputs; ++at)
                    if (bus->Outputs()[size_t(at)].enabled) (void)topology.EnableNodeOutput(id, at, FALSE);
            }
        }
    }
}
