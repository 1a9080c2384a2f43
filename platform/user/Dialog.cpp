/*
 * Builds dialog boxes from binary templates and runs them. A template is parsed into plain
 * structures, then createDialog makes the hidden window, its font and its controls, sends
 * WM_INITDIALOG and shows the result; runModal adds the disabled owner and a message loop.
 * DefDlgProcW offers each message to the application's dialog procedure before its own defaults,
 * and IsDialogMessageW turns keys into focus moves and commands. They share one map of per-window
 * state under one lock: createDialog fills an entry, EndDialog marks it ended, runModal watches
 * for that mark, and WM_NCDESTROY removes it.
 */
#include "platform/user/Dialog.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Surface.h"
#include "platform/user/ControlCommon.h"
#include "platform/user/Hook.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "platform/win/Errors.h"
#include "platform/win/Resource.h"

// Button messages the dialog manager sends; the button class answers them.
#ifndef BM_GETCHECK
#define BM_GETCHECK 0x00F0
// The one guard on BM_GETCHECK covers all three names, so a header that defines it must define
// BM_SETCHECK and BM_CLICK too.
#define BM_SETCHECK 0x00F1
#define BM_CLICK 0x00F5
#endif
#ifndef BN_CLICKED
#define BN_CLICKED 0
#endif
#ifndef EM_SETSEL
#define EM_SETSEL 0x00B1
#endif

namespace {

// ---- Reading templates ----

struct ItemTemplate {
    DWORD style = 0, exStyle = 0, helpId = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    DWORD id = 0;
    // cls may be a name or the two-character ordinal form that stringOrOrdinal makes; createDialog
    // tells them apart by the leading 0xFFFF.
    std::u16string cls, title;
    // Points into the caller's template rather than to a copy, so the template must stay in memory
    // until the controls are created.
    const BYTE* data = nullptr;  // the creation data, from its size word
};

// Holds the standard and the extended form alike. Fields that only the extended form has, such as
// weight and italic, stay 0 for a standard template.
struct DialogTemplate {
    bool extended = false;
    DWORD style = 0, exStyle = 0, helpId = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    std::u16string menu, cls, title;
    bool hasFont = false;
    WORD pointSize = 0, weight = 0;
    BYTE italic = 0, charset = 0;
    std::u16string face;
    std::vector<ItemTemplate> items;
};

// Reads little-endian values with a bounds check before each. A failed read returns 0 and clears
// ok for good, so the parser can read a run of fields and test ok once afterwards.
struct Reader {
    const BYTE* base;
    size_t size;
    size_t pos = 0;
    bool ok = true;
    bool need(size_t n) {
        // n is compared with size first so that size - n can't wrap. With size 10 and pos 9, a
        // word fails because 9 > 8.
        if (!ok || n > size || pos > size - n) ok = false;
        return ok;
    }
    WORD word() {
        if (!need(2)) return 0;
        WORD v = static_cast<WORD>(base[pos] | (base[pos + 1] << 8));
        pos += 2;
        return v;
    }
    DWORD dword() {
        // The low word is read in a statement of its own because the operands of | have no fixed
        // order of evaluation.
        DWORD lo = word();
        return lo | (static_cast<DWORD>(word()) << 16);
    }
    short sword() { return static_cast<short>(word()); }
    BYTE byte() {
        if (!need(1)) return 0;
        return base[pos++];
    }
    std::u16string string() {
        std::u16string s;
        for (;;) {
            WORD c = word();
            // Stops at the terminator or at the end of the data. In the second case the part read
            // so far is returned, and only ok shows that it was cut short.
            if (!ok || c == 0) return s;
            s.push_back(static_cast<char16_t>(c));
        }
    }
    // 0x0000: none; 0xFFFF then an ordinal, kept as "\xFFFF<ordinal>"; else a string.
    std::u16string stringOrOrdinal() {
        WORD first = word();
        if (!ok || first == 0) return {};
        if (first == 0xFFFF) return std::u16string{u'\xFFFF', static_cast<char16_t>(word())};
        // The word just read is the first character of the string, so step back and let string()
        // read it again.
        pos -= 2;
        return string();
    }
    // Rounds the offset up, 18 to 20 and 20 to 20. It counts from the template's start, not from
    // the memory address.
    void align4() { pos = (pos + 3) & ~static_cast<size_t>(3); }
};

std::u16string classFromOrdinal(const std::u16string& c) {
    // Names pass through unchanged, and so does an unknown ordinal, which createDialog later hands
    // over as a class atom.
    if (c.size() != 2 || c[0] != u'\xFFFF') return c;
    switch (c[1]) {
    case 0x80: return u"Button";
    case 0x81: return u"Edit";
    case 0x82: return u"Static";
    case 0x83: return u"ListBox";
    case 0x84: return u"ScrollBar";
    case 0x85: return u"ComboBox";
    default: return c;
    }
}

bool parseTemplate(const void* p, size_t size, DialogTemplate* t) {
    Reader r{static_cast<const BYTE*>(p), size};
    DWORD first = r.dword();
    // An extended template opens with the words 1 and 0xFFFF, read here as 0xFFFF0001. In a
    // standard one the same four bytes are already the style, which is why first is reused below.
    t->extended = LOWORD(first) == 1 && HIWORD(first) == 0xFFFF;
    WORD count;
    if (t->extended) {
        t->helpId = r.dword();
        t->exStyle = r.dword();
        t->style = r.dword();
    } else {
        t->style = first;
        t->exStyle = r.dword();
    }
    count = r.word();
    t->x = r.sword();
    t->y = r.sword();
    t->cx = r.sword();
    t->cy = r.sword();
    t->menu = r.stringOrOrdinal();
    t->cls = r.stringOrOrdinal();
    t->title = r.stringOrOrdinal();
    // The font fields are in the data only when this bit is set. Reading them without it, or
    // skipping them with it, would shift every item that follows. A standard template has just the
    // size and the face name.
    if (t->style & DS_SETFONT) {
        t->hasFont = true;
        t->pointSize = r.word();
        if (t->extended) {
            t->weight = r.word();
            t->italic = r.byte();
            t->charset = r.byte();
        }
        t->face = r.string();
    }
    // A count larger than the data holds ends at the first failed read, and the whole template is
    // then refused.
    for (WORD i = 0; i < count && r.ok; ++i) {
        ItemTemplate it;
        // Each item starts on a four-byte boundary, whatever length the strings or creation data
        // before it had.
        r.align4();
        if (t->extended) {
            it.helpId = r.dword();
            it.exStyle = r.dword();
            it.style = r.dword();
        } else {
            // The standard form puts the style before the extended style; the extended form has
            // them the other way round.
            it.style = r.dword();
            it.exStyle = r.dword();
        }
        it.x = r.sword();
        it.y = r.sword();
        it.cx = r.sword();
        it.cy = r.sword();
        it.id = t->extended ? r.dword() : r.word();
        it.cls = classFromOrdinal(r.stringOrOrdinal());
        it.title = r.stringOrOrdinal();
        // Remembered before the size word is read, because the control's creation data is handed
        // over starting with that word.
        size_t at = r.pos;
        WORD extra = r.word();
        if (!r.ok) break;
        if (extra) {
            it.data = r.base + at;
            // The standard form counts the size word in the size; the extended one does not.
            size_t skip = t->extended ? extra : (extra >= 2 ? extra - 2u : 0u);
            // With a size word of 6, a standard item has 4 more bytes to skip and an extended item
            // has 6.
            if (!r.need(skip)) break;
            r.pos += skip;
        }
        t->items.push_back(std::move(it));
    }
    if (!r.ok) SetLastError(ERROR_INVALID_DATA);
    return r.ok;
}

// ---- Per-dialog state ----

struct DialogInfo {
    HFONT font = nullptr;
    // True when createDialog made the font, which WM_NCDESTROY then deletes.
    bool ownFont = false;
    // Pixels for 4 horizontal and 8 vertical dialog units. MapDialogRect scales with these, so
    // they must be the values the controls were laid out with.
    int baseX = 8, baseY = 16;
    WORD defId = 0;
    // Kept apart from defId because 0 can be set as an id.
    bool hasDefId = false;
    // EndDialog only sets this and hides the window; runModal sees it, leaves its loop and
    // destroys the window.
    bool ended = false;
    INT_PTR result = 0;
    // Where WM_SETFOCUS puts the focus back. The control may have gone or been disabled since, so
    // it is checked before use.
    HWND savedFocus = nullptr;
    HWND modalOwner = nullptr;  // the owner a modal run disabled, until the end gives it back
};

// Entries are keyed by window and guarded by lock. Code here releases the lock before it sends
// messages or shows windows, since those run other window procedures.
struct DialogState {
    std::recursive_mutex lock;
    std::map<HWND, DialogInfo> dialogs;
};

DialogState& D() {
    // Allocated on first use and never freed, so it is still there for a window destroyed during
    // program exit.
    static DialogState* s = new DialogState;
    return *s;
}
using Lock = std::unique_lock<std::recursive_mutex>;

// Hands the dialog procedure from createDialog to the WM_NCCREATE of the window it is creating,
// before there is a handle to store it under. Being per thread, it can't be picked up by a dialog
// that another thread creates at the same time.
thread_local DLGPROC t_pendingProc = nullptr;

// Call with the lock held, and use the pointer only while it is held: WM_NCDESTROY erases the
// entry. It never adds one.
DialogInfo* info(HWND h) {
    auto it = D().dialogs.find(h);
    return it == D().dialogs.end() ? nullptr : &it->second;
}

void registerDialogClass() {
    // The initialiser of a local static runs once even when several threads arrive together.
    static bool done = [] {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.style = CS_DBLCLKS | CS_SAVEBITS | CS_GLOBALCLASS;
        wc.lpfnWndProc = DefDlgProcW;
        // Reserves the window bytes in which DWLP_DLGPROC and DWLP_MSGRESULT are stored;
        // DefDlgProcW depends on them.
        wc.cbWndExtra = DLGWINDOWEXTRA;
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_BTNFACE + 1));
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = WC_DIALOG;
        return RegisterClassExW(&wc) != 0;
    }();
    (void)done;
}

// The average width of the alphabet and the font's height, as dialog base units.
void measure(HFONT font, int* bx, int* by) {
    // bx and by are written only when both measures are positive, so the caller must set defaults
    // first. The old font goes back into the DC before the DC is released.
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW tm = {};
    int average = FontAverageWidth(dc);
    if (GetTextMetricsW(dc, &tm) && average > 0 && tm.tmHeight > 0) {
        *bx = average;
        *by = tm.tmHeight;
    }
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
}

// True when w is the dialog itself or lies anywhere inside it; a null w gives false.
bool isDialogAncestor(HWND dialog, HWND w) { return w && (w == dialog || IsChild(dialog, w)); }

// Asks a control which keys it wants and what kind it is. With a message the answer may depend on
// that key; with null it is the general one.
UINT dlgCode(HWND w, const MSG* msg) {
    return static_cast<UINT>(SendMessageW(w, WM_GETDLGCODE, msg ? msg->wParam : 0, reinterpret_cast<LPARAM>(msg)));
}

// Focus to a control the way the dialog manager does it: an edit gets its text selected.
void focusControl(HWND dialog, HWND control) {
    if (!control) return;
    if (dlgCode(control, nullptr) & DLGC_HASSETSEL) SendMessageW(control, EM_SETSEL, 0, -1);
    // SetFocus runs window procedures, so it comes before the lock is taken.
    SetFocus(control);
    Lock lock(D().lock);
    if (DialogInfo* d = info(dialog)) d->savedFocus = control;
}

// By the control's own styles: the dialog itself is still hidden while WM_INITDIALOG runs.
bool usable(HWND w) {
    DWORD style = static_cast<DWORD>(GetWindowLongW(w, GWL_STYLE));
    return (style & (WS_VISIBLE | WS_DISABLED)) == WS_VISIBLE;
}

void flatten(HWND parent, std::vector<HWND>* out, int depth) {
    // Lists controls in window order, a container ahead of its children. A hidden or disabled
    // container is listed but not entered, which keeps the controls of an unshown page out of Tab
    // order and mnemonics. The depth limit bounds the recursion.
    if (depth > 32) return;
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        out->push_back(c);
        if ((GetWindowLongW(c, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) && usable(c)) flatten(c, out, depth + 1);
    }
}

bool isTabStop(HWND w) {
    // A container with children is passed over because its children are in the flattened list
    // themselves; an empty one may take the focus.
    return usable(w) && (GetWindowLongW(w, GWL_STYLE) & WS_TABSTOP) &&
           !(GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_CONTROLPARENT && GetWindow(w, GW_CHILD));
}

void sendCommand(HWND dialog, int id, HWND control) {
    // The code is BN_CLICKED even when no button exists, so Escape or Enter reaches the procedure
    // as a click with a null handle.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
}

// The control whose text marks this character with '&'.
HWND findMnemonic(HWND dialog, WCHAR ch) {
    std::vector<HWND> all;
    flatten(dialog, &all, 0);
    // Only a to z are folded to upper case; other letters must match exactly.
    WCHAR up = static_cast<WCHAR>(ch >= u'a' && ch <= u'z' ? ch - 32 : ch);
    for (HWND w : all) {
        if (!usable(w)) continue;
        WCHAR text[256];
        int n = GetWindowTextW(w, text, 256);
        for (int i = 0; i + 1 < n; ++i) {
            if (text[i] != u'&') continue;
            WCHAR c = text[i + 1];
            // A doubled && is a literal ampersand and is skipped whole: in "R&&D &Go" the mnemonic
            // is G, not D. After the first real one the search of that text stops.
            if (c == u'&') {
                ++i;
                continue;
            }
            if ((c >= u'a' && c <= u'z' ? c - 32 : c) == up) return w;
            break;
        }
    }
    return nullptr;
}

}  // namespace

// ---- The dialog procedure ----

LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Taken and cleared at once, so that a dialog window created while this one is still being
    // created does not receive the same procedure.
    if (message == WM_NCCREATE && t_pendingProc) {
        SetWindowLongPtrW(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(t_pendingProc));
        t_pendingProc = nullptr;
    }
    DLGPROC proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(dialog, DWLP_DLGPROC));
    if (proc) {
        // Cleared before each call, so a procedure that handles a message without setting a result
        // returns 0, not the answer to an earlier message.
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
        INT_PTR r = proc(dialog, message, wParam, lParam);
        switch (message) {
        case WM_INITDIALOG:
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
        case WM_COMPAREITEM:
        case WM_VKEYTOITEM:
        case WM_CHARTOITEM:
        case WM_QUERYDRAGICON:
            // For these messages the procedure's return value is itself the answer, a brush handle
            // for example, and not a handled flag. WM_INITDIALOG is returned even when it is 0,
            // because createDialog reads 0 as "the procedure set the focus"; for the others 0
            // means the default handling follows.
            if (r || message == WM_INITDIALOG) return r;
            break;
        default:
            // The procedure may have destroyed the window, and then there are no window bytes left
            // to read.
            if (r) return IsWindow(dialog) ? GetWindowLongPtrW(dialog, DWLP_MSGRESULT) : 0;
        }
        if (!IsWindow(dialog)) return 0;
    }
    switch (message) {
    case WM_ERASEBKGND: {
        RECT rc;
        GetClientRect(dialog, &rc);
        // Sent to the dialog itself, so the procedure can supply its own brush through the branch
        // above.
        HBRUSH brush = reinterpret_cast<HBRUSH>(
            SendMessageW(dialog, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(dialog)));
        FillRect(reinterpret_cast<HDC>(wParam), &rc, brush ? brush : GetSysColorBrush(COLOR_BTNFACE));
        return 1;
    }
    case WM_CLOSE: {
        HWND cancel = GetDlgItem(dialog, IDCANCEL);
        // Closing is only a request: it becomes an IDCANCEL command, and the procedure decides
        // whether the dialog ends. A disabled Cancel button blocks it.
        if (!cancel || IsWindowEnabled(cancel)) sendCommand(dialog, IDCANCEL, cancel);
        return 0;
    }
    case WM_GETFONT: {
        Lock lock(D().lock);
        DialogInfo* d = info(dialog);
        return d ? reinterpret_cast<LRESULT>(d->font) : 0;
    }
    case DM_GETDEFID: {
        Lock lock(D().lock);
        DialogInfo* d = info(dialog);
        if (d && d->hasDefId) return MAKELRESULT(d->defId, DC_HASDEFID);
        // Without a recorded id the children are asked, and the lock is dropped first because that
        // runs their window procedures.
        lock.unlock();
        for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            if (dlgCode(c, nullptr) & DLGC_DEFPUSHBUTTON) return MAKELRESULT(GetDlgCtrlID(c), DC_HASDEFID);
        return 0;
    }
    case DM_SETDEFID: {
        Lock lock(D().lock);
        DialogInfo* d = info(dialog);
        // The message can arrive before createDialog has made its entry. createDialog then finds
        // this one and sets only the font and units, so the id is kept.
        if (!d) d = &D().dialogs[dialog];
        d->defId = static_cast<WORD>(wParam);
        d->hasDefId = true;
        return TRUE;
    }
    case DM_REPOSITION: return 0;
    case WM_NEXTDLGCTL: {
        HWND target;
        // lParam decides how wParam is read: non-zero, it is the handle of the control; zero, it
        // is a direction, where non-zero means the previous tab stop.
        if (LOWORD(lParam))
            target = reinterpret_cast<HWND>(wParam);
        else
            target = GetNextDlgTabItem(dialog, GetFocus(), wParam != 0);
        if (target && isDialogAncestor(dialog, target)) focusControl(dialog, target);
        return 0;
    }
    case WM_SETFOCUS: {
        HWND to = nullptr;
        {
            Lock lock(D().lock);
            if (DialogInfo* d = info(dialog)) to = d->savedFocus;
        }
        // Falls back to the first tab stop when the saved control has gone, is hidden or disabled,
        // or was never recorded.
        if (!to || !IsChild(dialog, to) || !usable(to)) to = GetNextDlgTabItem(dialog, nullptr, FALSE);
        if (to) focusControl(dialog, to);
        return 0;
    }
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND f = GetFocus();
            Lock lock(D().lock);
            // Remembers the control on deactivation; activation sends WM_SETFOCUS, so the
            // restoring is done in one place.
            if (DialogInfo* d = info(dialog); d && f && IsChild(dialog, f)) d->savedFocus = f;
        } else {
            SendMessageW(dialog, WM_SETFOCUS, 0, 0);
        }
        return 0;
    case WM_NCDESTROY: {
        Lock lock(D().lock);
        if (DialogInfo* d = info(dialog)) {
            if (d->ownFont && d->font) DeleteObject(d->font);
            // Once the entry is gone, the modal loop's ended() reports true.
            D().dialogs.erase(dialog);
        }
        break;
    }
    default: break;
    }
    return DefWindowProcW(dialog, message, wParam, lParam);
}

// ---- Creation ----

namespace {

// The template's font (none without DS_SETFONT) and the base units it gives.
HFONT templateFont(const DialogTemplate& t, int* bx, int* by) {
    HFONT font = nullptr;
    *bx = LOWORD(GetDialogBaseUnits()), *by = HIWORD(GetDialogBaseUnits());
    if (t.hasFont) {
        LOGFONTW lf = {};
        // A negative height asks for the character height without internal leading. At 96 dpi, 8
        // points give -11 (10.67 rounded).
        lf.lfHeight = -MulDiv(t.pointSize, kGdiScreenDpi, 72);
        lf.lfWeight = t.weight ? t.weight : FW_NORMAL;
        lf.lfItalic = t.italic;
        lf.lfCharSet = t.charset;
        // Longer face names are cut to leave room for the terminator, which comes from lf being
        // zeroed.
        size_t n = std::min(t.face.size(), static_cast<size_t>(LF_FACESIZE - 1));
        std::copy(t.face.begin(), t.face.begin() + static_cast<std::ptrdiff_t>(n), lf.lfFaceName);
        font = CreateFontIndirectW(&lf);
        if (font) measure(font, bx, by);
    }
    return font;
}

HWND createDialog(HINSTANCE instance, const void* tmpl, size_t size, HWND parent, DLGPROC proc, LPARAM param) {
    if (!tmpl) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    DialogTemplate t;
    // Parsed in full before any window exists, so a damaged template leaves nothing to undo.
    if (!parseTemplate(tmpl, size, &t)) return nullptr;
    registerDialogClass();

    int bx = 0, by = 0;
    HFONT font = templateFont(t, &bx, &by);

    DWORD style = t.style;
    DWORD exStyle = t.exStyle;
    if (style & DS_MODALFRAME) exStyle |= WS_EX_DLGMODALFRAME;
    if (style & DS_CONTROL) {
        // A dialog used as a page inside another loses its caption, and the container style lets
        // the outer dialog's flatten() reach its controls.
        style &= ~(WS_CAPTION | WS_SYSMENU);
        exStyle |= WS_EX_CONTROLPARENT;
    }
    // Units become pixels by base / 4 across and base / 8 down, rounded by MulDiv. With bases 6
    // and 13, a size of 50 by 14 units becomes 75 by 23 pixels.
    RECT rc = {MulDiv(t.x, bx, 4), MulDiv(t.y, by, 8), 0, 0};
    rc.right = rc.left + MulDiv(t.cx, bx, 4);
    rc.bottom = rc.top + MulDiv(t.cy, by, 8);
    RECT frame = {0, 0, rc.right - rc.left, rc.bottom - rc.top};
    AdjustWindowRectEx(&frame, style & ~WS_VISIBLE, FALSE, exStyle);
    // The template gives the client area. The adjusted frame has a negative left and top, so
    // adding them moves the window out by its border and the client area lands where the template
    // put it.
    int x = rc.left + frame.left, y = rc.top + frame.top;
    int w = frame.right - frame.left, h = frame.bottom - frame.top;
    bool child = (style & WS_CHILD) != 0;
    if (!child && parent && !(style & DS_ABSALIGN)) {
        if (t.x == 0 && t.y == 0 && !(style & DS_CENTER)) {
            // A box the template does not place opens over the middle of its owner, on the screen,
            // not in the owner's top left corner (what the dialog does at its start still wins).
            RECT o = {}, screen = {};
            GetWindowRect(parent, &o);
            SystemParametersInfoW(SPI_GETWORKAREA, 0, &screen, 0);
            // With an owner from 100 to 500 and w 200, x is 200. The upper bound is never below
            // the lower one, as clamp requires, so a box wider than the work area starts at its
            // left edge.
            x = std::clamp<int>(o.left + (o.right - o.left - w) / 2, screen.left, std::max<int>(screen.left, screen.right - w));
            y = std::clamp<int>(o.top + (o.bottom - o.top - h) / 2, screen.top, std::max<int>(screen.top, screen.bottom - h));
        } else {  // relative to the owner's client area
            POINT o = {0, 0};
            ClientToScreen(parent, &o);
            x += o.x;
            y += o.y;
        }
    }
    if (style & DS_CENTER) {
        // DS_CENTER replaces the position found above: a child is centred in its parent's client
        // area, others in the work area.
        RECT area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        if (child && parent) GetClientRect(parent, &area);
        else SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
        x = area.left + (area.right - area.left - w) / 2;
        y = area.top + (area.bottom - area.top - h) / 2;
    }

    LPCWSTR cls = WC_DIALOG;
    // cls may point into this string, so it has to live until CreateWindowExW returns.
    std::u16string clsName = t.cls;
    if (!clsName.empty()) cls = clsName[0] == u'\xFFFF' ? MAKEINTATOM(clsName[1]) : clsName.c_str();
    {
        Lock lock(D().lock);
        t_pendingProc = proc;
    }
    // Created hidden whatever the template says, so that controls and WM_INITDIALOG are finished
    // before anything is seen.
    HWND dlg = CreateWindowExW(exStyle, cls, t.title.c_str(), style & ~WS_VISIBLE, x, y, w, h, parent, nullptr,
                               instance, reinterpret_cast<LPVOID>(param));
    // Cleared again in case the window's class never passed WM_NCCREATE to DefDlgProcW; the next
    // dialog would otherwise take this procedure. The check below then stores it directly.
    t_pendingProc = nullptr;
    if (!dlg) {
        // No entry owns the font yet, so it must be deleted here; later failures leave that to
        // WM_NCDESTROY.
        if (font) DeleteObject(font);
        return nullptr;
    }
    if (proc && GetWindowLongPtrW(dlg, DWLP_DLGPROC) == 0)
        SetWindowLongPtrW(dlg, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
    {
        Lock lock(D().lock);
        DialogInfo& d = D().dialogs[dlg];
        d.font = font;
        d.ownFont = font != nullptr;
        d.baseX = bx;
        d.baseY = by;
    }
    if (font) SendMessageW(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);

    for (const ItemTemplate& it : t.items) {
        LPCWSTR itemClass = it.cls.size() == 2 && it.cls[0] == u'\xFFFF' ? MAKEINTATOM(it.cls[1]) : it.cls.c_str();
        // Controls are always children, whatever the template's style says, and their id travels
        // in the menu argument.
        HWND c = CreateWindowExW(it.exStyle | WS_EX_NOPARENTNOTIFY, itemClass, it.title.c_str(),
                                 (it.style | WS_CHILD) & ~WS_POPUP, MulDiv(it.x, bx, 4), MulDiv(it.y, by, 8),
                                 MulDiv(it.cx, bx, 4), MulDiv(it.cy, by, 8), dlg,
                                 reinterpret_cast<HMENU>(static_cast<uintptr_t>(it.id)), instance,
                                 const_cast<BYTE*>(it.data));
        if (!c) {
            if (t.style & DS_NOFAILCREATE) continue;
            // Saved first because destroying the dialog can change the last error.
            DWORD err = GetLastError();
            DestroyWindow(dlg);
            SetLastError(err);
            return nullptr;
        }
        if (font) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }

    HWND first = GetNextDlgTabItem(dlg, nullptr, FALSE);
    LRESULT setFocus = SendMessageW(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
    // The procedure may have destroyed the dialog while handling WM_INITDIALOG.
    if (!IsWindow(dlg)) return nullptr;
    if (setFocus && first && IsWindow(first)) focusControl(dlg, first);
    if (t.style & WS_VISIBLE) {
        Lock lock(D().lock);
        DialogInfo* d = info(dlg);
        // If the procedure already called EndDialog, the window stays hidden instead of flashing
        // up.
        bool ended = d && d->ended;
        lock.unlock();
        if (!ended) {
            ShowWindow(dlg, SW_SHOWNORMAL);
            UpdateWindow(dlg);
        }
    }
    return dlg;
}

INT_PTR runModal(HINSTANCE instance, const void* tmpl, size_t size, HWND owner, DLGPROC proc, LPARAM param) {
    if (owner && !IsWindow(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    // The top-level window is the one to disable; disabling just a child would leave the rest of
    // that window open to input.
    if (owner) owner = GetAncestor(owner, GA_ROOT);
    HWND dlg = createDialog(instance, tmpl, size, owner, proc, param);
    if (!dlg) return -1;
    // EnableWindow returns non-zero if the window was disabled before, so disabled is true only
    // when this call did it. An owner that an outer dialog had already disabled is left for that
    // dialog to enable.
    bool disabled = owner && IsWindowEnabled(owner) && !EnableWindow(owner, FALSE);
    if (disabled) {
        Lock lock(D().lock);
        if (DialogInfo* d = info(dlg)) d->modalOwner = owner;
    }
    auto ended = [dlg](INT_PTR* result) {
        Lock lock(D().lock);
        DialogInfo* d = info(dlg);
        // A missing entry means the window was destroyed, which also ends the loop; result is then
        // left as it was.
        if (!d) return true;
        *result = d->result;
        return d->ended;
    };
    INT_PTR result = -1;
    bool idle = !(GetWindowLongW(dlg, GWL_STYLE) & DS_NOIDLEMSG);
    // A modal dialog is shown even without WS_VISIBLE in its template, unless it ended during
    // WM_INITDIALOG.
    if (!ended(&result)) {
        ShowWindow(dlg, SW_SHOWNORMAL);
        UpdateWindow(dlg);
    }
    MSG msg;
    while (IsWindow(dlg) && !ended(&result)) {
        // The owner hears of idle time only when the queue is empty. Its handler may end or
        // destroy the dialog, so both are checked again before waiting.
        if (idle && owner && !PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            SendMessageW(owner, WM_ENTERIDLE, MSGF_DIALOGBOX, reinterpret_cast<LPARAM>(dlg));
            if (!IsWindow(dlg) || ended(&result)) break;
        }
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);  // waits: the loop never spins
        if (got == 0) {
            // WM_QUIT is posted again so that the loop outside this one also sees it and stops.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (got < 0) break;
        // The thread's message filters see every message of the dialog's loop first, as a
        // dialog box's loop offers them (a filter answering non-zero has handled it).
        if (CallMsgFilterW(&msg, MSGF_DIALOGBOX)) continue;
        // Messages for windows outside the dialog are refused there and dispatched here, so the
        // thread's other windows keep working.
        if (!IsDialogMessageW(dlg, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    if (!IsWindow(dlg)) result = ended(&result) ? result : -1;
    // Covers a dialog that was destroyed, or a loop that WM_QUIT stopped, without EndDialog. The
    // owner is enabled and activated before the box is destroyed, so that activation does not pass
    // to some other window.
    if (disabled) EnableWindow(owner, TRUE);
    if (owner && IsWindow(owner)) SetActiveWindow(owner);
    if (IsWindow(dlg)) DestroyWindow(dlg);
    return result;
}

const void* findDialogResource(HINSTANCE instance, LPCWSTR name, DWORD* size) {
    HRSRC res = FindResourceW(instance, name, RT_DIALOG);
    if (!res) return nullptr;
    *size = SizeofResource(instance, res);
    return LockResource(LoadResource(instance, res));
}

}  // namespace

HWND CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW tmpl, HWND parent, DLGPROC proc, LPARAM param) {
    // This call has no length to pass on, so the bound is set out of reach and the template's own
    // counts and terminators end the parse. The sized variant below checks against a real length.
    return createDialog(instance, tmpl, SIZE_MAX / 2, parent, proc, param);
}

HWND CreateDialogIndirectParamSizedW(HINSTANCE instance, const void* tmpl, DWORD size, HWND parent, DLGPROC proc,
                                     LPARAM param) {
    return createDialog(instance, tmpl, size, parent, proc, param);
}

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
    DWORD size = 0;
    const void* t = findDialogResource(instance, name, &size);
    return t ? createDialog(instance, t, size, parent, proc, param) : nullptr;
}

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW tmpl, HWND owner, DLGPROC proc, LPARAM param) {
    return runModal(instance, tmpl, SIZE_MAX / 2, owner, proc, param);
}

INT_PTR DialogBoxIndirectParamSizedW(HINSTANCE instance, const void* tmpl, DWORD size, HWND owner, DLGPROC proc,
                                     LPARAM param) {
    return runModal(instance, tmpl, size, owner, proc, param);
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param) {
    DWORD size = 0;
    const void* t = findDialogResource(instance, name, &size);
    return t ? runModal(instance, t, size, owner, proc, param) : -1;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
    if (!IsWindow(dialog)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    HWND owner = nullptr;
    {
        Lock lock(D().lock);
        // Adds an entry if there is none yet, so an end requested while the window is still being
        // created is kept until createDialog gets there.
        DialogInfo& d = D().dialogs[dialog];
        d.ended = true;
        d.result = result;
        owner = d.modalOwner;
        // Taken out of the entry, so a second EndDialog does not enable the owner again.
        d.modalOwner = nullptr;
    }
    // The owner takes input before the box leaves the screen: a key or click made the moment it
    // is gone goes to the owner, and must not meet it disabled.
    const bool wasActive = GetActiveWindow() == dialog;
    if (owner && IsWindow(owner)) EnableWindow(owner, TRUE);
    ShowWindow(dialog, SW_HIDE);
    if (owner && IsWindow(owner) && wasActive) SetActiveWindow(owner);
    PostMessageW(dialog, WM_NULL, 0, 0);  // wakes the modal loop
    return TRUE;
}

// ---- Units and items ----

BOOL MapDialogRect(HWND dialog, LPRECT rc) {
    if (!rc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Lock lock(D().lock);
    DialogInfo* d = info(dialog);
    if (!d || !IsWindow(dialog)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // With the default bases of 8 and 16, 40 units across become 80 pixels and 14 units down
    // become 28.
    rc->left = MulDiv(rc->left, d->baseX, 4);
    rc->right = MulDiv(rc->right, d->baseX, 4);
    rc->top = MulDiv(rc->top, d->baseY, 8);
    rc->bottom = MulDiv(rc->bottom, d->baseY, 8);
    return TRUE;
}

LONG GetDialogBaseUnits() { return MAKELONG(8, 16); }

BOOL DialogTemplateSize(const void* tmpl, DWORD size, SIZE* client) {
    DialogTemplate t;
    if (!tmpl || !client || !parseTemplate(tmpl, size, &t)) return FALSE;
    int bx = 0, by = 0;
    // The font exists only to be measured. The result is the client size by the same rounding as
    // createDialog, without the frame.
    if (HFONT font = templateFont(t, &bx, &by)) DeleteObject(font);
    client->cx = MulDiv(t.cx, bx, 4);
    client->cy = MulDiv(t.cy, by, 8);
    return TRUE;
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    // Set to FALSE first so that every early return reports failure; the returned 0 alone could be
    // a real value.
    if (translated) *translated = FALSE;
    WCHAR text[64];
    HWND item = GetDlgItem(dialog, id);
    if (!item) return 0;
    int n = GetWindowTextW(item, text, 64);
    int i = 0;
    while (i < n && (text[i] == u' ' || text[i] == u'\t')) ++i;
    bool negative = false;
    if (isSigned && i < n && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    uint64_t v = 0;
    int digits = 0;
    for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i, ++digits) {
        v = v * 10 + static_cast<uint64_t>(text[i] - u'0');
        // Checked after each digit, so v stays far below the limit of 64 bits however many digits
        // follow.
        if (v > 0xFFFFFFFFull) return 0;
    }
    while (i < n && (text[i] == u' ' || text[i] == u'\t')) ++i;
    // The whole text must be a number apart from blanks around it: "12a" and an empty field both
    // fail.
    if (!digits || i != n) return 0;
    // The negative side reaches one further: -2147483648 is accepted and 2147483648 is not.
    if (isSigned && v > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return 0;
    if (translated) *translated = TRUE;
    return negative ? static_cast<UINT>(-static_cast<int64_t>(v)) : static_cast<UINT>(v);
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    // The same bits print differently: 0xFFFFFFFF gives "-1" when signed and "4294967295" when
    // not.
    std::string s = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
    std::u16string w(s.begin(), s.end());
    return SetDlgItemTextW(dialog, id, w.c_str());
}

// ---- Navigation ----

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    if (!IsWindow(dialog)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    std::vector<HWND> all;
    flatten(dialog, &all, 0);
    if (all.empty()) return nullptr;
    size_t n = all.size();
    // n stands for "not found": the search then starts at the first control, or at the last when
    // going back.
    size_t start = n;
    // A control's own child (the edit field of a combo box) stands where that control stands.
    for (HWND c = control; c && c != dialog && start == n; c = GetParent(c))
        for (size_t i = 0; i < n; ++i)
            if (all[i] == c) start = i;
    // Runs up to n steps, so a lone tab stop finds itself again. With 5 controls and start 4, the
    // first step forward wraps to 0.
    for (size_t step = 1; step <= n; ++step) {
        size_t i;
        if (start == n)
            i = previous ? n - step : step - 1;
        else
            i = previous ? (start + n - step) % n : (start + step) % n;
        if (isTabStop(all[i])) return all[i];
    }
    return start == n ? nullptr : control;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
    if (!IsWindow(dialog)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (!control || !IsChild(dialog, control)) return GetNextDlgTabItem(dialog, nullptr, previous);
    std::vector<HWND> sibs;
    for (HWND c = GetWindow(GetParent(control), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) sibs.push_back(c);
    size_t at = 0;
    while (sibs[at] != control) ++at;
    // A group runs from a control with WS_GROUP up to the next one that has it. With the style on
    // siblings 2 and 5, control 3 gives begin 2 and end 5, and going back from 2 wraps to 4.
    size_t begin = at;
    while (begin > 0 && !(GetWindowLongW(sibs[begin], GWL_STYLE) & WS_GROUP)) --begin;
    size_t end = begin + 1;
    while (end < sibs.size() && !(GetWindowLongW(sibs[end], GWL_STYLE) & WS_GROUP)) ++end;
    size_t n = end - begin;
    for (size_t step = 1; step < n; ++step) {
        size_t off = at - begin;
        size_t i = begin + (previous ? (off + n - step) % n : (off + step) % n);
        // WS_TABSTOP is not asked for, so arrows can reach group members that Tab skips.
        if (usable(sibs[i])) return sibs[i];
    }
    return control;
}

BOOL IsDialogMessageW(HWND dialog, LPMSG msg) {
    if (!msg || !IsWindow(dialog) || !isDialogAncestor(dialog, msg->hwnd)) return FALSE;
    HWND focus = GetFocus();
    // When the focus is elsewhere or nowhere, the message's own window serves as the starting
    // point.
    if (!isDialogAncestor(dialog, focus)) focus = msg->hwnd;
    UINT code = dlgCode(msg->hwnd, msg);
    bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    switch (msg->message) {
    case WM_KEYDOWN:
        // Leaving the switch sends the key on to the control through the dispatch at the end.
        if (code & DLGC_WANTMESSAGE) break;
        switch (msg->wParam) {
        case VK_TAB:
            if (code & DLGC_WANTTAB) break;
            focusControl(dialog, GetNextDlgTabItem(dialog, focus, shift));
            return TRUE;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
            if (code & DLGC_WANTARROWS) break;
            bool back = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
            HWND next = GetNextDlgGroupItem(dialog, focus, back);
            if (next && next != focus) {
                focusControl(dialog, next);
                // Arrowing onto a radio button also clicks it, so the choice follows the focus.
                if (dlgCode(next, nullptr) & DLGC_RADIOBUTTON) SendMessageW(next, BM_CLICK, 0, 0);
            }
            return TRUE;
        }
        case VK_RETURN: {
            UINT fcode = focus ? dlgCode(focus, nullptr) : 0;
            // A focused push button takes Enter itself; otherwise it goes to the default id, or to
            // IDOK if none is known.
            if (focus && (fcode & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) && IsWindowEnabled(focus)) {
                sendCommand(dialog, GetDlgCtrlID(focus), focus);
                return TRUE;
            }
            LRESULT def = SendMessageW(dialog, DM_GETDEFID, 0, 0);
            int id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
            HWND button = GetDlgItem(dialog, id);
            if (!button || IsWindowEnabled(button)) sendCommand(dialog, id, button);
            return TRUE;
        }
        case VK_ESCAPE: {
            HWND cancel = GetDlgItem(dialog, IDCANCEL);
            if (!cancel || IsWindowEnabled(cancel)) sendCommand(dialog, IDCANCEL, cancel);
            return TRUE;
        }
        default: break;
        }
        break;
    case WM_CHAR:
        // A plain character works as a mnemonic only where the control does not want characters;
        // with Alt it arrives as WM_SYSCHAR and skips this test.
        if (code & (DLGC_WANTCHARS | DLGC_WANTMESSAGE)) break;
        [[fallthrough]];
    case WM_SYSCHAR: {
        if (msg->message == WM_CHAR && (msg->wParam == u'\t' || msg->wParam == u'\r' || msg->wParam == 27))
            return TRUE;  // the key itself was handled above
        HWND target = findMnemonic(dialog, static_cast<WCHAR>(msg->wParam));
        if (!target) break;
        UINT tcode = dlgCode(target, nullptr);
        if (tcode & DLGC_STATIC) {  // a label gives the focus to the control after it
            // The search starts from the label, so the order of the controls in the template
            // decides which one it names.
            HWND next = GetNextDlgTabItem(dialog, target, FALSE);
            if (next) focusControl(dialog, next);
        } else if (tcode & (DLGC_BUTTON | DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON | DLGC_RADIOBUTTON)) {
            // Push buttons are clicked without taking the focus; check boxes and radio buttons get
            // it first.
            if (!(tcode & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) focusControl(dialog, target);
            SendMessageW(target, BM_CLICK, 0, 0);
        } else {
            focusControl(dialog, target);
        }
        return TRUE;
    }
    default: break;
    }
    // Messages that no rule used are dispatched here and TRUE is returned, so the caller must not
    // dispatch them a second time.
    TranslateMessage(msg);
    DispatchMessageW(msg);
    return TRUE;
}
