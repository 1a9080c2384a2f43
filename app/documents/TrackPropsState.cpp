/*
 * Reads a track's editable settings into one value, writes such a value back, and wraps pairs of
 * them in an undo step. Capture and apply cover the same fields, so a state captured before a
 * change can be applied later to reverse it. Applying touches most values only where they differ
 * from the track's present ones. The undo step holds track ids rather than pointers and runs the
 * same apply for both directions, so undo and redo differ only in which half of each pair they
 * use.
 */
#include "app/documents/TrackPropsState.h"

#include "app/documents/BusCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "audio/graph/project/ProjectGraph.h"
#include "midiplugins/MidiInputFilter.h"
#include "model/Seq.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "seqengine/MidiDevices.h"

namespace {

// Null for a null document or one without a graph; the callers then leave audio routing alone.
CTopologyManager* TopologyOf(CFenwirthDoc* doc) {
    CProjectGraph* graph = doc ? doc->GetProjectGraph() : nullptr;
    return graph ? &graph->Manager() : nullptr;
}

// Two missing filters count as equal, one missing as different. The ids from both captures are
// checked because the open devices can differ between them.
bool SameFilter(const TrackPropsState& sa, const TrackPropsState& sb) {
    IStripInputFilter *a = sa.filter.get(), *b = sb.filter.get();
    if (!a || !b) return a == b;
    // Masks are compared over the engine's open input devices and the low port numbers.
    for (const std::vector<LONG>* ids : {&sa.inputIds, &sb.inputIds})
        for (LONG d : *ids)
            if (a->GetChannelMask(d) != b->GetChannelMask(d)) return false;
    for (LONG d = 0; d < 256; ++d)
        if (a->GetChannelMask(d) != b->GetChannelMask(d)) return false;
    if (a->HasAnyInput() != b->HasAnyInput()) return false;
    // The preset name is saved with the filter.
    auto *na = dynamic_cast<CMidiInputFilter*>(a), *nb = dynamic_cast<CMidiInputFilter*>(b);
    // Names count only when both filters are CMidiInputFilter; for other kinds equal masks are
    // enough.
    return !na || !nb || na->GetText() == nb->GetText();
}

}  // namespace

// The filter is copied through the strip's link, so later edits to the track's filter don't reach
// the captured state. Without a link the state's filter stays null even if the strip has one.
// Copies of the returned state share that one filter through the shared_ptr.
TrackPropsState CaptureTrackProps(CFenwirthDoc* doc, CTrack* track) {
    TrackPropsState s;
    CStrip& strip = track->GetStrip();
    s.audio = track->IsAudioTrack();
    s.output = strip.GetOutput();
    // Stays at -2 for a MIDI track or when there is no topology, which the apply step takes as
    // "leave the routing alone".
    if (s.audio)
        if (CTopologyManager* topology = TopologyOf(doc)) s.destination = StripOutputTarget(topology, track->GetId());
    s.channel = strip.GetChannel();
    s.bank = strip.GetBank();
    s.patch = strip.GetPatch();
    s.method = strip.GetBankSelectMethod();
    s.keyOffset = strip.GetKeyOffset();
    s.velocityOffset = strip.GetVelocityOffset();
    s.timeOffset = strip.GetTimeOffset();
    s.input = strip.GetInput();
    s.name = track->GetName(TRUE);
    if (IStripInputFilter* filter = strip.GetInputFilter())
        if (IStripLink* link = strip.GetLink())
            if (IStripInputFilter* copy = link->CreateInputFilter()) {
                copy->CopyFrom(filter);
                s.filter.reset(copy);
            }
    if (s.filter)
        for (CMidiInDev* dev : OpenedMidiInputsOf(track->GetProject()))
            s.inputIds.push_back(static_cast<LONG>(dev->GetDeviceId()));
    s.colourPreset = track->m_colorPreset;
    s.colour1 = track->m_customColor1;
    s.colour2 = track->m_customColor2;
    return s;
}

void ApplyTrackProps(CFenwirthDoc* doc, CTrack* track, const TrackPropsState& s) {
    CStrip& strip = track->GetStrip();
    if (!s.audio && strip.GetOutput() != s.output) track->SetOutput(s.output);
    if (s.audio && s.destination >= -1)
        if (CTopologyManager* topology = TopologyOf(doc)) {
            const LONG now = StripOutputTarget(topology, track->GetId());
            // A present target of -2 means the output can't be told, so no route is changed.
            // Otherwise -1 removes the route and 0 or more sets a new one.
            if (now != -2 && now != s.destination) {
                if (s.destination == -1) UnrouteStripOutput(topology, track->GetId());
                else RouteStripOutput(topology, track->GetId(), s.destination);
            }
        }
    if (strip.GetChannel() != s.channel) strip.SetChannel(s.channel);
    if (strip.GetBankSelectMethod() != s.method) strip.SetBankSelectMethod(s.method);
    if (strip.GetBank() != s.bank) strip.SetBank(s.bank);
    if (strip.GetPatch() != s.patch) strip.SetPatch(s.patch);
    if (strip.GetKeyOffset() != s.keyOffset) strip.SetKeyOffset(s.keyOffset);
    if (strip.GetVelocityOffset() != s.velocityOffset) strip.SetVelocityOffset(s.velocityOffset);
    if (strip.GetTimeOffset() != s.timeOffset) strip.SetTimeOffset(&s.timeOffset);
    if (CString(track->GetName(TRUE)) != s.name) track->SetName(s.name.GetString());
    // The filter before clearing an input, after setting one (so an input is never left open
    // without the channels it records).
    IStripInputFilter* filter = strip.GetInputFilter();
    // Tests only that both filters exist; their contents aren't compared, so the copy is made on
    // each apply.
    const bool filterDiffers = filter && s.filter;
    if (s.input == -1 && filterDiffers) filter->CopyFrom(s.filter.get());
    if (strip.GetInput() != s.input) track->SetInput(s.input);
    if (s.input != -1 && filterDiffers) filter->CopyFrom(s.filter.get());
    track->m_colorPreset = s.colourPreset;
    track->m_customColor1 = s.colour1;
    track->m_customColor2 = s.colour2;
}

BOOL SameTrackProps(const TrackPropsState& a, const TrackPropsState& b) {
    return a.audio == b.audio && a.output == b.output && a.destination == b.destination && a.channel == b.channel &&
           a.bank == b.bank && a.patch == b.patch && a.method == b.method && a.keyOffset == b.keyOffset &&
           a.velocityOffset == b.velocityOffset && a.timeOffset == b.timeOffset && a.input == b.input &&
           a.name == b.name && SameFilter(a, b) && a.colourPreset == b.colourPreset &&
           a.colour1 == b.colour1 && a.colour2 == b.colour2;
}

// A MIDI track with output 2 and input -1 leaves the play state alone; the same track with output
// -1, or with an input set, claims it.
BOOL ClaimAudioPlayState(CFenwirthDoc* doc, const TrackPropsState& state, BOOL playing) {
    CSeq* project = doc ? doc->GetSeq() : nullptr;
    if (!project || playing || project->GetPlayState() != 0) return FALSE;
    if (!state.audio && state.input == -1 && state.output >= 0) return FALSE;
    project->SetPlayState(3);
    if (project->GetPlayState() != 3) return FALSE;  // the engine runs the project and keeps its state
    doc->SetModifiedFlag(TRUE);
    return TRUE;
}

// A second call for the same track replaces both of its states, the earlier "before" included.
void CCmdTrackPropsChange::Add(LONG trackId, TrackPropsState before, TrackPropsState after) {
    m_changes[trackId] = {std::move(before), std::move(after)};
}

CString CCmdTrackPropsChange::GetName() {
    CString name;
    name.LoadString(m_nameId);
    return name;
}

void CCmdTrackPropsChange::Apply(BOOL after) {
    // Looked up by id each time, so a track that is no longer in the document is skipped.
    for (const auto& [id, change] : m_changes)
        if (CTrack* track = m_document->GetTrack(id)) ApplyTrackProps(m_document, track, after ? change.second : change.first);
    // Both halves are 0 unless SetPlayStates was called, so an ordinary step leaves the play state
    // as it is.
    if (m_playState.first != m_playState.second)
        if (CSeq* project = m_document->GetSeq()) project->SetPlayState(after ? m_playState.second : m_playState.first);
    for (LONG hint : {5, 6, 9, 10, 11}) m_document->NotifyViews(nullptr, hint, -1);
    m_document->SetModifiedFlag(TRUE);
}

// Works only from the done state, and Redo only from the undone one, so a repeated call returns
// FALSE and changes nothing.
BOOL CCmdTrackPropsChange::Undo() {
    if (m_state != kDone || !m_document) return FALSE;
    Apply(FALSE);
    m_state = kUndone;
    return TRUE;
}

BOOL CCmdTrackPropsChange::Redo() {
    if (m_state != kUndone || !m_document) return FALSE;
    Apply(TRUE);
    m_state = kDone;
    return TRUE;
}
