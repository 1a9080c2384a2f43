/*
 * Answers the Windows clock calls from the POSIX clocks: tick counts and the performance counter
 * read CLOCK_MONOTONIC, or an installed tick source that replaces it, while calendar time reads
 * CLOCK_REALTIME. Calendar values travel as one 64-bit count of 100 ns since 1601, which is split
 * into a FILETIME or broken into SYSTEMTIME fields by plain day arithmetic. The source pointers
 * are shared between threads through atomics, so readers take no lock, but a replacing source must
 * outlive any reader that has already loaded it.
 */
#include "platform/win/Time.h"

#include <time.h>

#include <atomic>

#include "platform/win/ClockHook.h"
#include "platform/win/Errors.h"

namespace {

// Whatever was installed last, including a source that leaves the monotonic clock alone; the clock
// functions here never read it.
std::atomic<talvo::win::TickSource*> g_source{nullptr};
// The installed source when it stands in for the monotonic clock, else null. Asked of the source
// once, when it is installed: the clock's readers on other threads (a worker between two passes)
// never touch a source that keeps the monotonic clock, which may go as soon as it is taken out.
std::atomic<talvo::win::TickSource*> g_replacing{nullptr};

// The acquire load pairs with the release store in InstallTickSource, so a reader that sees the
// pointer also sees the source as it was set up.
talvo::win::TickSource* Replacement() { return g_replacing.load(std::memory_order_acquire); }

constexpr LONGLONG kTicksPerSecond = 10000000;
constexpr LONGLONG kTicksPerMs = 10000;
// 100 ns units from 1601-01-01 to 1970-01-01.
constexpr LONGLONG kUnixEpochTicks = 116444736000000000LL;

timespec Monotonic() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts;
}

ULONGLONG MonotonicMs() {
    timespec ts = Monotonic();
    // Widened to 64 bits before scaling; the part below a millisecond is dropped, so 5 s and
    // 999,999 ns gives 5000.
    return static_cast<ULONGLONG>(ts.tv_sec) * 1000u + static_cast<ULONGLONG>(ts.tv_nsec) / 1000000u;
}

ULONGLONG NowToFileTime() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<ULONGLONG>(kUnixEpochTicks + static_cast<LONGLONG>(ts.tv_sec) * kTicksPerSecond +
                                  ts.tv_nsec / 100);
}

ULONGLONG Join(const FILETIME& f) {
    // The high half is widened first, because shifting a 32-bit value by 32 is undefined.
    return (static_cast<ULONGLONG>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
}

FILETIME Split(ULONGLONG v) {
    FILETIME f;
    f.dwLowDateTime = static_cast<DWORD>(v);
    f.dwHighDateTime = static_cast<DWORD>(v >> 32);
    return f;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
LONGLONG DaysFromCivil(LONGLONG y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day at the end. For 1970-01-01 y becomes
    // 1969, era 4, yoe 369, doy 306 and doe 135080; 584388 + 135080 - 719468 is 0.
    y -= m <= 2;
    const LONGLONG era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<LONGLONG>(doe) - 719468;
}

// Undoes DaysFromCivil: finds the 400-year era, then the year in it after taking out the leap
// days, then the month counted from March. Day 0 gives era 4, yoe 369, doy 306 and mp 10, which is
// January 1; January and February then add the year back, giving 1970.
void CivilFromDays(LONGLONG z, LONGLONG* year, unsigned* month, unsigned* day) {
    z += 719468;
    const LONGLONG era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *day = doy - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<LONGLONG>(yoe) + era * 400 + (*month <= 2);
}

bool IsLeap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, since it indexes the table unchecked.
unsigned DaysInMonth(unsigned y, unsigned m) {
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

void ToSystemTime(ULONGLONG fileTime, LPSYSTEMTIME st) {
    const ULONGLONG ticksPerDay = 864000000000ull;
    ULONGLONG daysSince1601 = fileTime / ticksPerDay;
    ULONGLONG rest = fileTime % ticksPerDay;
    // 1601-01-01 is 134774 days before 1970-01-01.
    LONGLONG days = static_cast<LONGLONG>(daysSince1601) - 134774;
    LONGLONG year;
    unsigned month, day;
    CivilFromDays(days, &year, &month, &day);
    st->wYear = static_cast<WORD>(year);
    st->wMonth = static_cast<WORD>(month);
    st->wDay = static_cast<WORD>(day);
    // Sunday is 0, so day 0 gives 1.
    st->wDayOfWeek = static_cast<WORD>((daysSince1601 + 1) % 7);  // 1601-01-01 was a Monday
    ULONGLONG ms = rest / kTicksPerMs;
    st->wHour = static_cast<WORD>(ms / 3600000);
    st->wMinute = static_cast<WORD>(ms / 60000 % 60);
    st->wSecond = static_cast<WORD>(ms / 1000 % 60);
    st->wMilliseconds = static_cast<WORD>(ms % 1000);
}

// Seconds east of UTC in force now.
LONGLONG CurrentBiasTicks() {
    // The offset is the one in force at the moment of the call, not at the time being converted: a
    // January time converted in July gets the summer offset.
    time_t now = time(nullptr);
    tm local;
    if (!localtime_r(&now, &local)) return 0;
    return static_cast<LONGLONG>(local.tm_gmtoff) * kTicksPerSecond;
}

}  // namespace

ULONGLONG GetTickCount64() {
    // Loaded once into a local, so a source taken out between the test and the call cannot turn it
    // into a null call.
    talvo::win::TickSource* source = Replacement();
    return source ? source->Milliseconds() : MonotonicMs();
}
// Cutting to 32 bits makes the count wrap; unsigned subtraction still gives the right span, as 5 -
// 0xFFFFFFFB is 10.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }
DWORD timeGetTime() { return GetTickCount(); }

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (!count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (talvo::win::TickSource* source = Replacement()) {
        // A source counts whole milliseconds, so the counter then moves in steps of 10,000 while
        // the frequency stays the same.
        count->QuadPart = static_cast<LONGLONG>(source->Milliseconds()) * kTicksPerMs;
    } else {
        timespec ts = Monotonic();
        count->QuadPart = static_cast<LONGLONG>(ts.tv_sec) * kTicksPerSecond + ts.tv_nsec / 100;
    }
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!frequency) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    frequency->QuadPart = kTicksPerSecond;
    return TRUE;
}

void GetSystemTime(LPSYSTEMTIME time) {
    if (time) ToSystemTime(NowToFileTime(), time);
}

void GetLocalTime(LPSYSTEMTIME time) {
    if (!time) return;
    timespec ts;
    // One reading supplies both the seconds that pick the offset and the time that is shifted by
    // it, so the two cannot fall on different sides of a clock change.
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local;
    time_t secs = ts.tv_sec;
    if (!localtime_r(&secs, &local)) {
        // Without a usable time zone the result is UTC rather than an unfilled structure.
        GetSystemTime(time);
        return;
    }
    ULONGLONG ft = static_cast<ULONGLONG>(kUnixEpochTicks + (static_cast<LONGLONG>(ts.tv_sec) + local.tm_gmtoff) * kTicksPerSecond +
                                          ts.tv_nsec / 100);
    ToSystemTime(ft, time);
}

void GetSystemTimeAsFileTime(LPFILETIME time) {
    if (time) *time = Split(NowToFileTime());
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime) {
    // Counts with the top bit set are refused, as they would be negative when read as signed.
    if (!fileTime || !systemTime || (fileTime->dwHighDateTime & 0x80000000u)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ToSystemTime(Join(*fileTime), systemTime);
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME fileTime) {
    // The order matters: the month is checked before DaysInMonth uses it as an index.
    if (!st || !fileTime || st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 ||
        st->wDay < 1 || st->wDay > DaysInMonth(st->wYear, st->wMonth) || st->wHour > 23 || st->wMinute > 59 ||
        st->wSecond > 59 || st->wMilliseconds > 999) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Rebased from 1970 to 1601: 1601-01-02 gives day 1, hence 86,400,000 ms and 864,000,000,000
    // ticks.
    LONGLONG days = DaysFromCivil(st->wYear, st->wMonth, st->wDay) + 134774;
    LONGLONG ms = ((days * 24 + st->wHour) * 60 + st->wMinute) * 60000LL + st->wSecond * 1000LL + st->wMilliseconds;
    *fileTime = Split(static_cast<ULONGLONG>(ms * kTicksPerMs));
    return TRUE;
}

namespace {

BOOL Shift(const FILETIME* in, LPFILETIME out, LONGLONG delta) {
    if (!in || !out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    LONGLONG v = static_cast<LONGLONG>(Join(*in));
    // A result before 1601 is refused: a time of 0 cannot move back by one hour, 36,000,000,000
    // ticks.
    if (v < 0 || (delta < 0 && v < -delta)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *out = Split(static_cast<ULONGLONG>(v + delta));
    return TRUE;
}

}  // namespace

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime) {
    return Shift(fileTime, localFileTime, CurrentBiasTicks());
}

BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime) {
    return Shift(localFileTime, fileTime, -CurrentBiasTicks());
}

LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
    // Both pointers must be valid. The halves are joined so that one unsigned comparison decides.
    ULONGLONG x = Join(*a), y = Join(*b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

bool TalvoClockIsVirtual() { return Replacement() != nullptr; }

namespace talvo::win {

void InstallTickSource(TickSource* source) {
    // Null clears both pointers. They are two separate stores, so another thread may briefly see
    // one changed and the other not.
    g_replacing.store(source && source->ReplacesMonotonic() ? source : nullptr, std::memory_order_release);
    g_source.store(source, std::memory_order_release);
}
TickSource* InstalledTickSource() { return g_source.load(std::memory_order_acquire); }

}  // namespace talvo::win
