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

// Shared by the bitmap buttons: the caption (alignment, margin, single line, ellipsis) and the
// frames after it.
void NWDrawCaption(CNWControl* control, CDC* dc, const CString& text, COLORREF colour);
