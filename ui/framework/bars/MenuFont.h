// The menu font of the system's non-client metrics in the program's character set, for menus
// that draw their own items. The caller deletes it.
#pragma once

#include "platform/gdi/Gdi.h"

HFONT CreateMenuFont();
