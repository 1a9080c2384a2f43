/*
 * Maps an identifier and an instance number to a chunk's offset, and keeps a counter per
 * identifier that hands out the instance numbers. Add files an offset under the counter's next
 * number; a load fills the table through Serialize and then draws the same numbers again from
 * counters that start at 0. Both go through a cursor of pointers into the two maps, so the cursor
 * must be dropped before a map node is erased. A group starts as a bare array of offsets and
 * turns, for good, into instance and offset pairs once its instances stop being 0, 1, 2 and so on.
 */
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

// Both faces count on the base's single reference count, whichever pointer the caller holds.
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

// A template because Entry is private to the class and cannot be named out here.
bool ByInstance(const auto& a, const auto& b) { return a.instance < b.instance; }

}  // namespace

const ULONGLONG* COVKPersistTOC::Group::FindSorted(DWORD instance) const {
    // The search stops at the first instance not below the wanted one, so equality still has to be
    // checked: among 0, 2, 5 a search for 3 stops at 5 and gives null.
    auto at = std::lower_bound(m_sparse.begin(), m_sparse.end(), Entry{instance, 0}, ByInstance<Entry, Entry>);
    return at != m_sparse.end() && at->instance == instance ? &at->offset : nullptr;
}

void COVKPersistTOC::Group::MakeSparse() {
    if (!m_isDense) return;
    std::vector<Entry> sparse;
    // Keeps the room already reserved for a load, and at least one free place for the entry that
    // forced the change.
    sparse.reserve(std::max(m_dense.capacity(), m_dense.size() + 1));
    for (size_t i = 0; i < m_dense.size(); ++i) sparse.push_back(Entry{static_cast<DWORD>(i), m_dense[i]});
    m_sparse.swap(sparse);
    // Swapping with an empty vector frees the memory, which clear() would not do. Nothing is
    // altered before the reserve succeeds, so a failed allocation leaves the group dense and
    // whole.
    std::vector<ULONGLONG>().swap(m_dense);
    m_isDense = false;
}

HRESULT COVKPersistTOC::Group::Insert(DWORD instance, ULONGLONG offset) {
    if (m_isDense) {
        // A dense group holds every instance below its size, so a lower number is a repeat. With
        // three offsets held, 2 fails, 3 is appended, and 5 makes the group sparse as 0, 1, 2, 5.
        if (instance < m_dense.size()) return E_FAIL;
        if (instance == m_dense.size()) {
            m_dense.push_back(offset);
            return S_OK;
        }
        MakeSparse();
    }
    // Rising instances go to the end without a search; only one that falls inside the range pays
    // for the search and the move.
    if (m_sparse.empty() || m_sparse.back().instance < instance) {
        m_sparse.push_back(Entry{instance, offset});
        return S_OK;
    }
    auto at = std::lower_bound(m_sparse.begin(), m_sparse.end(), Entry{instance, 0}, ByInstance<Entry, Entry>);
    if (at != m_sparse.end() && at->instance == instance) return E_FAIL;
    m_sparse.insert(at, Entry{instance, offset});
    return S_OK;
}

bool COVKPersistTOC::Group::Erase(DWORD instance) {
    if (!Find(instance)) return false;
    // Dropping the last instance leaves 0, 1, 2 ... unbroken, so the group may stay dense. Taking
    // 1 out of 0, 1, 2 leaves a gap, and an index could no longer stand for the instance.
    if (m_isDense && instance + size_t{1} == m_dense.size()) {
        m_dense.pop_back();
        return true;
    }
    MakeSparse();
    auto at = std::lower_bound(m_sparse.begin(), m_sparse.end(), Entry{instance, 0}, ByInstance<Entry, Entry>);
    m_sparse.erase(at);
    return true;
}

bool COVKPersistTOC::Group::SortAndCheck() {
    if (m_isDense) return true;
    std::stable_sort(m_sparse.begin(), m_sparse.end(), ByInstance<Entry, Entry>);
    // After the sort equal instances are neighbours, so comparing each pair finds every repeat.
    for (size_t k = 1; k < m_sparse.size(); ++k)
        if (m_sparse[k - 1].instance == m_sparse[k].instance) return false;
    return true;
}

const ULONGLONG* COVKPersistTOC::Find(WORD id, DWORD instance) const {
    auto it = m_entries.find(id);
    if (it == m_entries.end()) return nullptr;
    return it->second.Find(instance);
}

HRESULT COVKPersistTOC::AimSlow(WORD id) {
    try {
        // Indexing creates a missing counter at 0. This is the step that can throw, and it comes
        // before any cursor field changes, so a failure leaves the former cursor usable.
        m_cursorCounter = &m_counters[id];
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    auto it = m_entries.find(id);
    // Looked up without creating: asking for an unknown identifier must not leave an empty group
    // behind. Add fills in the null when it has something to store.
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
    const ULONGLONG* found = Find(id, instance);
    if (!found) return E_FAIL;
    *offset = *found;
    return S_OK;
}

STDMETHODIMP COVKPersistTOC::Add(WORD id, ULONGLONG offset, DWORD* instanceOut) {
    // The remembered answer may be "not found" for the very instance about to be added.
    m_lastValid = false;
    try {
        HRESULT hr = Aim(id);
        if (FAILED(hr)) return hr;
        if (!m_cursorList) m_cursorList = &m_entries[id];
        DWORD& counter = *m_cursorCounter;
        // Insert refuses an instance still held, as after ResetInstances takes the counter back to
        // 0. The counter and the total move only once the entry is in.
        hr = m_cursorList->Insert(counter, offset);
        if (FAILED(hr)) return hr;
        ++m_count;
        if (instanceOut) *instanceOut = counter;
        ++counter;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

STDMETHODIMP COVKPersistTOC::Remove(WORD id, DWORD instance) {
    auto it = m_entries.find(id);
    if (it == m_entries.end() || !it->second.Find(instance)) return S_FALSE;
    // Must precede the erasing: the cursor may point at this group, and the remembered offset may
    // be the one removed.
    Forget();
    try {
        it->second.Erase(instance);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // An emptied group goes away whole, so a later Add starts a fresh dense one. The counter is
    // left alone: with 0 and 1 added and 1 removed, the next Add hands out 2.
    if (it->second.Size() == 0) m_entries.erase(it);
    --m_count;
    return S_OK;
}

STDMETHODIMP COVKPersistTOC::Clear() {
    // Both maps are about to lose the nodes the cursor points into. The mode is kept.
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
    // The cursor may stay, since the counter is zeroed in its own node and the entries are
    // untouched.
    m_lastValid = false;
    it->second = 0;
    return S_OK;
}

STDMETHODIMP COVKPersistTOC::Serialize(DWORD tag, CPersistArchive* ar) {
    // A tag of another version is passed over with success, and the table is neither written nor
    // cleared.
    if (PersistTagVersion(tag) != 0) return S_OK;
    if (ar->m_bStoring) {
        DWORD count = static_cast<DWORD>(m_count);
        HRESULT hr = ar->SerializeDWord(&count);
        // Key order: identifier, then instance; entries gathered into runs of whole records.
        constexpr size_t kRun = 292;  // records a transfer, about 4 KB
        BYTE run[kRun * 14];
        size_t held = 0;
        for (auto it = m_entries.begin(); SUCCEEDED(hr) && it != m_entries.end(); ++it) {
            it->second.ForEach([&](DWORD instance, ULONGLONG offset) {
                // ForEach cannot be stopped early, so after a failed transfer the remaining
                // entries of the group are skipped here.
                if (FAILED(hr)) return;
                BYTE* record = run + 14 * held;
                persistio::PutU16(record, it->first);
                persistio::PutU32(record + 2, instance);
                persistio::PutU64(record + 6, offset);
                if (++held == kRun) {
                    hr = ar->SerializeBytes(static_cast<DWORD>(14 * held), run);
                    held = 0;
                }
            });
        }
        // Writes the last, partly filled run: 300 entries go out as 292 and then 8.
        if (SUCCEEDED(hr) && held) hr = ar->SerializeBytes(static_cast<DWORD>(14 * held), run);
        return hr;
    }
    // The counters go too, so the load that follows draws instances from 0.
    Clear();
    DWORD count = 0;
    HRESULT hr = ar->SerializeDWord(&count);
    // Comes before any room is reserved, because the count sizes the reservations below.
    if (SUCCEEDED(hr)) hr = ar->CheckRemaining(count, 14);
    // One flag for the whole table, cleared when any group receives an instance not above its
    // last. Groups themselves may come in any order, as the map places them.
    bool sorted = true;
    Group* list = nullptr;
    WORD listId = 0;
    // A group that was given room for every entry left is cut back to its size when it ends
    // (only a new group running past the bytes at hand is sized that way, so once a list).
    bool oversized = false;
    auto startGroup = [&](WORD id) {
        if (list && oversized) list->ShrinkToFit();
        oversized = false;
        // The pointer outlasts later insertions, because map nodes do not move.
        list = &m_entries[id];
        listId = id;
    };
    // Entries come grouped by identifier: the map is searched once a group.
    auto take = [&](WORD id, DWORD instance, ULONGLONG offset) {
        if (!list || id != listId) startGroup(id);
        if (list->IsDense()) {
            if (instance == list->Size()) return list->AppendDense(offset);
            list->MakeSparse();
        }
        if (list->Size() > 0 && list->Last() >= instance) sorted = false;  // or repeated
        list->AppendSparse(instance, offset);
    };
    try {
        for (DWORD i = 0; SUCCEEDED(hr) && i < count;) {
            // Whole entries already at hand are parsed where they lie; the rest one by one.
            ULONG avail = 0;
            const BYTE* at = ar->PeekRead(&avail);
            // Bounded by the entries still due as well, so bytes after the table are not taken for
            // entries. With 100 bytes at hand 7 entries are parsed, and the 2 bytes over begin the
            // entry read singly below.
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
                    // With 1000 entries due and 292 at hand, all of one identifier, run is 292 and
                    // want is 1000. If the identifier changes after 50, want is 50.
                    const size_t want = k + run < inPlace ? run : count - i - k;
                    if (list->Capacity() - list->Size() < run) {
                        if (list->Size() == 0) {
                            list->Reserve(want);
                            oversized = want > run;
                        } else {
                            // An identifier seen again grows as pushing one by one would: runs
                            // of two identifiers taking turns must not copy a list at every run.
                            list->Reserve(std::max(list->Size() + run, 2 * list->Capacity()));
                        }
                    }
                    // The run's state kept in registers: through the lambda's references it
                    // was stored and loaded again at every entry.
                    const BYTE* record = first;
                    DWORD r = 0;
                    if (list->IsDense()) {
                        // Takes the leading entries that continue the dense count: for a new group
                        // given 0, 1, 2, 7, three are appended here and 7 falls to the sparse
                        // loop.
                        for (size_t next = list->Size(); r < run && persistio::GetU32(record + 2) == next; ++r, ++next, record += 14)
                            list->AppendDense(persistio::GetU64(record + 6));
                    }
                    if (r < run) {
                        list->MakeSparse();
                        bool inOrder = true;
                        // The 0 is only a filler for an empty group; any keeps it out of the
                        // comparison, so a first instance of 0 is not judged out of order.
                        DWORD previous = list->Size() > 0 ? list->Last() : 0;
                        bool any = list->Size() > 0;
                        for (; r < run; ++r, record += 14) {
                            const DWORD instance = persistio::GetU32(record + 2);
                            inOrder &= !any || previous < instance;  // or repeated
                            any = true;
                            previous = instance;
                            list->AppendSparse(instance, persistio::GetU64(record + 6));
                        }
                        if (!inOrder) sorted = false;
                    }
                    m_count += run;
                    k += run;
                }
                // Only now are the bytes given up, since the parsing read them where they lay.
                ar->Consume(inPlace * 14);
                i += inPlace;
                continue;
            }
            BYTE record[14];
            hr = ar->SerializeBytes(14, record);
            if (FAILED(hr)) break;
            take(persistio::GetU16(record), persistio::GetU32(record + 2), persistio::GetU64(record + 6));
            ++m_count;
            ++i;
        }
        // startGroup trims a group when the next one begins, so the last group has to be trimmed
        // here.
        if (list && oversized) list->ShrinkToFit();
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    // Entries out of order (a file we did not write) are sorted once, not moved one by one.
    for (auto it = m_entries.begin(); !sorted && SUCCEEDED(hr) && it != m_entries.end(); ++it)
        if (!it->second.SortAndCheck()) hr = E_FAIL;
    // A table that names one object twice is not used at all.
    if (hr == E_FAIL) Clear();
    return hr;
}
