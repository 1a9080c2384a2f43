// A frame cut out of one skin bitmap: four edges tiled along the rectangle's sides and four
// corners, each part a margin-wide strip of the bitmap.
#pragma once

#include "platform/win/Types.h"

// The parts (COneBorderSkin flags) of a border cut from the bitmap with the given margins.
void DrawBorderParts(HDC dc, HBITMAP bitmap, const RECT& rect, UINT parts, int left, int right, int top, int bottom);

class COneBorderSkin {
public:
    enum : UINT {
        kTop = 0x02,
        kBottom = 0x04,
        kLeft = 0x08,
        kRight = 0x10,
        kTopLeft = 0x20,
        kTopRight = 0x40,
        kBottomLeft = 0x80,
        kBottomRight = 0x100,
        kAll = 0x1FE,
    };

    COneBorderSkin() = default;
    virtual ~COneBorderSkin();
    COneBorderSkin(const COneBorderSkin&) = delete;
    COneBorderSkin& operator=(const COneBorderSkin&) = delete;

    // The bitmap comes from the skin bitmap cache (0: none); a new id gives the old one back.
    // FALSE when the bitmap cannot be loaded (the skin then has none).
    BOOL SetBitmap(UINT id, int left, int right, int top, int bottom);
    void Draw(HDC dc, const RECT& rect, UINT parts);
    void DrawAll(HDC dc, const RECT& rect) { Draw(dc, rect, kAll); }
    UINT GetBitmapId() const { return m_id; }

private:
    void Release();
    UINT m_id = 0;
    int m_top = 0, m_bottom = 0, m_left = 0, m_right = 0;
};
