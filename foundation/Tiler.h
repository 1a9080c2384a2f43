// Tiles a bitmap over a rectangle, for skinned backgrounds.
#pragma once

#include "platform/win/Types.h"

class CTiler {
public:
    // Takes the bitmap over: it is deleted with the tiler.
    explicit CTiler(HBITMAP bitmap) : m_bitmap(bitmap) {}
    ~CTiler();
    CTiler(const CTiler&) = delete;
    CTiler& operator=(const CTiler&) = delete;

    // Copies of the bitmap in rows from the top and columns from the left, the last ones cut at
    // the rectangle's right and bottom edges.
    void Tile(HDC dc, const RECT* rect);

private:
    HBITMAP m_bitmap;
};
