// Soft-synth instruments over a plug-in that names its sounds, with and without per-channel
// instruments.
#include "midiplugins/instruments/SoftInstrument.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "model/engine/MfxInterfaces.h"
#include "model/engine/MfxSoftSynth.h"
#include "platform/win/Errors.h"

namespace {


// Reports a range of m_size values but names only those in its map, so tests can probe named and
// unnamed values. The count starts at 1 for the test's own hold and has to be 1 again once the
// code under test is done.
class NamingList final : public IMfxNameList2 {
public:
    NamingList(std::string title, LONG size, std::map<LONG, std::string> names)
        : m_title(std::move(title)), m_size(size), m_names(std::move(names)) {}
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        *object = nullptr;
        if (riid != IID_IUnknown && riid != IID_IMfxNameList && riid != IID_IMfxNameList2) return E_NOINTERFACE;
        *object = static_cast<IMfxNameList2*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }  // lives on the test's stack
    STDMETHOD(GetTitle)(char* buffer, LONG cb) override { return Copy(m_title, buffer, cb); }
    STDMETHOD(GetCount)(LONG* count) override {
        *count = m_size;
        return S_OK;
    }
    // An unnamed value succeeds with an empty string here, whereas FindName answers S_FALSE. Both
    // are success codes, so a caller has to look at the text or compare with S_OK to notice a
    // missing name.
    STDMETHOD(GetName)(LONG value, char* buffer, LONG cb) override {
        auto it = m_names.find(value);
        return Copy(it == m_names.end() ? "" : it->second, buffer, cb);
    }
    // Counts the names present, not the range: the patch list has 3 defined names in a size of
    // 128.
    STDMETHOD(GetDefinedCount)(LONG* count) override {
        *count = static_cast<LONG>(m_names.size());
        return S_OK;
    }
    STDMETHOD(QueryNameAttribute)(LONG) override { return S_FALSE; }
    STDMETHOD(QueryNameAttributeRange)(LONG, LONG, LONG, LONG) override { return S_FALSE; }
    STDMETHOD(FindName)(LONG value, char* buffer, LONG cb) override {
        auto it = m_names.find(value);
        if (it == m_names.end()) return S_FALSE;
        return Copy(it->second, buffer, cb);
    }
    ULONG refs = 1;

private:
    // strncpy does not terminate a text that fills the buffer, so the last byte is set by hand. cb
    // has to be at least 1; with cb 5, Snare is cut to Snar.
    static HRESULT Copy(const std::string& text, char* buffer, LONG cb) {
        std::strncpy(buffer, text.c_str(), cb - 1);
        buffer[cb - 1] = 0;
        return S_OK;
    }
    std::string m_title;
    LONG m_size;
    std::map<LONG, std::string> m_names;
};

// Bank 0 is melodic, bank 128 holds drum kits; NRPN 5 is unnamed.
struct NamingLists {
    // Values 0 and 2 differ by letter case alone, which gives the case-insensitive search two
    // candidates.
    NamingList patches{"Fake Patches", 128, {{0, "Grand Piano"}, {1, "Bright piano"}, {2, "grand piano"}}};
    NamingList notes{"Fake Kit", 128, {{36, "Kick"}, {38, "Snare"}}};
    NamingList controllers{"Fake Controllers", 128, {{7, "Volume"}}};
    NamingList rpns{"Fake RPNs", 16383, {{0, "Bend Range"}}};
    // The name sits at 16000, so a search that stopped at 128 values would miss it.
    NamingList nrpns{"Fake NRPNs", 16383, {{16000, "Cutoff"}}};
    // Adds a reference for the caller before passing the pointer out, as COM expects of output
    // pointers. A list that is never released is left with refs above 1, which the test notices.
    HRESULT Give(IMfxNameList2* list, IUnknown** out) {
        list->AddRef();
        *out = list;
        return S_OK;
    }
};

// The array comes from CoTaskMemAlloc because the receiver frees it with CoTaskMemFree, the COM
// rule for returned memory.
HRESULT TwoBanks(LONG** banks, DWORD* count) {
    *banks = static_cast<LONG*>(CoTaskMemAlloc(2 * sizeof(LONG)));
    (*banks)[0] = 0;
    (*banks)[1] = 128;
    *count = 2;
    return S_OK;
}

class NamingInstrument final : public IMfxInstrument {
public:
    // Keeps a C++ reference to the lists, which therefore have to outlive the instrument.
    explicit NamingInstrument(NamingLists& lists) : m_lists(lists) {}
    STDMETHOD(QueryInterface)(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    STDMETHOD(GetInstrumentName)(char* buffer, DWORD size) override {
        // strncpy fills the rest of the buffer with zeros, which terminates this text of 9 bytes
        // when size is at least 10.
        std::strncpy(buffer, "Channel \xE9", size);  // e acute in the ANSI code page
        return S_OK;
    }
    STDMETHOD(GetBankList)(LONG** banks, DWORD* count) override { return TwoBanks(banks, count); }
    // S_OK marks bank 128 as drums and S_FALSE marks other banks as melodic. Both pass SUCCEEDED,
    // so the answer has to be compared with S_OK itself.
    STDMETHOD(QueryBankPatch)(LONG bank, LONG) override { return bank == 128 ? S_OK : S_FALSE; }
    STDMETHOD(ValidateBankPatch)(LONG bank, LONG) override { return bank == 128 ? S_FALSE : S_OK; }
    STDMETHOD(GetPatchNames)(LONG, IUnknown** list) override { return m_lists.Give(&m_lists.patches, list); }
    STDMETHOD(GetNoteNames)(LONG, LONG, IUnknown** list) override { return m_lists.Give(&m_lists.notes, list); }
    STDMETHOD(GetControllerNames)(IUnknown** list) override { return m_lists.Give(&m_lists.controllers, list); }
    STDMETHOD(GetRpnNames)(IUnknown** list) override { return m_lists.Give(&m_lists.rpns, list); }
    STDMETHOD(GetNrpnNames)(IUnknown** list) override { return m_lists.Give(&m_lists.nrpns, list); }
    ULONG refs = 1;

private:
    NamingLists& m_lists;
};

// The synth's own face names through the same lists; per channel only when asked.
class NamingSynth final : public IMfxSoftSynth2 {
public:
    NamingSynth(NamingLists& lists, bool perChannel) : m_lists(lists), m_perChannel(perChannel), instrument(lists) {}
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        *object = nullptr;
        // This is where perChannel takes effect: without it a request for IID_IMfxSoftSynth2 is
        // refused, and a caller that asks for interfaces is left with the synth's own naming
        // methods.
        if (riid == IID_IUnknown || riid == IID_IMfxSoftSynth || (riid == IID_IMfxSoftSynth2 && m_perChannel)) {
            *object = static_cast<IMfxSoftSynth2*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    STDMETHOD(AttachContext)(IUnknown*) override { return S_OK; }
    STDMETHOD(DetachContext)() override { return S_OK; }
    STDMETHOD(OnPlayStart)(LONG) override { return S_OK; }
    STDMETHOD(OnPlayLoop)(LONG, LONG) override { return S_OK; }
    STDMETHOD(OnPlayStop)(LONG) override { return S_OK; }
    STDMETHOD(ProcessEvents)(LONG, LONG, DWORD, IMfxEventQueue*) override { return S_OK; }
    STDMETHOD(ReceiveEvents)(IMfxDataQueue*, LONG) override { return S_OK; }
    STDMETHOD(GetBankList)(LONG** banks, DWORD* count) override { return TwoBanks(banks, count); }
    STDMETHOD(QueryBankPatch)(LONG bank, LONG) override { return bank == 128 ? S_OK : S_FALSE; }
    // A success other than S_OK: the synth has note names of its own for its kits.
    STDMETHOD(ValidateBankPatch)(LONG bank, LONG) override { return bank == 128 ? S_FALSE : S_OK; }
    STDMETHOD(GetPatchNames)(LONG, IUnknown** list) override { return m_lists.Give(&m_lists.patches, list); }
    STDMETHOD(GetNoteNames)(LONG, LONG, IUnknown** list) override { return m_lists.Give(&m_lists.notes, list); }
    STDMETHOD(GetControllerNames)(IUnknown** list) override { return m_lists.Give(&m_lists.controllers, list); }
    STDMETHOD(GetRpnNames)(IUnknown** list) override { return m_lists.Give(&m_lists.rpns, list); }
    STDMETHOD(GetNrpnNames)(IUnknown** list) override { return m_lists.Give(&m_lists.nrpns, list); }
    // Valid channels run from 0 to 15. They share one instrument object, so its refs adds up the
    // holds of all channels.
    STDMETHOD(GetInstrument)(LONG index, IMfxInstrument** out) override {
        if (index < 0 || index > 15) return E_INVALIDARG;
        instrument.AddRef();
        *out = &instrument;
        return S_OK;
    }
    ULONG refs = 1;

private:
    NamingLists& m_lists;
    bool m_perChannel;

public:
    // Held by value and built from the same lists as the synth, so both faces give the same names.
    // Its count is separate from the synth's, which is why tests check both.
    NamingInstrument instrument;
};

// Copies into a u16string so that EXPECT_EQ compares characters and not addresses.
std::u16string NameText(const CString& s) { return s.GetString(); }

}  // namespace

TEST(SoftInstrument, NamesBanksAndDrumsThroughEitherFace) {
    for (bool perChannel : {true, false}) {
        SCOPED_TRACE(perChannel ? "per channel" : "synth face only");
        NamingLists lists;
        NamingSynth synth(lists, perChannel);
        {
            // The inner scope destroys the instrument before the reference counts are checked
            // below.
            CSoftInstrument instrument(u"Rack Synth 1", &synth, 3);
            EXPECT_EQ(instrument.GetInstrumentObject() != nullptr, perChannel);
            // The channel's own name wins when there is one, with byte E9 arriving as U+00E9.
            // Otherwise the name given to the constructor stands.
            EXPECT_EQ(std::u16string(instrument.GetName()), perChannel ? u"Channel \u00E9" : u"Rack Synth 1");
            EXPECT_TRUE(instrument.IsTransient());
            EXPECT_EQ(instrument.GetBankSelMethod(), 0);

            LONG* banks = nullptr;
            LONG count = 0;
            // The array passes to the caller, hence the CoTaskMemFree once its values are checked.
            ASSERT_TRUE(instrument.GetBanks(&banks, &count));
            ASSERT_EQ(count, 2);
            EXPECT_EQ(banks[0], 0);
            EXPECT_EQ(banks[1], 128);
            CoTaskMemFree(banks);
            EXPECT_TRUE(instrument.IsDrumPatch(128, 0));
            EXPECT_FALSE(instrument.IsDrumPatch(0, 0));

            CNameList* patches = instrument.GetPatchNames(0);
            ASSERT_NE(patches, nullptr);
            EXPECT_TRUE(patches->IsGenerated());
            EXPECT_EQ(std::u16string(patches->GetListName()), u"Fake Patches");
            // The patch list is 16383 long although NamingList reports 128; the controller list
            // further down keeps its 128.
            EXPECT_EQ(patches->GetSize(), 16383);
            // GetName returns text for any of these values: dashes for -1, the number itself for
            // an unnamed value. It cannot tell whether a name exists, which is what HasName is
            // for.
            EXPECT_EQ(NameText(patches->GetName(-1)), u"---");
            EXPECT_EQ(NameText(patches->GetName(5)), u"5");
            EXPECT_EQ(NameText(patches->GetName(1)), u"Bright piano");
            EXPECT_TRUE(patches->HasName(0, FALSE));
            EXPECT_FALSE(patches->HasName(5, FALSE));
            EXPECT_TRUE(patches->HasAnyName(FALSE));
            // -7 is not a value in the list, so finding 0 afterwards proves that FindValue wrote
            // it.
            LONG value = -7;
            EXPECT_TRUE(patches->FindValue(u"GRAND PIANO", &value));  // case-insensitive, first match
            EXPECT_EQ(value, 0);
            EXPECT_FALSE(patches->FindValue(u"Organ", &value));
            // A generated list cannot be changed or copied: renaming fails and cloning gives null.
            EXPECT_FALSE(patches->SetName(5, u"Organ"));
            EXPECT_EQ(patches->Clone(u"Copy"), nullptr);

            // Enumeration gives the named values in order, then ends.
            LONG position = -1;
            CString name;
            // position starts at -1, before value 0, and GetNextName moves it on. The map ends up
            // with the three named values; those that would show as plain numbers are skipped.
            std::map<LONG, std::u16string> seen;
            while (patches->GetNextName(&position, &value, &name)) seen[value] = name.GetString();
            EXPECT_EQ(seen, (std::map<LONG, std::u16string>{{0, u"Grand Piano"}, {1, u"Bright piano"}, {2, u"grand piano"}}));
            // Without a position to advance, the call fails instead of starting from the
            // beginning.
            EXPECT_FALSE(patches->GetNextName(nullptr, &value, &name));

            // A second call builds a new object, to be released separately, yet IsSameList treats
            // the two as equal.
            CNameList* again = instrument.GetPatchNames(0);
            EXPECT_NE(again, patches);
            EXPECT_TRUE(patches->IsSameList(again));
            CNameList* controllers = instrument.GetControllerNames();
            EXPECT_FALSE(patches->IsSameList(controllers));
            EXPECT_EQ(controllers->GetSize(), 128);
            EXPECT_EQ(NameText(controllers->GetName(7)), u"Volume");
            CNameList* rpns = instrument.GetRPNNames();
            CNameList* nrpns = instrument.GetNRPNNames();
            EXPECT_EQ(rpns->GetSize(), 16383);
            EXPECT_EQ(nrpns->GetSize(), 16383);
            EXPECT_TRUE(nrpns->FindValue(u"cutoff", &value));
            EXPECT_EQ(value, 16000);

            // Drum kits: the per-channel instrument always lists notes; through the synth face only
            // a kit with names of its own does, and a melodic patch has none.
            CNameList* kit = instrument.GetNoteNames(128, 0);
            EXPECT_EQ(kit->GetSize(), 128);
            EXPECT_EQ(NameText(kit->GetName(36)), u"Kick");
            EXPECT_FALSE(kit->IsNoteNameList());  // the kit does not use the standard note names
            CNameList* melodic = instrument.GetNoteNames(0, 0);
            EXPECT_EQ(melodic->IsNoteNameList(), TRUE);
            // For melodic bank 0 the channel instrument still supplies its note names. Through the
            // synth face ValidateBankPatch answers S_OK, meaning no names of its own, and the list
            // stays empty. Note 60 is unnamed either way and shows as its number.
            EXPECT_EQ(melodic->HasAnyName(FALSE), perChannel);
            EXPECT_EQ(NameText(melodic->GetName(60)), u"60");

            // The lists hold references of their own, so all seven are released here; leaving one
            // out would keep a count above 1.
            for (CNameList* list : {patches, again, controllers, rpns, nrpns, kit, melodic}) list->Release();
        }
        // Every reference the instrument and its lists took is given back.
        EXPECT_EQ(synth.refs, 1u);
        EXPECT_EQ(synth.instrument.refs, 1u);
        for (NamingList* list : {&lists.patches, &lists.notes, &lists.controllers, &lists.rpns, &lists.nrpns})
            EXPECT_EQ(list->refs, 1u);
    }
}

TEST(SoftInstrument, WithoutASynthNamesNothing) {
    CSoftInstrument instrument(u"Gone", nullptr, 0);
    EXPECT_EQ(std::u16string(instrument.GetName()), u"Gone");
    // Address 1 and count 5 are junk to be overwritten. GetBanks has to reset both outputs, and it
    // still returns TRUE with nothing to list.
    LONG* banks = reinterpret_cast<LONG*>(1);
    LONG count = 5;
    EXPECT_TRUE(instrument.GetBanks(&banks, &count));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(banks, nullptr);
    EXPECT_FALSE(instrument.IsDrumPatch(128, 0));
    // A list object comes back even without a synth and still has to be released.
    CNameList* patches = instrument.GetPatchNames(0);
    LONG value = 0;
    // The text 5 is only how an unnamed value is displayed, so searching for it finds nothing.
    EXPECT_FALSE(patches->FindValue(u"5", &value));
    EXPECT_FALSE(patches->HasAnyName(FALSE));
    EXPECT_EQ(NameText(patches->GetName(5)), u"5");
    LONG position = -1;
    // The null name pointer is accepted here, where there is no named value to report.
    EXPECT_FALSE(patches->GetNextName(&position, &value, nullptr));
    patches->Release();
}

TEST(SoftInstrument, TheFactoryMakesOnePerPortOrSixteenForAPerChannelSynth) {
    // Declared outside the loop so that it outlives the ports built with it.
    CSoftInstrumentFactory factory;
    for (bool perChannel : {false, true}) {
        NamingLists lists;
        NamingSynth synth(lists, perChannel);
        {
            // The test does not release the instruments it gets, so their references have to go
            // when the port leaves this scope, before the counts are read.
            CMidiOutSoftware port(u"Rack Synth", &synth, GUID{}, &factory);
            auto* first = static_cast<CSoftInstrument*>(port.GetChannelInstrument(0));
            auto* tenth = static_cast<CSoftInstrument*>(port.GetChannelInstrument(9));
            ASSERT_NE(first, nullptr);
            ASSERT_NE(tenth, nullptr);
            // A synth with only its own face shares one instrument, at index 0, between channels 0
            // and 9. A per-channel synth gets separate ones, and the index is then the channel.
            EXPECT_EQ(first == tenth, !perChannel);
            EXPECT_EQ(tenth->GetIndex(), perChannel ? 9 : 0);
            EXPECT_TRUE(tenth->IsDrumPatch(128, 0));
        }
        EXPECT_EQ(synth.refs, 1u);
        EXPECT_EQ(synth.instrument.refs, 1u);
    }
}
