// Placeholder file names ("*?" + number + "," + path) as project files carry them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "audio/engine/AudioFileName.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string name;
    for (size_t i = 0; i + 1 < size; i += 2) {
        const char16_t c = char16_t(data[i] | (data[i + 1] << 8));
        if (c == 0) break;
        name += c;
    }
    LONG number = 0;
    std::u16string rest;
    const BOOL placeholder = ParsePlaceholderName(name.c_str(), &number, &rest);
    // The rest is a tail of the name; a name that is no placeholder writes nothing.
    if (placeholder && rest.size() > name.size()) __builtin_trap();
    if (!placeholder && (number != 0 || !rest.empty())) __builtin_trap();
    return 0;
}
