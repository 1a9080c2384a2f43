// Answers scripted for the common dialogs, in place of a user. The test display (TestDisplay.h)
// in front of the headless one answers each dialog with the next answer of its kind. On a real
// display there is no test display: its user answers and a script left behind answers nothing.
#pragma once

#include <string>

#include "platform/user/CommDlg.h"

// A path (Windows or '/'-rooted form) to type into the next dialog of that kind and confirm.
void CommonDialogScriptPath(CommonDialogKind kind, const std::u16string& path);
void CommonDialogScriptCancel(CommonDialogKind kind);
// The next dialog of that kind runs its own loop and waits for input.
void CommonDialogScriptInteractive(CommonDialogKind kind);
void CommonDialogClearScript();
// The next answer scripted for a dialog of that kind, taken off the script; Unanswered if none.
CommonDialogAnswer CommonDialogScriptedAnswer(CommonDialogKind kind);
