// Typed lyrics into the syllable cutter: every token is non-empty, holds no space or carriage
// return, has "-" only at its end before any line breaks, and together they hold no more
// characters than the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/views/lyrics/LyricTokens.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::u16string text;
    for (size_t i = 1; i + 1 < size; i += 2) text += char16_t(data[i] | data[i + 1] << 8);
    const auto tokens = lyrics::SplitLyricWords(text, (data[0] & 1) != 0);
    size_t total = 0;
    for (const std::u16string& t : tokens) {
        if (t.empty()) std::abort();
        total += t.size();
        const size_t body = t.find_last_not_of(u'\n');
        for (size_t k = 0; k < t.size(); ++k) {
            if (t[k] == u' ' || t[k] == u'\r') std::abort();
            if (t[k] == u'-' && k != body) std::abort();
        }
    }
    if (total > text.size()) std::abort();
    return 0;
}
