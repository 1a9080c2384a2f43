// Every string the drawing layer draws passes through GdiTextDrawn with what was drawn. The
// drawing layer's own definition hands the text to a DrawState that is drawing it on a scratch
// DC and does nothing else; a test program that defines the function in its place (the libraries
// are shared objects in the test build) sees every string and forwards to that definition.
#pragma once

#include <string>

#include "platform/gdi/Gdi.h"

// One string a DC drew: the text as drawn (prefix marks removed, ellipsis applied), the
// reference point in the DC's device coordinates, the box it covers, and its colour.
struct GdiTextRecord {
    std::u16string text;
    POINT origin;
    RECT bounds;
    COLORREF color;
};

// `dc` drew `length` (> 0) characters of `text`; `window` is what GdiSetDCWindow named for the
// DC, or null; origin and bounds are in the DC's device coordinates. True when `dc` is a
// DrawState's scratch DC and took the text, which DrawState then reports as drawn on its own DC.
// Called with the drawing lock held: a definition in its place takes no lock that is held while
// drawing. Kept out of line and called through the symbol table, so that a definition of the
// test program's takes its place for the drawing layer's own calls too.
bool GdiTextDrawn(HDC dc, HWND window, const char16_t* text, int length, POINT origin, RECT bounds,
                  COLORREF color);
