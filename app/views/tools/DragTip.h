// The one drag read-out tip the mouse tools share: a line of text in the tooltip colours painted
// straight onto the host window near the pointer, with the pixels under it kept so that hiding it
// puts them back. User-interface thread only.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CWnd;

class CDragTip {
public:
    CDragTip() = default;
    ~CDragTip();
    CDragTip(const CDragTip&) = delete;
    CDragTip& operator=(const CDragTip&) = delete;

    // The text, placed 30 pixels right of and 16 below the point, inside the window's client area.
    void SetText(int x, int y, LPCWSTR text, CWnd* window);
    // TRUE keeps the pixels under the tip and paints it; FALSE puts them back (or, with none kept,
    // invalidates the tip's area).
    void Show(CWnd* window, BOOL show);
    BOOL IsShown() const { return m_shown; }
    const RECT& GetRect() const { return m_rect; }
    const CString& GetText() const { return m_text; }

private:
    void DropSaved();

    CString m_text;
    RECT m_rect{0, 0, 0, 0};
    HWND m_window = nullptr;
    HBITMAP m_saved = nullptr;
    BOOL m_shown = FALSE;
};

// The shared tip.
CDragTip& SharedDragTip();
