// The panel module's property dialogs: a dialog template and a table of entries, one per control,
// saying which control shows which value of which kind. The framework fills the controls, keeps
// number fields to their kind (filtered typing, keypad plus and minus, the bracket keys and spin
// arrows stepping), and on OK reads every control back into a copy, refusing a bad value with a
// message naming the allowed range; only a good OK writes the table.
#pragma once

#include "platform/user/Dialog.h"
#include "platform/win/Types.h"

struct ITimeServer;

// One entry; the fields are read and written by the framework as the kind says.
struct PanelDlgItem {
    int id;         // control id; for radio buttons the first of the group
    int kind;       // the entry's kind (below)
    INT_PTR value;  // the number, check state or radio position; for kind 0 the text buffer
    int lo;         // lower limit or format parameter; kind 18: the first radio id
    int hi;         // upper limit; kind 0: the buffer's size in characters; kind 18: the last radio id
};

// Entry kinds: 0 free text; 1-6, 9-14, 22, 23 a number of that value kind; 7 and 8 a field that
// gets spin arrows and is neither filled nor read; 17 a check box; 18 radio buttons. Track lists
// (15 and 16) are not made yet and have no behaviour, as 19-21 and above 23.
enum { kDlgText = 0, kDlgCheck = 17, kDlgRadio = 18 };

// The range fields a time span is checked with, and a help button.
const int kDlgMinimumField = 9959, kDlgMaximumField = 9960, kDlgHelpButton = 9962;

// The dialog's end code: 1 OK, 0 Cancel or when it could not be made (after message 29001). time
// gives the time kinds their project; hook, when not null, sees every message first and answers
// the ones it handles with TRUE.
int RunPanelDialog(ITimeServer* time, HWND parent, LPCWSTR templateName, PanelDlgItem* items, int count, DLGPROC hook);
int RunPanelDialogIndirect(ITimeServer* time, HWND parent, const void* dlgTemplate, DWORD size, PanelDlgItem* items,
                           int count, DLGPROC hook);

INT_PTR CALLBACK PanelDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Where a focused note field takes a played note from: the last captured input's note and
// velocity, cleared by the read; FALSE when nothing came. Without a source notes are typed only.
using PanelNoteInput = BOOL (*)(BYTE* note, BYTE* velocity);
void SetPanelDialogNoteInput(PanelNoteInput source);
// The period a focused note field looks for a played note at.
const UINT kNoteEntryTimer = 1313, kNoteEntryPeriodMs = 200;

// String ids of the refusals.
const UINT kDlgCannotOpen = 29001, kDlgIntRange = 29023, kDlgNumberRange = 29024, kDlgBadNote = 29025,
           kDlgCorrectIt = 29026, kDlgBadEntry = 29030, kDlgSpanReversed = 29255;
