#include "tests/platform/user/WindowFixture.h"

namespace talvotest {

namespace {

LRESULT CALLBACK recordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowFixture::log().push_back({hwnd, message, wParam, lParam});
    if (WindowFixture::hook()) {
        bool handled = false;
        LRESULT r = WindowFixture::hook()(hwnd, message, wParam, lParam, &handled);
        if (handled) return r;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void registerOnce() {
    static bool done = [] {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = recordingProc;
        wc.cbWndExtra = 16;
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOW + 1));
        wc.lpszClassName = WindowFixture::kClass;
        EXPECT_NE(RegisterClassExW(&wc), 0);
        wc.style = 0;
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_BTNFACE + 1));
        wc.lpszClassName = WindowFixture::kPlainClass;
        EXPECT_NE(RegisterClassExW(&wc), 0);
        return true;
    }();
    (void)done;
}

}  // namespace

const WCHAR* WindowFixture::kClass = u"Talvo.Test.Recorder";
const WCHAR* WindowFixture::kPlainClass = u"Talvo.Test.Plain";

std::vector<Seen>& WindowFixture::log() {
    static std::vector<Seen> l;
    return l;
}

std::function<LRESULT(HWND, UINT, WPARAM, LPARAM, bool*)>& WindowFixture::hook() {
    static std::function<LRESULT(HWND, UINT, WPARAM, LPARAM, bool*)> h;
    return h;
}

void WindowFixture::SetUp() {
    registerOnce();
    hook() = nullptr;
    DisplayResetInput();
    pump();
    clearLog();
}

void WindowFixture::TearDown() {
    hook() = nullptr;
    for (HWND h : m_windows)
        if (IsWindow(h)) DestroyWindow(h);
    pump();
    clearLog();
    DisplayResetInput();
}

HWND WindowFixture::make(LPCWSTR cls, LPCWSTR text, DWORD style, int x, int y, int w, int h, HWND parent, int id,
                         DWORD exStyle) {
    HWND hwnd = CreateWindowExW(exStyle, cls, text, style, x, y, w, h, parent,
                                reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
    if (hwnd) m_windows.push_back(hwnd);
    return hwnd;
}

void WindowFixture::pump() {
    MSG msg;
    for (int guard = 0; guard < 10000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++guard) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

std::vector<Seen> WindowFixture::only(UINT message, HWND hwnd) const {
    std::vector<Seen> out;
    for (const Seen& s : log())
        if ((!message || s.message == message) && (!hwnd || s.hwnd == hwnd)) out.push_back(s);
    return out;
}

}  // namespace talvotest
