// A button's tool tip from its command: the part of the command's string after its first line
// break (the whole string when it has none), then ", [key]" for each key the user bound to it.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CKeyBindings;

// The part of a string after its first line break, the whole string when it has none.
CString ToolTipOfCommandString(UINT stringId);

// stringId 0 takes the command's own string; bindings null takes the program's.
void GetCommandToolTipText(CString* out, UINT commandId, UINT stringId = 0, const CKeyBindings* bindings = nullptr);
