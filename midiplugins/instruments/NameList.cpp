/*
 * Gives texts to the numbers of a MIDI number space through counted lists of two kinds: real lists
 * store editable names, generated ones compute a text from the value. A value without a text of
 * its own is looked up along the based-on chain and ends as its decimal number. Registries,
 * default slots and based-on links each hold a reference, and the last Release runs Destroy, which
 * unhooks the list before deleting it. InitNameLists must run before the registries and defaults
 * can answer, and FreeNameLists takes them down in the reverse order of dependence.
 */
#include "midiplugins/instruments/NameList.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "foundation/props/PitchStr.h"
#include "midiplugins/instruments/Instrument.h"
#include "platform/win/Text.h"

namespace {

// SetBasedOn refuses only a direct link to itself, so longer loops can arise. A walk stops on its
// own when it comes back to its start, but from A in A -> B -> C -> B it never would, and this
// limit ends it.
constexpr int kMaxBasedOnWalk = 8;
constexpr size_t kPoolPageChars = 8188;

// Names of real lists are packed into shared pages and never freed alone; a text longer than a
// page gets a block of its own.
class CNameTextPool {
public:
    // The copy stays at its address until the pool is deleted, so lists can keep the bare pointer.
    // Returns null when memory runs out.
    LPCWSTR Store(LPCWSTR text) {
        const size_t n = wcslen(text) + 1;
        WCHAR* at = nullptr;
        if (n > kPoolPageChars) {
            m_blocks.emplace_back(new (std::nothrow) WCHAR[n]);
            at = m_blocks.back().get();
        } else {
            // n counts the terminator. With 8180 characters used, a text of 7 needs 8, and 8188 >=
            // 8188 starts a new page; what was left of the old page stays unused.
            if (m_pages.empty() || m_used + n >= kPoolPageChars) {
                m_pages.emplace_back(new (std::nothrow) WCHAR[kPoolPageChars]);
                m_used = 0;
            }
            at = m_pages.back() ? m_pages.back().get() + m_used : nullptr;
            if (at) m_used += n;
        }
        if (!at) return nullptr;
        std::copy(text, text + n, at);
        return at;
    }

private:
    // Growing the vector moves only the owning pointers, not the character arrays, so texts
    // already handed out stay valid.
    std::vector<std::unique_ptr<WCHAR[]>> m_pages;
    std::vector<std::unique_ptr<WCHAR[]>> m_blocks;
    size_t m_used = 0;
};

// Shared by all real lists: the first one constructed creates it and the last one destroyed
// deletes it, as g_liveRealLists counts.
CNameTextPool* g_pool = nullptr;
int g_liveRealLists = 0;

struct Registries {
    CNameListRegistry patch, note, controller, rpn, nrpn;
};
std::unique_ptr<Registries> g_registries;

CNameList* g_defaultPatch = nullptr;
CNameList* g_defaultNote = nullptr;
CNameList* g_defaultController = nullptr;
CNameList* g_defaultRPN = nullptr;
CNameList* g_defaultNRPN = nullptr;
// Holds one extra reference to each start-up list, so that taking one out of the registries and
// defaults doesn't end it before FreeNameLists.
std::vector<CNameList*> g_generated;

const WCHAR kEmpty[] = u"";

// Names by value, ascending, in one block: lists are mostly filled in value order, and a file's
// lists of 16,384 names then cost no node each.
class CValueNames {
public:
    using Entry = std::pair<LONG, LPCWSTR>;
    using const_iterator = std::vector<Entry>::const_iterator;
    using iterator = std::vector<Entry>::iterator;

    iterator lower_bound(LONG value) {
        // Shortcut for filling in ascending order: with values 0 to 4 stored, 5 lies past the last
        // entry and is appended without a search.
        if (m_entries.empty() || m_entries.back().first < value) return m_entries.end();
        return std::lower_bound(m_entries.begin(), m_entries.end(), value,
                                [](const Entry& e, LONG v) { return e.first < v; });
    }
    const_iterator find(LONG value) const {
        auto at = std::lower_bound(m_entries.begin(), m_entries.end(), value,
                                   [](const Entry& e, LONG v) { return e.first < v; });
        return at != m_entries.end() && at->first == value ? at : m_entries.end();
    }
    size_t count(LONG value) const { return find(value) != end() ? 1 : 0; }
    void erase(iterator at) { m_entries.erase(at); }
    // Unlike a map's hint, the position is taken as given. It must be lower_bound's answer for a
    // value not yet present, or the order that the binary searches rely on breaks.
    void emplace_hint(iterator at, LONG value, LPCWSTR text) { m_entries.emplace(at, value, text); }
    iterator end() { return m_entries.end(); }
    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }
    size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    void clear() { m_entries.clear(); }

private:
    std::vector<Entry> m_entries;
};

class CRealNameList final : public CNameList {
public:
    CRealNameList(LONG size, LPCWSTR name) : m_size(size) {
        if (g_liveRealLists++ == 0) g_pool = new CNameTextPool;
        SetListName(name);
    }
    ~CRealNameList() override {
        // The entries point into the pool, so they go before the pool may be deleted.
        m_names.clear();
        if (--g_liveRealLists == 0) {
            delete g_pool;
            g_pool = nullptr;
        }
    }

    // The copy keeps the size, the based-on list and the list's own names, whose texts are stored
    // in the pool again. It comes back with a count of zero, so its first holder must add a
    // reference.
    CNameList* Clone(LPCWSTR newListName) const override {
        auto* copy = new (std::nothrow) CRealNameList(m_size, newListName);
        if (!copy) return nullptr;
        CNameList* base = GetBasedOn();
        copy->SetBasedOn(base);
        // GetBasedOn returned a counted reference and SetBasedOn took one of its own, so this one
        // is surplus.
        if (base) base->Release();
        for (const auto& [value, text] : m_names) copy->SetName(value, text);
        return copy;
    }
    BOOL IsGenerated() const override { return FALSE; }
    BOOL HasName(LONG value, BOOL follow) const override {
        if (m_names.count(value)) return TRUE;
        return follow ? CNameList::HasName(value, TRUE) : FALSE;
    }
    BOOL HasAnyName(BOOL follow) const override {
        if (!m_names.empty()) return TRUE;
        return follow ? CNameList::HasAnyName(TRUE) : FALSE;
    }
    LONG GetSize() const override { return m_size; }
    // A null or empty text removes the name and succeeds even if there was none. The value isn't
    // checked against m_size, which only GetSize reports.
    BOOL SetName(LONG value, LPCWSTR text) override {
        auto at = m_names.lower_bound(value);
        const bool has = at != m_names.end() && at->first == value;
        if (!text || !*text) {
            if (has) m_names.erase(at);
            return TRUE;
        }
        LPCWSTR stored = g_pool ? g_pool->Store(text) : nullptr;
        if (!stored) {
            // When the new text can't be stored, the old name goes too, so a failed call leaves
            // the value unnamed instead of under its former name.
            if (has) m_names.erase(at);
            return FALSE;
        }
        // Only the pointer changes; the replaced text keeps its room in the pool.
        if (has) at->second = stored;
        else m_names.emplace_hint(at, value, stored);
        return TRUE;
    }
    // Searches this list's own names only, ignoring case. If several values share a text, the
    // lowest wins, because the entries are in ascending order. value must not be null.
    BOOL FindValue(LPCWSTR text, LONG* value) const override {
        if (!text) return FALSE;
        for (const auto& [v, name] : m_names)
            if (_wcsicmp(text, name) == 0) {
                *value = v;
                return TRUE;
            }
        return FALSE;
    }
    BOOL GetNextName(LONG* position, LONG* value, CString* name) const override {
        if (!position) return FALSE;
        // The position is an index into the stored names, not a value, and -1 starts the walk.
        // With names at 5 and 9, the calls give position 0 with value 5, position 1 with value 9,
        // then FALSE. Adding or removing names during a walk shifts the indexes.
        LONG pos = *position;
        if (pos == -1) pos = 0;
        else if (pos >= 0) ++pos;
        else return FALSE;
        if (static_cast<size_t>(pos) >= m_names.size()) return FALSE;
        auto it = m_names.begin() + pos;
        *position = pos;
        if (value) *value = it->first;
        if (name) *name = it->second;
        return TRUE;
    }
    void RemoveAll() override { m_names.clear(); }
    LPCWSTR GetNameText(LONG value, NameTextBuf&) const override {
        auto it = m_names.find(value);
        return it == m_names.end() ? kEmpty : it->second;
    }

private:
    LONG m_size;
    CValueNames m_names;
};

// Base of the computed lists, which refuse changes and cloning. HasName and HasAnyName are not
// overridden, so a computed text doesn't count as a defined name.
class CGeneratedNameList : public CNameList {
public:
    CNameList* Clone(LPCWSTR) const override { return nullptr; }
    BOOL IsGenerated() const override { return TRUE; }
    BOOL SetName(LONG, LPCWSTR) override { return FALSE; }
    void RemoveAll() override {}
};

LPCWSTR Decimal(LONG value, NameTextBuf& buf) {
    // The longest text, "-2147483648", takes 12 characters with its terminator and fits the 16.
    // The result lives in the caller's buffer.
    swprintf(buf.text, 16, u"%d", value);
    return buf.text;
}

// Leading decimal digits of text, bounded; FALSE when there is none or it overflows the limit.
BOOL LeadingNumber(LPCWSTR text, LONG limit, LONG* out, LPCWSTR* end) {
    LONG n = 0;
    LPCWSTR p = text;
    if (*p < u'0' || *p > u'9') return FALSE;
    for (; *p >= u'0' && *p <= u'9'; ++p) {
        n = n * 10 + (*p - u'0');
        // Testing after each digit also keeps n from overflowing on long digit strings. For "300"
        // with limit 127, n goes 3, 30, 300 and the call fails without writing out.
        if (n > limit) return FALSE;
    }
    *out = n;
    if (end) *end = p;
    return TRUE;
}

class CDiatonicNoteNames final : public CGeneratedNameList {
public:
    CDiatonicNoteNames() { SetListName(u"Diatonic"); }
    BOOL IsNoteNameList() const override { return TRUE; }
    LONG GetSize() const override { return 128; }
    LPCWSTR GetNameText(LONG value, NameTextBuf& buf) const override {
        if (value < 0 || value > 127) return kEmpty;
        CString text;
        g_pitchStr.GetNoteText(value, 0, 0, text);
        // Cuts a longer note text to 15 characters and the terminator.
        lstrcpynW(buf.text, text.GetString(), 16);
        return buf.text;
    }
};

// The numbers 0..127 named from first on: "0..127" and "1..128".
template <LONG kFirst>
class CNumericNames128 final : public CGeneratedNameList {
public:
    CNumericNames128() { SetListName(kFirst == 0 ? u"0..127" : u"1..128"); }
    LONG GetSize() const override { return 128; }
    LPCWSTR GetNameText(LONG value, NameTextBuf& buf) const override { return Decimal(value + kFirst, buf); }
    BOOL FindValue(LPCWSTR text, LONG* value) const override {
        LONG n = 0;
        // Text after the number is ignored, so in "1..128" the text "5 Piano" finds value 4. "0"
        // is refused there because it lies below kFirst, and "129" because it exceeds 127 + 1.
        if (!text || !LeadingNumber(text, 127 + kFirst, &n, nullptr) || n < kFirst) return FALSE;
        *value = n - kFirst;
        return TRUE;
    }
};
using CNumericNames0to127 = CNumericNames128<0>;
using CNumericNames1to128 = CNumericNames128<1>;

class CNumericNames0to16383 final : public CGeneratedNameList {
public:
    CNumericNames0to16383() { SetListName(u"0..16383"); }
    LONG GetSize() const override { return 16384; }
    LPCWSTR GetNameText(LONG value, NameTextBuf& buf) const override { return Decimal(value, buf); }
    BOOL FindValue(LPCWSTR text, LONG* value) const override {
        LONG n = 0;
        LPCWSTR end = nullptr;
        // Here the number must end the text or be followed by a space: "12 x" finds 12, "12x"
        // finds nothing.
        if (!text || !LeadingNumber(text, 16383, &n, &end) || (*end && *end != u' ')) return FALSE;
        *value = n;
        return TRUE;
    }
};

CNameList* Counted(CNameList* list) {
    if (list) list->AddRef();
    return list;
}

// Does nothing while there are no registries, so a list can still be destroyed before
// InitNameLists or after FreeNameLists.
template <typename Fn>
void ForEachRegistry(Fn fn) {
    if (!g_registries) return;
    for (CNameListRegistry* r : {&g_registries->patch, &g_registries->note, &g_registries->controller,
                                 &g_registries->rpn, &g_registries->nrpn})
        fn(*r);
}

}  // namespace

// ---- CNameList --------------------------------------------------------------------------------

CNameList::~CNameList() = default;

// Answers for the based-on chain alone; a list's own names are the override's business. Each base
// is asked without following, since this loop already does the walking.
BOOL CNameList::HasName(LONG value, BOOL follow) const {
    if (!follow) return FALSE;
    int visited = 0;
    for (const CNameList* l = m_basedOn; l && l != this && visited < kMaxBasedOnWalk; l = l->m_basedOn, ++visited)
        if (l->HasName(value, FALSE)) return TRUE;
    return FALSE;
}

BOOL CNameList::HasAnyName(BOOL follow) const {
    if (!follow) return FALSE;
    int visited = 0;
    for (const CNameList* l = m_basedOn; l && l != this && visited < kMaxBasedOnWalk; l = l->m_basedOn, ++visited)
        if (l->HasAnyName(FALSE)) return TRUE;
    return FALSE;
}

BOOL CNameList::IsNoteNameList() const { return FALSE; }

BOOL CNameList::IsSameList(const CNameList* other) const { return other == this; }

// Tries the list's own text, then each based-on list, then the number. If only 5 is named here and
// the base names 7, then 7 gives the base's text and 8 gives "8". The value -1 stands for no
// choice and is never looked up.
CString CNameList::GetName(LONG value) const {
    if (value == -1) return CString(u"---");
    NameTextBuf buf;
    LPCWSTR own = GetNameText(value, buf);
    if (own && *own) return CString(own);
    int visited = 0;
    for (const CNameList* l = m_basedOn; l && l != this && visited < kMaxBasedOnWalk; l = l->m_basedOn, ++visited) {
        LPCWSTR text = l->GetNameText(value, buf);
        if (text && *text) return CString(text);
    }
    return CString(Decimal(value, buf));
}

// Compares against GetName, so inherited names and plain numbers match as well, and the lowest
// matching value wins. It builds a string for each value, which makes it slow on large lists.
BOOL CNameList::FindValue(LPCWSTR text, LONG* value) const {
    if (!text) return FALSE;
    for (LONG v = 0, n = GetSize(); v < n; ++v)
        if (_wcsicmp(text, GetName(v).GetString()) == 0) {
            *value = v;
            return TRUE;
        }
    return FALSE;
}

BOOL CNameList::GetNextName(LONG*, LONG*, CString*) const { return FALSE; }

LONG CNameList::AddRef() { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }

LONG CNameList::Release() {
    // One atomic step decides who ends the list, whichever thread releases last.
    const LONG left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        // Destroy adds one more to this, so a paired AddRef and Release during the unhooking can't
        // reach zero again and start a second Destroy.
        m_refs.store(1, std::memory_order_relaxed);
        Destroy();
    }
    // The object may be deleted by now, so only the local is read.
    return left;
}

// Ends the list whatever its count, which is why FreeNameLists can call it directly. The added
// reference guards the list while registries and dependent lists let go of it.
void CNameList::Destroy() {
    m_refs.fetch_add(1, std::memory_order_relaxed);
    SetBasedOn(nullptr);
    ForEachRegistry([this](CNameListRegistry& r) {
        // A list based on this one holds a reference to it, so this finds something only when
        // Destroy is called directly. The guard reference keeps the release inside SetBasedOn from
        // ending the list and changing the registry under the loop.
        for (CNameList* l : r)
            if (l->m_basedOn == this) l->SetBasedOn(nullptr);
    });
    ForgetNameListEverywhere(this);
    ForEachRegistry([this](CNameListRegistry& r) { RemoveNameList(&r, this); });
    m_refs.store(0, std::memory_order_relaxed);
    delete this;
}

// Doesn't re-sort a registry that already holds the list; AddNameList alone sets the place by
// name.
void CNameList::SetListName(LPCWSTR name) { m_listName = CleanDefinitionName(name); }

// A link to itself or to a generated list clears the base instead. The new list is counted before
// the old one is released, so setting the same base again can't end it in between.
void CNameList::SetBasedOn(CNameList* list) {
    if (list == this || (list && list->IsGenerated())) list = nullptr;
    if (list) list->AddRef();
    CNameList* old = m_basedOn;
    m_basedOn = list;
    if (old) old->Release();
}

CNameList* CNameList::GetBasedOn() const { return Counted(m_basedOn); }

// ---- Registries and defaults -------------------------------------------------------------------

CNameListRegistry* GetPatchNameLists() { return g_registries ? &g_registries->patch : nullptr; }
CNameListRegistry* GetNoteNameLists() { return g_registries ? &g_registries->note : nullptr; }
CNameListRegistry* GetControllerNameLists() { return g_registries ? &g_registries->controller : nullptr; }
CNameListRegistry* GetRPNNameLists() { return g_registries ? &g_registries->rpn : nullptr; }
CNameListRegistry* GetNRPNNameLists() { return g_registries ? &g_registries->nrpn : nullptr; }

// A list found is returned with a reference that the caller must release. With a null list the
// call only tests whether the name exists.
BOOL FindNameList(const CNameListRegistry* registry, LPCWSTR name, CNameList** list) {
    if (list) *list = nullptr;
    if (!registry || !name) return FALSE;
    // Names in a registry differ beyond case, so an exact match is the one match; the
    // locale-aware comparison is slow enough to matter when a file names lists thousands of times.
    for (CNameList* l : *registry)
        if (wcscmp(l->GetListName(), name) == 0) {
            if (list) *list = Counted(l);
            return TRUE;
        }
    for (CNameList* l : *registry)
        if (lstrcmpiW(l->GetListName(), name) == 0) {
            if (list) *list = Counted(l);
            return TRUE;
        }
    return FALSE;
}

BOOL AddNameList(CNameListRegistry* registry, CNameList* list) {
    if (!registry || !list) return FALSE;
    auto at = registry->begin();
    for (; at != registry->end(); ++at) {
        // The first entry that sorts after the new name marks its place: "Bank" goes between
        // "alpha" and "drums". A name equal but for case is refused without taking a reference.
        const int c = lstrcmpiW(list->GetListName(), (*at)->GetListName());
        if (c == 0) return FALSE;
        if (c < 0) break;
    }
    registry->insert(at, list);
    list->AddRef();
    return TRUE;
}

BOOL RemoveNameList(CNameListRegistry* registry, CNameList* list) {
    if (!registry) return FALSE;
    for (auto it = registry->begin(); it != registry->end(); ++it)
        if (*it == list) {
            // The entry goes before the release: if that ends the list, Destroy searches the
            // registries again and must not find and release it twice.
            registry->erase(it);
            list->Release();
            return TRUE;
        }
    return FALSE;
}

// These getters add a reference that the caller must release; the Peek versions below don't. Both
// give null before InitNameLists.
CNameList* GetDefaultPatchNames() { return Counted(g_defaultPatch); }
CNameList* GetDefaultNoteNames() { return Counted(g_defaultNote); }
CNameList* GetDefaultControllerNames() { return Counted(g_defaultController); }
CNameList* GetDefaultRPNNames() { return Counted(g_defaultRPN); }
CNameList* GetDefaultNRPNNames() { return Counted(g_defaultNRPN); }
const CNameList* PeekDefaultPatchNames() { return g_defaultPatch; }
const CNameList* PeekDefaultNoteNames() { return g_defaultNote; }
const CNameList* PeekDefaultControllerNames() { return g_defaultController; }
const CNameList* PeekDefaultRPNNames() { return g_defaultRPN; }
const CNameList* PeekDefaultNRPNNames() { return g_defaultNRPN; }
void SetDefaultPatchNames(CNameList* list) { HoldNameList(g_defaultPatch, list); }
void SetDefaultNoteNames(CNameList* list) { HoldNameList(g_defaultNote, list); }
// The default instrument is given the same list as the slot. RPN and NRPN defaults work likewise,
// while patch and note defaults change only their slot.
void SetDefaultControllerNames(CNameList* list) {
    HoldNameList(g_defaultController, list);
    if (CInstrument* d = GetDefaultInstrument()) d->SetControllerNames(list);
}
void SetDefaultRPNNames(CNameList* list) {
    HoldNameList(g_defaultRPN, list);
    if (CInstrument* d = GetDefaultInstrument()) d->SetRPNNames(list);
}
void SetDefaultNRPNNames(CNameList* list) {
    HoldNameList(g_defaultNRPN, list);
    if (CInstrument* d = GetDefaultInstrument()) d->SetNRPNNames(list);
}

void FormatPitchName(CString* text, int note, int spelling, int key) {
    if (text) g_pitchStr.GetNoteText(note, spelling, key, *text);
}

// Null gives an empty name. The text My=Kit; "A" becomes My-Kit, 'A', so no separator or quote of
// the definition format is left in it.
CString CleanDefinitionName(LPCWSTR name) {
    CString clean(name ? name : u"");
    clean.Trim();
    clean.Replace(u'=', u'-');
    clean.Replace(u';', u',');
    clean.Replace(u'"', u'\'');
    return clean;
}

// The new list has a count of zero, or is null when memory runs out. Its first holder, such as a
// registry through AddNameList, takes the first reference.
CNameList* NewRealNameList(LONG size, LPCWSTR name) { return new (std::nothrow) CRealNameList(size, name); }

void InitNameLists() {
    if (g_registries) return;
    g_registries = std::make_unique<Registries>();
    CNameList* diatonic = new CDiatonicNoteNames;
    CNameList* n0 = new CNumericNames0to127;
    CNameList* n1 = new CNumericNames1to128;
    CNameList* n16k = new CNumericNames0to16383;
    for (CNameList* l : {diatonic, n0, n1, n16k}) {
        l->AddRef();
        g_generated.push_back(l);
    }
    // One object serves several registries, and each entry counts. The "0..127" list ends up with
    // six references: one from g_generated, three from registries and two from defaults.
    AddNameList(&g_registries->patch, n0);
    AddNameList(&g_registries->patch, n1);
    AddNameList(&g_registries->note, n0);
    AddNameList(&g_registries->note, diatonic);
    AddNameList(&g_registries->controller, n0);
    AddNameList(&g_registries->rpn, n16k);
    AddNameList(&g_registries->nrpn, n16k);
    HoldNameList(g_defaultPatch, n0);
    HoldNameList(g_defaultNote, diatonic);
    HoldNameList(g_defaultController, n0);
    HoldNameList(g_defaultRPN, n16k);
    HoldNameList(g_defaultNRPN, n16k);
}

void FreeNameLists() {
    if (!g_registries) return;
    for (CNameList** d : {&g_defaultPatch, &g_defaultNote, &g_defaultController, &g_defaultRPN, &g_defaultNRPN})
        HoldNameList(*d, nullptr);
    // Lists still in a registry end here; lists held elsewhere stay with their holders.
    ForEachRegistry([](CNameListRegistry& r) {
        while (!r.empty()) {
            CNameList* l = r.back();
            // A generated list may sit in other registries too, so only this entry goes. A real
            // list is destroyed, which also takes it out of the registry; the loop relies on
            // either branch shortening it.
            if (l->IsGenerated()) RemoveNameList(&r, l);
            else l->Destroy();
        }
    });
    // With defaults and registries cleared, this is the last reference unless someone outside
    // still holds one.
    for (CNameList* l : g_generated) l->Release();
    g_generated.clear();
    g_registries.reset();
}
