// The main status bar in a frame on the headless display: its panes at the widths measured from
// "SOLO", the indicators' colours for a project's muted, soloed and armed tracks, clicks on them
// that clear every track, the meters' lit columns and the recording format's rate text.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "app/AllTracksStates.h"
#include "app/MainStatusBar.h"
#include "app/ProjectEngineObjects.h"
#include "app/ProjectStripLink.h"
#include "tests/app/ThreeTrackProject.h"
#include "app/documents/FenwirthDoc.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/support/VirtualClock.h"

namespace {

class FakeStatusSite : public IMainStatusSite {
public:
    CFenwirthDoc* doc = nullptr;
    BOOL playing = FALSE, running = TRUE;
    LONG dropouts = 0;
    BOOL bound = TRUE;
    LONG bits = 24, rate = 44100;
    float cpu = 0.0f, disk = 0.0f;
    int dialogs = 0, stops = 0, helps = 0;
    BOOL answerShowAgain = TRUE;

    CFenwirthDoc* GetActiveProjectDoc() override { return doc; }
    BOOL IsTransportPlaying() override { return playing; }
    BOOL IsTransportRecording() override { return FALSE; }
    BOOL IsAudioEngineRunning() override { return running; }
    BOOL GetEngineDropouts(LONG* count) override {
        *count = dropouts;
        return bound;
    }
    LONG GetEngineBitDepth() override { return bits; }
    LONG GetSampleRate(CFenwirthDoc*) override { return rate; }
    float GetProcessorLoad() override { return cpu; }
    float GetDiskLoad() override { return disk; }
    CString GetAudioFolder(CFenwirthDoc*) override { return CString(u"/"); }
    BOOL RunDropoutDialog(BOOL* showAgain) override {
        ++dialogs;
        *showAgain = answerShowAgain;
        return FALSE;
    }
    void StopTransportForEdit(CFenwirthDoc*, BOOL begin) override { stops += begin ? 1 : 0; }
    void OpenHelpTopic(DWORD) override { ++helps; }
};

class MainStatusBarTest : public talvotest::ResourceFrameworkTest {
protected:
    void SetUp() override {
        ResourceFrameworkTest::SetUp();
        TalvoClockUseVirtual(true);
        TalvoClockSet(100000);
        project.Make();
        if (HasFatalFailure()) return;
        doc = project.doc.get();
        site.doc = doc;
        frame = new CFrameWnd;
        ASSERT_TRUE(frame->Create(nullptr, u"Status", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 1000, 300}));
        ASSERT_TRUE(bar.CreateMainBar(frame, &site, FALSE));
        frame->RecalcLayout();
        Idle();
    }
    void TearDown() override {
        if (frame && ::IsWindow(frame->m_hWnd)) frame->DestroyWindow();
        project.doc.reset();
        TalvoClockUseVirtual(false);
        ResourceFrameworkTest::TearDown();
    }
    // The idle update, then everything painted.
    void Idle() {
        bar.OnUpdateCmdUI(frame, FALSE);
        talvotest::pumpMessages();
        bar.UpdateWindow();
    }
    RECT Pane(int i) {
        RECT rc;
        bar.GetItemRect(i, &rc);
        return rc;
    }
    // The colour just inside the pane's border, left of any text.
    COLORREF Back(int i) {
        const RECT rc = Pane(i);
        return DisplayGetPixel(bar.m_hWnd, rc.left + 1, (rc.top + rc.bottom) / 2);
    }
    void Click(int i, bool shift = false) {
        const RECT rc = Pane(i);
        POINT p = {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
        ::ClientToScreen(bar.m_hWnd, &p);
        if (shift) DisplayKeyDown(VK_SHIFT);
        DisplayClick(MouseButton::Left, p.x, p.y);
        talvotest::pumpMessages();
        if (shift) DisplayKeyUp(VK_SHIFT);
    }
    CTrack* Track(LONG id) { return doc->GetTrack(id); }

    ThreeTrackProject project;
    CFenwirthMFCDoc* doc = nullptr;
    FakeStatusSite site;
    CFrameWnd* frame = nullptr;
    CMainStatusBar bar;
};

TEST_F(MainStatusBarTest, PanesLieAtTheMeasuredWidthsFromTheRightEdge) {
    HDC screen = ::GetDC(nullptr);
    HGDIOBJ old = SelectObject(screen, GetStockObject(DEFAULT_GUI_FONT));
    SIZE solo = {0, 0}, meters = {0, 0};
    GetTextExtentPoint32W(screen, u"SOLO", 4, &solo);
    GetTextExtentPoint32W(screen, u"[CPU:00% ][Disk:00% ]", 21, &meters);
    // The sample format pane holds the widest of its texts.
    int format = 0;
    for (const char16_t* text : {u"32-bit 44.1 kHz", u"32-bit 88.2 kHz", u"32-bit 176.4 kHz", u"24-bit 176.4 kHz"}) {
        SIZE size = {0, 0};
        GetTextExtentPoint32W(screen, text, static_cast<int>(std::char_traits<char16_t>::length(text)), &size);
        format = std::max<int>(format, size.cx);
    }
    SelectObject(screen, old);
    ::ReleaseDC(nullptr, screen);
    const int w = solo.cx / 2;
    ASSERT_GT(w, 5);
    EXPECT_EQ(w, bar.GetUnitWidth());
    // Panes 1 to 8 from the table; each gets the bar's padding on both sides and a gap after it.
    const int widths[] = {18 * w / 2, 4 * w, 2 * w, 2 * w, 2 * w, std::max(9 * w / 2, format + w / 2), 17 * w / 2,
                          static_cast<int>(meters.cx)};
    RECT client;
    bar.GetClientRect(&client);
    int right = client.right - 2 /* border */ - 2 /* gap */;
    for (int pane = kPaneMeters; pane >= kPaneTrackView; --pane) {
        const RECT rc = Pane(pane);
        EXPECT_EQ(rc.right, right) << "pane " << pane;
        EXPECT_EQ(rc.right - rc.left, widths[pane - 1] + 2 * CStatusBar::kPanePadding) << "pane " << pane;
        right = rc.left - 2;
    }
    EXPECT_EQ(CMainStatusBar::kMeterPaneId, bar.GetItemID(kPaneMeters));
}

TEST_F(MainStatusBarTest, IndicatorsShowTheProjectsTrackStates) {
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    EXPECT_EQ(face, Back(kPaneMute));
    EXPECT_EQ(face, Back(kPaneSolo));
    EXPECT_EQ(face, Back(kPaneArm));
    Track(2)->SetMute(TRUE);
    Track(3)->SetSolo(TRUE);
    Track(1)->SetRecordArm(TRUE);
    Idle();
    EXPECT_TRUE(bar.GetMuteState());
    EXPECT_EQ(RGB(255, 255, 0), Back(kPaneMute));
    EXPECT_EQ(RGB(0, 255, 0), Back(kPaneSolo));
    EXPECT_EQ(1, bar.GetArmState());
    EXPECT_EQ(RGB(255, 0, 0), Back(kPaneArm));
    // Without an active project the panes go blank.
    site.doc = nullptr;
    Idle();
    EXPECT_EQ(face, Back(kPaneMute));
    EXPECT_EQ(0, bar.GetArmState());
}

TEST_F(MainStatusBarTest, ClicksClearEveryTrack) {
    Track(1)->SetMute(TRUE);
    Track(2)->SetMute(TRUE);
    Track(2)->SetSolo(TRUE);
    Track(3)->SetRecordArm(TRUE);
    Idle();
    const int before = doc->GetModificationCount();
    Click(kPaneMute);
    EXPECT_EQ(0, CountTracks(doc->GetSeq(), TrackState::Mute));
    EXPECT_FALSE(Track(1)->GetStrip().GetMuteBits() & CStrip::kMuteExplicit);
    EXPECT_GT(doc->GetModificationCount(), before);
    EXPECT_EQ(1, CountTracks(doc->GetSeq(), TrackState::Solo));
    Click(kPaneSolo);
    EXPECT_EQ(0, CountTracks(doc->GetSeq(), TrackState::Solo));
    // Disarming waits for the transport to stop.
    site.playing = TRUE;
    Click(kPaneArm);
    EXPECT_TRUE(Track(3)->GetStrip().GetRecordArm());
    site.playing = FALSE;
    Click(kPaneArm);
    EXPECT_FALSE(Track(3)->GetStrip().GetRecordArm());
    EXPECT_EQ(1, site.stops);
    Idle();
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), Back(kPaneArm));
}

TEST_F(MainStatusBarTest, DropoutsLightTheIndicatorUntilClicked) {
    const RECT rc = Pane(kPaneDropout);
    auto back = [&] { return DisplayGetPixel(bar.m_hWnd, rc.left + 1, (rc.top + rc.bottom) / 2); };
    site.answerShowAgain = FALSE;
    site.dropouts = 2;  // two between checks are one change
    bar.CheckDropouts();
    EXPECT_EQ(1, site.dialogs);
    // The dialog resets the indicator; from then on it is not shown.
    EXPECT_FALSE(bar.GetShowDropoutDialog());
    site.playing = TRUE;
    site.dropouts = 3;
    bar.CheckDropouts();
    EXPECT_EQ(1, site.dialogs);
    EXPECT_TRUE(bar.IsDropoutWhilePlaying());
    bar.UpdateWindow();
    EXPECT_EQ(RGB(255, 0, 0), back());
    // Shift-click shows the dialog again for the pending dropout.
    site.playing = FALSE;
    Click(kPaneDropout, true);
    EXPECT_EQ(2, site.dialogs);
    EXPECT_EQ(bar.GetCurrentDropouts(), bar.GetPreviousDropouts());
    // With none pending, Shift-click does nothing.
    Click(kPaneDropout, true);
    EXPECT_EQ(2, site.dialogs);
}

TEST_F(MainStatusBarTest, MetersLightTheirShareOfColumnsInTheZoneColours) {
    for (float load : {0.5f, 1.0f, 0.65f}) {
        site.cpu = load;
        site.disk = load;
        TalvoClockAdvance(500);
        bar.RedrawMeters();
        RECT rc = Pane(kPaneMeters);
        rc = RECT{rc.left + 1, rc.top + 1, rc.right - 1, rc.bottom - 1};
        const int width = rc.right - rc.left, centre = width / 2;
        const int y = rc.bottom - 1;
        const struct {
            int left, right;
        } halves[] = {{0, centre - 1}, {centre + 1, width}};
        for (const auto& h : halves) {
            const int W = h.right - h.left;
            const int lit = static_cast<int>(load * W);
            int litSeen = 0;
            for (int x = 0; x < W; ++x) {
                const COLORREF c = DisplayGetPixel(bar.m_hWnd, rc.left + h.left + x, y);
                const COLORREF green[2] = {RGB(80, 240, 90), RGB(96, 123, 96)};
                const COLORREF middle[2] = {RGB(255, 102, 102), RGB(120, 102, 101)};
                const COLORREF top[2] = {RGB(255, 32, 64), RGB(128, 0, 0)};
                const COLORREF* zone = x < static_cast<int>(0.7 * W) ? green : x < static_cast<int>(0.9 * W) ? middle : top;
                EXPECT_EQ(zone[x < lit ? 0 : 1], c) << "load " << load << " column " << x << " of " << W;
                litSeen += x < lit;
            }
            EXPECT_EQ(lit, litSeen);
        }
    }
}

TEST(MainStatusRateText, KeepsDigitsUpToTheLastNonZero) {
    const struct {
        LONG rate;
        const char16_t* text;
    } cases[] = {{44100, u"44.1"}, {96000, u"96"}, {22050, u"22.05"}, {48000, u"48"}, {11025, u"11.02"}, {8000, u"8"}};
    for (const auto& c : cases) EXPECT_EQ(std::u16string(c.text), SampleRateText(c.rate).GetString()) << c.rate;
}

TEST_F(MainStatusBarTest, FormatPaneReadsTheRate) {
    EXPECT_EQ(std::u16string(u"24-bit 44.1 kHz"), bar.GetPaneText(kPaneFormat).GetString());
    site.rate = 96000;
    Idle();
    EXPECT_EQ(std::u16string(u"24-bit 96 kHz"), bar.GetPaneText(kPaneFormat).GetString());
}

TEST_F(MainStatusBarTest, EscapeEndsTheWaitWithoutReachingAWindow) {
    EXPECT_FALSE(bar.PollWaitCancel());
    bar.BeginWaitMode();
    EXPECT_TRUE(CMainStatusBar::IsWaitMode());
    EXPECT_TRUE(frame->InModalState());
    EXPECT_FALSE(::IsWindowEnabled(frame->m_hWnd));
    ::PostMessageW(bar.m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(bar.PollWaitCancel());
    MSG m;
    EXPECT_FALSE(PeekMessageW(&m, bar.m_hWnd, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE));
    EXPECT_FALSE(bar.PollWaitCancel());
    bar.EndWaitMode();
    EXPECT_FALSE(CMainStatusBar::IsWaitMode());
    EXPECT_FALSE(frame->InModalState());
    EXPECT_TRUE(::IsWindowEnabled(frame->m_hWnd));
}

}  // namespace

// An output that keeps dropping out while the song plays brings the notice up once a pass; the
// indicator shows the later ones. Stopped and played again, the next dropout brings it back.
TEST_F(MainStatusBarTest, TheNoticeComesUpOnceAPass) {
    site.answerShowAgain = TRUE;
    site.playing = TRUE;
    for (LONG n = 1; n <= 3; ++n) {
        site.dropouts = n;
        bar.CheckDropouts();
    }
    EXPECT_EQ(1, site.dialogs);
    EXPECT_EQ(3, bar.GetCurrentDropouts());
    EXPECT_NE(bar.GetCurrentDropouts(), bar.GetPreviousDropouts()) << "the later dropouts are not shown";
    // Shift-click asks for it again, whatever the pass.
    Click(kPaneDropout, true);
    EXPECT_EQ(2, site.dialogs);
    site.playing = FALSE;
    bar.CheckDropouts();
    site.playing = TRUE;
    site.dropouts = 4;
    bar.CheckDropouts();
    EXPECT_EQ(3, site.dialogs);
    // Stopped, each dropout is its own.
    site.playing = FALSE;
    site.dropouts = 5;
    bar.CheckDropouts();
    site.dropouts = 6;
    bar.CheckDropouts();
    EXPECT_EQ(5, site.dialogs);
    // A pass that ends and a new one that starts before the timer sees the stop: the new pass
    // still brings the notice up once.
    site.playing = TRUE;
    site.dropouts = 7;
    bar.CheckDropouts();
    EXPECT_EQ(6, site.dialogs);
    bar.StartOfPass();
    site.dropouts = 8;
    bar.CheckDropouts();
    EXPECT_EQ(7, site.dialogs);
}
