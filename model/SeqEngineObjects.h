// The engine objects a project holds once per project, made and released through the program's
// engine: the audio document (with the audio graph's topology manager), the folder collection,
// the preset manager host, the audio bridge, the pitch markers, the synth rack and the MIDI-effects
// and soft-synth host contexts; and the engine's binding of the active project. The program hands
// the implementation in through the project's services; without one CreateProject fails.
#pragma once

#include "platform/com/Unknown.h"

class CSeq;
class CAudDocument;
class CFolderTrackColl;
class CPresetManagerHost;
class CSeqAudBridge;
class CSynthRack;
class CSysxBank;
class CMidiFxInsert;
class IProjectFxContext;
struct IFxChain;
struct ISynthHostContext;
struct ITimeServer;
struct ITopologyManager;

struct IProjectEngineObjects {
    // ---- The sequencer engine's active project --------------------------------------------
    // FALSE when no engine is open; TRUE while it plays or records.
    virtual BOOL IsSequencerBusy() = 0;
    virtual CSeq* GetEngineSeq() = 0;
    virtual void SetEngineSeq(CSeq* project) = 0;

    // ---- Audio document --------------------------------------------------------------------
    // Given the source project's automation document (source null: none), the argument and the
    // source's document word (-1 without a source). Null on failure.
    virtual CAudDocument* CreateAudioDocument(CSeq* source, LONG argument, LONG sourceWord) = 0;
    virtual void DeleteAudioDocument(CAudDocument* doc) = 0;
    virtual LONG GetAudioDocumentWord(CAudDocument* doc) = 0;
    // The document's interface handed to the per-project host; no reference added.
    virtual IUnknown* GetAudioDocumentInterface(CAudDocument* doc) = 0;
    // Null when the document has no audio graph.
    virtual ITopologyManager* GetTopologyManager(CAudDocument* doc) = 0;
    virtual void SetDocumentSafeMode(CAudDocument* doc, CSeq* project) = 0;
    virtual void SetDocumentTimeServer(CAudDocument* doc, ITimeServer* timeServer) = 0;
    virtual void SetDocumentPitchMarkers(CAudDocument* doc, IUnknown* pitchMarkers) = 0;
    virtual void SetDocumentSynthRack(CAudDocument* doc, CSynthRack* rack) = 0;
    virtual void CopyDocumentSettings(CAudDocument* from, CAudDocument* to) = 0;
    virtual void SetDocumentLoopEnabled(CAudDocument* doc, BOOL enabled) = 0;

    // ---- The other per-project objects -------------------------------------------------------
    virtual CFolderTrackColl* CreateFolders(CSeq* project) = 0;
    virtual void DeleteFolders(CFolderTrackColl* folders) = 0;
    // Rebuilds folder membership; the first failure.
    virtual HRESULT RefreshFolders(CFolderTrackColl* folders) = 0;
    virtual CPresetManagerHost* CreatePresetHost(CSeq* project) = 0;
    virtual void DeletePresetHost(CPresetManagerHost* host) = 0;
    // Destroyed with delete.
    virtual CSeqAudBridge* CreateAudioBridge(CSeq* project, CAudDocument* doc) = 0;
    // With one reference; null on failure.
    virtual IUnknown* CreatePitchMarkers() = 0;
    virtual CSynthRack* CreateSynthRack(CSeq* project) = 0;
    virtual void DeleteSynthRack(CSynthRack* rack) = 0;
    virtual void EmptySynthRack(CSynthRack* rack) = 0;
    // Registers (TRUE) or unregisters the project's soft-synth advise face with the rack.
    virtual void AdviseSynthRack(CSynthRack* rack, CSeq* project, BOOL advise) = 0;
    // With one reference.
    virtual IProjectFxContext* CreateMidiFxContext(CSeq* project) = 0;
    virtual ISynthHostContext* CreateSynthContext(CSeq* project) = 0;
    virtual void DeleteSynthContext(ISynthHostContext* context) = 0;
    virtual void DeleteSysxBank(CSysxBank* bank) = 0;
    virtual void DeleteMidiFxInsert(CMidiFxInsert* insert) = 0;

    // ---- What the project forwards to its engine objects --------------------------------------
    // Engine objects that cannot do one answer as a project without them would (nothing happens,
    // null, FALSE, -1 or E_NOTIMPL).
    // The audio document finishes its setup once the project is ready.
    virtual void FinishDocumentSetup(CAudDocument* doc) = 0;
    // Exchanges the settings of two documents (CopyDocumentSettings through a third would need one).
    virtual void SwapDocumentSettings(CAudDocument* a, CAudDocument* b) = 0;
    // A copy of the document for an engine copy of its project; null on failure.
    virtual CAudDocument* CopyAudioDocument(CAudDocument* doc, CSeq* copy, LONG argument) = 0;
    // A copy of a bridge for the engine copy, over its document; destroyed with delete.
    virtual CSeqAudBridge* CopyAudioBridge(CSeqAudBridge* bridge, CSeq* copy, CAudDocument* doc) = 0;
    // The name the document keeps; null for none.
    virtual void SetDocumentName(CAudDocument* doc, LPCWSTR name) = 0;
    virtual LPCWSTR GetDocumentName(CAudDocument* doc) = 0;
    // The document's two audio-event words differ: the project holds audio events.
    virtual BOOL DocumentHasAudioEvents(CAudDocument* doc) = 0;
    // The document reports track values (its engine must run).
    virtual BOOL DocumentReportsTrackValues(CAudDocument* doc) = 0;
    // The bus of a negative (audio) port; -1 when it has none.
    virtual LONG GetDocumentBusForPort(CAudDocument* doc, LONG port) = 0;
    // The project's sample rate through its document, not forced: a document that has taken a
    // rate keeps it, and the engine may refuse the rate. FALSE when the rate was not taken.
    virtual BOOL SetDocumentSampleRate(CAudDocument* doc, LONG rate) = 0;
    // A new MIDI-effects insert for the project (its chain empty); null on failure. Released with
    // DeleteMidiFxInsert.
    virtual CMidiFxInsert* CreateMidiFxInsert(CSeq* project) = 0;
    // The insert's chain, no reference added.
    virtual IFxChain* GetMidiFxInsertChain(CMidiFxInsert* insert) = 0;

    // ---- Host contexts of the engine's project ---------------------------------------------------
    // The synth at the rack index joins the project's MIDI-effects and soft-synth host contexts.
    virtual void BindRackSynth(CSeq* project, LONG rackIndex) = 0;
    // The soft-synth host face of a plug-in (IMfxSoftSynth), detached from any context and
    // attached to this one, then started.
    virtual HRESULT AttachSynthHost(ISynthHostContext* context, IUnknown* plugIn) = 0;
    // The host context that a soft-synth object carries (made by CreateSynthHost on first use and
    // kept by the object): S_OK; E_FAIL when the object has none, E_UNEXPECTED when it cannot be
    // created.
    virtual HRESULT GetOwnSynthHost(IUnknown* object, ISynthHostContext** host) = 0;
    // The MIDI-effects host faces of a plug-in joined to (or parted from) the context.
    virtual HRESULT ConnectMidiFxHost(IProjectFxContext* context, IUnknown* plugIn) = 0;
    virtual HRESULT DisconnectMidiFxHost(IProjectFxContext* context, IUnknown* plugIn) = 0;
    // Under the context's lock, the data to every registered host that answers the event face.
    virtual HRESULT SendToMidiFxHosts(IProjectFxContext* context, const void* data, LONG a, LONG b) = 0;

protected:
    ~IProjectEngineObjects() = default;
};

