/*
 * Registers a window class on demand, keeps a single popup of that class in a file-level pointer,
 * and rewrites its title for each announcement. Creation fills the pointer, announcing needs it
 * filled, and destroying empties it so that a later creation starts afresh.
 */
#include "app/AccessibilityWnd.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "platform/win/Module.h"

namespace {
CAccessibilityWnd* g_accessibilityWnd = nullptr;
constexpr LPCWSTR kAccessClass = u"FWACCESS";

bool AccessHeadless() {
    // An unset or empty variable counts as headless, just like the word itself.
    const char* d = std::getenv("TALVO_DISPLAY");
    return !d || !*d || std::strcmp(d, "headless") == 0;
}

std::string AccessUtf8(LPCWSTR text) {
    std::string out;
    for (const WCHAR* p = text; p && *p; ++p) {
        unsigned c = *p;
        // A surrogate pair becomes one code point: D83D DE00 gives 0x1F600, written as F0 9F 98
        // 80. Reading p[1] stays in bounds, since at worst it is the terminating zero, which fails
        // the range test.
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unsigned(p[1]) - 0xDC00);
            ++p;
        }
        if (c < 0x80) out += char(c);
        else if (c < 0x800) { out += char(0xC0 | (c >> 6)); out += char(0x80 | (c & 0x3F)); }
        else if (c < 0x10000) { out += char(0xE0 | (c >> 12)); out += char(0x80 | ((c >> 6) & 0x3F)); out += char(0x80 | (c & 0x3F)); }
        else { out += char(0xF0 | (c >> 18)); out += char(0x80 | ((c >> 12) & 0x3F)); out += char(0x80 | ((c >> 6) & 0x3F)); out += char(0x80 | (c & 0x3F)); }
    }
    return out;
}
}  // namespace

BOOL CAccessibilityWnd::PreCreateWindow(CREATESTRUCT& cs) {
    HINSTANCE inst = GetModuleHandleW(nullptr);
    WNDCLASSW wc{};
    // The class is registered only when the lookup fails, so a window made again after destruction
    // reuses it.
    if (!GetClassInfoW(inst, kAccessClass, &wc)) {
        wc = WNDCLASSW{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = inst;
        wc.hCursor = LoadCursorW(nullptr, IDC_WAIT);
        wc.lpszClassName = kAccessClass;
        if (!RegisterClassW(&wc)) return FALSE;
    }
    cs.lpszClass = kAccessClass;
    return TRUE;
}

CAccessibilityWnd* CreateAccessibilityWindow(int mode) {
    // With a window already there, mode is ignored and its visibility stays as first chosen.
    if (g_accessibilityWnd) return g_accessibilityWnd;
    auto* wnd = new (std::nothrow) CAccessibilityWnd;
    if (!wnd) return nullptr;
    DWORD style = WS_POPUP | WS_CAPTION | (mode == 3 ? WS_VISIBLE : 0);
    const int height = GetSystemMetrics(SM_CYSMCAPTION) + 2;
    if (!wnd->CreateEx(WS_EX_TOOLWINDOW, kAccessClass, u"_access_", style, 0, 0, 400, height, nullptr, nullptr)) {
        delete wnd;
        return nullptr;
    }
    // Stored only after CreateEx succeeds, so the getter never hands out a window that failed to
    // open.
    g_accessibilityWnd = wnd;
    return wnd;
}

void DestroyAccessibilityWindow() {
    if (!g_accessibilityWnd) return;
    if (g_accessibilityWnd->m_hWnd) g_accessibilityWnd->DestroyWindow();
    delete g_accessibilityWnd;
    g_accessibilityWnd = nullptr;
}

CAccessibilityWnd* GetAccessibilityWindow() { return g_accessibilityWnd; }

BOOL AnnounceAccessibleText(LPCWSTR text, int mode) {
    // Modes 0 and 1 leave before the title is touched.
    if (mode < 2 || !g_accessibilityWnd || !g_accessibilityWnd->m_hWnd) return FALSE;
    g_accessibilityWnd->SetWindowText(text ? text : u"");
    // Without a real display no screen reader can follow the title: the log stands in for it.
    if (AccessHeadless()) std::fprintf(stderr, "accessibility: %s\n", AccessUtf8(text).c_str());
    return TRUE;
}
