// The file information view's pieces that need no window: where Tab goes, how the notes wrap
// (in either language's rules, never past the line's width), and its pages printed onto the PDF
// printer and read back with pdftotext: within the margins, the fields on the first page only,
// every word of the notes once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/views/fileinfo/FileInfoView.h"
#include "platform/gdi/Printer.h"
#include "tests/support/CommandEnabled.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

using fileinfo::WrapNotes;
using fileinfo::WrapNotesJapanese;
using Lines = std::vector<std::u16string>;

// Ten units a character.
int Measure(const std::u16string& s) { return int(s.size()) * 10; }

TEST(FileInfoView, TabGoesRoundTheSevenFieldsAndTheButton) {
    const struct {
        int from;
        BOOL back;
        int to;
    } cases[] = {{0, FALSE, 1}, {5, FALSE, 6}, {6, FALSE, 7}, {7, FALSE, 0},
                 {0, TRUE, 7},  {7, TRUE, 6},  {3, TRUE, 2}};
    for (const auto& c : cases) EXPECT_EQ(fileinfo::NextControl(c.from, c.back), c.to) << c.from << " " << c.back;
}

// Its pages are seen through the preview only.
TEST(FileInfoView, PrintsOnlyThroughThePreview) {
    CFileInfoView view;
    EXPECT_EQ(talvotest::CommandEnabled(view, ID_FILE_PRINT), FALSE);
    EXPECT_EQ(talvotest::CommandEnabled(view, ID_FILE_PRINT_PREVIEW), TRUE);
    EXPECT_EQ(view.GetViewCommandId(), 32842);
    EXPECT_TRUE(view.WantsKeyboardInput());
}

TEST(FileInfoView, NotesWrapAtWordsAndNoLineIsWiderThanThePage) {
    const struct {
        const char16_t* text;
        int width;
        Lines lines;
    } cases[] = {
        {u"one two three", 130, {u"one two three"}},
        // The paragraph's last word is measured like any other: it goes to the next line.
        {u"one two three", 100, {u"one two", u"three"}},
        {u"   lead in", 100, {u"lead in"}},
        // A word longer than the line is cut where it fills the line.
        {u"abcdefghijklmno xy", 60, {u"abcdef", u"ghijkl", u"mno xy"}},
        // A line break ends the paragraph and adds a blank line; an empty paragraph is one line.
        {u"first\r\nsecond", 100, {u"first", u"", u"second"}},
        {u"a\r\n\r\nb", 100, {u"a", u"", u"", u"", u"b"}},
        {u"", 100, {u""}},
    };
    for (const auto& c : cases) {
        const Lines got = WrapNotes(c.text, c.width, Measure);
        EXPECT_EQ(got, c.lines) << std::string(c.text, c.text + std::u16string(c.text).size());
        for (const std::u16string& line : got) EXPECT_LE(Measure(line), c.width);
    }
}

TEST(FileInfoView, JapaneseNotesNeverPartForbiddenPairsAndAlwaysMoveOn) {
    const struct {
        const char16_t* text;
        int width;
        Lines lines;
    } cases[] = {
        // The full line would put the comma first on the next: the character before goes with it.
        {u"\u3042\u3044\u3046\u3001\u3048\u304A", 30, {u"\u3042\u3044", u"\u3046\u3001\u3048", u"\u304A"}},
        // An opening bracket does not end a line.
        {u"\u3042\u3044\u300C\u3046\u3048", 30, {u"\u3042\u3044", u"\u300C\u3046\u3048"}},
        // A space among the last characters is where the line breaks.
        {u"ab cdef", 50, {u"ab", u"cdef"}},
        // Only forbidden pairs: each line is still as full as it goes.
        {u"((((((((", 30, {u"(((", u"(((", u"(("}},
        {u"\u3063\u3063\u3063\u3063", 30, {u"\u3063\u3063\u3063", u"\u3063"}},
        {u"a\r\n\r\nb", 30, {u"a", u"", u"b"}},
    };
    for (const auto& c : cases) {
        const Lines got = WrapNotesJapanese(c.text, c.width, Measure);
        EXPECT_EQ(got, c.lines) << std::u16string(c.text).size();
        for (const std::u16string& line : got) EXPECT_LE(Measure(line), c.width);
    }
    EXPECT_TRUE(fileinfo::IsForbiddenBreak(u'(', u'a'));
    EXPECT_TRUE(fileinfo::IsForbiddenBreak(u'a', u'\uFF6A'));
    EXPECT_FALSE(fileinfo::IsForbiddenBreak(u'a', u'\u3042'));
}

struct Word {
    double xMin, yMin, xMax, yMax;
    std::string text;
};

struct Page {
    double width = 0, height = 0;
    std::vector<Word> words;
};

std::vector<Page> ReadBoxes(const std::string& pdf) {
    const std::string html = talvotest::RunTool("pdftotext -bbox '" + pdf + "' -").out;
    std::vector<Page> pages;
    const std::regex page(R"re(<page width="([0-9.]+)" height="([0-9.]+)">)re");
    const std::regex word(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    std::istringstream in(html);
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, page)) pages.push_back(Page{std::stod(m[1]), std::stod(m[2]), {}});
        else if (!pages.empty() && std::regex_search(line, m, word))
            pages.back().words.push_back(Word{std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), m[5]});
    }
    return pages;
}

// The pages as the view prints them, in its 12-point font, onto the printer's PDF.
int PrintAll(const std::string& pdf, const fileinfo::PrintTexts& texts, BOOL japanese) {
    const int dpi = 150;
    HDC dc = GdiCreatePdfPrinterDC(pdf.c_str(), dpi);
    if (!dc) return -1;
    LOGFONTW lf{};
    lf.lfHeight = -MulDiv(12, GetDeviceCaps(dc, LOGPIXELSY), 72);
    lf.lfWeight = FW_NORMAL;
    lf.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    HFONT font = CreateFontIndirectW(&lf);
    DOCINFOW doc{sizeof doc, u"info", nullptr, nullptr, 0};
    const RECT page{0, 0, GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES)};
    int pages = 0;
    if (StartDocW(dc, &doc) > 0) {
        for (UINT p = 1; p < 50; ++p) {
            StartPage(dc);
            HGDIOBJ old = SelectObject(dc, font);
            const BOOL done = fileinfo::PrintPage(dc, page, p, texts, japanese);
            SelectObject(dc, old);
            EndPage(dc);
            ++pages;
            if (done) break;
        }
        EndDoc(dc);
    }
    DeleteObject(font);
    DeleteDC(dc);
    return pages;
}

fileinfo::PrintTexts Texts(const std::u16string& notes) {
    fileinfo::PrintTexts t;
    t.heading = u"File Info: evening";
    t.sizing = u"Instructions:";
    const char16_t* labels[] = {u"Title:", u"Subtitle:", u"Instructions:", u"Author:", u"Copyright:", u"Keywords:"};
    for (int k = 0; k < fileinfo::kLineFields; ++k) t.labels[k] = labels[k];
    t.values[0] = u"Evening";
    t.values[3] = u"Ann Writer";
    // A copyright line far longer than the page is wide.
    for (int i = 0; i < 30; ++i) t.values[4] += u"copyright" + std::u16string(1, char16_t(u'A' + i % 26)) + u" ";
    t.notes = notes;
    return t;
}

TEST(FileInfoView, PrintedPagesKeepInsideTheMarginsAndCarryTheNotesOn) {
    TALVO_REQUIRE_TOOL(access("/usr/bin/pdftotext", X_OK) == 0, "pdftotext (poppler-utils) reads the printout");
    talvotest::TempDir dir;
    // Forty paragraphs of numbered words, ending each on a long word that would pass the margin
    // were it not measured.
    std::u16string notes;
    std::vector<std::string> expected;
    for (int p = 0; p < 40; ++p) {
        for (int w = 0; w < 14; ++w) {
            const std::string word = "w" + std::to_string(p) + "x" + std::to_string(w);
            expected.push_back(word);
            notes += std::u16string(word.begin(), word.end()) + u" ";
        }
        expected.push_back("Longwordattheendofparagraph" + std::to_string(p));
        notes += u"Longwordattheendofparagraph" + std::u16string(expected.back().begin() + 27, expected.back().end());
        if (p < 39) notes += u"\r\n";
    }
    const std::string pdf = dir.file("notes.pdf");
    const int printed = PrintAll(pdf, Texts(notes), FALSE);
    ASSERT_GT(printed, 1) << "the notes need more than a page";
    const std::vector<Page> pages = ReadBoxes(pdf);
    ASSERT_EQ(int(pages.size()), printed);
    std::vector<std::string> notesWords;
    for (size_t i = 0; i < pages.size(); ++i) {
        const Page& page = pages[i];
        const double margin = page.width / 8.5 / 2;  // half an inch, in the file's units
        bool heading = false, labels = false;
        for (const Word& w : page.words) {
            EXPECT_LE(w.xMax, page.width - margin + 0.5) << "'" << w.text << "' passes the right margin on page " << i + 1;
            EXPECT_GE(w.xMin, margin - 0.5) << w.text;
            EXPECT_LE(w.yMax, page.height - margin + 0.5) << w.text << " below the bottom margin";
            heading = heading || w.text == "evening";
            labels = labels || w.text == "Copyright:";
            if (w.text[0] == 'w' || w.text.rfind("Longword", 0) == 0) notesWords.push_back(w.text);
        }
        EXPECT_TRUE(heading) << "no heading on page " << i + 1;
        EXPECT_EQ(labels, i == 0) << "the fields belong to the first page only (page " << i + 1 << ")";
    }
    EXPECT_EQ(notesWords, expected) << "every word of the notes once, in order";

    // No notes: one page.
    const std::string empty = dir.file("empty.pdf");
    EXPECT_EQ(PrintAll(empty, Texts(u""), FALSE), 1);
    EXPECT_EQ(ReadBoxes(empty).size(), 1u);
}

// The Japanese rules over a text that is nothing but pairs they may not part: the job still
// ends, every line full to the margin and no character lost.
TEST(FileInfoView, JapanesePagesOfOnlyForbiddenPairsEndWithEveryCharacter) {
    TALVO_REQUIRE_TOOL(access("/usr/bin/pdftotext", X_OK) == 0, "pdftotext (poppler-utils) reads the printout");
    talvotest::TempDir dir;
    const std::u16string notes = std::u16string(400, u'(') + std::u16string(400, u'!');
    const std::string pdf = dir.file("forbidden.pdf");
    const int printed = PrintAll(pdf, Texts(notes), TRUE);
    ASSERT_GE(printed, 1);
    size_t characters = 0, lines = 0;
    for (const Page& page : ReadBoxes(pdf)) {
        const double margin = page.width / 8.5 / 2;
        for (const Word& w : page.words) {
            if (w.text.find_first_not_of("(!") != std::string::npos) continue;
            EXPECT_LE(w.xMax, page.width - margin + 0.5) << w.text.size() << " characters pass the right margin";
            characters += w.text.size();
            ++lines;
        }
    }
    EXPECT_EQ(characters, notes.size());
    EXPECT_GT(lines, 3u);
    EXPECT_LT(lines, 40u) << "lines of a character or two, not full ones";
}

}  // namespace
