// Lets a test program watch what the drawing layer draws. The program installs no observer, and
// then drawing keeps no record of itself.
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

class GdiDrawObserver {
public:
    virtual ~GdiDrawObserver() = default;
    // `dc` drew a string; `window` is what GdiSetDCWindow named for the DC, or null. Called with
    // the drawing lock held: the observer takes no lock that is held while drawing.
    virtual void TextDrawn(HDC dc, HWND window, const GdiTextRecord& text) = 0;
    // `dc` was deleted.
    virtual void DCDeleted(HDC dc) = 0;
};

// Installs the observer (null removes it); it must outlive its installation.
void GdiSetDrawObserver(GdiDrawObserver* observer);
