// Arbitrary words and output sizes through the hyphenation library's one entry that reads outside
// text. The output buffer is exactly the size given, so a write past it is caught.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "hyphenator/Hyphenator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int opened = HyphenOpen();
    (void)opened;
    if (size < 1) return 0;
    const int outputSize = data[0] % 160;
    const std::string word(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<char> output(outputSize > 0 ? outputSize : 1);
    const int code = HyphenateWord(word.c_str(), output.data(), outputSize);
    if (code != 4 && code != 5 && code != 6) __builtin_trap();
    if (code == 5 && std::strlen(output.data()) + 1 > static_cast<size_t>(outputSize)) __builtin_trap();
    return 0;
}
