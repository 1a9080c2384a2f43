// Shared helpers of the window-class tests: a dialog template writer and a message pump.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mfc/Wnd.h"
#include "platform/user/Display.h"
#include "tests/support/MessageBoxScript.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"

namespace talvotest {

// Writes a dialog template field by field, as a resource compiler lays it out.
struct DlgTemplate {
    std::vector<BYTE> b;
    void w16(unsigned v) {
        b.push_back(static_cast<BYTE>(v));
        b.push_back(static_cast<BYTE>(v >> 8));
    }
    void w32(DWORD v) {
        w16(v & 0xFFFF);
        w16(v >> 16);
    }
    void str(const std::u16string& s) {
        for (char16_t c : s) w16(c);
        w16(0);
    }
    void header(DWORD style, WORD count, short cx, short cy, const std::u16string& title) {
        w32(style);
        w32(0);
        w16(count);
        w16(10);
        w16(10);
        w16(static_cast<WORD>(cx));
        w16(static_cast<WORD>(cy));
        w16(0);  // no menu
        w16(0);  // the dialog class
        str(title);
    }
    void item(const std::u16string& cls, const std::u16string& title, DWORD style, short x, short y, short cx, short cy,
              WORD id) {
        while (b.size() % 4) b.push_back(0);
        w32(style | WS_CHILD | WS_VISIBLE);
        w32(0);
        w16(static_cast<WORD>(x));
        w16(static_cast<WORD>(y));
        w16(static_cast<WORD>(cx));
        w16(static_cast<WORD>(cy));
        w16(id);
        str(cls);
        str(title);
        w16(0);
    }
};

inline void pumpMessages() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// The centre of a window in screen coordinates.
inline POINT centreOf(HWND h) {
    RECT rc;
    GetWindowRect(h, &rc);
    return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
}

class FrameworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        DisplayResetInput();
        MessageBoxClearLog();
        MessageBoxClearScript();
        pumpMessages();
    }
    void TearDown() override {
        pumpMessages();
        CWnd::DeleteTempMap();
        DisplayResetInput();
        MessageBoxClearScript();
    }
};

// With the program's resource library loaded and made the resource handle.
class ResourceFrameworkTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        library = LoadLibraryW(u"ZIZIZU14.dll");
        ASSERT_NE(library, nullptr);
        AfxSetResourceHandle(library);
    }
    void TearDown() override {
        if (library) FreeLibrary(library);
        library = nullptr;
        FrameworkTest::TearDown();
    }
    HMODULE library = nullptr;
};

}  // namespace talvotest
