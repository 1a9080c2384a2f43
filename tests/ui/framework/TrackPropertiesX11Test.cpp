// The track-properties dialog in a real X11 window: input made by the server's test extension
// reaches the controls, the server shows what the dialog drew, and a screenshot of the window as
// the server holds it is written beside the test (and into TALVO_SCREENSHOT_DIR when that is set).
// Runs only when TALVO_X11_TEST is set (scripts/xvfb-test does that); elsewhere it skips.
#include "tests/ui/framework/TrackPropertiesDemo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "platform/gdi/Surface.h"
#include "platform/user/Controls.h"
#include "platform/user/DisplayX11.h"
#include "platform/user/Input.h"
#include "tests/support/TempDir.h"
#include "tests/support/X11Probe.h"
#include "tests/support/PngPixels.h"

namespace {

using namespace demo;
using namespace talvotest;

class TrackPropertiesX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        std::string skip;
        if (!StartX11(&probe, &skip)) GTEST_SKIP() << skip;
        DisplayResetInput();
    }
    void TearDown() override {
        if (!probe) return;
        pumpUntil([] { return false; }, 20);
        StopX11(probe);
        CWnd::DeleteTempMap();
    }
    bool pumpUntil(const std::function<bool()>& done, int milliseconds = 20000) {
        return PumpUntilX(probe, done, milliseconds, dialog);
    }
    void moveTo(HWND hwnd, int x, int y) { XMovePointer(probe, hwnd, x, y); }
    void click(HWND hwnd, int x, int y) { XClick(probe, hwnd, x, y); }
    void clickCentre(HWND hwnd) {
        RECT rc;
        GetClientRect(hwnd, &rc);
        click(hwnd, rc.right / 2, rc.bottom / 2);
    }
    void type(KeySym sym, bool shift = false) { XType(probe, sym, shift); }
    COLORREF screenPixel(HWND hwnd, int x, int y) { return XScreenPixel(probe, hwnd, x, y); }
    std::u16string text(HWND hwnd) {
        WCHAR buf[64] = {};
        GetWindowTextW(hwnd, buf, 64);
        return buf;
    }
    // What the server shows of the X window, written through our own PNG writer.
    bool screenshot(unsigned long xid, const std::string& path) { return XWindowToPng(probe, xid, path); }

    XDisplay* probe = nullptr;
    HWND dialog = nullptr;
};

TEST_F(TrackPropertiesX11Test, TheDialogTakesServerInputAndItsScreenshotIsWritten) {
    Setting setting;
    ASSERT_NE(setting.Library(), nullptr) << "the resource library is not beside the test program";
    Track track;
    TrackPropertiesDialog dlg(track);
    ASSERT_TRUE(dlg.Create(kTemplate));
    dialog = dlg.m_hWnd;
    dlg.SetWindowPos(nullptr, 60, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    dlg.ShowWindow(SW_SHOW);
    dlg.UpdateWindow();
    unsigned long xid = DisplayX11Window(dialog);
    ASSERT_NE(xid, 0u);
    ASSERT_TRUE(pumpUntil([&] { return XIsViewable(probe, xid); }));
    XSetInputFocus(probe, xid, RevertToParent, CurrentTime);

    // The name: a click at the end of the text, the old name rubbed out and a new one typed.
    HWND name = ::GetDlgItem(dialog, kName);
    RECT rc;
    GetClientRect(name, &rc);
    click(name, rc.right - 4, rc.bottom / 2);
    ASSERT_TRUE(pumpUntil([&] { return GetFocus() == name; }));
    for (int i = 0; i < 4; ++i) type(XK_BackSpace);
    type(XK_k, true);
    type(XK_e);
    type(XK_y);
    type(XK_s);
    ASSERT_TRUE(pumpUntil([&] { return text(name) == u"Keys"; })) << "the name reads " << std::string(text(name).begin(), text(name).end());

    // The channel's spin buttons, the radio group and the solo button.
    HWND spin = nullptr;
    for (HWND c = ::GetWindow(dialog, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
        WCHAR cls[32] = {};
        ::GetClassNameW(c, cls, 32);
        if (std::u16string(cls) == u"FC:SpinCtrl") spin = c;
    }
    ASSERT_NE(spin, nullptr);
    GetClientRect(spin, &rc);
    click(spin, rc.right / 2, rc.bottom / 5);
    HWND channel = ::GetDlgItem(dialog, kChannel);
    ASSERT_TRUE(pumpUntil([&] { return text(channel) == u"2"; }));
    click(::GetDlgItem(dialog, kEchoOn), 6, 6);
    ASSERT_TRUE(pumpUntil([&] { return SendMessageW(::GetDlgItem(dialog, kEchoOn), BM_GETCHECK, 0, 0) == BST_CHECKED; }));
    clickCentre(::GetDlgItem(dialog, kSolo));
    ASSERT_TRUE(pumpUntil([&] { return dlg.Solo().GetCheck() != FALSE; }));

    // The fader dragged 30 pixels to the right: a full sweep takes three track lengths.
    HWND fader = ::GetDlgItem(dialog, kVolume);
    GetClientRect(fader, &rc);
    const int width = rc.right;
    moveTo(fader, width / 2, rc.bottom / 2);
    XLeftButton(probe, true);
    ASSERT_TRUE(pumpUntil([&] { return GetCapture() == fader; }));
    for (int dx = 10; dx <= 30; dx += 10) moveTo(fader, width / 2 + dx, rc.bottom / 2);
    const float expected = 100.0f + 127.0f * 30.0f / (3.0f * static_cast<float>(width));
    EXPECT_TRUE(pumpUntil([&] { return std::fabs(dlg.Fader()->GetPos() - expected) < 1e-3f; }, 5000))
        << "the fader stands at " << dlg.Fader()->GetPos() << ", not " << expected;
    XLeftButton(probe, false);
    ASSERT_TRUE(pumpUntil([&] { return GetCapture() == nullptr; }));
    CString shown;
    shown.Format(u"%d", static_cast<int>(std::lround(expected)));
    EXPECT_TRUE(pumpUntil([&] { return text(::GetDlgItem(dialog, kVolumeText)) == shown.GetString(); }));

    // What the server shows is what the dialog drew: the face, the fader's bar and ground, the
    // skinned box and the record-arm key, each point as the surface holds it.
    moveTo(dialog, 2, 2);  // out of the way of the hover faces
    dlg.UpdateWindow();
    HWND output = ::GetDlgItem(dialog, kOutput);
    RECT faderRc, outputRc;
    GetClientRect(fader, &faderRc);
    GetClientRect(output, &outputRc);
    struct Spot {
        HWND hwnd;
        int x, y;
    } spots[] = {{dialog, 4, 4},
                 {fader, faderRc.bottom + 4, faderRc.bottom / 2},
                 {fader, faderRc.right - faderRc.bottom - 4, faderRc.bottom / 2},
                 {output, outputRc.right / 2, 4},
                 {::GetDlgItem(dialog, kArm), 11, 11}};
    for (const Spot& s : spots) {
        COLORREF want = DisplayGetPixel(s.hwnd, s.x, s.y);
        ASSERT_NE(want, CLR_INVALID);
        EXPECT_TRUE(pumpUntil([&] { return screenPixel(s.hwnd, s.x, s.y) == want; }, 5000))
            << "at " << s.x << "," << s.y << " want " << std::hex << want << " shown " << screenPixel(s.hwnd, s.x, s.y);
    }
    EXPECT_EQ(DisplayGetPixel(fader, faderRc.bottom + 4, faderRc.bottom / 2), kFaderFill);
    EXPECT_EQ(DisplayGetPixel(fader, faderRc.right - faderRc.bottom - 4, faderRc.bottom / 2), kFaderGround);

    TempDir dir;
    const std::string png = dir.file("track-properties-x11.png");
    ASSERT_TRUE(screenshot(xid, png));
    // Read back by cairo's decoder, the screenshot holds what the server showed at each spot.
    const talvotest::PngPixels picture = talvotest::ReadPng(png);
    ASSERT_TRUE(picture.ok());
    RECT frame;
    ::GetWindowRect(dialog, &frame);
    for (const Spot& s : spots) {
        POINT pt{s.x, s.y};
        ::ClientToScreen(s.hwnd, &pt);
        const int px = pt.x - frame.left, py = pt.y - frame.top;
        ASSERT_TRUE(px >= 0 && py >= 0 && px < picture.width && py < picture.height) << px << "," << py;
        EXPECT_EQ(picture.colorref(px, py), screenPixel(s.hwnd, s.x, s.y)) << "at " << s.x << "," << s.y;
    }
    if (const char* keep = std::getenv("TALVO_SCREENSHOT_DIR"))
        std::filesystem::copy_file(png, std::filesystem::path(keep) / "track-properties-x11.png",
                                   std::filesystem::copy_options::overwrite_existing);

    // OK: the track keeps what the controls show.
    clickCentre(::GetDlgItem(dialog, IDOK));
    ASSERT_TRUE(pumpUntil([&] { return track.name.GetText() == CString(u"Keys"); }, 5000));
    EXPECT_EQ(track.channel.GetValue(), 2);
    EXPECT_EQ(track.echo.GetValue(), 2);
    EXPECT_TRUE(track.solo.GetValue());
    EXPECT_EQ(track.volume.GetValue(), std::lround(expected));
    dialog = nullptr;
    dlg.DestroyWindow();
}

}  // namespace
