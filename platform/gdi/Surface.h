// What the window layer needs beyond the Windows calls: DCs that draw into a part of a bitmap (a
// window's surface), the screen, and PNG output.
#pragma once

#include <string>

#include "platform/gdi/Gdi.h"

// The one screen of the drawing and window layers: the display DC's surface, GetDeviceCaps
// (HORZRES, VERTRES, LOGPIXELSX/Y), GetSystemMetrics and the virtual screen all come from here.
// The headless screen is 1920x1080; a display back end on a real screen gives its own size.
// Text is measured at 96 DPI whatever the screen, as the layouts assume.
constexpr int kGdiHeadlessScreenWidth = 1920, kGdiHeadlessScreenHeight = 1080;
constexpr int kGdiScreenDpi = 96;
SIZE GdiScreenSize();
// DCs made afterwards for the display draw into a surface of the new size. FALSE with
// ERROR_INVALID_PARAMETER for sizes below 1 or above 16384 pixels.
BOOL GdiSetScreenSize(SIZE size);

// A DC drawing into `surface` with its device point (0,0) at `origin` of the surface, and never
// outside `visible` (surface coordinates; null for the whole surface). The region is copied; the
// bitmap must outlive the DC. The DC reports OBJ_DC and cannot select another bitmap.
HDC GdiCreateSurfaceDC(HBITMAP surface, POINT origin, HRGN visible);
// Moves a surface DC's origin and visible region (after the window moved); null keeps the whole surface.
BOOL GdiSetSurfaceDCVisible(HDC dc, POINT origin, HRGN visible);
// The bitmap a DC draws into (the selected bitmap of a memory DC).
HBITMAP GdiGetSurfaceBitmap(HDC dc);

// Copies the part `from` and `to` share (from their top left) into `to`, a bitmap just made and so
// all zero: rows of `from` that are all zero are passed over, so a surface resized before anything
// drew into it costs no write to the new one. FALSE with ERROR_INVALID_HANDLE.
BOOL GdiCopyIntoFreshBitmap(HBITMAP to, HBITMAP from);

// The window a DC draws for, named with the text it draws (GdiTextDrawn; null: none).
BOOL GdiSetDCWindow(HDC dc, HWND window);
HWND GdiGetDCWindow(HDC dc);

// Writes a bitmap (or the bitmap selected in a DC) as a PNG file (UTF-8 path). FALSE with
// ERROR_INVALID_HANDLE or ERROR_WRITE_FAULT.
BOOL GdiWritePng(HBITMAP bitmap, const std::string& path);
BOOL GdiWriteDCPng(HDC dc, const std::string& path);
