// The PDF printer: pages drawn like any DC's come out as the file's pages, their text readable
// by pdftotext and their pictures by pdftoppm; the file appears whole or not at all.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Printer.h"
#include "platform/win/Errors.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

using talvotest::RunTool;

bool HavePoppler() { return access("/usr/bin/pdftotext", X_OK) == 0 && access("/usr/bin/pdfinfo", X_OK) == 0; }

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Two pages of lines at the printer's resolution, each in a font of a sixth of an inch.
void PrintTwoPages(HDC dc) {
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    HFONT font = CreateFontW(-dpi / 6, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"DejaVu Sans");
    HGDIOBJ old = SelectObject(dc, font);
    DOCINFOW info{sizeof info, u"Song", nullptr, nullptr, 0};
    ASSERT_GT(StartDocW(dc, &info), 0);
    const char16_t* pages[2][2] = {{u"First page heading", u"Some other words"}, {u"Second page here", u"The end"}};
    for (const auto& page : pages) {
        ASSERT_GT(StartPage(dc), 0);
        for (int i = 0; i < 2; ++i)
            TextOutW(dc, dpi / 2, dpi / 2 + i * dpi / 4, page[i], static_cast<int>(std::u16string(page[i]).size()));
        ASSERT_GT(EndPage(dc), 0);
    }
    ASSERT_GT(EndDoc(dc), 0);
    SelectObject(dc, old);
    DeleteObject(font);
}

TEST(PdfPrinter, PagesComeOutWithTheirTextAndPictures) {
    TALVO_REQUIRE_TOOL(HavePoppler(), "pdftotext and pdfinfo (poppler-utils) read the printed file");
    talvotest::TempDir dir;
    const std::string pdf = dir.file("out.pdf");
    HDC dc = GdiCreatePdfPrinterDC(pdf.c_str(), 150);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 150);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 1275);  // 8.5 inches
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 1650);  // 11 inches
    EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
    ASSERT_NO_FATAL_FAILURE(PrintTwoPages(dc));
    EXPECT_TRUE(DeleteDC(dc));
    const std::string info = RunTool("pdfinfo '" + pdf + "'").out;
    const size_t pages = info.find("Pages:");
    ASSERT_NE(pages, std::string::npos) << info;
    EXPECT_EQ(std::stoi(info.substr(pages + 6)), 2) << info;
    EXPECT_NE(info.find("612 x 792 pts"), std::string::npos) << info;
    const std::string first = RunTool("pdftotext -f 1 -l 1 -layout '" + pdf + "' -").out;
    const std::string second = RunTool("pdftotext -f 2 -l 2 -layout '" + pdf + "' -").out;
    EXPECT_NE(first.find("First page heading"), std::string::npos) << first;
    EXPECT_NE(first.find("Some other words"), std::string::npos) << first;
    EXPECT_EQ(first.find("The end"), std::string::npos) << first;
    EXPECT_NE(second.find("Second page here"), std::string::npos) << second;
    EXPECT_NE(second.find("The end"), std::string::npos) << second;
    // The lines in their order, the first above the second.
    EXPECT_LT(first.find("First page heading"), first.find("Some other words"));
    if (access("/usr/bin/pdftoppm", X_OK) == 0) {
        // The picture: ink where the first line was drawn, half an inch in, paper elsewhere.
        ASSERT_TRUE(RunTool("pdftoppm -f 1 -l 1 -r 150 -gray '" + pdf + "' '" + dir.file("page") + "'").Ok());
        const std::string pgm = Read(dir.file("page-1.pgm"));
        ASSERT_GT(pgm.size(), 1275u * 1650u);
        const unsigned char* pixels = reinterpret_cast<const unsigned char*>(pgm.data() + pgm.size() - 1275u * 1650u);
        int ink = 0, stray = 0;
        for (int y = 75; y < 75 + 25; ++y)
            for (int x = 75; x < 400; ++x) ink += pixels[y * 1275 + x] < 128 ? 1 : 0;
        for (int y = 800; y < 1600; ++y)
            for (int x = 0; x < 1275; x += 3) stray += pixels[y * 1275 + x] < 250 ? 1 : 0;
        EXPECT_GT(ink, 200) << "the first line is drawn";
        EXPECT_EQ(stray, 0) << "the rest of the page is paper: the text laid over it does not show";
    }
}

// Where pdftotext finds a line is where its ink is, whatever face drew it: the text laid over the
// picture takes the drawn line's width.
TEST(PdfPrinter, TheFilesTextLiesOverItsInk) {
    TALVO_REQUIRE_TOOL(HavePoppler() && access("/usr/bin/pdftoppm", X_OK) == 0,
                       "pdftotext and pdftoppm (poppler-utils) read the printed file");
    talvotest::TempDir dir;
    const std::string pdf = dir.file("faces.pdf");
    HDC dc = GdiCreatePdfPrinterDC(pdf.c_str(), 150);
    ASSERT_NE(dc, nullptr);
    const char16_t* faces[] = {u"DejaVu Sans Mono", u"DejaVu Serif", u"DejaVu Sans"};
    const std::u16string line = u"Mmmmm iiiii";
    DOCINFOW info{sizeof info, u"Faces", nullptr, nullptr, 0};
    ASSERT_GT(StartDocW(dc, &info), 0);
    ASSERT_GT(StartPage(dc), 0);
    for (int i = 0; i < 3; ++i) {
        HFONT font = CreateFontW(-40, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, faces[i]);
        HGDIOBJ old = SelectObject(dc, font);
        TextOutW(dc, 100, 100 + 150 * i, line.c_str(), int(line.size()));
        SelectObject(dc, old);
        DeleteObject(font);
    }
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);
    EXPECT_TRUE(DeleteDC(dc));
    ASSERT_TRUE(RunTool("pdftoppm -r 150 -gray '" + pdf + "' '" + dir.file("page") + "'").Ok());
    const std::string pgm = Read(dir.file("page-1.pgm"));
    ASSERT_GT(pgm.size(), 1275u * 1650u);
    const unsigned char* pixels = reinterpret_cast<const unsigned char*>(pgm.data() + pgm.size() - 1275u * 1650u);
    const std::string boxes = RunTool("pdftotext -bbox '" + pdf + "' -").out;
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        int left = 1275, right = -1;
        for (int y = 100 + 150 * i; y < 150 + 150 * i; ++y)
            for (int x = 0; x < 1275; ++x)
                if (pixels[y * 1275 + x] < 128) left = std::min(left, x), right = std::max(right, x);
        ASSERT_GT(right, left) << "no ink for line " << i;
        // The line's two words: the first box's left and the second's right, in pixels.
        double xMin = 0, xMax = 0;
        for (int word = 0; word < 2; ++word) {
            at = boxes.find("<word xMin=\"", at);
            ASSERT_NE(at, std::string::npos) << boxes;
            const double a = std::stod(boxes.substr(at + 12)) * 150 / 72;
            const size_t maxAt = boxes.find("xMax=\"", at);
            const double b = std::stod(boxes.substr(maxAt + 6)) * 150 / 72;
            if (word == 0) xMin = a;
            xMax = b;
            at = maxAt;
        }
        EXPECT_NEAR(xMin, left, 6) << "line " << i;
        EXPECT_NEAR(xMax, right, 6) << "line " << i;
    }
}

// A document that does not end well leaves the file that was there; calls out of order fail.
TEST(PdfPrinter, AnAbortedOrUnendedDocumentLeavesTheOldFile) {
    talvotest::TempDir dir;
    const std::string pdf = dir.file("keep.pdf");
    std::ofstream(pdf) << "the good file";
    for (const bool abort : {true, false}) {
        HDC dc = GdiCreatePdfPrinterDC(pdf.c_str(), 100);
        ASSERT_NE(dc, nullptr);
        EXPECT_EQ(StartPage(dc), SP_ERROR) << "no document yet";
        EXPECT_EQ(EndDoc(dc), SP_ERROR);
        DOCINFOW info{sizeof info, u"Song", nullptr, nullptr, 0};
        ASSERT_GT(StartDocW(dc, &info), 0);
        EXPECT_EQ(StartDocW(dc, &info), SP_ERROR) << "one document at a time";
        EXPECT_EQ(EndPage(dc), SP_ERROR) << "no page yet";
        ASSERT_GT(StartPage(dc), 0);
        TextOutW(dc, 10, 10, u"lost", 4);
        if (abort) {
            EXPECT_GT(AbortDoc(dc), 0);
        }
        EXPECT_TRUE(DeleteDC(dc));
        EXPECT_EQ(Read(pdf), "the good file") << (abort ? "aborted" : "deleted before its end");
        EXPECT_NE(access((pdf + ".part").c_str(), F_OK), 0) << "nothing left beside it";
    }
    // A folder that is not there: the document cannot start.
    HDC dc = GdiCreatePdfPrinterDC(dir.file("none/out.pdf").c_str(), 100);
    ASSERT_NE(dc, nullptr);
    DOCINFOW info{sizeof info, u"Song", nullptr, nullptr, 0};
    EXPECT_EQ(StartDocW(dc, &info), SP_ERROR);
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_EQ(GdiCreatePdfPrinterDC(pdf.c_str(), 10), nullptr);
    EXPECT_EQ(GdiCreatePdfPrinterDC("", 100), nullptr);
    // Anything else is no printer.
    HDC memory = CreateCompatibleDC(nullptr);
    EXPECT_EQ(StartDocW(memory, &info), SP_ERROR);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    DeleteDC(memory);
}

// A document into a sink of the caller's: its bytes in order, then one close. A sink that
// refuses a write after `room` bytes ends the document with the sink's own error, and its close
// is told not to keep what it has.
struct MemorySink {
    std::string bytes;
    size_t room = std::string::npos;
    std::vector<BOOL> closes;
    GdiPrintSink sink() {
        return GdiPrintSink{this,
                            [](void* c, const void* data, UINT n) {
                                auto* self = static_cast<MemorySink*>(c);
                                if (self->bytes.size() + n > self->room) {
                                    SetLastError(ERROR_DISK_FULL);
                                    return FALSE;
                                }
                                self->bytes.append(static_cast<const char*>(data), n);
                                return TRUE;
                            },
                            [](void* c, BOOL keep) {
                                static_cast<MemorySink*>(c)->closes.push_back(keep);
                                return keep;
                            }};
    }
};

// Two pages of ink into a sink; false when any call of the document failed.
bool PrintInkInto(MemorySink* sink) {
    HDC dc = GdiCreatePdfPrinterDCForSink(sink->sink(), 100);
    if (!dc) return false;
    DOCINFOW info{sizeof info, u"Song", nullptr, nullptr, 0};
    bool ok = StartDocW(dc, &info) > 0;
    for (int page = 0; page < 2 && ok; ++page) {
        ok = StartPage(dc) > 0;
        if (ok) PatBlt(dc, 10 + page * 50, 10, 200, 200, BLACKNESS);
        ok = ok && EndPage(dc) > 0;
    }
    ok = ok && EndDoc(dc) > 0;
    const DWORD error = GetLastError();
    if (!ok) AbortDoc(dc);  // as a print run does after a failure
    DeleteDC(dc);
    SetLastError(error);
    return ok;
}

TEST(PdfPrinter, ASinkTakesTheDocumentAndAFailedWriteEndsItWithTheSinksError) {
    MemorySink whole;
    ASSERT_TRUE(PrintInkInto(&whole));
    EXPECT_EQ(whole.bytes.rfind("%PDF-", 0), 0u);
    EXPECT_NE(whole.bytes.find("%%EOF"), std::string::npos);
    EXPECT_EQ(whole.closes, std::vector<BOOL>{TRUE});

    // Room for none of it, half of it, all but its last byte: some call of the document fails.
    for (const size_t room : {size_t{0}, whole.bytes.size() / 2, whole.bytes.size() - 1}) {
        SCOPED_TRACE(room);
        MemorySink full;
        full.room = room;
        SetLastError(0);
        EXPECT_FALSE(PrintInkInto(&full));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
        EXPECT_EQ(full.closes, std::vector<BOOL>{FALSE}) << "closed once, not kept";
    }
}

}  // namespace
