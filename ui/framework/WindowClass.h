// Window classes of the application's own controls, registered on first use.
#pragma once

#include "platform/win/Types.h"

// Registers the class (window procedure DefWindowProc, no extra bytes, no menu) in the
// application's instance unless a class of that name is there already. Returns the name, or
// null when the class could not be registered.
LPCWSTR RegisterWindowClass(LPCWSTR name, UINT style, HCURSOR cursor, HBRUSH background, HICON icon);
