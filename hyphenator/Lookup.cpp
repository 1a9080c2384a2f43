/*
 * Finds a word in a sorted text list by bisecting byte positions rather than lines, so the list
 * needs no index. Each probe steps back to the start of its line, rebuilds the candidate with and
 * without hyphens in the caller's buffers and compares the plain form with the query.
 */
#include "hyphenator/Lookup.h"

namespace hyphenator {

namespace {

// The line holding byte mid: it starts after the last line feed before mid.
uint32_t LineStart(const char* list, uint32_t mid) {
    // The scan starts below mid, so a probe that lands on a line feed stays in the line it ends.
    for (uint32_t i = mid; i-- > 0;) {
        if (list[i] == '\n') return i + 1;
    }
    return 0;
}

void ReadLine(const char* list, uint32_t bound, uint32_t at, char first, LookupBuffers& work) {
    int plain = 0;
    int hyphenated = 0;
    work.plain[plain++] = first;
    work.hyphenated[hyphenated++] = first;
    for (; at < bound; ++at) {
        const char c = list[at];
        if (c == '\r' || c == '\0') break;
        if (hyphenated < kWorkChars) work.hyphenated[hyphenated++] = c;
        if (c != '-' && plain < kWorkChars) work.plain[plain++] = c;
    }
    work.plain[plain] = '\0';
    work.hyphenated[hyphenated] = '\0';
}

}  // namespace

bool SearchList(const char* list, uint32_t bound, const char* query, LookupBuffers& work) {
    if (!list || bound == 0 || !query || !*query) return false;
    uint32_t low = 0;
    uint32_t high = bound - 1;
    while (high >= low) {
        const uint32_t mid = low + (high - low) / 2;
        ReadLine(list, bound, LineStart(list, mid), query[0], work);
        const int order = CompareNoCase(query, work.plain);
        if (order == 0) return true;
        // Keeps the unsigned mid - 1 from wrapping. A query that sorts later loses nothing: high
        // is at most 1 here, and since CR LF alone takes two bytes, bytes 0 and 1 both lie in the
        // first line.
        if (mid == 0) break;
        if (order < 0) {
            high = mid - 1;
        } else {
            low = mid + 1;
        }
    }
    return false;
}

}  // namespace hyphenator
