// The shared bitmaps of the scriptable control panels: the bitmaps the widgets of a panel share,
// written into a panel file as a counted list of chunks and read back into a load table keyed by
// the key each was saved under, from which a widget's image resolves its saved key.
//
// A panel file is outside input: a chunk must carry the bitmap GUID, the count is bounded by the
// bytes left, and each chunk's size bounds what its bitmap may read and is skipped to.
#pragma once

#include <map>

#include "platform/win/Types.h"

class CFile;
struct IPanelImage;

// The panel module's shared bitmap.
struct ISharedBitmap {
    virtual DWORD GetKey() = 0;
    virtual BOOL IsValid() = 0;
    virtual BOOL HasData() = 0;
    virtual BOOL WriteData(CFile* file) = 0;
    virtual BOOL ReadData(CFile* file) = 0;
    virtual void AssignTo(IPanelImage* image) = 0;
    virtual void Delete() = 0;

protected:
    ~ISharedBitmap() = default;
};

// A widget's image, which a resolved bitmap is assigned to.
struct IPanelImage {
    virtual void SetBitmap(ISharedBitmap* bitmap) = 0;

protected:
    ~IPanelImage() = default;
};

struct ISharedBitmapFactory {
    // A new, empty bitmap; null when none can be made.
    virtual ISharedBitmap* CreateSharedBitmap() = 0;

protected:
    ~ISharedBitmapFactory() = default;
};

class CPanelBitmapStore {
public:
    // {BCAB9320-6B24-11D0-BBF2-00AA009C65A8} as it is written.
    static const BYTE kChunkGuid[16];
    // {BCAB9320-6B24-11D0-BBF2-00AA00A8659C}: read as well, never written.
    static const BYTE kChunkGuidReversed[16];
    static constexpr DWORD kHeaderBytes = 24;  // GUID, size, key

    explicit CPanelBitmapStore(ISharedBitmapFactory* factory) : m_factory(factory) {}
    ~CPanelBitmapStore() { ClearLoadTable(); }
    CPanelBitmapStore(const CPanelBitmapStore&) = delete;
    CPanelBitmapStore& operator=(const CPanelBitmapStore&) = delete;

    // The bitmap's key; a valid bitmap with data whose key is new is kept (not owned).
    DWORD Register(ISharedBitmap* bitmap);
    BOOL Save(CFile* file);
    static BOOL WriteChunk(CFile* file, ISharedBitmap* bitmap);
    // FALSE at the first damaged or short chunk; what was read before stays in the load table.
    BOOL Load(CFile* file);
    // Key 0: TRUE with nothing changed; FALSE for a key the load table does not have.
    BOOL Resolve(DWORD key, IPanelImage* image);
    void ClearLoadTable();

    LONG GetStoreCount() const { return static_cast<LONG>(m_store.size()); }
    ISharedBitmap* FindLoaded(DWORD key) const;

private:
    // The chunk's body (its key and the bitmap's data, 'bytes' long) into the load table.
    ISharedBitmap* ReadChunkBody(CFile* file, DWORD bytes);

    ISharedBitmapFactory* m_factory;
    std::map<DWORD, ISharedBitmap*> m_store;
    std::map<DWORD, ISharedBitmap*> m_loaded;  // owned
};
