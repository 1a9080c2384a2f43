// The 8-bit text files of the instrument definitions (.INS, INSTRMAP.INI): whole lines in the
// ANSI code page, read at once; written whole with CRLF line ends and replaced atomically.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/Types.h"

// The lines of a file, kept in one block: each line is followed by a NUL, so line.data() + n is
// a C string of the rest of the line.
class CDefinitionLines {
public:
    size_t size() const { return m_lines.size(); }
    bool empty() const { return m_lines.empty(); }
    std::u16string_view operator[](size_t i) const { return m_lines[i]; }
    auto begin() const { return m_lines.begin(); }
    auto end() const { return m_lines.end(); }

private:
    friend void SplitDefinitionLines(const std::string& bytes, CDefinitionLines* lines);
    std::unique_ptr<char16_t[]> m_text;
    // Lines that a code page made longer than their bytes; a deque never moves them.
    std::deque<std::u16string> m_wider;
    std::vector<std::u16string_view> m_lines;
};

// Every line of the file without its line end: CRLF, LF and a lone CR all end a line, and a line
// ends at a NUL byte as the C string it was read into would. FALSE when the file cannot be read.
BOOL ReadDefinitionLines(LPCWSTR path, CDefinitionLines* lines);
// Lines split from bytes in memory, as ReadDefinitionLines does with a file's.
void SplitDefinitionLines(const std::string& bytes, CDefinitionLines* lines);
// Writes text ("\n" between lines) over the file at path: a temporary file in the same folder,
// flushed and renamed. FALSE, with the old file untouched, when that fails.
BOOL WriteDefinitionText(LPCWSTR path, const std::u16string& text);
