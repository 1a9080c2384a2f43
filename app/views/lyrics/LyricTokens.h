// Typed lyrics cut into syllables: a space ends one, a "-" ends one and stays on it (a lone "-"
// stands for a note that carries none), a line break goes with the syllable before it; carriage
// returns, runs of spaces and leading line breaks leave nothing. Each token is its own string, so
// no text, however many hyphens and line breaks it holds, writes past what it was given.
#pragma once

#include <string>
#include <vector>

namespace lyrics {

// In Japanese a tab ends a syllable as "-" does.
std::vector<std::u16string> SplitLyricWords(const std::u16string& text, bool japanese);

}  // namespace lyrics
