// A list box with a check box on each line: a click on the box or the space bar (over the
// selected lines) turns the check over. The list is drawn by itself (an owner-drawn list with
// strings); lines are added at the end only, so each keeps its check.
#pragma once

#include <vector>

#include "platform/mfc/Controls.h"

class CCheckListBox : public CListBox {
public:
    // The line added at the end with its check and item data; its index, or LB_ERR.
    int AddCheckedString(LPCWSTR text, BOOL checked, DWORD_PTR data);
    // FALSE for a line that is not there.
    BOOL GetCheck(int line) const;
    void SetCheck(int line, BOOL checked);

    void DrawItem(LPDRAWITEMSTRUCT draw) override;
    void MeasureItem(LPMEASUREITEMSTRUCT measure) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The width of the check box column in pixels.
    static constexpr int kBoxColumn = 16;

private:
    void Toggle(int line);

    std::vector<BOOL> m_checks;
};
