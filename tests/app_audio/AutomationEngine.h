// The program's engine objects, with an automation document handed in as every audio document's
// interface (the program has it only through an engine graph). Until a test sets one, none.
#pragma once

#include "app/ProjectEngineObjects.h"

// Passes the calls of the engine interface on to a wrapped engine object, except the request for
// an audio document's interface, which it answers from a pointer the test sets. Documents, racks,
// folders, bridges and contexts are therefore made and deleted by the same wrapped object, and no
// record of them is kept here. A test fills the pointer, hands the struct to a project document
// through its services, and must keep both alive until that document is gone. With the pointer
// left null, the struct stands for a project without automation.
struct AutomationEngine final : IProjectEngineObjects {
    CProjectEngineObjects inner;
    // Held without a reference of its own: the struct has no destructor and calls neither AddRef
    // nor Release. Whoever sets it releases it, after the project document that may still ask for
    // it has been destroyed, as the DocumentAutomation fixture does in its TearDown.
    IUnknown* automation = nullptr;
    BOOL IsSequencerBusy() override { return inner.IsSequencerBusy(); }
    CSeq* GetEngineSeq() override { return inner.GetEngineSeq(); }
    // The project pointer goes to the wrapped object alone, so GetEngineSeq has no second copy
    // here that could fall out of step.
    void SetEngineSeq(CSeq* project) override { inner.SetEngineSeq(project); }
    CAudDocument* CreateAudioDocument(CSeq* source, LONG argument, LONG sourceWord) override { return inner.CreateAudioDocument(source, argument, sourceWord); }
    // Deleting a document leaves the automation pointer as it is; the next document made gets the
    // same one.
    void DeleteAudioDocument(CAudDocument* doc) override { inner.DeleteAudioDocument(doc); }
    LONG GetAudioDocumentWord(CAudDocument* doc) override { return inner.GetAudioDocumentWord(doc); }
    // The document is only tested for null, never looked up, so two different documents get the
    // same pointer and a null one gets null even when automation is set. The pointer is returned
    // without an AddRef, so a caller that keeps it must take its own reference. Calls the wrapped
    // object makes on itself do not come through here, because it is a separate object and not a
    // base class.
    IUnknown* GetAudioDocumentInterface(CAudDocument* doc) override { return doc ? automation : nullptr; }
    ITopologyManager* GetTopologyManager(CAudDocument* doc) override { return inner.GetTopologyManager(doc); }
    void SetDocumentSafeMode(CAudDocument* doc, CSeq* project) override { inner.SetDocumentSafeMode(doc, project); }
    void SetDocumentTimeServer(CAudDocument* doc, ITimeServer* timeServer) override { inner.SetDocumentTimeServer(doc, timeServer); }
    void SetDocumentPitchMarkers(CAudDocument* doc, IUnknown* pitchMarkers) override { inner.SetDocumentPitchMarkers(doc, pitchMarkers); }
    void SetDocumentSynthRack(CAudDocument* doc, CSynthRack* rack) override { inner.SetDocumentSynthRack(doc, rack); }
    // Automation is no part of what is copied here: both documents answer with the shared pointer
    // before and after the call.
    void CopyDocumentSettings(CAudDocument* from, CAudDocument* to) override { inner.CopyDocumentSettings(from, to); }
    void SetDocumentLoopEnabled(CAudDocument* doc, BOOL enabled) override { inner.SetDocumentLoopEnabled(doc, enabled); }
    CFolderTrackColl* CreateFolders(CSeq* project) override { return inner.CreateFolders(project); }
    void DeleteFolders(CFolderTrackColl* folders) override { inner.DeleteFolders(folders); }
    HRESULT RefreshFolders(CFolderTrackColl* folders) override { return inner.RefreshFolders(folders); }
    CPresetManagerHost* CreatePresetHost(CSeq* project) override { return inner.CreatePresetHost(project); }
    void DeletePresetHost(CPresetManagerHost* host) override { inner.DeletePresetHost(host); }
    CSeqAudBridge* CreateAudioBridge(CSeq* project, CAudDocument* doc) override { return inner.CreateAudioBridge(project, doc); }
    IUnknown* CreatePitchMarkers() override { return inner.CreatePitchMarkers(); }
    CSynthRack* CreateSynthRack(CSeq* project) override { return inner.CreateSynthRack(project); }
    void DeleteSynthRack(CSynthRack* rack) override { inner.DeleteSynthRack(rack); }
    void EmptySynthRack(CSynthRack* rack) override { inner.EmptySynthRack(rack); }
    void AdviseSynthRack(CSynthRack* rack, CSeq* project, BOOL advise) override { inner.AdviseSynthRack(rack, project, advise); }
    IProjectFxContext* CreateMidiFxContext(CSeq* project) override { return inner.CreateMidiFxContext(project); }
    ISynthHostContext* CreateSynthContext(CSeq* project) override { return inner.CreateSynthContext(project); }
    void DeleteSynthContext(ISynthHostContext* context) override { inner.DeleteSynthContext(context); }
    void DeleteSysxBank(CSysxBank* bank) override { inner.DeleteSysxBank(bank); }
    void DeleteMidiFxInsert(CMidiFxInsert* insert) override { inner.DeleteMidiFxInsert(insert); }
    void FinishDocumentSetup(CAudDocument* doc) override { inner.FinishDocumentSetup(doc); }
    void SwapDocumentSettings(CAudDocument* a, CAudDocument* b) override { inner.SwapDocumentSettings(a, b); }
    // The copy needs no step of its own to get automation, since GetAudioDocumentInterface gives
    // it the same pointer as its source.
    CAudDocument* CopyAudioDocument(CAudDocument* doc, CSeq* copy, LONG argument) override { return inner.CopyAudioDocument(doc, copy, argument); }
    CSeqAudBridge* CopyAudioBridge(CSeqAudBridge* bridge, CSeq* copy, CAudDocument* doc) override { return inner.CopyAudioBridge(bridge, copy, doc); }
    void SetDocumentName(CAudDocument* doc, LPCWSTR name) override { inner.SetDocumentName(doc, name); }
    LPCWSTR GetDocumentName(CAudDocument* doc) override { return inner.GetDocumentName(doc); }
    BOOL DocumentHasAudioEvents(CAudDocument* doc) override { return inner.DocumentHasAudioEvents(doc); }
    BOOL DocumentReportsTrackValues(CAudDocument* doc) override { return inner.DocumentReportsTrackValues(doc); }
    LONG GetDocumentBusForPort(CAudDocument* doc, LONG port) override { return inner.GetDocumentBusForPort(doc, port); }
    BOOL SetDocumentSampleRate(CAudDocument* doc, LONG rate) override { return inner.SetDocumentSampleRate(doc, rate); }
    CMidiFxInsert* CreateMidiFxInsert(CSeq* project) override { return inner.CreateMidiFxInsert(project); }
    IFxChain* GetMidiFxInsertChain(CMidiFxInsert* insert) override { return inner.GetMidiFxInsertChain(insert); }
    void BindRackSynth(CSeq* project, LONG rackIndex) override { inner.BindRackSynth(project, rackIndex); }
    HRESULT AttachSynthHost(ISynthHostContext* context, IUnknown* plugIn) override { return inner.AttachSynthHost(context, plugIn); }
    // Both the result code and whatever is stored through host come from the wrapped object
    // unchanged, so a failure there reaches the caller as it is.
    HRESULT GetOwnSynthHost(IUnknown* object, ISynthHostContext** host) override { return inner.GetOwnSynthHost(object, host); }
    HRESULT ConnectMidiFxHost(IProjectFxContext* context, IUnknown* plugIn) override { return inner.ConnectMidiFxHost(context, plugIn); }
    HRESULT DisconnectMidiFxHost(IProjectFxContext* context, IUnknown* plugIn) override { return inner.DisconnectMidiFxHost(context, plugIn); }
    HRESULT SendToMidiFxHosts(IProjectFxContext* context, const void* data, LONG a, LONG b) override { return inner.SendToMidiFxHosts(context, data, a, b); }
};
