/*
 * Builds a dialog template in a byte vector, runs it modally and returns the id of the button that
 * closed it. PanelMessageBox measures the text, lays out icon, text and buttons in pixels and
 * writes them through AddItem, which also records each rectangle in g_places. When the dialog
 * starts, BoxProc moves the controls to those rectangles and sizes the window from g_client. These
 * globals carry the layout between the two, so it must be complete before the dialog is run.
 */
#include "panels/PanelMessageBox.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/MessageBox.h"
#include "platform/user/ResourceImage.h"
#include "platform/user/Window.h"
#include "platform/win/Resource.h"

namespace {

constexpr UINT kCaption = 29081, kTemplateFailed = 29001;
constexpr int kIconId = 2704;

struct ButtonDef {
    int id;
    UINT label;
};
constexpr ButtonDef kOk{1, 29073}, kCancel{2, 29074}, kIgnore{5, 29075}, kRetry{4, 29076}, kAbort{3, 29077}, kHelp{300, 29078},
    kYes{6, 29079}, kNo{7, 29080}, kYesAll{301, 29084}, kNoAll{302, 29085};

// The low four bits of the style pick the set, listed left to right. The default button is chosen
// by its position here, so reordering a set changes which button Enter presses.
std::vector<ButtonDef> ButtonSet(UINT style) {
    switch (style & 0xF) {
    case 0: return {kOk};
    case 1: return {kOk, kCancel};
    case 2: return {kAbort, kRetry, kIgnore};
    case 3: return {kYes, kNo, kCancel};
    case 4: return {kYes, kNo};
    case 5: return {kRetry, kCancel};
    case 14: return {kYes, kYesAll, kNo, kNoAll};
    default: return {};
    }
}

std::u16string BoxText(UINT id) {
    // Zeroed first, so an id that does not load gives an empty string; longer texts are cut at 255
    // characters.
    WCHAR buffer[256] = {};
    LoadStringW(AfxGetResourceHandle(), id, buffer, 256);
    return buffer;
}

// The template grows as items are added: words little-endian as the dialog layer reads them.
struct Template {
    std::vector<BYTE> b;
    // Every item must start on a four-byte boundary of the template, so 30 bytes are padded to 32.
    void Align() {
        while (b.size() % 4) b.push_back(0);
    }
    void Word(WORD w) {
        b.push_back(static_cast<BYTE>(w));
        b.push_back(static_cast<BYTE>(w >> 8));
    }
    void Dword(DWORD d) {
        Word(static_cast<WORD>(d));
        Word(static_cast<WORD>(d >> 16));
    }
    void String(const std::u16string& s) {
        for (char16_t c : s) Word(static_cast<WORD>(c));
        Word(0);
    }
};

int g_baseX = 8, g_baseY = 16;
std::function<void(HWND)> g_watcher;
HICON g_icon = nullptr;
// The items' places in pixels, in template order, and the client size: dialog units of the
// system's base units are not the dialog face's, so the box places its items itself.
std::vector<RECT> g_places;
SIZE g_client{};

// Appends one control to a template whose header is already written, since the count inside that
// header is raised here. The order of calls becomes the order of the controls, and g_places must
// match it entry for entry.
void AddItem(Template& t, int x, int y, int cx, int cy, int id, DWORD style, WORD atom, const std::u16string& title) {
    g_places.push_back(RECT{x, y, x + cx, y + cy});
    t.Align();
    t.Dword(style | WS_VISIBLE);
    t.Dword(0);
    // Pixels to dialog units: with a base of 8 by 16, a 100 by 28 button is 50 by 14 units. The
    // division rounds down; BoxProc restores the exact pixels.
    t.Word(static_cast<WORD>(x * 4 / g_baseX));
    t.Word(static_cast<WORD>(y * 8 / g_baseY));
    t.Word(static_cast<WORD>(cx * 4 / g_baseX));
    t.Word(static_cast<WORD>(cy * 8 / g_baseY));
    t.Word(static_cast<WORD>(id));
    t.Word(0xFFFF);
    t.Word(atom);
    t.String(title);
    t.Word(0);
    // The item count is the header's ninth byte.
    t.b[8] = static_cast<BYTE>(t.b[8] + 1);
}

INT_PTR CALLBACK BoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: {
        size_t i = 0;
        // The children are walked in template order, so the i-th child gets the i-th rectangle.
        for (HWND child = GetWindow(dialog, GW_CHILD); child && i < g_places.size(); child = GetWindow(child, GW_HWNDNEXT), ++i) {
            const RECT& r = g_places[i];
            MoveWindow(child, r.left, r.top, r.right - r.left, r.bottom - r.top, FALSE);
        }
        RECT outer{0, 0, g_client.cx, g_client.cy};
        AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongW(dialog, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongW(dialog, GWL_EXSTYLE)));
        const int w = outer.right - outer.left, h = outer.bottom - outer.top;
        SetWindowPos(dialog, nullptr, (GetSystemMetrics(SM_CXSCREEN) - w) / 2, (GetSystemMetrics(SM_CYSCREEN) - h) / 2, w, h,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        if (g_icon) SendDlgItemMessageW(dialog, kIconId, STM_SETICON, reinterpret_cast<WPARAM>(g_icon), 0);
        for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            if ((GetWindowLongW(child, GWL_STYLE) & 0xF) == BS_DEFPUSHBUTTON && GetDlgCtrlID(child) != kIconId &&
                GetDlgCtrlID(child) != -1) {
                SetFocus(child);
                break;
            }
        if (g_watcher) g_watcher(dialog);
        // FALSE keeps the focus set above; TRUE would let the dialog manager choose the control.
        return FALSE;
    }
    case WM_COMMAND:
        // Every button, Help too, closes the box with its id.
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

int PanelMessageBoxButtons(UINT style, UINT extra, int* ids, int room) {
    std::vector<ButtonDef> set = ButtonSet(style);
    if (extra & kPanelExtraHelp) set.push_back(kHelp);
    const int n = static_cast<int>(set.size());
    // Writes at most room ids, yet the full count is returned: style 3 with Help and room 2 writes
    // 6 and 7 and returns 4.
    for (int i = 0; i < n && i < room; ++i) ids[i] = set[static_cast<size_t>(i)].id;
    return n;
}

void SetPanelMessageBoxWatcher(std::function<void(HWND)> watcher) { g_watcher = std::move(watcher); }

int PanelMessageBox(HWND owner, const WCHAR* text, const WCHAR* caption, UINT style, UINT extra, UINT) {
    // A system-modal stop message without extras is the system's own box.
    if (style == 0x1010 && extra == 0) return MessageBoxW(owner, text, caption, style);
    const std::u16string body = text ? text : u"";
    const std::u16string title = caption ? std::u16string(caption) : BoxText(kCaption);
    const LONG units = GetDialogBaseUnits();
    g_baseX = std::max(1, static_cast<int>(LOWORD(units)));
    g_baseY = std::max(1, static_cast<int>(HIWORD(units)));

    // The text as the box wraps it, in the interface face, plus a margin of three characters and
    // a line.
    HDC dc = GetDC(nullptr);
    HGDIOBJ font = GetStockObject(DEFAULT_GUI_FONT);
    HGDIOBJ old = SelectObject(dc, font);
    RECT measured{0, 0, 432, 0};
    DrawTextW(dc, body.c_str(), -1, &measured, DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    LOGFONTW face{};
    GetObjectW(font, sizeof face, &face);
    const int tw = (measured.right - measured.left) + 3 * tm.tmAveCharWidth;
    const int th = (measured.bottom - measured.top) + tm.tmHeight + tm.tmExternalLeading;
    // A text measured at 200 by 16, with average width 6, line height 16 and no leading, has tw =
    // 218 and th = 32. The box is then 254 wide and takes the minimum height of 70.
    int height = std::max(th + 36, 70), width = tw + 36, x0 = 18;

    g_places.clear();
    Template t;
    t.Dword(0x80C808C0u | ((style & 0x1000) ? DS_SYSMODAL : 0));
    t.Dword(0);
    t.Word(0);  // items, counted as they are added
    t.Word(0);
    t.Word(0);
    t.Word(0);  // size, set at the end
    t.Word(0);
    t.Word(0);  // no menu
    t.Word(0);  // the dialog class
    t.String(title);
    t.Word(8);
    t.String(face.lfFaceName);
    t.Align();

    g_icon = nullptr;
    const UINT iconKind = style & 0xF0;
    LPCWSTR iconName = iconKind == 0x10 ? IDI_HAND : iconKind == 0x20 ? IDI_QUESTION : iconKind == 0x30 ? IDI_EXCLAMATION
                       : iconKind == 0x40                              ? IDI_ASTERISK
                                                                       : nullptr;
    if (iconName) {
        g_icon = LoadIconW(nullptr, iconName);
        const int iw = GetSystemMetrics(SM_CXICON), ih = GetSystemMetrics(SM_CYICON);
        x0 += 18 + iw;
        // With a 32-pixel icon the text starts at x0 = 68 and the 254 becomes 322.
        width += x0;
        AddItem(t, 18, (height - ih) / 2, iw, ih, kIconId, WS_CHILD | SS_ICON, 0x0082, u"");
    }
    AddItem(t, x0, (height - th) / 2, tw, th, -1, WS_CHILD, 0x0082, body);

    std::vector<ButtonDef> set = ButtonSet(style);
    if (extra & kPanelExtraHelp) set.push_back(kHelp);
    const int n = static_cast<int>(set.size()), row = 108 * n - 8;
    // Buttons are 100 wide with gaps of 8. Four need 424, more than 322 - 68 = 254, so the box
    // grows to 68 + 16 + 424 = 508 and the row starts at 42.
    if (width - x0 < row) width = x0 + 16 + row;
    // Position counted from 1 across the set, Help included: with Yes, No, Cancel and Help, the
    // fourth is Help.
    int def = (style & 0xF00) == 0x100 ? 2 : (style & 0xF00) == 0x200 ? 3 : 1;
    if (extra & kPanelExtraFourthDefault) def = 4;
    for (int i = 0; i < n; ++i) {
        const ButtonDef& b = set[static_cast<size_t>(i)];
        AddItem(t, (width - row) / 2 + 108 * i, height, 100, 28, b.id,
                WS_CHILD | WS_TABSTOP | (i + 1 == def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), 0x0080, BoxText(b.label));
    }
    height += 38;
    g_client = SIZE{width, height};
    const WORD cx = static_cast<WORD>(width * 4 / g_baseX), cy = static_cast<WORD>(height * 8 / g_baseY);
    // The header's width and height words, low byte first, can be filled in only now that the
    // button row has settled the size.
    t.b[14] = static_cast<BYTE>(cx);
    t.b[15] = static_cast<BYTE>(cx >> 8);
    t.b[16] = static_cast<BYTE>(cy);
    t.b[17] = static_cast<BYTE>(cy >> 8);
    const INT_PTR result =
        DialogBoxIndirectParamSizedW(AfxGetResourceHandle(), t.b.data(), static_cast<DWORD>(t.b.size()), owner, BoxProc, 0);
    g_icon = nullptr;
    // Button ids come from a LOWORD and cannot be negative, so this means the dialog was not made.
    if (result < 0) {
        MessageBoxW(owner, BoxText(kTemplateFailed).c_str(), title.c_str(), MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    return static_cast<int>(result);
}

int PanelMessageBoxById(HWND owner, UINT textId, UINT style) {
    if ((style & 0xF0) == 0) style |= MB_ICONINFORMATION;
    // The Help flag keeps even style 0x1010 away from the system box. The temporary string lives
    // until the call returns, so the text stays valid while the box is up.
    return PanelMessageBox(owner, BoxText(textId).c_str(), nullptr, style, kPanelExtraHelp, 0);
}
