#include "app/ProjectEngineObjects.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

#include "audio/graph/TopologyManager.h"
#include "foundation/DebugLog.h"
#include "model/FolderTrack.h"
#include "model/Seq.h"
#include "model/SeqAudBridge.h"
#include "midiplugins/SynthHostContext.h"
#include "seqengine/SysxBank.h"

namespace {

constexpr LONG kTracks = 1;

// The tracks' display order. Tracks come into the project without telling the graph, so the
// order is brought in line with the project's tracks whenever it is asked: tracks gone leave it,
// new ones join at the end by id.
class TrackOrder final : public ITopologyManager {
    struct Node final : ITrackNode {
        LONG id = -1;
        LONG GetId() override { return id; }
    };

public:
    CSeq* project = nullptr;

    IAudioProcessor* GetMixer() override { return nullptr; }
    // Without an audio graph there are no engine names, nodes or connections.
    HRESULT GetTrackName(LONG, CString*) override { return E_NOTIMPL; }
    HRESULT GetNode(LONG, IAudioProcessor** node) override {
        if (node) *node = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetConnection(LONG, LONG*) override { return E_NOTIMPL; }

    HRESULT AllocateTrackId(LONG* id, BOOL commit) override {
        if (!id) return E_POINTER;
        LONG next = m_next;
        while (next == CSeq::kSystemTrackId || (project && project->HasTrackId(next))) ++next;
        *id = next;
        if (commit) m_next = next + 1;
        return S_OK;
    }
    HRESULT GetTrackNodeAt(LONG index, LONG kind, ITrackNode** node) override {
        if (!node) return E_POINTER;
        Sync();
        if (kind != kTracks || index < 0 || index >= static_cast<LONG>(m_order.size())) return E_INVALIDARG;
        m_node.id = m_order[static_cast<size_t>(index)];
        *node = &m_node;
        return S_OK;
    }
    HRESULT GetTrackIndex(LONG kind, LONG id, LONG* index) override {
        if (!index) return E_POINTER;
        Sync();
        auto it = std::find(m_order.begin(), m_order.end(), id);
        if (kind != kTracks || it == m_order.end()) return E_INVALIDARG;
        *index = static_cast<LONG>(it - m_order.begin());
        return S_OK;
    }
    HRESULT MoveTrack(LONG kind, LONG from, LONG to) override {
        Sync();
        const LONG n = static_cast<LONG>(m_order.size());
        if (kind != kTracks || from < 0 || to < 0 || from >= n || to >= n) return E_INVALIDARG;
        LONG id = m_order[static_cast<size_t>(from)];
        m_order.erase(m_order.begin() + from);
        m_order.insert(m_order.begin() + to, id);
        return S_OK;
    }
    HRESULT GetTrackOrderCount(LONG kind, LONG* count) override {
        if (!count) return E_POINTER;
        Sync();
        *count = kind == kTracks ? static_cast<LONG>(m_order.size()) : 0;
        return S_OK;
    }
    HRESULT GetTrackOrder(LONG kind, LONG* ids, LONG count) override {
        Sync();
        if (kind != kTracks || count < 0 || count > static_cast<LONG>(m_order.size()) || (count && !ids))
            return E_INVALIDARG;
        std::copy(m_order.begin(), m_order.begin() + count, ids);
        return S_OK;
    }
    HRESULT GetTrackOrderAlt(LONG kind, LONG* ids, LONG count) override { return GetTrackOrder(kind, ids, count); }
    HRESULT SetTrackOrder(LONG kind, const LONG* ids, LONG count) override {
        if (kind != kTracks || count < 0 || (count && !ids)) return E_INVALIDARG;
        m_order.assign(ids, ids + count);
        return S_OK;
    }

private:
    void Sync() {
        if (!project) {
            m_order.clear();
            return;
        }
        const LONG want = project->GetTrackCount(FALSE);
        bool stale = static_cast<LONG>(m_order.size()) != want;
        for (size_t i = 0; !stale && i < m_order.size(); ++i) stale = !project->HasTrackId(m_order[i]);
        if (!stale) return;
        std::vector<LONG> kept;
        for (LONG id : m_order)
            if (id != CSeq::kSystemTrackId && project->HasTrackId(id) &&
                std::find(kept.begin(), kept.end(), id) == kept.end())
                kept.push_back(id);
        for (LONG id = 0; static_cast<LONG>(kept.size()) < want && id < 0x10000; ++id)
            if (id != CSeq::kSystemTrackId && project->HasTrackId(id) &&
                std::find(kept.begin(), kept.end(), id) == kept.end())
                kept.push_back(id);
        m_order = std::move(kept);
    }

    std::vector<LONG> m_order;
    LONG m_next = 0;
    Node m_node;
};

struct AudioDocument {
    TrackOrder order;
    BOOL loopEnabled = FALSE;
};

AudioDocument* Doc(CAudDocument* d) { return reinterpret_cast<AudioDocument*>(d); }

// Without an audio engine no clip holds audio events (none can be made), so there is nothing to
// register or re-time.
class NoAudioBridge final : public CSeqAudBridge {
public:
    void AddAudioEvent(CStream*, CEvent*) override {}
    void RemoveAudioEvent(CStream*, CEvent*) override {}
    void RemoveAllAudio(CStream*) override {}
    void Refresh() override {}
};

struct PresetHost {
    CSeq* project;
};

}  // namespace

BOOL CProjectEngineObjects::IsSequencerBusy() { return FALSE; }
CSeq* CProjectEngineObjects::GetEngineSeq() { return m_engineSeq; }
void CProjectEngineObjects::SetEngineSeq(CSeq* project) { m_engineSeq = project; }

CAudDocument* CProjectEngineObjects::CreateAudioDocument(CSeq*, LONG, LONG) {
    auto* d = new (std::nothrow) AudioDocument;
    if (d) ++m_liveDocuments;
    return reinterpret_cast<CAudDocument*>(d);
}

void CProjectEngineObjects::DeleteAudioDocument(CAudDocument* doc) {
    if (!doc) return;
    --m_liveDocuments;
    delete Doc(doc);
}

LONG CProjectEngineObjects::GetAudioDocumentWord(CAudDocument*) { return 0; }
IUnknown* CProjectEngineObjects::GetAudioDocumentInterface(CAudDocument*) { return nullptr; }
ITopologyManager* CProjectEngineObjects::GetTopologyManager(CAudDocument* doc) { return doc ? &Doc(doc)->order : nullptr; }

void CProjectEngineObjects::SetDocumentSafeMode(CAudDocument* doc, CSeq* project) {
    if (doc) Doc(doc)->order.project = project;
}

void CProjectEngineObjects::SetDocumentTimeServer(CAudDocument*, ITimeServer*) {}
void CProjectEngineObjects::SetDocumentPitchMarkers(CAudDocument*, IUnknown*) {}
void CProjectEngineObjects::SetDocumentSynthRack(CAudDocument*, CSynthRack*) {}
void CProjectEngineObjects::CopyDocumentSettings(CAudDocument* from, CAudDocument* to) {
    if (from && to) Doc(to)->loopEnabled = Doc(from)->loopEnabled;
}
void CProjectEngineObjects::SetDocumentLoopEnabled(CAudDocument* doc, BOOL enabled) {
    if (doc) Doc(doc)->loopEnabled = enabled;
}

CFolderTrackColl* CProjectEngineObjects::CreateFolders(CSeq* project) { return new (std::nothrow) CFolderTrackColl(project); }
void CProjectEngineObjects::DeleteFolders(CFolderTrackColl* folders) { delete folders; }
HRESULT CProjectEngineObjects::RefreshFolders(CFolderTrackColl* folders) { return folders ? folders->Refresh() : E_POINTER; }

CPresetManagerHost* CProjectEngineObjects::CreatePresetHost(CSeq* project) {
    return reinterpret_cast<CPresetManagerHost*>(new (std::nothrow) PresetHost{project});
}
void CProjectEngineObjects::DeletePresetHost(CPresetManagerHost* host) { delete reinterpret_cast<PresetHost*>(host); }

CSeqAudBridge* CProjectEngineObjects::CreateAudioBridge(CSeq*, CAudDocument*) { return new (std::nothrow) NoAudioBridge; }
IUnknown* CProjectEngineObjects::CreatePitchMarkers() { return nullptr; }
CSynthRack* CProjectEngineObjects::CreateSynthRack(CSeq*) { return nullptr; }
void CProjectEngineObjects::DeleteSynthRack(CSynthRack*) {}
void CProjectEngineObjects::EmptySynthRack(CSynthRack*) {}
void CProjectEngineObjects::AdviseSynthRack(CSynthRack*, CSeq*, BOOL) {}
CMidiFxContext* CProjectEngineObjects::CreateMidiFxContext(CSeq*) { return nullptr; }
ISynthHostContext* CProjectEngineObjects::CreateSynthContext(CSeq*) { return nullptr; }
void CProjectEngineObjects::DeleteSynthContext(ISynthHostContext* context) { delete context; }
void CProjectEngineObjects::DeleteSysxBank(CSysxBank* bank) { delete bank; }
void CProjectEngineObjects::DeleteMidiFxInsert(CMidiFxInsert*) {}

namespace {

std::atomic<bool> g_engineObjectsAbsentLogged{false};

// The engine objects this program has not built: said once in the log, then answered quietly.
void EngineObjectsAbsent() {
    if (!g_engineObjectsAbsentLogged.exchange(true, std::memory_order_acq_rel))
        LogClientPrintf(g_audioEngineLog.GetClient(), 1, "%hs",
                        "No audio engine or MIDI-effect host: document copies, MIDI-effect inserts "
                        "and soft-synth hosts are absent");
}

}  // namespace

// Settings the document would take from the engine: there are none to finish or exchange beyond
// the loop flag, which swaps here.
void CProjectEngineObjects::FinishDocumentSetup(CAudDocument*) {}
void CProjectEngineObjects::SwapDocumentSettings(CAudDocument* a, CAudDocument* b) {
    if (a && b) std::swap(Doc(a)->loopEnabled, Doc(b)->loopEnabled);
}
CAudDocument* CProjectEngineObjects::CopyAudioDocument(CAudDocument*, CSeq*, LONG) {
    EngineObjectsAbsent();
    return nullptr;
}
CSeqAudBridge* CProjectEngineObjects::CopyAudioBridge(CSeqAudBridge*, CSeq*, CAudDocument*) {
    EngineObjectsAbsent();
    return nullptr;
}
void CProjectEngineObjects::SetDocumentName(CAudDocument*, LPCWSTR) { EngineObjectsAbsent(); }
LPCWSTR CProjectEngineObjects::GetDocumentName(CAudDocument*) { return nullptr; }
// Without an audio engine no audio event can be made, so a document holds none.
BOOL CProjectEngineObjects::DocumentHasAudioEvents(CAudDocument*) { return FALSE; }
BOOL CProjectEngineObjects::DocumentReportsTrackValues(CAudDocument*) { return FALSE; }
LONG CProjectEngineObjects::GetDocumentBusForPort(CAudDocument*, LONG) { return -1; }
CMidiFxInsert* CProjectEngineObjects::CreateMidiFxInsert(CSeq*) {
    EngineObjectsAbsent();
    return nullptr;
}
IFxChain* CProjectEngineObjects::GetMidiFxInsertChain(CMidiFxInsert*) { return nullptr; }
void CProjectEngineObjects::BindRackSynth(CSeq*, LONG) { EngineObjectsAbsent(); }
HRESULT CProjectEngineObjects::AttachSynthHost(ISynthHostContext*, IUnknown*) {
    EngineObjectsAbsent();
    return E_NOTIMPL;
}
HRESULT CProjectEngineObjects::GetOwnSynthHost(IUnknown*, ISynthHostContext** host) {
    if (host) *host = nullptr;
    EngineObjectsAbsent();
    return E_NOTIMPL;
}
HRESULT CProjectEngineObjects::ConnectMidiFxHost(CMidiFxContext*, IUnknown*) {
    EngineObjectsAbsent();
    return E_NOTIMPL;
}
HRESULT CProjectEngineObjects::DisconnectMidiFxHost(CMidiFxContext*, IUnknown*) {
    EngineObjectsAbsent();
    return E_NOTIMPL;
}
HRESULT CProjectEngineObjects::SendToMidiFxHosts(CMidiFxContext*, const void*, LONG, LONG) {
    EngineObjectsAbsent();
    return E_NOTIMPL;
}

#include "model/PercLayout.h"
#include "model/PitchSnapper.h"
#include "model/TabLayout.h"

namespace {

template <class T>
class Notation final : public ITrackNotation {
public:
    explicit Notation(T* object) : m_object(object) {}
    ~Notation() { delete m_object; }
    IPersistStreamInit* GetPersistFace() override { return m_object->GetPersistStreamInitFace(); }
    void Free() override { delete this; }

private:
    T* m_object;
};

template <class T>
ITrackNotation* MakeNotation(T* object) {
    if (!object) return nullptr;
    auto* n = new (std::nothrow) Notation<T>(object);
    if (!n) delete object;
    return n;
}

class NoConnections final : public ITrackConnectionHolder {
public:
    void Save(CFile*, CSeq*, LONG* status) override {
        if (status) *status = 2;
    }
    void Load(CFile*, CSeq*, LONG* status) override {
        if (status) *status = 2;
    }
    void Destroy() override { delete this; }
    // No connections to find, refresh, add, take out or play.
    HRESULT FindConnection(LONG, const GUID*, DWORD, IParamConnection** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    IParamConnection* GetTrackMuteConnection() override { return nullptr; }
    HRESULT Refresh() override { return E_NOTIMPL; }
    HRESULT AddConnection(CTrackMidiOutConnection*) override { return E_NOTIMPL; }
    HRESULT RemoveConnection(LONG, IParamConnection*) override { return E_NOTIMPL; }
    LONG PlayConnectionEvents(DWORD, DWORD, DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
    LONG PlayHolderEvents(DWORD, DWORD, DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
};

}  // namespace

ITrackNotation* CProjectTrackLink::CreatePercLayout() { return MakeNotation(CPercLayout::Create()); }
ITrackNotation* CProjectTrackLink::CreateTabLayout() { return MakeNotation(CTabLayout::Create()); }
ITrackNotation* CProjectTrackLink::CreatePitchSnapper() { return MakeNotation(CPitchSnapper::Create()); }
ITrackConnectionHolder* CProjectTrackLink::CreateConnectionHolder(CTrack*, BOOL) { return new (std::nothrow) NoConnections; }
CFile* CProjectTrackLink::OpenLegacyFile(IStream*) { return nullptr; }
void CProjectTrackLink::AddTrackToBridge(CSeq*, CTrack*, LONG) {}
HRESULT CProjectTrackLink::UpgradeTrackOutput(CTrack*, LONG) { return E_NOTIMPL; }
