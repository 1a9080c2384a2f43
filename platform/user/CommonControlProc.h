// What every common control's procedure does alike: its state object's life and its painting.
#pragma once

#include "platform/gdi/Gdi.h"
#include "platform/user/ControlCommon.h"

namespace talvo::user {

// Handles WM_NCCREATE (makes the T), WM_NCDESTROY (frees it), WM_ERASEBKGND (nothing: the paint
// covers it all), WM_PAINT and WM_PRINTCLIENT (through `paint`). True when it answered, in *result.
template <class T>
bool ControlBasics(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, void (*paint)(HWND, HDC), LRESULT* result) {
    *result = 0;
    switch (message) {
    case WM_NCCREATE:
        if (!ControlData<T>(hwnd)) AttachControlData<T>(hwnd);
        *result = DefWindowProcW(hwnd, message, wParam, lParam);
        return true;
    case WM_NCDESTROY: FreeControlData<T>(hwnd); return true;
    case WM_ERASEBKGND: *result = 1; return true;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        paint(hwnd, dc);
        EndPaint(hwnd, &ps);
        return true;
    }
    case WM_PRINTCLIENT: paint(hwnd, reinterpret_cast<HDC>(wParam)); return true;
    default: return false;
    }
}

// Whether the control outlived a notification: a parent may destroy it from its handler.
template <class T>
bool StillThere(HWND hwnd, const T* data) {
    return IsWindow(hwnd) && ControlData<T>(hwnd) == data;
}

}  // namespace talvo::user
