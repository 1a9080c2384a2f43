// A window class that records the messages its windows get, and a fixture that cleans up.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"

namespace talvotest {

struct Seen {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class WindowFixture : public ::testing::Test {
public:
    // Messages the recording class's windows received, in order.
    static std::vector<Seen>& log();
    // Called first for every message; set *handled to answer it instead of DefWindowProcW.
    static std::function<LRESULT(HWND, UINT, WPARAM, LPARAM, bool*)>& hook();

    static const WCHAR* kClass;          // CS_DBLCLKS, white background
    static const WCHAR* kPlainClass;     // no CS_DBLCLKS, button-face background

protected:
    void SetUp() override;
    void TearDown() override;

    HWND make(LPCWSTR cls, LPCWSTR text, DWORD style, int x, int y, int w, int h, HWND parent = nullptr,
              int id = 0, DWORD exStyle = 0);
    // Takes and dispatches what is queued (including WM_PAINT and due timers).
    void pump();
    // The logged messages of one kind (or all, for 0) for one window (or all, for null).
    std::vector<Seen> only(UINT message, HWND hwnd = nullptr) const;
    void clearLog() { log().clear(); }

    std::vector<HWND> m_windows;
};

}  // namespace talvotest
