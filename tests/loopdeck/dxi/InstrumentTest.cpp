// The instrument and its name lists, as a host reaches them through the filter's soft-synth faces.
#include <cstring>
#include <set>

#include "midiplugins/instruments/SoftInstrument.h"
#include "tests/loopdeck/dxi/DxiTestSupport.h"

using namespace dxitest;

namespace {

// Exercises one synth instrument and its name lists from two sides: directly through
// IMfxSoftSynth2 on a filter built around a TestSynth, and through a CMidiOutSoftware port that
// wraps the same filter for the host. SynthRig owns the two references that Create and
// QueryInterface hand out and drops them when a test's scope ends. Its expectations record a
// failure without stopping, which is why the destructor tests synth before releasing it.
// Interfaces that a test gets from the rig carry their own references, so the test has to release
// them. AsList and Title turn a list's IUnknown into something that can be compared.
struct SynthRig {
    SynthRig() {
        EXPECT_EQ(loopdeck::CFilter::Create(std::make_unique<TestSynth>(), GUID_NULL, GUID_NULL, nullptr, &unknown),
                  S_OK);
        EXPECT_EQ(unknown->QueryInterface(IID_IMfxSoftSynth2, reinterpret_cast<void**>(&synth)), S_OK);
    }
    ~SynthRig() {
        if (synth) synth->Release();
        unknown->Release();
    }
    IUnknown* unknown = nullptr;
    IMfxSoftSynth2* synth = nullptr;
};

// The query adds a reference, so the caller ends up owing two releases: one for the returned face
// and one for the list it passed in.
IMfxNameList2* AsList(IUnknown* list) {
    IMfxNameList2* face = nullptr;
    EXPECT_EQ(list->QueryInterface(IID_IMfxNameList2, reinterpret_cast<void**>(&face)), S_OK);
    return face;
}

// The buffer starts zeroed, so a GetTitle that writes nothing yields an empty string and not stray
// bytes.
std::string Title(IMfxNameList2* list) {
    char title[64] = {};
    EXPECT_EQ(list->GetTitle(title, sizeof title), S_OK);
    return title;
}

}  // namespace

TEST(DxiInstrument, BothSoftSynthFacesAreOneAndEveryChannelGetsTheOneInstrument) {
    SynthRig rig;
    IMfxSoftSynth* first = nullptr;
    ASSERT_EQ(rig.unknown->QueryInterface(IID_IMfxSoftSynth, reinterpret_cast<void**>(&first)), S_OK);
    // The upcast is needed for the comparison: equal pointers then mean that both queries lead to
    // one implementation of the base face.
    EXPECT_EQ(static_cast<IMfxSoftSynth*>(rig.synth), first);
    first->Release();

    IMfxInstrument* a = nullptr;
    IMfxInstrument* b = nullptr;
    ASSERT_EQ(rig.synth->GetInstrument(0, &a), S_OK);
    ASSERT_EQ(rig.synth->GetInstrument(15, &b), S_OK);
    // Channels 0 and 15 are the two ends of the range. The pointers match, but each call gave a
    // reference, hence the two releases below.
    EXPECT_EQ(a, b);
    EXPECT_EQ(rig.synth->GetInstrument(0, nullptr), E_POINTER);

    // The name and its terminator need name length + 1 bytes.
    char name[10] = {};
    // "TestSynth" has nine characters, so 10 bytes fit exactly and 9 are one short. A short buffer
    // is refused here, whereas GetTitle cuts the text to fit.
    EXPECT_EQ(a->GetInstrumentName(name, 10), S_OK);
    EXPECT_STREQ(name, "TestSynth");
    EXPECT_EQ(a->GetInstrumentName(name, 9), E_POINTER);
    a->Release();
    b->Release();
}

TEST(DxiInstrument, BankAndPatchRangesRunFromMinusOne) {
    SynthRig rig;
    struct Case {
        LONG bank, patch;
        HRESULT query, validate;
    } cases[] = {
        {-1, -1, S_FALSE, S_OK},         {0, 0, S_FALSE, S_OK},
        {16383, 127, S_FALSE, S_OK},     {16384, 0, E_INVALIDARG, E_INVALIDARG},
        {0, 128, E_INVALIDARG, E_INVALIDARG}, {-2, 0, E_INVALIDARG, E_INVALIDARG},
    };
    // The exact code matters: for a valid pair the query answers S_FALSE and the validation S_OK,
    // and both count as success. Bank 16383 and patch 127 are the last accepted values, and -1 is
    // accepted for both.
    for (const Case& c : cases) {
        EXPECT_EQ(rig.synth->QueryBankPatch(c.bank, c.patch), c.query) << c.bank << "/" << c.patch;
        EXPECT_EQ(rig.synth->ValidateBankPatch(c.bank, c.patch), c.validate) << c.bank << "/" << c.patch;
    }
    LONG* banks = nullptr;
    DWORD count = 0;
    ASSERT_EQ(rig.synth->GetBankList(&banks, &count), S_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(banks[0], 0);
    // The array comes from the COM task allocator and belongs to the caller.
    CoTaskMemFree(banks);
    EXPECT_EQ(rig.synth->GetBankList(nullptr, &count), E_POINTER);
}

TEST(DxiInstrument, ListsAreBuiltOnceWithTheirTitlesAndSizesAndNameNothing) {
    SynthRig rig;
    struct Case {
        const char* what;
        // Lambdas without captures convert to plain function pointers, which lets getters with
        // different arguments share one table.
        HRESULT (*get)(IMfxSoftSynth2*, IUnknown**);
        HRESULT answer;
        const char* title;
        LONG size;
    } cases[] = {
        {"patch", [](IMfxSoftSynth2* s, IUnknown** l) { return s->GetPatchNames(5, l); }, S_OK, "TestSynth Patches", 128},
        {"note", [](IMfxSoftSynth2* s, IUnknown** l) { return s->GetNoteNames(0, 0, l); }, S_FALSE, "TestSynth Notes", 128},
        {"controller", [](IMfxSoftSynth2* s, IUnknown** l) { return s->GetControllerNames(l); }, S_OK,
         "TestSynth Controllers", 128},
        {"rpn", [](IMfxSoftSynth2* s, IUnknown** l) { return s->GetRpnNames(l); }, S_OK, "TestSynth RPNs", 16383},
        {"nrpn", [](IMfxSoftSynth2* s, IUnknown** l) { return s->GetNrpnNames(l); }, S_OK, "TestSynth NRPNs", 16383},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IUnknown* first = nullptr;
        IUnknown* again = nullptr;
        // The note getter answers S_FALSE and still hands over a list, so the code is compared
        // with the table and the pointer is checked separately.
        ASSERT_EQ(c.get(rig.synth, &first), c.answer);
        ASSERT_EQ(c.get(rig.synth, &again), c.answer);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first, again);
        IMfxNameList2* list = AsList(first);
        EXPECT_EQ(Title(list), c.title);
        // The count starts at -1 so that the expected 0 can't come from a call that wrote nothing;
        // the "x" in the name buffer below does the same for the empty name.
        LONG size = 0, defined = -1;
        EXPECT_EQ(list->GetCount(&size), S_OK);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(list->GetDefinedCount(&defined), S_OK);
        EXPECT_EQ(defined, 0);
        char name[8] = "x";
        EXPECT_EQ(list->GetName(5, name, sizeof name), S_OK);
        EXPECT_STREQ(name, "");
        // Indexes run from 0 to size - 1. With 128 entries, 127 is the last one, and 128 is
        // refused like -1.
        EXPECT_EQ(list->GetName(c.size, name, sizeof name), E_INVALIDARG);
        EXPECT_EQ(list->GetName(-1, name, sizeof name), E_INVALIDARG);
        // An entry without a name is no error for GetName, which gives an empty string; FindName
        // is the call that reports its absence.
        EXPECT_EQ(list->FindName(5, name, sizeof name), S_FALSE);
        list->Release();
        first->Release();
        again->Release();
    }
    // Another bank has its own list; an out-of-range bank none.
    IUnknown* five = nullptr;
    IUnknown* six = nullptr;
    ASSERT_EQ(rig.synth->GetPatchNames(5, &five), S_OK);
    ASSERT_EQ(rig.synth->GetPatchNames(6, &six), S_OK);
    EXPECT_NE(five, six);
    five->Release();
    six->Release();
    IUnknown* none = nullptr;
    // These are the nearest values outside the bank range of -1 to 16383. The failing calls are
    // expected to give no list, so nothing is released for them.
    EXPECT_EQ(rig.synth->GetPatchNames(16384, &none), E_INVALIDARG);
    EXPECT_EQ(rig.synth->GetNoteNames(-2, 0, &none), E_INVALIDARG);
    EXPECT_EQ(rig.synth->GetControllerNames(nullptr), E_POINTER);
}

TEST(DxiInstrument, ATitleIsCutToTheBufferAndAListOutlivesTheFilterThatMadeIt) {
    IUnknown* kept = nullptr;
    {
        SynthRig rig;
        ASSERT_EQ(rig.synth->GetRpnNames(&kept), S_OK);
    }
    // The rig is gone by now, so the list lives on the reference in kept until the query adds a
    // second one.
    IMfxNameList2* list = AsList(kept);
    kept->Release();
    char title[6];
    // Filling the buffer with 'x' proves that GetTitle writes the terminator itself: 6 bytes take
    // five characters and the zero.
    std::memset(title, 'x', sizeof title);
    EXPECT_EQ(list->GetTitle(title, 6), S_OK);
    EXPECT_STREQ(title, "TestS");
    // Nothing is written for a size of 0.
    title[0] = 'x';
    EXPECT_EQ(list->GetTitle(title, 0), S_OK);
    EXPECT_EQ(title[0], 'x');
    EXPECT_EQ(list->QueryNameAttribute(0), S_FALSE);
    EXPECT_EQ(list->QueryNameAttributeRange(0, 1, 2, 3), S_FALSE);
    IUnknown* other = nullptr;
    EXPECT_EQ(list->QueryInterface(IID_IMfxInstrument, reinterpret_cast<void**>(&other)), E_NOINTERFACE);
    // A count of 0 shows that this was the last reference: the filter left none behind, and the
    // refused query above took none.
    EXPECT_EQ(list->Release(), 0u);
}

TEST(DxiInstrument, TheMarkerMapAnswersThePitchAtABeatTimeAndMinusOneWithoutAMap) {
    SynthRig rig;
    loopdeck::CFilter* filter = AsFilter(rig.unknown);
    EXPECT_EQ(filter->QueryMarkerMap(0), -1);

    HostContext host;
    host.markers = true;
    // AttachContext uses up one reference of the pointer it is given, so the test adds it first.
    // After DetachContext the count is back at 0.
    host.AddRef();
    ASSERT_EQ(filter->AttachContext(static_cast<IMfxTempoMap*>(&host)), S_OK);
    // Pitch 0 is a real answer at the start of the map, which is why a missing map has to be
    // reported as -1.
    EXPECT_EQ(filter->QueryMarkerMap(0), 0);
    EXPECT_EQ(filter->QueryMarkerMap(loopdeck::kBeatTimePerQuarter), 7);
    EXPECT_EQ(host.lastMarkerFormat, DWORD(MFX_TIME_FIXEDTICKS));
    filter->DetachContext();
    // The same beat time gave 7 a moment ago, so no pitch or map is kept past the disconnect.
    EXPECT_EQ(filter->QueryMarkerMap(loopdeck::kBeatTimePerQuarter), -1);
    EXPECT_EQ(host.refs, 0);

    HostContext plain;
    plain.AddRef();
    ASSERT_EQ(filter->AttachContext(static_cast<IMfxTempoMap*>(&plain)), S_OK);
    // A connected host that offers no markers gets the same answer as no host at all.
    EXPECT_EQ(filter->QueryMarkerMap(loopdeck::kBeatTimePerQuarter), -1);
    filter->DetachContext();
}

// The host's view of the test synth through its port: sixteen instruments, one per channel, named
// as the synth names itself, with one melodic bank and titled lists that name nothing.
TEST(DxiInstrument, ThePortGivesOneHostInstrumentPerChannel) {
    SynthRig rig;
    // The port receives the factory by address, so the factory is declared outside the inner scope
    // and outlives it.
    CSoftInstrumentFactory factory;
    {
        CMidiOutSoftware port(u"TestSynth 1", rig.unknown, GUID{}, &factory);
        std::set<IInstrument*> distinct;
        for (int c = 0; c < 16; ++c) {
            // The cast is unchecked and relies on the port's instruments having been made by this
            // CSoftInstrumentFactory.
            auto* instrument = static_cast<CSoftInstrument*>(port.GetChannelInstrument(c));
            ASSERT_NE(instrument, nullptr);
            EXPECT_EQ(instrument->GetIndex(), c);
            distinct.insert(instrument);
        }
        EXPECT_EQ(distinct.size(), 16u);

        IInstrument* instrument = port.GetChannelInstrument(9);
        EXPECT_EQ(std::u16string(instrument->GetName()), u"TestSynth");
        LONG* banks = nullptr;
        LONG count = 0;
        ASSERT_TRUE(instrument->GetBanks(&banks, &count));
        ASSERT_EQ(count, 1);
        EXPECT_EQ(banks[0], 0);
        CoTaskMemFree(banks);
        EXPECT_FALSE(instrument->IsDrumPatch(0, 0));
        EXPECT_FALSE(instrument->IsDrumPatch(128, 35));

        // The patch list has 16383 entries on this side although the synth's own list counts 128;
        // the other four sizes agree with the synth's counts.
        struct Case {
            CNameList* list;
            const char16_t* title;
            LONG size;
        } cases[] = {
            {instrument->GetPatchNames(5), u"TestSynth Patches", 16383},
            {instrument->GetControllerNames(), u"TestSynth Controllers", 128},
            {instrument->GetRPNNames(), u"TestSynth RPNs", 16383},
            {instrument->GetNRPNNames(), u"TestSynth NRPNs", 16383},
            // The note list comes with S_FALSE: kept, but its title is not asked.
            {instrument->GetNoteNames(0, 0), u"", 128},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.title, c.title + std::char_traits<char16_t>::length(c.title)));
            ASSERT_NE(c.list, nullptr);
            EXPECT_EQ(std::u16string(c.list->GetListName()), c.title);
            EXPECT_EQ(c.list->GetSize(), c.size);
            EXPECT_FALSE(c.list->HasAnyName(FALSE));
            EXPECT_EQ(std::u16string(c.list->GetName(5).GetString()), u"5");
            EXPECT_EQ(std::u16string(c.list->GetName(-1).GetString()), u"---");
            LONG value = 0;
            EXPECT_FALSE(c.list->FindValue(u"5", &value));
        }
        EXPECT_TRUE(cases[4].list->IsNoteNameList());
        // Two requests for the same bank reach the synth's one list.
        CNameList* again = instrument->GetPatchNames(5);
        // IsSameList is used because the question is whether two host lists stand for one synth
        // list, whatever their own addresses are.
        EXPECT_TRUE(again->IsSameList(cases[0].list));
        EXPECT_FALSE(again->IsSameList(cases[2].list));
        again->Release();
        for (const Case& c : cases) c.list->Release();
    }
}
