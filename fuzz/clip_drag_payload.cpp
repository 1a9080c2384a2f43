// Feeds arbitrary bytes to the clip drop as the payload of the clip drag format, with two live
// views in the table and one forgotten: only a payload of exactly this process's id and a live
// view's token names a view, and it names that view.
#include <cstddef>
#include <cstdint>

#include "app/views/clips/ClipDragToken.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int a = 0, b = 0, gone = 0;
    static const DWORD ta = clipdrag::TokenOf(&a), tb = clipdrag::TokenOf(&b);
    static const DWORD tg = [] {
        const DWORD t = clipdrag::TokenOf(&gone);
        clipdrag::Forget(&gone);
        return t;
    }();
    constexpr DWORD kProcess = 0x1234;
    void* found = clipdrag::Lookup(data, size, kProcess);
    if (!found) return 0;
    if (size != clipdrag::kPayloadSize) __builtin_trap();
    const DWORD pid = DWORD(data[0]) | DWORD(data[1]) << 8 | DWORD(data[2]) << 16 | DWORD(data[3]) << 24;
    const DWORD token = DWORD(data[4]) | DWORD(data[5]) << 8 | DWORD(data[6]) << 16 | DWORD(data[7]) << 24;
    if (pid != kProcess || token == tg) __builtin_trap();
    if (!((token == ta && found == &a) || (token == tb && found == &b))) __builtin_trap();
    return 0;
}
