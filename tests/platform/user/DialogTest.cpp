// Dialogs from templates, the modal loop and the keyboard interface, with small control classes
// of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/user/Dialog.h"
#include "platform/user/Display.h"
#include "platform/win/Errors.h"
#include "platform/win/Resource.h"
#include "tests/platform/user/WindowFixture.h"
#include "tests/support/WindowFontMetrics.h"

using talvotest::WindowFixture;

namespace {

// The dialog functions under test, such as CheckDlgButton and IsDlgButtonChecked, reach the
// buttons through these numbers, so `buttonProc` has to answer exactly them.
constexpr UINT kSetCheck = 0x00F1, kGetCheck = 0x00F0, kClick = 0x00F5;
constexpr DWORD kDefPush = 1, kAutoRadio = 9;

// The last non-null creation parameter a test control received. Only the pointer is kept, so a
// test reads it while its template is still alive.
const BYTE* g_createData = nullptr;

// A button: push (style 0/1) or auto radio (9); clicks report BN_CLICKED to the parent.
LRESULT CALLBACK buttonProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    // The low four bits of the style hold the button's type; the remaining bits are flags that
    // must not take part in the comparison.
    DWORD kind = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)) & 0xF;
    switch (m) {
    case WM_CREATE:
        // A null parameter is skipped, so a later control without creation data does not wipe what
        // an earlier one recorded.
        if (void* p = reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams) g_createData = static_cast<const BYTE*>(p);
        return 0;
    case WM_GETDLGCODE:
        // These codes are how the dialog's keyboard handling knows what it has in front of it: a
        // radio button gets clicked when an arrow key moves to it, and the default push button is
        // the one Return presses.
        if (kind == kAutoRadio) return DLGC_BUTTON | DLGC_RADIOBUTTON;
        return DLGC_BUTTON | (kind == kDefPush ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
    // The check state lives in the window's user data, which starts at 0, so a new button is
    // unchecked.
    case kSetCheck: SetWindowLongPtrW(h, GWLP_USERDATA, static_cast<LONG_PTR>(w)); return 0;
    case kGetCheck: return GetWindowLongPtrW(h, GWLP_USERDATA);
    case WM_LBUTTONUP:
    case kClick:
        if (kind == kAutoRadio) {
            // Walks all siblings, not just the WS_GROUP the button is in, so the radio buttons of
            // one parent form a single set. `s == h` is 1 for the clicked button and 0 for the
            // others.
            for (HWND s = GetWindow(h, GW_HWNDFIRST); s; s = GetWindow(s, GW_HWNDNEXT))
                if ((GetWindowLongW(s, GWL_STYLE) & 0xF) == kAutoRadio) SendMessageW(s, kSetCheck, s == h, 0);
        }
        // The high word is the notification code, and BN_CLICKED is 0, so the whole of wParam
        // equals the control's id.
        SendMessageW(GetParent(h), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(h), 0), reinterpret_cast<LPARAM>(h));
        return 0;
    default: return DefWindowProcW(h, m, w, l);
    }
}

// Counts the 0x00B1 messages that reach `editProc`, which shows whether taking the focus by
// keyboard or at creation selects the text.
int g_setSel = 0;
LRESULT CALLBACK editProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    // Characters and arrows are claimed, so neither acts as a mnemonic or moves the focus while
    // this control has it. Tab and Return are not claimed and stay with the dialog.
    if (m == WM_GETDLGCODE) return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    if (m == 0x00B1) ++g_setSel;
    if (m == WM_CREATE)
        if (void* p = reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams) g_createData = static_cast<const BYTE*>(p);
    return DefWindowProcW(h, m, w, l);
}
LRESULT CALLBACK labelProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    // Marks the control as a label, whose mnemonic passes the focus to the control after it.
    if (m == WM_GETDLGCODE) return DLGC_STATIC;
    return DefWindowProcW(h, m, w, l);
}

void registerControls() {
    // A static initializer runs once per process. Registering a class name a second time would
    // fail, and SetUp calls this before each test.
    static bool done = [] {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = buttonProc;
        wc.lpszClassName = u"Test.Button";
        RegisterClassExW(&wc);
        wc.lpfnWndProc = editProc;
        wc.lpszClassName = u"Test.Edit";
        RegisterClassExW(&wc);
        wc.lpfnWndProc = labelProc;
        wc.lpszClassName = u"Test.Label";
        RegisterClassExW(&wc);
        return true;
    }();
    (void)done;
}

// Writes a template field by field, as a resource compiler lays it out.
struct TemplateWriter {
    // The template so far. Offsets for alignment count from its start, so nothing may be put in
    // front of it.
    std::vector<BYTE> b;
    // Set by `header` and read by `item`, because the two template forms differ in field order and
    // widths. The header must therefore be written first.
    bool ex = false;
    // Low byte first. `w32` relies on the same order for its two halves.
    void w16(unsigned v) { b.push_back(static_cast<BYTE>(v)); b.push_back(static_cast<BYTE>(v >> 8)); }
    void w32(DWORD v) { w16(v & 0xFFFF); w16(v >> 16); }
    void str(const std::u16string& s) { for (char16_t c : s) w16(c); w16(0); }
    // Items start on a 4-byte boundary. Strings and creation data can end anywhere, so `ordinal`
    // and `item` call this before they write.
    void align() { while (b.size() % 4) b.push_back(0); }
    void header(DWORD style, WORD count, short x, short y, short cx, short cy, const std::u16string& title,
                bool extended = false, const std::u16string& face = u"", WORD points = 0) {
        ex = extended;
        if (ex) {
            // The extended form opens with version 1 and the mark 0xFFFF, then help id, extended
            // style and style. The classic form has the style first, so the extended style changes
            // sides.
            w16(1); w16(0xFFFF); w32(0); w32(0); w32(style);
        } else {
            w32(style); w32(0);
        }
        w16(count); w16(static_cast<WORD>(x)); w16(static_cast<WORD>(y)); w16(static_cast<WORD>(cx)); w16(static_cast<WORD>(cy));
        w16(0);  // no menu
        w16(0);  // the dialog class
        str(title);
        // The font fields exist only when the style announces them. Written without the bit, they
        // would be read as the start of the first item.
        if (style & DS_SETFONT) {
            w16(points);
            // The extended form also carries the weight, the italic flag and the character set.
            // The test that measures the font itself uses the same 400 and 1.
            if (ex) { w16(400); b.push_back(0); b.push_back(1); }
            str(face);
        }
    }
    // An item of a standard class, named by its ordinal.
    void ordinal(WORD cls, const std::u16string& title, DWORD style, short x, short y, short cx, short cy, WORD id) {
        align();
        // This is the classic layout whatever `ex` says, so it belongs after a classic header.
        // WS_VISIBLE and WS_CHILD are added here, while `item` takes its style as given.
        w32(style | WS_VISIBLE | WS_CHILD); w32(0);
        w16(static_cast<WORD>(x)); w16(static_cast<WORD>(y)); w16(static_cast<WORD>(cx)); w16(static_cast<WORD>(cy));
        w16(id);
        // 0xFFFF in place of the first character says that a class number follows and not a name.
        w16(0xFFFF); w16(cls);
        str(title);
        w16(0);
    }
    void item(const std::u16string& cls, const std::u16string& title, DWORD style, short x, short y, short cx,
              short cy, WORD id, const std::vector<BYTE>& data = {}) {
        align();
        if (ex) { w32(0); w32(0); w32(style); } else { w32(style); w32(0); }
        w16(static_cast<WORD>(x)); w16(static_cast<WORD>(y)); w16(static_cast<WORD>(cx)); w16(static_cast<WORD>(cy));
        // The id is 32 bits wide in an extended item and 16 in a classic one; the wrong width
        // would shift all that follows.
        if (ex) w32(id); else w16(id);
        str(cls);
        str(title);
        if (data.empty()) {
            w16(0);
        } else {
            // In the classic form the size word counts its own two bytes as well, in the extended
            // form it does not. Two bytes of data are thus announced as 4, and three bytes in an
            // extended item as 3.
            w16(static_cast<unsigned>(data.size() + (ex ? 0 : 2)));
            b.insert(b.end(), data.begin(), data.end());
        }
    }
};

struct Logged {
    UINT message;
    WPARAM wParam;
};
std::vector<Logged> g_dlgLog;
// What `loggingProc` returns from WM_INITDIALOG: TRUE lets the dialog place the focus, FALSE
// leaves it where the procedure put it.
INT_PTR g_initResult = TRUE;
// Both a request and a result. Any non-null value asks `loggingProc` to focus control 30 during
// WM_INITDIALOG, and the handle of that control then replaces the value.
HWND g_focusInInit = nullptr;

INT_PTR CALLBACK loggingProc(HWND h, UINT m, WPARAM w, LPARAM) {
    // Only these two messages are kept, so a test can compare the log's size and order exactly.
    if (m == WM_INITDIALOG || m == WM_COMMAND) g_dlgLog.push_back({m, w});
    if (m == WM_INITDIALOG && g_focusInInit) SetFocus(g_focusInInit = GetDlgItem(h, 30));
    if (m == WM_INITDIALOG) return g_initResult;
    return m == WM_COMMAND;
}

class DialogTest : public WindowFixture {
protected:
    // The procedures are plain functions and can report only through globals, so those used by
    // `loggingProc` and the test controls are put back here before a test starts.
    void SetUp() override {
        WindowFixture::SetUp();
        registerControls();
        g_dlgLog.clear();
        g_initResult = TRUE;
        g_focusInInit = nullptr;
        g_setSel = 0;
        g_createData = nullptr;
    }
    void TearDown() override {
        // The list can hold dialogs a test has already destroyed itself, hence the check. They go
        // before the base class tears down the rest.
        for (HWND d : dialogs)
            if (IsWindow(d)) DestroyWindow(d);
        WindowFixture::TearDown();
    }
    // Modeless creation with `loggingProc`. A failed creation returns null and is not put on the
    // list, so tests that expect failure can use this too.
    HWND create(const std::vector<BYTE>& t, HWND parent = nullptr) {
        HWND d = CreateDialogIndirectParamSizedW(nullptr, t.data(), static_cast<DWORD>(t.size()), parent, loggingProc, 77);
        if (d) dialogs.push_back(d);
        return d;
    }
    std::vector<HWND> dialogs;
};

RECT childRect(HWND dialog, HWND child) {
    RECT rc;
    GetWindowRect(child, &rc);
    // Converts from screen to client coordinates. A RECT is laid out as two points, so a count of
    // 2 moves both corners.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

TEST_F(DialogTest, TemplateBecomesChildWindowsAtDialogUnitPositions) {
    // No DS_SETFONT: the system font's base units 8 x 16, so x doubles and y doubles.
    TemplateWriter t;
    t.header(WS_POPUP | WS_CAPTION | DS_MODALFRAME, 2, 10, 20, 200, 100, u"Settings");
    // The two bytes of creation data are looked up further down through `g_createData`; the edit
    // after it has none.
    t.item(u"Test.Button", u"OK", WS_VISIBLE | WS_TABSTOP | kDefPush, 7, 14, 50, 14, IDOK, {0xAB, 0xCD});
    t.item(u"Test.Edit", u"abc", WS_VISIBLE | WS_TABSTOP | WS_BORDER, 3, 5, 101, 13, 30);
    HWND d = create(t.b);
    ASSERT_NE(d, nullptr);
    WCHAR cls[16];
    GetClassNameW(d, cls, 16);
    EXPECT_EQ(std::u16string(cls), u"#32770");
    EXPECT_TRUE(GetWindowLongW(d, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME);
    RECT client;
    GetClientRect(d, &client);
    // The template's size is that of the client area: 200 x 2 by 100 x 2, with the caption and
    // frame added outside it. The position below is the client area's too.
    EXPECT_EQ(client.right, 400);
    EXPECT_EQ(client.bottom, 200);
    POINT origin = {0, 0};
    ClientToScreen(d, &origin);
    EXPECT_EQ(origin.x, 20);
    EXPECT_EQ(origin.y, 40);
    RECT ok = childRect(d, GetDlgItem(d, IDOK));
    EXPECT_EQ(ok.left, 14); EXPECT_EQ(ok.top, 28); EXPECT_EQ(ok.right, 114); EXPECT_EQ(ok.bottom, 56);
    RECT edit = childRect(d, GetDlgItem(d, 30));
    // Left 3 x 2 = 6, top 5 x 2 = 10, width 101 x 2 = 202 and height 13 x 2 = 26. The odd numbers
    // show that nothing is rounded to a coarser grid.
    EXPECT_EQ(edit.left, 6); EXPECT_EQ(edit.top, 10); EXPECT_EQ(edit.right, 6 + 202); EXPECT_EQ(edit.bottom, 10 + 26);
    WCHAR text[8];
    GetDlgItemTextW(d, 30, text, 8);
    EXPECT_EQ(std::u16string(text), u"abc");
    // The creation data reaches the control from its size word: 4 bytes with the word.
    ASSERT_NE(g_createData, nullptr);
    EXPECT_EQ(g_createData[0], 4); EXPECT_EQ(g_createData[2], 0xAB); EXPECT_EQ(g_createData[3], 0xCD);
    // WM_INITDIALOG gets the first tab stop and the parameter; TRUE puts the focus there.
    ASSERT_EQ(g_dlgLog.size(), 1u);
    EXPECT_EQ(g_dlgLog[0].wParam, reinterpret_cast<WPARAM>(GetDlgItem(d, IDOK)));
    EXPECT_EQ(GetFocus(), GetDlgItem(d, IDOK));
    RECT r = {4, 8, 8, 16};
    ASSERT_TRUE(MapDialogRect(d, &r));
    EXPECT_EQ(r.left, 8); EXPECT_EQ(r.top, 16); EXPECT_EQ(r.right, 16); EXPECT_EQ(r.bottom, 32);
}

TEST_F(DialogTest, ExtendedTemplateWithShellFontUsesTheFontsBaseUnits) {
    TemplateWriter t;
    // A page to be embedded in another window. DS_CONTROL makes the keyboard handling look inside
    // it, and the caption asked for here is dropped, as the two style checks below confirm.
    t.header(WS_CHILD | DS_SHELLFONT | DS_CONTROL | WS_CAPTION, 1, 0, 0, 100, 50, u"", true, u"MS Shell Dlg", 8);
    t.item(u"Test.Edit", u"", WS_TABSTOP, 40, 24, 20, 16, 30, {1, 2, 3});
    HWND host = make(kClass, u"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 600, 400);
    HWND d = create(t.b, host);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(GetWindowLongW(d, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
    EXPECT_FALSE(GetWindowLongW(d, GWL_STYLE) & WS_CAPTION);
    // The base units measured independently: the alphabet's average width and the font height.
    LOGFONTW lf = {};
    // 8 points at 96 dots per inch are 10.67 pixels, which MulDiv rounds to 11. The minus sign
    // asks for character height and not for cell height.
    lf.lfHeight = -MulDiv(8, 96, 72);
    lf.lfWeight = 400;
    lf.lfCharSet = 1;
    std::u16string face = u"MS Shell Dlg";
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    HFONT font = CreateFontIndirectW(&lf);
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE sz;
    TEXTMETRICW tm;
    GetTextExtentPoint32W(dc, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &sz);
    GetTextMetricsW(dc, &tm);
    // The old font goes back in before the new one is deleted, since a font still selected into a
    // device context must not be deleted.
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    DeleteObject(font);
    // The width of 52 letters divided by 26 is twice the average, and adding 1 before halving
    // rounds to nearest. A width of 286 gives 11, then 12 / 2 = 6.
    int bx = (sz.cx / 26 + 1) / 2, by = tm.tmHeight;
    ASSERT_GT(bx, 2);
    RECT e = childRect(d, GetDlgItem(d, 30));
    // Horizontal units are quarters of the base width and vertical ones eighths of the base
    // height. With a base width of 6, x = 40 lands at 40 x 6 / 4 = 60.
    EXPECT_EQ(e.left, 40 * bx / 4);
    EXPECT_EQ(e.top, 24 * by / 8);
    EXPECT_EQ(e.right - e.left, 20 * bx / 4);
    EXPECT_EQ(e.bottom - e.top, 16 * by / 8);
    EXPECT_NE(SendMessageW(d, WM_GETFONT, 0, 0), 0);
    // The extended form's creation data counts only itself.
    ASSERT_NE(g_createData, nullptr);
    EXPECT_EQ(g_createData[0], 3);
}

TEST_F(DialogTest, DamagedTemplatesFailCleanly) {
    TemplateWriter t;
    t.header(WS_POPUP | DS_SETFONT, 2, 0, 0, 100, 50, u"Cut", false, u"MS Shell Dlg", 8);
    t.item(u"Test.Button", u"OK", WS_TABSTOP, 1, 1, 10, 10, IDOK);
    t.item(u"Test.Edit", u"x", WS_TABSTOP, 1, 20, 10, 10, 30, {9, 9});
    // Cuts the template at lengths from nothing up to two bytes short of the whole, so the end
    // falls inside the header, the font, the strings, both items and the creation data.
    for (size_t n = 0; n + 1 < t.b.size(); ++n) {
        // Cleared in each round, or the error left by the previous length would satisfy the check.
        SetLastError(0);
        HWND d = CreateDialogIndirectParamSizedW(nullptr, t.b.data(), static_cast<DWORD>(n), nullptr, loggingProc, 0);
        EXPECT_EQ(d, nullptr) << n;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA)) << n;
    }
    // No cut template got as far as WM_INITDIALOG, so the procedure never saw a half-built dialog.
    EXPECT_TRUE(g_dlgLog.empty());
    // An item of an unknown class fails the dialog, unless DS_NOFAILCREATE.
    TemplateWriter u;
    u.header(WS_POPUP, 1, 0, 0, 10, 10, u"");
    u.item(u"No.Such.Class", u"", 0, 0, 0, 1, 1, 5);
    EXPECT_EQ(create(u.b), nullptr);
    // A classic template begins with its style, low byte first, and this flag lies in that byte,
    // so the one byte is enough to change it.
    u.b[0] |= DS_NOFAILCREATE;
    EXPECT_NE(create(u.b), nullptr);
}

TEST_F(DialogTest, InitDialogFalseKeepsTheFocusTheProcedureChose) {
    TemplateWriter t;
    t.header(WS_POPUP, 2, 0, 0, 100, 50, u"");
    t.item(u"Test.Button", u"OK", WS_VISIBLE | WS_TABSTOP, 1, 1, 10, 10, IDOK);
    t.item(u"Test.Edit", u"", WS_VISIBLE | WS_TABSTOP, 1, 20, 10, 10, 30);
    g_initResult = FALSE;
    // Not a real window: any non-null value serves as the request, and `loggingProc` overwrites
    // it.
    g_focusInInit = reinterpret_cast<HWND>(1);
    HWND d = create(t.b);
    ASSERT_NE(d, nullptr);
    // The first tab stop is the OK button, so a dialog that ignored the FALSE would have moved the
    // focus there.
    EXPECT_EQ(GetFocus(), GetDlgItem(d, 30));
}

// ---- Modal dialogs ----

HWND g_owner = nullptr;
bool g_ownerEnabledInside = true;
// Serves both ways of ending a modal dialog: with parameter 5 at once from WM_INITDIALOG,
// otherwise on OK with result 42. The owner's state is sampled before EndDialog, while the dialog
// is still modal.
INT_PTR CALLBACK modalProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_INITDIALOG) {
        if (l == 5) EndDialog(h, 5);  // ends before the loop runs
        return TRUE;
    }
    if (m == WM_COMMAND && LOWORD(w) == IDOK) {
        g_ownerEnabledInside = IsWindowEnabled(g_owner) != 0;
        EndDialog(h, 42);
        return TRUE;
    }
    return FALSE;
}

TEST_F(DialogTest, ModalDialogRunsUntilAScriptedClickEndsIt) {
    TemplateWriter t;
    t.header(WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_CENTER, 1, 0, 0, 100, 50, u"Modal");
    t.item(u"Test.Button", u"OK", WS_TABSTOP | WS_VISIBLE | kDefPush, 10, 10, 40, 14, IDOK);
    g_owner = make(kClass, u"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 600);
    int idles = 0;
    hook() = [&](HWND h, UINT m, WPARAM, LPARAM l, bool*) -> LRESULT {
        // The dialog loop sends WM_ENTERIDLE to the owner when its queue runs empty, with the
        // dialog's handle in lParam. The count goes up only for those messages, since the tests
        // before it must hold first.
        if (h == g_owner && m == WM_ENTERIDLE && ++idles == 1) {
            RECT rc;
            GetWindowRect(GetDlgItem(reinterpret_cast<HWND>(l), IDOK), &rc);
            // Aims at the middle of the button in screen coordinates, read at run time because
            // DS_CENTER decides where the dialog lies.
            DisplayClick(MouseButton::Left, (rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
        }
        return 0;
    };
    INT_PTR r = DialogBoxIndirectParamSizedW(nullptr, t.b.data(), static_cast<DWORD>(t.b.size()), g_owner, modalProc, 0);
    EXPECT_EQ(r, 42);
    EXPECT_EQ(idles, 1);  // the loop waited instead of spinning
    EXPECT_FALSE(g_ownerEnabledInside);
    EXPECT_TRUE(IsWindowEnabled(g_owner));
    EXPECT_EQ(FindWindowW(u"#32770", u"Modal"), nullptr);  // destroyed

    // By resource id, ended in WM_INITDIALOG: the result comes back without a loop.
    HINSTANCE module = ResourceModuleHandle(u"dialogtest.dll");
    ASSERT_TRUE(ResourceRegisterData(module, RT_DIALOG, MAKEINTRESOURCEW(100), t.b.data(), static_cast<DWORD>(t.b.size())));
    // The last argument arrives as lParam in WM_INITDIALOG, where `modalProc` ends the dialog with
    // the same 5.
    EXPECT_EQ(DialogBoxParamW(module, MAKEINTRESOURCEW(100), g_owner, modalProc, 5), 5);
    // No resource has the id 101, and a dialog that cannot be created gives -1. The owner must not
    // stay disabled after that either.
    EXPECT_EQ(DialogBoxParamW(module, MAKEINTRESOURCEW(101), g_owner, modalProc, 5), -1);
    EXPECT_TRUE(IsWindowEnabled(g_owner));
}

// The owner is enabled again, and active, by the time the ended box leaves the screen: a key
// pressed the moment the box is gone reaches the owner instead of meeting it disabled.
TEST_F(DialogTest, AnEndedModalBoxGivesItsOwnerBackBeforeItLeavesTheScreen) {
    TemplateWriter t;
    t.header(WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_CENTER, 1, 0, 0, 100, 50, u"Modal");
    t.item(u"Test.Button", u"OK", WS_TABSTOP | WS_VISIBLE | kDefPush, 10, 10, 40, 14, IDOK);
    g_owner = make(kClass, u"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 600);
    int idles = 0;
    // These start at the values the checks reject, as does the null handle below, so a hook that
    // never ran cannot pass.
    bool boxShown = true, ownerEnabled = false;
    HWND activeAfterEnd = nullptr;
    hook() = [&](HWND h, UINT m, WPARAM, LPARAM l, bool*) -> LRESULT {
        if (h == g_owner && m == WM_ENTERIDLE && ++idles == 1) {
            HWND box = reinterpret_cast<HWND>(l);
            // Sent and not posted, so EndDialog has run when the next line samples the state,
            // while the modal loop itself has not yet returned.
            SendMessageW(box, WM_COMMAND, IDOK, 0);  // ends it: off the screen when this returns
            boxShown = IsWindowVisible(box) != 0;
            ownerEnabled = IsWindowEnabled(g_owner) != 0;
            activeAfterEnd = GetActiveWindow();
        }
        return 0;
    };
    EXPECT_EQ(DialogBoxIndirectParamSizedW(nullptr, t.b.data(), static_cast<DWORD>(t.b.size()), g_owner, modalProc, 0), 42);
    // The hook refers to this test's local variables and must be gone before they are.
    hook() = nullptr;
    EXPECT_FALSE(g_ownerEnabledInside);
    EXPECT_FALSE(boxShown);
    EXPECT_TRUE(ownerEnabled);
    EXPECT_EQ(activeAfterEnd, g_owner);
}

std::u16string g_typed;
// Starts at neither 0 nor 1, so a value nobody wrote is not mistaken for a check state.
UINT g_checked = 99;
INT_PTR CALLBACK standardProc(HWND h, UINT m, WPARAM w, LPARAM) {
    if (m == WM_INITDIALOG) return TRUE;
    if (m == WM_COMMAND && LOWORD(w) == IDOK) {
        // The contents have to be copied out here: the controls no longer exist once the modal
        // call returns.
        WCHAR buf[32];
        GetDlgItemTextW(h, 30, buf, 32);
        g_typed = buf;
        g_checked = IsDlgButtonChecked(h, 50);
        EndDialog(h, IDOK);
        return TRUE;
    }
    return FALSE;
}

TEST_F(DialogTest, StandardControlsByOrdinalDrivenFromTheKeyboard) {
    TemplateWriter t;
    t.header(WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_SETFONT, 3, 10, 10, 160, 80, u"Standard", false, u"MS Shell Dlg", 8);
    // The three controls share left edge, width and height, so only class, title, style, top and
    // id vary.
    auto ordinalItem = [&](WORD cls, const std::u16string& title, DWORD style, short y, WORD id) {
        t.ordinal(cls, title, style, 10, y, 80, 14, id);
    };
    ordinalItem(0x81, u"", WS_TABSTOP | WS_BORDER, 5, 30);
    ordinalItem(0x80, u"&Loud", WS_TABSTOP | 3 /* auto check box */, 25, 50);
    ordinalItem(0x80, u"OK", WS_TABSTOP | 1 /* default push button */, 50, IDOK);
    HWND owner = make(kClass, u"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 600);
    int idles = 0;
    hook() = [&](HWND h, UINT m, WPARAM, LPARAM, bool*) -> LRESULT {
        if (h != owner || m != WM_ENTERIDLE) return 0;
        // One step per idle: the queue is empty again before the next key is sent, so each key
        // meets the focus and state its predecessor left. Tab moves to the check box, Space checks
        // it, and Return presses OK although the check box has the focus.
        switch (++idles) {
        case 1: DisplayChar(u'h'); DisplayChar(u'i'); break;  // into the edit, which has the focus
        case 2: DisplayKeyDown(VK_TAB); DisplayKeyUp(VK_TAB); break;
        case 3: DisplayKeyDown(VK_SPACE); DisplayKeyUp(VK_SPACE); break;
        case 4: DisplayKeyDown(VK_RETURN); DisplayKeyUp(VK_RETURN); break;
        default: break;
        }
        return 0;
    };
    EXPECT_EQ(DialogBoxIndirectParamSizedW(nullptr, t.b.data(), static_cast<DWORD>(t.b.size()), owner, standardProc, 0), IDOK);
    EXPECT_EQ(g_typed, u"hi");
    EXPECT_EQ(g_checked, 1u);
}

// A dialog's multi-line box: the text it held and the button that ended the dialog.
INT_PTR CALLBACK boxProc(HWND h, UINT m, WPARAM w, LPARAM) {
    if (m == WM_INITDIALOG) return TRUE;
    // The id is also the result, which tells Return, arriving as IDOK, from Escape. Escape arrives
    // as IDCANCEL even though the dialog has no such button.
    if (m == WM_COMMAND && (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL)) {
        WCHAR buf[32] = {};
        GetDlgItemTextW(h, 30, buf, 32);
        g_typed = buf;
        EndDialog(h, LOWORD(w));
        return TRUE;
    }
    return FALSE;
}

// Return in a multi-line box presses the default button, as in a one-line box, unless the box
// asks for Return or Ctrl is held: then it breaks the line. Escape is the dialog's in any box.
TEST_F(DialogTest, ReturnInAMultiLineBoxIsTheDefaultButtonsUnlessTheBoxWantsIt) {
    // `ended` is the button id the modal call returns. Where the box keeps Return, the text gains
    // a line break and the Escape that follows ends the dialog, hence IDCANCEL in those rows.
    struct Case {
        const char* what;
        DWORD style;
        bool ctrl;
        INT_PTR ended;
        std::u16string text;
    } cases[] = {
        {"read-only log", ES_MULTILINE | ES_READONLY | WS_VSCROLL, false, IDOK, u"log"},
        {"typed text", ES_MULTILINE, false, IDOK, u"logx"},
        {"box that wants Return", ES_MULTILINE | ES_WANTRETURN, false, IDCANCEL, u"logx\r\n"},
        {"Ctrl+Return", ES_MULTILINE, true, IDCANCEL, u"logx\r\n"},
    };
    HWND owner = make(kClass, u"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 600);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemplateWriter t;
        t.header(WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_SETFONT, 2, 10, 10, 160, 80, u"Box", false, u"MS Shell Dlg", 8);
        t.ordinal(0x81, u"log", WS_TABSTOP | WS_BORDER | c.style, 10, 5, 140, 40, 30);
        t.ordinal(0x80, u"Close", WS_TABSTOP | 1 /* default push button */, 10, 50, 50, 14, IDOK);
        int idles = 0;
        hook() = [&](HWND h, UINT m, WPARAM, LPARAM, bool*) -> LRESULT {
            if (h != owner || m != WM_ENTERIDLE) return 0;
            switch (++idles) {
            case 1:
                // The box has the focus; a read-only one takes no typing.
                DisplayKeyDown(VK_END);
                // With the caret at the end the typed character comes after "log", giving "logx".
                DisplayKeyUp(VK_END);
                DisplayChar(u'x');
                break;
            case 2:
                // Ctrl goes down before Return and up after it, so it counts as held while Return
                // is handled.
                if (c.ctrl) DisplayKeyDown(VK_CONTROL);
                DisplayKeyDown(VK_RETURN);
                DisplayKeyUp(VK_RETURN);
                if (c.ctrl) DisplayKeyUp(VK_CONTROL);
                break;
            // Reached only when Return left the dialog open.
            case 3: DisplayKeyDown(VK_ESCAPE); DisplayKeyUp(VK_ESCAPE); break;
            // A way out: without it, a dialog that swallowed Escape too would keep the modal loop
            // waiting for ever. The -1 matches no row, so the case fails and does not hang.
            default:
                // Neither key ended it: the box kept them.
                if (HWND box = GetParent(GetFocus())) EndDialog(box, -1);
                break;
            }
            return 0;
        };
        g_typed.clear();
        EXPECT_EQ(DialogBoxIndirectParamSizedW(nullptr, t.b.data(), static_cast<DWORD>(t.b.size()), owner, boxProc, 0), c.ended);
        // The hook holds references to `c` and `idles`, which belong to this round of the loop.
        hook() = nullptr;
        EXPECT_EQ(g_typed, c.text);
    }
}

// The rows of a control's client area that hold a pixel other than the ground's.
std::vector<int> inkRows(HWND h) {
    RECT rc;
    GetClientRect(h, &rc);
    const COLORREF ground = GetSysColor(COLOR_WINDOW);
    std::vector<int> rows;
    for (int y = 0; y < rc.bottom; ++y)
        for (int x = 0; x < rc.right; ++x)
            if (DisplayGetPixel(h, x, y) != ground) {
                rows.push_back(y);
                break;
            }
    return rows;
}

TEST_F(DialogTest, SingleLineEditCentresItsTextInTheBoxAMultiLineOneStartsAtTheTop) {
    // Boxes of the heights templates give edit fields, and one that the font does not fill twice over.
    for (short height : {12, 14, 20}) {
        SCOPED_TRACE(height);
        TemplateWriter t;
        t.header(WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_SETFONT, 3, 10, 10, 200, 80, u"Fields", false, u"MS Shell Dlg", 8);
        // Placed first so that it is the first tab stop; a caret in a field would count as ink.
        t.ordinal(0x80, u"OK", WS_TABSTOP | 1 /* default push button, which takes the focus */, 7, 50, 50, 14, IDOK);
        t.ordinal(0x81, u"Hg", WS_BORDER, 7, 7, 80, height, 30);
        t.ordinal(0x81, u"Hg", WS_BORDER | ES_MULTILINE, 100, 7, 80, height, 31);
        HWND d = create(t.b);
        ASSERT_NE(d, nullptr);
        HWND single = GetDlgItem(d, 30), lines = GetDlgItem(d, 31);
        ASSERT_EQ(GetFocus(), GetDlgItem(d, IDOK));  // no caret in either field
        pump();
        const TEXTMETRICW tm = talvotest::WindowFontMetrics(single);
        RECT rc;
        GetClientRect(single, &rc);
        ASSERT_GT(tm.tmHeight, 0);
        // Half of what the font leaves free, rounded down: a client height of 20 and a font of 13
        // give 3. A font taller than the box gives 0 and not a negative margin.
        const int top = std::max<int>(0, (rc.bottom - tm.tmHeight) / 2);
        // The multi-line field draws its line from the top: the same ink, moved down by the margin.
        const std::vector<int> reference = inkRows(lines), centred = inkRows(single);
        ASSERT_FALSE(reference.empty());
        // Checks the reference itself: its ink must lie within one line from the top, or shifting
        // it by `top` would prove nothing.
        ASSERT_LT(reference.back(), tm.tmHeight);
        std::vector<int> expected;
        // Rows pushed past the bottom edge are clipped on screen, so they are left out of the
        // expected list as well.
        for (int y : reference)
            if (y + top < rc.bottom) expected.push_back(y + top);
        EXPECT_EQ(centred, expected) << "box " << rc.bottom << " high, font " << tm.tmHeight;
        // The caret and the mouse use the same line.
        EXPECT_EQ(HIWORD(SendMessageW(single, EM_POSFROMCHAR, 1, 0)), top);
        // A point far to the right at mid-line must give the end of the text, index 2 after "Hg".
        LRESULT hit = SendMessageW(single, EM_CHARFROMPOS, 0, MAKELPARAM(1000, top + tm.tmHeight / 2));
        EXPECT_EQ(LOWORD(hit), 2);
        EXPECT_EQ(HIWORD(SendMessageW(lines, EM_POSFROMCHAR, 1, 0)), 0);
        // The handle stays in `dialogs`, where TearDown finds it is no longer a window.
        DestroyWindow(d);
    }
}

// ---- The keyboard interface ----

class DialogKeysTest : public DialogTest {
protected:
    // Builds the one dialog the keyboard tests share. WS_GROUP starts three groups: the edit, the
    // radio buttons 41 to 43, and the two push buttons. Only the first radio button is a tab stop,
    // so Tab enters that group once and the arrows move inside it.
    void SetUp() override {
        DialogTest::SetUp();
        TemplateWriter t;
        t.header(WS_POPUP | WS_VISIBLE, 7, 0, 0, 200, 100, u"Keys");
        t.item(u"Test.Label", u"&Name", WS_VISIBLE, 1, 1, 30, 10, 20);
        t.item(u"Test.Edit", u"", WS_VISIBLE | WS_TABSTOP | WS_GROUP, 40, 1, 60, 10, 30);
        t.item(u"Test.Button", u"One", WS_VISIBLE | WS_TABSTOP | WS_GROUP | kAutoRadio, 1, 20, 30, 10, 41);
        t.item(u"Test.Button", u"Two", WS_VISIBLE | kAutoRadio, 1, 30, 30, 10, 42);
        t.item(u"Test.Button", u"Three", WS_VISIBLE | kAutoRadio, 1, 40, 30, 10, 43);
        t.item(u"Test.Button", u"OK", WS_VISIBLE | WS_TABSTOP | WS_GROUP | kDefPush, 100, 80, 40, 14, IDOK);
        t.item(u"Test.Button", u"&Cancel", WS_VISIBLE | WS_TABSTOP, 150, 80, 40, 14, IDCANCEL);
        dlg = create(t.b);
        ASSERT_NE(dlg, nullptr);
        // Drops the WM_INITDIALOG entry and anything else creation caused, so the tests see only
        // what their own keys bring about.
        g_dlgLog.clear();
    }
    // Hands a key straight to IsDialogMessageW without going through the input queue. The result
    // is TRUE both when the dialog acts on the key and when it passes it on to the control, so
    // callers check the effect separately.
    void key(UINT vk) {
        MSG m = {GetFocus(), WM_KEYDOWN, vk, 0, 0, {}};
        EXPECT_TRUE(IsDialogMessageW(dlg, &m));
    }
    void chr(UINT message, WCHAR c) {
        MSG m = {GetFocus(), message, c, 0, 0, {}};
        EXPECT_TRUE(IsDialogMessageW(dlg, &m));
    }
    HWND item(int id) { return GetDlgItem(dlg, id); }
    // Returns the ids of the WM_COMMANDs since the last call and empties the log, so each check
    // covers only the keys just before it.
    std::vector<int> commands() {
        std::vector<int> ids;
        for (const Logged& l : g_dlgLog)
            if (l.message == WM_COMMAND) ids.push_back(LOWORD(l.wParam));
        g_dlgLog.clear();
        return ids;
    }
    HWND dlg = nullptr;
};

TEST_F(DialogKeysTest, TabAndShiftTabCycleThroughTabStops) {
    EXPECT_EQ(GetFocus(), item(30));
    EXPECT_GT(g_setSel, 0);  // an edit that takes the focus has its text selected
    std::vector<int> order;
    for (int i = 0; i < 4; ++i) {
        key(VK_TAB);
        order.push_back(GetDlgCtrlID(GetFocus()));
    }
    // 42 and 43 are missing because they are not tab stops, and the fourth Tab wraps from the last
    // button to the edit.
    EXPECT_EQ(order, (std::vector<int>{41, IDOK, IDCANCEL, 30}));
    // The hand-made message has no room for modifiers, so Shift has to be down in the real
    // keyboard state, which the pump brings up to date.
    DisplayKeyDown(VK_SHIFT);
    pump();
    SetFocus(item(30));
    key(VK_TAB);
    EXPECT_EQ(GetFocus(), item(IDCANCEL));
    DisplayKeyUp(VK_SHIFT);
    pump();
    // With lParam FALSE, a wParam of 0 means the next tab stop: from Cancel round to the edit.
    // With TRUE, as below, wParam is a window handle, and even a control that is no tab stop can
    // be named.
    SendMessageW(dlg, WM_NEXTDLGCTL, 0, FALSE);
    EXPECT_EQ(GetFocus(), item(30));
    SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item(42)), TRUE);
    EXPECT_EQ(GetFocus(), item(42));
    // Disabled and hidden controls are passed over.
    EnableWindow(item(41), FALSE);
    SetFocus(item(30));
    key(VK_TAB);
    // With 41 disabled the whole radio group is skipped, since its other two buttons have no
    // WS_TABSTOP.
    EXPECT_EQ(GetFocus(), item(IDOK));
    // The focus on a control's own child (as in a combo box's edit field) moves on from that
    // control.
    EnableWindow(item(41), TRUE);
    // A child of the edit and not of the dialog, so the search for the next control has to climb
    // to the dialog's own child first.
    HWND inner = CreateWindowExW(0, u"Test.Edit", u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, item(30), nullptr, nullptr, nullptr);
    ASSERT_NE(inner, nullptr);
    SetFocus(inner);
    key(VK_TAB);
    EXPECT_EQ(GetFocus(), item(41));
}

TEST_F(DialogKeysTest, ArrowsMoveWithinTheGroupAndCheckRadios) {
    SetFocus(item(41));
    key(VK_DOWN);
    EXPECT_EQ(GetFocus(), item(42));
    // The arrow also clicked the button: `buttonProc` answers that by checking 42 and clearing its
    // siblings.
    EXPECT_EQ(IsDlgButtonChecked(dlg, 42), 1u);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 41), 0u);
    key(VK_DOWN);
    key(VK_DOWN);  // wraps at the next WS_GROUP
    EXPECT_EQ(GetFocus(), item(41));
    key(VK_UP);
    // Up from the first button of the group wraps to its last.
    EXPECT_EQ(GetFocus(), item(43));
    // The edit wants arrows: they reach it instead.
    SetFocus(item(30));
    // The edit claims arrows through DLGC_WANTARROWS, so the focus stays.
    key(VK_DOWN);
    EXPECT_EQ(GetFocus(), item(30));
    CheckRadioButton(dlg, 41, 43, 41);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 41), 1u);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 43), 0u);
    CheckDlgButton(dlg, 43, 1);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 43), 1u);
}

TEST_F(DialogKeysTest, EnterEscapeAndTheDefaultButton) {
    SetFocus(item(30));
    key(VK_RETURN);  // the default push button
    EXPECT_EQ(commands(), (std::vector<int>{IDOK}));
    // The low word is the id of the default button; the high word says that there is one.
    EXPECT_EQ(SendMessageW(dlg, DM_GETDEFID, 0, 0), MAKELRESULT(IDOK, DC_HASDEFID));
    SendMessageW(dlg, DM_SETDEFID, IDCANCEL, 0);
    key(VK_RETURN);
    EXPECT_EQ(commands(), (std::vector<int>{IDCANCEL}));
    // The default id is still IDCANCEL from above, so the IDOK below can only come from the
    // focused button.
    SetFocus(item(IDOK));  // a focused push button answers Enter itself
    key(VK_RETURN);
    key(VK_ESCAPE);
    EXPECT_EQ(commands(), (std::vector<int>{IDOK, IDCANCEL}));
    // Closing the window is turned into the same command as Escape, which leaves it to the
    // procedure to end the dialog.
    SendMessageW(dlg, WM_CLOSE, 0, 0);
    EXPECT_EQ(commands(), (std::vector<int>{IDCANCEL}));
}

TEST_F(DialogKeysTest, Mnemonics) {
    SetFocus(item(IDOK));
    chr(WM_SYSCHAR, u'n');  // a label's mnemonic focuses the control after it
    EXPECT_EQ(GetFocus(), item(30));
    EXPECT_TRUE(commands().empty());
    chr(WM_CHAR, u'c');  // the edit wants characters: no mnemonic
    EXPECT_TRUE(commands().empty());
    SetFocus(item(IDOK));
    // The capital also shows that case does not matter, as the small letters above do for "&Name".
    chr(WM_CHAR, u'C');  // a button does not: the character is a mnemonic
    EXPECT_EQ(commands(), (std::vector<int>{IDCANCEL}));
    chr(WM_SYSCHAR, u'z');  // no such mnemonic: handed on
    EXPECT_TRUE(commands().empty());
    // An owner-drawn button answers its mnemonic as any push button does.
    HWND drawn = CreateWindowExW(0, u"Button", u"&Del", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, 60, 60, 30, 14,
                                 dlg, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(50)), nullptr, nullptr);
    ASSERT_NE(drawn, nullptr);
    // The letter leads to the command with the button's id, 50, though the button was added after
    // the dialog was created.
    chr(WM_SYSCHAR, u'd');
    EXPECT_EQ(commands(), (std::vector<int>{50}));
    // Messages for other windows are not the dialog's.
    HWND other = make(kClass, u"other", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10);
    MSG m = {other, WM_KEYDOWN, VK_TAB, 0, 0, {}};
    EXPECT_FALSE(IsDialogMessageW(dlg, &m));
}

// Converts text to a number and back. Spaces around the number are accepted; trailing letters, an
// empty text, a minus sign in an unsigned read and values out of range are refused with 0.
// 4294967295 is the largest unsigned value, and 2147483648 is one too many for a signed read.
TEST_F(DialogKeysTest, DialogItemIntegers) {
    struct Case {
        const char16_t* text;
        BOOL isSigned;
        BOOL ok;
        UINT value;
    } cases[] = {
        {u"42", FALSE, TRUE, 42},        {u"  -17 ", TRUE, TRUE, static_cast<UINT>(-17)},
        {u"-17", FALSE, FALSE, 0},       {u"4294967295", FALSE, TRUE, 4294967295u},
        {u"4294967296", FALSE, FALSE, 0}, {u"2147483648", TRUE, FALSE, 0},
        {u"-2147483648", TRUE, TRUE, 0x80000000u}, {u"12a", FALSE, FALSE, 0}, {u"", FALSE, FALSE, 0},
    };
    for (const Case& c : cases) {
        SetDlgItemTextW(dlg, 30, c.text);
        // Neither TRUE nor FALSE, so the check also shows that the flag was written.
        BOOL ok = 2;
        EXPECT_EQ(GetDlgItemInt(dlg, 30, &ok, c.isSigned), c.value) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        EXPECT_EQ(ok, c.ok);
    }
    SetDlgItemInt(dlg, 30, static_cast<UINT>(-5), TRUE);
    WCHAR text[16];
    GetDlgItemTextW(dlg, 30, text, 16);
    EXPECT_EQ(std::u16string(text), u"-5");
    // The same bits read as unsigned: 4294967296 - 5 = 4294967291.
    SetDlgItemInt(dlg, 30, static_cast<UINT>(-5), FALSE);
    GetDlgItemTextW(dlg, 30, text, 16);
    EXPECT_EQ(std::u16string(text), u"4294967291");
}

}  // namespace
