// Solo and mute: the strip's mute bits (each set by its own cause) and solo flag with the
// project's counts of soloed and explicitly muted tracks, the track-level setters that tell the
// synths and clip objects, and the propagation that carries a solo or mute between a MIDI track
// and the audio track of the soft synth it plays, through the related tracks' own groups.
#include <set>
#include <vector>

#include "model/engine/ParamConnection.h"
#include "model/GroupSearch.h"
#include "model/engine/SynthRack.h"
#include "model/AutomationIds.h"
#include "model/Seq.h"
#include "model/SeqAudBridge.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/win/Sync.h"
#include "model/engine/SeqTrackServices.h"

BOOL CStrip::IsMutedBySolo() {
    CSeq* project = GetProject();
    return project && project->IsCounter3Raised() && !m_solo ? TRUE : FALSE;
}

void CStrip::SetSolo(BOOL solo) {
    const BOOL on = solo ? TRUE : FALSE;
    const bool changed = m_solo != on;
    m_solo = on;
    CSeq* project = GetProject();
    if (!project) return;
    if (changed) project->AdjustCounter3(on ? 1 : -1);
    if (CSeqAudBridge* bridge = project->GetAudioBridge()) bridge->UpdateSoloStates();
    project->GetServices().seqTracks->RefreshProjectPlayState(project);
}

HRESULT CStrip::SetMuteState(BYTE setBits, BYTE clearBits) {
    const BYTE old = m_muteBits;
    BYTE bits = static_cast<BYTE>((old | setBits) & ~clearBits);
    bits = static_cast<BYTE>(IsMutedBySolo() ? bits | kMuteBySolo : bits & ~kMuteBySolo);
    m_muteBits = bits;

    HRESULT hr = S_OK;
    if ((setBits | clearBits) & kMuteAutomation) {
        IParamConnectionGroup* group = m_track ? m_track->GetMuteGroup() : nullptr;
        if (!group) {
            hr = E_FAIL;
        } else {
            group->PunchIn(nullptr, 0, PUNCH_NOW);
            hr = group->Notify(nullptr, (bits & kMuteAutomation) ? 1.0 : 0.0, FALSE);
            group->PunchOut(nullptr, 0, PUNCH_NOW);
        }
    }

    CSeq* project = GetProject();
    if (!project) return hr;
    if (CSeqAudBridge* bridge = project->GetAudioBridge()) bridge->UpdateTrackMute(m_track, bits >= kMuteTransport);
    m_link->RefreshTrackPlayState(m_track);
    if (((old ^ bits) & kMuteExplicit) && !m_track->IsSystemTrack())
        project->AdjustCounter2((bits & kMuteExplicit) ? 1 : -1);
    return hr;
}

BOOL CStrip::IsMuteAutomationOn(const CXTime& time) {
    IParamConnectionGroup* group = m_track ? m_track->GetMuteGroup() : nullptr;
    if (!group) return FALSE;
    LONGLONG refTime = time.GetRefTime();
    double v = 0.0;
    if (FAILED(group->GetValueAt(refTime, &v))) return FALSE;
    return v > 0.5 ? TRUE : FALSE;  // exactly 0.5 is not muted
}

BYTE CStrip::CurrentMuteStateBits() {
    BOOL automated = FALSE;
    if (CSeq* project = GetProject()) {
        CXTime now;
        automated = IsMuteAutomationOn(*project->GetNowTime(&now));
    }
    return MuteStateBitsWith(automated);
}

BYTE CStrip::MuteStateBitsWith(BOOL automated) {
    BYTE bits = m_muteBits;
    bits = static_cast<BYTE>(IsMutedBySolo() ? bits | kMuteBySolo : bits & ~kMuteBySolo);
    return static_cast<BYTE>(automated ? bits | kMuteAutomation : bits & ~kMuteAutomation);
}

void CStrip::GetMuteStateBits(BYTE* out) {
    const BYTE bits = CurrentMuteStateBits();
    m_muteBits = bits;
    if (out) *out = bits;
}

namespace {

ISynthRack* RackOf(CSeq* project) { return project ? project->GetServices().midiPlugIns->GetSynthRack(project) : nullptr; }

// Every synth the track drives hears of its solo (or mute).
void TellSynths(CTrack* track, bool solo, BOOL on) {
    std::set<GUID> targets;
    if (FAILED(track->CollectSynthTargets(&targets, FALSE))) return;
    ISynthRack* rack = RackOf(track->GetProject());
    if (!rack) return;
    for (const GUID& id : targets) {
        if (solo) rack->NotifySolo(&id, on);
        else rack->NotifyMute(&id, on);
    }
}

}  // namespace

void CTrack::SetSolo(BOOL solo) {
    m_strip.SetSolo(solo);
    TellSynths(this, true, solo ? TRUE : FALSE);
    NotifyClipObjects(&PROP_SOLO);
}

void CTrack::SetMute(BOOL mute) {
    if (mute) m_strip.SetMuteState(CStrip::kMuteExplicit, 0);
    else m_strip.SetMuteState(0, CStrip::kMuteExplicit);
    // The mixer hears the explicit mute through the track's mute groups (its track bus's mute is
    // one), not through the strip's bits: they follow here, whoever called. Groups that callers
    // told first are not told twice; their connections may set the mute again, which ends here.
    if (m_tellingMuteGroups) return;
    m_tellingMuteGroups = true;
    NotifyParamGroups(&PROP_MUTE, mute ? 1.0 : 0.0, true);
    m_tellingMuteGroups = false;
    TellSynths(this, false, mute ? TRUE : FALSE);
    NotifyClipObjects(&PROP_MUTE);
}

namespace {

// The related track changes as if its user had changed it: its own solo (or mute) group is
// notified. Tracks without such a group are passed over.
void ChangeThroughGroup(CTrack* track, const GUID& property, BOOL on) {
    IParamConnectionGroups* groups = nullptr;
    if (FAILED(track->GetParamConnectionGroups(&groups)) || !groups) return;
    IEnumParamConnectionGroups* e = nullptr;
    ULONG count = 0;
    const HRESULT hr = FindGroupsByAttribute(groups, &GUID_NULL, &CONTAINER_TRACK, track->GetId(), &GUID_NULL, &GUID_NULL,
                                               &GUID_NULL, &property, kAnyParamNumber, nullptr, &e, &count);
    groups->Release();
    if (FAILED(hr) || !e) return;
    IParamConnectionGroup* group = nullptr;
    ULONG fetched = 0;
    if (e->Next(1, &group, &fetched) == S_OK && group) {
        group->Notify(nullptr, on ? 1.0 : 0.0, FALSE);
        group->Release();
    }
    e->Release();
}

BOOL HasExplicitMute(CTrack* t) { return (t->GetStrip().GetMuteBits() & CStrip::kMuteExplicit) ? TRUE : FALSE; }

}  // namespace

HRESULT CTrack::PropagateSolo(BOOL solo) { return Propagate(true, solo ? TRUE : FALSE); }
HRESULT CTrack::PropagateMute(BOOL mute) { return Propagate(false, mute ? TRUE : FALSE); }

HRESULT CTrack::Propagate(bool solo, BOOL on) {
    LONG* guard = solo ? &m_soloPropagationGuard : &m_mutePropagationGuard;
    HRESULT hr = S_FALSE;  // re-entered through the notifications it sends
    if (InterlockedIncrement(guard) == 1) hr = Carry(solo, on);
    InterlockedDecrement(guard);
    return hr;
}

// The body of both propagations, inside the guard.
HRESULT CTrack::Carry(bool solo, BOOL on) {
    CSeq* project = GetProject();
    if (!project) return S_FALSE;  // no tracks to carry to
    std::set<GUID> targets;
    HRESULT hr = CollectSynthTargets(&targets, FALSE);
    if (hr != S_OK) return hr;
    const LONG input = solo && !on ? -1 : m_strip.GetInput();
    std::set<CTrack*> related;
    hr = project->CollectTracksDriving(&related, targets, input, FALSE);
    if (hr != S_OK) return hr;

    HRESULT last = S_OK;  // the last synth-target collection from here on
    const bool audio = IsAudioTrack() != FALSE;
    if (!audio && (solo ? !on : on)) {
        // A MIDI track reaches the other MIDI tracks of the synths its audio tracks play.
        const std::vector<CTrack*> first(related.begin(), related.end());
        for (CTrack* t : first) {
            if (!t) return E_FAIL;
            if (!t->IsAudioTrack()) continue;
            std::set<GUID> own;
            last = t->CollectSynthTargets(&own, FALSE);
            if (last != S_OK) continue;
            project->CollectTracksDriving(&related, own, -1, FALSE);
        }
    }

    // Check pass: a related track whose own propagation runs is left alone.
    for (CTrack* t : related) {
        if (!t) return E_FAIL;
        if (t != this && (solo ? t->m_soloPropagationGuard : t->m_mutePropagationGuard) != 0) return last;
    }
    bool midiToAudio = true, audioToMidi = true;
    std::set<GUID> keptSoloed;  // synths still soloed through another audio track
    if (solo && !on && !audio) {
        for (CTrack* t : related)
            if (t != this && !t->IsAudioTrack() && t->m_strip.GetSolo()) midiToAudio = false;
    } else if (solo && !on && audio) {
        for (CTrack* t : related)
            if (t != this && t->IsAudioTrack() && t->m_strip.GetSolo()) t->CollectSynthTargets(&keptSoloed, FALSE);
    } else if (!solo && on && !audio) {
        for (CTrack* t : related)
            if (t != this && !t->IsAudioTrack() && !HasExplicitMute(t)) midiToAudio = false;
    } else if (!solo && on && audio) {
        std::set<CTrack*> fed;
        last = project->CollectTracksDriving(&fed, targets, -1, FALSE);
        for (CTrack* t : fed) {
            if (!t) return E_FAIL;
            if (t != this && t->IsAudioTrack() && !HasExplicitMute(t)) audioToMidi = false;
        }
    }

    // Apply pass.
    const GUID& property = solo ? PROP_SOLO : PROP_MUTE;
    for (CTrack* t : related) {
        if (!t) return E_FAIL;
        const bool otherAudio = t->IsAudioTrack() != FALSE;
        if (audio) {
            if (otherAudio) continue;
            if (solo && !on) {
                std::set<GUID> own;
                last = t->CollectSynthTargets(&own, FALSE);
                if (last != S_OK || keptSoloed.count(*own.begin())) continue;
            } else if (!solo && !audioToMidi) {
                continue;
            }
        } else {
            if (!otherAudio || !midiToAudio) continue;
        }
        ChangeThroughGroup(t, property, on);
    }
    return last;
}
