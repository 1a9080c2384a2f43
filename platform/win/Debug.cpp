#include "platform/win/Debug.h"

#include <cstdio>
#include <string>

#include "platform/win/Text.h"

namespace {

void Emit(const std::string& text) {
    if (text.empty()) return;
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

void OutputDebugStringW(LPCWSTR text) {
    if (text) Emit(Utf16ToUtf8(text));
}

void OutputDebugStringA(LPCSTR text) {
    if (text) Emit(Utf16ToUtf8(AnsiToUtf16(text)));
}
