// Choices scripted for the headless display's menus, in place of a user. Linking this puts the test
// display (TestDisplay.h), which asks the script, in front of the headless one for the whole test
// program; with nothing scripted a menu is dismissed, as the headless display does.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/user/DisplayServices.h"
#include "platform/win/Types.h"

// The next pop-up chooses the item with this command id (searched through its pop-ups) ...
void MenuScriptPick(UINT command);
// ... or the item at these positions, one per level from the tracked menu down ...
void MenuScriptPickPath(const std::vector<UINT>& positions);
// ... or is dismissed.
void MenuScriptDismiss();
// Forgets what is scripted; the number of scripted choices not yet used.
void MenuScriptClear();
size_t MenuScriptPending();
// Where the last menu the script answered opened (screen coordinates) and its flags.
struct MenuTrackRecord {
    HMENU menu;
    UINT flags;
    POINT pt;
    HWND owner;
};
MenuTrackRecord MenuLastTrack();
// What the test display asks when a menu opens, before its owner is told.
talvo::user::MenuChoice MenuScriptChoose(const talvo::user::MenuRequest& request);
