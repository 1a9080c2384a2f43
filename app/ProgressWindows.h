// The progress windows long operations share: the one percent-done window (which gives the
// activation and the focus back to where they were when it closes) and the one ongoing-process
// window (centred over its owner without taking the activation from the window in use, the main
// window disabled while it lives). User-interface thread only.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CWnd;

// active: the window is opened when none is (for the owner; null: the main window) and shows the
// percent; FALSE when it could not be opened or the user cancelled. Not active: the window shown
// is closed, the window that was active gets the activation back and the window that had the
// focus the focus (the owner, or the main window, when either has gone); TRUE.
BOOL ShowPercentDone(CWnd* owner, int percent, BOOL active, const CString& caption, const CString& message,
                     BOOL cancelAllowed);

// With a title string (kind not 0): the window is opened when none is and shows the text; 0
// while the process goes on. Kind 0: the shown window gets its final text. When the process has
// ended (the user pressed a button, or on the final text), whatever was disabled for the window
// is enabled again, the window is closed and its result (1 OK, 2 Cancel) is the answer; -1 when
// no window could be opened.
int ShowOngoingProcess(CWnd* owner, UINT kind, LPCWSTR text, DWORD option);

// The window shown centred over its owner (halves truncated), after the active window in the
// order, without taking the activation; the main window is disabled and the window enabled.
// TRUE when this disabled the main window (it was enabled before), for the caller to undo.
BOOL CenterOverOwner(HWND window);
RECT GetWindowRectOf(HWND window);

// Whether a percent-done or ongoing-process window is shown now.
BOOL IsPercentDoneShown();
BOOL IsOngoingProcessShown();
