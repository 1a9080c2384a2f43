// Steps for a nested modal loop, run one a timer tick while the loop waits. A script that runs
// out while the loop is still going asks the thread to quit, which ends the loop, so a test that
// goes wrong fails instead of hanging.
#pragma once

#include <functional>
#include <vector>

#include "platform/user/Message.h"
#include "platform/user/Window.h"

namespace talvotest {

struct ModalScript {
    std::vector<std::function<void()>> steps;
    size_t next = 0;
    bool quitAsked = false;

    // Runs loop (which enters the modal loop) with the steps ticking; a quit the script left is
    // taken off the queue.
    template <typename Loop>
    auto Run(Loop&& loop) {
        Current() = this;
        const UINT_PTR timer = SetTimer(nullptr, 0, USER_TIMER_MINIMUM, &Tick);
        auto result = loop();
        KillTimer(nullptr, timer);
        Current() = nullptr;
        MSG m;
        quitLeft = PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
        quitCode = quitLeft ? static_cast<int>(m.wParam) : -1;
        return result;
    }
    bool quitLeft = false;
    int quitCode = -1;

private:
    static ModalScript*& Current() {
        static ModalScript* current = nullptr;
        return current;
    }
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        ModalScript* s = Current();
        if (!s) return;
        if (s->next < s->steps.size()) {
            s->steps[s->next++]();
        } else if (!s->quitAsked) {
            s->quitAsked = true;
            PostQuitMessage(0);
        }
    }
};

}  // namespace talvotest
