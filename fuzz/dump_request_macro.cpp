// Feeds arbitrary text as a dump-request macro from the settings file, the prompts answered by
// the input's first byte (or cancelled). A macro never gives more bytes than it has characters,
// and a refused one names a character inside the text.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/views/sysx/SysxText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 4096) return 0;
    const uint8_t answer = data[0];
    CString text;
    for (size_t i = 1; i < size; ++i) text += WCHAR(data[i]);
    std::vector<BYTE> bytes;
    int errorPos = -1;
    const SysxMacroStatus status = ParseDumpRequestMacro(
        text, &bytes,
        [answer](BYTE, LONG* number) {
            if (answer == 0xFF) return false;
            *number = LONG(answer & 0x7F);
            return true;
        },
        &errorPos);
    if (status == SysxMacroStatus::Ok && bytes.size() > size_t(text.GetLength())) std::abort();
    if (status == SysxMacroStatus::BadChar && (errorPos < 0 || errorPos >= text.GetLength())) std::abort();
    return 0;
}
