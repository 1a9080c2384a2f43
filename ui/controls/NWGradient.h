// CNWHorizGradientCtrl: the horizontal value bar of the strips. A skin stretched by three
// slices, a bar in one of four styles, name left and value text right; dragged relatively (the
// pointer is hidden and put back on the press point after every move).
#pragma once

#include "ui/controls/NWControl.h"

class CNWHorizGradientCtrl : public CNWControl {
public:
    enum : int { kBarLeft = 0, kBarMarker = 1, kBarNone = 2, kBarCentre = 3 };

    CNWHorizGradientCtrl(CNWControlSite* site, UINT bitmap, int capWidth, int barStyle);
    ~CNWHorizGradientCtrl() override;

    virtual double GetDragSensitivity() const { return 0.45; }
    virtual void DrawBackground(CDC* dc);

    void SetBarColor(COLORREF colour, double fraction);
    void SetInsets(int left, int right, int vertical) {
        m_leftInset = left;
        m_rightInset = right;
        m_verticalInset = vertical;
    }
    void SetVerticalShading(BOOL on) { m_verticalShading = on; }
    void SetPercentSuffix(BOOL on) { m_percent = on; }
    COLORREF GetBarColor() const { return m_barColour; }
    COLORREF GetDarkColor() const { return m_darkColour; }
    // The bar area before the style narrows it.
    RECT BarArea() const;

    void Draw(CDC* dc) override;
    void OnLayout() override;
    BOOL OnAction(int code) override;
    void OnLButtonDown(UINT flags, const POINT* pt) override;
    void OnLButtonUp(UINT flags, const POINT* pt) override;
    void OnLButtonDblClk(UINT flags, const POINT* pt) override;
    void OnMouseMove(UINT flags, const POINT* pt) override;
    void OnRButtonUp(UINT flags, const POINT* pt) override;
    void DrawIndicator(CDC* dc) override;

protected:
    // Pixels per full range, divided by the sensitivity: 128 for the plain fader.
    virtual double DragDivisor(UINT) const { return 128.0; }

    UINT m_bitmap;
    int m_capWidth;
    int m_middleWidth = 0;
    int m_bitmapHeight = 0;
    int m_bitmapWidth = 0;
    double m_valueAtDown = -1.0;
    int m_leftInset = 0;
    int m_rightInset = 0;
    int m_verticalInset = 4;
    RECT m_nameRect{};
    RECT m_valueRect{};
    RECT m_indicatorRect{};
    COLORREF m_darkColour = 0;
    COLORREF m_barColour = 0;
    int m_barStyle;
    BOOL m_verticalShading = TRUE;
    BOOL m_percent = FALSE;
};

class CNWHorizGradientAdjResCtrl : public CNWHorizGradientCtrl {
public:
    CNWHorizGradientAdjResCtrl(CNWControlSite* site, UINT bitmap, int capWidth, int barStyle)
        : CNWHorizGradientCtrl(site, bitmap, capWidth, barStyle) {}
    virtual double GetResolution() const { return m_normal; }

protected:
    double DragDivisor(UINT flags) const override;

    double m_normal = 128.0;
    double m_fine = 1280.0;
};

// The size of a skin bitmap the cache holds; zero for one it could not load.
SIZE NWBitmapSize(UINT id);
