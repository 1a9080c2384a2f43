// The small arrows beside a number field of the panel dialogs: an up arrow, a grip and a down
// arrow in one narrow window. It holds no value; it asks its buddy window to scroll, and the buddy
// steps its number.
#pragma once

#include "platform/win/Types.h"

extern const WCHAR kSpinClassName[];  // "PanelCraftSpinCtrl"

// Once, before the first window is made; TRUE when the class is there.
BOOL RegisterSpinClass();
BOOL UnregisterSpinClass();

// Parts of the window's client area: 1 up arrow, 2 grip, 3 down arrow, 0 none.
enum SpinPart { kSpinNone = 0, kSpinUp = 1, kSpinGrip = 2, kSpinDown = 3 };
// The rectangle of a part of a client area height tall and width wide.
void GetSpinPartRect(int part, int width, int height, RECT* rect);
int SpinPartAt(int width, int height, int x, int y);

// Timings of a held arrow: the second step after the first delay, then one every repeat.
const DWORD kSpinFirstDelayMs = 500;
const DWORD kSpinRepeatMs = 50;
