/*
 * Changes where tracks play to, from the menu command with its dialog or from a macro call. Both
 * ways build a CCmdSetTrackPort and call Do, which picks the tracks that can take the change and
 * leaves the change itself to Redo. Redo notes each track's output just before it sets the new
 * one, and Undo writes those notes back. MIDI tracks keep their port in the track, while audio
 * tracks are routed through the topology manager of the project graph. Redo and Undo refuse to run
 * during recording and leave the state as it was, so they can be called again later.
 */
#include "app/documents/TrackPortCommand.h"

#include "app/AppTransport.h"
#include "app/EditGuards.h"
#include "app/documents/BusCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/TrackPortDlg.h"
#include "app/documents/TrackPropertyCommands.h"
#include "audio/graph/project/ProjectGraph.h"
#include "commands/UndoHistory.h"
#include "audio/graph/topology/BusQueries.h"
#include "audio/graph/topology/TopologyManager.h"
#include "model/Seq.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"
#include "seqengine/MidiDevices.h"

namespace {

constexpr UINT kPortUndoName = 18452;
constexpr UINT kNotRoutableQuestion = 17657;
constexpr LONG kHintOutputs = 9;

// No transport counts as not recording.
BOOL RecordingRuns(CFenwirthDoc* doc) {
    CAppTransport* transport = GetEditGuardTransport(doc ? doc->GetSeq() : nullptr);
    return transport && transport->IsRecordingAnything();
}

// Null when the document has no project graph; the callers then treat audio outputs as neither
// readable nor changeable.
CTopologyManager* TopologyOf(CFenwirthDoc* doc) {
    CProjectGraph* graph = doc ? doc->GetProjectGraph() : nullptr;
    return graph ? &graph->Manager() : nullptr;
}

}  // namespace

CString CCmdSetTrackPort::GetName() {
    CString name;
    name.LoadString(kPortUndoName);
    return name;
}

// The answer -2 means that the output could not be read, which is different from -1, an audio
// track that plays nowhere. Do gives up on -2 and Undo skips it. The track must not be null.
LONG CCmdSetTrackPort::GetValue(CFenwirthDoc* doc, CTrack* track) {
    if (!track->IsAudioTrack()) return track->GetStrip().GetOutput();
    CTopologyManager* topology = TopologyOf(doc);
    return topology ? StripOutputTarget(topology, track->GetId()) : -2;
}

// For audio, -1 takes the route away, 0 and up routes to that bus, and anything lower is refused.
// kUnchanged is not handled here, so callers have to filter it out first.
BOOL CCmdSetTrackPort::SetValue(CTrack* track, LONG value) {
    if (!track->IsAudioTrack()) {
        track->SetOutput(value);
        return TRUE;
    }
    CTopologyManager* topology = TopologyOf(m_document);
    if (!topology || value < -1) return FALSE;
    return SUCCEEDED(value == -1 ? UnrouteStripOutput(topology, track->GetId())
                                 : RouteStripOutput(topology, track->GetId(), value));
}

// Works once per object, from state kNew. It fills m_previous with the accepted track ids and
// changes no output before the final call to Redo, so each earlier return leaves the project
// alone.
BOOL CCmdSetTrackPort::Do(CFenwirthDoc* doc, const std::vector<LONG>& targets, BOOL ask) {
    if (m_state != kNew || !doc) return FALSE;
    m_document = doc;
    // An earlier try that returned from inside the loop leaves entries behind while the state is
    // still kNew; they must not become targets of this one.
    m_previous.clear();
    CString refused;
    for (LONG id : targets) {
        CTrack* track = doc->GetTrack(id);
        if (!track) return FALSE;
        if (track->IsAudioTrack() && m_audio != kUnchanged) {
            CTopologyManager* topology = TopologyOf(doc);
            if (!topology) return FALSE;
            const LONG current = StripOutputTarget(topology, id);
            if (current == -2) return FALSE;
            CBusEnum destinations(topology);
            if (FAILED(destinations.Build(id, kBusEnumPlain | kBusEnumSurround | kBusEnumOutputsFirst, current)))
                return FALSE;
            // Where it plays now is always a destination it can have.
            if (m_audio != current && destinations.NotInList(m_audio)) {
                refused += track->GetName();
                refused += u"\n";
                continue;
            }
        }
        // The 0 only reserves the entry; Redo replaces it with the real output before it changes
        // anything.
        m_previous[id] = 0;
    }
    if (!refused.IsEmpty() && ask) {
        CString format, name, text;
        format.LoadString(kNotRoutableQuestion);
        // Only the name for the question is read here; without a topology it stays empty.
        if (CTopologyManager* topology = TopologyOf(doc)) topology->GetBusName(m_audio, &name);
        text.Format(format.GetString(), refused.GetString(), name.GetString());
        if (AfxMessageBox(text, MB_YESNO | MB_ICONQUESTION) != IDYES) {
            m_previous.clear();
            return FALSE;
        }
    }
    if (m_previous.empty()) return FALSE;
    // Redo accepts nothing but the undone state, so the first run starts by pretending to have
    // been undone.
    m_state = kUndone;
    return Redo();
}

BOOL CCmdSetTrackPort::Redo() {
    if (m_state != kUndone || !m_document || RecordingRuns(m_document)) return FALSE;
    {
        // The pause and the hold last for this inner block, so both have ended, the hold first,
        // when the views are told and read the new outputs.
        CDocEditPause pause(m_document->GetSeq(), CDocEditPause::kNotify | CDocEditPause::kGraphRuns);
        CGraphEditHold hold(m_document->GetProjectGraph(), 0);
        for (auto& [id, previous] : m_previous) {
            CTrack* track = m_document->GetTrack(id);
            if (!track) continue;
            // Read again on each run, so Undo returns to what the track had right before the
            // latest Redo. Tracks that are gone by now are skipped.
            previous = GetValue(m_document, track);
            const LONG value = track->IsAudioTrack() ? m_audio : m_midi;
            if (value != kUnchanged) SetValue(track, value);
        }
    }
    m_document->NotifyViews(nullptr, kHintOutputs, -1);
    m_document->SetModifiedFlag(TRUE);
    m_state = kDone;
    return TRUE;
}

BOOL CCmdSetTrackPort::Undo() {
    if (m_state != kDone || !m_document || RecordingRuns(m_document)) return FALSE;
    {
        CDocEditPause pause(m_document->GetSeq(), CDocEditPause::kNotify | CDocEditPause::kGraphRuns);
        CGraphEditHold hold(m_document->GetProjectGraph(), 0);
        // An output that could not be read, -2, is left alone, as there is nothing to go back to.
        for (const auto& [id, previous] : m_previous)
            if (CTrack* track = m_document->GetTrack(id); track && previous != -2) SetValue(track, previous);
    }
    m_document->NotifyViews(nullptr, kHintOutputs, -1);
    m_document->SetModifiedFlag(TRUE);
    m_state = kUndone;
    return TRUE;
}

void CFenwirthMFCDoc::OnTrackPortCommand() {
    BOOL midi = FALSE, audio = FALSE;
    const std::vector<LONG> targets = CollectTrackTargets(this, &midi, &audio);
    if (targets.empty()) return;
    LONG destination = CCmdSetTrackPort::kUnchanged, port = CCmdSetTrackPort::kUnchanged;
    CTrackPortDlg dialog(this, &destination, &port, audio, midi, AfxGetMainWnd());
    if (dialog.DoModal() != IDOK) return;
    // Leaving both lists without a choice ends here, so no empty step reaches the undo history.
    if (destination == CCmdSetTrackPort::kUnchanged && port == CCmdSetTrackPort::kUnchanged) return;
    auto action = std::make_unique<CCmdSetTrackPort>(destination, port);
    // On FALSE the action dies with its pointer and nothing is filed; on success FileUndo takes it
    // over.
    if (!action->Do(this, targets)) return;
    FileUndo(std::move(action));
}

// Tests for recording just as Redo does, so the command is not offered when it would be refused.
void CFenwirthMFCDoc::OnUpdateTrackPortCommand(CCmdUI* ui) {
    if (ui) ui->Enable(!RecordingRuns(this) && !CollectTrackTargets(this, nullptr, nullptr).empty());
}

BOOL RunTrackPortCall(CFenwirthDoc* doc, const EvlArgs& args) {
    LONG output = 0, index = -1;
    // The list has one element more than the call has arguments: two elements carry the output
    // alone, three the output and the index. The text of element 0 goes into the error.
    if (args.size() == 2) EvlReadArgs(args, {EvlInt(&output)});
    else if (args.size() == 3) EvlReadArgs(args, {EvlInt(&output), EvlInt(&index)});
    else RaiseEvlArgCountError(args.empty() ? CString() : args[0].text);
    CSeq* project = doc ? doc->GetSeq() : nullptr;
    if (!project) return FALSE;
    LONG destination = CCmdSetTrackPort::kUnchanged, port = CCmdSetTrackPort::kUnchanged;
    if (output < 0) {
        destination = output;
    } else {
        // With 3 outputs, output 5 becomes port 5 % 3 = 2. The test for none also keeps the
        // division from running with 0.
        const LONG outputs = CSeqPortList::OfProject(project).GetOutputCount();
        port = outputs > 0 ? output % outputs : 0;
    }
    std::vector<LONG> targets;
    // Any negative index goes this way, not just -1. An index without a track leaves the list
    // empty, and the call answers FALSE.
    if (index < 0) {
        targets = CollectTrackTargets(doc, nullptr, nullptr);
    } else if (CTrack* track = doc->GetTrackAt(index)) {
        targets.push_back(track->GetId());
    }
    if (targets.empty()) return FALSE;
    auto action = std::make_unique<CCmdSetTrackPort>(destination, port);
    // Do is called with its default ask, so a macro call can bring up the Yes/No question too.
    if (!action->Do(doc, targets)) return FALSE;
    // A step the history cannot keep is taken back: nothing may change that cannot be undone.
    if (!doc->GetUndoHistory().Add(action.get())) {
        action->Undo();
        return FALSE;
    }
    // The history was given the bare pointer and keeps the step from here on, so the local owner
    // must let go without deleting it.
    action.release();
    return TRUE;
}
