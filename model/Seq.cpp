/*
 * Builds, copies and tears down a project, and keeps its tracks and time server in step with the
 * engine objects around it. Tracks are found by id in m_tracks, but their order lives in the audio
 * document's topology manager, so calls that work by index need a document. CreateProject adds the
 * engine parts one after another and gives a half-built project to Discard, while a finished one
 * ends through Close. Edits spread outward from here: a change of the track table moves the
 * generation counters, and a new time server is carried to the markers, the document and each
 * track.
 */
#include "model/Seq.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <set>

#include "model/engine/TopologyManager.h"
#include "model/engine/ParamConnection.h"
#include "foundation/persist/PersistIds.h"
#include "model/engine/DrumMap.h"
#include "model/MarkerMap.h"
#include "model/ProjectRouter.h"
#include "model/SeqAudBridge.h"
#include "model/SeqEngineObjects.h"
#include "model/SeqPerProjectHost.h"
#include "model/TimeServer.h"
#include "model/Track.h"
#include "platform/win/Errors.h"
#include "model/engine/SeqProjectServices.h"
#include "model/engine/SeqTrackServices.h"

namespace {
// One count for every project: a project made where a closed one was never takes up its values.
ULONG NextTrackSetGeneration() {
    // The increment comes first, so the first value handed out is 1 and differs from the 0 a
    // project's counters start with.
    static std::atomic<ULONG> next{0};
    return ++next;
}
}  // namespace

namespace {

std::atomic<HRESULT> g_seqLastError{S_OK};

constexpr LONG kTrackKind = 1;
constexpr LONG kFileResultNone = 22;

// The first failure of a topology call is kept in the last-error word and returned.
HRESULT Kept(HRESULT hr) {
    // A success leaves an earlier error standing, so the word tells of a past failure and not of
    // the latest call.
    if (FAILED(hr)) SetSeqLastError(hr);
    return hr;
}

}  // namespace

HRESULT GetSeqLastError() { return g_seqLastError.load(); }
void SetSeqLastError(HRESULT hr) { g_seqLastError.store(hr); }

// ---- Construction and teardown -----------------------------------------------------------------

CSeq::CSeq(ITimeConvert* converter, const ProjectServices& services)
    : CBaseSeqCont(converter),
      COVKPersistObject(PERSIST_CSeq.Tag()),
      m_title(u"untitled"),
      m_services(CompleteProjectServices(services)),
      m_projectOrigin(converter, 0),
      m_projectLength(converter, static_cast<LONGLONG>(0x7FFFFFFF)) {
    m_asProject = this;
    // A project made where a closed one was does not look unchanged to whoever kept its value.
    NoteClipEnvelopeEdit();
    void* face = nullptr;
    // CreateProject and CreateEngineCopy pass a null converter: the project then starts without a
    // time server and gets it from SetTimeConverter, once the document exists to be told of it.
    if (converter && SUCCEEDED(converter->QueryInterface(IID_ITimeServer, &face))) {
        m_timeServer = static_cast<ITimeServer*>(face);  // the reference the project holds
        m_timeServer->SetTimebase(960);
    }
    m_synthRack = m_services.engineObjects->CreateSynthRack(this);
}

CSeq::~CSeq() {
    // The rack is made in the constructor and deleted here on each way out; Close only empties it,
    // and ReleaseEngineObjects leaves it alone.
    if (m_synthRack) m_services.engineObjects->DeleteSynthRack(m_synthRack);
    m_synthRack = nullptr;
    // Engine objects that Close releases are not touched here; a project deleted without Close
    // still gives back the references it holds.
    if (m_timeServer) m_timeServer->Release();
    if (m_pitchMarkers) m_pitchMarkers->Release();
    ClearClipObjects();
}

// The teardown for a project that was never finished. Any part may still be null and is then
// skipped, and each pointer is cleared after its release so that the destructor does not give the
// same reference back twice. The audio document goes last, after the bridge that was made from it.
void CSeq::ReleaseEngineObjects() {
    IProjectEngineObjects* eng = m_services.engineObjects;
    if (m_dxiContext) eng->DeleteSynthContext(m_dxiContext);
    m_dxiContext = nullptr;
    if (m_midiFxContext) m_midiFxContext->Release();
    m_midiFxContext = nullptr;
    if (m_perProjectHost) m_perProjectHost->Release();
    m_perProjectHost = nullptr;
    delete m_markers;
    m_markers = nullptr;
    if (m_pitchMarkers) m_pitchMarkers->Release();
    m_pitchMarkers = nullptr;
    if (m_timeServer) m_timeServer->Release();
    m_timeServer = nullptr;
    delete m_audioBridge;
    m_audioBridge = nullptr;
    if (m_presetHost) eng->DeletePresetHost(m_presetHost);
    m_presetHost = nullptr;
    if (m_folders) eng->DeleteFolders(m_folders);
    m_folders = nullptr;
    if (m_audioDoc) eng->DeleteAudioDocument(m_audioDoc);
    m_audioDoc = nullptr;
}

// Returns null so that a failing creator can undo its work and report the failure in one
// statement.
CSeq* CSeq::Discard(CSeq* seq) {
    IProjectEngineObjects* eng = seq->m_services.engineObjects;
    // The engine must not keep a project that is about to be deleted.
    if (eng->GetEngineSeq() == seq) eng->SetEngineSeq(nullptr);
    seq->ReleaseEngineObjects();
    delete seq;
    return nullptr;
}

// Runs the steps in one lambda, where false means a part could not be made; the single exit at the
// end then returns the project or discards it. With a source, the services argument is ignored in
// favour of the source's own.
CSeq* CSeq::CreateProject(const ProjectServices& services, CSeq* source, BOOL bindEngine, LONG audioDocArgument) {
    CSeq* seq = new (std::nothrow) CSeq(nullptr, source ? source->m_services : services);
    if (!seq) return nullptr;
    IProjectEngineObjects* eng = seq->m_services.engineObjects;
    // A step that throws for want of memory takes back the steps before it, as one that fails.
    const auto build = [&]() -> bool {
        const LONG sourceWord = source && source->m_audioDoc ? eng->GetAudioDocumentWord(source->m_audioDoc) : -1;
        // The document has to come first: the bridge is created from it, and SetTimeConverter
        // passes the time server on only to a document that is already there.
        seq->m_audioDoc = eng->CreateAudioDocument(source, audioDocArgument, sourceWord);
        if (!seq->m_audioDoc) return false;
        seq->m_folders = eng->CreateFolders(seq);
        if (!seq->m_folders) return false;
        seq->m_presetHost = eng->CreatePresetHost(seq);
        if (!seq->m_presetHost) return false;
        eng->SetDocumentSafeMode(seq->m_audioDoc, seq);
        seq->m_audioBridge = eng->CreateAudioBridge(seq, seq->m_audioDoc);
        if (!seq->m_audioBridge) return false;
        // Projects made from another share its time server, and so its tempo and meter maps.
        if (source) {
            // SetTimeConverter takes a reference of its own through its query, so the source and
            // the new project can be closed in either order.
            if (!source->m_timeServer || FAILED(seq->SetTimeConverter(source->m_timeServer))) return false;
        } else {
            CTimeServer* ts = CreateTimeServer(seq->m_services.engineTime);
            if (!ts) return false;
            HRESULT hr = seq->SetTimeConverter(ts->GetTimeServerFace());  // hands it to the document too
            ts->GetTimeServerFace()->Release();                           // the project holds its own
            if (FAILED(hr)) return false;
        }
        // Only a project made from nothing becomes the engine's project; with a source, bindEngine
        // has no effect. A busy sequencer keeps the project it has.
        if (!source && bindEngine && !eng->IsSequencerBusy()) eng->SetEngineSeq(seq);
        // The marker map needs the time server, so it cannot be made before the step above. A
        // later change of server reaches it through SetTimeConverter.
        seq->m_markers = CMarkerMap::Create(seq, seq->m_timeServer);
        if (!seq->m_markers) return false;
        // Pitch markers are optional: without them the project is still complete.
        seq->m_pitchMarkers = eng->CreatePitchMarkers();
        if (seq->m_pitchMarkers) eng->SetDocumentPitchMarkers(seq->m_audioDoc, seq->m_pitchMarkers);
        if (source && source->m_markers) seq->m_markers->SetDefaultPitch(source->m_markers->GetDefaultPitch());
        if (source) {
            // The host is shared with the source, hence the added reference, which Close or
            // ReleaseEngineObjects gives back.
            seq->m_perProjectHost = source->m_perProjectHost;
            if (seq->m_perProjectHost) seq->m_perProjectHost->AddRef();
        } else if (FAILED(CSeqPerProjectHost::Create(&seq->m_perProjectHost, seq, seq->m_services.hostParts))) {
            seq->m_perProjectHost = nullptr;
        }
        // A missing host does not fail the creation. The project then has no MIDI-effects context
        // and no synth context, and it is not advised of changes in its rack. With a host, both
        // contexts are required.
        if (seq->m_perProjectHost) {
            seq->m_perProjectHost->SetAudioDocument(eng->GetAudioDocumentInterface(seq->m_audioDoc));
            seq->m_midiFxContext = eng->CreateMidiFxContext(seq);
            if (!seq->m_midiFxContext) return false;
            seq->m_dxiContext = eng->CreateSynthContext(seq);
            if (!seq->m_dxiContext) return false;
            eng->SetDocumentSynthRack(seq->m_audioDoc, seq->m_synthRack);
            eng->AdviseSynthRack(seq->m_synthRack, seq, TRUE);
        }
        return true;
    };
    bool built = false;
    // Running out of memory ends like a failed step, with null. Any other exception also has the
    // project discarded, but goes on to the caller.
    try {
        built = build();
    } catch (const std::bad_alloc&) {
        built = false;
    } catch (...) {
        Discard(seq);
        throw;
    }
    return built ? seq : Discard(seq);
}

// The TRUE for binding changes nothing here, since a project made from a source is never bound to
// the engine.
CSeq* CSeq::CreateProjectFromThis() { return CreateProject(m_services, this, TRUE, 0); }

CSeq* CSeq::CreateEngineCopy(BOOL makeReady, LONG argument) {
    IProjectEngineObjects* eng = m_services.engineObjects;
    // These three are what the copy is made from, so their absence is found before anything is
    // allocated.
    if (!m_audioDoc || !m_audioBridge || !m_timeServer) return nullptr;
    CSeq* copy = new (std::nothrow) CSeq(nullptr, m_services);
    if (!copy) return nullptr;
    copy->m_audioDoc = eng->CopyAudioDocument(m_audioDoc, copy, argument);
    if (!copy->m_audioDoc) return Discard(copy);
    copy->m_audioBridge = eng->CopyAudioBridge(m_audioBridge, copy, copy->m_audioDoc);
    if (!copy->m_audioBridge) return Discard(copy);
    // The document copy already exists at this point, so it is told of the shared time server in
    // the same call. Folders, preset host and marker map are not made for the copy and stay null.
    if (FAILED(copy->SetTimeConverter(m_timeServer))) return Discard(copy);
    copy->m_perProjectHost = m_perProjectHost;
    if (copy->m_perProjectHost) copy->m_perProjectHost->AddRef();
    copy->m_midiFxContext = eng->CreateMidiFxContext(copy);
    if (!copy->m_midiFxContext) return Discard(copy);
    copy->m_dxiContext = eng->CreateSynthContext(copy);
    if (!copy->m_dxiContext) return Discard(copy);
    copy->m_pitchMarkers = eng->CreatePitchMarkers();
    if (copy->m_pitchMarkers) eng->SetDocumentPitchMarkers(copy->m_audioDoc, copy->m_pitchMarkers);
    // Ready without binding the shared host: it stays bound to this project.
    copy->m_ready = makeReady ? TRUE : FALSE;
    return copy;
}

BOOL CSeq::IsEngineBusyWithThis() {
    IProjectEngineObjects* eng = m_services.engineObjects;
    return eng->GetEngineSeq() == this && eng->IsSequencerBusy();
}

// Unlike Discard, this takes apart a project in use: tracks go first, while the document and its
// topology still exist, and the tables the play thread reads are emptied before the objects in
// them are deleted. Pointers are cleared on the way because the destructor looks at some of them
// again.
HRESULT CSeq::Close(CSeq* seq) {
    if (!seq) return S_OK;
    // Tearing down the project the engine is playing would pull it from under the engine.
    if (seq->IsEngineBusyWithThis()) return kBusy;
    IProjectEngineObjects* eng = seq->m_services.engineObjects;

    while (!seq->m_tracks.empty()) {
        // The loop ends whether or not Detach takes the track out of the table: if the same track
        // still stands first it is erased here, and if it has gone already nothing more is
        // removed.
        CTrack* track = seq->m_tracks.begin()->second;
        CTrack::Detach(track);
        auto it = seq->m_tracks.begin();
        if (it != seq->m_tracks.end() && it->second == track) seq->m_tracks.erase(it);  // never loop
        seq->m_trackSetGeneration = NextTrackSetGeneration();
        seq->NoteClipEnvelopeEdit();
    }
    // The play thread must stop seeing the banks before they are deleted below.
    seq->PublishNoSysxBanks();
    seq->m_heldSysxBanks.clear();
    // From the last: taking the first each time would move all the others up, for every bank.
    while (!seq->m_sysxBanks.IsEmpty()) {
        const int last = seq->m_sysxBanks.GetCount() - 1;
        CSysxBank* bank = seq->m_sysxBanks.GetAt(last);
        seq->m_sysxBanks.RemoveAt(last);
        eng->DeleteSysxBank(bank);
    }
    if (seq->m_timeServer) seq->m_timeServer->Release();
    seq->m_timeServer = nullptr;
    if (seq->m_pitchMarkers) seq->m_pitchMarkers->Release();
    seq->m_pitchMarkers = nullptr;
    delete seq->m_markers;
    seq->m_markers = nullptr;
    // Out of the play thread's table before any goes (closing allocates nothing).
    seq->PublishNoMidiFxInserts();
    for (int i = 0; i < seq->m_midiFxInserts.GetCount(); ++i) eng->DeleteMidiFxInsert(seq->m_midiFxInserts.GetAt(i));
    seq->m_midiFxInserts.RemoveAll();
    // The rack gives up its synths while the host, the document and the synth context still exist;
    // the empty rack itself goes in the destructor.
    if (seq->m_synthRack) eng->EmptySynthRack(seq->m_synthRack);
    if (seq->m_perProjectHost) seq->m_perProjectHost->Release();
    seq->m_perProjectHost = nullptr;
    if (seq->m_presetHost) eng->DeletePresetHost(seq->m_presetHost);
    seq->m_presetHost = nullptr;
    delete seq->m_audioBridge;
    seq->m_audioBridge = nullptr;
    if (seq->m_audioDoc) {
        // Takes back the advice given in CreateProject, before the document and the project go.
        eng->AdviseSynthRack(seq->m_synthRack, seq, FALSE);
        eng->DeleteAudioDocument(seq->m_audioDoc);
        seq->m_audioDoc = nullptr;
    }
    if (seq->m_dxiContext) eng->DeleteSynthContext(seq->m_dxiContext);
    seq->m_dxiContext = nullptr;
    if (seq->m_midiFxContext) seq->m_midiFxContext->Release();
    seq->m_midiFxContext = nullptr;
    if (seq->m_folders) eng->DeleteFolders(seq->m_folders);
    seq->m_folders = nullptr;
    // The engine can still hold this project when it is idle, so it is made to let go before the
    // delete.
    if (eng->GetEngineSeq() == seq) eng->SetEngineSeq(nullptr);
    delete seq;
    return S_OK;
}

void CSeq::CopySettingsTo(CSeq* target) { CopySettingsCore(target, TRUE); }

// Copies settings only; tracks, banks and inserts stay as they are in the target. A null target or
// the project itself is left alone.
void CSeq::CopySettingsCore(CSeq* target, BOOL withDocument) {
    if (!target || target == this) return;
    target->m_loop.CopyFrom(m_loop);
    target->m_inputProps.CopyFrom(m_inputProps);
    target->m_outputProps.CopyFrom(m_outputProps);
    target->m_metronome.CopyFrom(m_metronome);
    // The target's own server turns the ticks into seconds, so where the two tempo maps differ the
    // musical position is kept and not the clock time.
    if (m_timeServer && target->m_timeServer) {
        LONGLONG now = 0;
        if (SUCCEEDED(m_timeServer->GetMidiUTicks(&now)))
            target->m_timeServer->SetNowSeconds(target->m_timeServer->ToSeconds(now, 0));
    }
    target->m_playState = m_playState;
    target->m_timebase = m_timebase;
    target->m_word18 = m_word18;
    target->m_userWord = m_userWord;
    target->m_enginePrepared = 0;  // the copy's engine data is not prepared
    target->m_title = m_title;
    // Starts at 1: entry 0 is not copied, while m_title is copied on its own above.
    for (int i = 1; i < 6; ++i) target->m_info[i] = m_info[i];
    target->m_flagA = m_flagA;
    if (withDocument && m_audioDoc && target->m_audioDoc)
        m_services.engineObjects->CopyDocumentSettings(m_audioDoc, target->m_audioDoc);
}

// ---- As the clips see it -------------------------------------------------------------------------

CSeqAudBridge* CSeq::GetAudioBridge() { return m_audioBridge; }
ITimeConvert* CSeq::GetTimeServer() { return m_timeServer; }

// For example, 11 is stored and 22 comes back, while 8 comes back as 8 and is not stored. 22
// itself is left out of the set, so passing a result through twice adds no warning.
LONG CSeq::AddFileResult(LONG code) {
    if (code >= 9 && code != kFileResultNone) {
        m_fileResults.Add(code, FALSE);
        return kFileResultNone;
    }
    return code;
}

void CSeq::SetAutoPunch(BOOL enabled) {
    m_autoPunch = enabled ? TRUE : FALSE;
    if (m_audioDoc) m_services.engineObjects->SetDocumentLoopEnabled(m_audioDoc, m_autoPunch);
}

BOOL CSeq::SetSampleRate(LONG rate) {
    return m_audioDoc && rate > 0 ? m_services.engineObjects->SetDocumentSampleRate(m_audioDoc, rate) : FALSE;
}

// ---- Tracks ----------------------------------------------------------------------------------------

ITopologyManager* CSeq::Topology() {
    return m_audioDoc ? m_services.engineObjects->GetTopologyManager(m_audioDoc) : nullptr;
}

// The system track sits in the same table but takes no part in the order, so it is subtracted when
// present: four entries with 2047 among them give 3.
LONG CSeq::RegularCount() const {
    return static_cast<LONG>(m_tracks.size()) - (m_tracks.count(kSystemTrackId) ? 1 : 0);
}

LONG CSeq::GetTrackCount(BOOL withSystem) const {
    return withSystem ? static_cast<LONG>(m_tracks.size()) : RegularCount();
}

// No reference is added. For an unknown id *out keeps its old value, so callers have to look at
// the result.
HRESULT CSeq::GetTrackById(LONG id, CTrack** out) {
    if (!out) return E_POINTER;
    auto it = m_tracks.find(id);
    if (it == m_tracks.end()) return E_INVALIDARG;
    *out = it->second;
    return S_OK;
}

// With three regular tracks, indexes 0 to 2 are asked of the topology, 3 is the system track and 4
// is refused. When the project has no system track, 3 fails too, in the look-up by id.
HRESULT CSeq::GetTrack(LONG index, CTrack** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    const LONG regular = RegularCount();
    if (index < 0 || index > regular) return E_INVALIDARG;
    if (index == regular) return GetTrackById(kSystemTrackId, out);
    ITopologyManager* topo = Topology();
    if (!topo) return Kept(E_UNEXPECTED);
    ITrackNode* node = nullptr;
    HRESULT hr = Kept(topo->GetTrackNodeAt(index, kTrackKind, &node));
    if (FAILED(hr)) return hr;
    if (!node) return Kept(E_UNEXPECTED);
    // The node only supplies the id; the track comes from the project's own table, so a node
    // without a table entry gives E_INVALIDARG.
    return GetTrackById(node->GetId(), out);
}

// Numbers the tracks as GetTrack does, but answers any failure with -1 and leaves the last-error
// word alone.
LONG CSeq::TrackIndexToId(LONG index) {
    const LONG regular = RegularCount();
    if (index == regular && HasTrackId(kSystemTrackId)) return kSystemTrackId;
    if (index < 0 || index >= regular) return -1;
    ITopologyManager* topo = Topology();
    ITrackNode* node = nullptr;
    if (!topo || FAILED(topo->GetTrackNodeAt(index, kTrackKind, &node)) || !node) return -1;
    return node->GetId();
}

// Not the full inverse of TrackIndexToId: the system track has an index there but gives -1 here.
// -1 itself is turned away early, so the result of a failed look-up can be passed in.
LONG CSeq::TrackIdToIndex(LONG id) {
    if (id == kSystemTrackId || id == -1) return -1;
    ITopologyManager* topo = Topology();
    LONG index = -1;
    if (!topo || FAILED(topo->GetTrackIndex(kTrackKind, id, &index))) return -1;
    return index;
}

void CSeq::NoteClipEnvelopeEdit() {
    // Draws from the same counter as the track set, so values are not consecutive and only a
    // difference means something. The release store pairs with the acquire load in
    // ClipEnvelopeGeneration, which other threads call.
    m_clipEnvelopeGeneration.store(NextTrackSetGeneration(), std::memory_order_release);
}

// Enters the track in the id table only; its place in the order belongs to the topology and is not
// set here. Both generations move, so what was worked out from the old set of tracks is made
// again.
HRESULT CSeq::InsertTrack(CTrack* track) {
    if (!track) return E_POINTER;
    try {
        m_tracks.emplace(track->GetId(), track);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    m_trackSetGeneration = NextTrackSetGeneration();
    NoteClipEnvelopeEdit();
    return S_OK;
}

// Takes the entry out by the track's present id and does not delete the track. An id changed while
// the track is in the table would leave its entry behind under the old one.
HRESULT CSeq::RemoveTrack(CTrack* track) {
    if (!track) return E_POINTER;
    auto it = m_tracks.find(track->GetId());
    if (it == m_tracks.end()) return E_UNEXPECTED;
    m_tracks.erase(it);
    m_trackSetGeneration = NextTrackSetGeneration();
    NoteClipEnvelopeEdit();
    return S_OK;
}

HRESULT CSeq::AfterOrderChange() {
    // While the engine plays this project, the new order is only noted as a change of the graph.
    if (IsEngineBusyWithThis()) m_graphChanged = TRUE;
    // The folders follow the order only once the project is ready; until then this step is skipped
    // and the call succeeds.
    if (m_ready && m_folders) {
        HRESULT hr = m_services.engineObjects->RefreshFolders(m_folders);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Only the topology changes: m_tracks is sorted by id, so neither it nor the track set generation
// is touched by a move.
HRESULT CSeq::MoveTrack(LONG from, LONG to) {
    const LONG regular = RegularCount();
    if (from < 0 || from > regular || to < 0 || to > regular) return E_INVALIDARG;
    ITopologyManager* topo = Topology();
    if (!topo) return Kept(E_UNEXPECTED);
    HRESULT hr = Kept(topo->MoveTrack(kTrackKind, from, to));
    if (FAILED(hr)) return hr;
    return AfterOrderChange();
}

// With four regular tracks, a track at index 1 becomes MoveTrack(1, 3). A track already last
// returns before the topology is called, and the system track, which has no place in the order,
// gives S_FALSE.
HRESULT CSeq::MoveTrackToEnd(LONG id) {
    if (id == kSystemTrackId) return S_FALSE;
    const LONG index = TrackIdToIndex(id);
    if (index < 0) return E_INVALIDARG;
    const LONG last = RegularCount() - 1;
    if (index == last) return S_OK;
    return MoveTrack(index, last);
}

// Accepts only a full reordering. Each id must be known, regular and not repeated, and the count
// must match, which together leave nothing but a permutation. With tracks 5, 7 and 9, the list 9,
// 5, 7 passes, 7, 7, 9 fails on the repeat and 7, 5 fails on the count. The checks come first, so
// a refused list leaves the order as it was.
HRESULT CSeq::SetTrackOrder(const std::vector<LONG>& ids) {
    std::set<LONG> seen;
    for (LONG id : ids) {
        if (id == kSystemTrackId || !HasTrackId(id) || !seen.insert(id).second) return E_UNEXPECTED;
    }
    if (static_cast<LONG>(ids.size()) != RegularCount()) return E_UNEXPECTED;
    ITopologyManager* topo = Topology();
    if (!topo) return Kept(E_UNEXPECTED);
    HRESULT hr = Kept(topo->SetTrackOrder(kTrackKind, ids.data(), static_cast<LONG>(ids.size())));
    if (FAILED(hr)) return hr;
    return AfterOrderChange();
}

HRESULT CSeq::ListTrackIds(std::vector<LONG>* ids, BOOL withSystem, BOOL alt) {
    if (!ids) return E_POINTER;
    ids->clear();
    ITopologyManager* topo = Topology();
    LONG count = 0;
    if (topo) {
        HRESULT hr = Kept(topo->GetTrackOrderCount(kTrackKind, &count));
        if (FAILED(hr)) return hr;
        // Checked before the resize, since the count comes from outside the project: more nodes
        // than regular tracks would mean ids without a track.
        if (count < 0 || count > RegularCount()) return Kept(E_UNEXPECTED);
        ids->resize(static_cast<size_t>(count));
        hr = Kept(alt ? topo->GetTrackOrderAlt(kTrackKind, ids->data(), count)
                      : topo->GetTrackOrder(kTrackKind, ids->data(), count));
        if (FAILED(hr)) {
            ids->clear();
            return hr;
        }
    } else if (RegularCount() > 0) {
        // Without a topology an empty project still lists as empty; regular tracks whose order
        // cannot be asked are an error.
        return Kept(E_UNEXPECTED);
    }
    // The system track is added last, in line with GetTrack, which gives it the index behind the
    // regular ones.
    if (withSystem && HasTrackId(kSystemTrackId)) ids->push_back(kSystemTrackId);
    return S_OK;
}

HRESULT CSeq::GetTrackIds(std::vector<LONG>* ids, BOOL withSystem) { return ListTrackIds(ids, withSystem, FALSE); }
HRESULT CSeq::GetTrackIdsAlt(std::vector<LONG>* ids, BOOL withSystem) { return ListTrackIds(ids, withSystem, TRUE); }

LONG CSeq::CountAudioTracks() {
    LONG n = 0;
    for (auto& [id, track] : m_tracks) n += track->IsAudioTrack() ? 1 : 0;
    return n;
}

// The remainder of the whole table, so the system track is counted here unless it reports itself
// as an audio track.
LONG CSeq::CountMidiTracks() { return static_cast<LONG>(m_tracks.size()) - CountAudioTracks(); }

CXTime* CSeq::GetEndTime(CXTime* out, BOOL windowEnds) {
    if (!out) return nullptr;
    // Tracks may end in seconds (audio) or musically: compared on one scale, the ticks.
    LONGLONG end = 0;
    for (auto& [id, track] : m_tracks) {
        if (!track) continue;
        if (windowEnds) {
            end = std::max(end, track->GetWindowEndFixed());
            continue;
        }
        CXTime trackEnd;
        // A track that reports no end is passed over. The others are compared in fixed ticks,
        // whichever way their end was expressed.
        if (track->GetEnd(&trackEnd, FALSE)) end = std::max(end, trackEnd.GetFixedTicks());
    }
    out->SetConverter(GetTimeServer());
    out->SetFixedTicks(end);
    return out;
}

LONG* CSeq::GetEndTicks(LONG* out, BOOL windowEnds) {
    if (!out) return nullptr;
    CXTime end;
    *out = GetEndTime(&end, windowEnds)->GetRoundedTicks();
    return out;
}

// ---- Per-project host forwards ------------------------------------------------------------------------

LONG CSeq::GetRouterCount() { return m_perProjectHost ? m_perProjectHost->GetRouterCount() : -1; }
IProjectRouter* CSeq::GetRouterAt(LONG index) { return m_perProjectHost ? m_perProjectHost->GetRouterAt(index) : nullptr; }
void CSeq::NotifyRoutersPortsChanged() {
    if (m_perProjectHost) m_perProjectHost->NotifyPortsChanged();
}
HRESULT CSeq::CreateDrumMap() { return m_perProjectHost ? m_perProjectHost->CreateDrumMap() : E_FAIL; }

HRESULT CSeq::RemoveRouterAt(LONG index) {
    if (!m_perProjectHost) return E_FAIL;
    // The port stays -1 unless the host fills it in while removing the router, and then no output
    // is moved.
    LONG port = -1;
    const HRESULT hr = m_perProjectHost->RemoveRouterAt(index, &port);
    if (SUCCEEDED(hr) && port >= 0) ShiftMidiOutputs(port, FALSE);
    return hr;
}

HRESULT CSeq::CreateDrumMapForTrack(CTrack* track) {
    if (!track) return S_FALSE;
    HRESULT hr = CreateDrumMap();
    if (FAILED(hr)) return hr;
    // The host is known to exist here, because CreateDrumMap fails without one. The map just made
    // is looked for at the end of the router list.
    const int last = m_perProjectHost->GetRouterCount() - 1;
    IProjectRouter* router = last >= 0 ? m_perProjectHost->GetRouterAt(last) : nullptr;
    IProjectDrumMap* map = nullptr;
    if (!router || !router->GetObject() ||
        FAILED(router->GetObject()->QueryInterface(IID_IProjectDrumMap, reinterpret_cast<void**>(&map))) || !map)
        return E_UNEXPECTED;
    const CStrip& strip = track->GetStrip();
    const LONG port = strip.GetOutput();
    ISeqTrackServices* ports = m_services.seqTracks;
    ISeqProjectServices* names = m_services.seqProject;
    // Only a hardware port has instrument definitions.
    if (port >= 0 && !ports->IsSynthPort(this, port) && !ports->IsOtherPort(this, port)) {
        // A strip without a channel of its own has a negative value; the entries are then made for
        // channel 0.
        const LONG channel = strip.GetChannel() < 0 ? 0 : strip.GetChannel();
        for (LONG note = 127; note >= 0; --note) {
            CString name;
            // Only notes with a defined name get an entry, so an instrument without note names
            // leaves the new map as it was created.
            if (names->GetDefinedNoteName(port, strip.GetBank(), strip.GetPatch(), note, &name))
                map->AddEntry(note, port, channel, name.GetString());
        }
    }
    // Gives back the reference from the query; the host keeps the map.
    map->Release();
    return S_OK;
}

// ---- Base container overrides ---------------------------------------------------------------------------

CXTime* CSeq::GetRelativeStart(CXTime* out) {
    if (out) *out = m_projectOrigin;
    return out;
}

// The project is the origin that other times are measured from, so zero is the only origin it can
// take.
HRESULT CSeq::SetAbsOrigin(const CXTime& t) { return t.IsZero() ? S_OK : E_FAIL; }

// Replaces the time server for the whole project. The converter must also answer as an
// ITimeServer, otherwise nothing is changed. The new server is already held before the old one is
// released, and then the project's own times, the markers, the document, the tracks and the base
// container are switched in turn.
HRESULT CSeq::SetTimeConverter(ITimeConvert* converter) {
    if (!converter) return E_INVALIDARG;
    void* face = nullptr;
    if (FAILED(converter->QueryInterface(IID_ITimeServer, &face)) || !face) return E_INVALIDARG;
    ITimeServer* ts = static_cast<ITimeServer*>(face);
    // The query added a reference although the project holds this server already, so it is given
    // back. S_FALSE counts as success for callers that test with FAILED.
    if (ts == m_timeServer) {
        ts->Release();
        return S_FALSE;
    }
    if (m_timeServer) m_timeServer->Release();
    m_timeServer = ts;  // the reference from the query
    m_projectOrigin.SetConverter(converter);
    m_projectLength.SetConverter(converter);
    if (m_markers) m_markers->SetTimeServer(m_timeServer);
    if (m_audioDoc) m_services.engineObjects->SetDocumentTimeServer(m_audioDoc, m_timeServer);
    // One failing track does not stop the others, which would leave tracks on two different
    // servers. The first failure is returned at the end, with the project itself already on the
    // new server.
    HRESULT first = S_OK;
    for (auto& [id, track] : m_tracks) {
        HRESULT hr = track->SetTimeConverter(converter);
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    HRESULT base = CBaseSeqCont::SetTimeConverter(converter);
    if (FAILED(first)) {
        SetSeqLastError(first);
        return first;
    }
    return base;
}

// The bridge is told last, after the container and the tracks have dropped the times they had
// worked out.
void CSeq::InvalidateTimes() {
    CBaseSeqCont::InvalidateTimes();
    for (auto& [id, track] : m_tracks) track->InvalidateTimes();
    if (m_audioBridge) m_audioBridge->OnTimeMapsChanged();
}

// ---- Audio document forwards ------------------------------------------------------------------------

void CSeq::SetAudioDocumentName(LPCWSTR name) {
    if (m_audioDoc) m_services.engineObjects->SetDocumentName(m_audioDoc, name);
}

LPCWSTR CSeq::GetAudioDocumentText() {
    LPCWSTR text = m_audioDoc ? m_services.engineObjects->GetDocumentName(m_audioDoc) : nullptr;
    return text ? text : u"";
}

IUnknown* CSeq::GetAudioDocumentInterface() {
    IUnknown* doc = m_audioDoc ? m_services.engineObjects->GetAudioDocumentInterface(m_audioDoc) : nullptr;
    if (doc) doc->AddRef();
    return doc;
}

// The document's interface is held only for the length of the query, and the caller owns the
// reference in *out. A query that succeeds but yields null is reported as E_FAIL, so S_OK always
// comes with a pointer.
HRESULT CSeq::QueryAudioDocument(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    IUnknown* doc = GetAudioDocumentInterface();
    if (!doc) return E_FAIL;
    const HRESULT hr = doc->QueryInterface(iid, out);
    doc->Release();
    if (FAILED(hr)) return hr;
    return *out ? S_OK : E_FAIL;
}

HRESULT CSeq::GetAudioDocumentItem(IAutomationDoc** out) {
    return QueryAudioDocument(IID_IAutomationDoc, reinterpret_cast<void**>(out));
}

HRESULT CSeq::GetAudioParamInterface(IParamConnectionGroups** out) {
    return QueryAudioDocument(IID_IParamConnectionGroups, reinterpret_cast<void**>(out));
}

BOOL CSeq::HasAudioEvents() {
    return m_audioDoc && m_services.engineObjects->DocumentHasAudioEvents(m_audioDoc) ? TRUE : FALSE;
}

LONG CSeq::GetAudioBusForPort(LONG port) {
    if (port >= 0 || !m_audioDoc) return -1;
    return m_services.engineObjects->GetDocumentBusForPort(m_audioDoc, port);
}

// The map belongs to the current time server, so it has to be fetched again after SetTimeConverter
// and not kept across it.
CTempoMap* CSeq::GetTempoMap() const { return m_timeServer ? m_timeServer->GetTempoMap() : nullptr; }

CMeterMap* CSeq::GetMeterMap() const { return m_timeServer ? m_timeServer->GetMeterMap() : nullptr; }
