// Country names of the user's locale and free disk space.
#include <gtest/gtest.h>
#include <locale.h>
#include <sys/statvfs.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/win/DiskSpace.h"
#include "platform/win/Errors.h"
#include "platform/win/Locale.h"
#include "platform/win/NativePath.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

// Runs the body with an environment variable set, restoring what was there.
class Setting {
public:
    Setting(const char* name, const std::string& value) : m_name(name) {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        if (old) m_old = old;
        setenv(name, value.c_str(), 1);
    }
    ~Setting() {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had = false;
    std::string m_old;
};

class LcAll : public Setting {
public:
    explicit LcAll(const char* value) : Setting("LC_ALL", value) {}
};

bool LocaleThere() {
    locale_t probe = newlocale(LC_ADDRESS_MASK, "", locale_t(0));
    if (probe) freelocale(probe);
    return probe != locale_t(0);
}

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
    // A country locale: the system's German one, else one made from the locales package's sources
    // into a folder of the test's own.
    const char* name = nullptr;
    for (const char* installed : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
        LcAll de(installed);
        if (LocaleThere()) {
            name = installed;
            break;
        }
    }
    talvotest::TempDir made;
    std::unique_ptr<Setting> path;
    if (!name) {
        // Its status counts warnings too: whether the locale is there afterwards tells.
        name = "de_DE.UTF-8";
        (void)talvotest::CheckPasses("localedef -i de_DE -f UTF-8 '" + made.file(name) + "'");
        path = std::make_unique<Setting>("LOCPATH", made.path());
    }
    {
#if defined(__SANITIZE_ADDRESS__)
        // The C library keeps a copy of LOCPATH from each locale it opens through it, never freed.
        std::unique_ptr<__lsan::ScopedDisabler> notChecked;
        if (path) notChecked = std::make_unique<__lsan::ScopedDisabler>();
#endif
        LcAll de(name);
        TALVO_REQUIRE_TOOL(LocaleThere(), "no German locale, and localedef (the locales package) made none");
        EXPECT_EQ(3, GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SISO3166CTRYNAME, buf, 8));
        EXPECT_STREQ("DE", buf);
        EXPECT_EQ(4, GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SABBREVCTRYNAME, nullptr, 0));
        EXPECT_EQ(0, GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SABBREVCTRYNAME, buf, 3));
        EXPECT_EQ(DWORD(ERROR_INSUFFICIENT_BUFFER), GetLastError());
        EXPECT_EQ(4, GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SABBREVCTRYNAME, buf, 4));
        EXPECT_STREQ("DEU", buf);
    }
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
