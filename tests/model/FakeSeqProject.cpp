/*
 * Simulates the engine objects around a project and logs their creation, binding and release. The
 * topology keeps the track order as a plain list of ids, and every index is a position in that
 * list. The engine object makes the other fakes, and can return null at a chosen step.
 * Reference-counted fakes log when their last reference goes, so a test can check the order of
 * teardown.
 */
#include "tests/model/FakeSeqProject.h"

#include <algorithm>

LONG FakeTopology::Node::GetId() { return id; }

IAudioProcessor* FakeTopology::GetMixer() { return nullptr; }

HRESULT FakeTopology::AllocateTrackId(LONG* id, BOOL commit) {
    // The id 2047 is never handed out. After 2046 is committed next is 2047, and the following
    // call returns 2048.
    if (next == 2047) next = 2048;
    *id = next;
    // Without commit the id is not used up, so the next call returns the same one.
    if (commit) ++next;
    return S_OK;
}

HRESULT FakeTopology::GetTrackNodeAt(LONG index, LONG, ITrackNode** out) {
    // failNodes makes every lookup fail, as an index outside the order does; out is then left
    // alone.
    if (failNodes || index < 0 || index >= static_cast<LONG>(order.size())) return E_INVALIDARG;
    // One node per thread: the play thread walks the tracks while the editing thread does.
    thread_local Node perThread;
    // The node is reused, so a second call on the same thread changes the id seen through the
    // first pointer. Read the id before asking for another track.
    perThread.id = order[static_cast<size_t>(index)];
    *out = &perThread;
    return S_OK;
}

HRESULT FakeTopology::GetTrackIndex(LONG, LONG id, LONG* index) {
    auto it = std::find(order.begin(), order.end(), id);
    // An id that is not in the order is an error, and index keeps its old value.
    if (it == order.end()) return E_INVALIDARG;
    *index = static_cast<LONG>(it - order.begin());
    return S_OK;
}

HRESULT FakeTopology::MoveTrack(LONG, LONG from, LONG to) {
    // Both positions must name existing tracks, so an empty order rejects every move.
    if (from < 0 || to < 0 || from >= static_cast<LONG>(order.size()) || to >= static_cast<LONG>(order.size()))
        return E_INVALIDARG;
    LONG id = order[from];
    order.erase(order.begin() + from);
    // to is the final position, counted after the removal. Moving 0 to 2 in {10, 20, 30, 40} first
    // leaves {20, 30, 40}, then gives {20, 30, 10, 40}. Moving to the last position is valid too,
    // as it then equals the shortened size.
    order.insert(order.begin() + to, id);
    return S_OK;
}

HRESULT FakeTopology::GetTrackOrderCount(LONG, LONG* count) {
    *count = static_cast<LONG>(order.size());
    return S_OK;
}

HRESULT FakeTopology::GetTrackOrder(LONG, LONG* ids, LONG count) {
    // count must not exceed what GetTrackOrderCount reports, and ids needs room for that many.
    std::copy(order.begin(), order.begin() + count, ids);
    return S_OK;
}

HRESULT FakeTopology::GetTrackOrderAlt(LONG kind, LONG* ids, LONG count) { return GetTrackOrder(kind, ids, count); }

HRESULT FakeTopology::SetTrackOrder(LONG, const LONG* ids, LONG count) {
    // Replaces the whole order; ids are taken as given, with no check for duplicates or unknown
    // tracks.
    order.assign(ids, ids + count);
    return S_OK;
}

HRESULT FakeTopology::GetNode(LONG id, IAudioProcessor** out) {
    auto it = nodes.find(id);
    // A registered node is returned as the map holds it, without adding a reference here.
    if (!out || it == nodes.end()) return E_INVALIDARG;
    *out = it->second;
    return S_OK;
}

FakeBridge::FakeBridge(EngineLog* log) : log(log) {}
FakeBridge::~FakeBridge() { log->push_back("delete bridge"); }
void FakeBridge::AddAudioEvent(CStream*, CEvent*) {}
void FakeBridge::RemoveAudioEvent(CStream*, CEvent*) {}
void FakeBridge::RemoveAllAudio(CStream*) {}
void FakeBridge::Refresh() {}

FakeProjectFxContext::FakeProjectFxContext(EngineLog* log, std::string name) : log(log), name(name) {}
ULONG FakeProjectFxContext::AddRef() { return ++refs; }

ULONG FakeProjectFxContext::Release() {
    ULONG n = --refs;
    if (n == 0) {
        // Only the final release is logged, and before the delete because both log and name are
        // members.
        log->push_back("release " + name);
        delete this;
    }
    return n;
}

void FakeProjectFxContext::SetProject(CSeq*) {}
LONG FakeProjectFxContext::GetRealPortCount() { return 0; }

LONG FakeSynthCtx::GetNodeId() { return 1; }
HRESULT FakeSynthCtx::ResumeProcessing(BOOL) { return S_OK; }

FakePitchMarkers::FakePitchMarkers(EngineLog* log) : log(log) {}

HRESULT STDMETHODCALLTYPE FakePitchMarkers::QueryInterface(REFIID, void** out) {
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE FakePitchMarkers::AddRef() { return ++refs; }

ULONG STDMETHODCALLTYPE FakePitchMarkers::Release() {
    ULONG n = --refs;
    // Logged once, when the last holder lets go, so its place in the log shows when the markers
    // really went away.
    if (n == 0) {
        log->push_back("release pitch markers");
        delete this;
    }
    return n;
}

BOOL FakeEngineObjects::IsSequencerBusy() { return busy; }
CSeq* FakeEngineObjects::GetEngineSeq() { return engineSeq; }

void FakeEngineObjects::SetEngineSeq(CSeq* p) {
    // Stores the pointer before logging; null unbinds. No reference or ownership is taken.
    engineSeq = p;
    log.push_back(p ? "bind engine" : "unbind engine");
}

CAudDocument* FakeEngineObjects::CreateAudioDocument(CSeq*, LONG, LONG word) {
    // Remembered before the document is made, so it is set even if the creation fails.
    lastSourceWord = word;
    return Make<CAudDocument>("audio document");
}

void FakeEngineObjects::DeleteAudioDocument(CAudDocument* d) { Drop(d, "audio document"); }
LONG FakeEngineObjects::GetAudioDocumentWord(CAudDocument*) { return 77; }
IUnknown* FakeEngineObjects::GetAudioDocumentInterface(CAudDocument*) { return nullptr; }
// Every document gets the same topology, a member of this object, so two documents share one track
// order.
ITopologyManager* FakeEngineObjects::GetTopologyManager(CAudDocument*) { return &topology; }
void FakeEngineObjects::SetDocumentSafeMode(CAudDocument*, CSeq*) {}
void FakeEngineObjects::SetDocumentTimeServer(CAudDocument*, ITimeServer* ts) { documentTimeServer = ts; }
void FakeEngineObjects::SetDocumentPitchMarkers(CAudDocument*, IUnknown*) {}
void FakeEngineObjects::SetDocumentSynthRack(CAudDocument*, CSynthRack*) {}
void FakeEngineObjects::CopyDocumentSettings(CAudDocument*, CAudDocument*) { log.push_back("copy document settings"); }
void FakeEngineObjects::SetDocumentLoopEnabled(CAudDocument*, BOOL) {}
CFolderTrackColl* FakeEngineObjects::CreateFolders(CSeq*) { return Make<CFolderTrackColl>("folders"); }
void FakeEngineObjects::DeleteFolders(CFolderTrackColl* f) { Drop(f, "folders"); }

HRESULT FakeEngineObjects::RefreshFolders(CFolderTrackColl*) {
    log.push_back("refresh folders");
    return S_OK;
}

CPresetManagerHost* FakeEngineObjects::CreatePresetHost(CSeq*) { return Make<CPresetManagerHost>("preset host"); }
void FakeEngineObjects::DeletePresetHost(CPresetManagerHost* h) { Drop(h, "preset host"); }

CSeqAudBridge* FakeEngineObjects::CreateAudioBridge(CSeq*, CAudDocument*) {
    // The failure check comes first, so a refused bridge changes neither counter.
    if (Fails("bridge")) return nullptr;
    ++alive;
    // Counts bridges ever made here, while alive is shared with other objects.
    ++bridges;
    return new FakeBridgeCounted(&log, &alive);
}

IUnknown* FakeEngineObjects::CreatePitchMarkers() {
    if (Fails("pitch markers")) return nullptr;
    // Not added to alive here; the "release pitch markers" entry is the sign that it was freed.
    return new FakePitchMarkers(&log);
}

CSynthRack* FakeEngineObjects::CreateSynthRack(CSeq*) { return Make<CSynthRack>("synth rack"); }
void FakeEngineObjects::DeleteSynthRack(CSynthRack* r) { Drop(r, "synth rack"); }
void FakeEngineObjects::EmptySynthRack(CSynthRack*) { log.push_back("empty synth rack"); }

void FakeEngineObjects::AdviseSynthRack(CSynthRack*, CSeq*, BOOL advise) {
    // One call covers both directions, and the flag chooses the word that is logged.
    log.push_back(advise ? "advise" : "unadvise");
}

IProjectFxContext* FakeEngineObjects::CreateMidiFxContext(CSeq*) {
    if (Fails("fx context")) return nullptr;
    return new FakeProjectFxContext(&log, "fx context");
}

ISynthHostContext* FakeEngineObjects::CreateSynthContext(CSeq*) {
    if (Fails("synth context")) return nullptr;
    // Paired with DeleteSynthContext, which lowers alive again; the context is not
    // reference-counted, so it has to be returned there.
    ++alive;
    return new FakeSynthCtx;
}

void FakeEngineObjects::DeleteSynthContext(ISynthHostContext* c) {
    --alive;
    log.push_back("delete synth context");
    delete c;
}

void FakeEngineObjects::DeleteSysxBank(CSysxBank* b) { Drop(b, "sysx bank"); }
void FakeEngineObjects::DeleteMidiFxInsert(CMidiFxInsert* i) { Drop(i, "fx insert"); }

FakeProjectTrack::FakeProjectTrack(CSeq* project, LONG id, BOOL audio, int* alive)
    : CTrack(nullptr), audio(audio), alive(alive) {
    // The base is constructed with null and receives the project and the id through its setters.
    SetParent(project);
    SetId(id);
    // The counter is optional: with a null alive the track is not counted, and the destructor
    // makes the same test.
    if (alive) ++*alive;
}

FakeProjectTrack::~FakeProjectTrack() {
    if (alive) --*alive;
}

// The track holds no clips: inserting and removing are refused, the count is 0 and each index
// yields null.
BOOL FakeProjectTrack::InsertClipAt(LONG, CStream*) { return FALSE; }
BOOL FakeProjectTrack::RemoveClip(CStream*) { return FALSE; }
LONG FakeProjectTrack::GetClipCount() { return 0; }
CStream* FakeProjectTrack::GetClipAt(LONG) { return nullptr; }
void FakeProjectTrack::InvalidateEventCount() {}
BOOL FakeProjectTrack::IsAudioTrack() { return audio; }
