/*
 * Exercises the INI calls by preparing a file byte by byte, calling the wide or narrow profile
 * functions, and comparing both the returned values and the bytes left on disk. The fixture ties a
 * test's helpers to one file in its own temporary folder, and raw file helpers go round the
 * profile calls, so what the code under test reports is checked against what the file really
 * holds. File metadata such as inode numbers shows whether a write replaced the file, left it
 * alone or was held back by a batch. The crudini tests need that command and check the format from
 * outside.
 */
#include "platform/win/Profile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/win/Errors.h"
#include "platform/win/Registry.h"
#include "platform/win/Text.h"
#include "tests/support/TempDir.h"
#include "tests/support/RunTool.h"

namespace {

// Binary mode keeps line ends and encoding marks as they are on disk, so expected strings can
// spell out exact bytes. A file that cannot be opened gives an empty string rather than a failure.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Truncates and rewrites the file in place without the profile calls, so it can stand in for
// another program's write. The stream closes on return, which flushes the bytes before the next
// read.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// GoogleTest builds a new fixture object per test, so tests share no INI file. The helpers go
// through WPath(), so a test that needs a second file calls the API directly.
class ProfileTest : public ::testing::Test {
protected:
    std::string Path() const { return m_dir.file("test.ini"); }
    std::u16string WPath() const { return Utf8ToUtf16(Path()); }
    // The default "<default>" is a text no test stores, so a missing key can be told from one
    // holding an empty value. The size counts characters and includes the terminator: size 4
    // leaves room for three.
    std::u16string Get(LPCWSTR section, LPCWSTR key, LPCWSTR def = u"<default>", DWORD size = 256,
                       DWORD* result = nullptr) {
        // Filling with '#' makes characters that the call did not write visible in a failed
        // comparison.
        std::u16string buf(size, u'#');
        DWORD n = GetPrivateProfileStringW(section, key, def, buf.data(), size, WPath().c_str());
        if (result) *result = n;
        // Cuts by the returned count instead of at the first NUL, so a wrong count fails the test
        // even when the buffer's text is right.
        return buf.substr(0, n);
    }
    // Raw buffer content up to and including the list's final NUL (or the whole buffer).
    std::u16string List(LPCWSTR section, LPCWSTR key, DWORD size, DWORD* result) {
        // A null key lists the keys of a section, and a null section lists the section names. The
        // '#' fill lets the caller see where writing stopped.
        std::u16string buf(size, u'#');
        *result = GetPrivateProfileStringW(section, key, nullptr, buf.data(), size, WPath().c_str());
        // The count leaves out the list's last NUL, so two more characters show that NUL and the
        // one after it. With "General" and "Other" the count is 8 + 6 = 14, and the 16 characters
        // returned end in NUL and an untouched '#'. A truncated list returns size - 2, which makes
        // this the whole buffer.
        return buf.substr(0, std::min<size_t>(size, *result + 2));
    }
    // A null value deletes the key, and a null key as well deletes the section.
    BOOL Put(LPCWSTR section, LPCWSTR key, LPCWSTR value) {
        return WritePrivateProfileStringW(section, key, value, WPath().c_str());
    }
    talvotest::TempDir m_dir;
};

// Packs the parsing edge cases together: an entry before any section, blanks around names and
// values, matched and mismatched quotes, a line without an equals sign, a repeated key and a
// repeated section. Several tests have expected lists and counts that depend on its exact text and
// order, so a change here has to be carried into them.
const char kSample[] =
    "; settings\n"
    "loose=before any section\n"
    "[General]\n"
    "Name = Talvo  \n"
    "  Quoted = \"  spaced  \"\n"
    "Single='x'\n"
    "Mismatch=\"abc'\n"
    "Empty=\n"
    "Url=http://a/b?c=d;e\n"
    "no equals sign here\n"
    "Name=duplicate\n"
    "[ Other ]  trailing\n"
    "Key=v\n"
    "[general]\n"
    "Extra=second section of that name\n";

TEST_F(ProfileTest, ReadsValuesAndDefaults) {
    WriteFile(Path(), kSample);
    // The rows fix these rules: names match in any case, one matching pair of quotes is stripped
    // while blanks inside it stay, the first of two equal keys wins, and an empty value is not
    // replaced by the default. Trailing blanks of a default are dropped, and a null default reads
    // as empty.
    struct {
        const char16_t* section;
        const char16_t* key;
        const char16_t* def;
        std::u16string expected;
    } const cases[] = {
        {u"General", u"Name", u"d", u"Talvo"},
        {u"GENERAL", u"nAmE", u"d", u"Talvo"},
        {u"General", u"Quoted", u"d", u"  spaced  "},
        {u"General", u"Single", u"d", u"x"},
        {u"General", u"Mismatch", u"d", u"\"abc'"},
        {u"General", u"Empty", u"d", u""},
        {u"General", u"Url", u"d", u"http://a/b?c=d;e"},
        {u"General", u"no equals sign here", u"d", u"d"},
        {u"General", u"Extra", u"d", u"d"},  // only the first section of a name counts
        {u"General", u"Missing", u"dflt \t ", u"dflt"},
        {u"General", u"Missing", nullptr, u""},
        {u"Other", u"key", u"d", u"v"},
        {u"Nowhere", u"Name", u"d", u"d"},
        {u"General", u"loose", u"d", u"d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.key));
        EXPECT_EQ(Get(c.section, c.key, c.def), c.expected);
    }
    DWORD n = 0;
    // Size 4 holds "Tal" and a NUL, so the count is 3. Size 6 is the exact fit for the five
    // letters of "Talvo".
    EXPECT_EQ(Get(u"General", u"Name", u"", 4, &n), u"Tal");
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(Get(u"General", u"Name", u"", 6, &n), u"Talvo");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    std::u16string missing = m_dir.file("absent.ini").size() ? Utf8ToUtf16(m_dir.file("absent.ini")) : u"";
    WCHAR buf[16];
    // A file that is not there still yields the default and its length, and the last error is the
    // only sign of the difference.
    EXPECT_EQ(GetPrivateProfileStringW(u"a", u"b", u"def", buf, 16, missing.c_str()), 3u);
    EXPECT_EQ(std::u16string(buf), u"def");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(ProfileTest, ListsSectionsKeysAndEntriesWithTruncation) {
    WriteFile(Path(), kSample);
    using namespace std::string_literals;
    // The section lists show what counts as an entry: the line without an equals sign, the second
    // Name and the key of the second [general] are left out. For [General] the count is 5 + 7 + 7
    // + 9 + 6 + 4 = 38, one NUL included per name.
    struct {
        const char16_t* section;
        DWORD size;
        std::u16string expected;
        DWORD result;
    } const cases[] = {
        {nullptr, 64, u"General\0Other\0\0#"s, 14},  // nothing written past the list
        {nullptr, 15, u"General\0Other\0\0"s, 14},
        {nullptr, 14, u"General\0Othe\0\0"s, 12},  // cut: ends in two NULs, size - 2
        {nullptr, 10, u"General\0\0\0"s, 8},
        {nullptr, 2, u"\0\0"s, 0},
        {u"general", 128, u"Name\0Quoted\0Single\0Mismatch\0Empty\0Url\0\0#"s, 38},
        {u"general", 8, u"Name\0Q\0\0"s, 6},
        {u"Nowhere", 8, u"\0\0"s, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size);
        DWORD n;
        EXPECT_EQ(List(c.section, nullptr, c.size, &n), c.expected);
        EXPECT_EQ(n, c.result);
    }
    WCHAR buf[128];
    // This form returns whole "key=value" entries. For "Key=v" the count is 5 + 1 = 6, so n + 1
    // characters take in the NUL that closes the list as well.
    DWORD n = GetPrivateProfileSectionW(u"Other", buf, 128, WPath().c_str());
    EXPECT_EQ(std::u16string(buf, n + 1), u"Key=v\0\0"s);
    n = GetPrivateProfileSectionW(u"General", buf, 128, WPath().c_str());
    // Blanks around the equals sign are gone, but the quotes stay, unlike in a read of the single
    // value. The 25 characters are 11 for "Name=Talvo" with its NUL and 14 of the second entry.
    EXPECT_EQ(std::u16string(buf, 25), u"Name=Talvo\0Quoted=\"  spac"s);
    EXPECT_EQ(GetPrivateProfileSectionNamesW(buf, 128, WPath().c_str()), 14u);
}

TEST_F(ProfileTest, ReadsIntegers) {
    // The values cover signs, base prefixes, trailing letters, quotes and the edges of 32 bits.
    WriteFile(Path(),
              "[N]\na=42\nb= -7\nc=0x1F\nd=12abc\ne=abc\nf=\ng=4294967295\nh=+5\ni=\"9\"\nj=4294967296\n"
              "k=-0X10\nl=0o17\nm=0b101\nn=0x\no=019\n");
    // The default 77 comes back for a missing key and for an empty value, while text without
    // leading digits, such as "abc" or a bare "0x", gives 0. A leading zero does not mean octal:
    // 019 is 19, and octal needs 0o. 4294967295 still fits, and 4294967296 comes back as 0.
    struct {
        const char16_t* key;
        UINT expected;
    } const cases[] = {{u"a", 42},         {u"b", UINT(-7)}, {u"c", 31},  {u"d", 12}, {u"e", 0},
                       {u"f", 77},         {u"g", 0xFFFFFFFFu}, {u"h", 5}, {u"i", 9}, {u"j", 0},
                       {u"k", UINT(-16)},  {u"l", 15},       {u"m", 5},   {u"n", 0},  {u"o", 19},
                       {u"missing", 77}};
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.key));
        EXPECT_EQ(GetPrivateProfileIntW(u"N", c.key, 77, WPath().c_str()), c.expected);
    }
}

TEST_F(ProfileTest, WritingKeepsEverythingElseInPlace) {
    // The CRLF line ends matter: lines the calls add must use them too, as the expected text
    // further down shows.
    WriteFile(Path(),
              "; top comment\r\n"
              "[Main]\r\n"
              "First = 1\r\n"
              "  ; about second\r\n"
              "Second=2\r\n"
              "\r\n"
              "; before other\r\n"
              "[Other]\r\n"
              "Keep=me\r\n"
              "Gone=x\r\n"
              "[Dead]\r\n"
              "a=b\r\n"
              "[Tail]\r\n"
              "t=1\r\n");
    EXPECT_TRUE(Put(u"MAIN", u"first", u"one"));      // spelling of the line kept
    EXPECT_TRUE(Put(u"Main", u"Third", u"3"));        // after the last entry of the section
    EXPECT_TRUE(Put(u"other", u"GONE", nullptr));     // delete a key
    EXPECT_TRUE(Put(u"dead", nullptr, nullptr));      // delete a section
    // The blanks in the value are written as given, giving "k= v ", and it is the later read that
    // trims them to "v". The new section is set off from the last one by an empty line.
    EXPECT_TRUE(Put(u"New Section", u"k", u" v "));   // appended
    EXPECT_TRUE(Put(u"Nowhere", u"k", nullptr));      // nothing to delete
    EXPECT_EQ(ReadFile(Path()),
              "; top comment\r\n"
              "[Main]\r\n"
              "First = one\r\n"
              "  ; about second\r\n"
              "Second=2\r\n"
              "Third=3\r\n"
              "\r\n"
              "; before other\r\n"
              "[Other]\r\n"
              "Keep=me\r\n"
              "[Tail]\r\n"
              "t=1\r\n"
              "\r\n"
              "[New Section]\r\n"
              "k= v \r\n");
    EXPECT_EQ(Get(u"New Section", u"k"), u"v");

    // Refused: they would break the file's lines.
    struct {
        const char16_t* section;
        const char16_t* key;
        const char16_t* value;
    } const bad[] = {{u"Main", u"k", u"two\nlines"}, {u"Ma]in", u"k", u"v"}, {u"Main", u"a=b", u"v"},
                     {u"Main", u" ", u"v"},         {nullptr, u"k", u"v"},  {u"Main", u"k\r", u"v"}};
    // Compared after the whole loop, so a refused call that still altered the file would show.
    std::string before = ReadFile(Path());
    for (const auto& b : bad) {
        EXPECT_FALSE(Put(b.section, b.key, b.value));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    EXPECT_EQ(ReadFile(Path()), before);

    // The literal's own terminator follows the written "\0", which gives the double NUL that ends
    // the list. The call replaces the section's entries, so First, Second and Third are gone and x
    // and y remain, while [Other] is unaffected.
    EXPECT_TRUE(WritePrivateProfileSectionW(u"main", u"x=1\0y=2\0", WPath().c_str()));
    DWORD n;
    using namespace std::string_literals;
    EXPECT_EQ(List(u"Main", nullptr, 64, &n), u"x\0y\0\0#"s);
    EXPECT_EQ(Get(u"Other", u"Keep"), u"me");
}

TEST_F(ProfileTest, CreatesFileAndSectionAndUsesTheSettingsFolderForBareNames) {
    // No file exists yet, so this write creates both it and the section. A new file gets plain
    // "\n" line ends and no encoding mark.
    EXPECT_TRUE(Put(u"S", u"K", u"V"));
    EXPECT_EQ(ReadFile(Path()), "[S]\nK=V\n");
    EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"K", u"bare", u"talvo-test-bare.ini"));
    EXPECT_EQ(ReadFile(talvo::SettingsFolder() + "/talvo-test-bare.ini"), "[S]\nK=bare\n");
    // The file is created on demand, but its folders are not.
    std::u16string inMissingFolder = Utf8ToUtf16(m_dir.file("no/such/x.ini"));
    EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"K", u"V", inMissingFolder.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // Deleting from a file that is not there creates nothing.
    std::u16string absent = Utf8ToUtf16(m_dir.file("absent.ini"));
    EXPECT_TRUE(WritePrivateProfileStringW(u"S", nullptr, nullptr, absent.c_str()));
    EXPECT_NE(::access(m_dir.file("absent.ini").c_str(), F_OK), 0);
}

TEST_F(ProfileTest, EncodingsAreReadAndKept) {
    // UTF-16LE with a mark: read, and written back as UTF-16LE.
    std::u16string text = u"[S\u00e9]\r\nK=\u65e5\u672c\r\n";
    // The mark and the loop below build the file low byte first, so U+65E5 becomes E5 65.
    std::string le = "\xFF\xFE";
    for (char16_t c : text) {
        le += char(c & 0xFF);
        le += char(c >> 8);
    }
    WriteFile(Path(), le);
    // The section name differs in the case of a non-ASCII letter, so matching has to fold more
    // than A to Z.
    EXPECT_EQ(Get(u"s\u00c9", u"k"), u"\u65e5\u672c");
    EXPECT_TRUE(Put(u"S\u00e9", u"New", u"\u00fc"));
    std::string out = ReadFile(Path());
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out.substr(0, 2), "\xFF\xFE");
    // The original ends with a line break and the new key goes last, so the old bytes must be an
    // unchanged prefix of the new file.
    EXPECT_EQ(out.substr(0, le.size()), le);
    EXPECT_EQ(Get(u"S\u00e9", u"New"), u"\u00fc");

    // UTF-8 with a mark keeps it; bytes that are not UTF-8 read as Windows-1252.
    WriteFile(Path(), "\xEF\xBB\xBF[A]\nutf=caf\xC3\xA9\nansi=caf\xE9 \x80\nend=\xC3");
    EXPECT_EQ(Get(u"A", u"utf"), u"caf\u00e9");
    EXPECT_EQ(Get(u"A", u"ansi"), u"caf\u00e9 \u20ac");
    EXPECT_EQ(Get(u"A", u"end"), u"\u00c3");  // a sequence cut by the end of the file
    EXPECT_TRUE(Put(u"A", u"utf", u"\u00e9t\u00e9"));
    // A write stores the whole file as UTF-8, so lines it did not target change bytes too: E9
    // becomes C3 A9, 80 becomes E2 82 AC, and the cut C3 becomes C3 83. The last line also gains
    // its missing line end.
    EXPECT_EQ(ReadFile(Path()),
              "\xEF\xBB\xBF[A]\nutf=\xC3\xA9t\xC3\xA9\nansi=caf\xC3\xA9 \xE2\x82\xAC\nend=\xC3\x83\n");
}

TEST_F(ProfileTest, WritesReplaceTheFileAtomically) {
    EXPECT_TRUE(Put(u"S", u"K", u"1"));
    // The mode is set by hand so that the check below proves it is carried over to the replacement
    // file.
    ASSERT_EQ(::chmod(Path().c_str(), 0640), 0);
    const std::string link = m_dir.file("link.ini");
    // The hard link keeps the old inode alive after the replacement, so its content can still be
    // read under the second name.
    ASSERT_EQ(::link(Path().c_str(), link.c_str()), 0);
    struct stat st1, st2;
    ::stat(Path().c_str(), &st1);
    EXPECT_TRUE(Put(u"S", u"K", u"2"));
    ::stat(Path().c_str(), &st2);
    EXPECT_NE(st1.st_ino, st2.st_ino);
    EXPECT_EQ(st2.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadFile(link), "[S]\nK=1\n");  // the old file was not written in place

    // Nothing changes: the file is not rewritten.
    EXPECT_TRUE(Put(u"S", u"K", u"2"));
    ::stat(Path().c_str(), &st1);
    // Here st2 is from before the repeated write and st1 from after it, so equal inodes mean that
    // no replacement took place.
    EXPECT_EQ(st1.st_ino, st2.st_ino);

    // A write that fails midway leaves the old file whole and says so.
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error that the
    // code under test can report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Lowering just the soft limit allows it to be raised again afterwards. The 500 characters of
    // the value cannot fit in 64 bytes.
    small.rlim_cur = 64;
    setrlimit(RLIMIT_FSIZE, &small);
    std::u16string big(500, u'x');
    BOOL ok = Put(u"S", u"Big", big.c_str());
    // The limit and the signal handler apply to the whole process, so both are put back before the
    // checks.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(ok);
    EXPECT_EQ(ReadFile(Path()), "[S]\nK=2\n");
}

TEST_F(ProfileTest, StructsCarryAChecksum) {
    const BYTE data[5] = {0x01, 0xAB, 0xFF, 0x00, 0x10};
    // Stored as two hex digits per byte and two for the checksum, so 5 bytes become 12 digits.
    ASSERT_TRUE(WritePrivateProfileStructW(u"S", u"Blob", data, 5, WPath().c_str()));
    EXPECT_EQ(Get(u"S", u"Blob"), u"01ABFF0010BB");  // 0x01+0xAB+0xFF+0x10 = 0x1BB
    BYTE back[5] = {};
    EXPECT_TRUE(GetPrivateProfileStructW(u"S", u"Blob", back, 5, WPath().c_str()));
    // Compared with explicit lengths, because the data contains a zero byte.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 5), std::string(reinterpret_cast<const char*>(data), 5));
    // Asking for 4 bytes of a 5-byte struct fails instead of returning part of it.
    BYTE wrongSize[4];
    EXPECT_FALSE(GetPrivateProfileStructW(u"S", u"Blob", wrongSize, 4, WPath().c_str()));
    // Changes the checksum from BB to BC and keeps the data, so nothing but the checksum test can
    // refuse it.
    Put(u"S", u"Blob", u"01ABFF0010BC");
    EXPECT_FALSE(GetPrivateProfileStructW(u"S", u"Blob", back, 5, WPath().c_str()));
}

TEST_F(ProfileTest, NarrowFormsUseTheAnsiCodePage) {
    const std::string path = Path();
    // The narrow text is Windows-1252, but the file gets UTF-8: the single byte E9 is stored as C3
    // A9 and converted back when read.
    EXPECT_TRUE(WritePrivateProfileStringA("S", "K", "caf\xE9", path.c_str()));
    EXPECT_EQ(ReadFile(path), "[S]\nK=caf\xC3\xA9\n");
    char buf[8];
    EXPECT_EQ(GetPrivateProfileStringA("s", "k", "", buf, 8, path.c_str()), 4u);
    EXPECT_EQ(std::string(buf), "caf\xE9");
    // A buffer of 3 bytes holds two characters and the NUL.
    EXPECT_EQ(GetPrivateProfileStringA("S", "K", "", buf, 3, path.c_str()), 2u);
    EXPECT_EQ(GetPrivateProfileIntA("S", "none", 5, path.c_str()), 5u);
}

// An independent reader and writer of INI files.
std::string RunCommand(const std::string& command) {
    const talvotest::ToolRun run = talvotest::RunTool(command);
    return run.Ok() ? run.out : "<failed>" + run.out;
}

TEST_F(ProfileTest, RoundTripWithCrudini) {
    TALVO_REQUIRE_COMMAND("crudini");
    EXPECT_TRUE(Put(u"Audio", u"Rate", u"48000"));
    EXPECT_TRUE(Put(u"Audio", u"Folder", u"/home/user/Music Files"));
    EXPECT_TRUE(Put(u"Names", u"Title", u"S\u00e9ance \u65e5\u672c"));
    // The quotes keep the shell from splitting the path.
    const std::string file = "'" + Path() + "'";
    EXPECT_EQ(RunCommand("crudini --get " + file + " Audio Rate"), "48000\n");
    EXPECT_EQ(RunCommand("crudini --get " + file + " Audio Folder"), "/home/user/Music Files\n");
    // The literal is split because "a" is a hex digit and would otherwise be taken into the \xA9
    // escape.
    EXPECT_EQ(RunCommand("crudini --get " + file + " Names Title"), "S\xC3\xA9" "ance \xE6\x97\xA5\xE6\x9C\xAC\n");
    EXPECT_EQ(RunCommand("crudini --get " + file + " Audio"), "Rate\nFolder\n");

    // The other direction: crudini edits the file and the profile calls must read the result.
    ASSERT_EQ(RunCommand("crudini --set " + file + " Audio Rate 96000"), "");
    ASSERT_EQ(RunCommand("crudini --set " + file + " Added Key 'with spaces'"), "");
    ASSERT_EQ(RunCommand("crudini --del " + file + " Names"), "");
    EXPECT_EQ(Get(u"audio", u"rate"), u"96000");
    EXPECT_EQ(Get(u"Audio", u"Folder"), u"/home/user/Music Files");
    EXPECT_EQ(Get(u"Added", u"Key"), u"with spaces");
    EXPECT_EQ(Get(u"Names", u"Title"), u"<default>");
    EXPECT_EQ(GetPrivateProfileIntW(u"Audio", u"Rate", 0, WPath().c_str()), 96000u);
}

// Names passed with blanks around them are the names trimmed, for reads as for writes: a second
// write replaces the first, and a delete deletes. crudini sees one section with one key.
TEST_F(ProfileTest, BlanksAroundSectionAndKeyNamesAreTrimmed) {
    TALVO_REQUIRE_COMMAND("crudini");
    EXPECT_TRUE(Put(u" S", u" Key ", u"1"));
    EXPECT_TRUE(Put(u" S", u" Key ", u"2"));
    // The third spelling must hit the same entry, which is why one Key with the value 3 is
    // expected below.
    EXPECT_TRUE(Put(u"S ", u"Key", u"3"));
    EXPECT_TRUE(Put(u"S", u"Other\t", u"x"));
    const std::string file = "'" + Path() + "'";
    EXPECT_EQ(RunCommand("crudini --get " + file + " S"), "Key\nOther\n");
    EXPECT_EQ(RunCommand("crudini --get " + file + " S Key"), "3\n");
    EXPECT_EQ(RunCommand("crudini --get " + file), "S\n");
    EXPECT_EQ(Get(u"  S  ", u" Key"), u"3");
    EXPECT_TRUE(Put(u" S ", u" Key ", nullptr));
    EXPECT_EQ(Get(u"S", u"Key"), u"<default>");
    EXPECT_EQ(RunCommand("crudini --get " + file + " S"), "Other\n");
    EXPECT_TRUE(Put(u" S", nullptr, nullptr));
    EXPECT_EQ(RunCommand("crudini --get " + file), "");
}

}  // namespace

// Reads follow the file as it stands at each call, also when something else rewrites it with as
// many bytes or in another encoding, and across more files than are kept parsed.
TEST_F(ProfileTest, ReadsSeeTheFileAsItIsNowWhoeverWroteIt) {
    WriteFile(Path(), "[S]\nKey=1\n");
    EXPECT_EQ(Get(u"S", u"Key", u"d"), u"1");
    WriteFile(Path(), "[S]\nKey=2\n");  // the same size, not through the profile calls
    EXPECT_EQ(Get(u"S", u"Key", u"d"), u"2");
    // The explicit length of 22 is needed because the bytes contain zeros: 2 for the mark and 20
    // for ten UTF-16 characters. The encoding has to be worked out again, since this file was
    // plain text a moment ago.
    WriteFile(Path(), std::string("\xFF\xFE[\0S\0]\0\n\0K\0e\0y\0=\0\xE9\0\n\0", 22));
    EXPECT_EQ(Get(u"S", u"Key", u"d"), u"\u00e9");
    ASSERT_TRUE(Put(u"S", u"Key", u"3"));
    EXPECT_EQ(Get(u"S", u"Key", u"d"), u"3");
    // After the removal nothing remembered from earlier reads may answer, so the default comes
    // back.
    std::remove(Path().c_str());
    EXPECT_EQ(Get(u"S", u"Key", u"d"), u"d");
    // Twelve files read in turn, twice: each answers its own value.
    std::vector<std::u16string> files;
    for (int i = 0; i < 12; ++i) {
        const std::string path = m_dir.file("f" + std::to_string(i) + ".ini");
        WriteFile(path, "[S]\nKey=" + std::to_string(i) + "\n");
        files.push_back(Utf8ToUtf16(path));
    }
    // The second round returns to the first file after the other eleven were read, so an answer
    // kept under the wrong file would show.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 12; ++i) {
            WCHAR buf[8] = {};
            GetPrivateProfileStringW(u"S", u"Key", u"d", buf, 8, files[size_t(i)].c_str());
            EXPECT_EQ(std::u16string(buf), Utf8ToUtf16(std::to_string(i))) << round;
        }
}

// A batch's writes reach the file together, giving the bytes the same writes one by one give (a
// value replaced, keys added in an old and a new section, a key and a section deleted): until then
// the file is untouched and reads see the writes; a write to another file goes at once; writes
// after a commit go at the batch's end; a batch for a name without a file holds nothing back.
TEST_F(ProfileTest, ABatchsWritesReachTheFileTogetherAsOneByOne) {
    // Order matters in this list: [New] A is set to 1 and later to 3, and the last write has to
    // win in the batch as it does one by one.
    struct Write {
        LPCWSTR section, key, value;
    } writes[] = {
        {u"General", u"Name", u"Changed"}, {u"New", u"A", u"1"},   {u"General", u"Single", nullptr},
        {u"Other", nullptr, nullptr},      {u"General", u"Added", u"2"}, {u"New", u"A", u"3"},
    };
    const std::string single = m_dir.file("single.ini"), other = m_dir.file("other.ini");
    // This file takes the same writes without a batch and serves as the expected result for the
    // batched one.
    WriteFile(single, kSample);
    for (const Write& w : writes) ASSERT_TRUE(WritePrivateProfileStringW(w.section, w.key, w.value, Utf8ToUtf16(single).c_str()));
    WriteFile(Path(), kSample);
    struct stat before, now;
    ASSERT_EQ(::stat(Path().c_str(), &before), 0);
    {
        ProfileWriteBatch batch(WPath().c_str());
        for (const Write& w : writes) EXPECT_TRUE(Put(w.section, w.key, w.value));
        EXPECT_EQ(ReadFile(Path()), kSample) << "the file is written before the batch ends";
        EXPECT_EQ(Get(u"General", u"Name"), u"Changed");
        EXPECT_EQ(Get(u"New", u"A"), u"3");
        EXPECT_EQ(Get(u"General", u"Single"), u"<default>");
        EXPECT_EQ(Get(u"Other", u"Key"), u"<default>");
        // Same process and same open batch, but another file, so the result is on disk at once.
        EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"K", u"v", Utf8ToUtf16(other).c_str()));
        EXPECT_EQ(ReadFile(other), "[S]\nK=v\n");
        EXPECT_TRUE(batch.Commit());
        EXPECT_EQ(ReadFile(Path()), ReadFile(single));
        ASSERT_EQ(::stat(Path().c_str(), &now), 0);
        EXPECT_NE(now.st_ino, before.st_ino);
        // Still inside the batch's scope, so this write is held back although Commit() has already
        // run. The end of the block writes it.
        EXPECT_TRUE(Put(u"Late", u"K", u"4"));
        EXPECT_EQ(ReadFile(Path()), ReadFile(single));
    }
    ASSERT_TRUE(WritePrivateProfileStringW(u"Late", u"K", u"4", Utf8ToUtf16(single).c_str()));
    EXPECT_EQ(ReadFile(Path()), ReadFile(single));
    {
        // The folder in this name does not exist, and the write goes to the fixture's own file,
        // which must receive it as usual.
        ProfileWriteBatch nowhere(u"/nonexistent-folder-of-the-test/x.ini");
        EXPECT_TRUE(Put(u"Now", u"K", u"5"));
    }
    EXPECT_EQ(Get(u"Now", u"K"), u"5");
}
