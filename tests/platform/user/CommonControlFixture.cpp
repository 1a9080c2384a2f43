#include "tests/platform/user/CommonControlFixture.h"

namespace talvotest {

void CommonControlFixture::SetUp() {
    WindowFixture::SetUp();
    hook() = [this](HWND hwnd, UINT message, WPARAM, LPARAM lParam, bool* handled) -> LRESULT {
        if (hwnd != panel || message != WM_NOTIFY) return 0;
        auto* h = reinterpret_cast<NMHDR*>(lParam);
        Notice n = {};
        n.from = h->hwndFrom;
        n.id = h->idFrom;
        n.code = h->code;
        if (h->code == UDN_DELTAPOS) n.updown = *reinterpret_cast<NMUPDOWN*>(lParam);
        if (h->code == TTN_GETDISPINFOW) n.disp = *reinterpret_cast<NMTTDISPINFOW*>(lParam);
        notices.push_back(n);
        if (answer) {
            *handled = true;
            return answer(h);
        }
        return 0;
    };
    panel = make(kPlainClass, u"Panel", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 300);
    pump();
    clearLog();
}

void CommonControlFixture::TearDown() {
    answer = nullptr;
    WindowFixture::TearDown();
}

POINT CommonControlFixture::screen(HWND hwnd, int x, int y) {
    POINT pt = {x, y};
    ClientToScreen(hwnd, &pt);
    return pt;
}

void CommonControlFixture::click(HWND hwnd, int x, int y) {
    POINT pt = screen(hwnd, x, y);
    DisplayClick(MouseButton::Left, pt.x, pt.y);
    pump();
}

void CommonControlFixture::key(UINT vk) {
    DisplayKeyDown(vk);
    DisplayKeyUp(vk);
    pump();
}

void CommonControlFixture::relayToTip(HWND tip, UINT message, int x, int y) {
    POINT pt = screen(panel, x, y);
    DisplayMouseMove(pt.x, pt.y);
    MSG msg = {};
    msg.hwnd = panel;
    msg.message = message;
    msg.lParam = MAKELPARAM(x, y);
    if (IsWindow(tip)) SendMessageW(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
}

std::vector<UINT> CommonControlFixture::codes() const {
    std::vector<UINT> out;
    for (const Notice& n : notices) out.push_back(n.code);
    return out;
}

std::vector<Scroll> CommonControlFixture::scrolls() const {
    std::vector<Scroll> out;
    for (const Seen& s : log())
        if (s.hwnd == panel && (s.message == WM_VSCROLL || s.message == WM_HSCROLL))
            out.push_back(
                {s.message, LOWORD(s.wParam), static_cast<short>(HIWORD(s.wParam)), reinterpret_cast<HWND>(s.lParam)});
    return out;
}

void CommonControlFixture::clearAll() {
    clearLog();
    notices.clear();
}

}  // namespace talvotest
