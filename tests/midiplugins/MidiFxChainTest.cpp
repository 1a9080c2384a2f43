// The per-track chain of MIDI effects: positions, moves, bypass, descriptors, and effects made
// from the registry store or from in-process factories, with a placeholder where one is missing.
#include "midiplugins/events/MidiFxChain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/ClassRegistry.h"
#include "platform/com/Persist.h"
#include "platform/com/Stream.h"
#include "platform/win/Memory.h"
#include "tests/midiplugins/HostProject.h"
#include "tests/midiplugins/TestFxStore.h"

namespace {

// An in-process effect that remembers which context it was given.
struct ChainFx : IMfxEventFilter, IPersistStream {
    // The count starts at 1 for the test's own hold on the object. Release only counts down and
    // deletes nothing, so an effect can live on the stack, and a count back at 1 proves that the
    // chain has let go of it.
    ULONG refs = 1;
    CLSID id{};
    // When false, QueryInterface refuses IPersist and IPersistStream, which turns the object into
    // an effect that has no class id or state to give.
    bool persist = true;
    IUnknown* context = nullptr;
    int detaches = 0;
    STDMETHOD(QueryInterface)(REFIID riid, void** o) override {
        // Both bases derive from IUnknown, so a plain IUnknown request has two possible answers.
        // It is always answered through IMfxEventFilter, the same base U() and Order() use;
        // otherwise pointer comparisons between them would fail.
        if (riid == IID_IUnknown || riid == IID_IMfxEventFilter) *o = static_cast<IMfxEventFilter*>(this);
        else if ((riid == IID_IPersistStream || riid == IID_IPersist) && persist) *o = static_cast<IPersistStream*>(this);
        else *o = nullptr;
        if (!*o) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    STDMETHOD(AttachContext)(IUnknown* c) override {
        context = c;
        return S_OK;
    }
    STDMETHOD(DetachContext)() override {
        // Counted so a test can tell one detach from none or from two.
        ++detaches;
        context = nullptr;
        return S_OK;
    }
    STDMETHOD(OnPlayStart)(LONG, IMfxEventQueue*) override { return S_OK; }
    STDMETHOD(OnPlayLoop)(LONG, LONG, IMfxEventQueue*) override { return S_OK; }
    STDMETHOD(OnPlayStop)(LONG, IMfxEventQueue*) override { return S_OK; }
    STDMETHOD(ProcessEvents)(LONG, LONG, IMfxEventQueue*, IMfxEventQueue*) override { return S_OK; }
    STDMETHOD(FilterInput)(IMfxDataQueue*, IMfxDataQueue*) override { return S_OK; }
    STDMETHOD(GetClassID)(CLSID* c) override {
        *c = id;
        return S_OK;
    }
    STDMETHOD(IsDirty)() override { return S_FALSE; }
    STDMETHOD(Load)(IStream*) override { return S_OK; }
    // The bytes are written before the result is returned, so with saveResult set to E_FAIL the
    // stream is left holding a half-finished save.
    STDMETHOD(Save)(IStream* s, BOOL) override {
        ULONG put = 0;
        if (!saveBytes.empty()) s->Write(saveBytes.data(), static_cast<ULONG>(saveBytes.size()), &put);
        return saveResult;
    }
    HRESULT saveResult = S_OK;
    std::vector<BYTE> saveBytes;
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER*) override { return E_NOTIMPL; }
};

// A direct conversion from ChainFx to IUnknown would be ambiguous and would not compile, so the
// path through IMfxEventFilter is spelled out.
IUnknown* U(ChainFx& fx) { return static_cast<IMfxEventFilter*>(&fx); }

// What the chain publishes for playback: the effects played, and those given transport notices.
std::pair<std::vector<ChainFx*>, std::vector<ChainFx*>> Published(CMidiFxChain& chain) {
    // The pointers are copied out inside the callback and no references are taken. The downcasts
    // hold only for chains filled with ChainFx objects; an effect from the store or a placeholder
    // must not be read this way.
    return chain.ReadPlayList([](const MidiFxPlayList& list) {
        std::pair<std::vector<ChainFx*>, std::vector<ChainFx*>> out;
        for (IMfxEventFilter* f : list.playing) out.first.push_back(static_cast<ChainFx*>(f));
        for (IMfxEventFilter* f : list.notified) out.second.push_back(static_cast<ChainFx*>(f));
        return out;
    });
}

std::vector<ChainFx*> Order(CMidiFxChain& chain) {
    std::vector<ChainFx*> out;
    // Undoes U() step by step: from IUnknown back to the IMfxEventFilter base, then to the whole
    // object. The pointer from GetPlugIn on the entry is borrowed here and is not released.
    for (int i = 0; i < chain.GetCount(); ++i) out.push_back(static_cast<ChainFx*>(static_cast<IMfxEventFilter*>(chain.GetAt(i)->GetPlugIn())));
    return out;
}

// {D1E0C6A4-3B5F-4E2A-8C7D-9F1B2A3C4D5E}: registered nowhere.
constexpr CLSID kMissing = {0xD1E0C6A4, 0x3B5F, 0x4E2A, {0x8C, 0x7D, 0x9F, 0x1B, 0x2A, 0x3C, 0x4D, 0x5E}};

}  // namespace

// Index rules are checked against three effects and a second chain, each time comparing the
// chain's own order with the list it publishes, since a change must reach both. The reference
// counts show when an entry and its play list have dropped an effect.
TEST(MidiFxChain, PositionsMovesAndBypass) {
    HostProject p;
    CMidiFxChain chain(&p.seq, {});
    ChainFx a, b, c, d;
    EXPECT_FALSE(chain.InsertPlugInObject(1, U(a)));  // beyond the end
    ASSERT_TRUE(chain.InsertPlugInObject(0, U(a)));
    ASSERT_TRUE(chain.InsertPlugInObject(1, U(b)));
    ASSERT_TRUE(chain.InsertPlugInObject(2, U(c)));
    EXPECT_EQ(a.refs, 3u);  // the entry's and the play list's

    // Each row starts from the order the row before left, beginning with a, b, c. The target is
    // counted before the effect is taken out: 0 to 2 puts a in front of c and gives b, a, c, while
    // 0 to 3, the count, moves b to the end and gives a, c, b.
    struct Move {
        int from, to;
        std::vector<ChainFx*> want;
    } moves[] = {
        {0, 2, {&b, &a, &c}},
        {0, 3, {&a, &c, &b}},
        {2, 0, {&b, &a, &c}},
        {1, 1, {&b, &a, &c}},
    };
    for (const Move& m : moves) {
        ASSERT_TRUE(chain.MovePlugIn(m.from, &chain, m.to)) << m.from << "->" << m.to;
        EXPECT_EQ(Order(chain), m.want) << m.from << "->" << m.to;
        EXPECT_EQ(Published(chain).first, m.want) << m.from << "->" << m.to;
    }
    // With three effects the largest target is 3, the end, so 4 is refused. As a source 3 is
    // refused too, because it names no entry.
    EXPECT_FALSE(chain.MovePlugIn(0, &chain, 4));
    EXPECT_FALSE(chain.MovePlugIn(3, &chain, 0));

    CMidiFxChain other(&p.seq, {});
    ASSERT_TRUE(other.InsertPlugInObject(0, U(d)));
    // The order is b, a, c at this point, so index 0 is b. Target 1 equals the other chain's count
    // and so appends behind d.
    ASSERT_TRUE(chain.MovePlugIn(0, &other, 1));  // b to the end of the other chain
    EXPECT_EQ(Order(chain), (std::vector<ChainFx*>{&a, &c}));
    EXPECT_EQ(Order(other), (std::vector<ChainFx*>{&d, &b}));
    EXPECT_EQ(Published(chain).first, (std::vector<ChainFx*>{&a, &c}));
    EXPECT_EQ(Published(other).first, (std::vector<ChainFx*>{&d, &b}));

    // Index 1 is now c, because b has left and the chain holds a, c.
    chain.SetPlugInBypass(1, 1);
    chain.SetPlugInBypass(7, 1);  // ignored
    EXPECT_EQ(chain.GetPlugInBypass(1), 1u);
    EXPECT_EQ(chain.GetPlugInBypass(0), 0u);
    // Reading at an index outside the chain answers 0, the same as an effect that is not bypassed.
    EXPECT_EQ(chain.GetPlugInBypass(-1), 0u);
    // A bypassed effect is not played but still hears the transport; a bypassed chain plays none.
    EXPECT_EQ(Published(chain).first, (std::vector<ChainFx*>{&a}));
    EXPECT_EQ(Published(chain).second, (std::vector<ChainFx*>{&a, &c}));
    // The value is kept as given: 3 reads back as 3 and is not reduced to 1. Anything but 0 used
    // here empties the played list and leaves the notified list as it was.
    chain.SetChainBypass(3);
    EXPECT_EQ(chain.GetChainBypass(), 3u);
    EXPECT_TRUE(Published(chain).first.empty());
    EXPECT_EQ(Published(chain).second, (std::vector<ChainFx*>{&a, &c}));

    EXPECT_FALSE(chain.RemovePlugIn(2));
    // Removing drops both the entry's and the play list's reference, so a goes from 3 back to 1
    // after exactly one detach. The chain is still bypassed, so the change is visible in the
    // notified list and not in the played one.
    ASSERT_TRUE(chain.RemovePlugIn(0));
    EXPECT_EQ(a.detaches, 1);
    EXPECT_EQ(a.refs, 1u);
    EXPECT_EQ(Published(chain).second, (std::vector<ChainFx*>{&c}));
    // The effects were declared after this chain and are destroyed before it. It has to be emptied
    // here, or its destructor would still hold pointers to objects that are gone.
    chain.RemoveAll();
    other.RemoveAll();
    EXPECT_TRUE(chain.IsEmpty());
    EXPECT_EQ(b.refs, 1u);
    EXPECT_EQ(c.refs, 1u);
}

TEST(MidiFxChain, InsertsFromTheStoreWithOneSharedContext) {
    // The empty u"" literal in front of the macro makes the compiler join both into one char16_t
    // string.
    ASSERT_TRUE(RegisterTestFx(kTransposeFxClass, u"" TALVO_TRANSPOSE_FX, u"Transpose"));
    HostProject p;
    CMidiFxChain chain(&p.seq, {});
    // The count is exact, not relative, so the store this test sees may hold no other MIDI effect.
    ASSERT_EQ(GetMidiFilterCount(), 1);
    CLSID listed{};
    GetMidiFilterClsid(0, &listed);
    EXPECT_EQ(listed, kTransposeFxClass);
    // Filled with a known id beforehand, so that an index past the list can be seen to leave the
    // output alone.
    CLSID untouched = kMissing;
    GetMidiFilterClsid(5, &untouched);
    EXPECT_EQ(untouched, kMissing);

    FxPlugInInfo info;
    info.classId = kTransposeFxClass;
    info.bypass = 1;
    // The chain is empty, so 0 is the only position it takes. Position 2 would leave a gap, and a
    // position beyond the end is refused, not moved to the end.
    EXPECT_EQ(chain.InsertPlugIn(2, &info, 0), E_FAIL);
    EXPECT_NE(info.instanceId, GUID_NULL);  // made before the position is checked
    EXPECT_EQ(chain.InsertPlugIn(-1, &info, 0), E_FAIL);
    // The id made during the refused inserts stays in info and is reused by the insert that
    // succeeds. The descriptor read back below has this same id, so a caller can retry with the
    // same info.
    const GUID first = info.instanceId;
    ASSERT_EQ(chain.InsertPlugIn(0, &info, 0), S_OK);
    FxPlugInInfo second;
    second.classId = kTransposeFxClass;
    ASSERT_EQ(chain.InsertPlugIn(1, &second, 0), S_OK);  // count: appends
    ASSERT_EQ(chain.GetCount(), 2);
    EXPECT_NE(second.instanceId, first);
    EXPECT_NE(chain.GetContext(), nullptr);

    FxPlugInInfo back;
    ASSERT_TRUE(chain.GetPlugInInfo(0, &back));
    EXPECT_EQ(back.classId, kTransposeFxClass);
    EXPECT_EQ(back.instanceId, first);
    EXPECT_STREQ(back.name, "Transpose");
    EXPECT_EQ(back.bypass, 1u);
    EXPECT_EQ(back.placeholder, 0u);
    EXPECT_EQ(back.set1, 1u);
    EXPECT_FALSE(chain.GetPlugInInfo(2, &back));
    IUnknown* plug = nullptr;
    // GetPlugIn on the chain hands out a reference that the caller must release, unlike the
    // accessor of the same name on an entry as Order() uses it.
    ASSERT_TRUE(chain.GetPlugIn(1, &plug));
    plug->Release();

    // The same through the descriptor face a file reader holds: its class, instance and bypass.
    IFxChainInsert* insert = nullptr;
    ASSERT_EQ(chain.QueryInterface(IID_IFxChainInsert, reinterpret_cast<void**>(&insert)), S_OK);
    FxPlugInInfo third;
    third.classId = kTransposeFxClass;
    // An instance id that is already set is kept and not replaced by a new one, so an effect read
    // from a file keeps its identity.
    third.instanceId = GUID{7, 7, 7, {7}};
    third.bypass = 1;
    BYTE bytes[kFxDescriptorBytes];
    // The descriptor is the leading kFxDescriptorBytes of the info struct copied raw, so the order
    // and size of those fields are part of the format. A buffer one byte short is refused before
    // anything is inserted.
    std::memcpy(bytes, &third, sizeof bytes);
    EXPECT_EQ(insert->InsertFromDescriptor(2, bytes, sizeof bytes - 1), E_INVALIDARG);
    ASSERT_EQ(insert->InsertFromDescriptor(2, bytes, sizeof bytes), S_OK);
    ASSERT_TRUE(chain.GetPlugInInfo(2, &back));
    EXPECT_EQ(back.instanceId, third.instanceId);
    EXPECT_EQ(back.bypass, 1u);
    third.classId = kMissing;  // no placeholder stands in for a class that cannot be made
    std::memcpy(bytes, &third, sizeof bytes);
    EXPECT_TRUE(FAILED(insert->InsertFromDescriptor(3, bytes, sizeof bytes)));
    // The failed insert left no entry behind: the three from before are still the whole chain.
    EXPECT_EQ(chain.GetCount(), 3);
    insert->Release();
    chain.RemoveAll();
}

TEST(MidiFxChain, MissingClassFailsOrGivesAPlaceholder) {
    HostProject p;
    CMidiFxChain chain(&p.seq, {});
    FxPlugInInfo info;
    info.classId = kMissing;
    // Without the placeholder flag the class lookup's own error comes back unchanged and the chain
    // stays empty.
    EXPECT_EQ(chain.InsertPlugIn(0, &info, 0), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(chain.GetCount(), 0);
    // S_FALSE also counts as success in SUCCEEDED, so a caller that wants to know whether the real
    // effect was made must compare with S_OK or look at the entry's placeholder flag.
    ASSERT_EQ(chain.InsertPlugIn(0, &info, kMidiFxPlaceholderOnFailure), S_FALSE);
    ASSERT_EQ(chain.GetCount(), 1);
    EXPECT_TRUE(chain.GetAt(0)->placeholder);
    FxPlugInInfo back;
    ASSERT_TRUE(chain.GetPlugInInfo(0, &back));
    EXPECT_EQ(back.placeholder, 1u);
    EXPECT_EQ(back.classId, kMissing);  // the missing class, not the placeholder's
    EXPECT_EQ(back.instanceId, info.instanceId);
    // An object the caller made is taken as it is; without IPersistStream it has no descriptor.
    ChainFx bare;
    bare.persist = false;
    ASSERT_TRUE(chain.InsertPlugInObject(1, U(bare)));
    EXPECT_FALSE(chain.GetPlugInInfo(1, &back));
    // The bare effect was declared after the chain and dies first, so the chain must let go of it
    // here.
    chain.RemoveAll();
}

namespace {

// Allows or refuses every load, and remembers what it was told.
struct SafeMode : IMidiFxSafeMode {
    BOOL allow = TRUE;
    std::vector<std::u16string> asked;
    // One call to ReportMissingPlugIn, with the strings copied so they can be compared after the
    // load has ended.
    struct Report {
        UINT id;
        std::u16string plugIn, chain;
        CLSID classId;
    };
    std::vector<Report> reports;
    BOOL AllowPlugInLoad(const std::u16string& label) override {
        // The question is recorded before it is answered, so refused effects appear in the list as
        // well.
        asked.push_back(label);
        return allow;
    }
    void ReportMissingPlugIn(UINT id, const std::u16string& p, const std::u16string& c, REFCLSID cls) override {
        reports.push_back({id, p, c, cls});
    }
};

// Gives back exactly the bytes one save writes. Checks in here are EXPECT and not ASSERT, because
// gtest's ASSERT macros return without a value and cannot be used in a function that returns one.
std::vector<BYTE> Saved(CMidiFxChain& chain) {
    ComPtr<IStream> s;
    // With a null handle and TRUE the stream allocates its own memory and frees it at its last
    // release, so nothing needs freeing here.
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
    EXPECT_EQ(chain.Save(s.Get()), S_OK);
    STATSTG st{};
    s->Stat(&st, 1);
    std::vector<BYTE> bytes(static_cast<size_t>(st.cbSize.QuadPart));
    LARGE_INTEGER zero{};
    // Saving leaves the position at the end; without going back to the start the read would return
    // no bytes.
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG got = 0;
    s->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &got);
    return bytes;
}

// The stream is rewound after it is filled, so Load starts at the first byte. The safe mode may be
// null, in which case nobody is asked and nothing is reported.
HRESULT LoadInto(CMidiFxChain& chain, const std::vector<BYTE>& bytes, IMidiFxSafeMode* safeMode) {
    ComPtr<IStream> s;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
    ULONG put = 0;
    s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &put);
    LARGE_INTEGER zero{};
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
    return chain.Load(s.Get(), safeMode);
}

// A chain "Lead" of the transpose effect (bypassed) and an effect whose class is not installed,
// holding 37 state bytes.
std::vector<BYTE> TwoEffectChunk(HostProject& p) {
    // The registration stays in place after this function returns. Tests that load the chunk rely
    // on it to get the transpose effect as a live object and not as a placeholder.
    EXPECT_TRUE(RegisterTestFx(kTransposeFxClass, u"" TALVO_TRANSPOSE_FX, u"Transpose"));
    CMidiFxChain chain(&p.seq, {});
    chain.SetName(u"Lead");
    chain.SetChainBypass(1);
    FxPlugInInfo live;
    live.classId = kTransposeFxClass;
    live.bypass = 1;
    EXPECT_EQ(chain.InsertPlugIn(0, &live, 0), S_OK);
    FxPlugInInfo gone;
    gone.classId = kMissing;
    EXPECT_EQ(chain.InsertPlugIn(1, &gone, kMidiFxPlaceholderOnFailure), S_FALSE);
    chain.GetAt(1)->name = u"Arpeggio";
    std::vector<BYTE> state(37);
    // Gives 1, 8, 15 and so on up to 36 * 7 + 1 = 253. The values fit a byte without wrapping and
    // are all different, so a lost, shifted or repeated byte changes the saved chunk.
    for (size_t i = 0; i < state.size(); ++i) state[i] = static_cast<BYTE>(i * 7 + 1);
    chain.GetAt(1)->pendingState = state;
    chain.GetAt(1)->hasPendingState = TRUE;
    // Bytes and flag must both be set before this call, which hands the waiting state to the
    // placeholder. From then on a save writes these bytes for the effect that is not installed.
    EXPECT_EQ(chain.GetAt(1)->ApplyPendingState(), S_OK);
    std::vector<BYTE> bytes = Saved(chain);
    chain.RemoveAll();
    return bytes;
}

}  // namespace

TEST(MidiFxChain, SavesLoadsAndSavesAgainToTheSameBytes) {
    HostProject p;
    const std::vector<BYTE> first = TwoEffectChunk(p);
    ASSERT_GT(first.size(), 37u + 2 * 32);

    SafeMode safe;
    CMidiFxChain loaded(&p.seq, {});
    // One entry can be made and the other cannot, and the load still succeeds: a missing class
    // costs a report and a placeholder, not the chain.
    ASSERT_EQ(LoadInto(loaded, first, &safe), S_OK);
    ASSERT_EQ(loaded.GetCount(), 2);
    EXPECT_EQ(loaded.GetName(), u"Lead");
    EXPECT_EQ(loaded.GetChainBypass(), 1u);
    // The question is asked for both entries, the one that is not installed included, in chain
    // order and with a label of chain name, colon and effect name.
    EXPECT_EQ(safe.asked, (std::vector<std::u16string>{u"Lead: Transpose", u"Lead: Arpeggio"}));
    FxPlugInInfo info;
    ASSERT_TRUE(loaded.GetPlugInInfo(0, &info));
    EXPECT_EQ(info.placeholder, 0u);
    EXPECT_EQ(info.bypass, 1u);
    ASSERT_TRUE(loaded.GetPlugInInfo(1, &info));
    EXPECT_EQ(info.placeholder, 1u);
    EXPECT_EQ(info.classId, kMissing);
    EXPECT_STREQ(info.name, "Arpeggio");
    // Both loads were allowed, so the one report comes from the class that could not be made.
    ASSERT_EQ(safe.reports.size(), 1u);
    EXPECT_EQ(safe.reports[0].id, kMidiFxMissingString);
    EXPECT_EQ(safe.reports[0].plugIn, u"Arpeggio");
    EXPECT_EQ(safe.reports[0].chain, u"Lead");
    // Whole chunks are compared, so names, bypass values, instance ids and state must all survive,
    // and the placeholder must save under the class it stands for.
    EXPECT_EQ(Saved(loaded), first);
    loaded.RemoveAll();
}

TEST(MidiFxChain, RefusedEffectsAreKeptAndReportedOnce) {
    HostProject p;
    const std::vector<BYTE> first = TwoEffectChunk(p);
    SafeMode refuse;
    refuse.allow = FALSE;
    CMidiFxChain loaded(&p.seq, {});
    ASSERT_EQ(LoadInto(loaded, first, &refuse), S_OK);
    ASSERT_EQ(loaded.GetCount(), 2);
    // One report for each entry: the transpose effect because it was refused although it is
    // installed, and the other with it. Neither is reported a second time for the same load.
    ASSERT_EQ(refuse.reports.size(), 2u);
    EXPECT_EQ(refuse.reports[0].plugIn, u"Transpose");
    EXPECT_EQ(refuse.reports[0].classId, kTransposeFxClass);
    EXPECT_TRUE(loaded.GetAt(0)->placeholder);
    // Nothing of the refused effect is lost: saving gives back the file's bytes.
    EXPECT_EQ(Saved(loaded), first);
    loaded.RemoveAll();
}

TEST(MidiFxChain, DamagedChunkLoadsNothingAndFails) {
    HostProject p;
    const std::vector<BYTE> good = TwoEffectChunk(p);
    // Tries lengths 0, 7, 14 and so on, all shorter than the chunk, so the cuts fall in the
    // header, the names, the descriptors and the state.
    for (size_t cut = 0; cut < good.size(); cut += 7) {
        CMidiFxChain chain(&p.seq, {});
        SafeMode safe;
        EXPECT_TRUE(FAILED(LoadInto(chain, std::vector<BYTE>(good.begin(), good.begin() + long(cut)), &safe))) << cut;
        EXPECT_EQ(chain.GetCount(), 0) << cut;
        // No question was asked even where the cut lies in the last effect and the first one is
        // whole. The chunk is therefore read to its end before any effect is asked about or made.
        EXPECT_TRUE(safe.asked.empty()) << cut;
    }
    std::vector<BYTE> future = good;
    future[8] = 2;  // a later version of the chain's chunk, its parts missing
    CMidiFxChain chain(&p.seq, {});
    EXPECT_TRUE(FAILED(LoadInto(chain, future, nullptr)));
    EXPECT_EQ(chain.GetCount(), 0);
}

// Follows the two counts involved, the insert's own and that of the effect in its chain, to show
// that the chain lives exactly as long as the insert.
TEST(MidiFxChain, InsertHoldsTheChainUntilItsLastRelease) {
    HostProject p;
    ChainFx fx;
    CMidiFxInsert* insert = new CMidiFxInsert(&p.seq, {});
    ASSERT_TRUE(insert->GetChain()->InsertPlugInObject(0, U(fx)));
    EXPECT_EQ(static_cast<IFxChain*>(insert->GetChain())->GetCount(), 1);
    void* face = nullptr;
    // Adds a second reference to the one from new, so the first Release below answers 1 and the
    // chain is still intact; the second answers 0 and destroys the insert.
    ASSERT_EQ(insert->QueryInterface(IID_IUnknown, &face), S_OK);
    EXPECT_EQ(face, static_cast<IUnknown*>(insert));
    // The insert is a container and does not pose as an event filter, although the effect inside
    // it is one.
    EXPECT_EQ(insert->QueryInterface(IID_IMfxEventFilter, &face), E_NOINTERFACE);
    EXPECT_EQ(insert->Release(), 1u);
    EXPECT_EQ(fx.refs, 3u);  // the entry's and the play list's
    EXPECT_EQ(insert->Release(), 0u);
    EXPECT_EQ(fx.refs, 1u);  // the chain went with it and let its effect go
}

// The installed soft synths as the plug-in menus list them: class id, description, help file and
// topic, each read only when asked for and in that order.
TEST(MidiFxChain, InstalledSoftSynthsFromTheStore) {
    // The store may already list synths, so the counts below are taken relative to this one.
    const int before = GetSoftSynthCount();
    const CLSID full = {0x3A1F0C11, 0x2B4D, 0x4C6E, {0x8F, 0x01, 0x12, 0x23, 0x34, 0x45, 0x56, 0x67}};
    const CLSID bare = {0x3A1F0C12, 0x2B4D, 0x4C6E, {0x8F, 0x01, 0x12, 0x23, 0x34, 0x45, 0x56, 0x67}};
    auto keyOf = [](REFCLSID id) {
        // The text form of a class id has 38 characters with its braces, and the terminating null
        // makes 39.
        WCHAR text[39];
        StringFromGUID2(id, text, 39);
        return u"MfxSoftSynths\\" + std::u16string(text);
    };
    ASSERT_TRUE(SetStoreText(HKEY_CLASSES_ROOT, keyOf(full), u""));
    ASSERT_TRUE(SetStoreText(HKEY_CLASSES_ROOT, keyOf(bare), u""));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, keyOf(full).c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    // Writes to the key opened above, the one for the full entry. The size is in bytes and
    // includes the terminating null, as REG_SZ data should.
    auto setText = [&](LPCWSTR name, const std::u16string& text) {
        return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))) == ERROR_SUCCESS;
    };
    ASSERT_TRUE(setText(u"Description", u"Strings \u00e0 la carte"));
    ASSERT_TRUE(setText(u"HelpFilePath", u"strings.hlp"));
    const DWORD topic = 1207;
    ASSERT_EQ(RegSetValueExW(key, u"HelpFileTopic", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&topic), sizeof topic),
              ERROR_SUCCESS);
    // The entry without a description counts too; what it lacks shows only when its texts are
    // asked for.
    ASSERT_EQ(GetSoftSynthCount(), before + 2);

    int fullAt = -1, bareAt = -1;
    for (int i = 0; i < GetSoftSynthCount(); ++i) {
        CLSID id{};
        // With null for the texts only the id is read, so this succeeds for both entries. The
        // places are searched by id because the order of the keys in the store is not relied on.
        ASSERT_TRUE(GetSoftSynthInfo(i, &id, nullptr, nullptr, nullptr)) << i;
        if (id == full) fullAt = i;
        if (id == bare) bareAt = i;
    }
    ASSERT_GE(fullAt, 0);
    ASSERT_GE(bareAt, 0);
    std::u16string description, help;
    DWORD got = 0;
    CLSID id{};
    ASSERT_TRUE(GetSoftSynthInfo(fullAt, &id, &description, &help, &got));
    EXPECT_EQ(description, u"Strings \u00e0 la carte");
    EXPECT_EQ(help, u"strings.hlp");
    EXPECT_EQ(got, topic);
    // Without a description the reading stops there: the id is given, the rest untouched.
    description = help = u"kept";
    got = 7;
    id = CLSID{};
    EXPECT_FALSE(GetSoftSynthInfo(bareAt, &id, &description, &help, &got));
    EXPECT_TRUE(id == bare);
    EXPECT_EQ(description, u"kept");
    EXPECT_EQ(help, u"kept");
    EXPECT_EQ(got, 7u);
    // The count itself is one past the last valid index.
    EXPECT_FALSE(GetSoftSynthInfo(GetSoftSynthCount(), &id, nullptr, nullptr, nullptr));
    EXPECT_FALSE(GetSoftSynthInfo(-1, &id, nullptr, nullptr, nullptr));
    // A text longer than 260 bytes or of another type is not read.
    ASSERT_TRUE(setText(u"Long", std::u16string(130, u'x')));
    // 129 characters and the null are 130 * 2 = 260 bytes, exactly the limit. The text above has
    // one more character and needs 262.
    ASSERT_TRUE(setText(u"Fits", std::u16string(129, u'x')));
    std::u16string text = u"kept";
    EXPECT_FALSE(ReadRegString(key, u"Long", &text));
    EXPECT_FALSE(ReadRegString(key, u"HelpFileTopic", &text));
    EXPECT_EQ(text, u"kept");
    EXPECT_TRUE(ReadRegString(key, u"Fits", &text));
    EXPECT_EQ(text, std::u16string(129, u'x'));
    RegCloseKey(key);
    // Both keys are removed so that the count returns to where it started and later tests find the
    // store unchanged.
    RegDeleteKeyW(HKEY_CLASSES_ROOT, keyOf(full).c_str());
    RegDeleteKeyW(HKEY_CLASSES_ROOT, keyOf(bare).c_str());
    EXPECT_EQ(GetSoftSynthCount(), before);
}

// A live effect whose save fails keeps the state it was last given or gave, and a save that
// works again writes its own.
TEST(MidiFxChain, FailedSaveOfALiveEffectKeepsItsLastState) {
    HostProject p;
    ChainFx fx;
    CMidiFxChain chain(&p.seq, {});
    ASSERT_TRUE(chain.InsertPlugInObject(0, U(fx)));
    const std::vector<BYTE> loaded = {1, 2, 3, 4, 5};
    // The state has to pass through ApplyPendingState, since that is how an entry comes to know
    // the last state its effect was given.
    chain.GetAt(0)->pendingState = loaded;
    chain.GetAt(0)->hasPendingState = TRUE;
    ASSERT_EQ(chain.GetAt(0)->ApplyPendingState(), S_OK);
    fx.saveResult = E_FAIL;
    fx.saveBytes = {9, 9};  // half written, then the failure
    auto contains = [](const std::vector<BYTE>& hay, const std::vector<BYTE>& needle) {
        return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
    };
    const std::vector<BYTE> withLoaded = {5, 0, 0, 0, 1, 2, 3, 4, 5};  // the size, then the bytes
    // The failed save wrote 9, 9 before failing, and the chunk still holds the five loaded bytes
    // with their size of 5.
    EXPECT_TRUE(contains(Saved(chain), withLoaded));
    fx.saveResult = S_OK;
    fx.saveBytes = {7, 7, 7};
    const std::vector<BYTE> own = Saved(chain);
    EXPECT_TRUE(contains(own, {3, 0, 0, 0, 7, 7, 7}));
    fx.saveResult = E_FAIL;
    // The successful save in between replaced the loaded bytes as the kept state, so the failure
    // now falls back to 7, 7, 7 and the chunk matches the last good one in full.
    EXPECT_EQ(Saved(chain), own);  // the newer state is the one kept
    // Without stream persistence nothing was ever kept: size 0.
    ChainFx bare;
    bare.persist = false;
    CMidiFxChain plain(&p.seq, {});
    ASSERT_TRUE(plain.InsertPlugInObject(0, U(bare)));
    const std::vector<BYTE> none = Saved(plain);
    EXPECT_TRUE(contains(none, {0, 0, 0, 0}));
    chain.RemoveAll();
    plain.RemoveAll();
}

// Names the code page cannot hold come back whole; chunks whose names fit keep their old form.
TEST(MidiFxChain, NamesOutsideTheCodePageSurvive) {
    HostProject p;
    const std::vector<BYTE> plain = TwoEffectChunk(p);
    EXPECT_EQ(plain[8], 0);  // version 0: nothing added
    const std::u16string chainName = u"リード Lead";  // katakana
    // The keyboard sign lies outside the basic plane and takes two char16_t units, so the name
    // also checks that surrogate pairs are kept together.
    const std::u16string fxName = u"Арпеджиатор 🎹";
    CMidiFxChain chain(&p.seq, {});
    chain.SetName(chainName);
    FxPlugInInfo gone;
    gone.classId = kMissing;
    ASSERT_EQ(chain.InsertPlugIn(0, &gone, kMidiFxPlaceholderOnFailure), S_FALSE);
    chain.GetAt(0)->name = fxName;
    const std::vector<BYTE> first = Saved(chain);
    SafeMode safe;
    CMidiFxChain loaded(&p.seq, {});
    ASSERT_EQ(LoadInto(loaded, first, &safe), S_OK);
    EXPECT_EQ(loaded.GetName(), chainName);
    ASSERT_EQ(loaded.GetCount(), 1);
    EXPECT_EQ(loaded.GetAt(0)->name, fxName);
    // The safe-mode question and the report name the effect as the user named it.
    EXPECT_EQ(safe.asked, (std::vector<std::u16string>{chainName + u": " + fxName}));
    ASSERT_EQ(safe.reports.size(), 1u);
    EXPECT_EQ(safe.reports[0].plugIn, fxName);
    // The longer form is as stable as the short one: loading it and saving again changes no byte.
    EXPECT_EQ(Saved(loaded), first);
    // Every cut of the longer form is refused and loads nothing.
    for (size_t cut = 0; cut < first.size(); cut += 5) {
        CMidiFxChain damaged(&p.seq, {});
        // A name set beforehand shows that a failed load leaves the chain as it was, and does not
        // take over the new name before it finds the damage.
        damaged.SetName(u"before");
        EXPECT_TRUE(FAILED(LoadInto(damaged, std::vector<BYTE>(first.begin(), first.begin() + long(cut)), nullptr)))
            << cut;
        EXPECT_EQ(damaged.GetCount(), 0) << cut;
        EXPECT_EQ(damaged.GetName(), u"before") << cut;
    }
    chain.RemoveAll();
    loaded.RemoveAll();
}

// The effect owns one saved-state block: a new one frees the old, null frees it without a
// successor, the same block again stays held, and the effect frees what it holds when it goes.
TEST(MidiFxChain, AnEffectOwnsOneStateBlockAtATime) {
    // GlobalFlags answers GMEM_INVALID_HANDLE once a handle no longer names a block, which makes a
    // free visible from outside.
    auto live = [](HGLOBAL h) { return GlobalFlags(h) != GMEM_INVALID_HANDLE; };
    // Made with new so the test chooses the moment of destruction and can look at the held block
    // afterwards.
    auto* fx = new CMidiFx;
    EXPECT_EQ(fx->SetStateBlock(nullptr), S_OK);  // nothing held, nothing freed
    HGLOBAL first = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 37);
    // The two sizes differ, so GlobalSize further down tells which block the effect is holding.
    HGLOBAL second = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 12);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(fx->SetStateBlock(first), S_OK);
    EXPECT_EQ(fx->GetStateBlock(), first);
    // Freeing the old block first without comparing would destroy the very block being set and
    // leave the effect with a dead handle.
    EXPECT_EQ(fx->SetStateBlock(first), S_OK);
    EXPECT_TRUE(live(first));
    EXPECT_EQ(fx->SetStateBlock(second), S_OK);
    EXPECT_FALSE(live(first));
    EXPECT_TRUE(live(second));
    EXPECT_EQ(GlobalSize(fx->GetStateBlock()), 12u);
    delete fx;
    EXPECT_FALSE(live(second));

    CMidiFx other;
    HGLOBAL third = GlobalAlloc(GMEM_MOVEABLE, 4);
    other.SetStateBlock(third);
    EXPECT_EQ(other.SetStateBlock(nullptr), S_OK);
    EXPECT_FALSE(live(third));
    EXPECT_EQ(other.GetStateBlock(), nullptr);
}
