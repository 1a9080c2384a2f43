// Test stand-ins for the engine objects a project makes and releases, an audio graph that keeps
// the track display order, and a plain track.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "audio/graph/TopologyManager.h"
#include "midiplugins/DrumMap.h"
#include "midiplugins/SynthHostContext.h"
#include "model/SeqAudBridge.h"
#include "model/Seq.h"
#include "model/SeqEngineObjects.h"
#include "model/Track.h"

typedef std::vector<std::string> EngineLog;

class FakeTopology : public ITopologyManager {
    struct Node : ITrackNode {
        LONG id = 0;
        LONG GetId() override { return id; }
    };

public:
    IAudioProcessor* GetMixer() override { return nullptr; }
    HRESULT AllocateTrackId(LONG* id, BOOL commit) override {
        if (next == 2047) next = 2048;
        *id = next;
        if (commit) ++next;
        return S_OK;
    }
    HRESULT GetTrackNodeAt(LONG index, LONG, ITrackNode** out) override {
        if (failNodes || index < 0 || index >= static_cast<LONG>(order.size())) return E_INVALIDARG;
        node.id = order[static_cast<size_t>(index)];
        *out = &node;
        return S_OK;
    }
    HRESULT GetTrackIndex(LONG, LONG id, LONG* index) override {
        auto it = std::find(order.begin(), order.end(), id);
        if (it == order.end()) return E_INVALIDARG;
        *index = static_cast<LONG>(it - order.begin());
        return S_OK;
    }
    HRESULT MoveTrack(LONG, LONG from, LONG to) override {
        if (from < 0 || to < 0 || from >= static_cast<LONG>(order.size()) || to >= static_cast<LONG>(order.size()))
            return E_INVALIDARG;
        LONG id = order[from];
        order.erase(order.begin() + from);
        order.insert(order.begin() + to, id);
        return S_OK;
    }
    HRESULT GetTrackOrderCount(LONG, LONG* count) override {
        *count = static_cast<LONG>(order.size());
        return S_OK;
    }
    HRESULT GetTrackOrder(LONG, LONG* ids, LONG count) override {
        std::copy(order.begin(), order.begin() + count, ids);
        return S_OK;
    }
    HRESULT GetTrackOrderAlt(LONG kind, LONG* ids, LONG count) override { return GetTrackOrder(kind, ids, count); }
    HRESULT SetTrackOrder(LONG, const LONG* ids, LONG count) override {
        order.assign(ids, ids + count);
        return S_OK;
    }
    HRESULT GetNode(LONG id, IAudioProcessor** out) override {
        auto it = nodes.find(id);
        if (!out || it == nodes.end()) return E_INVALIDARG;
        *out = it->second;
        return S_OK;
    }
    std::vector<LONG> order;
    std::map<LONG, IAudioProcessor*> nodes;  // by id; not owned
    LONG next = 1;
    bool failNodes = false;
    Node node;
};

class FakeBridge : public CSeqAudBridge {
public:
    explicit FakeBridge(EngineLog* log) : log(log) {}
    ~FakeBridge() override { log->push_back("delete bridge"); }
    void AddAudioEvent(CStream*, CEvent*) override {}
    void RemoveAudioEvent(CStream*, CEvent*) override {}
    void RemoveAllAudio(CStream*) override {}
    void Refresh() override {}
    EngineLog* log;
};

class FakeProjectFxContext : public CMidiFxContext {
public:
    explicit FakeProjectFxContext(EngineLog* log, std::string name) : log(log), name(name) {}
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        ULONG n = --refs;
        if (n == 0) {
            log->push_back("release " + name);
            delete this;
        }
        return n;
    }
    void SetProject(CSeq*) override {}
    LONG GetRealPortCount() override { return 0; }
    EngineLog* log;
    std::string name;
    ULONG refs = 1;
};

struct FakeSynthCtx : ISynthHostContext {
    LONG GetNodeId() override { return 1; }
    HRESULT ResumeProcessing(BOOL) override { return S_OK; }
};

struct FakePitchMarkers : IUnknown {
    explicit FakePitchMarkers(EngineLog* log) : log(log) {}
    virtual ~FakePitchMarkers() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override { *out = nullptr; return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG n = --refs;
        if (n == 0) {
            log->push_back("release pitch markers");
            delete this;
        }
        return n;
    }
    EngineLog* log;
    ULONG refs = 1;
};

// Opaque objects are tagged addresses from a counter; every create is balanced by a delete.
class FakeEngineObjects : public IProjectEngineObjects {
public:
    BOOL IsSequencerBusy() override { return busy; }
    CSeq* GetEngineSeq() override { return engineSeq; }
    void SetEngineSeq(CSeq* p) override {
        engineSeq = p;
        log.push_back(p ? "bind engine" : "unbind engine");
    }
    CAudDocument* CreateAudioDocument(CSeq*, LONG, LONG word) override {
        lastSourceWord = word;
        return Make<CAudDocument>("audio document");
    }
    void DeleteAudioDocument(CAudDocument* d) override { Drop(d, "audio document"); }
    LONG GetAudioDocumentWord(CAudDocument*) override { return 77; }
    IUnknown* GetAudioDocumentInterface(CAudDocument*) override { return nullptr; }
    ITopologyManager* GetTopologyManager(CAudDocument*) override { return &topology; }
    void SetDocumentSafeMode(CAudDocument*, CSeq*) override {}
    void SetDocumentTimeServer(CAudDocument*, ITimeServer* ts) override { documentTimeServer = ts; }
    void SetDocumentPitchMarkers(CAudDocument*, IUnknown*) override {}
    void SetDocumentSynthRack(CAudDocument*, CSynthRack*) override {}
    void CopyDocumentSettings(CAudDocument*, CAudDocument*) override { log.push_back("copy document settings"); }
    void SetDocumentLoopEnabled(CAudDocument*, BOOL) override {}
    CFolderTrackColl* CreateFolders(CSeq*) override { return Make<CFolderTrackColl>("folders"); }
    void DeleteFolders(CFolderTrackColl* f) override { Drop(f, "folders"); }
    HRESULT RefreshFolders(CFolderTrackColl*) override {
        log.push_back("refresh folders");
        return S_OK;
    }
    CPresetManagerHost* CreatePresetHost(CSeq*) override { return Make<CPresetManagerHost>("preset host"); }
    void DeletePresetHost(CPresetManagerHost* h) override { Drop(h, "preset host"); }
    CSeqAudBridge* CreateAudioBridge(CSeq*, CAudDocument*) override {
        if (Fails("bridge")) return nullptr;
        ++alive;
        ++bridges;
        return new FakeBridgeCounted(&log, &alive);
    }
    IUnknown* CreatePitchMarkers() override {
        if (Fails("pitch markers")) return nullptr;
        return new FakePitchMarkers(&log);
    }
    CSynthRack* CreateSynthRack(CSeq*) override { return Make<CSynthRack>("synth rack"); }
    void DeleteSynthRack(CSynthRack* r) override { Drop(r, "synth rack"); }
    void EmptySynthRack(CSynthRack*) override { log.push_back("empty synth rack"); }
    void AdviseSynthRack(CSynthRack*, CSeq*, BOOL advise) override { log.push_back(advise ? "advise" : "unadvise"); }
    CMidiFxContext* CreateMidiFxContext(CSeq*) override {
        if (Fails("fx context")) return nullptr;
        return new FakeProjectFxContext(&log, "fx context");
    }
    ISynthHostContext* CreateSynthContext(CSeq*) override {
        if (Fails("synth context")) return nullptr;
        ++alive;
        return new FakeSynthCtx;
    }
    void DeleteSynthContext(ISynthHostContext* c) override {
        --alive;
        log.push_back("delete synth context");
        delete c;
    }
    void DeleteSysxBank(CSysxBank* b) override { Drop(b, "sysx bank"); }
    void DeleteMidiFxInsert(CMidiFxInsert* i) override { Drop(i, "fx insert"); }

    template <class T>
    T* Make(const std::string& what) {
        if (Fails(what)) return nullptr;
        ++alive;
        return reinterpret_cast<T*>(static_cast<uintptr_t>(0x1000 + 16 * ++made));
    }
    template <class T>
    void Drop(T* p, const std::string& what) {
        if (!p) return;
        --alive;
        log.push_back("delete " + what);
    }
    bool Fails(const std::string& what) { return what == failing; }

    class FakeBridgeCounted : public FakeBridge {
    public:
        FakeBridgeCounted(EngineLog* log, int* alive) : FakeBridge(log), alive(alive) {}
        ~FakeBridgeCounted() override { --*alive; }
        int* alive;
    };

    EngineLog log;
    FakeTopology topology;
    std::string failing;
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
    FakeProjectTrack(CSeq* project, LONG id, BOOL audio = FALSE, int* alive = nullptr)
        : CTrack(nullptr), audio(audio), alive(alive) {
        SetParent(project);
        SetId(id);
        if (alive) ++*alive;
    }
    ~FakeProjectTrack() override {
        if (alive) --*alive;
    }
    BOOL InsertClipAt(LONG, CStream*) override { return FALSE; }
    BOOL RemoveClip(CStream*) override { return FALSE; }
    LONG GetClipCount() override { return 0; }
    // Declared without override: the track face gains it with the clip list.
    CStream* GetClipAt(LONG) { return nullptr; }
    void InvalidateEventCount() override {}
    BOOL IsAudioTrack() override { return audio; }
    BOOL audio;
    int* alive;
};
