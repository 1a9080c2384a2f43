/*
 * Converts between a count of seconds since 1970 and calendar fields, and formats times and spans
 * as text. Fields go in through MakeLocal and come out through GetLocalTm or GetGmtTm, so the C
 * runtime and its time zone setting decide the results. A time that cannot be built is stored as
 * -1. Format and FormatGmt differ only in the breakdown they hand to FormatTm, which turns Windows
 * format codes into strftime patterns one code at a time.
 */
#include "platform/mfc/Time.h"

#include <ctime>
#include <cstdio>

#include "platform/win/Text.h"
#include "platform/win/Time.h"

namespace {

constexpr LONGLONG kFileTimeAt1970 = 116444736000000000LL;
constexpr LONGLONG kTicksPerSecond = 10000000LL;

// Two-digit output pads with a zero, so 7 becomes 07; longer values are not cut. 32 characters
// hold any 64-bit number with its sign.
void AppendNumber(CString& out, LONGLONG value, bool twoDigits) {
    char digits[32];
    std::snprintf(digits, sizeof digits, twoDigits ? "%02lld" : "%lld", static_cast<long long>(value));
    for (const char* p = digits; *p; ++p) out.AppendChar(static_cast<WCHAR>(*p));
}

void AppendUtf8(CString& out, const char* text, int length) {
    if (length <= 0) return;
    // FormatTm passes at most 127 bytes, and UTF-8 never yields more UTF-16 units than it has
    // bytes, so 256 units are enough.
    WCHAR wide[256];
    int n = MultiByteToWideChar(CP_UTF8, 0, text, length, wide, 256);
    if (n > 0) out.Append(wide, n);
}

// mktime normalises the fields, so 31 April becomes 1 May. It returns -1 for a time it cannot
// represent, the same value the constructors use for an invalid time. A negative dst lets the
// zone's rules choose.
time_t MakeLocal(int year, int month, int day, int hour, int minute, int second, int dst) {
    struct tm parts = {};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = dst < 0 ? -1 : (dst ? 1 : 0);
    return std::mktime(&parts);
}

}  // namespace

// A span of 93784 seconds is 1 day, 2 hours, 3 minutes and 4 seconds, so "%D %H:%M:%S" gives "1
// 02:03:04". A null format gives an empty string.
CString CTimeSpan::Format(LPCTSTR format) const {
    CString out;
    if (!format) return out;
    for (const WCHAR* p = format; *p; ++p) {
        // A percent sign that ends the format is copied; reading a code after it would run past
        // the terminator.
        if (*p != u'%' || !p[1]) {
            out.AppendChar(*p);
            continue;
        }
        switch (*++p) {
        case u'D': AppendNumber(out, GetDays(), false); break;
        case u'H': AppendNumber(out, GetHours(), true); break;
        case u'M': AppendNumber(out, GetMinutes(), true); break;
        case u'S': AppendNumber(out, GetSeconds(), true); break;
        default: out.AppendChar(*p); break;
        }
    }
    return out;
}

CTime::CTime(int year, int month, int day, int hour, int minute, int second, int dst) {
    if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 59) {
        m_time = -1;
        return;
    }
    m_time = MakeLocal(year, month, day, hour, minute, second, dst);
}

CTime::CTime(const SYSTEMTIME& time, int dst)
    : CTime(time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond, dst) {}

// The dst argument is ignored because a file time is already UTC.
CTime::CTime(const FILETIME& time, int) {
    LONGLONG ticks = static_cast<LONGLONG>((static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    if (ticks < 0) {
        m_time = -1;
        return;
    }
    m_time = (ticks - kFileTimeAt1970) / kTicksPerSecond;
    // Division truncates toward zero, which before 1970 would round up. 1.5 seconds before 1970 is
    // -15000000 ticks: the quotient is -1, and the remainder makes it -2.
    if (ticks < kFileTimeAt1970 && (ticks - kFileTimeAt1970) % kTicksPerSecond) --m_time;  // round down
}

CTime CTime::GetCurrentTime() { return static_cast<LONGLONG>(std::time(nullptr)); }

BOOL CTime::IsValidFILETIME(const FILETIME& time) {
    // Looks at the sign bit of the 64-bit value, the same condition under which the FILETIME
    // constructor stores -1.
    return static_cast<LONG>(time.dwHighDateTime) >= 0;
}

struct tm* CTime::GetGmtTm(struct tm* result) const {
    if (!result) return nullptr;
    time_t t = static_cast<time_t>(m_time);
    return gmtime_r(&t, result);
}

struct tm* CTime::GetLocalTm(struct tm* result) const {
    if (!result) return nullptr;
    time_t t = static_cast<time_t>(m_time);
    return localtime_r(&t, result);
}

BOOL CTime::GetAsSystemTime(SYSTEMTIME& time) const {
    struct tm parts;
    // SYSTEMTIME covers the years 1601 to 30827. On FALSE the caller's structure is left
    // untouched.
    if (!GetLocalTm(&parts) || parts.tm_year + 1900 < 1601 || parts.tm_year + 1900 > 30827) return FALSE;
    time.wYear = static_cast<WORD>(parts.tm_year + 1900);
    time.wMonth = static_cast<WORD>(parts.tm_mon + 1);
    time.wDayOfWeek = static_cast<WORD>(parts.tm_wday);
    time.wDay = static_cast<WORD>(parts.tm_mday);
    time.wHour = static_cast<WORD>(parts.tm_hour);
    time.wMinute = static_cast<WORD>(parts.tm_min);
    time.wSecond = static_cast<WORD>(parts.tm_sec);
    time.wMilliseconds = 0;
    return TRUE;
}

// Breaks the time down afresh on each call; 0 means the breakdown failed. The day of the week is
// shifted by one so that Sunday is 1.
int CTime::LocalField(int which) const {
    struct tm parts;
    if (!GetLocalTm(&parts)) return 0;
    switch (which) {
    case 0: return parts.tm_year + 1900;
    case 1: return parts.tm_mon + 1;
    case 2: return parts.tm_mday;
    case 3: return parts.tm_hour;
    case 4: return parts.tm_min;
    case 5: return parts.tm_sec;
    default: return parts.tm_wday + 1;
    }
}

int CTime::GetYear() const { return LocalField(0); }
int CTime::GetMonth() const { return LocalField(1); }
int CTime::GetDay() const { return LocalField(2); }
int CTime::GetHour() const { return LocalField(3); }
int CTime::GetMinute() const { return LocalField(4); }
int CTime::GetSecond() const { return LocalField(5); }
int CTime::GetDayOfWeek() const { return LocalField(6); }

CString CTime::FormatTm(LPCTSTR format, const struct tm& parts) const {
    CString out;
    if (!format) return out;
    for (const WCHAR* p = format; *p; ++p) {
        if (*p != u'%') {
            out.AppendChar(*p);
            continue;
        }
        bool alternate = p[1] == u'#';
        if (alternate) ++p;
        WCHAR code = p[1];
        // A format that ends in % or %# discards the whole result, unlike CTimeSpan::Format, which
        // keeps the lone sign.
        if (!code) return CString();
        ++p;
        const char* pattern = nullptr;
        // Zero-filled, so the longest pattern built here, such as "%-d", still ends in a null.
        char single[4] = {'%', 0, 0, 0};
        switch (code) {
        case u'%': out.AppendChar(u'%'); continue;
        case u'c': pattern = alternate ? "%A, %B %-d, %Y, %H:%M:%S" : "%m/%d/%y %H:%M:%S"; break;
        case u'x': pattern = alternate ? "%A, %B %-d, %Y" : "%m/%d/%y"; break;
        case u'X': pattern = "%H:%M:%S"; break;
        case u'd': case u'H': case u'I': case u'j': case u'm': case u'M':
        case u'S': case u'U': case u'w': case u'W': case u'y': case u'Y':
            // '#' drops leading zeros.
            if (alternate) {
                single[1] = '-';
                single[2] = static_cast<char>(code);
            } else {
                single[1] = static_cast<char>(code);
            }
            pattern = single;
            break;
        case u'a': case u'A': case u'b': case u'B': case u'p': case u'z': case u'Z':
            single[1] = static_cast<char>(code);
            pattern = single;
            break;
        default: return CString();
        }
        char text[128];
        size_t n = std::strftime(text, sizeof text, pattern, &parts);
        AppendUtf8(out, text, static_cast<int>(n));
    }
    return out;
}

CString CTime::Format(LPCTSTR format) const {
    struct tm parts;
    if (!GetLocalTm(&parts)) return CString();
    return FormatTm(format, parts);
}

CString CTime::FormatGmt(LPCTSTR format) const {
    struct tm parts;
    if (!GetGmtTm(&parts)) return CString();
    return FormatTm(format, parts);
}
