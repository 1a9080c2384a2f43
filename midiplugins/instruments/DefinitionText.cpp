#include "midiplugins/instruments/DefinitionText.h"

#include <algorithm>

#include "platform/win/NativePath.h"
#include "platform/win/Registry.h"
#include "platform/win/Text.h"

namespace {
// Far beyond any instrument set; a bigger file is not one.
constexpr size_t kMaxDefinitionBytes = 256u << 20;
}  // namespace

void SplitDefinitionLines(const std::string& bytes, std::vector<std::u16string>* lines) {
    lines->clear();
    // Room for every line at once: CR, LF and CR-LF endings each end at most one line.
    lines->reserve(static_cast<size_t>(std::count_if(bytes.begin(), bytes.end(), [](char c) { return c == '\n' || c == '\r'; })) + 1);
    size_t start = 0;
    const size_t n = bytes.size();
    while (start < n) {
        size_t end = start;
        while (end < n && bytes[end] != '\r' && bytes[end] != '\n') ++end;
        std::string_view line(bytes.data() + start, end - start);
        line = line.substr(0, line.find('\0'));
        // ASCII, nearly every line of a real file, is the same in every code page.
        if (std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            lines->emplace_back(line.begin(), line.end());
        else
            lines->push_back(AnsiToUtf16(line));
        if (end < n && bytes[end] == '\r' && end + 1 < n && bytes[end + 1] == '\n') ++end;
        start = end + 1;
    }
}

BOOL ReadDefinitionLines(LPCWSTR path, std::vector<std::u16string>* lines) {
    if (!path || !lines) return FALSE;
    std::string bytes;
    if (talvo::ReadFileBytes(TalvoNativePath(path), bytes, kMaxDefinitionBytes) != 0) return FALSE;
    SplitDefinitionLines(bytes, lines);
    return TRUE;
}

BOOL WriteDefinitionText(LPCWSTR path, const std::u16string& text) {
    if (!path) return FALSE;
    const std::string ansi = Utf16ToAnsi(text);
    std::string bytes;
    bytes.reserve(ansi.size() + ansi.size() / 16);
    for (char c : ansi) {
        if (c == '\n') bytes += '\r';
        bytes += c;
    }
    return talvo::ReplaceFileAtomically(TalvoNativePath(path), bytes) == ERROR_SUCCESS;
}
