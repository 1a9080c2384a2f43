// A project whose tracks play soft synths of a rack, with the stand-ins a track's mixer state
// asks: the sequencer's port lists and echo settings, the synth rack, the audio bridge, and the
// automation server's groups by parameter type and track, each group passing a new value on to
// its track as the track's own connection would.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "audio/streams/AudTrack.h"
#include "automation/ParamConnection.h"
#include "midiplugins/SynthRack.h"
#include "model/AutomationIds.h"
#include "model/EnvelopeParamConnection.h"
#include "model/Seq.h"
#include "seqengine/SeqTrackServices.h"
#include "tests/model/FakeAutomation.h"
#include "tests/model/FakeSeqProject.h"
#include "tests/model/FakeProjectHost.h"
#include "tests/model/FakeStreamNeighbours.h"
#include "tests/model/FakeStripParts.h"
#include "tests/model/FakeTrackParts.h"
#include "model/SeqPerProjectHost.h"

// The owner of an envelope connection that only answers.
struct QuietEnvelopeOwner final : CPCEDescendent {
    STDMETHOD(OnAdvise)(IParamConnectionGroup*) override { return S_OK; }
    STDMETHOD(OnUnadvise)(IParamConnectionGroup*) override { return S_OK; }
    STDMETHOD(OnNotify)(double) override { return S_OK; }
    STDMETHOD(OnReset)() override { return S_OK; }
    STDMETHOD(OnAddEnvelope)(DWORD, _MP_ENVELOPE_SEGMENT*, LONGLONG, LONGLONG) override { return S_OK; }
    STDMETHOD(OnFlushEnvelope)(LONGLONG, LONGLONG) override { return S_OK; }
    STDMETHOD(GetValueAt)(LONGLONG*, double*) override { return S_OK; }
    STDMETHOD(Reserved)() override { return E_NOTIMPL; }
    STDMETHOD(GetEnvelope)(LONGLONG, LONGLONG, DWORD*, _MP_ENVELOPE_SEGMENT**, DWORD) override { return S_OK; }
    STDMETHOD(OnEnableGroup)(BOOL) override { return S_OK; }
    STDMETHOD(OnEnableRecord)(BOOL) override { return S_OK; }
    STDMETHOD(OnInitRecord)() override { return S_OK; }
    STDMETHOD(OnPunchIn)(LONGLONG, DWORD) override { return S_OK; }
    STDMETHOD(OnPunchOut)(LONGLONG, DWORD) override { return S_OK; }
    STDMETHOD(OnEndRecord)() override { return S_OK; }
    STDMETHOD(OnGangAdvise)(IUnknown*) override { return S_OK; }
    STDMETHOD(OnGangUnadvise)(IUnknown*) override { return S_OK; }
};

// A group with a value; a notification calls onNotify (the track's connection) after storing it.
struct RelayGroup final : IParamConnectionGroup {
    ULONG refs = 1;
    double value = 0.0;
    bool hasValue = true;
    double valueAt = 0.0;
    BOOL enabled = TRUE;
    std::vector<std::string> log;
    std::vector<IParamConnection*> sources;
    std::function<void(double)> onNotify;
    STDMETHOD(QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    STDMETHOD(Advise)(IParamConnection*) override { return S_OK; }
    STDMETHOD(Unadvise)(IParamConnection*) override {
        log.push_back("Unadvise");
        return S_OK;
    }
    STDMETHOD(GetConnectionCount)(ULONG* n) override {
        *n = 1;
        return S_OK;
    }
    STDMETHOD(EnumParamConnections)(IEnumParamConnections**) override { return E_NOTIMPL; }
    STDMETHOD(GetValue)(double* v) override {
        *v = value;
        return S_OK;
    }
    STDMETHOD(GetValueAt)(LONGLONG*, double* v) override {
        *v = valueAt;
        return S_OK;
    }
    STDMETHOD(GetOffsetValue)(double*) override { return S_FALSE; }
    STDMETHOD(SetInitialOffset)(double) override { return S_OK; }
    STDMETHOD(SetNotifyMode)(LONG) override { return S_OK; }
    STDMETHOD(EnableGroup)(LONG on) override {
        log.push_back(on ? "Enable" : "Disable");
        enabled = on;
        return S_OK;
    }
    STDMETHOD(IsGroupEnabled)() override { return enabled ? S_OK : S_FALSE; }
    STDMETHOD(Notify)(IParamConnection* source, double v, LONG) override {
        log.push_back("Notify " + std::to_string(v));
        sources.push_back(source);
        value = v;
        if (onNotify) onNotify(v);
        return S_OK;
    }
    STDMETHOD(NotifyEx)(IParamConnection*, double, double) override { return S_OK; }
    STDMETHOD(GetCurrentValue)(double* v) override {
        if (!hasValue) return S_FALSE;
        *v = value;
        return S_OK;
    }
    STDMETHOD(EnableRecord)(BOOL) override { return S_OK; }
    STDMETHOD(IsRecordEnabled)() override { return S_FALSE; }
    STDMETHOD(PunchIn)() override {
        log.push_back("PunchIn");
        return S_OK;
    }
    STDMETHOD(PunchOut)() override {
        log.push_back("PunchOut");
        return S_OK;
    }
    STDMETHOD(FlushEnvelope)(IParamConnection*, LONGLONG, LONGLONG) override { return S_OK; }
    STDMETHOD(ResendEnvelope)(IParamConnection*, LONGLONG) override { return S_OK; }
    STDMETHOD(GetGang)(IUnknown**) override { return E_NOTIMPL; }
};

// The document's groups, found by parameter type and track (container number).
struct MixGroups final : IParamConnectionGroups {
    std::map<std::pair<GUID, LONG>, std::unique_ptr<RelayGroup>> groups;
    LONG offsetMode = 0;
    RelayGroup* Add(const GUID& type, LONG track) {
        auto& g = groups[{type, track}];
        g = std::make_unique<RelayGroup>();
        return g.get();
    }
    STDMETHOD(QueryInterface)(REFIID riid, void** out) override {
        if (riid != IID_IParamConnectionGroups && riid != IID_IUnknown) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = this;
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(FindByAttribute)(const GUID*, const GUID*, LONG number, const GUID*, const GUID*, const GUID*,
                               const GUID* type, DWORD, LPCWSTR, IEnumParamConnectionGroups** out,
                               ULONG* count) override {
        auto* e = new FakeEnum<IParamConnectionGroup, IEnumParamConnectionGroups>;
        auto it = groups.find({*type, number});
        if (it != groups.end()) e->items.push_back(it->second.get());
        *out = e;
        *count = static_cast<ULONG>(e->items.size());
        return e->items.empty() ? S_FALSE : S_OK;
    }
    STDMETHOD(FindConnectionsByAttribute)(const GUID*, const GUID*, LONG, const GUID*, const GUID*, const GUID*,
                                          const GUID*, DWORD, LPCWSTR, IEnumParamConnections**, ULONG*) override {
        return E_NOTIMPL;
    }
    STDMETHOD(Create)(GUID*, LPWSTR, IParamConnectionGroup**) override { return E_NOTIMPL; }
    STDMETHOD(EnumOffsetable)(IEnumParamConnectionGroups**) override { return S_FALSE; }
    STDMETHOD(GetOffsetModeCount)(DWORD* n) override {
        *n = 0;
        return S_OK;
    }
    STDMETHOD(GetDefaultOffsetMode)(LONG* mode) override {
        *mode = offsetMode;
        return S_OK;
    }
};

struct MixBridge;
// The project's engine objects, with the automation document's groups and a bridge that logs.
// What the project forwards to them is logged in calls; host contexts and plug-ins by address.
struct MixEngine : FakeEngineObjects {
    IUnknown* doc = nullptr;
    MixBridge* bridge = nullptr;
    IUnknown* GetAudioDocumentInterface(CAudDocument*) override { return doc; }
    CSeqAudBridge* CreateAudioBridge(CSeq*, CAudDocument*) override;

    std::vector<std::string> calls;
    CString documentName;
    BOOL audioEvents = FALSE, trackValues = FALSE;
    std::map<CMidiFxInsert*, IFxChain*> chains;  // not owned
    int insertsMade = 0;
    bool failInsert = false;
    HRESULT ownHostResult = S_OK;
    ISynthHostContext* ownHost = nullptr;
    static std::string Addr(const void* p) { return std::to_string(reinterpret_cast<uintptr_t>(p)); }
    void FinishDocumentSetup(CAudDocument*) override { calls.push_back("finish setup"); }
    void SwapDocumentSettings(CAudDocument* a, CAudDocument* b) override {
        calls.push_back("swap settings " + Addr(a) + " " + Addr(b));
    }
    CAudDocument* CopyAudioDocument(CAudDocument*, CSeq*, LONG argument) override {
        calls.push_back("copy document " + std::to_string(argument));
        return Make<CAudDocument>("document copy");
    }
    CSeqAudBridge* CopyAudioBridge(CSeqAudBridge*, CSeq*, CAudDocument*) override {
        if (Fails("bridge copy")) return nullptr;
        ++alive;
        return new FakeBridgeCounted(&log, &alive);
    }
    void SetDocumentName(CAudDocument*, LPCWSTR name) override { documentName = name ? name : u""; }
    LPCWSTR GetDocumentName(CAudDocument*) override { return documentName.IsEmpty() ? nullptr : documentName.GetString(); }
    BOOL DocumentHasAudioEvents(CAudDocument*) override { return audioEvents; }
    BOOL DocumentReportsTrackValues(CAudDocument*) override { return trackValues; }
    LONG GetDocumentBusForPort(CAudDocument*, LONG port) override {
        calls.push_back("bus " + std::to_string(port));
        return 100 - port;
    }
    CMidiFxInsert* CreateMidiFxInsert(CSeq*) override {
        if (failInsert) return nullptr;
        ++insertsMade;
        return Make<CMidiFxInsert>("fx insert");
    }
    IFxChain* GetMidiFxInsertChain(CMidiFxInsert* insert) override {
        auto it = chains.find(insert);
        return it == chains.end() ? nullptr : it->second;
    }
    void BindRackSynth(CSeq*, LONG index) override { calls.push_back("bind synth " + std::to_string(index)); }
    HRESULT AttachSynthHost(ISynthHostContext* context, IUnknown* plugIn) override {
        calls.push_back("attach " + Addr(context) + " " + Addr(plugIn));
        return S_OK;
    }
    HRESULT GetOwnSynthHost(IUnknown*, ISynthHostContext** host) override {
        *host = ownHost;
        return ownHostResult;
    }
    HRESULT ConnectMidiFxHost(CMidiFxContext* context, IUnknown* plugIn) override {
        calls.push_back("connect " + Addr(context) + " " + Addr(plugIn));
        return S_OK;
    }
    HRESULT DisconnectMidiFxHost(CMidiFxContext* context, IUnknown* plugIn) override {
        calls.push_back("disconnect " + Addr(context) + " " + Addr(plugIn));
        return S_OK;
    }
    HRESULT SendToMidiFxHosts(CMidiFxContext*, const void* data, LONG a, LONG b) override {
        calls.push_back("send " + Addr(data) + " " + std::to_string(a) + " " + std::to_string(b));
        return S_OK;
    }
};

// Ports: 0..3 hardware, 10 + k the rack's synth k, 20 a router output. Inputs: audio inputs,
// then the rack's outputs.
struct FakeSeqServices final : ISeqTrackServices {
    LONG audioInputs = 2;
    LONG rackInputs = 2;
    LONG outputs = 3;
    LONG currentTrack = -1;
    BOOL echoCurrent = TRUE;
    LONG reservedChannel = -1;
    std::map<LONG, WORD> echoMasks;
    std::vector<std::pair<LONG, DWORD>> sent;
    int projectRefreshes = 0;
    LONG GetInputCount(CSeq*) override { return audioInputs + rackInputs; }
    LONG GetAudioInputCount(CSeq*) override { return audioInputs; }
    LONG GetOutputCount(CSeq*) override { return outputs; }
    BOOL IsValidMidiOutPort(CSeq*, LONG port) override { return port >= 0 && port < 4; }
    BOOL IsSynthPort(CSeq*, LONG port) override { return port >= 10 && port < 12; }
    LONG GetSynthIndex(CSeq*, LONG port) override { return port - 10; }
    BOOL IsOtherPort(CSeq*, LONG port) override { return port == 20; }
    LONG GetOtherIndex(CSeq*, LONG) override { return 0; }
    void SendShortMsgToPort(LONG port, DWORD message) override { sent.push_back({port, message}); }
    CString GetOutputName(CSeq*, LONG, LONG) override { return CString(); }
    LONG GetCurrentTrackId() override { return currentTrack; }
    BOOL IsEchoCurrentTrackOn() override { return echoCurrent; }
    LONG GetReservedInputChannel() override { return reservedChannel; }
    WORD GetInputPortEchoMask(LONG port) override { return echoMasks.count(port) ? echoMasks[port] : 0; }
    void RefreshProjectPlayState(CSeq*) override { ++projectRefreshes; }
};

struct FakeRack final : ISynthRack {
    std::vector<GUID> ids;
    std::vector<GUID> classes;
    std::map<LONG, BOOL> inputInUse;
    std::vector<std::string> log;
    LONG GetEntryCount() override { return static_cast<LONG>(ids.size()); }
    HRESULT GetEntryClassId(LONG i, GUID* out) override {
        if (i < 0 || i >= static_cast<LONG>(classes.size())) return E_INVALIDARG;
        *out = classes[i];
        return S_OK;
    }
    const GUID* GetSynthId(LONG i) override {
        static const GUID none = GUID_NULL;
        return i >= 0 && i < static_cast<LONG>(ids.size()) ? &ids[i] : &none;
    }
    HRESULT SetInputInUse(LONG i, BOOL on) override {
        inputInUse[i] = on;
        return S_OK;
    }
    HRESULT CheckSynthInput(LONG n) override { return n <= -2 && -2 - n < GetEntryCount() ? S_OK : S_FALSE; }
    HRESULT GetSynthForInput(LONG n, LONG* index) override {
        *index = -2 - n;
        return S_OK;
    }
    HRESULT NotifySolo(const GUID* id, BOOL on) override { return Log("solo", id, on); }
    HRESULT NotifyMute(const GUID* id, BOOL on) override { return Log("mute", id, on); }
    HRESULT Log(const char* what, const GUID* id, BOOL on) {
        for (size_t i = 0; i < ids.size(); ++i)
            if (ids[i] == *id) log.push_back(std::string(what) + " " + std::to_string(i) + " " + std::to_string(on));
        return S_OK;
    }
};

struct FakePlugIns final : IMidiPlugInServices {
    FakeRack* rack = nullptr;
    std::map<LONG, LONG> fxCounts;
    std::map<LONG, std::vector<GUID>> chainSynths;  // by track id
    void CollectChainSynths(CTrack* t, std::vector<GUID>* out) override {
        const std::vector<GUID>& synths = chainSynths[t->GetId()];
        out->insert(out->end(), synths.begin(), synths.end());
    }
    ISynthRack* GetSynthRack(CSeq*) override { return rack; }
    LONG GetMidiFxPlugInCount(CSeq*, LONG id) override { return fxCounts.count(id) ? fxCounts[id] : 0; }
    std::function<IFxChain*(LONG trackId, BOOL create)> midiFxChain;
    IFxChain* GetMidiFxChain(CSeq*, LONG id, BOOL create) override {
        return midiFxChain ? midiFxChain(id, create) : nullptr;
    }
};

struct FakeEngineTrack final : CAudTrack {
    DWORD bus = 0;
    DWORD node = 0;
    std::vector<LONG> rebuilds;
    std::vector<BOOL> echoes;
    void SetBusValue(DWORD v) override { bus = v; }
    DWORD GetBusValue() override { return bus; }
    DWORD GetNodeValue() override { return node; }
    HRESULT Rebuild(LONG route) override {
        rebuilds.push_back(route);
        return E_FAIL;
    }
    void SetInputEcho(BOOL on) override { echoes.push_back(on); }
    IAudioProcessor* graphNode = nullptr;
    IAudioProcessor* GetGraphNode() override { return graphNode; }
};

struct MixBridge : FakeAudBridge {
    std::vector<std::string> log;
    std::map<LONG, FakeEngineTrack> engineTracks;
    void UpdateSoloStates() override { log.push_back("solo states"); }
    void UpdateTrackMute(CTrack* t, BOOL hard) override {
        log.push_back("mute " + std::to_string(t->GetId()) + " " + std::to_string(hard));
    }
    void UpdateTrackRecordArm(CTrack* t, BOOL on) override {
        log.push_back("arm " + std::to_string(t->GetId()) + " " + std::to_string(on));
    }
    void UpdateTrackInput(CTrack* t, LONG in) override {
        log.push_back("input " + std::to_string(t->GetId()) + " " + std::to_string(in));
    }
    CAudTrack* GetAudTrack(LONG id) override {
        auto it = engineTracks.find(id);
        return it == engineTracks.end() ? nullptr : &it->second;
    }
};

inline CSeqAudBridge* MixEngine::CreateAudioBridge(CSeq*, CAudDocument*) { return bridge = new MixBridge; }

class MixerFixture : public ::testing::Test {
protected:
    static constexpr GUID kSynth0 = {0x5e000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
    static constexpr GUID kSynth1 = {0x5e000001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};

    void SetUp() override {
        SetTrackLink(&link);
        SetStripLink(&stripLink);
        SetProjectEngineObjects(&engine);
        SetPerProjectHostFactory(&hostFactory);
        engine.doc = &groups;
        rack.ids = {kSynth0, kSynth1};
        rack.classes = {GUID_NULL, GUID_NULL};
        plugIns.rack = &rack;
        SetSeqTrackServices(&services);
        SetMidiPlugInServices(&plugIns);
        seq = CSeq::CreateProject(nullptr, FALSE, 0);
        ASSERT_NE(seq, nullptr);
        ASSERT_NE(engine.bridge, nullptr);
        track = Midi(1, 0);
    }
    void TearDown() override {
        EXPECT_EQ(CSeq::Close(seq), S_OK);
        SetMidiPlugInServices(nullptr);
        SetSeqTrackServices(nullptr);
        SetPerProjectHostFactory(nullptr);
        SetProjectEngineObjects(nullptr);
        SetTrackLink(nullptr);
        SetStripLink(nullptr);
    }
    // A MIDI track on an output port, or an audio track (output -1) with a stored input; both in
    // the display order.
    CTrack* Midi(LONG id, LONG port) {
        CTrack* t = CTrack::Create(seq, id, port, 0);
        EXPECT_NE(t, nullptr);
        engine.topology.order.push_back(id);
        return t;
    }
    CTrack* Audio(LONG id, LONG input) {
        CTrack* t = Midi(id, -1);
        t->GetStrip().SetInput(input);
        return t;
    }
    // The track's own solo and mute groups: a notification reaches the track's setter and its
    // propagation, as its connection does.
    void Connect(CTrack* t) {
        groups.Add(PROP_SOLO, t->GetId())->onNotify = [t](double v) {
            t->SetSolo(v >= 0.5);
            t->PropagateSolo(v >= 0.5);
        };
        groups.Add(PROP_MUTE, t->GetId())->onNotify = [t](double v) {
            t->SetMute(v >= 0.5);
            t->PropagateMute(v >= 0.5);
        };
    }
    MixBridge& Bridge() { return *engine.bridge; }

    FakeTrackLink link;
    FakeStripLink stripLink;
    FakeHostFactory hostFactory;
    MixGroups groups;
    MixEngine engine;
    FakeSeqServices services;
    FakeRack rack;
    FakePlugIns plugIns;
    CSeq* seq = nullptr;
    CTrack* track = nullptr;
};
