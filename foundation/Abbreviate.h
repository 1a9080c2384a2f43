// Shortening a name to a fixed number of characters: digits survive first, then word initials
// (capitalised), then consonants, then vowels, then the rest.
#pragma once

#include "platform/win/Types.h"

// 4 digit, 3 first letter of a word, 2 other consonant, 1 other vowel, 0 anything else.
int ClassifyAbbrevChar(WCHAR c, WCHAR previous);
// The upper-case form of a lower-case letter that starts a word; c otherwise.
WCHAR CapitalizeWordInitial(WCHAR c, WCHAR previous);
// Writes exactly maxLength characters to out and no terminator. A text no longer than maxLength
// is copied and padded with pad.
void AbbreviateText(const WCHAR* text, int length, WCHAR* out, int maxLength, WCHAR pad);
