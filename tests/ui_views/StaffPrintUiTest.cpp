// The staff view's printing as a user reaches it: with the view active the File menu offers
// Print Preview (Print stays greyed) and Print Configuration, whose staff size is the size the
// pages print at; the preview turns the pages, and its Print puts them into the PDF file named in
// the print dialog; the view on the screen is as it was before.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiResources.h"
#include "tests/support/UiSession.h"

namespace {

using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

// Measures of quarters, a title for the first page.
std::string SongCsv(int measures) {
    std::ostringstream s;
    s << "0, 0, Header, 1, 1, 960\n1, 0, Start_track\n1, 0, Title_t, \"Little Song\"\n"
      << "1, 0, Time_signature, 4, 2, 24, 8\n";
    for (int i = 0; i < measures * 4; ++i)
        s << "1, " << i * 960 << ", Note_on_c, 0, " << 60 + i % 12 << ", 90\n1, " << i * 960 + 960 << ", Note_off_c, 0, " << 60 + i % 12 << ", 0\n";
    s << "1, " << measures * 3840 << ", End_track\n0, 0, End_of_file\n";
    return s.str();
}

// The rows of a page picture (150 dpi, a byte a pixel) where ink runs across most of it, a run
// of such rows counted once.
std::vector<int> PageStaffLines(const std::string& pdf, const std::string& stem) {
    std::vector<int> lines;
    if (!talvotest::RunTool("pdftoppm -f 1 -l 1 -r 150 -gray -singlefile '" + pdf + "' '" + stem + "'").Ok()) return lines;
    std::ifstream in(stem + ".pgm", std::ios::binary);
    const std::string pgm((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int w = 1275, h = 1650;
    if (pgm.size() < size_t(w) * h) return lines;
    const unsigned char* px = reinterpret_cast<const unsigned char*>(pgm.data() + pgm.size() - size_t(w) * h);
    int previous = -2;
    for (int y = 0; y < h; ++y) {
        int dark = 0;
        for (int x = 0; x < w; ++x) dark += px[size_t(y) * w + x] < 200;
        if (dark <= w / 2) continue;
        if (previous != y - 1) lines.push_back(y);
        previous = y;
    }
    return lines;
}

class StaffPrintUi : public ::testing::Test {
protected:
    void SetUp() override {
        TALVO_REQUIRE_UI_SESSION();
        TALVO_REQUIRE_TOOL(talvotest::RunTool("command -v csvmidi").Ok(), "csvmidi is not installed");
        TALVO_REQUIRE_TOOL(access("/usr/bin/pdfinfo", X_OK) == 0 && access("/usr/bin/pdftoppm", X_OK) == 0,
                           "pdfinfo and pdftoppm (poppler-utils) read the printout");
        TALVO_REQUIRE_TOOL(std::ifstream(TALVO_BUILD_DIR "/fonts/OVKNote.ttf").good(), "the notation font was not made");
        std::ofstream(home.file("song.csv")) << SongCsv(measures);
        song = home.file("song.mid");
        ASSERT_TRUE(talvotest::RunTool("csvmidi '" + home.file("song.csv") + "' '" + song + "'").Ok());
        session = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{song});
        if (!fullDisk.empty()) {
            // Writes under that folder fail as on a full disk.
            std::filesystem::create_directories(fullDisk);
            ui().SetEnvironment("LD_PRELOAD", TALVO_FAIL_WRITE_PRELOAD);
            ui().SetEnvironment("TALVO_FAIL_WRITES_UNDER", fullDisk);
            ui().SetEnvironment("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=1:abort_on_error=1");
        }
        ASSERT_TRUE(ui().Start()) << ui().Error();
    }
    UiSession& ui() { return *session; }
    std::string fullDisk;  // set before SetUp
    int measures = 12;
    // The enabled state of File menu items by their texts.
    std::vector<bool> FileItems(const std::vector<std::string>& texts) {
        std::vector<bool> out(texts.size(), false);
        EXPECT_TRUE(ui().OpenMenu("f")) << ui().Error();
        for (const talvotest::UiMenuItem& item : ui().WaitMenu(texts.front()))
            for (size_t i = 0; i < texts.size(); ++i)
                if (item.text == texts[i]) out[i] = item.enabled;
        EXPECT_TRUE(ui().Key("Escape Escape") && ui().WaitMenuClosed()) << ui().Error();
        return out;
    }
    std::vector<uint32_t> Pixels(const UiWindow& w) {
        const UiScreenshot shot = ui().Screenshot();
        std::vector<uint32_t> out;
        for (int y = w.y; y < w.y + w.height; ++y)
            for (int x = w.x; x < w.x + w.width; ++x) out.push_back(shot.At(x, y) & 0xFFFFFF);
        return out;
    }
    talvotest::TempDir home;
    std::string song;
    std::unique_ptr<UiSession> session;
};

TEST_F(StaffPrintUi, PrintPreviewWritesThePagesAtTheStaffSizeChosen) {
    ASSERT_TRUE(ui().OpenMenu("vs")) << ui().Error();
    const UiWindow notation = ui().WaitWindow("Staff Notation");
    ASSERT_TRUE(notation) << ui().Error() << ui().WindowList();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    const std::vector<bool> items = FileItems({"Print Previe&w...", "Print Confi&guration..."});
    EXPECT_TRUE(items[0]) << "Print Preview";
    EXPECT_TRUE(items[1]) << "Print Configuration";
    const std::vector<uint32_t> before = Pixels(notation);

    // Size 8 (13 points) chosen in the dialog: its list's last entry.
    ASSERT_TRUE(ui().OpenMenu("fg")) << ui().Error();
    ASSERT_TRUE(ui().WaitTopWindow("Print Configuration")) << ui().WindowList();
    ASSERT_TRUE(ui().Key("End Return")) << ui().Error();
    ASSERT_TRUE(ui().WaitNoTopWindow("Print Configuration")) << ui().WindowList();

    const std::string pdf = home.file("score.pdf");
    ASSERT_TRUE(ui().PrintFromPreview("fw", pdf)) << ui().Error() << ui().WindowList();
    ASSERT_TRUE(ui().WaitFor("the printout", [&] { return access(pdf.c_str(), R_OK) == 0; })) << ui().WindowList();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    const std::string info = talvotest::RunTool("pdfinfo '" + pdf + "'").out;
    EXPECT_TRUE(std::regex_search(info, std::regex("Pages: +1\n"))) << info;
    EXPECT_NE(talvotest::RunTool("pdftotext '" + pdf + "' -").out.find("Little Song"), std::string::npos);
    // 13 points at 150 dpi: an em of 27 pixels, four staff spaces.
    const std::vector<int> lines = PageStaffLines(pdf, home.file("page"));
    ASSERT_GE(lines.size(), 5u);
    EXPECT_NEAR(lines[4] - lines[0], 13 * 150 / 72.0, 3);

    // The screen as before the printing.
    EXPECT_TRUE(Pixels(notation) == before) << "the view changed on the screen";
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

// The PDF files anywhere under a folder.
std::vector<std::string> PdfsUnder(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.path().extension() == ".pdf" || entry.path().extension() == ".part") out.push_back(entry.path());
    return out;
}

// A preview closed or a print dialog cancelled prints nothing; a path in a read-only folder is
// refused with its reason before anything is written, and the folder stays empty.
TEST_F(StaffPrintUi, ACancelledDialogOrAReadOnlyFolderPrintsNothing) {
    ASSERT_TRUE(ui().OpenMenu("vs")) << ui().Error();
    ASSERT_TRUE(ui().WaitWindow("Staff Notation")) << ui().Error() << ui().WindowList();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();

    ASSERT_TRUE(ui().OpenMenu("fw")) << ui().Error();
    ASSERT_TRUE(ui().WaitTopWindow("Print Preview")) << ui().WindowList();
    ASSERT_TRUE(ui().WaitIdle() && ui().Key("Escape")) << ui().Error();
    ASSERT_TRUE(ui().WaitNoTopWindow("Print Preview")) << ui().WindowList();
    ASSERT_TRUE(ui().OpenMenu("fw") && ui().WaitTopWindow("Print Preview") && ui().WaitIdle() && ui().Key("alt+p"))
        << ui().Error() << ui().WindowList();
    ASSERT_TRUE(ui().WaitNoTopWindow("Print Preview") && ui().WaitTopWindow("Print")) << ui().WindowList();
    ASSERT_TRUE(ui().WaitIdle() && ui().Type(home.file("never.pdf")) && ui().Key("Escape")) << ui().Error();
    ASSERT_TRUE(ui().WaitNoTopWindow("Print")) << ui().WindowList();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    EXPECT_TRUE(PdfsUnder(home.path()).empty());
    EXPECT_TRUE(ui().FindWindows("Could not", true).empty()) << ui().WindowList();

    const std::string locked = home.file("locked");
    ASSERT_TRUE(std::filesystem::create_directory(locked));
    ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
    const std::string pdf = locked + "/score.pdf";
    ASSERT_TRUE(ui().PrintFromPreview("fw", pdf)) << ui().Error() << ui().WindowList();
    const UiWindow told = ui().WaitWindow("Could not print");
    ASSERT_TRUE(told) << ui().Error() << ui().WindowList();
    EXPECT_EQ(told.name, "Could not print to " + pdf + ": the folder is read-only.");
    ASSERT_TRUE(ui().WaitIdle() && ui().Key("Return")) << ui().Error();
    ASSERT_TRUE(ui().WaitNoWindow("Could not print")) << ui().Error() << ui().WindowList();
    EXPECT_TRUE(std::filesystem::is_empty(locked));
    chmod(locked.c_str(), 0755);
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

// Print Setup's A4 paper: the pages print on it, and the choice is kept for the next start.
TEST_F(StaffPrintUi, PrintSetupChoosesThePaperThePagesPrintOn) {
    ASSERT_TRUE(ui().OpenMenu("vs")) << ui().Error();
    ASSERT_TRUE(ui().WaitWindow("Staff Notation")) << ui().Error() << ui().WindowList();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    const std::string letter = home.file("letter.pdf"), a4 = home.file("a4.pdf"), again = home.file("again.pdf");
    ASSERT_TRUE(ui().PrintFromPreview("fw", letter)) << ui().Error() << ui().WindowList();
    ASSERT_TRUE(ui().OpenMenu("fp") && ui().WaitTopWindow("Print Setup") && ui().WaitIdle()) << ui().Error() << ui().WindowList();
    ASSERT_TRUE(ui().Key("alt+4 Return") && ui().WaitNoTopWindow("Print Setup")) << ui().Error();
    ASSERT_TRUE(ui().PrintFromPreview("fw", a4)) << ui().Error() << ui().WindowList();
    ASSERT_TRUE(ui().WaitFor("the printouts", [&] { return access(letter.c_str(), R_OK) == 0 && access(a4.c_str(), R_OK) == 0; }));
    EXPECT_NE(talvotest::RunTool("pdfinfo '" + letter + "'").out.find("612 x 792 pts (letter)"), std::string::npos);
    EXPECT_NE(talvotest::RunTool("pdfinfo '" + a4 + "'").out.find("(A4)"), std::string::npos);
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();

    UiSession next(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(next.Start()) << next.Error();
    ASSERT_TRUE(next.OpenMenu("vs") && next.WaitWindow("Staff Notation") && next.WaitIdle()) << next.Error();
    ASSERT_TRUE(next.PrintFromPreview("fw", again)) << next.Error() << next.WindowList();
    ASSERT_TRUE(next.WaitFor("the printout", [&] { return access(again.c_str(), R_OK) == 0; }));
    EXPECT_NE(talvotest::RunTool("pdfinfo '" + again + "'").out.find("(A4)"), std::string::npos);
    EXPECT_EQ(next.Quit(), 0) << next.Error();
}

class StaffPrintUiFullDisk : public StaffPrintUi {
protected:
    StaffPrintUiFullDisk() { fullDisk = home.file("disk"); }
};

// A disk that fills while the pages are written: the message says so, and neither the PDF nor
// any part of it is left in the folder.
TEST_F(StaffPrintUiFullDisk, AFullDiskIsNamedAndLeavesNoFile) {
    ASSERT_TRUE(ui().OpenMenu("vs")) << ui().Error();
    ASSERT_TRUE(ui().WaitWindow("Staff Notation")) << ui().Error() << ui().WindowList();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    const std::string pdf = fullDisk + "/score.pdf";
    ASSERT_TRUE(ui().PrintFromPreview("fw", pdf)) << ui().Error() << ui().WindowList();
    const UiWindow told = ui().WaitWindow("Could not print");
    ASSERT_TRUE(told) << ui().Error() << ui().WindowList();
    EXPECT_EQ(told.name, "Could not print to " + pdf + ": the disk is full.");
    ASSERT_TRUE(ui().WaitIdle() && ui().Key("Return")) << ui().Error();
    ASSERT_TRUE(ui().WaitNoWindow("Could not print")) << ui().Error() << ui().WindowList();
    EXPECT_TRUE(std::filesystem::is_empty(fullDisk));
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

class StaffPrintUiLong : public StaffPrintUi {
protected:
    StaffPrintUiLong() { measures = 100; }
    // The stretches of the preview's middle row that are not its ground (the colour at its left
    // edge): the pages shown.
    int PagesShown() {
        const UiWindow preview = ui().WaitTopWindow("Print Preview");
        const UiScreenshot shot = ui().Screenshot();
        const int y = preview.y + preview.height / 2;
        const int left = std::max(preview.x, 0) + 4, right = std::min(preview.x + preview.width, shot.left + shot.width) - 4;
        const uint32_t ground = shot.At(left, y) & 0xFFFFFF;
        // A page is wide; the window's own edges are a few pixels.
        int pages = 0, run = 0;
        for (int x = left; x <= right; ++x) {
            const bool paper = x < right && (shot.At(x, y) & 0xFFFFFF) != ground;
            if (paper) ++run;
            else pages += run >= 100, run = 0;
        }
        return pages;
    }
};

// The preview shows the score's pages one or two at a time, turned by its buttons and the page
// keys; it shows as many pages as the printout has, and a range chosen in the print dialog
// prints those pages of the whole job.
TEST_F(StaffPrintUiLong, ThePreviewTurnsItsPagesAndPrintsTheRangeChosen) {
    ASSERT_TRUE(ui().OpenMenu("vs")) << ui().Error();
    ASSERT_TRUE(ui().WaitWindow("Staff Notation")) << ui().Error() << ui().WindowList();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    ASSERT_TRUE(ui().OpenMenu("fw") && ui().WaitTopWindow("Print Preview")) << ui().Error() << ui().WindowList();
    ASSERT_TRUE(ui().WaitWindow("Page 1") && ui().WaitIdle()) << ui().Error() << ui().WindowList();
    EXPECT_EQ(PagesShown(), 1);
    // Past the last page the preview stays on it.
    int last = 1;
    for (int turn = 0; turn < 6; ++turn) {
        ASSERT_TRUE(ui().Key(turn % 2 ? "alt+n" : "Next") && ui().WaitIdle()) << ui().Error();
        for (int p = last + 1; p <= 8; ++p)
            if (!ui().FindWindows("Page " + std::to_string(p)).empty()) last = p;
    }
    EXPECT_EQ(last, 3) << ui().WindowList();
    EXPECT_TRUE(ui().FindWindows("Page 4").empty()) << ui().WindowList();
    // Two pages side by side: back from the last shows the two before it.
    ASSERT_TRUE(ui().Key("alt+t") && ui().Key("Prior") && ui().WaitWindow("Pages 2-3") && ui().WaitIdle()) << ui().WindowList();
    EXPECT_EQ(PagesShown(), 2);
    ASSERT_TRUE(ui().Key("alt+v") && ui().WaitWindow("Pages 1-2")) << ui().WindowList();
    ASSERT_TRUE(ui().Key("alt+o") && ui().WaitWindow("Page 1") && ui().WaitIdle()) << ui().WindowList();
    EXPECT_EQ(PagesShown(), 1);
    ASSERT_TRUE(ui().Key("alt+c") && ui().WaitNoTopWindow("Print Preview")) << ui().WindowList();

    const std::string whole = home.file("whole.pdf"), part = home.file("part.pdf");
    ASSERT_TRUE(ui().PrintFromPreview("fw", whole)) << ui().Error() << ui().WindowList();
    ASSERT_TRUE(ui().WaitFor("the printout", [&] { return access(whole.c_str(), R_OK) == 0; })) << ui().WindowList();
    ASSERT_TRUE(ui().PrintFromPreview("fw", part, "2-3")) << ui().Error() << ui().WindowList();
    ASSERT_TRUE(ui().WaitFor("the range", [&] { return access(part.c_str(), R_OK) == 0; })) << ui().WindowList();
    EXPECT_TRUE(std::regex_search(talvotest::RunTool("pdfinfo '" + whole + "'").out, std::regex("Pages: +3\n")));
    EXPECT_TRUE(std::regex_search(talvotest::RunTool("pdfinfo '" + part + "'").out, std::regex("Pages: +2\n")));
    const std::string wholeText = talvotest::RunTool("pdftotext -f 2 -l 3 '" + whole + "' -").out;
    EXPECT_FALSE(wholeText.empty());
    EXPECT_EQ(talvotest::RunTool("pdftotext '" + part + "' -").out, wholeText);

    // A file already there is replaced only when the user says so.
    ASSERT_TRUE(ui().OpenMenu("fw") && ui().WaitTopWindow("Print Preview") && ui().WaitIdle() && ui().Key("alt+p"))
        << ui().Error();
    ASSERT_TRUE(ui().WaitNoTopWindow("Print Preview") && ui().WaitTopWindow("Print") && ui().WaitIdle()) << ui().WindowList();
    ASSERT_TRUE(ui().Type(part) && ui().Key("Return") && ui().WaitWindow("already exists")) << ui().WindowList();
    ASSERT_TRUE(ui().Key("n") && ui().WaitNoWindow("already exists") && ui().Key("Escape") && ui().WaitNoTopWindow("Print"))
        << ui().WindowList();
    EXPECT_TRUE(std::regex_search(talvotest::RunTool("pdfinfo '" + part + "'").out, std::regex("Pages: +2\n")));
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

}  // namespace
