// The pad on the stretch Settings page: a grid with a marker whose horizontal place is the
// duration change and whose vertical place the pitch change, both -1..1 with 0 at the centre.
// The left button drags the marker; with Shift it snaps to the centre lines or the diagonal.
#pragma once

#include "platform/win/Types.h"
#include "platform/user/Message.h"

// Told of each position the user moves the marker to.
struct IXYControlCallback {
    virtual void OnXYMoved(double x, double y) = 0;

protected:
    ~IXYControlCallback() = default;
};

class CXYControl {
public:
    CXYControl() = default;
    CXYControl(const CXYControl&) = delete;
    CXYControl& operator=(const CXYControl&) = delete;
    ~CXYControl();

    // The window class "XYCtl" of the module (a second registration fails quietly).
    static void RegisterWindowClass(HINSTANCE instance);
    // Takes the place of the dialog's placeholder control: a square whose side is the
    // placeholder's height rounded up to a multiple of 10, plus 2 pixels. Null when no window.
    HWND Create(HINSTANCE instance, HWND dialog, int placeholderId, IXYControlCallback* callback);
    // FALSE when the position is unchanged (TRUE without a window, which changes nothing).
    BOOL SetPosition(double x, double y);
    // Off: x is held at 0.
    void EnableHorizontal(BOOL enabled) { m_horizontal = enabled; }

    HWND Window() const { return m_window; }
    double X() const { return m_x; }
    double Y() const { return m_y; }
    // The marker's pixel in the client area.
    POINT Marker() const;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void Track(int mx, int my, WPARAM keys);
    void EndDrag();
    void Paint();
    void InvalidateMarker();
    void DropObjects();

    HWND m_window = nullptr;
    RECT m_area{};
    double m_x = 0.0, m_y = 0.0;
    BOOL m_horizontal = TRUE;
    HBRUSH m_background = nullptr;
    HPEN m_grid = nullptr, m_marker = nullptr;
    IXYControlCallback* m_callback = nullptr;
};
