// Per-thread state the window classes share inside the library.
#pragma once

#include "platform/win/Types.h"

namespace talvo::mfc {
// While data exchange fills a window's controls, their notifications to it are not handled.
HWND& LockoutNotifyWindow();
}  // namespace talvo::mfc
