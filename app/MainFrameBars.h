// The main frame's toolbar table, in creation and docking order, and the names its layout is kept
// under.
#pragma once

#include "platform/win/Types.h"

struct MainBarRow {
    UINT childId;
    UINT resource;
    BOOL loads;       // the toolbar resource gives the buttons; other bars make their own
    UINT title;       // string id: the floating window's text and the bar's key
    BOOL shown;       // at first start
    int docking;      // 0: any side, sized dynamically; 1: top or bottom only
    UINT images[5];   // normal, disabled, hot, checked, pressed; none when the first is 0
    UINT toggle;      // the command that shows or hides it
    BOOL plain;       // a plain flat bar the frame holds itself
};

constexpr int kMainBarRows = 16;
extern const MainBarRow kMainBars[kMainBarRows];
// The plain bars' rows. The rows not named here or below are the transport's bars.
constexpr int kPlainBarRows[] = {0, 4, 12};
// The note inspector's row: a bar of fields the frame holds itself.
constexpr int kNoteInspectorRow = 5;
// The automation bar's row: a bar of buttons the frame holds itself.
constexpr int kAutomationBarRow = 13;

// Titles of the transport bar and the step-record bar.
constexpr UINT kTransportBarTitle = 17566, kStepRecordBarTitle = 26704;

constexpr const WCHAR* kToolBarsProfile = u"ToolBars0.97";
constexpr const WCHAR* kFloatingBarsKey = u"FloatingBars";
constexpr const WCHAR* kWrapToolbarsValue = u"WrapToolbars";
// The dock bars' background.
constexpr int kToolbarFaceColor = 94;

// The row of a toggle command, or -1.
int FindMainBarByToggle(UINT command);
