#include "tests/support/CommonDialogScript.h"

#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/user/Display.h"
#include "tests/support/InFrontOfHeadless.h"

namespace {

struct Scripted {
    CommonDialogKind kind;
    CommonDialogAnswer answer;
};

struct Script {
    std::mutex lock;
    std::deque<Scripted> answers;
};

Script& script() {
    static Script* s = new Script;  // never destroyed: a dialog may still ask at exit
    return *s;
}

// The headless display with the script answering the common dialogs.
class ScriptedDisplay final : public talvotest::InFrontOfHeadless {
public:
    CommonDialogAnswer AnswerCommonDialog(CommonDialogKind kind) override {
        Script& s = script();
        std::lock_guard<std::mutex> guard(s.lock);
        for (auto it = s.answers.begin(); it != s.answers.end(); ++it) {
            if (it->kind != kind) continue;
            CommonDialogAnswer answer = std::move(it->answer);
            s.answers.erase(it);
            return answer;
        }
        return h.AnswerCommonDialog(kind);
    }
};

void Push(CommonDialogKind kind, CommonDialogAnswer answer) {
    // Only in front of the headless display: a real one (or a test's own) keeps its answers.
    if (&Display() == &DisplayBackend::Headless()) DisplaySetBackend(std::make_unique<ScriptedDisplay>());
    Script& s = script();
    std::lock_guard<std::mutex> guard(s.lock);
    s.answers.push_back({kind, std::move(answer)});
}

}  // namespace

void CommonDialogScriptPath(CommonDialogKind kind, const std::u16string& path) {
    CommonDialogAnswer a;
    a.type = CommonDialogAnswer::Path;
    a.path = path;
    Push(kind, std::move(a));
}

void CommonDialogScriptCancel(CommonDialogKind kind) {
    CommonDialogAnswer a;
    a.type = CommonDialogAnswer::Cancel;
    Push(kind, std::move(a));
}

void CommonDialogScriptInteractive(CommonDialogKind kind) {
    CommonDialogAnswer a;
    a.type = CommonDialogAnswer::Interactive;
    Push(kind, std::move(a));
}

void CommonDialogClearScript() {
    Script& s = script();
    std::lock_guard<std::mutex> guard(s.lock);
    s.answers.clear();
}
