// Who answers the headless display's menus in place of a user. Without a chooser every menu is
// dismissed, as if Escape had been pressed; a real display's menus are the user's and ignore it.
#pragma once

#include <vector>

#include "platform/win/Types.h"

namespace talvo::user {
struct MenuRequest;
}

// One answer: dismissed, or the item with the command id (searched through the pop-ups), or the
// item at the positions, one per level from the tracked menu down.
struct MenuChoice {
    bool dismiss = true;
    bool byPath = false;
    UINT command = 0;
    std::vector<UINT> path;
};

class MenuChooser {
public:
    virtual ~MenuChooser() = default;
    // Called on the menu's thread when the menu opens, before its owner is told.
    virtual MenuChoice Choose(const talvo::user::MenuRequest& request) = 0;
};

// Installs the chooser (null removes it); it must outlive its installation.
void MenuSetChooser(MenuChooser* chooser);
