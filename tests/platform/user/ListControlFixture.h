// The common-control panel, also keeping what the header, list view, tree view and toolbar
// notifications carried (copied while the structures are alive), and mouse helpers for drags.
#pragma once

#include <vector>

#include "platform/gdi/Surface.h"
#include "platform/user/CommCtrl.h"
#include "tests/platform/user/CommonControlFixture.h"

namespace talvotest {

struct ListNotice {
    UINT code = 0;
    HWND from = nullptr;
    UINT_PTR id = 0;
    int item = -1;          // iItem of list, header and toolbar notices
    int sub = 0;            // iSubItem
    UINT newState = 0, oldState = 0, changed = 0;
    POINT pt = {};
    int width = -1;         // a header notice's pitem->cxy, when it has one
    HTREEITEM oldItem = nullptr, newItem = nullptr;
    LPARAM oldParam = 0, newParam = 0;
    UINT action = 0;
    DWORD stage = 0;        // NM_CUSTOMDRAW
    DWORD_PTR itemId = 0;
    UINT itemState = 0;
    WORD key = 0;
};

class ListControlFixture : public CommonControlFixture {
protected:
    void SetUp() override;
    void record(NMHDR* h);
    static bool classIs(HWND hwnd, const char16_t* name);
    static bool isList(HWND hwnd);
    static bool isToolbar(HWND hwnd);

    // The notices of some codes only (all for an empty list), in order.
    std::vector<ListNotice> of(std::initializer_list<UINT> codes) const;
    std::vector<UINT> listCodes(std::initializer_list<UINT> skip = {}) const;
    void clearNotices();
    void press(HWND hwnd, int x, int y, MouseButton button = MouseButton::Left);
    void moveMouse(HWND hwnd, int x, int y);
    void release(HWND hwnd, int x, int y, MouseButton button = MouseButton::Left);
    void drag(HWND hwnd, int x0, int y0, int x1, int y1);
    void rightClick(HWND hwnd, int x, int y);
    void doubleClick(HWND hwnd, int x, int y);
    // A key with a modifier held.
    void keyWith(UINT modifier, UINT vk);
    static std::vector<UINT> seq(std::initializer_list<UINT> codes);

    std::vector<ListNotice> listNotices;
};

}  // namespace talvotest
