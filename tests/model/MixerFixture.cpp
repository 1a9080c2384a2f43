/*
 * Surrounds a project's mixer with in-memory fakes for automation groups, the audio engine, ports,
 * the synth rack and the bridge to engine tracks. Many of them answer from fields a test sets, and
 * others append text to a log or call list, so a test can check which calls came and in what
 * order. SetUp hands the fakes to the project services before it creates the project, and creation
 * must leave the engine holding a bridge. Connect closes a loop for automation: a value notified
 * to a group runs a callback that writes solo or mute back to the track.
 */
#include "tests/model/MixerFixture.h"

#include "model/AutomationIds.h"
#include "model/SeqPerProjectHost.h"
#include "tests/model/FakeAutomation.h"

STDMETHODIMP QuietEnvelopeOwner::OnAdvise(IParamConnection*) { return S_OK; }
STDMETHODIMP QuietEnvelopeOwner::OnUnadvise(IParamConnection*) { return S_OK; }
STDMETHODIMP QuietEnvelopeOwner::OnNotify(double) { return S_OK; }
STDMETHODIMP QuietEnvelopeOwner::OnReset() { return S_OK; }
STDMETHODIMP QuietEnvelopeOwner::OnAddEnvelope(DWORD, _MP_ENVELOPE_SEGMENT*, LONGLONG, LONGLONG) { return S_OK; }
STDMETHODIMP QuietEnvelopeOwner::OnFlushEnvelope(LONGLONG, LONGLONG) { return S_OK; }
// Reports success without writing either pointer, so a caller sees whatever its variables held
// before.
STDMETHODIMP QuietEnvelopeOwner::GetValueAt(LONGLONG*, double*) { return S_OK; }
STDMETHODIMP QuietEnvelopeOwner::Reserved() { return E_NOTIMPL; }
// As with GetValueAt, success comes with no output: neither the count nor the segment array is
// set.
STDMETHODIMP QuietEnvelopeOwner::GetEnvelope(LONGLONG, LONGLONG, DWORD*, _MP_ENVELOPE_SEGMENT**, DWORD) { return S_OK; }
STDMETHODIMP QuietEnvelopeOwner::OnEnableGroup(BOOL) { return S_OK; }
STDMETHODIMP QuietEnvelopeOwner::OnEnableRecord(BOOL) { return S_OK; }
STDMETHODIMP QuietEnvelopeOwner::OnInitRecord() { return S_OK; }
STDMETHODIMP QuietEnvelopeOwner::OnPunchIn(LONGLONG, PUNCH_TYPE) { return S_OK; }
STDMETHODIMP QuietEnvelopeOwner::OnPunchOut(LONGLONG, PUNCH_TYPE) { return S_OK; }
STDMETHODIMP QuietEnvelopeOwner::OnEndRecord() { return S_OK; }
STDMETHODIMP QuietEnvelopeOwner::OnGangAdvise(IParamConnectionGroup*, IParamGang*) { return S_OK; }
STDMETHODIMP QuietEnvelopeOwner::OnGangUnadvise(IParamConnectionGroup*, IParamGang*) { return S_OK; }

STDMETHODIMP RelayGroup::QueryInterface(REFIID, void**) { return E_NOINTERFACE; }
STDMETHODIMP_(ULONG) RelayGroup::AddRef() { return ++refs; }
// The count is only kept for inspection. Reaching zero deletes nothing, because MixGroups owns its
// groups through unique pointers.
STDMETHODIMP_(ULONG) RelayGroup::Release() { return --refs; }
STDMETHODIMP RelayGroup::Advise(IParamConnection*) { return S_OK; }

STDMETHODIMP RelayGroup::Unadvise(IParamConnection*) {
    log.push_back("Unadvise");
    return S_OK;
}

STDMETHODIMP RelayGroup::GetConnectionCount(ULONG* n) {
    *n = 1;
    return S_OK;
}

STDMETHODIMP RelayGroup::EnumParamConnections(IEnumParamConnections**) { return E_NOTIMPL; }

// GetValue and GetValueAt read separate fields, so a test can give them different numbers and tell
// which one the mixer asked for.
STDMETHODIMP RelayGroup::GetValue(double* v) {
    *v = value;
    return S_OK;
}

STDMETHODIMP RelayGroup::GetValueAt(LONGLONG, double* v) {
    *v = valueAt;
    return S_OK;
}

STDMETHODIMP RelayGroup::GetOffsetValue(double*) { return S_FALSE; }
STDMETHODIMP RelayGroup::SetInitialOffset(double) { return S_OK; }
STDMETHODIMP RelayGroup::SetNotifyMode(LONG) { return S_OK; }

// Any nonzero value is logged as "Enable" and makes IsGroupEnabled answer S_OK.
STDMETHODIMP RelayGroup::EnableGroup(LONG on) {
    log.push_back(on ? "Enable" : "Disable");
    enabled = on;
    return S_OK;
}

STDMETHODIMP RelayGroup::IsGroupEnabled() { return enabled ? S_OK : S_FALSE; }

// The text carries six decimals, so 1.0 is logged as "Notify 1.000000". The value is stored before
// the callback runs, so a callback that reads the group sees the new one; the callback finishes
// before Notify returns.
STDMETHODIMP RelayGroup::Notify(IParamConnection* source, double v, LONG) {
    log.push_back("Notify " + std::to_string(v));
    sources.push_back(source);
    value = v;
    if (onNotify) onNotify(v);
    return S_OK;
}

STDMETHODIMP RelayGroup::NotifyEx(IParamConnection*, double, double) { return S_OK; }

// With hasValue off, the output is left unwritten. Notify changes the value but not hasValue, so a
// notified group still answers S_FALSE here until that flag is set.
STDMETHODIMP RelayGroup::GetCurrentValue(double* v) {
    if (!hasValue) return S_FALSE;
    *v = value;
    return S_OK;
}

STDMETHODIMP RelayGroup::EnableRecord(BOOL) { return S_OK; }
STDMETHODIMP RelayGroup::IsRecordEnabled() { return S_FALSE; }

STDMETHODIMP RelayGroup::PunchIn(IParamConnection*, LONGLONG, PUNCH_TYPE) {
    log.push_back("PunchIn");
    return S_OK;
}

STDMETHODIMP RelayGroup::PunchOut(IParamConnection*, LONGLONG, PUNCH_TYPE) {
    log.push_back("PunchOut");
    return S_OK;
}

STDMETHODIMP RelayGroup::FlushEnvelope(IParamConnection*, LONGLONG, LONGLONG) { return S_OK; }
STDMETHODIMP RelayGroup::ResendEnvelope(IParamConnection*, LONGLONG) { return S_OK; }

// Adding the same type and track again destroys the earlier group, and pointers to it go stale.
// The map keeps ownership of the group returned.
RelayGroup* MixGroups::Add(const GUID& type, LONG track) {
    auto& g = groups[{type, track}];
    g = std::make_unique<RelayGroup>();
    return g.get();
}

STDMETHODIMP MixGroups::QueryInterface(REFIID riid, void** out) {
    if (riid != IID_IParamConnectionGroups && riid != IID_IUnknown) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    *out = this;
    return S_OK;
}

// Fixed counts, since the object's lifetime does not depend on its references; Release does not
// report zero.
STDMETHODIMP_(ULONG) MixGroups::AddRef() { return 2; }
STDMETHODIMP_(ULONG) MixGroups::Release() { return 1; }

// Only the type and the track number take part in the search, so at most one group is found. The
// enumerator is handed out even when it is empty and the result is S_FALSE, so the caller has one
// to release in both cases.
STDMETHODIMP MixGroups::FindByAttribute(GUID*, GUID*, LONG number, GUID*, GUID*, GUID*,
                                        GUID* type, DWORD, LPWSTR, IEnumParamConnectionGroups** out,
                                        ULONG* count) {
    auto* e = new FakeEnum<IParamConnectionGroup, IEnumParamConnectionGroups>;
    auto it = groups.find({*type, number});
    if (it != groups.end()) e->items.push_back(it->second.get());
    *out = e;
    *count = static_cast<ULONG>(e->items.size());
    return e->items.empty() ? S_FALSE : S_OK;
}

STDMETHODIMP MixGroups::FindConnectionsByAttribute(GUID*, GUID*, LONG, GUID*, GUID*,
                                                   GUID*, GUID*, DWORD, LPWSTR, IEnumParamConnections**,
                                                   ULONG*) {
    return E_NOTIMPL;
}

STDMETHODIMP MixGroups::Create(GUID*, LPWSTR, IParamConnectionGroup**) { return E_NOTIMPL; }
STDMETHODIMP MixGroups::EnumOffsetable(IEnumParamConnectionGroups**) { return S_FALSE; }

STDMETHODIMP MixGroups::GetOffsetModeCount(ULONG* n) {
    *n = 0;
    return S_OK;
}

STDMETHODIMP MixGroups::GetDefaultOffsetMode(LONG* mode) {
    *mode = offsetMode;
    return S_OK;
}

// SetUp points doc at the automation groups, so the mixer finds its groups by asking for the
// document's interface.
IUnknown* MixEngine::GetAudioDocumentInterface(CAudDocument*) { return doc; }
// Pointers are logged as decimal addresses; a test builds its expected text with the same
// function.
std::string MixEngine::Addr(const void* p) { return std::to_string(reinterpret_cast<uintptr_t>(p)); }
void MixEngine::FinishDocumentSetup(CAudDocument*) { calls.push_back("finish setup"); }

void MixEngine::SwapDocumentSettings(CAudDocument* a, CAudDocument* b) {
    calls.push_back("swap settings " + Addr(a) + " " + Addr(b));
}

CAudDocument* MixEngine::CopyAudioDocument(CAudDocument*, CSeq*, LONG argument) {
    calls.push_back("copy document " + std::to_string(argument));
    return Make<CAudDocument>("document copy");
}

// A forced failure returns before the counter moves, so alive goes up only for copies really made.
// The copy gets pointers to the log and the counter, which therefore have to outlive it.
CSeqAudBridge* MixEngine::CopyAudioBridge(CSeqAudBridge*, CSeq*, CAudDocument*) {
    if (Fails("bridge copy")) return nullptr;
    ++alive;
    return new FakeBridgeCounted(&log, &alive);
}

void MixEngine::SetDocumentName(CAudDocument*, LPCWSTR name) { documentName = name ? name : u""; }

// Null and empty names both read back as null. Otherwise the pointer refers to documentName's own
// buffer and holds only until the name changes.
LPCWSTR MixEngine::GetDocumentName(CAudDocument*) {
    return documentName.IsEmpty() ? nullptr : documentName.GetString();
}

BOOL MixEngine::DocumentHasAudioEvents(CAudDocument*) { return audioEvents; }
BOOL MixEngine::DocumentReportsTrackValues(CAudDocument*) { return trackValues; }

// The result differs from the port on purpose of telling them apart: port 3 gives bus 97.
LONG MixEngine::GetDocumentBusForPort(CAudDocument*, LONG port) {
    calls.push_back("bus " + std::to_string(port));
    return 100 - port;
}

// A refused insert returns early and is not counted in insertsMade.
CMidiFxInsert* MixEngine::CreateMidiFxInsert(CSeq*) {
    if (failInsert) return nullptr;
    ++insertsMade;
    return Make<CMidiFxInsert>("fx insert");
}

IFxChain* MixEngine::GetMidiFxInsertChain(CMidiFxInsert* insert) {
    auto it = chains.find(insert);
    return it == chains.end() ? nullptr : it->second;
}

void MixEngine::BindRackSynth(CSeq*, LONG index) { calls.push_back("bind synth " + std::to_string(index)); }

HRESULT MixEngine::AttachSynthHost(ISynthHostContext* context, IUnknown* plugIn) {
    calls.push_back("attach " + Addr(context) + " " + Addr(plugIn));
    return S_OK;
}

// The host is written even when ownHostResult is a failure, so a test can pair any result with any
// pointer.
HRESULT MixEngine::GetOwnSynthHost(IUnknown*, ISynthHostContext** host) {
    *host = ownHost;
    return ownHostResult;
}

HRESULT MixEngine::ConnectMidiFxHost(IProjectFxContext* context, IUnknown* plugIn) {
    calls.push_back("connect " + Addr(context) + " " + Addr(plugIn));
    return S_OK;
}

HRESULT MixEngine::DisconnectMidiFxHost(IProjectFxContext* context, IUnknown* plugIn) {
    calls.push_back("disconnect " + Addr(context) + " " + Addr(plugIn));
    return S_OK;
}

// The data is logged by address, not by content, so a test has to compare against the very pointer
// it sent.
HRESULT MixEngine::SendToMidiFxHosts(IProjectFxContext*, const void* data, LONG a, LONG b) {
    calls.push_back("send " + Addr(data) + " " + std::to_string(a) + " " + std::to_string(b));
    return S_OK;
}

// The total covers the rack's inputs as well; GetAudioInputCount leaves them out.
LONG FakeSeqServices::GetInputCount(CSeq*) { return audioInputs + rackInputs; }
LONG FakeSeqServices::GetAudioInputCount(CSeq*) { return audioInputs; }
LONG FakeSeqServices::GetOutputCount(CSeq*) { return outputs; }
// The port ranges do not overlap: 0 to 3 are MIDI outputs, 10 and 11 are synths, and 20 is the
// other kind.
BOOL FakeSeqServices::IsValidMidiOutPort(CSeq*, LONG port) { return port >= 0 && port < 4; }
BOOL FakeSeqServices::IsSynthPort(CSeq*, LONG port) { return port >= 10 && port < 12; }
// Port 11 gives index 1. There is no range check, so the index means something only where
// IsSynthPort holds.
LONG FakeSeqServices::GetSynthIndex(CSeq*, LONG port) { return port - 10; }
BOOL FakeSeqServices::IsOtherPort(CSeq*, LONG port) { return port == 20; }
LONG FakeSeqServices::GetOtherIndex(CSeq*, LONG) { return 0; }
void FakeSeqServices::SendShortMsgToPort(LONG port, DWORD message) { sent.push_back({port, message}); }
CString FakeSeqServices::GetOutputName(CSeq*, LONG, LONG) { return CString(); }
LONG FakeSeqServices::GetCurrentTrackId() { return currentTrack; }
BOOL FakeSeqServices::IsEchoCurrentTrackOn() { return echoCurrent; }
LONG FakeSeqServices::GetReservedInputChannel() { return reservedChannel; }
// The count is tested first because indexing alone would add an entry for an unknown port.
WORD FakeSeqServices::GetInputPortEchoMask(LONG port) { return echoMasks.count(port) ? echoMasks[port] : 0; }
void FakeSeqServices::RefreshProjectPlayState(CSeq*) { ++projectRefreshes; }

LONG FakeRack::GetEntryCount() { return static_cast<LONG>(ids.size()); }

// The bound comes from classes while GetEntryCount uses ids, so a test that adds an entry has to
// extend both lists.
HRESULT FakeRack::GetEntryClassId(LONG i, GUID* out) {
    if (i < 0 || i >= static_cast<LONG>(classes.size())) return E_INVALIDARG;
    *out = classes[i];
    return S_OK;
}

// The result is not null: an index out of range gives a shared GUID_NULL. A valid one points into
// ids and goes stale if that vector reallocates.
const GUID* FakeRack::GetSynthId(LONG i) {
    static const GUID none = GUID_NULL;
    return i >= 0 && i < static_cast<LONG>(ids.size()) ? &ids[i] : &none;
}

HRESULT FakeRack::SetInputInUse(LONG i, BOOL on) {
    inputInUse[i] = on;
    return S_OK;
}

// Synth inputs count down from -2. With two entries, -2 and -3 are accepted as synths 0 and 1,
// while -4 would be index 2 and gives S_FALSE.
HRESULT FakeRack::CheckSynthInput(LONG n) { return n <= -2 && -2 - n < GetEntryCount() ? S_OK : S_FALSE; }

// The same mapping without the check, so -3 gives 1; call CheckSynthInput first.
HRESULT FakeRack::GetSynthForInput(LONG n, LONG* index) {
    *index = -2 - n;
    return S_OK;
}

HRESULT FakeRack::NotifySolo(const GUID* id, BOOL on) { return Log("solo", id, on); }
HRESULT FakeRack::NotifyMute(const GUID* id, BOOL on) { return Log("mute", id, on); }

// The entry's position is logged instead of its id, so soloing the second synth gives "solo 1 1".
// An unknown id logs nothing and still returns S_OK.
HRESULT FakeRack::Log(const char* what, const GUID* id, BOOL on) {
    for (size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == *id) log.push_back(std::string(what) + " " + std::to_string(i) + " " + std::to_string(on));
    return S_OK;
}

// Appends to the list without clearing it, so results from several tracks can be gathered in one
// vector.
void FakePlugIns::CollectChainSynths(CTrack* t, std::vector<GUID>* out) {
    const std::vector<GUID>& synths = chainSynths[t->GetId()];
    out->insert(out->end(), synths.begin(), synths.end());
}

ISynthRack* FakePlugIns::GetSynthRack(CSeq*) { return rack; }
LONG FakePlugIns::GetMidiFxPlugInCount(CSeq*, LONG id) { return fxCounts.count(id) ? fxCounts[id] : 0; }

// Without a hook there is no chain, even when create is set.
IFxChain* FakePlugIns::GetMidiFxChain(CSeq*, LONG id, BOOL create) {
    return midiFxChain ? midiFxChain(id, create) : nullptr;
}

void FakeEngineTrack::SetBusValue(DWORD v) { bus = v; }
DWORD FakeEngineTrack::GetBusValue() { return bus; }
DWORD FakeEngineTrack::GetNodeValue() { return node; }

// The route is recorded before the result is returned, so failed rebuilds show up in the list too.
HRESULT FakeEngineTrack::Rebuild(LONG route) {
    rebuilds.push_back(route);
    return rebuildResult;
}

void FakeEngineTrack::SetInputEcho(BOOL on) { echoes.push_back(on); }
IAudioProcessor* FakeEngineTrack::GetGraphNode() { return graphNode; }

void MixBridge::UpdateSoloStates() { log.push_back("solo states"); }

void MixBridge::UpdateTrackMute(CTrack* t, BOOL hard) {
    log.push_back("mute " + std::to_string(t->GetId()) + " " + std::to_string(hard));
}

void MixBridge::UpdateTrackRecordArm(CTrack* t, BOOL on) {
    log.push_back("arm " + std::to_string(t->GetId()) + " " + std::to_string(on));
}

void MixBridge::UpdateTrackInput(CTrack* t, LONG in) {
    log.push_back("input " + std::to_string(t->GetId()) + " " + std::to_string(in));
}

// A track without an entry in engineTracks has no engine side and gives null. The pointer refers
// into the map, which keeps ownership.
CAudTrack* MixBridge::GetAudTrack(LONG id) {
    auto it = engineTracks.find(id);
    return it == engineTracks.end() ? nullptr : &it->second;
}

MixerFixture::MixerFixture() = default;
MixerFixture::~MixerFixture() = default;

void MixerFixture::SetUp() {
    projectServices.trackLink = &link;
    projectServices.stripLink = &stripLink;
    projectServices.engineObjects = &engine;
    projectServices.hostParts = &hostFactory;
    engine.doc = &groups;
    // Two ids match the two synth ports, 10 and 11, and classes gets the same length because the
    // two lists are indexed alike.
    rack.ids = {kSynth0, kSynth1};
    rack.classes = {GUID_NULL, GUID_NULL};
    plugIns.rack = &rack;
    projectServices.seqTracks = &services;
    projectServices.midiPlugIns = &plugIns;
    projectServices.trackFilters = &filters;
    // The services have to be filled in by now, as creation already calls on the engine, which
    // makes the bridge checked below.
    seq = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
    ASSERT_NE(seq, nullptr);
    ASSERT_NE(engine.bridge, nullptr);
    track = Midi(1, 0);
}

void MixerFixture::TearDown() {
    EXPECT_EQ(CSeq::Close(seq), S_OK);
}

// The id also joins the engine's topology, whose order thus follows the order in which tracks are
// created.
CTrack* MixerFixture::Midi(LONG id, LONG port) {
    CTrack* t = CTrack::Create(seq, id, port, 0);
    EXPECT_NE(t, nullptr);
    engine.topology.order.push_back(id);
    return t;
}

// An audio track here is one made with port -1 and then given a strip input.
CTrack* MixerFixture::Audio(LONG id, LONG input) {
    CTrack* t = Midi(id, -1);
    t->GetStrip().SetInput(input);
    return t;
}

// Values from 0.5 up switch on, so 0.49 is off. The track's own state is set before it is
// propagated. The callbacks hold a plain pointer, so the track must still exist whenever its
// groups are notified; connecting it again replaces both groups.
void MixerFixture::Connect(CTrack* t) {
    groups.Add(PROP_SOLO, t->GetId())->onNotify = [t](double v) {
        t->SetSolo(v >= 0.5);
        t->PropagateSolo(v >= 0.5);
    };
    groups.Add(PROP_MUTE, t->GetId())->onNotify = [t](double v) {
        t->SetMute(v >= 0.5);
        t->PropagateMute(v >= 0.5);
    };
}

// Dereferences the pointer without a check, relying on SetUp having verified it.
MixBridge& MixerFixture::Bridge() { return *engine.bridge; }

// Keeps a plain pointer to the bridge it hands out, so Bridge() reaches the one made last.
CSeqAudBridge* MixEngine::CreateAudioBridge(CSeq*, CAudDocument*) { return bridge = new MixBridge; }
