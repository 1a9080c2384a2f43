// CFakeEdit: a window that looks like an edit control but only shows its text. Clicks, keys and
// characters go to the parent as WM_COMMAND notifications (posted): code 0 for a left click (each
// press of a double click too), 0x0100 for a key, 0x0102 for a character; the last key or
// character stays readable.
//
// Its background is the skin bitmap 16021 (when the holder sets m_skinBackground), a bitmap of
// the holder's from an offset, or the window colour (the parent's WM_CTLCOLOREDIT brush) with an
// edge it draws itself when created with a client edge alone.
#pragma once

#include "platform/mfc/Wnd.h"

class CBitmap;

class CFakeEdit : public CWnd {
public:
    static constexpr UINT kNotifyKey = 0x0100;
    static constexpr UINT kNotifyChar = 0x0102;
    static constexpr UINT kSkinBitmap = 16021;

    CFakeEdit();
    ~CFakeEdit() override;

    BOOL Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    BOOL CreateEx(DWORD exStyle, LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // The holder keeps the handle; the control draws it from (x, y) until it goes.
    void SetBackgroundBitmap(HBITMAP bitmap, int x, int y);

    UINT GetLastKey() const { return m_lastKey; }
    BOOL DrawsOwnEdge() const { return m_ownEdge; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    BOOL m_skinBackground = FALSE;
    COLORREF m_disabledText;
    COLORREF m_disabledBack;

protected:
    // A right click; nothing here.
    virtual void OnContextClick(UINT flags, POINT point);

private:
    void Paint();
    void Notify(UINT code);
    void DropBackground();
    void DropBitmaps();

    HFONT m_font;
    BOOL m_ownEdge = FALSE;
    BOOL m_focused = FALSE;
    BOOL m_bitmapBackground = FALSE;
    BOOL m_skinLoaded = FALSE;
    int m_bitmapX = 0;
    int m_bitmapY = 0;
    UINT m_lastKey = 0;
    CBitmap* m_background = nullptr;  // owned wrapper of the holder's handle
    CBitmap* m_offscreen = nullptr;   // owned
    // What the off-screen picture shows; a paint of the same is one copy of it.
    struct Drawn {
        CString text;
        COLORREF text_colour = 0, back = 0;
        HBRUSH brush = nullptr;
        HGDIOBJ background = nullptr;
        HFONT font = nullptr;
        int x = 0, y = 0;
        DWORD style = 0;
        BOOL enabled = FALSE, focused = FALSE;
        bool operator==(const Drawn& o) const {
            return text == o.text && text_colour == o.text_colour && back == o.back && brush == o.brush &&
                   background == o.background && font == o.font && x == o.x && y == o.y && style == o.style &&
                   enabled == o.enabled && focused == o.focused;
        }
    };
    Drawn m_drawn;
    BOOL m_drawnValid = FALSE;
};
