// A toolbar resource (type 241): its image size and the command of each button, 0 for a separator.
#pragma once

#include <vector>

#include "platform/win/Types.h"

struct ToolbarResource {
    SIZE image{0, 0};
    std::vector<UINT> commands;
};

// FALSE when the module has no such toolbar or its record is damaged; the result is then empty.
BOOL ReadToolbarResource(HINSTANCE module, UINT toolbarId, ToolbarResource& out);
