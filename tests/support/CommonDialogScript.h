// Answers scripted for the common dialogs, in place of a user, and the record of the dialogs shown.
// The test display (TestDisplay.h) in front of the headless one answers each dialog with the next
// answer of its kind and records each dialog as it ends. On a real display there is no test
// display: its user answers, a script left behind answers nothing and nothing is recorded.
#pragma once

#include <string>
#include <vector>

#include "platform/user/CommDlg.h"

// A path (Windows or '/'-rooted form) to type into the next dialog of that kind and confirm.
void CommonDialogScriptPath(CommonDialogKind kind, const std::u16string& path);
void CommonDialogScriptCancel(CommonDialogKind kind);
// The next dialog of that kind runs its own loop and waits for input.
void CommonDialogScriptInteractive(CommonDialogKind kind);
void CommonDialogClearScript();
// The next answer scripted for a dialog of that kind, taken off the script; Unanswered if none.
CommonDialogAnswer CommonDialogScriptedAnswer(CommonDialogKind kind);

// The dialogs that ended, oldest first (the most recent 256).
std::vector<CommonDialogRecord> CommonDialogLog();
void CommonDialogClearLog();
// What the test display records.
void CommonDialogRecordEnded(const CommonDialogRecord& record);
