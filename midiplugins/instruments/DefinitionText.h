// The 8-bit text files of the instrument definitions (.INS, INSTRMAP.INI): whole lines in the
// ANSI code page, read at once; written whole with CRLF line ends and replaced atomically.
#pragma once

#include <string>
#include <vector>

#include "platform/win/Types.h"

// Every line of the file without its line end: CRLF, LF and a lone CR all end a line, and a line
// ends at a NUL byte as the C string it was read into would. FALSE when the file cannot be read.
BOOL ReadDefinitionLines(LPCWSTR path, std::vector<std::u16string>* lines);
// Lines split from bytes in memory, as ReadDefinitionLines does with a file's.
void SplitDefinitionLines(const std::string& bytes, std::vector<std::u16string>* lines);
// Writes text ("\n" between lines) over the file at path: a temporary file in the same folder,
// flushed and renamed. FALSE, with the old file untouched, when that fails.
BOOL WriteDefinitionText(LPCWSTR path, const std::u16string& text);
