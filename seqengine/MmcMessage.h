// MIDI Machine Control messages: a 64-byte system-exclusive buffer with the frame, counted fields
// and time fields, and the settings the sender reads. The frame, the time fields and the send
// belong to an engine's machine control (MachineControl.h), which knows its project link.
#pragma once

#include "platform/win/Types.h"

class CSeq;

struct MmcBuffer {
    DWORD length = 0;
    BYTE data[64] = {};
    CSeq* project = nullptr;
};

// The longest least time between two messages taken from the settings file.
inline constexpr int kMaxMmcDelayMsecs = 5000;

struct MmcSettings {
    int delayMsecs = 100;  // "MMCDelayMsecs", 100
    int preRoll = 20;      // "MMCPreRoll", default the stored "ChaseDelay" (20), tenths of a second
    int port = -1;         // "MMCPort", -1 (every output); below -1 becomes -1
    BOOL useEvent = TRUE;  // "MMCUseEvent", 1
};

// Where an engine's machine control reads its settings, at the first message of each run and
// when the options change.
struct IMmcSettingsSource {
    virtual MmcSettings ReadMmcSettings() = 0;

protected:
    ~IMmcSettingsSource() = default;
};

// The "Options" section of the engine's settings file, bounded as read.
class CMmcSettingsFile final : public IMmcSettingsSource {
public:
    MmcSettings ReadMmcSettings() override;
};

DWORD MmcAppendByte(MmcBuffer* buffer, BYTE value);
// n and then the n bytes, only when all of them fit.
DWORD MmcAppendCounted(MmcBuffer* buffer, const BYTE* bytes, int n);
// The command byte; for 0x40..0x77 also the counted bytes.
DWORD MmcAppendField(MmcBuffer* buffer, BYTE command, const BYTE* bytes, int n);
