// The staff view's pages, printed onto the PDF printer and read back with pdfinfo, pdftotext
// -bbox and the pdftoppm picture: the page number at the top, right on odd pages and left on
// even ones; the title centred and the copyright at the right margin on the first; every system
// stretched from the left margin to the right one; a page printed alone as it is in the whole
// job; the rastral sizes' staff spaces.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "app/views/staff/StaffView.h"
#include "app/views/staff/StaffDoc.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Printer.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/win/Text.h"
#include "tests/app/MidiDocFixture.h"
#include "tests/app/TracksWithClips.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/support/MessageBoxScript.h"
#include "tests/support/NextDefinition.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace staff_view_print_test {

constexpr int kDpi = 150;  // the PDF printer's
constexpr int kPageWidth = 1275, kPageHeight = 1650;  // Letter at 150 dpi
const std::string kFont = TALVO_BUILD_DIR "/fonts/OVKNote.ttf";

// A title and a copyright on the first track; 64 measures of eighths on the second, its last
// note held over into a 65th measure.
std::string SongCsv(int beats = 4, int perBeat = 2) {
    std::ostringstream s;
    s << "0, 0, Header, 1, 2, 960\n1, 0, Start_track\n1, 0, Title_t, \"Sonata for Tests\"\n"
      << "1, 0, Copyright_t, \"Test Press 2027\"\n1, 0, Time_signature, " << beats << ", 2, 24, 8\n"
      << "1, 0, Tempo, 500000\n1, 0, End_track\n2, 0, Start_track\n";
    const int step = 960 / perBeat, keys[8] = {60, 62, 64, 65, 67, 69, 71, 72};
    const int notes = 64 * beats * perBeat;
    for (int i = 0; i < notes; ++i) {
        const int length = i + 1 == notes ? 2 * 960 : step;
        s << "2, " << i * step << ", Note_on_c, 0, " << keys[i % 8] << ", 90\n";
        s << "2, " << i * step + length << ", Note_off_c, 0, " << keys[i % 8] << ", 0\n";
    }
    s << "2, " << notes * step + 2 * 960 << ", End_track\n0, 0, End_of_file\n";
    return s.str();
}

struct AddedFont {
    std::u16string path = Utf8ToUtf16(kFont);
    int faces = AddFontResourceExW(path.c_str(), FR_PRIVATE, nullptr);
    ~AddedFont() {
        if (faces > 0) RemoveFontResourceExW(path.c_str(), FR_PRIVATE, nullptr);
    }
};

struct Word {
    double xMin, yMin, xMax, yMax;
    std::string text;
};
std::vector<std::vector<Word>> ReadWords(const std::string& pdf) {
    const std::string html = talvotest::RunTool("pdftotext -bbox '" + pdf + "' -").out;
    std::vector<std::vector<Word>> pages;
    const std::regex word(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    std::istringstream in(html);
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (line.find("<page ") != std::string::npos) pages.emplace_back();
        else if (!pages.empty() && std::regex_search(line, m, word))
            pages.back().push_back(Word{std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), m[5]});
    }
    return pages;
}

int PageCount(const std::string& pdf) {
    const std::string info = talvotest::RunTool("pdfinfo '" + pdf + "'").out;
    std::smatch m;
    return std::regex_search(info, m, std::regex("Pages: +([0-9]+)")) ? std::stoi(m[1]) : -1;
}

// A page's picture at the printer's resolution, a byte a pixel (0 black).
std::string Picture(const std::string& pdf, int page, const std::string& stem) {
    const std::string p = std::to_string(page);
    if (!talvotest::RunTool("pdftoppm -f " + p + " -l " + p + " -r 150 -gray -singlefile '" + pdf + "' '" + stem + "'").Ok()) return {};
    std::ifstream in(stem + ".pgm", std::ios::binary);
    const std::string pgm((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t size = size_t(kPageWidth) * kPageHeight;
    return pgm.size() >= size ? pgm.substr(pgm.size() - size) : std::string();
}

// Ink, where the reader's smoothing of the page's picture may spread a line over two rows or
// columns, each about half dark.
bool Ink(const std::string& pixels, int x, int y) { return static_cast<unsigned char>(pixels[size_t(y) * kPageWidth + x]) < 200; }

// The rows where ink runs across most of the page: staff lines (a run of such rows one line),
// each with its first and last inked x.
struct Line {
    int y, first, last;
};
std::vector<Line> StaffLines(const std::string& pixels) {
    std::vector<Line> lines;
    int previous = -2;
    for (int y = 0; y < kPageHeight; ++y) {
        int dark = 0, first = -1, last = -1;
        for (int x = 0; x < kPageWidth; ++x)
            if (Ink(pixels, x, y)) {
                ++dark;
                if (first < 0) first = x;
                last = x;
            }
        if (dark <= kPageWidth / 2) continue;
        if (previous == y - 1) {
            lines.back().first = std::min(lines.back().first, first);
            lines.back().last = std::max(lines.back().last, last);
        } else {
            lines.push_back(Line{y, first, last});
        }
        previous = y;
    }
    return lines;
}

class StaffViewPrint : public talvotest::ClipboardDocFixture {
protected:
    StaffViewPrint() : StaffViewPrint(Song()) {}
    explicit StaffViewPrint(const char* csv) : ClipboardDocFixture(csv) {}
    static const char* Song() {
        static const std::string csv = SongCsv();
        return csv.c_str();
    }
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ClipboardDocFixture::SetUp());
        TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "csvmidi makes the song");
        TALVO_REQUIRE_TOOL(access("/usr/bin/pdftotext", X_OK) == 0 && access("/usr/bin/pdftoppm", X_OK) == 0,
                           "pdftotext and pdftoppm (poppler-utils) read the printout");
        TALVO_REQUIRE_TOOL(std::ifstream(kFont).good(), "the notation font was not made (python3-fontforge missing)");
        font = std::make_unique<AddedFont>();
        ASSERT_GT(font->faces, 0);
        CCreateContext ctx;
        ctx.m_pNewViewClass = RUNTIME_CLASS(CStaffView);
        ctx.m_pCurrentDoc = doc.get();
        frame = new CFrameWnd;
        ASSERT_TRUE(frame->Create(nullptr, u"staff", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 900, 500}, nullptr,
                                  nullptr, 0, &ctx));
        view = dynamic_cast<CStaffView*>(frame->GetDlgItem(AFX_IDW_PANE_FIRST));
        ASSERT_NE(view, nullptr);
        std::vector<LONG> ids;
        for (const auto& entry : talvotest::TracksWithClips(doc->GetSeq())) ids.push_back(entry.first);
        view->SetStaffTracks(ids);
        talvotest::pumpMessages();
        ASSERT_FALSE(view->Staves().empty());
        settings = &CStaffDoc::Acquire(doc.get())->settings;
    }
    void TearDown() override {
        if (settings) CStaffDoc::Release(doc.get());
        MessageBoxClearLog();
        if (frame && ::IsWindow(frame->m_hWnd)) frame->DestroyWindow();
        talvotest::pumpMessages();
        font.reset();
        ClipboardDocFixture::TearDown();
    }
    std::unique_ptr<AddedFont> font;
    CFrameWnd* frame = nullptr;
    CStaffView* view = nullptr;
    StaffSettings* settings = nullptr;
    talvotest::TempDir out;
};

TEST_F(StaffViewPrint, PagesCarryTheirNumberTheTitleBlockAndSystemsFromMarginToMargin) {
    const std::string pdf = out.file("score.pdf");
    ASSERT_TRUE(view->PrintToFile(pdf.c_str(), TRUE));
    if (const char* keep = std::getenv("TALVO_KEEP_PRINT")) talvotest::RunTool("cp '" + pdf + "' '" + keep + "'");
    const int pages = PageCount(pdf);
    ASSERT_GE(pages, 3) << "64 measures of eighths at 26 points";
    const std::vector<std::vector<Word>> words = ReadWords(pdf);
    ASSERT_EQ(static_cast<int>(words.size()), pages);
    // In points: the margins half an inch in, the number's top a quarter inch down.
    const double right = 612 - 36, left = 36;
    for (int p = 1; p <= pages; ++p) {
        SCOPED_TRACE("page " + std::to_string(p));
        const std::vector<Word>& page = words[p - 1];
        const Word* number = nullptr;
        for (const Word& w : page)
            if (w.text == std::to_string(p) && (!number || w.yMin < number->yMin)) number = &w;
        ASSERT_NE(number, nullptr);
        EXPECT_NEAR(number->yMin, 18, 2.5);
        if (p % 2) EXPECT_NEAR(number->xMax, right, 1.5);
        else EXPECT_NEAR(number->xMin, left, 1.5);
    }
    // The title centred, the copyright ending at the right margin, both under the number.
    const std::vector<Word>& first = words[0];
    auto find = [&](const std::string& text) {
        for (const Word& w : first)
            if (w.text == text) return &w;
        return static_cast<const Word*>(nullptr);
    };
    const Word *sonata = find("Sonata"), *tests = find("Tests"), *year = find("2027");
    ASSERT_TRUE(sonata && tests && year);
    EXPECT_NEAR((sonata->xMin + tests->xMax) / 2, 306, 2);
    EXPECT_NEAR(year->xMax, right, 1.5);
    EXPECT_GT(year->yMin, sonata->yMax - 1);
    for (int p = 2; p <= pages; ++p) {
        for (const Word& w : words[p - 1]) EXPECT_NE(w.text, "Sonata") << "the title is on the first page only";
    }
    // Every staff line of every page from the left margin to the right one: each system is
    // stretched to the width, its last barline at the margin.
    int fullPitch = 0;
    for (int p = 1; p <= pages; ++p) {
        SCOPED_TRACE("page " + std::to_string(p));
        const std::string pixels = Picture(pdf, p, out.file("page"));
        ASSERT_FALSE(pixels.empty());
        const std::vector<Line> lines = StaffLines(pixels);
        ASSERT_GE(lines.size(), 10u);
        for (const Line& line : lines) {
            EXPECT_EQ(line.first, kDpi / 2) << "line at " << line.y;
            EXPECT_NEAR(line.last, kPageWidth - kDpi / 2 - 1, 1) << "line at " << line.y;
        }
        // Each system's barlines (ink from its top line to its bottom one and not past them,
        // as stems go): its measures, all alike, equally wide, the last ending at the margin.
        ASSERT_EQ(lines.size() % 5, 0u);
        for (size_t k = 0; k + 4 < lines.size(); k += 5) {
            const int top = lines[k].y, bottom = lines[k + 4].y;
            std::vector<int> bars;
            for (int x = kDpi / 2; x < kPageWidth; ++x) {
                bool through = !Ink(pixels, x, top - 3) && !Ink(pixels, x, bottom + 4);
                for (int y = top + 1; y < bottom && through; ++y) through = Ink(pixels, x, y);
                if (through && (bars.empty() || bars.back() < x - 1)) bars.push_back(x);
                else if (through) bars.back() = x;
            }
            ASSERT_GE(bars.size(), 2u) << "system at " << top;
            EXPECT_NEAR(bars.back(), kPageWidth - kDpi / 2 - 1, 1) << "system at " << top;
            for (size_t b = 1; b + 1 < bars.size(); ++b)
                EXPECT_NEAR(bars[b + 1] - bars[b], bars[1] - bars[0], 2) << "system at " << top << ", measure " << b + 1;
        }
        // The systems spread over the page, the last one's room under it ending at the bottom
        // margin; the last page, with more than a system's room to spare, keeps their spacing.
        const int space = (lines[4].y - lines[0].y + 2) / 4;
        std::vector<int> pitches;
        for (size_t k = 5; k + 4 < lines.size(); k += 5) pitches.push_back(lines[k].y - lines[k - 5].y);
        ASSERT_FALSE(pitches.empty());
        for (int pitch : pitches) EXPECT_NEAR(pitch, pitches.front(), 1);
        if (p < pages) {
            EXPECT_NEAR(lines.back().y + 4 * space, kPageHeight - kDpi / 2, 2);
            fullPitch = pitches.front();
        } else {
            EXPECT_LT(pitches.front(), fullPitch - space);
            EXPECT_LT(lines.back().y + 4 * space, kPageHeight - kDpi / 2 - pitches.front());
        }
        // Nothing below the bottom margin.
        int ink = 0;
        for (int y = kPageHeight - kDpi / 2; y < kPageHeight; ++y)
            for (int x = 0; x < kPageWidth; ++x) ink += Ink(pixels, x, y);
        EXPECT_EQ(ink, 0);
    }
}

TEST_F(StaffViewPrint, APagePrintedAloneIsThatPageOfTheWholeJob) {
    const std::string all = out.file("all.pdf"), third = out.file("third.pdf");
    ASSERT_TRUE(view->PrintToFile(all.c_str(), TRUE));
    ASSERT_GE(PageCount(all), 3);
    ASSERT_TRUE(view->PrintToFile(third.c_str(), TRUE, 3, 3));
    EXPECT_EQ(PageCount(third), 1);
    EXPECT_EQ(talvotest::RunTool("pdftotext -layout '" + third + "' -").out,
              talvotest::RunTool("pdftotext -f 3 -l 3 -layout '" + all + "' -").out);
    const std::string a = Picture(all, 3, out.file("a")), b = Picture(third, 1, out.file("b"));
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == b) << "the pictures differ";
}

// The rastral index's points set the staff's gaps: 33, 26 and 13 points at 150 dpi give an em of
// 69, 54 and 27 pixels, a staff space a quarter of it. Indices 2 and 3 print the same pages; an
// index of 9 is stored as 2.
TEST_F(StaffViewPrint, TheRastralSizeSetsTheStaffSpaceOnPaper) {
    const struct {
        int index, points;
    } cases[] = {{0, 33}, {2, 26}, {8, 13}};
    for (const auto& c : cases) {
        SCOPED_TRACE("index " + std::to_string(c.index));
        settings->SetRastralSizePrint(c.index);
        const std::string pdf = out.file("size" + std::to_string(c.index) + ".pdf");
        ASSERT_TRUE(view->PrintToFile(pdf.c_str(), TRUE));
        const std::vector<Line> lines = StaffLines(Picture(pdf, 1, out.file("p")));
        ASSERT_GE(lines.size(), 5u);
        const double em = c.points * kDpi / 72.0;
        EXPECT_NEAR(lines[4].y - lines[0].y, em, 4) << "four gaps a quarter em each";
    }
    settings->SetRastralSizePrint(9);
    EXPECT_EQ(settings->rastralSizePrint, 2);
    const std::string two = out.file("two.pdf"), three = out.file("three.pdf");
    ASSERT_TRUE(view->PrintToFile(two.c_str(), TRUE));
    settings->SetRastralSizePrint(3);
    ASSERT_TRUE(view->PrintToFile(three.c_str(), TRUE));
    ASSERT_EQ(PageCount(two), PageCount(three));
    for (int p = 1; p <= PageCount(two); ++p) EXPECT_TRUE(Picture(two, p, out.file("x")) == Picture(three, p, out.file("y"))) << p;
}

// Printing leaves the view on the screen as it was: its fonts, measures and staves.
TEST_F(StaffViewPrint, TheScreenViewIsAsBeforeAfterPrinting) {
    view->SetFirstMeasure(5);
    const NotationMetrics metrics = view->Metrics();
    auto row = [&] {
        std::vector<int> out;
        for (const MeasureSpan& m : view->Row()) out.insert(out.end(), {m.measure, m.barX, m.originX, m.pixelsPerWhole});
        for (const StaffRecord& s : view->Staves()) out.push_back(s.y);
        return out;
    };
    talvotest::pumpMessages();
    // The noteheads a click finds, as the screen drew them.
    auto heads = [&] {
        std::vector<LONG> out;
        for (const HeadBox& h : view->Heads()) out.insert(out.end(), {h.box.left, h.box.top, h.box.right, h.box.bottom, h.tick});
        return out;
    };
    const std::vector<LONG> headsBefore = heads();
    ASSERT_FALSE(headsBefore.empty());
    const std::vector<int> before = row();
    ASSERT_TRUE(view->PrintToFile(out.file("score.pdf").c_str(), TRUE));
    EXPECT_EQ(heads(), headsBefore) << "hit testing finds the screen's heads at once";
    EXPECT_FALSE(view->IsPrinting());
    EXPECT_EQ(view->FirstMeasure(), 5);
    EXPECT_EQ(view->Metrics().staffSpace, metrics.staffSpace);
    EXPECT_EQ(view->Metrics().noteheadWidth, metrics.noteheadWidth);
    EXPECT_EQ(row(), before);
}

// The last page holds the measure the last note is held into.
TEST_F(StaffViewPrint, TheLastMeasureIsWhereTheLastSoundEnds) {
    EXPECT_EQ(view->LastMeasureToPrint(), 64);
    EXPECT_EQ(view->MeasureOfTick(0), 0);
    EXPECT_EQ(view->MeasureOfTick(3839), 0);
    EXPECT_EQ(view->MeasureOfTick(3840), 1);
}

// A measure of 15/4 in thirty-seconds is wider than any page at 33 points: one warning, and the
// job ends after the page it was found on.
class StaffViewPrintWide : public StaffViewPrint {
protected:
    StaffViewPrintWide() : StaffViewPrint(WideSong()) {}
    static const char* WideSong() {
        static const std::string csv = SongCsv(15, 8);
        return csv.c_str();
    }
};

TEST_F(StaffViewPrintWide, AMeasureWiderThanThePageWarnsOnceAndEndsTheJob) {
    settings->SetRastralSizePrint(0);
    MessageBoxClearLog();
    const std::string pdf = out.file("wide.pdf");
    ASSERT_TRUE(view->PrintToFile(pdf.c_str(), TRUE));
    const std::vector<MessageBoxRecord> boxes = MessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Measure 1 is wider than the page: the score cannot be printed.");
    EXPECT_EQ(PageCount(pdf), 1);
}

}  // namespace staff_view_print_test

// Justifying keeps each measure's header and stretches its notes: the last measure ends at the
// width, within the rounding of the densities.
TEST(StaffJustify, MeasuresStretchToTheWidthKeepingTheirHeaders) {
    const struct {
        std::vector<std::pair<int, int>> measures;  // (header, pixels per whole) at 4/4
        int right;
    } cases[] = {
        {{{40, 200}}, 1000},
        {{{40, 200}, {0, 300}, {10, 250}}, 1125},
        {{{60, 120}, {0, 120}}, 500},
    };
    for (const auto& c : cases) {
        std::vector<MeasureSpan> row;
        int x = 20;
        for (const auto& [header, ppw] : c.measures) {
            MeasureSpan m;
            m.ticks = 3840;
            m.barX = x, m.startX = x + header / 2, m.originX = x + header;
            m.pixelsPerWhole = ppw;
            x = m.originX + ppw;
            row.push_back(m);
        }
        const std::vector<MeasureSpan> before = row;
        CStaffView::JustifyMeasures(row, c.right, 960);
        for (size_t i = 0; i < row.size(); ++i) {
            EXPECT_EQ(row[i].originX - row[i].barX, before[i].originX - before[i].barX);
            EXPECT_EQ(row[i].startX - row[i].barX, before[i].startX - before[i].barX);
            EXPECT_GE(row[i].pixelsPerWhole, before[i].pixelsPerWhole);
            const int end = row[i].originX + row[i].pixelsPerWhole;
            if (i + 1 < row.size()) EXPECT_EQ(row[i + 1].barX, end);
            else EXPECT_NEAR(end, c.right, static_cast<double>(row.size()));
        }
        EXPECT_EQ(row[0].barX, 20);
    }
}

namespace staff_view_print_test {

// Chords on the notes' track: a G7 with its six-string grid at the first beat and a name-only
// "Bb" on the third.
class StaffViewPrintChords : public StaffViewPrint {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StaffViewPrint::SetUp());
        if (IsSkipped()) return;
        CTrack* track = nullptr;
        for (const auto& entry : talvotest::TracksWithClips(doc->GetSeq()))
            if (entry.first == view->Staves().front().track) track = entry.second;
        ASSERT_NE(track, nullptr);
        CStream* stream = track->GetClipAt(0);
        ASSERT_NE(stream, nullptr);
        CEvent g7(EventKind::CHORD, u"G7");
        ASSERT_TRUE(g7.SetChordStringCount(6));
        const int frets[6] = {3, 2, 0, 0, 0, 1}, fingers[6] = {3, 2, 0, 0, 0, 1};
        for (DWORD i = 0; i < 6; ++i) g7.SetChordFret(i, frets[i]), g7.SetChordFinger(i, fingers[i]);
        g7.SetTicks(0);
        ASSERT_EQ(stream->AddEvent(0, &g7, 0), S_OK);
        CEvent flat(EventKind::CHORD, u"Bb");
        flat.SetTicks(1920);
        LONG at = 0;
        for (LONGLONG fixed = 0; at < stream->GetEventCount() && stream->GetEventAt(at, &fixed) && (fixed >> 16) < 1920; ++at) {
        }
        ASSERT_EQ(stream->AddEvent(at, &flat, 0), S_OK);
        view->SetStaffTracks({view->Staves().front().track});
    }
    // The first page's top staff line, and the columns above it where ink runs down at least
    // three staff spaces (a grid's strings; nothing else there is that tall), a run of such
    // columns counted once.
    void Grid(const std::string& pdf, int* top, std::vector<int>* strings, int* space = nullptr) {
        const std::string pixels = Picture(pdf, 1, out.file("g"));
        ASSERT_FALSE(pixels.empty());
        const std::vector<Line> lines = StaffLines(pixels);
        ASSERT_GE(lines.size(), 5u);
        *top = lines[0].y;
        const int s = (lines[4].y - lines[0].y + 2) / 4;
        if (space) *space = s;
        strings->clear();
        for (int x = 0; x < kPageWidth; ++x) {
            int run = 0, longest = 0;
            for (int y = *top - 8 * s; y < *top - s; ++y) {
                run = Ink(pixels, x, y) ? run + 1 : 0;
                longest = std::max(longest, run);
            }
            if (longest < 3 * s) continue;
            if (strings->empty() || strings->back() < x - 1) strings->push_back(x);
            else strings->back() = x;
        }
    }
};

TEST_F(StaffViewPrintChords, AChordsGridShowsItsStringsAboveTheStaffWhenGridsAreOn) {
    ASSERT_EQ(settings->showChordGrids, 1) << "grids are shown by default";
    const std::string with = out.file("with.pdf"), without = out.file("without.pdf");
    ASSERT_TRUE(view->PrintToFile(with.c_str(), TRUE));
    if (const char* keep = std::getenv("TALVO_KEEP_PRINT")) talvotest::RunTool("cp '" + with + "' '" + keep + "'");
    int topWith = 0, topWithout = 0;
    std::vector<int> strings;
    ASSERT_NO_FATAL_FAILURE(Grid(with, &topWith, &strings));
    ASSERT_EQ(strings.size(), 6u) << "the six strings of G7";
    for (size_t i = 2; i < strings.size(); ++i) EXPECT_NEAR(strings[i] - strings[i - 1], strings[1] - strings[0], 1);
    EXPECT_GT(strings[1] - strings[0], 2);
    const std::string text = talvotest::RunTool("pdftotext -f 1 -l 1 '" + with + "' -").out;
    EXPECT_NE(text.find("G7"), std::string::npos) << text;

    settings->showChordGrids = 0;
    view->SetStaffTracks({view->Staves().front().track});
    ASSERT_TRUE(view->PrintToFile(without.c_str(), TRUE));
    int s = 0;
    ASSERT_NO_FATAL_FAILURE(Grid(without, &topWithout, &strings, &s));
    EXPECT_TRUE(strings.empty()) << strings.size() << " tall columns with grids off";
    // The grids' room, three staff spaces above the staff, goes with them.
    EXPECT_NEAR(topWith - topWithout, 3 * s, 2);
}

}  // namespace staff_view_print_test

namespace staff_view_print_test {

// Ten tracks of a quarter each: at 33 points their staves are taller than a page.
std::string TallSongCsv() {
    std::ostringstream s;
    s << "0, 0, Header, 1, 10, 960\n";
    for (int t = 1; t <= 10; ++t) {
        s << t << ", 0, Start_track\n";
        if (t == 1) s << "1, 0, Time_signature, 4, 2, 24, 8\n";
        s << t << ", 0, Note_on_c, 0, " << 60 + t << ", 90\n" << t << ", 960, Note_off_c, 0, " << 60 + t << ", 0\n";
        s << t << ", 3840, End_track\n";
    }
    s << "0, 0, End_of_file\n";
    return s.str();
}

class StaffViewPrintTall : public StaffViewPrint {
protected:
    StaffViewPrintTall() : StaffViewPrint(TallSong()) {}
    static const char* TallSong() {
        static const std::string csv = TallSongCsv();
        return csv.c_str();
    }
};

TEST_F(StaffViewPrintTall, StavesTallerThanThePageWarnOnceAndEndTheJob) {
    ASSERT_EQ(view->Staves().size(), 10u);
    settings->SetRastralSizePrint(0);
    MessageBoxClearLog();
    const std::string pdf = out.file("tall.pdf");
    ASSERT_TRUE(view->PrintToFile(pdf.c_str(), TRUE));
    const std::vector<MessageBoxRecord> boxes = MessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"The 10 staves are taller than the page: the score cannot be printed.");
    EXPECT_EQ(PageCount(pdf), 1);
    // At 13 points they fit, on one page.
    settings->SetRastralSizePrint(8);
    MessageBoxClearLog();
    ASSERT_TRUE(view->PrintToFile(pdf.c_str(), TRUE));
    EXPECT_TRUE(MessageBoxLog().empty());
    EXPECT_EQ(StaffLines(Picture(pdf, 1, out.file("t"))).size(), 50u);
}

}  // namespace staff_view_print_test

// A printer that cannot take pictures, as the drawing layer's printer can, for the test below:
// its raster capabilities lack block transfers while g_noBlockTransfer is set.
namespace {
bool g_noBlockTransfer = false;
using DeviceCapsFn = int (*)(HDC, int);
static_assert(std::is_same_v<decltype(&GetDeviceCaps), DeviceCapsFn>);
DeviceCapsFn LibraryDeviceCaps() {
    static const DeviceCapsFn fn = talvotest::NextDefinition<DeviceCapsFn>("_Z13GetDeviceCapsP5HDC__i", "GetDeviceCaps");
    return fn;
}
const bool g_deviceCapsLookedUp = (LibraryDeviceCaps(), true);
}  // namespace

int GetDeviceCaps(HDC dc, int index) {
    const int caps = LibraryDeviceCaps()(dc, index);
    if (index == RASTERCAPS && g_noBlockTransfer && LibraryDeviceCaps()(dc, TECHNOLOGY) == DT_RASPRINTER) return caps & ~RC_BITBLT;
    return caps;
}

namespace staff_view_print_test {

// On a printer without block transfers the notation cannot be drawn: a warning in words (not
// the string's number), no file, and the view on the screen as it was.
TEST_F(StaffViewPrint, APrinterThatCannotTakePicturesIsRefusedWithAWarning) {
    const int space = view->Metrics().staffSpace;
    MessageBoxClearLog();
    const std::string pdf = out.file("refused.pdf");
    g_noBlockTransfer = true;
    const BOOL printed = view->PrintToFile(pdf.c_str(), TRUE);
    g_noBlockTransfer = false;
    EXPECT_FALSE(printed);
    EXPECT_NE(access(pdf.c_str(), F_OK), 0) << "a file was written";
    const std::vector<MessageBoxRecord> boxes = MessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"This printer cannot print pictures, so the score cannot be printed on it.");
    EXPECT_FALSE(view->IsPrinting());
    EXPECT_EQ(view->Metrics().staffSpace, space);
}

}  // namespace staff_view_print_test
