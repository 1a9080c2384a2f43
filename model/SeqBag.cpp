/*
 * Keeps a bag's heap block and its size in step: each load or set frees the old block first, and
 * size is set only once the new bytes are all in place.
 */
#include "model/SeqBag.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/mfc/File.h"

CSeqBag::CSeqBag() : name{}, size(0), data(nullptr) {}

CSeqBag::~CSeqBag() { ClearData(); }

CSeqBag* CSeqBag::Create() { return new (std::nothrow) CSeqBag(); }

void CSeqBag::Destroy(CSeqBag* bag) { delete bag; }

CSeqBag* CSeqBag::Clone() const {
    CSeqBag* copy = Create();
    if (!copy) return nullptr;
    std::memcpy(copy->name, name, sizeof name);
    // The name array is public, so the copy's terminator is forced rather than relied on.
    copy->name[kNameChars - 1] = 0;
    if (size && !copy->SetData(data, size)) {
        Destroy(copy);
        return nullptr;
    }
    return copy;
}

void CSeqBag::SetName(LPCWSTR text) {
    int i = 0;
    for (; text && text[i] && i < kNameChars - 1; ++i) name[i] = text[i];
    // Zeroing the whole tail leaves no remnant of a longer earlier name.
    for (; i < kNameChars; ++i) name[i] = 0;
}

void CSeqBag::ClearData() {
    std::free(data);
    data = nullptr;
    size = 0;
}

BOOL CSeqBag::SetData(const BYTE* bytes, DWORD count) {
    // The old block goes first, so bytes must not point into this bag's own data.
    ClearData();
    if (count == 0) return TRUE;
    if (!bytes) return FALSE;
    data = static_cast<BYTE*>(std::malloc(count));
    if (!data) return FALSE;
    std::memcpy(data, bytes, count);
    size = count;
    return TRUE;
}

BOOL CSeqBag::LoadData(CFile* file, DWORD count) {
    ClearData();
    if (count == 0) return TRUE;
    if (!file) return FALSE;
    const ULONGLONG position = file->GetPosition(), length = file->GetLength();
    // Testing position first keeps the unsigned subtraction from wrapping; at 90 of 100 bytes, a
    // count of 20 is refused.
    if (position > length || length - position < count) return FALSE;
    data = static_cast<BYTE*>(std::malloc(count));
    if (!data) return FALSE;
    if (file->Read(data, count) != count) {
        ClearData();
        return FALSE;
    }
    size = count;
    return TRUE;
}
