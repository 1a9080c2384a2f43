/*
 * Holds a queue of scripted answers and a log of ended dialogs in one shared object, guarded by
 * one mutex. The scripting functions build an answer and pass it to Push, which queues it under
 * its dialog kind. A dialog that asks takes the oldest answer of its kind off the queue. Records
 * arrive separately when dialogs end, so clearing the script leaves the log alone, and the other
 * way round.
 */
#include "tests/support/CommonDialogScript.h"

#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "tests/support/TestDisplay.h"

namespace {

struct Scripted {
    CommonDialogKind kind;
    CommonDialogAnswer answer;
};

struct Script {
    std::mutex lock;
    std::deque<Scripted> answers;
    std::deque<CommonDialogRecord> ended;
};

const size_t kLogLimit = 256;

Script& script() {
    static Script* s = new Script;  // never destroyed: a dialog may still ask at exit
    return *s;
}

void Push(CommonDialogKind kind, CommonDialogAnswer answer) {
    Script& s = script();
    std::lock_guard<std::mutex> guard(s.lock);
    s.answers.push_back({kind, std::move(answer)});
}

// Linked because a test scripts a dialog or reads the log: the test display answers and records.
[[maybe_unused]] const bool g_installed = talvotest::UseTestDisplayFromTheStart();

}  // namespace

CommonDialogAnswer CommonDialogScriptedAnswer(CommonDialogKind kind) {
    Script& s = script();
    std::lock_guard<std::mutex> guard(s.lock);
    // Answers of other kinds are passed over and keep their places: with open, save, open queued,
    // a save dialog takes the middle one.
    for (auto it = s.answers.begin(); it != s.answers.end(); ++it) {
        if (it->kind != kind) continue;
        // Moved out before erase, which destroys the entry.
        CommonDialogAnswer answer = std::move(it->answer);
        s.answers.erase(it);
        return answer;
    }
    return {};
}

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

void CommonDialogRecordEnded(const CommonDialogRecord& record) {
    Script& s = script();
    std::lock_guard<std::mutex> guard(s.lock);
    s.ended.push_back(record);
    // A call adds one record, so dropping one is enough: the 257th pushes out the first.
    if (s.ended.size() > kLogLimit) s.ended.pop_front();
}

std::vector<CommonDialogRecord> CommonDialogLog() {
    Script& s = script();
    std::lock_guard<std::mutex> guard(s.lock);
    // Copied under the lock, so the caller can walk it while further dialogs end.
    return std::vector<CommonDialogRecord>(s.ended.begin(), s.ended.end());
}

void CommonDialogClearLog() {
    Script& s = script();
    std::lock_guard<std::mutex> guard(s.lock);
    s.ended.clear();
}
