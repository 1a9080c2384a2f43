// "COMBOBOX": a drop-down list (CBS_DROPDOWNLIST), a drop-down with an edit field (CBS_DROPDOWN)
// or an edit field over an always-shown list (CBS_SIMPLE). The list is a "LISTBOX" of its own:
// a popup owned by the combo box while it drops down, a child for CBS_SIMPLE. The height given
// at creation is the height with the list dropped; the box itself takes one item's height. An
// owner-drawn box (CBS_OWNERDRAWFIXED) has its parent draw the items of the list and the one shown
// in the box, as ODT_COMBOBOX items of the box's id.
#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/gdi/Gdi.h"
#include "platform/user/ControlCommon.h"
#include "platform/user/ControlInternal.h"
#include "platform/user/Input.h"

namespace talvo::user {

namespace {

// WM_COMMAND tells the children apart by window handle, not by these ids. The popup list is made
// without an id; only a CBS_SIMPLE list, being a child, gets kListId.
constexpr int kEditId = 1001;
constexpr int kListId = 1000;

// Made in WM_NCCREATE and freed in WM_NCDESTROY. `edit` stays null for CBS_DROPDOWNLIST, so a test
// of it elsewhere also tells whether the box is one the user can type in.
struct Combo {
    HWND list = nullptr;
    HWND edit = nullptr;
    // Stays false for CBS_SIMPLE, whose list is in view all the time; CB_GETDROPPEDSTATE adds that
    // case itself.
    bool dropped = false;
    // Also set while the edit has the focus, by way of its EN_SETFOCUS and EN_KILLFOCUS.
    bool focus = false;
    bool settingText = false;  // the combo itself is changing the edit's text
    // The whole height given at creation, box and list together, so dropDown takes the box's own
    // height off it.
    int dropHeight = 100;
    // The selection as the list opened, which closeUp puts back on a cancel; -1 means nothing was
    // selected.
    int selAtDrop = -1;
    // The selection the parent already knows of, because it was reported with CBN_SELCHANGE or set
    // by message. closeUp compares against it so that one pick is not reported twice.
    int notifiedSel = -1;
    HFONT font = nullptr;
    // WM_NCCREATE replaces this with the bars asked for, and WM_CREATE builds the list's style
    // from it.
    DWORD listScroll = WS_VSCROLL;
};

DWORD styleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }
// The two low bits hold a number, not flags: CBS_SIMPLE is 1, CBS_DROPDOWN 2, CBS_DROPDOWNLIST 3.
// Compare with ==; a bit test for CBS_SIMPLE would also match a drop-down list.
UINT kind(HWND hwnd) { return styleOf(hwnd) & 3; }

// The procedure each combo's edit had before the combo's own went over it, kept on the edit: a
// procedure another party put on one edit as it was made (a window hook's) is that edit's alone.
constexpr char16_t kEditProcProp[] = u"TalvoComboEditProc";

// Without the property, the class's own procedure is the one to call, so the message still reaches
// an edit.
WNDPROC editProcOf(HWND edit) {
    if (auto p = reinterpret_cast<WNDPROC>(reinterpret_cast<uintptr_t>(GetPropW(edit, kEditProcProp)))) return p;
    return reinterpret_cast<WNDPROC>(GetClassLongPtrW(edit, GCLP_WNDPROC));
}

bool ownerDrawn(HWND hwnd) { return (styleOf(hwnd) & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) != 0; }

// Asks for item 0 only: the items share one height, and the box's own height is worked out from it
// as well.
int itemHeightOf(Combo* c) { return static_cast<int>(SendMessageW(c->list, LB_GETITEMHEIGHT, 0, 0)); }
int buttonWidth() { return GetSystemMetrics(SM_CXVSCROLL); }
// Where the drop button starts, inside the box's sunken edge, in a client area of the box.
LONG buttonLeft(const RECT& client) { return client.right - buttonWidth() - 2; }
// LB_ERR, which is -1, when nothing is selected, so callers test for sel >= 0 before using it as
// an index.
int curSel(Combo* c) { return static_cast<int>(SendMessageW(c->list, LB_GETCURSEL, 0, 0)); }

// An index the list does not have makes LB_GETTEXTLEN answer a negative number, and the text comes
// back empty.
std::u16string itemText(Combo* c, int index) {
    LRESULT n = SendMessageW(c->list, LB_GETTEXTLEN, index, 0);
    if (n < 0) return {};
    // One character more than the text, for the terminator LB_GETTEXT writes; the resize below
    // drops it again.
    std::u16string s(static_cast<size_t>(n) + 1, u'\0');
    SendMessageW(c->list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(s.data()));
    s.resize(static_cast<size_t>(n));
    return s;
}

// The edit (or the box's own text) shows the selected item.
void showSelection(HWND hwnd, Combo* c) {
    int sel = curSel(c);
    std::u16string text = sel >= 0 ? itemText(c, sel) : std::u16string();
    // An owner-drawn box is left out because two items with equal text may still be drawn
    // differently.
    if (!c->edit && !ownerDrawn(hwnd)) {
        // Unchanged, the field is not drawn again (a list opened and closed without a choice).
        char16_t shown[256] = {};
        // Asks DefWindowProcW for the text kept with the window, which is what the last call of
        // this function stored there.
        const LRESULT n = DefWindowProcW(hwnd, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(shown));
        // The buffer holds 255 characters and a terminator, so a longer text would come back cut.
        // Texts of 255 or more are therefore not compared and are set again.
        if (text.size() < 255 && n == static_cast<LRESULT>(text.size()) && text == shown) return;
    }
    if (c->edit) {
        // The edit sends EN_UPDATE and EN_CHANGE from inside SetWindowTextW. With the flag up,
        // WM_COMMAND does not pass them on as if the user had typed.
        c->settingText = true;
        SetWindowTextW(c->edit, text.c_str());
        SendMessageW(c->edit, EM_SETSEL, 0, -1);
        c->settingText = false;
    }
    // Goes to DefWindowProcW directly: sent to the box itself, WM_SETTEXT would be handed to the
    // edit or searched for in the list.
    DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    InvalidateRect(hwnd, nullptr, FALSE);
}

// The selection is recorded before the parent hears of it, so a handler that closes the list from
// inside CBN_SELCHANGE does not cause a second report.
void notifySelChange(HWND hwnd, Combo* c) {
    c->notifiedSel = curSel(c);
    NotifyParent(hwnd, CBN_SELCHANGE);
}

// The drop button, and the field too when the box has the focus (its highlight shows only while
// closed): what opening or closing the list changes in the box.
void invalidateDropParts(HWND hwnd, Combo* c) {
    if (c->focus || c->edit) {
        InvalidateRect(hwnd, nullptr, FALSE);
        return;
    }
    RECT rc;
    GetClientRect(hwnd, &rc);
    // A box narrower than its button would give a negative left edge: a client width of 10 with a
    // 17 pixel button gives 10 - 17 - 2 = -9, which becomes 0.
    rc.left = std::max<LONG>(rc.left, buttonLeft(rc));
    InvalidateRect(hwnd, &rc, FALSE);
}

// With `ok` the list's selection stands, otherwise selAtDrop returns. Say the list opened on item
// 2 and the mouse moved to 5: ok sends CBN_SELENDOK, CBN_CLOSEUP and then CBN_SELCHANGE for 5; a
// cancel selects 2 again and sends CBN_SELENDCANCEL and CBN_CLOSEUP.
void closeUp(HWND hwnd, Combo* c, bool ok) {
    if (!c->dropped || kind(hwnd) == CBS_SIMPLE) return;
    // Cleared first: giving up the capture, hiding the list and the notifications below can all
    // lead back here, and the test above then ends the second call.
    c->dropped = false;
    // Only the list's own capture is released; another window may have taken it since the list
    // opened.
    if (GetCapture() == c->list) ReleaseCapture();
    ShowWindow(c->list, SW_HIDE);
    if (!ok) SendMessageW(c->list, LB_SETCURSEL, static_cast<WPARAM>(c->selAtDrop), 0);
    showSelection(hwnd, c);  // the mouse may have moved the selection without a word
    NotifyParent(hwnd, ok ? CBN_SELENDOK : CBN_SELENDCANCEL);
    NotifyParent(hwnd, CBN_CLOSEUP);
    // A move by key in the open list has been reported already, so only a selection the parent has
    // not heard of is sent.
    if (ok && curSel(c) != c->notifiedSel) notifySelChange(hwnd, c);
    // Without this a move by key from 2 to 5, then cancelled, would leave 5 on record, and a later
    // mouse pick of 5 would go unreported.
    if (!ok) c->notifiedSel = curSel(c);
    invalidateDropParts(hwnd, c);
}

void dropDown(HWND hwnd, Combo* c) {
    if (c->dropped || kind(hwnd) == CBS_SIMPLE) return;
    // Sent before the items are counted and measured, so a parent may fill the list in its handler
    // and still get the right height.
    NotifyParent(hwnd, CBN_DROPDOWN);
    RECT rc;
    GetWindowRect(hwnd, &rc);
    int h = itemHeightOf(c);
    int items = std::max<int>(1, static_cast<int>(SendMessageW(c->list, LB_GETCOUNT, 0, 0)));
    // The 2 is for the list's border. With rows of 16, a box of 24 and a dropHeight of 124, there
    // are 100 pixels for the list: ten items (162) are cut to 100, three take 50. One row is the
    // least.
    int height = std::max(h + 2, std::min(c->dropHeight - (rc.bottom - rc.top), items * h + 2));
    // Below the field, or above it when the monitor has no room below and more above.
    int top = rc.bottom;
    MONITORINFO mi = {};
    mi.cbSize = sizeof mi;
    // A box from 976 to 1000 on a monitor ending at 1080 has 80 pixels below and 976 above; a list
    // of 150 opens upwards, with its top at 826.
    if (GetMonitorInfoW(MonitorFromRect(&rc, MONITOR_DEFAULTTONEAREST), &mi) && rc.bottom + height > mi.rcMonitor.bottom) {
        const int below = mi.rcMonitor.bottom - rc.bottom, above = rc.top - mi.rcMonitor.top;
        if (above > below) {
            height = std::min(height, above);
            top = rc.top - height;
        } else {
            // Stays below but shrinks to the room there, keeping one row even if that runs past
            // the monitor's edge.
            height = std::max(h + 2, below);
        }
    }
    // SWP_NOACTIVATE leaves the box's window active and the focus where it is; losing the focus
    // would close the list at once.
    SetWindowPos(c->list, HWND_TOPMOST, rc.left, top, rc.right - rc.left, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    c->dropped = true;
    // Read after CBN_DROPDOWN, so a selection made by the parent's handler is the one a cancel
    // returns to.
    c->selAtDrop = curSel(c);
    int sel = curSel(c);
    if (sel >= 0) SendMessageW(c->list, LB_SETTOPINDEX, static_cast<WPARAM>(sel), 0);
    // With the capture the list also gets the mouse input that falls outside its window. Taken
    // after the list is shown; closeUp gives it back.
    SetCapture(c->list);
    invalidateDropParts(hwnd, c);
}

// Keys the box handles whether the focus is on it or on its edit; true when taken.
bool comboKey(HWND hwnd, Combo* c, UINT vk) {
    bool alt = GetKeyState(VK_MENU) < 0;
    // F4, or Alt with an arrow, opens and closes the list; closing it this way keeps the
    // selection, as Enter does.
    if (vk == VK_F4 || (alt && (vk == VK_DOWN || vk == VK_UP))) {
        if (c->dropped) closeUp(hwnd, c, true);
        else dropDown(hwnd, c);
        return true;
    }
    // Taken only while the list is open. Otherwise the answer is false and Enter and Escape stay
    // free for the dialog.
    if (c->dropped && (vk == VK_RETURN || vk == VK_ESCAPE)) {
        closeUp(hwnd, c, vk == VK_RETURN);
        return true;
    }
    // These move the selection even with the list closed. Home and End are left to an edit, which
    // needs them for its caret.
    if (vk == VK_UP || vk == VK_DOWN || vk == VK_PRIOR || vk == VK_NEXT ||
        ((vk == VK_HOME || vk == VK_END) && !c->edit)) {
        SendMessageW(c->list, WM_KEYDOWN, vk, 0);
        return true;
    }
    return false;
}

// An open list takes Escape and Enter itself: the dialog's cancel or default button must not.
bool listTakesKey(const Combo* c, LPARAM lParam) {
    // WM_GETDLGCODE may be sent with no message in lParam, so the pointer is tested before use.
    const MSG* msg = reinterpret_cast<const MSG*>(lParam);
    return c->dropped && msg && msg->message == WM_KEYDOWN && (msg->wParam == VK_ESCAPE || msg->wParam == VK_RETURN);
}

// Sits over the edit's own procedure to give comboKey the first look at the keys; whatever it does
// not take goes on to the procedure editProcOf finds.
LRESULT CALLBACK comboEditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND combo = GetParent(hwnd);
    Combo* c = combo ? ControlData<Combo>(combo) : nullptr;
    if (c && message == WM_GETDLGCODE)
        return CallWindowProcW(editProcOf(hwnd), hwnd, message, wParam, lParam) | (listTakesKey(c, lParam) ? DLGC_WANTMESSAGE : 0);
    if (c && message == WM_KEYDOWN && comboKey(combo, c, static_cast<UINT>(wParam))) return 0;
    // Only the arrows are offered: Alt+F4 also comes as WM_SYSKEYDOWN, and comboKey would take its
    // VK_F4 as a request to open the list.
    if (c && message == WM_SYSKEYDOWN && (wParam == VK_DOWN || wParam == VK_UP) && comboKey(combo, c, static_cast<UINT>(wParam)))
        return 0;
    if (c && message == WM_CHAR && (wParam == u'\r' || wParam == 27) && !c->dropped) {
        // The dialog gets Enter and Escape; the edit has no use for them.
        return 0;
    }
    // Looked up before the property goes, so the last message still reaches the procedure this
    // edit had, not just the class's.
    const WNDPROC next = editProcOf(hwnd);
    if (message == WM_NCDESTROY) RemovePropW(hwnd, kEditProcProp);
    return CallWindowProcW(next, hwnd, message, wParam, lParam);
}

void paint(HWND hwnd, HDC dc) {
    Combo* c = ControlData<Combo>(hwnd);
    RECT rc;
    GetClientRect(hwnd, &rc);
    // The edit and the list draw themselves; the box only fills what lies around them.
    if (kind(hwnd) == CBS_SIMPLE) {
        FillRect(dc, &rc, ControlColor(hwnd, dc, WM_CTLCOLORSTATIC));
        return;
    }
    // ControlColor lets the parent set the DC's colours, so the text colour is read after it.
    HBRUSH field = ControlColor(hwnd, dc, kind(hwnd) == CBS_DROPDOWNLIST ? WM_CTLCOLORLISTBOX : WM_CTLCOLOREDIT);
    COLORREF textColor = GetTextColor(dc);
    RECT edge = rc;
    // BF_ADJUST shrinks `edge` to the inside of the sunken border; the button and the text are
    // placed from that.
    DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    FillRect(dc, &edge, field);
    RECT button = {edge.right - buttonWidth(), edge.top, edge.right, edge.bottom};
    DrawFrameControl(dc, &button, DFC_SCROLL,
                     DFCS_SCROLLCOMBOBOX | (c->dropped ? DFCS_PUSHED | DFCS_FLAT : 0) | (IsWindowEnabled(hwnd) ? 0 : DFCS_INACTIVE));
    // With an edit the text is drawn by that child window.
    if (kind(hwnd) != CBS_DROPDOWNLIST) return;
    RECT text = {edge.left + 1, edge.top + 1, button.left - 1, edge.bottom - 1};
    if (!RectVisible(dc, &text)) return;  // only the button is drawn again
    bool highlight = c->focus && !c->dropped;
    if (highlight) FillRect(dc, &text, GetSysColorBrush(COLOR_HIGHLIGHT));
    int sel = curSel(c);
    HGDIOBJ oldFont = SelectObject(dc, ControlFont(c->font));
    if (ownerDrawn(hwnd)) {
        DRAWITEMSTRUCT dis = {};
        dis.CtlType = ODT_COMBOBOX;
        dis.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
        // With nothing selected the -1 becomes 0xFFFFFFFF, and the parent is still asked to draw
        // the empty field; itemData is then 0.
        dis.itemID = static_cast<UINT>(sel);
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = ODS_COMBOBOXEDIT | (highlight ? ODS_SELECTED | ODS_FOCUS : 0) |
                        (IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED);
        dis.hwndItem = hwnd;
        dis.hDC = dc;
        dis.rcItem = text;
        dis.itemData = sel >= 0 ? static_cast<ULONG_PTR>(SendMessageW(c->list, LB_GETITEMDATA, static_cast<WPARAM>(sel), 0)) : 0;
        if (HWND parent = NotifyTarget(hwnd)) SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
    } else if (sel >= 0) {
        std::u16string s = itemText(c, sel);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, highlight ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                                   : IsWindowEnabled(hwnd) ? textColor : GetSysColor(COLOR_GRAYTEXT));
        RECT t = text;
        t.left += 2;
        DrawTextW(dc, s.c_str(), static_cast<int>(s.size()), &t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
    if (highlight) DrawFocusRect(dc, &text);
    SelectObject(dc, oldFont);
}

// Needs the list, whose item height sets the sizes. A CBS_SIMPLE box with rows of 16 and a client
// height of 100 gets an edit of 22 and a list of the other 78.
void layout(HWND hwnd, Combo* c) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    int h = itemHeightOf(c);
    if (kind(hwnd) == CBS_SIMPLE) {
        int editH = h + 6;
        if (c->edit) MoveWindow(c->edit, 0, 0, rc.right, editH, TRUE);
        MoveWindow(c->list, 0, editH, rc.right, std::max<int>(h + 2, rc.bottom - editH), TRUE);
        return;
    }
    // Three pixels stay free on each side, and the button's width on the right: a client width of
    // 120 with a 17 pixel button leaves 120 - 6 - 17 = 97. The popup list is placed by dropDown
    // instead.
    if (c->edit) MoveWindow(c->edit, 3, 3, std::max(0, static_cast<int>(rc.right) - 6 - buttonWidth()), rc.bottom - 6, TRUE);
}

// Results go back unchanged, which works because CB_ERR and LB_ERR are both -1.
LRESULT forwardToList(Combo* c, UINT lbMessage, WPARAM wParam, LPARAM lParam) {
    return SendMessageW(c->list, lbMessage, wParam, lParam);
}

LRESULT CALLBACK comboProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null for messages that come before WM_NCCREATE and after WM_NCDESTROY, which get the default
    // treatment.
    Combo* c = ControlData<Combo>(hwnd);
    if (!c && message != WM_NCCREATE) return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_NCCREATE: {
        AttachControlData<Combo>(hwnd);
        // The scroll bars asked for belong to the list, not to the box.
        LONG style = GetWindowLongW(hwnd, GWL_STYLE);
        ControlData<Combo>(hwnd)->listScroll = static_cast<DWORD>(style) & (WS_VSCROLL | WS_HSCROLL);
        SetWindowLongW(hwnd, GWL_STYLE, style & ~static_cast<LONG>(WS_VSCROLL | WS_HSCROLL));
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    case WM_CREATE: {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        c->dropHeight = cs->cy;
        DWORD style = static_cast<DWORD>(cs->style);
        DWORD listStyle = c->listScroll | LBS_NOTIFY | (style & CBS_SORT ? LBS_SORT : 0) |
                          (style & CBS_DISABLENOSCROLL ? LBS_DISABLENOSCROLL : 0) |
                          (style & CBS_HASSTRINGS ? LBS_HASSTRINGS : 0);
        if ((style & 3) == CBS_SIMPLE)
            c->list = CreateWindowExW(0, u"ListBox", nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER | listStyle, 0, 0, 10, 10,
                                      hwnd, reinterpret_cast<HMENU>(static_cast<intptr_t>(kListId)), nullptr, nullptr);
        else
            c->list = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, u"ListBox", nullptr,
                                      WS_POPUP | WS_BORDER | LBS_COMBOBOX | listStyle, 0, 0, 10, 10, hwnd, nullptr,
                                      nullptr, nullptr);
        // Answering -1 to WM_CREATE makes the creation of the box itself fail.
        if (!c->list) return -1;
        // A popup's owner is a top-level window: the list is told where its notifications go.
        SetPropW(c->list, kNotifyTargetProp, reinterpret_cast<HANDLE>(hwnd));
        if (ownerDrawn(hwnd)) {
            // Made owner-drawn only now, so that its items' drawing comes here; the parent gives
            // the items' height.
            SetWindowLongW(c->list, GWL_STYLE, GetWindowLongW(c->list, GWL_STYLE) | LBS_OWNERDRAWFIXED);
            // The list's present item height goes in as the starting value, so a parent that does
            // not answer leaves it as it is.
            MEASUREITEMSTRUCT mi = {ODT_COMBOBOX, static_cast<UINT>(GetDlgCtrlID(hwnd)), 0, 0,
                                    static_cast<UINT>(itemHeightOf(c)), 0};
            if (HWND parent = NotifyTarget(hwnd)) SendMessageW(parent, WM_MEASUREITEM, mi.CtlID, reinterpret_cast<LPARAM>(&mi));
            // A height of 0, or of 256 and more, is ignored.
            if (mi.itemHeight > 0 && mi.itemHeight < 256) SendMessageW(c->list, LB_SETITEMHEIGHT, 0, mi.itemHeight);
        }
        if ((style & 3) != CBS_DROPDOWNLIST) {
            c->edit = CreateWindowExW(0, u"Edit", cs->lpszName, WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL |
                                      (style & CBS_UPPERCASE ? ES_UPPERCASE : 0) | (style & CBS_LOWERCASE ? ES_LOWERCASE : 0),
                                      0, 0, 10, 10, hwnd, reinterpret_cast<HMENU>(static_cast<intptr_t>(kEditId)), nullptr,
                                      nullptr);
            if (!c->edit) return -1;
            // Must come before the new procedure is set. Read afterwards, the property would hold
            // comboEditProc, which would then call itself without end.
            SetPropW(c->edit, kEditProcProp,
                     reinterpret_cast<HANDLE>(static_cast<uintptr_t>(GetWindowLongPtrW(c->edit, GWLP_WNDPROC))));
            SetWindowLongPtrW(c->edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(comboEditProc));
        }
        if ((style & 3) != CBS_SIMPLE) {
            // With rows of 16 the box is 24 high, whatever height was asked for; that height lives
            // on in dropHeight.
            int h = itemHeightOf(c) + 8;
            SetWindowPos(hwnd, nullptr, 0, 0, cs->cx, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        // Needed for CBS_SIMPLE, which is not resized above and still has its children at 10 by
        // 10.
        layout(hwnd, c);
        return 0;
    }
    case WM_DESTROY:
        // A popup list may already have gone with its owner, hence the IsWindow test. The pointer
        // is then cleared so that a late WM_SIZE skips the layout.
        if (c->list && IsWindow(c->list)) DestroyWindow(c->list);
        c->list = nullptr;
        return 0;
    case WM_NCDESTROY:
        FreeControlData<Combo>(hwnd);
        return 0;
    case WM_SIZE: if (c->list) layout(hwnd, c); return 0;
    // paint fills the whole client area, so erasing first would only flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        paint(hwnd, dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_SETFONT:
        c->font = reinterpret_cast<HFONT>(wParam);
        SendMessageW(c->list, WM_SETFONT, wParam, lParam);
        if (c->edit) SendMessageW(c->edit, WM_SETFONT, wParam, lParam);
        // The list has its font by now, and its item height may have changed with it.
        layout(hwnd, c);
        if (LOWORD(lParam)) InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(c->font);
    case WM_SETTEXT:
        if (c->edit) return SendMessageW(c->edit, WM_SETTEXT, wParam, lParam);
        {
            // A drop-down list shows only its items: the text picks one.
            LRESULT found = lParam ? SendMessageW(c->list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), lParam) : LB_ERR;
            // A null text or one that matches no item leaves the selection as it was.
            if (found < 0) return CB_ERR;
            SendMessageW(c->list, LB_SETCURSEL, static_cast<WPARAM>(found), 0);
            showSelection(hwnd, c);
            return TRUE;
        }
    case WM_GETTEXT:
        if (c->edit) return SendMessageW(c->edit, WM_GETTEXT, wParam, lParam);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    case WM_GETTEXTLENGTH:
        if (c->edit) return SendMessageW(c->edit, WM_GETTEXTLENGTH, wParam, lParam);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS | (listTakesKey(c, lParam) ? DLGC_WANTMESSAGE : 0);
    case WM_SETFOCUS:
        // The box passes the focus on and sends no CBN_SETFOCUS here; that follows when the edit's
        // EN_SETFOCUS reaches WM_COMMAND.
        if (c->edit) {
            SetFocus(c->edit);
            return 0;
        }
        c->focus = true;
        InvalidateRect(hwnd, nullptr, FALSE);
        NotifyParent(hwnd, CBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        if (c->edit) return 0;
        c->focus = false;
        // Losing the focus cancels: the list closes, and the selection it opened with is back
        // before CBN_KILLFOCUS goes out.
        closeUp(hwnd, c, false);
        InvalidateRect(hwnd, nullptr, FALSE);
        NotifyParent(hwnd, CBN_KILLFOCUS);
        return 0;
    case WM_ENABLE:
        if (c->edit) EnableWindow(c->edit, static_cast<BOOL>(wParam));
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        if (kind(hwnd) == CBS_SIMPLE) return 0;
        if (c->edit) {
            RECT rc;
            GetClientRect(hwnd, &rc);
            // With an edit only the button opens the list; in a drop-down list a click anywhere in
            // the box does.
            if (GET_X_LPARAM(lParam) < buttonLeft(rc)) return 0;
            SetFocus(c->edit);
        } else {
            SetFocus(hwnd);
        }
        if (c->dropped) closeUp(hwnd, c, true);
        else dropDown(hwnd, c);
        return 0;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if (comboKey(hwnd, c, static_cast<UINT>(wParam))) return 0;
        // System keys not taken go to the default procedure, which runs the menu keys.
        return message == WM_SYSKEYDOWN ? DefWindowProcW(hwnd, message, wParam, lParam) : 0;
    case WM_CHAR:
        if (!c->edit) SendMessageW(c->list, WM_CHAR, wParam, lParam);
        return 0;
    case WM_MOUSEWHEEL:
        // Only the direction counts: a delta of 120 or of 360 moves the selection by one item. An
        // open list is left alone here.
        if (!c->dropped) SendMessageW(c->list, WM_KEYDOWN, GET_WHEEL_DELTA_WPARAM(wParam) > 0 ? VK_UP : VK_DOWN, 0);
        return 0;
    case WM_COMMAND: {
        HWND from = reinterpret_cast<HWND>(lParam);
        UINT code = HIWORD(wParam);
        if (from == c->list) {
            // The report is held back only while the list is open, has the capture and the left
            // button is down. closeUp sends it later if the pick stands.
            if (code == LBN_SELCHANGE) {
                showSelection(hwnd, c);
                // Moves by key are reported as they happen; mouse tracking when the pick is made.
                if (!c->dropped || GetCapture() != c->list || GetKeyState(VK_LBUTTON) >= 0) notifySelChange(hwnd, c);
            } else if (code == kListPicked) {
                closeUp(hwnd, c, true);
            } else if (code == kListCancelled) {
                closeUp(hwnd, c, false);
            } else if (code == LBN_DBLCLK && kind(hwnd) == CBS_SIMPLE) {
                NotifyParent(hwnd, CBN_DBLCLK);
            }
        } else if (from == c->edit && c->edit) {
            if (code == EN_CHANGE && !c->settingText) NotifyParent(hwnd, CBN_EDITCHANGE);
            else if (code == EN_UPDATE && !c->settingText) NotifyParent(hwnd, CBN_EDITUPDATE);
            else if (code == EN_SETFOCUS) {
                c->focus = true;
                NotifyParent(hwnd, CBN_SETFOCUS);
            } else if (code == EN_KILLFOCUS) {
                c->focus = false;
                closeUp(hwnd, c, false);
                NotifyParent(hwnd, CBN_KILLFOCUS);
            }
        }
        return 0;
    }
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORSCROLLBAR: {
        // The list and the edit ask the box for their colours, and the box asks its own parent; an
        // answer of 0 falls back to the default ones.
        HWND parent = NotifyTarget(hwnd);
        LRESULT r = parent ? SendMessageW(parent, message, wParam, lParam) : 0;
        return r ? r : DefWindowProcW(hwnd, message, wParam, lParam);
    }
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_DELETEITEM: {
        HWND parent = NotifyTarget(hwnd);
        if (!parent) return 0;
        const UINT id = static_cast<UINT>(GetDlgCtrlID(hwnd));
        // The list's items are the box's to its parent.
        if (message == WM_DRAWITEM && lParam) {
            // Changed in a copy, as the structure belongs to the sender. The rectangle and the DC
            // stay the list's, so the parent draws straight into the row.
            DRAWITEMSTRUCT dis = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            dis.CtlType = ODT_COMBOBOX;
            dis.CtlID = id;
            dis.hwndItem = hwnd;
            return SendMessageW(parent, message, id, reinterpret_cast<LPARAM>(&dis));
        }
        return SendMessageW(parent, message, id, lParam);
    }
    case CB_ADDSTRING: return forwardToList(c, LB_ADDSTRING, wParam, lParam);
    case CB_INSERTSTRING: return forwardToList(c, LB_INSERTSTRING, wParam, lParam);
    case CB_DELETESTRING: {
        // Read before the deletion, after which the list can no longer tell whether the deleted
        // item was the selected one.
        int sel = curSel(c);
        LRESULT r = forwardToList(c, LB_DELETESTRING, wParam, lParam);
        if (r >= 0 && sel == static_cast<int>(wParam)) showSelection(hwnd, c);
        return r;
    }
    case CB_RESETCONTENT:
        forwardToList(c, LB_RESETCONTENT, 0, 0);
        showSelection(hwnd, c);
        // Back to -1, so that picking item 0 of the new contents counts as a change.
        c->notifiedSel = -1;
        return CB_OKAY;
    case CB_GETCOUNT: return forwardToList(c, LB_GETCOUNT, 0, 0);
    case CB_GETCURSEL: return forwardToList(c, LB_GETCURSEL, 0, 0);
    case CB_SETCURSEL: {
        int index = static_cast<int>(wParam);
        // A negative index clears the selection and is answered with CB_ERR. An index past the
        // end, such as 5 with three items, gives CB_ERR too but leaves the field alone.
        LRESULT r = forwardToList(c, LB_SETCURSEL, static_cast<WPARAM>(index < 0 ? -1 : index), 0);
        if (index >= 0 && r < 0) return CB_ERR;
        // A selection set by the program is recorded, not reported: no CBN_SELCHANGE follows.
        c->notifiedSel = curSel(c);
        showSelection(hwnd, c);
        return index < 0 ? CB_ERR : r;
    }
    case CB_SELECTSTRING: {
        LRESULT r = forwardToList(c, LB_SELECTSTRING, wParam, lParam);
        if (r >= 0) {
            c->notifiedSel = curSel(c);
            showSelection(hwnd, c);
        }
        return r;
    }
    case CB_GETLBTEXT: return forwardToList(c, LB_GETTEXT, wParam, lParam);
    case CB_GETLBTEXTLEN: return forwardToList(c, LB_GETTEXTLEN, wParam, lParam);
    case CB_FINDSTRING: return forwardToList(c, LB_FINDSTRING, wParam, lParam);
    case CB_FINDSTRINGEXACT: return forwardToList(c, LB_FINDSTRINGEXACT, wParam, lParam);
    case CB_GETITEMDATA: return forwardToList(c, LB_GETITEMDATA, wParam, lParam);
    case CB_SETITEMDATA: return forwardToList(c, LB_SETITEMDATA, wParam, lParam) < 0 ? CB_ERR : TRUE;
    case CB_GETITEMHEIGHT: return forwardToList(c, LB_GETITEMHEIGHT, 0, 0);
    case CB_SETITEMHEIGHT:
        if (static_cast<int>(wParam) == -1) return CB_ERR;  // the box's own height follows the font
        return forwardToList(c, LB_SETITEMHEIGHT, 0, lParam);
    case CB_SHOWDROPDOWN:
        // Closing by message counts as a cancel, so the selection from before the list opened
        // returns.
        if (wParam) dropDown(hwnd, c);
        else closeUp(hwnd, c, false);
        return TRUE;
    case CB_GETDROPPEDSTATE: return c->dropped || kind(hwnd) == CBS_SIMPLE;
    case CB_GETDROPPEDCONTROLRECT: {
        if (!lParam) return CB_ERR;
        RECT rc;
        GetWindowRect(hwnd, &rc);
        // Uses the height from creation, not the list's present one: a box at 100 with a
        // dropHeight of 124 gives a bottom of 224.
        rc.bottom = rc.top + c->dropHeight;
        *reinterpret_cast<RECT*>(lParam) = rc;
        return TRUE;
    }
    case CB_LIMITTEXT:
        if (!c->edit) return CB_ERR;
        return SendMessageW(c->edit, EM_LIMITTEXT, wParam, 0) , TRUE;
    case CB_GETEDITSEL:
        if (!c->edit) return CB_ERR;
        return SendMessageW(c->edit, EM_GETSEL, wParam, lParam);
    case CB_SETEDITSEL:
        if (!c->edit) return CB_ERR;
        // The halves are widened as signed numbers so that 0xFFFF arrives as -1, which EM_SETSEL
        // treats specially.
        SendMessageW(c->edit, EM_SETSEL, static_cast<WPARAM>(static_cast<short>(LOWORD(lParam))),
                     static_cast<short>(HIWORD(lParam)));
        return TRUE;
    case CB_SETEXTENDEDUI:
    case CB_GETEXTENDEDUI: return message == CB_SETEXTENDEDUI ? CB_OKAY : FALSE;
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

// CS_DBLCLKS lets a quick second click arrive as WM_LBUTTONDBLCLK, handled like the first. The
// redraw styles repaint the whole box on a size change, since the button hangs on the right edge.
void RegisterComboBoxClass() {
    RegisterControlClass(u"ComboBox", comboProc, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, LoadCursorW(nullptr, IDC_ARROW),
                         -1);
}

}  // namespace talvo::user
