// The lookup page's address of the missing plug-ins dialog, read back with Python's URL parser:
// the program's name and versions, then the first 25 plug-ins in class id order, each id without
// its braces and each name percent-encoded; nothing for no plug-ins.
#include "app/documents/MissingPlugInsDlg.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/win/Text.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

class MissingPlugInsAddress : public talvotest::ResourceFrameworkTest {};

TEST_F(MissingPlugInsAddress, NamesTheFirstTwentyFivePlugInsInClassIdOrderAfterTheProgram) {
    TALVO_REQUIRE_COMMAND("python3");
    MissingPlugIns plugIns;
    // Inserted last to first: the map's order is the class ids'.
    for (int i = 30; i-- > 0;) {
        CString name;
        name.Format(u"Effect %d & Co. \u00e9", i);
        plugIns.emplace(GUID{0x12345678u + DWORD(i), 0x9ABC, 0xDEF0, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}}, name);
    }
    const CString address = ::MissingPlugInsAddress(plugIns, u"Talvo", u"14.0", u"14.0.0.7");
    talvotest::TempDir dir;
    std::ofstream(dir.file("address.txt")) << Utf16ToUtf8(address.GetString());
    const std::string parsed = talvotest::ToolOutput(
        "python3 -c 'import sys, urllib.parse as u; a = open(sys.argv[1]).read(); print(a.split(\"?\")[0]); "
        "[print(k + \"=\" + v) for k, v in u.parse_qsl(a.split(\"?\", 1)[1], strict_parsing=True)]' '" +
        dir.file("address.txt") + "'");
    std::string expected = "https://plugins.example.org/lookup\nproduct=Talvo\nversion=14.0\nbuild=14.0.0.7\n";
    for (int n = 1; n <= 25; ++n) {
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08X", 0x12345678u + unsigned(n - 1));
        expected += "id" + std::to_string(n) + "=" + hex + "-9ABC-DEF0-1234-56789ABCDEF0\n";
        expected += "name" + std::to_string(n) + "=Effect " + std::to_string(n - 1) + " & Co. \xc3\xa9\n";
    }
    EXPECT_EQ(parsed, expected);

    EXPECT_TRUE(::MissingPlugInsAddress({}, u"Talvo", u"14.0", u"14.0.0.7").IsEmpty());
}

}  // namespace
