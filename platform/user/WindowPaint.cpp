// Update regions, WM_PAINT, BeginPaint/EndPaint, window DCs over the top-level surfaces, and
// the default frame.
#include <algorithm>
#include <cstring>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Surface.h"
#include "platform/user/Caret.h"
#include "platform/user/Controls.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "platform/user/MenuInternal.h"
#include "platform/user/QueueInternal.h"
#include "platform/user/Window.h"
#include "platform/user/WindowInternal.h"
#include "platform/win/Errors.h"
#include "platform/win/Thread.h"
#include "platform/win/Time.h"

using namespace talvo::user;

namespace {

// The region functions used here write into an existing region, so this supplies the destination.
// The caller owns it and deletes it.
HRGN emptyRgn() { return CreateRectRgn(0, 0, 0, 0); }

// Null counts as empty, so a window's update handle can be passed as it is.
bool rgnEmpty(HRGN r) {
    RECT b;
    return !r || GetRgnBox(r, &b) == NULLREGION;
}

// Changes rgn in place. The rectangle is a copy, so shifting it here leaves the caller's in its
// own coordinates.
void combineRect(HRGN rgn, RECT rc, POINT shift, int mode) {
    OffsetRect(&rc, shift.x, shift.y);
    // Most clips of a paint cut nothing (a child wholly inside each of its ancestors): no region
    // is made for them.
    RECT box, overlap;
    const int kind = GetRgnBox(rgn, &box);
    // Taking away from or intersecting an empty region leaves it empty, so there is nothing more
    // to do.
    if (kind == NULLREGION) return;
    if (kind != ERROR) {
        // With a box of (10,10)-(50,50), an RGN_AND with (0,0)-(100,100) ends here, and so does an
        // RGN_DIFF with (60,0)-(100,100) one line further down.
        if (mode == RGN_AND && box.left >= rc.left && box.top >= rc.top && box.right <= rc.right && box.bottom <= rc.bottom) return;
        if (mode == RGN_DIFF && !IntersectRect(&overlap, &box, &rc)) return;
    }
    HRGN x = CreateRectRgnIndirect(&rc);
    CombineRgn(rgn, rgn, x, mode);
    DeleteObject(x);
}

// The client rectangle is relative to the window's own corner, so a frameless window at
// (100,100)-(300,200) has exactly (0,0)-(200,100) there. Any other value means there is a
// non-client area to paint.
bool hasFrame(const Window* w) {
    return w->client.left != 0 || w->client.top != 0 || w->client.right != w->rect.right - w->rect.left ||
           w->client.bottom != w->rect.bottom - w->rect.top;
}

// What of the window (client area, or the whole window) can be drawn, in the root surface's
// coordinates; 'origin' gets the surface position of the area's corner.
HRGN visibleRegion(Window* w, bool wholeWindow, POINT* origin) {
    // A surface begins at its root window's corner, so screen positions become surface positions
    // by subtracting that corner. With the root at (100,50), a client area at screen (130,90) gets
    // the origin (30,40). The origin is set before the early returns, so it is valid with an empty
    // region too.
    Window* root = Root(w);
    POINT ro = WindowOrigin(root);
    POINT shift = {-ro.x, -ro.y};
    RECT area = wholeWindow ? ScreenWindowRect(w) : ScreenClientRect(w);
    OffsetRect(&area, shift.x, shift.y);
    *origin = {area.left, area.top};
    // An empty region rather than null: a DC can still be made for a hidden window, but its
    // drawing reaches nothing.
    if (!Visible(w)) return emptyRgn();
    // The handle is looked up again because the locked window may have been destroyed; such a lock
    // then holds nothing back.
    if (Window* locked = Find(S().lockedUpdate)) {
        if (locked == w || IsAncestor(locked, w)) return emptyRgn();
    }
    HRGN rgn = CreateRectRgnIndirect(&area);
    // What the region can still hold, in screen coordinates: a child or sibling outside it takes
    // nothing away, and a pane of hundreds of children would otherwise cut each one from each.
    RECT bound = wholeWindow ? ScreenWindowRect(w) : ScreenClientRect(w);
    // The window rectangles of a parent's children, placed by the parent's client origin once.
    auto cutChildren = [&](const Window* parent, HWND upTo) {
        const POINT po = ClientOrigin(parent);
        // Children are kept top first, so stopping at upTo cuts just the siblings above it. A null
        // upTo cuts every visible child.
        for (HWND c : parent->children) {
            if (c == upTo) break;
            Window* cw = Find(c);
            if (!cw || !(cw->style & WS_VISIBLE)) continue;
            RECT r = cw->rect, overlap;
            OffsetRect(&r, po.x, po.y);
            if (IntersectRect(&overlap, &r, &bound)) combineRect(rgn, r, shift, RGN_DIFF);
        }
    };
    if (w->style & WS_CLIPCHILDREN) cutChildren(w, nullptr);
    // Climbs to the top-level window, narrowing the region to each ancestor's client area. Other
    // top-level windows are not cut out, since each has a surface of its own and cannot be drawn
    // over through this one.
    for (Window* a = w; a->parent;) {
        Window* p = Parent(a);
        if (!p) break;
        const RECT client = ScreenClientRect(p);
        combineRect(rgn, client, shift, RGN_AND);
        IntersectRect(&bound, &bound, &client);
        // The region always lies inside bound, so once bound is empty the region is too and
        // further ancestors cannot change it.
        if (IsRectEmpty(&bound)) break;
        // Only the siblings above.
        if (a->style & WS_CLIPSIBLINGS) cutChildren(p, a->handle);
        a = p;
    }
    return rgn;
}

// The pin map is tested for presence, not for its count, which relies on UnpinSurface erasing an
// entry that falls to zero. The lock must be held.
bool surfaceInUse(HBITMAP surface) {
    if (S().surfacePins.count(surface)) return true;
    for (auto& entry : S().dcs)
        if (entry.second.surface == surface) return true;
    return false;
}

// Run after a DC is released and after a pin is dropped, the moments at which a retired surface
// can lose its last user.
void deleteRetired() {
    auto& retired = S().retiredSurfaces;
    for (auto it = retired.begin(); it != retired.end();) {
        if (!surfaceInUse(*it)) {
            DeleteObject(*it);
            it = retired.erase(it);
        } else {
            ++it;
        }
    }
}

// Takes the bitmap over from the caller, which must replace or clear its own handle afterwards. A
// bitmap still in use is parked, and deleteRetired frees it later.
void dropSurface(HBITMAP surface) {
    if (!surface) return;
    if (surfaceInUse(surface))
        S().retiredSurfaces.push_back(surface);
    else
        DeleteObject(surface);
}

// With the lock held. 'clip' is in surface coordinates, combined by 'mode' (0: none).
// A region's rectangles, or only its bounding box when it has many: a display copies each.
std::vector<RECT> regionRects(HRGN rgn) {
    std::vector<RECT> out;
    RECT box;
    if (GetRgnBox(rgn, &box) == NULLREGION || IsRectEmpty(&box)) return out;
    // The first call asks for the size needed, the second fills the buffer. If either fails, the
    // bounding box is returned instead.
    DWORD size = GetRegionData(rgn, 0, nullptr);
    std::vector<BYTE> data(size);
    auto* rd = reinterpret_cast<RGNDATA*>(data.data());
    // Up to eight rectangles are passed on one by one; nine or more become their bounding box,
    // which may report too much as drawn but never too little. The size test keeps the copy below
    // inside the buffer.
    if (size >= sizeof(RGNDATAHEADER) && GetRegionData(rgn, size, rd) == size && rd->rdh.nCount <= 8 &&
        sizeof(RGNDATAHEADER) + rd->rdh.nCount * sizeof(RECT) <= size) {
        const RECT* r = reinterpret_cast<const RECT*>(data.data() + sizeof(RGNDATAHEADER));
        out.assign(r, r + rd->rdh.nCount);
    } else {
        out.push_back(box);
    }
    return out;
}

// The DC is entered in the state's table and must go back through ReleaseDC, which removes the
// entry and tells the display what was drawn. The clip region stays the caller's. Null when there
// is no surface or no DC.
HDC makeDC(Window* w, bool wholeWindow, HRGN clip, int mode) {
    Window* root = Root(w);
    // This may replace the root's surface after a size change, so it has to come before the
    // surface handle is read.
    EnsureSurface(root);
    if (!root->surface) return nullptr;
    POINT origin;
    HRGN vis = visibleRegion(w, wholeWindow, &origin);
    // The visible region is empty under a lock, so drawing through this DC is lost. The window is
    // noted for LockWindowUpdate to repaint; the |= keeps a whole-window mark when a later DC
    // covers just the client area.
    if (Window* locked = Find(S().lockedUpdate); locked && (locked == w || IsAncestor(locked, w)))
        S().drawnWhileLocked[w->handle] |= wholeWindow;
    if (mode && clip) CombineRgn(vis, vis, clip, mode);
    HDC dc = GdiCreateSurfaceDC(root->surface, origin, vis);
    // Measured after the clip was applied, so the release of a paint's DC reports the update
    // region and not the whole window.
    std::vector<RECT> reach = regionRects(vis);
    DeleteObject(vis);
    if (!dc) return nullptr;
    GdiSetDCWindow(dc, w->handle);
    S().dcs[dc] = {w->handle, root->surface, std::move(reach), origin};
    return dc;
}

// A region in a window's client coordinates, moved to its root surface's coordinates.
HRGN clientToSurface(Window* w, HRGN rgn) {
    // Returns a new region that the caller deletes. A null region gives an empty one, so a paint
    // without an update region gets a DC that can draw nothing. With the root at (100,50) and the
    // client corner at (120,90), the shift is (20,40).
    Window* root = Root(w);
    POINT ro = WindowOrigin(root), co = ClientOrigin(w);
    HRGN out = emptyRgn();
    if (rgn) CombineRgn(out, rgn, nullptr, RGN_COPY);
    OffsetRgn(out, co.x - ro.x, co.y - ro.y);
    return out;
}

// Declared ahead because redraw and redrawChildren call each other down the window tree.
void redrawChildren(Window* w, HRGN r, UINT flags, std::vector<DWORD>& wake);

// Applies the RDW flags to one window and then its children, with the lock held. Threads with new
// work are gathered in wake for the caller to wake once the lock is released. Invalidation comes
// before validation, so a call asking for both ends up validated.
void redraw(Window* w, HRGN rgn, UINT flags, std::vector<DWORD>& wake) {
    RECT client = {0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
    // A rectangle asked for is clipped to the client area as rectangles, with no region operation.
    RECT box;
    // A null region is given the kind ERROR so that it is not taken for a rectangle; r then
    // becomes the whole client area.
    const int kind = rgn ? GetRgnBox(rgn, &box) : ERROR;
    const bool plain = kind == SIMPLEREGION || kind == NULLREGION;
    RECT part = {};
    if (kind == SIMPLEREGION) IntersectRect(&part, &box, &client);  // empty where they do not meet
    // In a client area of 200 by 100, a request for (150,50)-(300,300) becomes (150,50)-(200,100).
    HRGN r = CreateRectRgnIndirect(plain ? &part : &client);
    if (rgn && !plain) CombineRgn(r, r, rgn, RGN_AND);
    if (flags & RDW_INVALIDATE) {
        // A request wholly outside the client area creates no update region, which keeps the rule
        // that a null update means nothing is invalid.
        if (!rgnEmpty(r)) {
            if (!w->update) w->update = emptyRgn();
            CombineRgn(w->update, w->update, r, RGN_OR);
            // Set but not cleared here: a later invalidation without RDW_ERASE does not cancel an
            // erase already due.
            if (flags & RDW_ERASE) w->erase = true;
            wake.push_back(w->thread);
        }
        // RDW_FRAME counts only together with RDW_INVALIDATE, and a window without a non-client
        // area is never marked.
        if ((flags & RDW_FRAME) && hasFrame(w)) {
            w->frame = true;
            wake.push_back(w->thread);
        }
    }
    // Asks for a WM_PAINT even when no part of the client area is invalid.
    if (flags & RDW_INTERNALPAINT) {
        w->internalPaint = true;
        wake.push_back(w->thread);
    }
    if (flags & RDW_VALIDATE) {
        if (w->update) {
            CombineRgn(w->update, w->update, r, RGN_DIFF);
            // An emptied region must become null: findPaint and updateNow test just the handle,
            // and would take an empty region for a paint still due.
            if (rgnEmpty(w->update)) {
                DeleteObject(w->update);
                w->update = nullptr;
            }
        }
        // Validating an area does not by itself cancel a pending erase or frame paint; that takes
        // these flags.
        if (flags & RDW_NOERASE) w->erase = false;
        if (flags & RDW_NOFRAME) w->frame = false;
    }
    if (flags & RDW_NOINTERNALPAINT) w->internalPaint = false;
    // RDW_NOCHILDREN wins over RDW_ALLCHILDREN. With neither, the children follow when the window
    // lacks WS_CLIPCHILDREN, because its own paint then draws over them.
    if (!(flags & RDW_NOCHILDREN) && ((flags & RDW_ALLCHILDREN) || !(w->style & WS_CLIPCHILDREN)))
        redrawChildren(w, r, flags, wake);
    DeleteObject(r);
}

// The visible children's parts of 'r' (the window's client coordinates).
void redrawChildren(Window* w, HRGN r, UINT flags, std::vector<DWORD>& wake) {
    // Children outside the region's box are passed over without a region of their own, and where
    // the region is one rectangle a child's part is the overlap of two rectangles.
    RECT box;
    const int kind = GetRgnBox(r, &box);
    if (kind == NULLREGION || kind == ERROR) return;
    for (HWND c : w->children) {
        Window* cw = Find(c);
        if (!cw || !(cw->style & WS_VISIBLE)) continue;
        RECT overlap;
        // Child rectangles are in the parent's client coordinates, the same as r, so they compare
        // directly.
        if (!IntersectRect(&overlap, &cw->rect, &box)) continue;
        HRGN part = CreateRectRgnIndirect(&overlap);
        // For a region of several rectangles the overlap with its box may take in gaps, so the
        // part is cut to the real shape and can turn out empty.
        if (kind != SIMPLEREGION) CombineRgn(part, part, r, RGN_AND);
        if (rgnEmpty(part)) {
            DeleteObject(part);
            continue;
        }
        // Moves the part into the child's own client coordinates. For a child at (30,40) whose
        // client area begins at (2,2), the point (35,50) becomes (3,8). A part lying in the
        // child's frame falls outside its client area, and redraw then marks just the frame.
        OffsetRgn(part, -(cw->rect.left + cw->client.left), -(cw->rect.top + cw->client.top));
        UINT childFlags = flags;
        if (flags & RDW_INVALIDATE) childFlags |= RDW_FRAME;  // its frame was covered too
        redraw(cw, part, childFlags, wake);
        DeleteObject(part);
    }
}

// Called after the lock is released. Duplicates go first so that a thread is woken once however
// many of its windows changed: {7,3,7,0} wakes 3 and 7.
void wakeAll(std::vector<DWORD>& threads) {
    std::sort(threads.begin(), threads.end());
    threads.erase(std::unique(threads.begin(), threads.end()), threads.end());
    for (DWORD t : threads)
        if (t) WakeThread(t);
}

// A window whose client area is wholly covered (by siblings above it or an ancestor's) has
// nothing to paint: its update is dropped, as whatever uncovers it invalidates what it shows then.
// A locked tree keeps its update: the unlock paints it whole anyway. Lock held.
void dropCoveredUpdate(Window* w) {
    // An internal paint was asked for whatever the region holds, so it is kept. The lock test
    // covers windows outside the locked tree as well.
    if (!w->update || w->internalPaint || S().lockedUpdate) return;
    POINT origin;
    // The region is also empty for a hidden window, so callers must check visibility first or a
    // hidden window would lose its pending update.
    HRGN vis = visibleRegion(w, false, &origin);
    const bool covered = rgnEmpty(vis);
    DeleteObject(vis);
    if (!covered) return;
    DeleteObject(w->update);
    w->update = nullptr;
    w->erase = false;
}

// Paints now what is pending in the window (and its children when asked).
void updateNow(HWND hwnd, UINT flags) {
    // What to send is decided under the lock and sent without it. The list of children is copied
    // because a window procedure may create or destroy some; each is looked up again in its own
    // call, and one that is gone is passed over.
    bool paint = false, frameOnly = false;
    std::vector<HWND> children;
    {
        Lock lock(S().lock);
        Window* w = Find(hwnd);
        if (!w) return;
        if (Visible(w)) {
            dropCoveredUpdate(w);
            paint = w->update || w->internalPaint;
            // With a WM_PAINT due the frame is left alone here, since BeginPaint sends the
            // WM_NCPAINT itself.
            frameOnly = !paint && w->frame;
        }
        if (!(flags & RDW_NOCHILDREN)) children = w->children;
    }
    if (paint) {
        SendMessageW(hwnd, WM_PAINT, 0, 0);
    } else if (frameOnly) {
        {
            Lock lock(S().lock);
            // Cleared before the message goes out, so a frame invalidated while it is handled
            // stays marked for another paint.
            if (Window* w = Find(hwnd)) w->frame = false;
        }
        SendMessageW(hwnd, WM_NCPAINT, 1, 0);
    }
    for (HWND c : children) updateNow(c, flags);
}

// No filter lets any window through; otherwise the filter window and its descendants pass. A
// filter that names no live window matches nothing.
bool passes(Window* w, HWND filter) {
    if (!filter || filter == w->handle) return true;
    Window* f = Find(filter);
    return f && IsAncestor(f, w);
}

// Searches parents before children and upper siblings before lower ones. The pointer returned is
// good only while the lock is held. Windows with just a frame due that are met on the way are
// added to frames.
Window* findPaint(Window* w, DWORD thread, HWND filter, std::vector<HWND>& frames) {
    // Leaving here skips the whole subtree, as nothing below a hidden window is shown.
    if (!(w->style & WS_VISIBLE)) return nullptr;
    if (w->thread == thread && passes(w, filter)) {
        dropCoveredUpdate(w);
        if (w->update || w->internalPaint) return w;
        if (w->frame) frames.push_back(w->handle);
    }
    // The search goes on below windows of other threads too, since a child may belong to the
    // thread asking.
    for (HWND c : w->children) {
        Window* cw = Find(c);
        if (!cw) continue;
        if (Window* found = findPaint(cw, thread, filter, frames)) return found;
    }
    return nullptr;
}

}  // namespace

namespace talvo::user {

// Pixels beyond this are never kept: a window far larger than any screen still gets a surface.
const int kMaxSurfaceSide = 8192;

// Both sides are held between 1 and the limit, so an empty window gets a 1 by 1 surface and one
// 10000 wide gets 8192. The size test uses these limited values, so an oversized window does not
// get a new surface on every call.
void EnsureSurface(Window* root) {
    int width = std::clamp<LONG>(root->rect.right - root->rect.left, 1, kMaxSurfaceSide);
    int height = std::clamp<LONG>(root->rect.bottom - root->rect.top, 1, kMaxSurfaceSide);
    BITMAP bm = {};
    if (root->surface) {
        if (GetObjectW(root->surface, sizeof bm, &bm) && bm.bmWidth == width && bm.bmHeight == height) return;
    }
    HBITMAP fresh = CreateBitmap(width, height, 1, 32, nullptr);
    // On failure an existing surface stays in place at its old size; without one, root->surface
    // stays null and callers must test it.
    if (!fresh) return;
    if (root->surface) {
        // Keep what was drawn where it still fits (the part both sizes share); the rest is painted
        // again.
        GdiCopyIntoFreshBitmap(fresh, root->surface);
        // Dropped rather than deleted, because a DC or a display may still be using the old
        // bitmap.
        dropSurface(root->surface);
    }
    root->surface = fresh;
}

HBITMAP PinSurface(HWND root) {
    Lock lock(S().lock);
    Window* w = Find(root);
    if (!w || !w->surface) return nullptr;
    // Pins are counted, so several readers can hold one surface. Each must be undone with the
    // handle returned here, not with the window's current surface, which may have been replaced
    // meanwhile.
    ++S().surfacePins[w->surface];
    return w->surface;
}

void UnpinSurface(HBITMAP surface) {
    Lock lock(S().lock);
    auto it = S().surfacePins.find(surface);
    if (it == S().surfacePins.end()) return;
    // The entry has to be gone before deleteRetired runs, or the surface would still look in use
    // and stay.
    if (--it->second == 0) S().surfacePins.erase(it);
    deleteRetired();
}

// The caller holds the lock. Both handles are nulled so that the window keeps no reference to a
// deleted region or a surface it gave up.
void FreeWindowPaint(Window* w) {
    if (w->update) DeleteObject(w->update);
    w->update = nullptr;
    dropSurface(w->surface);
    w->surface = nullptr;
}

void RedrawTree(HWND hwnd, HRGN rgn, UINT flags) {
    std::vector<DWORD> wake;
    {
        Lock lock(S().lock);
        Window* w = Find(hwnd);
        if (!w) return;
        redraw(w, rgn, flags, wake);
    }
    wakeAll(wake);
}

// Unlike ReleaseDC, this tells the display nothing about what the DCs drew.
void ReleaseDCsOf(HWND hwnd) {
    Lock lock(S().lock);
    for (auto it = S().dcs.begin(); it != S().dcs.end();) {
        if (it->second.hwnd == hwnd) {
            DeleteDC(it->first);
            it = S().dcs.erase(it);
        } else {
            ++it;
        }
    }
}

// Builds the next WM_PAINT for the calling thread from the window state, in Z-order. Nothing is
// taken off the window here, so the same message comes back on each call until BeginPaint or a
// validation clears what is pending.
bool WindowNextPaint(HWND filter, MSG* msg) {
    std::vector<HWND> frames;
    HWND found = nullptr;
    {
        Lock lock(S().lock);
        DWORD thread = GetCurrentThreadId();
        for (HWND top : S().topLevels) {
            Window* w = Find(top);
            if (!w) continue;
            if (Window* p = findPaint(w, thread, filter, frames)) {
                found = p->handle;
                break;
            }
        }
    }
    // A frame alone is painted here: no WM_PAINT for it.
    for (HWND h : frames) {
        {
            Lock lock(S().lock);
            Window* w = Find(h);
            // Checked again because the WM_NCPAINT sent to an earlier window in the list may have
            // destroyed this one or had its frame painted.
            if (!w || !w->frame) continue;
            w->frame = false;
        }
        SendMessageW(h, WM_NCPAINT, 1, 0);
    }
    if (!found) return false;
    *msg = MSG{};
    msg->hwnd = found;
    msg->message = WM_PAINT;
    msg->time = GetTickCount();
    msg->pt = CursorPosition();
    return true;
}

void PaintFrame(HWND hwnd) {
    RECT bar = MenuBarRect(hwnd);  // before the window lock: the menu calls take theirs first
    DWORD style, exStyle;
    std::u16string text;
    bool active;
    RECT client, whole;
    {
        // Everything the drawing needs is copied here, so that the painting below runs without the
        // lock.
        Lock lock(S().lock);
        Window* w = Find(hwnd);
        if (!w || !hasFrame(w)) return;
        style = w->style;
        exStyle = w->exStyle;
        text = w->text;
        // Child windows with a caption follow their top-level window: they look active while it
        // is.
        active = S().active && S().active == Root(w)->handle;
        client = w->client;
        whole = {0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    }
    HDC dc = GetWindowDC(hwnd);
    if (!dc) return;
    // A window DC starts at the window's corner, as the client rectangle does. Cutting the client
    // area out lets the fill below cover the whole window without touching the contents.
    ExcludeClipRect(dc, client.left, client.top, client.right, client.bottom);
    FillRect(dc, &whole, GetSysColorBrush(COLOR_BTNFACE));
    RECT r = whole;
    int f = 0;
    const bool framed = DisplayManagerFramesWindow(style);  // the manager draws frame and caption
    // Nothing is drawn and f stays 0, but the menu bar, scroll bars and edges below are still
    // painted here.
    if (framed) {
    } else if ((style & WS_THICKFRAME) || (style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME)) {
        DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
        f = GetSystemMetrics((style & WS_THICKFRAME) ? SM_CXFRAME : SM_CXDLGFRAME);
    } else if (style & WS_BORDER) {
        FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
        f = 1;
    }
    // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so both must be set; a plain
    // border alone is no caption.
    if ((style & WS_CAPTION) == WS_CAPTION && !framed) {
        int h = GetSystemMetrics((exStyle & WS_EX_TOOLWINDOW) ? SM_CYSMCAPTION : SM_CYCAPTION);
        // The caption starts inside the frame. With a frame of 4, a height of 23 and a window 200
        // wide it is (4,4)-(196,26), one row short of the full height.
        RECT cap = {f, f, whole.right - f, f + h - 1};
        FillRect(dc, &cap, GetSysColorBrush(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
        RECT t = cap;
        t.left += 4;
        if (style & WS_SYSMENU) {
            // The title ends before the button, so a long one is shortened with an ellipsis
            // instead of running under it.
            t.right -= GetSystemMetrics(SM_CXSIZE);
            RECT box = {cap.right - GetSystemMetrics(SM_CXSIZE) + 2, cap.top + 2, cap.right - 2, cap.bottom - 2};
            DrawEdge(dc, &box, EDGE_RAISED, BF_RECT | BF_MIDDLE);
            HGDIOBJ old = SelectObject(dc, GetStockObject(BLACK_PEN));
            MoveToEx(dc, box.left + 4, box.top + 3, nullptr);
            LineTo(dc, box.right - 4, box.bottom - 3);
            // LineTo leaves out its end point. Starting at right - 5 and ending at left + 3 makes
            // this stroke cover the same columns as the first, which gives an even cross.
            MoveToEx(dc, box.right - 5, box.top + 3, nullptr);
            LineTo(dc, box.left + 3, box.bottom - 3);
            SelectObject(dc, old);
        }
        DrawTextW(dc, text.c_str(), -1, &t, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS | DT_NOPREFIX);
    }
    if (!IsRectEmpty(&bar)) PaintMenuBar(hwnd, dc, bar);
    if (style & WS_VSCROLL) {
        // The bars lie outside the client rectangle, directly against it. This strip is the
        // background that PaintWindowScrollBars draws on further down.
        RECT sb = {client.right, client.top, client.right + GetSystemMetrics(SM_CXVSCROLL), client.bottom};
        FillRect(dc, &sb, GetSysColorBrush(COLOR_SCROLLBAR));
    }
    if (style & WS_HSCROLL) {
        RECT sb = {client.left, client.bottom, client.right, client.bottom + GetSystemMetrics(SM_CYHSCROLL)};
        FillRect(dc, &sb, GetSysColorBrush(COLOR_SCROLLBAR));
    }
    if (style & (WS_HSCROLL | WS_VSCROLL)) PaintWindowScrollBars(hwnd, dc, client);
    // The edges go round the client area and its scroll bars together. A client area of
    // (2,2)-(180,98) with a bar 17 wide gives (2,2)-(197,98), and the sunken edge is drawn at
    // (0,0)-(199,100).
    RECT edge = client;
    if (style & WS_VSCROLL) edge.right += GetSystemMetrics(SM_CXVSCROLL);
    if (style & WS_HSCROLL) edge.bottom += GetSystemMetrics(SM_CYHSCROLL);
    if (exStyle & WS_EX_CLIENTEDGE) {
        InflateRect(&edge, 2, 2);
        DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT);
        // Put back so that the static edge is measured from the same rectangle when both styles
        // are set.
        InflateRect(&edge, -2, -2);
    }
    if (exStyle & WS_EX_STATICEDGE) {
        InflateRect(&edge, 1, 1);
        DrawEdge(dc, &edge, BDR_SUNKENOUTER, BF_RECT);
    }
    ReleaseDC(hwnd, dc);
}

}  // namespace talvo::user

// The common path of the invalidate, validate and update calls below: it marks the tree under the
// lock, then paints at once if asked to.
BOOL RedrawWindow(HWND hwnd, const RECT* rc, HRGN rgn, UINT flags) {
    if (!hwnd || hwnd == GetDesktopWindow()) {
        std::vector<HWND> tops;
        {
            Lock lock(S().lock);
            // Copied so that the windows are redrawn without the lock. The rectangle and region
            // are ignored in this case: every top-level window is treated whole, with its frame
            // and children.
            tops = S().topLevels;
        }
        for (HWND t : tops) RedrawWindow(t, nullptr, nullptr, flags | RDW_ALLCHILDREN | RDW_FRAME);
        return TRUE;
    }
    {
        Lock lock(S().lock);
        if (!Find(hwnd)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
    }
    HRGN r = nullptr;
    // A region takes precedence over a rectangle. It is copied, which also detects a bad handle
    // before any window is changed and leaves the caller's region alone.
    if (rgn) {
        r = emptyRgn();
        if (CombineRgn(r, rgn, nullptr, RGN_COPY) == ERROR) {
            DeleteObject(r);
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    } else if (rc) {
        r = CreateRectRgnIndirect(rc);
    }
    UINT f = flags;
    if (!rc && !rgn && (flags & RDW_INVALIDATE) && (flags & RDW_FRAME)) f |= RDW_FRAME;
    RedrawTree(hwnd, r, f);
    if (r) DeleteObject(r);
    // Runs after the marking, so that an area invalidated by this same call is painted before it
    // returns.
    if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) updateNow(hwnd, flags);
    return TRUE;
}

// A null rectangle means the whole client area, and a null window means every top-level window.
BOOL InvalidateRect(HWND hwnd, const RECT* rc, BOOL erase) {
    return RedrawWindow(hwnd, rc, nullptr, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}

BOOL InvalidateRgn(HWND hwnd, HRGN rgn, BOOL erase) {
    return RedrawWindow(hwnd, nullptr, rgn, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}

BOOL ValidateRect(HWND hwnd, const RECT* rc) {
    if (!hwnd) return RedrawWindow(nullptr, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE);  // as Windows documents
    // Without WS_CLIPCHILDREN the visible children's parts of the area are validated as well, as
    // redraw passes its flags down.
    return RedrawWindow(hwnd, rc, nullptr, RDW_VALIDATE);
}

BOOL ValidateRgn(HWND hwnd, HRGN rgn) {
    if (!hwnd) return RedrawWindow(nullptr, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE);
    return RedrawWindow(hwnd, nullptr, rgn, RDW_VALIDATE);
}

// No flag here marks or clears anything, so this paints what was already pending and sends nothing
// to windows without pending work.
BOOL UpdateWindow(HWND hwnd) { return RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN); }

// The update region itself stays pending. With erase set, just the background is brought up to
// date, and that part of the work is not repeated by the next BeginPaint.
BOOL GetUpdateRect(HWND hwnd, LPRECT rc, BOOL erase) {
    HDC dc = nullptr;
    bool any;
    {
        Lock lock(S().lock);
        Window* w = Find(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        any = !rgnEmpty(w->update);
        RECT b = {0, 0, 0, 0};
        if (any) GetRgnBox(w->update, &b);
        if (rc) *rc = b;
        if (erase && any && w->erase) {
            // Cleared before WM_ERASEBKGND is sent, so an erase asked for while that is handled is
            // not lost.
            w->erase = false;
            HRGN clip = clientToSurface(w, w->update);
            // The DC is made under the lock with the region as it is now; the message that uses it
            // goes out after the lock is released.
            dc = makeDC(w, false, clip, RGN_AND);
            DeleteObject(clip);
        }
    }
    if (dc) {
        SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        ReleaseDC(hwnd, dc);
    }
    return any ? TRUE : FALSE;
}

// The region given must already exist and is overwritten. The result is its kind, NULLREGION when
// nothing is invalid.
int GetUpdateRgn(HWND hwnd, HRGN rgn, BOOL erase) {
    int kind;
    {
        Lock lock(S().lock);
        Window* w = Find(hwnd);
        if (!w || !rgn) {
            SetLastError(w ? ERROR_INVALID_HANDLE : ERROR_INVALID_WINDOW_HANDLE);
            return ERROR;
        }
        if (w->update)
            kind = CombineRgn(rgn, w->update, nullptr, RGN_COPY);
        else
            kind = SetRectRgn(rgn, 0, 0, 0, 0) ? NULLREGION : ERROR;
    }
    // The erase is left to GetUpdateRect, which sends its message and so must be called after the
    // lock is released.
    if (erase && kind != NULLREGION && kind != ERROR) GetUpdateRect(hwnd, nullptr, TRUE);
    return kind;
}

// The order matters: the frame is painted first, then the update region is taken, then the DC is
// made and the background erased through it.
HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
    if (!ps) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool frame;
    {
        Lock lock(S().lock);
        Window* w = Find(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        frame = w->frame;
        w->frame = false;
    }
    if (frame) SendMessageW(hwnd, WM_NCPAINT, 1, 0);
    CaretPaintBegin(hwnd);
    HDC dc;
    bool erase;
    RECT bounds = {0, 0, 0, 0};
    std::vector<DWORD> wake;
    {
        Lock lock(S().lock);
        // Looked up again, because the WM_NCPAINT sent above ran without the lock and may have
        // destroyed the window.
        Window* w = Find(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        // Taken off the window before any drawing, so an invalidation that arrives during the
        // paint builds a new region and leads to another WM_PAINT.
        HRGN update = w->update;
        w->update = nullptr;
        w->internalPaint = false;
        erase = w->erase;
        w->erase = false;
        if (update) GetRgnBox(update, &bounds);
        // Without WS_CLIPCHILDREN this paint draws over the children, which must then paint again
        // after it. They were invalidated with this region, but one of them may have been painted
        // meanwhile (an invalidation from another thread landing while UpdateWindow walks from
        // the parent to its children): what it drew would be lost under this paint.
        if (update && !(w->style & WS_CLIPCHILDREN))
            redrawChildren(w, update, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN, wake);
        // The DC is confined to the update region. After an internal paint with no region it can
        // draw nothing and rcPaint is empty.
        HRGN clip = clientToSurface(w, update);
        dc = makeDC(w, false, clip, RGN_AND);
        DeleteObject(clip);
        if (update) DeleteObject(update);
    }
    wakeAll(wake);
    std::memset(ps, 0, sizeof *ps);
    ps->hdc = dc;
    ps->rcPaint = bounds;
    if (!dc) return nullptr;
    // fErase tells the program that the background still needs erasing: it is TRUE when an erase
    // was due and WM_ERASEBKGND returned 0.
    ps->fErase = erase ? (SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE) : FALSE;
    return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    if (!ps) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The release also reports the painted area to the display, before the caret's part of the
    // paint ends.
    ReleaseDC(hwnd, ps->hdc);
    CaretPaintEnd(hwnd);
    return TRUE;
}

HDC GetDCEx(HWND hwnd, HRGN clip, DWORD flags) {
    Lock lock(S().lock);
    if (!hwnd || hwnd == GetDesktopWindow()) {
        HDC dc = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
        // Recorded with no window and no surface, so ReleaseDC deletes the DC but has nothing to
        // report to the display.
        if (dc) S().dcs[dc] = {nullptr, nullptr, {}};
        return dc;
    }
    Window* w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    int mode = 0;
    HRGN surfaceClip = nullptr;
    // Without one of these flags the region is ignored. If both are given, the intersection is
    // used.
    if (clip && (flags & (DCX_INTERSECTRGN | DCX_EXCLUDERGN))) {
        // The region is in screen coordinates.
        POINT ro = WindowOrigin(Root(w));
        surfaceClip = emptyRgn();
        CombineRgn(surfaceClip, clip, nullptr, RGN_COPY);
        // With the root at (100,50), a screen region of (120,60)-(150,80) becomes (20,10)-(50,30)
        // on the surface.
        OffsetRgn(surfaceClip, -ro.x, -ro.y);
        mode = (flags & DCX_INTERSECTRGN) ? RGN_AND : RGN_DIFF;
    }
    // Of the flags, just DCX_WINDOW and the two region flags count; clipping of children and
    // siblings follows the window's style.
    HDC dc = makeDC(w, (flags & DCX_WINDOW) != 0, surfaceClip, mode);
    if (surfaceClip) DeleteObject(surfaceClip);
    return dc;
}

HDC GetDC(HWND hwnd) { return GetDCEx(hwnd, nullptr, 0); }
HDC GetWindowDC(HWND hwnd) { return GetDCEx(hwnd, nullptr, DCX_WINDOW); }

int ReleaseDC(HWND hwnd, HDC dc) {
    HWND root = nullptr;
    std::vector<RECT> drawn;
    {
        Lock lock(S().lock);
        auto found = S().dcs.find(dc);
        // A null window matches any DC, and a DC of the desktop accepts any window. An unknown DC
        // or one of another window is left as it is.
        if (found == S().dcs.end() || (hwnd && found->second.hwnd && found->second.hwnd != hwnd)) return 0;
        HWND owner = found->second.hwnd;
        drawn = std::move(found->second.reach);
        // The entry must go before deleteRetired runs, since surfaceInUse would otherwise still
        // count this DC as a user of its surface.
        S().dcs.erase(found);
        DeleteDC(dc);
        deleteRetired();
        // The window may have been destroyed while the DC was out; root then stays null and the
        // display is told nothing.
        if (Window* w = Find(owner)) root = Root(w)->handle;
    }
    // Only what the DC could reach changed (for a paint, its update region).
    if (root)
        for (const RECT& rc : drawn) Display().SurfaceDrawn(root, rc);
    return 1;
}

// Lets a long drawing show before its DC is released. The DC stays open, and its release reports
// its whole reach again.
BOOL ShowDrawnRect(HDC dc, const RECT* rc) {
    if (!rc) return FALSE;
    HWND root = nullptr;
    std::vector<RECT> parts;
    {
        Lock lock(S().lock);
        auto found = S().dcs.find(dc);
        if (found == S().dcs.end()) return FALSE;
        Window* w = Find(found->second.hwnd);
        if (!w) return FALSE;
        RECT at = *rc;
        // The rectangle counts from the DC's device (0,0). With an origin of (30,40),
        // (0,0)-(10,10) becomes (30,40)-(40,50) on the surface, and each reach rectangle then
        // limits it.
        OffsetRect(&at, found->second.origin.x, found->second.origin.y);
        for (const RECT& reach : found->second.reach) {
            RECT part;
            if (IntersectRect(&part, &reach, &at)) parts.push_back(part);
        }
        root = Root(w)->handle;
    }
    for (const RECT& part : parts) Display().SurfaceDrawn(root, part);
    return TRUE;
}

HWND WindowFromDC(HDC dc) {
    Lock lock(S().lock);
    auto found = S().dcs.find(dc);
    // Null stands both for an unknown DC and for one made for the desktop.
    return found == S().dcs.end() ? nullptr : found->second.hwnd;
}

// ---- Looking at windows ----

BOOL DisplayWritePng(HWND hwnd, const std::string& path) {
    // Pending paints are done first, before the lock, because they send messages. A window of
    // another thread is saved as it was last drawn.
    if (WindowThread(hwnd) == GetCurrentThreadId()) UpdateWindow(hwnd);
    Lock lock(S().lock);
    Window* w = Find(hwnd);
    if (!w || hwnd == GetDesktopWindow()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    Window* root = Root(w);
    EnsureSurface(root);
    if (!root->surface) return FALSE;
    // A top-level window is its surface, so it is written directly; a child has to be cut out of
    // the root's surface first.
    if (root == w) return GdiWritePng(root->surface, path);
    POINT ro = WindowOrigin(root);
    RECT r = ScreenWindowRect(w);
    OffsetRect(&r, -ro.x, -ro.y);
    // A window with no width or height is saved one pixel wide or high.
    int width = std::max<LONG>(1, r.right - r.left), height = std::max<LONG>(1, r.bottom - r.top);
    HBITMAP part = CreateBitmap(width, height, 1, 32, nullptr);
    if (!part) return FALSE;
    HDC from = GdiCreateSurfaceDC(root->surface, {0, 0}, nullptr);
    HDC to = GdiCreateSurfaceDC(part, {0, 0}, nullptr);
    BOOL ok = from && to && BitBlt(to, 0, 0, width, height, from, r.left, r.top, SRCCOPY);
    if (from) DeleteDC(from);
    if (to) DeleteDC(to);
    if (ok) ok = GdiWritePng(part, path);
    DeleteObject(part);
    return ok;
}

COLORREF DisplayGetPixel(HWND hwnd, int x, int y) {
    Lock lock(S().lock);
    Window* w = Find(hwnd);
    if (!w) return CLR_INVALID;
    // The coordinates are in the client area, whose right and bottom edges are outside: a width of
    // 200 accepts x from 0 to 199.
    if (x < 0 || y < 0 || x >= w->client.right - w->client.left || y >= w->client.bottom - w->client.top)
        return CLR_INVALID;
    Window* root = Root(w);
    EnsureSurface(root);
    if (!root->surface) return CLR_INVALID;
    POINT ro = WindowOrigin(root), co = ClientOrigin(w);
    // The DC's origin is put at the client corner, so x and y can be used unchanged.
    HDC from = GdiCreateSurfaceDC(root->surface, {co.x - ro.x, co.y - ro.y}, nullptr);
    if (!from) return CLR_INVALID;
    COLORREF c = GetPixel(from, x, y);
    DeleteDC(from);
    return c;
}

// A window locks drawing in its tree, null unlocks it. One lock is held at a time, but one whose
// window has been destroyed can be replaced.
BOOL LockWindowUpdate(HWND hwnd) {
    HWND unlocked = nullptr;
    std::map<HWND, bool> drawn;
    {
        Lock lock(S().lock);
        if (hwnd) {
            if (!Find(hwnd)) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return FALSE;
            }
            if (S().lockedUpdate && Find(S().lockedUpdate)) {
                SetLastError(ERROR_SCREEN_ALREADY_LOCKED);
                return FALSE;
            }
            S().lockedUpdate = hwnd;
            return TRUE;
        }
        // The lock is cleared before the repaint below, as visibleRegion would otherwise still
        // give the windows nothing to draw on. The swap leaves an empty record for the next lock.
        unlocked = S().lockedUpdate;
        S().lockedUpdate = nullptr;
        drawn.swap(S().drawnWhileLocked);
    }
    // What was drawn while locked was lost: those windows paint again. The rest kept their updates
    // and paint them now; repainting the whole tree would redraw every window it holds.
    if (unlocked)
        for (const auto& [window, whole] : drawn)
            if (IsWindow(window))
                RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_NOCHILDREN | (whole ? RDW_FRAME : 0));
    return TRUE;
}

// Moves the pixels, then the invalid parts, then the children, and returns the kind of the
// uncovered region. All that sends messages is put off until the lock is released.
int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update, LPRECT updateRect,
                   UINT flags) {
    HRGN uncovered = nullptr;
    std::vector<HWND> moved;
    int kind;
    {
        Lock lock(S().lock);
        Window* w = Find(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return ERROR;
        }
        RECT client = {0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
        RECT src = client, bound = client;
        if (scroll) IntersectRect(&src, scroll, &client);
        if (clip) IntersectRect(&bound, clip, &client);
        RECT dest = src;
        OffsetRect(&dest, dx, dy);
        // In a client area of 100 by 100 scrolled by dy = -10, the source is the whole area and
        // the destination (0,0)-(100,90). The strip (0,90)-(100,100) gets no pixels and becomes
        // the uncovered region.
        IntersectRect(&dest, &dest, &bound);
        // The pixels go through a copy, so overlapping source and destination do not smear.
        Window* root = Root(w);
        EnsureSurface(root);
        int width = src.right - src.left, height = src.bottom - src.top;
        if (root->surface && width > 0 && height > 0 && !IsRectEmpty(&dest)) {
            POINT origin;
            HRGN vis = visibleRegion(w, false, &origin);
            HRGN target = CreateRectRgn(origin.x + dest.left, origin.y + dest.top, origin.x + dest.right,
                                        origin.y + dest.bottom);
            // The drawing is limited to what can be seen of the destination, so windows lying over
            // this one, and children under WS_CLIPCHILDREN, are not overwritten.
            CombineRgn(vis, vis, target, RGN_AND);
            DeleteObject(target);
            HBITMAP copy = CreateBitmap(width, height, 1, 32, nullptr);
            HDC from = GdiCreateSurfaceDC(root->surface, origin, nullptr);
            HDC to = GdiCreateSurfaceDC(root->surface, origin, vis);
            HDC temp = copy ? GdiCreateSurfaceDC(copy, {0, 0}, nullptr) : nullptr;
            if (from && to && temp) {
                BitBlt(temp, 0, 0, width, height, from, src.left, src.top, SRCCOPY);
                // The whole copy is offered at its shifted place; the clip region of the target DC
                // cuts it down to the destination.
                BitBlt(to, src.left + dx, src.top + dy, width, height, temp, 0, 0, SRCCOPY);
            }
            for (HDC dc : {from, to, temp})
                if (dc) DeleteDC(dc);
            if (copy) DeleteObject(copy);
            DeleteObject(vis);
        }
        // Uncovered: what was inside the scroll and clip rectangles and got no pixels.
        RECT covered = src;
        IntersectRect(&covered, &covered, &bound);
        uncovered = CreateRectRgnIndirect(&covered);
        HRGN filled = CreateRectRgnIndirect(&dest);
        kind = CombineRgn(uncovered, uncovered, filled, RGN_DIFF);
        DeleteObject(filled);
        // Invalid parts that scrolled move with the pixels.
        if (w->update) {
            HRGN inside = CreateRectRgnIndirect(&src);
            // The invalid part inside the source is picked out before it is removed from the
            // update region, or there would be nothing left to shift. In the example above an
            // invalid (0,50)-(100,60) becomes (0,40)-(100,50).
            CombineRgn(inside, inside, w->update, RGN_AND);
            HRGN srcRgn = CreateRectRgnIndirect(&src);
            CombineRgn(w->update, w->update, srcRgn, RGN_DIFF);
            DeleteObject(srcRgn);
            OffsetRgn(inside, dx, dy);
            HRGN boundRgn = CreateRectRgnIndirect(&bound);
            CombineRgn(inside, inside, boundRgn, RGN_AND);
            DeleteObject(boundRgn);
            CombineRgn(w->update, w->update, inside, RGN_OR);
            DeleteObject(inside);
        }
        if (flags & SW_SCROLLCHILDREN) {
            for (HWND c : w->children) {
                Window* cw = Find(c);
                RECT common;
                // Without a scroll rectangle all children move, even those outside the client
                // area; with one, those that touch it. They are just listed here because moving
                // them needs the lock released.
                if (cw && (!scroll || IntersectRect(&common, &cw->rect, &src))) moved.push_back(c);
            }
        }
    }
    // Both outputs are filled whether or not SW_INVALIDATE is given, so a caller can do its own
    // repainting.
    if (update) CombineRgn(update, uncovered, nullptr, RGN_COPY);
    if (updateRect) GetRgnBox(uncovered, updateRect);
    if (flags & SW_INVALIDATE) RedrawTree(hwnd, uncovered, RDW_INVALIDATE | ((flags & SW_ERASE) ? RDW_ERASE : 0));
    DeleteObject(uncovered);
    for (HWND c : moved) {
        RECT rc;
        {
            Lock lock(S().lock);
            Window* cw = Find(c);
            if (!cw) continue;
            // Read anew for each child, since the messages sent while moving an earlier one may
            // have moved or destroyed it.
            rc = cw->rect;
        }
        // The move itself repaints nothing, because the next call invalidates the child whole,
        // with its frame and its own children.
        SetWindowPos(c, nullptr, rc.left + dx, rc.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
        RedrawWindow(c, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    }
    return kind;
}

BOOL ScrollWindow(HWND hwnd, int dx, int dy, const RECT* rc, const RECT* clip) {
    // Children move along when the whole client area scrolls; with a rectangle, just the pixels
    // and the invalid parts do.
    UINT flags = SW_INVALIDATE | SW_ERASE | (rc ? 0u : static_cast<UINT>(SW_SCROLLCHILDREN));
    return ScrollWindowEx(hwnd, dx, dy, rc, clip, nullptr, nullptr, flags) != ERROR;
}
