// The project's video properties: each file's start and trims, applied when the sheet closes
// with OK (no undo step), and what the files and the picture are.
#pragma once

#include "platform/win/Types.h"

class CFenwirthDoc;

enum : UINT { kVideoPropertiesCommand = 33228, kVideoPropertiesTitle = 17352, kVideoTrimRefused = 17357 };

// Shows the sheet from page *page (the page left active comes back); TRUE when changes were
// applied. FALSE at once without video files.
BOOL ShowVideoProperties(CFenwirthDoc* document, int* page);
