// The hyphenation library's exports, bound by name with dlsym (or the platform's GetProcAddress).
// Calls come from one thread at a time: the open flag and work buffers are process-wide.
#pragma once

extern "C" {
// Writes 1, 1 and 0; returns 0.
int HyphenGetVersion(int* major, int* minor, int* build);
// 0, or 2 when already open.
int HyphenOpen();
// 0, or 1 when not open.
int HyphenClose();
// 1 not open; 4 the word (or its hyphenated form) with its terminator does not fit outputSize;
// 5 found: output holds the word with "-" at its breaks; 6 not hyphenated (output holds a copy of
// a word that is not listed or does not start with an ASCII letter, and is untouched for a
// one-letter word or one that holds "-").
int HyphenateWord(const char* word, char* output, int outputSize);
}
