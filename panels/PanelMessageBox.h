// The panels' own message box: built as a dialog template in memory, in the program's dialog
// face, with an optional Help button and, for questions about several items, Yes to all and No
// to all. It takes the system box's style flags and answers the id of the button that closed it.
#pragma once

#include <functional>

#include "platform/win/Types.h"

// Button ids beyond the system's.
constexpr int kPanelHelpButton = 300, kPanelYesToAllButton = 301, kPanelNoToAllButton = 302;
// The buttons' style for Yes, Yes to all, No, No to all.
constexpr UINT kPanelYesNoToAll = 14;
// Extra flags: a Help button; the fourth button the default.
constexpr UINT kPanelExtraHelp = 1, kPanelExtraFourthDefault = 0x100;

// 0 when the box could not be made. A null caption is the panels' own.
int PanelMessageBox(HWND owner, const WCHAR* text, const WCHAR* caption, UINT style, UINT extra, UINT helpContext);
// The panels' caption, the information icon when the style names none, the text by string id,
// and Help.
int PanelMessageBoxById(HWND owner, UINT textId, UINT style);
// The button ids of a style's set, left to right, Help last with kPanelExtraHelp; empty for a set
// the box does not know.
int PanelMessageBoxButtons(UINT style, UINT extra, int* ids, int room);
// Told the box's window once it is up, before the user answers (for tests).
void SetPanelMessageBoxWatcher(std::function<void(HWND)> watcher);
