#include "model/FreezePersist.h"
#include "model/GroupSearch.h"

#include "model/engine/ParamConnection.h"
#include "foundation/persist/ArchiveFloat.h"
#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "model/AutomationIds.h"
#include "model/Seq.h"
#include "model/SeqEngineObjects.h"
#include "model/Track.h"
#include "model/engine/AudTrack.h"
#include "model/engine/FreezeNodeStates.h"

namespace {

// The engine objects both directions need; E_INVALIDARG / E_POINTER as the record answers.
HRESULT EngineOf(CTrack* track, CAudTrack** audTrack, CSeq** project) {
    if (!track) return E_INVALIDARG;
    *audTrack = track->GetTrackStream();
    *project = track->GetProject();
    if (!*audTrack || !*project) return E_POINTER;
    IProjectEngineObjects* eng = (*project)->GetServices().engineObjects;
    if (!eng || !eng->GetTopologyManager((*project)->GetAudioDocument())) return E_POINTER;
    return S_OK;
}

}  // namespace

CFreezePersist::CFreezePersist() : COVKPersistObject(PERSIST_CFreezePersist.Tag()) {}

void CFreezePersist::CopyFrom(IStripFreezeState* other) {
    const CFreezePersist* o = dynamic_cast<CFreezePersist*>(other);
    if (!o || o == this) return;
    m_bSerialized = o->m_bSerialized;
    m_bFrozen = o->m_bFrozen;
    m_dPan = o->m_dPan;
    m_nOutputState = o->m_nOutputState;
    m_nChannels = o->m_nChannels;
    m_bNodeState1 = o->m_bNodeState1;
    m_bNodeState2 = o->m_bNodeState2;
    m_renderedClips = o->m_renderedClips;
}

HRESULT CFreezePersist::Capture(CTrack* track, IFreezeNodeStates* nodeStates) {
    CAudTrack* audTrack = nullptr;
    CSeq* project = nullptr;
    const HRESULT hr = EngineOf(track, &audTrack, &project);
    if (FAILED(hr)) return hr;
    m_bFrozen = track->GetStrip().GetFreezeMode() != 0 ? 1 : 0;
    m_dPan = track->GetStrip().GetPan();
    m_nOutputState = audTrack->GetBusValue();
    m_nChannels = audTrack->GetNodeValue();
    if (IAudioProcessor* node = audTrack->GetGraphNode(); node && nodeStates) {
        // An object the node lacks, or cannot be read, leaves its field as it was.
        BOOL* fields[] = {&m_bNodeState1, &m_bNodeState2};
        for (LONG which = 0; which < 2; ++which) {
            double reading = 0.0;
            if (nodeStates->ReadNodeState(node, which, &reading) == S_OK) *fields[which] = reading <= 0.0 ? TRUE : FALSE;
        }
    }
    return S_OK;
}

HRESULT CFreezePersist::Apply(CTrack* track, IFreezeNodeStates* nodeStates) {
    CAudTrack* audTrack = nullptr;
    CSeq* project = nullptr;
    HRESULT hr = EngineOf(track, &audTrack, &project);
    if (FAILED(hr)) return hr;
    IParamConnectionGroups* groups = nullptr;
    if (FAILED(hr = project->GetAudioParamInterface(&groups))) return hr;
    const LONG id = track->GetId();
    track->GetStrip().SetPan(m_dPan);
    SetTrackParamValue(groups, &CONTAINER_TRACK, &PARAMTYPE_FreezePan, m_dPan, id);
    // Through the strip, so that the phase the engine plays is the one the project saves.
    track->GetStrip().SetPhase(static_cast<LONG>(m_nOutputState));
    SetTrackParamValue(groups, &CONTAINER_TRACK, &PARAMTYPE_OutputState, static_cast<double>(m_nOutputState), id);
    if (IAudioProcessor* node = audTrack->GetGraphNode(); node && nodeStates) {
        // Both states go back as they were read, so that a capture after this reads the record.
        nodeStates->WriteNodeState(node, 0, m_bNodeState1);
        nodeStates->WriteNodeState(node, 1, m_bNodeState2);
    }
    // The strip keeps the mode the engine took, for the save and the interleave button; a mode
    // it already plays leaves its stored word as it was (a new track's 0 stands for stereo).
    const LONG mode = static_cast<LONG>(m_nChannels);
    if (track->GetStrip().GetChannelMode() == mode)
        audTrack->Rebuild(mode);
    else
        track->GetStrip().SetChannelMode(mode);
    SetTrackParamValue(groups, &CONTAINER_TRACK, &PARAMTYPE_TrackInterleave, m_nChannels > 1 ? 1.0 : 0.0, id);
    groups->Release();
    return S_OK;
}

HRESULT CFreezePersist::SetTrackParamValue(IParamConnectionGroups* groups, const GUID* category, const GUID* parameterType,
                                           double value, LONG trackId) {
    if (!groups || !category || !parameterType) return E_INVALIDARG;
    IEnumParamConnectionGroups* found = nullptr;
    ULONG count = 0;
    HRESULT hr = FindGroupsByAttribute(groups, &GUID_NULL, category, trackId, &GUID_NULL, &GUID_NULL, &GUID_NULL, parameterType,
                                         kAnyParamNumber, nullptr, &found, &count);
    if (FAILED(hr)) return hr;
    if (!found) return S_OK;
    IParamConnectionGroup* group = nullptr;
    ULONG fetched = 0;
    hr = S_OK;
    while (found->Next(1, &group, &fetched) == S_OK && fetched == 1 && group) {
        hr = group->Notify(nullptr, value, 0);
        group->Release();
        group = nullptr;
        if (FAILED(hr)) break;
    }
    found->Release();
    return FAILED(hr) ? hr : S_OK;
}

STDMETHODIMP CFreezePersist::Serialize(DWORD tag, CPersistArchive* ar) {
    m_bSerialized = 1;
    if (PersistTagVersion(tag) != 0) return S_OK;
    const BOOL storing = ar->IsStoring();
    DWORD frozen = m_bFrozen;
    HRESULT hr = ar->SerializeDWord(&frozen);
    if (FAILED(hr)) return hr;
    if (frozen == 0) {
        if (!storing) m_bFrozen = 0;
        return S_OK;
    }
    double pan = m_dPan;
    BYTE output = static_cast<BYTE>(m_nOutputState);
    DWORD channels = m_nChannels;
    BYTE node1 = m_bNodeState1 ? 1 : 0, node2 = m_bNodeState2 ? 1 : 0;
    hr = SerializeFloatBits(ar, &pan);
    if (SUCCEEDED(hr)) hr = ar->SerializeBytes(1, &output);
    if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&channels);
    if (SUCCEEDED(hr)) hr = ar->SerializeBytes(1, &node1);
    if (SUCCEEDED(hr)) hr = ar->SerializeBytes(1, &node2);
    if (FAILED(hr) || storing) return hr;
    // A damaged record changes nothing: the fields are taken once all of it is read.
    m_bFrozen = frozen;
    m_dPan = pan;
    m_nOutputState = output;
    m_nChannels = channels;
    m_bNodeState1 = node1 ? TRUE : FALSE;
    m_bNodeState2 = node2 ? TRUE : FALSE;
    return S_OK;
}
