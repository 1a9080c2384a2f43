// The minimize and maximize buttons at the right end of a strip's title band: they switch the
// strip between minimized, maximized and normal, and show whether its height is locked.
#pragma once

#include "app/views/strips/controls/TVControl.h"

class CTVSizeButton : public CTVControl {
public:
    CTVSizeButton(CNWControlSite* site, CTVStripBase* strip);

    void OnLButtonUp(UINT flags, const POINT* pt) override;
    // The second press of a quick pair is a press too: two clicks are two clicks.
    void OnLButtonDblClk(UINT flags, const POINT* pt) override { OnLButtonDown(flags, pt); }
    BOOL OnAction(int code) override;
    void OnMouseEnter() override;
    void OnMouseLeave() override;
    void Draw(CDC* dc) override;

    virtual void OnClick() = 0;
    void SetPushed(BOOL pushed);
    BOOL IsPushed() const { return m_pushed; }
    // 0 minimize, 1 maximize, 2 restore; 3, 4, 5 the same for a strip whose height is locked.
    virtual int GetImageIndex() const = 0;

protected:
    BOOL IsLocked() const;
    BOOL m_pushed = FALSE;
};

class CTVMinimizeButton : public CTVSizeButton {
public:
    using CTVSizeButton::CTVSizeButton;
    void OnClick() override;
    int GetImageIndex() const override;
    void GetTooltipText(CString* out) const override;
};

class CTVMaximizeButton : public CTVSizeButton {
public:
    using CTVSizeButton::CTVSizeButton;
    void OnClick() override;
    int GetImageIndex() const override;
    void GetTooltipText(CString* out) const override;
};
