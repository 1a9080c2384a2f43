// The strips' drop-down selectors: a label, the current choice as text and a small arrow; a press
// on the arrow or a double click opens a menu of the choices, the step keys walk them, and the
// chosen command goes to the kind of selector. Selectors edit the project directly and are bound
// to no parameter.
#pragma once

#include "app/views/strips/controls/TVControl.h"

class CMenu;

class CTVGenericCombo : public CTVControl {
public:
    CTVGenericCombo(CNWControlSite* site, CTVStripBase* strip);

    // The current choice's text (the caption in the base).
    const CString& GetDisplayText() const override { return m_name; }

    void Draw(CDC* dc) override;
    void DescribeFace(std::u16string* out) const override;
    void OnLayout() override;

    const RECT& GetLabelPart() const { return m_labelPart; }
    const RECT& GetValuePart() const { return m_valuePart; }
    const RECT& GetArrowPart() const { return m_arrowPart; }
    void SetFrame(BOOL on) { m_frame = on ? 1 : 0; }
    BOOL IsLabelShown() const { return StyleField(NWS_NAME) != 0; }
    static int ArrowWidth();
    static int ArrowHeight();
    // The small down arrow centred at x, y, in the selectors' arrow colour unless one is given.
    static void DrawArrow(CDC* dc, int x, int y, COLORREF colour = CLR_INVALID);

protected:
    RECT m_labelPart{};
    RECT m_valuePart{};
    RECT m_arrowPart{};
    BYTE m_frame = 1;
};

class CTVComboControl : public CTVGenericCombo {
public:
    CTVComboControl(CNWControlSite* site, CTVStripBase* strip);

    // Fills a menu with FillMenu, shows it under the control and applies the choice; a menu
    // closed without one applies nothing. The control is refreshed either way.
    virtual void DropDown();
    // The kinds apply the command and end with the base: the control refreshes.
    virtual void OnMenuCommand(UINT id);
    virtual void FillMenu(CMenu*) {}
    virtual BOOL HasSpecialState() { return FALSE; }
    virtual void SelectNext() {}
    virtual void SelectPrevious() {}

    void Refresh() override;
    void OnLButtonDown(UINT flags, const POINT* pt) override;
    void OnLButtonDblClk(UINT flags, const POINT* pt) override;
    void OnLButtonUp(UINT flags, const POINT* pt) override;
    BOOL OnAction(int code) override;
    void OnMouseEnter() override {}
    void OnMouseLeave() override {}
    // A selector never opens a value edit.
    int BeginEdit() override { return 0; }
    int EndEdit() override { return 0; }

    // The arrow zone: the control's right arrow width + 2 pixels, full height.
    BOOL InArrowZone(const POINT& pt) const;
    BOOL IsOtherPort() const { return m_otherPort; }

protected:
    // Shows the filled menu with its top-left corner at the control's bottom-right corner; the
    // chosen command, 0 when none.
    virtual UINT TrackMenu(CMenu* menu);

    BOOL m_otherPort = FALSE;
};
