#include "tests/support/MessageBoxScript.h"

#include <deque>
#include <mutex>

#include "tests/support/TestDisplay.h"

namespace {

constexpr size_t kLogLimit = 256;

class Script final {
public:
    int Answer(LPCWSTR text, LPCWSTR caption, UINT type, const int* buttons, int defaultAnswer) {
        std::function<void()> seeing;
        {
            std::lock_guard<std::mutex> guard(lock);
            seeing.swap(look);
        }
        if (seeing) seeing();
        std::lock_guard<std::mutex> guard(lock);
        int answer = defaultAnswer;
        if (!script.empty()) {
            const int scripted = script.front();
            script.pop_front();
            for (int i = 0; buttons[i]; ++i)
                if (buttons[i] == scripted) answer = scripted;
        }
        log.push_back(MessageBoxRecord{text ? text : u"", caption ? caption : u"Error", type, answer});
        if (log.size() > kLogLimit) log.pop_front();
        return answer;
    }

    std::mutex lock;
    std::deque<int> script;
    std::deque<MessageBoxRecord> log;
    std::function<void()> look;
};

Script& script() {
    static Script* s = new Script;  // never destroyed: a box may still be asked at exit
    return *s;
}

// Installed before any test runs: this file is linked because a test scripts or reads boxes.
const bool g_installed = talvotest::UseTestDisplayFromTheStart();

}  // namespace

int MessageBoxScriptedAnswer(LPCWSTR text, LPCWSTR caption, UINT type, const int* buttons, int defaultAnswer) {
    return script().Answer(text, caption, type, buttons, defaultAnswer);
}

void MessageBoxScriptAnswer(int answer) {
    std::lock_guard<std::mutex> guard(script().lock);
    script().script.push_back(answer);
}

void MessageBoxClearScript() {
    std::lock_guard<std::mutex> guard(script().lock);
    script().script.clear();
    script().look = nullptr;
}

void MessageBoxScriptWhileShown(std::function<void()> look) {
    std::lock_guard<std::mutex> guard(script().lock);
    script().look = std::move(look);
}

std::vector<MessageBoxRecord> MessageBoxLog() {
    std::lock_guard<std::mutex> guard(script().lock);
    return std::vector<MessageBoxRecord>(script().log.begin(), script().log.end());
}

void MessageBoxClearLog() {
    std::lock_guard<std::mutex> guard(script().lock);
    script().log.clear();
}
