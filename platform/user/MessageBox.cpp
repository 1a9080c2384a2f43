#include "platform/user/MessageBox.h"

#include <deque>
#include <mutex>

#include "platform/win/Errors.h"

namespace {

struct State {
    std::mutex lock;
    std::deque<int> script;
    std::deque<MessageBoxRecord> log;
};

State& state() {
    static State* s = new State;  // usable until the very end of the process
    return *s;
}

const size_t kLogLimit = 256;

// The buttons of a box type, left to right; 0 ends the list.
const int* buttonsOf(UINT type) {
    static const int kButtons[7][4] = {
        {IDOK, 0},
        {IDOK, IDCANCEL, 0},
        {IDABORT, IDRETRY, IDIGNORE, 0},
        {IDYES, IDNO, IDCANCEL, 0},
        {IDYES, IDNO, 0},
        {IDRETRY, IDCANCEL, 0},
        {IDCANCEL, IDTRYAGAIN, IDCONTINUE, 0},
    };
    UINT set = type & MB_TYPEMASK;
    return set < 7 ? kButtons[set] : nullptr;
}

}  // namespace

int MessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
    const int* buttons = buttonsOf(type);
    if (!buttons) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int count = 0;
    while (buttons[count]) ++count;
    int index = static_cast<int>((type & MB_DEFMASK) >> 8);
    int answer = buttons[index < count ? index : 0];

    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.script.empty()) {
        int scripted = s.script.front();
        s.script.pop_front();
        for (int i = 0; i < count; ++i)
            if (buttons[i] == scripted) answer = scripted;
    }
    MessageBoxRecord record{text ? text : u"", caption ? caption : u"Error", type, answer};
    s.log.push_back(std::move(record));
    if (s.log.size() > kLogLimit) s.log.pop_front();
    return answer;
}

void MessageBoxScriptAnswer(int answer) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.script.push_back(answer);
}

void MessageBoxClearScript() {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.script.clear();
}

std::vector<MessageBoxRecord> MessageBoxLog() {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return std::vector<MessageBoxRecord>(s.log.begin(), s.log.end());
}

void MessageBoxClearLog() {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.log.clear();
}
