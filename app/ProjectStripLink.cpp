#include "app/ProjectStripLink.h"

#include <new>

#include "app/ProjectAudioBridge.h"
#include "foundation/DebugLog.h"
#include "midiplugins/MidiInputFilter.h"
#include "midiplugins/synth/SynthRack.h"
#include "model/FreezePersist.h"
#include "model/SeqHosts.h"
#include "model/Seq.h"
#include "model/SeqAudioLink.h"
#include "model/Track.h"
#include "platform/win/Errors.h"
#include "surfaces/TrackConnectionSet.h"

namespace {

// A failure status, not a warning: the strip's chunk does not load.
constexpr LONG kMidiFxUnreadable = 1;

}  // namespace

IStripInputFilter* CProjectStripLink::CreateInputFilter() { return new (std::nothrow) CMidiInputFilter; }
IStripFreezeState* CProjectStripLink::CreateFreezeState() { return new (std::nothrow) CFreezePersist; }

void CProjectStripLink::NotifyOutputPort(CTrack* track, LONG output) {
    if (auto* set = dynamic_cast<CTrackConnectionSet*>(track ? track->GetConnectionHolder() : nullptr)) set->SetPort(output);
}

BOOL CProjectStripLink::GetOutputDeviceId(CTrack* track, LONG output, BOOL, GUID* id) {
    CSeq* project = track ? track->GetProject() : nullptr;
    CSynthRack* rack = project ? project->GetSynthRack() : nullptr;
    ISeqTransportServices* transport = project ? project->GetServices().transport : nullptr;
    if (!rack || !transport || !id) return FALSE;
    const LONG entry = output - transport->GetMidiOutDevCount();
    ISynthRack* face = rack;
    if (output < 0 || entry < 0 || entry >= face->GetEntryCount()) return FALSE;
    const GUID* synth = face->GetSynthId(entry);
    if (!synth || *synth == GUID{}) return FALSE;
    *id = *synth;
    return TRUE;
}

BOOL CProjectStripLink::IsSystemTrack(CTrack* track) { return track && track->GetId() == CTrack::kSystemTrackId; }

BOOL CProjectStripLink::HasAudioBridge(CTrack* track) {
    CSeq* project = track ? track->GetProject() : nullptr;
    return project && project->GetAudioBridge() ? TRUE : FALSE;
}

namespace {

// The engine link of the track's project's audio bridge; null without the program's bridge.
CSeqAudioLink* EngineLinkOf(CTrack* track) {
    CSeq* project = track ? track->GetProject() : nullptr;
    auto* bridge = project ? dynamic_cast<CProjectAudioBridge*>(project->GetAudioBridge()) : nullptr;
    return bridge ? &bridge->Link() : nullptr;
}

}  // namespace

void CProjectStripLink::UpdateTrackArchived(CTrack* track, BOOL archived) {
    if (CSeqAudioLink* link = EngineLinkOf(track)) link->MirrorArchived(track->GetId(), archived ? 1 : 0);
}

void CProjectStripLink::UpdateTrackPan(CTrack* track, double pan) {
    if (CSeqAudioLink* link = EngineLinkOf(track)) link->MirrorPan(track->GetId(), pan);
}

BOOL CProjectStripLink::HasMidiFxInsert(CTrack* track) {
    CSeq* project = track ? track->GetProject() : nullptr;
    return project && project->HasMidiFxInsert(track->GetId());
}

void CProjectStripLink::InsertsAbsent() {
    LogAbsentOnce(m_logged, g_sequencerEngineLog, "MIDI-effect inserts are not kept in project files yet");
}

HRESULT CProjectStripLink::SaveMidiFx(CTrack*, IStream*) {
    InsertsAbsent();
    return E_NOTIMPL;
}

LONG CProjectStripLink::LoadMidiFx(CTrack*, IStream*) {
    InsertsAbsent();
    return kMidiFxUnreadable;
}
