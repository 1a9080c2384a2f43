// Button faces of the floating bars, loaded from the resource module's bitmaps.
#pragma once

#include <new>

#include "platform/mfc/CommonControls.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/ResourceImage.h"
#include "platform/win/Resource.h"

inline HBITMAP LoadBarDib(UINT id) {
    return reinterpret_cast<HBITMAP>(
        LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
}

// The bitmap's faces side by side, each width pixels wide; null when it cannot be had.
inline CImageList* BarFacesOf(UINT bitmap, int width) {
    HBITMAP bmp = LoadBarDib(bitmap);
    if (!bmp) return nullptr;
    BITMAP bm{};
    GetObjectW(bmp, sizeof bm, &bm);
    auto* list = new (std::nothrow) CImageList;
    const BOOL made = list && width > 0 && list->Create(width, bm.bmHeight, ILC_COLOR24, bm.bmWidth / width, 0);
    if (made) ImageList_Add(list->GetSafeHandle(), bmp, nullptr);
    DeleteObject(bmp);
    if (!made) {
        delete list;
        return nullptr;
    }
    return list;
}
