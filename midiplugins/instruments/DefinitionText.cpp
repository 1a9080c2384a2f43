#include "midiplugins/instruments/DefinitionText.h"

#include <algorithm>
#include <cstring>

#include "platform/win/NativePath.h"
#include "platform/win/Registry.h"
#include "platform/win/Text.h"

namespace {
// Far beyond any instrument set; a bigger file is not one.
constexpr size_t kMaxDefinitionBytes = 256u << 20;
}  // namespace

void SplitDefinitionLines(const std::string& bytes, CDefinitionLines* lines) {
    const char* const data = bytes.data();
    const size_t n = bytes.size();
    lines->m_wider.clear();
    lines->m_lines.clear();
    lines->m_lines.reserve(n / 32 + 16);
    // The bytes widened in place, one unit each; a line's break becomes its NUL, and one more
    // unit ends a last line without a break. Every pass here is a plain loop or memchr, which
    // the compiler and the C library run many bytes at a time.
    lines->m_text = std::make_unique_for_overwrite<char16_t[]>(n + 1);
    char16_t* const text = lines->m_text.get();
    for (size_t i = 0; i < n; ++i) text[i] = static_cast<unsigned char>(data[i]);
    // The next CR and LF at or after the line start, each searched once over the file.
    auto find = [&](char c, size_t from) {
        const void* at = std::memchr(data + from, c, n - from);
        return at ? static_cast<size_t>(static_cast<const char*>(at) - data) : n;
    };
    size_t nextCr = 0, nextLf = 0, start = 0;
    bool crKnown = false, lfKnown = false;
    while (start < n) {
        if (!crKnown || nextCr < start) nextCr = find('\r', start), crKnown = true;
        if (!lfKnown || nextLf < start) nextLf = find('\n', start), lfKnown = true;
        const size_t end = std::min(nextCr, nextLf);
        size_t length = end - start;
        // A line ends at a NUL byte, as the C string it was read into would.
        if (const void* nul = std::memchr(data + start, 0, length))
            length = static_cast<size_t>(static_cast<const char*>(nul) - (data + start));
        unsigned char high = 0;
        for (size_t i = 0; i < length; ++i) high |= static_cast<unsigned char>(data[start + i]);
        // ASCII, nearly every line of a real file, is the same in every code page.
        if (high & 0x80) {
            const std::u16string wide = AnsiToUtf16(std::string_view(data + start, length));
            if (wide.size() <= end - start) {
                std::copy(wide.begin(), wide.end(), text + start);
                length = wide.size();
            } else {
                lines->m_lines.emplace_back(lines->m_wider.emplace_back(wide));
                length = SIZE_MAX;
            }
        }
        if (length != SIZE_MAX) {
            text[start + length] = 0;
            lines->m_lines.emplace_back(text + start, length);
        }
        size_t next = end + 1;
        if (end < n && data[end] == '\r' && next < n && data[next] == '\n') ++next;
        start = next;
    }
}

BOOL ReadDefinitionLines(LPCWSTR path, CDefinitionLines* lines) {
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
