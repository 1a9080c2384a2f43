// The console MIDI strip's bank and patch texts, and the rows the patch browser lists from an
// instrument definition: a list shared by banks is listed once under the lowest, the search text
// is found in any letter case, and an instrument without banks lists the default names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/PatchBrowserDlg.h"
#include "app/views/console/MixerPatchPickers.h"
#include "midiplugins/instruments/Instrument.h"
#include "midiplugins/instruments/NameList.h"

namespace {

// Keeps the low byte of each UTF-16 unit, so it is exact for the ASCII names used here and would
// garble anything wider.
std::string PickerNarrow(const CString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += char(s[i]);
    return out;
}

class PatchPickers : public ::testing::Test {
protected:
    // A failed ASSERT here makes gtest skip the test body but still run TearDown, which is the
    // fixture's one release of the instrument and its lists.
    void SetUp() override {
        ASSERT_TRUE(InitInstrumentDefinitions());
        synth = new CInstrument(u"Test Synth");
        ASSERT_TRUE(AddInstrument(synth));
        pianos = List(u"Piano Set", {{0, u"Grand Piano"}, {1, u"Bright Piano"}, {5, u"E.Piano"}});
        strings = List(u"Strings Set", {{0, u"Violins"}, {3, u"PIZZICATO strings"}});
        unnamed = List(u"", {{0, u"Plain"}});
        synth->SetPatchNames(0, pianos);
        // The same list under a second bank is what gives the browser a duplicate to drop: its
        // rows must show bank 0 and none with bank 1.
        synth->SetPatchNames(1, pianos);
        synth->SetPatchNames(128, strings);
        synth->SetPatchNames(7, unnamed);
    }
    void TearDown() override { FreeInstrumentDefinitions(); }
    // Names just the given entries of a 128-entry list, so the other patches stay unnamed and fall
    // back to their number.
    static CNameList* List(LPCWSTR name, std::vector<std::pair<LONG, LPCWSTR>> names) {
        CNameList* l = NewRealNameList(128, name);
        for (const auto& n : names) l->SetName(n.first, n.second);
        AddNameList(GetPatchNameLists(), l);
        return l;
    }
    // One line of text per row lets a single string comparison check the fields, the order and the
    // number of rows together.
    static std::string Rows(const std::vector<PatchBrowserRow>& rows) {
        std::string out;
        for (const PatchBrowserRow& r : rows)
            out += PickerNarrow(r.name) + "|" + PickerNarrow(r.bankText) + "|" + std::to_string(r.bank) + "|" + std::to_string(r.patch) + "\n";
        return out;
    }
    CInstrument* synth = nullptr;
    CNameList *pianos = nullptr, *strings = nullptr, *unnamed = nullptr;
};

TEST_F(PatchPickers, BankAndPatchTextsNameTheInstrumentsLists) {
    const struct {
        BOOL other;
        LONG bank, patch;
        const char *bankText, *patchText;
    } cases[] = {
        {FALSE, 0, 1, "0-Piano Set", "Bright Piano"},
        {FALSE, 128, 3, "128-Strings Set", "PIZZICATO strings"},
        {FALSE, 7, 0, "7", "Plain"},                 // a list without a name: the bare number
        {FALSE, 0, 9, "0-Piano Set", "9"},           // a patch the list does not name
        {FALSE, -1, -1, "(none)", "(none)"},
        {TRUE, 0, 1, "(other)", "(other)"},          // a port past the synth rack
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PickerNarrow(MixerBankText(synth, c.other, c.bank)), c.bankText) << c.bank;
        EXPECT_EQ(PickerNarrow(MixerPatchText(synth, c.other, c.bank, c.patch)), c.patchText) << c.bank << " " << c.patch;
    }
}

TEST_F(PatchPickers, TheBrowserListsEachListOnceSortedAndFindsTheSearchInAnyCase) {
    // An empty search keeps all six rows: three pianos, two strings and one plain. The order is by
    // patch name, not bank, so Plain of bank 7 stands between two names of bank 128.
    EXPECT_EQ(Rows(ListInstrumentPatches(synth, CString())),
              "Bright Piano|0 - Piano Set|0|1\n"
              "E.Piano|0 - Piano Set|0|5\n"
              "Grand Piano|0 - Piano Set|0|0\n"
              "PIZZICATO strings|128 - Strings Set|128|3\n"
              "Plain|7 - |7|0\n"
              "Violins|128 - Strings Set|128|0\n");
    EXPECT_EQ(Rows(ListInstrumentPatches(synth, CString(u"pizz"))), "PIZZICATO strings|128 - Strings Set|128|3\n");
    // Equality alone would also hold if both searches found nothing, so the count of 3 below pins
    // the result.
    EXPECT_EQ(Rows(ListInstrumentPatches(synth, CString(u"piano"))), Rows(ListInstrumentPatches(synth, CString(u"PIANO"))));
    EXPECT_EQ(ListInstrumentPatches(synth, CString(u"piano")).size(), 3u);
    // The letters p, n, o occur in "Piano" in that order but not side by side, so this tells a
    // substring search from a looser match.
    EXPECT_TRUE(ListInstrumentPatches(synth, CString(u"pno")).empty()) << "no abbreviations";
    EXPECT_TRUE(ListInstrumentPatches(nullptr, CString()).empty());
}

TEST_F(PatchPickers, AnInstrumentWithoutBanksListsTheDefaultNamesUnderNoBank) {
    auto* bare = new CInstrument(u"Bare");
    ASSERT_TRUE(AddInstrument(bare));
    const std::vector<PatchBrowserRow> rows = ListInstrumentPatches(bare, CString());
    // Checked before the loop, which would pass without testing anything on an empty list.
    ASSERT_EQ(rows.size(), 128u);
    for (const PatchBrowserRow& r : rows) {
        EXPECT_EQ(r.bank, -1);
        EXPECT_EQ(PickerNarrow(r.bankText), "-none-");
    }
    // With no list set for the bank, "0..127" stands after the hyphen where a list's name would,
    // unlike bank 7 above, whose nameless list leaves the bare number.
    EXPECT_EQ(PickerNarrow(MixerBankText(bare, FALSE, 0)), "0-0..127");
}

}  // namespace
