/*
 * Checks the time and time span classes: formatting, splitting into components, conversion from
 * and to the Windows time structures, arithmetic and summer time. Components are read in the local
 * zone, so each test first fixes TZ through a scoped guard and its expected values hold on any
 * machine. TZ belongs to the whole process, so the guard has to outlive every time call in its
 * test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/mfc/Time.h"
#include "platform/win/Time.h"

namespace {

// Runs the test in a fixed time zone and puts the process's one back afterwards.
class InZone {
public:
    explicit InZone(const char* zone) {
        const char* old = std::getenv("TZ");
        m_hadOld = old != nullptr;
        // Copied, because the pointer from getenv may no longer be valid once setenv has changed
        // the variable.
        if (old) m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~InZone() {
        // A variable that was not set is removed again rather than left empty, since the two can
        // mean different zones. tzset then makes the C library read the change.
        if (m_hadOld)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_hadOld = false;
    std::string m_old;
};

constexpr LONGLONG kPiDay = 795184889;  // 1995-03-14 12:41:29 UTC, a Tuesday

TEST(Time, FormatsWithTheRuntimeCodes) {
    InZone utc("UTC0");
    CTime t(1995, 3, 14, 12, 41, 29);
    ASSERT_EQ(kPiDay, t.GetTime());
    struct Case {
        const char16_t* format;
        const char16_t* expected;
    };
    // Day 073 is 31 + 28 + 14. An unknown code or a lone percent sign at the end empties the whole
    // result, as "tail %" shows.
    const Case cases[] = {
        {u"%c", u"03/14/95 12:41:29"},
        {u"%#c", u"Tuesday, March 14, 1995, 12:41:29"},
        {u"%x|%#x|%X", u"03/14/95|Tuesday, March 14, 1995|12:41:29"},
        {u"%a %A %b %B", u"Tue Tuesday Mar March"},
        {u"%d.%m.%Y %H:%M:%S", u"14.03.1995 12:41:29"},
        {u"%I %p|%j|%U|%W|%w|%y", u"12 PM|073|11|11|2|95"},
        {u"100%% at %H\u00b0 \u00fcber", u"100% at 12\u00b0 \u00fcber"},
        {u"%Q", u""},    // not a code: nothing
        {u"tail %", u""},
        {u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CStringA(c.format).GetString());
        EXPECT_EQ(CString(c.expected), t.Format(c.format));
    }
    CTime early(1995, 3, 4, 3, 5, 6);
    // The # drops the leading zero for its own code only, so the plain %d at the end still gives
    // 04.
    EXPECT_EQ(CString(u"4/3/3:5:6 04"), early.Format(u"%#d/%#m/%#H:%#M:%#S %d"));
    EXPECT_EQ(CString(u"1995-03-14 12"), t.FormatGmt(u"%Y-%m-%d %H"));
}

TEST(Time, ComponentsAndConversions) {
    InZone utc("UTC0");
    CTime t(kPiDay);
    EXPECT_EQ(1995, t.GetYear());
    EXPECT_EQ(3, t.GetMonth());
    EXPECT_EQ(14, t.GetDay());
    EXPECT_EQ(12, t.GetHour());
    EXPECT_EQ(41, t.GetMinute());
    EXPECT_EQ(29, t.GetSecond());
    EXPECT_EQ(3, t.GetDayOfWeek());  // Sunday is 1

    SYSTEMTIME st{};
    ASSERT_TRUE(t.GetAsSystemTime(st));
    EXPECT_EQ(1995, st.wYear);
    // SYSTEMTIME counts weekdays from Sunday as 0, so the same Tuesday is 2 here and 3 from
    // GetDayOfWeek.
    EXPECT_EQ(2, st.wDayOfWeek);
    EXPECT_EQ(kPiDay, CTime(st).GetTime());

    // File times count 100 ns from 1601; the part below a second is dropped.
    ULONGLONG ticks = (static_cast<ULONGLONG>(kPiDay) + 11644473600ull) * 10000000ull + 5000000ull;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    EXPECT_EQ(kPiDay, CTime(ft).GetTime());
    FILETIME before1970 = {5000000u, 0u};  // half a second after 1601 begins
    // The half second is dropped before the shift to 1970. Dividing after the shift would truncate
    // -11644473599.5 towards zero and come out one second later.
    EXPECT_EQ(-11644473600LL, CTime(before1970).GetTime());
    EXPECT_TRUE(CTime::IsValidFILETIME(ft));

    // Bad components give the invalid time; a day past the month's end rolls on.
    struct Bad {
        int y, mo, d, h, mi, s;
    };
    // Each entry breaks one limit: the month above and below 1 to 12, a year before 1900, a day
    // over 31, hour 24, minute 60 and a negative second.
    for (const Bad& b : {Bad{1995, 13, 1, 0, 0, 0}, Bad{1995, 0, 1, 0, 0, 0}, Bad{1899, 1, 1, 0, 0, 0},
                         Bad{1995, 1, 32, 0, 0, 0}, Bad{1995, 1, 1, 24, 0, 0}, Bad{1995, 1, 1, 0, 60, 0},
                         Bad{1995, 1, 1, 0, 0, -1}}) {
        EXPECT_EQ(-1, CTime(b.y, b.mo, b.d, b.h, b.mi, b.s).GetTime()) << b.mo << " " << b.d;
    }
    SYSTEMTIME zero{};
    EXPECT_EQ(-1, CTime(zero).GetTime());
    // Day 30 is within 1 to 31, so it is accepted although February 1995 has 28 days, and the two
    // extra days lead to 2 March.
    EXPECT_EQ(CTime(1995, 3, 2, 0, 0, 0), CTime(1995, 2, 30, 0, 0, 0));

    LONGLONG before = static_cast<LONGLONG>(std::time(nullptr));
    // Read between two calls of the system clock, so the check holds even if a second passes
    // meanwhile.
    LONGLONG now = CTime::GetCurrentTime().GetTime();
    EXPECT_LE(before, now);
    EXPECT_LE(now, static_cast<LONGLONG>(std::time(nullptr)));
}

TEST(Time, ArithmeticAndSpans) {
    InZone utc("UTC0");
    CTime a(1995, 3, 14, 12, 0, 0), b(1995, 3, 15, 14, 3, 4);
    CTimeSpan span = b - a;
    EXPECT_EQ(CTimeSpan(1, 2, 3, 4), span);
    // 86400 + 7200 + 180 + 4. The totals below are whole units with the rest cut off: 93784 / 3600
    // gives 26 and 93784 / 60 gives 1563.
    EXPECT_EQ(93784, span.GetTotalSeconds());
    EXPECT_EQ(26, span.GetTotalHours());
    EXPECT_EQ(1563, span.GetTotalMinutes());
    EXPECT_EQ(b, a + span);
    EXPECT_EQ(a, b - span);
    CTime c = a;
    c += span;
    EXPECT_EQ(b, c);
    c -= CTimeSpan(0, 0, 0, 1);
    EXPECT_TRUE(c < b && a < c && b > a && c != b);

    struct Case {
        LONGLONG seconds;
        LONGLONG days;
        LONG hours, minutes, secs;
        const char16_t* text;
    };
    // In a negative span every non-zero part carries the sign, and -2 already fills the two places
    // that 02 would. Days have no upper limit and do not turn into months or years.
    const Case cases[] = {
        {93784, 1, 2, 3, 4, u"1 days, 02:03:04 %Q"},
        {-93784, -1, -2, -3, -4, u"-1 days, -2:-3:-4 %Q"},
        {59, 0, 0, 0, 59, u"0 days, 00:00:59 %Q"},
        {86400 * 400, 400, 0, 0, 0, u"400 days, 00:00:00 %Q"},
    };
    for (const Case& k : cases) {
        CTimeSpan s(k.seconds);
        EXPECT_EQ(k.days, s.GetDays());
        EXPECT_EQ(k.hours, s.GetHours());
        EXPECT_EQ(k.minutes, s.GetMinutes());
        EXPECT_EQ(k.secs, s.GetSeconds());
        // %% gives the percent sign and the unknown %Q leaves just its Q, unlike the time class,
        // where it empties the result.
        EXPECT_EQ(CString(k.text), s.Format(u"%D days, %H:%M:%S %%%Q"));
    }
    EXPECT_EQ(CTimeSpan(-5), -CTimeSpan(5));
    EXPECT_EQ(CTimeSpan(7), CTimeSpan(5) + CTimeSpan(2));
}

TEST(Time, LocalTimeFollowsSummerTime) {
    // Five hours behind UTC, with summer time from the second Sunday in March, the 10th in 2024,
    // to the first Sunday in November. Noon is therefore 17 h UTC on the Saturday and 16 h on the
    // Sunday.
    InZone eastern("EST5EDT,M3.2.0,M11.1.0");
    CTime saturday(2024, 3, 9, 12, 0, 0), sunday(2024, 3, 10, 12, 0, 0);
    EXPECT_EQ(23 * 3600, (sunday - saturday).GetTotalSeconds());  // the clocks went forward
    EXPECT_EQ(CString(u"12 EDT"), sunday.Format(u"%H %Z"));
    EXPECT_EQ(CString(u"16"), sunday.FormatGmt(u"%H"));
    EXPECT_EQ(CString(u"17"), saturday.FormatGmt(u"%H"));
    EXPECT_EQ(12, sunday.GetHour());
}

}  // namespace
