// What a view's frame carries above the view: its own bar, with a menu under one button's arrow,
// and the view's keys, tried before the program's while the frame holds the focus.
#pragma once

#include "ui/framework/bars/FlatBar.h"

class CFrameWnd;

class CViewFrameBar {
public:
    // The menu resource whose first submenu drops from the button of command.
    CViewFrameBar(UINT accelerators, UINT menu, UINT command) : m_accelerators(accelerators), m_menu(menu), m_command(command) {}

    // The view's keys; FALSE when the table cannot be loaded.
    BOOL LoadKeys();
    BOOL TranslateKeys(CFrameWnd* frame, MSG* msg);
    // The menu under the arrow, its choice routed through the frame.
    BOOL OnDropDown(CFrameWnd* frame, LPARAM lParam, LRESULT* result);
    CFlatBar& Toolbar() { return m_toolbar; }

protected:
    CFlatBar m_toolbar;

private:
    UINT m_accelerators, m_menu, m_command;
    HACCEL m_accel = nullptr;
};
