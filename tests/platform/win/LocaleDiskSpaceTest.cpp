// Country names of the user's locale and free disk space.
#include <gtest/gtest.h>
#include <locale.h>
#include <sys/statvfs.h>

#include <cstdlib>
#include <string>

#include "platform/win/DiskSpace.h"
#include "platform/win/Errors.h"
#include "platform/win/Locale.h"
#include "platform/win/NativePath.h"
#include "tests/support/TempDir.h"

namespace {

// Runs the body with LC_ALL set, restoring what was there.
class LcAll {
public:
    explicit LcAll(const char* value) {
        const char* old = std::getenv("LC_ALL");
        m_had = old != nullptr;
        if (old) m_old = old;
        setenv("LC_ALL", value, 1);
    }
    ~LcAll() {
        if (m_had)
            setenv("LC_ALL", m_old.c_str(), 1);
        else
            unsetenv("LC_ALL");
    }

private:
    bool m_had = false;
    std::string m_old;
};

}  // namespace

TEST(Locale, CountryNamesOfTheUsersLocale) {
    char buf[8];
    SetLastError(0);
    EXPECT_EQ(0, GetLocaleInfoA(LOCALE_USER_DEFAULT, 0x2, buf, 8));
    EXPECT_EQ(DWORD(ERROR_INVALID_FLAGS), GetLastError());
    {
        // The C locale names no country.
        LcAll c("C");
        EXPECT_EQ(0, GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SISO3166CTRYNAME, buf, 8));
        EXPECT_EQ(DWORD(ERROR_INVALID_FLAGS), GetLastError());
    }
    // A country locale, where this system has one installed.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
        LcAll de(name);
        locale_t probe = newlocale(LC_ADDRESS_MASK, "", locale_t(0));
        if (!probe) continue;
        freelocale(probe);
        EXPECT_EQ(3, GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SISO3166CTRYNAME, buf, 8));
        EXPECT_STREQ("DE", buf);
        EXPECT_EQ(4, GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SABBREVCTRYNAME, nullptr, 0));
        EXPECT_EQ(0, GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SABBREVCTRYNAME, buf, 3));
        EXPECT_EQ(DWORD(ERROR_INSUFFICIENT_BUFFER), GetLastError());
        EXPECT_EQ(4, GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SABBREVCTRYNAME, buf, 4));
        EXPECT_STREQ("DEU", buf);
        return;
    }
    GTEST_SKIP() << "no German locale installed";
}

TEST(DiskSpace, FreeSpaceOfAFolder) {
    talvotest::TempDir dir;
    struct statvfs vfs {};
    ASSERT_EQ(0, statvfs(dir.path().c_str(), &vfs));
    const std::u16string path = TalvoWidePath(dir.path());
    ULARGE_INTEGER available{}, total{}, free{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(path.c_str(), &available, &total, &free));
    EXPECT_EQ(ULONGLONG(vfs.f_frsize) * vfs.f_blocks, total.QuadPart);
    EXPECT_LE(available.QuadPart, free.QuadPart);
    EXPECT_LE(free.QuadPart, total.QuadPart);
    EXPECT_TRUE(GetDiskFreeSpaceExW(path.c_str(), nullptr, nullptr, nullptr));
    EXPECT_TRUE(GetDiskFreeSpaceExW(nullptr, nullptr, &total, nullptr));
    const std::u16string missing = TalvoWidePath(dir.file("none/deeper"));
    EXPECT_FALSE(GetDiskFreeSpaceExW(missing.c_str(), &available, &total, &free));
    EXPECT_EQ(DWORD(ERROR_PATH_NOT_FOUND), GetLastError());
    EXPECT_FALSE(GetDiskFreeSpaceExW(u"\\\\server\\share\\", &available, nullptr, nullptr));
}
