#pragma once
// The font dialog over the printer's fixed-pitch, scalable faces, as the printing views offer it.

#include "platform/gdi/Gdi.h"

// Opens the dialog on `font` at `points`. On OK with a size of at least one point, `font` takes the
// face chosen, with its height worked out for the printer's resolution, `points` the size, and TRUE
// is returned; otherwise both are left as they were.
BOOL ChoosePrinterFixedFont(HWND owner, LOGFONTW& font, int& points);
