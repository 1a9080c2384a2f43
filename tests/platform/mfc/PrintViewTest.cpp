// A view's print run into a PDF file: its pages in order up to the last one the view sets, the
// file put in place only when the run ends well.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/mfc/Dc.h"
#include "platform/mfc/File.h"
#include "platform/mfc/View.h"
#include "tests/support/FileFaults.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

class PagesView : public CView {
public:
    void OnDraw(CDC*) override {}
    BOOL OnPreparePrinting(CPrintInfo*) override { return prepare; }
    void OnBeginPrinting(CDC*, CPrintInfo* info) override {
        calls.push_back("begin");
        if (pages) info->SetMaxPage(pages);
    }
    void OnPrint(CDC* dc, CPrintInfo* info) override {
        calls.push_back("page " + std::to_string(info->m_nCurPage));
        const std::u16string text = u"Page number " + std::u16string(1, char16_t(u'0' + info->m_nCurPage));
        TextOutW(dc->GetSafeHdc(), 100, 100, text.c_str(), int(text.size()));
    }
    void OnEndPrinting(CDC*, CPrintInfo*) override { calls.push_back("end"); }
    BOOL prepare = TRUE;
    UINT pages = 0;
    std::vector<std::string> calls;
};

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(PrintView, PagesUpToTheLastOneTheViewSetsThenTheEnd) {
    TALVO_REQUIRE_TOOL(access("/usr/bin/pdftotext", X_OK) == 0, "pdftotext (poppler-utils) reads the printout");
    talvotest::TempDir dir;
    const struct {
        UINT pages;
        std::vector<std::string> calls;
        std::string text;
    } cases[] = {
        {3, {"begin", "page 1", "page 2", "page 3", "end"}, "Page number 1\n\n\fPage number 2\n\n\fPage number 3\n\n\f"},
        {0, {"begin", "page 1", "end"}, "Page number 1\n\n\f"},  // no last page set: one page
    };
    for (const auto& c : cases) {
        PagesView view;
        view.pages = c.pages;
        const std::string pdf = dir.file("view" + std::to_string(c.pages) + ".pdf");
        EXPECT_TRUE(view.PrintToFile(pdf.c_str(), TRUE));
        EXPECT_EQ(view.calls, c.calls);
        EXPECT_EQ(talvotest::RunTool("pdftotext '" + pdf + "' -").out, c.text);
    }
}

TEST(PrintView, ACancelledOrFailedRunLeavesTheFileThatWasThere) {
    talvotest::TempDir dir;
    const std::string pdf = dir.file("keep.pdf");
    std::ofstream(pdf) << "the good file";
    PagesView cancelled;
    cancelled.prepare = FALSE;
    EXPECT_FALSE(cancelled.PrintToFile(pdf.c_str(), TRUE));
    EXPECT_TRUE(cancelled.calls.empty()) << "nothing begun";
    EXPECT_EQ(Read(pdf), "the good file");
    // A folder that is not there: the run begins and ends, and says it failed.
    PagesView nowhere;
    EXPECT_FALSE(nowhere.PrintToFile(dir.file("none/out.pdf").c_str(), TRUE));
    EXPECT_EQ(nowhere.calls, (std::vector<std::string>{"begin", "end"}));
}

// A disk that fills part-way through the document, at its first bytes, in a page or at its
// end: the run fails with the file's own cause, the file that was there stays whole and nothing
// else is left beside it.
TEST(PrintView, AFullDiskFailsWithItsCauseAndLeavesTheFileThatWasThere) {
    talvotest::TempDir dir;
    const std::string pdf = dir.file("keep.pdf");
    PagesView whole;
    whole.pages = 3;
    ASSERT_TRUE(whole.PrintToFile(dir.file("whole.pdf").c_str(), TRUE));
    const auto size = std::filesystem::file_size(dir.file("whole.pdf"));
    std::filesystem::remove(dir.file("whole.pdf"));
    for (const ULONGLONG allowed : {ULONGLONG{0}, ULONGLONG{size / 2}, ULONGLONG{size - 1}}) {
        SCOPED_TRACE(allowed);
        std::ofstream(pdf) << "the good file";
        PagesView view;
        view.pages = 3;
        CFileException error;
        talvotest::SetWriteFaultForNewFiles(allowed);
        const BOOL printed = view.PrintToFile(pdf.c_str(), TRUE, 1, 0xFFFF, &error);
        talvotest::ClearFaultForNewFiles();
        EXPECT_FALSE(printed);
        EXPECT_EQ(error.m_cause, CFileException::diskFull);
        EXPECT_EQ(view.calls.back(), "end");
        EXPECT_EQ(Read(pdf), "the good file");
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) left.push_back(entry.path().filename());
        EXPECT_EQ(left, std::vector<std::string>{"keep.pdf"});
    }
    // A view that gives up is no file's failure.
    PagesView cancelled;
    cancelled.prepare = FALSE;
    CFileException error(CFileException::hardIO);
    EXPECT_FALSE(cancelled.PrintToFile(pdf.c_str(), TRUE, 1, 0xFFFF, &error));
    EXPECT_EQ(error.m_cause, CFileException::none);
}

}  // namespace
