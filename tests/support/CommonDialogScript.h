// Answers scripted for the common dialogs, in place of a user. The first call that scripts an
// answer puts a display in front of the headless one that answers each dialog with the next
// answer of its kind and hands everything else to the headless display. On a real display
// nothing is put in front: its user answers and a script left behind answers nothing.
#pragma once

#include <string>

#include "platform/user/CommDlg.h"

// A path (Windows or '/'-rooted form) to type into the next dialog of that kind and confirm.
void CommonDialogScriptPath(CommonDialogKind kind, const std::u16string& path);
void CommonDialogScriptCancel(CommonDialogKind kind);
// The next dialog of that kind runs its own loop and waits for input.
void CommonDialogScriptInteractive(CommonDialogKind kind);
void CommonDialogClearScript();
