/*
 * Wraps the base fixture's message hook so that WM_NOTIFY messages reaching the panel are turned
 * into ListNotice values before the earlier hook answers them. Tests drive the controls through
 * the mouse and key helpers, which pump after their input, then read the collected notices back
 * whole or as bare codes. The list grows until clearNotices empties it, so a test clears it before
 * the step it wants to check.
 */
#include "tests/platform/user/ListControlFixture.h"

#include <algorithm>

namespace talvotest {

void ListControlFixture::SetUp() {
    CommonControlFixture::SetUp();
    // Taken by value after the base SetUp, so the new hook chains to what was installed there and
    // does not call itself.
    auto inner = hook();
    hook() = [this, inner](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool* handled) -> LRESULT {
        if (hwnd == panel && message == WM_NOTIFY) record(reinterpret_cast<NMHDR*>(lParam));
        return inner(hwnd, message, wParam, lParam, handled);
    };
}

// Picks the structure behind the header from the notification code, since NMHDR alone does not
// tell its real type. Fields that the code does not carry keep their defaults, such as item -1.
void ListControlFixture::record(NMHDR* h) {
    ListNotice n;
    n.code = h->code;
    n.from = h->hwndFrom;
    n.id = h->idFrom;
    UINT c = h->code;
    if (c == LVN_ITEMCHANGING || c == LVN_ITEMCHANGED || c == LVN_INSERTITEM || c == LVN_DELETEITEM ||
        c == LVN_DELETEALLITEMS || c == LVN_COLUMNCLICK || c == LVN_BEGINDRAG || c == LVN_BEGINRDRAG) {
        auto* nm = reinterpret_cast<NMLISTVIEW*>(h);
        n.item = nm->iItem;
        n.sub = nm->iSubItem;
        n.newState = nm->uNewState;
        n.oldState = nm->uOldState;
        n.changed = nm->uChanged;
        n.pt = nm->ptAction;
        n.newParam = nm->lParam;
    } else if (c == LVN_KEYDOWN || c == TVN_KEYDOWN) {
        // The list view's and tree view's key structures both start with the header and then
        // wVKey, so one cast serves both.
        n.key = reinterpret_cast<NMLVKEYDOWN*>(h)->wVKey;
    } else if (c >= HDN_LAST && c <= HDN_FIRST) {
        // Notification codes are negative numbers held as unsigned, so the LAST constant is the
        // lower bound of the range and FIRST the upper.
        auto* nm = reinterpret_cast<NMHEADERW*>(h);
        n.item = nm->iItem;
        if (nm->pitem && (nm->pitem->mask & HDI_WIDTH)) n.width = nm->pitem->cxy;
    } else if (c >= TVN_LAST && c <= TVN_FIRST && c != TVN_GETDISPINFOW && c != TVN_BEGINLABELEDITW &&
               c != TVN_ENDLABELEDITW) {
        // The codes left out above carry an NMTVDISPINFOW, which has no action or old and new
        // items.
        auto* nm = reinterpret_cast<NMTREEVIEWW*>(h);
        n.action = nm->action;
        n.oldItem = nm->itemOld.hItem;
        n.newItem = nm->itemNew.hItem;
        n.oldParam = nm->itemOld.lParam;
        n.newParam = nm->itemNew.lParam;
    } else if (c == TBN_DROPDOWN) {
        n.item = reinterpret_cast<NMTOOLBARW*>(h)->iItem;
    } else if (c == NM_CUSTOMDRAW) {
        auto* cd = reinterpret_cast<NMCUSTOMDRAW*>(h);
        n.stage = cd->dwDrawStage;
        n.itemId = cd->dwItemSpec;
        n.itemState = cd->uItemState;
    }
    // NM_CLICK and its kin are shared by several controls with different structures, so the
    // sender's window class decides the cast.
    if ((c == NM_CLICK || c == NM_DBLCLK || c == NM_RCLICK) && isList(h->hwndFrom)) {
        auto* nm = reinterpret_cast<NMITEMACTIVATE*>(h);
        n.item = nm->iItem;
        n.sub = nm->iSubItem;
        n.pt = nm->ptAction;
    } else if ((c == NM_CLICK || c == NM_RCLICK) && isToolbar(h->hwndFrom)) {
        n.itemId = reinterpret_cast<NMMOUSE*>(h)->dwItemSpec;
    }
    listNotices.push_back(n);
}

bool ListControlFixture::classIs(HWND hwnd, const char16_t* name) {
    WCHAR buffer[64] = {};
    GetClassNameW(hwnd, buffer, 64);
    return std::u16string(buffer) == name;
}

bool ListControlFixture::isList(HWND hwnd) { return classIs(hwnd, WC_LISTVIEW); }
bool ListControlFixture::isToolbar(HWND hwnd) { return classIs(hwnd, TOOLBARCLASSNAME); }

std::vector<ListNotice> ListControlFixture::of(std::initializer_list<UINT> codes) const {
    std::vector<ListNotice> out;
    for (const ListNotice& n : listNotices)
        if (codes.size() == 0 || std::find(codes.begin(), codes.end(), n.code) != codes.end()) out.push_back(n);
    return out;
}

std::vector<UINT> ListControlFixture::listCodes(std::initializer_list<UINT> skip) const {
    std::vector<UINT> out;
    for (const ListNotice& n : listNotices)
        if (std::find(skip.begin(), skip.end(), n.code) == skip.end()) out.push_back(n.code);
    return out;
}

void ListControlFixture::clearNotices() {
    clearAll();
    listNotices.clear();
}

void ListControlFixture::press(HWND hwnd, int x, int y, MouseButton button) {
    POINT pt = screen(hwnd, x, y);
    DisplayMouseDown(button, pt.x, pt.y);
    pump();
}

void ListControlFixture::moveMouse(HWND hwnd, int x, int y) {
    POINT pt = screen(hwnd, x, y);
    DisplayMouseMove(pt.x, pt.y);
    pump();
}

void ListControlFixture::release(HWND hwnd, int x, int y, MouseButton button) {
    POINT pt = screen(hwnd, x, y);
    DisplayMouseUp(button, pt.x, pt.y);
    pump();
}

// Moves through the midpoint, so the control sees motion before the end point: from (10, 10) to
// (50, 30) it passes (30, 20).
void ListControlFixture::drag(HWND hwnd, int x0, int y0, int x1, int y1) {
    press(hwnd, x0, y0);
    moveMouse(hwnd, (x0 + x1) / 2, (y0 + y1) / 2);
    moveMouse(hwnd, x1, y1);
    release(hwnd, x1, y1);
}

void ListControlFixture::rightClick(HWND hwnd, int x, int y) {
    POINT pt = screen(hwnd, x, y);
    DisplayClick(MouseButton::Right, pt.x, pt.y);
    pump();
}

void ListControlFixture::doubleClick(HWND hwnd, int x, int y) {
    POINT pt = screen(hwnd, x, y);
    DisplayDoubleClick(MouseButton::Left, pt.x, pt.y);
    pump();
}

void ListControlFixture::keyWith(UINT modifier, UINT vk) {
    DisplayKeyDown(modifier);
    key(vk);
    DisplayKeyUp(modifier);
    pump();
}

// Lets a braced list of codes stand inside a gtest macro, which cannot deduce a type from bare
// braces.
std::vector<UINT> ListControlFixture::seq(std::initializer_list<UINT> codes) { return codes; }

}  // namespace talvotest
