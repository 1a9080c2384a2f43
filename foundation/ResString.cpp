#include "foundation/ResString.h"

#include "platform/win/Resource.h"

namespace {

const WCHAR kEmpty[1] = {0};

CStringRing g_ring;

}  // namespace

LPCWSTR LoadStringToRing(CStringRing* ring, HINSTANCE module, UINT id) {
    if (!ring) return kEmpty;
    DWORD index = ring->next.fetch_add(1) % CStringRing::kBuffers;
    WCHAR* buffer = ring->buffers[index];
    int n = LoadStringW(module, id, buffer, CStringRing::kChars);
    buffer[CStringRing::kChars - 1] = 0;
    return n < 1 ? kEmpty : buffer;
}

LPCWSTR LoadStringInst(HINSTANCE module, UINT id) { return LoadStringToRing(&g_ring, module, id); }

LPCWSTR LoadResString(UINT id) { return LoadStringInst(AfxGetResourceHandle(), id); }

BOOL LoadMultiString(HINSTANCE module, UINT id, WCHAR* buffer, int capacity) {
    if (!buffer || capacity < 1) return FALSE;
    int n = LoadStringW(module, id, buffer, capacity);
    if (n < 1 || n > capacity) return FALSE;
    int separators = 0;
    for (int i = 0; i < n; ++i) {
        if (buffer[i] == u'^' || buffer[i] == 0) {
            buffer[i] = 0;
            ++separators;
        }
    }
    if (buffer[n - 1] == 0) return separators % 2 == 0;  // ended with '^': two NULs already
    if (n >= capacity - 1) return FALSE;                // no room for the second terminator
    buffer[n + 1] = 0;
    return (separators + 1) % 2 == 0;
}
