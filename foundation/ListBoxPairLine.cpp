#include "foundation/ListBoxPairLine.h"

#include <algorithm>

CListBoxPairLine::CListBoxPairLine(INT penStyle, INT penWidth, COLORREF colour, COLORREF background)
    : m_penColour(colour), m_backgroundColour(background), m_penStyle(penStyle), m_penWidth(penWidth) {}

void CListBoxPairLine::SetLineArea(const RECT& leftList, const RECT& rightList) {
    m_lineArea.left = leftList.right;
    m_lineArea.right = rightList.left;
    m_lineArea.top = std::min(leftList.top, rightList.top);
    m_lineArea.bottom = std::max(leftList.bottom, rightList.bottom);
}

int CListBoxPairLine::ChooseSelectedItem(const RECT* items, int count) {
    if (!items || count <= 0) return -1;
    for (int i = 0; i < count; ++i)
        if (items[i].top >= 0) return i;
    return count - 1;
}

void CListBoxPairLine::AnchorFromItem(const RECT& listInParent, const RECT& item, LONG* y, BOOL* visible) {
    const LONG middle = listInParent.top + item.top + (item.bottom - item.top) / 2;
    BOOL shown = TRUE;
    LONG at = middle;
    if (middle < listInParent.top) {
        at = listInParent.top;
        shown = FALSE;
    } else if (middle > listInParent.bottom) {
        at = listInParent.bottom;
        shown = FALSE;
    }
    if (y) *y = at;
    if (visible) *visible = shown;
}

int CListBoxPairLine::GetLinePath(LONG yLeft, BOOL leftVisible, LONG yRight, BOOL rightVisible, POINT points[4]) const {
    if (!leftVisible && !rightVisible) return 0;
    const LONG mid = m_lineArea.left + (m_lineArea.right - m_lineArea.left) / 2;
    int n = 0;
    if (leftVisible) points[n++] = POINT{m_lineArea.left, yLeft};
    points[n++] = POINT{mid, yLeft};
    points[n++] = POINT{mid, yRight};
    if (rightVisible) points[n++] = POINT{m_lineArea.right, yRight};
    return n;
}
