// The hyphenation library, bound at run time by its exported names. Only a library file inside
// the installation's library folder is loaded, whatever the setting names: a writable settings
// file must not make the program run code from anywhere else.
#pragma once

#include <string>

#include "platform/win/Module.h"
#include "platform/win/Types.h"

using HyphenateWordProc = int (*)(const char* word, char* output, int outputSize);

struct HyphenatorBinding {
    HMODULE module = nullptr;
    HyphenateWordProc hyphenate = nullptr;
};

// The library file the setting names, resolved as the loader would, when it lies inside folder
// (both taken through their real paths); empty otherwise.
std::string ResolveHyphenatorFile(LPCWSTR setting, const std::string& folder);
// TRUE when bound: a version of at least 1.1.0, the word export there and, with open, the library
// opened. Any refusal leaves nothing loaded.
BOOL LoadHyphenator(LPCWSTR setting, const std::string& folder, BOOL open, HyphenatorBinding* out);
// Closes (when the library can) and frees it.
void FreeHyphenator(HyphenatorBinding* binding);

// The text with the library's syllable breaks in its words (runs between spaces, tabs, line
// breaks, full stops and commas, 64 characters at a time) in code page 1252; each word goes
// in through one buffer and comes out through another. FALSE, out untouched, when the result
// would reach limit characters.
BOOL HyphenateText(HyphenateWordProc hyphenate, const std::u16string& text, size_t limit, std::u16string* out);
