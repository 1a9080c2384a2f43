// CNWSpinner: a windowless up/down stepper. Each click or drag step is reported as a value of
// 1.0 (up) or 0.0 (down), after which the control returns quietly to its idle value, the middle
// of its range.
#pragma once

#include "ui/controls/NWControl.h"

class CNWSpinner : public CNWControl {
public:
    CNWSpinner(CNWControlSite* site, UINT face, UINT disabledFace);
    ~CNWSpinner() override;

    virtual BOOL Step(int code);
    virtual void SetBitmaps(UINT face, UINT disabledFace);
    virtual void SetHorizontalZones() { m_verticalZones = FALSE; }
    virtual void SetVerticalZones() { m_verticalZones = TRUE; }
    virtual void SetHorizontalDrag() { m_verticalDrag = FALSE; }
    virtual void SetVerticalDrag() { m_verticalDrag = TRUE; }
    virtual void SetSplit(float split) {
        m_split = split;
        OnLayout();
    }
    const RECT& ArrowRect() const { return m_arrowRect; }
    double IdleValue() const { return (m_minimum + m_maximum) / 2.0; }

    BOOL SetSize(const SIZE&, BOOL) override { return FALSE; }
    void MoveTo(const POINT& at, BOOL redraw) override;
    void OnLayout() override;
    void Draw(CDC* dc) override;
    void OnLButtonDown(UINT flags, const POINT* pt) override;
    void OnLButtonUp(UINT flags, const POINT* pt) override;
    void OnLButtonDblClk(UINT flags, const POINT* pt) override;
    void OnMouseMove(UINT flags, const POINT* pt) override;
    void OnRButtonUp(UINT flags, const POINT* pt) override;

private:
    void StepTo(double value);

    UINT m_face, m_disabledFace;
    double m_valueAtDown = -1.0;
    RECT m_arrowRect{}, m_nameRect{}, m_valueRect{};
    float m_split = 0.6666667f;
    BOOL m_verticalZones = TRUE;
    BOOL m_dragged = FALSE;
    BOOL m_verticalDrag = TRUE;
};
