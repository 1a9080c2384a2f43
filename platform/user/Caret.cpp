/*
 * Keeps a caret for each thread that creates one, in a map keyed by thread id, and draws it by
 * inverting pixels. The calls that draw follow one pattern: change the state under the mutex, copy
 * it, release the mutex, then invert from the copy, so no drawing call runs with the lock held. A
 * new caret needs one ShowCaret before it appears. Painting is bracketed by CaretPaintBegin and
 * CaretPaintEnd, which lift the caret without touching its hide count.
 */
#include "platform/user/Caret.h"

#include <map>
#include <mutex>

#include "platform/gdi/Gdi.h"
#include "platform/user/Window.h"
#include "platform/win/Errors.h"
#include "platform/win/Thread.h"

namespace {

struct CaretState {
    HWND hwnd = nullptr;
    int width = 1;
    int height = 1;
    bool grey = false;
    POINT pos = {0, 0};
    int hidden = 1;      // shown when 0
    // Must agree with the pixels: inverting when this is wrong would leave a caret behind or draw
    // one where it should vanish.
    bool drawn = false;  // inverted on the window now
    // Set between CaretPaintBegin and CaretPaintEnd. It is apart from hidden so that ShowCaret and
    // HideCaret calls made while painting still count, and take effect when painting ends.
    bool paintHidden = false;
};

struct Carets {
    std::mutex lock;
    std::map<DWORD, CaretState> byThread;
    // One value shared by all threads, whereas the rest of the state is per thread.
    UINT blink = 530;
};

Carets& carets() {
    static Carets* c = new Carets;
    return *c;
}

// Inverting twice gives the pixels back, so drawing and erasing are the same step.
void invert(const CaretState& c) {
    HDC dc = GetDC(c.hwnd);
    if (!dc) return;
    if (c.grey) {
        HBRUSH grey = reinterpret_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
        HGDIOBJ old = SelectObject(dc, grey);
        // The brush is combined with the pixels by exclusive or, so erasing needs the same brush,
        // place and size as drawing did.
        PatBlt(dc, c.pos.x, c.pos.y, c.width, c.height, PATINVERT);
        SelectObject(dc, old);
    } else {
        RECT r = {c.pos.x, c.pos.y, c.pos.x + c.width, c.pos.y + c.height};
        InvertRect(dc, &r);
    }
    ReleaseDC(c.hwnd, dc);
}

// The calling thread's caret, when it has one (and it is in 'window' unless that is null).
CaretState* mine(HWND window) {
    // The caller must hold the lock, and may use the returned pointer only while it does, since it
    // points into the map.
    auto& map = carets().byThread;
    auto found = map.find(GetCurrentThreadId());
    if (found == map.end() || !found->second.hwnd) return nullptr;
    if (window && found->second.hwnd != window) return nullptr;
    return &found->second;
}

}  // namespace

BOOL CreateCaret(HWND window, HBITMAP bitmap, int width, int height) {
    DWORD pid = 0;
    // The caret is filed under the calling thread, so a window of another thread is refused.
    if (!IsWindow(window) || GetWindowThreadProcessId(window, &pid) != GetCurrentThreadId()) {
        SetLastError(IsWindow(window) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Takes the old caret off the screen before its state is replaced. It locks the mutex itself,
    // so it must run before the guard below: the mutex is not recursive.
    DestroyCaret();
    CaretState c;
    c.hwnd = window;
    c.grey = reinterpret_cast<uintptr_t>(bitmap) == 1;
    // A real bitmap lends its size, which overrides the arguments; its picture is not used, and
    // the caret is still an inverted rectangle.
    if (bitmap && !c.grey) {
        BITMAP bm = {};
        if (GetObjectW(bitmap, sizeof bm, &bm)) {
            width = bm.bmWidth;
            height = bm.bmHeight;
        }
    }
    c.width = width > 0 ? width : GetSystemMetrics(SM_CXBORDER);
    c.height = height > 0 ? height : GetSystemMetrics(SM_CYBORDER);
    std::lock_guard<std::mutex> guard(carets().lock);
    carets().byThread[GetCurrentThreadId()] = c;
    return TRUE;
}

BOOL DestroyCaret() {
    CaretState c;
    {
        std::lock_guard<std::mutex> guard(carets().lock);
        CaretState* s = mine(nullptr);
        if (!s) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // Copied before the erase, which leaves s dangling; the copy is what the inversion below
        // works from.
        c = *s;
        carets().byThread.erase(GetCurrentThreadId());
    }
    if (c.drawn) invert(c);
    return TRUE;
}

BOOL ShowCaret(HWND window) {
    CaretState draw;
    {
        std::lock_guard<std::mutex> guard(carets().lock);
        CaretState* s = mine(window);
        if (!s) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // The count stops at 0, so surplus calls are not saved up: after three ShowCaret calls on
        // a new caret, one HideCaret still hides it.
        if (s->hidden > 0) --s->hidden;
        if (s->hidden > 0 || s->drawn || s->paintHidden) return TRUE;
        s->drawn = true;
        draw = *s;
    }
    invert(draw);
    return TRUE;
}

BOOL HideCaret(HWND window) {
    CaretState erase;
    {
        std::lock_guard<std::mutex> guard(carets().lock);
        CaretState* s = mine(window);
        if (!s) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // Counted even when nothing is drawn: a new caret at 1 goes to 2 and then needs two
        // ShowCaret calls.
        ++s->hidden;
        if (!s->drawn) return TRUE;
        s->drawn = false;
        erase = *s;
    }
    invert(erase);
    return TRUE;
}

BOOL SetCaretPos(int x, int y) {
    CaretState before, after;
    bool drawn;
    {
        std::lock_guard<std::mutex> guard(carets().lock);
        CaretState* s = mine(nullptr);
        if (!s) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        before = *s;
        s->pos = {x, y};
        after = *s;
        drawn = s->drawn;
    }
    // The first inversion clears the old place and the second draws at the new one. A caret that
    // is not drawn just has its position stored for later.
    if (drawn) {
        invert(before);
        invert(after);
    }
    return TRUE;
}

BOOL GetCaretPos(LPPOINT pt) {
    if (!pt) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(carets().lock);
    CaretState* s = mine(nullptr);
    if (!s) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    *pt = s->pos;
    return TRUE;
}

UINT GetCaretBlinkTime() {
    std::lock_guard<std::mutex> guard(carets().lock);
    return carets().blink;
}

BOOL SetCaretBlinkTime(UINT ms) {
    std::lock_guard<std::mutex> guard(carets().lock);
    carets().blink = ms;
    return TRUE;
}

namespace talvo::user {

void CaretPaintBegin(HWND window) {
    CaretState erase;
    {
        std::lock_guard<std::mutex> guard(carets().lock);
        CaretState* s = mine(window);
        // A second begin before the end changes nothing, so the pixels are not inverted twice.
        if (!s || s->paintHidden) return;
        s->paintHidden = true;
        if (!s->drawn) return;
        s->drawn = false;
        erase = *s;
    }
    invert(erase);
}

void CaretPaintEnd(HWND window) {
    CaretState draw;
    {
        std::lock_guard<std::mutex> guard(carets().lock);
        CaretState* s = mine(window);
        if (!s || !s->paintHidden) return;
        s->paintHidden = false;
        // Looks at the count as it is now, so a HideCaret made during painting keeps the caret
        // away.
        if (s->hidden > 0) return;
        s->drawn = true;
        draw = *s;
    }
    invert(draw);
}

void CaretWindowGone(HWND window) {
    std::lock_guard<std::mutex> guard(carets().lock);
    // Goes through all threads, not just the caller's. Entries are dropped without inverting, as
    // the window no longer has pixels to restore.
    for (auto it = carets().byThread.begin(); it != carets().byThread.end();) {
        if (it->second.hwnd == window)
            it = carets().byThread.erase(it);
        else
            ++it;
    }
}

}  // namespace talvo::user
