// The track-properties dialog of the resource library driven as a user drives it in the headless
// display: typing, the spin buttons, the radio group, the check box, the trackbar, the fader, the
// solo and record-arm buttons and the skinned box; OK keeps exactly what the controls show, a
// refused value keeps the dialog open, Cancel leaves the track alone; then the dialog as drawn,
// and a modal dialog that waits without using the processor.
#include "tests/ui/framework/TrackPropertiesDemo.h"

#include <gtest/gtest.h>

#include <time.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <vector>

#include "platform/gdi/Surface.h"
#include "platform/mfc/GdiObject.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Input.h"
#include "platform/user/ResourceImage.h"
#include "platform/win/Resource.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/support/TempDir.h"
#include "tests/ui/framework/UiTestSupport.h"
#include "tests/support/PngPixels.h"
#include "ui/framework/BitmapCache.h"
#include "ui/framework/SpinCtrl.h"
#include "tests/support/DisplayLogs.h"
#include "tests/support/MessageBoxScript.h"

namespace {

using namespace demo;

class ScriptedDialog : public TrackPropertiesDialog, public uitest::IdleSteps<ScriptedDialog> {
public:
    using TrackPropertiesDialog::TrackPropertiesDialog;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_KICKIDLE) {
            RunNext(*this);
            return 0;
        }
        return TrackPropertiesDialog::WindowProc(message, wParam, lParam);
    }
    HWND Item(UINT id) const { return ::GetDlgItem(m_hWnd, static_cast<int>(id)); }
    std::u16string Text(UINT id) const {
        CString s;
        GetDlgItemText(static_cast<int>(id), s);
        return s.GetString();
    }
    LRESULT Checked(UINT id) const { return ::SendMessageW(Item(id), BM_GETCHECK, 0, 0); }
};

// A client point of a window, in screen coordinates.
POINT At(HWND window, int x, int y) {
    POINT p = {x, y};
    ::ClientToScreen(window, &p);
    return p;
}

void ClickAt(HWND window, int x, int y, MouseButton button = MouseButton::Left) {
    POINT p = At(window, x, y);
    DisplayClick(button, p.x, p.y);
}

void ClickCentre(HWND window, MouseButton button = MouseButton::Left) {
    RECT rc;
    ::GetClientRect(window, &rc);
    ClickAt(window, rc.right / 2, rc.bottom / 2, button);
}

// The spin buttons of a bound edit (their id, 0xFFFF, is the labels' too).
HWND SpinOf(HWND dialog) {
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        WCHAR cls[32] = {};
        ::GetClassNameW(child, cls, 32);
        if (std::u16string(cls) == u"FC:SpinCtrl") return child;
    }
    return nullptr;
}

void Key(UINT vk) {
    DisplayKeyDown(vk);
    DisplayKeyUp(vk);
}

// Selects what the edit holds and types over it. Typed characters go to the window that has the
// focus when they are typed, so the focus moves at once.
void TypeOver(HWND edit, const char16_t* text) {
    ::SetFocus(edit);
    ::SendMessageW(edit, EM_SETSEL, 0, -1);
    for (const char16_t* p = text; *p; ++p) DisplayChar(*p);
}

class TrackPropertiesDialogTest : public talvotest::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        ASSERT_NE(setting.Library(), nullptr) << "the resource library is not beside the test program";
    }
    void TearDown() override {
        FrameworkTest::TearDown();
        EXPECT_EQ(g_modalDialogDepth, 0);
    }
    Setting setting;
    Track track;
};

TEST_F(TrackPropertiesDialogTest, EveryControlTakesInputAndOkKeepsWhatTheControlsShow) {
    ScriptedDialog dlg(track);
    float expectedVolume = 0.0f;
    dlg.steps = {
        [&](ScriptedDialog& d) {
            // Loaded from the track.
            EXPECT_EQ(d.Text(kName), u"Bass");
            EXPECT_EQ(d.Text(kChannel), u"1");
            EXPECT_EQ(d.Checked(kEchoAuto), BST_CHECKED);
            EXPECT_EQ(d.Checked(kEchoOff), BST_UNCHECKED);
            EXPECT_EQ(d.Checked(kMuteOnLoad), BST_UNCHECKED);
            EXPECT_EQ(::SendMessageW(d.Item(kVelocity), TBM_GETRANGEMIN, 0, 0), -64);
            EXPECT_EQ(::SendMessageW(d.Item(kVelocity), TBM_GETRANGEMAX, 0, 0), 64);
            EXPECT_EQ(::SendMessageW(d.Item(kVelocity), TBM_GETPAGESIZE, 0, 0), 12);
            EXPECT_EQ(d.Text(kVolumeText), u"100");
            EXPECT_EQ(d.Output().GetCurSel(), 0);
            // The channel's spin buttons are the framework's, two button widths wide beside the
            // edit that gave up that room.
            HWND spin = SpinOf(d.m_hWnd);
            ASSERT_NE(spin, nullptr);
            EXPECT_EQ(::GetDlgCtrlID(spin), 0xFFFF);
            RECT s, e;
            ::GetWindowRect(spin, &s);
            ::GetWindowRect(d.Item(kChannel), &e);
            RECT templateWidth = {0, 0, 40, 12};  // the edit's width in the template
            ::MapDialogRect(d.m_hWnd, &templateWidth);
            EXPECT_EQ(s.right - s.left, 2 * PropEditEnv().buttonWidth);
            EXPECT_EQ(e.right - e.left, templateWidth.right - 2 * PropEditEnv().buttonWidth);
            EXPECT_EQ(s.left, e.right);
            TypeOver(d.Item(kName), u"Lead");
        },
        [&](ScriptedDialog& d) {
            EXPECT_EQ(d.Text(kName), u"Lead");
            TypeOver(d.Item(kChannel), u"x");  // refused: the text stays
            Key(VK_ADD);                       // the keypad's plus steps
        },
        [&](ScriptedDialog& d) {
            EXPECT_EQ(d.Text(kChannel), u"2");
            HWND spin = SpinOf(d.m_hWnd);
            RECT rc;
            ::GetClientRect(spin, &rc);
            ClickAt(spin, rc.right / 2, rc.bottom / 5);  // the upper zone: a line up
        },
        [&](ScriptedDialog& d) {
            EXPECT_EQ(d.Text(kChannel), u"3");
            HWND spin = SpinOf(d.m_hWnd);
            RECT rc;
            ::GetClientRect(spin, &rc);
            ClickAt(spin, rc.right / 2, rc.bottom / 5, MouseButton::Right);  // a page up
        },
        [&](ScriptedDialog& d) {
            EXPECT_EQ(d.Text(kChannel), u"13");
            EXPECT_EQ(track.channel.GetValue(), 1);  // stepping never touches the property
            ClickAt(d.Item(kEchoOn), 6, 6);
        },
        [&](ScriptedDialog& d) { ClickAt(d.Item(kMuteOnLoad), 6, 6); },
        [&](ScriptedDialog& d) {
            EXPECT_EQ(d.Checked(kEchoOn), BST_CHECKED);
            EXPECT_EQ(d.Checked(kEchoAuto), BST_UNCHECKED);
            EXPECT_EQ(d.Checked(kMuteOnLoad), BST_CHECKED);
            // A click in the channel right of the thumb pages up by a tenth of the range.
            HWND slider = d.Item(kVelocity);
            RECT rc;
            ::GetClientRect(slider, &rc);
            ClickAt(slider, rc.right * 9 / 10, rc.bottom / 2);
        },
        [&](ScriptedDialog& d) {
            EXPECT_EQ(::SendMessageW(d.Item(kVelocity), TBM_GETPOS, 0, 0), 12);
            Key(VK_RIGHT);
        },
        [&](ScriptedDialog& d) {
            EXPECT_EQ(::SendMessageW(d.Item(kVelocity), TBM_GETPOS, 0, 0), 13);
            EXPECT_EQ(d.Text(kVelocityText), u"+13");
            // Dragging the fader 40 pixels to the left of the press: a full sweep is three track
            // lengths of travel.
            HWND fader = d.Item(kVolume);
            RECT rc;
            ::GetClientRect(fader, &rc);
            const int width = rc.right;
            expectedVolume = 100.0f - 127.0f * 40.0f / (3.0f * static_cast<float>(width));
            POINT from = At(fader, width / 2, rc.bottom / 2);
            DisplayMouseDown(MouseButton::Left, from.x, from.y);
            DisplayMouseMove(from.x - 15, from.y);
            DisplayMouseMove(from.x - 40, from.y);
            DisplayMouseUp(MouseButton::Left, from.x - 40, from.y);
        },
        [&](ScriptedDialog& d) {
            EXPECT_NEAR(d.Fader()->GetPos(), expectedVolume, 1e-3);
            CString shown;
            shown.Format(u"%d", static_cast<int>(std::lround(expectedVolume)));
            EXPECT_EQ(d.Text(kVolumeText), shown.GetString());
            EXPECT_EQ(::GetFocus(), d.Item(kVolume));  // the fader takes the focus on release
            // One click at a time: a button looks where the pointer is when the button comes up.
            ClickCentre(d.Item(kSolo));
        },
        [&](ScriptedDialog& d) { ClickCentre(d.Item(kArm)); },
        [&](ScriptedDialog& d) {
            EXPECT_TRUE(d.Solo().GetCheck());
            EXPECT_TRUE(d.Arm().GetCheck());
            EXPECT_EQ(track.solo.GetValue(), FALSE);
            ::SetFocus(d.Item(kOutput));
            Key(VK_DOWN);
        },
        [&](ScriptedDialog& d) {
            EXPECT_EQ(d.Output().GetCurSel(), 1);
            ClickCentre(d.Item(IDOK));
        },
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.step, dlg.steps.size());
    EXPECT_EQ(track.name.GetText(), CString(u"Lead"));
    EXPECT_EQ(track.channel.GetValue(), 13);
    EXPECT_EQ(track.echo.GetValue(), 2);
    EXPECT_TRUE(track.muteOnLoad.GetValue());
    EXPECT_EQ(track.velocity.GetValue(), 13);
    EXPECT_EQ(track.volume.GetValue(), std::lround(expectedVolume));
    EXPECT_TRUE(track.solo.GetValue());
    EXPECT_TRUE(track.armed.GetValue());
    EXPECT_EQ(track.output.GetValue(), 1);
    EXPECT_TRUE(MessageBoxLog().empty());
}

TEST_F(TrackPropertiesDialogTest, ARefusedChannelKeepsTheDialogOpenAndCancelLeavesTheTrackAlone) {
    ScriptedDialog dlg(track);
    int focusAfterRefusal = 0;
    dlg.steps = {
        [&](ScriptedDialog& d) { ClickAt(d.Item(kEchoOff), 6, 6); },
        [&](ScriptedDialog& d) { ClickCentre(d.Item(kSolo)); },
        [&](ScriptedDialog& d) {
            EXPECT_EQ(d.Checked(kEchoOff), BST_CHECKED);
            EXPECT_TRUE(d.Solo().GetCheck());
            TypeOver(d.Item(kChannel), u"40");
            Key(VK_RETURN);  // OK, through the dialog's default button
        },
        [&](ScriptedDialog& d) {
            focusAfterRefusal = ::GetDlgCtrlID(::GetFocus());
            ClickCentre(d.Item(IDCANCEL));
        },
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    std::vector<MessageBoxRecord> boxes = MessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Please enter a value between 1 and 16.");
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, MB_ICONEXCLAMATION);
    EXPECT_EQ(focusAfterRefusal, static_cast<int>(kChannel));
    EXPECT_EQ(track.channel.GetValue(), 1);
    EXPECT_EQ(track.echo.GetValue(), 1);
    EXPECT_FALSE(track.solo.GetValue());
}

// The colours a bitmap of the resource library holds in one column.
std::set<COLORREF> ColumnColours(UINT id, int column) {
    std::set<COLORREF> colours;
    CBitmap* bitmap = CBitmapCache::Instance()->Find(id);
    BITMAP bm = {};
    if (!bitmap || !bitmap->GetBitmap(&bm)) return colours;
    for (int y = 0; y < bm.bmHeight; ++y) colours.insert(uitest::PixelOf(*bitmap, column, y));
    return colours;
}

TEST_F(TrackPropertiesDialogTest, RendersWithTheSkinTheFaderAndTheKeyFaces) {
    talvotest::TempDir dir;
    track.armed.SetValue(TRUE);
    TrackPropertiesDialog dlg(track);
    ASSERT_TRUE(dlg.Create(kTemplate));
    dlg.ShowWindow(SW_SHOW);
    dlg.UpdateWindow();
    const std::string png = dir.file("track-properties.png");
    ASSERT_TRUE(DisplayWritePng(dlg.m_hWnd, png));
    // The picture, read back by a decoder we did not write, shows the dialog's face and the fader's
    // bar where the window has them.
    const talvotest::PngPixels picture = talvotest::ReadPng(png);
    ASSERT_TRUE(picture.ok());
    RECT frame;
    ::GetWindowRect(dlg.m_hWnd, &frame);
    ASSERT_EQ(picture.width, frame.right - frame.left);
    ASSERT_EQ(picture.height, frame.bottom - frame.top);
    const auto pngAt = [&](HWND h, int x, int y) {
        POINT pt{x, y};
        ::ClientToScreen(h, &pt);
        return picture.colorref(pt.x - frame.left, pt.y - frame.top);
    };
    EXPECT_EQ(pngAt(dlg.m_hWnd, 2, 2), GetSysColor(COLOR_BTNFACE));
    if (const char* keep = std::getenv("TALVO_SCREENSHOT_DIR"))
        std::filesystem::copy_file(png, std::filesystem::path(keep) / "track-properties-headless.png",
                                   std::filesystem::copy_options::overwrite_existing);

    EXPECT_EQ(DisplayGetPixel(dlg.m_hWnd, 2, 2), GetSysColor(COLOR_BTNFACE));
    // The skinned box: the field skin in the middle, the drop button's skin at its right end.
    HWND output = ::GetDlgItem(dlg.m_hWnd, kOutput);
    RECT rc;
    ::GetClientRect(output, &rc);
    EXPECT_EQ(ColumnColours(CComboBoxCD::kBodyBitmap, 128).count(DisplayGetPixel(output, rc.right / 2, 4)), 1u);
    const std::set<COLORREF> drop = ColumnColours(CComboBoxCD::kButtonBitmap, 0);
    EXPECT_EQ(drop.count(DisplayGetPixel(output, rc.right - GetSystemMetrics(SM_CXVSCROLL), rc.bottom / 2)), 1u);
    EXPECT_TRUE(DisplayTextLog(output)->contains(u"Virtual MIDI Out 1"));
    // The fader: its bar to the value (100 of 127), the ground beyond.
    HWND fader = ::GetDlgItem(dlg.m_hWnd, kVolume);
    ::GetClientRect(fader, &rc);
    const int side = rc.bottom, track0 = side, track1 = rc.right - side;
    const int value = track0 + (track1 - track0) * 100 / 127;
    EXPECT_EQ(DisplayGetPixel(fader, value - 3, rc.bottom / 2), kFaderFill);
    EXPECT_EQ(DisplayGetPixel(fader, value + 3, rc.bottom / 2), kFaderGround);
    EXPECT_EQ(pngAt(fader, value - 3, rc.bottom / 2), kFaderFill);
    EXPECT_EQ(pngAt(fader, value + 3, rc.bottom / 2), kFaderGround);
    // The record-arm key shows its lit face, pixel for pixel as the strip holds it.
    HWND arm = ::GetDlgItem(dlg.m_hWnd, kArm);
    auto strip = reinterpret_cast<HBITMAP>(
        LoadImageW(setting.Library(), MAKEINTRESOURCEW(kArmBitmap), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    ASSERT_NE(strip, nullptr);
    CBitmap faces;
    faces.Attach(reinterpret_cast<HGDIOBJ>(strip));
    for (POINT p : {POINT{11, 11}, POINT{3, 3}, POINT{0, 10}})
        EXPECT_EQ(DisplayGetPixel(arm, p.x, p.y), uitest::PixelOf(faces, 4 * 22 + p.x, p.y)) << p.x << "," << p.y;
    // The spin's plus glyph in black on the button face.
    HWND spin = SpinOf(dlg.m_hWnd);
    ::GetClientRect(spin, &rc);
    const int band = MulDiv(rc.bottom, 2, 5);
    EXPECT_EQ(DisplayGetPixel(spin, rc.right / 2, band / 2), RGB(0, 0, 0));
    EXPECT_EQ(DisplayGetPixel(spin, rc.right / 2, rc.bottom / 2), GetSysColor(COLOR_BTNFACE));
    dlg.DestroyWindow();
}

double ThreadSeconds() {
    timespec t = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Ends the dialog from a timer after it has waited, measuring what the wait cost.
class WaitingDialog : public TrackPropertiesDialog {
public:
    using TrackPropertiesDialog::TrackPropertiesDialog;
    double cpuAtStart = 0, cpuAtEnd = 0, wallAtStart = 0, wallAtEnd = 0;
    int idles = 0;

    static double Wall() {
        timespec t = {};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_KICKIDLE && idles++ == 0) {
            UpdateWindow();  // the first paint is work, not waiting
            // Read before the timer is set: the wait it ends is then at least its period long,
            // however late this thread runs after setting it.
            cpuAtStart = ThreadSeconds();
            wallAtStart = Wall();
            SetTimer(kEnd, 300);
            return 0;
        }
        if (message == WM_TIMER && wParam == kEnd) {
            KillTimer(kEnd);
            cpuAtEnd = ThreadSeconds();
            wallAtEnd = Wall();
            EndDialog(IDOK);
            return 0;
        }
        return TrackPropertiesDialog::WindowProc(message, wParam, lParam);
    }

private:
    static constexpr UINT_PTR kEnd = 77;
};

TEST_F(TrackPropertiesDialogTest, AModalDialogWaitsWithoutUsingTheProcessor) {
    WaitingDialog dlg(track);
    EXPECT_EQ(dlg.DoModal(), IDOK);
    const double wall = dlg.wallAtEnd - dlg.wallAtStart, cpu = dlg.cpuAtEnd - dlg.cpuAtStart;
    EXPECT_GE(wall, 0.29);
    // A loop that polled would burn the whole wait; one that sleeps wakes only for the caret.
    EXPECT_LT(cpu, 0.03) << "the thread used " << cpu << " s of processor time in " << wall << " s";
    EXPECT_LE(dlg.idles, 5);
}

}  // namespace
