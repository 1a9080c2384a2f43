// The project document's buses: insert, delete and move (each undoable), and the menu commands that add one;
// the document's command table.
#include "app/FenwirthApp.h"
#include "app/EditGuards.h"
#include "app/documents/AudioFileImport.h"
#include "app/documents/VideoFileImport.h"
#include "app/documents/VideoProperties.h"
#include "app/ImportMidiDlg.h"
#include "app/documents/BusCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/FreezeOptionsDlg.h"
#include "app/documents/KeptGroups.h"
#include "app/TransportCommands.h"
#include "app/documents/TrackStateToggles.h"
#include "app/scales/ScaleDlgs.h"
#include "app/scales/ScaleLibrary.h"
#include "app/views/strips/controls/TVSnapToScale.h"
#include "app/views/strips/BusStripEdits.h"
#include "app/views/tempo/SeriesOfTemposDlg.h"
#include "app/views/tempo/TempoDlg.h"
#include "app/views/track/ruler/MarkerDlg.h"
#include "commands/edit/CutCopyDelete.h"
#include "commands/edit/Paste.h"
#include "commands/filter/EventSearch.h"
#include "commands/filter/InterpolateCommand.h"
#include "commands/groove/GrooveQuantize.h"
#include "commands/edit/TrackWipe.h"
#include "commands/midi/FitToTime.h"
#include "app/documents/BounceSelectionToClips.h"
#include "commands/midi/InsertPatch.h"
#include "commands/midi/LengthRetrograde.h"
#include "commands/midi/MidiToShapes.h"
#include "commands/midi/MidiEventCommands.h"
#include "commands/midi/SlideNudge.h"
#include "commands/edit/ClipCommands.h"
#include "commands/edit/ClipEditActions.h"
#include "commands/edit/InsertTime.h"
#include "audio/engine/AudDocument.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/BusQueries.h"
#include "commands/undo/FolderActions.h"
#include "model/FolderTrack.h"
#include "app/TrackTemplateDlgs.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/PitchSnapper.h"
#include "model/Seq.h"
#include "model/SeqEngineObjects.h"
#include "model/Track.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/MessageMap.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"

namespace {

// The ids tie the menus to the message map below, so a changed number has to change wherever the
// command is sent from.
constexpr UINT kInsertBusCommand = 33829, kInsertSurroundBusCommand = 33908, kCopyAudioCommand = 33799;
constexpr UINT kResetAllMetersCommand = 33901, kCmdSnapToScaleTracks = 34302;
// Hint numbers are an agreement with the views that receive them through NotifyViews; a number
// changed here alone would no longer reach the code that answers it.
constexpr LONG kHintPeaksReset = 36;
constexpr UINT kInsertBusUndoName = 18228, kMoveBusUndoName = 16547, kDeleteBusUndoName = 19998;
// The text takes two strings in this order: the refused tracks' names, then the bus's name.
constexpr UINT kNotRoutableQuestion = 17657;
constexpr LONG kHintRoutingChanged = 22;

// An audio track that is not the system track.
bool IsRegularAudioTrack(CTrack* track) {
    // Null is accepted and answers false, so callers can pass the result of GetTrack directly,
    // even for an id that no longer has a track.
    return track && track->IsAudioTrack() && track->GetId() != CSeq::kSystemTrackId;
}

}  // namespace

BOOL CFenwirthDoc::CanInsertBus() {
    CProjectGraph* graph = GetProjectGraph();
    LONG count = 0;
    // Without a graph, or when the count fails, the answer is no. The limit is exclusive: one bus
    // below kMaxProjectBuses still allows an insert, at the limit it is refused.
    return graph && SUCCEEDED(graph->Manager().GetBusCount(&count, kPlainBusKind)) && count < kMaxProjectBuses;
}

// Adds a bus as one undo step and hands its id back through busId. The failures can be told apart:
// E_POINTER for a null busId, E_FAIL without a graph, E_ACCESSDENIED at the limit. No dialog is
// shown here; the menu commands warn the user beforehand.
HRESULT CFenwirthDoc::InsertBus(LONG* busId, LONG kind, LONG position, DWORD flags) {
    if (!busId) return E_POINTER;
    CProjectGraph* graph = GetProjectGraph();
    if (!graph) return E_FAIL;
    if (!CanInsertBus()) return E_ACCESSDENIED;
    auto group = std::make_unique<CUndoComposite>(kInsertBusUndoName);
    HRESULT hr = S_OK;
    {
        // The braces end the hold before the step is filed and before the views are told, so views
        // that look at the graph upon the hint do not find it held.
        CGraphEditHold edit(graph, 1);
        // The step reports through hr, which is looked at only when the group did not take the
        // step. A failure code of the step's own goes to the caller; with hr still a success, the
        // refusal itself is told as E_OUTOFMEMORY, so a lost step never passes for a done one.
        if (!group->Add(CreateCmdInsertBus(this, &graph->Manager(), kind, position, flags, busId, &hr)))
            return FAILED(hr) ? hr : E_OUTOFMEMORY;
    }
    // Filing comes before the hint and the modified flag, so only an insert that the history took
    // is announced to the views and marks the project as changed.
    if (!FileUndo(std::move(group))) return E_OUTOFMEMORY;
    NotifyViews(nullptr, kHintBusesChanged, -1);
    SetModifiedFlag(TRUE);
    return S_OK;
}

// Deletes a bus as one undo step. The order matters: check the id, keep the groups, warn the views
// while the bus still exists, then delete, file and tell the views again.
HRESULT CFenwirthDoc::DeleteBus(LONG busId) {
    CProjectGraph* graph = GetProjectGraph();
    if (!graph) return E_FAIL;
    IAudioBus* bus = nullptr;
    // The lookup only proves that the id exists; the pointer is not used further. It stands before
    // the first hint, so an unknown id returns without the views having let go of anything.
    if (FAILED(graph->Manager().GetBus(busId, &bus))) return E_INVALIDARG;
    // The strips' controls let go of the groups they alone join when the views hear of the delete.
    CKeptGroups kept;
    // This has to run before the hint below, because afterwards the groups may already have lost
    // their last member. The delete step then gets the kept groups through its last argument.
    kept.KeepAll(this, graph->Manager().BusObject(busId));
    // Sent while the bus is still in the graph, so that views can drop their controls on it before
    // the object goes.
    NotifyViews(nullptr, kHintBusDeleting, busId);
    auto group = std::make_unique<CUndoComposite>(kDeleteBusUndoName);
    HRESULT hr = S_OK;
    {
        // The edit pause holds the graph from rebuilding until the bus and its routes are gone.
        CDocEditPause pause(m_seq, CDocEditPause::kNotify);
        // The step may come back null, and then hr tells why. A step that was made but that the
        // group refuses turns into E_OUTOFMEMORY, so the filing below is skipped and the failure
        // reaches the caller.
        std::unique_ptr<CUndoAction> step = CreateCmdDeleteBus(this, &graph->Manager(), busId, &hr, &kept);
        if (step && !group->Add(std::move(step))) hr = E_OUTOFMEMORY;
    }
    // Without room in the history the bus comes back: no change goes unrecorded.
    if (SUCCEEDED(hr) && !FileUndo(std::move(group))) hr = E_OUTOFMEMORY;
    // Sent on failure too: the views have already heard that the bus is going, and if it stayed
    // they need this hint to show it again.
    NotifyViews(nullptr, kHintBusesChanged, -1);
    // A delete that failed leaves the project's modified state as it was.
    if (SUCCEEDED(hr)) SetModifiedFlag(TRUE);
    return hr;
}

// Built like InsertBus: the move is made under a graph hold, then filed, and only then announced.
// The two positions are not checked here but handed to the step, whose failure comes back through
// hr.
HRESULT CFenwirthDoc::MoveBus(LONG kind, LONG from, LONG to) {
    CProjectGraph* graph = GetProjectGraph();
    if (!graph) return E_FAIL;
    auto group = std::make_unique<CUndoComposite>(kMoveBusUndoName);
    HRESULT hr = S_OK;
    {
        CGraphEditHold edit(graph, 1);
        if (!group->Add(CreateCmdMoveBus(&graph->Manager(), kind, from, to, &hr)))
            return FAILED(hr) ? hr : E_OUTOFMEMORY;
    }
    if (!FileUndo(std::move(group))) return E_OUTOFMEMORY;
    // The same hint as for an inserted or deleted bus, with -1 for no particular bus: the views
    // are to look at the whole bus list again.
    NotifyViews(nullptr, kHintBusesChanged, -1);
    SetModifiedFlag(TRUE);
    return S_OK;
}

// Finds the audio tracks that a routing command means and appends them to tracks, which is not
// cleared first. A target of -1 stands for the current and selected tracks, another value for the
// folder with that id.
HRESULT CFenwirthDoc::RoutingTargets(LONG target, std::vector<CTrack*>* tracks) {
    std::set<LONG> ids;
    if (!m_seq) return E_FAIL;
    const BOOL selected = m_selection && m_selection->HasSelectedTracks();
    // Selected tracks win over the folder: with target 7 and two tracks selected, the selection is
    // routed and folder 7 is not even looked up, so a bad folder id fails only when no track is
    // selected.
    if (target == -1 || selected) {
        for (LONG id : CurrentAndSelectedTracks())
            if (IsRegularAudioTrack(GetTrack(id))) ids.insert(id);
    } else {
        CFolderTrackColl* folders = m_seq->GetFolders();
        CFolderTrack* folder = nullptr;
        HRESULT hr = folders ? folders->GetFolderById(target, &folder) : E_FAIL;
        // A lookup that succeeds without giving a folder counts as a failure as well, so the code
        // below can use the pointer.
        if (FAILED(hr) || !folder) return FAILED(hr) ? hr : E_FAIL;
        std::set<LONG> members;
        if (FAILED(hr = folder->GetTracks(&members))) return hr;
        for (LONG id : members)
            if (IsRegularAudioTrack(GetTrack(id))) ids.insert(id);
    }
    // The set has removed duplicates and put the ids in rising order: ids 9, 2, 5 and 5 again come
    // out as tracks 2, 5, 9. Each id passed the audio track test above, so no null pointer is
    // appended.
    for (LONG id : ids) tracks->push_back(GetTrack(id));
    return S_OK;
}

// Routes the target tracks to one bus, which may be a new one made on the way. It is all or
// nothing: if one route fails, the earlier ones and the new bus are taken back. S_FALSE means that
// the user declined, S_OK also covers the case of nothing to route.
HRESULT CFenwirthDoc::RouteTracksToBus(LONG bus, LONG target) {
    std::vector<CTrack*> targets;
    HRESULT hr = RoutingTargets(target, &targets);
    if (FAILED(hr)) return hr;
    CProjectGraph* graph = GetProjectGraph();
    // Tested before the graph, so a command without audio tracks ends quietly even where no graph
    // exists.
    if (targets.empty()) return S_OK;
    if (!graph) return E_FAIL;
    CTopologyManager* topology = &graph->Manager();
    // The two special values stand for a bus that does not exist yet. They have to be replaced by
    // a real id before the routing loop runs.
    const bool newBus = bus == kNewBus || bus == kNewSurroundBus;
    std::vector<CTrack*> routable;
    if (newBus) {
        // A new bus cannot be in any track's list of destinations yet, so the test and the
        // question below are skipped.
        routable = targets;
    } else {
        CString refused;
        for (CTrack* track : targets) {
            // The list is built anew for each track, since the destinations are asked for by track
            // id. A list that cannot be built counts as a refusal, not as an error of the whole
            // command.
            CBusEnum destinations(topology);
            if (SUCCEEDED(destinations.Build(track->GetId(), kBusEnumPlain | kBusEnumSurround | kBusEnumOutputsFirst,
                                             -1)) &&
                !destinations.NotInList(bus)) {
                routable.push_back(track);
            } else {
                // The names are gathered one to a line for a single question, so the user is asked
                // once and not per track.
                refused += track->GetName();
                refused += u"\n";
            }
        }
        if (!refused.IsEmpty()) {
            CString format, name, text;
            format.LoadString(kNotRoutableQuestion);
            topology->GetBusName(bus, &name);
            text.Format(format.GetString(), refused.GetString(), name.GetString());
            // The question comes before anything is changed, so a No leaves the project as it was.
            // A Yes goes on with the tracks that can be routed and leaves the refused ones alone.
            if (AfxMessageBox(text, MB_YESNO | MB_ICONQUESTION) != IDYES) return S_FALSE;
        }
    }
    // Reached when each track was refused and the user still said Yes: nothing changes, no hint is
    // sent and the project is not marked as modified.
    if (routable.empty()) return S_OK;
    // Where each routed track played before, to take the whole operation back on a failure.
    std::vector<std::pair<LONG, LONG>> before;
    // Stays -1 unless this call makes a bus. Both the taking back and the hint to the views depend
    // on it, so an existing bus is never removed here.
    LONG created = -1;
    {
        // Locals are destroyed in reverse order, so the graph hold ends first and the document
        // pause after it. The taking back on failure also runs inside both.
        CDocEditPause pause(m_seq, CDocEditPause::kNotify | CDocEditPause::kGraphRuns);
        CGraphEditHold edit(graph, 0);
        if (newBus) {
            // The flags are the ones the menu commands give to InsertBus: 3 for a surround bus, 1
            // for a plain one.
            hr = AddProjectBus(topology, kPlainBusKind, bus == kNewSurroundBus ? 3 : 1, TRUE, &created, nullptr);
            // From here on bus is a real id. If making the bus failed, the value does not matter,
            // because the loop below checks hr before its first round.
            bus = created;
        }
        // The first failing route ends the loop, and hr carries its reason down to the taking
        // back.
        for (size_t i = 0; SUCCEEDED(hr) && i < routable.size(); ++i) {
            const LONG id = routable[i]->GetId();
            // The answer has three cases: 0 and above is the old destination, -2 means there is
            // nothing to restore, and another negative value means that the strip had no
            // destination.
            const LONG old = StripOutputTarget(topology, id);
            // A failing route may have let the old destination go already: it is taken back too.
            if (old != -2) before.push_back({id, old});
            hr = RouteStripOutput(topology, id, bus);
        }
        if (FAILED(hr)) {
            // Goes backwards through the list. With track 2 from bus 4, track 5 from nowhere and
            // track 9 failing on its way from bus 4, track 9 goes back to 4 first, then 5 loses
            // its output, then 2 goes back to 4.
            for (auto it = before.rbegin(); it != before.rend(); ++it) {
                if (it->second >= 0)
                    RouteStripOutput(topology, it->first, it->second);
                else
                    UnrouteStripOutput(topology, it->first);
            }
            // The new bus goes last, after the strips have been led away from it; removed earlier,
            // it would still be the destination of some of them.
            if (created >= 0) RemoveProjectBus(topology, created);
            return hr;
        }
    }
    // The hints wait until the block has closed and both guards are gone. The bus list is
    // announced first, so that views know the new bus before they show tracks playing into it.
    if (created >= 0) NotifyViews(nullptr, kHintBusesChanged, -1);
    NotifyViews(nullptr, kHintRoutingChanged, -1);
    SetModifiedFlag(TRUE);
    return S_OK;
}

// Null is a normal answer: no project, no way to the engine's document, no document, or a graph of
// another class. Callers in this file test for it before they use the graph.
CProjectGraph* CFenwirthMFCDoc::GetProjectGraph() {
    CAudDocument* engine = m_seq && m_engineDocument ? m_engineDocument(m_seq->GetAudioDocument()) : nullptr;
    // The engine hands its graph out under a more general type. The dynamic cast yields null for a
    // graph of another kind, so such a graph is treated like none.
    return engine ? dynamic_cast<CProjectGraph*>(engine->GetGraph()) : nullptr;
}

// Only the views are told. No project data changes, so the project is not marked as modified.
void CFenwirthMFCDoc::OnResetAllMeters() { NotifyViews(nullptr, kHintPeaksReset, -1); }

// Ties command ids to handlers; an id not listed here goes on to the map of CFenwirthDoc. Range
// bounds are inclusive, and range handlers receive the id. That is why ranges of a single id
// occur: 32861, 34367, 32855 and 32854 share OnProcessAudioLevel, which can tell them apart only
// by that argument. An update handler serving several commands reads the id from the CCmdUI. A
// command without an update entry, such as 32844, is enabled by default because it has a handler.
BEGIN_MESSAGE_MAP(CFenwirthMFCDoc, CFenwirthDoc)
    ON_COMMAND(kResetAllMetersCommand, &CFenwirthMFCDoc::OnResetAllMeters)
    ON_COMMAND(kInsertBusCommand, &CFenwirthMFCDoc::OnInsertBus)
    ON_UPDATE_COMMAND_UI(kInsertBusCommand, &CFenwirthMFCDoc::OnUpdateInsertBus)
    ON_COMMAND(kInsertSurroundBusCommand, &CFenwirthMFCDoc::OnInsertSurroundBus)
    ON_UPDATE_COMMAND_UI(kInsertSurroundBusCommand, &CFenwirthMFCDoc::OnUpdateInsertBus)
    ON_COMMAND(kCopyAudioCommand, &CFenwirthMFCDoc::OnCopyAudioToProjectFolder)
    ON_UPDATE_COMMAND_UI(kCopyAudioCommand, &CFenwirthMFCDoc::OnUpdateCopyAudioToProjectFolder)
    ON_COMMAND(kImportAudioCommand, &CFenwirthMFCDoc::OnFileImportAudio)
    ON_UPDATE_COMMAND_UI(kImportAudioCommand, &CFenwirthMFCDoc::OnUpdateFileImportAudio)
    ON_COMMAND(kImportMidiCommand, &CFenwirthMFCDoc::OnFileImportMidi)
    ON_COMMAND(kImportVideoCommand, &CFenwirthMFCDoc::OnFileImportVideo)
    ON_COMMAND(kDocImportVideoCommand, &CFenwirthMFCDoc::OnFileImportVideo)
    ON_UPDATE_COMMAND_UI(kImportVideoCommand, &CFenwirthMFCDoc::OnUpdateFileImportVideo)
    ON_UPDATE_COMMAND_UI(kDocImportVideoCommand, &CFenwirthMFCDoc::OnUpdateFileImportVideo)
    ON_COMMAND(kRemoveVideoCommand, &CFenwirthMFCDoc::OnFileRemoveVideo)
    ON_UPDATE_COMMAND_UI(kRemoveVideoCommand, &CFenwirthMFCDoc::OnUpdateFileRemoveVideo)
    ON_COMMAND(kVideoPropertiesCommand, &CFenwirthMFCDoc::OnFileVideoProperties)
    ON_UPDATE_COMMAND_UI(kVideoPropertiesCommand, &CFenwirthMFCDoc::OnUpdateFileRemoveVideo)
    ON_COMMAND(34101, &CFenwirthMFCDoc::OnExportTrackTemplate)
    ON_UPDATE_COMMAND_UI(34101, &CFenwirthMFCDoc::OnUpdateExportTrackTemplate)
    ON_COMMAND(34102, &CFenwirthMFCDoc::OnImportTrackTemplate)
    ON_COMMAND_RANGE(33445, 33446, &CFenwirthMFCDoc::OnInsertMenuTrack)
    ON_UPDATE_COMMAND_UI_RANGE(33445, 33446, &CFenwirthMFCDoc::OnUpdateInsertMenuTrack)
    ON_COMMAND(34249, &CFenwirthMFCDoc::OnInsertMenuTracks)
    ON_UPDATE_COMMAND_UI(34249, &CFenwirthMFCDoc::OnUpdateInsertMenuTrack)
    ON_COMMAND_RANGE(kFirstTrackTemplateCommand, kLastTrackTemplateCommand, &CFenwirthMFCDoc::OnInsertTrackTemplate)
    ON_UPDATE_COMMAND_UI_RANGE(kFirstTrackTemplateCommand, kLastTrackTemplateCommand,
                               &CFenwirthMFCDoc::OnUpdateInsertTrackTemplate)
    ON_UPDATE_COMMAND_UI(34102, &CFenwirthMFCDoc::OnUpdateImportTrackTemplate)
    ON_COMMAND_RANGE(56128, 56383, &CFenwirthMFCDoc::OnInsertSoftSynth)
    ON_COMMAND_RANGE(53600, 54271, &CFenwirthMFCDoc::OnClipAudioEffect)
    ON_UPDATE_COMMAND_UI_RANGE(53600, 54271, &CFenwirthMFCDoc::OnUpdateClipAudioEffect)
    ON_COMMAND_RANGE(53536, 53599, &CFenwirthMFCDoc::OnClipMidiEffect)
    ON_UPDATE_COMMAND_UI_RANGE(53536, 53599, &CFenwirthMFCDoc::OnUpdateClipMidiEffect)
    ON_UPDATE_COMMAND_UI_RANGE(56128, 56383, &CFenwirthMFCDoc::OnUpdateInsertSoftSynth)
    ON_COMMAND(34480, &CFenwirthMFCDoc::OnImportTrackTemplateOptions)
    ON_UPDATE_COMMAND_UI(34480, &CFenwirthMFCDoc::OnUpdateImportTrackTemplate)
    ON_UPDATE_COMMAND_UI(kImportMidiCommand, &CFenwirthMFCDoc::OnUpdateFileImportMidi)
    ON_COMMAND(57643, &CFenwirthMFCDoc::OnEditUndo)
    ON_UPDATE_COMMAND_UI(57643, &CFenwirthMFCDoc::OnUpdateEditUndo)
    ON_COMMAND(57644, &CFenwirthMFCDoc::OnEditRedo)
    ON_UPDATE_COMMAND_UI(57644, &CFenwirthMFCDoc::OnUpdateEditRedo)
    ON_COMMAND(32836, &CFenwirthMFCDoc::OnEditUndoHistory)
    ON_UPDATE_COMMAND_UI(32836, &CFenwirthMFCDoc::OnUpdateEditUndoHistory)
    ON_COMMAND(32874, &CFenwirthMFCDoc::OnFileRunMacro)
    ON_UPDATE_COMMAND_UI(32874, &CFenwirthMFCDoc::OnUpdateFileRunMacro)
    ON_COMMAND(32844, &CFenwirthMFCDoc::OnEditSelectAll)
    ON_COMMAND(32845, &CFenwirthMFCDoc::OnEditSelectNone)
    ON_COMMAND(32847, &CFenwirthMFCDoc::OnEditSelectByTime)
    ON_COMMAND(33589, &CFenwirthMFCDoc::OnEditSelectToggleAll)
    ON_COMMAND(32792, &CFenwirthMFCDoc::OnEditSelectLinked)
    ON_UPDATE_COMMAND_UI(32792, &CFenwirthMFCDoc::OnUpdateEditSelectLinked)
    ON_COMMAND(33178, &CFenwirthMFCDoc::OnEditSelectFromLoop)
    ON_COMMAND_RANGE(kCmdSelectFromNow, kCmdSelectToEnd, &CFenwirthMFCDoc::OnEditMoveRangeEnd)
    ON_UPDATE_COMMAND_UI(32847, &CFenwirthMFCDoc::OnUpdateEditSelectByTime)
    ON_COMMAND(kCmdQuantize, &CFenwirthMFCDoc::OnEditQuantize)
    ON_UPDATE_COMMAND_UI(kCmdQuantize, &CFenwirthMFCDoc::OnUpdateEditQuantize)
    ON_COMMAND(kCmdTranspose, &CFenwirthMFCDoc::OnEditTranspose)
    ON_UPDATE_COMMAND_UI(kCmdTranspose, &CFenwirthMFCDoc::OnUpdateEditSelClip)
    ON_COMMAND(kCmdVelocityScale, &CFenwirthMFCDoc::OnEditVelocityScale)
    ON_UPDATE_COMMAND_UI(kCmdVelocityScale, &CFenwirthMFCDoc::OnUpdateEditSel)
    ON_COMMAND(kCmdDeglitch, &CFenwirthMFCDoc::OnEditDeglitch)
    ON_UPDATE_COMMAND_UI(kCmdDeglitch, &CFenwirthMFCDoc::OnUpdateEditSelClip)
    ON_COMMAND(kCmdInsertControllers, &CFenwirthMFCDoc::OnEditInsertControllers)
    ON_UPDATE_COMMAND_UI(kCmdInsertControllers, &CFenwirthMFCDoc::OnUpdateEditTracks)
    ON_COMMAND(kCmdInsertPatch, &CFenwirthMFCDoc::OnInsertBankPatch)
    ON_UPDATE_COMMAND_UI(kCmdInsertPatch, &CFenwirthMFCDoc::OnUpdateInsertBankPatch)
    ON_COMMAND(kCmdFitImprovisation, &CFenwirthMFCDoc::OnEditFitImprovisation)
    ON_UPDATE_COMMAND_UI(kCmdFitImprovisation, &CFenwirthMFCDoc::OnUpdateEditSelClip)
    ON_COMMAND(kCmdFitToTime, &CFenwirthMFCDoc::OnEditFitToTime)
    ON_COMMAND(kCmdTrackWipe, &CFenwirthMFCDoc::OnTrackWipe)
    ON_UPDATE_COMMAND_UI(kCmdTrackWipe, &CFenwirthMFCDoc::OnUpdateTrackWipe)
    ON_UPDATE_COMMAND_UI(kCmdFitToTime, &CFenwirthMFCDoc::OnUpdateEditSelClip)
    ON_COMMAND(kCmdRetrograde, &CFenwirthMFCDoc::OnEditRetrograde)
    ON_COMMAND(kCmdLength, &CFenwirthMFCDoc::OnEditLength)
    ON_COMMAND(kCmdGrooveQuantize, &CFenwirthMFCDoc::OnEditGrooveQuantize)
    ON_UPDATE_COMMAND_UI(kCmdGrooveQuantize, &CFenwirthMFCDoc::OnUpdateEditQuantize)
    ON_UPDATE_COMMAND_UI(kCmdLength, &CFenwirthMFCDoc::OnUpdateEditSelClip)
    ON_COMMAND(kCmdSlide, &CFenwirthMFCDoc::OnEditSlide)
    ON_UPDATE_COMMAND_UI(kCmdSlide, &CFenwirthMFCDoc::OnUpdateEditSlide)
    ON_UPDATE_COMMAND_UI(kCmdRetrograde, &CFenwirthMFCDoc::OnUpdateEditSelClip)
    ON_COMMAND_RANGE(kCmdNudgeEarlier1, kCmdNudgeLater1, &CFenwirthMFCDoc::OnEditNudge)
    ON_UPDATE_COMMAND_UI_RANGE(kCmdNudgeEarlier1, kCmdNudgeLater1, &CFenwirthMFCDoc::OnUpdateEditSel)
    ON_COMMAND_RANGE(kCmdNudgeEarlier2, kCmdNudgeDown, &CFenwirthMFCDoc::OnEditNudge)
    ON_UPDATE_COMMAND_UI_RANGE(kCmdNudgeEarlier2, kCmdNudgeDown, &CFenwirthMFCDoc::OnUpdateEditSel)
    ON_COMMAND(kCmdSelectByFilter, &CFenwirthMFCDoc::OnEditSelectByFilter)
    ON_UPDATE_COMMAND_UI(kCmdSelectByFilter, &CFenwirthMFCDoc::OnUpdateEditSel)
    ON_COMMAND(kCmdGotoSearch, &CFenwirthMFCDoc::OnGotoSearch)
    ON_COMMAND(kCmdGotoSearchNext, &CFenwirthMFCDoc::OnGotoSearchNext)
    ON_UPDATE_COMMAND_UI(kCmdGotoSearch, &CFenwirthMFCDoc::OnUpdateGotoSearch)
    ON_UPDATE_COMMAND_UI(kCmdGotoSearchNext, &CFenwirthMFCDoc::OnUpdateGotoSearch)
    ON_COMMAND(kCmdInsertMarkerAtNow, &CFenwirthMFCDoc::OnInsertMarkerAtNow)
    ON_COMMAND(kCmdInsertTempoAtNow, &CFenwirthMFCDoc::OnInsertTempoAtNow)
    ON_UPDATE_COMMAND_UI(kCmdInsertTempoAtNow, &CFenwirthMFCDoc::OnUpdateInsertTempoAtNow)
    ON_COMMAND(kCmdInsertTempoSeries, &CFenwirthMFCDoc::OnInsertTempoSeries)
    ON_UPDATE_COMMAND_UI(kCmdInsertTempoSeries, &CFenwirthMFCDoc::OnUpdateInsertTempoSeries)
    ON_COMMAND(kCmdInterpolate, &CFenwirthMFCDoc::OnEditInterpolate)
    ON_UPDATE_COMMAND_UI(kCmdInterpolate, &CFenwirthMFCDoc::OnUpdateEditSelClip)
    ON_COMMAND(kCmdEditCopy, &CFenwirthMFCDoc::OnEditCopy)
    ON_UPDATE_COMMAND_UI(kCmdEditCopy, &CFenwirthMFCDoc::OnUpdateEditCopy)
    ON_COMMAND(kCmdEditCut, &CFenwirthMFCDoc::OnEditCut)
    ON_UPDATE_COMMAND_UI(kCmdEditCut, &CFenwirthMFCDoc::OnUpdateEditCopy)
    ON_COMMAND(kCmdEditDelete, &CFenwirthMFCDoc::OnEditDelete)
    ON_UPDATE_COMMAND_UI(kCmdEditDelete, &CFenwirthMFCDoc::OnUpdateEditCopy)
    ON_COMMAND(kCmdEditPaste, &CFenwirthMFCDoc::OnEditPaste)
    ON_UPDATE_COMMAND_UI(kCmdEditPaste, &CFenwirthMFCDoc::OnUpdateEditPaste)
    ON_COMMAND(kCmdInsertTime, &CFenwirthMFCDoc::OnEditInsertTime)
    ON_UPDATE_COMMAND_UI(kCmdInsertTime, &CFenwirthMFCDoc::OnUpdateEditInsertTime)
    ON_COMMAND(kCmdSplitClips, &CFenwirthMFCDoc::OnEditSplitClips)
    ON_UPDATE_COMMAND_UI(kCmdSplitClips, &CFenwirthMFCDoc::OnUpdateEditSplitClips)
    ON_COMMAND(kCmdCreateClips, &CFenwirthMFCDoc::OnEditCreateClips)
    ON_UPDATE_COMMAND_UI(kCmdCreateClips, &CFenwirthMFCDoc::OnUpdateEditCreateClips)
    ON_COMMAND(kCmdApplyTrimming, &CFenwirthMFCDoc::OnEditApplyTrimming)
    ON_UPDATE_COMMAND_UI(kCmdApplyTrimming, &CFenwirthMFCDoc::OnUpdateEditApplyTrimming)
    ON_COMMAND(kCmdClipMuteToggle, &CFenwirthMFCDoc::OnClipMuteToggle)
    ON_UPDATE_COMMAND_UI(kCmdClipMuteToggle, &CFenwirthMFCDoc::OnUpdateClipMuteToggle)
    ON_COMMAND(kCmdSelectionFade, &CFenwirthMFCDoc::OnEditSelectionFade)
    ON_UPDATE_COMMAND_UI(kCmdSelectionFade, &CFenwirthMFCDoc::OnUpdateEditSelectionFade)
    ON_COMMAND(kCmdClipMuteByTime, &CFenwirthMFCDoc::OnClipMuteByTime)
    ON_UPDATE_COMMAND_UI(kCmdClipMuteByTime, &CFenwirthMFCDoc::OnUpdateClipMuteByTime)
    ON_COMMAND(33609, &CFenwirthMFCDoc::OnConvertToLoopClips)
    ON_UPDATE_COMMAND_UI(33609, &CFenwirthMFCDoc::OnUpdateConvertToLoopClips)
    ON_COMMAND(32938, &CFenwirthMFCDoc::OnFileExportAudio)
    ON_COMMAND(34990, &CFenwirthMFCDoc::OnFileExportOmf)
    ON_UPDATE_COMMAND_UI(34990, &CFenwirthMFCDoc::OnUpdateFileExportOmf)
    ON_COMMAND(34540, &CFenwirthMFCDoc::OnFileExportVideo)
    ON_UPDATE_COMMAND_UI(34540, &CFenwirthMFCDoc::OnUpdateFileExportVideo)
    ON_COMMAND(34471, &CFenwirthMFCDoc::OnTrackBounceToTrack)
    ON_UPDATE_COMMAND_UI(34471, &CFenwirthMFCDoc::OnUpdateFileExportAudio)
    ON_COMMAND(33949, &CFenwirthMFCDoc::OnTrackFreeze)
    ON_COMMAND(kCmdFreezeOptions, &CFenwirthMFCDoc::OnTrackFreezeOptions)
    ON_UPDATE_COMMAND_UI(33949, &CFenwirthMFCDoc::OnUpdateTrackFreeze)
    ON_COMMAND(33953, &CFenwirthMFCDoc::OnTrackThaw)
    ON_UPDATE_COMMAND_UI(33953, &CFenwirthMFCDoc::OnUpdateTrackThaw)
    ON_COMMAND(33952, &CFenwirthMFCDoc::OnTrackQuickUnfreeze)
    ON_UPDATE_COMMAND_UI(33952, &CFenwirthMFCDoc::OnUpdateTrackThaw)
    ON_COMMAND(34357, &CFenwirthMFCDoc::OnProcessCreatePitchRegion)
    ON_UPDATE_COMMAND_UI(34357, &CFenwirthMFCDoc::OnUpdateProcessCreatePitchRegion)
    ON_COMMAND(34359, &CFenwirthMFCDoc::OnProcessRemovePitchRegion)
    ON_UPDATE_COMMAND_UI(34359, &CFenwirthMFCDoc::OnUpdateProcessRemovePitchRegion)
    ON_COMMAND(34358, &CFenwirthMFCDoc::OnPitchEditingSwitch)
    ON_UPDATE_COMMAND_UI(34358, &CFenwirthMFCDoc::OnUpdatePitchEditingSwitch)
    ON_COMMAND(34356, &CFenwirthMFCDoc::OnPitchEditingSwitch)
    ON_UPDATE_COMMAND_UI(34356, &CFenwirthMFCDoc::OnUpdatePitchEditingSwitchAll)
    ON_COMMAND(34360, &CFenwirthMFCDoc::OnPitchEditorOpen)
    ON_UPDATE_COMMAND_UI(34360, &CFenwirthMFCDoc::OnUpdatePitchEditorOpen)
    ON_COMMAND(33951, &CFenwirthMFCDoc::OnTrackFreezeSynth)
    ON_UPDATE_COMMAND_UI(33951, &CFenwirthMFCDoc::OnUpdateTrackFreezeSynth)
    ON_COMMAND(33954, &CFenwirthMFCDoc::OnTrackThawSynth)
    ON_UPDATE_COMMAND_UI(33954, &CFenwirthMFCDoc::OnUpdateTrackThawSynth)
    ON_COMMAND(33958, &CFenwirthMFCDoc::OnTrackQuickUnfreezeSynth)
    ON_UPDATE_COMMAND_UI(33958, &CFenwirthMFCDoc::OnUpdateTrackThawSynth)
    ON_UPDATE_COMMAND_UI(32938, &CFenwirthMFCDoc::OnUpdateFileExportAudio)
    ON_COMMAND(kCmdBounceSelectionToClips, &CFenwirthMFCDoc::OnProcessBounceToClips)
    ON_COMMAND(33286, &CFenwirthMFCDoc::OnProcessApplyTrackEffects)
    ON_UPDATE_COMMAND_UI(33286, &CFenwirthMFCDoc::OnUpdateProcessAudio)
    ON_UPDATE_COMMAND_UI(kCmdBounceSelectionToClips, &CFenwirthMFCDoc::OnUpdateProcessAudio)
    ON_COMMAND(34478, &CFenwirthMFCDoc::OnChangeAudioFormat)
    ON_UPDATE_COMMAND_UI(34478, &CFenwirthMFCDoc::OnUpdateChangeAudioFormat)
    ON_COMMAND(33245, &CFenwirthMFCDoc::OnChangeAudioFormat)
    ON_UPDATE_COMMAND_UI(33245, &CFenwirthMFCDoc::OnUpdateChangeAudioFormat)
    ON_COMMAND_RANGE(56448, 57119, &CFenwirthMFCDoc::OnProcessPlugIn)
    ON_UPDATE_COMMAND_UI_RANGE(56448, 57119, &CFenwirthMFCDoc::OnUpdateProcessPlugIn)
    ON_COMMAND_RANGE(56384, 56446, &CFenwirthMFCDoc::OnProcessMidiPlugIn)
    ON_UPDATE_COMMAND_UI_RANGE(56384, 56446, &CFenwirthMFCDoc::OnUpdateProcessMidiPlugIn)
    ON_COMMAND_RANGE(32861, 32861, &CFenwirthMFCDoc::OnProcessAudioLevel)
    ON_UPDATE_COMMAND_UI_RANGE(32861, 32861, &CFenwirthMFCDoc::OnUpdateProcessAudio)
    ON_COMMAND_RANGE(34367, 34367, &CFenwirthMFCDoc::OnProcessAudioLevel)
    ON_COMMAND_RANGE(32855, 32855, &CFenwirthMFCDoc::OnProcessAudioLevel)
    ON_COMMAND_RANGE(32854, 32854, &CFenwirthMFCDoc::OnProcessAudioLevel)
    ON_UPDATE_COMMAND_UI_RANGE(32854, 32854, &CFenwirthMFCDoc::OnUpdateProcessAudio)
    ON_UPDATE_COMMAND_UI_RANGE(32855, 32855, &CFenwirthMFCDoc::OnUpdateProcessAudio)
    ON_UPDATE_COMMAND_UI_RANGE(34367, 34367, &CFenwirthMFCDoc::OnUpdateProcessAudio)
    ON_COMMAND_RANGE(32856, 32856, &CFenwirthMFCDoc::OnProcessAudio)
    ON_UPDATE_COMMAND_UI_RANGE(32856, 32856, &CFenwirthMFCDoc::OnUpdateProcessAudio)
    ON_COMMAND_RANGE(32864, 32864, &CFenwirthMFCDoc::OnProcessAudio)
    ON_UPDATE_COMMAND_UI_RANGE(32864, 32864, &CFenwirthMFCDoc::OnUpdateProcessAudio)
    ON_COMMAND_RANGE(34369, 34369, &CFenwirthMFCDoc::OnProcessAudio)
    ON_UPDATE_COMMAND_UI_RANGE(34369, 34369, &CFenwirthMFCDoc::OnUpdateProcessAudio)
    ON_COMMAND_RANGE(32862, 32863, &CFenwirthMFCDoc::OnProcessAudio)
    ON_UPDATE_COMMAND_UI_RANGE(32862, 32863, &CFenwirthMFCDoc::OnUpdateProcessAudio)
    ON_COMMAND_RANGE(32917, 32917, &CFenwirthMFCDoc::OnTrackStateToggle)
    ON_UPDATE_COMMAND_UI_RANGE(32917, 32917, &CFenwirthMFCDoc::OnUpdateTrackStateToggle)
    ON_COMMAND_RANGE(33572, 33572, &CFenwirthMFCDoc::OnTrackAutomationWrite)
    ON_UPDATE_COMMAND_UI_RANGE(33572, 33572, &CFenwirthMFCDoc::OnUpdateTrackAutomationWrite)
    ON_COMMAND_RANGE(32915, 32915, &CFenwirthMFCDoc::OnTrackRename)
    ON_UPDATE_COMMAND_UI_RANGE(32915, 32915, &CFenwirthMFCDoc::OnUpdateTrackRename)
    ON_COMMAND_RANGE(32927, 32927, &CFenwirthMFCDoc::OnTrackStateToggle)
    ON_UPDATE_COMMAND_UI_RANGE(32927, 32927, &CFenwirthMFCDoc::OnUpdateTrackStateToggle)
    ON_COMMAND_RANGE(32993, 32994, &CFenwirthMFCDoc::OnTrackStateToggle)
    ON_UPDATE_COMMAND_UI_RANGE(32993, 32994, &CFenwirthMFCDoc::OnUpdateTrackStateToggle)
    ON_COMMAND_RANGE(32919, 32926, &CFenwirthMFCDoc::OnTrackPropertyCommand)
    ON_UPDATE_COMMAND_UI_RANGE(32919, 32926, &CFenwirthMFCDoc::OnUpdateTrackPropertyCommand)
    ON_COMMAND_RANGE(33821, 33821, &CFenwirthMFCDoc::OnTrackStateToggle)
    ON_UPDATE_COMMAND_UI_RANGE(33821, 33821, &CFenwirthMFCDoc::OnUpdateTrackStateToggle)
    ON_COMMAND(32916, &CFenwirthMFCDoc::OnTrackMuteCommand)
    ON_UPDATE_COMMAND_UI(32916, &CFenwirthMFCDoc::OnUpdateTrackMuteCommand)
    ON_COMMAND(32918, &CFenwirthMFCDoc::OnTrackPortCommand)
    ON_UPDATE_COMMAND_UI(32918, &CFenwirthMFCDoc::OnUpdateTrackPortCommand)
    ON_COMMAND(32778, &CFenwirthMFCDoc::OnTrackProperties)
    ON_UPDATE_COMMAND_UI(32778, &CFenwirthMFCDoc::OnUpdateTrackProperties)
    ON_COMMAND(33028, &CFenwirthMFCDoc::OnTrackSources)
    ON_UPDATE_COMMAND_UI(33028, &CFenwirthMFCDoc::OnUpdateTrackSources)
    ON_COMMAND(34103, &CFenwirthMFCDoc::OnTrackIcon)
    ON_UPDATE_COMMAND_UI(34103, &CFenwirthMFCDoc::OnUpdateTrackIcon)
    ON_COMMAND(34105, &CFenwirthMFCDoc::OnTrackIconReset)
    ON_UPDATE_COMMAND_UI(34105, &CFenwirthMFCDoc::OnUpdateTrackIcon)
    ON_COMMAND(kCmdUnlinkClips, &CFenwirthMFCDoc::OnEditUnlinkClips)
    ON_UPDATE_COMMAND_UI(kCmdUnlinkClips, &CFenwirthMFCDoc::OnUpdateEditUnlinkClips)
    ON_COMMAND(kCmdMidiToShapes, &CFenwirthMFCDoc::OnEditMidiToShapes)
    ON_UPDATE_COMMAND_UI(kCmdMidiToShapes, &CFenwirthMFCDoc::OnUpdateEditMidiToShapes)
    ON_COMMAND(kCmdTrackOrder, &CFenwirthMFCDoc::OnSortTracks)
    ON_UPDATE_COMMAND_UI(kCmdTrackOrder, &CFenwirthMFCDoc::OnUpdateSortTracks)
    ON_COMMAND(32929, &CFenwirthMFCDoc::OnCloneTracks)
    ON_UPDATE_COMMAND_UI(32929, &CFenwirthMFCDoc::OnUpdateCloneTracks)
    ON_COMMAND(CScaleLibrary::kCmdScaleManager, &CFenwirthMFCDoc::OnScaleManager)
    ON_UPDATE_COMMAND_UI(CScaleLibrary::kCmdScaleManager, &CFenwirthMFCDoc::OnUpdateScaleCommand)
    ON_COMMAND(CScaleLibrary::kCmdScaleSettings, &CFenwirthMFCDoc::OnScaleSettings)
    ON_UPDATE_COMMAND_UI(CScaleLibrary::kCmdScaleSettings, &CFenwirthMFCDoc::OnUpdateScaleCommand)
    ON_COMMAND_RANGE(CScaleLibrary::kFirstScaleCommand, CScaleLibrary::kLastScaleCommand, &CFenwirthMFCDoc::OnScaleChoice)
    ON_UPDATE_COMMAND_UI_RANGE(CScaleLibrary::kFirstScaleCommand, CScaleLibrary::kLastScaleCommand,
                               &CFenwirthMFCDoc::OnUpdateScaleChoice)
    ON_COMMAND(kCmdSnapToScaleTracks, &CFenwirthMFCDoc::OnSnapToScaleTracks)
    ON_UPDATE_COMMAND_UI(kCmdSnapToScaleTracks, &CFenwirthMFCDoc::OnUpdateSnapToScaleTracks)
    ON_COMMAND(ID_FILE_CLOSE, &CFenwirthMFCDoc::OnFileCloseProject)
    ON_COMMAND(kCmdInputMonitoring, &CFenwirthMFCDoc::OnInputMonitoring)
    ON_UPDATE_COMMAND_UI(kCmdInputMonitoring, &CFenwirthMFCDoc::OnUpdateInputMonitoring)
    ON_COMMAND_RANGE(kCmdFirstSyncMode, kCmdLastSyncMode, &CFenwirthMFCDoc::OnSyncMode)
    ON_UPDATE_COMMAND_UI_RANGE(kCmdFirstSyncMode, kCmdLastSyncMode, &CFenwirthMFCDoc::OnUpdateSyncMode)
    ON_COMMAND_RANGE(kCmdOutputSwitch1, kCmdOutputSwitch2, &CFenwirthMFCDoc::OnOutputSwitch)
    ON_UPDATE_COMMAND_UI_RANGE(kCmdOutputSwitch1, kCmdOutputSwitch2, &CFenwirthMFCDoc::OnUpdateOutputSwitch)
    ON_COMMAND_RANGE(kCmdAutomationOffset, kCmdAutomationOffsetAlt, &CFenwirthMFCDoc::OnAutomationOffset)
    ON_UPDATE_COMMAND_UI_RANGE(kCmdAutomationOffset, kCmdAutomationOffsetAlt, &CFenwirthMFCDoc::OnUpdateAutomationOffset)
END_MESSAGE_MAP()

namespace {
// The sync mode each command sets, in command order: the third is audio (3), the fourth MIDI time
// code (2).
constexpr LONG kSyncModes[] = {0, 1, 3, 2};

// Asks about this project alone; another project playing does not count. The null test matters:
// without it a missing project would equal the null that a transport playing nothing may give.
BOOL PlaysProject(CSeq* project) {
    CTransportCommands* transport = ProgramTransport();
    return transport && project && transport->PlayingProject() == project;
}
}  // namespace

void CFenwirthMFCDoc::OnSyncMode(UINT id) {
    CSeq* project = GetSeq();
    // The range test protects the table lookup that follows. A project that is playing keeps its
    // mode, whether or not the menu item was greyed.
    if (!project || id < kCmdFirstSyncMode || id > kCmdLastSyncMode || PlaysProject(project)) return;
    // The commands' order is not the modes' order: the third command has index 2 and sets mode 3,
    // the fourth has index 3 and sets mode 2.
    const LONG mode = kSyncModes[id - kCmdFirstSyncMode];
    // Choosing the mode that is already set ends here, so it does not mark the project as
    // modified.
    if (project->GetPlayState() == mode) return;
    project->SetPlayState(mode);
    // A busy engine bound to the project keeps the mode as it was.
    if (project->GetPlayState() != mode) return;
    SetModifiedFlag(TRUE);
}

namespace {
// The output settings' switch a command toggles: the fourth of the record's first part, the first
// of its second.
BOOL* OutputSwitch(CSeq* project, UINT id) {
    // The pointer returned leads into the project's own settings, so a write through it changes
    // the project at once. It is fetched anew for each command and not kept.
    if (!project) return nullptr;
    if (id == kCmdOutputSwitch1) return &project->m_outputProps.m_outFlag3;
    if (id == kCmdOutputSwitch2) return &project->m_outputProps.m_outFlag6;
    return nullptr;
}

// Wider than PlaysProject: any playing project counts, because the output switches are locked
// during all playback.
BOOL TransportPlays() {
    CTransportCommands* transport = ProgramTransport();
    return transport && transport->IsPlaying();
}
}  // namespace

void CFenwirthMFCDoc::OnOutputSwitch(UINT id) {
    BOOL* flag = OutputSwitch(GetSeq(), id);
    // A null pointer covers both a missing project and an id that is neither switch.
    if (!flag || TransportPlays()) return;
    *flag = *flag ? FALSE : TRUE;
    SetModifiedFlag(TRUE);
}

void CFenwirthMFCDoc::OnUpdateOutputSwitch(CCmdUI* ui) {
    if (!ui) return;
    // The handler serves both switches and learns from the id which one is being drawn.
    const BOOL* flag = OutputSwitch(GetSeq(), ui->m_nID);
    ui->Enable(flag && !TransportPlays());
    // The mark shows the stored state even while playback greys the item.
    ui->SetCheck(flag && *flag ? 1 : 0);
}

// The id is not used: all commands of the range do the same toggle.
void CFenwirthMFCDoc::OnAutomationOffset(UINT) {
    if (!GetSeq()) return;
    // Since one group in offset mode counts as on, a mixed project is first switched off: with two
    // of five groups in the mode, the first press takes it off every group, and the second sets it
    // on those that can take an offset.
    SetAutomationOffsetMode(IsAutomationOffsetMode() ? FALSE : TRUE);
    SetModifiedFlag(TRUE);
}

void CFenwirthMFCDoc::OnUpdateAutomationOffset(CCmdUI* ui) {
    if (!ui) return;
    ui->Enable(TRUE);
    // The project is tested first, so without one the item is shown unchecked.
    ui->SetCheck(GetSeq() && IsAutomationOffsetMode() ? 1 : 0);
}

void CFenwirthMFCDoc::OnFileCloseProject() {
    // The playing test stands first, so a playing project is refused without a warning about a
    // synth being raised as well.
    if (PlaysProject(GetSeq()) || WarnIfSynthRefusesClose()) return;
    // The framework's close asks SaveModified before it frees the document, and that answers FALSE
    // during an audition, so the project also stays open then.
    CDocument::OnFileClose();
}

void CFenwirthMFCDoc::OnInputMonitoring() { ToggleInputMonitoring(this); }

void CFenwirthMFCDoc::OnUpdateInputMonitoring(CCmdUI* ui) {
    if (!ui) return;
    // Three conditions: a project, no recording, and at least one track that the monitoring switch
    // would act on.
    ui->Enable(GetSeq() && !IsProgramRecording() && !InputMonitoringTracks(this).empty());
    ui->SetCheck(IsInputMonitoringOn(this) ? 1 : 0);
}

void CFenwirthMFCDoc::OnUpdateSyncMode(CCmdUI* ui) {
    if (!ui) return;
    CSeq* project = GetSeq();
    const UINT id = ui->m_nID;
    // Enabled under the same test that OnSyncMode makes, so the menu and the command agree.
    ui->Enable(project && !PlaysProject(project));
    // The whole chain of && is the condition of the choice. The range is tested before the table
    // is read, so an id outside it gives no mark and no read past the table.
    ui->SetCheck(project && id >= kCmdFirstSyncMode && id <= kCmdLastSyncMode &&
                 project->GetPlayState() == kSyncModes[id - kCmdFirstSyncMode] ? 1 : 0);
}

void CFenwirthMFCDoc::OnScaleManager() {
    // The handler tests for recording itself and does not rely on the menu item being greyed. The
    // other scale commands that change something through a dialog or menu do the same.
    if (IsProgramRecording()) return;
    ShowScaleManager(AfxGetMainWnd());
}

void CFenwirthMFCDoc::OnScaleSettings() {
    if (IsProgramRecording()) return;
    // The project is marked as modified only when the dialog reports a change.
    if (ShowScaleSettings(AfxGetMainWnd())) SetModifiedFlag(TRUE);
}

void CFenwirthMFCDoc::OnUpdateScaleCommand(CCmdUI* ui) {
    if (ui) ui->Enable(!IsProgramRecording());
}

// Applies a choice from the scale menu to the current track. The change runs inside the recorder,
// so that it can be undone.
void CFenwirthMFCDoc::OnScaleChoice(UINT id) {
    if (IsProgramRecording()) return;
    CTrack* track = GetTrack(m_currentTrack);
    // The function captures nothing; the menu id comes in as its second argument, as a LONG, and
    // is turned back into a UINT here. Without a scale library the snapper is left as it was.
    const auto apply = [](CPitchSnapper* snapper, LONG command) {
        if (CScaleLibrary* library = GetScaleLibrary()) library->ApplyScaleMenuCommand(UINT(command), snapper);
    };
    // When no change was recorded, neither the modified flag nor the hint follows.
    if (!RecordPitchSnapperChange(this, track, apply, LONG(id))) return;
    SetModifiedFlag(TRUE);
    NotifyViews(nullptr, 6, track->GetId());  // the track's strip and rows
}

void CFenwirthMFCDoc::OnUpdateScaleChoice(CCmdUI* ui) {
    // The menu is live only when the current track has a snapper, which is what a choice would be
    // applied to.
    if (ui) ui->Enable(!IsProgramRecording() && CPitchSnapper::OfTrack(GetTrack(m_currentTrack)) != nullptr);
}

// One switch for several tracks: if any snapper among them is off, all are turned on, otherwise
// all are turned off.
void CFenwirthMFCDoc::OnSnapToScaleTracks() {
    if (!m_seq) return;
    std::vector<LONG> ids;
    if (FAILED(m_seq->GetTrackIds(&ids, FALSE))) return;
    CTrkEvtSelection* selection = GetSelection();
    // Without selected tracks or streams, the command reaches the tracks of the whole project.
    const bool restricted = selection && selection->HasSelectedTracksOrStreams();
    const LONG current = GetCurrentTrack();
    std::vector<CTrack*> tracks;
    bool someOff = false;
    for (LONG id : ids) {
        // The current track takes part even when it is not selected. The selection pointer can be
        // used here, since restricted is true only when there is one.
        if (restricted && id != current && !selection->IsTrackInSelection(id)) continue;
        CTrack* track = GetTrack(id);
        // Ids without a track, audio tracks and tracks without a snapper are passed over, and so
        // they have no say in whether the switch turns on or off.
        if (!track || track->IsAudioTrack()) continue;
        CPitchSnapper* snapper = CPitchSnapper::OfTrack(track);
        if (!snapper) continue;
        tracks.push_back(track);
        // With snappers on, off, on, this becomes true and all three go on. On the next press none
        // is off, so all three go off.
        if (!snapper->IsEnabled()) someOff = true;
    }
    // All tracks go to the recorder in one call with the same target value, so no track is flipped
    // on its own. If nothing is recorded, the views and the modified flag are left alone.
    if (!RecordPitchSnapperChanges(this, tracks, [](CPitchSnapper* s, LONG on) { s->SetEnabled(on); },
                                   someOff ? 1 : 0))
        return;
    // The same hint as OnScaleChoice sends, but with -1 in place of a track id, because several
    // tracks may have changed.
    NotifyViews(nullptr, 6, -1);
    SetModifiedFlag(TRUE);
}

void CFenwirthMFCDoc::OnUpdateSnapToScaleTracks(CCmdUI* ui) {
    if (ui) ui->Enable(TRUE);
}

void CFenwirthMFCDoc::OnInsertBus() {
    // InsertBus checks the limit too, but only returns a code; the test here comes first so that
    // the user is told.
    if (!WarnAtBusLimit(this)) return;
    LONG id = -1;
    // Sent after InsertBus has already announced the changed bus list, so views that answer it can
    // find the new bus by its id. The -1 given as the position names no particular place.
    if (SUCCEEDED(InsertBus(&id, kPlainBusKind, -1, 1)) && id >= 0) NotifyViews(nullptr, kHintBusInserted, id);
}

// Differs from OnInsertBus only in the flags, 3 in place of 1. The bus is of the plain kind all
// the same, so it counts towards the same limit.
void CFenwirthMFCDoc::OnInsertSurroundBus() {
    if (!WarnAtBusLimit(this)) return;
    LONG id = -1;
    if (SUCCEEDED(InsertBus(&id, kPlainBusKind, -1, 3)) && id >= 0) NotifyViews(nullptr, kHintBusInserted, id);
}

// Buses change the graph the engine plays: not while it records (the engine objects tell only
// that it runs, so not while it runs).
void CFenwirthMFCDoc::OnUpdateInsertBus(CCmdUI* ui) {
    // Serves both insert commands. The limit is not part of the test: at the limit the items stay
    // enabled, and the handlers warn when one is chosen.
    ui->Enable(!m_services.engineObjects->IsSequencerBusy() && GetProjectGraph() != nullptr);
}
