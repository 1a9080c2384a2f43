// The framework's calendar time (seconds since 1970-01-01 UTC, 64 bits) and time span. Calendar
// components and Format are in local time, FormatGmt in UTC.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

struct tm;
typedef struct _SYSTEMTIME SYSTEMTIME;

class CTimeSpan {
public:
    CTimeSpan() = default;
    CTimeSpan(LONGLONG seconds) : m_span(seconds) {}
    CTimeSpan(LONG days, int hours, int minutes, int seconds)
        : m_span(((static_cast<LONGLONG>(days) * 24 + hours) * 60 + minutes) * 60 + seconds) {}

    LONGLONG GetTimeSpan() const { return m_span; }
    LONGLONG GetDays() const { return m_span / 86400; }
    LONGLONG GetTotalHours() const { return m_span / 3600; }
    LONG GetHours() const { return static_cast<LONG>(GetTotalHours() - GetDays() * 24); }
    LONGLONG GetTotalMinutes() const { return m_span / 60; }
    LONG GetMinutes() const { return static_cast<LONG>(GetTotalMinutes() - GetTotalHours() * 60); }
    LONGLONG GetTotalSeconds() const { return m_span; }
    LONG GetSeconds() const { return static_cast<LONG>(GetTotalSeconds() - GetTotalMinutes() * 60); }

    // %D days, %H hours (two digits), %M minutes, %S seconds, %% a percent sign; any other
    // character after % is copied as it is.
    CString Format(LPCTSTR format) const;

    CTimeSpan operator+(CTimeSpan other) const { return m_span + other.m_span; }
    CTimeSpan operator-(CTimeSpan other) const { return m_span - other.m_span; }
    CTimeSpan& operator+=(CTimeSpan other) { m_span += other.m_span; return *this; }
    CTimeSpan& operator-=(CTimeSpan other) { m_span -= other.m_span; return *this; }
    CTimeSpan operator-() const { return -m_span; }
    friend auto operator<=>(const CTimeSpan&, const CTimeSpan&) = default;

private:
    LONGLONG m_span = 0;
};

class CTime {
public:
    CTime() = default;
    CTime(LONGLONG time) : m_time(time) {}
    // Local time. Components outside their ranges (year before 1900, month 1..12, day 1..31,
    // hour 0..23, minute and second 0..59) give the invalid time, GetTime() == -1; a day past the
    // month's end rolls into the next month. dst: 1 summer time, 0 standard, -1 let the zone say.
    CTime(int year, int month, int day, int hour, int minute, int second, int dst = -1);
    // Local components; milliseconds and day of week are ignored.
    CTime(const SYSTEMTIME& time, int dst = -1);
    // A UTC file time (to the second below).
    CTime(const FILETIME& time, int dst = -1);

    static CTime GetCurrentTime();
    static BOOL IsValidFILETIME(const FILETIME& time);

    LONGLONG GetTime() const { return m_time; }
    // Null when the time cannot be broken down.
    struct tm* GetGmtTm(struct tm* result) const;
    struct tm* GetLocalTm(struct tm* result) const;
    BOOL GetAsSystemTime(SYSTEMTIME& time) const;

    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    int GetDayOfWeek() const;  // 1 = Sunday

    // The C runtime's strftime codes as Windows knows them: aAbBcdHIjmMpSUwWxXyYzZ%, with '#'
    // for the long date forms (%#c, %#x) and numbers without leading zeros. The "C" locale's %c is
    // "03/14/95 12:41:29", %x "03/14/95", %X "12:41:29". An unknown code gives an empty string.
    CString Format(LPCTSTR format) const;
    CString FormatGmt(LPCTSTR format) const;

    CTimeSpan operator-(CTime other) const { return m_time - other.m_time; }
    CTime operator+(CTimeSpan span) const { return m_time + span.GetTimeSpan(); }
    CTime operator-(CTimeSpan span) const { return m_time - span.GetTimeSpan(); }
    CTime& operator+=(CTimeSpan span) { m_time += span.GetTimeSpan(); return *this; }
    CTime& operator-=(CTimeSpan span) { m_time -= span.GetTimeSpan(); return *this; }
    friend auto operator<=>(const CTime&, const CTime&) = default;

private:
    CString FormatTm(LPCTSTR format, const struct tm& parts) const;
    int LocalField(int which) const;

    LONGLONG m_time = 0;
};
