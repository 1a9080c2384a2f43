// The framework's hash maps. Entries live in chains of a hash table (17 buckets unless
// InitHashTable says otherwise, made on the first insert) and come from blocks of blockSize
// entries. GetStartPosition/GetNextAssoc visit the buckets in order and each chain newest first;
// the order is not a sorted one. When an entry or the table cannot be had (where the framework
// would raise an out-of-memory exception) SetAt returns FALSE and operator[] gives the stand-in
// element (Collections.h); the map is unchanged. InitHashTable on a map that has entries
// re-hashes them (the framework requires an empty map).
#pragma once

#include <type_traits>

#include "platform/mfc/Collections.h"
#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"

// The hash of a key; specialise it for key types of your own.
template <class ARG_KEY>
inline UINT HashKey(ARG_KEY key) {
    using K = std::remove_cv_t<std::remove_reference_t<ARG_KEY>>;
    if constexpr (std::is_same_v<K, CString> || std::is_same_v<K, CStringA>) {
        return HashKey(key.GetString());
    } else if constexpr (std::is_same_v<K, const WCHAR*> || std::is_same_v<K, WCHAR*> || std::is_same_v<K, const char*> ||
                         std::is_same_v<K, char*>) {
        UINT hash = 0;
        if (key)
            for (; *key; ++key) hash = (hash << 5) + hash + static_cast<UINT>(*key);
        return hash;
    } else if constexpr (std::is_pointer_v<K>) {
        auto bits = reinterpret_cast<UINT_PTR>(key);
        return static_cast<UINT>((bits >> 4) ^ (bits >> 36));
    } else {
        static_assert(std::is_integral_v<K> || std::is_enum_v<K>, "HashKey needs a specialisation for this key type");
        auto bits = static_cast<ULONGLONG>(key);
        return static_cast<UINT>(bits ^ (bits >> 32));
    }
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
class CMap : public CObject {
    struct CAssoc {
        CAssoc(CAssoc* next, UINT hash, ARG_KEY k) : pNext(next), nHashValue(hash), key(k), value() {}
        CAssoc* pNext;
        UINT nHashValue;
        KEY key;
        VALUE value;
    };

public:
    typedef KEY BASE_KEY;
    typedef ARG_KEY BASE_ARG_KEY;
    typedef VALUE BASE_VALUE;
    typedef ARG_VALUE BASE_ARG_VALUE;

    explicit CMap(INT_PTR blockSize = 10) : m_pool(blockSize) {}
    CMap(const CMap&) = delete;
    CMap& operator=(const CMap&) = delete;
    ~CMap() override { RemoveAll(); }

    INT_PTR GetCount() const { return m_count; }
    INT_PTR GetSize() const { return m_count; }
    BOOL IsEmpty() const { return m_count == 0; }
    UINT GetHashTableSize() const { return m_hashSize; }

    BOOL Lookup(ARG_KEY key, VALUE& value) const {
        ARG_KEY k = Normal(key);
        CAssoc* assoc = Find(k, Hash(k));
        if (!assoc) return FALSE;
        value = assoc->value;
        return TRUE;
    }
    // The value for key, made (value-initialised) when it is not there.
    VALUE& operator[](ARG_KEY key) {
        CAssoc* assoc = FindOrAdd(key);
        return assoc ? assoc->value : talvo::mfc::StrayElement<VALUE>();
    }
    BOOL SetAt(ARG_KEY key, ARG_VALUE newValue) {
        CAssoc* assoc = FindOrAdd(key);
        if (!assoc) return FALSE;
        assoc->value = newValue;
        return TRUE;
    }
    BOOL RemoveKey(ARG_KEY key) {
        if (!m_table) return FALSE;
        ARG_KEY k = Normal(key);
        UINT hash = Hash(k);
        for (CAssoc** link = &m_table[hash % m_hashSize]; *link; link = &(*link)->pNext) {
            CAssoc* assoc = *link;
            if (assoc->nHashValue == hash && Equal(assoc->key, k)) {
                *link = assoc->pNext;
                m_pool.Delete(assoc);
                if (--m_count == 0) RemoveAll();
                return TRUE;
            }
        }
        return FALSE;
    }
    // Empties the map and frees its table; the table size stays.
    void RemoveAll() {
        if (m_table) {
            for (UINT i = 0; i < m_hashSize; ++i) {
                for (CAssoc* assoc = m_table[i]; assoc;) {
                    CAssoc* next = assoc->pNext;
                    assoc->~CAssoc();
                    assoc = next;
                }
            }
            delete[] m_table;
            m_table = nullptr;
        }
        m_pool.FreeAll();
        m_count = 0;
    }

    POSITION GetStartPosition() const { return m_count ? BEFORE_START_POSITION : nullptr; }
    // Gives the entry at position and moves position to the next one (null after the last).
    void GetNextAssoc(POSITION& position, KEY& key, VALUE& value) const {
        if (!position || !m_table) {
            position = nullptr;
            return;
        }
        CAssoc* assoc = position == BEFORE_START_POSITION ? FirstFrom(0) : reinterpret_cast<CAssoc*>(position);
        if (!assoc) {
            position = nullptr;
            return;
        }
        CAssoc* next = assoc->pNext ? assoc->pNext : FirstFrom(assoc->nHashValue % m_hashSize + 1);
        position = reinterpret_cast<POSITION>(next);
        key = assoc->key;
        value = assoc->value;
    }

    // A prime near the number of entries expected works best. FALSE for size 0 or no memory.
    BOOL InitHashTable(UINT hashSize, BOOL allocNow = TRUE) {
        if (hashSize == 0) return FALSE;
        if (!m_table && !allocNow) {
            m_hashSize = hashSize;
            return TRUE;
        }
        CAssoc** table = new (std::nothrow) CAssoc*[hashSize]();
        if (!table) return FALSE;
        if (m_table) {
            for (UINT i = 0; i < m_hashSize; ++i) {
                for (CAssoc* assoc = m_table[i]; assoc;) {
                    CAssoc* next = assoc->pNext;
                    CAssoc*& bucket = table[assoc->nHashValue % hashSize];
                    assoc->pNext = bucket;
                    bucket = assoc;
                    assoc = next;
                }
            }
            delete[] m_table;
        }
        m_table = table;
        m_hashSize = hashSize;
        return TRUE;
    }

private:
    static UINT Hash(ARG_KEY key) { return HashKey<ARG_KEY>(key); }
    static bool Equal(const KEY& stored, ARG_KEY key) { return stored == key; }
    // A null key string is the empty one.
    static ARG_KEY Normal(ARG_KEY key) {
        using K = std::remove_cv_t<std::remove_reference_t<ARG_KEY>>;
        if constexpr (std::is_same_v<K, const WCHAR*>) {
            return key ? key : u"";
        } else if constexpr (std::is_same_v<K, const char*>) {
            return key ? key : "";
        } else {
            return key;
        }
    }
    CAssoc* Find(ARG_KEY key, UINT hash) const {
        if (!m_table) return nullptr;
        for (CAssoc* assoc = m_table[hash % m_hashSize]; assoc; assoc = assoc->pNext)
            if (assoc->nHashValue == hash && Equal(assoc->key, key)) return assoc;
        return nullptr;
    }
    CAssoc* FindOrAdd(ARG_KEY keyIn) {
        ARG_KEY key = Normal(keyIn);
        UINT hash = Hash(key);
        if (CAssoc* assoc = Find(key, hash)) return assoc;
        bool madeTable = false;
        if (!m_table) {
            if (!InitHashTable(m_hashSize)) return nullptr;
            madeTable = true;
        }
        CAssoc*& bucket = m_table[hash % m_hashSize];
        CAssoc* assoc = m_pool.New(bucket, hash, key);
        if (!assoc) {
            if (madeTable) RemoveAll();
            return nullptr;
        }
        bucket = assoc;
        ++m_count;
        return assoc;
    }
    CAssoc* FirstFrom(UINT bucket) const {
        for (; bucket < m_hashSize; ++bucket)
            if (m_table[bucket]) return m_table[bucket];
        return nullptr;
    }

    CAssoc** m_table = nullptr;
    UINT m_hashSize = 17;
    INT_PTR m_count = 0;
    talvo::mfc::NodePool<CAssoc> m_pool;
};

class CMapPtrToPtr : public CMap<void*, void*, void*, void*> {
    DECLARE_DYNAMIC(CMapPtrToPtr)
public:
    using CMap::CMap;
};
class CMapPtrToWord : public CMap<void*, void*, WORD, WORD> {
    DECLARE_DYNAMIC(CMapPtrToWord)
public:
    using CMap::CMap;
};
class CMapWordToPtr : public CMap<WORD, WORD, void*, void*> {
    DECLARE_DYNAMIC(CMapWordToPtr)
public:
    using CMap::CMap;
};
// A null key string is the empty string.
class CMapStringToPtr : public CMap<CString, LPCTSTR, void*, void*> {
    DECLARE_DYNAMIC(CMapStringToPtr)
public:
    using CMap::CMap;
};
class CMapStringToString : public CMap<CString, LPCTSTR, CString, LPCTSTR> {
    DECLARE_DYNAMIC(CMapStringToString)
public:
    using CMap::CMap;
};

// A map with pointer keys or values of given types over one of the maps above.
template <class BASE_CLASS, class KEY, class VALUE>
class CTypedPtrMap : public BASE_CLASS {
    typedef typename BASE_CLASS::BASE_KEY BaseKey;
    typedef typename BASE_CLASS::BASE_ARG_KEY BaseArgKey;
    typedef typename BASE_CLASS::BASE_VALUE BaseValue;
public:
    explicit CTypedPtrMap(INT_PTR blockSize = 10) : BASE_CLASS(blockSize) {}

    BOOL Lookup(BaseArgKey key, VALUE& value) const {
        BaseValue found;
        if (!BASE_CLASS::Lookup(key, found)) return FALSE;
        value = (VALUE)found;
        return TRUE;
    }
    VALUE& operator[](BaseArgKey key) { return reinterpret_cast<VALUE&>(BASE_CLASS::operator[](key)); }
    BOOL SetAt(KEY key, VALUE newValue) { return BASE_CLASS::SetAt((BaseArgKey)key, (BaseValue)newValue); }
    BOOL RemoveKey(KEY key) { return BASE_CLASS::RemoveKey((BaseArgKey)key); }
    void GetNextAssoc(POSITION& position, KEY& key, VALUE& value) const {
        BaseKey foundKey{};
        BaseValue foundValue{};
        BASE_CLASS::GetNextAssoc(position, foundKey, foundValue);
        key = (KEY)foundKey;
        value = (VALUE)foundValue;
    }
};
