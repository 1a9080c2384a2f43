/*
 * Walks the text once, growing one syllable and closing it at a space, hyphen or line break.
 */
#include "app/views/lyrics/LyricTokens.h"

namespace lyrics {

// "A-men so\n" gives "A-", "men" and "so\n"; "la - la" gives "la", "-" and "la".
std::vector<std::u16string> SplitLyricWords(const std::u16string& text, bool japanese) {
    std::vector<std::u16string> tokens;
    std::u16string current;
    auto close = [&] {
        tokens.push_back(current);
        current.clear();
    };
    for (const char16_t c : text) {
        switch (c) {
        case u'\r': break;
        case u'\n':
            if (!current.empty()) {
                current += c;
                close();
            } else if (!tokens.empty()) {
                tokens.back() += c;  // the line break belongs to the syllable before it
            }
            break;
        case u' ':
            if (!current.empty()) close();
            break;
        case u'\t':
            // Elsewhere a tab is an ordinary character of the syllable. In Japanese it is stored
            // as a hyphen: "a\tb" gives "a-" and "b".
            if (!japanese) {
                current += c;
                break;
            }
            [[fallthrough]];
        case u'-':
            current += u'-';
            close();
            break;
        default: current += c;
        }
    }
    if (!current.empty()) close();
    return tokens;
}

}  // namespace lyrics
