#include "foundation/Intern.h"

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/FWPtrArray.h"
#include "foundation/GuidToPtrDict.h"

namespace {

// The tables only grow; their entries live until the process ends.
pthread_mutex_t g_internLock = PTHREAD_MUTEX_INITIALIZER;

class CInternLock {
public:
    CInternLock() { pthread_mutex_lock(&g_internLock); }
    ~CInternLock() { pthread_mutex_unlock(&g_internLock); }
};

// The tables are built in place and never destroyed, so their entries stay reachable to the end.
template <class T>
T& Table() {
    alignas(T) static unsigned char storage[sizeof(T)];
    static T* table = new (storage) T(64);
    return *table;
}

struct StringTable : FWPtrArray {
    using FWPtrArray::FWPtrArray;
};

FWPtrArray& Strings() { return Table<StringTable>(); }

// Ordinal comparison of UTF-16 code units.
int CompareOrdinal(LPCWSTR a, LPCWSTR b) {
    for (;; ++a, ++b) {
        if (*a != *b) return *a < *b ? -1 : 1;
        if (!*a) return 0;
    }
}

CGuidToPtrDict& GuidsByValue() { return Table<CGuidToPtrDict>(); }

constexpr int kLastId = 0xFFFE;

// The GUIDs by id, read without the lock: every connection call turns ids into GUIDs, and an
// id's entry is set once, before the id is handed out, and never changes.
std::atomic<const GUID*> g_guidById[kLastId + 1];
int g_guidCount = 0;  // ids handed out; under the lock

// Enters guid under the next id; the caller holds the lock. FALSE when full or out of memory.
BOOL Enter(const GUID& guid) {
    if (g_guidCount > kLastId) return FALSE;
    auto* copy = static_cast<GUID*>(FWMalloc(sizeof(GUID)));
    if (!copy) return FALSE;
    *copy = guid;
    if (!GuidsByValue().Add(guid, static_cast<FWCELL>(g_guidCount))) {
        std::free(copy);
        return FALSE;
    }
    g_guidById[g_guidCount++].store(copy, std::memory_order_release);
    return TRUE;
}

}  // namespace

LPCWSTR InternString(LPCWSTR text) {
    if (!text) return nullptr;
    CInternLock lock;
    FWPtrArray& strings = Strings();
    const FWCELL* data = strings.GetData();
    const int index = FWLowerBound(strings.GetCount(), [&](int i) {
        return CompareOrdinal(reinterpret_cast<LPCWSTR>(data[i]), text) < 0;
    });
    if (index < strings.GetCount()) {
        auto existing = reinterpret_cast<LPCWSTR>(strings.GetAt(index));
        if (CompareOrdinal(existing, text) == 0) return existing;
    }
    size_t length = 0;
    while (text[length]) ++length;
    auto* copy = static_cast<WCHAR*>(FWMalloc((length + 1) * sizeof(WCHAR)));
    if (!copy) return nullptr;
    std::memcpy(copy, text, (length + 1) * sizeof(WCHAR));
    if (!strings.InsertAt(index, reinterpret_cast<FWCELL>(copy))) {
        std::free(copy);
        return nullptr;
    }
    return copy;
}

WORD InternGuid(const GUID* guid) {
    if (!guid) return INTERNED_GUID_NONE;
    CInternLock lock;
    if (g_guidCount == 0 && !Enter(GUID_NULL)) return INTERNED_GUID_NONE;
    FWCELL id;
    if (GuidsByValue().Lookup(*guid, &id)) return static_cast<WORD>(id);
    if (!Enter(*guid)) return INTERNED_GUID_NONE;
    return static_cast<WORD>(g_guidCount - 1);
}

const GUID* GuidFromInternedId(WORD id) {
    const GUID* guid = id <= kLastId ? g_guidById[id].load(std::memory_order_acquire) : nullptr;
    return guid ? guid : &GUID_NULL;
}
