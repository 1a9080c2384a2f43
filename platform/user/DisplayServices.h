// What a display answers for the window layer when a user is asked something: a message box to
// answer and a menu to work. The headless display answers a box by its default button and
// dismisses a menu; a real one shows the box or the menu and waits for the user. Only the window
// layer and the displays include this.
#pragma once

#include <vector>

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

// How a menu on a display without a user ends: dismissed, or the item with the command id
// (searched through the pop-ups), or the item at the positions, one per level from the tracked
// menu down.
struct MenuChoice {
    bool dismiss = true;
    bool byPath = false;
    UINT command = 0;
    std::vector<UINT> path;
};

// The headless display's answers: the default button for message boxes; for menus the owner is
// told as for a menu the user works, and the choice made (a dismissed one for the headless
// display itself) is resolved once the owner has made the menu ready.
int HeadlessMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
UINT HeadlessMenu(const MenuRequest& request, const MenuChoice& choice);

// A real display's: the box and the menu are windows of our own, answered by the user.
int ShowMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
UINT RunMenuLoop(const MenuRequest& request);

}  // namespace talvo::user
