// The display test programs run on: it stands in front of the headless display, records what
// leaves nothing on a surface to read back (flashes and beeps), answers message boxes from their
// script (MessageBoxScript.h), works menus by theirs (MenuScript.h), answers common dialogs from theirs
// and records each one that ended (CommonDialogScript.h), and hands everything else on.
#pragma once

#include "platform/user/Display.h"
#include "tests/support/InFrontOfHeadless.h"

namespace talvotest {

class TestDisplay : public InFrontOfHeadless {
public:
    void Flash(HWND window, DWORD flags, UINT count, DWORD timeout) override;
    void Beep(UINT type) override;
    int AskMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) override;
    UINT RunMenu(const talvo::user::MenuRequest& request) override;
    CommonDialogAnswer AnswerCommonDialog(CommonDialogKind kind) override;
    void CommonDialogEnded(const CommonDialogRecord& record) override;
};

// Puts a test display in place of the headless one; a real display (X11) is left as it is. A test
// that replaced the display calls it to come back.
void UseTestDisplay();
// Has the test display put in place when the tests start, after main chose the display kind:
// the test-support files that answer or record call it as they are linked.
bool UseTestDisplayFromTheStart();

}  // namespace talvotest
