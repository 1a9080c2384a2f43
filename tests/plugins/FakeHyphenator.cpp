// A hyphenation library the binding must refuse: an older version (FAKE_MINOR 0) or one without
// the word export (FAKE_NO_WORD). Each marks whether it was opened, so a test sees it ran.
#include <cstring>

#ifndef FAKE_MINOR
#define FAKE_MINOR 1
#endif

extern "C" {
__attribute__((visibility("default"))) int HyphenGetVersion(int* major, int* minor, int* build) {
    *major = 1;
    *minor = FAKE_MINOR;
    *build = 7;
    return 0;
}
__attribute__((visibility("default"))) int HyphenOpen() { return 0; }
__attribute__((visibility("default"))) int HyphenClose() { return 0; }
#ifndef FAKE_NO_WORD
__attribute__((visibility("default"))) int HyphenateWord(const char* word, char* output, int size) {
    const int n = static_cast<int>(std::strlen(word));
    if (n + 2 > size) return 4;
    output[0] = '-';
    std::memcpy(output + 1, word, static_cast<size_t>(n) + 1);
    return 5;
}
#endif
}
