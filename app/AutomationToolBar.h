// The main frame's automation bar: a flat bar of the automation commands, with a tool tip of its
// own. The frame makes it with itself and lets it go with itself; its window, its buttons and its
// tool tip's window come when the frame creates its bars.
#pragma once

#include "app/StripToolBar.h"

class CToolBarAutomation : public CStripToolBar {
public:
    static constexpr UINT kToolbarResource = 688;

    CToolBarAutomation() : CStripToolBar(kToolbarResource) {}
};
