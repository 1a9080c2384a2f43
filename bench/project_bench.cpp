// Whole projects saved to and loaded from a stream on global memory: 64 tracks with 100,000 notes
// each, and 256 tracks with clips, envelopes and ten million events in all; and a legacy song file
// of 10,000 event chunks opened beside the same project loaded from its native form. The engine objects
// outside the data model are stand-ins that keep no data, so the figures are those of the project,
// its tracks, clips and event stores.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "audio/graph/TopologyManager.h"
#include "foundation/BulkMemory.h"
#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "foundation/persist/PersistStream.h"
#include "model/engine/DrumMap.h"
#include "midiplugins/SynthHostContext.h"
#include "model/AudEvent.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/Seq.h"
#include "model/SeqAudBridge.h"
#include "model/SeqEngineObjects.h"
#include "model/SeqFileParts.h"
#include "model/SeqPerProjectHost.h"
#include "model/ShapeEvent.h"
#include "model/Stream.h"
#include "model/Strip.h"
#include "model/StreamImp.h"
#include "model/Track.h"
#include "platform/com/Stream.h"
#include "seqengine/Destinations.h"
#include "model/engine/RemoteConnections.h"
#include "platform/mfc/File.h"
#include "projectfiles/legacy/LegacySong.h"
#include "tests/projectfiles/LegacySongBuilder.h"
#include "tests/support/NullEngineObjects.h"


namespace {

constexpr LONGLONG kTick = 65536;

// Track order of the audio graph: the only part of it a project file needs.
class BenchTopology : public ITopologyManager {
    struct Node : ITrackNode {
        LONG id = 0;
        LONG GetId() override { return id; }
    };

public:
    IAudioProcessor* GetMixer() override { return nullptr; }
    HRESULT GetTrackName(LONG, CString*) override { return E_NOTIMPL; }
    HRESULT GetNode(LONG, IAudioProcessor**) override { return E_NOTIMPL; }
    HRESULT GetConnection(LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT GetSendDestination(LONG, LONG, SendDestination*) override { return E_NOTIMPL; }
    HRESULT AllocateTrackId(LONG* id, BOOL commit) override {
        *id = next;
        if (commit) ++next;
        return S_OK;
    }
    HRESULT GetTrackNodeAt(LONG index, LONG, ITrackNode** out) override {
        if (index < 0 || index >= Count()) return E_INVALIDARG;
        node.id = order[static_cast<size_t>(index)];
        *out = &node;
        return S_OK;
    }
    HRESULT GetTrackIndex(LONG, LONG id, LONG* index) override {
        for (LONG i = 0; i < Count(); ++i)
            if (order[static_cast<size_t>(i)] == id) {
                *index = i;
                return S_OK;
            }
        return E_INVALIDARG;
    }
    HRESULT MoveTrack(LONG, LONG from, LONG to) override {
        if (from < 0 || to < 0 || from >= Count() || to >= Count()) return E_INVALIDARG;
        LONG id = order[static_cast<size_t>(from)];
        order.erase(order.begin() + from);
        order.insert(order.begin() + to, id);
        return S_OK;
    }
    HRESULT GetTrackOrderCount(LONG, LONG* count) override {
        *count = Count();
        return S_OK;
    }
    HRESULT GetTrackOrder(LONG, LONG* ids, LONG count) override {
        if (count < 0 || count > Count()) return E_INVALIDARG;
        std::copy(order.begin(), order.begin() + count, ids);
        return S_OK;
    }
    HRESULT GetTrackOrderAlt(LONG kind, LONG* ids, LONG count) override { return GetTrackOrder(kind, ids, count); }
    HRESULT ConnectTrackToDefaultOutput(LONG) override { return E_NOTIMPL; }
    HRESULT SetTrackOrder(LONG, const LONG* ids, LONG count) override {
        order.assign(ids, ids + count);
        return S_OK;
    }
    LONG Count() const { return static_cast<LONG>(order.size()); }
    std::vector<LONG> order;
    LONG next = 1;
    Node node;
};

class BenchBridge : public CNoEngineAudBridge {
public:
    void AddAudioEvent(CStream*, CEvent*) override {}
    void RemoveAudioEvent(CStream*, CEvent*) override {}
    void RemoveAllAudio(CStream*) override {}
    void Refresh() override {}
};

class BenchFxContext : public IProjectFxContext {
public:
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        ULONG n = --refs;
        if (n == 0) delete this;
        return n;
    }
    void SetProject(CSeq*) override {}
    LONG GetRealPortCount() override { return 0; }
    ULONG refs = 1;
};

struct BenchSynthContext : ISynthHostContext {
    LONG GetNodeId() override { return 1; }
    HRESULT ResumeProcessing(BOOL) override { return S_OK; }
};

// One audio document at a time; the opaque objects are distinct addresses nobody dereferences.
class BenchEngine : public NullEngineObjects {
public:
    BOOL IsSequencerBusy() override { return FALSE; }
    CSeq* GetEngineSeq() override { return nullptr; }
    void SetEngineSeq(CSeq*) override {}
    CAudDocument* CreateAudioDocument(CSeq*, LONG, LONG) override {
        topology = BenchTopology();
        return Opaque<CAudDocument>(1);
    }
    void DeleteAudioDocument(CAudDocument*) override {}
    LONG GetAudioDocumentWord(CAudDocument*) override { return 0; }
    IUnknown* GetAudioDocumentInterface(CAudDocument*) override { return nullptr; }
    ITopologyManager* GetTopologyManager(CAudDocument*) override { return &topology; }
    void SetDocumentSafeMode(CAudDocument*, CSeq*) override {}
    void SetDocumentTimeServer(CAudDocument*, ITimeServer*) override {}
    void SetDocumentPitchMarkers(CAudDocument*, IUnknown*) override {}
    void SetDocumentSynthRack(CAudDocument*, CSynthRack*) override {}
    void CopyDocumentSettings(CAudDocument*, CAudDocument*) override {}
    void SetDocumentLoopEnabled(CAudDocument*, BOOL) override {}
    CFolderTrackColl* CreateFolders(CSeq*) override { return Opaque<CFolderTrackColl>(2); }
    void DeleteFolders(CFolderTrackColl*) override {}
    HRESULT RefreshFolders(CFolderTrackColl*) override { return S_OK; }
    CPresetManagerHost* CreatePresetHost(CSeq*) override { return Opaque<CPresetManagerHost>(3); }
    void DeletePresetHost(CPresetManagerHost*) override {}
    CSeqAudBridge* CreateAudioBridge(CSeq*, CAudDocument*) override { return new BenchBridge; }
    IUnknown* CreatePitchMarkers() override { return nullptr; }
    CSynthRack* CreateSynthRack(CSeq*) override { return Opaque<CSynthRack>(4); }
    void DeleteSynthRack(CSynthRack*) override {}
    void EmptySynthRack(CSynthRack*) override {}
    void AdviseSynthRack(CSynthRack*, CSeq*, BOOL) override {}
    IProjectFxContext* CreateMidiFxContext(CSeq*) override { return new BenchFxContext; }
    ISynthHostContext* CreateSynthContext(CSeq*) override { return new BenchSynthContext; }
    void DeleteSynthContext(ISynthHostContext* c) override { delete c; }
    void DeleteSysxBank(CSysxBank*) override {}
    void DeleteMidiFxInsert(CMidiFxInsert*) override {}

    template <class T>
    static T* Opaque(uintptr_t n) {
        return reinterpret_cast<T*>(0x1000 + 16 * n);
    }
    BenchTopology topology;
};

// One word in its own chunk: stands in for each engine object the body writes as a child.
class WordChunk : public COVKPersistObject {
public:
    explicit WordChunk(WORD id) : COVKPersistObject(MakePersistTag(id, 0)) {}
    STDMETHOD(Serialize)(DWORD, CPersistArchive* ar) override { return ar->SerializeDWord(&value); }
    DWORD value = 0;
};

// The engine's own file parts: one word each, in chunks for the children.
class BenchFileParts : public ISeqFileParts {
public:
    IPersistStreamInit* GetChild(CSeq*, SeqFileChild kind, LONG) override {
        const size_t k = static_cast<size_t>(kind);
        if (k >= children.size()) return nullptr;
        return children[k].GetPersistStreamInitFace();
    }
    void ReleaseChild(SeqFileChild, IPersistStreamInit*) override {}
    LONG GetLegacyAuxCount() override { return 0; }
    HRESULT SerializeSection(CSeq*, SeqFileSection, CPersistArchive* ar, LONG* code) override {
        *code = 22;
        DWORD word = 0;
        return ar->SerializeDWord(&word);
    }
    HRESULT CheckEngineState(CSeq*, LONG* code) override {
        *code = 22;
        return S_OK;
    }
    BOOL GetAudioFolderSource(CSeq*, CString*, CString*) override { return FALSE; }
    HRESULT SetAudioDataFolder(CSeq*, const CString&) override { return S_OK; }
    HRESULT RunStep(CSeq*, SeqFileStep) override { return S_OK; }
    void OpenProgress(CSeq*, UINT, LONG) override {}
    void AdvanceProgress(CSeq*) override {}
    void CloseProgress(CSeq*) override {}
    CSysxBank* CreateSysxBank(CSeq*, SHORT) override { return nullptr; }
    IPersistStreamInit* GetSysxBankChild(CSysxBank*) override { return nullptr; }
    std::vector<WordChunk> children = [] {
        std::vector<WordChunk> v;
        for (WORD k = 0; k <= static_cast<WORD>(SeqFileChild::PresetHost); ++k) v.emplace_back(static_cast<WORD>(0x3000 + k));
        return v;
    }();
};

class WordNotation : public ITrackNotation, public WordChunk {
public:
    explicit WordNotation(WORD id) : WordChunk(id) {}
    virtual ~WordNotation() = default;
    IPersistStreamInit* GetPersistFace() override { return GetPersistStreamInitFace(); }
    void Free() override { delete this; }
};

// The legacy block of a track goes straight to the archive's stream.
class StreamFile : public CFile {
public:
    explicit StreamFile(IStream* s) : stream(s) {}
    UINT Read(void* buffer, UINT count) override {
        ULONG n = 0;
        stream->Read(buffer, count, &n);
        return n;
    }
    BOOL Write(const void* buffer, UINT count) override {
        ULONG n = 0;
        return SUCCEEDED(stream->Write(buffer, count, &n)) && n == count;
    }
    IStream* stream;
};

// Tracks join the graph's order; their notation objects are one word each, no connection holders.
class BenchTrackLink : public ITrackLink {
public:
    explicit BenchTrackLink(BenchEngine* eng) : eng(eng) {}
    ITrackNotation* CreatePercLayout() override { return new WordNotation(0x1015); }
    ITrackNotation* CreateTabLayout() override { return new WordNotation(0x1014); }
    ITrackNotation* CreatePitchSnapper() override { return new WordNotation(0x1023); }
    ITrackConnectionHolder* CreateConnectionHolder(CTrack*, BOOL) override { return nullptr; }
    CFile* OpenLegacyFile(IStream* s) override { return new StreamFile(s); }
    HRESULT UpgradeTrackOutput(CTrack*, LONG) override { return E_NOTIMPL; }
    void AddTrackToBridge(CSeq*, CTrack* track, LONG) override {
        if (track->GetId() != CTrack::kSystemTrackId) eng->topology.order.push_back(track->GetId());
    }
    BenchEngine* eng;
};

// An input filter with no devices (its chunk holds the device count) and a freeze mode word.
class EmptyInputFilter : public IStripInputFilter, public WordChunk {
public:
    EmptyInputFilter() : WordChunk(0x101A) {}
    IPersistStreamInit* GetPersistFace() override { return GetPersistStreamInitFace(); }
    void Reset() override {}
    void SetChannelMask(LONG, DWORD) override {}
    WORD GetChannelMask(LONG) override { return 0; }
    BOOL HasAnyInput() override { return FALSE; }
    void CopyFrom(IStripInputFilter*) override {}
};

class WordFreeze : public IStripFreezeState, public WordChunk {
public:
    WordFreeze() : WordChunk(0x101F) {}
    IPersistStreamInit* GetPersistFace() override { return GetPersistStreamInitFace(); }
    void SetMode(LONG m) override { value = static_cast<DWORD>(m); }
    void CopyFrom(IStripFreezeState* o) override { value = static_cast<WordFreeze*>(o)->value; }
};

// MIDI strips with no engine behind them.
class BenchStripLink : public IStripLink {
public:
    IStripInputFilter* CreateInputFilter() override { return new EmptyInputFilter; }
    IStripFreezeState* CreateFreezeState() override { return new WordFreeze; }
    BOOL IsSystemTrack(CTrack*) override { return FALSE; }
    BOOL HasAudioBridge(CTrack*) override { return FALSE; }
    void RefreshTrackPlayState(CTrack*) override {}
    LONG GetBankSelectMethod(CTrack*, LONG, LONG) override { return 0; }
    void StoreBankSelectMethod(CTrack*, LONG, LONG, LONG) override {}
    void UpdateTrackArchived(CTrack*, BOOL) override {}
    void UpdateTrackPan(CTrack*, double) override {}
    void UpdateTrackTrim(CTrack*, float) override {}
    void UpdateTrackTimeOffset(CTrack*, LONG) override {}
    void UpdateTrackOutput(CTrack*, LONG) override {}
    void NotifyOutputPort(CTrack*, LONG) override {}
    BOOL IsPlayedProject(CTrack*) override { return FALSE; }
    BOOL IsRemoteControlPort(CTrack*, LONG) override { return FALSE; }
    void ResendRemoteState(CTrack*) override {}
    void PreviewPatch(CTrack*, LONG, LONG, LONG, LONG, LONG) override {}
    BOOL GetOutputDeviceId(CTrack*, LONG, BOOL, GUID*) override { return FALSE; }
    BOOL BindsConnections(CTrack*) override { return FALSE; }
    void GetMidiInDeviceIds(std::vector<LONG>* ids) override { ids->clear(); }
    BOOL HasMidiFxInsert(CTrack*) override { return FALSE; }
    HRESULT SaveMidiFx(CTrack*, IStream*) override { return E_NOTIMPL; }
    LONG LoadMidiFx(CTrack*, IStream*) override { return 4; }
    LONG AddFileResult(CTrack*, LONG code) override { return code; }
};

// A per-project host with no remote connections and no destinations to keep.
class NoSurface : public CControlSurface {
public:
    CMidiInConnection* CreateConnection(LONG) override { return nullptr; }
};

class NoDestinations : public CDestinations {
public:
    HRESULT BindToDrumMap(IUnknown*) override { return S_OK; }
    HRESULT ForgetDrumMap(IUnknown*) override { return S_OK; }
    HRESULT Refresh() override { return S_OK; }
    IPersistStreamInit* GetPersistFace() override { return nullptr; }
};

class BenchHostFactory : public IPerProjectHostFactory {
public:
    CControlSurface* CreateSurface(CSeqPerProjectHost*) override { return new NoSurface; }
    CDestinations* CreateDestinations(CSeqPerProjectHost*) override { return new NoDestinations; }
    IProjectFxContext* CreateMidiFxContext(CSeq*) override { return new BenchFxContext; }
    IUnknown* CreateDrumMap() override { return nullptr; }
    IProjectRouter* CreateRouter(LPCWSTR, IUnknown*, const CLSID&, CSeq*) override { return nullptr; }
};

struct Installed {
    BenchEngine eng;
    ProjectServices projectServices;
    BenchFileParts parts;
    BenchTrackLink link{&eng};
    BenchStripLink stripLink;
    BenchHostFactory hostFactory;
    Installed() {
        // A project file leaves its empty versions out: version 0 would read as an old body.
        SetKeepEmptyVersionChunks(FALSE);
        projectServices.hostParts = &hostFactory;
        projectServices.stripLink = &stripLink;
        projectServices.engineObjects = &eng;
        projectServices.fileParts = &parts;
        projectServices.trackLink = &link;
    }
    ~Installed() {
        SetKeepEmptyVersionChunks(TRUE);
    }
};

// What a benchmark project holds: per track some clips of notes and an envelope clip.
struct ProjectShape {
    LONG tracks;
    LONG clipsPerTrack;
    LONG notesPerClip;
    LONG segmentsPerTrack;      // envelope segments of each track; 0 for no envelope clip
    LONG extraSegmentTracks;    // the first tracks have one segment more
    constexpr LONGLONG Events() const {
        return static_cast<LONGLONG>(tracks) * (static_cast<LONGLONG>(clipsPerTrack) * notesPerClip + segmentsPerTrack) +
               extraSegmentTracks;
    }
};

// 64 tracks of 100,000 notes in one clip each.
constexpr ProjectShape kNotesOnly{64, 1, 100000, 0, 0};
// 256 tracks, four clips of 9,750 notes and an envelope of 62 or 63 segments on each: ten million
// events in all.
constexpr ProjectShape kLarge{256, 4, 9750, 62, 128};
static_assert(kLarge.Events() == 10000000, "ten million events");

LONG SegmentsOf(const ProjectShape& shape, LONG track) {
    return shape.segmentsPerTrack + (track <= shape.extraSegmentTracks ? 1 : 0);
}

// Eight-note figures over the keyboard, one every sixteenth at 480 per quarter, clip after clip.
BOOL AddNoteClip(CTrack* track, LONG t, LONG c, LONG notes) {
    CStream* clip = CStream::Create(track, notes, 0);
    if (!clip) return FALSE;
    CStreamImp& store = *clip->GetStore();
    store.SetKeepAllocation(TRUE);
    const LONGLONG first = static_cast<LONGLONG>(c) * notes;
    for (LONG i = 0; i < notes; ++i) {
        const LONGLONG n = first + i;
        CEvent e(EventKind::NOTE, static_cast<BYTE>(36 + (n * 7 + t) % 60), static_cast<BYTE>(64 + n % 63));
        e.SetFixedTicks(n * 120 * kTick);
        e.SetDuration(100);
        store.AppendEvent(e);
    }
    store.SetKeepAllocation(FALSE);
    return TRUE;
}

// A rise and fall of linear segments, one per bar.
BOOL AddEnvelopeClip(CSeq* seq, CTrack* track, LONG segments) {
    CStream* clip = CStream::Create(track, segments, 0);
    if (!clip) return FALSE;
    ITimeConvert* conv = seq->GetTimeServer();
    for (LONG i = 0; i < segments; ++i) {
        CShapeEvent* shape = CShapeEvent::Create(conv);
        if (!shape) return FALSE;
        shape->SetCurve(MP_CURVE_LINEAR);
        shape->SetStart(CXTime(conv, static_cast<LONGLONG>(i) * 3840 * kTick));
        const CXTime length(conv, 3840 * kTick - 1);
        shape->SetLength(&length);
        shape->SetStartValue((i % 8) / 8.0);
        shape->SetEndValue(((i + 1) % 8) / 8.0);
        CEvent e;
        const BOOL made = e.InitAsShape(shape);
        CShapeEvent::SafeDelete(shape);
        if (!made || !clip->GetStore()->AppendEvent(e)) return FALSE;
    }
    return TRUE;
}

CSeq* BuildProject(const ProjectServices& services, const ProjectShape& shape) {
    CSeq* seq = CSeq::CreateProject(services, nullptr, FALSE, 0);
    if (!seq) return nullptr;
    seq->SetTimebase(480);
    for (LONG t = 1; t <= shape.tracks; ++t) {
        CTrack* track = CTrack::Create(seq, t, 0, 0);
        BOOL ok = track != nullptr;
        for (LONG c = 0; ok && c < shape.clipsPerTrack; ++c) ok = AddNoteClip(track, t, c, shape.notesPerClip);
        if (ok && SegmentsOf(shape, t) > 0) ok = AddEnvelopeClip(seq, track, SegmentsOf(shape, t));
        if (!ok) {
            CSeq::Close(seq);
            return nullptr;
        }
    }
    return seq;
}

// Every event of every track's clips (a missing track shows as fewer events).
LONGLONG CountAllEvents(CSeq* seq) {
    LONGLONG n = 0;
    for (LONG id = 0; id < 1024; ++id) {
        CTrack* track = nullptr;
        if (!seq->HasTrackId(id) || FAILED(seq->GetTrackById(id, &track)) || !track) continue;
        for (LONG c = 0; c < track->GetClipCount(); ++c) n += track->GetClipAt(c)->GetEventCount();
    }
    return n;
}

IStream* SaveToMemory(CSeq* seq) {
    IStream* s = nullptr;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &s))) return nullptr;
    if (seq->Save(s, FALSE) != S_OK) {
        s->Release();
        return nullptr;
    }
    return s;
}

ULONGLONG StreamSize(IStream* s) {
    STATSTG st{};
    return SUCCEEDED(s->Stat(&st, STATFLAG_NONAME)) ? st.cbSize.QuadPart : 0;
}

// memcpy of the same byte count between two buffers already touched: the reference of the run.
double MemcpyBytesPerSecond(size_t bytes) {
    std::vector<BYTE> from(bytes, 0x5A), to(bytes, 0);
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        auto t = std::chrono::steady_clock::now();
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count());
    }
    return double(bytes) / best;
}

// Bytes and events per second of the file that went through, and the bytes per second as a share
// of memcpy's (the goal for the 256-track project: at least 500 MB/s).
void Report(benchmark::State& state, ULONGLONG bytes, LONGLONG events) {
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
    state.counters["file_bytes"] = static_cast<double>(bytes);
    state.counters["events_per_second"] =
        benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsIterationInvariantRate);
    const double reference = MemcpyBytesPerSecond(static_cast<size_t>(bytes));
    state.counters["memcpy_MB/s"] = reference / 1e6;
    state.counters["share_of_memcpy"] =
        benchmark::Counter(static_cast<double>(bytes) / reference, benchmark::Counter::kIsIterationInvariantRate);
}

void SaveProject(benchmark::State& state, const ProjectShape& shape) {
    Installed env;
    CSeq* seq = BuildProject(env.projectServices, shape);
    if (!seq) {
        state.SkipWithError("project not built");
        return;
    }
    ULONGLONG bytes = 0;
    for (auto _ : state) {
        IStream* s = SaveToMemory(seq);
        if (!s) {
            state.SkipWithError("save failed");
            break;
        }
        bytes = StreamSize(s);
        state.PauseTiming();
        s->Release();
        state.ResumeTiming();
    }
    Report(state, bytes, shape.Events());
    CSeq::Close(seq);
}

// Filling `blocks` blocks of `blockBytes` of memory fresh from the system, as a load fills its
// clips' event records: on a machine whose first touch of a page is dear (a virtual machine whose
// host backs pages lazily), that alone can take much of a load. Measured in the same run, so the
// load can be read beside it.
double FreshFillSeconds(size_t blockBytes, size_t blocks) {
    std::vector<void*> made(blocks, nullptr);
    double best = 1e9;
    for (int i = 0; i < 2; ++i) {
        auto t = std::chrono::steady_clock::now();
        for (void*& block : made) {
            block = bulkmem::Allocate(blockBytes);
            if (!block) break;
            std::memset(block, 0x11, blockBytes);
        }
        benchmark::ClobberMemory();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count());
        for (void*& block : made) bulkmem::Free(std::exchange(block, nullptr));
    }
    return best;
}

void LoadProject(benchmark::State& state, const ProjectShape& shape) {
    Installed env;
    // The source goes before the first load, so that only one project is in memory at a time.
    CSeq* source = BuildProject(env.projectServices, shape);
    IStream* s = source ? SaveToMemory(source) : nullptr;
    if (source) CSeq::Close(source);
    if (!s) {
        state.SkipWithError("project not saved");
        return;
    }
    const ULONGLONG bytes = StreamSize(s);
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        LARGE_INTEGER zero{};
        s->Seek(zero, STREAM_SEEK_SET, nullptr);
        CSeq* seq = CSeq::CreateProject(env.projectServices, nullptr, FALSE, 0);
        state.ResumeTiming();
        const auto started = std::chrono::steady_clock::now();
        const HRESULT loaded = seq ? seq->Load(s) : E_FAIL;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (loaded != S_OK) {
            state.SkipWithError("load failed");
            if (seq) CSeq::Close(seq);
            break;
        }
        state.PauseTiming();
        const LONGLONG events = CountAllEvents(seq);
        CSeq::Close(seq);
        state.ResumeTiming();
        if (events != shape.Events()) {
            state.SkipWithError("loaded project differs");
            break;
        }
    }
    // The loaded records are one CEvent each, a block per clip; their first fill beside the load,
    // with the saved project still in memory as it is while loading.
    const size_t clips = static_cast<size_t>(shape.tracks) * static_cast<size_t>(shape.clipsPerTrack);
    const double fill = FreshFillSeconds(static_cast<size_t>(shape.notesPerClip) * sizeof(CEvent), clips);
    Report(state, bytes, shape.Events());
    s->Release();
    const double load = state.iterations() ? seconds / double(state.iterations()) : 0;
    state.counters["fresh_record_fill_ms"] = 1000.0 * fill;
    if (load > 0) state.counters["fresh_fill_share_of_load"] = fill / load;
    if (load > fill) state.counters["MB/s_without_fresh_fill"] = double(bytes) / (load - fill) / 1e6;
}

void BM_SaveProject(benchmark::State& state) { SaveProject(state, kNotesOnly); }
BENCHMARK(BM_SaveProject)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadProject(benchmark::State& state) { LoadProject(state, kNotesOnly); }
BENCHMARK(BM_LoadProject)->Unit(benchmark::kMillisecond)->UseRealTime();

// The large project: clips, envelopes and ten million events.
void BM_SaveProject256(benchmark::State& state) { SaveProject(state, kLarge); }
BENCHMARK(BM_SaveProject256)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_LoadProject256(benchmark::State& state) { LoadProject(state, kLarge); }
BENCHMARK(BM_LoadProject256)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The legacy song: 16 tracks, 10,000 chunks 0x02 of 100 notes each at 480 per quarter, one
// million events in all.
constexpr LONG kLegacyTracks = 16;
constexpr LONG kLegacyChunks = 10000;
constexpr LONG kLegacyNotes = 100;
constexpr LONGLONG kLegacyEvents = static_cast<LONGLONG>(kLegacyChunks) * kLegacyNotes;

const std::vector<BYTE>& LegacySongBytes() {
    static const std::vector<BYTE> song = [] {
        std::vector<BYTE> f{'F', 'E', 'N', 'W', 'I', 'R', 'T', 'H', 0x1A, 0x00, 0x03};
        f.push_back(0x0a);  // timebase
        legacysong::Put(&f, 2, 4);
        legacysong::Put(&f, 480, 2);
        for (LONG c = 0; c < kLegacyChunks; ++c) {
            const LONG track = c % kLegacyTracks;
            const DWORD first = static_cast<DWORD>(c / kLegacyTracks) * kLegacyNotes * 120;
            f.push_back(0x02);
            legacysong::Put(&f, 4 + 8 * kLegacyNotes, 4);
            legacysong::Put(&f, static_cast<DWORD>(track + 1), 2);
            legacysong::Put(&f, kLegacyNotes, 2);
            for (LONG i = 0; i < kLegacyNotes; ++i) {
                legacysong::Put(&f, (first + static_cast<DWORD>(i) * 120) | 0x90u << 24, 4);
                f.push_back(static_cast<BYTE>(36 + (i * 7 + track) % 60));
                f.push_back(static_cast<BYTE>(64 + i % 60));
                legacysong::Put(&f, 100, 2);
            }
        }
        f.push_back(0xFF);
        return f;
    }();
    return song;
}

// The pre-scan and the reading pass, as the project open runs them on the file's bytes.
LONG ReadLegacyInto(CSeq* seq) {
    const std::vector<BYTE>& song = LegacySongBytes();
    LONG status = 22;
    PrescanLegacySong(seq, song.data(), song.size(), &status);
    if (status >= 9) ReadLegacySong(song.data(), song.size(), seq, &status);
    return status;
}

// Seconds of one native load of the stream (the best of three), and the events it held.
double NativeLoadSeconds(const ProjectServices& services, IStream* s, LONGLONG* events) {
    double best = 0.0;
    for (int i = 0; i < 3; ++i) {
        LARGE_INTEGER zero{};
        s->Seek(zero, STREAM_SEEK_SET, nullptr);
        CSeq* seq = CSeq::CreateProject(services, nullptr, FALSE, 0);
        if (!seq) return 0.0;
        const auto t0 = std::chrono::steady_clock::now();
        const BOOL loaded = seq->Load(s) == S_OK;
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        *events = loaded ? CountAllEvents(seq) : -1;
        CSeq::Close(seq);
        if (!loaded) return 0.0;
        if (best == 0.0 || t < best) best = t;
    }
    return best;
}

// The legacy song opened; "x_native" is its speed as a multiple of loading the same project
// from its native form in this run (above 1: the legacy file opens faster).
void BM_OpenLegacySong(benchmark::State& state) {
    Installed env;
    const std::vector<BYTE>& song = LegacySongBytes();
    double legacySeconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        CSeq* seq = CSeq::CreateProject(env.projectServices, nullptr, FALSE, 0);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        const LONG status = seq ? ReadLegacyInto(seq) : 0;
        legacySeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.PauseTiming();
        const LONGLONG events = status == 22 ? CountAllEvents(seq) : -1;
        if (seq) CSeq::Close(seq);
        state.ResumeTiming();
        if (events != kLegacyEvents) {
            state.SkipWithError("the legacy song did not open whole");
            return;
        }
    }
    Report(state, song.size(), kLegacyEvents);
    // The same project in its native form, saved once and loaded in this run.
    CSeq* source = CSeq::CreateProject(env.projectServices, nullptr, FALSE, 0);
    IStream* s = source && ReadLegacyInto(source) == 22 ? SaveToMemory(source) : nullptr;
    if (source) CSeq::Close(source);
    if (!s) {
        state.SkipWithError("the native form was not saved");
        return;
    }
    LONGLONG nativeEvents = 0;
    const double native = NativeLoadSeconds(env.projectServices, s, &nativeEvents);
    state.counters["native_file_bytes"] = static_cast<double>(StreamSize(s));
    s->Release();
    if (native <= 0.0 || nativeEvents != kLegacyEvents) {
        state.SkipWithError("the native form did not load whole");
        return;
    }
    state.counters["native_events_per_second"] = static_cast<double>(kLegacyEvents) / native;
    state.counters["x_native"] = native / (legacySeconds / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_OpenLegacySong)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
