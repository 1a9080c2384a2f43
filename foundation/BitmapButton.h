// Bitmap resources drawn in the system colours, and owner-drawn bitmap buttons.
#pragma once

#include "platform/win/Types.h"

struct tagDRAWITEMSTRUCT;

// Loads a bitmap resource with its colour table recoloured: black, dark grey, light grey and
// white become the system colours sys0..sys3; with mono, light grey becomes sys2 and every other
// colour sys1. Null when the resource is missing or damaged. The caller deletes the bitmap.
HBITMAP LoadSysColorBitmap(HINSTANCE module, UINT bitmapId, BOOL mono, DWORD sys0, DWORD sys1, DWORD sys2,
                           DWORD sys3);

// Draws an owner-drawn button: face, the bitmap in the button colours (align 0 left, 1 centred,
// 2 right; pressed buttons shift it by a pixel) and a raised or pressed edge. A focus-only draw
// action leaves the button as it is.
void DrawBitmapButton(HINSTANCE module, UINT bitmapId, const tagDRAWITEMSTRUCT* item, DWORD align);
