/*
 * Converts debug text to UTF-8 and hands it to one listener or, without one, to the standard error
 * stream.
 */
#include "platform/win/Debug.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/win/Text.h"

namespace {

std::mutex g_lock;
talvo::IDebugOutputListener* g_listener = nullptr;

void Emit(const std::string& text) {
    if (text.empty()) return;
    // Held through the listener's call as well, so a listener must not write debug text itself:
    // this mutex is not recursive.
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_listener) {
        g_listener->DebugOutput(text);
        return;
    }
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

namespace talvo {

void SetDebugOutputListener(IDebugOutputListener* listener) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_listener = listener;
}

}  // namespace talvo
