// The editor in a real X11 window with both trees filled from the fixture: the server shows
// what the trees drew (their node pictures included), and a screenshot of the window is written
// for a person to look at (kept in TALVO_SCREENSHOT_DIR when that is set). Runs only under
// scripts/xvfb-test; elsewhere it skips.
#include <cstdlib>
#include <filesystem>

#include "platform/user/DisplayX11.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "tests/support/PngPixels.h"
#include "tests/support/X11Probe.h"
#include "tests/ui/instruments/EditorFixture.h"
#include "ui/instruments/InstrumentTreeDlg.h"

using namespace edtest;

namespace {

class InstrumentEditorX11Test : public EditorTest {
protected:
    void SetUp() override {
        std::string skip;
        if (!talvotest::StartX11(&probe, &skip)) GTEST_SKIP() << skip;
        EditorTest::SetUp();
    }
    void TearDown() override {
        if (!probe) return;
        talvotest::PumpUntilX(probe, [] { return false; }, 20);
        EditorTest::TearDown();
        talvotest::StopX11(probe);
        CWnd::DeleteTempMap();
    }
    XDisplay* probe = nullptr;
};

TEST_F(InstrumentEditorX11Test, BothTreesShowOnTheServerAndTheScreenshotIsWritten) {
    CInstrumentTreeDlg dlg(services, Instrument(u"Alpha Synth"), nullptr);
    ASSERT_TRUE(dlg.Create(10425));
    HWND dialog = dlg.m_hWnd;
    dlg.SetWindowPos(nullptr, 40, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    HWND left = ::GetDlgItem(dialog, 9602), right = ::GetDlgItem(dialog, 9603);
    // Open a few branches so that the picture shows banks, lists and names.
    for (auto path : {std::vector<const char16_t*>{u"Instruments", u"Alpha Synth", u"Banks", u"3 = Drum Kits"}})
        SendMessageW(left, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(Find(left, path)));
    for (auto path : {std::vector<const char16_t*>{u"Patch Names", u"General Sounds", u"Extra Sounds"},
                      std::vector<const char16_t*>{u"Note Names", u"Kit Notes"}})
        SendMessageW(right, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(Find(right, path)));
    dlg.ShowWindow(SW_SHOW);
    dlg.UpdateWindow();
    unsigned long xid = DisplayX11Window(dialog);
    ASSERT_NE(xid, 0u);
    ASSERT_TRUE(talvotest::PumpUntilX(probe, [&] { return talvotest::XIsViewable(probe, xid); }, 20000, dialog));

    // The instrument's picture beside its label, as the surface holds it and the server shows it.
    HTREEITEM alpha = Find(left, {u"Instruments", u"Alpha Synth"});
    RECT label = {};
    std::memcpy(&label, &alpha, sizeof alpha);
    ASSERT_TRUE(SendMessageW(left, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&label)));
    int inked = 0;
    for (int x = label.left - 17; x < label.left - 1; ++x) {
        int y = (label.top + label.bottom) / 2;
        COLORREF want = DisplayGetPixel(left, x, y);
        if (want != GetSysColor(COLOR_WINDOW)) ++inked;
        EXPECT_TRUE(talvotest::PumpUntilX(probe, [&] { return talvotest::XScreenPixel(probe, left, x, y) == want; }, 5000, dialog))
            << x;
    }
    EXPECT_GT(inked, 3);  // the keyboard picture, not a blank

    talvotest::TempDir shots;
    const std::string png = shots.file("instrument-editor-x11.png");
    ASSERT_TRUE(talvotest::XWindowToPng(probe, xid, png));
    const talvotest::PngPixels picture = talvotest::ReadPng(png);
    ASSERT_TRUE(picture.ok());
    RECT frame;
    ::GetWindowRect(dialog, &frame);
    EXPECT_EQ(picture.width, frame.right - frame.left);
    if (const char* keep = std::getenv("TALVO_SCREENSHOT_DIR"))
        std::filesystem::copy_file(png, std::filesystem::path(keep) / "instrument-editor-x11.png",
                                   std::filesystem::copy_options::overwrite_existing);
    dlg.DestroyWindow();
}

}  // namespace
