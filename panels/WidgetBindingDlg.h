// The track and port chooser a right-button release on a widget opens: it lists the project's
// tracks (or the MIDI output devices, for a widget sending to a port) and writes the choice into
// the widget's binding, into its variable when it names one or as its new number text.
#pragma once

#include <string>
#include <vector>

#include "platform/user/Dialog.h"
#include "platform/win/Types.h"

class CWidget;

const UINT kBindingDialog = 10505;
const int kBindingTrackCombo = 9964, kBindingPortCombo = 9963, kBindingLabel = 9853;
const UINT kBindingTrackLabel = 29164, kBindingPortLabel = 29165, kBindingErrorCaption = 29172,
           kBindingTrackRange = 29174, kBindingPortRange = 29175;

// TRUE when the user confirmed; the owner is the window the dialog sits over, devices the names of
// the MIDI output devices in port order. An expression binding, or none, is left as it is.
BOOL ChooseWidgetBinding(HWND owner, CWidget* widget, const std::vector<std::u16string>& devices);

// A procedure that sees the chooser's messages first and answers the ones it handles with TRUE;
// null for none.
void SetWidgetBindingDialogHook(DLGPROC hook);

// Blanks, an optional sign, blanks, decimal digits, blanks and the end; no digits reads as 0.
BOOL ParseIntStrict(const WCHAR* text, int* value);
