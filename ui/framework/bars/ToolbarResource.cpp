/*
 * Reads a toolbar record from a module's resources, checks its header against the resource's size
 * and copies the commands out, so the result does not point into the resource.
 */
#include "ui/framework/bars/ToolbarResource.h"

#include <cstring>

#include "platform/win/Resource.h"

BOOL ReadToolbarResource(HINSTANCE module, UINT toolbarId, ToolbarResource& out) {
    // Cleared first, so that each early return leaves an empty result.
    out = ToolbarResource{};
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(toolbarId), MAKEINTRESOURCEW(241));
    if (!found) return FALSE;
    const DWORD size = SizeofResource(module, found);
    const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
    // version 1, image width, height, count, then the commands
    WORD head[4] = {};
    if (!data || size < sizeof head) return FALSE;
    std::memcpy(head, data, sizeof head);
    // Three commands need at least 8 + 6 = 14 bytes; a longer resource is accepted.
    if (head[0] != 1 || head[1] == 0 || head[2] == 0 || size < sizeof head + 2u * head[3]) return FALSE;
    out.image = SIZE{head[1], head[2]};
    out.commands.resize(head[3]);
    for (size_t i = 0; i < out.commands.size(); ++i) {
        WORD id = 0;
        std::memcpy(&id, data + sizeof head + 2 * i, 2);
        out.commands[i] = id;
    }
    return TRUE;
}
