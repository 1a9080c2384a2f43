/*
 * Runs a square pad as a child window: WindowProc finds the object through a pointer kept in the
 * window's extra bytes and passes messages to Handle. Mouse messages go on to Track, which turns
 * pixels into a position, stores it through SetPosition and tells the callback; a direct
 * SetPosition call repaints but tells nobody. RegisterWindowClass has to run before Create. The
 * GDI objects are made ahead of the window and dropped when it is destroyed, or in the destructor.
 */
#include "stretch/plugin/XYControl.h"

#include <algorithm>
#include <cmath>

#include "platform/gdi/Gdi.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"

namespace {

constexpr WCHAR kClassName[] = u"XYCtl";

}  // namespace

// The stored pointer is cleared first, so the WM_DESTROY sent by DestroyWindow goes to the default
// procedure and not to an object being torn down. That is why DropObjects is called here as well.
CXYControl::~CXYControl() {
    if (m_window && IsWindow(m_window)) {
        SetWindowLongPtrW(m_window, 0, 0);
        DestroyWindow(m_window);
    }
    DropObjects();
}

void CXYControl::RegisterWindowClass(HINSTANCE instance) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &CXYControl::WindowProc;
    // Room for one pointer at offset 0, where WindowProc keeps the object.
    wc.cbWndExtra = int(sizeof(void*));
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = kClassName;
    RegisterClassW(&wc);  // a second registration fails, which is fine
}

HWND CXYControl::Create(HINSTANCE instance, HWND dialog, int placeholderId, IXYControlCallback* callback) {
    HWND placeholder = GetDlgItem(dialog, placeholderId);
    if (!placeholder) return nullptr;
    RECT r{};
    GetClientRect(placeholder, &r);
    // Both corners are converted to dialog coordinates, which a child window's position needs;
    // this must happen while the placeholder still exists.
    MapWindowPoints(placeholder, dialog, reinterpret_cast<LPPOINT>(&r), 2);
    DestroyWindow(placeholder);
    // A height of 94 gives (94 + 9) / 10 * 10 = 100, so the window is 102 pixels wide and m_area
    // 100, or 10 pixels for each of the ten columns.
    const int side = (r.bottom - r.top + 9) / 10 * 10;
    m_callback = callback;
    m_background = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    m_grid = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    m_marker = CreatePen(PS_SOLID, 1, RGB(0, 0, 127));
    // The object travels as the creation parameter; WM_CREATE arrives inside this call, so
    // m_window is already set when it returns.
    m_window = CreateWindowExW(0, kClassName, u"", WS_CHILD | WS_VISIBLE, r.left, r.top, side + 2, side + 2, dialog,
                               reinterpret_cast<HMENU>(static_cast<LONG_PTR>(placeholderId)), instance, this);
    if (!m_window) DropObjects();
    return m_window;
}

POINT CXYControl::Marker() const {
    // Each product cut toward zero before it is placed.
    const int w = m_area.right - m_area.left, h = m_area.bottom - m_area.top;
    // Pixels grow downwards, so y is taken off the bottom: in an area of 0..100, the position
    // (0.5, 0.5) is pixel (75, 25).
    return POINT{m_area.left + int(w * (m_x + 1) / 2), m_area.bottom - int(h * (m_y + 1) / 2)};
}

void CXYControl::InvalidateMarker() {
    const POINT p = Marker();
    // The marker's cross reaches 5 pixels from its centre, so this square covers it with a pixel
    // to spare; widen both together.
    const RECT square{p.x - 6, p.y - 6, p.x + 7, p.y + 7};
    InvalidateRect(m_window, &square, TRUE);
}

BOOL CXYControl::SetPosition(double x, double y) {
    if (!m_window) return TRUE;
    if (x == m_x && y == m_y) return FALSE;
    // InvalidateMarker reads m_x and m_y, so it runs once before the change to clear the old place
    // and once after it to draw the new one.
    InvalidateMarker();
    m_x = x;
    m_y = y;
    InvalidateMarker();
    return TRUE;
}

void CXYControl::Track(int mx, int my, WPARAM keys) {
    // At least 1, so an area with no size does not divide by zero.
    const int w = std::max<int>(m_area.right - m_area.left, 1), h = std::max<int>(m_area.bottom - m_area.top, 1);
    // The cursor is confined to the area while dragging; a point reported past it counts as its edge.
    double y = std::clamp(1.0 - 2.0 * my / h, -1.0, 1.0);
    double x = m_horizontal ? std::clamp(2.0 * mx / w - 1.0, -1.0, 1.0) : 0.0;
    // Shift picks the nearest of three lines: y = 0, x = 0 or y = -x. From (0.8, 0.1) the
    // distances are 0.1, 0.8 and about 0.64, so y becomes 0; from (0.5, -0.4) the diagonal wins
    // and y becomes -0.5. Ties go to the diagonal.
    if (keys & MK_SHIFT) {
        const double a = std::fabs(y), b = std::fabs(x), c = std::fabs(x + y) / std::sqrt(2.0);
        if (a < b && a < c)
            y = 0.0;
        else if (a > b && b < c)
            x = 0.0;
        else
            y = -x;
    }
    if (SetPosition(x, y) && m_callback) m_callback->OnXYMoved(m_x, m_y);
}

// Capture is the only sign of a drag. This also runs when no drag is on, so capture is released
// only if this window holds it.
void CXYControl::EndDrag() {
    ClipCursor(nullptr);
    if (GetCapture() == m_window) ReleaseCapture();
}

// The handles are nulled so that a second call, from the destructor after WM_DESTROY, deletes
// nothing twice.
void CXYControl::DropObjects() {
    if (m_background) DeleteObject(m_background);
    if (m_grid) DeleteObject(m_grid);
    if (m_marker) DeleteObject(m_marker);
    m_background = nullptr;
    m_grid = m_marker = nullptr;
}

void CXYControl::Paint() {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(m_window, &ps);
    if (!dc) return;
    if (ps.fErase && m_background) {
        RECT client{};
        GetClientRect(m_window, &client);
        FillRect(dc, &client, m_background);
    }
    const RECT& a = m_area;
    HGDIOBJ old = SelectObject(dc, m_grid);
    // Multiplying before dividing keeps rounding from adding up across the lines. LineTo leaves
    // out its end pixel, hence the + 1.
    for (int i = 0; i <= 10; ++i) {
        const int x = a.left + (a.right - a.left) * i / 10;
        MoveToEx(dc, x, a.top, nullptr);
        LineTo(dc, x, a.bottom + 1);
    }
    for (int i = 0; i <= 24; ++i) {
        const int y = a.top + (a.bottom - a.top) * i / 24;
        MoveToEx(dc, a.left, y, nullptr);
        LineTo(dc, a.right + 1, y);
    }
    SelectObject(dc, GetStockObject(BLACK_PEN));
    MoveToEx(dc, (a.left + a.right) / 2, a.top, nullptr);
    LineTo(dc, (a.left + a.right) / 2, a.bottom + 1);
    MoveToEx(dc, a.left, (a.top + a.bottom) / 2, nullptr);
    LineTo(dc, a.right + 1, (a.top + a.bottom) / 2);
    SelectObject(dc, m_grid);
    // The diagonal y = -x that Shift snaps to.
    MoveToEx(dc, a.left, a.top, nullptr);
    LineTo(dc, a.right, a.bottom);
    SelectObject(dc, m_marker);
    // A hollow brush lets the grid show through the marker's square.
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    const POINT p = Marker();
    Rectangle(dc, p.x - 3, p.y - 3, p.x + 4, p.y + 4);
    MoveToEx(dc, p.x - 5, p.y, nullptr);
    LineTo(dc, p.x + 6, p.y);
    MoveToEx(dc, p.x, p.y - 5, nullptr);
    LineTo(dc, p.x, p.y + 6);
    // The old objects go back before EndPaint, so no pen of ours is still selected when
    // DropObjects deletes it.
    SelectObject(dc, oldBrush);
    SelectObject(dc, old);
    EndPaint(m_window, &ps);
}

LRESULT CXYControl::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SIZE: {
        RECT client{};
        GetClientRect(m_window, &client);
        // Two pixels less than the client area, so the lines drawn on the right and bottom edges
        // stay inside the window.
        m_area = RECT{client.left, client.top, client.right - 2, client.bottom - 2};
        return 0;
    }
    case WM_PAINT:
        Paint();
        return 0;
    case WM_LBUTTONDOWN: {
        // The rectangle is converted as two points, top left and bottom right, because ClipCursor
        // takes screen coordinates.
        RECT screen = m_area;
        ClientToScreen(m_window, reinterpret_cast<LPPOINT>(&screen.left));
        ClientToScreen(m_window, reinterpret_cast<LPPOINT>(&screen.right));
        ClipCursor(&screen);
        SetCapture(m_window);
        Track(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), wParam);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (GetCapture() == m_window) Track(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), wParam);
        return 0;
    case WM_LBUTTONUP:
        if (GetCapture() == m_window) {
            // The release point counts as a last move, so it is tracked before capture goes.
            Track(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), wParam);
            EndDrag();
        }
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE && GetCapture() == m_window) EndDrag();
        return 0;
    case WM_KEYUP:
        return 0;
    case WM_CANCELMODE:
        EndDrag();
        return 0;
    case WM_GETDLGCODE:
        // Without this the dialog would take Escape for itself and WM_KEYDOWN would not see it.
        return DLGC_WANTALLKEYS;
    case WM_DESTROY:
        EndDrag();
        DropObjects();
        // A null m_window makes SetPosition do nothing and keeps the destructor from destroying
        // the window again.
        m_window = nullptr;
        return 0;
    default:
        return DefWindowProcW(m_window, message, wParam, lParam);
    }
}

LRESULT CALLBACK CXYControl::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* self = create ? static_cast<CXYControl*>(create->lpCreateParams) : nullptr;
        // Returning -1 makes CreateWindowExW fail.
        if (!self) return -1;
        SetWindowLongPtrW(window, 0, reinterpret_cast<LONG_PTR>(self));
        self->m_window = window;
        RECT client{};
        GetClientRect(window, &client);
        self->m_area = RECT{client.left, client.top, client.right - 2, client.bottom - 2};
        return 0;
    }
    auto* self = reinterpret_cast<CXYControl*>(GetWindowLongPtrW(window, 0));
    if (!self) return DefWindowProcW(window, message, wParam, lParam);
    const LRESULT result = self->Handle(message, wParam, lParam);
    // Cleared after Handle, which has nulled m_window; later messages such as WM_NCDESTROY then
    // take the default path with the real window handle.
    if (message == WM_DESTROY) SetWindowLongPtrW(window, 0, 0);
    return result;
}
