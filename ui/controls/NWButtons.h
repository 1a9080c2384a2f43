// Two-state windowless controls (toggle, bitmap button, multi-cell button, label button) and
// the passive bitmap and tool-tip area beside them.
#pragma once

#include "ui/controls/NWControl.h"

class CNWToggleControl : public CNWControl {
public:
    CNWToggleControl(CNWControlSite* site, BOOL releaseMode);

    virtual const CString& GetText() const { return m_valueText; }
    virtual void SetText(const CString& text);

    void SetChecked(BOOL checked, BOOL notify);
    BOOL IsChecked() const { return GetValue() >= 0.5; }

    void Draw(CDC*) override {}
    void OnLButtonDown(UINT flags, const POINT* pt) override;
    void OnLButtonUp(UINT flags, const POINT* pt) override;
    void OnRButtonUp(UINT flags, const POINT* pt) override;
    BOOL OnAction(int code) override;

protected:
    BOOL m_releaseMode;
};

class CNWBitmapButton : public CNWToggleControl {
public:
    CNWBitmapButton(CNWControlSite* site, UINT up, UINT down, UINT disabled, BOOL releaseMode, int capWidth, BOOL keep);
    ~CNWBitmapButton() override;

    void SetBitmaps(UINT up, UINT down, UINT disabled);
    void SetShowDownWhilePressed(BOOL on) { m_showDownPressed = on; }
    void SetSunkenFrame(BOOL on) { m_sunken = on; }
    // The bitmap Draw picks for the current state (0: none).
    UINT CurrentBitmap() const;
    void Draw(CDC* dc) override;

protected:
    UINT m_up, m_down, m_disabled;
    BOOL m_showDownPressed = FALSE;
    BOOL m_sunken = TRUE;
    BOOL m_keep;
    int m_capWidth;
    int m_bitmapWidth = 0, m_bitmapHeight = 0, m_middleWidth = 0;
};

// State columns of a multi-cell button's bitmap, beside the normal column that always exists.
enum : UINT {
    NWMB_PRESSED = 1u << 1,
    NWMB_HOT = 1u << 2,
    NWMB_CHECKED = 1u << 3,
    NWMB_CHECKEDPRESSED = 1u << 4,
    NWMB_CHECKEDHOT = 1u << 5,
    NWMB_DISABLED = 1u << 6,
};

// A toggle drawn from one bitmap of cells: a column per visual state, a row per frame. The
// bitmap is the host's: this control neither loads nor releases it.
class CNWMultiBtn : public CNWToggleControl {
public:
    CNWMultiBtn(CNWControlSite* site, BOOL releaseMode);

    // The bitmap, its state columns (NWMB_ flags) and frame rows; the cells follow (RecalcCells).
    void SetBitmap(UINT bitmap, UINT columnFlags, int rows);
    void SetRow(int row);
    int GetRow() const { return m_row; }
    void SetTextInsets(int left, int top, int right, int bottom);
    void SetThreeSlice(BOOL on, int leftCap, int rightCap);
    void SetShowCheckedWhilePressed(BOOL on) { m_showCheckedPressed = on; }
    void RecalcCells();
    int GetColumnCount() const { return m_columns; }
    SIZE GetCellSize() const { return SIZE{m_cellWidth, m_cellHeight}; }
    // The x of a state's column (0 for the normal column or a flag the bitmap lacks).
    int ColumnX(UINT flag) const;
    // The x of the column Draw uses for the current state.
    int CurrentColumnX() const;
    void Draw(CDC* dc) override;

private:
    UINT m_bitmap = 0;
    UINT m_columnFlags = 0;
    int m_row = 0;
    int m_columns = 1;
    int m_rows = 1;
    RECT m_textInsets{};
    int m_cellWidth = 0, m_cellHeight = 0;
    int m_columnX[7] = {};  // normal, then one per flag in flag order
    BOOL m_threeSlice = FALSE;
    int m_leftCap = 0, m_rightCap = 0;
    BOOL m_showCheckedPressed = FALSE;
};

class CNWLabelButton : public CNWToggleControl {
public:
    CNWLabelButton(CNWControlSite* site, BOOL releaseMode);
    void SetFrame(COLORREF colour, BOOL on, int shape);
    virtual void DrawRoundFrame(CDC* dc);
    virtual void DrawSquareFrame(CDC* dc);
    void Draw(CDC* dc) override;

private:
    int m_frameOn = 0;
    int m_frameShape = 0;
    COLORREF m_frameColour = 0;
};

class CNWBitmap : public CNWControl {
public:
    CNWBitmap(CNWControlSite* site, UINT bitmap);
    ~CNWBitmap() override;
    BOOL SetSize(const SIZE&, BOOL) override { return FALSE; }
    void Draw(CDC* dc) override;
    // Shortens a name ending in '*' to its longest fitting prefix followed by "...*".
    static void FitText(CString& text, CDC* dc, const RECT& rect);

private:
    UINT m_bitmap;
};

class CNWTooltipArea : public CNWControl {
public:
    explicit CNWTooltipArea(CNWControlSite* site);
    void Draw(CDC*) override {}
    void OnRButtonUp(UINT flags, const POINT*) override { RequestContextMenu(flags); }
};

// Shared by the bitmap buttons: the caption (alignment, margin, single line, ellipsis) in the
// control's rectangle, moved in by the insets when given.
void NWDrawCaption(CNWControl* control, CDC* dc, const CString& text, COLORREF colour, const RECT* insets = nullptr);
