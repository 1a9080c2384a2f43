// What the project does with the sequencer engine and the control surfaces as a whole: the
// instruments of its ports, sending its system-exclusive banks, the patch caches of the hardware
// outputs, the control-surface refresh and whether the audio engine must run.
#include "model/engine/SynthRack.h"
#include "model/Event.h"
#include "model/Seq.h"
#include "model/SeqEngineObjects.h"
#include "model/SeqHosts.h"
#include "model/SeqPerProjectHost.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/engine/SeqProjectServices.h"
#include "model/engine/SeqTrackServices.h"

namespace {

constexpr LONG kDrumChannel = 9;  // channel 10

LONG OpenedMidiOutputs(CSeq* project) { return project->GetServices().transport->GetMidiOutDevCount(); }

// The patches and drum keys one hardware port plays, as WinMM's cache tables take them.
struct PortPatches {
    // As in WinMM's patch arrays, the index is a patch number and the word holds one bit for each
    // channel that uses it.
    WORD patches[CSeq::kChannelTableSize] = {};
    WORD keys[CSeq::kChannelTableSize] = {};
    LONG drumPatch = 0;

    // Adds one track to what earlier calls gathered, so tracks that share a port end up in the
    // same tables. Every clip is scanned to its end, since a patch change or drum note may come
    // anywhere in it.
    void AddTrack(CTrack* track) {
        const CStrip& strip = track->GetStrip();
        const LONG channel = strip.GetChannel();
        const LONG patch = strip.GetPatch();
        // A negative patch means none is set. The drum channel's patch stays out of this table and
        // goes with the drum keys through drumPatch.
        if (patch >= 0 && channel != kDrumChannel) CSeq::MarkChannel(patches, patch, channel);
        for (LONG i = 0; i < track->GetClipCount(); ++i) {
            CStream* clip = track->GetClipAt(i);
            if (!clip) continue;
            for (LONG j = 0; j < clip->GetEventCount(); ++j) {
                const CEvent* e = clip->GetEventAt(j);
                if (!e) continue;
                if (e->GetKind() == EventKind::PATCH) {
                    CSeq::MarkChannel(patches, e->GetKey(), channel);
                } else if (e->GetKind() == EventKind::NOTE &&
                           (channel == kDrumChannel || (channel < 0 && e->GetChannel() == kDrumChannel))) {
                    // A note is a drum key when the strip forces the drum channel, or when the
                    // strip leaves the channel open (negative) and the event itself carries
                    // channel 9. An event on channel 9 under a strip set to channel 3 is not
                    // counted.
                    CSeq::MarkChannel(keys, e->GetKey(), kDrumChannel);
                    // Stored one higher than the strip's patch, so patch -1 gives 0 and patch 0
                    // gives 1. The last track with a drum note decides for the port.
                    drumPatch = patch + 1;
                }
            }
        }
    }
};

}  // namespace

IInstrument* CSeq::GetInstrument(LONG port, LONG channel) {
    ISeqProjectServices* s = m_services.seqProject;
    ISeqTrackServices* ports = m_services.seqTracks;
    // Both lookups run under this lock, so a return added before the unlock would leave it held.
    s->LockOutputDevices();
    IInstrument* instrument = ports->IsSynthPort(this, port) ? s->GetSynthPortInstrument(this, port, channel)
                                                                     : s->GetDefinedInstrument(port, channel);
    s->UnlockOutputDevices();
    return instrument;
}

void CSeq::SendAutoSysxBanks() {
    ISeqProjectServices* s = m_services.seqProject;
    for (int i = 0; i < m_sysxBanks.GetCount(); ++i) {
        CSysxBank* bank = m_sysxBanks.GetAt(i);
        if (bank && s->IsSysxBankAutoSend(bank)) s->SendSysxBank(bank);
    }
}

BOOL CSeq::AnyMidiOutIsActive() {
    ISeqProjectServices* s = m_services.seqProject;
    const LONG count = OpenedMidiOutputs(this);
    for (LONG i = 0; i < count; ++i)
        if (s->IsMidiOutActive(i)) return TRUE;
    return FALSE;
}

// Works port by port: old cache out, the port's tracks gathered, new tables in. A failed call does
// not stop the rest, it only turns the final result to FALSE. With no active port nothing is done
// and the result is TRUE.
BOOL CSeq::CacheOutputPatches() {
    ISeqProjectServices* s = m_services.seqProject;
    SeqMetronomeInfo metronome;
    s->GetMetronome(this, &metronome);
    BOOL ok = TRUE;
    const LONG count = OpenedMidiOutputs(this);
    for (LONG port = 0; port < count; ++port) {
        if (!s->IsMidiOutActive(port)) continue;
        // What the device cached before is let go first.
        for (UINT mode : {kMidiCacheQuery, kMidiUncache}) {
            WORD none[kChannelTableSize] = {};
            ok &= s->CacheMidiOutPatches(port, 0, none, mode) ? TRUE : FALSE;
            WORD noKeys[kChannelTableSize] = {};
            ok &= s->CacheMidiOutDrumPatches(port, 0, noKeys, mode) ? TRUE : FALSE;
        }
        PortPatches played;
        for (auto& [id, track] : m_tracks)
            if (track->GetStrip().GetOutput() == port) played.AddTrack(track);
        // The click sounds without any track, so its notes are added here, but only for the port
        // it plays on and only when it uses the drum channel.
        if (metronome.on && metronome.port == port && metronome.channel == kDrumChannel)
            for (BYTE note : metronome.notes) MarkChannel(played.keys, note, kDrumChannel);
        ok &= s->CacheMidiOutPatches(port, 0, played.patches, kMidiCacheBestFit) ? TRUE : FALSE;
        ok &= s->CacheMidiOutDrumPatches(port, static_cast<UINT>(played.drumPatch), played.keys, kMidiCacheBestFit)
                  ? TRUE
                  : FALSE;
    }
    return ok;
}

void CSeq::RefreshControlSurfaces() {
    if (!m_ready) return;
    for (auto& [id, track] : m_tracks) {
        if (track->IsSystemTrack() || id == kSystemTrackId) continue;
        if (ITrackConnectionHolder* holder = track->GetConnectionHolder()) holder->Refresh();
    }
    if (m_perProjectHost) m_perProjectHost->RefreshSurfaceValues();
}

// Gives TRUE at the first reason found and walks the tracks last. A project that only plays
// hardware MIDI ports, with a MIDI click, no rack entries and no armed input, gets FALSE unless
// the audio document reports track values.
BOOL CSeq::NeedsAudioEngine() {
    IProjectEngineObjects* engine = m_services.engineObjects;
    if (m_audioDoc && engine->DocumentReportsTrackValues(m_audioDoc)) return TRUE;
    // Audio clips play only through the engine.
    if (HasAudioEvents()) return TRUE;
    ISynthRack* rack = m_services.midiPlugIns->GetSynthRack(this);
    if (rack && rack->GetEntryCount() > 0) return TRUE;
    SeqMetronomeInfo metronome;
    m_services.seqProject->GetMetronome(this, &metronome);
    if (metronome.audioClick) return TRUE;
    ISeqTrackServices* ports = m_services.seqTracks;
    for (auto& [id, track] : m_tracks) {
        if (track->IsSystemTrack() || id == kSystemTrackId) continue;
        const CStrip& strip = track->GetStrip();
        // An armed track counts only with an input chosen; -1 stands for no input.
        if (strip.GetRecordArm() && strip.GetInput() != -1) return TRUE;
        if (strip.GetOutput() >= 0 && ports->IsSynthPort(this, strip.GetOutput())) return TRUE;
    }
    return FALSE;
}
