// The event list's pages, printed through the view onto the PDF printer and read back with
// pdftotext -bbox and pdfinfo: a header, the six column titles on every page, then one row a
// line from y1 + 5h/4 down to the bottom margin, each line the cells the list shows for its row.
// The printer font's dialog lists only the faces fontconfig calls fixed-pitch, and the font it
// gives is the size the pages are printed in.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/views/eventlist/EventView.h"
#include "model/Stream.h"
#include "platform/gdi/Printer.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/user/CommDlg.h"
#include "tests/app/MidiDocFixture.h"
#include "tests/app/TracksWithClips.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/support/CommandEnabled.h"
#include "tests/support/CommonDialogScript.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace event_view_print_test {

// Two tracks of notes, 150 in all: more rows than two pages hold.
const std::string& SongCsv() {
    // The song is built once and kept for the whole run, so the c_str() the fixture hands to its
    // base stays valid. The lambda's ostringstream result is moved into the static, and later
    // calls only return it.
    static const std::string csv = [] {
        std::ostringstream s;
        s << "0, 0, Header, 1, 3, 960\n1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n";
        // Tracks 2 and 3 play on channels 0 and 1. Track 1 holds just the tempo, so it adds no
        // rows to the list.
        for (int t = 2; t <= 3; ++t) {
            s << t << ", 0, Start_track\n";
            for (int i = 0; i < 75; ++i) {
                // Velocities run from 20 to 94 and so never reach 0, which MIDI reads as a
                // note-off. Keys climb from 40 to 79 and start again at i = 40. Each note ends 120
                // ticks after it starts, before the next begins at 240, so none overlap; the last
                // ends at 17880, ahead of the track's end at 20000.
                s << t << ", " << i * 240 << ", Note_on_c, " << t - 2 << ", " << 40 + i % 40 << ", " << 20 + i << "\n";
                s << t << ", " << i * 240 + 120 << ", Note_off_c, " << t - 2 << ", " << 40 + i % 40 << ", 0\n";
            }
            s << t << ", 20000, End_track\n";
        }
        s << "0, 0, End_of_file\n";
        return s.str();
    }();
    return csv;
}

// A printed word and its box in PDF points, 72 to the inch, measured from the top left of the
// page.
struct Word {
    double xMin, yMin, xMax, yMax;
    std::string text;
};
struct Page {
    double width = 0, height = 0;
    std::vector<Word> words;
};

// Reads the -bbox output a line at a time, since pdftotext writes each page tag and each word tag
// on its own line. A word joins the latest page seen, and words ahead of the first page are
// ignored.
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

// The words of a page by line (their top, in printer pixels), each line in x order.
std::map<int, std::vector<Word>> Lines(const Page& page, int dpi) {
    std::map<int, std::vector<Word>> lines;
    // Points become printer pixels: a top of 36.0 points at 150 dpi is 36 * 150 / 72 = 75. Words
    // share a line only when their tops round to the same pixel, and the map's key order then
    // gives the lines from the top of the page down.
    for (const Word& w : page.words) lines[int(std::lround(w.yMin * dpi / 72.0))].push_back(w);
    for (auto& entry : lines)
        std::sort(entry.second.begin(), entry.second.end(), [](const Word& a, const Word& b) { return a.xMin < b.xMin; });
    return lines;
}

std::string Joined(const std::vector<Word>& words) {
    std::string out;
    for (const Word& w : words) out += (out.empty() ? "" : " ") + w.text;
    return out;
}

// Turns every run of white space into one space and drops it at both ends, so that cell text
// compares equal to what Joined makes of pdftotext's separate words.
std::string Collapsed(const std::string& s) {
    std::istringstream in(s);
    std::string word, out;
    while (in >> word) out += (out.empty() ? "" : " ") + word;
    return out;
}

class EventViewPrint : public talvotest::ClipboardDocFixture {
protected:
    EventViewPrint() : ClipboardDocFixture(SongCsv().c_str()) {}
    void SetUp() override {
        // A fatal failure in the base's SetUp only leaves that function; the wrapper makes this
        // one stop too, before doc is used.
        ASSERT_NO_FATAL_FAILURE(ClipboardDocFixture::SetUp());
        TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "csvmidi makes the song");
        TALVO_REQUIRE_TOOL(access("/usr/bin/pdftotext", X_OK) == 0, "pdftotext (poppler-utils) reads the printout");
        std::vector<LONG> ids;
        for (const auto& entry : talvotest::TracksWithClips(doc->GetSeq())) ids.push_back(entry.first);
        ASSERT_EQ(ids.size(), 2u);
        CCreateContext ctx;
        // The frame creates the view itself from this context, under the first pane's id, which is
        // how it is found again below.
        ctx.m_pNewViewClass = RUNTIME_CLASS(CEventView);
        ctx.m_pCurrentDoc = doc.get();
        frame = new CFrameWnd;
        ASSERT_TRUE(frame->Create(nullptr, u"list", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 900, 400}, nullptr,
                                  nullptr, 0, &ctx));
        view = dynamic_cast<CEventView*>(frame->GetDlgItem(AFX_IDW_PANE_FIRST));
        ASSERT_NE(view, nullptr);
        LayOutEventListColumns(FALSE);
        view->ListTracks(ids);
        talvotest::pumpMessages();
    }
    void TearDown() override {
        // A font choice left in the script must not answer a dialog of the next test.
        CommonDialogClearScript();
        // SetUp may have stopped before there was a frame, hence the guard. The window goes, and
        // its messages are pumped, before the base takes down the document the view was made for.
        if (frame && ::IsWindow(frame->m_hWnd)) frame->DestroyWindow();
        talvotest::pumpMessages();
        ClipboardDocFixture::TearDown();
    }
    // The texts the list shows for a row, cells 1..8 in order.
    std::string RowText(LONG row) {
        CStream* s = nullptr;
        LONG index = 0;
        EXPECT_TRUE(view->Filter().GetAt(row, &s, &index));
        CEvent ev;
        s->GetAbsoluteEvent(&ev, index);
        std::string out;
        // Cell 0 is left out. Cells for which GetCellText gives nothing add no text, and Collapsed
        // removes whatever padding the others carry.
        for (int c = 1; c <= 8; ++c) {
            CString text;
            BOOL right = TRUE, clipped = FALSE;
            if (view->GetCellText(s, ev, c, &text, &right, &clipped) <= 0) continue;
            const std::u16string t(text.GetString());
            out += " " + std::string(t.begin(), t.end());
        }
        return Collapsed(out);
    }
    // The printer font's metrics as the printer makes them: line height and character width.
    void Metrics(const std::u16string& face, int points, int* h, int* w) {
        // The results come back through pointers because ASSERT_* can only be used in a function
        // returning void. Callers start h and w at 0 and wrap the call in ASSERT_NO_FATAL_FAILURE.
        HDC dc = GdiCreatePdfPrinterDC("unused.pdf", kDpi);
        ASSERT_NE(dc, nullptr);
        LOGFONTW lf{};
        // A negative height asks for the em height, not the cell height, which is what a point
        // size means. Ten points at 150 dpi give MulDiv(10, 150, 72) = 21, so lfHeight is -21.
        lf.lfHeight = -MulDiv(points, kDpi, 72);
        lf.lfWeight = FW_NORMAL;
        lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
        // Copies no terminator; the zeroed structure supplies it, so a face name may have at most
        // LF_FACESIZE - 1 characters.
        std::copy(face.begin(), face.end(), lf.lfFaceName);
        HFONT font = CreateFontIndirectW(&lf);
        HGDIOBJ old = SelectObject(dc, font);
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        // The old font goes back first, because a font must not be deleted while it is selected
        // into a device context.
        SelectObject(dc, old);
        DeleteObject(font);
        DeleteDC(dc);
        *h = tm.tmHeight;
        *w = tm.tmAveCharWidth;
    }
    static constexpr int kDpi = 150;  // the PDF printer's, as the preview prints
    CFrameWnd* frame = nullptr;
    CEventView* view = nullptr;
    talvotest::TempDir dir;
};

TEST_F(EventViewPrint, PrintsOnlyThroughThePreviewAndOnlyAListWithRows) {
    EXPECT_EQ(talvotest::CommandEnabled(*view, ID_FILE_PRINT), FALSE);
    EXPECT_EQ(talvotest::CommandEnabled(*view, ID_FILE_PRINT_PREVIEW), TRUE);
    // Listing no tracks empties the same view, so the row count is all that separates this check
    // from the one above.
    view->ListTracks({});
    EXPECT_EQ(view->Filter().m_rowCount, 0);
    EXPECT_EQ(talvotest::CommandEnabled(*view, ID_FILE_PRINT_PREVIEW), FALSE);
}

TEST_F(EventViewPrint, PagesCarryTheTitlesAndEveryRowOnceInTheListsText) {
    const LONG rows = view->Filter().m_rowCount;
    ASSERT_EQ(rows, 150);
    const std::string pdf = dir.path() + "/list.pdf";
    ASSERT_TRUE(view->PrintToFile(pdf.c_str(), TRUE));
    int h = 0, w = 0;
    ASSERT_NO_FATAL_FAILURE(Metrics(u"Courier New", 10, &h, &w));
    ASSERT_GT(h, 0);
    // The margin m is half an inch, 75 pixels. With a line height of 24, for example, the titles
    // stand at 75 + 24 + 12 = 111 and the first row at 111 + 24 + 6 = 141. The halves and quarters
    // are integer divisions.
    const int m = kDpi / 2, y1 = m + h + h / 2, first = y1 + h + h / 4;
    const std::vector<Page> pages = ReadBoxes(pdf);
    ASSERT_FALSE(pages.empty());
    const int vertres = int(std::lround(pages[0].height * kDpi / 72.0));
    // Rows that fit between the first row's top and the bottom margin, worked from the layout rule.
    const int perPage = (vertres - m - first) / h;
    // Also keeps the division below from meeting a zero.
    ASSERT_GT(perPage, 1);
    // Rounds up. On a page 1650 pixels high with h = 24, perPage is (1650 - 75 - 141) / 24 = 59,
    // and 150 rows need (150 + 58) / 59 = 3 pages.
    const size_t expectedPages = size_t((rows + perPage - 1) / perPage);
    EXPECT_EQ(pages.size(), expectedPages);
    // A second count that does not rest on ReadBoxes. The newline in the pattern keeps an expected
    // 3 from matching 30.
    const std::string info = talvotest::RunTool("pdfinfo '" + pdf + "'").out;
    EXPECT_TRUE(std::regex_search(info, std::regex("Pages: +" + std::to_string(expectedPages) + "\n"))) << info;

    const std::string titles = "Trk HMSF MBT Chn Kind Data";
    // Runs on from page to page, while k starts again at 0 on each, so a row skipped or repeated
    // at a page break shifts every later comparison.
    LONG row = 0;
    for (size_t p = 0; p < pages.size(); ++p) {
        const auto lines = Lines(pages[p], kDpi);
        ASSERT_GE(lines.size(), 2u) << "page " << p + 1;
        auto it = lines.begin();
        EXPECT_NEAR(it->first, m, 2) << "the header at the top margin";
        EXPECT_NE(Joined(it->second).find("Event List of"), std::string::npos) << Joined(it->second);
        ++it;
        EXPECT_NEAR(it->first, y1, 2);
        EXPECT_EQ(Joined(it->second), titles) << "page " << p + 1;
        EXPECT_NEAR(it->second.front().xMin * kDpi / 72.0, m, 2) << "the first title at the left margin";
        ++it;
        int k = 0;
        for (; it != lines.end(); ++it, ++k, ++row) {
            EXPECT_NEAR(it->first, first + k * h, 2) << "page " << p + 1 << " line " << k;
            EXPECT_LE(it->first + h, vertres - m) << "no row passes the bottom margin";
            // Fatal, since RowText needs a row the list holds.
            ASSERT_LT(row, rows);
            EXPECT_EQ(Joined(it->second), RowText(row)) << "row " << row;
        }
        // Only the last page may be partly filled: with 59 rows a page it would hold 150 - 118 =
        // 32.
        if (p + 1 < pages.size()) {
            EXPECT_EQ(k, perPage) << "page " << p + 1 << " full";
        }
    }
    EXPECT_EQ(row, rows) << "every row printed once";
}

// The rows of a page printed alone are the rows that page has in the whole job.
TEST_F(EventViewPrint, APageLaysOutThePagesBeforeItWithoutDrawingThem) {
    const std::string all = dir.path() + "/all.pdf";
    ASSERT_TRUE(view->PrintToFile(all.c_str(), TRUE));
    const std::string whole = talvotest::RunTool("pdftotext -f 3 -l 3 -layout '" + all + "' -").out;
    // Without this, a job with no third page could compare empty text with empty text at the end
    // and pass.
    ASSERT_NE(whole.find("Trk"), std::string::npos);
    CPrintInfo info;
    // From here the test makes the printing calls itself in the framework's order, but asks for
    // page 3 first. The view therefore has to find that page's first row without having drawn
    // pages 1 and 2.
    ASSERT_TRUE(view->OnPreparePrinting(&info));
    const std::string one = dir.path() + "/three.pdf";
    HDC hdc = GdiCreatePdfPrinterDC(one.c_str(), kDpi);
    ASSERT_NE(hdc, nullptr);
    CDC dc;
    dc.Attach(hdc);
    view->OnBeginPrinting(&dc, &info);
    DOCINFOW doc{sizeof doc, u"list", nullptr, nullptr, 0};
    ASSERT_GT(StartDocW(hdc, &doc), 0);
    info.m_nCurPage = 3;
    view->OnPrepareDC(&dc, &info);
    EXPECT_TRUE(info.m_bContinuePrinting);
    StartPage(hdc);
    view->OnPrint(&dc, &info);
    EndPage(hdc);
    EXPECT_EQ(info.GetMaxPage(), 3u) << "the rows end on page 3";
    // Page 4 is only prepared, with no StartPage, so the file keeps a single page.
    info.m_nCurPage = 4;
    view->OnPrepareDC(&dc, &info);
    EXPECT_FALSE(info.m_bContinuePrinting) << "nothing after the last page";
    // Ends the document before pdftotext reads the file.
    EndDoc(hdc);
    view->OnEndPrinting(&dc, &info);
    // Takes the handle back from the CDC, whose destructor would otherwise delete it a second time
    // after DeleteDC.
    dc.Detach();
    DeleteDC(hdc);
    EXPECT_EQ(talvotest::RunTool("pdftotext -layout '" + one + "' -").out, whole);
}

// Only faces fontconfig lists as fixed-pitch can be chosen; the one chosen is printed at the size
// the dialog gave, in tenths of a point.
TEST_F(EventViewPrint, ThePrinterFontIsAFixedPitchFaceAtTheChosenSize) {
    std::set<std::string> mono;
    for (const std::string& f : talvotest::ToolLines("fc-list :spacing=mono:scalable=true family")) {
        // fc-list separates a family's alternative names with commas, and the first is kept. With
        // no comma, find gives npos and substr returns the whole line.
        std::string name = f.substr(0, f.find(','));
        mono.insert(name);
    }
    const std::vector<std::string> all = talvotest::ToolLines("fc-list :scalable=true family");
    ASSERT_FALSE(mono.empty());
    for (const std::string& line : all) {
        const std::string face = line.substr(0, line.find(','));
        const std::u16string face16(face.begin(), face.end());
        // The answer has to be in the script before ChoosePrinterFont opens the dialog.
        CommonDialogScriptPath(CommonDialogKind::Font, face16);
        view->ChoosePrinterFont();
        const std::u16string got(view->GetPrinterFontDescription().lfFaceName);
        // Checks both directions: a fixed-pitch face must be taken, and any other must leave a
        // different name in the description.
        EXPECT_EQ(got == face16, mono.count(face) != 0) << face;
    }
    const std::string face = *mono.begin();
    CommonDialogScriptPath(CommonDialogKind::Font, std::u16string(face.begin(), face.end()));
    // Chosen again because the loop ends on whichever fixed-pitch face came last.
    view->ChoosePrinterFont();
    EXPECT_EQ(view->GetPrinterPointSize(), 10);
    const std::string pdf = dir.path() + "/font.pdf";
    ASSERT_TRUE(view->PrintToFile(pdf.c_str(), TRUE));
    int h = 0, w = 0;
    ASSERT_NO_FATAL_FAILURE(Metrics(std::u16string(face.begin(), face.end()), 10, &h, &w));
    // Ten points at this resolution: a fixed-pitch character 0.6 em wide.
    EXPECT_NEAR(w, 0.6 * 10 * kDpi / 72.0, 1.0);
    const std::vector<Page> pages = ReadBoxes(pdf);
    ASSERT_FALSE(pages.empty());
    const auto lines = Lines(pages[0], kDpi);
    ASSERT_GE(lines.size(), 3u);
    const Word& trk = std::next(lines.begin())->second.front();
    EXPECT_EQ(trk.text, "Trk");
    EXPECT_NEAR((trk.xMax - trk.xMin) * kDpi / 72.0, 3 * w, 1.5) << "three characters of the chosen font";
    const int y1 = kDpi / 2 + h + h / 2;
    EXPECT_NEAR(std::next(lines.begin(), 3)->first - std::next(lines.begin(), 2)->first, h, 1) << "a row per line";
    EXPECT_NEAR(std::next(lines.begin())->first, y1, 2);
}

}  // namespace event_view_print_test
