/*
 * Saves shared bitmaps as tagged, sized chunks and reads them back for panel images to find by
 * key. Two tables stay apart: Register fills m_store, which Save writes, while Load fills
 * m_loaded, which Resolve searches. The loaded bitmaps belong to the store until ClearLoadTable
 * deletes them; the registered ones are never deleted here.
 */
#include "seqengine/PanelBitmapStore.h"

#include <cstring>
#include <vector>

#include "foundation/persist/StreamIO.h"
#include "platform/mfc/File.h"
#include "platform/mfc/MemFile.h"

using persistio::GetU32;
using persistio::PutU32;

const BYTE CPanelBitmapStore::kChunkGuid[16] = {0x20, 0x93, 0xAB, 0xBC, 0x24, 0x6B, 0xD0, 0x11,
                                                0xBB, 0xF2, 0x00, 0xAA, 0x00, 0x9C, 0x65, 0xA8};

// The same tag with its last three bytes the other way round: written by others, read alike.
const BYTE CPanelBitmapStore::kChunkGuidReversed[16] = {0x20, 0x93, 0xAB, 0xBC, 0x24, 0x6B, 0xD0, 0x11,
                                                        0xBB, 0xF2, 0x00, 0xAA, 0x00, 0xA8, 0x65, 0x9C};

DWORD CPanelBitmapStore::Register(ISharedBitmap* bitmap) {
    if (!bitmap) return 0;
    const DWORD key = bitmap->GetKey();
    // The first bitmap registered under a key stays. The key is returned even when the bitmap is
    // not stored for lack of valid data.
    if (bitmap->IsValid() && bitmap->HasData() && !m_store.count(key)) m_store[key] = bitmap;
    return key;
}

BOOL CPanelBitmapStore::Save(CFile* file) {
    if (!file) return FALSE;
    BYTE count[4];
    PutU32(count, static_cast<DWORD>(m_store.size()));
    if (!file->Write(count, sizeof count)) return FALSE;
    for (const auto& [key, bitmap] : m_store)
        if (!WriteChunk(file, bitmap)) return FALSE;
    return TRUE;
}

BOOL CPanelBitmapStore::WriteChunk(CFile* file, ISharedBitmap* bitmap) {
    if (!file || !bitmap) return FALSE;
    const ULONGLONG start = file->GetPosition();
    // The size at offset 16 stays zero until the data is written and its length known. It counts
    // the whole chunk, header included: one from 4 to 132 gets 128. The position then returns to
    // the end for the next chunk.
    BYTE header[kHeaderBytes] = {};
    std::memcpy(header, kChunkGuid, sizeof kChunkGuid);
    PutU32(header + 20, bitmap->GetKey());
    if (!file->Write(header, sizeof header) || !bitmap->WriteData(file)) return FALSE;
    const ULONGLONG end = file->GetPosition();
    if (end - start > 0xFFFFFFFFu) return FALSE;
    BYTE size[4];
    PutU32(size, static_cast<DWORD>(end - start));
    if (file->Seek(static_cast<LONGLONG>(start + 16), CFile::begin) == static_cast<ULONGLONG>(-1)) return FALSE;
    if (!file->Write(size, sizeof size)) return FALSE;
    return file->Seek(static_cast<LONGLONG>(end), CFile::begin) == end;
}

BOOL CPanelBitmapStore::Load(CFile* file) {
    if (!file) return FALSE;
    BYTE count[4];
    if (file->Read(count, sizeof count) != sizeof count) return FALSE;
    const ULONGLONG length = file->GetLength();
    ULONGLONG at = file->GetPosition();
    const ULONGLONG left = length > at ? length - at : 0;
    const DWORD n = GetU32(count);
    // Tag and size take 20 bytes, so 100 bytes left allow at most 5 chunks.
    if (n > left / 20) return FALSE;  // more chunk headers than the bytes can hold
    for (DWORD i = 0; i < n; ++i) {
        BYTE header[20];
        if (file->Read(header, sizeof header) != sizeof header) return FALSE;
        if (std::memcmp(header, kChunkGuid, sizeof kChunkGuid) != 0 &&
            std::memcmp(header, kChunkGuidReversed, sizeof kChunkGuidReversed) != 0)
            return FALSE;
        const DWORD size = GetU32(header + 16);
        const ULONGLONG rest = length > at + sizeof header ? length - at - sizeof header : 0;
        // The lower bound keeps the subtraction from wrapping; the upper one keeps ReadChunkBody
        // from allocating more than the file still holds. Chunks read before a failure stay in
        // m_loaded.
        if (size < kHeaderBytes || size - sizeof header > rest) return FALSE;
        if (!ReadChunkBody(file, size - static_cast<DWORD>(sizeof header))) return FALSE;
        at += size;
        if (file->Seek(static_cast<LONGLONG>(at), CFile::begin) != at) return FALSE;
    }
    return TRUE;
}

// The body starts with the four key bytes, the rest is the bitmap's data. The returned bitmap is
// owned by m_loaded, so the caller must not delete it.
ISharedBitmap* CPanelBitmapStore::ReadChunkBody(CFile* file, DWORD bytes) {
    std::vector<BYTE> body(bytes);
    if (file->Read(body.data(), bytes) != bytes || bytes < 4) return nullptr;
    const DWORD key = GetU32(body.data());
    ISharedBitmap* bitmap = m_factory ? m_factory->CreateSharedBitmap() : nullptr;
    if (!bitmap) return nullptr;
    // The bitmap reads from its own body only.
    CMemFile data(body.data() + 4, bytes - 4);
    if (!bitmap->ReadData(&data)) {
        bitmap->Delete();
        return nullptr;
    }
    auto [it, fresh] = m_loaded.emplace(key, bitmap);
    if (!fresh) {
        // A later chunk of the same key takes its place.
        it->second->Delete();
        it->second = bitmap;
    }
    return bitmap;
}

BOOL CPanelBitmapStore::Resolve(DWORD key, IPanelImage* image) {
    // Key 0 means no bitmap, which counts as success and leaves the image alone. With a null image
    // the call only tests whether the key was loaded.
    if (key == 0) return TRUE;
    ISharedBitmap* bitmap = FindLoaded(key);
    if (!bitmap) return FALSE;
    if (image) bitmap->AssignTo(image);
    return TRUE;
}

ISharedBitmap* CPanelBitmapStore::FindLoaded(DWORD key) const {
    auto it = m_loaded.find(key);
    return it == m_loaded.end() ? nullptr : it->second;
}

// Pointers got from FindLoaded must not be used after this.
void CPanelBitmapStore::ClearLoadTable() {
    for (auto& [key, bitmap] : m_loaded) bitmap->Delete();
    m_loaded.clear();
}
