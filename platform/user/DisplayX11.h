// The X11 display: each top-level window is an X window showing its surface, and X input becomes
// the same hardware messages scripted input makes. Chosen when DISPLAY is set and TALVO_DISPLAY is
// not "headless".
#pragma once

#include <memory>

#include "platform/user/Display.h"

// Opens the named X display (null: $DISPLAY); null when there is none to open.
std::unique_ptr<DisplayBackend> DisplayOpenX11(const char* name);

// The X window that shows a window, top-level or child (an XID; 0 when it has none).
unsigned long DisplayX11Window(HWND window);
// The X window of a notification icon docked in the system tray (0 when it has none).
unsigned long DisplayX11TrayWindow(HWND owner, UINT id);
