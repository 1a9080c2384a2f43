// The main frame's automation bar: a flat bar of the automation commands, with a tool tip of its
// own. The frame makes it with itself and lets it go with itself; its window, its buttons and its
// tool tip's window come when the frame creates its bars.
#pragma once

#include "ui/framework/bars/FlatBar.h"
#include "ui/framework/dialogs/OurToolTipCtrl.h"

class CToolBarAutomation : public CFlatBar {
public:
    static constexpr UINT kToolbarResource = 688;

    CToolBarAutomation() = default;
    ~CToolBarAutomation() override;

    COurToolTipCtrl& ToolTip() { return m_toolTip; }

    int OnCreate(LPCREATESTRUCT lpcs);

protected:
    DECLARE_MESSAGE_MAP()

private:
    COurToolTipCtrl m_toolTip;
};
