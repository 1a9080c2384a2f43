// What a display answers for the window layer when a user is asked something: a message box to
// answer and a menu to work. The headless display answers a box by its default button and a menu
// from the menu chooser; a real one shows the box or the menu and waits for the user. Only the window
// layer, the displays and a menu chooser include this.
#pragma once

#include "platform/win/Types.h"

namespace talvo::user {

// A menu to work: a pop-up (TrackPopupMenuEx) or a window's menu bar (the mouse on the bar, or
// the Alt keys). The owner gets the notifications; the result is the command chosen, 0 for none.
struct MenuRequest {
    HMENU menu = nullptr;  // the pop-up, or the bar
    UINT flags = 0;        // TPM_ flags of a pop-up
    POINT pt = {};         // where a pop-up opens (screen); where the bar was clicked
    HWND owner = nullptr;
    RECT exclude = {};     // TPMPARAMS: where the pop-up must not cover
    bool hasExclude = false;
    bool bar = false;
    bool byMouse = false;  // the bar: opened by a click at pt
    WCHAR key = 0;         // the bar: opened by Alt and this access key (0: Alt alone)
};

// The buttons of a box type, left to right and ended by 0 (null for a type of none).
const int* MessageBoxButtons(UINT type);

// The headless display's answers (the default button for message boxes, chosen for menus).
int HeadlessMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
UINT ScriptedMenu(const MenuRequest& request);

// A real display's: the box and the menu are windows of our own, answered by the user.
int ShowMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
UINT RunMenuLoop(const MenuRequest& request);

}  // namespace talvo::user
