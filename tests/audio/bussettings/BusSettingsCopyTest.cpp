// Copying a bus's settings into another project: parameter groups of two real automation
// documents, and effects chains of stand-in plug-ins whose saved states are compared with cmp.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "audio/engine/AudDocument.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/BusSettingsCopy.h"
#include "automation/AutomationDoc.h"
#include "automation/DocClose.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Persist.h"
#include "platform/com/Stream.h"
#include "tests/audio/graph/bus/BusTestSupport.h"
#include "tests/audio/graph/project/ProjectTestSupport.h"
#include "tests/audio/graph/topology/TopologyTestSupport.h"
#include "tests/automation/AutomationFakes.h"

namespace bussettingstest {

using fwauto::CAutomationDoc;
using fwauto::IAutomationDoc;
using fwauto::IAutomationDocClose;
using fwauto::IEnumParamConnectionGroups;
using fwauto::IID_IAutomationDoc;
using fwauto::IID_IAutomationDocClose;
using fwauto::IID_IParamConnectionGroups;
using fwauto::IParamConnectionGroup;
using fwauto::IParamConnectionGroups;
using fwauto::test::Attributes;
using fwauto::test::FakeConnection;
using fwauto::test::FakeTimeServer;

// The copy carries this parameter's offset along with its value, unlike that of kMute.
constexpr GUID kVolume = {0xB7BDD94F, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
// A bus can have several of these, told apart by the parameter number, such as 40 and 41 in the
// tests below.
constexpr GUID kSendLevel = {0x934C883C, 0x1D13, 0x11D4, {0x85, 0x4E, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
// Not among the offset types.
constexpr GUID kMute = {0xB7BDD951, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};

// ---- Automation: two real documents ------------------------------------------------------------

struct Docs {
    // First member, hence destroyed last: the documents are given its address.
    FakeTimeServer time;
    std::vector<ComPtr<IAutomationDoc>> docs;
    std::vector<ComPtr<IParamConnectionGroups>> groups;
    // Plain pointers owned by this struct; the destructor hands them all to ReleaseConnections.
    std::vector<FakeConnection*> connections;

    // With the default of two, document 0 serves as the source and document 1 as the destination.
    // EXPECT is used because a constructor cannot contain ASSERT, which returns.
    explicit Docs(int count = 2) {
        for (int i = 0; i < count; ++i) {
            ComPtr<IAutomationDoc> d;
            EXPECT_EQ(S_OK, CAutomationDoc::CreateInstance(nullptr, IID_IAutomationDoc, reinterpret_cast<void**>(&d)));
            d->SetTimeServer(&time);
            ComPtr<IParamConnectionGroups> g;
            d->QueryInterface(IID_IParamConnectionGroups, reinterpret_cast<void**>(&g));
            docs.push_back(d);
            groups.push_back(g);
        }
    }
    // The connections go first, then the group collections, and only then is each document closed
    // through its separate closing interface. The last references to the documents drop
    // afterwards, when the vector itself is destroyed.
    ~Docs() {
        fwauto::test::ReleaseConnections(connections);
        groups.clear();
        for (auto& d : docs) {
            ComPtr<IAutomationDocClose> close;
            if (SUCCEEDED(d->QueryInterface(IID_IAutomationDocClose, reinterpret_cast<void**>(&close)))) close->Close();
        }
    }
    // The default number 0xFFFFFFFF is for parameters that have none, such as volume and mute;
    // lookups pass the same value to match them.
    static Attributes Param(bool track, LONG bus, const GUID& type, DWORD number = 0xFFFFFFFFu) {
        Attributes a;
        a.type = kBusParamConnectionType;
        a.container = track ? kTrackBusParamContainer : kProjectBusParamContainer;
        a.number = bus;
        a.category = kBusParamCategory;
        a.paramType = type;
        a.paramNumber = number;
        return a;
    }
    // A group in document doc shared by `shared` connections of these attributes, holding value.
    ComPtr<IParamConnectionGroup> Group(int doc, const Attributes& a, double value, int shared = 1) {
        // The document knows the bus by a handle equal to its number, as the fake connection says.
        GUID container = a.container;
        // The result is not checked, since a second group on the same bus asks for the same handle
        // again.
        docs[size_t(doc)]->CreateContainerHandleAs(&container, a.number, a.number);
        ComPtr<IParamConnectionGroup> g;
        EXPECT_EQ(S_OK, groups[size_t(doc)]->Create(nullptr, nullptr, &g));
        g->SetInitialOffset(0.0);
        for (int i = 0; i < shared; ++i) {
            connections.push_back(FakeConnection::Create(a));
            EXPECT_EQ(S_OK, g->Advise(connections.back()));
        }
        // The value is set once every connection has joined. Callers may drop the returned
        // pointer: the lookups in the tests still find the group in the document.
        g->Notify(nullptr, value, TRUE);
        return g;
    }
};

// The tests only use values from 0 to 1, so -1 shows a read that delivered nothing and cannot pass
// for a real 0.
double ValueOf(IParamConnectionGroup* g) {
    double v = -1;
    g->GetValue(&v);
    return v;
}
double OffsetOf(IParamConnectionGroup* g) {
    double v = -1;
    g->GetOffsetValue(&v);
    return v;
}

// The lookup takes the first group with more than one connection, and the last match if there is
// none. Shares {2, 1, 4} give index 0 although the last group has more connections, while {1, 1,
// 1} give index 2.
TEST(BusSettingsAutomation, TheGroupSeveralConnectionsShareIsPreferredElseTheLastOne) {
    struct Case {
        const char* name;
        std::vector<int> shares;  // connections of each matching group, in creation order
        int expected;             // index of the group taken; -1: none
    } cases[] = {
        {"one shared among singles", {1, 3, 1}, 1},
        {"singles only", {1, 1, 1}, 2},
        {"the first shared of two", {2, 1, 4}, 0},
        {"one group", {1}, 0},
        {"none", {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Docs d(1);
        // A group of another bus and one of another parameter do not match.
        d.Group(0, Docs::Param(false, 4, kVolume), 0.9, 5);
        // With five connections each, and created first, either of these would win at once if the
        // lookup ignored the bus number or the parameter type.
        d.Group(0, Docs::Param(false, 3, kMute), 0.8, 5);
        std::vector<ComPtr<IParamConnectionGroup>> made;
        for (size_t i = 0; i < c.shares.size(); ++i)
            made.push_back(d.Group(0, Docs::Param(false, 3, kVolume), 0.1 * double(i + 1), c.shares[i]));
        ComPtr<IParamConnectionGroup> found;
        const HRESULT hr = FindParamGroupIn(d.groups[0].Get(), 3, &found, &kVolume, FALSE, 0xFFFFFFFFu, nullptr, nullptr);
        if (c.expected < 0) {
            // S_FALSE is a success code, so callers must compare with S_OK; SUCCEEDED would accept
            // a lookup that found nothing.
            EXPECT_EQ(S_FALSE, hr);
            EXPECT_EQ(nullptr, found.Get());
        } else {
            ASSERT_EQ(S_OK, hr);
            // Compares the pointers, so that it is the very group made above and not merely one
            // with an equal value.
            EXPECT_EQ(made[size_t(c.expected)].Get(), found.Get());
        }
    }
}

TEST(BusSettingsAutomation, AGroupAlreadyGivenIsKeptAndNoProjectOrNoContainerFindsNothing) {
    Docs d(1);
    ComPtr<IParamConnectionGroup> held = d.Group(0, Docs::Param(false, 1, kVolume), 0.5);
    // This group matches the query below and is shared as well, so a lookup that ignored the
    // filled slot would return it instead of the held one.
    d.Group(0, Docs::Param(false, 3, kVolume), 0.25, 2);
    IParamConnectionGroup* slot = held.Get();  // in and out: a plain pointer
    EXPECT_EQ(S_OK, FindParamGroupIn(d.groups[0].Get(), 3, &slot, &kVolume, FALSE, 0xFFFFFFFFu, nullptr, nullptr));
    EXPECT_EQ(held.Get(), slot);
    ComPtr<IParamConnectionGroup> none;
    EXPECT_EQ(S_FALSE, FindParamGroup(nullptr, 3, &none, &kVolume, FALSE, 0xFFFFFFFFu, nullptr, nullptr));
    // A bus number of -1 means no bus, so the lookup ends with nothing found although the document
    // does hold groups.
    EXPECT_EQ(S_FALSE, FindParamGroupIn(d.groups[0].Get(), -1, &none, &kVolume, FALSE, 0xFFFFFFFFu, nullptr, nullptr));
    // The track container is another container.
    EXPECT_EQ(S_FALSE, FindParamGroupIn(d.groups[0].Get(), 3, &none, &kVolume, TRUE, 0xFFFFFFFFu, nullptr, nullptr));
    EXPECT_EQ(nullptr, none.Get());
}

// A result of 0 can mean a parameter at zero or no such parameter; a caller that must know the
// difference has to look up the group itself.
TEST(BusSettingsAutomation, TheCurrentValueIsTheFirstMatchsOrZero) {
    Docs d;
    d.Group(0, Docs::Param(false, 2, kMute), 0.75);
    d.Group(0, Docs::Param(false, 2, kSendLevel, 11), 0.375);
    // The values here and below are sums of powers of two (0.75 is 1/2 + 1/4), so a double holds
    // them exactly and plain equality is enough.
    EXPECT_EQ(0.75, GetParamCurrentValue(d.groups[0].Get(), 2, 0xFFFFFFFFu, kMute, FALSE));
    EXPECT_EQ(0.375, GetParamCurrentValue(d.groups[0].Get(), 2, 11, kSendLevel, FALSE));
    // Parameters that do not exist.
    EXPECT_EQ(0.0, GetParamCurrentValue(d.groups[0].Get(), 2, 12, kSendLevel, FALSE));
    EXPECT_EQ(0.0, GetParamCurrentValue(d.groups[0].Get(), 9, 0xFFFFFFFFu, kMute, FALSE));
    EXPECT_EQ(0.0, GetParamCurrentValue(d.groups[0].Get(), 2, 0xFFFFFFFFu, kMute, TRUE));
    EXPECT_EQ(0.0, GetParamCurrentValue(nullptr, 2, 0xFFFFFFFFu, kMute, FALSE));
}

TEST(BusSettingsAutomation, EveryGroupOfTheBusArrivesWithItsOffsetAndEnabledState) {
    // The source is a project bus in both rounds. Only the destination's container changes, which
    // shows that the flag applies to the destination and not to the source.
    for (BOOL track : {FALSE, TRUE}) {
        SCOPED_TRACE(track ? "into a track bus" : "into a project bus");
        Docs d;
        ComPtr<IParamConnectionGroup> volume = d.Group(0, Docs::Param(false, 6, kVolume), 0.25);
        volume->NotifyEx(nullptr, 0.625, 0.125);
        ComPtr<IParamConnectionGroup> mute = d.Group(0, Docs::Param(false, 6, kMute), 0.0);
        mute->NotifyEx(nullptr, 0.5, 0.25);  // an offset a plain parameter must not pass on
        mute->Notify(nullptr, 1.0, TRUE);
        mute->EnableGroup(FALSE);
        ComPtr<IParamConnectionGroup> send = d.Group(0, Docs::Param(false, 6, kSendLevel, 40), 0.5);
        // Same parameter on the neighbouring bus: if the bus number were ignored, its 0.875 could
        // arrive in place of 0.625.
        ComPtr<IParamConnectionGroup> otherBus = d.Group(0, Docs::Param(false, 7, kVolume), 0.875);
        // Makes sure the source really has an offset, since otherwise the offset check after the
        // copy could fail for the wrong reason.
        ASSERT_EQ(0.125, OffsetOf(volume.Get()));

        // The destination bus 2 has volume and mute but not the send; bus 3 must stay as it is.
        ComPtr<IParamConnectionGroup> toVolume = d.Group(1, Docs::Param(track, 2, kVolume), 0.0);
        ComPtr<IParamConnectionGroup> toMute = d.Group(1, Docs::Param(track, 2, kMute), 0.0);
        ComPtr<IParamConnectionGroup> toSend = d.Group(1, Docs::Param(track, 2, kSendLevel, 41), 0.0);
        ComPtr<IParamConnectionGroup> untouched = d.Group(1, Docs::Param(track, 3, kVolume), 0.0);
        // The destination starts enabled, so the S_FALSE expected after the copy can only come
        // from the source's disabled group.
        ASSERT_EQ(S_OK, toMute->IsGroupEnabled());

        CopyBusAutomationIn(d.groups[0].Get(), 6, d.groups[1].Get(), 2, track);
        EXPECT_EQ(0.625, ValueOf(toVolume.Get()));
        EXPECT_EQ(0.125, OffsetOf(toVolume.Get()));
        EXPECT_EQ(S_OK, toVolume->IsGroupEnabled());
        EXPECT_EQ(1.0, ValueOf(toMute.Get()));
        EXPECT_EQ(0.0, OffsetOf(toMute.Get()));  // a plain parameter takes no offset
        EXPECT_EQ(S_FALSE, toMute->IsGroupEnabled());
        EXPECT_EQ(0.0, ValueOf(toSend.Get()));  // another send's number
        EXPECT_EQ(0.0, ValueOf(untouched.Get()));

        // Nothing happens for ids of none.
        volume->Notify(nullptr, 0.5, TRUE);
        // The source volume now stands at 0.5, so a copy that ran in spite of the missing id would
        // replace the destination's 0.625.
        CopyBusAutomationIn(d.groups[0].Get(), -1, d.groups[1].Get(), 2, track);
        CopyBusAutomationIn(d.groups[0].Get(), 6, d.groups[1].Get(), -1, track);
        CopyBusAutomation(nullptr, 6, nullptr, 2, track);
        EXPECT_EQ(0.625, ValueOf(toVolume.Get()));
    }
}

// Audio documents of two projects over the automation documents' collections.
struct Projects {
    // Builds one audio document over each automation document. The Docs must outlive this object,
    // so tests declare it first. The services are filled in before the factory is made from them,
    // and the factory is set in the engine services before any document is created.
    explicit Projects(Docs& docs) {
        services.buses = rig.services.buses;
        services.ports = &rig.outputs;
        services.portNames = &names;
        services.sources = &rig.sources;
        services.tracks = &tracks;
        services.bufferFrames = 256;
        services.maxBufferFrames = 1024;
        factory.reset(new CProjectGraphFactory(services));
        engine.graphs = factory.get();
        for (size_t i = 0; i < 2; ++i) {
            IUnknown* groups = docs.docs[i].Get();  // it answers for every collection
            // The automation document is passed three times, once for each collection the audio
            // document asks for.
            AutomationCollections automation{groups, groups, groups};
            AudDocumentLinks links;
            links.renderEngine = &transport;
            // The new document belongs to the unique_ptr. The pointer may be null, so the test
            // checks both before using them.
            documents[i].reset(CAudDocument::Create(engine, links, &automation, 48000, 10));
        }
    }
    topotest::Rig rig{2};
    projecttest::Names names;
    projecttest::Tracks tracks;
    ProjectGraphServices services;
    std::unique_ptr<CProjectGraphFactory> factory;
    EngineServices engine;
    projecttest::Transport transport;
    // Last member, hence destroyed first, while the factory, the transport and the services the
    // documents were created with still exist.
    std::unique_ptr<CAudDocument> documents[2];
};

TEST(BusSettingsAutomation, ProjectsAreReachedThroughTheirAudioDocuments) {
    Docs d;
    Projects p(d);
    ASSERT_TRUE(p.documents[0] && p.documents[1]);
    ComPtr<IParamConnectionGroup> volume = d.Group(0, Docs::Param(false, 6, kVolume), 0.0);
    volume->NotifyEx(nullptr, 0.75, 0.25);
    ComPtr<IParamConnectionGroup> send = d.Group(0, Docs::Param(false, 6, kSendLevel, 40), 0.375);
    ComPtr<IParamConnectionGroup> toVolume = d.Group(1, Docs::Param(false, 2, kVolume), 0.0, 2);
    ComPtr<IParamConnectionGroup> toSend = d.Group(1, Docs::Param(false, 2, kSendLevel, 41), 0.0);

    // The lookup hands out a reference of its own through this plain pointer, so the test has to
    // release it.
    IParamConnectionGroup* found = nullptr;
    ASSERT_EQ(S_OK, FindParamGroup(p.documents[1].get(), 2, &found, &kVolume, FALSE, 0xFFFFFFFFu, nullptr, nullptr));
    EXPECT_EQ(toVolume.Get(), found);
    found->Release();

    // Same copy as between the bare collections, but starting from the audio documents, which have
    // to lead to their automation groups.
    CopyBusAutomation(p.documents[0].get(), 6, p.documents[1].get(), 2, FALSE);
    EXPECT_EQ(0.75, ValueOf(toVolume.Get()));
    EXPECT_EQ(0.25, OffsetOf(toVolume.Get()));
    // One send's level into a send of another number.
    CopyParamValue(p.documents[1].get(), d.groups[0].Get(), 6, 40, 2, 41, kSendLevel, FALSE);
    // The copy of the whole bus pairs sends by number and so passes over 40 and 41; this call
    // names both numbers and carries the 0.375 across.
    EXPECT_EQ(0.375, ValueOf(toSend.Get()));
    // A source parameter that does not exist copies nothing.
    CopyParamValue(p.documents[1].get(), d.groups[0].Get(), 6, 42, 2, 41, kSendLevel, FALSE);
    // A missing parameter reads as 0 through GetParamCurrentValue, so a copy that did not check
    // for the source group would have pulled this send down to 0.
    EXPECT_EQ(0.375, ValueOf(toSend.Get()));
}

// ---- Effects: stand-in plug-ins, chains and EQ --------------------------------------------------

constexpr CLSID kGainClass = {0xC1A55001, 0x1, 0x2, {1, 1, 1, 1, 1, 1, 1, 1}};
constexpr CLSID kDelayClass = {0xC1A55002, 0x1, 0x2, {2, 2, 2, 2, 2, 2, 2, 2}};
constexpr CLSID kPlaceholderClass = {0xC1A550FF, 0x1, 0x2, {9, 9, 9, 9, 9, 9, 9, 9}};

// Reads from the current position until a read yields nothing or fails. A state of 5000 bytes
// takes 51 full reads of 97 and one of 53. Surplus bytes in the stream end up in the state, where
// the comparisons notice them.
std::vector<BYTE> ReadAll(IStream* stream) {
    std::vector<BYTE> out;
    BYTE buffer[97];
    for (;;) {
        ULONG got = 0;
        if (FAILED(stream->Read(buffer, sizeof buffer, &got)) || got == 0) return out;
        out.insert(out.end(), buffer, buffer + got);
    }
}

// An empty state is a success without a write, as an empty vector may have no data pointer.
HRESULT WriteAll(IStream* stream, const std::vector<BYTE>& bytes) {
    ULONG written = 0;
    return bytes.empty() ? S_OK : stream->Write(bytes.data(), ULONG(bytes.size()), &written);
}

// A plug-in whose state is a byte string.
class PlugIn final : public IPersistStream, public IPlugInStateSize {
public:
    PlugIn(const CLSID& cls, std::vector<BYTE> s) : classId(cls), state(std::move(s)) {}
    // Both bases derive from IUnknown, so the cast names one of them. Answering IUnknown through
    // IPersistStream every time keeps the object's identity the same for each caller.
    STDMETHODIMP QueryInterface(REFIID riid, void** o) override {
        if (!o) return E_POINTER;
        *o = nullptr;
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IPersistStream) || IsEqualGUID(riid, IID_IPersist))
            *o = static_cast<IPersistStream*>(this);
        else if (IsEqualGUID(riid, IID_IPlugInStateSize))
            *o = static_cast<IPlugInStateSize*>(this);
        if (!*o) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // The count is kept in a local because the member is gone after the delete.
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG n = --refs;
        if (!n) delete this;
        return n;
    }
    STDMETHODIMP GetClassID(CLSID* c) override {
        *c = classId;
        return S_OK;
    }
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    // A refused load changes neither the state nor the counter, so the state stays empty in a
    // plug-in the chain has just made.
    STDMETHODIMP Load(IStream* stream) override {
        if (loadFails) return E_FAIL;
        state = ReadAll(stream);
        ++loads;
        return S_OK;
    }
    STDMETHODIMP Save(IStream* stream, BOOL) override { return saveFails ? STG_E_MEDIUMFULL : WriteAll(stream, state); }
    // No size is available from here, so the size passed to SetStateSize has to come from the
    // bytes that Save wrote.
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT SetStateSize(DWORD bytes) override {
        toldSize = LONG(bytes);
        return S_OK;
    }
    CLSID classId;
    std::vector<BYTE> state;
    bool saveFails = false, loadFails = false;
    int loads = 0;
    // -1 means no size was announced, which differs from the 0 announced for an empty state.
    LONG toldSize = -1;
    // The first reference belongs to the creator, and Chain::Add takes it over.
    ULONG refs = 1;
};

class Eq final : public IBusEqState {
public:
    // No AddRef is needed: the object is a member of its Chain, the counts below are constants,
    // and Release never deletes it.
    STDMETHODIMP QueryInterface(REFIID riid, void** o) override {
        *o = IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IBusEqState) ? this : nullptr;
        return *o ? S_OK : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP SaveToHGlobal(HGLOBAL block) override {
        if (saveFails) return E_FAIL;
        ComPtr<IStream> s;
        // FALSE leaves the memory block with the caller when the stream is released, so the saved
        // bytes outlast this method.
        HRESULT hr = CreateStreamOnHGlobal(block, FALSE, &s);
        return SUCCEEDED(hr) ? WriteAll(s.Get(), state) : hr;
    }
    STDMETHODIMP LoadFromHGlobal(HGLOBAL block) override {
        ComPtr<IStream> s;
        HRESULT hr = CreateStreamOnHGlobal(block, FALSE, &s);
        if (FAILED(hr)) return hr;
        // Takes in the whole block, so a block larger than the saved state would make the copied
        // EQ state longer than the source's.
        state = ReadAll(s.Get());
        ++loads;
        return S_OK;
    }
    std::vector<BYTE> state;
    bool saveFails = false;
    int loads = 0;
};

// A bin's chain: plug-ins made by class, the chain's bypass and a built-in EQ.
class Chain final : public IEditableFxChain, public IBusBinEq {
public:
    // Drops the chain's own reference to each plug-in. One that somebody else still holds lives
    // on.
    ~Chain() {
        for (PlugIn* p : plugIns) p->Release();
        if (eqNode) eqNode->Release();
    }
    // Clearing editable or hasEq makes the chain deny that interface, which is how a test presents
    // a chain that cannot be edited or has no EQ.
    STDMETHODIMP QueryInterface(REFIID riid, void** o) override {
        if (!o) return E_POINTER;
        *o = nullptr;
        if (IsEqualGUID(riid, IID_IUnknown) || (editable && IsEqualGUID(riid, IID_IEditableFxChain)))
            *o = static_cast<IEditableFxChain*>(this);
        else if (hasEq && IsEqualGUID(riid, IID_IBusBinEq))
            *o = static_cast<IBusBinEq*>(this);
        return *o ? S_OK : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    LONG GetCount() override { return LONG(plugIns.size()); }
    BOOL GetEntryInfo(LONG i, FxEntryInfo* info) override {
        if (i < 0 || size_t(i) >= plugIns.size() || !info) return FALSE;
        *info = FxEntryInfo{};
        info->classId = plugIns[size_t(i)]->classId;
        info->instanceId = instanceIds[size_t(i)];
        return TRUE;
    }
    // The caller gets a reference of its own and must release it; the chain keeps the one it had.
    BOOL GetPlugIn(LONG i, IUnknown** out) override {
        if (i < 0 || size_t(i) >= plugIns.size() || !out) return FALSE;
        *out = static_cast<IPersistStream*>(plugIns[size_t(i)]);
        (*out)->AddRef();
        return TRUE;
    }
    BOOL IsBypassed() override { return bypass; }
    HRESULT SetBypassed(BOOL b) override {
        bypass = b;
        return S_OK;
    }
    HRESULT SetDocument(IUnknown*) override { return S_OK; }
    // Records the mode and the requested identity before anything can fail, so refused requests
    // are listed too. The two lists line up with plugIns only when nothing was refused and the
    // chain began empty.
    HRESULT InsertPlugIn(LONG index, const FxEntryInfo& info, LONG mode, IUnknown** out) override {
        modes.push_back(mode);
        askedIds.push_back(info.instanceId);
        // An index equal to the count is valid and appends.
        if (index < 0 || size_t(index) > plugIns.size()) return E_INVALIDARG;
        if (IsEqualGUID(info.classId, refuse)) return REGDB_E_CLASSNOTREG;
        // A class this host lacks may come in as a placeholder of another class.
        const CLSID made = IsEqualGUID(info.classId, substitute) ? kPlaceholderClass : info.classId;
        // A new plug-in starts with an empty state, so whatever it holds later came through Load.
        // This is why a plug-in that was given nothing shows as "" in the expected states.
        auto* p = new PlugIn(made, {});
        p->loadFails = refuseLoads;
        return Add(index, p, out);
    }
    // Takes over the caller's reference to p and adds a second one only if out is wanted. Each
    // entry gets a fresh identity at the same index, which keeps plugIns and instanceIds parallel.
    HRESULT Add(LONG index, PlugIn* p, IUnknown** out = nullptr) {
        plugIns.insert(plugIns.begin() + index, p);
        GUID id;
        CoCreateGuid(&id);
        instanceIds.insert(instanceIds.begin() + index, id);
        if (out) {
            *out = static_cast<IPersistStream*>(p);
            p->AddRef();
        }
        return S_OK;
    }
    // Appends a plug-in with a given state. The returned pointer is borrowed, as the chain owns
    // the object.
    PlugIn* Add(const CLSID& c, std::vector<BYTE> state) {
        auto* p = new PlugIn(c, std::move(state));
        Add(LONG(plugIns.size()), p);
        return p;
    }
    // ---- IBusBinEq
    STDMETHODIMP GetEq(IBusEqState** out) override {
        eqMade = true;
        *out = &eq;
        return S_OK;
    }
    // Fails when there is no EQ and does not create one, so a caller can use it to ask whether an
    // EQ exists.
    STDMETHODIMP GetEqPlugIn(IUnknown** out) override {
        *out = eqNode ? static_cast<IPersistStream*>(eqNode) : nullptr;
        if (!eqNode) return E_FAIL;
        eqNode->AddRef();
        return S_OK;
    }
    // A missing EQ reads as bypassed too, so this alone cannot tell the two apart; GetEqPlugIn
    // can.
    STDMETHODIMP_(BOOL) IsEqBypassed() override { return !eqNode || eqBypassed; }
    // Only switching on creates the EQ; switching off without one creates nothing. To reproduce an
    // existing but bypassed EQ, a caller must therefore switch it on and then off.
    STDMETHODIMP EnableEq(BOOL on) override {
        enables.push_back(on);
        if (on && !eqNode) eqNode = new PlugIn(kGainClass, {});
        eqBypassed = !on;
        return S_OK;
    }

    std::vector<PlugIn*> plugIns;
    std::vector<GUID> instanceIds;
    std::vector<LONG> modes;
    std::vector<GUID> askedIds;
    std::vector<BOOL> enables;
    BOOL bypass = FALSE;
    bool editable = true, hasEq = true, refuseLoads = false;
    // GUID_NULL equals none of the classes used here, so nothing is refused or substituted until a
    // test sets one of these.
    CLSID refuse = GUID_NULL, substitute = GUID_NULL;
    Eq eq;
    bool eqMade = false;
    PlugIn* eqNode = nullptr;
    bool eqBypassed = false;
};

class Bin final : public bustest::StandInBin {
public:
    IAudioProcessor* Processor() override { return &node; }
    IPersistStreamInit* GetPersistObject() override { return node.GetPersistObject(); }
    IFxChain* GetFxChain() override { return &chain; }
    LONG GetPlugInCount() override { return chain.GetCount(); }
    bustest::PassNode node;
    // Part of the bin, so the Chain pointers that tests hold are good only as long as the bin
    // exists.
    Chain chain;
};

class Bins final : public IBusEffectsBinFactory {
public:
    HRESULT CreateEffectsBin(void*, IBusEffectsBin** bin) override {
        // The caller receives the bin; last merely remembers it so that Buses::Make can reach its
        // chain.
        last = new Bin();
        last->node.SetName(u"bin");
        *bin = last;
        return S_OK;
    }
    Bin* last = nullptr;
};

struct BusDeleter {
    void operator()(CAudioBus* b) const { delete b; }
};
using BusPtr = std::unique_ptr<CAudioBus, BusDeleter>;

struct Buses {
    // The bin factory has to be in place before the first bus is made, or the bus would not get
    // one of these bins.
    Buses() { rig.services.effectsBins = &bins; }
    // A bus of the kind and its chain (null for an output bus).
    BusPtr Make(LONG kind, Chain** chain, LONG id) {
        CAudioBus* b = nullptr;
        // Cleared first, so that a bus which asks for no bin yields a null chain and not the chain
        // of the bus made before it.
        bins.last = nullptr;
        EXPECT_EQ(S_OK, rig.Make(kind, &b, id));
        *chain = bins.last ? &bins.last->chain : nullptr;
        return BusPtr(b);
    }
    bustest::Rig rig;
    Bins bins;
};

std::vector<BYTE> Bytes(const std::string& text) { return std::vector<BYTE>(text.begin(), text.end()); }

// A state unlike any other: every byte value, a zero run and the tag.
std::vector<BYTE> State(int tag, size_t size) {
    std::vector<BYTE> s(size);
    // As 131 is odd, 256 consecutive bytes take every value once, and the tag shifts the start:
    // tag 1 begins 17, 148, 23. A size of 1 with tag 2 gives the single byte 34.
    for (size_t i = 0; i < size; ++i) s[i] = BYTE((i * 131 + size_t(tag) * 17) & 0xFF);
    // Bytes 20 to 39 become zero in longer states, so a copy that stopped at a zero byte would
    // come out short.
    if (size > 40) std::fill(s.begin() + 20, s.begin() + 40, BYTE(0));
    return s;
}

struct TempDir {
    TempDir() {
        char pattern[] = "/tmp/bussettings-XXXXXX";
        // mkdtemp fills in the pattern in place. On failure the path stays empty, which the test
        // asserts against and the destructor checks before removing anything.
        path = mkdtemp(pattern) ? pattern : "";
    }
    ~TempDir() {
        if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
    }
    // An empty vector still creates a file of zero length, which cmp needs to compare empty
    // states. If the file cannot be opened its name is returned all the same, and the comparison
    // then fails.
    std::string Write(const std::string& name, const std::vector<BYTE>& bytes) const {
        const std::string file = path + "/" + name;
        FILE* f = std::fopen(file.c_str(), "wb");
        if (!f) return file;
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return file;
    }
    std::string path;
};

// Whether cmp finds the two blobs identical.
bool SameByCmp(const TempDir& dir, const std::string& name, const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
    const std::string fa = dir.Write(name + ".src", a), fb = dir.Write(name + ".dst", b);
    // cmp exits with 0 only for identical files. A difference, a missing file or a cmp that cannot
    // run all give another status and count as not identical.
    return std::system(("cmp -s '" + fa + "' '" + fb + "'").c_str()) == 0;
}

TEST(BusSettingsEffects, TheChainArrivesInOrderWithByteIdenticalStatesAndABypassedEq) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    Buses b;
    Chain* from = nullptr;
    Chain* to = nullptr;
    BusPtr source = b.Make(0, &from, 3);
    BusPtr destination = b.Make(1, &to, 8);
    ASSERT_TRUE(from && to);
    // Two of the three plug-ins share a class, so their order shows only in their states, which
    // differ in content and in length (5000, 1 and 0 bytes).
    from->Add(kGainClass, State(1, 5000));
    from->Add(kDelayClass, State(2, 1));
    from->Add(kGainClass, {});  // an empty state
    from->bypass = TRUE;
    from->EnableEq(TRUE);
    from->EnableEq(FALSE);  // an existing, bypassed EQ
    from->eq.state = State(3, 777);

    ASSERT_EQ(TRUE, CopyBusEffects(source.get(), destination.get()));
    ASSERT_EQ(3, to->GetCount());
    EXPECT_EQ(TRUE, to->bypass);
    for (LONG i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const PlugIn& a = *from->plugIns[size_t(i)];
        const PlugIn& c = *to->plugIns[size_t(i)];
        EXPECT_TRUE(IsEqualGUID(a.classId, c.classId));
        EXPECT_TRUE(SameByCmp(dir, "plugin" + std::to_string(i), a.state, c.state));
        EXPECT_EQ(LONG(a.state.size()), c.toldSize);  // told before the load
        // Exactly one load each, including the plug-in whose state is empty.
        EXPECT_EQ(1, c.loads);
        EXPECT_EQ(3, to->modes[size_t(i)]);
        // The copy asked for an identity of its own.
        EXPECT_TRUE(IsEqualGUID(GUID_NULL, to->askedIds[size_t(i)]));
        EXPECT_FALSE(IsEqualGUID(from->instanceIds[size_t(i)], to->instanceIds[size_t(i)]));
    }
    ASSERT_NE(nullptr, to->eqNode);
    EXPECT_TRUE(to->IsEqBypassed());
    EXPECT_TRUE(SameByCmp(dir, "eq", from->eq.state, to->eq.state));
    // On and then off, in that order: the first call creates the EQ and the second bypasses it.
    EXPECT_EQ(std::vector<BOOL>({TRUE, FALSE}), to->enables);
}

TEST(BusSettingsEffects, TheEqSwitchFollowsTheSource) {
    struct Case {
        const char* name;
        bool sourceEq, sourceOn;
        bool eqExists, eqOn, stateCopied;
    } cases[] = {
        {"an active EQ", true, true, true, true, true},
        {"a bypassed EQ", true, false, true, false, true},
        {"no EQ", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Buses b;
        Chain* from = nullptr;
        Chain* to = nullptr;
        BusPtr source = b.Make(0, &from, 3);
        BusPtr destination = b.Make(0, &to, 4);
        if (c.sourceEq) {
            from->EnableEq(TRUE);
            // For an active EQ this repeats the first call and changes nothing; for a bypassed one
            // it switches off the EQ just created.
            from->EnableEq(c.sourceOn);
        }
        // Set even where the source has no EQ, so in the last case a copy that skipped the check
        // for one would carry these bytes over.
        from->eq.state = Bytes("band settings");
        ASSERT_EQ(TRUE, CopyBusEffects(source.get(), destination.get()));
        EXPECT_EQ(c.eqExists, to->eqNode != nullptr);
        EXPECT_EQ(!c.eqOn, bool(to->IsEqBypassed()));
        EXPECT_EQ(c.stateCopied ? Bytes("band settings") : std::vector<BYTE>{}, to->eq.state);
    }
}

// The first case shows that every source state is saved before the destination is touched. Later
// failures do not stop the copy: the remaining plug-ins and the bypass still arrive, and only the
// result tells. A class that cannot be made does not even turn the result to FALSE.
TEST(BusSettingsEffects, FailuresLeaveTheDestinationsChainOrStopWithFalse) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; each case gets
        // its two chains as arguments.
        void (*arrange)(Chain& from, Chain& to);
        BOOL result;
        std::vector<std::string> destination;  // the destination's states after, in order
        BOOL bypass;                            // the destination's bypass after
    } cases[] = {
        {"a source state that cannot be saved touches nothing",
         [](Chain& f, Chain&) { f.plugIns[1]->saveFails = true; }, FALSE, {"kept"}, FALSE},
        {"copies follow what the destination holds", [](Chain&, Chain&) {}, TRUE, {"kept", "first", "second"}, TRUE},
        {"a class the destination cannot make is skipped, the next goes in its place",
         [](Chain&, Chain& t) { t.refuse = kGainClass; }, TRUE, {"kept", "second"}, TRUE},
        {"a plug-in of another class is not given the state",
         [](Chain&, Chain& t) { t.substitute = kGainClass; }, FALSE, {"kept", "", "second"}, TRUE},
        {"a state the new plug-ins refuse is reported", [](Chain&, Chain& t) { t.refuseLoads = true; }, FALSE,
         {"kept", "", ""}, TRUE},
        {"an EQ that cannot be saved is reported", [](Chain& f, Chain&) {
             // The EQ has to exist first, since a source without one is never asked to save it and
             // the failure would not occur.
             f.EnableEq(TRUE);
             f.eq.saveFails = true;
         }, FALSE, {"kept", "first", "second"}, TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Buses b;
        Chain* from = nullptr;
        Chain* to = nullptr;
        BusPtr source = b.Make(0, &from, 3);
        BusPtr destination = b.Make(0, &to, 4);
        from->Add(kGainClass, Bytes("first"));
        from->Add(kDelayClass, Bytes("second"));
        from->bypass = TRUE;
        // The destination already holds one plug-in, so the copies belong at index 1 and 2. When
        // the first is refused, the second goes to index 1.
        to->Add(kDelayClass, Bytes("kept"));
        // Runs after both chains are filled, because a case may reach for a particular plug-in,
        // such as the source's second.
        c.arrange(*from, *to);
        EXPECT_EQ(c.result, CopyBusEffects(source.get(), destination.get()));
        std::vector<std::string> states;
        // The states become strings, so a failed comparison prints readable text.
        for (PlugIn* p : to->plugIns) states.emplace_back(p->state.begin(), p->state.end());
        EXPECT_EQ(c.destination, states);
        EXPECT_EQ(c.bypass, to->bypass);
    }
}

TEST(BusSettingsEffects, OutputBusesAndChainsThatCannotBeEditedCopyNothing) {
    Buses b;
    Chain* from = nullptr;
    Chain* to = nullptr;
    Chain* none = nullptr;
    BusPtr source = b.Make(0, &from, 3);
    BusPtr destination = b.Make(0, &to, 4);
    BusPtr output = b.Make(2, &none, 5);
    ASSERT_EQ(nullptr, none);
    from->Add(kGainClass, Bytes("first"));
    // With a plug-in and a set bypass in the source, any copy that did happen would show in the
    // two checks at the end.
    from->bypass = TRUE;
    EXPECT_EQ(FALSE, CopyBusEffects(source.get(), output.get()));
    EXPECT_EQ(FALSE, CopyBusEffects(output.get(), destination.get()));
    EXPECT_EQ(FALSE, CopyBusEffects(nullptr, destination.get()));
    EXPECT_EQ(FALSE, CopyBusEffects(source.get(), nullptr));
    // Both buses have chains by now, but the destination's no longer offers the editing interface,
    // so nothing can be inserted and its bypass must stay as it was.
    to->editable = false;
    EXPECT_EQ(FALSE, CopyBusEffects(source.get(), destination.get()));
    EXPECT_EQ(0, to->GetCount());
    EXPECT_EQ(FALSE, to->bypass);
}

}  // namespace bussettingstest
