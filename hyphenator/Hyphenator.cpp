/*
 * Exposes the word lists as C functions that answer with plain status numbers. HyphenOpen has to
 * succeed before HyphenateWord, which picks the list by the word's first letter, has SearchList
 * bisect it and copies the hyphenated form out of g_work. One open flag and one set of buffers
 * serve the whole process, so calls must not overlap; debug builds assert the calling thread in
 * all but the version query.
 */
#include "hyphenator/Hyphenator.h"

#include <pthread.h>

#include <cassert>
#include <cstdint>
#include <cstring>

#include "hyphenator/Lists.h"
#include "hyphenator/Lookup.h"

#define HYPHEN_EXPORT __attribute__((visibility("default")))

namespace {

int g_open = 0;
hyphenator::LookupBuffers g_work;

#ifndef NDEBUG
// One caller at a time: the thread that opened the library makes every call until it closes it.
pthread_t g_owner;
bool g_owned = false;
void AssertOwner() { assert(!g_owned || pthread_equal(g_owner, pthread_self())); }
#else
void AssertOwner() {}
#endif

int LetterIndex(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a';
    return -1;
}

// A bound is decimal text of at most 15 characters; anything else means no list.
bool ReadBound(const char* text, uint32_t* bound) {
    uint64_t value = 0;
    int digits = 0;
    for (; text[digits] >= '0' && text[digits] <= '9'; ++digits) {
        // Stopping at 15 digits keeps value below 10^15, so it cannot overflow 64 bits before the
        // UINT32_MAX test; "4294967296" gets through the loop and fails there.
        if (digits == 15) return false;
        value = value * 10 + static_cast<uint64_t>(text[digits] - '0');
    }
    if (digits == 0 || text[digits] != '\0' || value > UINT32_MAX) return false;
    *bound = static_cast<uint32_t>(value);
    return true;
}

// After true, g_work holds the match until the next lookup overwrites it; after false its contents
// mean nothing.
bool Lookup(const char* word) {
    const int index = LetterIndex(word[0]);
    uint32_t bound = 0;
    if (index < 0 || !ReadBound(hyphenator::kListBounds[index], &bound)) return false;
    return hyphenator::SearchList(hyphenator::kLists[index], bound, word, g_work);
}

}  // namespace

extern "C" {

HYPHEN_EXPORT int HyphenGetVersion(int* major, int* minor, int* build) {
    if (major) *major = 1;
    if (minor) *minor = 1;
    if (build) *build = 0;
    return 0;
}

HYPHEN_EXPORT int HyphenOpen() {
    AssertOwner();
    if (g_open) return 2;
    g_open = 1;
#ifndef NDEBUG
    g_owner = pthread_self();
    g_owned = true;
#endif
    return 0;
}

HYPHEN_EXPORT int HyphenClose() {
    AssertOwner();
    if (!g_open) return 1;
    g_open = 0;
#ifndef NDEBUG
    g_owned = false;
#endif
    return 0;
}

HYPHEN_EXPORT int HyphenateWord(const char* word, char* output, int outputSize) {
    AssertOwner();
    if (!g_open) return 1;
    // No word or no buffer fits nothing; nothing is written.
    if (!word || !output || outputSize <= 0) return 4;
    const size_t length = std::strlen(word);
    // The branches below that copy the word back rely on this test, so it has to come before them.
    if (length + 1 > static_cast<size_t>(outputSize)) return 4;
    if (LetterIndex(word[0]) < 0) {
        std::memcpy(output, word, length + 1);
        return 6;
    }
    if (length == 1 || std::strchr(word, '-')) return 6;
    if (!Lookup(word)) {
        std::memcpy(output, word, length + 1);
        return 6;
    }
    const size_t hyphenated = std::strlen(g_work.hyphenated);
    // Breaks make the result longer than the word, so it needs its own test: "table" fits in 6
    // bytes, "ta-ble" needs 7.
    if (hyphenated + 1 > static_cast<size_t>(outputSize)) return 4;
    std::memcpy(output, g_work.hyphenated, hyphenated + 1);
    return 5;
}

}  // extern "C"
