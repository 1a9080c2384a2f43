// Start-up wiring of the property-edit controls of the foundation library to the framework: the
// spin window, the skin bitmap cache, the interface metrics and the dialog font reach them
// through PropEditEnvironment, which this fills.
#pragma once

#include "platform/gdi/Gdi.h"

// dialogFont is the application's dialog font (kept by the caller for the process's life); null
// takes the system's GUI font. The spin-button width is the font's average character width and
// the line height its height plus external leading, at least 8 pixels. The marker picker and the
// active document belong to the application and are left as they are.
void InstallPropEditServices(HFONT dialogFont = nullptr);
