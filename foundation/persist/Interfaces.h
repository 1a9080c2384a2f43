// Interfaces of the persistence framework: the serialization face of persisted objects and the
// table of contents a stream may carry.
#pragma once

#include "platform/com/Unknown.h"

class CPersistArchive;

// IID of the serialization face, {6A9D5804-38AE-4749-94F2-8F1D8096FA23}. The face has no IUnknown
// of its own and the objects do not answer it through QueryInterface: the archive finds it on a
// child by dynamic cast. The IID names it where an identifier is needed (logs, registration).
extern const IID IID_IOVKPersist;

// The table of contents interface, {1E934B8C-4110-4E8B-AA95-1AB7CD750A5D}.
extern const IID IID_IPersistTOC;

struct IOVKPersist {
    // Runs before a child is saved or loaded through CPersistArchive::SerializeChild.
    STDMETHOD(BeforeSerialize)(CPersistArchive* archive) PURE;
    // Runs after a successful save or load of a child.
    STDMETHOD(AfterSerialize)(CPersistArchive* archive) PURE;
    // Reads or writes the fields of one version; tag = (persist identifier << 16) | version.
    // One body serves saving, loading and measuring and tests the archive's storing flag.
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) PURE;

protected:
    ~IOVKPersist() = default;
};

// Table mode 1 (the initial and only mode the program uses): indexed objects load through the table.
#define PERSIST_TOC_MODE_INDEXED 1u

struct IPersistTOC : public IUnknown {
    STDMETHOD(SetMode)(DWORD mode) PURE;
    STDMETHOD(GetMode)(DWORD* mode) PURE;
    // E_FAIL when (id, instance) is absent.
    STDMETHOD(Lookup)(WORD id, DWORD instance, ULONGLONG* offset) PURE;
    // Registers the id's next instance at offset; E_FAIL (counter unchanged) when that key exists.
    STDMETHOD(Add)(WORD id, ULONGLONG offset, DWORD* instanceOut) PURE;
    STDMETHOD(Remove)(WORD id, DWORD instance) PURE;
    STDMETHOD(Clear)() PURE;
    // The id's counter, then increments it (a new id starts at 0).
    STDMETHOD(NextInstance)(WORD id, DWORD* instance) PURE;
    // Counter back to 0; S_FALSE when the id has none.
    STDMETHOD(ResetInstances)(WORD id) PURE;

protected:
    ~IPersistTOC() = default;
};
