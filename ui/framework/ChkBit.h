// CChkBit: a push or check button of the skinned interface that shows its text or a bitmap,
// can blink while checked, repeat while held, and report double clicks. Towards dialogs and
// parents it behaves like a standard button.
#pragma once

#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/Wnd.h"

class CChkBit : public CWnd {
public:
    enum { kTextMode = 1, kBitmapMode = 0 };
    explicit CChkBit(int mode = kTextMode, BOOL doubleClicks = FALSE);
    ~CChkBit() override;

    BOOL Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id, UINT bitmapId);
    BOOL Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id, HBITMAP bitmap);

    // Hover cursors from the resource module; each may be null. A missing one stays unset.
    void SetCursors(LPCWSTR normal, LPCWSTR shift, LPCWSTR ctrl);
    void SetCheckedBitmap(UINT bitmapId);
    void SetCheckedBitmap(HBITMAP bitmap) { m_checkedHandle = bitmap; }
    void SetBlink(BOOL blink) { m_blink = blink; }
    void SetAutoRepeat(BOOL repeat) { m_autoRepeat = repeat; }
    void SetFaceColor(COLORREF colour);
    void EnableCmdUIUpdate(BOOL on) { m_updateCmdUI = on; }

    void SetCheck(BOOL checked);
    BOOL GetCheck() const { return m_checked; }
    // 0 unchecks, 1 checks; 2 and 3 change nothing.
    void SetState(int state);
    BOOL IsPressed() const { return m_pressed; }
    int BlinkPhase() const { return m_blinkPhase; }

    // Draws the bitmap centred in the rectangle with the colour of its top-left pixel left out.
    static void DrawTransparent(CDC* dc, HBITMAP bitmap, const RECT& rect, int shift);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    BOOL CreateCommon(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    BOOL IsCheckStyle() const;
    BOOL CursorInside() const;
    void Notify(UINT code);
    void Press(BOOL fromDoubleClick);
    void EndRepeat();
    void Paint();
    void UpdateCmdUI();

    int m_mode;
    BOOL m_doubleClicks;
    BOOL m_border = FALSE;
    BOOL m_blink = FALSE;
    BOOL m_autoRepeat = FALSE;
    UINT m_bitmapId = 0;
    UINT m_checkedBitmapId = 0;
    HBITMAP m_bitmapHandle = nullptr;
    HBITMAP m_checkedHandle = nullptr;
    HCURSOR m_cursor = nullptr;
    HCURSOR m_shiftCursor = nullptr;
    HCURSOR m_ctrlCursor = nullptr;
    HFONT m_font = nullptr;
    COLORREF m_face;
    BOOL m_pressed = FALSE;
    BOOL m_checked = FALSE;
    BOOL m_checkedAtPress = FALSE;
    BOOL m_swallow = FALSE;
    int m_blinkPhase = 0;
    BOOL m_repeated = FALSE;
    BOOL m_repeating = FALSE;
    BOOL m_updateCmdUI = TRUE;
};

class CChkBitCmdUI : public CCmdUI {
public:
    void Enable(BOOL on = TRUE) override;
    void SetCheck(int check = 1) override;
    void SetText(LPCWSTR text) override;
};
