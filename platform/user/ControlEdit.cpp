// "EDIT": single- and multi-line text fields. Lines end at "\r\n"; a multi-line field also wraps
// its words at its width unless it scrolls sideways (ES_AUTOHSCROLL or a horizontal scroll bar).
// One level of undo, as the classic control has; the clipboard is the process's own
// (platform/user/Clipboard.h).
#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/user/Caret.h"
#include "platform/user/Clipboard.h"
#include "platform/user/ControlCommon.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "platform/win/Memory.h"

namespace talvo::user {

namespace {

// Holds until EM_LIMITTEXT. It bounds what is typed, pasted or inserted, not the text given by
// WM_SETTEXT.
constexpr UINT kDefaultLimit = 30000;

// Offsets into Edit::text, with `end` one past the last character. They hold only until the text
// changes.
struct Line {
    size_t start, end;  // end excludes the line break
    bool soft = false;  // wrapped: the next line starts at end, which belongs to it
};

// `lines` is good only for exactly this text, font and width; lines() compares all three before
// using it.
struct WrapCache {
    std::u16string text;
    HFONT font = nullptr;
    int width = -1;
    std::vector<Line> lines;
};

// Positions count UTF-16 units. `anchor` is the end of the selection that stays put and `caret`
// the one that moves, so either may be the larger; equal, they mean no selection.
struct Edit {
    std::u16string text;
    size_t anchor = 0;
    size_t caret = 0;
    size_t limit = kDefaultLimit;
    bool modified = false;
    bool canUndo = false;
    // The whole text before the last undoable change. undo swaps it with the current one.
    std::u16string undoText;
    size_t undoAnchor = 0, undoCaret = 0;
    HFONT font = nullptr;
    int xOffset = 0;  // pixels scrolled to the left
    // Counts lines as displayed, wrapped ones included, so it must be clamped again when the
    // wrapping changes.
    int topLine = 0;
    bool focus = false;
    bool selecting = false;  // mouse button held
    // Used only with ES_PASSWORD on a single-line field; 0 shows the text as it is.
    WCHAR password = u'*';
    int leftMargin = 1, rightMargin = 1;
    int tabStop = 0;  // dialog units between tab stops (EM_SETTABSTOPS); 0: eight characters
    mutable WrapCache wrap;  // the wrapped lines last worked out: painting asks for them often
};

DWORD styleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }
bool multi(HWND hwnd) { return (styleOf(hwnd) & ES_MULTILINE) != 0; }

// Gives at least one line, even for an empty text, so callers may index the result. "ab\r\ncd"
// gives {0,2} and {4,6}; a text ending in "\r\n" gets an empty last line. A lone '\r' or '\n'
// breaks nothing.
std::vector<Line> hardLines(const Edit* e, bool multiline) {
    std::vector<Line> out;
    size_t start = 0;
    if (multiline) {
        // Written as i + 1 < size because size() - 1 would wrap around for an empty text.
        for (size_t i = 0; i + 1 < e->text.size(); ++i)
            if (e->text[i] == u'\r' && e->text[i + 1] == u'\n') {
                out.push_back({start, i});
                start = i + 2;
                ++i;
            }
    }
    out.push_back({start, e->text.size()});
    return out;
}

bool wraps(HWND hwnd) {
    const DWORD style = styleOf(hwnd);
    return (style & ES_MULTILINE) && !(style & (ES_AUTOHSCROLL | WS_HSCROLL));
}

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// One line cut to fit `avail` pixels: after the last blank that fits, the blanks after it hanging
// at the line's end; a word wider than the line is cut where it stops fitting.
void wrapLine(const Edit* e, HDC dc, const Line& hard, int avail, std::vector<Line>& out) {
    const size_t n = hard.end - hard.start;
    // dx[i] is the width of the first i + 1 characters. The extra entry keeps data() usable for an
    // empty line.
    std::vector<INT> dx(n + 1, 0);
    SIZE size{};
    if (n) GetTextExtentExPointW(dc, e->text.c_str() + hard.start, static_cast<int>(n), -1, nullptr, dx.data(), &size);
    auto extent = [&](size_t from, size_t to) {  // pixels of [from, to), offsets within the line
        return (to ? dx[to - 1] : 0) - (from ? dx[from - 1] : 0);
    };
    size_t pos = 0;
    // With 10 pixels a character and 50 to fill, "aa bb cc" fits up to 5; a blank follows, so the
    // cut is there and then moves past it to 6. That gives {0,6} as a soft line and {6,8} as the
    // last.
    while (extent(pos, n) > avail) {
        // Also what ends the loop: each pass moves on by a character even when `avail` is less
        // than one character wide.
        size_t fit = pos + 1;  // at least one character a line
        while (fit < n && extent(pos, fit + 1) <= avail) ++fit;
        size_t cut = fit;  // a blank right after what fits breaks there too
        if (cut >= n || !isBlank(e->text[hard.start + cut]))
            while (cut > pos && !isBlank(e->text[hard.start + cut - 1])) --cut;
        // No blank in the part that fits, so the word itself is cut.
        if (cut == pos) cut = fit;
        while (cut < n && isBlank(e->text[hard.start + cut])) ++cut;
        // Only hanging blanks were left. They stay with this line; breaking here would add an
        // empty one.
        if (cut >= n) break;
        out.push_back({hard.start + pos, hard.start + cut, true});
        pos = cut;
    }
    out.push_back({hard.start + pos, hard.end});
}

int lineOf(const std::vector<Line>& ls, size_t pos) {
    for (size_t i = 0; i < ls.size(); ++i)
        if (pos < ls[i].end || (pos == ls[i].end && !ls[i].soft)) return static_cast<int>(i);
    return static_cast<int>(ls.size()) - 1;
}

// A DC with the control's font selected, for measuring.
class Measure {
public:
    Measure(HWND hwnd, const Edit* e) : m_hwnd(hwnd), m_dc(GetDC(hwnd)) {
        m_old = SelectObject(m_dc, ControlFont(e->font));
    }
    ~Measure() {
        // The old font goes back before the DC does, so the control's font is not left selected in
        // a DC it no longer holds.
        SelectObject(m_dc, m_old);
        ReleaseDC(m_hwnd, m_dc);
    }
    HDC dc() const { return m_dc; }

private:
    HWND m_hwnd;
    HDC m_dc;
    HGDIOBJ m_old;
};

// Replaces characters one for one, so offsets into the result match those into the text.
std::u16string shown(HWND hwnd, const Edit* e, size_t start, size_t end) {
    std::u16string s = e->text.substr(start, end - start);
    if ((styleOf(hwnd) & ES_PASSWORD) && !multi(hwnd) && e->password) std::fill(s.begin(), s.end(), e->password);
    return s;
}

// Measured from the line's start with the tab stops painting uses, so a caret or a selection
// after a tab lies where the text is drawn.
int width(HDC dc, const std::u16string& s, int tabPixels = 0) {
    // A positive tabPixels is passed as a single stop, which then repeats; with 0 no stops are
    // passed and the default ones apply.
    if (s.empty()) return 0;
    if (s.find(u'\t') != std::u16string::npos)
        return LOWORD(GetTabbedTextExtentW(dc, s.c_str(), static_cast<int>(s.size()), tabPixels > 0 ? 1 : 0,
                                           tabPixels > 0 ? &tabPixels : nullptr));
    SIZE size = {};
    GetTextExtentPoint32W(dc, s.c_str(), static_cast<int>(s.size()), &size);
    return size.cx;
}

// The distance between tab stops in the font selected into dc: a dialog unit is a quarter of the
// font's average character; 0 for the default stops.
int tabPixels(HDC dc, const Edit* e) {
    if (e->tabStop <= 0) return 0;
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    // A stop of 32 units in a font averaging 7 pixels is 32 * 7 / 4 = 56. At least 1, since 0
    // would mean the default stops.
    return std::max(1, static_cast<int>(e->tabStop * tm.tmAveCharWidth / 4));
}

RECT formatRect(HWND hwnd, const Edit* e) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    rc.left += e->leftMargin;
    rc.right -= e->rightMargin;
    // Margins wider than the window give an empty rectangle, not a negative width.
    if (rc.right < rc.left) rc.right = rc.left;
    return rc;
}

// Returns a copy, which a caller must keep for as long as it holds a reference to one of the
// lines.
std::vector<Line> lines(HWND hwnd, const Edit* e) {
    if (!wraps(hwnd)) return hardLines(e, multi(hwnd));
    const RECT fr = formatRect(hwnd, e);
    const int avail = fr.right - fr.left;
    WrapCache& c = e->wrap;
    // The cheap comparisons come first; the text is compared in full only if width and font agree.
    if (c.width == avail && c.font == e->font && c.text == e->text) return c.lines;
    std::vector<Line> out;
    {
        Measure m(hwnd, e);
        for (const Line& hard : hardLines(e, true)) {
            // A field with no width yet is not wrapped, or each character would become a line.
            if (avail > 0) wrapLine(e, m.dc(), hard, avail, out);
            else out.push_back(hard);
        }
    }
    c.text = e->text;
    c.font = e->font;
    c.width = avail;
    c.lines = out;
    return out;
}

// Left edge of a line's text in client coordinates.
int lineX(HWND hwnd, const Edit* e, HDC dc, const Line& l) {
    RECT fr = formatRect(hwnd, e);
    int w = width(dc, shown(hwnd, e, l.start, l.end), tabPixels(dc, e));
    DWORD align = styleOf(hwnd) & (ES_CENTER | ES_RIGHT);
    int x = fr.left;
    if (align == ES_RIGHT) x = fr.right - w;
    else if (align == ES_CENTER) x = fr.left + (fr.right - fr.left - w) / 2;
    // Centred or right-aligned text too wide for the field starts at the left margin. Otherwise
    // its beginning would lie left of the field, where xOffset, which is not negative, could not
    // bring it into view.
    if (x < fr.left) x = fr.left;
    return x - e->xOffset;
}

// Top of the first shown line: a single line sits in the middle of its box, as the field's text
// does everywhere else; lines of a multi-line field start at the top.
int textTop(HWND hwnd, int lineHeight) {
    if (multi(hwnd)) return 0;
    RECT rc;
    GetClientRect(hwnd, &rc);
    return std::max<int>(0, (rc.bottom - rc.top - lineHeight) / 2);
}

// The point may lie outside the window when the line is scrolled away; nothing is clamped to the
// client area.
POINT posToPoint(HWND hwnd, const Edit* e, HDC dc, size_t pos) {
    auto ls = lines(hwnd, e);
    int li = lineOf(ls, pos);
    const Line& l = ls[static_cast<size_t>(li)];
    int h = FontHeight(dc);
    int x = lineX(hwnd, e, dc, l) + width(dc, shown(hwnd, e, l.start, std::min(pos, l.end)), tabPixels(dc, e));
    return {x, textTop(hwnd, h) + (li - e->topLine) * h};
}

size_t pointToPos(HWND hwnd, const Edit* e, HDC dc, POINT pt) {
    auto ls = lines(hwnd, e);
    int h = FontHeight(dc);
    const int y = pt.y - textTop(hwnd, h);
    // Points above the text give the line before the first shown, so dragging upwards can scroll.
    // Division alone would not do: -5 / 16 is 0, the first line itself.
    int li = e->topLine + (y >= 0 ? y / h : -1);
    li = std::clamp(li, 0, static_cast<int>(ls.size()) - 1);
    const Line& l = ls[static_cast<size_t>(li)];
    int x = lineX(hwnd, e, dc, l);
    size_t best = l.start;
    int prev = x;
    for (size_t p = l.start; p < l.end; ++p) {
        int next = x + width(dc, shown(hwnd, e, l.start, p + 1), tabPixels(dc, e));
        // The nearer side of the character wins: for one from 0 to 10, x = 4 gives the position
        // before it and x = 6 the one after. Right of the text the line's end is the answer.
        if (pt.x < (prev + next) / 2) return p;
        prev = next;
        best = p + 1;
    }
    return best;
}

void notify(HWND hwnd, UINT code) { NotifyParent(hwnd, code); }

void placeCaret(HWND hwnd, Edit* e) {
    // The caret is shared by the windows of a thread; without the focus it may be another
    // window's.
    if (!e->focus) return;
    Measure m(hwnd, e);
    POINT pt = posToPoint(hwnd, e, m.dc(), e->caret);
    SetCaretPos(pt.x, pt.y);
}

void updateScrollBars(HWND hwnd, Edit* e) {
    DWORD style = styleOf(hwnd);
    if (!(style & WS_VSCROLL)) return;
    Measure m(hwnd, e);
    RECT rc;
    GetClientRect(hwnd, &rc);
    int h = FontHeight(m.dc());
    // The range is in lines, 0 to the last one, and the page is the number of whole lines that
    // fit, at least 1.
    SCROLLINFO si = {sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, static_cast<int>(lines(hwnd, e).size()) - 1,
                     static_cast<UINT>(std::max<LONG>(1, rc.bottom / h)), e->topLine, 0};
    SetScrollInfo(hwnd, SB_VERT, &si, TRUE);
}

// Scrolls so the caret is in view.
void scrollToCaret(HWND hwnd, Edit* e) {
    Measure m(hwnd, e);
    RECT fr = formatRect(hwnd, e);
    int h = FontHeight(m.dc());
    auto ls = lines(hwnd, e);
    int oldX = e->xOffset, oldTop = e->topLine;
    if (multi(hwnd)) {
        int visible = std::max<int>(1, (fr.bottom - fr.top) / h);
        int li = lineOf(ls, e->caret);
        if (li < e->topLine) e->topLine = li;
        if (li >= e->topLine + visible) e->topLine = li - visible + 1;
    }
    const Line& l = ls[static_cast<size_t>(lineOf(ls, e->caret))];
    // lineX has the scrolling taken off already; adding it back gives a place that does not depend
    // on the present offset.
    int textX = lineX(hwnd, e, m.dc(), l) + e->xOffset;
    int cx = textX + width(m.dc(), shown(hwnd, e, l.start, e->caret), tabPixels(m.dc(), e));
    int visibleWidth = fr.right - fr.left;
    // Goes a quarter of the width further than needed, so typing on does not scroll at each
    // character. In a field from 1 to 101 a caret at 151 gives 151 - 101 + 1 + 25 = 76 and shows
    // at 75.
    if (cx - e->xOffset > fr.right - 1) e->xOffset = cx - fr.right + 1 + visibleWidth / 4;
    // The same towards the left: a caret at 41 then gives 41 - 1 - 25 = 15, or 0 near the start of
    // the text.
    if (cx - e->xOffset < fr.left) e->xOffset = std::max(0, cx - fr.left - visibleWidth / 4);
    if (e->xOffset < 0) e->xOffset = 0;
    if (wraps(hwnd)) e->xOffset = 0;  // the blanks hanging at a wrapped line's end scroll nothing
    if (oldX != e->xOffset || oldTop != e->topLine) {
        InvalidateRect(hwnd, nullptr, TRUE);
        if (oldTop != e->topLine) updateScrollBars(hwnd, e);
        if (oldX != e->xOffset) notify(hwnd, EN_HSCROLL);
        if (oldTop != e->topLine) notify(hwnd, EN_VSCROLL);
    }
    // Needed even when nothing scrolled, since the caret itself may have moved.
    placeCaret(hwnd, e);
}

// Keeps the window's own text equal to e->text, for WM_GETTEXT and WM_GETTEXTLENGTH are left to
// DefWindowProcW. Call it after changing the text; sending WM_SETTEXT to the control would reset
// selection and undo.
void syncWindowText(HWND hwnd, Edit* e) {
    DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(e->text.c_str()));
}

// Positions past the end are pulled back to it. This does not scroll; moveTo does both.
void setSel(HWND hwnd, Edit* e, size_t anchor, size_t caret) {
    anchor = std::min(anchor, e->text.size());
    caret = std::min(caret, e->text.size());
    // Nothing is drawn again when nothing changed, which matters for mouse moves within one
    // character.
    if (anchor == e->anchor && caret == e->caret) return;
    e->anchor = anchor;
    e->caret = caret;
    InvalidateRect(hwnd, nullptr, TRUE);
    placeCaret(hwnd, e);
}

size_t selStart(const Edit* e) { return std::min(e->anchor, e->caret); }
size_t selEnd(const Edit* e) { return std::max(e->anchor, e->caret); }

// Replaces the selection; false when nothing could go in (limit, width, read-only).
bool replaceSel(HWND hwnd, Edit* e, std::u16string in, bool undoable) {
    DWORD style = styleOf(hwnd);
    // A single line takes what comes before the first break and drops the rest.
    if (!multi(hwnd)) {
        size_t brk = in.find_first_of(u"\r\n");
        if (brk != std::u16string::npos) in.resize(brk);
    }
    if (style & ES_UPPERCASE)
        for (auto& c : in) c = static_cast<char16_t>(towupper(c));
    if (style & ES_LOWERCASE)
        for (auto& c : in) c = static_cast<char16_t>(towlower(c));
    size_t s = selStart(e), t = selEnd(e);
    // With a limit of 10, a text of 8 and 3 of them selected, 5 stay and 5 may go in. The
    // comparison comes first because WM_SETTEXT may have left a text over the limit, and the
    // unsigned difference would wrap around.
    size_t room = e->limit > e->text.size() - (t - s) ? e->limit - (e->text.size() - (t - s)) : 0;
    bool maxed = false;
    if (in.size() > room) {
        // What fits still goes in; EN_MAXTEXT tells the parent of the cut.
        in.resize(room);
        maxed = true;
    }
    if (in.empty() && s == t) {
        if (maxed) notify(hwnd, EN_MAXTEXT);
        return false;
    }
    // Built apart from e->text, so a refusal below leaves text, selection and undo untouched.
    std::u16string next = e->text.substr(0, s) + in + e->text.substr(t);
    // Deleting skips this test: a text that is already too wide must remain deletable.
    if (!multi(hwnd) && !(style & ES_AUTOHSCROLL) && !in.empty()) {
        // Without sideways scrolling a field takes only what fits.
        Measure m(hwnd, e);
        RECT fr = formatRect(hwnd, e);
        std::u16string look = next;
        if ((style & ES_PASSWORD) && e->password) std::fill(look.begin(), look.end(), e->password);
        if (width(m.dc(), look) > fr.right - fr.left) {
            notify(hwnd, EN_MAXTEXT);
            return false;
        }
    }
    if (undoable) {
        // Saved together with the selection, before either changes.
        e->undoText = e->text;
        e->undoAnchor = e->anchor;
        e->undoCaret = e->caret;
        e->canUndo = true;
    }
    e->text = std::move(next);
    e->anchor = e->caret = s + in.size();
    e->modified = true;
    // Before the notifications, so a parent that reads the text in its handler gets the new one.
    syncWindowText(hwnd, e);
    // EN_UPDATE goes out before the field is redrawn and EN_CHANGE after scrolling and scroll bars
    // are settled. Handlers may rely on that order.
    notify(hwnd, EN_UPDATE);
    InvalidateRect(hwnd, nullptr, TRUE);
    updateScrollBars(hwnd, e);
    scrollToCaret(hwnd, e);
    notify(hwnd, EN_CHANGE);
    if (maxed) notify(hwnd, EN_MAXTEXT);
    return true;
}

bool readOnly(HWND hwnd) { return (styleOf(hwnd) & ES_READONLY) != 0; }

void copy(HWND hwnd, Edit* e) {
    // A password field gives nothing to the clipboard.
    if (selStart(e) == selEnd(e) || (styleOf(hwnd) & ES_PASSWORD)) return;
    std::u16string s = e->text.substr(selStart(e), selEnd(e) - selStart(e));
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (s.size() + 1) * sizeof(WCHAR));
    if (!block) return;
    auto* p = static_cast<WCHAR*>(GlobalLock(block));
    std::copy(s.begin(), s.end(), p);
    p[s.size()] = 0;
    GlobalUnlock(block);
    // Until SetClipboardData succeeds the block is this function's to free; after that it belongs
    // to the clipboard.
    if (!OpenClipboard(hwnd)) {
        GlobalFree(block);
        return;
    }
    EmptyClipboard();
    if (!SetClipboardData(CF_UNICODETEXT, block)) GlobalFree(block);
    CloseClipboard();
}

void paste(HWND hwnd, Edit* e) {
    if (readOnly(hwnd) || !OpenClipboard(hwnd)) return;
    std::u16string s;
    if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
        auto block = reinterpret_cast<HGLOBAL>(h);
        size_t max = GlobalSize(block) / sizeof(WCHAR);
        if (const auto* p = static_cast<const WCHAR*>(GlobalLock(block))) {
            size_t n = 0;
            while (n < max && p[n]) ++n;  // never past the block, terminated or not
            s.assign(p, n);
            GlobalUnlock(block);
        }
    }
    // Closed before the text goes in, because replaceSel notifies the parent, whose handler may
    // want the clipboard itself.
    CloseClipboard();
    if (!s.empty()) replaceSel(hwnd, e, s, true);
}

void undo(HWND hwnd, Edit* e) {
    if (!e->canUndo || readOnly(hwnd)) return;
    // Swapping makes a second undo bring the change back: with "c" typed after "ab", undo gives
    // "ab" and the next one "abc".
    std::swap(e->text, e->undoText);
    std::swap(e->anchor, e->undoAnchor);
    std::swap(e->caret, e->undoCaret);
    e->anchor = std::min(e->anchor, e->text.size());
    e->caret = std::min(e->caret, e->text.size());
    e->modified = true;
    syncWindowText(hwnd, e);
    notify(hwnd, EN_UPDATE);
    InvalidateRect(hwnd, nullptr, TRUE);
    scrollToCaret(hwnd, e);
    notify(hwnd, EN_CHANGE);
}

bool isWordChar(char16_t c) { return iswalnum(c) || c == u'_'; }

// Going back by words skips separators, then the word: in "foo bar" 7 leads to 4, and 4 to 0.
size_t prevPos(const Edit* e, size_t p, bool word) {
    if (p == 0) return 0;
    // "\r\n" counts as one step, so the caret does not stop between the two: in "ab\r\ncd" 4 leads
    // to 2.
    if (!word) return (p >= 2 && e->text[p - 1] == u'\n' && e->text[p - 2] == u'\r') ? p - 2 : p - 1;
    while (p > 0 && !isWordChar(e->text[p - 1])) --p;
    while (p > 0 && isWordChar(e->text[p - 1])) --p;
    return p;
}

// Going forward by words skips the word, then the separators, and so lands on the next word's
// start: in "foo bar" 0 leads to 4.
size_t nextPos(const Edit* e, size_t p, bool word) {
    size_t n = e->text.size();
    if (p >= n) return n;
    if (!word) return (p + 1 < n && e->text[p] == u'\r' && e->text[p + 1] == u'\n') ? p + 2 : p + 1;
    while (p < n && isWordChar(e->text[p])) ++p;
    while (p < n && !isWordChar(e->text[p])) ++p;
    return p;
}

// With `extend` the anchor stays and the selection grows or shrinks; otherwise both ends go to
// `pos`.
void moveTo(HWND hwnd, Edit* e, size_t pos, bool extend) {
    setSel(hwnd, e, extend ? e->anchor : pos, pos);
    scrollToCaret(hwnd, e);
}

size_t verticalMove(HWND hwnd, Edit* e, int delta) {
    Measure m(hwnd, e);
    POINT pt = posToPoint(hwnd, e, m.dc(), e->caret);
    int h = FontHeight(m.dc());
    auto ls = lines(hwnd, e);
    int li = std::clamp(lineOf(ls, e->caret) + delta, 0, static_cast<int>(ls.size()) - 1);
    // Aims at the middle of the target line and keeps the caret's x, so pointToPos finds the
    // nearest character there. The y leaves out textTop, which is 0 for the multi-line fields this
    // is used with.
    pt.y = (li - e->topLine) * h + h / 2;
    return pointToPos(hwnd, e, m.dc(), pt);
}

int visibleLines(HWND hwnd, Edit* e) {
    Measure m(hwnd, e);
    RECT rc;
    GetClientRect(hwnd, &rc);
    // A line cut off at the bottom does not count; 1 is the least, so paging moves even in a very
    // low field.
    return std::max<int>(1, rc.bottom / FontHeight(m.dc()));
}

void keyDown(HWND hwnd, Edit* e, UINT vk) {
    bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
    auto ls = lines(hwnd, e);
    // Refers into `ls`, which stays alive to the end of the function.
    const Line& l = ls[static_cast<size_t>(lineOf(ls, e->caret))];
    switch (vk) {
    case VK_LEFT:
        // A plain arrow with text selected only drops the selection, at the side the arrow points
        // to; with Shift or Ctrl the caret moves.
        if (e->anchor != e->caret && !shift && !ctrl) moveTo(hwnd, e, selStart(e), false);
        else moveTo(hwnd, e, prevPos(e, e->caret, ctrl), shift);
        break;
    case VK_RIGHT:
        if (e->anchor != e->caret && !shift && !ctrl) moveTo(hwnd, e, selEnd(e), false);
        else moveTo(hwnd, e, nextPos(e, e->caret, ctrl), shift);
        break;
    case VK_HOME: moveTo(hwnd, e, ctrl ? 0 : l.start, shift); break;
    case VK_END:  // the end of a wrapped line is the next one's start: stop before it
        moveTo(hwnd, e, ctrl ? e->text.size() : (l.soft ? l.end - 1 : l.end), shift);
        break;
    case VK_UP:
    case VK_DOWN:
        // A single line has no line above or below, so the arrows go one character back or on.
        if (multi(hwnd)) moveTo(hwnd, e, verticalMove(hwnd, e, vk == VK_UP ? -1 : 1), shift);
        else moveTo(hwnd, e, vk == VK_UP ? prevPos(e, e->caret, false) : nextPos(e, e->caret, false), shift);
        break;
    case VK_PRIOR:
    case VK_NEXT:
        if (multi(hwnd)) {
            int n = visibleLines(hwnd, e);
            moveTo(hwnd, e, verticalMove(hwnd, e, vk == VK_PRIOR ? -n : n), shift);
        }
        break;
    case VK_DELETE:
        if (readOnly(hwnd)) break;
        if (shift) {  // Shift+Delete cuts
            copy(hwnd, e);
            if (e->anchor != e->caret) replaceSel(hwnd, e, u"", true);
            break;
        }
        // Without a selection the next character, or with Ctrl the rest of the word, is selected
        // first so that replaceSel removes it. At the end of the text there is nothing to do.
        if (e->anchor == e->caret) {
            size_t n = nextPos(e, e->caret, ctrl);
            if (n == e->caret) break;
            e->anchor = n;
        }
        replaceSel(hwnd, e, u"", true);
        break;
    case VK_INSERT:
        if (ctrl) copy(hwnd, e);
        else if (shift) paste(hwnd, e);
        break;
    default: break;
    }
}

// Takes WM_CHAR, where Ctrl with a letter arrives as that letter's place in the alphabet.
void typed(HWND hwnd, Edit* e, WCHAR c) {
    switch (c) {
    case 1: setSel(hwnd, e, 0, e->text.size()); return;  // Ctrl+A
    case 3: copy(hwnd, e); return;                       // Ctrl+C
    case 22: paste(hwnd, e); return;                     // Ctrl+V
    case 24:                                             // Ctrl+X
        if (readOnly(hwnd)) return;
        copy(hwnd, e);
        // As copy refuses a password, cutting one would lose the text; so it stays.
        if (e->anchor != e->caret && !(styleOf(hwnd) & ES_PASSWORD)) replaceSel(hwnd, e, u"", true);
        return;
    case 26: undo(hwnd, e); return;  // Ctrl+Z
    default: break;
    }
    // Tested after the control keys, so selecting and copying work in a read-only field.
    if (readOnly(hwnd)) {
        MessageBeep(0);
        return;
    }
    if (c == 8) {
        // Selects the character before the caret, or a whole line break, for replaceSel to remove.
        if (e->anchor == e->caret) {
            size_t p = prevPos(e, e->caret, false);
            if (p == e->caret) return;
            e->anchor = p;
        }
        replaceSel(hwnd, e, u"", true);
        return;
    }
    std::u16string in;
    // Enter sends '\r' and Ctrl+Enter '\n'; both put in the full pair, the only thing hardLines
    // takes as a break.
    if (c == u'\r' || c == u'\n') {
        if (!multi(hwnd)) return;
        in = u"\r\n";
    } else if (c == u'\t') {
        if (!multi(hwnd)) return;
        in = u"\t";
    } else if (c < 0x20) {
        return;
    } else {
        // Holds for typed characters; pasted text does not pass through here.
        if ((styleOf(hwnd) & ES_NUMBER) && !(c >= u'0' && c <= u'9')) {
            MessageBeep(0);
            return;
        }
        in.assign(1, c);
    }
    if (!replaceSel(hwnd, e, in, true)) MessageBeep(0);
}

void paint(HWND hwnd, HDC dc) {
    Edit* e = ControlData<Edit>(hwnd);
    bool enabled = IsWindowEnabled(hwnd);
    // Must come before the colours are read, as the parent sets them in the DC. Read-only and
    // disabled fields ask for the static colours.
    HBRUSH brush = ControlColor(hwnd, dc, (readOnly(hwnd) || !enabled) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
    COLORREF textColor = enabled ? GetTextColor(dc) : GetSysColor(COLOR_GRAYTEXT);
    COLORREF back = GetBkColor(dc);
    RECT rc;
    GetClientRect(hwnd, &rc);
    FillRect(dc, &rc, brush);
    HGDIOBJ oldFont = SelectObject(dc, ControlFont(e->font));
    RECT fr = formatRect(hwnd, e);
    // After the fill, so the margins get the background too; from here on, text scrolled sideways
    // cannot be drawn over them.
    IntersectClipRect(dc, fr.left, fr.top, fr.right, fr.bottom);
    int h = FontHeight(dc);
    auto ls = lines(hwnd, e);
    // The selection is kept without the focus but shown only with ES_NOHIDESEL.
    bool showSel = e->focus || (styleOf(hwnd) & ES_NOHIDESEL);
    size_t s = selStart(e), t = selEnd(e);
    const int top = textTop(hwnd, h);
    int tab = tabPixels(dc, e);
    for (int li = e->topLine; li < static_cast<int>(ls.size()); ++li) {
        int y = top + (li - e->topLine) * h;
        if (y >= rc.bottom) break;
        const Line& l = ls[static_cast<size_t>(li)];
        int x = lineX(hwnd, e, dc, l);
        // Up to three runs: before, in and after the selection.
        size_t cuts[4] = {l.start, std::clamp(s, l.start, l.end), std::clamp(t, l.start, l.end), l.end};
        // For a line from 0 to 10 and a selection from 3 to 6 the cuts are 0, 3, 6, 10. Where the
        // selection lies on other lines, clamping makes runs empty, and those are skipped.
        for (int run = 0; run < 3; ++run) {
            if (cuts[run + 1] <= cuts[run]) continue;
            std::u16string piece = shown(hwnd, e, cuts[run], cuts[run + 1]);
            bool selected = run == 1 && showSel;
            SetBkMode(dc, selected ? OPAQUE : TRANSPARENT);
            SetTextColor(dc, selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : textColor);
            SetBkColor(dc, selected ? GetSysColor(COLOR_HIGHLIGHT) : back);
            // Measured from the line's start, not added up run by run. The line's left edge is
            // also the origin of the tab stops in the call below, so a tab inside a later run
            // lands where it was measured.
            int px = x + width(dc, shown(hwnd, e, l.start, cuts[run]), tab);
            TabbedTextOutW(dc, px, y, piece.c_str(), static_cast<int>(piece.size()), tab > 0 ? 1 : 0,
                           tab > 0 ? &tab : nullptr, x);
        }
    }
    SelectObject(dc, oldFont);
}

LRESULT CALLBACK editProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Edit* e = ControlData<Edit>(hwnd);
    if (!e && message != WM_NCCREATE) return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_NCCREATE: {
        e = AttachControlData<Edit>(hwnd);
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        // The name may be a resource number instead of a pointer, which is not to be read as text.
        if (cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) e->text = cs->lpszName;
        if (!(cs->style & ES_MULTILINE)) {
            size_t brk = e->text.find_first_of(u"\r\n");
            if (brk != std::u16string::npos) e->text.resize(brk);
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    case WM_NCDESTROY:
        FreeControlData<Edit>(hwnd);
        return 0;
    case WM_CREATE: updateScrollBars(hwnd, e); return 0;
    case WM_SIZE:
        if (wraps(hwnd)) {  // the lines wrap anew at the new width
            const int n = static_cast<int>(lines(hwnd, e).size());
            // A wider field has fewer lines, and the first shown one may no longer exist.
            e->topLine = std::clamp(e->topLine, 0, std::max(0, n - 1));
            InvalidateRect(hwnd, nullptr, TRUE);
            updateScrollBars(hwnd, e);
            placeCaret(hwnd, e);
        }
        return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        paint(hwnd, dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    // Draws into the caller's DC, with no BeginPaint.
    case WM_PRINTCLIENT: paint(hwnd, reinterpret_cast<HDC>(wParam)); return 0;
    case WM_SETFONT:
        e->font = reinterpret_cast<HFONT>(wParam);
        // The caret is as high as a line, so it is made anew for the new font. Without the focus
        // there is none to replace.
        if (e->focus) {
            Measure m(hwnd, e);
            CreateCaret(hwnd, nullptr, 1, FontHeight(m.dc()));
            ShowCaret(hwnd);
        }
        scrollToCaret(hwnd, e);
        if (LOWORD(lParam)) InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(e->font);
    case WM_SETTEXT: {
        e->text = lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"";
        if (!multi(hwnd)) {
            size_t brk = e->text.find_first_of(u"\r\n");
            if (brk != std::u16string::npos) e->text.resize(brk);
        }
        // A new text starts afresh: caret at the start, no scrolling, unmodified and nothing to
        // undo.
        e->anchor = e->caret = 0;
        e->xOffset = 0;
        e->topLine = 0;
        e->modified = false;
        e->canUndo = false;
        e->undoText.clear();
        syncWindowText(hwnd, e);
        // A multi-line field does not report text set by WM_SETTEXT.
        if (!multi(hwnd)) notify(hwnd, EN_UPDATE);
        InvalidateRect(hwnd, nullptr, TRUE);
        updateScrollBars(hwnd, e);
        placeCaret(hwnd, e);
        if (!multi(hwnd)) notify(hwnd, EN_CHANGE);
        return TRUE;
    }
    case WM_GETDLGCODE: {
        LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        if (!multi(hwnd)) return code;
        // Return is the dialog's (its default button) unless the box asks for it, or Ctrl is held
        // to break a line; Escape is always the dialog's.
        const auto* key = reinterpret_cast<const MSG*>(lParam);
        const bool isReturn = key && ((key->message == WM_KEYDOWN && key->wParam == VK_RETURN) ||
                                      (key->message == WM_CHAR && (key->wParam == u'\r' || key->wParam == u'\n')));
        if (isReturn && !(styleOf(hwnd) & ES_WANTRETURN) && !(GetKeyState(VK_CONTROL) & 0x8000)) return code;
        if (key && key->message == WM_KEYDOWN && key->wParam == VK_ESCAPE) return code;
        return code | DLGC_WANTALLKEYS;
    }
    case WM_SETFOCUS: {
        // Set before placeCaret, which does nothing without it.
        e->focus = true;
        Measure m(hwnd, e);
        CreateCaret(hwnd, nullptr, 1, FontHeight(m.dc()));
        placeCaret(hwnd, e);
        ShowCaret(hwnd);
        InvalidateRect(hwnd, nullptr, TRUE);
        notify(hwnd, EN_SETFOCUS);
        return 0;
    }
    case WM_KILLFOCUS:
        e->focus = false;
        e->selecting = false;
        HideCaret(hwnd);
        DestroyCaret();
        InvalidateRect(hwnd, nullptr, TRUE);
        notify(hwnd, EN_KILLFOCUS);
        return 0;
    case WM_ENABLE: InvalidateRect(hwnd, nullptr, TRUE); return 0;
    case WM_KEYDOWN: keyDown(hwnd, e, static_cast<UINT>(wParam)); return 0;
    case WM_CHAR: typed(hwnd, e, static_cast<WCHAR>(wParam)); return 0;
    case WM_LBUTTONDOWN: {
        // The focus comes first, as it creates the caret that setSel then moves.
        if (!e->focus) SetFocus(hwnd);
        Measure m(hwnd, e);
        size_t pos = pointToPos(hwnd, e, m.dc(), {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        // Shift+click keeps the anchor and extends the selection to the click.
        setSel(hwnd, e, (wParam & MK_SHIFT) ? e->anchor : pos, pos);
        e->selecting = true;
        // With the capture a drag goes on outside the window, and scrollToCaret follows it.
        SetCapture(hwnd);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (e->selecting) {
            Measure m(hwnd, e);
            size_t pos = pointToPos(hwnd, e, m.dc(), {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            setSel(hwnd, e, e->anchor, pos);
            scrollToCaret(hwnd, e);
        }
        return 0;
    case WM_LBUTTONUP:
        if (e->selecting) {
            // Cleared before the release, which sends WM_CAPTURECHANGED back to this window.
            e->selecting = false;
            if (GetCapture() == hwnd) ReleaseCapture();
        }
        return 0;
    case WM_CAPTURECHANGED: e->selecting = false; return 0;
    case WM_LBUTTONDBLCLK: {
        Measure m(hwnd, e);
        size_t pos = pointToPos(hwnd, e, m.dc(), {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        // Grows both ways over word characters: in "foo bar" a double click at 5 selects 4 to 7.
        // Between separators the selection stays empty.
        size_t a = pos, b = pos;
        while (a > 0 && isWordChar(e->text[a - 1])) --a;
        while (b < e->text.size() && isWordChar(e->text[b])) ++b;
        setSel(hwnd, e, a, b);
        return 0;
    }
    case WM_VSCROLL:
        if (multi(hwnd)) {
            int n = static_cast<int>(lines(hwnd, e).size());
            int page = visibleLines(hwnd, e), top = e->topLine;
            switch (LOWORD(wParam)) {
            case SB_LINEUP: --top; break;
            case SB_LINEDOWN: ++top; break;
            case SB_PAGEUP: top -= page; break;
            case SB_PAGEDOWN: top += page; break;
            case SB_TOP: top = 0; break;
            case SB_BOTTOM: top = n - 1; break;
            case SB_THUMBTRACK:
            case SB_THUMBPOSITION: top = static_cast<short>(HIWORD(wParam)); break;
            default: return 0;
            }
            // `top` may be out of range here; EM_LINESCROLL clamps it.
            SendMessageW(hwnd, EM_LINESCROLL, 0, top - e->topLine);
        }
        return 0;
    case WM_MOUSEWHEEL:
        // One notch of 120 gives -3, three lines up; -120 gives three lines down.
        if (multi(hwnd)) SendMessageW(hwnd, EM_LINESCROLL, 0, -3 * GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA);
        return 0;
    case WM_COPY: copy(hwnd, e); return 0;
    case WM_CUT:
        if (readOnly(hwnd)) return 0;
        copy(hwnd, e);
        if (e->anchor != e->caret) replaceSel(hwnd, e, u"", true);
        return 0;
    case WM_PASTE: paste(hwnd, e); return 0;
    case WM_CLEAR:
        if (!readOnly(hwnd) && e->anchor != e->caret) replaceSel(hwnd, e, u"", true);
        return 0;
    case WM_UNDO:
    case EM_UNDO: undo(hwnd, e); return TRUE;
    case EM_CANUNDO: return e->canUndo;
    case EM_EMPTYUNDOBUFFER:
        e->canUndo = false;
        e->undoText.clear();
        return 0;
    case EM_GETSEL: {
        DWORD s = static_cast<DWORD>(selStart(e)), t = static_cast<DWORD>(selEnd(e));
        if (wParam) *reinterpret_cast<DWORD*>(wParam) = s;
        if (lParam) *reinterpret_cast<DWORD*>(lParam) = t;
        // The result has 16 bits for each position, so larger ones are capped at 65535; the
        // pointers receive the full values.
        return MAKELRESULT(std::min<DWORD>(s, 0xFFFF), std::min<DWORD>(t, 0xFFFF));
    }
    case EM_SETSEL: {
        int s = static_cast<int>(wParam), t = static_cast<int>(lParam);
        size_t n = e->text.size();
        if (s == -1) {  // drops the selection, the caret stays
            setSel(hwnd, e, e->caret, e->caret);
            return 0;
        }
        // A negative position stands for the end of the text, so (0, -1) selects everything with
        // the caret at the end.
        size_t a = s < 0 ? n : static_cast<size_t>(s), b = t < 0 ? n : static_cast<size_t>(t);
        setSel(hwnd, e, a, b);
        return 0;
    }
    case EM_REPLACESEL: {
        if (!lParam) return 0;
        replaceSel(hwnd, e, reinterpret_cast<LPCWSTR>(lParam), wParam != 0);
        return 0;
    }
    case EM_LIMITTEXT: {
        size_t limit = static_cast<size_t>(static_cast<UINT>(wParam));
        // A limit of 0 asks for the largest one, which depends on the kind of field.
        e->limit = limit ? limit : (multi(hwnd) ? 0xFFFFFFFFu : 0x7FFFFFFEu);
        return 0;
    }
    case EM_GETLIMITTEXT: return static_cast<LRESULT>(e->limit);
    case EM_SETTABSTOPS: {
        // One stop repeats; of a list the first one does.
        const int* stops = reinterpret_cast<const int*>(lParam);
        e->tabStop = wParam == 0 || !stops ? 0 : std::max(0, stops[0]);
        e->wrap = WrapCache{};
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case EM_GETLINECOUNT: return static_cast<LRESULT>(lines(hwnd, e).size());
    case EM_LINEINDEX: {
        auto ls = lines(hwnd, e);
        int li = static_cast<int>(wParam);
        // -1 asks for the caret's line; a line number that does not exist is answered with -1.
        if (li == -1) li = lineOf(ls, e->caret);
        if (li < 0 || li >= static_cast<int>(ls.size())) return -1;
        return static_cast<LRESULT>(ls[static_cast<size_t>(li)].start);
    }
    case EM_LINEFROMCHAR: {
        auto ls = lines(hwnd, e);
        int c = static_cast<int>(wParam);
        return lineOf(ls, c < 0 ? selStart(e) : static_cast<size_t>(c));
    }
    case EM_LINELENGTH: {
        auto ls = lines(hwnd, e);
        int c = static_cast<int>(wParam);
        if (c < 0) {
            // The unselected part of the lines the selection touches.
            const Line& first = ls[static_cast<size_t>(lineOf(ls, selStart(e)))];
            const Line& last = ls[static_cast<size_t>(lineOf(ls, selEnd(e)))];
            // For one line of 10 characters with 3 to 6 selected: 3 before and 4 after make 7.
            return static_cast<LRESULT>((selStart(e) - first.start) + (last.end - selEnd(e)));
        }
        if (static_cast<size_t>(c) > e->text.size()) return 0;
        const Line& l = ls[static_cast<size_t>(lineOf(ls, static_cast<size_t>(c)))];
        return static_cast<LRESULT>(l.end - l.start);
    }
    case EM_GETLINE: {
        auto ls = lines(hwnd, e);
        size_t li = multi(hwnd) ? static_cast<size_t>(wParam) : 0;
        if (!lParam || li >= ls.size()) return 0;
        auto* buffer = reinterpret_cast<WCHAR*>(lParam);
        // The caller puts the buffer's size in characters into its first WORD, so it must be read
        // before the copy overwrites it.
        size_t room = static_cast<WORD>(buffer[0]);
        size_t n = std::min(room, ls[li].end - ls[li].start);
        std::copy_n(e->text.begin() + static_cast<std::ptrdiff_t>(ls[li].start), n, buffer);
        // The terminator is written only if there is room left; callers have to go by the returned
        // length.
        if (n < room) buffer[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case EM_SCROLLCARET: scrollToCaret(hwnd, e); return TRUE;
    case EM_LINESCROLL: {
        if (!multi(hwnd)) return FALSE;
        int n = static_cast<int>(lines(hwnd, e).size());
        // The scroll bar and the wheel end up here too. The last line may become the first shown,
        // and caret and selection keep their positions in the text.
        int top = std::clamp(e->topLine + static_cast<int>(lParam), 0, std::max(0, n - 1));
        if (top != e->topLine) {
            e->topLine = top;
            InvalidateRect(hwnd, nullptr, TRUE);
            updateScrollBars(hwnd, e);
            placeCaret(hwnd, e);
        }
        return TRUE;
    }
    case EM_GETFIRSTVISIBLELINE: return multi(hwnd) ? e->topLine : 0;
    case EM_SETREADONLY: {
        LONG s = GetWindowLongW(hwnd, GWL_STYLE);
        // The style bit is the only record of this state; readOnly looks it up each time.
        SetWindowLongW(hwnd, GWL_STYLE, wParam ? (s | ES_READONLY) : (s & ~ES_READONLY));
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case EM_GETMODIFY: return e->modified;
    case EM_SETMODIFY: e->modified = wParam != 0; return 0;
    case EM_SETPASSWORDCHAR:
        e->password = static_cast<WCHAR>(wParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case EM_GETPASSWORDCHAR: return e->password;
    case EM_GETRECT:
        if (lParam) *reinterpret_cast<RECT*>(lParam) = formatRect(hwnd, e);
        return 0;
    case EM_SETMARGINS:
        // 0xFFFF sets the margin back to its starting value of 1. The low bits of wParam choose
        // which side is changed.
        if (wParam & 1) e->leftMargin = LOWORD(lParam) == 0xFFFF ? 1 : LOWORD(lParam);
        if (wParam & 2) e->rightMargin = HIWORD(lParam) == 0xFFFF ? 1 : HIWORD(lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case EM_GETMARGINS: return MAKELRESULT(e->leftMargin, e->rightMargin);
    case EM_POSFROMCHAR: {
        if (wParam > e->text.size()) return -1;
        Measure m(hwnd, e);
        POINT pt = posToPoint(hwnd, e, m.dc(), wParam);
        // Each coordinate is cut to 16 bits, so a caller must read it as signed: a position
        // scrolled out of view can be negative.
        return MAKELRESULT(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y));
    }
    case EM_CHARFROMPOS: {
        Measure m(hwnd, e);
        size_t pos = pointToPos(hwnd, e, m.dc(), {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        auto ls = lines(hwnd, e);
        return MAKELRESULT(static_cast<WORD>(pos), static_cast<WORD>(lineOf(ls, pos)));
    }
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

// CS_DBLCLKS is what makes WM_LBUTTONDBLCLK, the word selection, arrive at all. There is no
// background brush because paint fills the field itself.
void RegisterEditClass() {
    RegisterControlClass(u"Edit", editProc, CS_DBLCLKS, LoadCursorW(nullptr, IDC_IBEAM), -1);
}

}  // namespace talvo::user
