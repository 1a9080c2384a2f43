/*
 * Keeps one atomic error word that reading through GetLastEngineError empties, and maps an HRESULT
 * to a class number by facility first, then low 16 bits. The message functions work on a
 * caller-owned record: an init fills it, Ask reports through its sink and remembers a refusal,
 * Show sends the closing report.
 */
#include "audio/engine/EngineError.h"

#include <atomic>

#include "platform/win/Resource.h"

namespace {

std::atomic<HRESULT> g_lastEngineError{S_OK};

}  // namespace

void SetLastEngineErrorWord(HRESULT hr) { g_lastEngineError.store(hr); }

HRESULT PeekLastEngineErrorWord() { return g_lastEngineError.load(); }

// For example 0x8CA00103 has facility 0xCA0 and code 0x103, giving 16; success gives 0 and an
// unlisted facility 8.
int EngineErrorClass(HRESULT hr) {
    if (SUCCEEDED(hr)) return 0;
    DWORD facility = HRESULT_FACILITY(hr);
    DWORD code = DWORD(hr) & 0xFFFF;
    switch (facility) {
    case 0xCA0:
        if (code == 0x20) return 17;
        if (code == 0x101) return 15;
        if (code == 0x103 || code == 0x105 || code == 0x107) return 16;
        return 18;
    case 0xCA1: return 19;
    case 0:
        switch (code) {
        case 0x4001: return 10;
        case 0x4002: return 11;
        case 0x4003: return 14;
        case 0x4004: return 4;
        case 0x6:
        case 0x57: return 14;
        case 0xE: return 13;
        default: return 8;
        }
    case 3: return code == 0x109 ? 5 : 8;
    default: return 8;
    }
}

int GetLastEngineError(WORD* code, HRESULT* result) {
    // Read and clear are one atomic step, so a failure stored concurrently is either returned here
    // or kept for the next call.
    HRESULT hr = g_lastEngineError.exchange(S_OK);
    if (code) *code = WORD(DWORD(hr) & 0xFFFF);
    if (result) *result = hr;
    return EngineErrorClass(hr);
}

void EngineMessageInit(EngineMessage& message, CAudProgressAdvise* sink, LPCWSTR text, DWORD flags) {
    message.sink = sink;
    message.text = text ? text : u"";
    message.caption.clear();
    message.hasCaption = false;
    message.flags = flags;
    message.declined = false;
}

void EngineMessageInitFromResource(EngineMessage& message, CAudProgressAdvise* sink, UINT stringId, DWORD flags) {
    // Zeroed so that a string that fails to load leaves empty text.
    WCHAR buffer[256] = {};
    LoadStringW(AfxGetResourceHandle(), stringId, buffer, 256);
    EngineMessageInit(message, sink, buffer, flags);
}

void EngineMessageSetCaption(EngineMessage& message, LPCWSTR caption) {
    message.caption = caption ? caption : u"";
    // An empty caption still counts as one; only null makes the sink receive a null caption.
    message.hasCaption = caption != nullptr;
}

bool EngineMessageAsk(EngineMessage& message, LONG position, LONG range) {
    CAudProgressAdvise* sink = message.sink;
    if (sink && !message.declined) {
        if (!sink->OnProgress(position, range, message.text.c_str(),
                              message.hasCaption ? message.caption.c_str() : nullptr, message.flags))
            message.declined = true;
    }
    return !message.declined;
}

// The sink is called even after a refusal and its answer is ignored; declined stays set until the
// next init.
void EngineMessageShow(EngineMessage& message) {
    if (CAudProgressAdvise* sink = message.sink)
        sink->OnProgress(0, 0, message.text.c_str(), message.hasCaption ? message.caption.c_str() : nullptr,
                         message.flags);
    message.text.clear();
    message.caption.clear();
    message.hasCaption = false;
}
