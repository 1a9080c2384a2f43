// "SysHeader32": a row of column titles. Dragging a divider resizes the column to its left
// (HDN_BEGINTRACK may refuse, HDN_TRACK follows the mouse, HDN_ENDTRACK ends it; with HDS_FULLDRAG
// the width changes as the mouse moves, otherwise when the button is let go). With HDS_BUTTONS a
// title is a button that reports HDN_ITEMCLICK. Changes to an item are offered as
// HDN_ITEMCHANGING (a non-zero answer refuses) and reported as HDN_ITEMCHANGED.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/user/CommCtrlLists.h"
#include "platform/user/CommonControlProc.h"
#include "platform/user/ControlCommon.h"
#include "platform/user/Input.h"

namespace talvo::user {

namespace {

// Keeps the titles in two lists, the items by index and the display order of those indices, and
// turns window messages into changes of both. headerProc is the hub: it hit-tests the mouse,
// starts a drag or a press, and answers the HDM_ messages. Drags and HDM_SETITEMW go through
// change(), which asks the parent, applies the fields and reports them, while inserting and
// deleting edit the lists directly. Notifications are sent synchronously and the parent may
// destroy the control or alter its items meanwhile, so code that goes on afterwards first asks
// StillThere and checks the index again.
struct HeaderItem {
    std::u16string text;
    int width = 0;
    int fmt = HDF_LEFT | HDF_STRING;
    LPARAM param = 0;
    int image = -1;
    HBITMAP bitmap = nullptr;
};

// order holds each index of items exactly once, so both lists have the same length; inserting,
// deleting and reordering must keep it so, since itemRect and hitTest index items with its values.
// With order {2, 0, 1}, item 2 is shown leftmost. pressed and tracking are indices into items, not
// display positions, and -1 means none.
struct Header {
    std::vector<HeaderItem> items;
    std::vector<int> order;  // display position -> index
    HFONT font = nullptr;
    HIMAGELIST images = nullptr;
    int pressed = -1;         // the title held down
    bool pressedIn = false;   // and the mouse still over it
    int tracking = -1;        // the item whose divider is dragged
    int trackStart = 0;       // its width when the drag began
    int trackOffset = 0;      // mouse x minus the divider at the press
    // The last width that HDN_TRACK let through. Without HDS_FULLDRAG the column does not have it
    // until endTrack applies it.
    int trackWidth = 0;
};

constexpr int kDividerSlop = 4;  // half the width of the divider's grip
// Margin left and right of a title's contents; half of it separates an image from the text.
constexpr int kPad = 6;

DWORD styleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }
int count(const Header* h) { return static_cast<int>(h->items.size()); }

// The taller of the font and the icons, plus 7 pixels: a 16-pixel font without images gives 23,
// with 32-pixel icons 39.
int height(HWND hwnd, Header* h) {
    int fh = MeasureLabel(hwnd, h->font, u"", 0).cy;
    int iconH = 0, iconW = 0;
    if (h->images) ImageList_GetIconSize(h->images, &iconW, &iconH);
    return std::max(fh, iconH) + 7;
}

// The rectangle of an item by index, in client coordinates.
RECT itemRect(HWND hwnd, const Header* h, int index) {
    // Adds up widths in display order until the item is met, so its left edge is the sum of what
    // is shown before it. Widths 50, 80 and 30 with order {2, 0, 1} put item 0 at 30 to 80.
    RECT rc;
    GetClientRect(hwnd, &rc);
    int x = 0;
    for (int i : h->order) {
        int w = h->items[static_cast<size_t>(i)].width;
        if (i == index) return {x, 0, x + w, rc.bottom};
        x += w;
    }
    // An index that is not in order gets an empty rectangle.
    return {0, 0, 0, 0};
}

// Returns the index of the item, not its display position, or -1, with the kind of hit in flags.
int hitTest(HWND hwnd, const Header* h, POINT pt, UINT* flags) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    *flags = 0;
    if (pt.y < 0) *flags |= HHT_ABOVE;
    if (pt.y >= rc.bottom) *flags |= HHT_BELOW;
    if (pt.x < 0) *flags |= HHT_TOLEFT;
    if (pt.x >= rc.right) *flags |= HHT_TORIGHT;
    // Two flags can be set together here, such as above and to the left.
    if (*flags) return -1;
    // Dividers win over titles. Right of a divider that zero-width items share, the last of them
    // is hit (HHT_ONDIVOPEN), so that a hidden column can be pulled open.
    int x = 0;
    for (size_t k = 0; k < h->order.size(); ++k) {
        int i = h->order[k];
        x += h->items[static_cast<size_t>(i)].width;
        // The grip is half-open: a divider at 100 takes x from 96 to 103. The first match in
        // display order wins where the grips of narrow columns overlap.
        if (pt.x < x - kDividerSlop || pt.x >= x + kDividerSlop) continue;
        int hit = i;
        UINT flag = HHT_ONDIVIDER;
        // With widths 100, 0, 0 a press at 98 resizes the first column, while one at 101 gets the
        // third.
        if (pt.x >= x)
            for (size_t n = k + 1; n < h->order.size() && h->items[static_cast<size_t>(h->order[n])].width == 0; ++n) {
                hit = h->order[n];
                flag = HHT_ONDIVOPEN;
            }
        *flags = flag;
        return hit;
    }
    for (int i = 0; i < count(h); ++i) {
        RECT r = itemRect(hwnd, h, i);
        // The right edge belongs to the next title, so neighbours do not share a pixel and a
        // zero-width item cannot match.
        if (pt.x >= r.left && pt.x < r.right) {
            *flags = HHT_ONHEADER;
            return i;
        }
    }
    *flags = HHT_NOWHERE;
    return -1;
}

// Returns the parent's answer. info is passed by address, so the parent can write into it.
LRESULT notify(HWND hwnd, UINT code, int item, int button, HDITEMW* info) {
    NMHEADERW nm = {};
    nm.iItem = item;
    nm.iButton = button;
    nm.pitem = info;
    return SendNotify(NotifyTarget(hwnd), hwnd, code, &nm.hdr);
}

// Offers a change, applies it and reports it. False when the parent refused (or the control went).
bool change(HWND hwnd, Header* h, int index, const HDITEMW& in) {
    // The parent gets a copy; what it writes there does not reach the values applied below.
    HDITEMW offer = in;
    if (notify(hwnd, HDN_ITEMCHANGING, index, 0, &offer) || !StillThere(hwnd, h)) return false;
    // Checked after the notification, because the parent may have deleted items while answering.
    // The reference to the item is taken after that for the same reason.
    if (index < 0 || index >= count(h)) return false;
    HeaderItem& item = h->items[static_cast<size_t>(index)];
    if (in.mask & HDI_WIDTH) item.width = std::max(0, in.cxy);
    // LPSTR_TEXTCALLBACKW is a marker and not the address of a text, so it must not be copied
    // from; the old text stays.
    if ((in.mask & HDI_TEXT) && in.pszText && in.pszText != LPSTR_TEXTCALLBACKW) item.text = in.pszText;
    if (in.mask & HDI_FORMAT) item.fmt = in.fmt;
    if (in.mask & HDI_LPARAM) item.param = in.lParam;
    if (in.mask & HDI_IMAGE) item.image = in.iImage;
    if (in.mask & HDI_BITMAP) item.bitmap = in.hbm;
    // The item is taken out before it is put back, so iOrder is its final position: moving item 0
    // of {0, 1, 2} to 2 goes through {1, 2} to {1, 2, 0}. An iOrder out of range leaves the order
    // alone.
    if ((in.mask & HDI_ORDER) && in.iOrder >= 0 && in.iOrder < count(h)) {
        std::erase(h->order, index);
        h->order.insert(h->order.begin() + in.iOrder, index);
    }
    InvalidateRect(hwnd, nullptr, TRUE);
    HDITEMW done = in;
    // Reported after the state is complete, and h is not touched again, since the parent may
    // destroy the control here.
    notify(hwnd, HDN_ITEMCHANGED, index, 0, &done);
    return true;
}

void drawItem(HWND hwnd, Header* h, HDC dc, int index) {
    const HeaderItem& item = h->items[static_cast<size_t>(index)];
    RECT r = itemRect(hwnd, h, index);
    // A hidden column draws nothing, and its owner is not asked to draw it either.
    if (r.right <= r.left) return;
    bool down = index == h->pressed && h->pressedIn;
    // The owner draws the whole title, edge included; param is handed over as itemData.
    if (item.fmt & HDF_OWNERDRAW) {
        DRAWITEMSTRUCT dis = {};
        dis.CtlType = ODT_HEADER;
        dis.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
        dis.itemID = static_cast<UINT>(index);
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = down ? ODS_SELECTED : 0;
        dis.hwndItem = hwnd;
        dis.hDC = dc;
        dis.rcItem = r;
        dis.itemData = static_cast<ULONG_PTR>(item.param);
        if (HWND parent = NotifyTarget(hwnd)) SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
        return;
    }
    RECT edge = r;
    DrawEdge(dc, &edge, down ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_SOFT | BF_MIDDLE);
    RECT text = r;
    InflateRect(&text, -kPad, 0);
    // Shifting the contents by a pixel makes the button look pushed in.
    if (down) OffsetRect(&text, 1, 1);
    if ((item.fmt & HDF_IMAGE) && h->images && item.image >= 0) {
        int w = 0, ih = 0;
        ImageList_GetIconSize(h->images, &w, &ih);
        ImageList_Draw(h->images, item.image, dc, text.left, (text.top + text.bottom - ih) / 2, ILD_TRANSPARENT);
        // The text starts after the icon: a 16-pixel icon moves it 19 pixels to the right.
        text.left += w + kPad / 2;
    }
    if (item.fmt & (HDF_SORTUP | HDF_SORTDOWN)) {
        // A small triangle at the right: up for ascending, down for descending.
        int cx = text.right - 5, cy = (text.top + text.bottom) / 2;
        bool up = (item.fmt & HDF_SORTUP) != 0;
        HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
        HGDIOBJ oldPen = SelectObject(dc, pen);
        // Four lines of 1, 3, 5 and 7 pixels, starting at the tip. LineTo leaves out its end
        // point, hence the + 1. Going up, y runs from cy - 2 to cy + 1; going down, the other way.
        for (int row = 0; row < 4; ++row) {
            int y = up ? cy - 2 + row : cy + 1 - row;
            MoveToEx(dc, cx - row, y, nullptr);
            LineTo(dc, cx + row + 1, y);
        }
        // The pen has to be out of the device context before it is deleted.
        SelectObject(dc, oldPen);
        DeleteObject(pen);
        // Keeps the text clear of the triangle, which spans 8 to 2 pixels from the right edge.
        text.right -= 12;
    }
    if (!item.text.empty()) {
        UINT justify = (item.fmt & HDF_JUSTIFYMASK) == HDF_RIGHT    ? DT_RIGHT
                       : (item.fmt & HDF_JUSTIFYMASK) == HDF_CENTER ? DT_CENTER
                                                                    : DT_LEFT;
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(IsWindowEnabled(hwnd) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
        DrawTextW(dc, item.text.c_str(), static_cast<int>(item.text.size()), &text,
                  DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | justify);
    }
}

void paint(HWND hwnd, HDC dc) {
    Header* h = ControlData<Header>(hwnd);
    RECT rc;
    GetClientRect(hwnd, &rc);
    FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
    HGDIOBJ old = SelectObject(dc, ControlFont(h->font));
    for (int i = 0; i < count(h); ++i) drawItem(hwnd, h, dc, i);
    // The space after the last title looks like an empty title.
    int end = 0;
    // The sum does not depend on the display order, so the items can be added as stored.
    for (const HeaderItem& item : h->items) end += item.width;
    if (end < rc.right) {
        RECT rest = {end, 0, rc.right, rc.bottom};
        DrawEdge(dc, &rest, EDGE_RAISED, BF_RECT | BF_SOFT | BF_MIDDLE);
    }
    SelectObject(dc, old);
}

// Fills in the fields named by the caller's mask and leaves the others as they were.
void copyOut(const HeaderItem& item, int order, HDITEMW* io) {
    if ((io->mask & HDI_TEXT) && io->pszText && io->cchTextMax > 0) {
        // One place is kept for the terminator: "Title" with cchTextMax 4 comes out as "Tit".
        size_t n = std::min(item.text.size(), static_cast<size_t>(io->cchTextMax - 1));
        std::copy_n(item.text.begin(), n, io->pszText);
        io->pszText[n] = 0;
    }
    if (io->mask & HDI_WIDTH) io->cxy = item.width;
    if (io->mask & HDI_FORMAT) io->fmt = item.fmt;
    if (io->mask & HDI_LPARAM) io->lParam = item.param;
    if (io->mask & HDI_IMAGE) io->iImage = item.image;
    if (io->mask & HDI_BITMAP) io->hbm = item.bitmap;
    if (io->mask & HDI_ORDER) io->iOrder = order;
}

// The reverse of HDM_ORDERTOINDEX: finds the display position of an index by searching, -1 if
// absent.
int orderOf(const Header* h, int index) {
    auto it = std::find(h->order.begin(), h->order.end(), index);
    return it == h->order.end() ? -1 : static_cast<int>(it - h->order.begin());
}

// Ends a drag, with the dragged width if keep is set and otherwise with the width it began with.
// Does nothing when no drag is on.
void endTrack(HWND hwnd, Header* h, bool keep) {
    int index = h->tracking;
    if (index < 0) return;
    // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once; that handler would
    // otherwise take the drag for an interrupted one and end it a second time.
    h->tracking = -1;
    if (GetCapture() == hwnd) ReleaseCapture();
    HDITEMW info = {};
    info.mask = HDI_WIDTH;
    info.cxy = keep ? h->trackWidth : h->trackStart;
    notify(hwnd, HDN_ENDTRACK, index, 0, &info);
    if (!StillThere(hwnd, h) || index >= count(h)) return;
    // Without HDS_FULLDRAG this is where the column gets its new width. With it the column usually
    // has that width already, and a cancelled drag is put back here.
    if (h->items[static_cast<size_t>(index)].width != info.cxy) change(hwnd, h, index, info);
}

LRESULT CALLBACK headerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT basic;
    if (ControlBasics<Header>(hwnd, message, wParam, lParam, paint, &basic)) return basic;
    Header* h = ControlData<Header>(hwnd);
    if (!h) return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_SETFONT:
        h->font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam)) InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(h->font);
    case WM_SETCURSOR: {
        // WM_SETCURSOR carries no position, so the cursor's own is fetched and converted.
        POINT pt;
        GetCursorPos(&pt);
        ScreenToClient(hwnd, &pt);
        UINT flags = 0;
        hitTest(hwnd, h, pt, &flags);
        // During a drag the sizing cursor stays even when the mouse has left the divider.
        if (h->tracking >= 0 || (flags & (HHT_ONDIVIDER | HHT_ONDIVOPEN))) {
            SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
            return TRUE;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        UINT flags = 0;
        int hit = hitTest(hwnd, h, pt, &flags);
        if (hit < 0) return 0;
        if (flags & (HHT_ONDIVIDER | HHT_ONDIVOPEN)) {
            // The second press of a double click arrives as this message, so it is reported
            // without starting a drag.
            if (message == WM_LBUTTONDBLCLK) {
                notify(hwnd, HDN_DIVIDERDBLCLICK, hit, 0, nullptr);
                return 0;
            }
            HDITEMW info = {};
            info.mask = HDI_WIDTH;
            info.cxy = h->items[static_cast<size_t>(hit)].width;
            if (notify(hwnd, HDN_BEGINTRACK, hit, 0, &info) || !StillThere(hwnd, h)) return 0;
            h->tracking = hit;
            h->trackStart = h->trackWidth = h->items[static_cast<size_t>(hit)].width;
            // Keeps the divider at its distance from the mouse. With a column from 0 to 100
            // pressed at 98 the offset is -2, and a move to 118 gives a width of 120 rather than
            // 118.
            h->trackOffset = pt.x - itemRect(hwnd, h, hit).right;
            // Moves and the release then arrive even when the mouse is outside the control.
            SetCapture(hwnd);
            return 0;
        }
        if (message == WM_LBUTTONDBLCLK) {
            notify(hwnd, HDN_ITEMDBLCLICK, hit, 0, nullptr);
            return 0;
        }
        if (styleOf(hwnd) & HDS_BUTTONS) {
            h->pressed = hit;
            h->pressedIn = true;
            SetCapture(hwnd);
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    }
    case WM_MOUSEMOVE: {
        POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (h->tracking >= 0) {
            int index = h->tracking;
            RECT r = itemRect(hwnd, h, index);
            int width = std::max(0, static_cast<int>(pt.x - h->trackOffset - r.left));
            HDITEMW info = {};
            info.mask = HDI_WIDTH;
            info.cxy = width;
            // A non-zero answer ends the drag at the last width let through, not at the one just
            // offered.
            if (notify(hwnd, HDN_TRACK, index, 0, &info)) {
                if (StillThere(hwnd, h)) endTrack(hwnd, h, true);
                return 0;
            }
            // The parent may have ended the drag or shifted the item's index while answering.
            if (!StillThere(hwnd, h) || h->tracking != index) return 0;
            h->trackWidth = width;
            if (styleOf(hwnd) & HDS_FULLDRAG) {
                HDITEMW live = {};
                live.mask = HDI_WIDTH;
                live.cxy = width;
                change(hwnd, h, index, live);
            }
            return 0;
        }
        if (h->pressed >= 0) {
            RECT r = itemRect(hwnd, h, h->pressed);
            bool in = PtInRect(&r, pt) != 0;
            // Repaints when the mouse crosses the title's edge, not at each move.
            if (in != h->pressedIn) {
                h->pressedIn = in;
                InvalidateRect(hwnd, nullptr, FALSE);
            }
        }
        return 0;
    }
    case WM_LBUTTONUP:
        if (h->tracking >= 0) {
            endTrack(hwnd, h, true);
            return 0;
        }
        if (h->pressed >= 0) {
            int index = h->pressed;
            bool in = h->pressedIn;
            // The press is forgotten before the capture is released, so the WM_CAPTURECHANGED this
            // causes finds nothing to undo. The click is sent last, from the copies.
            h->pressed = -1;
            h->pressedIn = false;
            ReleaseCapture();
            InvalidateRect(hwnd, nullptr, FALSE);
            if (in) notify(hwnd, HDN_ITEMCLICK, index, 0, nullptr);
        }
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE && h->tracking >= 0) endTrack(hwnd, h, false);
        return 0;
    case WM_CAPTURECHANGED:
        // lParam is the window that gets the capture; taking it again for this window does not end
        // a drag.
        if (reinterpret_cast<HWND>(lParam) != hwnd) {
            // Someone else took the mouse: the drag ends where it began.
            if (h->tracking >= 0) {
                int index = h->tracking;
                // Cleared before the parent is told, so that a message arriving meanwhile does not
                // end the same drag twice.
                h->tracking = -1;
                HDITEMW info = {};
                info.mask = HDI_WIDTH;
                info.cxy = h->trackStart;
                notify(hwnd, HDN_ENDTRACK, index, 0, &info);
                if (StillThere(hwnd, h) && index < count(h) && h->items[static_cast<size_t>(index)].width != h->trackStart)
                    change(hwnd, h, index, info);
            }
            // Asked again, because both notifications above may have destroyed the control.
            if (StillThere(hwnd, h) && h->pressed >= 0) {
                h->pressed = -1;
                InvalidateRect(hwnd, nullptr, FALSE);
            }
        }
        return 0;
    case HDM_GETITEMCOUNT: return count(h);
    case HDM_INSERTITEMW: {
        auto* in = reinterpret_cast<const HDITEMW*>(lParam);
        if (!in || static_cast<int>(wParam) < 0) return -1;
        // An index past the end appends.
        int at = std::min(static_cast<int>(wParam), count(h));
        HeaderItem item;
        if ((in->mask & HDI_TEXT) && in->pszText && in->pszText != LPSTR_TEXTCALLBACKW) item.text = in->pszText;
        if (in->mask & HDI_WIDTH) item.width = std::max(0, in->cxy);
        if (in->mask & HDI_FORMAT) item.fmt = in->fmt;
        if (in->mask & HDI_LPARAM) item.param = in->lParam;
        if (in->mask & HDI_IMAGE) item.image = in->iImage;
        if (in->mask & HDI_BITMAP) item.bitmap = in->hbm;
        h->items.insert(h->items.begin() + at, item);
        // Makes room for the new index: inserting at 1 turns {0, 1, 2} into {0, 2, 3}, and 1 is
        // then put in at its display position, which equals the index unless HDI_ORDER names
        // another.
        for (int& i : h->order)
            if (i >= at) ++i;
        int order = (in->mask & HDI_ORDER) && in->iOrder >= 0 ? std::min(in->iOrder, count(h) - 1) : at;
        order = std::min(order, static_cast<int>(h->order.size()));
        h->order.insert(h->order.begin() + order, at);
        // A press or drag stays with its item. -1 is below any insertion index and so stays -1.
        if (h->pressed >= at) ++h->pressed;
        if (h->tracking >= at) ++h->tracking;
        InvalidateRect(hwnd, nullptr, TRUE);
        return at;
    }
    case HDM_DELETEITEM: {
        int i = static_cast<int>(wParam);
        if (i < 0 || i >= count(h)) return FALSE;
        // Deleting the dragged item drops the drag without HDN_ENDTRACK.
        if (h->tracking == i) {
            h->tracking = -1;
            if (GetCapture() == hwnd) ReleaseCapture();
        }
        if (h->pressed == i) h->pressed = -1;
        h->items.erase(h->items.begin() + i);
        std::erase(h->order, i);
        // Closes the gap in the numbering: deleting item 1 from {2, 1, 0} leaves {2, 0}, which
        // becomes {1, 0}.
        for (int& o : h->order)
            if (o > i) --o;
        if (h->pressed > i) --h->pressed;
        if (h->tracking > i) --h->tracking;
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case HDM_GETITEMW: {
        auto* io = reinterpret_cast<HDITEMW*>(lParam);
        int i = static_cast<int>(wParam);
        if (!io || i < 0 || i >= count(h)) return FALSE;
        copyOut(h->items[static_cast<size_t>(i)], orderOf(h, i), io);
        return TRUE;
    }
    case HDM_SETITEMW: {
        auto* in = reinterpret_cast<const HDITEMW*>(lParam);
        int i = static_cast<int>(wParam);
        if (!in || i < 0 || i >= count(h)) return FALSE;
        // FALSE also when the parent refused the change.
        return change(hwnd, h, i, *in);
    }
    case HDM_GETITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        int i = static_cast<int>(wParam);
        if (!r || i < 0 || i >= count(h)) return FALSE;
        *r = itemRect(hwnd, h, i);
        return TRUE;
    }
    case HDM_LAYOUT: {
        // Moves nothing itself: it fills in the position for the caller to apply and takes the
        // header's height off the top of the rectangle. A rectangle from 0 to 200 with a height of
        // 23 leaves 23 to 200.
        auto* layout = reinterpret_cast<HDLAYOUT*>(lParam);
        if (!layout || !layout->prc || !layout->pwpos) return FALSE;
        RECT* r = layout->prc;
        int hgt = (styleOf(hwnd) & HDS_HIDDEN) ? 0 : height(hwnd, h);
        *layout->pwpos = {};
        layout->pwpos->hwnd = hwnd;
        layout->pwpos->x = r->left;
        layout->pwpos->y = r->top;
        layout->pwpos->cx = r->right - r->left;
        layout->pwpos->cy = hgt;
        layout->pwpos->flags = SWP_NOZORDER | SWP_NOACTIVATE;
        r->top += hgt;
        return TRUE;
    }
    case HDM_HITTEST: {
        auto* info = reinterpret_cast<HDHITTESTINFO*>(lParam);
        if (!info) return -1;
        info->iItem = hitTest(hwnd, h, info->pt, &info->flags);
        return info->iItem;
    }
    case HDM_SETIMAGELIST: {
        // The previous list goes back to the caller; the control does not destroy it.
        HIMAGELIST old = h->images;
        h->images = reinterpret_cast<HIMAGELIST>(lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return reinterpret_cast<LRESULT>(old);
    }
    case HDM_GETIMAGELIST: return reinterpret_cast<LRESULT>(h->images);
    case HDM_ORDERTOINDEX: {
        int o = static_cast<int>(wParam);
        // A position out of range is returned unchanged.
        return o >= 0 && o < count(h) ? h->order[static_cast<size_t>(o)] : o;
    }
    case HDM_GETORDERARRAY: {
        auto* out = reinterpret_cast<int*>(lParam);
        // The caller's array must have exactly one entry per item.
        if (!out || static_cast<int>(wParam) != count(h)) return FALSE;
        std::copy(h->order.begin(), h->order.end(), out);
        return TRUE;
    }
    case HDM_SETORDERARRAY: {
        auto* in = reinterpret_cast<const int*>(lParam);
        if (!in || static_cast<int>(wParam) != count(h)) return FALSE;
        std::vector<int> order(in, in + count(h));
        // A sorted permutation reads 0, 1, 2 and so on; {0, 0, 2} fails at position 1. The current
        // order is replaced after the whole array has passed.
        std::vector<int> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        for (int i = 0; i < count(h); ++i)
            if (sorted[static_cast<size_t>(i)] != i) return FALSE;  // not a permutation
        h->order = order;
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

void RegisterHeaderClass() {
    // Without CS_DBLCLKS no double-click messages would arrive. The redraw styles repaint
    // everything on resizing, as the titles span the full height and the empty one reaches the
    // right edge.
    RegisterControlClass(WC_HEADERW, headerProc, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, LoadCursorW(nullptr, IDC_ARROW), -1);
}

}  // namespace talvo::user
