/*
 * Carries out what a strip asks for by walking from the track to its project and from there to the
 * object that does the work: the synth rack, the audio bridge, the track services or the effects
 * insert. Archived state, pan and trim are mirrored into the engine by track id, while a new time
 * offset or output goes to the bridge itself. The effects chain is written and read through the
 * project's insert for the track, with a short-lived helper reporting the effects that did not
 * load. The link keeps no state of its own beyond two borrowed pointers, the port owner and the
 * opened inputs, and either may be null.
 */
#include "app/ProjectStripLink.h"

#include <new>

#include "app/ProjectAudioBridge.h"
#include "foundation/DebugLog.h"
#include "midiplugins/MidiInputFilter.h"
#include "midiplugins/events/MidiFxChain.h"
#include "midiplugins/synth/SynthRack.h"
#include "model/FreezePersist.h"
#include "model/SeqHosts.h"
#include "model/Seq.h"
#include "model/SeqAudioLink.h"
#include "model/Track.h"
#include "model/engine/SeqTrackServices.h"
#include "model/Event.h"
#include "model/EventPatch.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/OpenMidiInputs.h"
#include "platform/win/Errors.h"
#include "projectfiles/ProjectLoadContext.h"
#include "platform/win/Text.h"
#include "surfaces/TrackConnectionSet.h"

namespace {

// A failure status, not a warning: the strip's chunk does not load.
constexpr LONG kMidiFxUnreadable = 1;
// Success is nonzero just as failure is, so a caller has to compare with the value and not test
// for zero.
constexpr LONG kMidiFxLoaded = 22;

}  // namespace

// The non-throwing new gives null when memory is short, so the strip has to check what it gets,
// here and for the freeze state.
IStripInputFilter* CProjectStripLink::CreateInputFilter() { return new (std::nothrow) CMidiInputFilter; }
IStripFreezeState* CProjectStripLink::CreateFreezeState() { return new (std::nothrow) CFreezePersist; }

void CProjectStripLink::NotifyOutputPort(CTrack* track, LONG output) {
    // The cast of a null holder is null too, so a missing track, a missing holder and a holder of
    // another kind all end in no call.
    if (auto* set = dynamic_cast<CTrackConnectionSet*>(track ? track->GetConnectionHolder() : nullptr)) set->SetPort(output);
}

// Output numbers run through the hardware outputs first and the rack entries after them: with 2
// hardware outputs, output 3 is rack entry 1 and output 1 gives entry -1, which is refused. id is
// written only when TRUE is returned.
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

// Without opened inputs the list is emptied, so that ids from an earlier call do not linger. ids
// itself must not be null.
void CProjectStripLink::GetMidiInDeviceIds(std::vector<LONG>* ids) {
    if (m_inputs) *ids = m_inputs->GetDeviceIds();
    else ids->clear();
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
    // A bridge of another class casts to null, which turns the mirroring calls below into no-ops.
    auto* bridge = project ? dynamic_cast<CProjectAudioBridge*>(project->GetAudioBridge()) : nullptr;
    return bridge ? &bridge->Link() : nullptr;
}

}  // namespace

void CProjectStripLink::RefreshTrackPlayState(CTrack* track) {
    CSeq* project = track ? track->GetProject() : nullptr;
    // The refresh covers the whole project, not just the track that changed.
    if (project) project->GetServices().seqTracks->RefreshProjectPlayState(project);
}

void CProjectStripLink::UpdateTrackArchived(CTrack* track, BOOL archived) {
    // Any nonzero BOOL is brought to exactly 1 before it is mirrored.
    if (CSeqAudioLink* link = EngineLinkOf(track)) link->MirrorArchived(track->GetId(), archived ? 1 : 0);
}

void CProjectStripLink::UpdateTrackPan(CTrack* track, double pan) {
    if (CSeqAudioLink* link = EngineLinkOf(track)) link->MirrorPan(track->GetId(), pan);
}

// The ticks are not handed on. The rebuild gets only the track's id, so the new offset has to be
// stored in the model before this call.
void CProjectStripLink::UpdateTrackTimeOffset(CTrack* track, LONG) {
    CSeq* project = track ? track->GetProject() : nullptr;
    if (auto* bridge = project ? dynamic_cast<CProjectAudioBridge*>(project->GetAudioBridge()) : nullptr)
        bridge->RebuildTrack(track->GetId());
}

// The output number is not used here either: the bridge gets the track and has to find the output
// there, so set it first.
void CProjectStripLink::UpdateTrackOutput(CTrack* track, LONG) {
    CSeq* project = track ? track->GetProject() : nullptr;
    if (auto* bridge = project ? dynamic_cast<CProjectAudioBridge*>(project->GetAudioBridge()) : nullptr)
        bridge->UpdateTrackOutput(track);
}

void CProjectStripLink::UpdateTrackTrim(CTrack* track, float decibels) {
    if (CSeqAudioLink* link = EngineLinkOf(track)) link->MirrorTrim(track->GetId(), decibels);
}

BOOL CProjectStripLink::HasMidiFxInsert(CTrack* track) {
    CSeq* project = track ? track->GetProject() : nullptr;
    return project && project->HasMidiFxInsert(track->GetId());
}

namespace {

// Every effect loads; one that cannot be made joins the missing components of the project being
// loaded, which the program names once the project is open (outside a load: the log). A chain
// without a name of its own is named by its track.
class LoadingSafeMode final : public IMidiFxSafeMode {
public:
    explicit LoadingSafeMode(CTrack* track) : m_track(track) {}
    BOOL AllowPlugInLoad(const std::u16string&) override { return TRUE; }
    void ReportMissingPlugIn(UINT stringId, const std::u16string& plugIn, const std::u16string& chain, REFCLSID classId) override {
        const std::u16string owner = chain.empty() ? std::u16string(m_track->GetName()) : chain;
        CString line;
        // The resource string has to take two UTF-16 strings, the effect's name first and then the
        // owner's.
        line.Format(stringId, plugIn.c_str(), owner.c_str());
        if (!ReportPlugInNotLoaded(m_track->GetProject(), line, CString(plugIn.c_str()), classId))
            LogClientPrintf(g_sequencerEngineLog.GetClient(), 1,
                            "MIDI effect \"%s\" of \"%s\" could not be loaded: the track plays without it and keeps its settings",
                            Utf16ToUtf8(plugIn).c_str(), Utf16ToUtf8(owner).c_str());
    }

private:
    CTrack* m_track;
};

}  // namespace

HRESULT CProjectStripLink::SaveMidiFx(CTrack* track, IStream* stream) {
    CSeq* project = track ? track->GetProject() : nullptr;
    CMidiFxInsert* insert = project ? project->GetMidiFxInsert(track->GetId()) : nullptr;
    return insert ? insert->GetChain()->Save(stream) : E_FAIL;
}

LONG CProjectStripLink::LoadMidiFx(CTrack* track, IStream* stream) {
    CSeq* project = track ? track->GetProject() : nullptr;
    // TRUE asks for the insert to be made if the track has none. This happens before the chunk is
    // read, and a chunk that then fails to load does not take the insert away again here.
    if (!project || !project->GetMidiFxInsert(track->GetId(), nullptr, TRUE)) return kMidiFxUnreadable;
    // The helper lives on the stack and is valid only while Load runs, so the chain must not keep
    // its address.
    LoadingSafeMode safeMode(track);
    return SUCCEEDED(project->GetMidiFxInsert(track->GetId())->GetChain()->Load(stream, &safeMode)) ? kMidiFxLoaded
                                                                                                    : kMidiFxUnreadable;
}

BOOL CProjectStripLink::IsPlayedProject(CTrack* track) {
    // While no project holds the ports (nothing plays) they are free for any project's preview.
    CSeq* project = track ? track->GetProject() : nullptr;
    // Without a port owner this is null, the same as an owner that has bound no project.
    CSeq* bound = m_ports ? m_ports->GetPortProject() : nullptr;
    // With project A bound, a track of A gives TRUE and a track of B gives FALSE. A track without
    // a project gives FALSE even when the ports are free.
    return project && (!bound || bound == project) ? TRUE : FALSE;
}

void CProjectStripLink::PreviewPatch(CTrack* track, LONG output, LONG channel, LONG bank, LONG patch, LONG method) {
    // Channels are 0 to 15 and patches 0 to 127; anything else is dropped silently. The bank is
    // not checked here and goes into the event as given.
    if (!track || output < 0 || channel < 0 || channel > 15 || patch < 0 || patch > 127) return;
    // The channel shares the status byte with the event kind, channel 9 giving PATCH | 9. The
    // range check above keeps it from spilling into the bits of the kind.
    CEvent event(static_cast<BYTE>(EventKind::PATCH | channel));
    SetPatchFields(event, static_cast<int>(patch), static_cast<int>(method), static_cast<int>(bank));
    CSeqPortList ports = CSeqPortList::OfProject(track->GetProject());
    SendEventToOutput(ports.GetOutput(static_cast<int>(output)).Get(), static_cast<int>(channel), event, 0, 0);
}
