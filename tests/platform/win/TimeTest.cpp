/*
 * Checks the tick counts, the performance counter and the FILETIME conversions. The clock tests
 * either move a virtual clock by hand, which makes exact values possible, or bracket a real
 * reading between two others. The tick source and the TZ variable are shared by the whole process,
 * so a test that changes one puts it back before it ends. The calendar tests convert fixed dates
 * in both directions and compare them with known values.
 */
#include "platform/win/Time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>

#include "platform/win/ClockHook.h"
#include "platform/win/Errors.h"
#include "tests/support/VirtualClock.h"

namespace {

// Switches the virtual clock on for a test and off after it. TearDown also runs when an assertion
// has failed, so later tests get the real clock back.
class VirtualClock : public ::testing::Test {
protected:
    void SetUp() override { TalvoClockUseVirtual(true); }
    void TearDown() override { TalvoClockUseVirtual(false); }
};

TEST_F(VirtualClock, CountersFollowTheVirtualMillisecondsAcrossTheWrap) {
    const ULONGLONG start = 0x100000000ull - 5;  // 5 ms before the 32-bit tick count wraps
    TalvoClockSet(start);
    DWORD before = GetTickCount();
    EXPECT_EQ(before, 0xFFFFFFFBu);
    EXPECT_EQ(timeGetTime(), before);
    LARGE_INTEGER q0;
    QueryPerformanceCounter(&q0);
    // The counter runs at 10 MHz, so a millisecond is 10000 counts.
    EXPECT_EQ(q0.QuadPart, static_cast<LONGLONG>(start) * 10000);

    // Carries the 64-bit count from 0xFFFFFFFB to 0x100000005; the 32-bit tick count keeps the low
    // half, 5.
    TalvoClockAdvance(10);
    DWORD after = GetTickCount();
    EXPECT_EQ(after, 5u);
    EXPECT_EQ(GetTickCount64(), 0x100000005ull);
    EXPECT_EQ(static_cast<LONG>(after - before), 10);  // signed difference survives the wrap
    EXPECT_LT(after, before);                           // an unsigned compare does not
    LARGE_INTEGER q1, f;
    QueryPerformanceCounter(&q1);
    QueryPerformanceFrequency(&f);
    // 100000 counts * 1000 / 10000000 = 10 ms. Multiplying before dividing keeps the fraction of a
    // second from being lost.
    EXPECT_EQ((q1.QuadPart - q0.QuadPart) * 1000 / f.QuadPart, 10);
}

TEST_F(VirtualClock, StandsStillUntilMoved) {
    TalvoClockSet(1000);
    EXPECT_EQ(GetTickCount(), 1000u);
    EXPECT_EQ(GetTickCount(), 1000u);
    TalvoClockUseVirtual(false);
    EXPECT_TRUE(!TalvoClockIsVirtual());
}

TEST(RealClock, MonotonicCounters) {
    LARGE_INTEGER f, a, b;
    ASSERT_TRUE(QueryPerformanceFrequency(&f));
    EXPECT_EQ(f.QuadPart, 10000000);
    QueryPerformanceCounter(&a);
    ULONGLONG t0 = GetTickCount64();
    QueryPerformanceCounter(&b);
    EXPECT_LE(a.QuadPart, b.QuadPart);
    EXPECT_LE(t0, GetTickCount64());
    EXPECT_FALSE(QueryPerformanceCounter(nullptr));
}

// A source standing at 7 ms, either in place of the monotonic clock or only following workers.
class SevenMs final : public talvo::win::TickSource {
public:
    explicit SevenMs(bool replaces) : m_replaces(replaces) {}
    bool ReplacesMonotonic() const override { return m_replaces; }
    ULONGLONG Milliseconds() override {
        // Counts the readings, so a test can tell whether the clock functions consulted this
        // source at all.
        ++asked;
        return 7;
    }
    talvo::win::WorkerObserver* Workers() override { return nullptr; }
    std::atomic<int> asked{0};

private:
    bool m_replaces;
};

// Reads the monotonic clock directly, in the counter's own unit of 100 ns, to give limits for a
// reading taken in between.
LONGLONG MonotonicTicks() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<LONGLONG>(ts.tv_sec) * 10000000 + ts.tv_nsec / 100;
}

TEST(TickSources, OnlyOneThatReplacesTheMonotonicClockIsReadForTheTime) {
    for (bool replaces : {true, false}) {
        SCOPED_TRACE(replaces ? "replaces" : "keeps");
        SevenMs source(replaces);
        // Kept so that it can be put back. That happens before the expectations below, and source,
        // a local of the loop, must not stay installed once its round is over.
        talvo::win::TickSource* previous = talvo::win::InstalledTickSource();
        talvo::win::InstallTickSource(&source);
        const bool isVirtual = TalvoClockIsVirtual();
        const LONGLONG before = MonotonicTicks();
        LARGE_INTEGER count;
        QueryPerformanceCounter(&count);
        const ULONGLONG ms = GetTickCount64();
        const LONGLONG after = MonotonicTicks();
        talvo::win::InstallTickSource(previous);
        EXPECT_EQ(isVirtual, replaces);
        if (replaces) {
            // 7 ms at 10000 counts each. The source was asked at least twice, once for the counter
            // and once for the tick count.
            EXPECT_EQ(count.QuadPart, 70000);
            EXPECT_EQ(ms, 7u);
            EXPECT_GE(source.asked.load(), 2);
        } else {
            // Read at the counter's own 100 ns grain: whole milliseconds would fall before 'before'.
            EXPECT_LE(before, count.QuadPart);
            EXPECT_LE(count.QuadPart, after);
            // Both limits are rounded down to whole milliseconds just as the tick count is, so a
            // reading within the same millisecond still fits.
            EXPECT_LE(static_cast<ULONGLONG>(before / 10000), ms);
            EXPECT_LE(ms, static_cast<ULONGLONG>(after / 10000));
            EXPECT_EQ(source.asked.load(), 0);
        }
    }
}

TEST(FileTimes, SystemTimeConversionsAgreeWithTheCalendar) {
    // FILETIME values computed independently from the proleptic Gregorian calendar.
    struct Case {
        // Days of the week count from Sunday as 0: 1 January 1601, where FILETIME starts, was a
        // Monday, so 1.
        WORD y, mo, d, h, mi, s, ms, dayOfWeek;
        ULONGLONG ft;
    } cases[] = {
        {1601, 1, 1, 0, 0, 0, 0, 1, 0},
        {1601, 1, 1, 0, 0, 0, 1, 1, 10000},
        {1970, 1, 1, 0, 0, 0, 0, 4, 116444736000000000ull},
        {2000, 2, 29, 12, 34, 56, 789, 2, 125963012967890000ull},
        {2038, 1, 19, 3, 14, 8, 0, 2, 137919572480000000ull},
        {9999, 12, 31, 23, 59, 59, 999, 5, 2650467743999990000ull},
    };
    for (const Case& c : cases) {
        // The third member is the day of the week. It is passed as 0 for every date, and the
        // conversion does not look at it; the right day is worked out on the way back.
        SYSTEMTIME st{c.y, c.mo, 0, c.d, c.h, c.mi, c.s, c.ms};
        FILETIME ft;
        ASSERT_TRUE(SystemTimeToFileTime(&st, &ft)) << c.y;
        EXPECT_EQ((static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime, c.ft) << c.y;
        SYSTEMTIME back;
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
        EXPECT_EQ(back.wYear, c.y);
        EXPECT_EQ(back.wMonth, c.mo);
        EXPECT_EQ(back.wDay, c.d);
        EXPECT_EQ(back.wHour, c.h);
        EXPECT_EQ(back.wMinute, c.mi);
        EXPECT_EQ(back.wSecond, c.s);
        EXPECT_EQ(back.wMilliseconds, c.ms);
        EXPECT_EQ(back.wDayOfWeek, c.dayOfWeek) << c.y;
    }
}

TEST(FileTimes, InvalidDatesAreRefused) {
    // Each entry breaks one rule: a month, day, hour, minute or millisecond out of range, or a
    // year before 1601.
    const SYSTEMTIME bad[] = {
        {1900, 2, 0, 29, 0, 0, 0, 0},  // 1900 is no leap year
        {2001, 13, 0, 1, 0, 0, 0, 0}, {2001, 4, 0, 31, 0, 0, 0, 0}, {2001, 1, 0, 1, 24, 0, 0, 0},
        {2001, 1, 0, 1, 0, 60, 0, 0}, {2001, 1, 0, 1, 0, 0, 0, 1000}, {1600, 12, 0, 31, 0, 0, 0, 0},
        {2001, 1, 0, 0, 0, 0, 0, 0},
    };
    for (const SYSTEMTIME& st : bad) {
        FILETIME ft;
        EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    // 2000 is a leap year because it divides by 400, unlike 1900 above.
    SYSTEMTIME leap{2000, 2, 0, 29, 0, 0, 0, 0};
    FILETIME ft;
    EXPECT_TRUE(SystemTimeToFileTime(&leap, &ft));
    // With the top bit set the value would be negative as a signed 64-bit number, and the
    // conversion refuses it.
    FILETIME tooLarge{0, 0x80000000u};
    SYSTEMTIME st;
    EXPECT_FALSE(FileTimeToSystemTime(&tooLarge, &st));
}

TEST(FileTimes, LocalTimeUsesTheZoneOffset) {
    const char* old = std::getenv("TZ");
    // Copied because setenv below may make the pointer from getenv invalid. Afterwards old serves
    // just to tell whether TZ was set at all.
    std::string saved = old ? old : "";
    setenv("TZ", "XYZ-2", 1);  // two hours east of UTC, no daylight saving
    // Makes the C library take up the changed TZ; the same is needed after putting the old value
    // back.
    tzset();
    FILETIME utc{0x12345678u, 0x01D00000u}, local, back;
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    ULONGLONG u = (static_cast<ULONGLONG>(utc.dwHighDateTime) << 32) | utc.dwLowDateTime;
    ULONGLONG l = (static_cast<ULONGLONG>(local.dwHighDateTime) << 32) | local.dwLowDateTime;
    // Two hours are 7200 seconds of 10000000 units each.
    EXPECT_EQ(l - u, 2ull * 3600 * 10000000);
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
    EXPECT_EQ(CompareFileTime(&back, &utc), 0);
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

TEST(FileTimes, CompareAndNow) {
    FILETIME a{5, 1}, b{6, 1}, c{0xFFFFFFFFu, 0};
    EXPECT_EQ(CompareFileTime(&a, &b), -1);
    EXPECT_EQ(CompareFileTime(&b, &a), 1);
    EXPECT_EQ(CompareFileTime(&a, &a), 0);
    EXPECT_EQ(CompareFileTime(&c, &a), -1);  // the high part decides first

    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULONGLONG v = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    // 11644473600 is the number of seconds from 1601 to 1970, so this turns the FILETIME into Unix
    // time.
    long long unixSeconds = static_cast<long long>(v / 10000000ull) - 11644473600LL;
    // The two clocks are read one after the other, so a second may tick over in between; hence the
    // tolerance.
    EXPECT_LE(std::llabs(unixSeconds - static_cast<long long>(std::time(nullptr))), 2);
    SYSTEMTIME st;
    GetSystemTime(&st);
    EXPECT_GE(st.wYear, 2020);
    GetLocalTime(&st);
    EXPECT_GE(st.wMonth, 1);
}

}  // namespace
