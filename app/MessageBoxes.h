// The program's questions and notices: each box gets the buttons of its kind added to the style
// (icon and default-button bits) and a help context, the string id for the boxes of a string,
// else the id given or the kind's own when it is 0. Each answers the button pressed.
#pragma once

#include "platform/win/Types.h"

constexpr UINT kPlainBoxHelp = 115, kOkCancelBoxHelp = 116, kYesNoBoxHelp = 118, kYesNoCancelBoxHelp = 119;

int YesNoBoxById(UINT stringId, UINT style);
int YesNoCancelBoxById(UINT stringId, UINT style);
int OkCancelBoxById(UINT stringId, UINT style);
int PlainMessageBoxById(UINT stringId, UINT style);
int YesNoBox(LPCWSTR text, UINT style, UINT helpId);
int YesNoCancelBox(LPCWSTR text, UINT style, UINT helpId);
int OkCancelBox(LPCWSTR text, UINT style, UINT helpId);
int PlainMessageBox(LPCWSTR text, UINT style, UINT helpId);
