// The engine side of a track's strip (its audio-graph node and effects chain) and the copy of one
// track's effects into another's.
#include "model/engine/FxChain.h"
#include "model/engine/TopologyManager.h"
#include "model/engine/AudTrack.h"
#include "model/engine/SynthRack.h"
#include "model/Seq.h"
#include "model/SeqAudBridge.h"
#include "model/SeqEffectsBin.h"
#include "model/Strip.h"
#include "model/Track.h"

namespace {

constexpr const WCHAR* kWrapperName = u"Fx bin wrapper";

// The wrapper over a track's effects: an audio track's over its node's effects bin, any other's
// over its MIDI-effects chain. Null when a piece is missing or the wrapper cannot be made.
CSeqEffectsBin* WrapEffects(CTrack* track, BOOL audio, IFxChain* midiChain) {
    CSeq* project = track->GetProject();
    if (!project) return nullptr;
    ISeqEffectsBinMaker* maker = project->GetServices().effectsBins;
    CSeqEffectsBin* wrapper = nullptr;
    HRESULT hr = E_FAIL;
    if (audio) {
        IAudioProcessor* node = track->GetStrip().GetTopologyNode();
        IFxChain* bin = nullptr;
        if (!node || FAILED(node->GetEffectsBin(0, &bin)) || !bin) return nullptr;
        hr = maker->CreateOverAudioBin(project, kWrapperName, bin, &wrapper);
    } else {
        hr = maker->CreateOverMidiChain(project, kWrapperName, midiChain, &wrapper);
    }
    return SUCCEEDED(hr) ? wrapper : nullptr;
}

}  // namespace

IAudioProcessor* CStrip::GetTopologyNode() {
    CAudTrack* engineTrack = m_track ? m_track->GetTrackStream() : nullptr;
    return engineTrack ? engineTrack->GetGraphNode() : nullptr;
}

BOOL CStrip::GetEffectsInsert(IFxChain** out, BOOL create, CSeq* project) {
    if (!out) return FALSE;
    *out = nullptr;
    if (!m_track) return FALSE;
    if (m_output < 0) {
        CSeq* own = m_track->GetProject();
        if (!own || !own->GetAudioBridge()) return FALSE;
        IAudioProcessor* node = GetTopologyNode();
        if (!node || FAILED(node->GetEffectsBin(0, out))) *out = nullptr;
        return *out ? TRUE : FALSE;
    }
    if (!project) project = m_track->GetProject();
    if (!project) return FALSE;
    *out = project->GetServices().midiPlugIns->GetMidiFxChain(project, m_track->GetId(), create);
    return *out ? TRUE : FALSE;
}

BOOL CTrack::CopyEffectsTo(CTrack* dest, LONG flag) {
    if (!dest) return FALSE;
    IFxChain* destChain = nullptr;
    IFxChain* sourceChain = nullptr;
    if (!dest->m_strip.GetEffectsInsert(&destChain, TRUE, dest->GetProject()) || !destChain) return FALSE;
    if (!m_strip.GetEffectsInsert(&sourceChain, FALSE, nullptr) || !sourceChain) return FALSE;

    const BOOL audio = IsAudioTrack();
    CSeqEffectsBin* source = WrapEffects(this, audio, sourceChain);
    CSeqEffectsBin* target = source ? WrapEffects(dest, audio, destChain) : nullptr;
    HRESULT hr = E_FAIL;
    if (source && target) hr = source->CopyTo(target, flag);
    if (target) target->Release();
    if (source) source->Release();
    return SUCCEEDED(hr) ? TRUE : FALSE;
}
