// A dockable bar that loads its own button strip when its window comes, with a tool tip of its
// own for the controls it puts between the buttons. The frame makes it with itself and lets it go
// with itself.
#pragma once

#include "ui/framework/bars/FlatBar.h"
#include "ui/framework/dialogs/OurToolTipCtrl.h"

class CStripToolBar : public CFlatBar {
public:
    explicit CStripToolBar(UINT toolbarResource) : m_resource(toolbarResource) {}
    ~CStripToolBar() override;

    COurToolTipCtrl& ToolTip() { return m_toolTip; }
    UINT StripResource() const { return m_resource; }

    int OnCreate(LPCREATESTRUCT lpcs);
    // Room for a bar's own controls: a separator of that width before the button at index.
    void InsertSeparator(int index, int width);

protected:
    DECLARE_MESSAGE_MAP()

private:
    UINT m_resource;
    COurToolTipCtrl m_toolTip;
};
