/*
 * Paints an edit-like field into an off-screen bitmap and copies that to the window. Mouse and key
 * input never changes the text here; it is recorded where needed and posted to the parent. Each
 * paint gathers the state that shapes the picture and compares it with the state last drawn,
 * composing again only when they differ or a skin is in use. A change that this state cannot
 * express has to clear m_drawnValid.
 */
#include "foundation/FakeEdit.h"

#include "foundation/PropEditCtrl.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "platform/user/Controls.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Module.h"

namespace {

constexpr LPCWSTR kClassName = u"FC:FakeEdit";
constexpr int kMaxShownChars = 128;

// Registers the class once per module; later calls find it and stop. CS_DBLCLKS is what makes
// Windows deliver WM_LBUTTONDBLCLK, which WindowProc treats as another click.
BOOL RegisterFakeEditClass() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW wc = {};
    if (GetClassInfoW(instance, kClassName, &wc)) return TRUE;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &DefWindowProcW;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_IBEAM);
    wc.lpszClassName = kClassName;
    return RegisterClassW(&wc) != 0;
}

COLORREF BrushColour(HBRUSH brush, COLORREF fallback) {
    LOGBRUSH lb = {};
    return brush && GetObjectW(brush, sizeof lb, &lb) == sizeof lb ? lb.lbColor : fallback;
}

}  // namespace

// The system colours are read once here, so the disabled colours stay fixed until the holder
// assigns others.
CFakeEdit::CFakeEdit()
    : m_disabledText(GetSysColor(COLOR_BTNSHADOW)),
      m_disabledBack(GetSysColor(COLOR_BTNFACE)),
      m_font(PropEditEnv().dialogFont) {}

// The window is destroyed while the object is still a CFakeEdit, so WM_DESTROY reaches this
// WindowProc. The second DropBitmaps finds nulls then, and does the work when there was no window.
CFakeEdit::~CFakeEdit() {
    if (GetSafeHwnd()) DestroyWindow();
    DropBitmaps();
    if (m_skinLoaded) ReleaseSkinBitmap(kSkinBitmap);
}

BOOL CFakeEdit::Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, text, style, rect, parent, id);
}

BOOL CFakeEdit::CreateEx(DWORD exStyle, LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    // A client edge alone is stripped and left to Paint; with both edges given, the static one is
    // dropped and the system draws the client edge. So 0x00000200 becomes 0 with m_ownEdge set,
    // and 0x00020200 becomes 0x00000200.
    if ((exStyle & WS_EX_CLIENTEDGE) && !(exStyle & WS_EX_STATICEDGE)) {
        m_ownEdge = TRUE;
        exStyle &= ~WS_EX_CLIENTEDGE;
    } else if (exStyle & WS_EX_CLIENTEDGE) {
        exStyle &= ~WS_EX_STATICEDGE;
    }
    // Loaded at most once per object, to match the single release in the destructor.
    if (!m_skinLoaded) m_skinLoaded = LoadSkinBitmap(kSkinBitmap);
    if (!RegisterFakeEditClass()) return FALSE;
    return CWnd::CreateEx(exStyle, kClassName, text, style, rect, parent, id);
}

void CFakeEdit::SetBackgroundBitmap(HBITMAP bitmap, int x, int y) {
    DropBackground();
    m_drawnValid = FALSE;  // a new ground may come under an old handle's value
    m_bitmapBackground = bitmap != nullptr;
    m_bitmapX = x;
    m_bitmapY = y;
    if (bitmap) {
        m_background = new CBitmap;
        m_background->Attach(reinterpret_cast<HGDIOBJ>(bitmap));
    }
    if (GetSafeHwnd()) Invalidate(FALSE);
}

void CFakeEdit::OnContextClick(UINT, POINT) {}

// The wrapper must let go of the handle before it is deleted, since CBitmap's destructor deletes
// the GDI object it still holds.
void CFakeEdit::DropBackground() {
    if (!m_background) return;
    m_background->Detach();  // the holder's handle
    delete m_background;
    m_background = nullptr;
}

void CFakeEdit::DropBitmaps() {
    delete m_offscreen;
    m_offscreen = nullptr;
    m_drawnValid = FALSE;
    DropBackground();
    m_bitmapBackground = FALSE;
}

// The control id travels in the low word and the code in the high word, as with real edit
// notifications: id 7 with code 0x0100 gives 0x01000007.
void CFakeEdit::Notify(UINT code) {
    CWnd* parent = GetParent();
    if (parent)
        ::PostMessageW(parent->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), code),
                       reinterpret_cast<LPARAM>(m_hWnd));
}

void CFakeEdit::Paint() {
    // Constructed before the empty-size check because it validates the update region; without
    // that, WM_PAINT would keep coming.
    CPaintDC paint(this);
    CRect client;
    GetClientRect(&client);
    if (client.IsRectEmpty()) return;
    CDC mem;
    if (!mem.CreateCompatibleDC(&paint)) return;
    // The bitmap is kept between paints and replaced only when the client size has changed.
    if (m_offscreen) {
        BITMAP bm = {};
        if (!m_offscreen->GetBitmap(&bm) || bm.bmWidth != client.Width() || bm.bmHeight != client.Height()) {
            delete m_offscreen;
            m_offscreen = nullptr;
        }
    }
    if (!m_offscreen) {
        m_offscreen = new CBitmap;
        // Made compatible with the paint DC: a fresh memory DC holds a monochrome bitmap and would
        // yield another one.
        if (!m_offscreen->CreateCompatibleBitmap(&paint, client.Width(), client.Height())) {
            delete m_offscreen;
            m_offscreen = nullptr;
            return;
        }
        m_drawnValid = FALSE;
    }
    CBitmap* oldBitmap = mem.SelectObject(m_offscreen);

    const BOOL enabled = IsWindowEnabled();
    COLORREF text = enabled ? GetSysColor(COLOR_WINDOWTEXT) : m_disabledText;
    COLORREF back = enabled ? GetSysColor(COLOR_WINDOW) : m_disabledBack;
    HBRUSH brush = nullptr;
    // Only an enabled field without focus asks the parent for colours. The defaults are put into
    // the DC first, so a parent that leaves the text colour alone gets the default back.
    if (enabled && !m_focused) {
        if (CWnd* parent = GetParent()) {
            mem.SetTextColor(text);
            mem.SetBkColor(back);
            brush = reinterpret_cast<HBRUSH>(
                parent->SendMessage(WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(mem.GetSafeHdc()), reinterpret_cast<LPARAM>(m_hWnd)));
            text = mem.GetTextColor();  // a parent that gives a brush may give its text colour too
            back = BrushColour(brush, back);
        }
    }

    Drawn now;
    GetWindowText(now.text);
    now.text_colour = text;
    now.back = back;
    now.brush = brush;
    now.background = m_bitmapBackground && m_background ? m_background->GetSafeHandle() : nullptr;
    now.font = m_font;
    now.x = m_bitmapX;
    now.y = m_bitmapY;
    now.style = GetStyle();
    now.enabled = enabled;
    now.focused = m_focused;
    // The skin may change under the same state: a skinned field draws every time.
    if (m_drawnValid && !m_skinBackground && now == m_drawn) {
        // The selected bitmap still holds the last picture, so no drawing is needed.
        paint.BitBlt(0, 0, client.Width(), client.Height(), &mem, 0, 0, SRCCOPY);
        mem.SelectObject(oldBitmap);
        return;
    }
    m_drawn = now;
    m_drawnValid = TRUE;

    CRect textRect = client;
    // Grounds are tried in order: skin, holder's bitmap, then brush or plain colour. A skin that
    // fails to draw falls through to the next, and the own edge belongs to the last case alone.
    const BOOL skinned = m_skinBackground && DrawSkinBitmap(mem.GetSafeHdc(), kSkinBitmap, client, FALSE);
    CDC source;
    if (!skinned && m_bitmapBackground && m_background && source.CreateCompatibleDC(&paint)) {
        CBitmap* old = source.SelectObject(m_background);
        mem.BitBlt(0, 0, client.Width(), client.Height(), &source, m_bitmapX, m_bitmapY, SRCCOPY);
        source.SelectObject(old);
    } else if (!skinned) {
        if (brush) ::FillRect(mem.GetSafeHdc(), &client, brush);
        else mem.FillSolidRect(&client, back);
        if (m_ownEdge) {
            CRect edge = client;
            // The edge and the inner frame narrow the text area. For a 100 by 20 client the text
            // rectangle becomes (2,2)-(98,18), and the side margin below makes it (4,2)-(96,18).
            mem.DrawEdge(&edge, back == 0 ? EDGE_ETCHED : EDGE_SUNKEN, BF_RECT);
            textRect.DeflateRect(2, 2);
            mem.Draw3dRect(&textRect, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNFACE));
        }
    }
    textRect.DeflateRect(2, 0);

    CString shown = now.text;
    // Only the drawn copy is cut; the window text keeps its full length.
    if (shown.GetLength() > kMaxShownChars) shown = shown.Left(kMaxShownChars);
    const DWORD style = GetStyle();
    const UINT align = (style & ES_CENTER) ? DT_CENTER : (style & ES_RIGHT) ? DT_RIGHT : DT_LEFT;
    HGDIOBJ oldFont = m_font ? ::SelectObject(mem.GetSafeHdc(), m_font) : nullptr;
    if (enabled && m_focused) {
        // Focused text is shown inverted, as selected text would be.
        mem.SetBkMode(OPAQUE);
        // The opaque background fills just the area behind the characters; the rest of the field
        // keeps its ground.
        mem.SetBkColor(GetSysColor(COLOR_WINDOWTEXT));
        mem.SetTextColor(GetSysColor(COLOR_WINDOW));
    } else {
        mem.SetBkMode(TRANSPARENT);
        mem.SetTextColor(text);
    }
    mem.DrawText(shown, &textRect, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | align);
    if (oldFont) ::SelectObject(mem.GetSafeHdc(), oldFont);

    paint.BitBlt(0, 0, client.Width(), client.Height(), &mem, 0, 0, SRCCOPY);
    // The bitmap outlives this DC and must be deselected, as it cannot be selected into another DC
    // meanwhile.
    mem.SelectObject(oldBitmap);
}

LRESULT CFakeEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        // The second press of a quick pair is a click too.
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            Notify(0);
            SetFocus();
            return 0;
        case WM_RBUTTONDOWN:
            OnContextClick(static_cast<UINT>(wParam), POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        case WM_KEYDOWN:
            m_lastKey = static_cast<UINT>(wParam);
            Notify(kNotifyKey);
            return 0;
        case WM_CHAR: {
            m_lastKey = static_cast<UINT>(wParam);
            const LRESULT result = CWnd::WindowProc(message, wParam, lParam);
            Notify(kNotifyChar);
            return result;
        }
        // Makes the dialog manager pass characters here instead of trying them as mnemonics.
        case WM_GETDLGCODE: return DLGC_WANTCHARS;
        // Claims the erase without painting, since Paint covers the whole client area; erasing
        // first would flicker.
        case WM_ERASEBKGND: return TRUE;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(m_font);
        case WM_SETFONT:
            // The handle is only stored: the control never deletes it, so it must stay valid while
            // in use.
            m_font = reinterpret_cast<HFONT>(wParam);
            if (LOWORD(lParam)) Invalidate(FALSE);
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            m_focused = message == WM_SETFOCUS;
            Invalidate(FALSE);
            break;
        case WM_ENABLE: Invalidate(FALSE); break;
        case WM_SETTEXT: {
            // The default procedure stores the text first, so that the immediate repaint reads the
            // new one.
            const LRESULT result = CWnd::WindowProc(message, wParam, lParam);
            Invalidate(FALSE);
            UpdateWindow();
            return result;
        }
        case WM_PAINT: Paint(); return 0;
        case WM_DESTROY: DropBitmaps(); break;
        default: break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
