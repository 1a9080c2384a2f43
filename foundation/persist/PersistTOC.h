// The table of contents a stream may carry: (persist identifier, instance) -> offset of the chunk.
// Saved as an ordinary chunk with tag 0x00010000: u32 count, then per entry u16 identifier,
// u32 instance, u64 offset, in key order. The instance counters are not stored.
#pragma once

#include <map>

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
    size_t GetEntryCount() const { return m_entries.size(); }

private:
    struct Key {
        WORD id;
        DWORD instance;
        bool operator<(const Key& o) const { return id != o.id ? id < o.id : instance < o.instance; }
    };
    std::map<Key, ULONGLONG> m_entries;
    std::map<DWORD, DWORD> m_counters;
    DWORD m_mode = PERSIST_TOC_MODE_INDEXED;
};
