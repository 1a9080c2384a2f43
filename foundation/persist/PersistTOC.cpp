#include "foundation/persist/PersistTOC.h"

#include <algorithm>
#include <new>

#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "foundation/persist/StreamIO.h"

COVKPersistTOC::COVKPersistTOC() : COVKPersistObject(PERSIST_COVKPersistTOC.Tag()) {}

COVKPersistTOC::~COVKPersistTOC() {
    m_entries.clear();
    m_counters.clear();
}

STDMETHODIMP COVKPersistTOC::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IPersistTOC) {
        *object = static_cast<IPersistTOC*>(this);
        AddRef();
        return S_OK;
    }
    return COVKPersistObject::QueryInterface(riid, object);
}

STDMETHODIMP_(ULONG) COVKPersistTOC::AddRef() { return COVKPersistObject::AddRef(); }
STDMETHODIMP_(ULONG) COVKPersistTOC::Release() { return COVKPersistObject::Release(); }

STDMETHODIMP COVKPersistTOC::SetMode(DWORD mode) {
    m_mode = mode;
    return S_OK;
}

STDMETHODIMP COVKPersistTOC::GetMode(DWORD* mode) {
    if (!mode) return E_INVALIDARG;
    *mode = m_mode;
    return S_OK;
}

namespace {

bool ByInstance(const auto& a, const auto& b) { return a.instance < b.instance; }

}  // namespace

COVKPersistTOC::Entry* COVKPersistTOC::FindSorted(Entries& list, DWORD instance) {
    auto at = std::lower_bound(list.begin(), list.end(), Entry{instance, 0}, ByInstance<Entry, Entry>);
    return at != list.end() && at->instance == instance ? &*at : nullptr;
}

COVKPersistTOC::Entry* COVKPersistTOC::Find(WORD id, DWORD instance) {
    auto it = m_entries.find(id);
    if (it == m_entries.end()) return nullptr;
    return FindIn(it->second, instance);
}

HRESULT COVKPersistTOC::AimSlow(WORD id) {
    try {
        m_cursorCounter = &m_counters[id];
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    auto it = m_entries.find(id);
    m_cursorList = it == m_entries.end() ? nullptr : &it->second;
    m_cursorId = id;
    m_cursorValid = true;
    return S_OK;
}

STDMETHODIMP COVKPersistTOC::Lookup(WORD id, DWORD instance, ULONGLONG* offset) {
    if (!offset) return E_INVALIDARG;
    return LookupOf(id, instance, offset);
}

HRESULT COVKPersistTOC::LookupSlow(WORD id, DWORD instance, ULONGLONG* offset) {
    const Entry* e = Find(id, instance);
    if (!e) return E_FAIL;
    *offset = e->offset;
    return S_OK;
}

STDMETHODIMP COVKPersistTOC::Add(WORD id, ULONGLONG offset, DWORD* instanceOut) {
    m_lastValid = false;
    try {
        HRESULT hr = Aim(id);
        if (FAILED(hr)) return hr;
        if (!m_cursorList) m_cursorList = &m_entries[id];
        DWORD& counter = *m_cursorCounter;
        Entries& list = *m_cursorList;
        if (list.empty() || list.back().instance < counter) {
            list.push_back(Entry{counter, offset});
        } else {
            auto at = std::lower_bound(list.begin(), list.end(), Entry{counter, 0}, ByInstance<Entry, Entry>);
            if (at != list.end() && at->instance == counter) return E_FAIL;
            list.insert(at, Entry{counter, offset});
        }
        ++m_count;
        if (instanceOut) *instanceOut = counter;
        ++counter;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

STDMETHODIMP COVKPersistTOC::Remove(WORD id, DWORD instance) {
    Entry* e = Find(id, instance);
    if (!e) return S_FALSE;
    Forget();
    Entries& list = m_entries[id];
    list.erase(list.begin() + (e - list.data()));
    if (list.empty()) m_entries.erase(id);
    --m_count;
    return S_OK;
}

STDMETHODIMP COVKPersistTOC::Clear() {
    Forget();
    m_entries.clear();
    m_count = 0;
    m_counters.clear();
    return S_OK;
}

STDMETHODIMP COVKPersistTOC::NextInstance(WORD id, DWORD* instance) {
    if (!instance) return E_INVALIDARG;
    return NextInstanceOf(id, instance);
}

STDMETHODIMP COVKPersistTOC::ResetInstances(WORD id) {
    auto it = m_counters.find(id);
    if (it == m_counters.end()) return S_FALSE;
    m_lastValid = false;
    it->second = 0;
    return S_OK;
}

STDMETHODIMP COVKPersistTOC::Serialize(DWORD tag, CPersistArchive* ar) {
    if (PersistTagVersion(tag) != 0) return S_OK;
    if (ar->m_bStoring) {
        DWORD count = static_cast<DWORD>(m_count);
        HRESULT hr = ar->SerializeDWord(&count);
        // Key order: identifier, then instance; entries gathered into runs of whole records.
        constexpr size_t kRun = 292;  // records a transfer, about 4 KB
        BYTE run[kRun * 14];
        size_t held = 0;
        for (auto it = m_entries.begin(); SUCCEEDED(hr) && it != m_entries.end(); ++it) {
            for (size_t k = 0; SUCCEEDED(hr) && k < it->second.size(); ++k) {
                const Entry& e = it->second[k];
                BYTE* record = run + 14 * held;
                persistio::PutU16(record, it->first);
                persistio::PutU32(record + 2, e.instance);
                persistio::PutU64(record + 6, e.offset);
                if (++held == kRun) {
                    hr = ar->SerializeBytes(static_cast<DWORD>(14 * held), run);
                    held = 0;
                }
            }
        }
        if (SUCCEEDED(hr) && held) hr = ar->SerializeBytes(static_cast<DWORD>(14 * held), run);
        return hr;
    }
    Clear();
    DWORD count = 0;
    HRESULT hr = ar->SerializeDWord(&count);
    if (SUCCEEDED(hr)) hr = ar->CheckRemaining(count, 14);
    bool sorted = true;
    Entries* list = nullptr;
    WORD listId = 0;
    // A group that was given room for every entry left is cut back to its size when it ends
    // (only a new group running past the bytes at hand is sized that way, so once a list).
    bool oversized = false;
    auto startGroup = [&](WORD id) {
        if (list && oversized) list->shrink_to_fit();
        oversized = false;
        list = &m_entries[id];
        listId = id;
    };
    auto take = [&](const BYTE* record) {
        const WORD id = persistio::GetU16(record);
        const DWORD instance = persistio::GetU32(record + 2);
        const ULONGLONG offset = persistio::GetU64(record + 6);
        // Entries come grouped by identifier: the map is searched once a group.
        if (!list || id != listId) startGroup(id);
        if (!list->empty() && list->back().instance >= instance) sorted = false;  // or repeated
        list->push_back(Entry{instance, offset});
        ++m_count;
    };
    try {
        for (DWORD i = 0; SUCCEEDED(hr) && i < count;) {
            // Whole entries already at hand are parsed where they lie; the rest one by one.
            ULONG avail = 0;
            const BYTE* at = ar->PeekRead(&avail);
            const DWORD inPlace = at ? static_cast<DWORD>(std::min<ULONGLONG>(count - i, avail / 14)) : 0;
            if (inPlace > 0) {
                for (DWORD k = 0; k < inPlace;) {
                    // A group is sized once: by its run among the bytes at hand when it ends
                    // there, else for every entry left (the count was checked against the bytes).
                    const BYTE* first = at + 14 * static_cast<size_t>(k);
                    const WORD id = persistio::GetU16(first);
                    if (!list || id != listId) startGroup(id);
                    DWORD run = 1;
                    while (k + run < inPlace && persistio::GetU16(first + 14 * static_cast<size_t>(run)) == id) ++run;
                    const size_t want = k + run < inPlace ? run : count - i - k;
                    if (list->capacity() - list->size() < run) {
                        if (list->empty()) {
                            list->reserve(want);
                            oversized = want > run;
                        } else {
                            // An identifier seen again grows as pushing one by one would: runs
                            // of two identifiers taking turns must not copy a list at every run.
                            list->reserve(std::max(list->size() + run, 2 * list->capacity()));
                        }
                    }
                    for (DWORD r = 0; r < run; ++r) take(first + 14 * static_cast<size_t>(r));
                    k += run;
                }
                ar->Consume(inPlace * 14);
                i += inPlace;
                continue;
            }
            BYTE record[14];
            hr = ar->SerializeBytes(14, record);
            if (FAILED(hr)) break;
            take(record);
            ++i;
        }
        if (list && oversized) list->shrink_to_fit();
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    // Entries out of order (a file we did not write) are sorted once, not moved one by one.
    for (auto it = m_entries.begin(); !sorted && SUCCEEDED(hr) && it != m_entries.end(); ++it) {
        std::stable_sort(it->second.begin(), it->second.end(), ByInstance<Entry, Entry>);
        for (size_t k = 1; k < it->second.size(); ++k)
            if (it->second[k - 1].instance == it->second[k].instance) hr = E_FAIL;
    }
    // A table that names one object twice is not used at all.
    if (hr == E_FAIL) Clear();
    return hr;
}
