// CComboBoxCD: a combo box drawn with the skin: the body bitmap 16021 stretched over the box, the
// drop button 16022 over its right end and the text in the dialog font. Until the skin is in the
// bitmap cache the box is drawn as a plain field with a drop button.
#pragma once

#include "platform/mfc/Controls.h"

class CComboBoxCD : public CComboBox {
public:
    static constexpr UINT kBodyBitmap = 16021;
    static constexpr UINT kButtonBitmap = 16022;

    CComboBoxCD();
    ~CComboBoxCD() override;

    void SetTextColors(COLORREF enabled, COLORREF disabled);
    // An object that lives as long as the control (deleted with it); the previous one is deleted.
    void SetOwnedObject(CObject* object);
    CObject* GetOwnedObject() const { return m_owned; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    COLORREF m_textColor;
    COLORREF m_disabledTextColor;
    UINT m_bodyId = kBodyBitmap;
    UINT m_buttonId = kButtonBitmap;

private:
    void LoadSkin();
    void Paint();

    CObject* m_owned = nullptr;
    BOOL m_skinAsked = FALSE;
    BOOL m_bodyLoaded = FALSE;
    BOOL m_buttonLoaded = FALSE;
};
