// MIDI Machine Control messages: a 64-byte system-exclusive buffer with the frame, counted fields
// and time fields, the sender that writes it to the MIDI outputs, and the two one-shot messages
// sent when a project's sync settings are applied.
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

// The process-wide settings, read from "Options" at the first MmcInit of the run.
struct MmcSettings {
    int delayMsecs;  // "MMCDelayMsecs", 100
    int preRoll;     // "MMCPreRoll", default the stored "ChaseDelay" (20), tenths of a second
    int port;        // "MMCPort", -1 (every output); below -1 becomes -1
    BOOL useEvent;   // "MMCUseEvent", 1
};
const MmcSettings& GetMmcSettings();
// Reads them again from "Options"; the options code calls it when the MMC options change.
void ReloadMmcSettings();

// F0 7F <device> 06 (command) or 07 (response). The device is 127 for all-call, else the
// project's MMC device id when it is 0..126, else 127.
void MmcInit(MmcBuffer* buffer, CSeq* project, BOOL command, BOOL allCall);
DWORD MmcAppendByte(MmcBuffer* buffer, BYTE value);
// n and then the n bytes, only when all of them fit.
DWORD MmcAppendCounted(MmcBuffer* buffer, const BYTE* bytes, int n);
// The command byte; for 0x40..0x77 also the counted bytes.
DWORD MmcAppendField(MmcBuffer* buffer, BYTE command, const BYTE* bytes, int n);
// The tick as an MMC time field through the project's tempo map; 0 without a project.
DWORD MmcAppendTime(MmcBuffer* buffer, LONG tick, BOOL withoutHours, BOOL preRoll);
// Appends F7 and sends to "MMCPort" (or every hardware output), at least "MMCDelayMsecs" after
// the previous send. The result of the last send.
BOOL MmcSend(MmcBuffer* buffer);
BOOL IsMmcOutputOn(CSeq* project);
void MmcReset(CSeq* project);
void MmcAssignMaster(CSeq* project);
