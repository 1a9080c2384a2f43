// The end of every load: the engine document's clip lists checked and sorted, the automation of
// older files moved from track positions to track ids, and the plug-in states kept for the end.
#include <atomic>
#include <cstring>

#include "foundation/DebugLog.h"
#include "foundation/props/PanLaw.h"
#include "model/AutomationIds.h"
#include "model/AutomationReparent.h"
#include "model/FreezePersist.h"
#include "model/GroupSearch.h"
#include "model/LegacyAutomationGangs.h"
#include "model/LoadFinishing.h"
#include "model/ParamConnectionTemplate.h"
#include "model/PendingPlugInStates.h"
#include "model/Seq.h"
#include "model/SeqAudioLink.h"
#include "model/Track.h"
#include "model/engine/ProjectServices.h"
#include "model/engine/SynthRack.h"
#include "platform/com/ComPtr.h"

namespace {

constexpr LONG kSpecialTrackId = 2047;
constexpr LONG kLegacySongType = 1;

std::atomic<bool> g_noTrackListLogged{false};

bool HasFormatTag(const BYTE* format) { return format[0] != 0 || format[1] != 0; }

// The clip's format is that of its first segment with a format tag; a segment whose file has
// another format still plays its file (its samples are read in their own format), but the user
// is told which file it is.
void CheckSegmentFormats(CSeq* project, const std::vector<LoadFinishTrack>& tracks) {
    for (const LoadFinishTrack& t : tracks)
        for (const auto& clip : t.clips) {
            const LoadFinishSegment* reference = nullptr;
            for (const LoadFinishSegment& s : clip)
                if (HasFormatTag(s.format)) {
                    reference = &s;
                    break;
                }
            if (!reference) continue;
            for (const LoadFinishSegment& s : clip) {
                // A segment without a format plays no file.
                if (!HasFormatTag(s.format) || std::memcmp(s.format, reference->format, sizeof s.format) == 0) continue;
                project->AddFileResult(kLoadWarningSegmentFormat);
                project->AddLoadNote(kLoadWarningSegmentFormat, s.file);
            }
        }
}

// Unless the project holds the id as a track other than an audio track.
bool CountsAsAudio(CSeq* project, LONG id) {
    CTrack* track = nullptr;
    if (!project || !project->HasTrackId(id) || FAILED(project->GetTrackById(id, &track)) || !track) return true;
    return track->IsAudioTrack() != FALSE;
}

// A two-state interleave value of an older file becomes what the track plays: stereo unless its
// clips (or, without clips, its input) are mono; values other than 0 are rounded.
void FixInterleave(IParamConnectionGroups* groups, const LoadFinishTrack& t) {
    ComPtr<IEnumParamConnectionGroups> e;
    ULONG count = 0;
    if (FAILED(FindGroupsByAttribute(groups, &GUID_NULL, &CATID_Track, t.trackId, &GUID_NULL, &GUID_NULL, &GUID_NULL,
                                     &PARAMTYPE_TrackInterleave, kAnyParamNumber, nullptr, &e, &count)) ||
        !e)
        return;
    ComPtr<IParamConnectionGroup> group;
    if (e->Next(1, &group, nullptr) != S_OK || !group) return;
    double v = 0.0;
    if (FAILED(group->GetCurrentValue(&v))) return;
    double value;
    if (v == 0.0) {
        if (!t.clips.empty())
            value = t.clipChannels != 1 ? 1.0 : 0.0;
        else
            value = t.inputMono ? 0.0 : 1.0;
    } else {
        value = v > 0.5 ? 1.0 : 0.0;
    }
    group->Notify(nullptr, value, FALSE);
}

// An audio track whose file held no freeze record gets one of what it is now, so that a later
// thaw has something to give back; a track frozen already counts as set aside.
void CaptureFreezeRecords(CSeq* project) {
    if (!project) return;
    for (LONG i = 0; i < project->GetTrackCount(TRUE); ++i) {
        CTrack* track = nullptr;
        if (FAILED(project->GetTrack(i, &track)) || !track || !track->IsAudioTrack()) continue;
        auto* record = dynamic_cast<CFreezePersist*>(track->GetStrip().GetFreezeState());
        if (!record || record->m_bSerialized || FAILED(record->Capture(track, nullptr))) continue;
        if (record->m_bFrozen) {
            record->m_bNodeState1 = FALSE;
            record->m_bNodeState2 = TRUE;
        }
    }
}

// The tracks' MIDI connections kept back while an older file loaded join their groups, which
// stand at the track ids now.
void BindHeldTrackConnections(CSeq* project) {
    if (!project) return;
    for (LONG i = 0; i < project->GetTrackCount(TRUE); ++i) {
        CTrack* track = nullptr;
        if (FAILED(project->GetTrack(i, &track)) || !track) continue;
        if (ITrackConnectionHolder* holder = track->GetConnectionHolder()) holder->BindHeldConnections();
    }
}

// Where each audio-document track's automation stood in an older file (its position) and where
// it stands now (its id); the system track keeps its own.
std::vector<ContainerMove> TrackMoves(const std::vector<LoadFinishTrack>& tracks) {
    std::vector<ContainerMove> moves;
    for (size_t i = tracks.size(); i-- > 0;)
        if (tracks[i].trackId != kSpecialTrackId)
            moves.push_back({CATID_Track, static_cast<LONG>(i), CATID_Track, tracks[i].trackId, nullptr});
    return moves;
}

// The legacy buses' automation and synths move from the slot numbers of their legacy category to
// the buses built for the slots; a slot without a bus keeps them.
void MoveLegacyBuses(IUnknown* doc, IParamConnection* holding, ISynthRack* rack, const GUID& category,
                     const std::vector<LONG>& ids) {
    std::vector<ContainerMove> moves;
    for (size_t i = ids.size(); i-- > 0;)
        if (ids[i] >= 0) moves.push_back({category, static_cast<LONG>(i), CATID_Bus, ids[i], nullptr});
    if (moves.empty()) return;
    if (doc && holding) ReparentContainers(doc, holding, moves, nullptr);
    RebindRackOwners(rack, moves);
}

}  // namespace

LONG MoveMainBusMixToOutput(IUnknown* automationDoc, const LoadFinishMainBuses& buses) {
    ComPtr<IParamConnectionGroups> groups = QueryFace<IParamConnectionGroups>(automationDoc, IID_IParamConnectionGroups);
    if (!groups || buses.outputId < 0) return 0;
    const GUID* busTypes[3] = {&PARAM_TYPE_VOLUME, &PARAM_TYPE_PAN, &PARAM_TYPE_MUTE};
    LONG moved = 0;
    for (const LoadFinishMainBus& b : buses.buses) {
        if (!b.hasPanStage || b.outputInput < 0) continue;
        // Every group is found and read before any is set, so that a bus missing one keeps its
        // mix where it is rather than losing part of it.
        ComPtr<IParamConnectionGroup> own[3], output[4];
        double value[3] = {};
        bool found = true;
        for (int i = 0; i < 3 && found; ++i)
            found = SUCCEEDED(FindFirstConnectionGroup(groups.Get(), CATID_BusParams, b.busId, *busTypes[i],
                                                       kAnyParamNumber, &own[i])) &&
                    own[i] && SUCCEEDED(own[i]->GetCurrentValue(&value[i]));
        for (int i = 0; i < 4 && found; ++i)
            found = SUCCEEDED(FindFirstConnectionGroup(groups.Get(), CATID_HwOutput, buses.outputId,
                                                       kHwOutputParamTypes[i], DWORD(b.outputInput), &output[i])) &&
                    output[i];
        if (!found) continue;
        const double volume = value[0], pan = value[1], mute = value[2];
        own[0]->Notify(nullptr, 101.0 / 127.0, TRUE);
        own[1]->Notify(nullptr, 0.5, TRUE);
        own[2]->Notify(nullptr, 0.0, TRUE);
        float left = 0.0f, right = 0.0f;
        ComputePanGains(float(pan), &left, &right, int(buses.panLaw));
        output[0]->Notify(nullptr, double(left) * volume, TRUE);
        output[1]->Notify(nullptr, double(right) * volume, TRUE);
        output[2]->Notify(nullptr, mute, TRUE);
        output[3]->Notify(nullptr, mute, TRUE);
        ++moved;
    }
    return moved;
}

LONG RebindRackOwners(ISynthRack* rack, const std::vector<ContainerMove>& moves) {
    if (!rack) return 0;
    std::vector<std::pair<LONG, const ContainerMove*>> found;
    const LONG count = rack->GetEntryCount();
    for (LONG i = 0; i < count; ++i) {
        GUID container = GUID_NULL;
        LONG number = 0;
        if (FAILED(rack->GetSynthOwner(i, &container, &number))) continue;
        for (const ContainerMove& m : moves)
            if (IsEqualGUID(container, m.oldCategory) && number == m.oldNumber) {
                found.emplace_back(i, &m);
                break;
            }
    }
    LONG moved = 0;
    for (const auto& [entry, m] : found)
        if (SUCCEEDED(rack->SetSynthOwner(entry, m->newCategory, m->newNumber))) ++moved;
    return moved;
}

HRESULT ReparentDocumentTracks(CSeq* project, IUnknown* automationDoc, IParamConnection* holding,
                               const std::vector<LoadFinishTrack>& tracks) {
    if (!automationDoc || !holding) return E_INVALIDARG;
    std::vector<ParamRenumbering> renumbering(tracks.size());
    std::vector<ContainerMove> moves = TrackMoves(tracks);
    for (ContainerMove& m : moves) {
        const size_t i = static_cast<size_t>(m.oldNumber);
        const LoadFinishTrack& t = tracks[i];
        if (!CountsAsAudio(project, t.trackId)) continue;
        std::map<DWORD, DWORD> sends;
        for (size_t s = 0; s < t.sendStreams.size(); ++s)
            if (t.sendStreams[s] >= 0) sends[static_cast<DWORD>(s)] = static_cast<DWORD>(t.sendStreams[s]);
        for (const GUID& type : kSendParamTypes) renumbering[i][type] = sends;
        m.renumber = &renumbering[i];
    }
    const HRESULT hr = ReparentContainers(automationDoc, holding, moves, nullptr);
    if (FAILED(hr)) return hr;
    ComPtr<IParamConnectionGroups> groups = QueryFace<IParamConnectionGroups>(automationDoc, IID_IParamConnectionGroups);
    if (groups)
        for (const ContainerMove& m : moves) FixInterleave(groups.Get(), tracks[static_cast<size_t>(m.oldNumber)]);
    return S_OK;
}

LONG CSeqAudioLink::FinishLoad(BOOL checkFormats, ILoadFinishingEngine* engine) {
    std::vector<LoadFinishTrack> tracks;
    const HRESULT listed = engine ? engine->GetDocumentTracks(m_project, &tracks) : E_NOTIMPL;
    if (FAILED(listed)) {
        LogAbsentOnce(g_noTrackListLogged, g_audioEngineLog,
                      "load finishing: the engine's track list is absent; clip formats, clip order and the "
                      "automation of older files stay as read");
    } else {
        if (checkFormats && m_project) CheckSegmentFormats(m_project, tracks);
        for (const LoadFinishTrack& t : tracks) engine->SortTrackClips(m_project, t.trackId);
        // Files before version 12 (and every legacy song) address a track's groups by position.
        const BOOL older = m_project && (m_project->GetFileType() == kLegacySongType || m_project->IsSavedBefore(12));
        if (older) {
            ComPtr<IUnknown> doc;
            ComPtr<IParamConnection> holding;
            if (SUCCEEDED(engine->GetAutomationDocument(m_project, &doc)) && doc &&
                FAILED(engine->CreateHoldingConnection(m_project, doc.Get(), &holding)))
                holding = nullptr;
            if (doc && holding && !tracks.empty()) ReparentDocumentTracks(m_project, doc.Get(), holding.Get(), tracks);
            // The synths the rack lists under a track's position belong to its id.
            ISynthRack* rack = m_project->GetServices().midiPlugIns->GetSynthRack(m_project);
            RebindRackOwners(rack, TrackMoves(tracks));
            std::vector<LONG> topology, aux;
            if (SUCCEEDED(engine->GetLegacyBusIds(m_project, &topology, &aux))) {
                MoveLegacyBuses(doc.Get(), holding.Get(), rack, CATID_LegacyBus, topology);
                MoveLegacyBuses(doc.Get(), holding.Get(), rack, CATID_LegacyAux, aux);
            }
        }
    }
    CaptureFreezeRecords(m_project);
    if (SUCCEEDED(listed)) engine->RefreshNodes(m_project);
    // Version 12 mixed a main bus in its own parameters; the hardware output's inputs do it now.
    if (engine && m_project && m_project->IsSavedBy(12)) {
        LoadFinishMainBuses buses;
        ComPtr<IUnknown> doc;
        if (SUCCEEDED(engine->GetMainBuses(m_project, &buses)) &&
            SUCCEEDED(engine->GetAutomationDocument(m_project, &doc)) && doc)
            MoveMainBusMixToOutput(doc.Get(), buses);
    }
    BindHeldTrackConnections(m_project);
    return LoadPendingPlugInStates();
}
