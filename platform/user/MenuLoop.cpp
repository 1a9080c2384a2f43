// The menu loop of a real display: pop-ups in windows of their own and the frame's bar, worked
// with the mouse and the keyboard until a command is chosen or the menu is dismissed. The loop
// runs on the owner's thread, takes the mouse (capture on the owner) and every key while it
// runs, and lets everything else through to its windows.
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/user/DisplayServices.h"
#include "platform/user/Display.h"
#include "platform/user/Hook.h"
#include "platform/user/Input.h"
#include "platform/user/Menu.h"
#include "platform/user/MenuInternal.h"
#include "platform/user/Message.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "platform/win/Errors.h"
#include "platform/win/Thread.h"

namespace talvo::user {

namespace {

// Runs a menu as a nested message loop on the owner's thread. RunMenuLoop opens the first pop-up
// or works the bar, then passes each message to handle, which turns mouse and key input into moved
// selections, opened or closed levels, or an end with or without a command. The open pop-ups form
// a stack, and whatever lies deeper is closed before a submenu opens. Messages to the owner are
// sent synchronously, so its code may change or end the menu between two steps. Loop state stays
// on its thread; only the list of shown pop-ups is shared, under a mutex, for GetMenuItemRect.
struct Level {
    HWND owner = nullptr;
    HMENU menu = nullptr;
    HWND wnd = nullptr;
    std::vector<MenuRow> rows;
    // Index into rows, -1 while nothing is lit.
    int sel = -1;
    // The pop-up's screen rectangle. The rows' own rectangles are relative to its top left corner.
    RECT screen = {};
};

// The state of one running menu, living on RunMenuLoop's stack.
struct Loop {
    MenuRequest req;
    // False silences everything that goes to the owner, WM_MENUCHAR included.
    bool notify = true;
    std::vector<MenuRow> barRows;  // screen coordinates
    int barSel = -1;
    // Held by pointer so that a Level keeps its address when the vector grows: its window's user
    // data and references in the functions below point at it.
    std::vector<std::unique_ptr<Level>> levels;  // the open pop-ups, outermost first
    bool done = false;
    // The command id, meaningful only once done is set; done with 0 here is a dismissal.
    UINT chosen = 0;
    // Where the pointer was when the menu opened, and whether it has moved or pressed since.
    POINT start = {0, 0};
    bool movedOrPressed = false;
};

// The innermost menu loop running on this thread, null outside any.
thread_local Loop* t_loop = nullptr;
// Set by EndMenu and polled by the loop, which clears it on entry and on exit.
thread_local bool t_end = false;

// The pop-ups open on the screen, for GetMenuItemRect from any thread.
struct Shown {
    HMENU menu;
    RECT screen;
    std::vector<RECT> rows;  // screen coordinates
};
std::mutex& shownLock() {
    static auto* m = new std::mutex;
    return *m;
}
// Guarded by shownLock, in the order the pop-ups were opened.
std::vector<Shown>& shown() {
    static auto* v = new std::vector<Shown>;
    return *v;
}

// Copies the rectangles, so other threads never touch a Level. A row at (3,23) in a pop-up at
// (200,100) is stored from (203,123). The copy is built before the lock is taken.
void publish(const Level& level) {
    Shown s{level.menu, level.screen, {}};
    for (const MenuRow& r : level.rows) {
        RECT rc = r.rc;
        OffsetRect(&rc, level.screen.left, level.screen.top);
        s.rows.push_back(rc);
    }
    std::lock_guard<std::mutex> guard(shownLock());
    shown().push_back(std::move(s));
}

// Searches from the newest entry, so when one menu is open twice the later showing is removed and
// the earlier keeps its place.
void unpublish(HMENU menu) {
    std::lock_guard<std::mutex> guard(shownLock());
    auto& v = shown();
    for (auto it = v.end(); it != v.begin();) {
        --it;
        if (it->menu == menu) {
            v.erase(it);
            return;
        }
    }
}

LRESULT CALLBACK popupProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null while the window is being created and again once closeFrom has detached it, so messages
    // arriving then must not count on a level.
    auto* level = reinterpret_cast<Level*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (message) {
    // Keeps the owner's window active when a pop-up is clicked.
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    // PaintPopup fills the whole client area, so erasing first would only add flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // BeginPaint and EndPaint run even when there is nothing to draw: they validate the
        // window, and without them WM_PAINT would keep coming.
        HDC dc = BeginPaint(hwnd, &ps);
        if (dc && level) {
            RECT rc;
            GetClientRect(hwnd, &rc);
            PaintPopup(dc, rc, level->rows, level->sel, level->owner, level->menu);
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// The static initialiser registers the class once, even if several threads open menus at the same
// time. The name is the one Windows uses for its own menu windows, so code that looks for menus by
// class finds these too.
LPCWSTR popupClass() {
    static bool registered = [] {
        WNDCLASSW wc = {};
        wc.style = CS_SAVEBITS;
        wc.lpfnWndProc = popupProc;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = u"#32768";
        return RegisterClassW(&wc) != 0;
    }();
    (void)registered;
    return u"#32768";
}

// Gray rows count: they can be lit, and it is choose and openSub that refuse them.
bool selectable(const MenuRow& r) { return !r.separator(); }

}  // namespace

// The rows must be laid out first, as their rectangles are part of the text. An owner-drawn row
// made with "Copy\tCtrl+C" gives the tab-separated fields Copy, Ctrl+C, enabled and, say,
// 3,3,165,23.
std::u16string DescribeRows(const std::vector<MenuRow>& rows) {
    std::u16string out;
    auto number = [&](LONG v) {
        for (char c : std::to_string(v)) out += static_cast<char16_t>(c);
    };
    for (const MenuRow& r : rows) {
        if (r.separator()) {
            out += u"-";
        } else {
            // An owner-drawn item shows its owner's text; its own string is what it was made with.
            const bool own = r.text.empty() && !r.stored.empty();
            const size_t tab = own ? r.stored.find(u'\t') : std::u16string::npos;
            out += own ? r.stored.substr(0, tab) : r.text;
            out += u"\t";
            out += own ? (tab == std::u16string::npos ? std::u16string() : r.stored.substr(tab + 1)) : r.accel;
            out += u"\t";
            out += r.grayed() ? u"disabled" : u"enabled";
            if (r.state & MFS_CHECKED) out += u",checked";
            if (r.sub) out += u",popup";
            out += u"\t";
            number(r.rc.left);
            out += u",";
            number(r.rc.top);
            out += u",";
            number(r.rc.right);
            out += u",";
            number(r.rc.bottom);
        }
        out += u"\n";
    }
    return out;
}

namespace {

// The owner handles the message before this returns and may destroy the menu, its window or the
// loop's purpose meanwhile, so callers test again afterwards what they still need.
void send(Loop& l, UINT message, WPARAM wParam, LPARAM lParam) {
    if (l.notify && IsWindow(l.req.owner)) SendMessageW(l.req.owner, message, wParam, lParam);
}

// Builds the high word of WM_MENUSELECT. A checked submenu row reached with the mouse gives
// MF_CHECKED, MF_HILITE, MF_POPUP and MF_MOUSESELECT: 0x8 + 0x80 + 0x10 + 0x8000 = 0x8098.
UINT selectFlags(const MenuRow& r, bool mouse) {
    return (r.state & (MF_GRAYED | MF_DISABLED | MF_CHECKED)) | (r.type & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW)) |
           MF_HILITE | (r.sub ? MF_POPUP : 0u) | (mouse ? MF_MOUSESELECT : 0u);
}

// RDW_UPDATENOW paints before returning, so the new highlight is visible even if the owner is slow
// over the WM_MENUSELECT that follows.
void repaint(HWND wnd) {
    if (wnd) RedrawWindow(wnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

void repaintBar(Loop& l) {
    if (!l.req.bar) return;
    // Stored before the redraw, because PaintMenuBar asks MenuBarHot which entry to light.
    SetMenuBarHot(l.req.owner, l.barSel);
    RedrawWindow(l.req.owner, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW | RDW_NOCHILDREN);
}

// The lit row is also in the items' state: a WM_MENUCHAR handler that goes through the rows
// sharing a letter finds where it is by MFS_HILITE.
void markLit(HMENU menu, int index) {
    int n = GetMenuItemCount(menu);
    for (int i = 0; i < n; ++i) {
        MENUITEMINFOW mi = {};
        mi.cbSize = sizeof mi;
        mi.fMask = MIIM_STATE;
        if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &mi)) continue;
        UINT state = i == index ? (mi.fState | MFS_HILITE) : (mi.fState & ~static_cast<UINT>(MFS_HILITE));
        if (state == mi.fState) continue;
        mi.fState = state;
        SetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &mi);
    }
}

// Closes from the innermost outwards until 'depth' pop-ups are left; 0 closes them all.
void closeFrom(Loop& l, size_t depth) {
    while (l.levels.size() > depth) {
        // Taken off the stack before anything else, so code run by the calls below sees the loop
        // without this pop-up, while the local pointer keeps the Level alive to the end of the
        // pass.
        std::unique_ptr<Level> level = std::move(l.levels.back());
        l.levels.pop_back();
        unpublish(level->menu);
        // The owner may have destroyed the menu while it was open.
        if (IsMenu(level->menu)) markLit(level->menu, -1);
        if (level->wnd) {
            // Detached before the window goes, so messages sent during destruction cannot reach
            // the Level.
            SetWindowLongPtrW(level->wnd, GWLP_USERDATA, 0);
            DestroyWindow(level->wnd);
        }
        send(l, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(level->menu), 0);
    }
}

void selectRow(Loop& l, Level& level, int index, bool mouse) {
    // Moving the mouse within one row therefore causes no repaint and no second WM_MENUSELECT.
    if (level.sel == index) return;
    level.sel = index;
    if (IsMenu(level.menu)) markLit(level.menu, index);
    repaint(level.wnd);
    if (index >= 0) {
        const MenuRow& r = level.rows[static_cast<size_t>(index)];
        // A submenu is reported by its position and a command by its id; MF_POPUP in the flags
        // tells the owner which it got.
        send(l, WM_MENUSELECT, MAKEWPARAM(r.sub ? static_cast<UINT>(index) : r.id, selectFlags(r, mouse)),
             reinterpret_cast<LPARAM>(level.menu));
    }
}

// Opens a pop-up at a screen point (its top left corner, or as the TPM_ alignment says), moved
// to stay on the screen; 'beside' is the item or bar entry it belongs to, which it goes to the
// other side of when it must.
Level* openPopup(Loop& l, HMENU menu, UINT index, POINT at, const RECT* beside, UINT align) {
    // Sent before the rows are read, because owners commonly fill in or update a menu in answer to
    // it.
    send(l, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(index, FALSE));
    if (l.done || !IsMenu(menu)) return nullptr;
    auto level = std::make_unique<Level>();
    level->menu = menu;
    level->owner = l.req.owner;
    level->rows = ReadMenuRows(menu);
    // A menu without items opens no window, and callers get null as for any other failure.
    if (level->rows.empty()) return nullptr;
    SIZE size = LayoutPopup(level->rows, level->owner);
    int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
    int x = at.x, y = at.y;
    if (align & TPM_RIGHTALIGN) x -= size.cx;
    else if (align & TPM_CENTERALIGN) x -= size.cx / 2;
    if (align & TPM_BOTTOMALIGN) y -= size.cy;
    else if (align & TPM_VCENTERALIGN) y -= size.cy / 2;
    // On a screen 1024 wide, a pop-up 200 wide at x 900 would end at 1100. With 'beside' starting
    // at 750 it goes to 550 instead; without one it slides back to 824.
    if (x + size.cx > screenW) x = beside ? beside->left - size.cx : screenW - size.cx;
    // An item or bar entry less than 40 high is jumped over: a pop-up 300 high moves from below an
    // entry at 700 to 400. Next to a taller rectangle it slides up to end at the screen's bottom.
    if (y + size.cy > screenH) y = beside && beside->bottom - beside->top < 40 ? beside->top - size.cy : screenH - size.cy;
    // Done last, so a pop-up larger than the room it has keeps its top left corner visible.
    x = std::max(0, x);
    y = std::max(0, y);
    HWND wnd = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, popupClass(), u"",
                               WS_POPUP | WS_CLIPSIBLINGS, x, y, size.cx, size.cy, l.req.owner, nullptr, nullptr, nullptr);
    if (!wnd) return nullptr;
    level->wnd = wnd;
    // Must be set before publish, which adds this corner to each row's rectangle.
    level->screen = {x, y, x + size.cx, y + size.cy};
    // Set before the window is shown, or its first paint would find no level and draw nothing. The
    // address stays valid when the pointer moves into the stack below.
    SetWindowLongPtrW(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(level.get()));
    publish(*level);
    Display().WindowItems(wnd, DescribeRows(level->rows));
    l.levels.push_back(std::move(level));
    ShowWindow(wnd, SW_SHOWNOACTIVATE);
    UpdateWindow(wnd);
    // Owned by the stack: the pointer is good until closeFrom drops this level.
    return l.levels.back().get();
}

// Used when a pop-up is opened from the keyboard. If it holds nothing but separators, nothing is
// lit.
void selectFirst(Loop& l, Level& level) {
    for (size_t i = 0; i < level.rows.size(); ++i)
        if (selectable(level.rows[i])) {
            selectRow(l, level, static_cast<int>(i), false);
            return;
        }
}

// The sub-menu of the selected row of a level, opened beside it.
void openSub(Loop& l, size_t depth, bool first) {
    Level& level = *l.levels[depth];
    if (level.sel < 0) return;
    const MenuRow& r = level.rows[static_cast<size_t>(level.sel)];
    if (!r.sub || r.grayed()) return;
    // Closes only what lies deeper, so the references to this level and its row stay valid.
    closeFrom(l, depth + 1);
    RECT item = r.rc;
    OffsetRect(&item, level.screen.left, level.screen.top);
    // Spans the parent pop-up's full width, so a submenu that does not fit on the right goes to
    // the left of the whole parent instead of over it.
    RECT beside = {level.screen.left, item.top, level.screen.right, item.bottom};
    // The 3 taken off is the pop-up's border: for an item at 200 the submenu's window starts at
    // 197 and its first row at 200, level with the item.
    Level* opened = openPopup(l, r.sub, static_cast<UINT>(level.sel), {level.screen.right - 3, item.top - 3}, &beside, 0);
    if (opened && first) selectFirst(l, *opened);
}

// Lights a bar entry after closing every open pop-up; -1 leaves the bar unlit. 'open' also drops
// its pop-up, and 'first' lights that pop-up's first row, as the keyboard wants.
void selectBar(Loop& l, int index, bool open, bool first, bool mouse) {
    closeFrom(l, 0);
    l.barSel = index;
    repaintBar(l);
    if (index < 0) return;
    const MenuRow& r = l.barRows[static_cast<size_t>(index)];
    send(l, WM_MENUSELECT, MAKEWPARAM(r.sub ? static_cast<UINT>(index) : r.id, selectFlags(r, mouse)),
         reinterpret_cast<LPARAM>(l.req.menu));
    if (!open || r.grayed()) return;
    if (!r.sub) {
        // With the mouse the press only lights the entry, and onUp runs it on release.
        if (!mouse) {  // a command on the bar itself
            l.chosen = r.id;
            l.done = true;
        }
        return;
    }
    // Bar rows are in screen coordinates already, so the pop-up hangs from the entry's lower left
    // corner without conversion.
    Level* opened = openPopup(l, r.sub, static_cast<UINT>(index), {r.rc.left, r.rc.bottom}, &r.rc, 0);
    if (opened && first) selectFirst(l, *opened);
}

void choose(Loop& l, size_t depth, int index) {
    Level& level = *l.levels[depth];
    const MenuRow& r = level.rows[static_cast<size_t>(index)];
    // The menu stays open, as nothing was chosen.
    if (r.separator() || r.grayed()) return;
    if (r.sub) {
        selectRow(l, level, index, false);
        openSub(l, depth, true);
        return;
    }
    // Setting these two is all it takes: the loop sees done at its next test and RunMenuLoop
    // returns the id.
    l.chosen = r.id;
    l.done = true;
}

// Where a screen point is: the deepest pop-up and its row, or the bar's entry (-1 for none).
struct Hit {
    int level = -1, row = -1, bar = -1;
};
Hit hitTest(const Loop& l, POINT pt) {
    Hit h;
    // From the innermost down, because a submenu overlaps its parent by a few pixels and lies on
    // top.
    for (size_t d = l.levels.size(); d-- > 0;) {
        const Level& level = *l.levels[d];
        if (!PtInRect(&level.screen, pt)) continue;
        h.level = static_cast<int>(d);
        POINT local = {pt.x - level.screen.left, pt.y - level.screen.top};
        for (size_t i = 0; i < level.rows.size(); ++i)
            if (PtInRect(&level.rows[i].rc, local)) h.row = static_cast<int>(i);
        // A point on a pop-up's border still belongs to that pop-up, with row -1, and so counts
        // neither as the bar nor as outside.
        return h;
    }
    for (size_t i = 0; i < l.barRows.size(); ++i)
        if (!l.barRows[i].separator() && PtInRect(&l.barRows[i].rc, pt)) h.bar = static_cast<int>(i);
    return h;
}

void onMove(Loop& l, POINT pt) {
    Hit h = hitTest(l, pt);
    if (h.level >= 0) {
        auto depth = static_cast<size_t>(h.level);
        Level& level = *l.levels[depth];
        // Over a border or a separator the last selection stays, and so does any submenu open
        // beside it.
        if (h.row < 0 || !selectable(level.rows[static_cast<size_t>(h.row)])) return;
        if (level.sel != h.row) {
            // The submenu of the row being left closes before the new row is lit and its own
            // submenu, if it has one, opens.
            closeFrom(l, depth + 1);
            selectRow(l, level, h.row, true);
            openSub(l, depth, false);
        }
        return;
    }
    // The bar follows the pointer only while a pop-up is open; with the bar merely lit, hovering
    // changes nothing.
    if (h.bar >= 0 && h.bar != l.barSel && !l.levels.empty()) selectBar(l, h.bar, true, false, true);
}

// The left button is always taken, the right one only in a pop-up tracked with TPM_RIGHTBUTTON,
// never on the bar.
bool takesButton(const Loop& l, UINT message) {
    bool right = message == WM_RBUTTONDOWN || message == WM_RBUTTONUP || message == WM_NCRBUTTONDOWN ||
                 message == WM_NCRBUTTONUP;
    return !right || (!l.req.bar && (l.req.flags & TPM_RIGHTBUTTON));
}

void onDown(Loop& l, POINT pt) {
    Hit h = hitTest(l, pt);
    if (h.level >= 0) {
        Level& level = *l.levels[static_cast<size_t>(h.level)];
        // Pressing on a command does nothing yet: it is chosen on release, so the user can still
        // slide off it.
        if (h.row >= 0 && level.rows[static_cast<size_t>(h.row)].sub) {
            selectRow(l, level, h.row, true);
            openSub(l, static_cast<size_t>(h.level), false);
        }
        return;
    }
    if (h.bar >= 0) {
        if (h.bar == l.barSel && !l.levels.empty()) {
            l.done = true;  // a second click on the open entry closes the menu
            return;
        }
        selectBar(l, h.bar, true, false, true);
        return;
    }
    l.done = true;  // a click outside dismisses the menu
}

void onUp(Loop& l, POINT pt) {
    Hit h = hitTest(l, pt);
    if (h.level < 0 && h.bar >= 0 && h.bar == l.barSel) {
        // A command on the bar itself runs when the button comes up on it.
        const MenuRow& r = l.barRows[static_cast<size_t>(h.bar)];
        if (!r.sub && !r.grayed() && !r.separator()) {
            l.chosen = r.id;
            l.done = true;
        }
        return;
    }
    // A release outside the rows is ignored, so a click that opened a bar entry's pop-up leaves it
    // open.
    if (h.level < 0 || h.row < 0) return;
    const MenuRow& r = l.levels[static_cast<size_t>(h.level)]->rows[static_cast<size_t>(h.row)];
    // Its submenu opened on the move or the press, and the release must not act on it again.
    if (r.sub) return;
    choose(l, static_cast<size_t>(h.level), h.row);
}

// The next row (or bar entry) a step away that can be selected, going round; -1 for none.
int nextRow(const Level& level, int from, int step) {
    int n = static_cast<int>(level.rows.size());
    int i = from;
    for (int k = 0; k < n; ++k) {
        i = i < 0 ? (step > 0 ? 0 : n - 1) : (i + step + n) % n;
        if (selectable(level.rows[static_cast<size_t>(i)])) return i;
    }
    return -1;
}

// Goes round as nextRow does, starting from the lit bar entry.
int nextBar(const Loop& l, int step) {
    int n = static_cast<int>(l.barRows.size());
    int i = l.barSel;
    for (int k = 0; k < n; ++k) {
        i = i < 0 ? (step > 0 ? 0 : n - 1) : (i + step + n) % n;
        if (!l.barRows[static_cast<size_t>(i)].separator()) return i;
    }
    return -1;
}

// Returns false for a key it has no use for, which handle then translates into the character
// message that onChar looks up. With no pop-up open depth is 0 without naming a level, so each use
// is preceded by a test that levels is not empty.
bool onKey(Loop& l, UINT vk) {
    bool inBarOnly = l.req.bar && l.levels.empty();
    size_t depth = l.levels.empty() ? 0 : l.levels.size() - 1;
    switch (vk) {
    case VK_ESCAPE:
        // Escape goes back one step at a time: a submenu closes onto its parent, a bar's pop-up
        // onto the lit bar entry, and only then does the menu end.
        if (l.levels.size() > 1) {
            closeFrom(l, depth);
        } else if (l.req.bar && !l.levels.empty()) {
            selectBar(l, l.barSel, false, false, false);  // back to the bar
        } else {
            l.done = true;
        }
        return true;
    case VK_MENU:
    case VK_F10: l.done = true; return true;
    case VK_UP:
    case VK_DOWN:
        if (inBarOnly) {
            if (l.barSel >= 0) selectBar(l, l.barSel, true, true, false);
        } else if (!l.levels.empty()) {
            Level& level = *l.levels[depth];
            int i = nextRow(level, level.sel, vk == VK_DOWN ? 1 : -1);
            if (i >= 0) {
                closeFrom(l, depth + 1);
                selectRow(l, level, i, false);
            }
        }
        return true;
    case VK_LEFT:
        if (inBarOnly) {
            // If the bar has no entry to go to, nextBar's -1 makes selectBar just clear the
            // highlight.
            selectBar(l, nextBar(l, -1), false, false, false);
        } else if (l.levels.size() > 1) {
            // In a submenu Left returns to the parent row. From a bar's outermost pop-up it drops
            // the neighbouring entry's, and in a pop-up without a bar it does nothing.
            closeFrom(l, depth);
        } else if (l.req.bar) {
            selectBar(l, nextBar(l, -1), true, true, false);
        }
        return true;
    case VK_RIGHT: {
        if (inBarOnly) {
            selectBar(l, nextBar(l, 1), false, false, false);
            return true;
        }
        if (l.levels.empty()) return true;
        Level& level = *l.levels[depth];
        if (level.sel >= 0 && level.rows[static_cast<size_t>(level.sel)].sub &&
            !level.rows[static_cast<size_t>(level.sel)].grayed()) {
            openSub(l, depth, true);
        } else if (l.req.bar) {
            // From a row with no submenu to enter, at whatever depth, Right moves to the bar's
            // next entry; selectBar closes the whole stack first.
            selectBar(l, nextBar(l, 1), true, true, false);
        }
        return true;
    }
    case VK_RETURN:
        if (inBarOnly) {
            if (l.barSel >= 0) selectBar(l, l.barSel, true, true, false);
        } else if (!l.levels.empty() && l.levels[depth]->sel >= 0) {
            choose(l, depth, l.levels[depth]->sel);
        } else if (!l.levels.empty()) {
            l.done = true;  // nothing selected: Enter closes the menu
        }
        return true;
    default: return false;
    }
}

void onChar(Loop& l, WCHAR ch) {
    // Raised the same way as in AccessKey, since the two are compared directly.
    WCHAR up = static_cast<WCHAR>(ch >= u'a' && ch <= u'z' ? ch - 32 : ch);
    if (l.req.bar && l.levels.empty()) {
        for (size_t i = 0; i < l.barRows.size(); ++i)
            if (AccessKey(l.barRows[i].text) == up) {
                selectBar(l, static_cast<int>(i), true, true, false);
                return;
            }
        MessageBeep(0);
        return;
    }
    if (l.levels.empty()) return;
    size_t depth = l.levels.size() - 1;
    Level& level = *l.levels[depth];
    std::vector<int> matches;
    for (size_t i = 0; i < level.rows.size(); ++i)
        if (!level.rows[i].separator() && AccessKey(level.rows[i].text) == up) matches.push_back(static_cast<int>(i));
    // A single match acts at once: a command runs, a submenu opens.
    if (matches.size() == 1) {
        choose(l, depth, matches[0]);
        return;
    }
    if (matches.size() > 1) {  // several share the key: go through them
        // The matches are in ascending order. With 1, 4 and 7 matching and row 4 lit, the key goes
        // to 7, then round to 1. The row is only lit, and Enter chooses it.
        auto after = std::find_if(matches.begin(), matches.end(), [&](int i) { return i > level.sel; });
        selectRow(l, level, after == matches.end() ? matches[0] : *after, false);
        return;
    }
    // With no row matching, the owner decides: the high word of its answer is the action, the low
    // word a row. If it is not asked, 0 remains and the default case beeps.
    LRESULT r = 0;
    if (l.notify)
        r = SendMessageW(l.req.owner, WM_MENUCHAR, MAKEWPARAM(ch, MF_POPUP), reinterpret_cast<LPARAM>(level.menu));
    int index = LOWORD(r);
    switch (HIWORD(r)) {
    case MNC_CLOSE: l.done = true; break;
    case MNC_EXECUTE:
        // The row number comes from the owner, so it is checked against the rows before use.
        if (index < static_cast<int>(level.rows.size())) choose(l, depth, index);
        break;
    case MNC_SELECT:
        if (index < static_cast<int>(level.rows.size())) selectRow(l, level, index, false);
        break;
    default: MessageBeep(0); break;
    }
}

bool isMouse(UINT m) {
    return (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || (m >= WM_NCMOUSEMOVE && m <= WM_NCMBUTTONDBLCLK);
}

POINT screenPoint(const MSG& m) {
    POINT pt = {GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
    // Client-area messages carry client coordinates; non-client ones and the wheel already carry
    // screen coordinates. The signed macros above keep positions left of or above the origin
    // negative.
    if (m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST && m.message != WM_MOUSEWHEEL && m.hwnd)
        ClientToScreen(m.hwnd, &pt);
    return pt;
}

// Receives messages for every window of the thread. Mouse and key input is used up here whichever
// window it was meant for; the rest is dispatched, so timers and painting go on.
void handle(Loop& l, MSG& m) {
    switch (m.message) {
    case WM_MOUSEMOVE:
    case WM_NCMOUSEMOVE: {
        const POINT pt = screenPoint(m);
        // A move reported at the starting position does not count, since the system can send one
        // without the mouse having moved, for instance when a window appears under it.
        if (pt.x != l.start.x || pt.y != l.start.y) l.movedOrPressed = true;
        onMove(l, pt);
        return;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
    case WM_NCRBUTTONDBLCLK:
        l.movedOrPressed = true;
        onDown(l, screenPoint(m));
        return;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_NCLBUTTONUP:
    case WM_NCRBUTTONUP: {
        // The release of the press that opened a pop-up, the pointer still where it was: the
        // menu stays open, though it opened with one of its rows under the pointer. (A command
        // on the bar runs on the release of the press on it.)
        const POINT pt = screenPoint(m);
        if (!l.req.bar && !l.movedOrPressed && pt.x == l.start.x && pt.y == l.start.y) return;
        if (takesButton(l, m.message)) onUp(l, pt);
        return;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if (!onKey(l, static_cast<UINT>(m.wParam))) TranslateMessage(&m);
        return;
    case WM_CHAR:
    case WM_SYSCHAR: onChar(l, static_cast<WCHAR>(m.wParam)); return;
    case WM_KEYUP:
    case WM_SYSKEYUP:
    case WM_DEADCHAR:
    // Dropped, so the owner does not see the releases of keys whose presses the menu took.
    case WM_SYSDEADCHAR: return;
    case WM_CLOSE:
        // A close request ends the menu first and is handled after it, as a click on the close
        // box is: the window's code that opened the menu is still running under it.
        PostMessageW(m.hwnd, m.message, m.wParam, m.lParam);
        l.done = true;
        // Overrides any command already noted, so a close request never returns one.
        l.chosen = 0;
        return;
    default:
        if (isMouse(m.message)) return;  // the middle button and the wheel do nothing here
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

}  // namespace

// Returns the chosen command's id, or 0 for a dismissal or failure; posting WM_COMMAND is left to
// the caller.
UINT RunMenuLoop(const MenuRequest& request) {
    // The loop takes the owner's input from this thread's queue: another thread's window would
    // never send it any.
    if (GetWindowThreadProcessId(request.owner, nullptr) != GetCurrentThreadId()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    Loop l;
    l.req = request;
    // Read before anything opens, so handle can tell the release of the opening click from a later
    // one.
    GetCursorPos(&l.start);
    l.notify = request.bar || !(request.flags & TPM_NONOTIFY);
    // A handler run from this loop may open another menu. The outer loop is remembered here and
    // put back at the end.
    Loop* outer = t_loop;
    t_loop = &l;
    t_end = false;
    HWND owner = request.owner;
    send(l, WM_ENTERMENULOOP, request.bar ? FALSE : TRUE, 0);
    // Sent before the bar's rows are read, so changes the owner makes in answer to it are shown.
    send(l, WM_INITMENU, reinterpret_cast<WPARAM>(request.menu), 0);
    // Brings mouse input outside the owner's windows here too, which is how a click elsewhere can
    // dismiss the menu.
    SetCapture(owner);
    if (request.bar) {
        RECT bar = MenuBarRect(owner);
        RECT wr;
        GetWindowRect(owner, &wr);
        // MenuBarRect answers in window coordinates, while hit-testing uses screen points: for a
        // window at (100,100) a bar at (4,30) moves to (104,130), and the rows laid out in it
        // follow.
        OffsetRect(&bar, wr.left, wr.top);
        l.barRows = ReadMenuRows(request.menu);
        LayoutMenuBar(l.barRows, bar, owner);
        if (request.byMouse) {
            Hit h = hitTest(l, request.pt);
            if (h.bar >= 0) selectBar(l, h.bar, true, false, true);
            else l.done = true;
        } else if (request.key) {
            onChar(l, request.key);
            // No entry has this access key: onChar has beeped and nothing is lit, so the menu ends
            // at once.
            if (l.barSel < 0) l.done = true;
        } else {
            selectBar(l, nextBar(l, 1), false, false, false);  // Alt alone: the first entry lit
            if (l.barSel < 0) l.done = true;
        }
    } else if (!openPopup(l, request.menu, 0, request.pt, request.hasExclude ? &request.exclude : nullptr,
                          request.flags)) {
        l.done = true;
    }
    while (!l.done && !t_end && IsWindow(owner)) {
        if (GetCapture() != owner) break;  // someone took the mouse (WM_CANCELMODE)
        MSG m;
        // Peeks first so that WM_ENTERIDLE goes out only when the queue is empty, just before the
        // thread waits.
        if (!PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            send(l, WM_ENTERIDLE, MSGF_MENU,
                 reinterpret_cast<LPARAM>(l.levels.empty() ? nullptr : l.levels.back()->wnd));
            // The owner's idle handler may have ended the menu. Without this test GetMessageW
            // would wait for one more message before the loop noticed.
            if (l.done || t_end) break;
            BOOL got = GetMessageW(&m, nullptr, 0, 0);
            if (got == 0) {
                // Put back so that the message loop outside this one sees the quit as well and
                // ends.
                PostQuitMessage(static_cast<int>(m.wParam));
                break;
            }
            if (got < 0) break;
        } else if (m.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(m.wParam));
            break;
        }
        handle(l, m);
    }
    // Reached however the loop ended, so no pop-up window, lit row or shown entry is left over.
    closeFrom(l, 0);
    if (request.bar) {
        l.barSel = -1;
        repaintBar(l);
    }
    // Released only if still the owner's: another window may have taken the capture, and that must
    // not be undone.
    if (GetCapture() == owner) ReleaseCapture();
    // Flags of 0xFFFF with no menu tell the owner that the menu has closed, so it can clear its
    // help text.
    send(l, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    send(l, WM_EXITMENULOOP, request.bar ? FALSE : TRUE, 0);
    t_loop = outer;
    // Cleared here too, so an EndMenu that ended this loop does not also end the one around it.
    t_end = false;
    // A loop left because of EndMenu, a lost capture or a quit, without done being set, reports no
    // command.
    return l.done ? l.chosen : 0;
}

}  // namespace talvo::user

BOOL GetMenuItemRect(HWND window, HMENU menu, UINT item, LPRECT rc) {
    using namespace talvo::user;
    if (!rc || !IsMenu(menu)) {
        SetLastError(rc ? ERROR_INVALID_MENU_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The bar is laid out anew and so has an answer whether or not it is being worked; the result
    // is moved from window to screen coordinates.
    if (window && IsWindow(window) && GetMenu(window) == menu) {
        RECT bar = MenuBarRect(window);
        std::vector<MenuRow> rows = ReadMenuRows(menu);
        LayoutMenuBar(rows, bar, window);
        if (item >= rows.size()) {
            SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
            return FALSE;
        }
        RECT wr;
        GetWindowRect(window, &wr);
        *rc = rows[item].rc;
        OffsetRect(rc, wr.left, wr.top);
        return TRUE;
    }
    // Pop-ups are looked up in the published copies, as their levels belong to the thread running
    // the menu.
    std::lock_guard<std::mutex> guard(shownLock());
    for (const Shown& s : shown())
        if (s.menu == menu && item < s.rows.size()) {
            *rc = s.rows[item];
            return TRUE;
        }
    SetLastError(ERROR_MENU_ITEM_NOT_FOUND);  // a pop-up that is not open has no place
    return FALSE;
}

// Only raises a flag, which the loop sees at its next test; the pop-ups are still open when this
// returns. Outside a menu nothing is set, and the result is TRUE in both cases.
BOOL EndMenu() {
    using namespace talvo::user;
    if (t_loop) t_end = true;
    return TRUE;
}
