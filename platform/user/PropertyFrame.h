// The modal frame over an object's property pages: each page class made, told the objects and
// shown in the frame's body (a tab a page when there are several), with OK, Cancel and Apply.
// OK applies every page that says it changed and closes; a page whose Apply fails keeps the frame
// open. Cancel applies nothing.
#pragma once

#include "platform/com/PropertyPage.h"
#include "platform/win/Types.h"

// x, y: the frame's place in the owner's client area (the screen without an owner). S_OK when
// the frame was shown and closed, whatever the user chose; the failure of a page class that
// cannot be made or take the objects, before anything is shown.
HRESULT OleCreatePropertyFrame(HWND owner, UINT x, UINT y, LPCWSTR caption, ULONG objectCount, IUnknown** objects,
                               ULONG pageCount, const CLSID* pages, DWORD locale, DWORD reserved, void* reserved2);

// The frame's Apply button.
inline constexpr int kPropertyFrameApply = 0x3021;
