/*
 * Shows and edits a project's information texts and notes, and prints them. The edit controls' ids
 * are also the field numbers, which ProjectString maps to the strings inside the CSeq. FillFields
 * copies the strings into the controls when the view is made; after that each edit goes straight
 * back to the project through OnCommand, and SaveFields copies them all before saving, printing
 * and closing. Printing reads the project, not the controls, and lays the text out with the two
 * wrapping functions. m_moreToPrint carries the end of the job from OnPrint to the next
 * OnPrepareDC.
 */
#include "app/views/fileinfo/FileInfoView.h"

#include <algorithm>

#include "app/AppText.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/ViewPlacementRecord.h"
#include "model/Seq.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/File.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Input.h"
#include "ui/framework/BaseApp.h"
#include "ui/framework/dialogs/OurToolTipCtrl.h"
#include "ui/framework/views/BaseDocument.h"
#include "ui/framework/views/LayoutFormat.h"
#include "ui/framework/views/ViewDefaults.h"
#include "ui/framework/views/ViewHosting.h"

namespace {

// The labels of the line fields are consecutive strings: field k uses kFirstLabel + k, on screen
// and in print alike.
constexpr UINT kFirstLabel = 16997, kButtonText = 17003, kSizingText = 16720, kPrintHeading = 16670,
               kPrintFace = 16674, kTitleFormat = 17348;
// {35E187C0-0A3D-11D0-B2A5-00AA0061EA5D}
constexpr GUID kFileInfoType = {0x35E187C0, 0x0A3D, 0x11D0, {0xB2, 0xA5, 0x00, 0xAA, 0x00, 0x61, 0xEA, 0x5D}};
// {8BB28003-0C82-11D4-9CCD-0050DAC9CAC1}
constexpr GUID kFileInfoDockPosition = {0x8BB28003, 0x0C82, 0x11D4, {0x9C, 0xCD, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1}};
// Posted to itself once the view is made: the opening is over, so the title keeps the focus.
constexpr UINT kCmdTakeFocus = 0x7F64;
// The Japanese wrap looks this far back for a space to break after.
constexpr size_t kSpaceLookBack = 18;

// The control the last Tab went to, shared by the views as the one the button hands back to.
int g_tabControl = 0;

// One cache for all views of this kind; SaveState and LoadState both go through it.
CPlacementCache& FileInfoPlacements() {
    static CPlacementCache cache;
    return cache;
}

// GetWindowTextW also writes a terminating null, so 5 characters need a buffer of 6. The last
// resize drops that extra place again.
std::u16string EditText(const CWnd& w) {
    const int n = w.GetWindowTextLength();
    std::u16string text(size_t(std::max(0, n)) + 1, u'\0');
    if (n > 0) ::GetWindowTextW(w.m_hWnd, text.data(), n + 1);
    text.resize(size_t(std::max(0, n)));
    return text;
}

// Returns a pointer into the project itself, so writing through it changes the project. It is null
// without a project or for a number out of range, and callers test for that.
CString* ProjectString(CSeq* seq, int field) {
    if (!seq || field < 0 || field >= fileinfo::kFieldCount) return nullptr;
    return field == fileinfo::kNotesField ? &seq->m_notes : &seq->m_info[field];
}

// The paragraphs of a text, split at CR LF, CR or LF; ended[i] tells that paragraph i was closed
// by a line break (not by the end of the text).
void SplitParagraphs(const std::u16string& text, std::vector<std::u16string>* paragraphs, std::vector<bool>* ended) {
    // Both vectors grow together and always get at least one entry: an empty text is one empty
    // paragraph that is not ended.
    size_t i = 0;
    for (;;) {
        size_t j = i;
        while (j < text.size() && text[j] != u'\r' && text[j] != u'\n') ++j;
        paragraphs->push_back(text.substr(i, j - i));
        if (j >= text.size()) {
            ended->push_back(false);
            return;
        }
        ended->push_back(true);
        // CR LF counts as one break, so "a\r\nb" gives "a" (ended) and "b" (not ended).
        i = j + (text[j] == u'\r' && j + 1 < text.size() && text[j + 1] == u'\n' ? 2 : 1);
        // A break at the very end opens no further paragraph: "a\r\n" gives just "a", marked as
        // ended.
        if (i >= text.size()) return;
    }
}

std::u16string TrimRight(std::u16string s) {
    while (!s.empty() && s.back() == u' ') s.pop_back();
    return s;
}

// How many characters of s, from the start, fit in width (at least one).
size_t CharactersThatFit(const std::u16string& s, int width, const std::function<int(const std::u16string&)>& measure) {
    // Starts at 1 without measuring, so that callers move forward even when a single character is
    // wider than the line. Whole prefixes are measured, not single characters added up.
    size_t n = 1;
    while (n < s.size() && measure(s.substr(0, n + 1)) <= width) ++n;
    return n;
}

bool In(char16_t c, std::initializer_list<char16_t> set) { return std::find(set.begin(), set.end(), c) != set.end(); }

}  // namespace

namespace fileinfo {

// Steps round the ring of fields and button, 0 to kButtonId. The second "+ n) % n" is needed
// because % of a negative number is not positive in C++: back from 0 gives -1, which becomes
// kButtonId. Ids outside the ring are clamped into it first.
int NextControl(int id, BOOL back) {
    const int n = kButtonId + 1;
    return ((std::clamp(id, 0, kButtonId) + (back ? -1 : 1)) % n + n) % n;
}

// Fills each line with as many whole words as fit. With one unit per character and width 5, "ab
// cde fg" becomes "ab", "cde", "fg", and "abcdefgh" becomes "abcde", "fgh". A paragraph closed by
// a break is followed by an empty line. The result is never empty, which PrintPage relies on when
// it takes the front line of a label.
std::vector<std::u16string> WrapNotes(const std::u16string& text, int width,
                                      const std::function<int(const std::u16string&)>& measure) {
    std::vector<std::u16string> lines, paragraphs;
    std::vector<bool> ended;
    SplitParagraphs(text, &paragraphs, &ended);
    for (size_t p = 0; p < paragraphs.size(); ++p) {
        const std::u16string& para = paragraphs[p];
        size_t i = 0;
        while (i < para.size() && para[i] == u' ') ++i;
        std::u16string line;
        // Tells whether this paragraph has given a line yet; a blank one must still give a single
        // empty line.
        bool any = false;
        while (i < para.size()) {
            size_t j = i;
            while (j < para.size() && para[j] != u' ') ++j;
            if (j < para.size()) ++j;  // the space belongs to the word
            const std::u16string word = para.substr(i, j - i);
            // Measured without trailing spaces, so a space that would hang over the right edge
            // does not push its word to the next line.
            if (measure(TrimRight(line + word)) <= width) {
                line += word;
                i = j;
                continue;
            }
            // The full line goes out and i stays at the same word, which is tried again on an
            // empty line in the next round.
            if (!TrimRight(line).empty()) {
                lines.push_back(TrimRight(line));
                any = true;
                line.clear();
                while (i < para.size() && para[i] == u' ') ++i;
                continue;
            }
            // A word wider than the whole line: as much of it as fits, the rest on the next.
            const std::u16string bare = TrimRight(word);
            const size_t n = CharactersThatFit(bare, width, measure);
            lines.push_back(bare.substr(0, n));
            any = true;
            // Moves on by just the part that was output; the rest of the word is measured afresh
            // as a new word.
            i += n;
            while (i < para.size() && para[i] == u' ') ++i;
        }
        if (!TrimRight(line).empty() || !any) lines.push_back(TrimRight(line));
        // The gap between paragraphs: "a\nb" gives "a", "", "b".
        if (ended[p]) lines.emplace_back();
    }
    return lines;
}

// Tells whether a line may not end with a and go on with b. The first list holds characters that
// must not end a line, such as opening brackets and currency signs. The tests on b cover those
// that must not begin one, such as closing brackets, full stops and small kana. The order of the
// arguments therefore matters: '(' counts only as a, ')' only as b.
BOOL IsForbiddenBreak(char16_t a, char16_t b) {
    if (In(a, {0x0024, 0x0028, 0x005B, 0x005C, 0x007B, 0xFF62, 0x2018, 0x201C, 0xFF08, 0x3014, 0xFF3B, 0xFF5B,
               0x3008, 0x300A, 0x300C, 0x300E, 0x3010, 0xFFE5, 0xFF04, 0xFFE1}))
        return TRUE;
    // The halfwidth small katakana and the halfwidth long vowel mark.
    if (b >= 0xFF67 && b <= 0xFF70) return TRUE;
    return In(b, {0x0021, 0x0025, 0x0029, 0x002C, 0x002E, 0x003F, 0x005D, 0x007D, 0xFF61, 0xFF63, 0xFF64, 0xFF65,
                  0xFF9E, 0xFF9F, 0x3001, 0x3002, 0xFF0C, 0xFF0E, 0x30FB, 0xFF1A, 0xFF1B, 0xFF1F, 0xFF01, 0x309B,
                  0x309C, 0x30FD, 0x30FE, 0x309D, 0x309E, 0x3005, 0x30FC, 0x2019, 0x201D, 0xFF09, 0x3015, 0xFF3D,
                  0xFF5D, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x00B0, 0x2032, 0x2033, 0x2103, 0xFFE0, 0xFF05,
                  0x2030, 0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087, 0x308E, 0x30A1,
                  0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30C3, 0x30E3, 0x30E5, 0x30E7, 0x30EE, 0x30F5, 0x30F6})
               ? TRUE
               : FALSE;
}

// Breaks between any two characters unless IsForbiddenBreak objects, as Japanese text has few
// spaces. A space close to the end of the line is preferred. Unlike WrapNotes it puts no empty
// line between paragraphs: "a\nb" gives "a", "b". A blank paragraph still gives one empty line, so
// here too the result is never empty.
std::vector<std::u16string> WrapNotesJapanese(const std::u16string& text, int width,
                                              const std::function<int(const std::u16string&)>& measure) {
    std::vector<std::u16string> lines, paragraphs;
    std::vector<bool> ended;
    SplitParagraphs(text, &paragraphs, &ended);
    for (const std::u16string& para : paragraphs) {
        size_t start = 0;
        while (start < para.size() && para[start] == u' ') ++start;
        if (start >= para.size()) {
            lines.emplace_back();
            continue;
        }
        while (start < para.size()) {
            // An index into para, not a length: the first character that no longer fits, or
            // para.size() when the rest fits. In that case cut stays there and no break has to be
            // looked for.
            const size_t fit = start + CharactersThatFit(para.substr(start), width, measure);
            size_t cut = fit;
            if (fit < para.size()) {
                size_t space = std::u16string::npos;
                // k is a possible cut just after a space. It runs from fit back over at most 18
                // positions and stays above start, so the line cannot come out empty.
                for (size_t k = fit; k > start && fit - k < kSpaceLookBack; --k)
                    if (para[k - 1] == u' ') {
                        space = k;
                        break;
                    }
                if (space != std::u16string::npos) {
                    cut = space;
                } else {
                    // Moves the cut back until the pair around it may be parted. With width 4,
                    // "abcd)e" first cuts before ')', which is forbidden, so the cut moves to 3
                    // and the lines are "abc" and "d)e". Keeping b above start leaves at least one
                    // character on the line.
                    size_t b = fit;
                    while (b > start + 1 && IsForbiddenBreak(para[b - 1], para[b])) --b;
                    // Where no break is allowed at all the line is cut where it is full.
                    cut = IsForbiddenBreak(para[b - 1], para[b]) ? fit : b;
                }
            }
            lines.push_back(TrimRight(para.substr(start, cut - start)));
            // cut is beyond start on each path above, so the loop comes to an end.
            start = cut;
            while (start < para.size() && para[start] == u' ') ++start;
        }
    }
    return lines;
}

// Keeps nothing between calls: for page 3 it lays out pages 1 and 2 again without drawing, to
// learn which notes line comes first. The result is TRUE when printing ends with this page and
// FALSE when notes remain for another. The caller must have selected the print font, as all
// measuring is done in the printer's DC.
BOOL PrintPage(HDC printer, const RECT& pageRect, UINT page, const PrintTexts& texts, BOOL japanese) {
    TEXTMETRICW tm{};
    GetTextMetricsW(printer, &tm);
    // At least 1, so that y grows with each line and the page fills up.
    const int h = std::max<int>(1, tm.tmHeight);
    // Half an inch on each side: 300 pixels at 600 dots per inch.
    const int marginX = GetDeviceCaps(printer, LOGPIXELSX) / 2, marginY = GetDeviceCaps(printer, LOGPIXELSY) / 2;
    const int left = pageRect.left + marginX, right = pageRect.right - marginX;
    const int top = pageRect.top + marginY, bottom = pageRect.bottom - marginY;
    auto measure = [printer](const std::u16string& s) {
        SIZE size{};
        GetTextExtentPoint32W(printer, s.c_str(), int(s.size()), &size);
        return int(size.cx);
    };
    auto wrap = [&](const std::u16string& text, int width) {
        return japanese ? WrapNotesJapanese(text, std::max(1, width), measure)
                        : WrapNotes(text, std::max(1, width), measure);
    };
    const std::vector<std::u16string> headingLines = wrap(texts.heading, right - left);
    const std::vector<std::u16string> notes = wrap(texts.notes, right - left);
    // The value column begins after the sizing text plus the width of two letters, and is capped
    // so that at least one pixel is left for the values.
    const int valueX = std::min(right - 1, left + measure(texts.sizing + u"xx"));

    size_t next = 0;  // the first notes line not yet laid out
    for (UINT p = 1; p <= page; ++p) {
        const bool draw = p == page;
        int y = top;
        for (const std::u16string& line : headingLines) {
            if (draw) TextOutW(printer, left + (right - left - measure(line)) / 2, y, line.c_str(), int(line.size()));
            y += h;
        }
        y += h / 2;
        // The fields and the rule below them stand on the first page only; later pages carry the
        // heading and go on with the notes.
        if (p == 1) {
            for (int k = 0; k < kLineFields; ++k) {
                // Wrapped even when nothing is drawn, because the number of value lines decides
                // where the notes begin on page 1.
                const std::vector<std::u16string> value = wrap(texts.values[k], right - valueX);
                if (draw) {
                    // A label gets one line; whatever would wrap is left out.
                    const std::u16string label = wrap(texts.labels[k], valueX - left).front();
                    TextOutW(printer, left, y, label.c_str(), int(label.size()));
                }
                for (size_t i = 0; i < value.size(); ++i) {
                    if (draw) TextOutW(printer, valueX, y, value[i].c_str(), int(value[i].size()));
                    // y stays on the last line of the value. With a height of 20, a two-line value
                    // moves y by 20 here and by 30 below, which leaves half a line before the next
                    // field.
                    if (i + 1 < value.size()) y += h;
                }
                y += 3 * h / 2;
            }
            if (draw) PatBlt(printer, left, y, right - left, 1, BLACKNESS);
            y += 3 * h / 2;
        }
        const size_t first = next;
        // A line is placed only if its full height fits above the bottom margin.
        while (next < notes.size() && y + h <= bottom) {
            if (draw && !notes[next].empty()) TextOutW(printer, left, y, notes[next].c_str(), int(notes[next].size()));
            y += h;
            ++next;
        }
        // Besides the end of the notes, a page that took no notes line also ends the printing,
        // since further pages would otherwise be asked for without getting on.
        if (next >= notes.size() || next == first) return TRUE;
    }
    return FALSE;
}

}  // namespace fileinfo

// ---- The fields ------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CFileInfoEdit, CEdit)

LRESULT CFileInfoEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Null when the parent is not this view; the keys then go to the plain edit control.
    auto* view = dynamic_cast<CFileInfoView*>(GetParent());
    if (view && message == WM_KEYDOWN && wParam == VK_TAB) {
        view->MoveFocus(GetDlgCtrlID(), (GetKeyState(VK_SHIFT) & 0x8000) != 0);
        return 0;
    }
    if (view && message == WM_KEYDOWN && wParam == VK_ESCAPE) {
        view->CloseView();
        return 0;
    }
    // The characters that TranslateMessage makes from Tab and Escape. They are dropped so that no
    // tab lands in the notes after the key itself was handled.
    if (message == WM_CHAR && (wParam == u'\t' || wParam == 0x1B)) return 0;
    return CEdit::WindowProc(message, wParam, lParam);
}

// ---- The view --------------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CFileInfoView, CView)

BEGIN_MESSAGE_MAP(CFileInfoView, CView)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_SIZE()
    ON_WM_ERASEBKGND()
    ON_WM_SETFOCUS()
    ON_COMMAND(ID_FILE_PRINT_PREVIEW, &CFileInfoView::OnFilePrintPreview)
    ON_UPDATE_COMMAND_UI(ID_FILE_PRINT_PREVIEW, &CFileInfoView::OnUpdatePrintPreview)
    ON_UPDATE_COMMAND_UI(ID_FILE_PRINT, &CFileInfoView::OnUpdatePrint)
END_MESSAGE_MAP()

CFileInfoView::CFileInfoView() : CAppView(32842) {}

CFileInfoView::~CFileInfoView() {
    if (m_printFont) DeleteObject(m_printFont);
}

CBaseAppViewFactory* CFileInfoView::GetFactory() { return &FileInfoViewFactory(); }

CFenwirthDoc* CFileInfoView::GetProjectDocument() const { return dynamic_cast<CFenwirthDoc*>(m_pDocument); }

CSeq* CFileInfoView::GetProject() const {
    CFenwirthDoc* doc = GetProjectDocument();
    return doc ? doc->GetSeq() : nullptr;
}

// The loaded format is used only if it has a %s with no percent sign after it; a second
// placeholder would make Format read an argument that is not passed. Otherwise the document title
// stands alone.
void CFileInfoView::GetViewTitle(CString& title) {
    CString format = LoadAppText(kTitleFormat), t;
    if (format.Find(u"%s") < 0 || format.Find(u"%s") != format.ReverseFind(u'%')) format = u"%s";
    t.Format(format.GetString(), DocumentFrameTitle(m_pDocument).GetString());
    title = t;
}

int CFileInfoView::OnCreate(LPCREATESTRUCT lpcs) {
    if (CView::OnCreate(lpcs) == -1) return -1;
    // Returning -1 makes the creation of the window fail, so a view never opens without a project.
    if (!GetProject()) return -1;
    if (auto* frame = dynamic_cast<CBaseAppFrame*>(GetParent())) SetHostFrame(frame);
    // Neither font belongs to the view: one is shared, the other a stock object, so neither is
    // deleted here.
    HFONT font = COurToolTipCtrl::GetSharedFont();
    if (!font) font = reinterpret_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    if (HDC dc = ::GetDC(m_hWnd)) {
        HGDIOBJ old = SelectObject(dc, font);
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        // Character width and line height are the units for all positions in this view, hence the
        // lower limits.
        m_charWidth = std::max<int>(1, tm.tmAveCharWidth);
        m_lineHeight = std::max<int>(8, tm.tmHeight + tm.tmExternalLeading);
        const CString sizing = LoadAppText(kSizingText);
        SIZE size{};
        GetTextExtentPoint32W(dc, sizing.GetString(), sizing.GetLength(), &size);
        m_labelWidth = std::max<int>(size.cx + m_charWidth, 13 * m_charWidth);
        SelectObject(dc, old);
        ::ReleaseDC(m_hWnd, dc);
    }
    const int cw = m_charWidth, rh = m_lineHeight;
    CFont* shown = CFont::FromHandle(font);
    for (int k = 0; k < fileinfo::kLineFields; ++k) {
        // Rows are two line heights apart. The labels start half a line below the top of their
        // fields, which brings their text level with the text inside the field: with a line height
        // of 16, label 0 is at 16 and field 0 at 8.
        const RECT r{cw, rh + 2 * k * rh, cw + m_labelWidth, rh + 2 * k * rh + rh + 3 * rh / 4};
        if (!m_labels[k].Create(LoadAppText(kFirstLabel + UINT(k)).GetString(), WS_CHILD | WS_VISIBLE, r, this)) return -1;
        m_labels[k].SetFont(shown);
    }
    if (!m_stats.Create(LoadAppText(kButtonText).GetString(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                        RECT{0, 0, 13 * cw, 5 * rh / 3}, this, fileinfo::kButtonId))
        return -1;
    m_stats.SetFont(shown);
    for (int k = 0; k < fileinfo::kFieldCount; ++k) {
        DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL;
        if (k == fileinfo::kNotesField) style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL;
        // The control id is the field number k, on which OnCommand and MoveFocus depend. The size
        // is provisional until Layout runs.
        if (!m_fields[k].CreateEx(WS_EX_CLIENTEDGE, u"EDIT", u"", style, RECT{0, 0, 10 * cw, 7 * rh / 4}, this, UINT(k)))
            return -1;
        m_fields[k].SetFont(shown);
    }
    g_tabControl = 0;
    if (auto* doc = dynamic_cast<CFenwirthMFCDoc*>(m_pDocument)) doc->BringFileStatsUpToDate();
    FillFields();
    m_fields[0].SetFocus();
    // Comes back to OnCommand with code 0 and no control handle, which sets it apart from a
    // notification by one of the controls.
    PostMessage(WM_COMMAND, MAKEWPARAM(kCmdTakeFocus, 0), 0);
    NoteShowing();
    // Paired with UnregisterViewInstance in OnDestroy.
    RegisterViewInstance(this, dynamic_cast<CBaseDocument*>(m_pDocument));
    return 0;
}

// The child windows still exist while their parent handles WM_DESTROY, so this is the last chance
// to read the fields.
void CFileInfoView::OnDestroy() {
    SaveFields();
    // Closed by the user: the project no longer asks for it at open.
    if (CSeq* seq = GetProject()) seq->m_commentFlag = FALSE;
    UnregisterViewInstance(this, dynamic_cast<CBaseDocument*>(m_pDocument),
                           AfxGetApp() ? AfxGetApp()->GetAppRegistryKey() : nullptr);
    CView::OnDestroy();
}

// The flag in the project records whether this view is open and not minimized. OnSize and
// OnBeforeDocumentSave refresh it; OnDestroy clears it.
void CFileInfoView::NoteShowing() {
    CSeq* seq = GetProject();
    CWnd* frame = GetParentFrame();
    if (seq) seq->m_commentFlag = frame && frame->IsIconic() ? FALSE : TRUE;
}

void CFileInfoView::OnSize(UINT nType, int cx, int cy) {
    CView::OnSize(nType, cx, cy);
    NoteShowing();
    // Sizes can arrive before the controls are made, and a minimized window has no room worth
    // laying out.
    if (nType == SIZE_MINIMIZED || !m_fields[fileinfo::kNotesField].m_hWnd) return;
    Layout(cx, cy);
}

void CFileInfoView::Layout(int W, int H) {
    const int cw = m_charWidth, rh = m_lineHeight;
    m_stats.MoveWindow(W - cw - 13 * cw, rh / 2, 13 * cw, 5 * rh / 3);
    // The labels start a character in: the fields start that far past the label column.
    const int x = cw + m_labelWidth, width = std::max(5 * cw, W - cw - x) - 2 * cw - 13 * cw;
    for (int k = 0; k < fileinfo::kLineFields; ++k)
        m_fields[k].MoveWindow(x, rh / 2 + 2 * k * rh, std::max(1, width), 7 * rh / 4);
    m_fields[fileinfo::kNotesField].MoveWindow(cw, 13 * rh, std::max(1, W - 2 * cw), std::max(7 * rh / 4, H - rh / 2 - 13 * rh));
}

BOOL CFileInfoView::OnEraseBkgnd(CDC* pDC) {
    RECT r{};
    GetClientRect(&r);
    pDC->FillSolidRect(&r, GetSysColor(COLOR_BTNFACE));
    return TRUE;
}

// The view itself takes no input, so focus given to it passes to the first field.
void CFileInfoView::OnSetFocus(CWnd*) {
    if (m_fields[0].m_hWnd) m_fields[0].SetFocus();
}

void CFileInfoView::FillFields() {
    CSeq* seq = GetProject();
    // SetWindowText makes an edit control send EN_CHANGE at once. The flag has OnCommand ignore
    // it; without it, merely opening the view would mark the document as modified.
    m_filling = TRUE;
    for (int k = 0; k < fileinfo::kFieldCount; ++k)
        if (CString* s = ProjectString(seq, k); s && m_fields[k].m_hWnd) m_fields[k].SetWindowText(s->GetString());
    m_filling = FALSE;
}

// Does not mark the document as modified: OnCommand has done so for each change by the user.
// Without a project nothing is written.
void CFileInfoView::SaveFields() {
    CSeq* seq = GetProject();
    for (int k = 0; k < fileinfo::kFieldCount; ++k)
        if (CString* s = ProjectString(seq, k); s && m_fields[k].m_hWnd) *s = EditText(m_fields[k]).c_str();
}

void CFileInfoView::OnBeforeDocumentSave() {
    SaveFields();
    NoteShowing();
}

void CFileInfoView::MoveFocus(int fromId, BOOL back) {
    // Remembered so that OnCommand can give the focus back after the button was used.
    g_tabControl = fileinfo::NextControl(fromId, back);
    if (g_tabControl == fileinfo::kButtonId)
        m_stats.SetFocus();
    else
        m_fields[g_tabControl].SetFocus();
}

void CFileInfoView::CloseView() {
    // Posted: the field that saw the key is still on the stack.
    if (CWnd* frame = GetParentFrame()) frame->PostMessage(WM_CLOSE);
}

BOOL CFileInfoView::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam), code = HIWORD(wParam);
    // A nonzero lParam is the handle of the control that sent the notification, so menu commands
    // with the same small ids are not taken for one.
    if (lParam && id < UINT(fileinfo::kFieldCount) && code == EN_CHANGE) {
        // Each change goes into the project at once, so that any save keeps it.
        if (!m_filling) {
            if (CString* s = ProjectString(GetProject(), int(id))) *s = EditText(m_fields[id]).c_str();
            if (m_pDocument) m_pDocument->SetModifiedFlag(TRUE);
        }
        return TRUE;
    }
    if (id == kCmdTakeFocus && code == 0 && !lParam) {
        // The frame is activated before the field gets the focus, which would otherwise go to an
        // inactive window.
        if (auto* frame = dynamic_cast<CFrameWnd*>(GetParentFrame())) frame->ActivateFrame();
        if (m_fields[0].m_hWnd) m_fields[0].SetFocus();
        return TRUE;
    }
    if (lParam && id == UINT(fileinfo::kButtonId) && code == BN_CLICKED) {
        if (auto* doc = dynamic_cast<CFenwirthMFCDoc*>(m_pDocument)) doc->ShowFileStats();
        // A mouse click does not change g_tabControl. After tabbing to field 2 and clicking the
        // button, typing goes on in field 2; if Tab had led to the button, the button keeps the
        // focus.
        if (g_tabControl == fileinfo::kButtonId)
            m_stats.SetFocus();
        else if (m_fields[g_tabControl].m_hWnd)
            m_fields[g_tabControl].SetFocus();
        return TRUE;
    }
    return CView::OnCommand(wParam, lParam);
}

// Sees key presses before they are dispatched. id becomes the field number or kButtonId, and stays
// -1 for a message to another window, which falls through to the base class. TRUE means the key is
// used up, so it is neither translated nor dispatched.
BOOL CFileInfoView::PreTranslateMessage(MSG* msg) {
    if (msg->message != WM_KEYDOWN) return CView::PreTranslateMessage(msg);
    const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0, ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    int id = -1;
    for (int k = 0; k < fileinfo::kFieldCount; ++k)
        if (m_fields[k].m_hWnd && msg->hwnd == m_fields[k].m_hWnd) id = k;
    if (m_stats.m_hWnd && msg->hwnd == m_stats.m_hWnd) id = fileinfo::kButtonId;
    // Tab and Escape are the view's before the frames' keys see them; '/' is a key of the
    // program's, typed here as the character.
    if (id >= 0 && msg->wParam == VK_TAB && !ctrl) {
        MoveFocus(id, shift);
        return TRUE;
    }
    // The program's keys do not reach into an edit: Ctrl+S saves from here as from elsewhere.
    if (id >= 0 && ctrl && !shift && msg->wParam == 'S') {
        // The fields are stored before the command is posted, so that the save finds the current
        // texts in the project.
        SaveFields();
        if (CWnd* main = AfxGetMainWnd()) main->PostMessage(WM_COMMAND, MAKEWPARAM(57603, 0), 0);
        return TRUE;
    }
    if (id >= 0 && msg->wParam == VK_ESCAPE) {
        CloseView();
        return TRUE;
    }
    if (id >= 0 && id < fileinfo::kFieldCount && msg->wParam == 0xBF && !shift && !ctrl) {
        // Replaces the selection as typing would, and can be undone. As the key press goes no
        // further, no second '/' follows from its translation.
        m_fields[id].ReplaceSel(u"/", TRUE);
        return TRUE;
    }
    return CView::PreTranslateMessage(msg);
}

BOOL CFileInfoView::SaveState(CFile* file, int) { return FileInfoPlacements().Save(this, file); }

BOOL CFileInfoView::LoadState(CFile* file, const GUID* blockType, DWORD size, int mode) {
    // A block of another type is not an error: it is passed over and TRUE returned.
    if (!blockType || *blockType != kFileInfoType) return TRUE;
    return FileInfoPlacements().Load(this, file, TRUE, size, mode);
}

// ---- Printing --------------------------------------------------------------------------------

BOOL CFileInfoView::OnPreparePrinting(CPrintInfo* info) {
    // The number of pages is known only once the last one is laid out, so the limit starts high
    // and OnPrint lowers it.
    info->SetMaxPage(0xFFFF);
    // GetPrintTexts reads the project, so the fields are stored there first.
    SaveFields();
    return TRUE;
}

void CFileInfoView::OnBeginPrinting(CDC* dc, CPrintInfo* info) {
    HDC printer = dc->GetSafeHdc();
    LOGFONTW lf{};
    // Twelve points in device pixels: 12 * 600 / 72 = 100 at 600 dots per inch. The negative sign
    // asks for character height without internal leading.
    lf.lfHeight = -MulDiv(12, GetDeviceCaps(printer, LOGPIXELSY), 72);
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    const CString face = LoadAppText(kPrintFace);
    // lfFaceName holds 32 characters. Copying at most 31 into the zeroed structure keeps the
    // terminating null.
    const int n = std::min(face.GetLength(), 31);
    for (int i = 0; i < n; ++i) lf.lfFaceName[i] = face[i];
    if (m_printFont) DeleteObject(m_printFont);
    m_printFont = CreateFontIndirectW(&lf);
    // Without a font there is nothing to print, and the job stops before its first page.
    m_moreToPrint = m_printFont != nullptr;
    info->m_bContinuePrinting = m_moreToPrint;
}

// Runs before each page and passes on what OnPrint found out about the page before. info is null
// when the DC is for the screen.
void CFileInfoView::OnPrepareDC(CDC* dc, CPrintInfo* info) {
    CView::OnPrepareDC(dc);
    if (!info) return;
    info->m_bContinuePrinting = m_moreToPrint;
}

void CFileInfoView::OnPrint(CDC* dc, CPrintInfo* info) {
    HDC printer = dc->GetSafeHdc();
    if (!m_printFont) return;
    HGDIOBJ old = SelectObject(printer, m_printFont);
    SetBkMode(printer, TRANSPARENT);
    SetTextColor(printer, RGB(0, 0, 0));
    CBaseApp* app = GetBaseApp();
    const BOOL done = fileinfo::PrintPage(printer, info->m_rectDraw, info->m_nCurPage, GetPrintTexts(),
                                          app && app->IsJapaneseUI());
    SelectObject(printer, old);
    // Both steps end the job: the flag stops it at the next OnPrepareDC, and the page limit
    // becomes the page just printed.
    if (done) {
        m_moreToPrint = FALSE;
        info->SetMaxPage(info->m_nCurPage);
    }
}

// Gathers copies of all texts for PrintPage. Without a project the values and notes stay empty,
// while heading and labels are still filled.
fileinfo::PrintTexts CFileInfoView::GetPrintTexts() {
    fileinfo::PrintTexts texts;
    CString heading;
    heading.Format(LoadAppText(kPrintHeading).GetString(), DocumentFrameTitle(m_pDocument).GetString());
    texts.heading = heading.GetString();
    texts.sizing = LoadAppText(kSizingText).GetString();
    CSeq* seq = GetProject();
    for (int k = 0; k < fileinfo::kLineFields; ++k) {
        texts.labels[k] = LoadAppText(kFirstLabel + UINT(k)).GetString();
        if (seq) texts.values[k] = seq->m_info[k].GetString();
    }
    if (seq) texts.notes = seq->m_notes.GetString();
    return texts;
}

void CFileInfoView::OnEndPrinting(CDC*, CPrintInfo*) {
    if (m_printFont) DeleteObject(m_printFont);
    m_printFont = nullptr;
    m_moreToPrint = FALSE;
}

// ---- Factory and frame -----------------------------------------------------------------------

void CFileInfoViewFactory::GetViewType(GUID* out) { *out = kFileInfoType; }

// The host is ignored: this view has a single kind of frame.
CRuntimeClass* CFileInfoViewFactory::GetFrameClass(const GUID*) { return RUNTIME_CLASS(CFileInfoViewFrame); }

CRuntimeClass* CFileInfoViewFactory::GetViewClass() { return RUNTIME_CLASS(CFileInfoView); }

void CFileInfoViewFactory::GetDefaultHost(GUID* out) { *out = kFileInfoDockPosition; }

// Created at the first call; the frame's constructor also comes here, for its title.
CFileInfoViewFactory& FileInfoViewFactory() {
    static CFileInfoViewFactory factory;
    return factory;
}

IMPLEMENT_DYNCREATE(CFileInfoViewFrame, CChildFrame)

CFileInfoViewFrame::CFileInfoViewFrame() : CChildFrame(FALSE, FALSE) {
    SetDockPosition(&kFileInfoDockPosition);
    CBaseAppFrame::SetTitle(LoadAppText(FileInfoViewFactory().GetNameStringId()));
}
