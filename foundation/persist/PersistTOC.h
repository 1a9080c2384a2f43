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
    std::map<WORD, Entries> m_entries;
    size_t m_count = 0;
    std::map<DWORD, DWORD> m_counters;
    DWORD m_mode = PERSIST_TOC_MODE_INDEXED;
};
