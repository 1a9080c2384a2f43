/*
 * Reads and writes integer engine options in an INI file through the Win32 profile calls. A table
 * indexed by option number supplies key, default and limit rule: a read goes from the table entry
 * to the file and then through Limit, while a write stores the number as given. Both depend on one
 * shared path buffer, which has to be set before they can reach the file. The last functions turn
 * raw timer and priority settings into usable values.
 */
#include "model/SeqEngineSettings.h"

#include "foundation/PathUtil.h"
#include "platform/win/Errors.h"
#include "platform/win/Profile.h"
#include "platform/win/Text.h"
#include "platform/win/Thread.h"

namespace {

constexpr int kPathChars = 260;
WCHAR g_settingsPath[kPathChars] = {};
constexpr WCHAR kSection[] = u"Options";

using L = SeqOptionLimit;

// Every key of the "Options" section, in the order of the enum.
constexpr SeqOptionInfo kOptions[kSeqOptionCount] = {
    {u"AskedCore", 0, L::AsRead, 0, 0},
    {u"IgnoreMidiInTimeStamps", 1, L::Switch, 0, 0},
    {u"AllowUniversalSysx", 1, L::Switch, 0, 0},
    {u"TimerPeriod", 1, L::AsRead, 0, 0},
    {u"TimerResolution", 1, L::Resolution, 0, 0},
    {u"SyncAllowRateTweak", 1, L::Switch, 0, 0},
    {u"ChaseDelay", 20, L::Clamp, 5, 50},
    {u"FlywheelAmount", 5, L::Clamp, 1, 50},
    {u"NonStickyMIDIShift", 0, L::Switch, 0, 0},
    {u"PlayThreadPriority", -1, L::AsRead, 0, 0},
    {u"MfxPulseInterval", 25, L::BelowToDefault, 1, 0},
    {u"PumpDataMsec", 500, L::RaiseTo, 20, 0},
    {u"InputThreadPriority", -1, L::AsRead, 0, 0},
    {u"SendResetsToSoftSynths", 0, L::Switch, 0, 0},
    {u"MfxLookAhead", 3840, L::LowToDefault, 0, 0},
    {u"SendLocalOff", 1, L::Switch, 0, 0},
    {u"SendLocalOn", 0, L::Switch, 0, 0},
    {u"AlwaysUseSysxBanks", 1, L::Switch, 0, 0},
    {u"SysxRecordEnabled", 1, L::Switch, 0, 0},
    {u"SysxRecordBuffers", 64, L::Clamp, 2, 128},
    {u"SysxEchoEnabled", 0, L::Switch, 0, 0},
    {u"SysxSendPacketSize", 1024, L::AsRead, 0, 0},
    {u"SysxSendDelayMsecs", 60, L::AsRead, 0, 0},
    {u"SysxDelayAfterF7", 1, L::Switch, 0, 0},
    {u"MMCDelayMsecs", 100, L::AsRead, 0, 0},
    {u"MMCPreRoll", 20, L::AsRead, 0, 0},
    {u"MMCPort", -1, L::RaiseTo, -1, 0},
    {u"MMCUseEvent", 1, L::Switch, 0, 0},
    {u"TranslateRPN", 1, L::Switch, 0, 0},
    {u"EchoDxiInputToAllMidiTracks", 0, L::Switch, 0, 0},
    {u"UseCritSectForRack", 0, L::Switch, 0, 0},
    {u"ResolveMethod", 4, L::AsRead, 0, 0},
    {u"DecimationMaxLevels", 128, L::Clamp, 32, 16384},
    {u"DecimationMaxFrequency", 25, L::Clamp, 16, 200},
    {u"RolandStyleLyrics", 1, L::Switch, 0, 0},
    {u"GeneralMidiSMFs", 1, L::Switch, 0, 0},
    {u"UseSysxBanksInSetup", 1, L::Switch, 0, 0},
    {u"BankSysxInSameBeat", 0, L::Switch, 0, 0},
    {u"ForceGMSystem", 0, L::Switch, 0, 0},
    {u"UseCableMetaEvents", 0, L::Switch, 0, 0},
    {u"LyricTrack", 4, L::LyricTrack, 0, 255},
};

int ClampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// defaultValue is the caller's default, which may differ from the table's, and the two rules that
// fall back use it. MfxPulseInterval keeps its lo of 1 but turns 0 into 25, while MfxLookAhead
// turns its lo of 0 into 3840.
int Limit(const SeqOptionInfo& info, int defaultValue, int v) {
    switch (info.limit) {
        case L::AsRead: return v;
        case L::Switch: return v != 0 ? 1 : 0;
        case L::Clamp: return ClampInt(v, info.lo, info.hi);
        case L::RaiseTo: return v < info.lo ? info.lo : v;
        case L::BelowToDefault: return v < info.lo ? defaultValue : v;
        case L::LowToDefault: return v <= info.lo ? defaultValue : v;
        case L::Resolution: return v == 0 ? 1 : (v >= 55 ? 55 : v);
        case L::LyricTrack: {
            // Subtract in 64 bits: INT_MIN must not wrap to the top of the range.
            long long t = static_cast<long long>(v) - 1;
            // A stored 4 becomes 3, 0 and 1 both become 0, and 300 becomes 255.
            return static_cast<int>(t < 0 ? 0 : (t > 255 ? 255 : t));
        }
    }
    return v;
}

}  // namespace

void SetSeqSettingsPath(LPCWSTR path) {
    // Cleared first, so a null or overlong path leaves no path set. The argument must not be the
    // buffer itself, which would then read as empty.
    g_settingsPath[0] = 0;
    if (!path) return;
    int n = 0;
    while (path[n] && n < kPathChars - 1) ++n;
    if (path[n]) return;  // too long: a cut path would name another file
    for (int i = 0; i <= n; ++i) g_settingsPath[i] = path[i];
}

BOOL InitSeqSettingsPath() {
    WCHAR buffer[kPathChars];
    if (!GetModuleDirFile(nullptr, buffer, kPathChars, u"REDOZO.INI")) return FALSE;
    SetSeqSettingsPath(buffer);
    return TRUE;
}

LPCWSTR GetSeqSettingsPath() { return g_settingsPath; }

int GetSeqOptionInt(LPCWSTR key, int defaultValue) {
    if (!key) return defaultValue;
    // An unset path is no file: every key its default, rather than a file in the settings folder.
    if (!g_settingsPath[0]) return defaultValue;
    // The call returns an unsigned number; the cast brings a default such as -1 back.
    return static_cast<int>(GetPrivateProfileIntW(kSection, key, defaultValue, g_settingsPath));
}

BOOL SetSeqOptionInt(LPCWSTR key, int value) {
    if (!key) return FALSE;
    if (!g_settingsPath[0]) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    WCHAR text[32];
    swprintf(text, u"%d", value);
    return WritePrivateProfileStringW(kSection, key, text, g_settingsPath);
}

const SeqOptionInfo* GetSeqOptionInfo(int option) {
    if (option < 0 || option >= kSeqOptionCount) return nullptr;
    // Enum and table must stay in step. A table one entry short still compiles: its last entry is
    // zeroed, and the null key reads as 0 and cannot be written.
    return &kOptions[option];
}

int ReadSeqOptionDefault(int option, int defaultValue) {
    const SeqOptionInfo* info = GetSeqOptionInfo(option);
    if (!info) return defaultValue;
    // The default serves twice, for a missing key and in the rules that fall back. It passes the
    // limits too, so an absent LyricTrack reads as 3 and not 4.
    return Limit(*info, defaultValue, GetSeqOptionInt(info->key, defaultValue));
}

// With ChaseDelay stored as 80 and no MMCPreRoll, the pre-roll reads as 80 while the chase delay
// itself reads as 50.
int ReadSeqOption(int option) {
    const SeqOptionInfo* info = GetSeqOptionInfo(option);
    if (!info) return 0;
    // The pre-roll defaults to the chase delay as stored, without the chase delay's limits.
    if (option == kOptMMCPreRoll) return ReadSeqOptionDefault(option, GetSeqOptionInt(u"ChaseDelay", 20));
    return ReadSeqOptionDefault(option, info->defaultValue);
}

int LimitSeqOption(int option, int value) {
    const SeqOptionInfo* info = GetSeqOptionInfo(option);
    return info ? Limit(*info, info->defaultValue, value) : value;
}

// Stores the value without limits; they apply when it is read. LyricTrack is stored one above what
// is read, so writing back a 3 just read would give 2 next time.
BOOL WriteSeqOption(int option, int value) {
    const SeqOptionInfo* info = GetSeqOptionInfo(option);
    return info ? SetSeqOptionInt(info->key, value) : FALSE;
}

int LimitTimerPeriod(int value, int minPeriod, int maxPeriod) {
    if (value < minPeriod) value = minPeriod;
    if (value > maxPeriod) value = maxPeriod;
    // The cap comes last and wins even over a higher minimum: with a minimum of 70, a value of 80
    // gives 65.
    return value >= 65 ? 65 : value;
}

// In the real-time class even the idle priority ranks above the threads of the other classes.
// Outside it, the table default of -1 gives time-critical.
int PlayThreadPriorityFromSetting(int value, BOOL realtimeClass) {
    if (realtimeClass) return THREAD_PRIORITY_IDLE;
    if (value == 1) return THREAD_PRIORITY_ABOVE_NORMAL;
    if (value == 2) return THREAD_PRIORITY_HIGHEST;
    return THREAD_PRIORITY_TIME_CRITICAL;
}

// Here -1 gives highest, so with both defaults the play thread outranks the input thread outside
// the real-time class.
int InputThreadPriorityFromSetting(int value, BOOL realtimeClass) {
    if (realtimeClass) return THREAD_PRIORITY_IDLE;
    if (value == 1) return THREAD_PRIORITY_ABOVE_NORMAL;
    if (value == 3) return THREAD_PRIORITY_TIME_CRITICAL;
    return THREAD_PRIORITY_HIGHEST;
}
