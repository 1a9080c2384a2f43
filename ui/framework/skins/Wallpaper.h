// The process-wide wallpaper of the MDI client area: the default bitmap, none, or a bitmap file,
// tiled from the top-left corner; without a bitmap the area gets the workspace colour.
#pragma once

#include "platform/mfc/Dc.h"
#include "platform/mfc/String.h"

class CWallpaper {
public:
    enum Kind { kDefault = 0, kNone = 1, kFile = 2 };

    static CWallpaper& Instance();
    static UINT GetDefaultId() { return 16006; }

    // 0 the default bitmap, 1 none (no file is touched), 2 the given file; other kinds are ignored.
    void Select(int kind, const CString& path);
    BOOL LoadResource(UINT id);
    BOOL LoadFile(const CString& path);
    void Tile(CDC* dc, int width, int height) const;
    void Free();

    HBITMAP Bitmap() const { return m_bitmap; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int GetKind() const { return m_kind; }

    CWallpaper() = default;
    ~CWallpaper();
    CWallpaper(const CWallpaper&) = delete;
    CWallpaper& operator=(const CWallpaper&) = delete;

private:
    BOOL Take(HBITMAP bitmap, int kindOnSuccess);

    HBITMAP m_bitmap = nullptr;
    int m_width = 0;
    int m_height = 0;
    int m_kind = kNone;
};
