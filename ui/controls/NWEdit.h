// Windowless text fields that hand editing to their host (a double click or Return/F2 reports a
// click), the drop-down selectors that hand their menu to the host, and the multi-field grid.
#pragma once

#include <vector>

#include "platform/win/Errors.h"
#include "ui/controls/NWControl.h"

class CNWEditControl : public CNWControl {
public:
    explicit CNWEditControl(CNWControlSite* site);
    // Stores the text and nothing more, with no redraw and no call to the site, so a caller that
    // needs the change on screen has to ask for it.
    virtual void SetText(const CString& text) { m_valueText = text; }
    // The order is top, left, bottom, right, unlike RECT's left, top, right, bottom, so a RECT's
    // fields can't be passed in their own order.
    virtual void SetTextInsets(int top, int left, int bottom, int right);
    void Draw(CDC* dc) override;
    void OnLButtonDblClk(UINT flags, const POINT* pt) override;
    BOOL OnAction(int code) override;

protected:
    // Works on a copy of the rectangle, so the caller's one is untouched and the result has to be
    // used.
    RECT InsetRect(RECT r) const;
    int m_insetTop = 0, m_insetLeft = 0, m_insetBottom = 0, m_insetRight = 0;
};

class CNWEditControlLong : public CNWEditControl {
public:
    explicit CNWEditControlLong(CNWControlSite* site) : CNWEditControl(site) {}
    void Draw(CDC* dc) override;
    void GetTooltipText(CString* out) const override;
};

class CNWBitmapEditControl : public CNWEditControl {
public:
    CNWBitmapEditControl(CNWControlSite* site, UINT bitmap, int capWidth);
    ~CNWBitmapEditControl() override;
    void SetBitmap(UINT bitmap);
    void Draw(CDC* dc) override;

protected:
    void DrawFace(CDC* dc);
    UINT m_bitmap;
    int m_capWidth;
    int m_bitmapWidth = 0, m_bitmapHeight = 0, m_middleWidth = 0;
};

class CNWBitmapEditControlLong : public CNWBitmapEditControl {
public:
    CNWBitmapEditControlLong(CNWControlSite* site, UINT bitmap, int capWidth)
        : CNWBitmapEditControl(site, bitmap, capWidth) {}
    void Draw(CDC* dc) override;
    // Empties the caller's string, so this variant offers no tooltip text, and accepts a null
    // pointer. It derives from the bitmap field, so nothing is inherited from CNWEditControlLong's
    // tooltip.
    void GetTooltipText(CString* out) const override {
        if (out) out->Empty();
    }
};

// Derives straight from CNWControl, so its insets and text setter are separate from those of the
// edit fields, and a change made there does not reach this class.
class CNWDropDownCtrl : public CNWControl {
public:
    // The arrow is drawn as a small triangle; arrowSize 0 draws none.
    CNWDropDownCtrl(CNWControlSite* site, int arrowSize);
    virtual void SetText(const CString& text);
    virtual void SetTextInsets(int top, int left, int bottom, int right);
    // Like the two setters below, this just stores a flag; it neither lays out nor redraws.
    void SetArrowAreaOnly(BOOL on) { m_arrowOnly = on; }
    void SetTextAreaClicks(BOOL on) { m_textClicks = on; }
    void SetOpenOnRelease(BOOL on) { m_openOnRelease = on; }
    // Returns a reference to the member, so the contents change when the area is recomputed; copy
    // it to keep a snapshot.
    const RECT& ArrowArea() const { return m_arrowArea; }
    void DescribeFace(std::u16string* out) const override;
    // The midpoint of the control's range: 0 to 1 gives 0.5, and -12 to 12 gives 0.
    double IdleValue() const { return (m_minimum + m_maximum) / 2.0; }

    void Draw(CDC* dc) override;
    void OnLButtonDown(UINT flags, const POINT* pt) override;
    void OnLButtonUp(UINT flags, const POINT* pt) override;
    void OnLButtonDblClk(UINT flags, const POINT* pt) override;
    BOOL OnAction(int code) override;
    void OnLayout() override;

protected:
    void Open(UINT flags, const POINT* pt);
    void DrawText(CDC* dc);
    BOOL m_arrowOnly = FALSE;
    RECT m_arrowArea{}, m_textArea{};
    BOOL m_textClicks = FALSE;
    BOOL m_openOnRelease = TRUE;
    // Has no initializer, unlike the flags above, so a constructor has to set it.
    int m_arrowSize;
    int m_insetTop = 0, m_insetLeft = 0, m_insetBottom = 0, m_insetRight = 0;
};

// Picture ids may be 0: the EQ's filter-type selector passes a face and leaves the second and
// third at 0.
class CNWBitmapDropDownCtrl : public CNWDropDownCtrl {
public:
    CNWBitmapDropDownCtrl(CNWControlSite* site, UINT up, UINT down, UINT third, int capWidth);
    ~CNWBitmapDropDownCtrl() override;
    void SetBitmaps(UINT face, UINT third);
    // The face's picture has its arrow at its centre (a drop button): the arrow is drawn once,
    // narrowed to kArrowWidth, at the right end, and the text keeps clear of it.
    static constexpr int kArrowWidth = 12, kArrowRim = 3;
    void SetArrowFace(BOOL on);
    void Draw(CDC* dc) override;
    void OnLayout() override;

private:
    void DrawArrowFace(CDC* dc, UINT id);
    UINT m_up, m_down, m_third;
    BOOL m_arrowFace = FALSE;
    int m_capWidth;
    int m_bitmapWidth = 0, m_bitmapHeight = 0, m_middleWidth = 0;
};

// Value and text are independent fields; nothing in the struct derives one from the other, and the
// grid has a separate setter for each.
struct NWCell {
    double value = 0.0;
    CString text;
    double extra1 = 0.0, extra2 = 0.0;
};

class CNWMultiEditControl : public CNWControl {
public:
    explicit CNWMultiEditControl(CNWControlSite* site);

    void ClearCells();
    // E_INVALIDARG (the grid left as it was) beyond 1000 rows or 100 columns.
    HRESULT SetGridSize(int rows, int columns);
    int GetColumnWidth() const { return m_columnWidth; }
    // FALSE for a width or height below 1 (hit testing divides by them): nothing changes.
    BOOL SetColumnWidth(int width);
    int GetRowHeight() const { return m_rowHeight; }
    BOOL SetRowHeight(int height);
    void SetTextInsets(int top, int left, int bottom, int right);
    int GetRowCount() const { return m_rowCount; }
    int GetColumnCount() const { return m_columnCount; }
    // Null outside the grid.
    NWCell* GetCell(int row, int column);
    void SetCellValue(int row, int column, double value, BOOL notify);
    void SetCellText(int row, int column, const CString& text);
    BOOL GetCellRect(RECT* out, int row, int column) const;
    int GetCurrentRow() const { return m_currentRow; }
    int GetCurrentColumn() const { return m_currentColumn; }
    // Stores the colours without redrawing.
    void SetBarColors(COLORREF bar, COLORREF thumb) {
        m_barColour = bar;
        m_thumbColour = thumb;
    }
    // The width never drops below 1. The thumb radius is not recomputed here, so set the width
    // first and the radius after it.
    void SetBarWidth(int width) { m_barWidth = std::max(1, width); }
    // The radius is at least half the current bar width: with a width of 10, asking for 2 gives 5
    // and asking for 8 gives 8.
    void SetThumbRadius(int r) { m_thumbRadius = std::max(m_barWidth / 2, r); }
    BOOL HorizontalBarShown() const;
    BOOL VerticalBarShown() const;
    void ScrollTo(int x, int y);
    int GetScrollX() const { return m_scrollX; }
    int GetScrollY() const { return m_scrollY; }
    RECT HorizontalThumb() const;
    RECT VerticalThumb() const;

    void Draw(CDC* dc) override;
    BOOL SetSize(const SIZE& size, BOOL redraw) override;
    void MoveTo(const POINT& at, BOOL redraw) override;
    void OnLButtonDown(UINT flags, const POINT* pt) override;
    void OnLButtonUp(UINT flags, const POINT* pt) override;
    void OnLButtonDblClk(UINT flags, const POINT* pt) override;
    void OnMouseMove(UINT flags, const POINT* pt) override;
    BOOL OnAction(int code) override;

private:
    void ClampScroll();
    int TrackLength(bool horizontal) const;

    int m_insetTop = 0, m_insetLeft = 0, m_insetBottom = 0, m_insetRight = 0;
    // Indexed through the two counts below, which are stored apart from the vectors, so code that
    // resizes the grid must keep all three in step.
    std::vector<std::vector<NWCell>> m_rows;
    int m_rowCount = 0, m_columnCount = 0;
    // Both start at -1, meaning no current cell; check for that before using them as indexes.
    int m_currentRow = -1, m_currentColumn = -1;
    // Both must stay at 1 or more because hit testing divides by them, so change them through the
    // setters.
    int m_rowHeight = 14, m_columnWidth = 20;
    int m_barWidth = 10, m_minThumb = 12;
    int m_scrollX = 0, m_scrollY = 0;
    int m_dragOriginX = 0, m_dragOriginY = 0;
    BOOL m_dragH = FALSE, m_dragV = FALSE;
    int m_thumbRadius = 0;
    // Bar and thumb start as the same grey and can't be told apart by colour until SetBarColors
    // gives them different ones.
    COLORREF m_barColour = 0x7F7F7F, m_thumbColour = 0x7F7F7F;
};
