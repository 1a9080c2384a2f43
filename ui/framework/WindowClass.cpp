/*
 * Registers a window class once per name and hands the name back.
 */
#include "ui/framework/WindowClass.h"

#include "platform/user/Window.h"
#include "platform/win/Module.h"

LPCWSTR RegisterWindowClass(LPCWSTR name, UINT style, HCURSOR cursor, HBRUSH background, HICON icon) {
    if (!name) return nullptr;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW wc = {};
    // The first registration decides: later calls with the same name get that class, whatever
    // style, cursor or brush they pass.
    if (GetClassInfoW(instance, name, &wc)) return name;
    wc = {};
    wc.style = style;
    wc.lpfnWndProc = &DefWindowProcW;
    wc.hInstance = instance;
    wc.hCursor = cursor;
    wc.hbrBackground = background;
    wc.hIcon = icon;
    wc.lpszClassName = name;
    return RegisterClassW(&wc) ? name : nullptr;
}
