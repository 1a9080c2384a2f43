// A colour set: the whole screen colour table as a preset keeps it. The blob is a version word,
// a count and that many colour words (little endian); in a stream it follows its own length.
#pragma once

#include <cstddef>

#include "platform/win/Types.h"

struct IStream;

inline constexpr int kColorSetEntries = 237;
inline constexpr DWORD kColorSetVersion = 5;
inline constexpr DWORD kColorSetBytes = 8 + 4 * kColorSetEntries;  // 956

// The words as a version-5 blob of all 237 entries.
void WriteColorSet(const DWORD* words, BYTE* out);
// A blob onto the words: version 5 takes at most 237 words, older versions their count from entry
// 0 on (also at most 237). FALSE, the words untouched, for a blob shorter than 8 bytes, a newer
// version, or a count of words the blob does not hold. *taken, when given, gets the words set.
BOOL ReadColorSet(const BYTE* data, size_t size, DWORD* words, int* taken = nullptr);
// The same through a stream: the length word, then exactly that many bytes (E_FAIL when the
// stream ends first or the length is beyond any set, E_OUTOFMEMORY without memory for it).
HRESULT LoadColorSet(IStream* stream, DWORD* words);
HRESULT SaveColorSet(IStream* stream, const DWORD* words);
