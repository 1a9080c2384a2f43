// The name at the left of a strip's title band: drawn bold on a coloured band, renamed in place
// (double click or Enter), with a 5-pixel grip at its right edge that drags the name column's
// width. Tracks and folders differ only in where the name comes from and where it is stored.
#pragma once

#include "app/views/strips/controls/TVControl.h"

class CTVNameControl : public CTVControl {
public:
    CTVNameControl(CNWControlSite* site, CTVStripBase* strip);

    void Draw(CDC* dc) override;
    BOOL SetSize(const SIZE& size, BOOL redraw) override;
    void MoveTo(const POINT& at, BOOL redraw) override;
    void OnLButtonDown(UINT flags, const POINT* pt) override;
    void OnLButtonUp(UINT flags, const POINT* pt) override;
    void OnLButtonDblClk(UINT flags, const POINT* pt) override;
    void OnMouseMove(UINT flags, const POINT* pt) override;
    BOOL OnAction(int code) override;
    void GetTooltipText(CString* out) const override;

    virtual BOOL HitTestGrip(const POINT* pt) const;
    virtual BOOL IsResizing() const { return m_resizing && IsVisible(); }
    virtual CString* GetText();
    // Starts the strip's in-place editor over the control; the new text is stored when the user
    // ends it with Enter (StoreName).
    virtual BOOL Rename();
    // Stores a name the user typed; TRUE when it changed.
    virtual BOOL StoreName(const CString& name);

    void SetColors(COLORREF text, COLORREF background);
    void SetResizing(BOOL on) { m_resizing = on; }
    int GetPreferredWidth() const { return m_preferredWidth; }
    void SetPreferredWidth(int w) { m_preferredWidth = w; }
    COLORREF GetBackgroundColor() const { return m_background; }
    COLORREF GetTextColor() const { return m_textColor; }

protected:
    void UpdateGrip();

    BOOL m_resizing = FALSE;
    int m_preferredWidth = -1;
    RECT m_grip{};
    COLORREF m_background;
    COLORREF m_textColor;
    CString m_text;
};

class CTVFolderNameCtrl : public CTVNameControl {
public:
    using CTVNameControl::CTVNameControl;
    CString* GetText() override;
    BOOL StoreName(const CString& name) override;
};

// A bus's name, as the audio graph holds it.
class CTVAudioBusNameCtrl : public CTVNameControl {
public:
    using CTVNameControl::CTVNameControl;
    CString* GetText() override;
    BOOL StoreName(const CString& name) override;
};
