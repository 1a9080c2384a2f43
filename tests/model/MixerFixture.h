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
#include "tests/model/UnusedAutomation.h"
#include "midiplugins/SynthRack.h"
#include "model/EnvelopeParamConnection.h"
#include "model/Seq.h"
#include "model/engine/SeqTrackFilters.h"
#include "seqengine/SeqTrackServices.h"
#include "tests/model/FakeSeqProject.h"
#include "tests/model/FakeProjectHost.h"
#include "tests/model/FakeStreamNeighbours.h"
#include "tests/model/FakeStripParts.h"
#include "tests/model/FakeTrackParts.h"
#include "tests/support/RackWithoutBins.h"

// The owner of an envelope connection that only answers.
struct QuietEnvelopeOwner final : CPCEDescendent {
    STDMETHOD(OnAdvise)(IParamConnection* ) override;
    STDMETHOD(OnUnadvise)(IParamConnection* ) override;
    STDMETHOD(OnNotify)(double) override;
    STDMETHOD(OnReset)() override;
    STDMETHOD(OnAddEnvelope)(DWORD, _MP_ENVELOPE_SEGMENT*, LONGLONG, LONGLONG) override;
    STDMETHOD(OnFlushEnvelope)(LONGLONG, LONGLONG) override;
    STDMETHOD(GetValueAt)(LONGLONG*, double*) override;
    STDMETHOD(Reserved)() override;
    STDMETHOD(GetEnvelope)(LONGLONG, LONGLONG, DWORD*, _MP_ENVELOPE_SEGMENT**, DWORD) override;
    STDMETHOD(OnEnableGroup)(BOOL) override;
    STDMETHOD(OnEnableRecord)(BOOL) override;
    STDMETHOD(OnInitRecord)() override;
    STDMETHOD(OnPunchIn)(LONGLONG, PUNCH_TYPE) override;
    STDMETHOD(OnPunchOut)(LONGLONG, PUNCH_TYPE) override;
    STDMETHOD(OnEndRecord)() override;
    STDMETHOD(OnGangAdvise)(IParamConnectionGroup*, IParamGang*) override;
    STDMETHOD(OnGangUnadvise)(IParamConnectionGroup*, IParamGang*) override;
};

// A group with a value; a notification calls onNotify (the track's connection) after storing it.
struct RelayGroup final : UnusedGroup {
    // The count starts at one although MixGroups owns the group through a unique_ptr. The group's
    // lifetime follows its map entry, and a Release that deleted at zero would make the map free
    // it a second time.
    ULONG refs = 1;
    double value = 0.0;
    bool hasValue = true;
    double valueAt = 0.0;
    BOOL enabled = TRUE;
    std::vector<std::string> log;
    std::vector<IParamConnection*> sources;
    // Empty until something is assigned. Calling an empty std::function throws
    // std::bad_function_call, so a notification has to test it first.
    std::function<void(double)> onNotify;
    STDMETHOD(QueryInterface)(REFIID, void**) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(Advise)(IParamConnection*) override;
    STDMETHOD(Unadvise)(IParamConnection*) override;
    STDMETHOD(GetConnectionCount)(ULONG* n) override;
    STDMETHOD(EnumParamConnections)(IEnumParamConnections**) override;
    STDMETHOD(GetValue)(double* v) override;
    STDMETHOD(GetValueAt)(LONGLONG, double* v) override;
    STDMETHOD(GetOffsetValue)(double*) override;
    STDMETHOD(SetInitialOffset)(double) override;
    STDMETHOD(SetNotifyMode)(LONG) override;
    STDMETHOD(EnableGroup)(LONG on) override;
    STDMETHOD(IsGroupEnabled)() override;
    // Storing before calling matters when the callback reads the group back: after a change from
    // 0.0 to 0.5 it has to find 0.5 in value, not 0.0.
    STDMETHOD(Notify)(IParamConnection* source, double v, LONG) override;
    STDMETHOD(NotifyEx)(IParamConnection*, double, double) override;
    STDMETHOD(GetCurrentValue)(double* v) override;
    STDMETHOD(EnableRecord)(BOOL) override;
    STDMETHOD(IsRecordEnabled)() override;
    STDMETHOD(PunchIn)(IParamConnection*, LONGLONG, PUNCH_TYPE) override;
    STDMETHOD(PunchOut)(IParamConnection*, LONGLONG, PUNCH_TYPE) override;
    STDMETHOD(FlushEnvelope)(IParamConnection*, LONGLONG, LONGLONG) override;
    STDMETHOD(ResendEnvelope)(IParamConnection*, LONGLONG) override;
};

// The document's groups, found by parameter type and track (container number).
struct MixGroups final : UnusedGroups {
    // The map needs a less-than order for GUID as well as LONG, since the pair compares the type
    // first and the track second. The same type on tracks 1 and 2 makes two entries. Each group is
    // its own allocation, so a RelayGroup pointer stays valid while other groups are added and
    // ends with its own entry.
    std::map<std::pair<GUID, LONG>, std::unique_ptr<RelayGroup>> groups;
    LONG offsetMode = 0;
    RelayGroup* Add(const GUID& type, LONG track);
    STDMETHOD(QueryInterface)(REFIID riid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override;
    // MixerFixture holds MixGroups as a plain member, so the fixture decides its lifetime and no
    // count that reaches zero may delete it.
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(FindByAttribute)(GUID*, GUID*, LONG number, GUID*, GUID*, GUID*,
                               GUID* type, DWORD, LPWSTR, IEnumParamConnectionGroups** out,
                               ULONG* count) override;
    STDMETHOD(FindConnectionsByAttribute)(GUID*, GUID*, LONG, GUID*, GUID*, GUID*,
                                          GUID*, DWORD, LPWSTR, IEnumParamConnections**, ULONG*) override;
    STDMETHOD(Create)(GUID*, LPWSTR, IParamConnectionGroup**) override;
    STDMETHOD(EnumOffsetable)(IEnumParamConnectionGroups**) override;
    STDMETHOD(GetOffsetModeCount)(ULONG* n) override;
    STDMETHOD(GetDefaultOffsetMode)(LONG* mode) override;
};

// Declared ahead because MixEngine holds a pointer to it. The type is still incomplete there, so a
// body that converts bridge to a base class pointer has to come after the definition of MixBridge.
struct MixBridge;
// The project's engine objects, with the automation document's groups and a bridge that logs.
// What the project forwards to them is logged in calls; host contexts and plug-ins by address.
struct MixEngine : FakeEngineObjects {
    IUnknown* doc = nullptr;
    MixBridge* bridge = nullptr;
    IUnknown* GetAudioDocumentInterface(CAudDocument*) override;
    CSeqAudBridge* CreateAudioBridge(CSeq*, CAudDocument*) override;

    std::vector<std::string> calls;
    CString documentName;
    BOOL audioEvents = FALSE, trackValues = FALSE;
    std::map<CMidiFxInsert*, IFxChain*> chains;  // not owned
    int insertsMade = 0;
    bool failInsert = false;
    HRESULT ownHostResult = S_OK;
    ISynthHostContext* ownHost = nullptr;
    // Addresses change from run to run, so an expected entry in calls has to be built with this
    // function from the live pointer instead of being written as a fixed string.
    static std::string Addr(const void* p);
    void FinishDocumentSetup(CAudDocument*) override;
    void SwapDocumentSettings(CAudDocument* a, CAudDocument* b) override;
    CAudDocument* CopyAudioDocument(CAudDocument*, CSeq*, LONG argument) override;
    CSeqAudBridge* CopyAudioBridge(CSeqAudBridge*, CSeq*, CAudDocument*) override;
    void SetDocumentName(CAudDocument*, LPCWSTR name) override;
    LPCWSTR GetDocumentName(CAudDocument*) override;
    BOOL DocumentHasAudioEvents(CAudDocument*) override;
    BOOL DocumentReportsTrackValues(CAudDocument*) override;
    LONG GetDocumentBusForPort(CAudDocument*, LONG port) override;
    CMidiFxInsert* CreateMidiFxInsert(CSeq*) override;
    IFxChain* GetMidiFxInsertChain(CMidiFxInsert* insert) override;
    void BindRackSynth(CSeq*, LONG index) override;
    HRESULT AttachSynthHost(ISynthHostContext* context, IUnknown* plugIn) override;
    HRESULT GetOwnSynthHost(IUnknown*, ISynthHostContext** host) override;
    HRESULT ConnectMidiFxHost(IProjectFxContext* context, IUnknown* plugIn) override;
    HRESULT DisconnectMidiFxHost(IProjectFxContext* context, IUnknown* plugIn) override;
    HRESULT SendToMidiFxHosts(IProjectFxContext*, const void* data, LONG a, LONG b) override;
};

// Ports: 0..3 hardware, 10 + k the rack's synth k, 20 a router output. Inputs: audio inputs,
// then the rack's outputs.
struct FakeSeqServices final : ISeqTrackServices {
    // With the defaults, inputs 0 and 1 are audio inputs and inputs 2 and 3 are rack outputs.
    // Raising audioInputs to 3 moves the first rack output from 2 to 3, so set the counts before
    // choosing a track's stored input.
    LONG audioInputs = 2;
    LONG rackInputs = 2;
    LONG outputs = 3;
    // Ids from zero up never equal -1, so no such track is the current one until a test names it,
    // even though echoCurrent starts on.
    LONG currentTrack = -1;
    BOOL echoCurrent = TRUE;
    LONG reservedChannel = -1;
    std::map<LONG, WORD> echoMasks;
    std::vector<std::pair<LONG, DWORD>> sent;
    int projectRefreshes = 0;
    LONG GetInputCount(CSeq*) override;
    LONG GetAudioInputCount(CSeq*) override;
    LONG GetOutputCount(CSeq*) override;
    BOOL IsValidMidiOutPort(CSeq*, LONG port) override;
    BOOL IsSynthPort(CSeq*, LONG port) override;
    // Port 12 is 10 + 2 and so stands for synth 2, while ports 0 to 3 and 20 belong to no synth.
    LONG GetSynthIndex(CSeq*, LONG port) override;
    BOOL IsOtherPort(CSeq*, LONG port) override;
    LONG GetOtherIndex(CSeq*, LONG) override;
    void SendShortMsgToPort(LONG port, DWORD message) override;
    CString GetOutputName(CSeq*, LONG, LONG) override;
    LONG GetCurrentTrackId() override;
    BOOL IsEchoCurrentTrackOn() override;
    LONG GetReservedInputChannel() override;
    WORD GetInputPortEchoMask(LONG port) override;
    void RefreshProjectPlayState(CSeq*) override;
};

struct FakeRack final : talvotest::RackWithoutBins {
    std::vector<GUID> ids;
    std::vector<GUID> classes;
    std::map<LONG, BOOL> inputInUse;
    std::vector<std::string> log;
    LONG GetEntryCount() override;
    HRESULT GetEntryClassId(LONG i, GUID* out) override;
    // The id comes back by pointer. Elements of ids move when the vector grows, so a test has to
    // add its synths before anything keeps a pointer to one of them.
    const GUID* GetSynthId(LONG i) override;
    HRESULT SetInputInUse(LONG i, BOOL on) override;
    HRESULT CheckSynthInput(LONG n) override;
    HRESULT GetSynthForInput(LONG n, LONG* index) override;
    HRESULT NotifySolo(const GUID* id, BOOL on) override;
    HRESULT NotifyMute(const GUID* id, BOOL on) override;
    HRESULT Log(const char* what, const GUID* id, BOOL on);
};

struct FakePlugIns final : IMidiPlugInServices {
    FakeRack* rack = nullptr;
    std::map<LONG, LONG> fxCounts;
    std::map<LONG, std::vector<GUID>> chainSynths;  // by track id
    void CollectChainSynths(CTrack* t, std::vector<GUID>* out) override;
    ISynthRack* GetSynthRack(CSeq*) override;
    LONG GetMidiFxPlugInCount(CSeq*, LONG id) override;
    // Empty until a test assigns it. The create flag is passed along so that the hook can tell a
    // mere question, which may be answered with null, from a request to make the chain.
    std::function<IFxChain*(LONG trackId, BOOL create)> midiFxChain;
    IFxChain* GetMidiFxChain(CSeq*, LONG id, BOOL create) override;
};

struct FakeEngineTrack final : CAudTrack {
    DWORD bus = 0;
    DWORD node = 0;
    // A list instead of the last route, so a second rebuild with the same route shows up as well.
    std::vector<LONG> rebuilds;
    // Starts as a failure code, so a test that needs a rebuild to succeed has to set S_OK first.
    HRESULT rebuildResult = E_FAIL;
    std::vector<BOOL> echoes;
    void SetBusValue(DWORD v) override;
    DWORD GetBusValue() override;
    DWORD GetNodeValue() override;
    HRESULT Rebuild(LONG route) override;
    void SetInputEcho(BOOL on) override;
    IAudioProcessor* graphNode = nullptr;
    IAudioProcessor* GetGraphNode() override;
};

struct MixBridge : FakeAudBridge {
    std::vector<std::string> log;
    // Engine tracks are stored by value under the track id. Map entries keep their address when
    // others are added, so a pointer to one stays usable until that entry is erased or the bridge
    // is destroyed.
    std::map<LONG, FakeEngineTrack> engineTracks;
    void UpdateSoloStates() override;
    void UpdateTrackMute(CTrack* t, BOOL hard) override;
    void UpdateTrackRecordArm(CTrack* t, BOOL on) override;
    void UpdateTrackInput(CTrack* t, LONG in) override;
    CAudTrack* GetAudTrack(LONG id) override;
};

class MixerFixture : public ::testing::Test {
protected:
    MixerFixture();
    ~MixerFixture() override;

    // The rack calls take ids by address. A static constexpr member is implicitly inline from
    // C++17 on, so its address can be passed without a separate definition. The two ids differ in
    // the first field and the last byte.
    static constexpr GUID kSynth0 = {0x5e000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
    static constexpr GUID kSynth1 = {0x5e000001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};

    void SetUp() override;
    void TearDown() override;
    // A MIDI track on an output port, or an audio track (output -1) with a stored input; both in
    // the display order.
    CTrack* Midi(LONG id, LONG port);
    CTrack* Audio(LONG id, LONG input);
    // The track's own solo and mute groups: a notification reaches the track's setter and its
    // propagation, as its connection does.
    void Connect(CTrack* t);
    MixBridge& Bridge();

    // The core's track filters: each call logged as "kind track add channel value".
    struct FilterLog final : ISeqTrackFilters {
        std::vector<std::string> log;
        // The flag is logged as its number, not as a word: a note filter on track 3, added for
        // channel 0 and value 60, gives "note 3 1 0 60".
        void Log(const char* kind, WORD track, BOOL add, int channel, int value) {
            log.push_back(std::string(kind) + " " + std::to_string(track) + " " + std::to_string(add) + " " +
                          std::to_string(channel) + " " + std::to_string(value));
        }
        void SetTrackNoteFilter(WORD t, BOOL a, int c, int v) override { Log("note", t, a, c, v); }
        void SetTrackKeyPressureFilter(WORD t, BOOL a, int c, int v) override { Log("key", t, a, c, v); }
        void SetTrackControllerFilter(WORD t, BOOL a, int c, int v) override { Log("ctrl", t, a, c, v); }
        void SetTrackRpnFilter(WORD t, BOOL a, int c, int v) override { Log("rpn", t, a, c, v); }
        void SetTrackNrpnFilter(WORD t, BOOL a, int c, int v) override { Log("nrpn", t, a, c, v); }
        // A wheel filter has no value, so 0 is logged in its place and the entry keeps the five
        // fields of the others, as in "wheel 3 1 0 0".
        void SetTrackWheelFilter(WORD t, BOOL a, int c) override { Log("wheel", t, a, c, 0); }
        void SetTrackChannelPressureFilter(WORD t, BOOL a, int c) override { Log("chan", t, a, c, 0); }
    };

    FakeTrackLink link;
    FakeStripLink stripLink;
    FilterLog filters;
    FakeHostFactory hostFactory;
    MixGroups groups;
    MixEngine engine;
    ProjectServices projectServices;
    FakeSeqServices services;
    FakeRack rack;
    FakePlugIns plugIns;
    CSeq* seq = nullptr;
    CTrack* track = nullptr;
};
