#include "model/RemoteTargetCheck.h"

#include <gtest/gtest.h>

#include <vector>

#include "model/engine/ParamConnection.h"
#include "model/AutomationIds.h"
#include "model/engine/FxChain.h"
#include "tests/model/FakeSeqProject.h"
#include "tests/support/NullAudioProcessor.h"

namespace {

#define TALVO_UNUSED_SLOT(name, ...) \
    STDMETHOD(name)(__VA_ARGS__) override { return E_NOTIMPL; }

// A connection answering only its attribute queries; a query can be made to fail.
struct Connection final : IParamConnection {
    GUID container = CONTAINER_TRACK, id = GUID_NULL, type = GUID_NULL, category = GUID_NULL;
    int number = 0;
    DWORD parameter = 0;
    bool failContainer = false, failParameter = false, failCategory = false;

    STDMETHOD(QueryInterface)(REFIID, void** o) override { return *o = nullptr, E_NOINTERFACE; }
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(GetContainerAttributes)(GUID* c, int* n, GUID* i) override {
        if (failContainer) return E_FAIL;
        *c = container, *n = number, *i = id;
        return S_OK;
    }
    STDMETHOD(GetParameterAttributes)(GUID* t, DWORD* n) override {
        if (failParameter) return E_FAIL;
        *t = type, *n = parameter;
        return S_OK;
    }
    STDMETHOD(GetCategoryAttributes)(GUID* c, GUID* cls) override {
        if (failCategory) return E_FAIL;
        *c = category, *cls = GUID_NULL;
        return S_OK;
    }
    TALVO_UNUSED_SLOT(GetID, GUID*) TALVO_UNUSED_SLOT(SetID, GUID*) TALVO_UNUSED_SLOT(GetName, LPWSTR*)
    TALVO_UNUSED_SLOT(SetName, LPWSTR) TALVO_UNUSED_SLOT(GetConnectionType, GUID*)
    TALVO_UNUSED_SLOT(SetConnectionType, GUID*) TALVO_UNUSED_SLOT(GetContainerAttributesWithHandle, GUID*, int*, int*, GUID*)
    TALVO_UNUSED_SLOT(SetContainerAttributes, GUID*, int, GUID*) TALVO_UNUSED_SLOT(SetCategoryAttributes, GUID*, GUID*)
    TALVO_UNUSED_SLOT(GetParameterName, LPWSTR*) TALVO_UNUSED_SLOT(SetParameterAttributes, GUID*, DWORD)
    TALVO_UNUSED_SLOT(SetParameterName, LPWSTR) TALVO_UNUSED_SLOT(Lock, int32_t) TALVO_UNUSED_SLOT(BindToConnectionGroup)
    TALVO_UNUSED_SLOT(GetNeutralValue, double*) TALVO_UNUSED_SLOT(SetNeutralValue, double)
    TALVO_UNUSED_SLOT(SetInitialOffset, double) TALVO_UNUSED_SLOT(GetCurrentValue, double*)
    TALVO_UNUSED_SLOT(GetConnectionGroup, IParamConnectionGroup**) TALVO_UNUSED_SLOT(SetConnectionGroup, IParamConnectionGroup*)
    TALVO_UNUSED_SLOT(GetParamInfo, _MP_PARAMINFO*) TALVO_UNUSED_SLOT(OnAdvise, IParamConnection*)
    TALVO_UNUSED_SLOT(OnUnadvise, IParamConnection*) TALVO_UNUSED_SLOT(OnNotify, double)
    TALVO_UNUSED_SLOT(OnModeChange, int32_t) TALVO_UNUSED_SLOT(OnReset)
    TALVO_UNUSED_SLOT(OnAddEnvelope, DWORD, _MP_ENVELOPE_SEGMENT*, LONGLONG, LONGLONG)
    TALVO_UNUSED_SLOT(OnFlushEnvelope, LONGLONG, LONGLONG) TALVO_UNUSED_SLOT(OnEnableGroup, int32_t)
    TALVO_UNUSED_SLOT(OnEnableRecord, int32_t) TALVO_UNUSED_SLOT(OnInitRecord) TALVO_UNUSED_SLOT(OnEndRecord)
    TALVO_UNUSED_SLOT(OnPunchIn, LONGLONG, PUNCH_TYPE) TALVO_UNUSED_SLOT(OnPunchOut, LONGLONG, PUNCH_TYPE)
    TALVO_UNUSED_SLOT(OnGangAdvise, IParamConnectionGroup*, IParamGang*)
    TALVO_UNUSED_SLOT(OnGangUnadvise, IParamConnectionGroup*, IParamGang*) TALVO_UNUSED_SLOT(IsEqualDoc, IUnknown*)
    TALVO_UNUSED_SLOT(IsOffsetable)
};

struct Chain final : IFxChain {
    std::vector<GUID> ids;
    STDMETHOD(QueryInterface)(REFIID, void** o) override { return *o = nullptr, E_NOINTERFACE; }
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    LONG GetCount() override { return static_cast<LONG>(ids.size()); }
    BOOL GetEntryInfo(LONG i, FxEntryInfo* info) override {
        if (i < 0 || i >= GetCount()) return FALSE;
        *info = FxEntryInfo{};
        info->instanceId = ids[i];
        return TRUE;
    }
    BOOL GetPlugIn(LONG, IUnknown**) override { return FALSE; }
};

// A track node with input streams 1 and 2 and an effects chain.
struct TrackNode final : talvotest::NullAudioProcessor {
    Chain chain;
    HRESULT GetInputStreamIndex(LONG id, LONG* position) override {
        *position = id == 1 || id == 2 ? id - 1 : -1;
        return *position >= 0 ? S_OK : E_INVALIDARG;
    }
    HRESULT GetEffectsBin(LONG, IFxChain** bin) override { return *bin = &chain, S_OK; }
};

constexpr GUID kPlugIn = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kCategoryPlugIn = {0x934C883E, 0x1D13, 0x11D4, {0x85, 0x4E, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
constexpr GUID kTrackVolume = {0x934C883C, 0x1D13, 0x11D4, {0x85, 0x4E, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
constexpr GUID kOtherParam = {0x0BADF00D, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
constexpr GUID kLegacyA = {0xB7BDD965, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};

struct RemoteTargetCheck : ::testing::Test {
    RemoteTargetCheck() {
        topology.nodes[5] = &node;
        scope.topology = &topology;
        scope.trackCount = 6;
        node.chain.ids = {GUID_NULL, kPlugIn};
    }
    FakeTopology topology;
    TrackNode node;
    RemoteTargetScope scope;
    Connection c;
};

TEST_F(RemoteTargetCheck, PlugInParameterCountsWhileThePlugInIsInTheTracksChain) {
    c.number = 5, c.id = kPlugIn, c.type = kOtherParam, c.category = kCategoryPlugIn;
    EXPECT_TRUE(IsRemoteTargetPresent(scope, &c));
    node.chain.ids = {GUID_NULL};
    EXPECT_FALSE(IsRemoteTargetPresent(scope, &c));
}

TEST_F(RemoteTargetCheck, TrackParameterCountsWhileTheNodeHoldsItsStream) {
    c.number = 5, c.type = kTrackVolume;
    for (auto [parameter, present] : {std::pair{1u, TRUE}, {2u, TRUE}, {3u, FALSE}}) {
        c.parameter = parameter;
        EXPECT_EQ(IsRemoteTargetPresent(scope, &c), present) << parameter;
    }
}

TEST_F(RemoteTargetCheck, QueriesThatFailOrCannotBeAnswered) {
    c.number = 5, c.type = kOtherParam, c.category = kCategoryPlugIn;
    struct Case {
        const char* what;
        void (*set)(Connection&, RemoteTargetScope&);
        BOOL present;
    } cases[] = {
        {"container query fails", [](Connection& x, RemoteTargetScope&) { x.failContainer = true; }, FALSE},
        {"parameter query fails", [](Connection& x, RemoteTargetScope&) { x.failParameter = true; }, FALSE},
        {"category query fails", [](Connection& x, RemoteTargetScope&) { x.failCategory = true; }, TRUE},
        {"another category", [](Connection& x, RemoteTargetScope&) { x.category = kOtherParam; }, TRUE},
        {"no track of that number", [](Connection& x, RemoteTargetScope&) { x.number = 4; }, FALSE},
        // A bus or clip binding is not looked up among the tracks, and no topology can answer it.
        {"a bus container with a track's number",
         [](Connection& x, RemoteTargetScope&) { x.container = kOtherParam, x.number = 4; }, TRUE},
        {"no topology", [](Connection& x, RemoteTargetScope& s) { x.number = 4, s.topology = nullptr; }, TRUE},
    };
    for (const Case& k : cases) {
        Connection x = c;
        RemoteTargetScope s = scope;
        k.set(x, s);
        EXPECT_EQ(IsRemoteTargetPresent(s, &x), k.present) << k.what;
    }
    EXPECT_FALSE(IsRemoteTargetPresent(scope, nullptr));
}

// A MIDI track has no node in the topology: its parameters count while the track is there.
TEST_F(RemoteTargetCheck, MidiTrackParametersCountWhileTheTrackIsThere) {
    scope.midiTracks = {3};
    c.type = kOtherParam, c.parameter = 7;
    for (auto [number, present] : {std::pair{3, TRUE}, {4, FALSE}, {5, TRUE}}) {
        c.number = number;
        EXPECT_EQ(IsRemoteTargetPresent(scope, &c), present) << number;
    }
}

TEST_F(RemoteTargetCheck, OldFilesNameTracksByNumber) {
    scope.loadingOldFile = TRUE;
    scope.topology = nullptr;
    c.container = CONTAINER_TRACK;
    for (auto [number, tracks, present] : {std::tuple{5, 6L, TRUE}, {5, 5L, FALSE}, {-1, 5L, TRUE}}) {
        c.number = number, scope.trackCount = tracks;
        EXPECT_EQ(IsRemoteTargetPresent(scope, &c), present) << number << " of " << tracks;
    }
    c.container = kOtherParam;
    EXPECT_FALSE(IsRemoteTargetPresent(scope, &c));
    c.container = kLegacyA;  // the reader keeps no count of these: kept
    EXPECT_TRUE(IsRemoteTargetPresent(scope, &c));
}

}  // namespace
