// A new track made from an existing one, the settings of one track copied onto another, the
// exchange of two tracks' settings, and the copy of a track's automation state onto another
// track under that track's own ids. The setters of the target run, so that the project's
// counters, the engine and the automation follow.
#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "model/engine/FxChain.h"
#include "model/GroupSearch.h"
#include "model/engine/TopologyManager.h"
#include "model/engine/ParamConnection.h"
#include "foundation/PtrToPtrDict.h"
#include "model/AutomationIds.h"
#include "model/AutomationReparent.h"
#include "model/ClipObject.h"
#include "model/EnvelopeParamConnection.h"
#include "model/Seq.h"
#include "model/SeqAudBridge.h"
#include "model/SeqEngineObjects.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "platform/com/Stream.h"

namespace {

// The plug-in parameter type: its number is a parameter of an effect in the track's chain.
constexpr GUID kPlugInParamType = {0xf12efb40, 0x5389, 0x11d4, {0x8e, 0xce, 0x00, 0x10, 0x4b, 0xc9, 0x25, 0x03}};

// Whether the group holds a value of its own (one given it, not its connections' neutral one).
bool HoldsValue(IParamConnectionGroup* group) {
    fwauto::IParamGroupValueState* face = nullptr;
    fwauto::ParamGroupValueState state{};
    const bool holds =
        SUCCEEDED(group->QueryInterface(fwauto::IID_IParamGroupValueState, reinterpret_cast<void**>(&face))) && face &&
        SUCCEEDED(face->GetValueState(&state)) && state.state == 2;
    if (face) face->Release();
    return holds;
}

// Types whose groups take an envelope value and an offset.
bool TakesOffset(const GUID& type) {
    static constexpr const GUID* kTypes[] = {&PARAM_TYPE_VOLUME,       &PARAM_TYPE_CONTROLLER,   &PARAM_TYPE_PAN,
                                             &PARAM_TYPE_OFFSETABLE_1, &PARAM_TYPE_OFFSETABLE_2, &PARAM_TYPE_OFFSETABLE_3,
                                             &PARAM_TYPE_OFFSETABLE_4};
    return std::any_of(std::begin(kTypes), std::end(kTypes), [&](const GUID* t) { return *t == type; });
}

// The automation document of a track's project; null without project or audio document.
IUnknown* AutomationDocumentOf(CTrack* track) {
    CSeq* project = track->GetProject();
    if (!project || !project->GetAudioDocument()) return nullptr;
    return project->GetServices().engineObjects->GetAudioDocumentInterface(project->GetAudioDocument());
}

// A copy made through the object's own persistence; null when there is nothing to copy or the
// copy cannot be made, an allocation thrown while it is made included (the copy and its stream
// go with it, and the track copy goes on without it).
ITrackNotation* CloneNotation(ITrackNotation* source, ITrackLink* link, ITrackNotation* (ITrackLink::*make)()) {
    if (!source) return nullptr;
    ITrackNotation* copy = nullptr;
    IStream* s = nullptr;
    BOOL ok = FALSE;
    try {
        copy = (link->*make)();
        ok = copy && SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &s));
        ok = ok && source->GetPersistFace()->Save(s, FALSE) == S_OK;
        LARGE_INTEGER zero{};
        ok = ok && SUCCEEDED(s->Seek(zero, STREAM_SEEK_SET, nullptr));
        ok = ok && copy->GetPersistFace()->Load(s) == S_OK;
    } catch (const std::bad_alloc&) {
        ok = FALSE;
    }
    if (s) s->Release();
    if (!ok) {
        if (copy) copy->Free();
        return nullptr;
    }
    return copy;
}

// A plug-in of this track's effects chain and the plug-in at the same position of the target's.
typedef std::pair<GUID, GUID> InstancePair;

// By position, when both tracks have an effects chain and the chains hold as many plug-ins.
std::vector<InstancePair> MapPlugIns(CTrack* source, CTrack* target) {
    std::vector<InstancePair> map;
    IFxChain* mine = nullptr;
    IFxChain* theirs = nullptr;
    if (!source->GetStrip().GetEffectsInsert(&mine, FALSE, nullptr) || !mine ||
        !target->GetStrip().GetEffectsInsert(&theirs, FALSE, nullptr) || !theirs)
        return map;
    const LONG n = mine->GetCount();
    if (n != theirs->GetCount()) return map;
    for (LONG i = 0; i < n; ++i) {
        FxEntryInfo a{}, b{};
        if (mine->GetEntryInfo(i, &a) && theirs->GetEntryInfo(i, &b)) map.emplace_back(a.instanceId, b.instanceId);
    }
    return map;
}

// The graph node of a track; not AddRef'ed. A failure, or E_FAIL when the project has no graph
// or the id no node object.
HRESULT NodeOf(CTrack* track, IAudioProcessor** node) {
    *node = nullptr;
    CSeq* project = track->GetProject();
    ITopologyManager* topo =
        project ? project->GetServices().engineObjects->GetTopologyManager(project->GetAudioDocument()) : nullptr;
    if (!topo) return E_FAIL;
    const HRESULT hr = topo->GetNode(track->GetId(), node);
    if (FAILED(hr)) return hr;
    return *node ? S_OK : E_FAIL;
}

// A stream parameter's number is an output stream id of the track's node: the target's stream at
// the same index takes the group. S_FALSE passes the group over (the target has no node or no such
// stream); a failure to reach the source's node ends the copy.
HRESULT MapNodeStream(CTrack* source, CTrack* target, DWORD* number) {
    IAudioProcessor* node = nullptr;
    HRESULT hr = NodeOf(source, &node);
    if (FAILED(hr)) return hr;
    LONG index = -1;
    if (FAILED(node->GetOutputStreamIndex(static_cast<LONG>(*number), &index))) return S_FALSE;
    // A stream the target lacks is not given "any number": that would reach its other streams.
    IAudioProcessor* other = nullptr;
    LONG id = -1;
    if (FAILED(NodeOf(target, &other)) || FAILED(other->GetOutputStreamId(index, &id)) || id == -1) return S_FALSE;
    *number = static_cast<DWORD>(id);
    return S_OK;
}

constexpr BYTE kExplicitMute = 1;

bool HasExplicitMuteBit(CTrack* track) { return (track->GetStrip().GetMuteBits() & kExplicitMute) != 0; }

}  // namespace

CTrack* CTrack::Duplicate(CSeq* project, int clipMode, int propsMode, int idMode, int dupMode, int id,
                          CPtrToPtrDict* clipMap, LONG engineFlag, BOOL allClips) {
    if (!project) return nullptr;
    const LONG newId = idMode == 1 ? GetId() : id;
    if (project->HasTrackId(newId)) return nullptr;
    // Create registers the track with the project's audio bridge already.
    CTrack* copy = Create(project, newId, m_strip.GetOutput(), engineFlag);
    if (!copy) return nullptr;
    // A track without effects has nothing to copy: its copy is made all the same.
    IFxChain* effects = nullptr;
    if ((dupMode == 1 || dupMode == 4) && m_strip.GetEffectsInsert(&effects, FALSE, nullptr) && effects &&
        effects->GetCount() > 0 && !CopyEffectsTo(copy, 0)) {
        Detach(copy);
        return nullptr;
    }
    if (propsMode == 1) CopyPropertiesTo(copy, TRUE, TRUE);
    else copy->SetOutput(m_strip.GetOutput());
    if (clipMode == 0) return copy;

    // Copy mode 1 makes independent copies, any other a linked copy of each clip. Kind 1 copies
    // a clip's content alone, the others its envelopes too.
    const LONG kind = (dupMode == 2 || dupMode == 4) ? 2 : dupMode == 3 ? 1 : 0;
    // Mode 4 gives each clip copy its own copy of the clip's effects; the others share them.
    const LONG clipEffects = dupMode == 4 ? 2 : 1;
    std::vector<GUID> copied;
    const LONG n = GetClipCount();
    for (LONG i = 0; i < n; ++i) {
        CStream* clip = GetClipAt(i);
        if (!clip || (!allClips && IsLayoutExempt(clip))) continue;
        const GUID clipId = GetClipObjectId(clip);
        if (clipId != GUID_NULL) {
            // Linked clips share one clip object and are copied once.
            if (std::find(copied.begin(), copied.end(), clipId) != copied.end()) continue;
            copied.push_back(clipId);
        }
        std::vector<CStream*> streams;
        GetClipStreams(clip, &streams);
        if (FAILED(CClip::DuplicateStreams(clip, streams, copy, clipMode, kind, clipMap, clipEffects))) {
            Detach(copy);
            return nullptr;
        }
    }
    return copy;
}

void CTrack::CopyPropertiesTo(CTrack* target, BOOL copyColors, BOOL copyState) {
    if (!target || target == this) return;
    target->SetName(GetName());
    target->m_userText = m_userText;
    target->m_outputHold = m_outputHold;
    if (copyColors) {
        target->m_colorPreset = m_colorPreset;
        target->m_customColor1 = m_customColor1;
        target->m_customColor2 = m_customColor2;
    }
    target->m_isSystemTrack = (m_isSystemTrack && target->GetId() == kSystemTrackId) ? TRUE : FALSE;
    m_strip.CopyTo(target->m_strip);
    target->SetOutput(m_strip.GetOutput());
    if (copyState) {
        target->SetSolo(m_strip.GetSolo());
        target->SetMute(HasExplicitMuteBit(this) ? TRUE : FALSE);
        target->SetRecordArm(m_strip.GetRecordArm());
    }
    target->m_strip.SetInputEcho(m_strip.GetInputEcho());

    // The same track of the same document has its automation already.
    IUnknown* mine = AutomationDocumentOf(this);
    IUnknown* theirs = AutomationDocumentOf(target);
    if (mine != theirs || GetId() != target->GetId()) CopyAutomationTo(target);

    target->m_staffClef = m_staffClef;
    target->m_staffParam = m_staffParam;
    target->SetPercLayout(CloneNotation(m_percLayout, target->m_link, &ITrackLink::CreatePercLayout));
    target->SetTabLayout(CloneNotation(m_tabLayout, target->m_link, &ITrackLink::CreateTabLayout));
    target->SetPitchSnapper(CloneNotation(m_pitchSnapper, target->m_link, &ITrackLink::CreatePitchSnapper));

    CSeq* project = GetProject();
    if (project && target->GetProject())
        if (CSeqAudBridge* bridge = project->GetAudioBridge()) bridge->CopyTrackSettings(this, target);

    target->m_nextOrdinal = m_nextOrdinal;
    target->m_tag = m_tag;
    target->m_mutedLayers = m_mutedLayers;
    target->m_soloLayer = m_soloLayer;
}

void CTrack::SwapPropertiesWith(CTrack* other) {
    if (!other || other == this) return;
    CSeqContLock lockThis(this);
    CSeqContLock lockOther(other);

    const CString name(GetName());
    SetName(other->GetName());
    other->SetName(name.GetString());
    std::swap(m_colorPreset, other->m_colorPreset);
    std::swap(m_customColor1, other->m_customColor1);
    std::swap(m_customColor2, other->m_customColor2);
    std::swap(m_isSystemTrack, other->m_isSystemTrack);

    const LONG output = m_strip.GetOutput();
    const LONG otherOutput = other->m_strip.GetOutput();
    const BOOL solo = m_strip.GetSolo();
    const BOOL otherSolo = other->m_strip.GetSolo();
    const LONG echo = m_strip.GetInputEcho();
    const LONG otherEcho = other->m_strip.GetInputEcho();
    const BOOL arm = m_strip.GetRecordArm();
    const BOOL otherArm = other->m_strip.GetRecordArm();
    {
        CStrip temp(m_strip);
        other->m_strip.CopyTo(m_strip);
        temp.CopyTo(other->m_strip);
    }
    SetOutput(otherOutput);
    other->SetOutput(output);
    SetSolo(otherSolo);
    other->SetSolo(solo);
    m_strip.SetInputEcho(otherEcho);
    other->m_strip.SetInputEcho(echo);
    std::swap(m_staffClef, other->m_staffClef);
    std::swap(m_staffParam, other->m_staffParam);
    std::swap(m_percLayout, other->m_percLayout);
    std::swap(m_tabLayout, other->m_tabLayout);
    std::swap(m_pitchSnapper, other->m_pitchSnapper);

    CSeq* project = GetProject();
    if (project && project == other->GetProject())
        if (CSeqAudBridge* bridge = project->GetAudioBridge()) bridge->SwapEngineTracks(this, other);
    SetRecordArm(otherArm);
    other->SetRecordArm(arm);
}

HRESULT CTrack::CopyAutomationTo(CTrack* target) {
    if (!target) return E_POINTER;
    IParamConnectionGroups* groups = nullptr;
    HRESULT hr = GetParamConnectionGroups(&groups);
    if (FAILED(hr)) return hr;
    IEnumParamConnectionGroups* all = nullptr;
    ULONG count = 0;
    hr = FindGroupsByAttribute(groups, &GUID_NULL, &CONTAINER_TRACK, GetId(), &GUID_NULL, &GUID_NULL, &GUID_NULL, &GUID_NULL,
                                 kAnyParamNumber, nullptr, &all, &count);
    groups->Release();
    if (FAILED(hr) || !all) return hr;

    const std::vector<InstancePair> plugIns = MapPlugIns(this, target);
    HRESULT last = hr;
    for (;;) {
        IParamConnectionGroup* group = nullptr;
        ULONG fetched = 0;
        if (all->Next(1, &group, &fetched) != S_OK || fetched != 1 || !group) break;
        double value = 0.0, offset = 0.0;
        group->GetValue(&value);
        group->GetOffsetValue(&offset);
        const BOOL enabled = group->IsGroupEnabled() == S_OK ? TRUE : FALSE;

        // The first connection tells what the group drives.
        IEnumParamConnections* connections = nullptr;
        IParamConnection* first = nullptr;
        last = group->EnumParamConnections(&connections);
        if (SUCCEEDED(last) && connections) {
            ULONG got = 0;
            if (connections->Next(1, &first, &got) != S_OK || got != 1) first = nullptr;
            connections->Release();
        }
        // A group of a project read aside waits for connections that never come there: what it
        // drives is in the attributes it keeps, and only a value it holds is carried.
        CONNECTION_ATTRIBUTES kept{};
        const bool waiting = !first;
        if (waiting && (ReadGroupAttributes(group, CONTAINER_TRACK, GetId(), &kept) != S_OK || !HoldsValue(group))) {
            group->Release();
            continue;
        }
        GUID type = kept.guidParameterType;
        DWORD number = kept.dwParameterNum;
        if (first && FAILED(first->GetParameterAttributes(&type, &number))) {
            first->Release();
            group->Release();
            continue;
        }
        GUID container = GUID_NULL;
        GUID category = GUID_NULL;
        HRESULT mapped = S_OK;
        if (IsNodeStreamParamType(type)) {
            mapped = MapNodeStream(this, target, &number);
        } else if (type == kPlugInParamType) {
            GUID categoryId = GUID_NULL, containerType = GUID_NULL, instance = kept.guidContainerGUID;
            LONG containerNumber = 0;
            category = kept.guidCategoryClsid;
            if (first) first->GetCategoryAttributes(&categoryId, &category);
            if (!first || SUCCEEDED(first->GetContainerAttributes(&containerType, &containerNumber, &instance)))
                for (const InstancePair& p : plugIns)
                    if (p.first == instance) container = p.second;
        }
        if (first) first->Release();
        if (FAILED(mapped)) {
            group->Release();
            all->Release();
            return mapped;
        }
        if (mapped != S_OK) {
            group->Release();
            continue;
        }

        IParamConnectionGroup* targetGroup = nullptr;
        target->FindParamGroup(&targetGroup, &type, number, &container, &category);
        if (targetGroup) {
            targetGroup->EnableGroup(enabled);
            if (TakesOffset(type)) targetGroup->NotifyEx(nullptr, value, offset);
            else targetGroup->Notify(nullptr, value, FALSE);
            targetGroup->Release();
        } else {
            // Found again when the target's connection is made.
            last = target->SetRememberedValue(&type, number, value, offset, static_cast<DWORD>(enabled));
        }
        group->Release();
    }
    all->Release();
    return FAILED(last) ? last : S_OK;
}
