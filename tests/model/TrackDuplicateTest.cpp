#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/PtrToPtrDict.h"
#include "model/AutomationIds.h"
#include "model/ClipObject.h"
#include "model/EnvelopeParamConnection.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "tests/model/FakeAutomation.h"
#include "tests/model/FakeFxChain.h"
#include "tests/model/FakeSeqProject.h"
#include "tests/model/MixerFixture.h"
#include "tests/model/TrackFixture.h"
#include "tests/support/NullAudioProcessor.h"

namespace {

FakeNotation* Notation(ITrackNotation* n) { return dynamic_cast<FakeNotation*>(n); }

// What a track's settings look like from outside.
struct Settings {
    CString name, userText;
    LONG colors[3];
    BOOL system;
    LONG output, channel, patch, input, echo;
    BOOL solo, arm;
    BYTE mute;
    LONG clef, staff;
    ITrackNotation* perc;
    ITrackNotation* tab;
    ITrackNotation* snapper;
    bool operator==(const Settings& o) const {
        return name == o.name && userText == o.userText && colors[0] == o.colors[0] && colors[1] == o.colors[1] &&
               colors[2] == o.colors[2] && system == o.system && output == o.output && channel == o.channel &&
               patch == o.patch && input == o.input && echo == o.echo && solo == o.solo && arm == o.arm &&
               mute == o.mute && clef == o.clef && staff == o.staff && perc == o.perc && tab == o.tab &&
               snapper == o.snapper;
    }
};

Settings Of(CTrack* t) {
    CStrip& s = t->GetStrip();
    return {CString(t->GetName()),
            t->m_userText,
            {t->m_colorPreset, static_cast<LONG>(t->m_customColor1), static_cast<LONG>(t->m_customColor2)},
            t->IsSystemTrack(),
            s.GetOutput(),
            s.GetChannel(),
            s.GetPatch(),
            s.GetInput(),
            s.GetInputEcho(),
            s.GetSolo(),
            s.GetRecordArm(),
            s.GetMuteBits(),
            t->m_staffClef,
            t->m_staffParam,
            t->GetPercLayout(),
            t->GetTabLayout(),
            t->GetPitchSnapper()};
}

}  // namespace

class TrackDuplicate : public TrackFixture {
protected:
    void Dress(CTrack* t, LPCWSTR name, LONG n) {
        t->SetName(name);
        t->m_userText = u"notes";
        t->m_colorPreset = n;
        t->m_customColor1 = static_cast<DWORD>(n * 10);
        t->m_customColor2 = static_cast<DWORD>(n * 100);
        t->GetStrip().SetChannel(n);
        t->GetStrip().SetPatch(n + 20);
        t->GetStrip().SetOutputPort(n);
        t->GetStrip().SetInputEcho(n % 2);
        t->m_staffClef = n;
        t->m_staffParam = n + 1;
        Notation(t->GetTabLayout())->value = static_cast<DWORD>(n);
    }
};

TEST_F(TrackDuplicate, IdsClashInTheSameProjectAndAreKeptInAnother) {
    Dress(track, u"Lead", 3);
    EXPECT_EQ(nullptr, track->Duplicate(seq, 0, 1, 1, 0, 0, nullptr, 0, TRUE));
    CTrack* copy = track->Duplicate(seq, 0, 1, 0, 0, 9, nullptr, 0, TRUE);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(9, copy->GetId());
    EXPECT_EQ(CString(u"Lead"), CString(copy->GetName()));
    EXPECT_EQ(3, copy->GetStrip().GetChannel());

    CTimeServer* server2 = CreateTimeServer();
    FakeSeq* other = new FakeSeq(server2->GetTimeServerFace(), nullptr, projectServices);
    CTrack* moved = track->Duplicate(other, 0, 0, 1, 0, 0, nullptr, 0, TRUE);
    ASSERT_NE(nullptr, moved);
    EXPECT_EQ(1, moved->GetId());
    // Without the properties only the output follows.
    EXPECT_EQ(3, moved->GetStrip().GetOutput());
    EXPECT_EQ(-1, moved->GetStrip().GetChannel());
    EXPECT_EQ(S_OK, CSeq::Close(other));
    server2->Release();
}

TEST_F(TrackDuplicate, ClipsAreCopiedOncePerClipObjectIndependentOrLinked) {
    CStream* a = Clip(0, 960, {0, 480});
    ASSERT_EQ(S_OK, a->CreateClip());
    IClip* shared = nullptr;
    a->GetClip(&shared);
    CStream* linked = a->Duplicate(track, 1, 1, shared, 0);  // one clip object, two streams
    ASSERT_NE(nullptr, linked);
    CStream* exempt = Clip(1920, 960, {1920});
    ASSERT_EQ(S_OK, exempt->CreateClip());
    IClip* exemptClip = nullptr;
    exempt->GetClip(&exemptClip);
    exemptClip->SetFlags(kClipFlagExempt, kClipFlagExempt);
    exemptClip->Release();
    shared->Release();

    struct Case {
        int clipMode;
        BOOL allClips;
        LONG clips;
        bool sharesStores;
    };
    const Case cases[] = {{0, TRUE, 0, false}, {1, FALSE, 2, false}, {2, FALSE, 2, true}, {1, TRUE, 3, false}};
    LONG id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clipMode * 10 + c.allClips);
        CPtrToPtrDict map(8);
        CTrack* copy = track->Duplicate(seq, c.clipMode, 1, 0, 0, id++, &map, 0, c.allClips);
        ASSERT_NE(nullptr, copy);
        ASSERT_EQ(c.clips, copy->GetClipCount());
        EXPECT_EQ(c.clips, map.GetCount());
        if (c.clips == 0) continue;
        FWCELL made = 0;
        ASSERT_TRUE(map.Lookup(reinterpret_cast<FWCELL>(a), &made));
        CStream* copyOfA = reinterpret_cast<CStream*>(made);
        EXPECT_EQ(copy, copyOfA->GetTrack());
        EXPECT_EQ(c.sharesStores, copyOfA->GetStore() == a->GetStore());
        EXPECT_EQ(2, copyOfA->GetEventCount());
        // The copies of the two linked streams share a new clip object of their own.
        ASSERT_TRUE(map.Lookup(reinterpret_cast<FWCELL>(linked), &made));
        GUID x = GUID_NULL, y = GUID_NULL, original = GUID_NULL;
        copyOfA->GetClipId(&x);
        reinterpret_cast<CStream*>(made)->GetClipId(&y);
        a->GetClipId(&original);
        EXPECT_EQ(x, y);
        EXPECT_NE(original, x);
    }
}

TEST_F(TrackDuplicate, CopyPropertiesCopiesSettingsAndClonesNotation) {
    CTrack* target = CTrack::Create(seq, 2, 0, 0);
    ASSERT_NE(nullptr, target);
    Dress(track, u"Bass", 5);
    track->m_mutedLayers = {1, 3};
    track->m_soloLayer = 2;
    const Settings before = Of(track);
    track->CopyPropertiesTo(track, TRUE, TRUE);  // onto itself: nothing
    EXPECT_TRUE(before == Of(track));

    track->CopyPropertiesTo(target, FALSE, FALSE);
    const Settings got = Of(target);
    EXPECT_EQ(CString(u"Bass"), got.name);
    EXPECT_EQ(CString(u"notes"), got.userText);
    EXPECT_EQ(-1, got.colors[0]);  // colours were not asked for
    EXPECT_EQ(5, got.output);
    EXPECT_EQ(5, got.channel);
    EXPECT_EQ(25, got.patch);
    EXPECT_EQ(1, got.echo);
    EXPECT_EQ(5, got.clef);
    EXPECT_EQ((std::set<DWORD>{1, 3}), target->m_mutedLayers);
    EXPECT_EQ(2, target->m_soloLayer);
    // Notation objects are copies of their own.
    ASSERT_NE(nullptr, got.tab);
    EXPECT_NE(before.tab, got.tab);
    EXPECT_EQ(5u, Notation(got.tab)->value);
    EXPECT_EQ(nullptr, got.perc);  // the source has no percussion layout

    track->CopyPropertiesTo(target, TRUE, FALSE);
    EXPECT_EQ(5, target->m_colorPreset);
    EXPECT_EQ(50u, target->m_customColor1);

    // Solo, the explicit mute and record arm only when the state is asked for.
    track->GetStrip().SetSolo(TRUE);
    track->GetStrip().SetMuteState(1, 0);
    track->GetStrip().SetRecordArm(TRUE);
    track->CopyPropertiesTo(target, FALSE, FALSE);
    EXPECT_FALSE(target->GetStrip().GetSolo());
    EXPECT_EQ(0, target->GetStrip().GetMuteBits() & 1);
    track->CopyPropertiesTo(target, FALSE, TRUE);
    EXPECT_TRUE(target->GetStrip().GetSolo());
    EXPECT_EQ(1, target->GetStrip().GetMuteBits() & 1);
    EXPECT_TRUE(target->GetStrip().GetRecordArm());

    // The system track's properties make an ordinary track of any other id.
    CTrack* system = CTrack::Create(seq, CTrack::kSystemTrackId, 0, 0);
    ASSERT_NE(nullptr, system);
    system->SetSystemTrack(TRUE);
    system->CopyPropertiesTo(target, FALSE, FALSE);
    EXPECT_FALSE(target->IsSystemTrack());
}

// A notation copy whose load throws as a failed allocation: the copy goes (no object is left
// alive beyond the tracks' own) and the rest of the settings are copied all the same, by a
// property copy and by a whole duplicate.
TEST_F(TrackDuplicate, ANotationCopyThatThrowsIsFreedAndTheCopyGoesOn) {
    Dress(track, u"Bass", 5);
    CTrack* target = CTrack::Create(seq, 2, 0, 0);
    ASSERT_NE(nullptr, target);
    const int before = link.alive;
    link.throwingNotation = true;
    EXPECT_NO_THROW(track->CopyPropertiesTo(target, TRUE, TRUE));
    EXPECT_EQ(CString(u"Bass"), CString(target->GetName()));
    EXPECT_EQ(5, target->GetStrip().GetChannel());
    // The target's tab layout and pitch snapper are replaced by the copies, which could not be made.
    EXPECT_EQ(nullptr, target->GetTabLayout());
    EXPECT_EQ(nullptr, target->GetPitchSnapper());
    EXPECT_EQ(before - 2, link.alive) << "a notation copy is left alive";

    // A duplicate keeps what one made without the fault keeps, less its two notation copies.
    link.throwingNotation = false;
    const int beforeDuplicate = link.alive;
    ASSERT_NE(nullptr, track->Duplicate(seq, 0, 1, 0, 0, 8, nullptr, 0, TRUE));
    const int kept = link.alive - beforeDuplicate;
    link.throwingNotation = true;
    CTrack* copy = nullptr;
    EXPECT_NO_THROW(copy = track->Duplicate(seq, 0, 1, 0, 0, 9, nullptr, 0, TRUE));
    link.throwingNotation = false;
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(CString(u"Bass"), CString(copy->GetName()));
    EXPECT_EQ(nullptr, copy->GetTabLayout());
    EXPECT_EQ(beforeDuplicate + 2 * kept - 2, link.alive) << "notation copies are left alive";
}

TEST_F(TrackDuplicate, SwapExchangesSettingsKeepsTheRestAndTwiceRestores) {
    CTrack* other = CTrack::Create(seq, 2, 0, 0);
    ASSERT_NE(nullptr, other);
    Dress(track, u"Drums", 2);
    Dress(other, u"Keys", 7);
    other->m_userText = u"kept";
    other->GetStrip().SetSolo(TRUE);
    track->GetStrip().SetRecordArm(TRUE);
    CStream* clip = Clip(0, 960, {0});
    const Settings a0 = Of(track), b0 = Of(other);

    track->SwapPropertiesWith(other);
    Settings a1 = Of(track), b1 = Of(other);
    EXPECT_EQ(b0.name, a1.name);
    EXPECT_EQ(a0.name, b1.name);
    EXPECT_EQ(7, a1.output);
    EXPECT_EQ(7, a1.channel);
    EXPECT_EQ(b0.tab, a1.tab);
    EXPECT_TRUE(a1.solo);
    EXPECT_FALSE(a1.arm);
    EXPECT_TRUE(b1.arm);
    // The user text and the clips stay with their tracks.
    EXPECT_EQ(CString(u"notes"), a1.userText);
    EXPECT_EQ(CString(u"kept"), b1.userText);
    EXPECT_EQ(clip, track->GetClipAt(0));
    EXPECT_EQ(0, other->GetClipCount());

    track->SwapPropertiesWith(other);
    EXPECT_TRUE(a0 == Of(track));
    EXPECT_TRUE(b0 == Of(other));
}

namespace {

// Groups by track, parameter type and number, plug-in instance and class, as the automation server
// keeps them; null and "any number" match everything.
struct TrackGroups final : ForwardingGroups {
    struct Entry {
        LONG trackId;
        GUID type;
        DWORD number;
        GUID instance;
        GUID clsid;
        FakeGroup* group;
    };
    std::vector<Entry> entries;
    STDMETHOD(FindByAttribute)(GUID*, GUID*, LONG trackId, GUID* instance, GUID*,
                               GUID* clsid, GUID* type, DWORD number, LPWSTR,
                               IEnumParamConnectionGroups** out, ULONG* count) override {
        auto matches = [](const GUID& asked, const GUID& kept) { return asked == GUID_NULL || asked == kept; };
        auto* e = new FakeEnum<IParamConnectionGroup, IEnumParamConnectionGroups>;
        for (const Entry& x : entries)
            if (x.trackId == trackId && matches(*type, x.type) && (number == kAnyParamNumber || number == x.number) &&
                matches(*instance, x.instance) && matches(*clsid, x.clsid))
                e->items.push_back(x.group);
        *out = e;
        *count = static_cast<ULONG>(e->items.size());
        return e->items.empty() ? S_FALSE : S_OK;
    }
};

struct GroupsEngine : FakeEngineObjects {
    IUnknown* doc = nullptr;
    IUnknown* GetAudioDocumentInterface(CAudDocument*) override { return doc; }
};

// A graph node whose output streams have the given ids, in order.
struct StreamNode final : talvotest::NullAudioProcessor {
    explicit StreamNode(std::vector<LONG> ids) : outputs(std::move(ids)) {}
    std::vector<LONG> outputs;
    HRESULT SetNodeSuspended(LONG, LONG) override { return S_OK; }
    HRESULT GetOutputStreamId(LONG index, LONG* id) override {
        if (index < 0 || index >= static_cast<LONG>(outputs.size())) return E_INVALIDARG;
        *id = outputs[static_cast<size_t>(index)];
        return S_OK;
    }
    HRESULT GetOutputStreamIndex(LONG id, LONG* index) override {
        auto it = std::find(outputs.begin(), outputs.end(), id);
        if (it == outputs.end()) return E_INVALIDARG;
        *index = static_cast<LONG>(it - outputs.begin());
        return S_OK;
    }
};

constexpr GUID kPlugInParam = {0xf12efb40, 0x5389, 0x11d4, {0x8e, 0xce, 0x00, 0x10, 0x4b, 0xc9, 0x25, 0x03}};
constexpr GUID kSendLevel = {0x934c883c, 0x1d13, 0x11d4, {0x85, 0x4e, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
constexpr GUID kSendPan = {0xe7c35994, 0x2a89, 0x11d4, {0x85, 0x52, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
constexpr GUID kSynthClass = {0x5c, 0, 0, {0, 0, 0, 0, 0, 0, 0, 9}};
constexpr GUID kFx[4] = {{0xa, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}},
                         {0xb, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}},
                         {0xc, 0, 0, {0, 0, 0, 0, 0, 0, 0, 3}},
                         {0xd, 0, 0, {0, 0, 0, 0, 0, 0, 0, 4}}};

typedef std::vector<std::string> Log;

}  // namespace

class TrackAutomationCopy : public TrackDuplicate {
protected:
    void SetUp() override {
        groups.doc = &doc;
        engine.doc = &groups;
        projectServices.engineObjects = &engine;
        projectServices.midiPlugIns = &plugIns;
        TrackDuplicate::SetUp();
        plugIns.midiFxChain = [this](LONG id, BOOL) -> IFxChain* { return chains.count(id) ? &chains[id] : nullptr; };
        owner = Clip(0, 960, {});
        target = CTrack::Create(seq, 2, 0, 0);
        ASSERT_NE(nullptr, target);
    }
    void TearDown() override {
        for (CParamConnectionEnvelope* c : connections) {
            IParamConnectionGroup* g = nullptr;
            if (c->GetConnectionGroup(&g) == S_OK && g) {
                g->Unadvise(c);
                g->Release();
            }
            c->Release();
        }
        TrackDuplicate::TearDown();
    }
    // A group of the track for the parameter, with one connection of that parameter in it; a
    // plug-in's parameter carries the plug-in's instance and class.
    FakeGroup* Group(LONG trackId, const GUID& type, DWORD number = 0, GUID instance = GUID_NULL,
                     GUID clsid = GUID_NULL) {
        auto* g = new FakeGroup;
        owned.emplace_back(g);
        CParamConnectionEnvelope* c = nullptr;
        EXPECT_EQ(S_OK, CreateEnvelopeConnection(&c, doc.Unk(), owner, nullptr));
        GUID t = type, container = CONTAINER_TRACK, category = GUID_NULL;
        c->Lock(TRUE);
        c->SetParameterAttributes(&t, number);
        if (instance != GUID_NULL) {
            EXPECT_TRUE(SUCCEEDED(c->SetContainerAttributes(&container, trackId, &instance)));
            EXPECT_EQ(S_OK, c->SetCategoryAttributes(&category, &clsid));
        }
        c->Lock(FALSE);
        g->Advise(c);
        g->log.clear();
        connections.push_back(c);
        groups.entries.push_back({trackId, type, number, instance, clsid, g});
        return g;
    }
    // The target's remembered value for the parameter; value -9 when there is none.
    std::pair<double, DWORD> Remembered(const GUID& type, DWORD number) {
        double value = -9, offset = -9;
        DWORD flag = 99;
        target->GetRememberedValue(&type, number, &value, &offset, &flag);
        return {value, flag};
    }

    FakeDoc doc;
    TrackGroups groups;
    GroupsEngine engine;
    FakePlugIns plugIns;
    std::map<LONG, FakeChain> chains;
    CStream* owner = nullptr;
    CTrack* target = nullptr;
    std::vector<std::unique_ptr<FakeGroup>> owned;
    std::vector<CParamConnectionEnvelope*> connections;
};

TEST_F(TrackAutomationCopy, ValuesReachTheTargetsGroupsOrWaitAsRememberedValues) {
    Group(1, PARAM_TYPE_MUTE);
    Group(1, PARAM_TYPE_VOLUME)->offset = 0.75;
    Group(1, PARAM_TYPE_PAN)->enabled = FALSE;
    FakeGroup* targetMute = Group(2, PARAM_TYPE_MUTE);

    EXPECT_EQ(S_OK, track->CopyAutomationTo(target));
    EXPECT_EQ((Log{"Enable", "Notify 0.250000"}), targetMute->log);
    double value = -1, offset = -1;
    DWORD flag = 99;
    target->GetRememberedValue(&PARAM_TYPE_VOLUME, 0, &value, &offset, &flag);
    EXPECT_EQ(0.25, value);
    EXPECT_EQ(0.75, offset);
    EXPECT_EQ(1u, flag);  // the group was enabled
    EXPECT_EQ((std::pair<double, DWORD>{0.25, 0}), Remembered(PARAM_TYPE_PAN, 0));  // this one was not

    // Properties copied between two tracks of one document copy the automation as well; a track
    // onto a track of the same id there does not.
    targetMute->log.clear();
    track->CopyPropertiesTo(target, FALSE, FALSE);
    EXPECT_EQ((Log{"Enable", "Notify 0.250000"}), targetMute->log);
}

// A plug-in's parameter goes to the plug-in at the same place of the target's chain, and only
// while both chains hold as many plug-ins.
TEST_F(TrackAutomationCopy, PlugInParametersFollowThePlugInAtTheSamePlace) {
    chains[1].plugIns = {kFx[0], kFx[1]};
    chains[2].plugIns = {kFx[2], kFx[3]};
    Group(1, kPlugInParam, 5, kFx[1], kSynthClass);
    // Looked for without the instance, the first plug-in's group would win as the last one found.
    FakeGroup* second = Group(2, kPlugInParam, 5, kFx[3], kSynthClass);
    FakeGroup* first = Group(2, kPlugInParam, 5, kFx[2], kSynthClass);
    FakeGroup* otherNumber = Group(2, kPlugInParam, 6, kFx[3], kSynthClass);

    EXPECT_EQ(S_OK, track->CopyAutomationTo(target));
    EXPECT_EQ((Log{"Enable", "Notify 0.250000"}), second->log);
    EXPECT_TRUE(first->log.empty());
    EXPECT_TRUE(otherNumber->log.empty());

    // A target without a chain has none of the plug-ins: the value waits on the target.
    chains.erase(2);
    second->log.clear();
    groups.entries.erase(groups.entries.begin() + 1, groups.entries.end());
    EXPECT_EQ(S_OK, track->CopyAutomationTo(target));
    EXPECT_EQ((std::pair<double, DWORD>{0.25, 1}), Remembered(kPlugInParam, 5));
}

// A send's number is an output stream of the track's node: the target's stream at the same index
// takes it. A stream the target lacks, or a target without a node, passes the group over.
TEST_F(TrackAutomationCopy, StreamParametersMapThroughBothNodes) {
    StreamNode mine({100, 101, 102}), theirs({200, 201});
    engine.topology.nodes = {{1, &mine}, {2, &theirs}};
    Group(1, kSendLevel, 101)->offset = 0.5;
    Group(1, kSendPan, 102);
    Group(1, PARAM_TYPE_MUTE);
    FakeGroup* level = Group(2, kSendLevel, 201);
    FakeGroup* firstLevel = Group(2, kSendLevel, 200);
    FakeGroup* pan = Group(2, kSendPan, 200);
    FakeGroup* mute = Group(2, PARAM_TYPE_MUTE);

    EXPECT_EQ(S_OK, track->CopyAutomationTo(target));
    EXPECT_EQ((Log{"Enable", "NotifyEx 0.250000 0.500000"}), level->log);
    EXPECT_TRUE(firstLevel->log.empty());
    EXPECT_TRUE(pan->log.empty());  // the target has no third stream
    EXPECT_EQ(-9, Remembered(kSendPan, kAnyParamNumber).first);
    EXPECT_EQ((Log{"Enable", "Notify 0.250000"}), mute->log);

    level->log.clear();
    mute->log.clear();
    engine.topology.nodes.erase(2);
    EXPECT_EQ(S_OK, track->CopyAutomationTo(target));
    EXPECT_TRUE(level->log.empty());
    EXPECT_EQ(-9, Remembered(kSendLevel, kAnyParamNumber).first);
    EXPECT_EQ((Log{"Enable", "Notify 0.250000"}), mute->log);

    // Without a node of this track's own the copy ends there, with the graph's answer.
    mute->log.clear();
    engine.topology.nodes = {{2, &theirs}};
    EXPECT_EQ(E_INVALIDARG, track->CopyAutomationTo(target));
    EXPECT_TRUE(level->log.empty());
    EXPECT_TRUE(mute->log.empty());
}
