// The caret: one per thread, in one of its windows. It starts hidden; while shown it is drawn by
// inverting its rectangle in the window (no blinking on the headless display), and it is taken
// away while the window paints.
#pragma once

#include "platform/win/Types.h"

// bitmap: null for a solid caret, (HBITMAP)1 for a grey one. A width or height of 0 takes the
// border metrics.
BOOL CreateCaret(HWND window, HBITMAP bitmap, int width, int height);
BOOL DestroyCaret();
// Shows and hides count: a caret hidden twice needs two ShowCaret calls. A null window means the
// calling thread's caret wherever it is.
BOOL ShowCaret(HWND window);
BOOL HideCaret(HWND window);
BOOL SetCaretPos(int x, int y);
BOOL GetCaretPos(LPPOINT pt);
UINT GetCaretBlinkTime();
BOOL SetCaretBlinkTime(UINT ms);

namespace talvo::user {
// BeginPaint/EndPaint take the caret away and put it back; a destroyed window loses it.
void CaretPaintBegin(HWND window);
void CaretPaintEnd(HWND window);
void CaretWindowGone(HWND window);
}  // namespace talvo::user
