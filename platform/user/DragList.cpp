// Drag list boxes: a subclass of the list box that reports drags to its parent, the item under a
// point with scrolling at the edges, and the parent's insertion arrow.
#include <algorithm>

#include "platform/gdi/Gdi.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"

namespace {

constexpr UINT_PTR kDragListId = 0x44524C42;  // one subclass per list box
// The property holds a heap RECT that DrawInsert allocates. DrawInsert frees it when the arrow is
// taken away, and WM_NCDESTROY frees whatever is left.
constexpr const char16_t* kInsertProp = u"Talvo.DragListInsert";

// One per list box, passed to DragListProc as its reference data. MakeDragList allocates it and
// WM_NCDESTROY deletes it.
struct DragState {
    bool dragging = false;
};

UINT DragListMessage() {
    static const UINT message = RegisterWindowMessageW(DRAGLISTMSGSTRING);
    return message;
}

// The info lives on this stack frame, so the parent may use the pointer only while it handles the
// message. With no parent the answer is 0, which DL_BEGINDRAG takes as a refusal.
LRESULT Notify(HWND listBox, UINT code, LPARAM clientPoint) {
    DRAGLISTINFO info = {code, listBox, {GET_X_LPARAM(clientPoint), GET_Y_LPARAM(clientPoint)}};
    ClientToScreen(listBox, &info.ptCursor);
    HWND parent = GetParent(listBox);
    if (!parent) return 0;
    return SendMessageW(parent, DragListMessage(), static_cast<WPARAM>(GetDlgCtrlID(listBox)), reinterpret_cast<LPARAM>(&info));
}

LPARAM CursorClientPoint(HWND listBox) {
    POINT pt = {0, 0};
    GetCursorPos(&pt);
    ScreenToClient(listBox, &pt);
    // The casts keep the low 16 bits, so a point left of or above the client area survives: -5
    // packs as 0xFFFB and GET_X_LPARAM reads it back as -5.
    return MAKELPARAM(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y));
}

// The flag makes this run once per drag, so the parent hears either a drop or a cancel, not both.
void EndDrag(HWND listBox, DragState* s, bool cancelled, LPARAM clientPoint) {
    if (!s->dragging) return;
    s->dragging = false;  // before the capture goes, whose loss would cancel again
    if (GetCapture() == listBox) ReleaseCapture();
    Notify(listBox, cancelled ? DL_CANCELDRAG : DL_DROPPED, clientPoint);
}

LRESULT CALLBACK DragListProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR ref) {
    auto* s = reinterpret_cast<DragState*>(ref);
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        LRESULT r = DefSubclassProc(hwnd, message, wParam, lParam);
        // Only a press the list box took itself (it selects and captures) starts a drag.
        if (!s->dragging && IsWindow(hwnd) && GetCapture() == hwnd && Notify(hwnd, DL_BEGINDRAG, lParam)) s->dragging = true;
        return r;
    }
    case WM_MOUSEMOVE:
        if (!s->dragging) break;
        // The parent's answer picks the cursor; any other value leaves it as it is. The list box
        // does not see the move, so its own tracking stays out of the drag.
        switch (Notify(hwnd, DL_DRAGGING, lParam)) {
        case DL_STOPCURSOR: SetCursor(LoadCursorW(nullptr, IDC_NO)); break;
        case DL_COPYCURSOR:
        case DL_MOVECURSOR: SetCursor(LoadCursorW(nullptr, IDC_ARROW)); break;
        default: break;
        }
        return 0;
    case WM_LBUTTONUP:
        if (!s->dragging) break;
        EndDrag(hwnd, s, false, lParam);
        return 0;
    case WM_KEYDOWN:
        if (!s->dragging || wParam != VK_ESCAPE) break;
        EndDrag(hwnd, s, true, CursorClientPoint(hwnd));
        return 0;
    case WM_RBUTTONDOWN:
        if (!s->dragging) break;
        EndDrag(hwnd, s, true, lParam);
        return 0;
    case WM_CAPTURECHANGED:
        // lParam is the window gaining the capture. Losing it to another window cancels the drag,
        // and the list box still gets the message afterwards.
        if (s->dragging && reinterpret_cast<HWND>(lParam) != hwnd) EndDrag(hwnd, s, true, CursorClientPoint(hwnd));
        break;
    case WM_NCDESTROY: {
        // The subclass comes off before its state is deleted, so no later message can reach a
        // freed DragState. The last call passes the message on without using the state.
        RemoveWindowSubclass(hwnd, DragListProc, kDragListId);
        delete reinterpret_cast<RECT*>(RemovePropW(hwnd, kInsertProp));
        delete s;
        return DefSubclassProc(hwnd, message, wParam, lParam);
    }
    default: break;
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

}  // namespace

BOOL MakeDragList(HWND listBox) {
    if (!IsWindow(listBox)) return FALSE;
    const DWORD style = static_cast<DWORD>(GetWindowLongW(listBox, GWL_STYLE));
    if (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) return FALSE;
    // A second call keeps the state already attached, so a drag under way is not reset.
    if (GetWindowSubclass(listBox, DragListProc, kDragListId, nullptr)) return TRUE;
    DragListMessage();
    auto* s = new DragState();
    if (!SetWindowSubclass(listBox, DragListProc, kDragListId, reinterpret_cast<DWORD_PTR>(s))) {
        // Ownership passes to the subclass only when it is installed.
        delete s;
        return FALSE;
    }
    return TRUE;
}

int LBItemFromPt(HWND listBox, POINT screenPoint, BOOL autoScroll) {
    if (!IsWindow(listBox)) return -1;
    POINT pt = screenPoint;
    ScreenToClient(listBox, &pt);
    RECT rc;
    GetClientRect(listBox, &rc);
    if (pt.x < rc.left || pt.x >= rc.right) return -1;
    const int top = static_cast<int>(SendMessageW(listBox, LB_GETTOPINDEX, 0, 0));
    const int count = static_cast<int>(SendMessageW(listBox, LB_GETCOUNT, 0, 0));
    if (pt.y < rc.top) {
        // Each call scrolls by one item at most and still returns -1, so continued scrolling needs
        // repeated calls.
        if (autoScroll && top > 0) SendMessageW(listBox, LB_SETTOPINDEX, static_cast<WPARAM>(top - 1), 0);
        return -1;
    }
    if (pt.y >= rc.bottom) {
        // With 10 items the top index stops at 9.
        if (autoScroll && top + 1 < count) {
            SendMessageW(listBox, LB_SETTOPINDEX, static_cast<WPARAM>(top + 1), 0);
            UpdateWindow(listBox);
        }
        return -1;
    }
    const LRESULT hit = SendMessageW(listBox, LB_ITEMFROMPOINT, 0, MAKELPARAM(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y)));
    // A nonzero high word means the point is on no item, such as the blank space below the last
    // one.
    if (HIWORD(hit)) return -1;
    return static_cast<int>(LOWORD(hit));
}

// An item from 0 to count puts the arrow at that insertion point, count meaning after the last
// item. Any other value, such as -1, clears it.
void DrawInsert(HWND parent, HWND listBox, int item) {
    if (!IsWindow(parent) || !IsWindow(listBox)) return;
    // The arrow's rectangle in the parent, kept on the list box, so the old one can be cleared.
    auto* last = reinterpret_cast<RECT*>(GetPropW(listBox, kInsertProp));
    if (!last) {
        last = new RECT{0, 0, 0, 0};
        SetPropW(listBox, kInsertProp, reinterpret_cast<HANDLE>(last));
    }
    RECT next = {0, 0, 0, 0};
    const int count = static_cast<int>(SendMessageW(listBox, LB_GETCOUNT, 0, 0));
    if (item >= 0 && item <= count) {
        RECT itemRect = {0, 0, 0, 0};
        if (item < count) {
            SendMessageW(listBox, LB_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&itemRect));
        } else if (count > 0) {
            SendMessageW(listBox, LB_GETITEMRECT, static_cast<WPARAM>(count - 1), reinterpret_cast<LPARAM>(&itemRect));
            // After the last item, the arrow points at that item's bottom edge.
            itemRect.top = itemRect.bottom;
        }
        POINT at = {0, itemRect.top};
        ClientToScreen(listBox, &at);
        ScreenToClient(parent, &at);
        RECT box;
        GetWindowRect(listBox, &box);
        POINT left = {box.left, box.top};
        ScreenToClient(parent, &left);
        // The arrow sits just left of the list box, centred on the insertion line: left.x 50 and
        // at.y 100 give {41, 96, 49, 105}, with the tip at (49, 100).
        next = {left.x - 9, at.y - 4, left.x - 1, at.y + 5};
    }
    if (EqualRect(last, &next)) return;
    if (!IsRectEmpty(last)) {
        RECT dirty = *last;
        InflateRect(&dirty, 1, 1);  // the outline's far edge too
        InvalidateRect(parent, &dirty, TRUE);
        // The parent repaints the old place now; a later repaint could wipe out a new arrow that
        // overlaps it.
        UpdateWindow(parent);
    }
    *last = next;
    if (IsRectEmpty(&next)) {
        RemovePropW(listBox, kInsertProp);
        delete last;
        return;
    }
    HDC dc = GetDC(parent);
    HBRUSH brush = CreateSolidBrush(GetSysColor(COLOR_WINDOWTEXT));
    HGDIOBJ oldBrush = SelectObject(dc, brush), oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    const POINT arrow[3] = {{next.left, next.top}, {next.right, (next.top + next.bottom) / 2}, {next.left, next.bottom}};
    Polygon(dc, arrow, 3);
    SelectObject(dc, oldPen);
    // The brush must be out of the DC before it is deleted.
    SelectObject(dc, oldBrush);
    DeleteObject(brush);
    ReleaseDC(parent, dc);
}
