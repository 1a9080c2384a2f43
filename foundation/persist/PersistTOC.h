// The table of contents a stream may carry: (persist identifier, instance) -> offset of the chunk.
// Saved as an ordinary chunk with tag 0x00010000: u32 count, then per entry u16 identifier,
// u32 instance, u64 offset, in key order. The instance counters are not stored.
#pragma once

#include <map>
#include <vector>

#include "foundation/persist/PersistStream.h"

class COVKPersistTOC : public COVKPersistObject, public IPersistTOC {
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
        const Entry* e = m_cursorList ? FindIn(*m_cursorList, handed) : nullptr;
        m_lastValid = true;
        m_lastId = id;
        m_lastInstance = handed;
        m_lastFound = e != nullptr;
        m_lastOffset = e ? e->offset : 0;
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
    // Per identifier (ascending), its entries by ascending instance: instances are handed out
    // 0, 1, 2 ..., so an entry is mostly found at its own index and added at the end.
    using Entries = std::vector<Entry>;
    Entry* Find(WORD id, DWORD instance);
    static Entry* FindIn(Entries& list, DWORD instance) {
        if (instance < list.size() && list[instance].instance == instance) return &list[instance];
        return FindSorted(list, instance);
    }
    static Entry* FindSorted(Entries& list, DWORD instance);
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
    std::map<WORD, Entries> m_entries;
    size_t m_count = 0;
    std::map<DWORD, DWORD> m_counters;
    DWORD m_mode = PERSIST_TOC_MODE_INDEXED;
    bool m_cursorValid = false;
    WORD m_cursorId = 0;
    DWORD* m_cursorCounter = nullptr;
    Entries* m_cursorList = nullptr;  // null: no entries for the identifier yet
    // What the last NextInstance found for the instance it handed out: the Lookup that follows
    // it answers from here instead of searching again. Any change of the entries forgets it.
    bool m_lastValid = false;
    bool m_lastFound = false;
    WORD m_lastId = 0;
    DWORD m_lastInstance = 0;
    ULONGLONG m_lastOffset = 0;
};
