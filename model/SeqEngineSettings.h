// The sequencer settings file REDOZO.INI: its path, the two integer accessors of its "Options"
// section, and the table of every engine key with its default and the limits its reader applies.
// Nothing is cached here: every call reads or writes the file.
#pragma once

#include "platform/win/Types.h"

// The settings path, a process-wide buffer of 260 characters. The engine start fills it with the
// program folder + "REDOZO.INI"; until then the accessors read defaults and writes fail.
void SetSeqSettingsPath(LPCWSTR path);
BOOL InitSeqSettingsPath();  // program folder + "REDOZO.INI"; FALSE when it does not fit
LPCWSTR GetSeqSettingsPath();

// GetPrivateProfileIntW("Options", key, default, settings file).
int GetSeqOptionInt(LPCWSTR key, int defaultValue);
// The value as "%d" text, WritePrivateProfileStringW("Options", key, text, settings file).
// FALSE when the file cannot be written.
BOOL SetSeqOptionInt(LPCWSTR key, int value);
inline BOOL WriteSeqOptionInt(LPCWSTR key, int value) { return SetSeqOptionInt(key, value); }

// How a key's reader treats the value read.
enum class SeqOptionLimit : BYTE {
    AsRead,          // used as read
    Switch,          // on (1) for any non-zero value, negative included
    Clamp,           // clamped to lo..hi
    RaiseTo,         // values below lo become lo
    BelowToDefault,  // values below lo become the default
    LowToDefault,    // values of lo or less become the default
    Resolution,      // 0 becomes 1, 55 or more becomes 55
    LyricTrack,      // value - 1, clamped to 0..255
};

struct SeqOptionInfo {
    const WCHAR* key;
    int defaultValue;
    SeqOptionLimit limit;
    int lo;
    int hi;
};

enum SeqOption : int {
    kOptAskedCore,
    kOptIgnoreMidiInTimeStamps,
    kOptAllowUniversalSysx,
    kOptTimerPeriod,  // raw: its limits depend on the timer's caps (LimitTimerPeriod)
    kOptTimerResolution,
    kOptSyncAllowRateTweak,
    kOptChaseDelay,
    kOptFlywheelAmount,
    kOptNonStickyMIDIShift,
    kOptPlayThreadPriority,  // raw: see PlayThreadPriorityFromSetting
    kOptMfxPulseInterval,
    kOptPumpDataMsec,
    kOptInputThreadPriority,  // raw: see InputThreadPriorityFromSetting
    kOptSendResetsToSoftSynths,
    kOptMfxLookAhead,
    kOptSendLocalOff,
    kOptSendLocalOn,
    kOptAlwaysUseSysxBanks,
    kOptSysxRecordEnabled,
    kOptSysxRecordBuffers,
    kOptSysxEchoEnabled,
    kOptSysxSendPacketSize,
    kOptSysxSendDelayMsecs,
    kOptSysxDelayAfterF7,
    kOptMMCDelayMsecs,
    kOptMMCPreRoll,  // default: the stored "ChaseDelay", unlimited (20 when absent)
    kOptMMCPort,
    kOptMMCUseEvent,
    kOptTranslateRPN,
    kOptEchoDxiInputToAllMidiTracks,
    kOptUseCritSectForRack,
    kOptResolveMethod,
    kOptDecimationMaxLevels,
    kOptDecimationMaxFrequency,
    kOptRolandStyleLyrics,
    kOptGeneralMidiSMFs,
    kOptUseSysxBanksInSetup,
    kOptBankSysxInSameBeat,
    kOptForceGMSystem,  // default: an application-wide flag (ReadSeqOptionDefault)
    kOptUseCableMetaEvents,
    kOptLyricTrack,
    kSeqOptionCount
};

// The key's entry; null for a number outside the table.
const SeqOptionInfo* GetSeqOptionInfo(int option);
// The value a reader of the key uses: read with the table default, then limited.
int ReadSeqOption(int option);
// The same with another default (the keys whose default is another setting).
int ReadSeqOptionDefault(int option, int defaultValue);
// The key's limits applied to a value.
int LimitSeqOption(int option, int value);
// Writes the value (SetSeqOptionInt under the key's name); FALSE for an unknown option.
BOOL WriteSeqOption(int option, int value);

// "TimerPeriod": raised to the timer's minimum period, lowered to its maximum, then 65 when 65
// or more.
int LimitTimerPeriod(int value, int minPeriod, int maxPeriod);
// "PlayThreadPriority": 1 above normal, 2 highest, any other value time-critical; idle when the
// process runs in the real-time priority class. "InputThreadPriority": 1 above normal, 2 highest,
// 3 time-critical, any other value highest; idle in the real-time class likewise.
int PlayThreadPriorityFromSetting(int value, BOOL realtimeClass);
int InputThreadPriorityFromSetting(int value, BOOL realtimeClass);
