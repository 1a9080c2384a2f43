/*
 * Registers the window classes of the controls and holds the helpers their procedures share.
 * Notifications and colour requests both find their receiver through NotifyTarget, so a popup with
 * a target property reports to the window named there. The font and text helpers return usable
 * values even when nothing was set or a measurement fails.
 */
#include "platform/user/ControlCommon.h"

#include "platform/gdi/Gdi.h"
#include "platform/user/ControlInternal.h"
#include "platform/user/Input.h"
#include "platform/win/Text.h"

namespace talvo::user {

void RegisterButtonClass();
void RegisterStaticClass();
void RegisterEditClass();
void RegisterListBoxClass();
void RegisterComboBoxClass();
void RegisterScrollBarClass();
void RegisterCommonControlClasses();
void RegisterListControlClasses();

void RegisterControlClasses() {
    RegisterButtonClass();
    RegisterStaticClass();
    RegisterEditClass();
    RegisterListBoxClass();
    RegisterComboBoxClass();
    RegisterScrollBarClass();
    RegisterCommonControlClasses();
    RegisterListControlClasses();
}

void RegisterControlClass(LPCWSTR name, WNDPROC proc, UINT style, HCURSOR cursor, int background) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.style = style | CS_GLOBALCLASS;
    wc.lpfnWndProc = proc;
    wc.cbWndExtra = static_cast<int>(sizeof(void*));
    wc.hCursor = cursor;
    // Windows takes a system colour index plus one as a brush, since index 0 would look like none:
    // COLOR_WINDOW, 5, becomes 6. A negative index means no brush.
    wc.hbrBackground = background < 0 ? nullptr : reinterpret_cast<HBRUSH>(static_cast<intptr_t>(background + 1));
    wc.lpszClassName = name;
    RegisterClassExW(&wc);
}

// The property wins over parent and owner, because the owner Windows keeps for a popup is a
// top-level window.
HWND NotifyTarget(HWND hwnd) {
    if (HANDLE target = GetPropW(hwnd, kNotifyTargetProp)) return reinterpret_cast<HWND>(target);
    if (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD) return GetParent(hwnd);
    return GetWindow(hwnd, GW_OWNER);
}

void NotifyParent(HWND hwnd, UINT code) {
    HWND parent = NotifyTarget(hwnd);
    if (!parent) return;
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(hwnd)), static_cast<WORD>(code)),
                 reinterpret_cast<LPARAM>(hwnd));
}

HBRUSH ControlColor(HWND hwnd, HDC dc, UINT message) {
    HWND parent = NotifyTarget(hwnd);
    LRESULT r = parent ? SendMessageW(parent, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd))
                       : DefWindowProcW(hwnd, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd));
    // A parent that answers nothing gets the default colours.
    if (!r) r = DefWindowProcW(hwnd, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd));
    return reinterpret_cast<HBRUSH>(r);
}

HFONT ControlFont(HFONT set) {
    return set ? set : reinterpret_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

int FontHeight(HDC dc) {
    TEXTMETRICW tm = {};
    GetTextMetricsW(dc, &tm);
    // Not 0 even if measuring fails: callers divide by it.
    return tm.tmHeight > 0 ? tm.tmHeight : 13;
}

int FontAverageWidth(HDC dc) {
    static const char16_t kAlphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE sz = {};
    if (!GetTextExtentPoint32W(dc, kAlphabet, 52, &sz) || sz.cx <= 0) return 0;
    // Halves with rounding: 338 pixels for the 52 letters give 338 / 26 = 13, then 14 / 2 = 7 for
    // an average of 6.5.
    return (sz.cx / 26 + 1) / 2;
}

bool ControlCaptionLayout(HWND hwnd, HDC dc, RECT* area, UINT* format) {
    WCHAR cls[16] = {};
    GetClassNameW(hwnd, cls, 16);
    if (lstrcmpiW(cls, u"Button") == 0) return ButtonCaptionLayout(hwnd, dc, area, format);
    if (lstrcmpiW(cls, u"Static") == 0) return StaticCaptionLayout(hwnd, area, format);
    return false;
}

}  // namespace talvo::user
