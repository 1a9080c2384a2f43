/*
 * Owns one bitmap and tiles it over a given area. Both loaders free the current bitmap first and
 * hand the new handle to Take, which keeps it or deletes it; a failed load therefore leaves no
 * wallpaper rather than the former one.
 */
#include "ui/framework/skins/Wallpaper.h"

#include "platform/gdi/Gdi.h"
#include "platform/user/ResourceImage.h"
#include "platform/user/Window.h"
#include "platform/win/Resource.h"

CWallpaper& CWallpaper::Instance() {
    static CWallpaper wallpaper;
    return wallpaper;
}

CWallpaper::~CWallpaper() { Free(); }

// Leaves m_kind alone; the callers that replace or drop the wallpaper set it themselves.
void CWallpaper::Free() {
    if (m_bitmap) ::DeleteObject(m_bitmap);
    m_bitmap = nullptr;
    m_width = m_height = 0;
}

void CWallpaper::Select(int kind, const CString& path) {
    switch (kind) {
    case kDefault: LoadResource(GetDefaultId()); break;
    // "None" frees the bitmap; it never looks for a file (a file named like the marker would load).
    case kNone:
        Free();
        m_kind = kNone;
        break;
    case kFile: LoadFile(path); break;
    default: break;
    }
}

// Takes ownership of the handle, null included. Call Free first, because m_bitmap is overwritten
// without being deleted.
BOOL CWallpaper::Take(HBITMAP bitmap, int kindOnSuccess) {
    BITMAP info{};
    if (bitmap && ::GetObjectW(bitmap, sizeof info, &info) && info.bmWidth > 0 && info.bmHeight > 0) {
        m_bitmap = bitmap;
        m_width = info.bmWidth;
        // Tile steps by this height, so it must be positive: -64 is stored as 64.
        m_height = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
        m_kind = kindOnSuccess;
        return TRUE;
    }
    if (bitmap) ::DeleteObject(bitmap);
    m_kind = kNone;
    return FALSE;
}

BOOL CWallpaper::LoadResource(UINT id) {
    Free();
    HANDLE h = LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id & 0xFFFF), IMAGE_BITMAP, 0, 0,
                          LR_CREATEDIBSECTION);
    return Take(reinterpret_cast<HBITMAP>(h), kDefault);
}

BOOL CWallpaper::LoadFile(const CString& path) {
    Free();
    if (path.IsEmpty()) {
        m_kind = kNone;
        return FALSE;
    }
    HANDLE h = LoadImageW(nullptr, path.GetString(), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION | LR_LOADFROMFILE);
    return Take(reinterpret_cast<HBITMAP>(h), kFile);
}

void CWallpaper::Tile(CDC* dc, int width, int height) const {
    if (!dc || width <= 0 || height <= 0) return;
    if (!m_bitmap || m_width < 1 || m_height < 1) {
        dc->FillSolidRect(0, 0, width, height, ::GetSysColor(COLOR_APPWORKSPACE));
        return;
    }
    HDC mem = ::CreateCompatibleDC(dc->GetSafeHdc());
    if (!mem) return;
    HGDIOBJ old = ::SelectObject(mem, m_bitmap);
    // Tiles are drawn whole: for a width of 250 and 100-pixel tiles, columns start at 0, 100 and
    // 200, and the last reaches 300. Cutting off the excess is left to the DC's clipping.
    for (int y = 0; y < height; y += m_height)
        for (int x = 0; x < width; x += m_width) ::BitBlt(dc->GetSafeHdc(), x, y, m_width, m_height, mem, 0, 0, SRCCOPY);
    ::SelectObject(mem, old);
    ::DeleteDC(mem);
}
