#include "tests/model/FakeNeighbours.h"

#include <cstring>

#include "platform/com/Stream.h"

int FakeAudEvent::s_live = 0;
bool FakeAudEvent::s_failRemove = false;
LONG FakeAudEvent::s_errorOnLoad = 0;

namespace {
LONG g_engineError = 0;
}  // namespace

BOOL FakeAudEvent::RemoveRange(LONG from, LONG to) {
    if (s_failRemove || from < 0 || from > to || to > length) return FALSE;
    length -= to - from;
    removed += to - from;
    return TRUE;
}

BOOL FakeAudEvent::Save(IStream* stream) {
    BYTE b[kStoredSize] = {'F', 'A', 'K', 'A'};
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<BYTE>(static_cast<DWORD>(length) >> (8 * i));
    b[8] = tempoLocked ? 1 : 0;
    b[9] = static_cast<BYTE>(storedVelocity);
    b[10] = static_cast<BYTE>(storedVelocity >> 8);
    ULONG written = 0;
    return SUCCEEDED(stream->Write(b, sizeof b, &written)) && written == sizeof b;
}

BOOL CAudEvent::Load(IStream* stream, CAudEvent** out, BYTE* velocity) {
    *out = nullptr;
    *velocity = 103;
    BYTE b[FakeAudEvent::kStoredSize];
    ULONG read = 0;
    if (FakeAudEvent::s_errorOnLoad) SetAudEngineLastError(FakeAudEvent::s_errorOnLoad);
    if (FAILED(stream->Read(b, sizeof b, &read)) || read != sizeof b || std::memcmp(b, "FAKA", 4) != 0) return FALSE;
    auto* e = new FakeAudEvent(static_cast<LONG>(b[4] | b[5] << 8 | b[6] << 16 | static_cast<DWORD>(b[7]) << 24), b[8]);
    e->storedVelocity = static_cast<WORD>(b[9] | b[10] << 8);
    *velocity = static_cast<BYTE>(e->storedVelocity * 127 / 32767);
    *out = e;
    return TRUE;
}

CAudEvent* CreateAudEvent() { return new FakeAudEvent; }

LONG GetAudEngineLastError() { return g_engineError; }
void SetAudEngineLastError(LONG state) { g_engineError = state; }

