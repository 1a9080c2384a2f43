// The dialogs the program offers when it starts without a file: the quick-start dialog, shown
// while "ShowQuickStart" (default 1) is on, whose box decides whether it shows next time.
#pragma once

#include <functional>

#include "platform/win/Types.h"

class CQuickStartDlg;
class CRegKeyBase;
class CWnd;

// The new-project command and the help context of the start-up quick-start dialog.
constexpr UINT kQuickStartNewProjectCommand = 32947;
constexpr UINT kQuickStartHelpContext = 98870;

// Runs the dialog modally; tests hand in their own.
using QuickStartRun = std::function<INT_PTR(CQuickStartDlg&)>;

// TRUE when the dialog ran. The box starts from the stored value and its state is stored back
// however the dialog closed.
BOOL ShowQuickStartAtStartup(CRegKeyBase& userKey, CWnd* mainWnd, const QuickStartRun& run = nullptr);
// The dialog asked for from the Help menu: it runs whatever the stored value, its box starting
// from that value, and the box's state is stored back.
void RunQuickStart(CRegKeyBase& userKey, CWnd* mainWnd, const QuickStartRun& run = nullptr);

// Help > Quick Start.
constexpr UINT kQuickStartCommand = 33016;
