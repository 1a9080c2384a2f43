// CCellPropEditCtrl: the in-place editor that grids and lists open over a cell. BeginEdit creates
// it over the cell, runs a nested message loop until the edit ends, commits (or cancels) and
// destroys the window again, and the owner then reads how it was left: accepted or not, the exit
// key and the committed text.
//
// The edit ends accepted with Tab, Enter, Ctrl+Enter, the arrows that leave the text, F5 when a
// marker time was inserted, space and hyphen in a lyric cell, and with any click, key or closing
// message meant for another window (which is left for that window). It ends cancelled with
// Escape, on losing the focus, on WM_CANCELMODE, and when the thread is asked to quit (the quit
// is left for the outer loop).
#pragma once

#include "foundation/PropEditCtrl.h"

class CFont;

class CCellPropEditCtrl : public CPropEditCtrl {
public:
    // textLimit -1: the default limit of 128 characters.
    CCellPropEditCtrl(ITimePropertyHostProvider* provider, CProperty* property, int textLimit);
    ~CCellPropEditCtrl() override;

    // spinMode 1 adds spin buttons that take their width from the editor, any other non-zero
    // mode adds them beside it. TRUE when the edit was accepted and the committed text differs
    // from the starting text.
    BOOL BeginEdit(CWnd* parent, const RECT& cell, DWORD style, WCHAR firstChar, int spinMode, CFont* font,
                   UINT id, LPCWSTR initialText);

    BOOL IsAccepted() const { return m_accepted; }
    UINT GetExitKey() const { return m_exitKey; }
    const CString& GetCommittedText() const { return m_committed; }

    BOOL PreTranslateMessage(MSG* msg) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // Holders that commit plain text clear this; the property then keeps its value.
    BOOL m_parseOnCommit = TRUE;
    // Set to keep space and hyphen as ordinary characters in lyric cells.
    BOOL m_lyricKeysOff = FALSE;

protected:
    ITimePropertyHostProvider* ActiveTimeProvider() override { return m_provider; }

private:
    enum class LoopEnd { Handler, Outside, Quit, Gone };
    LoopEnd RunLoop();
    BOOL IsEditorWindow(HWND hwnd) const;
    void End(BOOL accepted, UINT exitKey);
    BOOL IsLyric() const;
    LRESULT OnChar(WPARAM wParam, LPARAM lParam);
    LRESULT OnKeyDown(WPARAM wParam, LPARAM lParam);

    ITimePropertyHostProvider* m_provider;  // may be null
    int m_textLimit;
    BOOL m_done = FALSE;
    BOOL m_accepted = FALSE;
    BOOL m_multiLine = FALSE;
    BOOL m_inEdit = FALSE;
    UINT m_exitKey = 0;
    CString m_committed;
};
