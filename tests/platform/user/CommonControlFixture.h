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
    void SetUp() override;
    void TearDown() override;
    // Client point of a window on the screen.
    POINT screen(HWND hwnd, int x, int y);
    void click(HWND hwnd, int x, int y);
    void key(UINT vk);
    // Moves the mouse to a point of the panel and relays that message to a tooltip by hand.
    void relayToTip(HWND tip, UINT message, int x, int y);
    std::vector<UINT> codes() const;
    std::vector<Scroll> scrolls() const;
    void clearAll();

    HWND panel = nullptr;
    std::vector<Notice> notices;
    // Answers the panel's WM_NOTIFY when set.
    std::function<LRESULT(NMHDR*)> answer;
};

}  // namespace talvotest
