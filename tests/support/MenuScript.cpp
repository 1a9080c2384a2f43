#include "tests/support/MenuScript.h"

#include <deque>
#include <mutex>

#include "platform/user/DisplayServices.h"
#include "tests/support/TestDisplay.h"

namespace {

using talvo::user::MenuChoice;

class Script {
public:
    MenuChoice Choose(const talvo::user::MenuRequest& request) {
        std::lock_guard<std::mutex> guard(lock);
        last = {request.menu, request.flags, request.pt, request.owner};
        if (choices.empty()) return MenuChoice{};
        MenuChoice next = choices.front();
        choices.pop_front();
        return next;
    }
    void Push(const MenuChoice& choice) {
        std::lock_guard<std::mutex> guard(lock);
        choices.push_back(choice);
    }

    std::mutex lock;
    std::deque<MenuChoice> choices;
    MenuTrackRecord last = {};
};

Script& script() {
    static Script* s = new Script;  // never destroyed: a menu may still open at exit
    return *s;
}

// Installed before any test runs: this file is linked because a test scripts a menu.
const bool g_installed = talvotest::UseTestDisplayFromTheStart();

}  // namespace

talvo::user::MenuChoice MenuScriptChoose(const talvo::user::MenuRequest& request) {
    return script().Choose(request);
}

void MenuScriptPick(UINT command) {
    MenuChoice c;
    c.dismiss = false;
    c.command = command;
    script().Push(c);
}

void MenuScriptPickPath(const std::vector<UINT>& positions) {
    MenuChoice c;
    c.dismiss = false;
    c.byPath = true;
    c.path = positions;
    script().Push(c);
}

void MenuScriptDismiss() { script().Push(MenuChoice{}); }

void MenuScriptClear() {
    std::lock_guard<std::mutex> guard(script().lock);
    script().choices.clear();
}

size_t MenuScriptPending() {
    std::lock_guard<std::mutex> guard(script().lock);
    return script().choices.size();
}

MenuTrackRecord MenuLastTrack() {
    std::lock_guard<std::mutex> guard(script().lock);
    return script().last;
}
