// What the frame, the default window procedure and the menu loop share about drawing menus: the
// rows of a menu read through the public calls, their layout in a bar or a pop-up, and painting.
// Never called with the window lock held (the menu calls take their own lock, then the window's).
#pragma once

#include <string>
#include <vector>

#include "platform/win/Types.h"

namespace talvo::user {

struct MenuRow {
    UINT type = 0, state = 0, id = 0;
    HMENU sub = nullptr;
    ULONG_PTR data = 0;    // an owner-drawn item's data
    std::u16string text;   // before a tab
    std::u16string accel;  // after it
    std::u16string stored; // the item's own string, kept for an owner-drawn item too
    RECT rc = {};          // the bar: window coordinates; a pop-up: its client coordinates
    bool separator() const;
    bool grayed() const;
};

std::vector<MenuRow> ReadMenuRows(HMENU menu);
// The rows as other clients read them: one a line, "text<TAB>accelerator<TAB>state<TAB>rectangle"
// (state "enabled" or "disabled", then ",checked" and ",popup" as they hold; the rectangle
// "left,top,right,bottom" in the pop-up's client coordinates), a separator as "-".
std::u16string DescribeRows(const std::vector<MenuRow>& rows);
// A destroyed window's copy of the system menu goes with it.
void SystemMenuWindowGone(HWND window);
HFONT MenuFont();

// The bar of a top-level window: its rectangle in window coordinates (empty without a bar).
RECT MenuBarRect(HWND window);
// Lays the bar's items out left to right inside 'bar', from a right-justified item on at its
// right end; the owner measures the owner-drawn ones (WM_MEASUREITEM) and draws them.
void LayoutMenuBar(std::vector<MenuRow>& rows, const RECT& bar, HWND owner);
// The item drawn highlighted while the bar is being worked (-1: none).
void SetMenuBarHot(HWND window, int item);
int MenuBarHot(HWND window);
// Draws the bar into a window DC (window coordinates).
void PaintMenuBar(HWND window, HDC dc, const RECT& bar);

// A pop-up's rows laid out top to bottom inside its frame; the size of the whole pop-up. The
// owner measures (WM_MEASUREITEM) and draws (WM_DRAWITEM) its owner-drawn items.
SIZE LayoutPopup(std::vector<MenuRow>& rows, HWND owner);
void PaintPopup(HDC dc, const RECT& client, const std::vector<MenuRow>& rows, int selected, HWND owner, HMENU menu);

// Gives a window being made its bar, without the frame change SetMenu makes.
void SetMenuBarOf(HWND window, HMENU menu);

// The default window procedure's part: the bar worked by a click on it (screen point) or by the
// Alt keys (key 0: Alt alone).
void TrackMenuBar(HWND window, bool byMouse, POINT pt, WCHAR key);
// Which access key a text marks with '&' (upper case), 0 for none.
WCHAR AccessKey(const std::u16string& text);

}  // namespace talvo::user
