// The word lists compiled into the library (generated at build time), used in place.
#pragma once

namespace hyphenator {

// Lists "A" to "Z", and each one's length in bytes as decimal text (its search bound).
extern const char* const kLists[26];
extern const char* const kListBounds[26];

}  // namespace hyphenator
