// What the headless display was asked to show, for tests: the text each window drew, and the
// flash and beep requests. Linking this puts the test display (TestDisplay.h), which records them,
// in front of the headless one for the whole test program; the shipping program has none.
#pragma once

#include <memory>
#include <vector>

#include "platform/user/Window.h"
#include "tests/support/GdiTextLog.h"

// The text every DC of the window drew since the log was cleared (device coordinates of each
// DC); null when the window is gone.
std::shared_ptr<GdiTextLog> DisplayTextLog(HWND window);

// The flash requests, oldest first (the most recent 64).
struct DisplayFlashRecord {
    HWND window;
    DWORD flags;
    UINT count;
    DWORD timeout;
};
std::vector<DisplayFlashRecord> DisplayFlashLog();
void DisplayClearFlashLog();
// The MessageBeep kinds asked for, oldest first (the most recent 64).
std::vector<UINT> DisplayBeepLog();
void DisplayClearBeepLog();
// What the test display records.
void DisplayRecordFlash(const DisplayFlashRecord& flash);
void DisplayRecordBeep(UINT type);
