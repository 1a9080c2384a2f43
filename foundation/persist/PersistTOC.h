// The table of contents a stream may carry: (persist identifier, instance) -> offset of the chunk.
// Saved as an ordinary chunk with tag 0x00010000: u32 count, then per entry u16 identifier,
// u32 instance, u64 offset, in key order. The instance counters are not stored.
#pragma once

#include <map>
#include <vector>

#include "foundation/persist/PersistStream.h"

// Final: a load through this class's table calls it directly, past its face.
class COVKPersistTOC final : public COVKPersistObject, public IPersistTOC {
public:
    COVKPersistTOC();
    ~COVKPersistTOC() override;

    // IPersistTOC first, then the persistent base's faces.
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    STDMETHOD(SetMode)(DWORD mode) override;
    STDMETHOD(GetMode)(DWORD* mode) override;
    STDMETHOD(Lookup)(WORD id, DWORD instance, ULONGLONG* offset) override;
    STDMETHOD(Add)(WORD id, ULONGLONG offset, DWORD* instanceOut) override;
    STDMETHOD(Remove)(WORD id, DWORD instance) override;
    STDMETHOD(Clear)() override;
    STDMETHOD(NextInstance)(WORD id, DWORD* instance) override;
    STDMETHOD(ResetInstances)(WORD id) override;

    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override;

    IPersistTOC* GetTOCFace() { return static_cast<IPersistTOC*>(this); }

    // GetMode, NextInstance and Lookup as a load through this class's table calls them once a
    // child: the same answers without a virtual call each.
    bool ReadsIndexed() const { return m_mode == PERSIST_TOC_MODE_INDEXED; }
    HRESULT NextInstanceOf(WORD id, DWORD* instance) {
        if (FAILED(Aim(id))) return E_FAIL;
        const DWORD handed = (*m_cursorCounter)++;
        *instance = handed;
        const ULONGLONG* offset = m_cursorList ? m_cursorList->Find(handed) : nullptr;
        m_lastValid = true;
        m_lastId = id;
        m_lastInstance = handed;
        m_lastFound = offset != nullptr;
        m_lastOffset = offset ? *offset : 0;
        return S_OK;
    }
    // NextInstanceOf for a caller that seeks at once and asks no Lookup after it: the handed
    // instance's offset where the table has one, else null (valid until the table changes).
    HRESULT NextOffsetOf(WORD id, const ULONGLONG** offset) {
        if (FAILED(Aim(id))) return E_FAIL;
        const DWORD handed = (*m_cursorCounter)++;
        *offset = m_cursorList ? m_cursorList->Find(handed) : nullptr;
        return S_OK;
    }
    HRESULT LookupOf(WORD id, DWORD instance, ULONGLONG* offset) {
        if (m_lastValid && m_lastId == id && m_lastInstance == instance) {
            if (!m_lastFound) return E_FAIL;
            *offset = m_lastOffset;
            return S_OK;
        }
        return LookupSlow(id, instance, offset);
    }
    size_t GetEntryCount() const { return m_count; }

private:
    struct Entry {
        DWORD instance;
        ULONGLONG offset;
    };
    // One identifier's entries. While they are the instances 0, 1, 2 ... and no other (what a
    // save hands out) only their offsets are kept, the instance being the index: a large table
    // then fills half the memory. Any other set is kept by ascending instance with each one.
    class Group {
    public:
        bool IsDense() const { return m_isDense; }
        size_t Size() const { return m_isDense ? m_dense.size() : m_sparse.size(); }
        size_t Capacity() const { return m_isDense ? m_dense.capacity() : m_sparse.capacity(); }
        void Reserve(size_t n) { m_isDense ? m_dense.reserve(n) : m_sparse.reserve(n); }
        void ShrinkToFit() { m_isDense ? m_dense.shrink_to_fit() : m_sparse.shrink_to_fit(); }
        const ULONGLONG* Find(DWORD instance) const {
            if (m_isDense) return instance < m_dense.size() ? &m_dense[instance] : nullptr;
            // Instances are handed out 0, 1, 2 ...: mostly found at their own index.
            if (instance < m_sparse.size() && m_sparse[instance].instance == instance) return &m_sparse[instance].offset;
            return FindSorted(instance);
        }
        // Dense: appends the next instance's offset.
        void AppendDense(ULONGLONG offset) { m_dense.push_back(offset); }
        // Sparse: appends at the end (the caller keeps the order, or sorts later).
        void AppendSparse(DWORD instance, ULONGLONG offset) { m_sparse.push_back(Entry{instance, offset}); }
        // The greatest instance held (the group is not empty).
        DWORD Last() const { return m_isDense ? static_cast<DWORD>(m_dense.size() - 1) : m_sparse.back().instance; }
        // E_FAIL when the instance is held already.
        HRESULT Insert(DWORD instance, ULONGLONG offset);
        // FALSE when the instance is not held.
        bool Erase(DWORD instance);
        void MakeSparse();
        // Sparse groups of a table we did not write: sorted; FALSE when an instance is repeated.
        bool SortAndCheck();
        template <class F>
        void ForEach(F f) const {
            if (m_isDense)
                for (size_t i = 0; i < m_dense.size(); ++i) f(static_cast<DWORD>(i), m_dense[i]);
            else
                for (const Entry& e : m_sparse) f(e.instance, e.offset);
        }

    private:
        const ULONGLONG* FindSorted(DWORD instance) const;
        std::vector<ULONGLONG> m_dense;
        std::vector<Entry> m_sparse;
        bool m_isDense = true;
    };
    const ULONGLONG* Find(WORD id, DWORD instance) const;
    HRESULT LookupSlow(WORD id, DWORD instance, ULONGLONG* offset);
    // The counter and entries of `id`, remembered for the next call with the same identifier: a
    // load asks for one identifier's instances in a row. The map nodes stay where they are until
    // erased, and erasing forgets the cursor.
    HRESULT Aim(WORD id) { return m_cursorValid && m_cursorId == id ? S_OK : AimSlow(id); }
    HRESULT AimSlow(WORD id);
    void Forget() {
        m_cursorValid = false;
        m_lastValid = false;
    }
    std::map<WORD, Group> m_entries;
    size_t m_count = 0;
    std::map<DWORD, DWORD> m_counters;
    DWORD m_mode = PERSIST_TOC_MODE_INDEXED;
    bool m_cursorValid = false;
    WORD m_cursorId = 0;
    DWORD* m_cursorCounter = nullptr;
    Group* m_cursorList = nullptr;  // null: no entries for the identifier yet
    // What the last NextInstance found for the instance it handed out: the Lookup that follows
    // it answers from here instead of searching again. Any change of the entries forgets it.
    bool m_lastValid = false;
    bool m_lastFound = false;
    WORD m_lastId = 0;
    DWORD m_lastInstance = 0;
    ULONGLONG m_lastOffset = 0;
};
