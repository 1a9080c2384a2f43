#include "app/documents/MergeCommand.h"

#include "commands/undo/UndoStep.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "app/AppText.h"
#include "app/documents/BusCommands.h"
#include "app/documents/DrumMapFilePart.h"
#include "app/documents/KeptGroups.h"
#include "audio/graph/bus/AudioBus.h"
#include "commands/undo/FolderActions.h"
#include "commands/undo/TrackKeeper.h"
#include "commands/undo/UndoComposite.h"
#include "audio/graph/topology/BusQueries.h"
#include "audio/graph/topology/BusRouting.h"
#include "audio/graph/topology/BusSettingsCopy.h"
#include "audio/graph/topology/TopologyManager.h"
#include "midiplugins/synth/SynthRack.h"
#include "model/AutomationIds.h"
#include "model/Seq.h"
#include "model/FolderTrack.h"
#include "model/ProjectRouter.h"
#include "model/Track.h"
#include "model/engine/FxChain.h"
#include "model/engine/ParamConnection.h"
#include "model/engine/SeqTrackServices.h"
#include "model/engine/TopologyManager.h"

namespace {

// The automated mute lives in the track's own mute group, apart from the explicit mute: a copy
// that comes in unmuted has it off too, in the group it has now or in the one it joins later,
// and in the strip's bits (a saved strip that has it on sets the group again when opened).
void ClearAutomatedMute(CTrack* copy) {
    copy->GetStrip().SetMuteState(0, CStrip::kMuteAutomation);
    const GUID type = copy->IsAudioTrack() ? PARAM_TYPE_MUTE : PARAM_TYPE_NO_MIDI;
    double value = 0.0, offset = 0.0;
    DWORD flag = 0xFFFFFFFFu;
    copy->GetRememberedValue(&type, kAnyParamNumber, &value, &offset, &flag);
    if (flag != 0xFFFFFFFFu) copy->SetRememberedValue(&type, kAnyParamNumber, 0.0, offset, flag);
}

constexpr UINT kDrumMapExtension = 18388;

CString BusName(IAudioBus* bus) {
    CString name;
    if (bus) bus->GetName(&name);
    return name;
}

std::vector<CString> EffectNames(IAudioBus* bus) {
    std::vector<CString> names;
    IFxChain* chain = bus ? bus->GetFxChain() : nullptr;
    const LONG n = chain ? chain->GetCount() : 0;
    for (LONG i = 0; i < n; ++i) {
        FxEntryInfo info{};
        if (chain->GetEntryInfo(i, &info)) names.emplace_back(info.name);
    }
    return names;
}

// The plain bus a node's output feeds (-1: none or another kind).
LONG PlainPeer(CTopologyManager* t, LONG node, LONG stream) {
    LONG peer = -1, peerStream = -1;
    if (FAILED(t->GetConnection(node, stream, &peer, &peerStream))) return -1;
    CAudioBus* bus = t->BusObject(peer);
    return bus && bus->GetBusKind() == kPlainBusKind ? peer : -1;
}

// The values of one bus stream's automation groups (a send's level and pan) given to another's.
void CopyStreamValues(CAudioBus* from, LONG fromKey, CAudioBus* to, LONG toKey) {
    const BusConnectionList* source = from ? from->GetStreamConnections(fromKey) : nullptr;
    const BusConnectionList* target = to ? to->GetStreamConnections(toKey) : nullptr;
    if (!source || !target) return;
    for (size_t j = 0; j < source->connections.size() && j < target->connections.size(); ++j) {
        if (!source->connections[j] || !target->connections[j]) continue;
        IBusParamGroup* mine = nullptr;
        IBusParamGroup* theirs = nullptr;
        double value = 0.0;
        if (source->connections[j]->GetConnectionGroup(&mine) == S_OK && mine) {
            if (SUCCEEDED(mine->GetValue(&value)) && target->connections[j]->GetConnectionGroup(&theirs) == S_OK && theirs) {
                theirs->Notify(nullptr, value, TRUE);
                theirs->Release();
            }
            mine->Release();
        }
    }
}

class CCmdMergeSeq final : public CUndoStep {
public:
    CCmdMergeSeq(CSeq* source, CSeq* target, const MergeRequest& request)
        : m_source(source), m_target(target), m_request(request), m_keeper(target) {
        // Undo and redo change the tracks, their rows, the buses and the routing the views show.
        for (LONG hint : {13, 20, 21, 22}) AddHint(hint, -1, 0, nullptr);
    }
    ~CCmdMergeSeq() override {
        if (m_request.ownsSource) CSeq::Close(m_source);
    }
    CCmdMergeSeq(const CCmdMergeSeq&) = delete;
    CCmdMergeSeq& operator=(const CCmdMergeSeq&) = delete;

    HRESULT Apply() override {
        // Made now: an undo must be able to keep every track it takes out.
        if (!m_keeper.Ready()) return E_OUTOFMEMORY;
        CTopologyManager* to = Graphs() ? m_request.targetGraph : nullptr;
        if (!m_captured && to) {
            m_idsBefore = to->NextNodeId();
            m_countersBefore = CaptureStreamCounters(to);
            m_captured = true;
        }
        // A redo's buses and sends join the automation groups they had, under their ids.
        if (m_applied) m_groups.Restore(m_target);
        HRESULT hr = S_OK;
        if (m_request.options.useSynths && FAILED(hr = MergeRackSynths())) return Fail(hr);
        if (m_request.options.useSynths && FAILED(hr = MergeDrumMaps())) return Fail(hr);
        if (to && m_request.options.useBuses && FAILED(hr = MergeBuses())) return Fail(hr);
        if (m_request.options.useTracks && FAILED(hr = MergeTracks())) return Fail(hr);
        if (m_request.options.useTracks && m_request.options.useTrackFolders && FAILED(hr = MergeFolders()))
            return Fail(hr);
        if (to) {
            if (!m_applied) m_idsAfter = to->NextNodeId();
            else to->SetNextNodeId(m_idsAfter);
        }
        if (!m_applied && m_request.copiedBuses) {
            m_request.copiedBuses->clear();
            for (size_t k = 0; k < m_busesMade; ++k) (*m_request.copiedBuses)[m_buses[k].first] = m_buses[k].second;
        }
        if (!m_applied && m_request.copiedTracks) {
            m_request.copiedTracks->clear();
            for (size_t k = 0; k < m_sourceIds.size() && k < m_ids.size(); ++k)
                (*m_request.copiedTracks)[m_sourceIds[k]] = m_ids[k];
        }
        m_applied = true;
        return S_OK;
    }

    HRESULT Revert() override {
        HRESULT first = S_OK;
        CTopologyManager* graph = Graphs() ? m_request.targetGraph : nullptr;
        // Kept on the first undo only: a failed redo's half-made buses have groups made anew.
        if (graph && m_applied && m_groups.Empty()) {
            for (size_t k = 0; k < m_made && k < m_ids.size(); ++k) m_groups.KeepAll(m_target, graph->BusObject(m_ids[k]));
            for (size_t k = 0; k < m_busesMade; ++k) m_groups.KeepAll(m_target, graph->BusObject(m_buses[k].second));
        }
        // The folder steps came last: they go first.
        if (m_folderSteps && m_foldersMade) m_folderSteps->Revert();
        m_foldersMade = false;
        CTopologyManager* to = Graphs() ? m_request.targetGraph : nullptr;
        for (size_t k = m_made; k-- > 0;) {
            CTrack* copy = nullptr;
            if (FAILED(m_target->GetTrackById(m_ids[k], &copy)) || !copy) {
                if (SUCCEEDED(first)) first = E_UNEXPECTED;
                continue;
            }
            // Its sends go first, so that no bus keeps an input they fed.
            if (to) (void)RemoveStripSends(to, m_ids[k]);
            // Kept, not freed: later steps (a delete of the copy, say) hold the track itself.
            const HRESULT hr = m_keeper.TakeOut(m_ids[k], nullptr);
            if (FAILED(hr)) {
                if (m_target->HasTrackId(m_ids[k])) CTrack::Detach(copy);
                if (SUCCEEDED(first)) first = hr;
            }
        }
        m_made = 0;
        for (size_t k = m_busesMade; k-- > 0;) {
            const HRESULT hr = RemoveProjectBus(to, m_buses[k].second);
            if (FAILED(hr) && SUCCEEDED(first)) first = hr;
        }
        m_busesMade = 0;
        // The rack's own synths made, by their ids: the bins' ones went with their tracks.
        if (CSynthRack* rack = m_target->GetSynthRack())
            for (size_t k = m_rackMade; k-- > 0;) {
                const HRESULT hr = rack->RemoveSynthById(&m_rackIds[k]);
                if (FAILED(hr) && SUCCEEDED(first)) first = hr;
            }
        m_rackMade = 0;
        // The drum maps made are the target's last ones.
        for (; m_drumMapsMade > 0; --m_drumMapsMade) {
            const HRESULT hr = m_target->RemoveRouterAt(m_target->GetRouterCount() - 1);
            if (FAILED(hr) && SUCCEEDED(first)) first = hr;
        }
        if (to && m_captured) {
            to->SetNextNodeId(m_idsBefore);
            RestoreStreamCounters(to, m_countersBefore);
        }
        return first;
    }

private:
    bool Graphs() const { return m_request.sourceGraph && m_request.targetGraph; }

    HRESULT Fail(HRESULT hr) {
        Revert();
        m_groups.DropWaiting(m_target);
        return FAILED(hr) ? hr : E_FAIL;
    }

    // Each source drum map the target has none of that name, appended to the target.
    HRESULT MergeDrumMaps() {
        m_drumMapMap.clear();
        const LONG sourceCount = m_source->GetRouterCount();
        if (sourceCount <= 0 || m_target->GetRouterCount() < 0) return S_OK;
        // Each target drum map's name with its index.
        std::vector<std::pair<CString, LONG>> names;
        for (LONG i = 0; i < m_target->GetRouterCount(); ++i)
            if (IProjectRouter* router = m_target->GetRouterAt(i))
                names.push_back({DrumMapOwnName(router->GetObject()), i});
        const CString extension = LoadAppText(kDrumMapExtension);
        for (LONG i = 0; i < sourceCount; ++i) {
            IProjectRouter* from = m_source->GetRouterAt(i);
            if (!from || !from->GetObject()) continue;
            const CString name = DrumMapOwnName(from->GetObject());
            const auto same = std::find_if(names.begin(), names.end(), [&](const std::pair<CString, LONG>& n) {
                return n.first.CompareNoCase(name) == 0;
            });
            if (same != names.end()) {
                m_drumMapMap[i] = same->second;
                continue;
            }
            // The name comes from the template: one that is not a plain file name could open a
            // file anywhere, so that drum map does not come in at all.
            const bool named = !name.IsEmpty();
            if (named && !IsPlainDrumMapFileName(name)) continue;
            HRESULT hr = m_target->CreateDrumMap();
            if (FAILED(hr)) return hr;
            ++m_drumMapsMade;
            IProjectRouter* made = m_target->GetRouterAt(m_target->GetRouterCount() - 1);
            if (!made || !made->GetObject()) return E_UNEXPECTED;
            hr = named && !m_request.drumMapFolder.IsEmpty()
                     ? LoadDrumMapFile(made->GetObject(), WithSeparator(m_request.drumMapFolder) + name + extension)
                     : S_FALSE;
            if (hr != S_OK) hr = CopyDrumMapState(from->GetObject(), made->GetObject());
            if (FAILED(hr)) return hr;
            names.push_back({name, m_target->GetRouterCount() - 1});
            m_drumMapMap[i] = m_target->GetRouterCount() - 1;
        }
        return S_OK;
    }

    // A synth the rack hosts itself, not one an effects bin of a track hosts.
    static bool RackHosted(CSynthRack* rack, LONG index) {
        GUID owner{};
        LONG number = 0;
        return rack->GetSynthOwner(index, &owner, &number) != S_OK || owner != CONTAINER_TRACK;
    }

    // The source rack's synths that the copied MIDI tracks play, or whose output a copied audio
    // track takes as its input.
    std::set<LONG> PlayedRackSynths() {
        std::set<LONG> played;
        ISeqTrackServices* ports = m_source->GetServices().seqTracks;
        CSynthRack* rack = m_source->GetSynthRack();
        std::vector<LONG> ids;
        if (!rack || FAILED(SourceTracks(&ids))) return played;
        for (LONG id : ids) {
            CTrack* t = nullptr;
            if (FAILED(m_source->GetTrackById(id, &t)) || !t) continue;
            int index = -1;
            if (t->IsAudioTrack()) {
                const int input = int(t->GetStrip().GetInput());
                if (rack->IsSynthOutputId(input) == S_OK &&
                    SUCCEEDED(rack->GetOutputInfo(input, &index, nullptr, nullptr, nullptr, nullptr)))
                    played.insert(index);
            } else if (ports && ports->IsSynthPort(m_source, t->GetStrip().GetOutput())) {
                played.insert(ports->GetSynthIndex(m_source, t->GetStrip().GetOutput()));
            }
        }
        return played;
    }

    // The source rack's own synths made anew at the end of the target's rack, each with its
    // state; one of a kind that stands for outside software (a rewired device) is the target's of
    // the same port name when it has one. A redo makes them under the same ids.
    HRESULT MergeRackSynths() {
        m_rackMap.clear();
        CSynthRack* from = m_source->GetSynthRack();
        CSynthRack* to = m_target->GetSynthRack();
        if (!from || !to) return S_OK;
        const std::set<LONG> played = m_request.onlyWhatTracksUse ? PlayedRackSynths() : std::set<LONG>();
        const LONG existing = to->GetEntryCount();
        size_t made = 0;
        for (LONG i = 0; i < from->GetEntryCount(); ++i) {
            if (!RackHosted(from, i) || (m_request.onlyWhatTracksUse && !played.count(i))) continue;
            if (from->IsReWireDevice(int(i)) == S_OK) {
                const std::u16string name = from->GetPortName(int(i));
                LONG same = -1;
                for (LONG j = 0; j < existing && same < 0; ++j)
                    if (to->GetPortName(int(j)) == name) same = j;
                if (same >= 0) {
                    m_rackMap[i] = same;
                    continue;
                }
            }
            if (made == m_rackIds.size()) {
                GUID id{};
                if (m_applied || FAILED(CoCreateGuid(&id))) return E_UNEXPECTED;
                m_rackIds.push_back(id);
            }
            const GUID id = m_rackIds[made];
            m_rackMade = ++made;
            const HRESULT hr = from->CopySynthTo(to, int(i), &id);
            if (FAILED(hr)) return hr;
            const int at = to->FindSynthById(&id);
            if (at < 0) return E_FAIL;
            m_rackMap[i] = at;
        }
        return S_OK;
    }

    // A target folder of that name, any case; -1 for none.
    static LONG FolderNamed(CFolderTrackColl* folders, const CString& name) {
        std::vector<LONG> ids;
        if (FAILED(folders->GetFolderIds(&ids))) return -1;
        for (LONG id : ids) {
            CString theirs;
            if (SUCCEEDED(folders->GetFolderName(id, &theirs)) && theirs.CompareNoCase(name) == 0) return id;
        }
        return -1;
    }

    // The copies of the tracks of each source folder into one target folder: with
    // "UseExistingFolderName" one of the same name, else a new one named so.
    // The steps are kept here, so that undo and redo take them with the tracks.
    HRESULT MergeFolders() {
        if (m_folderSteps) {
            if (!m_folderSteps->Redo()) return E_FAIL;
            m_foldersMade = true;
            return S_OK;
        }
        CFolderTrackColl* from = m_source->GetFolders();
        CFolderTrackColl* to = m_target->GetFolders();
        if (!from || !to) return S_OK;
        std::vector<LONG> sourceIds;
        HRESULT hr = SourceTracks(&sourceIds);
        // The folders' order learns of the copies before a folder is placed among them.
        if (SUCCEEDED(hr)) hr = to->Refresh();
        if (FAILED(hr)) return hr;
        // The copies by source folder, in the order the folders are first met; each group moves
        // at once, so that it keeps the template's order.
        std::vector<std::pair<LONG, std::set<LONG>>> groups;
        for (size_t k = 0; k < sourceIds.size() && k < m_ids.size(); ++k) {
            LONG sourceFolder = -1;
            if (from->FindFolderOfTrack(sourceIds[k], &sourceFolder) != S_OK) continue;
            auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == sourceFolder; });
            if (group == groups.end()) group = groups.insert(groups.end(), {sourceFolder, {}});
            group->second.insert(m_ids[k]);
        }
        m_folderSteps = std::make_unique<CUndoComposite>(kMoveToFolderName);
        m_foldersMade = true;
        for (const auto& [sourceFolder, copies] : groups) {
            CString name;
            if (FAILED(hr = from->GetFolderName(sourceFolder, &name))) return hr;
            const LONG folder = m_request.options.useExistingFolderName ? FolderNamed(to, name) : -1;
            LONG made = -1;
            if (FAILED(hr = MoveTracksToFolder(m_target, nullptr, nullptr, folder, copies, *copies.begin(),
                                               m_folderSteps.get(), &made)))
                return hr;
            CFolderTrack* fresh = nullptr;
            if (folder < 0 && SUCCEEDED(to->GetFolderById(made, &fresh)) && fresh) fresh->SetName(name);
        }
        return S_OK;
    }

    // The source tracks to copy, in display order.
    HRESULT SourceTracks(std::vector<LONG>* ids) {
        std::vector<LONG> all;
        HRESULT hr = m_source->GetTrackIds(&all, FALSE);
        if (FAILED(hr)) return hr;
        for (LONG id : all)
            if (m_request.tracks.empty() ||
                std::find(m_request.tracks.begin(), m_request.tracks.end(), id) != m_request.tracks.end())
                ids->push_back(id);
        return S_OK;
    }

    // The plain buses the copied tracks reach through their outputs and sends, and onward.
    std::set<LONG> UsedBuses() {
        std::set<LONG> used;
        std::vector<LONG> tracks, pending;
        CTopologyManager* from = m_request.sourceGraph;
        if (FAILED(SourceTracks(&tracks))) return used;
        pending = tracks;
        while (!pending.empty()) {
            const LONG node = pending.back();
            pending.pop_back();
            CAudioBus* bus = from->BusObject(node);
            if (!bus) continue;
            for (const auto& out : bus->Outputs()) {
                const LONG peer = PlainPeer(from, node, out.streamId);
                if (peer >= 0 && used.insert(peer).second) pending.push_back(peer);
            }
        }
        return used;
    }

    // A bus of the target that stands for the source's: by name, then by its effects' names.
    LONG MatchingBus(IAudioBus* bus) {
        const TrackTemplateOptions& o = m_request.options;
        if (!o.useExistingBus || (!o.matchBusOnName && !o.matchBusOnEffectsName)) return -1;
        CTopologyManager* to = m_request.targetGraph;
        LONG count = 0;
        std::vector<LONG> ids;
        if (FAILED(to->GetBusCount(&count, kPlainBusKind)) || FAILED(to->GetBusIdList(kPlainBusKind, &ids, count)))
            return -1;
        const CString name = BusName(bus);
        const std::vector<CString> effects = EffectNames(bus);
        for (LONG id : ids) {
            // A bus this merge made is not an existing one.
            if (std::any_of(m_buses.begin(), m_buses.begin() + LONG(m_busesMade),
                            [&](const auto& made) { return made.second == id; }))
                continue;
            IAudioBus* other = nullptr;
            if (FAILED(to->GetBus(id, &other))) continue;
            if (o.matchBusOnName && !name.IsEmpty() && BusName(other).CompareNoCase(name) == 0) return id;
            if (o.matchBusOnEffectsName && !effects.empty()) {
                const std::vector<CString> theirs = EffectNames(other);
                if (theirs.size() == effects.size() &&
                    std::equal(effects.begin(), effects.end(), theirs.begin(),
                               [](const CString& a, const CString& b) { return a.CompareNoCase(b) == 0; }))
                    return id;
            }
        }
        return -1;
    }

    HRESULT MergeBuses() {
        CTopologyManager* from = m_request.sourceGraph;
        CTopologyManager* to = m_request.targetGraph;
        LONG count = 0;
        std::vector<LONG> ids;
        HRESULT hr = from->GetBusCount(&count, kPlainBusKind);
        if (SUCCEEDED(hr)) hr = from->GetBusIdList(kPlainBusKind, &ids, count);
        if (FAILED(hr)) return hr;
        const std::set<LONG> used = m_request.onlyWhatTracksUse ? UsedBuses() : std::set<LONG>();
        const bool fresh = !m_applied;
        m_busMap.clear();
        size_t made = 0;
        for (LONG sid : ids) {
            if (m_request.onlyWhatTracksUse && !used.count(sid)) continue;
            IAudioBus* bus = nullptr;
            if (FAILED(hr = from->GetBus(sid, &bus))) return hr;
            if (fresh) {
                const LONG match = MatchingBus(bus);
                if (match >= 0) {
                    m_matched[sid] = match;
                    m_busMap[sid] = match;
                    continue;
                }
            } else if (m_matched.count(sid)) {
                m_busMap[sid] = m_matched[sid];
                continue;
            }
            LONG id = -1;
            if (fresh) {
                if (FAILED(hr = to->AllocNodeId(&id, TRUE))) return hr;
                m_buses.push_back({sid, id});
            } else {
                if (made >= m_buses.size()) return E_UNEXPECTED;
                id = m_buses[made].second;
            }
            ++made;
            // Its automation is bound where the graph has the document's, as an inserted bus's is.
            const DWORD surround = bus->IsSurround() == S_OK ? 2 : 0;
            IAudioBus* copy = nullptr;
            hr = AddProjectBusWithId(to, kPlainBusKind, id, surround | 1, FALSE, &copy);
            if (FAILED(hr)) hr = AddProjectBusWithId(to, kPlainBusKind, id, surround, FALSE, &copy);
            if (FAILED(hr)) return hr;
            m_busesMade = made;
            m_busMap[sid] = id;
            copy->SetName(BusName(bus).GetString());
            if (m_request.sourceEngine && m_request.targetEngine)
                CopyBusAutomation(m_request.sourceEngine, sid, m_request.targetEngine, id, FALSE);
            if (m_request.options.useEffects && !CopyBusEffects(bus, copy)) return E_FAIL;
        }
        // Routing once every bus exists: the main output, then the sends.
        for (size_t k = 0; k < m_busesMade; ++k)
            if (FAILED(hr = Route(m_buses[k].first, m_buses[k].second))) return hr;
        return S_OK;
    }

    // The copy's main output and sends to the buses the source's reach, with their switches.
    HRESULT Route(LONG sourceNode, LONG targetNode) {
        CTopologyManager* from = m_request.sourceGraph;
        CTopologyManager* to = m_request.targetGraph;
        CAudioBus* bus = from->BusObject(sourceNode);
        if (!bus || bus->Outputs().empty() || !to->BusObject(targetNode)) return S_OK;
        const auto mapped = [&](LONG peer) { return m_busMap.count(peer) ? m_busMap[peer] : LONG(-1); };
        HRESULT hr = S_OK;
        const LONG main = mapped(PlainPeer(from, sourceNode, bus->Outputs()[0].streamId));
        if (main >= 0 && FAILED(hr = RouteStripOutput(to, targetNode, main))) return hr;
        if (!m_request.options.useSends) return S_OK;
        for (size_t i = 1; i < bus->Outputs().size(); ++i) {
            const LONG destination = mapped(PlainPeer(from, sourceNode, bus->Outputs()[i].streamId));
            if (destination < 0) continue;
            LONG output = -1, input = -1, position = -1;
            if (FAILED(hr = AddSend(to, targetNode, &destination, kPlainBusKind, 0, &output, &input))) return hr;
            IAudioBus* copy = nullptr;
            if (FAILED(hr = to->GetBus(targetNode, &copy)) || FAILED(hr = copy->GetOutputStreamIndex(output, &position)))
                return hr;
            const BOOL pre = from->IsOutputPreFader(sourceNode, LONG(i)) == S_OK;
            if (pre && FAILED(hr = to->SetOutputPreFader(targetNode, position, TRUE))) return hr;
            CopyStreamValues(bus, bus->Outputs()[i].streamId, to->BusObject(targetNode), output);
            // A new send starts switched off; it takes the source's switch.
            if (FAILED(hr = SetConnectionEnabled(to, targetNode, output, bus->IsOutputStreamEnabled(LONG(i)) == S_OK)))
                return hr;
        }
        return S_OK;
    }

    HRESULT MergeTracks() {
        std::vector<LONG> sourceIds;
        HRESULT hr = SourceTracks(&sourceIds);
        if (FAILED(hr)) return hr;
        const TrackTemplateOptions& o = m_request.options;
        const bool fresh = m_ids.empty();
        if (fresh) m_sourceIds = sourceIds;
        const LONG count = m_target->GetTrackCount(FALSE);
        const LONG first = m_request.position < 0 || m_request.position > count ? count : m_request.position;
        for (size_t k = 0; k < sourceIds.size(); ++k) {
            CTrack* from = nullptr;
            if (FAILED(hr = m_source->GetTrackById(sourceIds[k], &from)) || !from) return FAILED(hr) ? hr : E_FAIL;
            LONG id = -1;
            if (fresh) {
                ITopologyManager* topology = m_target->GetTopologyManager();
                if (!topology || FAILED(hr = topology->AllocateTrackId(&id, TRUE))) return topology ? hr : E_UNEXPECTED;
                m_ids.push_back(id);
            } else {
                id = m_ids[k];
            }
            // A redo puts back the very track its undo took out.
            CTrack* copy = fresh ? nullptr : m_keeper.PutBack(id);
            const bool kept = copy != nullptr;
            if (!copy)
                copy = from->Duplicate(m_target, m_request.withClips ? 1 : 0, 0, 0, o.useEffects ? 1 : 0, id, nullptr, 0,
                                       TRUE);
            if (!copy) return E_OUTOFMEMORY;
            ++m_made;
            // An audio track's bin is its bus's in the graph: its plug-ins, a soft synth among
            // them (which joins the target's rack), come with their state; a redo's track, whose
            // bus an undo took out, gets them again.
            if (o.useEffects && Graphs() && from->IsAudioTrack() && FAILED(hr = CopyTrackBin(sourceIds[k], id)))
                return hr;
            if (!kept) {
                from->CopyPropertiesTo(copy, o.useTrackColors, o.useMSR);
                if (!o.useMSR) {
                    copy->SetSolo(FALSE);
                    copy->SetMute(FALSE);
                    copy->SetRecordArm(FALSE);
                    ClearAutomatedMute(copy);
                }
            }
            // An undo takes the sends off the track, so each apply routes it.
            if (Graphs() && o.useBuses && from->IsAudioTrack() && FAILED(hr = Route(sourceIds[k], id))) return hr;
            const LONG at = m_target->TrackIdToIndex(id);
            const LONG place = first + static_cast<LONG>(k);
            if (at >= 0 && place < at && FAILED(hr = m_target->MoveTrack(at, place))) return hr;
        }
        if (o.useSynths) RepointMidiOutputs(sourceIds);
        return S_OK;
    }

    HRESULT CopyTrackBin(LONG sourceId, LONG id) {
        CAudioBus* from = m_request.sourceGraph->BusObject(sourceId);
        CAudioBus* to = m_request.targetGraph->BusObject(id);
        IFxChain* mine = from ? from->GetFxChain() : nullptr;
        IFxChain* theirs = to ? to->GetFxChain() : nullptr;
        if (!mine || mine->GetCount() == 0 || (theirs && theirs->GetCount() > 0)) return S_OK;
        return CopyBusEffects(from, to) ? S_OK : E_FAIL;
    }

    // The target's output port of a drum map (other) or soft synth by its index; -1 for none.
    LONG TargetPort(bool drumMap, LONG index) const {
        ISeqTrackServices* ports = m_target->GetServices().seqTracks;
        const LONG count = ports ? ports->GetOutputCount(m_target) : 0;
        for (LONG port = 0; port < count; ++port) {
            const bool other = drumMap && ports->IsOtherPort(m_target, port) &&
                               ports->GetOtherIndex(m_target, port) == index;
            const bool synth = !drumMap && ports->IsSynthPort(m_target, port) &&
                               ports->GetSynthIndex(m_target, port) == index;
            if (other || synth) return port;
        }
        return -1;
    }

    // Source rack entries hosted by a merged track's bin, to the entries the copies' bins host:
    // the same owner track's copy, the same place among that bin's synths.
    std::map<LONG, LONG> BinSynthMap(const std::vector<LONG>& sourceIds) const {
        std::map<LONG, LONG> out;
        CSynthRack* from = m_source->GetSynthRack();
        CSynthRack* to = m_target->GetSynthRack();
        if (!from || !to) return out;
        const auto hosted = [](CSynthRack* rack, LONG trackId) {
            std::vector<LONG> entries;
            for (LONG i = 0; i < rack->GetEntryCount(); ++i) {
                GUID owner{};
                LONG number = 0;
                if (rack->GetSynthOwner(i, &owner, &number) == S_OK && owner == CONTAINER_TRACK && number == trackId)
                    entries.push_back(i);
            }
            return entries;
        };
        for (size_t k = 0; k < sourceIds.size() && k < m_ids.size(); ++k) {
            const std::vector<LONG> mine = hosted(from, sourceIds[k]), theirs = hosted(to, m_ids[k]);
            for (size_t n = 0; n < mine.size() && n < theirs.size(); ++n) out[mine[n]] = theirs[n];
        }
        return out;
    }

    // The target's output id that stands for an audio input from a rack synth's output of the
    // source; the input itself when it is not one or that synth did not come.
    LONG TargetSynthInput(LONG input) const {
        CSynthRack* from = m_source->GetSynthRack();
        CSynthRack* to = m_target->GetSynthRack();
        int index = -1, ordinal = -1, id = 0;
        if (!from || !to || from->IsSynthOutputId(int(input)) != S_OK ||
            FAILED(from->GetOutputInfo(int(input), &index, &ordinal, nullptr, nullptr, nullptr)))
            return input;
        const auto mapped = m_rackMap.find(index);
        return mapped != m_rackMap.end() && SUCCEEDED(to->GetOutputId(int(mapped->second), ordinal, &id)) ? id : input;
    }

    // A merged MIDI track that played a drum map or a soft synth of the template plays the one
    // that stands for it in the target; one without a counterpart keeps its port. An audio
    // track that took a rack synth's output as its input takes the copy's.
    void RepointMidiOutputs(const std::vector<LONG>& sourceIds) {
        ISeqTrackServices* ports = m_source->GetServices().seqTracks;
        std::map<LONG, LONG> synths = BinSynthMap(sourceIds);
        synths.insert(m_rackMap.begin(), m_rackMap.end());
        for (size_t k = 0; k < sourceIds.size() && k < m_ids.size(); ++k) {
            CTrack* from = nullptr;
            CTrack* copy = nullptr;
            if (FAILED(m_source->GetTrackById(sourceIds[k], &from)) || !from ||
                FAILED(m_target->GetTrackById(m_ids[k], &copy)) || !copy)
                continue;
            if (from->IsAudioTrack()) {
                const LONG input = from->GetStrip().GetInput(), mapped = TargetSynthInput(input);
                if (mapped != input) copy->SetInput(mapped);
                continue;
            }
            if (!ports) continue;
            const LONG port = from->GetStrip().GetOutput();
            LONG made = -1;
            if (ports->IsOtherPort(m_source, port)) {
                const auto mapped = m_drumMapMap.find(ports->GetOtherIndex(m_source, port));
                if (mapped != m_drumMapMap.end()) made = TargetPort(true, mapped->second);
            } else if (ports->IsSynthPort(m_source, port)) {
                const auto mapped = synths.find(ports->GetSynthIndex(m_source, port));
                if (mapped != synths.end()) made = TargetPort(false, mapped->second);
            }
            if (made >= 0) copy->SetOutput(made);
        }
    }

    CSeq* m_source;
    CSeq* m_target;
    MergeRequest m_request;
    bool m_applied = false;
    bool m_captured = false;
    std::vector<LONG> m_sourceIds, m_ids;  // the source tracks copied and their copies' ids
    size_t m_made = 0;
    std::vector<std::pair<LONG, LONG>> m_buses;  // (source bus, its copy) in the order made
    size_t m_busesMade = 0;
    LONG m_drumMapsMade = 0;
    std::vector<GUID> m_rackIds;  // the instance ids of the rack's own synths made, in order
    size_t m_rackMade = 0;
    std::map<LONG, LONG> m_rackMap;  // source rack index → the target's that stands for it
    std::map<LONG, LONG> m_drumMapMap;  // source drum map index → the target's that stands for it
    std::unique_ptr<CUndoComposite> m_folderSteps;  // the folders made and the moves into them
    bool m_foldersMade = false;
    std::map<LONG, LONG> m_matched;  // source bus → existing target bus
    std::map<LONG, LONG> m_busMap;   // source bus → the bus that stands for it
    LONG m_idsBefore = 0, m_idsAfter = 0;
    BusStreamCounters m_countersBefore;
    CTrackKeeper m_keeper;  // the copies while the merge is undone
    CKeptGroups m_groups;   // the automation groups of the copies' and buses' streams, for a redo
};

}  // namespace

std::unique_ptr<CUndoAction> CreateCmdMergeSeq(CSeq* source, CSeq* target, const MergeRequest& request,
                                               HRESULT* result) {
    if (result) *result = E_INVALIDARG;
    if (!source || !target || source == target) {
        if (request.ownsSource) CSeq::Close(source);
        return nullptr;
    }
    auto command = std::make_unique<CCmdMergeSeq>(source, target, request);
    const HRESULT hr = command->Do();
    if (result) *result = hr;
    if (FAILED(hr)) return nullptr;
    return command;
}
