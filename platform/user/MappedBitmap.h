// CreateMappedBitmap: a bitmap resource with its standard greys (or a caller's colour map)
// replaced, for pictures that follow the user's button colours.
#pragma once

#include "platform/win/Types.h"

typedef struct _COLORMAP {
    COLORREF from;
    COLORREF to;
} COLORMAP, *LPCOLORMAP;

#define CMB_MASKED 0x02

// Null colour map: black, dark grey, light grey and white become COLOR_BTNTEXT, COLOR_BTNSHADOW,
// COLOR_BTNFACE and COLOR_BTNHIGHLIGHT. Null when the resource is missing or damaged.
HBITMAP CreateMappedBitmap(HINSTANCE instance, INT_PTR idBitmap, UINT wFlags, LPCOLORMAP lpColorMap, int iNumMaps);
