// Small helpers shared by the framework's own button-like controls.
#pragma once

#include "platform/win/Types.h"

class CCmdUI;
class CWnd;

// Posts WM_COMMAND (the control's identifier and code, lParam the control) to its parent.
void PostControlNotify(CWnd* control, UINT code);
// The cursor lies in the window's client area.
BOOL CursorInClient(const CWnd* window);
// Check boxes and radio buttons by their button type.
BOOL IsCheckButtonStyle(DWORD style);
// Runs ui over the control (its identifier, m_pOther) through the handlers of its parent when
// that is a frame, else of its parent frame; nothing when it has neither.
void UpdateControlCmdUI(CWnd* control, CCmdUI* ui);
// A child's rectangle in its parent's client coordinates; empty for a missing child.
RECT ChildRectInParent(CWnd* parent, CWnd* child);
// Moved and sized (negative sizes as 0), its z-order and activation left alone.
void PlaceChild(CWnd* child, const RECT& rect);
// The far end of a scroll bar given to controls laid along it (each sizes[i] long; 0 for the bar's
// thickness), a pixel thinner than the bar, the bar shortened by their length. A bar shorter than
// that keeps its length and the controls go out of sight. FALSE when they went.
BOOL PlaceAtBarEnd(CWnd* parent, CWnd* bar, BOOL vertical, CWnd* const* controls, const int* sizes, int count);
