// The engine objects a project holds once per project, made and released through the program's
// engine: the audio document (with the audio graph's topology manager), the folder collection,
// the preset manager host, the audio bridge, the pitch markers, the synth rack and the MIDI-effects
// and soft-synth host contexts; and the engine's binding of the active project. The program
// installs the implementation at start; without one CreateProject fails.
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
class CMidiFxContext;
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
    virtual CMidiFxContext* CreateMidiFxContext(CSeq* project) = 0;
    virtual ISynthHostContext* CreateSynthContext(CSeq* project) = 0;
    virtual void DeleteSynthContext(ISynthHostContext* context) = 0;
    virtual void DeleteSysxBank(CSysxBank* bank) = 0;
    virtual void DeleteMidiFxInsert(CMidiFxInsert* insert) = 0;

protected:
    ~IProjectEngineObjects() = default;
};

void SetProjectEngineObjects(IProjectEngineObjects* objects);
IProjectEngineObjects* GetProjectEngineObjects();
