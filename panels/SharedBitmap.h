// Panel pictures: a handle to a reference-counted image kept as a packed DIB (header, colour
// table, bits), read from and written to the BMP form panel blocks and .bmp files use. Identical
// pictures loaded twice share one image.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win/Types.h"

class CFile;

class CSharedBitmap {
public:
    struct CImp;

    CSharedBitmap();
    CSharedBitmap(const CSharedBitmap& other);
    CSharedBitmap& operator=(const CSharedBitmap& other);
    ~CSharedBitmap();

    void Reset();
    BOOL IsEmpty() const;
    int GetWidth() const;
    int GetHeight() const;
    // Unique among the images alive in this run, and never the same for two of them: numbers
    // come from a counter, so they fit the 32-bit ids of panel blocks on any build.
    DWORD GetIdentity() const;
    int GetShareCount() const;

    // The stream form: two zero bytes for an empty image, else a BMP file image. end bounds what
    // may be read (the file's end when 0). A failed load leaves a new empty image.
    BOOL Load(CFile* file, ULONGLONG end = 0);
    BOOL LoadFile(const WCHAR* path);
    BOOL Save(CFile* file) const;
    void ShareIdentical();

    // Drawing. A width or height of INT_MIN means the picture's own; at its own size the picture is
    // copied, else stretched colour on colour. Nothing is drawn for an empty picture.
    void Draw(HDC dc, int x, int y, int width, int height) const;
    // Stretched over dest with its right and bottom edges included, drawn only inside clip.
    void DrawStretched(HDC dc, const RECT* dest, const RECT* clip) const;
    // The top-left pixel's colour shows what is under it; other pixels are ANDed with tint
    // (white leaves them) unless that colour is black.
    void DrawTransparent(HDC dc, int x, int y, int width, int height, COLORREF tint) const;
    // Repeated over area on a grid anchored at the origin; an empty picture fills area instead.
    void DrawTiled(HDC dc, const RECT* area, int originX, int originY, COLORREF fill) const;

    // The colour of a pixel, 0x00RRGGBB, with (0, 0) the top left; 0 outside the picture.
    DWORD PixelAt(int x, int y) const;

    // The first tile's column (or row) of a grid anchored at origin over an area starting at
    // start: the grid line at or before start, also left of the origin.
    static int TileStart(int start, int origin, int size);

    // Pictures wider or higher than this are refused when read.
    static const int kMaxSide = 16384;
    static const int kMaxPixels = 1 << 24;

private:
    static BOOL Decode(CImp* imp, bool rle);
    CImp* m_imp;
};
