/*
 * Checks the name lists that turn patch, note, controller and RPN/NRPN numbers into texts, first
 * directly and then through the COM interfaces plug-ins use. The fixture builds the registries
 * before each test and frees them after it, so a test starts from the start-up lists alone. Tests
 * take one of those lists with Registered or add their own with NewList, and read texts back as
 * UTF-8 through Name. Both helpers return borrowed pointers: the registry's reference keeps the
 * list alive, so a test that needs a list beyond its registry takes a reference of its own.
 */
#include "midiplugins/instruments/NameList.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "foundation/props/PitchStr.h"
#include "midiplugins/host/MidiFxContext.h"
#include "midiplugins/instruments/Instrument.h"
#include "platform/win/Text.h"

namespace {

class NameLists : public ::testing::Test {
protected:
    // A fatal failure here skips the test body, but TearDown still runs.
    void SetUp() override { ASSERT_TRUE(InitInstrumentDefinitions()); }
    void TearDown() override { FreeInstrumentDefinitions(); }

    // FindNameList hands its caller a reference, dropped at once so that tests have nothing to
    // balance. A name that is not there fails the expectation and gives null.
    static CNameList* Registered(CNameListRegistry* r, LPCWSTR name) {
        CNameList* l = nullptr;
        EXPECT_TRUE(FindNameList(r, name, &l)) << Utf16ToUtf8(name);
        if (l) l->Release();  // the registry keeps it
        return l;
    }
    // A real list is made without any reference; the registry takes the one that keeps it. The
    // default size of 128 covers the values 0 to 127.
    static CNameList* NewList(CNameListRegistry* r, LPCWSTR name, LONG size = 128) {
        CNameList* l = NewRealNameList(size, name);
        EXPECT_TRUE(AddNameList(r, l));
        return l;
    }
    static std::string Name(const CNameList* l, LONG v) { return Utf16ToUtf8(l->GetName(v).GetString()); }
};

TEST_F(NameLists, StartUpRegistriesAndDefaults) {
    auto names = [](CNameListRegistry* r) {
        std::vector<std::string> out;
        for (CNameList* l : *r) out.push_back(Utf16ToUtf8(l->GetListName()));
        return out;
    };
    // Whole vectors are compared, so an extra list or another order fails too.
    EXPECT_EQ(names(GetPatchNameLists()), (std::vector<std::string>{"0..127", "1..128"}));
    EXPECT_EQ(names(GetNoteNameLists()), (std::vector<std::string>{"0..127", "Diatonic"}));
    EXPECT_EQ(names(GetControllerNameLists()), (std::vector<std::string>{"0..127"}));
    EXPECT_EQ(names(GetRPNNameLists()), (std::vector<std::string>{"0..16383"}));
    EXPECT_EQ(names(GetNRPNNameLists()), (std::vector<std::string>{"0..16383"}));
    EXPECT_EQ(Utf16ToUtf8(PeekDefaultPatchNames()->GetListName()), "0..127");
    EXPECT_EQ(Utf16ToUtf8(PeekDefaultNoteNames()->GetListName()), "Diatonic");
    EXPECT_EQ(Utf16ToUtf8(PeekDefaultNRPNNames()->GetListName()), "0..16383");
}

TEST_F(NameLists, GeneratedKindsNameAndFindTheirNumbers) {
    CNameList* n0 = Registered(GetPatchNameLists(), u"0..127");
    CNameList* n1 = Registered(GetPatchNameLists(), u"1..128");
    CNameList* n16k = Registered(GetRPNNameLists(), u"0..16383");
    CNameList* diatonic = Registered(GetNoteNameLists(), u"Diatonic");
    // -1 stands for no value and reads the same in each of the four lists.
    for (CNameList* l : {n0, n1, n16k, diatonic}) EXPECT_EQ(Name(l, -1), "---");
    EXPECT_EQ(Name(n1, 0), "1");
    // The program's note names, at the default octave offset.
    ASSERT_EQ(g_pitchStr.GetOctaveOffset(), 0);
    // 60 is 5 * 12 + 0, so C in octave 5; a natural gets a space where 61 has its flat sign.
    EXPECT_EQ(Name(diatonic, 60), "C 5");
    EXPECT_EQ(Name(diatonic, 61), "Db5");
    NameTextBuf buf;
    EXPECT_STREQ(Utf16ToUtf8(diatonic->GetNameText(128, buf)).c_str(), "");
    CString text;
    // With these arguments the same pitch is spelled as a sharp, where the Diatonic list gives a
    // flat.
    FormatPitchName(&text, 61, 0, 2);
    EXPECT_EQ(Utf16ToUtf8(text.GetString()), "C#5");
    EXPECT_TRUE(diatonic->IsNoteNameList());
    EXPECT_FALSE(n0->IsNoteNameList());
    // The one-based list takes 1 off before the range check: "128" gives 127, while "0" and "129"
    // would give -1 and 128 and are refused. The 0..16383 list allows a trailing space but no
    // letter; 0..127 stops at the letter and takes the 12. A number too large for the range is not
    // found instead of wrapping round.
    struct Case {
        CNameList* list;
        const char16_t* text;
        BOOL found;
        LONG value;
    } cases[] = {
        {n1, u"1", TRUE, 0},      {n1, u"128", TRUE, 127},   {n1, u"0", FALSE, 0},      {n1, u"129", FALSE, 0},
        {n16k, u"12 ", TRUE, 12}, {n16k, u"12x", FALSE, 0},  {n16k, u"16384", FALSE, 0},
        {n0, u"12x", TRUE, 12},   {n0, u"99999999999", FALSE, 0},
    };
    for (const Case& c : cases) {
        // -7 is a marker no list can return: a failed search must leave the caller's value as it
        // was.
        LONG v = -7;
        EXPECT_EQ(c.list->FindValue(c.text, &v), c.found) << Utf16ToUtf8(c.text);
        EXPECT_EQ(v, c.found ? c.value : -7) << Utf16ToUtf8(c.text);
    }
}

TEST_F(NameLists, NumericTextsLiveInTheCallersBuffer) {
    CNameList* n0 = Registered(GetPatchNameLists(), u"0..127");
    NameTextBuf a, b;
    LPCWSTR ta = n0->GetNameText(5, a);
    LPCWSTR tb = n0->GetNameText(77, b);
    // Read only after both calls: if the calls shared one buffer, ta would say "77" by now.
    EXPECT_EQ(Utf16ToUtf8(ta), "5");
    EXPECT_EQ(Utf16ToUtf8(tb), "77");
}

TEST_F(NameLists, RealListNamesInheritanceAndFind) {
    CNameList* a = NewList(GetPatchNameLists(), u"A");
    CNameList* b = NewList(GetPatchNameLists(), u"B");
    ASSERT_TRUE(a->SetName(5, u"Five"));
    b->SetBasedOn(a);
    EXPECT_EQ(Name(b, 5), "Five");
    // The second argument decides whether names from the lists below count as well.
    EXPECT_TRUE(b->HasName(5, TRUE));
    EXPECT_FALSE(b->HasName(5, FALSE));
    // Neither list names 6, so the number itself is the text.
    EXPECT_EQ(Name(b, 6), "6");
    LONG v = 0;
    EXPECT_FALSE(b->FindValue(u"five", &v));  // inherited names are not searched
    EXPECT_TRUE(a->FindValue(u"fIVE", &v));
    EXPECT_EQ(v, 5);
    a->SetName(3, u"Three");
    // An empty text removes the name instead of storing an empty one.
    a->SetName(3, u"");
    EXPECT_FALSE(a->HasName(3, FALSE));

    // Enumeration runs in ascending values and ends.
    a->SetName(1, u"One");
    // pos is the cursor: -1 starts, and each call moves it on. 5 was set before 1 yet comes after
    // it, and the removed 3 is skipped. A start below -1 yields nothing.
    LONG pos = -1, value = 0;
    CString name;
    std::vector<LONG> seen;
    while (a->GetNextName(&pos, &value, &name)) seen.push_back(value);
    EXPECT_EQ(seen, (std::vector<LONG>{1, 5}));
    pos = -2;
    EXPECT_FALSE(a->GetNextName(&pos, &value, &name));

    // Destroying the base leaves B in its registry without a base.
    a->Destroy();
    // B keeps no pointer to the destroyed list, so 5 falls back to its number.
    EXPECT_EQ(b->GetBasedOn(), nullptr);
    EXPECT_EQ(Name(b, 5), "5");
    EXPECT_EQ(Registered(GetPatchNameLists(), u"B"), b);
}

TEST_F(NameLists, BasedOnWalksStopAtSelfGeneratedCyclesAndEightLists) {
    CNameList* diatonic = Registered(GetNoteNameLists(), u"Diatonic");
    CNameList* x = NewList(GetNoteNameLists(), u"X");
    // A list based on itself and a generated list as base are both ignored, leaving x without a
    // base.
    x->SetBasedOn(x);
    EXPECT_EQ(x->PeekBasedOn(), nullptr);
    x->SetBasedOn(diatonic);
    EXPECT_EQ(x->PeekBasedOn(), nullptr);

    // A cycle of two ends when the walk comes back.
    CNameList* p = NewList(GetNoteNameLists(), u"P");
    CNameList* q = NewList(GetNoteNameLists(), u"Q");
    p->SetBasedOn(q);
    q->SetBasedOn(p);
    // Nothing in the pair names 9, so a walk without an end would circle between p and q for ever.
    EXPECT_EQ(Name(p, 9), "9");
    EXPECT_FALSE(p->HasName(9, TRUE));
    p->SetBasedOn(nullptr);

    // l0 -> l1 -> ... -> l9; only l9 names 7: nine steps away is beyond the walk.
    std::vector<CNameList*> chain;
    for (int i = 0; i < 10; ++i) chain.push_back(NewList(GetNoteNameLists(), (u"C" + std::u16string(1, u'0' + i)).c_str()));
    for (int i = 0; i < 9; ++i) chain[i]->SetBasedOn(chain[i + 1]);
    chain[9]->SetName(7, u"Seven");
    EXPECT_EQ(Name(chain[1], 7), "Seven");  // eight lists away
    EXPECT_EQ(Name(chain[0], 7), "7");
}

TEST_F(NameLists, RegistryOrderCaseAndCleanNames) {
    CNameListRegistry* r = GetControllerNameLists();
    NewList(r, u"beta");
    NewList(r, u"Alpha");
    CNameList* dup = NewRealNameList(128, u"ALPHA");
    // This reference keeps dup valid whatever the refused add does with it; the Release below
    // gives it up.
    dup->AddRef();
    EXPECT_FALSE(AddNameList(r, dup));
    dup->Release();
    std::vector<std::string> order;
    for (CNameList* l : *r) order.push_back(Utf16ToUtf8(l->GetListName()));
    // Sorted by name, not by order of adding: beta went in first.
    EXPECT_EQ(order, (std::vector<std::string>{"0..127", "Alpha", "beta"}));

    CNameList* messy = NewList(r, u"  a=b;c\"d\"  ");
    // Outer spaces go, and = ; and the double quote become - , and the single quote.
    EXPECT_EQ(Utf16ToUtf8(messy->GetListName()), "a-b,c'd'");
}

TEST_F(NameLists, ATextLongerThanAPoolPageIsKeptWhole) {
    CNameList* l = NewList(GetNRPNNameLists(), u"Long", 16384);
    const std::u16string huge(20000, u'x');
    ASSERT_TRUE(l->SetName(1, u"short"));
    ASSERT_TRUE(l->SetName(2, huge.c_str()));
    // Set after the huge text to show that the pool still hands out sound space, and that the
    // short text before it was not overwritten.
    ASSERT_TRUE(l->SetName(3, u"after"));
    EXPECT_EQ(std::u16string(l->GetName(2).GetString()), huge);
    EXPECT_EQ(Name(l, 1), "short");
    EXPECT_EQ(Name(l, 3), "after");
    // Many names fill many pages without harm.
    for (LONG v = 0; v < 16384; ++v) ASSERT_TRUE(l->SetName(v, u"a name of some length"));
    // The loop also replaced the three earlier names; 16384 texts of 21 characters come to 344064
    // characters.
    EXPECT_EQ(Name(l, 16383), "a name of some length");
}

TEST_F(NameLists, ReleasesFromManyThreadsEndTheListOnce) {
    CNameList* l = NewRealNameList(128, u"Shared");
    constexpr int kThreads = 4, kEach = 2000;
    // Together with the loop this makes 1 + 4 * 2000 = 8001 references. The threads give back
    // 8000, so the last Release must return exactly 0; a lost or doubled decrement would show
    // here.
    l->AddRef();  // the test's own reference
    for (int i = 0; i < kThreads * kEach; ++i) l->AddRef();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([l] {
            for (int i = 0; i < kEach; ++i) l->Release();
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(l->Release(), 0);
}

}  // namespace

// The host context's instruments face: sets read the registry at each call, a list wrapper keeps
// its list alive, names come back as terminated code-page text.
TEST_F(NameLists, PlugInsSeeThemThroughTheHostContext) {
    CMidiFxContext* c = new CMidiFxContext(nullptr, {});
    IMfxInstruments* inst = nullptr;
    ASSERT_EQ(c->QueryInterface(IID_IMfxInstruments, reinterpret_cast<void**>(&inst)), S_OK);
    IMfxNameListSet* set = nullptr;
    EXPECT_EQ(inst->GetPatchNameListSet(nullptr), E_POINTER);
    ASSERT_EQ(inst->GetPatchNameListSet(&set), S_OK);
    LONG count = 0;
    ASSERT_EQ(set->GetCount(&count), S_OK);
    IMfxNameList* list = nullptr;
    EXPECT_EQ(set->GetNameList(-1, nullptr), E_INVALIDARG);  // the index first
    EXPECT_EQ(set->GetNameList(count, &list), E_INVALIDARG);
    // The name sorts after the two start-up lists, so it lands at index count, which was refused a
    // moment ago.
    CNameList* added = NewList(GetPatchNameLists(), u"Zither Bank");
    added->SetName(5, u"Plucked Zither Ensemble");
    ASSERT_EQ(set->GetNameList(count, &list), S_OK);  // the set follows the registry
    // Eight bytes hold seven characters and the terminator.
    char title[8];
    ASSERT_EQ(list->GetTitle(title, sizeof title), S_OK);
    EXPECT_STREQ(title, "Zither ");  // cut, and terminated in its last byte
    char name[64];
    ASSERT_EQ(list->GetName(5, name, sizeof name), S_OK);
    EXPECT_STREQ(name, "Plucked Zither Ensemble");
    EXPECT_EQ(list->GetName(128, name, sizeof name), E_INVALIDARG);
    // 0 is a valid value, so only the null buffer can cause this error.
    EXPECT_EQ(list->GetName(0, nullptr, 10), E_POINTER);
    LONG size = 0;
    ASSERT_EQ(list->GetCount(&size), S_OK);
    EXPECT_EQ(size, 128);
    set->Release();  // the wrapper does not depend on its set
    ASSERT_EQ(list->GetName(5, name, sizeof name), S_OK);
    list->Release();
    inst->Release();
    c->Release();
}

// Plug-ins read names in the ANSI code page of the moment, characters it lacks as '?'; a list
// taken out of its registry lives on in the wrapper that holds it.
TEST_F(NameLists, PlugInsReadNamesInTheAnsiCodePageAndHeldListsOutliveTheirRegistry) {
    CMidiFxContext* c = new CMidiFxContext(nullptr, {});
    IMfxInstruments* inst = nullptr;
    ASSERT_EQ(c->QueryInterface(IID_IMfxInstruments, reinterpret_cast<void**>(&inst)), S_OK);
    // Pairs each getter with the registry it must read, so one loop body checks all three kinds.
    struct Kind {
        HRESULT (STDMETHODCALLTYPE IMfxInstruments::*get)(IMfxNameListSet**);
        CNameListRegistry* registry;
    } kinds[] = {
        {&IMfxInstruments::GetPatchNameListSet, GetPatchNameLists()},
        {&IMfxInstruments::GetNoteNameListSet, GetNoteNameLists()},
        {&IMfxInstruments::GetControllerNameListSet, GetControllerNameLists()},
    };
    for (const Kind& k : kinds) {
        IMfxNameListSet* set = nullptr;
        ASSERT_EQ((inst->*k.get)(&set), S_OK);
        LONG count = -1;
        ASSERT_EQ(set->GetCount(&count), S_OK);
        // count is read before the new list goes in, so below it is the new list's index.
        EXPECT_EQ(count, static_cast<LONG>(k.registry->size()));
        // Sorted by name, "Zz..." comes last.
        CNameList* added = NewList(k.registry, u"Zz Caf\u00E9");
        added->SetName(3, u"Caf\u00E9 \u30C6");
        IMfxNameList* list = nullptr;
        ASSERT_EQ(set->GetNameList(count, &list), S_OK);
        set->Release();

        char text[32];
        ASSERT_EQ(list->GetTitle(text, sizeof text), S_OK);
        EXPECT_STREQ(text, "Zz Caf\xE9");
        ASSERT_EQ(list->GetName(3, text, sizeof text), S_OK);
        EXPECT_STREQ(text, "Caf\xE9 ?");  // 1252 has no katakana
        // The wrapper already exists, so this shows that texts are converted at each read and not
        // once when it was made.
        ASSERT_TRUE(SetAnsiCodePage(932));
        ASSERT_EQ(list->GetName(3, text, sizeof text), S_OK);
        EXPECT_STREQ(text, "Caf? \x83\x65");  // Shift-JIS has the katakana, not the e acute
        ASSERT_TRUE(SetAnsiCodePage(1252));

        // Registry, wrapper and test now hold three references; removal leaves two and the test's
        // Release one.
        added->AddRef();
        ASSERT_TRUE(RemoveNameList(k.registry, added));
        EXPECT_EQ(added->Release(), 1);  // only the wrapper holds it now
        ASSERT_EQ(list->GetName(3, text, sizeof text), S_OK);
        EXPECT_STREQ(text, "Caf\xE9 ?");
        list->Release();
    }
    inst->Release();
    c->Release();
}
