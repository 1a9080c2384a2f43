// The line splitter of the instrument files: every ending, NUL bytes and code pages, each line a
// C string in its block; and a random file split as python3's own split of the bytes says.
#include "midiplugins/instruments/DefinitionText.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "platform/win/Text.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

struct CodePage {
    explicit CodePage(UINT cp) : was(GetACP()) { EXPECT_TRUE(SetAnsiCodePage(cp)); }
    ~CodePage() { SetAnsiCodePage(was); }
    UINT was;
};

std::vector<std::string> Split(const std::string& bytes) {
    CDefinitionLines lines;
    SplitDefinitionLines(bytes, &lines);
    std::vector<std::string> out;
    for (std::u16string_view line : lines) {
        // What follows each line in its block ends it as a C string would.
        EXPECT_EQ(line.data()[line.size()], u'\0');
        out.push_back(Utf16ToUtf8(line));
    }
    return out;
}

TEST(DefinitionLines, EveryEndingNulAndCodePage) {
    CodePage western(1252);
    using V = std::vector<std::string>;
    const struct Case {
        std::string bytes;
        V lines;
    } cases[] = {
        {"", {}},
        {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"\r\r\n\n", {"", "", ""}},
        {"\n\r", {"", ""}},
        {"x\n", {"x"}},
        {"x\r\n\r\n", {"x", ""}},
        {std::string("ab\0cd\r\nef", 9), {"ab", "ef"}},
        {std::string("\0\n\0", 3), {"", ""}},
        {"\xE9t\xE9\rnext\n\x80", {"\xC3\xA9t\xC3\xA9", "next", "\xE2\x82\xAC"}},
        {std::string(300, 'n') + "\r" + std::string(70000, 'm'), {std::string(300, 'n'), std::string(70000, 'm')}},
    };
    for (const Case& c : cases) EXPECT_EQ(Split(c.bytes), c.lines) << testing::PrintToString(c.bytes);

    // Two bytes a character: the line shrinks in its block and the next line is untouched.
    CodePage japanese(932);
    EXPECT_EQ(Split("\x82\xA0x\x82\xA2\r\ny\r\x82"), (V{"\xE3\x81\x82x\xE3\x81\x84", "y", Utf16ToUtf8(AnsiToUtf16("\x82"))}));
}

TEST(DefinitionLines, RandomBytesSplitAsPythonSplitsThem) {
    TALVO_REQUIRE_COMMAND("python3");
    CodePage western(1252);
    talvotest::TempDir dir;
    std::mt19937 random(46);
    const char alphabet[] = {'a', 'b', ' ', '=', '\r', '\n', '\0', '\xE9', '\x80'};
    std::string bytes;
    for (int i = 0; i < 20000; ++i) bytes += alphabet[random() % sizeof alphabet];
    std::ofstream(dir.file("random.ins"), std::ios::binary) << bytes;
    // Lines by CR-LF, CR or LF, none after a last break, each cut at a NUL; one line of UTF-8
    // hex each.
    const std::string script =
        "import re,sys\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "p=re.split(rb'\\r\\n|\\r|\\n',d)\n"
        "p=p[:-1] if p and p[-1]==b'' else p\n"
        "[print(l.split(b'\\0')[0].decode('cp1252').encode('utf-8').hex()) for l in p]\n";
    std::ofstream(dir.file("split.py")) << script;
    const talvotest::ToolRun run = talvotest::RunTool("python3 " + dir.file("split.py") + " " + dir.file("random.ins"));
    ASSERT_TRUE(run.Ok());
    std::vector<std::string> theirs = talvotest::SplitLines(run.out);
    std::vector<std::string> ours;
    for (const std::string& line : Split(bytes)) {
        std::string hex;
        char pair[3];
        for (unsigned char c : line) {
            std::snprintf(pair, sizeof pair, "%02x", c);
            hex += pair;
        }
        ours.push_back(hex);
    }
    ASSERT_GT(theirs.size(), 1000u);
    EXPECT_EQ(ours, theirs);
}

}  // namespace
