// CGenPropertySheet: the base of the program's property sheets. No Apply button, a Help button,
// the buttons in a column right of the page, and a single page shown without a tab strip under
// its own caption. The sheet reopens on the page that was active when it closed.
#pragma once

#include "platform/mfc/PropertySheet.h"

class CGenPropertySheet : public CPropertySheet {
public:
    CGenPropertySheet(LPCWSTR caption, CWnd* parent = nullptr, UINT firstPage = 0);

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

protected:
    // The base's layout, then the buttons moved into their column: a page larger than its
    // template grows the sheet without sending the buttons under it.
    void Layout() override;

private:
    void ArrangeButtons();
    BOOL m_arranged = FALSE;
};
