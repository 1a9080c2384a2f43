// Small persisted classes for the persistence tests and memory-stream helpers.
#pragma once

#include <string>
#include <vector>

#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "foundation/persist/PersistStream.h"
#include "platform/com/Stream.h"

namespace persisttest {

// A fresh growable memory stream (one reference, released by the holder).
IStream* NewStream();
IStream* StreamOf(const std::vector<BYTE>& bytes);
std::vector<BYTE> BytesOf(IStream* stream);
void Rewind(IStream* stream);
ULONGLONG PositionOf(IStream* stream);

class StreamHolder {
public:
    explicit StreamHolder(IStream* s) : m_s(s) {}
    ~StreamHolder() {
        if (m_s) m_s->Release();
    }
    StreamHolder(const StreamHolder&) = delete;
    StreamHolder& operator=(const StreamHolder&) = delete;
    IStream* get() const { return m_s; }
    operator IStream*() const { return m_s; }

private:
    IStream* m_s;
};

// Single-version class (current version 0): one DWORD, or nothing when empty.
class CLeaf : public COVKPersistObject {
public:
    explicit CLeaf(WORD id = 0x0F01, bool indexed = false) : COVKPersistObject(MakePersistTag(id, 0)), m_indexed(indexed) {}
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* ar) override {
        if (PersistTagVersion(tag) != 0) return E_UNEXPECTED;
        if (m_empty) return S_OK;
        return ar->SerializeDWord(&m_value);
    }
    BOOL IsInlineOnly() override { return m_indexed ? FALSE : TRUE; }
    DWORD m_value = 0;
    bool m_empty = false;
    bool m_indexed;
};

// Multi-version class whose current version is set per test. Version 0: a word and a string;
// 1: nothing (an empty body); 2: a DWORD and the child leaves; 3..: a DWORD per version.
class CNode : public COVKPersistObject {
public:
    explicit CNode(WORD version = 3, WORD id = 0x0F02, bool indexed = false)
        : COVKPersistObject(MakePersistTag(id, version)), m_indexed(indexed) {}
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* ar) override;
    BOOL IsInlineOnly() override { return m_indexed ? FALSE : TRUE; }

    WORD m_word = 0;
    std::u16string m_name;  // carried as wide string in version 0
    std::vector<DWORD> m_extra = std::vector<DWORD>(8, 0xDEFA);  // m_extra[v] for versions >= 2
    std::vector<CLeaf*> m_children;
    CLeaf* (*m_makeChild)() = nullptr;  // loading: makes the children
    std::vector<CLeaf*> m_owned;
    bool m_indexed;
    ~CNode() override;
};

// Keeps the process-wide keep-empty flag for the duration of a test.
class KeepEmptyScope {
public:
    explicit KeepEmptyScope(BOOL keep) : m_old(GetKeepEmptyVersionChunks()) { SetKeepEmptyVersionChunks(keep); }
    ~KeepEmptyScope() { SetKeepEmptyVersionChunks(m_old); }

private:
    BOOL m_old;
};

}  // namespace persisttest

namespace persisttest {

// "43 00 0c" -> bytes.
std::vector<BYTE> Hex(const char* text);
// A chunk built by hand from the layout: u64 length (header included), u32 tag, payload.
std::vector<BYTE> Chunk(WORD id, WORD version, const std::vector<BYTE>& payload);
std::vector<BYTE> Cat(std::initializer_list<std::vector<BYTE>> parts);
std::vector<BYTE> U16(WORD v);
std::vector<BYTE> U32(DWORD v);
std::vector<BYTE> U64(ULONGLONG v);

// Version 0: a DWORD; 1: nothing; 2: a BOOL; 3: a WORD (current version 3 unless given).
class CSample : public COVKPersistObject {
public:
    explicit CSample(WORD version = 3) : COVKPersistObject(MakePersistTag(0x0F10, version)) {}
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* ar) override {
        switch (PersistTagVersion(tag)) {
        case 0: return ar->SerializeDWord(&m_a);
        case 1: return S_OK;
        case 2: return ar->SerializeBool(&m_flag);
        case 3: return ar->SerializeWord(&m_w);
        default: return S_OK;
        }
    }
    DWORD m_a = 0;
    BOOL m_flag = FALSE;
    WORD m_w = 0;
};

}  // namespace persisttest
