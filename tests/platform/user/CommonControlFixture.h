// A panel to put common controls on, which records the WM_NOTIFY and scroll messages it gets
// (notification structures are copied while they are alive) and can answer notifications.
#pragma once

#include <functional>
#include <vector>

#include "platform/user/CommCtrl.h"
#include "tests/platform/user/WindowFixture.h"

namespace talvotest {

struct Notice {
    HWND from;
    UINT_PTR id;
    UINT code;
    NMUPDOWN updown;      // for UDN_DELTAPOS
    NMTTDISPINFOW disp;   // for TTN_GETDISPINFOW (as sent)
};

struct Scroll {
    UINT message;
    int code;
    int pos;
    HWND from;
};

class CommonControlFixture : public WindowFixture {
protected:
    void SetUp() override {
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
    void TearDown() override {
        answer = nullptr;
        WindowFixture::TearDown();
    }
    // Client point of a window on the screen.
    POINT screen(HWND hwnd, int x, int y) {
        POINT pt = {x, y};
        ClientToScreen(hwnd, &pt);
        return pt;
    }
    void click(HWND hwnd, int x, int y) {
        POINT pt = screen(hwnd, x, y);
        DisplayClick(MouseButton::Left, pt.x, pt.y);
        pump();
    }
    void key(UINT vk) {
        DisplayKeyDown(vk);
        DisplayKeyUp(vk);
        pump();
    }
    // Moves the mouse to a point of the panel and relays that message to a tooltip by hand.
    void relayToTip(HWND tip, UINT message, int x, int y) {
        POINT pt = screen(panel, x, y);
        DisplayMouseMove(pt.x, pt.y);
        MSG msg = {};
        msg.hwnd = panel;
        msg.message = message;
        msg.lParam = MAKELPARAM(x, y);
        if (IsWindow(tip)) SendMessageW(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
    }
    std::vector<UINT> codes() const {
        std::vector<UINT> out;
        for (const Notice& n : notices) out.push_back(n.code);
        return out;
    }
    std::vector<Scroll> scrolls() const {
        std::vector<Scroll> out;
        for (const Seen& s : log())
            if (s.hwnd == panel && (s.message == WM_VSCROLL || s.message == WM_HSCROLL))
                out.push_back({s.message, LOWORD(s.wParam), static_cast<short>(HIWORD(s.wParam)),
                               reinterpret_cast<HWND>(s.lParam)});
        return out;
    }
    void clearAll() {
        clearLog();
        notices.clear();
    }

    HWND panel = nullptr;
    std::vector<Notice> notices;
    // Answers the panel's WM_NOTIFY when set.
    std::function<LRESULT(NMHDR*)> answer;
};

}  // namespace talvotest
