/*
 * Sits between the program and the headless display: flashes and beeps are recorded and then
 * passed on, while message boxes, menus and common dialogs go through the test's scripts.
 * UseTestDisplay installs it, and the environment registered here does so when the test run
 * begins.
 */
#include "tests/support/TestDisplay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/user/DisplayServices.h"
#include "tests/support/CommonDialogScript.h"
#include "tests/support/DisplayLogs.h"
#include "tests/support/MenuScript.h"
#include "tests/support/MessageBoxScript.h"

namespace talvotest {

void TestDisplay::Flash(HWND window, DWORD flags, UINT count, DWORD timeout) {
    DisplayRecordFlash({window, flags, count, timeout});
    DisplayHeadless().Flash(window, flags, count, timeout);
}

void TestDisplay::Beep(UINT type) {
    DisplayRecordBeep(type);
    DisplayHeadless().Beep(type);
}

int TestDisplay::AskMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    const int* buttons = talvo::user::MessageBoxButtons(type);
    // A type with no button list skips the script.
    if (!buttons) return DisplayHeadless().AskMessageBox(owner, text, caption, type);
    // Asked before the script, because the script receives this answer as its default and it is
    // also the fallback below.
    const int def = DisplayHeadless().AskMessageBox(owner, text, caption, type);
    const int answer = MessageBoxScriptedAnswer(text, caption, type, buttons, def);
    // The list ends at 0. A scripted answer counts only if the box has that button: IDCANCEL for a
    // list of IDYES and IDNO gives def.
    for (int i = 0; buttons[i]; ++i)
        if (buttons[i] == answer) return answer;
    return def;
}

UINT TestDisplay::RunMenu(const talvo::user::MenuRequest& request) {
    return talvo::user::HeadlessMenu(request, MenuScriptChoose(request));
}

CommonDialogAnswer TestDisplay::AnswerCommonDialog(CommonDialogKind kind) {
    CommonDialogAnswer answer = CommonDialogScriptedAnswer(kind);
    return answer.type == CommonDialogAnswer::Unanswered ? h.AnswerCommonDialog(kind) : answer;
}

void TestDisplay::CommonDialogEnded(const CommonDialogRecord& record) {
    CommonDialogRecordEnded(record);
    h.CommonDialogEnded(record);
}

void UseTestDisplay() {
    DisplayBackend& now = Display();
    // The cast leaves a test display already in place alone, so repeated calls keep the same
    // object.
    if (dynamic_cast<TestDisplay*>(&now) || std::strcmp(now.Name(), "headless") != 0) return;
    DisplaySetBackend(std::make_unique<TestDisplay>());
}

namespace {
struct TestDisplayEnvironment : ::testing::Environment {
    void SetUp() override { UseTestDisplay(); }
};
}  // namespace

bool UseTestDisplayFromTheStart() {
    // The static's initializer runs once, so however many files call this, one environment is
    // added. Googletest takes ownership of it.
    static const bool added = [] {
        ::testing::AddGlobalTestEnvironment(new TestDisplayEnvironment);
        return true;
    }();
    return added;
}

}  // namespace talvotest
