// What the display layer needs of the process's clipboard: a copy of a block for another client,
// the formats held, and the notice that another client took the clipboard.
#pragma once

#include <vector>

#include "platform/win/Types.h"

namespace talvo::user {

// A copy of the block held in the format; false when none is held.
bool ClipboardSnapshot(UINT format, std::vector<BYTE>* out);
std::vector<UINT> ClipboardHeldFormats();
// Another client owns the clipboard now: what this process held is freed, and reads go to it.
void ClipboardTakenByOtherClient();
// The number a registered message or clipboard format name has; 0 when none was registered.
UINT FindRegisteredName(LPCWSTR name);

}  // namespace talvo::user
