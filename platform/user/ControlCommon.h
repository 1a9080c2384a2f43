// What every standard control shares: its state object in the window's extra bytes, notifying the
// parent, asking it for colours, the font it draws with.
#pragma once

#include "platform/user/Controls.h"

namespace talvo::user {

// Registers one control class (no instance, global, one pointer of extra bytes for its state).
void RegisterControlClass(LPCWSTR name, WNDPROC proc, UINT style, HCURSOR cursor, int background);

// The state object kept in the first extra bytes; made on WM_NCCREATE, freed on WM_NCDESTROY.
template <class T>
T* ControlData(HWND hwnd) {
    return reinterpret_cast<T*>(GetWindowLongPtrW(hwnd, 0));
}
template <class T>
T* AttachControlData(HWND hwnd) {
    T* data = new T();
    SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(data));
    return data;
}
template <class T>
void FreeControlData(HWND hwnd) {
    delete ControlData<T>(hwnd);
    SetWindowLongPtrW(hwnd, 0, 0);
}

// WM_COMMAND (id, code) to the parent (the owner for a popup).
void NotifyParent(HWND hwnd, UINT code);
// WM_CTLCOLOR* to the parent, which sets the DC's colours; the brush to fill with.
HBRUSH ControlColor(HWND hwnd, HDC dc, UINT message);
// The font set with WM_SETFONT, or the default GUI font.
HFONT ControlFont(HFONT set);
int FontHeight(HDC dc);
// The DC font's average character width over the alphabet, the horizontal dialog base unit.
int FontAverageWidth(HDC dc);
// ControlCaptionLayout for each class.
bool ButtonCaptionLayout(HWND hwnd, HDC dc, RECT* area, UINT* format);
bool StaticCaptionLayout(HWND hwnd, RECT* area, UINT* format);
// Whether the parent gets notified (popups notify their owner).
HWND NotifyTarget(HWND hwnd);

}  // namespace talvo::user
