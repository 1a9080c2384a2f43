#include <gtest/gtest.h>

#include <string>

#include "platform/gdi/Surface.h"
#include "platform/user/Clipboard.h"
#include "platform/user/Controls.h"
#include "platform/win/Errors.h"
#include "platform/win/Memory.h"
#include "tests/platform/user/WindowFixture.h"
#include "tests/support/DisplayLogs.h"

using namespace talvotest;

namespace {

class ControlEditTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        parent = make(kPlainClass, u"Panel", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 300);
        pump();
        clearLog();
    }
    HWND edit(DWORD style, LPCWSTR text = u"", int w = 200, int h = 22) {
        return make(u"EDIT", text, WS_CHILD | WS_VISIBLE | WS_BORDER | style, 10, 10, w, h, parent, 5);
    }
    std::u16string text(HWND e) {
        WCHAR buffer[512] = {};
        GetWindowTextW(e, buffer, 512);
        return buffer;
    }
    std::pair<DWORD, DWORD> sel(HWND e) {
        DWORD s = 0, t = 0;
        SendMessageW(e, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&t));
        return {s, t};
    }
    void type(const std::u16string& s) {
        for (char16_t c : s) DisplayChar(c);
        pump();
    }
    void key(UINT vk, bool shift = false) {
        if (shift) DisplayKeyDown(VK_SHIFT);
        DisplayKeyDown(vk);
        DisplayKeyUp(vk);
        if (shift) DisplayKeyUp(VK_SHIFT);
        pump();
    }
    std::vector<int> codes() {
        std::vector<int> out;
        for (const Seen& s : only(WM_COMMAND, parent)) out.push_back(HIWORD(s.wParam));
        return out;
    }
    HWND parent = nullptr;
};

TEST_F(ControlEditTest, TypingInsertsAtTheCaretAndNotifies) {
    HWND e = edit(ES_AUTOHSCROLL);
    SetFocus(e);
    pump();
    EXPECT_EQ(codes(), std::vector<int>{EN_SETFOCUS});
    clearLog();
    type(u"helo");
    key(VK_LEFT);
    type(u"l");
    EXPECT_EQ(text(e), u"hello");
    EXPECT_EQ(sel(e), (std::pair<DWORD, DWORD>{4, 4}));
    // Each keystroke: EN_UPDATE before the redraw, EN_CHANGE after.
    std::vector<int> c = codes();
    ASSERT_EQ(c.size(), 10u);
    for (size_t i = 0; i < c.size(); i += 2) {
        EXPECT_EQ(c[i], EN_UPDATE);
        EXPECT_EQ(c[i + 1], EN_CHANGE);
    }
    EXPECT_TRUE(SendMessageW(e, EM_GETMODIFY, 0, 0));
    key(VK_BACK);  // WM_KEYDOWN VK_BACK is translated to WM_CHAR 8
    EXPECT_EQ(text(e), u"helo");
    key(VK_HOME);
    key(VK_DELETE);
    EXPECT_EQ(text(e), u"elo");
    SetFocus(parent);
    pump();
    EXPECT_EQ(codes().back(), EN_KILLFOCUS);
}

TEST_F(ControlEditTest, ShiftKeysAndMouseSelect) {
    HWND e = edit(ES_AUTOHSCROLL, u"one two three");
    SetFocus(e);
    key(VK_END);
    key(VK_LEFT, true);
    key(VK_LEFT, true);
    EXPECT_EQ(sel(e), (std::pair<DWORD, DWORD>{11, 13}));
    type(u"X");
    EXPECT_EQ(text(e), u"one two thrX");
    // Drag from the left edge to the far right selects everything.
    POINT a = {2, 5}, b = {190, 5};
    ClientToScreen(e, &a);
    ClientToScreen(e, &b);
    DisplayMouseDown(MouseButton::Left, a.x, a.y);
    DisplayMouseMove(b.x, b.y);
    DisplayMouseUp(MouseButton::Left, b.x, b.y);
    pump();
    EXPECT_EQ(sel(e), (std::pair<DWORD, DWORD>{0, 12}));
    SendMessageW(e, EM_SETSEL, 4, -1);
    EXPECT_EQ(sel(e), (std::pair<DWORD, DWORD>{4, 12}));
    SendMessageW(e, EM_SETSEL, static_cast<WPARAM>(-1), 0);
    EXPECT_EQ(sel(e).first, sel(e).second);
}

TEST_F(ControlEditTest, StyleFilters) {
    HWND num = edit(ES_NUMBER | ES_AUTOHSCROLL);
    SetFocus(num);
    DisplayClearBeepLog();
    type(u"1a2");
    EXPECT_EQ(text(num), u"12");
    EXPECT_EQ(DisplayBeepLog().size(), 1u);
    HWND upper = edit(ES_UPPERCASE | ES_AUTOHSCROLL);
    SetFocus(upper);
    type(u"abc");
    EXPECT_EQ(text(upper), u"ABC");
    HWND ro = edit(ES_READONLY | ES_AUTOHSCROLL, u"fixed");
    SetFocus(ro);
    type(u"x");
    EXPECT_EQ(text(ro), u"fixed");
    SendMessageW(ro, EM_SETREADONLY, FALSE, 0);
    key(VK_END);
    type(u"!");
    EXPECT_EQ(text(ro), u"fixed!");
    HWND pw = edit(ES_PASSWORD | ES_AUTOHSCROLL);
    SetFocus(pw);
    type(u"abc");
    pump();
    auto log = DisplayTextLog(pw);
    EXPECT_TRUE(log->contains(u"***"));
    EXPECT_FALSE(log->contains(u"abc"));
    // Copying a password gives nothing away.
    SendMessageW(pw, EM_SETSEL, 0, -1);
    OpenClipboard(nullptr);
    EmptyClipboard();
    CloseClipboard();
    SendMessageW(pw, WM_COPY, 0, 0);
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
}

TEST_F(ControlEditTest, LimitAndWidthStopTyping) {
    HWND e = edit(ES_AUTOHSCROLL);
    SendMessageW(e, EM_LIMITTEXT, 3, 0);
    EXPECT_EQ(SendMessageW(e, EM_GETLIMITTEXT, 0, 0), 3);
    SetFocus(e);
    clearLog();
    type(u"abcd");
    EXPECT_EQ(text(e), u"abc");
    EXPECT_EQ(codes().back(), EN_MAXTEXT);
    // Without sideways scrolling the field takes only what fits.
    HWND narrow = edit(0, u"", 30);
    SetFocus(narrow);
    type(u"wwwwwwwwwwwwwwww");
    EXPECT_LT(text(narrow).size(), 16u);
    EXPECT_GT(text(narrow).size(), 0u);
}

TEST_F(ControlEditTest, ClipboardAndUndo) {
    HWND e = edit(ES_AUTOHSCROLL, u"alpha beta");
    SetFocus(e);
    SendMessageW(e, EM_SETSEL, 0, 5);
    DisplayChar(24);  // Ctrl+X
    pump();
    EXPECT_EQ(text(e), u" beta");
    OpenClipboard(nullptr);
    auto* block = static_cast<const WCHAR*>(GlobalLock(reinterpret_cast<HGLOBAL>(GetClipboardData(CF_UNICODETEXT))));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::u16string(block), u"alpha");
    GlobalUnlock(reinterpret_cast<HGLOBAL>(GetClipboardData(CF_UNICODETEXT)));
    CloseClipboard();
    key(VK_END);
    SendMessageW(e, WM_PASTE, 0, 0);
    EXPECT_EQ(text(e), u" betaalpha");
    EXPECT_TRUE(SendMessageW(e, EM_CANUNDO, 0, 0));
    SendMessageW(e, EM_UNDO, 0, 0);
    EXPECT_EQ(text(e), u" beta");
    SendMessageW(e, EM_UNDO, 0, 0);  // undo of the undo
    EXPECT_EQ(text(e), u" betaalpha");
    // WM_SETTEXT forgets undo and the modified flag, and is reported.
    clearLog();
    SetWindowTextW(e, u"new");
    EXPECT_EQ(codes(), (std::vector<int>{EN_UPDATE, EN_CHANGE}));
    EXPECT_FALSE(SendMessageW(e, EM_CANUNDO, 0, 0));
    EXPECT_FALSE(SendMessageW(e, EM_GETMODIFY, 0, 0));
    SendMessageW(e, EM_SETSEL, 0, -1);
    SendMessageW(e, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"line1\r\nline2"));
    EXPECT_EQ(text(e), u"line1");  // a single-line field stops at the break
}

TEST_F(ControlEditTest, MultiLineLinesAndNavigation) {
    HWND e = edit(ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL, u"first\r\nsecond line\r\n\r\nlast", 200, 40);
    EXPECT_EQ(SendMessageW(e, EM_GETLINECOUNT, 0, 0), 4);
    clearLog();
    SetWindowTextW(e, u"first\r\nsecond line\r\n\r\nlast");
    EXPECT_TRUE(only(WM_COMMAND, parent).empty());  // unlike a single-line field
    EXPECT_EQ(SendMessageW(e, EM_LINEINDEX, 1, 0), 7);
    EXPECT_EQ(SendMessageW(e, EM_LINEINDEX, 3, 0), 22);
    EXPECT_EQ(SendMessageW(e, EM_LINEINDEX, 4, 0), -1);
    EXPECT_EQ(SendMessageW(e, EM_LINELENGTH, 8, 0), 11);
    EXPECT_EQ(SendMessageW(e, EM_LINEFROMCHAR, 22, 0), 3);
    WCHAR line[8] = {};
    line[0] = 6;
    EXPECT_EQ(SendMessageW(e, EM_GETLINE, 1, reinterpret_cast<LPARAM>(line)), 6);
    EXPECT_EQ(std::u16string(line, 6), u"second");
    SetFocus(e);
    key(VK_DOWN);
    EXPECT_EQ(sel(e).first, 7u);
    key(VK_END);
    type(u"\r");
    EXPECT_EQ(SendMessageW(e, EM_GETLINECOUNT, 0, 0), 5);
    key(VK_DOWN);
    key(VK_DOWN);
    key(VK_DOWN);
    // Three lines of 13 pixels do not fit in 40 pixels less the border: the view follows the caret.
    EXPECT_GT(SendMessageW(e, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    EXPECT_EQ(GetScrollPos(e, SB_VERT), SendMessageW(e, EM_GETFIRSTVISIBLELINE, 0, 0));
    key(VK_BACK);
    key(VK_BACK);  // joins "last" to the empty line before it, then that to the new one
    EXPECT_EQ(SendMessageW(e, EM_GETLINECOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageW(e, WM_GETDLGCODE, 0, 0) & DLGC_WANTALLKEYS, DLGC_WANTALLKEYS);
}

// A multi-line field without sideways scrolling wraps at its width: after the last blank that
// fits (blanks hang at the line's end), or inside a word wider than the line. The widths come
// from the font's own measure of the texts named in the table.
TEST_F(ControlEditTest, MultiLineWrapsAtItsWidth) {
    HFONT font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"DejaVu Sans Mono");
    ASSERT_NE(font, nullptr);
    HDC dc = GetDC(parent);
    HGDIOBJ old = SelectObject(dc, font);
    auto extent = [&](const std::u16string& s) {
        SIZE size{};
        GetTextExtentPoint32W(dc, s.c_str(), static_cast<int>(s.size()), &size);
        return static_cast<int>(size.cx);
    };
    const struct {
        DWORD style;
        const char16_t* text;
        const char16_t* fits;  // the widest text that fits on a line
        std::vector<int> starts;
    } cases[] = {
        {0, u"aaa bbb ccc", u"aaa bbb c", {0, 8}},
        {0, u"aaa   bbb", u"aaa b", {0, 6}},  // the blanks stay on the first line
        {0, u"abcdefghij", u"abcd", {0, 4, 8}},
        {0, u"aa bb\r\ncc dd", u"aa bb", {0, 7}},  // exactly the width: no wrap
        {0, u"aa bb cc\r\ndd", u"aa bb", {0, 6, 10}},
        {ES_AUTOHSCROLL, u"aaa bbb ccc", u"aaa", {0}},
        {WS_HSCROLL, u"aaa bbb ccc", u"aaa", {0}},
    };
    for (const auto& c : cases) {
        const std::u16string what(c.text);
        HWND e = edit(ES_MULTILINE | c.style, c.text, 300, 120);
        SendMessageW(e, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        RECT client{}, window{};
        GetClientRect(e, &client);
        GetWindowRect(e, &window);
        const int frame = (window.right - window.left) - client.right;
        MoveWindow(e, 10, 10, extent(c.fits) + 2 + frame, 120, TRUE);  // 1-pixel margins inside
        pump();
        ASSERT_EQ(SendMessageW(e, EM_GETLINECOUNT, 0, 0), static_cast<LRESULT>(c.starts.size()));
        for (size_t i = 0; i < c.starts.size(); ++i) {
            EXPECT_EQ(SendMessageW(e, EM_LINEINDEX, i, 0), c.starts[i]);
            // A line's first character belongs to it, not to the line before.
            EXPECT_EQ(SendMessageW(e, EM_LINEFROMCHAR, c.starts[i], 0), static_cast<LRESULT>(i));
        }
        if (c.starts.size() > 1 && c.starts[1] != 7) {
            const LRESULT at = SendMessageW(e, EM_POSFROMCHAR, c.starts[1], 0);
            EXPECT_EQ(static_cast<short>(LOWORD(at)), 1);
            EXPECT_GT(HIWORD(at), 0);
            // Drawn: the second line's text starts at the left margin, below the first.
            DisplayTextLog(e)->clear();
            InvalidateRect(e, nullptr, TRUE);
            pump();
            int lowest = -1;
            for (const auto& r : DisplayTextLog(e)->records) lowest = std::max<int>(lowest, r.origin.y);
            EXPECT_GE(lowest, HIWORD(at));
        }
        // Made wide again, the text is one line a hard line, scroll range and all.
        MoveWindow(e, 10, 10, 300, 120, TRUE);
        pump();
        const size_t hard = what.find(u"\r\n") == std::u16string::npos ? 1 : 2;
        EXPECT_EQ(SendMessageW(e, EM_GETLINECOUNT, 0, 0), static_cast<LRESULT>(hard));
        DestroyWindow(e);
    }
    // Typing past the edge moves the word being typed down, and the caret with it; the blank that
    // went past the edge first stays on the line it ends.
    HWND e = edit(ES_MULTILINE, u"", 300, 120);
    SendMessageW(e, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    RECT client{}, window{};
    GetClientRect(e, &client);
    GetWindowRect(e, &window);
    MoveWindow(e, 10, 10, extent(u"one two") + 2 + (window.right - window.left) - client.right, 120, TRUE);
    SetFocus(e);
    type(u"one two thr");
    EXPECT_EQ(SendMessageW(e, EM_GETLINECOUNT, 0, 0), 2);
    EXPECT_EQ(SendMessageW(e, EM_LINEFROMCHAR, static_cast<WPARAM>(-1), 0), 1);
    key(VK_HOME);
    EXPECT_EQ(sel(e).first, 8u);
    key(VK_UP);
    key(VK_END);  // before the blank that ends the wrapped line, so the caret stays on it
    EXPECT_EQ(sel(e).first, 7u);
    EXPECT_EQ(SendMessageW(e, EM_LINEFROMCHAR, static_cast<WPARAM>(-1), 0), 0);
    SelectObject(dc, old);
    ReleaseDC(parent, dc);
    DestroyWindow(e);
    DeleteObject(font);
}

// A character after a tab lies where painting puts it: a tab reaches the next stop of eight
// average characters, for the caret and the selection as for the text.
TEST_F(ControlEditTest, ACharacterAfterATabIsPlacedAtTheTabStop) {
    HWND e = edit(ES_MULTILINE | ES_AUTOHSCROLL, u"\tW\r\nab\tW", 300, 60);
    SendMessageW(e, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(ANSI_FIXED_FONT)), FALSE);
    pump();
    HDC dc = GetDC(e);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(e, WM_GETFONT, 0, 0)));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(e, dc);
    ASSERT_GT(tm.tmAveCharWidth, 0);
    const auto x = [&](int at) { return static_cast<int>(LOWORD(SendMessageW(e, EM_POSFROMCHAR, at, 0))); };
    EXPECT_EQ(x(1) - x(0), 8 * tm.tmAveCharWidth);
    EXPECT_EQ(x(7) - x(4), 8 * tm.tmAveCharWidth);  // "ab" and the tab end at the same stop
    // Stops of 8 dialog units are two characters apart.
    const int stops = 8;
    EXPECT_TRUE(SendMessageW(e, EM_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&stops)));
    EXPECT_EQ(x(1) - x(0), 2 * tm.tmAveCharWidth);
    EXPECT_EQ(x(7) - x(4), 4 * tm.tmAveCharWidth);  // "ab" fills the first stop
    EXPECT_TRUE(SendMessageW(e, EM_SETTABSTOPS, 0, 0));
    EXPECT_EQ(x(1) - x(0), 8 * tm.tmAveCharWidth);
}

TEST_F(ControlEditTest, DrawsSelectionInHighlightColours) {
    HWND e = edit(ES_AUTOHSCROLL, u"WWWW");
    SetFocus(e);
    SendMessageW(e, EM_SETSEL, 0, -1);
    pump();
    const int lineTop = HIWORD(SendMessageW(e, EM_POSFROMCHAR, 0, 0));  // above the letters' tops
    EXPECT_EQ(DisplayGetPixel(e, 3, lineTop + 1), GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_EQ(DisplayGetPixel(e, 150, 5), GetSysColor(COLOR_WINDOW));
    EXPECT_TRUE(DisplayTextLog(e)->contains(u"WWWW"));
    // Without the focus the selection is hidden.
    SetFocus(parent);
    pump();
    EXPECT_EQ(DisplayGetPixel(e, 3, lineTop + 1), GetSysColor(COLOR_WINDOW));
}

TEST(ClipboardTest, OpenEmptySetGet) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_TRUE(EmptyClipboard());
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 8);
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, block), block);
    UINT custom = RegisterClipboardFormatW(u"Talvo Clip");
    EXPECT_GE(custom, 0xC000u);
    EXPECT_EQ(custom, RegisterClipboardFormatW(u"talvo clip"));
    EXPECT_NE(SetClipboardData(custom, GlobalAlloc(GMEM_MOVEABLE, 8)), nullptr);
    EXPECT_EQ(CountClipboardFormats(), 2);
    EXPECT_EQ(EnumClipboardFormats(0), static_cast<UINT>(CF_UNICODETEXT));
    EXPECT_EQ(EnumClipboardFormats(CF_UNICODETEXT), custom);
    EXPECT_TRUE(CloseClipboard());
    EXPECT_FALSE(CloseClipboard());
    EXPECT_TRUE(IsClipboardFormatAvailable(custom));
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);  // not open
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
    HGLOBAL orphan = GlobalAlloc(GMEM_MOVEABLE, 4);
    EXPECT_EQ(SetClipboardData(CF_TEXT, orphan), nullptr);
    GlobalFree(orphan);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    CloseClipboard();
}

}  // namespace
