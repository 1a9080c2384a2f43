// Every dialog template of the resource library, built in the program's dialog font: each caption
// fits where its control draws it (measured by the text layer that draws it), no two visible
// controls overlap, and each lies inside its dialog.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"
#include "platform/win/Text.h"
#include "tests/support/Contrast.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/WindowFontMetrics.h"

namespace {

struct TemplateHead {
    int id;
    bool child;
};

// The templates the library is built from, by id, and whether each is a page of another window.
std::vector<TemplateHead> templateHeads() {
    std::ifstream in(std::string(TALVO_TEST_DATA) + "/../../resources/ZIZIZU14/dialogs.txt");
    std::vector<TemplateHead> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("dialog ", 0) != 0) continue;
        std::istringstream words(line.substr(7));
        TemplateHead h{};
        words >> h.id;
        h.child = line.size() > 6 && line.compare(line.size() - 6, 6, " child") == 0;
        out.push_back(h);
    }
    return out;
}

INT_PTR CALLBACK layoutProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

std::u16string textOf(HWND hwnd) {
    WCHAR buf[512] = {};
    GetWindowTextW(hwnd, buf, 512);
    return buf;
}

std::string narrow(const std::u16string& s) { return Utf16ToUtf8(s); }

struct Placed {
    HWND hwnd;
    int id;
    RECT rc;  // in the dialog's client coordinates
    bool container;
};

bool isEmptyStatic(HWND hwnd) {
    WCHAR cls[32] = {};
    GetClassNameW(hwnd, cls, 32);
    return lstrcmpiW(cls, u"Static") == 0 && GetWindowTextLengthW(hwnd) == 0;
}

bool contains(const RECT& outer, const RECT& inner) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right && inner.bottom <= outer.bottom;
}

// Two controls that may share pixels: a group box or frame with anything, a stack of alternatives
// in one place (the dialog shows one of them), or a control on an empty static that marks the
// area the dialog draws itself.
bool mayOverlap(const Placed& a, const Placed& b) {
    if (a.container || b.container || EqualRect(&a.rc, &b.rc)) return true;
    return (isEmptyStatic(a.hwnd) && contains(a.rc, b.rc)) || (isEmptyStatic(b.hwnd) && contains(b.rc, a.rc));
}

bool isContainer(HWND hwnd) {
    WCHAR cls[32] = {};
    GetClassNameW(hwnd, cls, 32);
    const DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
    if (lstrcmpiW(cls, u"Button") == 0) return (style & BS_TYPEMASK) == BS_GROUPBOX;
    if (lstrcmpiW(cls, u"Static") == 0) {
        const DWORD type = style & SS_TYPEMASK;
        return type == SS_ETCHEDFRAME || type == SS_BLACKFRAME || type == SS_GRAYFRAME || type == SS_WHITEFRAME;
    }
    return false;
}

// What is wrong with one caption, or nothing.
std::string captionFault(HWND control) {
    std::u16string text = textOf(control);
    if (text.empty()) return {};
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    RECT area;
    UINT format = 0;
    std::string fault;
    if (talvo::user::ControlCaptionLayout(control, dc, &area, &format) &&
        !(format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS))) {
        RECT need = {0, 0, area.right - area.left, 0};
        DrawTextW(dc, text.c_str(), -1, &need, (format & ~(DT_VCENTER | DT_BOTTOM | DT_CENTER | DT_RIGHT)) | DT_CALCRECT);
        const int w = need.right - need.left, h = need.bottom - need.top;
        if (w > area.right - area.left || h > area.bottom - area.top) {
            std::ostringstream o;
            o << "\"" << narrow(text) << "\" needs " << w << "x" << h << " px where " << area.right - area.left << "x"
              << area.bottom - area.top << " are drawn";
            fault = o.str();
        }
    }
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return fault;
}

class DialogLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        module = LoadLibraryW(u"ZIZIZU14.dll");
        ASSERT_NE(module, nullptr) << "the resource library is not beside the test program";
        host = CreateWindowExW(0, u"Static", u"host", WS_OVERLAPPEDWINDOW, 0, 0, 1600, 1000, nullptr, nullptr,
                               nullptr, nullptr);
        ASSERT_NE(host, nullptr);
    }
    void TearDown() override {
        if (host) DestroyWindow(host);
        if (module) FreeLibrary(module);
    }
    HMODULE module = nullptr;
    HWND host = nullptr;
};

// Dialog units in pixels, and the dialog font's line height.
struct Units {
    int x, y, line;
};

Units dialogUnits(HWND dlg) {
    RECT units = {0, 0, 4, 8};
    MapDialogRect(dlg, &units);
    const TEXTMETRICW tm = talvotest::WindowFontMetrics(dlg);
    return {static_cast<int>(units.right), static_cast<int>(units.bottom), static_cast<int>(tm.tmHeight)};
}

// The templates are laid out in units of 6 by 13 pixels: the interface face gives exactly those,
// its line being the height unit.
TEST_F(DialogLayoutTest, DialogUnitsComeFromTheInterfaceFace) {
    HWND dlg = CreateDialogParamW(module, MAKEINTRESOURCEW(300), nullptr, layoutProc, 0);
    ASSERT_NE(dlg, nullptr);
    const Units u = dialogUnits(dlg);
    EXPECT_EQ(u.x, 6);
    EXPECT_EQ(u.y, 13);
    EXPECT_EQ(u.line, u.y);
    DestroyWindow(dlg);
}

// Without the chosen face fontconfig takes the next family, and the templates still fit: the
// same checks in a run of this program that may not have it.
TEST_F(DialogLayoutTest, TemplatesStillFitWhenTheInterfaceFaceIsMissing) {
    talvotest::TempDir dir;
    const std::string conf = dir.file("fonts.conf");
    std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<fontconfig>\n"
                           "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
                           "  <selectfont><rejectfont><pattern><patelt name=\"family\"><string>Liberation Sans</string>"
                           "</patelt></pattern></rejectfont></selectfont>\n</fontconfig>\n";
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    const talvotest::ToolRun run = talvotest::RunTool(
        "FONTCONFIG_FILE='" + conf + "' '" + std::string(self, static_cast<size_t>(n)) +
        "' --gtest_filter=DialogLayoutTest.EveryTemplateShowsItsTextsWholeAndNoControlOverAnother 2>&1");
    EXPECT_TRUE(run.Ok()) << run.out;
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
    // The wider fallback face was taken, and the dialog units grew with it.
    EXPECT_NE(run.out.find("dialog units 7x14"), std::string::npos) << run.out;
}

TEST_F(DialogLayoutTest, EveryTemplateShowsItsTextsWholeAndNoControlOverAnother) {
    const std::vector<TemplateHead> heads = templateHeads();
    ASSERT_GT(heads.size(), 100u) << "the templates' source was not found";
    if (HWND probe = CreateDialogParamW(module, MAKEINTRESOURCEW(300), nullptr, layoutProc, 0)) {
        const Units u = dialogUnits(probe);
        std::printf("dialog units %dx%d\n", u.x, u.y);
        DestroyWindow(probe);
    }
    std::vector<std::string> faults;
    for (const TemplateHead& head : heads) {
        HWND dlg = CreateDialogParamW(module, MAKEINTRESOURCEW(head.id), head.child ? host : nullptr, layoutProc, 0);
        if (!dlg) {
            faults.push_back("dialog " + std::to_string(head.id) + " was not made");
            continue;
        }
        RECT client;
        GetClientRect(dlg, &client);
        std::vector<Placed> placed;
        for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            if (!(GetWindowLongW(c, GWL_STYLE) & WS_VISIBLE)) continue;
            Placed p{c, GetDlgCtrlID(c), {}, isContainer(c)};
            GetWindowRect(c, &p.rc);
            MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&p.rc), 2);
            placed.push_back(p);
            const std::string where = "dialog " + std::to_string(head.id) + " control " + std::to_string(p.id);
            std::string fault = captionFault(c);
            if (!fault.empty()) faults.push_back(where + ": " + fault);
            if (p.rc.left < 0 || p.rc.top < 0 || p.rc.right > client.right || p.rc.bottom > client.bottom)
                faults.push_back(where + " reaches outside its dialog");
        }
        for (size_t i = 0; i < placed.size(); ++i) {
            for (size_t j = i + 1; j < placed.size(); ++j) {
                if (mayOverlap(placed[i], placed[j])) continue;
                RECT both;
                if (IntersectRect(&both, &placed[i].rc, &placed[j].rc))
                    faults.push_back("dialog " + std::to_string(head.id) + ": controls " + std::to_string(placed[i].id) +
                                     " \"" + narrow(textOf(placed[i].hwnd)) + "\" and " + std::to_string(placed[j].id) +
                                     " \"" + narrow(textOf(placed[j].hwnd)) + "\" overlap");
            }
        }
        DestroyWindow(dlg);
    }
    std::string all;
    for (const std::string& f : faults) all += f + "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << all;
}

// The default scheme's texts read on their grounds: a contrast ratio of at least 4.5 for each pair
// the controls, menus, captions and tooltips draw.
TEST(DefaultColours, TextsReadOnTheirGrounds) {
    const struct {
        int text, ground;
    } pairs[] = {
        {COLOR_BTNTEXT, COLOR_BTNFACE},       {COLOR_WINDOWTEXT, COLOR_WINDOW},
        {COLOR_MENUTEXT, COLOR_MENU},         {COLOR_HIGHLIGHTTEXT, COLOR_HIGHLIGHT},
        {COLOR_CAPTIONTEXT, COLOR_ACTIVECAPTION}, {COLOR_INFOTEXT, COLOR_INFOBK},
    };
    for (const auto& p : pairs)
        EXPECT_GE(talvotest::ContrastRatio(GetSysColor(p.text), GetSysColor(p.ground)), 4.5) << p.text << " on " << p.ground;
}

}  // namespace
