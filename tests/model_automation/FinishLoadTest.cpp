// The end of a load over a stand-in of the engine's document (its track list as given) and a real
// automation document.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "model/LoadFinishing.h"
#include "model/PendingPlugInStates.h"
#include "model/Seq.h"
#include "model/SeqAudioLink.h"
#include "model/engine/ProjectServices.h"
#include "model/engine/SynthRack.h"
#include "platform/com/Persist.h"
#include "tests/model_automation/AutomationDocFixture.h"
#include "tests/support/RackWithoutBins.h"

using namespace reparenttest;

namespace {

struct StandInEngine final : ILoadFinishingEngine {
    Doc* doc = nullptr;
    std::vector<LoadFinishTrack> tracks;
    std::vector<LONG> sorted;
    HRESULT GetDocumentTracks(CSeq*, std::vector<LoadFinishTrack>* out) override {
        *out = tracks;
        return S_OK;
    }
    HRESULT SortTrackClips(CSeq*, LONG id) override {
        sorted.push_back(id);
        return S_OK;
    }
    HRESULT GetAutomationDocument(CSeq*, IUnknown** out) override {
        *out = doc->doc.Get();
        (*out)->AddRef();
        return S_OK;
    }
    HRESULT CreateHoldingConnection(CSeq*, IUnknown*, IParamConnection** out) override {
        *out = doc->holding;
        (*out)->AddRef();
        return S_OK;
    }
    HRESULT RefreshNodes(CSeq*) override {
        ++refreshed;
        return S_OK;
    }
    HRESULT GetLegacyBusIds(CSeq*, std::vector<LONG>* topology, std::vector<LONG>* aux) override {
        *topology = legacyTopology;
        *aux = legacyAux;
        return S_OK;
    }
    HRESULT GetMainBuses(CSeq*, LoadFinishMainBuses* out) override {
        *out = mainBuses;
        return S_OK;
    }
    int refreshed = 0;
    std::vector<LONG> legacyTopology, legacyAux;
    LoadFinishMainBuses mainBuses;
};

// A rack whose entries are only their owners.
struct OwnerRack final : talvotest::RackWithoutBins {
    std::vector<std::pair<GUID, LONG>> owners;
    LONG GetEntryCount() override { return LONG(owners.size()); }
    HRESULT GetEntryClassId(LONG, GUID*) override { return E_NOTIMPL; }
    const GUID* GetSynthId(LONG) override { return nullptr; }
    HRESULT SetInputInUse(LONG, BOOL) override { return E_NOTIMPL; }
    HRESULT CheckSynthInput(LONG) override { return S_FALSE; }
    HRESULT GetSynthForInput(LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT NotifySolo(const GUID*, BOOL) override { return S_OK; }
    HRESULT NotifyMute(const GUID*, BOOL) override { return S_OK; }
    HRESULT GetSynthOwner(LONG index, GUID* container, LONG* number) override {
        if (index < 0 || size_t(index) >= owners.size()) return E_INVALIDARG;
        *container = owners[size_t(index)].first;
        *number = owners[size_t(index)].second;
        return S_OK;
    }
    HRESULT SetSynthOwner(LONG entry, REFGUID container, LONG number) override {
        if (entry < 0 || size_t(entry) >= owners.size()) return E_INVALIDARG;
        owners[size_t(entry)] = {container, number};
        return S_OK;
    }
};

struct RackServices final : IMidiPlugInServices {
    ISynthRack* rack = nullptr;
    void CollectChainSynths(CTrack*, std::vector<GUID>*) override {}
    ISynthRack* GetSynthRack(CSeq*) override { return rack; }
    LONG GetMidiFxPlugInCount(CSeq*, LONG) override { return 0; }
    IFxChain* GetMidiFxChain(CSeq*, LONG, BOOL) override { return nullptr; }
};

LoadFinishTrack Track(LONG id, std::vector<LONG> sends = {}, LONG channels = 0) {
    LoadFinishTrack t;
    t.trackId = id;
    t.sendStreams = std::move(sends);
    t.clipChannels = channels;
    if (channels) t.clips.push_back({LoadFinishSegment{}});
    return t;
}

double ValueOf(IParamConnectionGroup* g) {
    double v = -1.0;
    g->GetCurrentValue(&v);
    return v;
}

// A plug-in that takes (or refuses) a state and remembers its first byte.
class StatePlugIn final : public IPersistStream {
public:
    HRESULT answer = S_OK;
    int loaded = 0;
    BYTE firstByte = 0;
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IPersist || iid == IID_IPersistStream) {
            *out = static_cast<IPersistStream*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }  // lives on the test's stack
    STDMETHOD(GetClassID)(CLSID*) override { return E_NOTIMPL; }
    STDMETHOD(IsDirty)() override { return S_FALSE; }
    STDMETHOD(Load)(IStream* stream) override {
        ++loaded;
        ULONG got = 0;
        stream->Read(&firstByte, 1, &got);
        return answer;
    }
    STDMETHOD(Save)(IStream*, BOOL) override { return E_NOTIMPL; }
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    ULONG refs = 1;
};

ComPtr<IStream> StateOf(BYTE b) {
    ComPtr<IStream> s;
    EXPECT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &s));
    ULONG written = 0;
    s->Write(&b, 1, &written);  // left at its end: the load starts from the start
    return s;
}

void SavedBy(CSeq& project, LONG major) {
    const LONG version[4] = {major, 0, 0, 0};
    project.SetSavedByVersion(version);
}

}  // namespace

// A project saved by version 11: the track at position 3 of the engine's list has id 17, the one
// at position 0 id 1 and the one at position 1 id 0; the system track sits at position 2.
TEST(LoadFinishing, AnOlderProjectsGroupsMoveFromTrackPositionsToIds) {
    Doc d;
    StandInEngine engine;
    engine.doc = &d;
    engine.tracks = {Track(1), Track(0, {}, 1), Track(2047), Track(17, {40, 41}, 2)};
    ComPtr<IParamConnectionGroup> volume = d.Group(3, kVolume, 0);
    ComPtr<IParamConnectionGroup> send = d.Group(3, kSendLevel, 1);
    ComPtr<IParamConnectionGroup> first = d.Group(0, kVolume, 0);
    ComPtr<IParamConnectionGroup> second = d.Group(1, kVolume, 0);
    ComPtr<IParamConnectionGroup> system = d.Group(2, kVolume, 0);
    // Interleave 0 on a track of stereo clips and one of mono clips.
    ComPtr<IParamConnectionGroup> stereo = d.Group(3, PARAMTYPE_TrackInterleave, kAnyParamNumber);
    ComPtr<IParamConnectionGroup> mono = d.Group(1, PARAMTYPE_TrackInterleave, kAnyParamNumber);
    stereo->Notify(nullptr, 0.0, TRUE);
    mono->Notify(nullptr, 0.7, TRUE);

    CSeq project(nullptr);
    SavedBy(project, 11);
    EXPECT_EQ(22, CSeqAudioLink(&project).FinishLoad(FALSE, &engine));

    EXPECT_EQ(std::vector<IParamConnectionGroup*>{volume.Get()}, d.At(CATID_Track, 17, kVolume));
    EXPECT_EQ(std::vector<IParamConnectionGroup*>{send.Get()}, d.At(CATID_Track, 17, kSendLevel, 41));
    EXPECT_EQ(std::vector<IParamConnectionGroup*>{first.Get()}, d.At(CATID_Track, 1, kVolume));
    EXPECT_EQ(std::vector<IParamConnectionGroup*>{second.Get()}, d.At(CATID_Track, 0, kVolume));
    EXPECT_EQ(std::vector<IParamConnectionGroup*>{system.Get()}, d.At(CATID_Track, 2, kVolume));
    EXPECT_TRUE(d.At(CATID_Track, 3).empty());
    EXPECT_EQ(1.0, ValueOf(stereo.Get()));
    EXPECT_EQ(1.0, ValueOf(mono.Get()));  // not 0: rounded, 0.7 is above a half
    EXPECT_EQ((std::vector<LONG>{1, 0, 2047, 17}), engine.sorted);
    EXPECT_EQ(1, engine.refreshed);
}

TEST(LoadFinishing, AProjectOfVersion12OrLaterKeepsItsAddresses) {
    for (LONG major : {12, 13}) {
        SCOPED_TRACE(major);
        Doc d;
        StandInEngine engine;
        engine.doc = &d;
        engine.tracks = {Track(5), Track(9)};
        ComPtr<IParamConnectionGroup> g = d.Group(1, kVolume, 0);
        CSeq project(nullptr);
        SavedBy(project, major);
        EXPECT_EQ(22, CSeqAudioLink(&project).FinishLoad(TRUE, &engine));
        EXPECT_EQ(std::vector<IParamConnectionGroup*>{g.Get()}, d.At(CATID_Track, 1, kVolume));
    }
}

// A clip whose second segment plays a file of another format keeps the file; the load warns and
// names it. Without the check nothing is said.
TEST(LoadFinishing, ASegmentOfAnotherFormatIsNamedInAWarning) {
    const BYTE pcm44[18] = {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0, 0, 0};
    BYTE pcm48[18];
    std::memcpy(pcm48, pcm44, sizeof pcm48);
    pcm48[4] = 0x80;
    pcm48[5] = 0xBB;
    LoadFinishTrack t = Track(4);
    t.clips.clear();
    LoadFinishSegment none, a, b, c;
    std::memcpy(a.format, pcm44, 18);
    a.file = u"take1.wav";
    std::memcpy(b.format, pcm48, 18);
    b.file = u"take2.wav";
    std::memcpy(c.format, pcm44, 18);
    c.file = u"take3.wav";
    none.file = u"silence";
    t.clips.push_back({none, a, b, c});
    t.clips.push_back({c, a});
    for (BOOL check : {TRUE, FALSE}) {
        Doc d;
        StandInEngine engine;
        engine.doc = &d;
        engine.tracks = {t};
        CSeq project(nullptr);
        SavedBy(project, 13);
        EXPECT_EQ(22, CSeqAudioLink(&project).FinishLoad(check, &engine));
        if (check) {
            ASSERT_EQ(1, project.GetFileResultCount());
            EXPECT_EQ(kLoadWarningSegmentFormat, project.GetFileResultAt(0));
            // The empty segment has no format of its own; only take2 differs from take1.
            EXPECT_EQ(std::vector<CString>{CString(u"take2.wav")}, project.GetLoadNotes());
        } else {
            EXPECT_EQ(0, project.GetFileResultCount());
            EXPECT_TRUE(project.GetLoadNotes().empty());
        }
    }
}

// States kept during the load go to their plug-ins at its end; one refused gives 16 and the rest
// still load. A later state of the same plug-in replaces its earlier one.
TEST(LoadFinishing, DeferredStatesLoadAtTheEndAndOneFailingGives16) {
    StatePlugIn a, b, c;
    b.answer = E_FAIL;
    EXPECT_FALSE(DeferPlugInState(nullptr, StateOf(1).Get()));
    EXPECT_FALSE(DeferPlugInState(&a, nullptr));
    EXPECT_TRUE(DeferPlugInState(&a, StateOf(1).Get()));
    EXPECT_TRUE(DeferPlugInState(&b, StateOf(2).Get()));
    EXPECT_TRUE(DeferPlugInState(&c, StateOf(3).Get()));
    EXPECT_TRUE(DeferPlugInState(&a, StateOf(4).Get()));
    EXPECT_EQ(3, GetPendingPlugInStateCount());

    CSeq project(nullptr);
    EXPECT_EQ(16, CSeqAudioLink(&project).FinishLoad(FALSE, nullptr));  // no engine: the states still load
    EXPECT_EQ(1, a.loaded);
    EXPECT_EQ(4, a.firstByte);
    EXPECT_EQ(1, b.loaded);
    EXPECT_EQ(1, c.loaded);
    EXPECT_EQ(3, c.firstByte);
    EXPECT_EQ(0, GetPendingPlugInStateCount());
    EXPECT_EQ(1u, a.refs);  // the list let go of them
    // Nothing kept: 22.
    EXPECT_EQ(22, CSeqAudioLink(&project).FinishLoad(FALSE, nullptr));
    EXPECT_EQ(1, a.loaded);
}

// An older project's legacy output and aux buses: their groups move from the slot numbers of the
// legacy categories to the buses the load built (a slot without a bus keeps its group), and the
// rack's synths move with the tracks' and buses' automation. A track at position 0 with id 1 and
// one at position 1 with id 0 swap their synths, never ending in one place.
TEST(LoadFinishing, LegacyBusesAndTheRacksSynthsMoveWithAnOlderProjectsTracks) {
    for (LONG major : {11, 12}) {
        SCOPED_TRACE(major);
        Doc d;
        StandInEngine engine;
        engine.doc = &d;
        engine.tracks = {Track(1), Track(0)};
        engine.legacyTopology = {30, -1};
        engine.legacyAux = {40, 41};
        ComPtr<IParamConnectionGroup> output0 = d.GroupIn(CATID_LegacyBus, 0, kVolume, kAnyParamNumber);
        ComPtr<IParamConnectionGroup> output1 = d.GroupIn(CATID_LegacyBus, 1, kVolume, kAnyParamNumber);
        ComPtr<IParamConnectionGroup> aux0 = d.GroupIn(CATID_LegacyAux, 0, kVolume, kAnyParamNumber);
        ComPtr<IParamConnectionGroup> aux1Pan = d.GroupIn(CATID_LegacyAux, 1, PARAM_TYPE_PAN, kAnyParamNumber);
        OwnerRack rack;
        rack.owners = {{CATID_Track, 0}, {CATID_Track, 1}, {CATID_LegacyAux, 1}, {CATID_LegacyBus, 1}, {CATID_Track, 7}};
        RackServices plugIns;
        plugIns.rack = &rack;
        ProjectServices services;
        services.midiPlugIns = &plugIns;
        CSeq project(nullptr, services);
        SavedBy(project, major);
        EXPECT_EQ(22, CSeqAudioLink(&project).FinishLoad(FALSE, &engine));
        if (major == 12) {
            EXPECT_EQ(std::vector<IParamConnectionGroup*>{output0.Get()}, d.At(CATID_LegacyBus, 0, kVolume));
            EXPECT_EQ(std::vector<IParamConnectionGroup*>{aux0.Get()}, d.At(CATID_LegacyAux, 0, kVolume));
            EXPECT_EQ(CATID_Track, rack.owners[0].first);
            EXPECT_EQ(0, rack.owners[0].second);
            continue;
        }
        EXPECT_EQ(std::vector<IParamConnectionGroup*>{output0.Get()}, d.At(CATID_Bus, 30, kVolume));
        EXPECT_EQ(std::vector<IParamConnectionGroup*>{output1.Get()}, d.At(CATID_LegacyBus, 1, kVolume));
        EXPECT_EQ(std::vector<IParamConnectionGroup*>{aux0.Get()}, d.At(CATID_Bus, 40, kVolume));
        EXPECT_EQ(std::vector<IParamConnectionGroup*>{aux1Pan.Get()}, d.At(CATID_Bus, 41, PARAM_TYPE_PAN));
        EXPECT_TRUE(d.At(CATID_LegacyAux, 0).empty());
        EXPECT_TRUE(d.At(CATID_LegacyAux, 1).empty());
        const std::vector<std::pair<GUID, LONG>> owners = {
            {CATID_Track, 1}, {CATID_Track, 0}, {CATID_Bus, 41}, {CATID_LegacyBus, 1}, {CATID_Track, 7}};
        ASSERT_EQ(owners.size(), rack.owners.size());
        for (size_t i = 0; i < owners.size(); ++i) {
            EXPECT_EQ(owners[i].first, rack.owners[i].first) << i;
            EXPECT_EQ(owners[i].second, rack.owners[i].second) << i;
        }
    }
}

// Version 12 kept a main bus's mix in its own volume, pan and mute; the hardware output's input it
// feeds takes them over. Linear law, volume 0.6, pan 0.25: left 0.75 x 0.6 = 0.45, right 0.25 x
// 0.6 = 0.15, both mutes 1. A bus without a pan stage, one feeding no output, and one missing its
// pan group keep theirs (the last not half moved); so does every bus of a version-13 file.
TEST(LoadFinishing, AVersion12MainBussMixMovesToTheOutputsInputItFeeds) {
    for (LONG major : {12, 13}) {
        SCOPED_TRACE(major);
        Doc d;
        StandInEngine engine;
        engine.doc = &d;
        engine.mainBuses.outputId = 9;
        engine.mainBuses.panLaw = 4;
        engine.mainBuses.buses = {{30, TRUE, 5}, {31, FALSE, 6}, {32, TRUE, -1}, {33, TRUE, 7}};
        const GUID* own[3] = {&kVolume, &PARAM_TYPE_PAN, &PARAM_TYPE_MUTE};
        const double values[3] = {0.6, 0.25, 1.0};
        std::map<LONG, std::vector<ComPtr<IParamConnectionGroup>>> bus, output;
        for (LONG id : {30, 31, 32, 33})
            for (int i = 0; i < 3; ++i) {
                if (id == 33 && i == 1) continue;
                bus[id].push_back(d.GroupIn(CATID_BusParams, id, *own[i], kAnyParamNumber));
                bus[id].back()->Notify(nullptr, values[i], TRUE);
            }
        for (LONG input : {5, 6, 7})
            for (const GUID& type : kHwOutputParamTypes) {
                output[input].push_back(d.GroupIn(CATID_HwOutput, 9, type, DWORD(input)));
                output[input].back()->Notify(nullptr, 0.3, TRUE);
            }
        CSeq project(nullptr);
        SavedBy(project, major);
        EXPECT_EQ(22, CSeqAudioLink(&project).FinishLoad(FALSE, &engine));
        const bool moves = major == 12;
        const double reset[3] = {101.0 / 127.0, 0.5, 0.0}, gains[4] = {0.45, 0.15, 1.0, 1.0};
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(ValueOf(bus[30][size_t(i)].Get()), moves ? reset[i] : values[i], 1e-6) << i;
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(ValueOf(output[5][size_t(i)].Get()), moves ? gains[i] : 0.3, 1e-6) << i;
        for (LONG id : {31, 32})
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(ValueOf(bus[id][size_t(i)].Get()), values[i], 1e-9) << id << " " << i;
        EXPECT_NEAR(ValueOf(bus[33][0].Get()), 0.6, 1e-9);
        EXPECT_NEAR(ValueOf(bus[33][1].Get()), 1.0, 1e-9);
        for (LONG input : {6, 7})
            for (int i = 0; i < 4; ++i) EXPECT_NEAR(ValueOf(output[input][size_t(i)].Get()), 0.3, 1e-9) << input << " " << i;
    }
}
