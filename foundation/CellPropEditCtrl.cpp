/*
 * Edits a cell's text in place, as a modal loop inside BeginEdit. BeginEdit creates the edit
 * window, fills it and calls RunLoop, which pumps messages until a handler has called End, an
 * outside message ends the edit, or the window or application goes. The handlers never destroy the
 * window: End only sets m_done, m_accepted and m_exitKey, and BeginEdit then reads the text, may
 * have the property parse it, and tears the window down.
 */
#include "foundation/CellPropEditCtrl.h"

#include "foundation/props/PropText.h"
#include "foundation/props/Property.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/GdiObject.h"
#include "platform/mfc/WinThread.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"

namespace {

constexpr int kDefaultTextLimit = 128;
constexpr WCHAR kCtrlEnter = 10;
constexpr UINT kLastKeyMessage = 0x0108;

// The high bit of GetKeyState tells whether the key is down. It reflects the messages this thread
// has taken from its queue, so it matches the key message being handled.
BOOL CtrlHeld() { return (GetKeyState(VK_CONTROL) & 0x8000) != 0; }

// A message meant for another window that ends the edit (accepted) and is left for that window.
bool EndsEditFromOutside(const MSG& m) {
    switch (m.message) {
        case WM_SYSKEYDOWN:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_CLOSE:
        case WM_DESTROY:
        case WM_QUERYENDSESSION:
        case WM_INITMENU: return true;
        default: break;
    }
    if (m.message >= WM_NCLBUTTONDOWN && m.message <= WM_NCMBUTTONDBLCLK) return true;
    // A key release or a character for another window leaves the edit open; the other messages in
    // this range end it, unless wParam is the code of + or -.
    if (m.message >= WM_KEYDOWN && m.message <= kLastKeyMessage && m.message != WM_KEYUP && m.message != WM_CHAR) {
        const WORD code = LOWORD(m.wParam);
        return code != u'+' && code != u'-';
    }
    return false;
}

// The clipboard message for Ctrl+C, Ctrl+V, Ctrl+X or Ctrl+Z typed as a control character or as
// the letter with Ctrl held; 0 for any other character.
UINT ClipboardCommandFor(WCHAR ch) {
    // Letters are folded to their control character so that one switch serves both forms: c with
    // Ctrl held becomes C, then 3, then WM_COPY. A plain c returns 0 and is typed.
    if (ch >= u'a' && ch <= u'z') ch = static_cast<WCHAR>(ch - u'a' + u'A');
    if (ch >= u'A' && ch <= u'Z') {
        if (!CtrlHeld()) return 0;
        ch = static_cast<WCHAR>(ch - u'A' + 1);
    }
    switch (ch) {
        case 3: return WM_COPY;
        case 22: return WM_PASTE;
        case 24: return WM_CUT;
        case 26: return WM_UNDO;
        default: return 0;
    }
}

}  // namespace

// A textLimit of -1 selects kDefaultTextLimit when the edit begins; other values go to LimitText
// as they are.
CCellPropEditCtrl::CCellPropEditCtrl(ITimePropertyHostProvider* provider, CProperty* property, int textLimit)
    : CPropEditCtrl(property, FALSE), m_provider(provider), m_textLimit(textLimit) {}

CCellPropEditCtrl::~CCellPropEditCtrl() = default;

// Takes effect when RunLoop next tests m_done, so the calling handler can finish with its window
// still in place. A later call overwrites an earlier outcome.
void CCellPropEditCtrl::End(BOOL accepted, UINT exitKey) {
    m_done = TRUE;
    m_accepted = accepted;
    m_exitKey = exitKey;
}

BOOL CCellPropEditCtrl::IsLyric() const { return dynamic_cast<const CPropLyric*>(m_property) != nullptr; }

// The spin control and its children count as part of the editor, so a click on them does not end
// the edit as an outside click.
BOOL CCellPropEditCtrl::IsEditorWindow(HWND hwnd) const {
    if (!hwnd) return FALSE;
    if (hwnd == m_hWnd) return TRUE;
    const HWND spin = m_spin ? m_spin->GetSafeHwnd() : nullptr;
    return spin && (hwnd == spin || ::IsChild(spin, hwnd));
}

// Returns only when the edit is over: TRUE if it was accepted and the text differs from the
// starting text, so confirming an unchanged value reports FALSE. While it runs, the nested loop
// can bring control back here, and a second call is refused.
BOOL CCellPropEditCtrl::BeginEdit(CWnd* parent, const RECT& cell, DWORD style, WCHAR firstChar, int spinMode,
                                  CFont* font, UINT id, LPCWSTR initialText) {
    if (m_inEdit || GetSafeHwnd() || !parent || !parent->GetSafeHwnd()) return FALSE;
    m_done = FALSE;
    m_accepted = FALSE;
    m_exitKey = 0;
    m_committed.Empty();

    parent->SendMessage(WM_CANCELMODE);
    m_multiLine = (style & ES_MULTILINE) != 0;
    const DWORD exStyle = (style & WS_BORDER) ? WS_EX_CLIENTEDGE : 0;
    // WS_VISIBLE is held back until the font, text and selection are set, so the half-prepared
    // control is never shown.
    if (!CreateEx(exStyle, u"EDIT", u"", (style & ~WS_VISIBLE) | WS_CHILD | WS_CLIPSIBLINGS, cell, parent, id))
        return FALSE;
    // Kept as a handle because messages dispatched by the loop may destroy the parent; it is
    // tested with IsWindow before it is used again.
    const HWND parentHwnd = parent->GetSafeHwnd();
    m_inEdit = TRUE;
    SetFocus();
    ::SetClassLongPtrW(m_hWnd, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(::LoadCursorW(nullptr, IDC_IBEAM)));

    if (spinMode && m_property && m_property->CanSpin()) CreateSpin(spinMode == 1);

    // Serves both as the first text and as the reference for the change test at the end. A
    // non-null initialText wins over the property's own text, even when empty.
    CString start;
    if (initialText) start = initialText;
    else if (m_property) m_property->Format(start);
    LimitText(m_textLimit == -1 ? kDefaultTextLimit : m_textLimit);
    CFont* shown = font;
    if (!shown && PropEditEnv().dialogFont) shown = CFont::FromHandle(PropEditEnv().dialogFont);
    if (shown) SetFont(shown, FALSE);
    SetWindowText(start.GetString());
    SetSel(0, -1);
    // The key that opened the edit replaces the old text, but start keeps it: with 120 in the cell
    // and 7 typed, the box shows 7 with the caret behind it, and accepting reports a change. A
    // character the property refuses leaves the old text selected.
    if (firstChar && m_property && m_property->IsValidChar(firstChar)) {
        const WCHAR text[2] = {firstChar, 0};
        SetWindowText(text);
        SetSel(1, 1);
    }
    ShowWindow(SW_SHOW);

    for (;;) {
        const LoopEnd how = RunLoop();
        // The window may no longer exist here, so no text is read and the edit counts as
        // cancelled.
        if (how == LoopEnd::Quit || how == LoopEnd::Gone) {
            m_accepted = FALSE;
            break;
        }
        if (how == LoopEnd::Outside) m_accepted = TRUE;
        if (!m_accepted) break;
        GetWindowText(m_committed);
        if (!m_parseOnCommit || !m_property || m_property->Parse(m_committed.GetString())) break;
        // The user has already turned to another window, so text that does not parse is dropped
        // instead of keeping the edit open.
        if (how == LoopEnd::Outside) {
            m_accepted = FALSE;
            break;
        }
        // A key asked to leave with text that does not parse: the user gets to correct it.
        m_done = FALSE;
        m_accepted = FALSE;
        m_exitKey = 0;
        SetSel(0, -1);
    }
    m_done = TRUE;  // the focus leaving with the window is no longer a cancel

    if (GetSafeHwnd()) DestroyWindow();
    if (::IsWindow(parentHwnd)) {
        RECT dirty = cell;
        dirty.bottom += 2;
        ::InvalidateRect(parentHwnd, &dirty, TRUE);
    }
    m_inEdit = FALSE;
    return m_accepted && m_committed != start;
}

// Messages for other windows that do not end the edit are dispatched as usual, so the rest of the
// program keeps painting and running its timers meanwhile.
CCellPropEditCtrl::LoopEnd CCellPropEditCtrl::RunLoop() {
    for (;;) {
        // Tested on every round because any dispatched message may destroy the window. It comes
        // before m_done, so a vanished window counts as Gone even if a handler had accepted.
        if (!GetSafeHwnd() || !::IsWindow(m_hWnd)) return LoopEnd::Gone;
        if (m_done) return LoopEnd::Handler;
        MSG m;
        // A message already waiting is judged where it is, so one that ends the edit stays in
        // its place for the outer loop; only when nothing waits does the loop block.
        if (::PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE)) {
            // The quit message was only looked at and remains queued for the outer loop.
            if (m.message == WM_QUIT) return LoopEnd::Quit;
            if (!IsEditorWindow(m.hwnd) && m.hwnd && EndsEditFromOutside(m)) return LoopEnd::Outside;
            // The message can be gone by now, or another can have taken its place; hence the
            // retry, and the repeated tests below on what was really removed.
            if (!::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) continue;
        } else if (::GetMessageW(&m, nullptr, 0, 0) == -1) {
            return LoopEnd::Gone;
        }
        // This one has left the queue, so it must be posted again or the outer loop would never
        // learn of the quit.
        if (m.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(m.wParam));
            return LoopEnd::Quit;
        }
        if (IsEditorWindow(m.hwnd)) {
            // Only the edit box gets this first look; keys for the spin control go straight to
            // dispatch.
            if (m.hwnd == m_hWnd && PreTranslateMessage(&m)) continue;
            ::TranslateMessage(&m);
            ::DispatchMessageW(&m);
            continue;
        }
        if (!m.hwnd) {
            // Thread messages go to the thread's own handlers, as its outer loop would do.
            if (m.message != WM_TIMER || !m.lParam) {
                if (CWinThread* thread = AfxGetThread()) thread->PumpPreTranslate(&m);
                continue;
            }
        } else if (EndsEditFromOutside(m)) {
            ::PostMessageW(m.hwnd, m.message, m.wParam, m.lParam);
            return LoopEnd::Outside;
        }
        ::TranslateMessage(&m);
        ::DispatchMessageW(&m);
    }
}

// Sees Escape, Tab and Enter before TranslateMessage runs, so they end the edit without producing
// a WM_CHAR. OnChar and OnKeyDown cover those that reach the window procedure by another way.
BOOL CCellPropEditCtrl::PreTranslateMessage(MSG* msg) {
    if (msg && msg->message == WM_KEYDOWN) {
        switch (msg->wParam) {
            case VK_ESCAPE: End(FALSE, VK_ESCAPE); return TRUE;
            case VK_TAB: End(TRUE, VK_TAB); return TRUE;
            case VK_RETURN:
                if (CtrlHeld()) break;  // Ctrl+Enter arrives as its character
                End(TRUE, VK_RETURN);
                return TRUE;
            default: break;
        }
    }
    return CPropEditCtrl::PreTranslateMessage(msg);
}

LRESULT CCellPropEditCtrl::OnChar(WPARAM wParam, LPARAM lParam) {
    const WCHAR ch = static_cast<WCHAR>(wParam);
    switch (ch) {
        case VK_ESCAPE: End(FALSE, VK_ESCAPE); return 0;
        case VK_TAB:
        case VK_RETURN: End(TRUE, ch); return 0;
        case kCtrlEnter:
            // A lyric takes it as its visible line break, which its parse turns into a line feed.
            if (IsLyric()) return HandleChar(CPropLyric::kLineBreakMark, lParam);
            // Goes straight to the edit control, past HandleChar, so that it inserts a line break.
            if (m_multiLine) return CEdit::WindowProc(WM_CHAR, wParam, lParam);
            End(TRUE, kCtrlEnter);
            return 0;
        default: break;
    }
    if (const UINT command = ClipboardCommandFor(ch)) {
        // The control character itself is dropped; the posted command comes back through RunLoop
        // and acts on the edit box.
        PostMessage(command);
        return 0;
    }
    // End only sets flags, so the character still passes through HandleChar before the loop stops
    // and the text is read. The exit key tells the caller whether a space or a hyphen ended the
    // syllable.
    if ((ch == u' ' || ch == u'-') && IsLyric() && !m_lyricKeysOff) End(TRUE, ch);
    return HandleChar(wParam, lParam);
}

// Cases that break go directly to the edit control, past HandleKeyDown.
LRESULT CCellPropEditCtrl::OnKeyDown(WPARAM wParam, LPARAM lParam) {
    int start = 0, end = 0;
    switch (wParam) {
        case VK_ESCAPE: End(FALSE, VK_ESCAPE); return 0;
        case VK_UP:
        case VK_DOWN: End(TRUE, static_cast<UINT>(wParam)); return 0;
        case VK_LEFT:
            GetSel(start, end);
            // Left leaves the cell only when the selection starts at the beginning. As the text
            // opens fully selected, a first Left or Right leaves at once; after typing 7 the caret
            // is at 1, so Left moves it and Right leaves.
            if (start != 0) break;
            End(TRUE, VK_LEFT);
            return 0;
        case VK_RIGHT:
            GetSel(start, end);
            if (end < GetWindowTextLength()) break;
            End(TRUE, VK_RIGHT);
            return 0;
        case VK_OEM_MINUS:
            // In a lyric cell the hyphen's character ends the syllable; it is not typed first.
            if (IsLyric() && !m_lyricKeysOff) break;
            return HandleKeyDown(wParam, lParam);
        case VK_F5:
            // An inserted marker time is accepted as if Enter had been pressed; if none was
            // inserted, F5 goes on to the edit control.
            if (InsertMarkerTime(m_provider)) {
                End(TRUE, VK_RETURN);
                return 0;
            }
            break;
        default: return HandleKeyDown(wParam, lParam);
    }
    return CEdit::WindowProc(WM_KEYDOWN, wParam, lParam);
}

LRESULT CCellPropEditCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CHAR: return OnChar(wParam, lParam);
        case WM_KEYDOWN: return OnKeyDown(wParam, lParam);
        case WM_KILLFOCUS:
        case WM_CANCELMODE: {
            const LRESULT result = CPropEditCtrl::WindowProc(message, wParam, lParam);
            // Losing the focus cancels, but only while the edit is undecided: once m_done is set,
            // an accepted result must survive the focus loss that DestroyWindow causes.
            if (m_inEdit && !m_done) End(FALSE, 0);
            return result;
        }
        case WM_SETCURSOR:
            if (LOWORD(lParam) == HTCLIENT) {
                ::SetCursor(reinterpret_cast<HCURSOR>(::GetClassLongPtrW(m_hWnd, GCLP_HCURSOR)));
                // TRUE ends the cursor processing, so the cursor set here is not replaced.
                return TRUE;
            }
            break;
        default: break;
    }
    return CPropEditCtrl::WindowProc(message, wParam, lParam);
}
