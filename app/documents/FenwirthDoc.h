// The project document: one per open project. It holds the project (CSeq), keeps the registry
// of open projects, and opens and saves the project file, the format of a save chosen by the
// file's extension.
#pragma once

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "app/documents/EditRules.h"
#include "app/documents/RenderedFiles.h"
#include "app/documents/SynthFreezeHost.h"
#include "commands/EditDocument.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/UndoHistory.h"
#include "commands/undo/UndoComposite.h"
#include "model/engine/AutomationFwd.h"
#include "model/engine/ProjectServices.h"

#include "platform/mfc/Document.h"

class CIconManager;
#include "ui/framework/views/BaseDocument.h"

class CSeq;
struct PasteOptions;
class CTrack;
class CStream;
class CXTime;
class CAudDocument;
class CAppAudioEngine;
class CClipComposition;
struct AudioProcessRun;
struct RemoveDcParams;
struct PitchDetectOptions;
struct BounceSettings;
struct SelectionFadeSettings;
struct MixSource;
class CProjectLoopFiles;
class CProjectFileParts;
class CProjectAudioEvents;
struct TrackTemplateOptions;
struct MergedCopies;
class CProjectGraph;
class CRenderCopy;
class CCmdUI;
class CDocEditPause;
class CFenwCommand;
class CPlugIn;

// The number of steps an undo history keeps ("Undo", "MaxUndoSteps"; 128 when not set), and
// the user's new number stored there.
LONG ReadMaxUndoSteps();
void WriteMaxUndoSteps(LONG steps);

// Select from Now, to Now, from Start and to End, in that order.
enum : UINT { kCmdSelectFromNow = 32848, kCmdSelectToEnd = 32851 };

// Hints of the document's change notifications.
enum : LONG {
    kHintInstrumentsChanged = 25,
    // An edit (an opened project's set-up too) begins and ends.
    kHintEditBegins = 29,
    kHintEditEnds = 30,
    kHintBusDeleting = 19,
    kHintBusesChanged = 21,
    kHintBusInserted = 39,
    // The rewind position (the stored now time) changed; the value is it in whole ticks.
    kHintRewindPosition = 35,
    // A recording gave the track (the value) take lanes: each track window shows its lanes.
    kHintTakeLanes = 42,
};

class CUndoComposite;
class CFenwirthDoc : public CDocument, public CBaseDocument, public IEditDocument {
    DECLARE_DYNAMIC(CFenwirthDoc)
public:
    ~CFenwirthDoc() override;

    // The document of a project, null when none has it.
    static CFenwirthDoc* FromSeq(CSeq* project);
    static int GetOpenCount();

    LONG GetCurrentTrack() override { return m_currentTrack; }
    void SetCurrentTrack(LONG trackId, BOOL notify) override;
    // In the project bound to the engine, a MIDI track becomes the program's echo track (the one
    // MIDI input echoes through while its own echo is off); the strips show the change.
    void FollowEchoTrack(LONG trackId);
    // The track is the program's echo track in this project (without the program's transport:
    // the current track).
    BOOL IsEchoTrack(LONG trackId);
    LONG TrackIndexToId(LONG index) override;
    LONG TrackIdToIndex(LONG trackId) override;
    CDocument* GetDocument() override { return this; }
    CSeq* GetSeq() override { return m_seq; }
    CBaseDocTemplate* GetDocTemplate() override;

    // Track access; null, 0 or FALSE without a project.
    CTrack* GetTrack(LONG id);
    CTrack* GetTrackAt(LONG index);
    LONG GetTrackCount(BOOL withReserved);
    BOOL HasTrack(LONG id);
    CTrack* GetReservedTrack();
    BOOL IsDocumentReady() const { return m_ready; }
    virtual void SetDocumentReady(BOOL ready) { m_ready = ready ? TRUE : FALSE; }

    // ---- The selection ------------------------------------------------------------------------
    // What the next edit acts on; null without a project.
    CTrkEvtSelection* GetSelection() { return m_selection.get(); }
    // The tracks a track view opened now shows: the selected ones, else the current track.
    std::vector<LONG> GetSelectedOrCurrentTracks();
    // The views hear that the selection changed (hint 13).
    void NotifySelectionChanged(CView* sender);
    // The selection becomes the clips of the track's layer; E_FAIL for a track that does not
    // exist or does not show layers.
    HRESULT SelectLayer(LONG trackId, LONG layer);

    // ---- Clip layers: each operation is one group in the undo history ----------------------
    // A target is a track id, or -1 for the current track and every selected track, in display
    // order. Tracks that do not show layers are left alone.
    // Every target that shows layers gets one more layer.
    HRESULT AddLayer(LONG target);
    // An empty layer at index (0 to the layer count); the clips from index on move up one.
    HRESULT InsertLayer(LONG trackId, LONG index);
    // The clips of the layer join the layer beneath (layer 0's stay); S_FALSE for an index past
    // the layers or a track of one layer. A step that cannot be made takes the others back: E_FAIL.
    HRESULT DeleteLayer(LONG trackId, LONG index);
    // Layers no clip uses go; the used ones are numbered from 0 in their order.
    HRESULT RemoveUnusedLayers(LONG target);
    // Each listed track (-1: the current and the selected ones) packs its clips afresh into layers
    // of clips that do not overlap, as one undoable step: the layer count grows before clips
    // move and shrinks after. E_FAIL (nothing changed) for a track that does not exist.
    HRESULT RebuildTrackLayers(LONG target);

    // Parameter gangs of the project's automation document (automation: its IUnknown). Each gang
    // carries {colour, kind} as its data: kind 0 regular (listed here, in gang order), 1 "LF".
    // A failing automation call's result is returned and nothing is listed for it.
    HRESULT CreateGang(IUnknown* automation, GUID* id, DWORD colour, LPCWSTR name);
    HRESULT DeleteGang(IUnknown* automation, const GUID& id);
    // A gang's name (at most 259 characters) and colour; its kind stays.
    HRESULT SetGangProperties(IUnknown* automation, IParamGang* gang, DWORD colour, LPCWSTR name);
    // The output gangs are the document's own: no gang dialog lists or deletes them.
    BOOL IsReservedGang(const GUID& id) const;
    HRESULT DeleteAllGangs(IUnknown* automation);
    // The quick gang: made anew (the one before dropped), kept out of the list, announced to the
    // automation document; dropped again by DropQuickGang.
    HRESULT CreateQuickGang(IUnknown* automation);
    HRESULT DropQuickGang(IUnknown* automation);
    // The list rebuilt from the document's gangs after a load; a project of an older format
    // without gangs gets the 24 default ones, "A" to "X". Then a new quick gang.
    // Without makeOutputGangs the output gangs are left to the console's output strip, which makes
    // the missing ones when it shows.
    HRESULT SyncGangs(IUnknown* automation, LONG fileFormat, BOOL makeOutputGangs = TRUE);
    // Only the list rebuilt from the gangs the automation document holds (found: how many it
    // holds, the quick gang too); nothing is made.
    HRESULT ListGangs(IUnknown* automation, unsigned int* found);
    const std::vector<GUID>& GetGangList() const { return m_gangs; }
    // The "LF" gangs, one per main after the first, that link a main's two output levels, in
    // order. MakeOutputGangs lists the ones the automation document holds and makes the missing
    // ones ("LF %d") for mainCount mains (the graph's kind-2 count).
    const std::vector<GUID>& GetOutputGangList() const { return m_outputGangs; }
    HRESULT MakeOutputGangs(IUnknown* automation, LONG mainCount);
    IParamGang* GetQuickGang() const { return m_quickGang; }
    static constexpr LONG GetDefaultGangCount() { return 24; }
    // The colour of the default gang at a place of the list, round the 24 ("A" at 0, 24, ...).
    static DWORD DefaultGangColour(size_t place);

    // The strips selected in the console views; clearing them tells the views.
    const std::set<LONG>& GetStripSelection() const { return m_strips; }
    BOOL SelectStrip(LONG id);
    void DeselectStrip(LONG id) { m_strips.erase(id); }
    void ClearStripSelection();
    BOOL IsStripSelected(LONG id) const { return m_strips.count(id) ? TRUE : FALSE; }
    // The buses selected by their strips' number corners: bus ids, kept apart from the track
    // ids above since the two number spaces overlap.
    BOOL SelectBus(LONG id);
    void DeselectBus(LONG id) { m_buses.erase(id); }
    void ClearBusSelection() { m_buses.clear(); }
    BOOL IsBusSelected(LONG id) const { return m_buses.count(id) ? TRUE : FALSE; }
    BOOL HasOtherSelectedBus(LONG id) const { return m_buses.size() > (m_buses.count(id) ? 1u : 0u); }

    // ---- The MIDI-effects switch of several tracks ---------------------------------------------
    // target: a folder id (its member tracks, unless tracks are selected) or -1 (the current
    // track and the selected tracks). The switch is each track's MIDI-effects chain
    // bypass. With any: whether there is a target; with state: whether the next toggle turns the
    // bypass off; both asks create nothing. With neither: every target's chain (made when missing)
    // is bypassed unless one already is, then none is. E_INVALIDARG with both outputs; the
    // folder lookup's failure for a folder id that has no folder.
    HRESULT ToggleTracksMidiFxFlag(LONG target, BOOL* any, BOOL* state);
    CUndoHistory& GetUndoHistory() { return m_undo; }

    // ---- The now time -------------------------------------------------------------------------
    // The project's now time moved (the model's answer: TRUE when it moved) under the guard the
    // engines need: while the engines' project records, an edit pause; else the audio graph held.
    // With gapping (the option "SetNowTimeWithGapping", or a synth of the engines' project that
    // cannot follow a moving time), the transport is stopped around the move while the engines'
    // project records or the render engine streams (and started again from the new time); else an
    // edit pause. The views then hear hint 14 with the time in whole ticks. FALSE without a project.
    BOOL SetNowTime(const CXTime& time);
    BOOL SetNowTime(const CXTime& time, BOOL gapping);
    // The project's stored now time, where a rewind goes back to (fixed-point ticks); the views
    // hear hint 35 with it in whole ticks, half a tick up. Nothing without a project.
    void StoreNowTime(LONGLONG fixedTicks);

    // ---- From, Thru, punch and automation recording -----------------------------------------
    // From and Thru as sample counts on the project's time converter (half away from zero,
    // clamped to 32 bits); nothing, or 0, without a project.
    void SetFromSamples(LONG samples);
    void SetThruSamples(LONG samples);
    LONG GetFromSamples();
    LONG GetThruSamples();
    // The automation document's punch times as fixed ticks; 0 when it cannot say.
    LONGLONG GetPunchIn();
    LONGLONG GetPunchOut();
    // The automation document's failure, or its lookup's when the project has none.
    HRESULT SetPunchIn(const CXTime& time);
    HRESULT SetPunchOut(const CXTime& time);
    HRESULT SetAutomationRecordMode(LONG mode);
    HRESULT GetAutomationRecordMode(LONG* mode);
    // The automation mode (`AUTOMATION_MODE`: none, live, read and write), saved with the project.
    HRESULT SetAutomationMode(LONG mode);
    HRESULT GetAutomationMode(LONG* mode);
    // Every connection group's recording switch: the lookups' failure, or the first group's that
    // refused (the others are still switched).
    HRESULT EnableAutomationRecord(BOOL enable);
    // The automation offset mode: on while some group is in it; switched on, every group that
    // can take an offset goes into it (and new ones do), switched off every group leaves it.
    BOOL IsAutomationOffsetMode();
    HRESULT SetAutomationOffsetMode(BOOL on);
    // Some group records; FALSE when the groups are not there.
    BOOL IsAutomationRecordEnabled();
    // fn on every connection group of the project, or only on those that can take an offset; the
    // first failure is returned, the other groups still visited.
    HRESULT ForEachConnectionGroup(BOOL offsetableOnly, const std::function<HRESULT(IParamConnectionGroup*)>& fn);
    // Whether a recording takes the track: an armed one unless it has no input at all (no port
    // and no MIDI input channel); an unarmed one only where allowed ("AllowUnArmedRecord"), and
    // then only when it is the current track and a MIDI track or the system track.
    BOOL WillTrackRecord(CTrack* track);
    BOOL WillTrackRecord(CTrack* track, BOOL allowUnArmed);

    // ---- Buses of the project's audio graph ----------------------------------------------------
    // The project's audio graph; null while the engine has none for it.
    virtual CProjectGraph* GetProjectGraph() { return nullptr; }
    // The audio engine the project's documents are made by; null for a project without one.
    virtual CAppAudioEngine* GetAudioEngine() const { return nullptr; }
    // Folders: the current track and the selected tracks that are in no folder into the folder
    // (-1: a new one; its id in madeFolder), or the chosen members out of it, each as one step of
    // the undo history (with a group given, the steps go into it instead). E_FAIL when no track
    // moves; nothing then changes.
    HRESULT MoveToFolder(LONG folderId, CUndoComposite* group = nullptr, LONG* madeFolder = nullptr);
    HRESULT TakeOutOfFolder(LONG folderId);
    // A new track folder at the end of the row order, as one step; its id, or -1 when it could
    // not be made or filed (nothing then changes).
    LONG AppendTrackFolder();
    // A track or folder row moved (a row position, or in index mode a track index), with the
    // folder it lands in (-1: from the place), as one step. FALSE when nothing was filed.
    BOOL MoveTrackRow(LONG id, LONG destination, BOOL rowMode, LONG destinationFolder);
    // The rows sorted by a key (0 name .. 6 channel), 1 ascending or 0 descending, as one step.
    BOOL SortTracks(int sortBy, int order);
    // A folder made at a row position, or one deleted (its tracks stay), each as one step.
    // E_FAIL when nothing changed.
    HRESULT InsertTrackFolder(LONG row, LONG* madeFolder = nullptr);
    HRESULT DeleteTrackFolder(LONG folderId);
    // Copies of the sources as one step (see CloneTracks); hint 20 once made.
    HRESULT CloneTracks(const struct CloneRequest& request, std::vector<LONG>* made = nullptr);
    // Fewer than 1024 plain buses (FALSE without a graph).
    BOOL CanInsertBus();
    // A bus of the kind at a position among its kind (-1: the end), as one step of the undo
    // history; flag 1 connects its automation, flag 2 makes a surround bus. E_ACCESSDENIED at 1024 plain buses (of any kind
    // asked), E_FAIL without a graph, else the graph's answer; busId gets the new bus's id.
    HRESULT InsertBus(LONG* busId, LONG kind, LONG position, DWORD flags);
    // The bus goes, with what played into it routed on (see RemoveProjectBus); the graph's
    // answer. Not undoable.
    HRESULT DeleteBus(LONG busId);
    // The bus at position from among its kind moved to position to, as one step of the undo
    // history; the graph's refusal is returned and nothing is filed.
    HRESULT MoveBus(LONG kind, LONG from, LONG to);
    // The target audio tracks' outputs to one bus: bus is a bus id, or kNewBus / kNewSurroundBus
    // for a bus made for them. target: a folder id (its audio tracks, unless tracks are selected)
    // or -1 (the current track and the selected tracks, those that are audio tracks). With a bus
    // given, tracks that cannot play to it are named in a question (string 17657); any answer but
    // Yes: S_FALSE, nothing changed. The views hear hint 21 for a new bus and 22 for the routing.
    // A step that fails takes back the whole operation (routes and the new bus) and is returned.
    enum : LONG { kNewBus = -1, kNewSurroundBus = -2 };
    HRESULT RouteTracksToBus(LONG bus, LONG target);

    // ---- Tracks as undoable steps ------------------------------------------------------------
    // A new audio or MIDI track at a display position (-1: the end) under the next id of the
    // project, as one step of the undo history; E_FAIL (nothing kept) when it cannot be made.
    HRESULT InsertNewTrack(LONG position, BOOL audio);
    // The same with a first clip; a project with no play state yet then follows the audio clock
    // unless the engine runs, as a step of the same undo step.
    HRESULT InsertTrackWithClips(LONG position, BOOL audio);
    // audioCount audio tracks with clips playing to outputBus, then midiCount MIDI tracks on the
    // MIDI channel (0-15) and output port (-1: the first output), at consecutive positions from
    // position, all as one step. synthInput -1 feeds the audio tracks from nothing; a synth output
    // id of the project's rack (-2, -3, ...) feeds the first audio track from that output, the
    // next from the output after it, each output switched on. Any failure takes back every track
    // already made and leaves no step: E_FAIL for a track, E_INVALIDARG for an output the rack
    // does not have, else the routing's failure.
    // Tracks fed from a synth are named after its outputs, at volume 101/127 and the middle.
    // With into, the tracks join that group (the synth's rack entry already in it): its name is
    // the step's, a failure reverts it whole, and the MIDI track takes midiName when not empty.
    struct SynthTrackStep {
        std::unique_ptr<CUndoComposite> group;
        CString midiName;
    };
    HRESULT InsertSynthTracks(LONG position, LONG audioCount, LONG midiCount, LONG outputBus, LONG synthInput,
                              LONG channel, LONG midiPort = -1, SynthTrackStep* into = nullptr);

    // ---- Merging -------------------------------------------------------------------------------
    // The tracks of the project file at path join this project from position on (its track
    // count: after the last), as one step of the undo history; the file's load warnings are
    // reported. 0 when merged; 1 when the file does not open or load, or nothing could be merged
    // (the project is then as it was).
    virtual LONG MergeFile(LONG position, LPCWSTR path) { (void)position; (void)path; return 1; }

    // Every view of the document but the sender hears the hint and its value. The value comes
    // in the place of the hint object, as a number, never an object: a view reads it back with
    // HintValue.
    void NotifyViews(CView* sender, LONG hint, LONG value);
    // The hints an undo step carries, to the views (after it was undone or redone).
    void NotifyActionHints(CUndoAction* action);
    static CObject* HintObject(LONG value) {
        return reinterpret_cast<CObject*>(static_cast<INT_PTR>(value));
    }
    static LONG HintValue(const CObject* hint) {
        return static_cast<LONG>(reinterpret_cast<INT_PTR>(hint));
    }
    int GetModificationCount() const { return m_modifications; }
    // From any thread: off the document's own thread (the audio and MIDI threads) a change is only
    // marked, with one atomic store, and the document takes it on its next look (IsModified, the
    // program's idle step): never lost, whatever the state of a message queue.
    void SetModifiedFlag(BOOL modified = TRUE) override;
    BOOL IsModified() override;
    // A change marked from another thread becomes the document's modified flag (own thread only).
    void TakePendingModified();
    static void TakeAllPendingModified();
    // The undo steps each open project's edits replaced, freed (the program's idle pass).
    static void FreeAllSetAsideUndo();
    // The program's idle step: the frames of a project whose modified flag changed since they were
    // last titled take their titles again (a floating frame hears no idle update of its own).
    static void RetitleChangedProjects();
    // After the MIDI port setup changed: every MIDI track of every open project goes to the port
    // its output device now has; a track whose device is gone keeps its port.
    static void RebindMidiOutputs();

    // ---- Commands and the undo history ---------------------------------------------------------
    // A command made for the document's selection runs; one that completed and can be undone
    // joins the history, any other is deleted. FALSE when it did not complete. While a command's
    // audition plays no other command runs.
    BOOL RunCommand(CFenwCommand* command);
    // RunCommand for a command that may make tracks: one step under the command's name, the
    // tracks it made coming back in their automation groups when it is redone.
    BOOL RunTrackMakingCommand(CFenwCommand* command);
    // A nudge command (Process > Nudge) with the settings kept under "Nudge"; with tracks given
    // only their part of the selection moves.
    BOOL RunNudge(UINT id, const std::set<LONG>* tracks = nullptr);
    // The clipboard pasted with the options as one step of the history; FALSE (nothing changed)
    // when it could not be.
    BOOL RunPaste(const PasteOptions& options);
    // A command's trial run is playing (closing and other commands are refused meanwhile).
    BOOL IsAuditioning() const { return m_auditioning; }
    void SetAuditioning(BOOL on) { m_auditioning = on ? TRUE : FALSE; }
    BOOL CanCloseFrame(CFrameWnd* frame) override;
    // A soft synth of the project's rack that cannot be let go now (it answers so to its state
    // query): TRUE, once a message naming its port has said so.
    BOOL WarnIfSynthRefusesClose();
    // Nothing closes the project while an audition holds its trial run.
    BOOL SaveModified() override;
    // The trial run of a command from its options dialog: done over the selection's range and
    // played once through the transport with the other clips muted; while it plays, closing the
    // project and running another command are refused. FALSE (nothing changed) when it could not
    // start. EndAudition stops what still plays and takes the trial back; WaitAudition handles
    // the interface's messages until the playback has ended.
    BOOL BeginAudition(CFenwCommand* command, class CTransportCommands* transport);
    BOOL EndAudition();
    void WaitAudition();
    // A press of an options dialog's Audition button: while a trial plays it stops it; else the
    // trial make builds (null: nothing to try) plays and is taken back when it has played.
    void PressAudition(const std::function<std::unique_ptr<CFenwCommand>()>& make, class CTransportCommands* transport);
    // Undo, Redo and the history dialog of the Edit menu; off while recording.
    void OnEditUndo();
    void OnEditRedo();
    void OnEditUndoHistory();
    void OnUpdateEditUndo(CCmdUI* ui);
    void OnUpdateEditRedo(CCmdUI* ui);
    void OnUpdateEditUndoHistory(CCmdUI* ui);
    // File > Run Macro: a macro file chosen with the file dialog runs on this project; off while
    // recording.
    void OnFileRunMacro();
    void OnUpdateFileRunMacro(CCmdUI* ui);
    // The history dialog's answer: a new maximum (stored for later sessions), a clear, or the state
    // with `undone` steps undone, reached one step at a time and stopped at the first that fails.
    void ApplyHistoryChoice(LONG maxSteps, BOOL clear, int undone);

    // What the enable rules of the edit commands look at, now; and an item enabled by its rule.
    EditState GetEditState();
    void UpdateByRule(CCmdUI* ui, EditRule rule);

    // IEditDocument
    void BeginEditPause(CSeq* project, DWORD flags) override;
    void EndEditPause() override;
    void OnEditHint(LONG hint, LONG value) override { NotifyViews(nullptr, hint, value); }
    void OnEditSelectionChanged() override { NotifySelectionChanged(nullptr); }
    void OnEditModified() override { SetModifiedFlag(TRUE); }

protected:
    CFenwirthDoc() = default;
    // Makes the document's project the given one (registered), closing the one it had.
    void AdoptProject(CSeq* project);
    void CloseProject();

    // claimAudioClock: the step also puts a project with no play state on the audio clock.
    LONG InsertTrackStep(UINT name, LONG position, BOOL audio, BOOL withClip, BOOL claimAudioClock = FALSE);
    // The tracks a layer operation works on, in display order.
    std::vector<CTrack*> LayerTargets(LONG target);
    // The ids of the current track and the selected tracks that the project holds.
    std::set<LONG> CurrentAndSelectedTracks();
    // The audio tracks a routing works on, by id; the folder lookup's failure for a folder id
    // without a folder.
    HRESULT RoutingTargets(LONG target, std::vector<CTrack*>* tracks);

    CSeq* m_seq = nullptr;
    std::unique_ptr<CIconManager> m_iconManager;
    BOOL m_iconBagUnread = FALSE;
    // An action just carried out joins the history; without room for it, it is taken back: FALSE.
    BOOL FileUndo(std::unique_ptr<CUndoAction> action);
    // RunCommand's way for Delete Track: one step with the routing its audio tracks leave.
    BOOL RunTrackDeletion(std::unique_ptr<CFenwCommand> command);
    // The command's DoInteractive with every exception caught: TRUE when it is done and can be
    // undone, else FALSE with the project as it was.
    BOOL RunInteractive(CFenwCommand* command);

    CUndoHistory m_undo{ReadMaxUndoSteps()};
    std::vector<std::unique_ptr<CDocEditPause>> m_pauses;
    int m_unrecordedPauses = 0;
    const std::thread::id m_owner = std::this_thread::get_id();
    std::atomic<bool> m_pendingModified{false};
    BOOL m_titledModified = FALSE;
    BOOL m_auditioning = FALSE;
    std::set<LONG> m_strips;
    std::set<LONG> m_buses;
    std::vector<GUID> m_gangs;
    std::vector<GUID> m_outputGangs;
    // The server keeps a gang while someone holds it: the document holds every gang it knows.
    std::vector<IParamGang*> m_heldGangs;
    IParamGang* m_quickGang = nullptr;
    void HoldGang(IParamGang* gang);
    void ReleaseGang(IParamGang* gang);
    void ReleaseAllGangs();
    HRESULT TakeListedGangs(fwauto::IParamGangs* gangs, BOOL outputsOnly, unsigned int* found);
    CFenwCommand* m_auditionCommand = nullptr;
    class CTransportCommands* m_auditionTransport = nullptr;
    std::unique_ptr<CTrkEvtSelection> m_selection;
    LONG m_currentTrack = -1;
    BOOL m_ready = FALSE;
    int m_modifications = 0;
    // The changes (undo steps filed and modified marks) the last auto-save copy or save holds, and when changes were first seen
    // pending after it (0: none seen).
    LONG m_autoSavedAt = 0, m_modifiedSets = 0;
    // The history's added count when the project was last marked unchanged: a step filed since
    // (by whatever code filed it) is a change.
    LONG m_undoAddedWhenClean = 0;
    ULONGLONG m_autoSavePendingSince = 0;
};

// The project document the template makes.
class CProjectClipStretch;
class CFenwirthMFCDoc : public CFenwirthDoc, public ISynthFreezeHost {
    DECLARE_DYNCREATE(CFenwirthMFCDoc)
public:
    CFenwirthMFCDoc();
    // audio: the program's audio engine; while it is open each project gets clips over its file
    // references, whose audio data the project body writes and reads (null: no clips).
    // engineDocument: the engine's document behind a project's audio document, as the record's
    // engine objects make them (null: the program's engine objects).
    explicit CFenwirthMFCDoc(const ProjectServices& services, CAppAudioEngine* audio = nullptr,
                             CAudDocument* (*engineDocument)(CAudDocument*) = nullptr);
    ~CFenwirthMFCDoc() override;

    // A fresh empty project in place of the old one.
    void DeleteContents() override;
    // The track window stops managing docked views before the project's windows go.
    void OnCloseDocument() override;
    BOOL OnNewDocument() override;
    // An empty default project: the system track and nothing else.
    BOOL InitEmptyProject();
    BOOL OnOpenDocument(LPCWSTR path) override;
    BOOL OnSaveDocument(LPCWSTR path) override;
    // The auto-save copy: a native project beside the project's file ("name.autosave.tvp"),
    // written when the minutes or the changes since the last copy reach the user's numbers. The
    // project itself, its name and its modified state are left alone; nothing is asked.
    static CString AutoSavePath(LPCWSTR projectPath);
    void AutoSaveIfDue(int minutes, int changes, ULONGLONG nowMs);
    // The path's file name without its extension becomes the project's name in its audio
    // document (new audio files are named after it).
    void SetPathName(LPCWSTR path, BOOL addToMRU = TRUE) override;
    // What follows every load: the load warnings reported, old console bags dropped (damaged
    // group records too), the system track made when missing, the file statistics updated.
    void FinishLoad();
    // A record of the opened file that could not be read and is kept as it came: the user is told.
    void SayUnreadRecord(UINT textId);
    // The gang list rebuilt from the automation document's gangs, with the quick gang; a project
    // of a format below the current one that has no gangs gets the default ones.
    static constexpr LONG kCurrentGangFormat = 10;
    void SyncProjectGangs(LONG fileFormat, BOOL makeOutputGangs);
    // Saving writes through DoSave; an empty or read-only path asks for a name.
    BOOL DoFileSave() override;
    // Without a path the Save As dialog asks for the name, the file type and where the audio goes.
    BOOL DoSave(LPCWSTR path, BOOL replace = TRUE) override;
    // A template file opened into this document as a new, untitled project. The built-in default
    // (a path naming the default template where no file is) and a template that does not open
    // give the empty default project. FALSE only when no project can be made at all.
    BOOL OpenFromTemplate(LPCWSTR path);
    // Whether the last OpenFromTemplate fell back to the empty project because the template file
    // there could not be read (it said why).
    BOOL TemplateUnread() const { return m_templateUnread; }
    // Set while a template is being opened: the loader is told, and the opened project's file
    // statistics start afresh.
    BOOL IsOpeningTemplate() const { return m_openingTemplate; }
    // The project's file statistics begin now, as for a new project (an old record goes).
    void RestartFileStats();
    // The project is marked as written by this program's version (its "FileVersion").
    void StampFileVersion();
    // A new project's file information: the user's name ("User Name") when it has none, this
    // program's version, and a copyright line of this year and the user's name when it has none.
    void StampFileInfo();
    // The two values of the new-project or unpack dialog, kept for the next save.
    void SetUnpackValues(LONG first, LONG second) {
        m_unpackValues[0] = first;
        m_unpackValues[1] = second;
    }
    LONG GetUnpackValue(int i) const { return i == 0 || i == 1 ? m_unpackValues[i] : 0; }
    // Whether opening a bundle or an OMF file asks where its project goes (the unpack dialogs),
    // or takes the dialogs' presets as if confirmed. Off with the headless display.
    void SetShowUnpackDialogs(BOOL show) { m_showUnpackDialogs = show ? TRUE : FALSE; }
    // The folders the last open unpacked into; empty when it unpacked nothing.
    const CString& GetProjectFolder() const { return m_projectFolder; }
    const CString& GetPerProjectAudioFolder() const { return m_perProjectAudioFolder; }

    // The file type a save under that path writes: the MIDI kinds by their extension (keeping a
    // format 0 project format 0), anything else the native project.
    LONG FileTypeForPath(LPCWSTR path) const;
    // The file type a name's extension chooses (.tvp, .mid, .midi, .smf, .rmi; the MIDI kinds
    // keep format 0 when `current` is), or -1 for an extension the program does not write.
    static LONG FileTypeOfExtension(LPCWSTR path, LONG current);
    // The extensions FileTypeOfExtension takes, for the message that refuses another.
    static const char16_t* WritableExtensions() { return u".tvp, .mid, .midi, .smf and .rmi"; }
    // The file type the next save writes whatever the path's extension (-1: by the extension).
    void SetSaveFileType(LONG type) { m_saveFileType = type; }
    // What keeps a native body of the project from being written or read whole; empty when
    // nothing does.
    CString MissingNativeParts() const;
    // The last result of the project's reader or writer (22 success).
    LONG GetLastFileResult() const { return m_lastFileResult; }

    CProjectGraph* GetProjectGraph() override;
    CAppAudioEngine* GetAudioEngine() const override { return m_audio; }
    LONG MergeFile(LONG position, LPCWSTR path) override;
    // The same with the import switches given (MergeFile reads the application's).
    // drumMapFolder: where merged drum maps find their files; null: the user's drum map folder.
    LONG MergeFileWith(LONG position, LPCWSTR path, const TrackTemplateOptions& options,
                       const CString* drumMapFolder = nullptr);
    // A track template of the current and selected tracks (without their clips) with the buses
    // they play into, written beside path and put in its place only when whole. S_FALSE when no
    // track qualifies (nothing written).
    HRESULT ExportTrackTemplate(LPCWSTR path);
    // The track icons of a merged project taken over by the copies of its tracks and buses, as a
    // step of the merge's group; FALSE, with the library as it was, when the source's icons
    // cannot be read.
    BOOL MergeIconsOf(CSeq* source, const MergedCopies& copies, CUndoComposite* group);
    // What a project beside this one (a template read or written) is made with: the services of
    // this document's own project, so that its whole body is read and written.
    ProjectServices SideProjectServices() const;
    // File > Export Track Template, Import Track Template and its options dialog.
    void OnExportTrackTemplate();
    void OnUpdateExportTrackTemplate(CCmdUI* ui);
    void OnImportTrackTemplate();
    // The Insert menu's tracks, when no view of the project answers them first: at the end.
    void OnInsertMenuTrack(UINT id);
    void OnInsertMenuTracks();
    void OnUpdateInsertMenuTrack(CCmdUI* ui);
    void OnInsertTrackTemplate(UINT id);
    void OnUpdateInsertTrackTemplate(CCmdUI* ui);
    // The Insert menu's soft synths: the synth in the rack with the tracks the options ask for
    // (asked first unless turned off), one undo step; FALSE when nothing was inserted.
    BOOL InsertSoftSynth(const CPlugIn* record);
    // The rack entry's own pages in the plug-in property view.
    void ShowSynthProperties(LONG index);
    void OnInsertSoftSynth(UINT id);
    void OnUpdateInsertSoftSynth(CCmdUI* ui);
    // A clip effects menu's plug-in into the bin of every selected audio clip.
    void OnClipAudioEffect(UINT id);
    void OnUpdateClipAudioEffect(CCmdUI* ui);
    void OnClipMidiEffect(UINT id);
    void OnUpdateClipMidiEffect(CCmdUI* ui);
    // Whether a clip effects menu's item (audio or MIDI) may run now: its plug-in listed, nothing
    // recording, and a selected clip of its kind in the selection's time range.
    BOOL IsClipEffectEnabled(UINT id);
    void OnImportTrackTemplateOptions();
    void OnUpdateImportTrackTemplate(CCmdUI* ui);

    // The Edit and Process menus' commands on the selection, each with its dialog.
    // Every track with all its clips; nothing.
    void OnEditSelectAll();
    void OnEditSelectNone();
    void OnEditSelectByTime();
    // Select None when every track is selected, else Select All.
    void OnEditSelectToggleAll();
    void OnEditSelectLinked();
    void OnUpdateEditSelectLinked(CCmdUI* ui);
    // The range between the loop points, and the commands that move one end of the range.
    void OnEditSelectFromLoop();
    void OnEditMoveRangeEnd(UINT id);
    // The events of the selected tracks in from..thru; with takeTracks and nothing selected, of
    // every track. Announced.
    void SelectRangeOnTracks(LONGLONG from, LONGLONG thru, BOOL takeTracks);
    void OnEditQuantize();
    void OnEditTranspose();
    void OnEditVelocityScale();
    void OnEditDeglitch();
    void OnEditSelectByFilter();
    void OnGotoSearch();
    void OnGotoSearchNext();
    void OnUpdateGotoSearch(CCmdUI* ui);
    // The marker dialog at the now time; while playing the marker is named without asking.
    void OnInsertMarkerAtNow();
    void OnInsertTempoAtNow();
    void OnUpdateInsertTempoAtNow(CCmdUI* ui);
    // Command 32898: a series of tempos over the selected time, while stopped.
    void OnInsertTempoSeries();
    void OnUpdateInsertTempoSeries(CCmdUI* ui);
    void OnEditInterpolate();
    void OnEditCopy();
    void OnEditCut();
    void OnEditDelete();
    void OnEditPaste();
    void OnUpdateEditPaste(CCmdUI* ui);
    void OnUpdateEditCopy(CCmdUI* ui);
    void OnUpdateEditQuantize(CCmdUI* ui);
    void OnUpdateEditSelClip(CCmdUI* ui);
    void OnUpdateEditSel(CCmdUI* ui);
    void OnUpdateEditSelectByTime(CCmdUI* ui);
    // Insert Series of Controllers and Fit Improvisation.
    void OnEditInsertControllers();
    // A bank/patch change at the now time, through its dialog; while stopped, on a project with
    // tracks.
    void OnInsertBankPatch();
    void OnUpdateInsertBankPatch(CCmdUI* ui);
    void OnEditFitImprovisation();
    void OnEditFitToTime();
    void OnTrackWipe();
    void OnUpdateTrackWipe(CCmdUI* ui);
    // Retrograde and the nudges have no dialog; the nudges take their settings from "Nudge".
    void OnEditRetrograde();
    void OnEditNudge(UINT id);
    void OnEditLength();
    void OnEditGrooveQuantize();
    void OnEditSlide();
    void OnUpdateEditSlide(CCmdUI* ui);
    void OnUpdateEditTracks(CCmdUI* ui);
    // Insert Time, Split Clips, Create Clips and Unlink Clips.
    void OnEditInsertTime();
    void OnUpdateEditInsertTime(CCmdUI* ui);
    void OnEditSplitClips();
    void OnUpdateEditSplitClips(CCmdUI* ui);
    void OnEditCreateClips();
    void OnUpdateEditCreateClips(CCmdUI* ui);
    void OnEditUnlinkClips();
    void OnUpdateEditUnlinkClips(CCmdUI* ui);
    void OnEditMidiToShapes();
    void OnUpdateEditMidiToShapes(CCmdUI* ui);
    // Apply Trimming, and the mute of the selected clips, whole or over the selection's range
    // (toggled; one undo step each). The runs answer FALSE when nothing was changed.
    void OnEditApplyTrimming();
    void OnUpdateEditApplyTrimming(CCmdUI* ui);
    BOOL ToggleSelectedClipMute();
    BOOL ToggleSelectedClipMuteByTime();
    void OnClipMuteToggle();
    void OnUpdateClipMuteToggle(CCmdUI* ui);
    void OnClipMuteByTime();
    void OnUpdateClipMuteByTime(CCmdUI* ui);
    // Selection Fade: the settings' fades given to the selected clips of the plain audio tracks,
    // one undo step; the dialog first unless it shows only with Shift held. The run answers
    // FALSE when no clip was changed.
    void OnEditSelectionFade();
    void OnUpdateEditSelectionFade(CCmdUI* ui);
    BOOL FadeSelectedClips(const SelectionFadeSettings& settings);
    // Convert to Loop Clips: one undo step; FALSE when no clip was converted.
    BOOL ConvertSelectedToLoopClips();
    void OnConvertToLoopClips();
    void OnUpdateConvertToLoopClips(CCmdUI* ui);
    // The audio commands of the Process menu (ids of AudioProcessCommands.h); the run without
    // their dialogs takes a curve of the fade effect's table and the DC removal's options.
    void OnProcessAudio(UINT id);
    // The Process menu's audio effects (the audio plug-ins' processing commands).
    void OnProcessPlugIn(UINT id);
    void OnUpdateProcessPlugIn(CCmdUI* ui);
    // The Process menu's MIDI effects, applied offline to the selection.
    void OnProcessMidiPlugIn(UINT id);
    void OnUpdateProcessMidiPlugIn(CCmdUI* ui);
    void OnUpdateProcessAudio(CCmdUI* ui);
    BOOL RunAudioProcess(UINT command, int curve, const RemoveDcParams* dc);
    // The project's file references and naming for commands that write new audio; null when
    // the project has no engine document.
    std::shared_ptr<AudioProcessRun> MakeAudioProcessRun();
    // Pitch Detect's options for the program's run (RunAudioProcess takes them as they are).
    PitchDetectOptions& PitchOptions();
    // File > Export Audio: the mix of the selection's range (or of the whole project) into files
    // of the dialog's kind; an external encoder gets the wave file afterwards. The project is not
    // changed. FALSE when nothing was written.
    void OnFileExportAudio();
    void OnUpdateFileExportAudio(CCmdUI* ui);
    // File > Export OMF Interchange: the project's audio tracks and clips into an OMF file of the
    // dialog's naming, with its choices; a failure says which file and leaves none behind.
    void OnFileExportOmf();
    void OnUpdateFileExportOmf(CCmdUI* ui);
    // File > Export Video: the project's video with its mix as soundtrack into an AVI, Windows
    // Media or QuickTime file of the dialog's choosing, with progress and cancel.
    void OnFileExportVideo();
    void OnUpdateFileExportVideo(CCmdUI* ui);
    // The engine document when it holds video to export; null otherwise.
    CAudDocument* VideoExportDocument();
    // written: the files' names, rangeStart: the rendered range's first sample (either may be null).
    // Tracks > Freeze Track (a quick refreeze after a quick unfreeze), Thaw Track and Quick
    // Unfreeze Track on the current track.
    // Process > Audio > Bounce to Clip(s): each selected track's selected audio into one new clip,
    // as wide as its clips; one undo step.
    void OnProcessBounceToClips();
    BOOL BounceSelectionToClips();
    // Apply Track Effects: its options dialog, then the selected clips rendered through their
    // tracks' effects (removeEffects: the effects then leave the bins), one undo step.
    void OnProcessApplyTrackEffects();
    BOOL ApplyTrackEffects(BOOL removeEffects);
    void OnTrackFreeze();
    void OnUpdateTrackFreeze(CCmdUI* ui);
    void OnTrackThaw();
    void OnTrackQuickUnfreeze();
    void OnUpdateTrackThaw(CCmdUI* ui);
    // A track that was never frozen is refused with a message.
    BOOL ThawCurrentTrack(BOOL full);
    // Tracks > Freeze Synth (a quick refreeze after a quick unfreeze), Thaw Synth and Quick
    // Unfreeze Synth on the soft-synth track the current track plays or is, with the MIDI tracks
    // that play its synths. A synth that is not frozen is not thawed: the user is told.
    void OnTrackFreezeSynth();
    void OnUpdateTrackFreezeSynth(CCmdUI* ui);
    void OnTrackThawSynth();
    void OnTrackQuickUnfreezeSynth();
    void OnUpdateTrackThawSynth(CCmdUI* ui);
    BOOL FreezeCurrentSynth();
    BOOL ThawCurrentSynth(BOOL full);
    // Tracks > Freeze Options: the page in a sheet of its own; the focus goes back where it was.
    void OnTrackFreezeOptions();
    // Process > Audio > Create Pitch-Editing Region: greyed without the outside pitch editor;
    // Remove Pitch-Editing Region: the selected regions become ordinary clips, one undo step.
    void OnProcessCreatePitchRegion();
    void OnUpdateProcessCreatePitchRegion(CCmdUI* ui);
    void OnProcessRemovePitchRegion();
    void OnUpdateProcessRemovePitchRegion(CCmdUI* ui);
    BOOL RemovePitchRegions();
    // The selected audio made pitch-editing regions, one undo step; the failing result otherwise
    // (REGDB_E_CLASSNOTREG without the plug-in), with the project as it was.
    HRESULT CreatePitchRegions();
    void OnPitchEditingSwitch();
    void OnUpdatePitchEditingSwitch(CCmdUI* ui);
    void OnUpdatePitchEditingSwitchAll(CCmdUI* ui);
    void OnPitchEditorOpen();
    void OnUpdatePitchEditorOpen(CCmdUI* ui);
    // The effects chain of an audio track's bus, which a synth freeze bypasses.
    HRESULT GetTrackChainBypass(LONG trackId, BOOL* bypassed) override;
    HRESULT SetTrackChainBypass(LONG trackId, BOOL bypass) override;
    BOOL ReleasesFrozenSynths() override;
    void ShowTrackStrips(const std::set<LONG>& trackIds, BOOL show) override;
    // The track alone over from..thru (fixed-point ticks) rendered into a wave file of the audio
    // folder, which becomes a clip on the track at from as a step of group (*made); E_ABORT, the
    // user told, when the render or the clip fails.
    HRESULT RenderFreezeClip(CTrack* track, LONGLONG from, LONGLONG thru, LONG channels, BOOL fast, BOOL trackEffects,
                             CUndoComposite* group, CStream** made);
    // A fresh wave file name with the prefix in the project's audio folder; FALSE, the user told,
    // when there is no folder or no free name.
    BOOL MakeBounceFileName(CAudDocument& engine, LPCWSTR prefix, std::u16string* out);
    // The copy of the project a render plays (see CRenderCopy). Its load asks nobody about audio
    // files it cannot find: it shares those the project has open, and any other stays missing.
    HRESULT MakeRenderCopy(std::unique_ptr<CRenderCopy>* out);
    // The one offline render of the project's mix (export, bounces, freeze, a video's sound).
    // fixedRange: from and thru in fixed-point ticks in place of the selection's range.
    BOOL ExportAudio(BounceSettings& settings, std::vector<CString>* written = nullptr, LONGLONG* rangeStart = nullptr,
                     const LONGLONG* fixedRange = nullptr);
    // Tracks > Bounce to Track(s): the mix of the range into a new audio track, one undo step.
    void OnTrackBounceToTrack();
    BOOL BounceToTrack(BounceSettings& settings);
    // What a mixdown dialog lists for a kind of source: 0 the audio tracks the export takes, 1 the
    // buses, 2 and 3 the main outputs.
    std::vector<MixSource> MixSources(DWORD category);
    // Process > Audio > Normalize and Gain, each one undo step.
    void OnProcessAudioLevel(UINT id);
    // Process > Audio > Change Bit Depth: every audio clip of the project rewritten at the chosen
    // width, after a warning, with the undo history and the clipboard emptied.
    void OnChangeAudioFormat();
    void OnUpdateChangeAudioFormat(CCmdUI* ui);
    // Every audio clip at bits (16, 24 or 32), dithered below 24 bits when asked; FALSE, with the
    // engine's error set, at the first clip that cannot be converted.
    BOOL ConvertProjectAudio(LONG bits, BOOL dither);

    // The Track menu's state switches of the selected and the current tracks.
    void OnTrackStateToggle(UINT id);
    // Arms or disarms automation recording of the selected and the current tracks.
    void OnTrackAutomationWrite(UINT id);
    void OnUpdateTrackAutomationWrite(CCmdUI* ui);
    // The name typed in a dialog given to the selected tracks, else the current one, as one step.
    void OnTrackRename(UINT id);
    void OnUpdateTrackRename(CCmdUI* ui);
    // The one-value property commands of the Track menu, each one undo step.
    void OnTrackPropertyCommand(UINT id);
    // The track icon commands: a picture from the icons folder's file dialog, or back to the
    // default. One undo step each; a picture no target could take records none and says so once.
    void OnTrackIcon();
    void OnTrackIconReset();
    // Sort Tracks: the key and order asked in a dialog, remembered while the program runs.
    void OnSortTracks();
    void OnUpdateSortTracks(CCmdUI* ui);
    // Clone Tracks: the current and selected tracks copied as the dialog asks, one step.
    void OnCloneTracks();
    void OnUpdateCloneTracks(CCmdUI* ui);
    // The scale menu's commands: the scale manager, and how notes outside a scale are moved.
    void OnScaleManager();
    void OnScaleSettings();
    void OnUpdateScaleCommand(CCmdUI* ui);
    // A scale of the main menu's scale submenu for the current track's snapper, one undo step.
    void OnScaleChoice(UINT id);
    void OnUpdateScaleChoice(CCmdUI* ui);
    // Snap to Scale: the tracks that are not audio tracks (the current and selected ones when the
    // selection holds tracks or clips) all on when one of them is off, else all off; one step.
    void OnSnapToScaleTracks();
    void OnUpdateSnapToScaleTracks(CCmdUI* ui);
    // The project's sync mode (32949 internal, 32950 MIDI clock, 32951 audio, 32952 MIDI time
    // code); not while the transport plays this project.
    static constexpr UINT kCmdFirstSyncMode = 32949, kCmdLastSyncMode = 32952;
    void OnSyncMode(UINT id);
    // File > Close: nothing while the transport plays the project; a synth that cannot be let go
    // keeps it open, saying so.
    void OnFileCloseProject();
    void OnInputMonitoring();
    void OnUpdateInputMonitoring(CCmdUI* ui);
    void OnUpdateSyncMode(CCmdUI* ui);
    // Two switches of the project's output settings, toggled while the transport stands.
    void OnOutputSwitch(UINT id);
    void OnUpdateOutputSwitch(CCmdUI* ui);
    // The automation offset mode on or off (two ids, the menu's and a bar's).
    void OnAutomationOffset(UINT id);
    void OnUpdateAutomationOffset(CCmdUI* ui);
    void OnUpdateTrackIcon(CCmdUI* ui);
    // trackId -1: the selected tracks, else the current one.
    BOOL RunTrackIconCommand(const CString& path, LONG trackId = -1);
    BOOL ChooseTrackIcon(LONG trackId);
    // The project's track icon library, made the first time it is asked for.
    CIconManager* GetIconManager();
    void OnUpdateTrackPropertyCommand(CCmdUI* ui);
    // The mute of the property targets switched over as one undo step.
    void OnTrackMuteCommand();
    void OnUpdateTrackMuteCommand(CCmdUI* ui);
    // The track port dialog for the property targets; the chosen outputs as one undo step.
    void OnTrackPortCommand();
    void OnUpdateTrackPortCommand(CCmdUI* ui);
    // The properties dialog of the current track (its first selected one when none is current).
    void OnTrackProperties();
    void OnUpdateTrackProperties(CCmdUI* ui);
    // The inputs of every track in one dialog; OK applies them as one undo step.
    void OnTrackSources();
    void OnUpdateTrackSources(CCmdUI* ui);
    void OnUpdateTrackStateToggle(CCmdUI* ui);
    // Menu commands of the project.
    void OnInsertBus();
    void OnInsertSurroundBus();
    void OnUpdateInsertBus(CCmdUI* ui);
    // Every strip of the project's views, console and track window alike, clears its held peaks.
    void OnResetAllMeters();
    // Copies every audio file the project's clips use into a folder of their own beside the
    // audio folder ("<title> Audio"), asking first; the project's own files in that folder are
    // kept when it is emptied.
    void OnCopyAudioToProjectFolder();
    void OnUpdateCopyAudioToProjectFolder(CCmdUI* ui);
    // File > Import Audio: a file chosen in the open dialog onto the tracks from the current one
    // on, at the now time, as one step of the undo history; a file that cannot be imported is
    // told with the engine's text and changes nothing.
    void OnFileImportAudio();
    void OnUpdateFileImportAudio(CCmdUI* ui);
    // The same for the file at path (empty: the dialog asks); FALSE when nothing was imported.
    BOOL ImportAudioFromPath(LPCWSTR path);
    // File > Import Video: a video file chosen in the open dialog onto the video track and, when
    // asked, its audio onto new tracks, one step; Remove Video takes the current file out.
    void OnFileImportVideo();
    void OnFileRemoveVideo();
    void OnUpdateFileImportVideo(CCmdUI* ui);
    void OnUpdateFileRemoveVideo(CCmdUI* ui);
    void OnFileVideoProperties();
    // File > Import MIDI: a MIDI file pasted at the now time on the current track, one step.
    void OnFileImportMidi();
    void OnUpdateFileImportMidi(CCmdUI* ui);
    // Where that command copies to; empty without the engine's document.
    CString GetProjectAudioCopyFolder();

    // The view commands (each view type's key) open their view through its factory; a view the
    // program has no factory for keeps its command disabled (app/documents/FenwirthDocViews.cpp).
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

    // The project's file statistics ("FILESTATS"): made for a new or opened project, the editing
    // time added at each save from this document's own stamp.
    DWORD GetFileStatsStamp() const { return m_statsStamp; }
    // The editing time up to now added to the statistics (no revision counted), as a view that
    // shows them brings them up to date.
    void BringFileStatsUpToDate();
    // The statistics text in a box of its own; a record without data beeps, no record shows
    // nothing.
    void ShowFileStats();
    // The bit depth of the project's audio; 0 while the engine has no document for it.
    LONG GetAudioBitDepth();

    // The user's default surround configuration (registry "SurroundConfig", "Default") in the
    // project's graph; S_FALSE, nothing changed, without a graph or a value that reads.
    HRESULT ApplyDefaultSurroundConfig();

    // A new drum map of the project, filled from the default drum map file of the folder when
    // that file reads (then named after it); a missing or unreadable file leaves it empty. The
    // failure of adding the drum map (negative) or S_OK.
    HRESULT ApplyDefaultDrumMap(const CString& drumMapFolder);

    // Whether the project's banks marked for automatic sending go out when the engines take the
    // project, decided once per document: no such bank among banks 0 to 8191 is no; else, with
    // ask, the user is asked (OK sends); without, yes.
    BOOL DecideSysxAutoSend(BOOL ask);
    // Decided no without a question: a run that ends by itself sends the instruments nothing.
    void DeclineSysxAutoSend() { m_sysxDecision = 1; }
    // 0 undecided, 1 not sent, 2 sent.
    LONG GetSysxAutoSendDecision() const { return m_sysxDecision; }

protected:
    DECLARE_MESSAGE_MAP()

private:
    // The project written whole as the given type through a mirror file; 22 on success, else
    // the failed result with the file error's cause. The project's own file type is kept; a
    // save the user asked for updates the file statistics once the target is open.
    LONG WriteWholeFile(LPCWSTR path, LONG fileType, BOOL updateStats, int* cause);
    // A new project with its own clips when the engine's file references are there; the record's
    // other services are the document's.
    CSeq* NewProject();

    const ProjectServices m_services;
    CAppAudioEngine* const m_audio;
    CAudDocument* (*const m_engineDocument)(CAudDocument*);
    // The current project's clips and the file parts over them; made with the project, gone after it.
    std::unique_ptr<CClipComposition> m_clips;
    std::unique_ptr<CProjectFileParts> m_fileParts;
    // The clips' services as the model asks them, with its audio document.
    std::unique_ptr<CProjectAudioEvents> m_audioEvents;
    // The stretch of the project's audio clips through the engine's time-stretch filter.
    std::unique_ptr<CProjectClipStretch> m_clipStretch;
    // How the project's loop tracks bring in loop files named for them.
    std::unique_ptr<CProjectLoopFiles> m_loopFiles;
    // The project's tracks let go of the loop-file loader before it goes.
    void DropLoopFiles();
    LONG m_lastFileResult = 22;
    DWORD m_statsStamp = 0;
    BOOL m_openingTemplate = FALSE;
    BOOL m_templateUnread = FALSE;
    // Where the project's identifiers made at a save come from: the bytes it was opened from.
    unsigned long long m_idSeed = 0;
    // The wave files the renders made, for the undo steps that may delete them.
    CRenderedFiles m_renderedFiles;
    LONG m_unpackValues[2] = {0, 0};
    // What the unpack dialog of the open under way chose.
    BOOL m_showUnpackDialogs;
    BOOL m_bundleUnpack = FALSE, m_omfUnpack = FALSE, m_unpackAudio = FALSE;
    // The sample size the OMF dialog chose for this open's import.
    LONG m_omfBitDepth = 16;
    LONG m_pendingUnpackValues[2] = {0, 0};
    CString m_projectFolder, m_perProjectAudioFolder, m_unpackedProjectPath;
    LONG m_saveFileType = -1;
    // The unpacked project lives under its own path: the opened file's path, which the framework
    // gives the document after the open, is not taken.
    CString m_unpackedFrom;
    // Asks where a bundle or OMF file's project goes (steps before the load); FALSE when the
    // user cancelled.
    BOOL ChooseUnpacking(LPCWSTR path);
    // After the load: the bundle's audio written into the per-project audio folder.
    void UnpackBundleAudio();
    LONG m_sysxDecision = 0;
};

// The path with ext in place of its extension when that extension is one of the program's file
// kinds (strip), or left as it is (no strip); any other path gets ext appended.
CString ReplaceProjectExtension(const CString& path, LPCWSTR ext, BOOL strip);

// The file information of a new project or one made from a template (see
// CFenwirthMFCDoc::StampFileInfo); no copyright line with a double-byte user interface.
void StampFileInfo(CSeq* project, BOOL doubleByteUI);

// The configuration as the user's default for new projects (registry "SurroundConfig", "Default").
class CSurroundConfig;
struct IAudConfig;
HRESULT SaveDefaultSurroundConfig(CSurroundConfig* config);
// A configuration's saved bytes (a preset's, the default's) read into `into`, which stays as it
// was when they do not read.
HRESULT LoadSurroundConfigBytes(const BYTE* bytes, DWORD size, IAudConfig* settings, CSurroundConfig* into);
// The user's default configuration into `into`: S_FALSE, `into` unchanged, when none is stored or
// the stored one does not read.
HRESULT ReadDefaultSurroundConfig(IAudConfig* settings, CSurroundConfig* into);

// Whether an open project document has that path (case ignored).
BOOL IsProjectPathOpen(const CString& path);

// Every open project document hears the hint, in the project template's order.
void NotifyAllProjectDocs(LONG hint, LONG value);
// The open document whose project has that audio document, or null.
CFenwirthDoc* FindDocByAudioDocument(CAudDocument* audioDoc);

// The seed for the new identifiers of one piece of work on a project (tag: which work) made from
// start and the file's bytes (its first MiB and its length; no file: none), counted in this run:
// the same file opened or saved the same way gives the same identifiers run after run, and the
// same work again in one run other ones. The file is put back where it was.
class CFile;
unsigned long long ProjectIdSeed(const char* tag, CFile* file, unsigned long long start);
