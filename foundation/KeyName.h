// The name a menu or a dialog shows for a key: "Ctrl+", "Alt+", "Shift+" before the key's own
// name, from the resource library's strings where the system's names are poor.
#pragma once

#include "platform/mfc/String.h"

// flags: accelerator bits (FVIRTKEY 0x01, FSHIFT 0x04, FCONTROL 0x08, FALT 0x10); key: a virtual
// key with FVIRTKEY, else a character.
CString GetKeyName(BYTE flags, WORD key);
