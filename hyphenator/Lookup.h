// The word-list search shared by the library, its list generator and its tests. A list is the
// text of one initial letter: CR LF lines without that letter, "-" at each break, sorted by the
// text without hyphens, ASCII case ignored.
#pragma once

#include <cstdint>

namespace hyphenator {

// Work buffers hold at most this many characters and their terminator.
constexpr int kWorkChars = 127;

constexpr int LowerAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// The order of the lists: byte by byte, ASCII letters without case.
inline int CompareNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const int x = LowerAscii(static_cast<unsigned char>(*a));
        const int y = LowerAscii(static_cast<unsigned char>(*b));
        if (x != y || x == 0) return x - y;
    }
}

struct LookupBuffers {
    char plain[kWorkChars + 1];       // the candidate without hyphens
    char hyphenated[kWorkChars + 1];  // the candidate as listed
};

// Bisects the list's bytes [0, bound) for the query (whose first character heads both buffers).
// True when a line matches; the buffers then hold it. The query is not read past its terminator,
// the list not past bound.
bool SearchList(const char* list, uint32_t bound, const char* query, LookupBuffers& work);

}  // namespace hyphenator
