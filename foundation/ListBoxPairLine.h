// The connecting line between the selected entries of two side-by-side lists (list boxes, or
// list views in report view): its settings and geometry, attaching to the lists, reading their
// selections and painting. The parent holds the object in a property under the atom
// "CListBoxPairLine_this_ptr"; the lists are subclassed so that scrolling redraws the line.
#pragma once

#include "platform/win/Types.h"

class CDC;
class CWnd;

class CListBoxPairLine {
public:
    CListBoxPairLine(INT penStyle, INT penWidth, COLORREF colour, COLORREF background);
    virtual ~CListBoxPairLine() = default;

    // The line area from the two lists' rectangles in the parent's client coordinates: from the
    // left list's right edge to the right list's left edge, from the higher top to the lower
    // bottom.
    void SetLineArea(const RECT& leftList, const RECT& rightList);
    const RECT& GetLineArea() const { return m_lineArea; }

    // Of the selected items' rectangles in selection order, the index of the first whose top is
    // at or below the list's top, else the last one; -1 when there are none.
    static int ChooseSelectedItem(const RECT* items, int count);
    // The anchor for an item rectangle (list client coordinates) of a list whose rectangle in
    // the parent's client coordinates is given: the item's middle, held to the list's edges and
    // not visible when it lies beyond them.
    static void AnchorFromItem(const RECT& listInParent, const RECT& item, LONG* y, BOOL* visible);
    // The vertices of the line for the two anchors: an elbow through the middle of the line
    // area, with the horizontal stroke to a list only when its anchor is visible. Returns the
    // number of points (0 when neither anchor is visible).
    int GetLinePath(LONG yLeft, BOOL leftVisible, LONG yRight, BOOL rightVisible, POINT points[4]) const;

    // Computes the line area, subclasses both lists (they must be of one class) and points the
    // parent's property at this object. The result is SetPropW's.
    BOOL Attach(CWnd* parent, CWnd* leftList, CWnd* rightList);
    BOOL Attach(HWND parent, HWND leftList, HWND rightList);
    // The anchor of a list's selection in the parent's client coordinates; FALSE without one.
    BOOL GetAnchor(HWND list, LONG* y, BOOL* visible) const;
    // Draws the line for the two lists' selections; called from the parent's painting.
    void Draw(CDC* dc, CWnd* leftList, CWnd* rightList) const;
    void Draw(HDC dc, HWND leftList, HWND rightList) const;
    static LRESULT CALLBACK PairLineListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam);

    INT GetPenStyle() const { return m_penStyle; }
    INT GetPenWidth() const { return m_penWidth; }
    COLORREF GetPenColour() const { return m_penColour; }
    COLORREF GetBackgroundColour() const { return m_backgroundColour; }

private:
    RECT m_lineArea = {0, 0, 0, 0};
    COLORREF m_penColour;
    COLORREF m_backgroundColour;
    INT m_penStyle;
    INT m_penWidth;
};
