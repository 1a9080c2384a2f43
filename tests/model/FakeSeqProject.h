// Test stand-ins for the engine objects a project makes and releases, an audio graph that keeps
// the track display order, and a plain track.
#pragma once

#include <map>
#include <new>
#include <string>
#include <vector>

#include "audio/graph/TopologyManager.h"
#include "model/engine/DrumMap.h"
#include "midiplugins/SynthHostContext.h"
#include "model/SeqAudBridge.h"
#include "model/Seq.h"
#include "model/SeqEngineObjects.h"
#include "model/Track.h"
#include "tests/support/NullEngineObjects.h"

// Stands in for the engine side of a project and leaves a trail of what was asked of it.
// FakeEngineObjects hands out pointers through Make and takes them back through Drop, which keep
// the alive count and add each deletion to one string log. The bridge and the effects context
// point to a log of the same type, so the order of steps across objects can be read from one list.
// A test names a step in failing, and optionally sets throwing, before the project reaches that
// step. FakeTopology holds the track order and the nodes by id.
typedef std::vector<std::string> EngineLog;

class FakeTopology : public ITopologyManager {
    struct Node : ITrackNode {
        LONG id = 0;
        LONG GetId() override;
    };

public:
    IAudioProcessor* GetMixer() override;
    HRESULT AllocateTrackId(LONG* id, BOOL commit) override;
    HRESULT GetTrackNodeAt(LONG index, LONG, ITrackNode** out) override;
    HRESULT GetTrackIndex(LONG, LONG id, LONG* index) override;
    HRESULT MoveTrack(LONG, LONG from, LONG to) override;
    HRESULT GetTrackOrderCount(LONG, LONG* count) override;
    HRESULT GetTrackOrder(LONG, LONG* ids, LONG count) override;
    HRESULT GetTrackOrderAlt(LONG kind, LONG* ids, LONG count) override;
    HRESULT SetTrackOrder(LONG, const LONG* ids, LONG count) override;
    HRESULT GetNode(LONG id, IAudioProcessor** out) override;
    // These three leave their output untouched, so a caller must look at the result before it
    // reads the value.
    HRESULT GetTrackName(LONG, CString*) override { return E_NOTIMPL; }
    HRESULT GetConnection(LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT GetSendDestination(LONG, LONG, SendDestination*) override { return E_NOTIMPL; }
    HRESULT ConnectTrackToDefaultOutput(LONG trackId) override {
        // Ids are kept in call order with repeats, so a track connected twice shows up twice.
        connectedToDefault.push_back(trackId);
        return S_OK;
    }
    std::vector<LONG> connectedToDefault;
    std::vector<LONG> order;
    std::map<LONG, IAudioProcessor*> nodes;  // by id; not owned
    LONG next = 1;
    bool failNodes = false;
};

class FakeBridge : public CNoEngineAudBridge {
public:
    explicit FakeBridge(EngineLog* log);
    ~FakeBridge() override;
    void AddAudioEvent(CStream*, CEvent*) override;
    void RemoveAudioEvent(CStream*, CEvent*) override;
    void RemoveAllAudio(CStream*) override;
    void Refresh() override;
    // A plain pointer, so the log has to outlive the bridge that writes to it.
    EngineLog* log;
};

class FakeProjectFxContext : public IProjectFxContext {
public:
    explicit FakeProjectFxContext(EngineLog* log, std::string name);
    ULONG AddRef() override;
    ULONG Release() override;
    void SetProject(CSeq*) override;
    LONG GetRealPortCount() override;
    EngineLog* log;
    std::string name;
    // Starts at one as COM objects do: whoever creates it already holds a reference and owes one
    // Release.
    ULONG refs = 1;
};

struct FakeSynthCtx : ISynthHostContext {
    LONG GetNodeId() override;
    HRESULT ResumeProcessing(BOOL) override;
};

struct FakePitchMarkers : IUnknown {
    explicit FakePitchMarkers(EngineLog* log);
    virtual ~FakePitchMarkers() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    EngineLog* log;
    ULONG refs = 1;
};

// Opaque objects are tagged addresses from a counter; every create is balanced by a delete.
class FakeEngineObjects : public NullEngineObjects {
public:
    BOOL IsSequencerBusy() override;
    CSeq* GetEngineSeq() override;
    void SetEngineSeq(CSeq* p) override;
    CAudDocument* CreateAudioDocument(CSeq*, LONG, LONG word) override;
    void DeleteAudioDocument(CAudDocument* d) override;
    LONG GetAudioDocumentWord(CAudDocument*) override;
    IUnknown* GetAudioDocumentInterface(CAudDocument*) override;
    ITopologyManager* GetTopologyManager(CAudDocument*) override;
    void SetDocumentSafeMode(CAudDocument*, CSeq*) override;
    void SetDocumentTimeServer(CAudDocument*, ITimeServer* ts) override;
    void SetDocumentPitchMarkers(CAudDocument*, IUnknown*) override;
    void SetDocumentSynthRack(CAudDocument*, CSynthRack*) override;
    void CopyDocumentSettings(CAudDocument*, CAudDocument*) override;
    void SetDocumentLoopEnabled(CAudDocument*, BOOL) override;
    CFolderTrackColl* CreateFolders(CSeq*) override;
    void DeleteFolders(CFolderTrackColl* f) override;
    HRESULT RefreshFolders(CFolderTrackColl*) override;
    CPresetManagerHost* CreatePresetHost(CSeq*) override;
    void DeletePresetHost(CPresetManagerHost* h) override;
    CSeqAudBridge* CreateAudioBridge(CSeq*, CAudDocument*) override;
    IUnknown* CreatePitchMarkers() override;
    CSynthRack* CreateSynthRack(CSeq*) override;
    void DeleteSynthRack(CSynthRack* r) override;
    void EmptySynthRack(CSynthRack*) override;
    void AdviseSynthRack(CSynthRack*, CSeq*, BOOL advise) override;
    IProjectFxContext* CreateMidiFxContext(CSeq*) override;
    ISynthHostContext* CreateSynthContext(CSeq*) override;
    void DeleteSynthContext(ISynthHostContext* c) override;
    void DeleteSysxBank(CSysxBank* b) override;
    void DeleteMidiFxInsert(CMidiFxInsert* i) override;

    // The pointer is a number in disguise with no object behind it, so it may be compared and
    // passed back but never dereferenced.
    template <class T>
    T* Make(const std::string& what) {
        // Asked before the counters move, so a step that fails or throws leaves alive and made as
        // they were and owes no delete.
        if (Fails(what)) return nullptr;
        ++alive;
        // The first object gets 0x1010 and the second 0x1020. Since made does not go down when an
        // object is dropped, a new object does not receive the address of a deleted one, and a
        // stale pointer stays recognisable.
        return reinterpret_cast<T*>(static_cast<uintptr_t>(0x1000 + 16 * ++made));
    }
    // Only tests the pointer for null and never reads through it. It does not remember which
    // pointers were dropped, so each one must come here once for alive to return to zero.
    template <class T>
    void Drop(T* p, const std::string& what) {
        // Null is neither counted nor logged, which lets a teardown after a failed create pass on
        // the pointer it never got.
        if (!p) return;
        --alive;
        log.push_back("delete " + what);
    }
    // The failing step answers null, or throws as an allocation short of memory does.
    bool Fails(const std::string& what) {
        // The whole name must match, and it is the same text the create call passes to Make.
        if (what != failing) return false;
        // Leaves through Make to the code that asked for the object, so that code's cleanup on an
        // exception is exercised instead of its null check.
        if (throwing) throw std::bad_alloc();
        return true;
    }

    // Unlike the tagged addresses, a bridge is a real object that is destroyed with delete, so its
    // destructor does the counting that Drop does for the others.
    class FakeBridgeCounted : public FakeBridge {
    public:
        // Only stores the pointer; the code that creates the bridge has to raise the count itself.
        FakeBridgeCounted(EngineLog* log, int* alive) : FakeBridge(log), alive(alive) {}
        // Runs before the base destructor, so the count is already lowered when ~FakeBridge
        // starts.
        ~FakeBridgeCounted() override { --*alive; }
        int* alive;
    };

    EngineLog log;
    // A member that lives as long as the engine objects do, so it has no part in alive.
    FakeTopology topology;
    // Stays in force until changed: each later attempt at the same step fails too.
    std::string failing;
    bool throwing = false;
    // Objects handed out and not yet taken back; zero after a teardown means that creates and
    // deletes balanced.
    int alive = 0;
    int made = 0;
    int bridges = 0;
    LONG lastSourceWord = 0;
    BOOL busy = FALSE;
    CSeq* engineSeq = nullptr;
    ITimeServer* documentTimeServer = nullptr;
};

class FakeProjectTrack : public CTrack {
public:
    FakeProjectTrack(CSeq* project, LONG id, BOOL audio = FALSE, int* alive = nullptr);
    ~FakeProjectTrack() override;
    BOOL InsertClipAt(LONG, CStream*) override;
    BOOL RemoveClip(CStream*) override;
    LONG GetClipCount() override;
    // Declared without override: the track face gains it with the clip list.
    CStream* GetClipAt(LONG);
    void InvalidateEventCount() override;
    BOOL IsAudioTrack() override;
    BOOL audio;
    int* alive;
};
