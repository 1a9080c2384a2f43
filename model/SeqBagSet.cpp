/*
 * Keeps the bags as owned raw pointers in one vector whose order matters, and gets from a name to
 * a bag with IndexOf's linear search. Add refuses a second bag of the same name; Replace and
 * CopyFrom first build a bag and then put it in. Serialize writes the vector front to back and,
 * when loading, fills a separate list that becomes the set's contents only at the end.
 */
#include "model/SeqBagSet.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "model/SeqBag.h"
#include "platform/win/Text.h"

namespace {

constexpr HRESULT kUnknownVersion = static_cast<HRESULT>(0x8CA20008);
constexpr DWORD kNameField = 32;

// Compares code unit by code unit, so case counts. Only b may be null, so a name from a caller
// belongs there.
bool SameName(LPCWSTR a, LPCWSTR b) { return std::u16string_view(a) == std::u16string_view(b ? b : u""); }

// Owns the bags of a load until the set takes them.
struct BagList {
    std::vector<CSeqBag*> bags;
    // Runs on every way out of a load: a failed one destroys the bags read so far, a finished one
    // finds an empty list.
    ~BagList() {
        for (CSeqBag* b : bags) CSeqBag::Destroy(b);
    }
};

}  // namespace

CSeqBagSet::CSeqBagSet() : COVKPersistObject(PERSIST_CSeqBagSet.Tag()) {}

CSeqBagSet::~CSeqBagSet() { RemoveAll(TRUE); }

CSeqBagSet* CSeqBagSet::Create() { return new (std::nothrow) CSeqBagSet(); }

CSeqBag* CSeqBagSet::GetAt(LONG index) const {
    return index >= 0 && index < GetCount() ? m_bags[static_cast<size_t>(index)] : nullptr;
}

LONG CSeqBagSet::IndexOf(LPCWSTR name) const {
    for (size_t i = 0; i < m_bags.size(); ++i)
        if (SameName(m_bags[i]->GetName(), name)) return static_cast<LONG>(i);
    return -1;
}

BOOL CSeqBagSet::Find(LPCWSTR name, CSeqBag** bag) const {
    const LONG i = IndexOf(name);
    if (i < 0) return FALSE;
    if (bag) *bag = m_bags[static_cast<size_t>(i)];
    return TRUE;
}

BOOL CSeqBagSet::Add(CSeqBag* bag) {
    if (!bag || IndexOf(bag->GetName()) >= 0) return FALSE;
    // An insert of a pointer that throws leaves the vector unchanged, so after FALSE the bag is
    // still the caller's to destroy.
    try {
        m_bags.insert(m_bags.begin(), bag);
    } catch (...) {
        return FALSE;
    }
    return TRUE;
}

BOOL CSeqBagSet::Remove(LPCWSTR name, BOOL deleteIt) {
    const LONG i = IndexOf(name);
    if (i < 0) return FALSE;
    // With deleteIt FALSE the pointer is not handed back; the caller needs to have it already, for
    // instance from Find.
    CSeqBag* bag = m_bags[static_cast<size_t>(i)];
    m_bags.erase(m_bags.begin() + i);
    if (deleteIt) CSeqBag::Destroy(bag);
    return TRUE;
}

BOOL CSeqBagSet::Replace(LPCWSTR name, const BYTE* bytes, DWORD count) {
    CSeqBag* bag = CSeqBag::Create();
    if (!bag) return FALSE;
    bag->SetName(name);
    if (!bag->SetData(bytes, count)) {
        CSeqBag::Destroy(bag);
        return FALSE;
    }
    // In the old one's place: a bag rewritten by every save then keeps one order among the
    // others, and the first save of a project writes what the next one does.
    const LONG i = IndexOf(name);
    if (i >= 0) {
        // After the swap the local holds the old bag, so the next line destroys that one.
        std::swap(m_bags[static_cast<size_t>(i)], bag);
        CSeqBag::Destroy(bag);
        return TRUE;
    }
    if (!Add(bag)) {
        CSeqBag::Destroy(bag);
        return FALSE;
    }
    return TRUE;
}

void CSeqBagSet::RemoveAll(BOOL deleteThem) {
    if (deleteThem)
        for (CSeqBag* b : m_bags) CSeqBag::Destroy(b);
    m_bags.clear();
}

BOOL CSeqBagSet::CopyFrom(const CSeqBagSet& other) {
    // Adding each clone at the front would reverse them: walk the other set from its end.
    for (size_t i = other.m_bags.size(); i-- > 0;) {
        // A name already in this set ends the copy, and clones added earlier stay: copying [A, B]
        // into a set that holds A adds B, then fails at A.
        CSeqBag* copy = other.m_bags[i]->Clone();
        if (!copy) return FALSE;
        if (!Add(copy)) {
            CSeqBag::Destroy(copy);
            return FALSE;
        }
    }
    return TRUE;
}

STDMETHODIMP CSeqBagSet::Serialize(DWORD tag, CPersistArchive* archive) {
    if (PersistTagVersion(tag) != 0) return kUnknownVersion;
    if (archive->IsStoring()) {
        DWORD n = static_cast<DWORD>(m_bags.size());
        HRESULT hr = archive->SerializeDWord(&n);
        for (size_t i = 0; SUCCEEDED(hr) && i < m_bags.size(); ++i) {
            CSeqBag* bag = m_bags[i];
            char field[kNameField] = {};
            std::string narrow = Utf16ToAnsi(bag->GetName());
            // Cut at 32 bytes: a 5-byte name leaves 27 NULs, one of 32 or more fills the field
            // with no terminator.
            std::memcpy(field, narrow.data(), narrow.size() < kNameField ? narrow.size() : kNameField);
            hr = archive->SerializeBytes(kNameField, field);
            DWORD size = bag->GetSize();
            if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&size);
            if (SUCCEEDED(hr) && size) hr = archive->SerializeBytes(size, bag->data);
        }
        return hr;
    }

    DWORD n = 0;
    HRESULT hr = archive->SerializeDWord(&n);
    // Each bag takes at least 36 bytes (name field and size), so an impossible count is refused
    // before any bag is made.
    if (SUCCEEDED(hr)) hr = archive->CheckRemaining(n, kNameField + 4);
    if (FAILED(hr)) return hr;
    BagList loaded;
    for (DWORD i = 0; i < n; ++i) {
        // The extra byte stays NUL, which ends a name that fills all 32 bytes for the strlen
        // below.
        char field[kNameField + 1] = {};
        DWORD size = 0;
        hr = archive->SerializeBytes(kNameField, field);
        if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&size);
        if (SUCCEEDED(hr)) hr = archive->CheckRemaining(size, 1);
        if (FAILED(hr)) return hr;
        CSeqBag* bag = CSeqBag::Create();
        if (!bag) return E_OUTOFMEMORY;
        try {
            // Listed before it is filled, so the returns below need no cleanup of their own.
            loaded.bags.push_back(bag);
        } catch (...) {
            CSeqBag::Destroy(bag);
            return E_OUTOFMEMORY;
        }
        bag->SetName(AnsiToUtf16(std::string_view(field, std::strlen(field))).c_str());
        if (size) {
            bag->data = static_cast<BYTE*>(std::malloc(size));
            if (!bag->data) return E_OUTOFMEMORY;
            bag->size = size;
            hr = archive->SerializeBytes(size, bag->data);
            if (FAILED(hr)) return hr;
        }
        // Loading bypasses Add, so uniqueness is checked here. The bound leaves out the new bag
        // itself: for the third, j is 0 and 1.
        for (size_t j = 0; j + 1 < loaded.bags.size(); ++j)
            if (SameName(loaded.bags[j]->GetName(), bag->GetName())) return STG_E_DOCFILECORRUPT;
    }
    // Emptying the members first means the swap leaves nothing in the list for its destructor to
    // destroy.
    RemoveAll(TRUE);
    m_bags.swap(loaded.bags);
    return S_OK;
}
