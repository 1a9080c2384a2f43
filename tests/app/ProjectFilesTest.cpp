// The rows of the project files dialog over real files: sizes in started kilobytes against
// stat, bit depths against soxi, and the place of each file (global folder, the project's own,
// elsewhere, missing).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/ProjectFilesDlg.h"
#include "platform/win/Text.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

CString Wide(const std::string& s) { return CString(Utf8ToUtf16(s).c_str()); }
std::string Narrow(const CString& s) { return Utf16ToUtf8(s.GetString()); }

class ProjectFilesTest : public talvotest::FrameworkTest {};

TEST_F(ProjectFilesTest, RowsGiveSizeDepthAndPlaceOfEachFile) {
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("soxi");
    TALVO_REQUIRE_COMMAND("stat");
    talvotest::TempDir dir;
    const std::string global = dir.file("global"), own = dir.file("own"), other = dir.file("other");
    for (const std::string& d : {global, own, other}) std::filesystem::create_directories(d);
    // Nothing creates gone.wav, so its row has to come back as missing even though its path lies
    // in the project's own folder.
    const std::string a = global + "/a.wav", b = own + "/b.wav", c = other + "/one.bin", d = other + "/kb.bin",
                      gone = own + "/gone.wav";
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -b 24 -c 2 '" + a + "' synth 0.3 sine 440").Ok());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 48000 -b 16 -c 1 '" + b + "' synth 0.1 sine 220").Ok());
    // The unnamed stream closes at the end of the statement, so the byte is on disk before the
    // files are listed.
    std::ofstream(c, std::ios::binary) << 'x';
    // One byte past a full kilobyte: rounding up gives 2, while rounding down or to the nearest
    // would give 1.
    std::ofstream(d, std::ios::binary) << std::string(1025, 'y');
    const std::vector<CString> paths = {Wide(a), Wide(b), Wide(c), Wide(d), Wide(gone)};

    auto bytes = [](const std::string& p) { return std::stoull(talvotest::ToolOutput("stat -c %s '" + p + "'")); };
    // Adding 1023 before the division rounds up: 1025 bytes give 2048 / 1024 = 2, 1024 bytes stay
    // at 1, and an empty file would give 0.
    auto kb = [&](const std::string& p) { return (bytes(p) + 1023) / 1024; };
    auto soxiBits = [](const std::string& p) { return talvotest::TrimEnd(talvotest::ToolOutput("soxi -b '" + p + "'")); };

    ULONGLONG total = 0;
    // With a project depth of 0, each row shows the depth of its own file.
    const std::vector<ProjectFileRow> rows = ListProjectFiles(paths, Wide(global), Wide(own), 0, &total);
    // Fatal on a mismatch, because the loop indexes want by row and later checks read rows[1]
    // directly.
    ASSERT_EQ(rows.size(), 5u);
    struct Want {
        const char* name;
        int status;
        std::string bits;
        unsigned long long kilobytes;
    } const want[] = {
        {"a.wav", kFileInGlobalFolder, soxiBits(a), kb(a)},
        {"b.wav", kFileInProjectFolder, soxiBits(b), kb(b)},
        {"one.bin", kFileElsewhere, "??", 1},
        {"kb.bin", kFileElsewhere, "??", 2},
        {"gone.wav", kFileMissing, "", 0},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(Narrow(rows[i].name), want[i].name);
        EXPECT_EQ(rows[i].status, want[i].status) << want[i].name;
        EXPECT_EQ(Narrow(rows[i].bits), want[i].bits) << want[i].name;
        EXPECT_EQ(rows[i].kilobytes, want[i].kilobytes) << want[i].name;
    }
    EXPECT_EQ(Narrow(rows[1].folder), own);
    // The total adds exact bytes, not the rounded kilobytes: the two .bin files count 1026, not
    // 3072, and the missing file adds nothing.
    EXPECT_EQ(total, bytes(a) + bytes(b) + 1 + 1025);

    // One depth for the whole project stands for every file's; without an own folder (it is the
    // global one) a file there is in the global folder.
    const std::vector<ProjectFileRow> same = ListProjectFiles(paths, Wide(own), Wide(own + "/"), 32, nullptr);
    // The given 32 replaces the 24 bits a.wav was made with.
    EXPECT_EQ(Narrow(same[0].bits), "32");
    // b.wav matches both folders here, and the global one wins; the slash at the end of the second
    // makes no difference.
    EXPECT_EQ(same[1].status, kFileInGlobalFolder);
    EXPECT_EQ(same[0].status, kFileElsewhere);
    // Missing outranks the folder match again, now with both folders holding the path.
    EXPECT_EQ(same[4].status, kFileMissing);
}

}  // namespace
