/*
 * Maps views to numeric tokens and finds them again from an eight-byte payload, process id first
 * and token second. Lookup checks the pointer and the size before it reads a byte.
 */
#include "app/views/clips/ClipDragToken.h"

#include <iterator>
#include <map>

namespace clipdrag {
namespace {

std::map<DWORD, void*>& Views() {
    static std::map<DWORD, void*> views;
    return views;
}
DWORD g_next = 1;

// Least significant byte first, whatever the alignment of the buffer: 0x00000102 is stored as 02
// 01 00 00.
DWORD ReadDword(const BYTE* at) {
    return DWORD(at[0]) | DWORD(at[1]) << 8 | DWORD(at[2]) << 16 | DWORD(at[3]) << 24;
}
void WriteDword(BYTE* at, DWORD v) {
    for (int i = 0; i < 4; ++i) at[i] = BYTE(v >> (8 * i));
}

}  // namespace

DWORD TokenOf(void* view) {
    for (const auto& [token, v] : Views())
        if (v == view) return token;
    // Tokens are never used twice, so a payload of a view gone cannot name its successor.
    const DWORD token = g_next++;
    Views()[token] = view;
    return token;
}

void Forget(void* view) {
    // erase returns the entry after the removed one, so the walk can go on.
    for (auto it = Views().begin(); it != Views().end();) it = it->second == view ? Views().erase(it) : std::next(it);
}

void WritePayload(BYTE* out, DWORD processId, DWORD token) {
    WriteDword(out, processId);
    WriteDword(out + 4, token);
}

void* Lookup(const BYTE* payload, SIZE_T size, DWORD processId) {
    if (!payload || size != kPayloadSize || ReadDword(payload) != processId) return nullptr;
    const auto found = Views().find(ReadDword(payload + 4));
    return found == Views().end() ? nullptr : found->second;
}

}  // namespace clipdrag
