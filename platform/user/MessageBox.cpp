/*
 * Asks the user a question in a modal box, or answers it with the default button when there is no
 * real display. MessageBoxW checks the type and the owner, then passes the question to the current
 * display. ShowMessageBox fills a Box on its stack, builds a dialog template in memory and runs it
 * modally. boxProc receives the Box at WM_INITDIALOG, has layout measure and place everything, and
 * ends the dialog with the pressed button's ID. The Box must outlive the dialog, which it does
 * because the modal call returns only once the dialog is over.
 */
#include "platform/user/MessageBox.h"

#include <algorithm>
#include <atomic>

#include "platform/gdi/Gdi.h"
#include "platform/user/CommonDialogInternal.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Display.h"
#include "platform/user/DisplayServices.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "platform/user/Input.h"
#include "platform/win/Errors.h"
#include "platform/win/Thread.h"

namespace {

// The buttons of a box type, left to right; 0 ends the list.
const int* buttonsOf(UINT type) {
    // The row number is the MB_ type value, so the rows must stay in the order of MB_OK to
    // MB_CANCELTRYCONTINUE. Four columns hold three buttons and the closing 0.
    static const int kButtons[7][4] = {
        {IDOK, 0},
        {IDOK, IDCANCEL, 0},
        {IDABORT, IDRETRY, IDIGNORE, 0},
        {IDYES, IDNO, IDCANCEL, 0},
        {IDYES, IDNO, 0},
        {IDRETRY, IDCANCEL, 0},
        {IDCANCEL, IDTRYAGAIN, IDCONTINUE, 0},
    };
    // The mask leaves 0 to 15 but only 0 to 6 have a row; the rest give null, which callers report
    // as an invalid parameter. Type 0x24 gives row 4: Yes and No.
    UINT set = type & MB_TYPEMASK;
    return set < 7 ? kButtons[set] : nullptr;
}

int countOf(const int* buttons) {
    int n = 0;
    while (buttons[n]) ++n;
    return n;
}

int defaultOf(const int* buttons, UINT type) {
    // MB_DEFBUTTON2 (0x100) becomes index 1, so MB_YESNO defaults to IDNO. An index past the last
    // button, such as MB_DEFBUTTON4 on the same box, falls back to the first.
    int index = static_cast<int>((type & MB_DEFMASK) >> 8);
    return buttons[index < countOf(buttons) ? index : 0];
}

const char16_t* labelOf(int id) {
    // An ampersand marks the access key and is not shown, so layout strips it before measuring.
    switch (id) {
    case IDOK: return u"OK";
    case IDCANCEL: return u"Cancel";
    case IDABORT: return u"&Abort";
    case IDRETRY: return u"&Retry";
    case IDIGNORE: return u"&Ignore";
    case IDYES: return u"&Yes";
    case IDNO: return u"&No";
    case IDTRYAGAIN: return u"&Try Again";
    case IDCONTINUE: return u"&Continue";
    default: return u"";
    }
}

// ---- The box on a real display ----

struct Box {
    std::u16string text;
    UINT type = 0;
    // Points into the static table of buttonsOf, so it is never freed.
    const int* buttons = nullptr;
    int def = IDOK;
    // Both rectangles are in client coordinates; layout writes them, and boxProc reads them to
    // place the text and paint the icon.
    RECT textRect = {};
    RECT iconRect = {};
};

// Pixels, not dialog units: layout passes them straight to MoveWindow.
const int kMargin = 12, kIcon = 32, kGap = 12, kButtonWidth = 75, kButtonHeight = 23, kButtonGap = 6;

// Draws the shape first and the mark over it. The exclamation is a triangle with an edge; the
// other kinds are discs, red for MB_ICONHAND and blue otherwise.
void drawIcon(HDC dc, const RECT& r, UINT icon) {
    // With the null pen the discs get no outline; the triangle swaps in its own edge pen for a
    // moment.
    HGDIOBJ none = GetStockObject(NULL_PEN);
    HGDIOBJ oldPen = SelectObject(dc, none);
    HBRUSH fill = nullptr;
    const char16_t* mark = u"";
    COLORREF markColor = RGB(255, 255, 255);
    if (icon == MB_ICONEXCLAMATION) {
        fill = CreateSolidBrush(RGB(250, 200, 30));
        HGDIOBJ oldBrush = SelectObject(dc, fill);
        HPEN edge = CreatePen(PS_SOLID, 1, RGB(120, 90, 0));
        SelectObject(dc, edge);
        POINT tri[3] = {{(r.left + r.right) / 2, r.top + 1}, {r.right - 1, r.bottom - 2}, {r.left + 1, r.bottom - 2}};
        Polygon(dc, tri, 3);
        // Brush and pen go out of the DC before they are deleted, since a GDI object must not be
        // deleted while selected.
        SelectObject(dc, oldBrush);
        SelectObject(dc, none);
        DeleteObject(edge);
        mark = u"!";
        markColor = RGB(0, 0, 0);
    } else {
        fill = CreateSolidBrush(icon == MB_ICONHAND ? RGB(210, 35, 35) : RGB(30, 90, 200));
        HGDIOBJ oldBrush = SelectObject(dc, fill);
        Ellipse(dc, r.left, r.top, r.right, r.bottom);
        SelectObject(dc, oldBrush);
        mark = icon == MB_ICONHAND ? u"\u00d7" : icon == MB_ICONQUESTION ? u"?" : u"i";
    }
    SelectObject(dc, oldPen);
    DeleteObject(fill);
    HFONT font = CreateFontW(icon == MB_ICONHAND ? -30 : -22, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS, u"Arial");
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, markColor);
    RECT t = r;
    // A triangle is widest at its base, so the mark moves down: 6 pixels off the top shift the
    // vertical centre by 3.
    if (icon == MB_ICONEXCLAMATION) t.top += 6;
    DrawTextW(dc, mark, -1, &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, oldFont);
    DeleteObject(font);
}

// Sizes the box to its text (wrapped at a width the screen allows), places the icon, the text and
// the buttons, and centres the box on its owner (or the screen).
void layout(HWND dlg, Box* box) {
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(dlg, WM_GETFONT, 0, 0));
    HDC dc = GetDC(dlg);
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Text wraps at five eighths of the work area, but not below 200 pixels: 1920 wide gives 1200.
    int maxText = std::max<int>(200, static_cast<int>((work.right - work.left) * 5 / 8));
    RECT text = {0, 0, maxText, 0};
    // DT_CALCRECT draws nothing; it shrinks the rectangle to the widest line and sets its height.
    // DT_NOPREFIX keeps ampersands in the message as plain characters.
    DrawTextW(dc, box->text.c_str(), -1, &text, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
    int buttonWidth = kButtonWidth;
    int n = countOf(box->buttons);
    for (int i = 0; i < n; ++i) {
        SIZE s = {};
        std::u16string label = labelOf(box->buttons[i]);
        label.erase(std::remove(label.begin(), label.end(), u'&'), label.end());
        GetTextExtentPoint32W(dc, label.c_str(), static_cast<int>(label.size()), &s);
        // All buttons share one width, that of the widest label plus 16 pixels, and at least
        // kButtonWidth.
        buttonWidth = std::max<int>(buttonWidth, s.cx + 16);
    }
    WCHAR caption[256] = {};
    int captionLength = GetWindowTextW(dlg, caption, 256);
    SIZE captionSize = {};
    GetTextExtentPoint32W(dc, caption, captionLength, &captionSize);
    if (old) SelectObject(dc, old);
    ReleaseDC(dlg, dc);

    bool icon = (box->type & MB_ICONMASK) != 0;
    int textWidth = text.right - text.left, textHeight = std::max<int>(text.bottom - text.top, 13);
    int iconSpace = icon ? kIcon + kGap : 0;
    int buttonsWidth = n * buttonWidth + (n - 1) * kButtonGap;
    // The widest of text row, button row and caption decides. Two buttons of 75 take 156 with
    // their gap, so they need at least 180 with margins.
    int width = std::max({kMargin * 2 + iconSpace + textWidth, kMargin * 2 + buttonsWidth,
                          static_cast<int>(captionSize.cx) + 60});
    width = std::min<int>(width, work.right - work.left);
    int top = std::max(textHeight, icon ? kIcon : 0);
    int height = kMargin + top + kMargin + kButtonHeight + kMargin;
    box->iconRect = {kMargin, kMargin, kMargin + kIcon, kMargin + kIcon};
    // Text shorter than the icon is centred beside it: a height of 13 starts at 12 + 9 = 21.
    // Taller text starts at the margin.
    int textTop = kMargin + (icon && textHeight < kIcon ? (kIcon - textHeight) / 2 : 0);
    box->textRect = {kMargin + iconSpace, textTop, kMargin + iconSpace + textWidth, textTop + textHeight};

    int x = (width - buttonsWidth) / 2, y = height - kMargin - kButtonHeight;
    for (int i = 0; i < n; ++i, x += buttonWidth + kButtonGap) {
        HWND b = GetDlgItem(dlg, box->buttons[i]);
        // The template gave the buttons only placeholder positions; they get their real ones here.
        MoveWindow(b, x, y, buttonWidth, kButtonHeight, FALSE);
    }

    RECT frame = {0, 0, width, height};
    // Turns the wanted client size into a window size, using the dialog's own styles.
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(dlg, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongW(dlg, GWL_EXSTYLE)));
    // The frame may keep a minimum size of its own: centre what it took.
    SetWindowPos(dlg, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    GetWindowRect(dlg, &frame);
    int fw = frame.right - frame.left, fh = frame.bottom - frame.top;
    RECT around = work;
    // A hidden owner gives no useful place, so the box is then centred on the work area.
    if (HWND owner = GetWindow(dlg, GW_OWNER); owner && IsWindowVisible(owner)) GetWindowRect(owner, &around);
    // std::clamp needs its upper bound no smaller than its lower one, hence the inner max: a box
    // wider than the work area sits at its left edge.
    int left = std::clamp<int>((around.left + around.right - fw) / 2, work.left, std::max<int>(work.left, work.right - fw));
    int topPos = std::clamp<int>((around.top + around.bottom - fh) / 2, work.top, std::max<int>(work.top, work.bottom - fh));
    // Without a topmost flag, SWP_NOZORDER makes the null insert-after handle count for nothing.
    SetWindowPos(dlg, (box->type & (MB_TOPMOST | MB_SYSTEMMODAL)) ? HWND_TOPMOST : nullptr, left, topPos, 0, 0,
                 SWP_NOSIZE | SWP_NOACTIVATE | ((box->type & (MB_TOPMOST | MB_SYSTEMMODAL)) ? 0u : static_cast<UINT>(SWP_NOZORDER)));
}

INT_PTR CALLBACK boxProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until WM_INITDIALOG has stored the pointer, so the later cases check it first.
    Box* box = reinterpret_cast<Box*>(GetWindowLongPtrW(dlg, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        box = reinterpret_cast<Box*>(lParam);
        SetWindowLongPtrW(dlg, DWLP_USER, lParam);
        // Must run before the label is created, because it fills textRect.
        layout(dlg, box);
        // The text is a static control of its own, as the system's boxes have, so that it is a
        // window with the text as its name.
        {
            const RECT& t = box->textRect;
            HWND label = CreateWindowExW(0, u"Static", box->text.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, t.left, t.top,
                                         t.right - t.left, t.bottom - t.top, dlg, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(0xFFFF)),
                                         nullptr, nullptr);
            // The label is not part of the template, so it has to be given the dialog's font here.
            if (label) SendMessageW(label, WM_SETFONT, SendMessageW(dlg, WM_GETFONT, 0, 0), FALSE);
        }
        SendMessageW(dlg, DM_SETDEFID, static_cast<WPARAM>(box->def), 0);
        HWND def = GetDlgItem(dlg, box->def);
        SetFocus(def);
        return FALSE;  // the focus is set
    }
    case WM_PAINT: {
        if (!box) return FALSE;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(dlg, &ps);
        if (!dc) return TRUE;
        UINT icon = box->type & MB_ICONMASK;
        if (icon == MB_ICONHAND || icon == MB_ICONQUESTION || icon == MB_ICONEXCLAMATION || icon == MB_ICONASTERISK)
            drawIcon(dc, box->iconRect, icon);
        EndPaint(dlg, &ps);
        return TRUE;
    }
    case WM_COMMAND: {
        // Clicks arrive with code 0 and accelerators with 1; higher codes are other notifications
        // and no answer.
        if (!box || HIWORD(wParam) > 1) return FALSE;
        int id = LOWORD(wParam);
        int n = countOf(box->buttons);
        // Only an ID the box really offers can end it.
        if (std::find(box->buttons, box->buttons + n, id) != box->buttons + n) {
            EndDialog(dlg, id);
        } else if (id == IDCANCEL && n == 1 && box->buttons[0] == IDOK) {
            EndDialog(dlg, IDOK);  // Escape (or the close box) on a box of OK alone
        } else if (id == IDCANCEL) {
            MessageBeep(0);  // no answer for Escape: the box stays
        }
        return TRUE;
    }
    default: return FALSE;
    }
}

// Remembers just the windows disableOne switched off, so that those disabled beforehand stay
// disabled afterwards.
struct Disabled {
    std::vector<HWND> windows;
};

BOOL CALLBACK disableOne(HWND w, LPARAM param) {
    auto* d = reinterpret_cast<Disabled*>(param);
    if (IsWindowEnabled(w) && IsWindowVisible(w)) {
        EnableWindow(w, FALSE);
        d->windows.push_back(w);
    }
    return TRUE;
}

}  // namespace

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    if (!buttonsOf(type)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (owner && !IsWindow(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return Display().AskMessageBox(owner, text, caption, type);
}

namespace talvo::user {

const int* MessageBoxButtons(UINT type) { return buttonsOf(type); }

int HeadlessMessageBox(HWND, LPCWSTR, LPCWSTR, UINT type) {
    const int* buttons = buttonsOf(type);
    if (!buttons) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return defaultOf(buttons, type);
}

// Runs the box on the calling thread and returns the button's ID, or 0 with the last error set.
int ShowMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    Box box;
    box.text = text ? text : u"";
    box.type = type;
    box.buttons = buttonsOf(type);
    if (!box.buttons) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    box.def = defaultOf(box.buttons, type);
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_3DLOOK;
    // A null caption becomes "Error", while an empty one stays empty. The size is provisional, as
    // layout sets the final one.
    commdlg::TemplateBuilder t(style, 100, 40, caption ? caption : u"Error");
    for (int i = 0; box.buttons[i]; ++i) {
        DWORD b = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (box.buttons[i] == box.def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) |
                  (i == 0 ? WS_GROUP : 0u);
        t.Item(0x80, static_cast<WORD>(box.buttons[i]), b, 0, 0, 10, 10, labelOf(box.buttons[i]));
    }
    // A task-modal box without an owner stops input to every window of this thread.
    Disabled disabled;
    // Done before the dialog exists, so the box does not disable itself.
    if (!owner && (type & MB_TASKMODAL))
        EnumThreadWindows(GetCurrentThreadId(), disableOne, reinterpret_cast<LPARAM>(&disabled));
    UINT sound = type & MB_ICONMASK;
    MessageBeep(sound ? sound : MB_OK);
    INT_PTR answer = DialogBoxIndirectParamSizedW(nullptr, t.Data(), t.Size(), owner, boxProc,
                                                  reinterpret_cast<LPARAM>(&box));
    // A window may have been destroyed while the box was up, so each handle is checked again.
    for (HWND w : disabled.windows)
        if (IsWindow(w)) EnableWindow(w, TRUE);
    // Button IDs start at 1, so 0 and negative results cannot be answers.
    if (answer <= 0) {
        // The box could not be made or was destroyed unanswered: a failure, not an answer.
        if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    return static_cast<int>(answer);
}

}  // namespace talvo::user
