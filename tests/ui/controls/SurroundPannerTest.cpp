#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "audio/graph/surround/SpeakerMuteCode.h"
#include "audio/graph/surround/SurroundConfig.h"
#include "platform/mfc/Menu.h"
#include "tests/support/CellLayout.h"
#include "tests/ui/controls/ControlHost.h"
#include "ui/controls/NWBitmapSurroundCtrl.h"

namespace {

using nwtest::Canvas;
using nwtest::Host;

class Source : public ISurroundConfigSource {
public:
    CSurroundConfig config;
    explicit Source(DWORD preset) { config.SelectPreset(preset); }
    CSurroundConfig* GetSurroundConfig() override { return &config; }
};

// 5.1: channels FL, FR, FC, LFE, BL, BR at 330, 30, 0, -, 240, 120 degrees.
constexpr DWORD k51 = 17;

class Panner : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(host.Make(0, 0, 400, 400)); }
    void TearDown() override {
        host.RemoveAllControls();
        host.DestroyWindow();
        nwtest::Pump();
        CWnd::DeleteTempMap();
    }
    CNWBitmapSurroundCtrl* Large(Source* source) {
        auto* p = new CNWBitmapSurroundCtrl(&host, source, 2316, 223, 0);
        host.AddControl(p, FALSE, FALSE);
        p->Show(TRUE);
        p->Enable(TRUE);
        for (auto [key, v] : {std::pair{kPanAngle, 0.5}, {kPanDistance, 1.0}, {kPanWidth, 0.0}, {kPanMask, 0.0},
                              {kPanBalance, 0.5}})
            p->GetPart(key)->SetValue(v, FALSE);
        return p;
    }
    POINT IconCentre(CNWBitmapSurroundCtrl* p, int channel) {
        const RECT& r = p->GetSpeakers()[channel].icon;
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    void Click(CNWBitmapSurroundCtrl* p, POINT at) {
        p->OnLButtonDown(0, &at);
        p->OnLButtonUp(0, &at);
    }
    void DoubleClick(CNWBitmapSurroundCtrl* p, POINT at) {
        Click(p, at);
        p->OnLButtonDblClk(0, &at);
        p->OnLButtonUp(0, &at);
    }
    nwtest::Skins skins;
    Host host;
};

TEST_F(Panner, LayoutAndPositionsOnTheCircle) {
    Source s(k51);
    CNWBitmapSurroundCtrl* p = Large(&s);
    // face 300: rect (0, 0, 299, 299), centre 149.5; circle from trunc(149.5 - 111.5), one down
    EXPECT_EQ(38, p->GetCircleRect().left);
    EXPECT_EQ(39, p->GetCircleRect().top);
    EXPECT_EQ(261, p->GetCircleRect().right);
    EXPECT_EQ(262, p->GetCircleRect().bottom);
    const struct {
        double angle, distance, x, y;
    } cases[] = {
        {0.5, 1.0, 149.5, 39.0},     // front: the top of the circle
        {0.25, 1.0, 261.0, 150.5},   // right
        {0.75, 0.5, 93.75, 150.5},   // half way to the left
        {0.0, 1.0, 149.5, 262.0},    // rear
        {0.375, 1.0, 149.5 + 111.5 * std::sqrt(0.5), 150.5 - 111.5 * std::sqrt(0.5)},
    };
    for (const auto& c : cases) {
        double pos[2];
        p->CalcPoints(c.angle, c.distance, 0.0, pos, nullptr, nullptr, nullptr, 0, 0);
        EXPECT_NEAR(c.x, pos[0], 1e-9) << c.angle;
        EXPECT_NEAR(c.y, pos[1], 1e-9) << c.angle;
        double a = 0, d = 0;
        p->PointToValues(POINT{static_cast<LONG>(std::lround(pos[0])), static_cast<LONG>(std::lround(pos[1]))}, &a, &d);
        EXPECT_NEAR(c.angle, std::fmod(a, 1.0), 0.005) << c.angle;
        EXPECT_NEAR(c.distance, d, 0.01) << c.angle;
    }
    // A width in pan mode 2 puts the edges at the angle +- width x 180 degrees.
    p->SetPanMode(2);
    double pos[2], e1[2], e2[2];
    BOOL has = FALSE;
    p->CalcPoints(0.5, 1.0, 0.25, pos, e1, e2, &has, 0, 0);
    ASSERT_TRUE(has);
    EXPECT_NEAR(149.5 - 111.5 * std::sqrt(0.5), e1[0], 1e-9);  // 90 + 45 degrees on screen
    EXPECT_NEAR(149.5 + 111.5 * std::sqrt(0.5), e2[0], 1e-9);  // 90 - 45 degrees
    EXPECT_NEAR(150.5 - 111.5 * std::sqrt(0.5), e1[1], 1e-9);
    // Speakers: FC (channel 2) straight above, its icon centre at R + 15 from the centre.
    EXPECT_EQ(6u, p->GetSpeakers().size());
    EXPECT_EQ(149, IconCentre(p, 2).x);
    EXPECT_EQ(static_cast<LONG>(150.5 - 126.0), IconCentre(p, 2).y);
    EXPECT_EQ(CString(u"FC"), p->GetSpeakers()[2].name);
}

TEST_F(Panner, ReadoutsFollowThePanLaw) {
    Source s(k51);
    CNWBitmapSurroundCtrl* p = Large(&s);
    // Straight ahead on the circle: all of it in the centre speaker, the LFE fed whole.
    p->GetPart(kPanAngle)->SetValue(0.5, TRUE);
    ASSERT_EQ(6u, p->GetReadouts().size());
    const char16_t* front[] = {u"-INF", u"-INF", u"0.0 ", u"0.0 ", u"-INF", u"-INF"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(CString(front[i]), p->GetReadouts()[i]) << i;
    const struct {
        double angle, distance, width;
        int mode;
    } cases[] = {{0.5, 1.0, 0.0, 1}, {0.3, 0.7, 0.0, 1}, {0.9, 0.2, 0.0, 1}, {0.5, 1.0, 0.2, 2}, {0.1, 0.5, 0.35, 2}};
    for (const auto& c : cases) {
        p->SetPanMode(c.mode);
        p->GetPart(kPanWidth)->SetValue(c.width, FALSE);
        p->GetPart(kPanDistance)->SetValue(c.distance, FALSE);
        p->GetPart(kPanAngle)->SetValue(c.angle + 1e-7, TRUE);
        p->GetPart(kPanAngle)->SetValue(c.angle, TRUE);
        double gains[18] = {};
        const double base = (0.5 - c.angle) * 360.0;
        for (int k = 0; k < (c.mode == 2 ? 2 : 1); ++k) {
            double angle = base + (c.mode == 2 ? (k == 0 ? -180.0 : 180.0) * c.width : 0.0);
            angle = std::round(angle * 10000.0) / 10000.0;
            while (angle < 0) angle += 360;
            while (angle > 360) angle -= 360;
            double sorted[18] = {};
            s.config.ComputeSpeakerGains(angle, c.distance, 0.5, 0, sorted, c.mode == 2);
            for (DWORD m = 0; m < s.config.m_mainChannelCount; ++m) gains[s.config.m_sorted[m].channel] += sorted[m];
        }
        gains[3] = 1.0;
        std::ostringstream raw;
        for (double g : gains) raw << g << " ";
        for (int i = 0; i < 6; ++i) {
            CString expected;
            if (gains[i] == 0.0) expected = u"-INF";
            else
                expected.Format(u"%0.1f ",
                                static_cast<double>(std::trunc(static_cast<float>(std::clamp(20 * std::log10(gains[i]), -144.0, 12.0)) * 10.0f) * 0.1f));
            EXPECT_EQ(expected, p->GetReadouts()[i]) << "angle " << c.angle << " channel " << i << " gains " << raw.str();
        }
    }
}

TEST_F(Panner, NineChannelLayoutGetsNineReadouts) {
    Source s(35);
    CNWBitmapSurroundCtrl* p = Large(&s);
    p->GetPart(kPanAngle)->SetValue(0.4, TRUE);
    EXPECT_EQ(9u, p->GetReadouts().size());
    EXPECT_EQ(9u, p->GetSpeakers().size());
}

TEST_F(Panner, ClickMutesDoubleClickSolosAndRestores) {
    Source s(k51);
    CNWBitmapSurroundCtrl* p = Large(&s);
    const POINT fr = IconCentre(p, 1), bl = IconCentre(p, 4);
    Click(p, fr);
    EXPECT_EQ(DWORD(0x2), p->GetMaskCode());  // front right
    Click(p, bl);
    EXPECT_EQ(DWORD(0x12), p->GetMaskCode());
    Click(p, bl);
    EXPECT_EQ(DWORD(0x2), p->GetMaskCode());
    DoubleClick(p, bl);
    EXPECT_EQ(DWORD((~0x10u & 0x7FFF) | 0x8000), p->GetMaskCode());
    EXPECT_TRUE(p->IsSoloActive());
    Click(p, fr);  // a single click changes nothing during a solo
    EXPECT_EQ(DWORD(0xFFEF), p->GetMaskCode());
    DoubleClick(p, bl);
    EXPECT_EQ(DWORD(0x2), p->GetMaskCode());
    // Shift-click off the speakers moves the position to the point.
    POINT at{205, 95};
    p->OnLButtonDown(MK_SHIFT, &at);
    p->OnLButtonUp(MK_SHIFT, &at);
    double a = 0, d = 0;
    p->PointToValues(at, &a, &d);
    EXPECT_DOUBLE_EQ(a, p->PartValue(kPanAngle));
    EXPECT_DOUBLE_EQ(d, p->PartValue(kPanDistance));
}

TEST_F(Panner, LfeOnlyAndTheMuteCodeForm) {
    Source s(k51);
    CNWBitmapSurroundCtrl* p = Large(&s);
    p->SetMaskCode(0x2);
    p->SetLfeOnly(TRUE);
    EXPECT_EQ(DWORD(0xFFF7), p->GetMaskCode());
    EXPECT_TRUE(p->IsLfeOnly());
    for (int i : {0, 1, 2, 4, 5}) EXPECT_EQ(CString(u"-INF"), p->GetReadouts()[i]);
    EXPECT_EQ(CString(u"0.0 "), p->GetReadouts()[3]);
    p->SetLfeOnly(FALSE);
    EXPECT_EQ(DWORD(0x2), p->GetMaskCode());

    // The code as stored: clamping to the part's range keeps it, and so do flush-to-zero and
    // denormals-are-zero.
    for (DWORD code : {0x0u, 0x2u, 0xFFF7u, 0xFFEFu, 0x8000u | 0x7FFBu}) {
        const double v = PackCodeInDouble(code);
        EXPECT_EQ(code, UnpackCodeFromDouble(std::clamp(v, 0.0, 65535.0)));
        const unsigned saved = _mm_getcsr();
        _mm_setcsr(saved | 0x8040);  // FTZ | DAZ
        volatile double through = v * 1.0 + 0.0;
        const DWORD read = UnpackCodeFromDouble(through);
        _mm_setcsr(saved);
        EXPECT_EQ(code, read);
        p->SetMaskCode(code);
        EXPECT_EQ(code, p->GetMaskCode());
    }
    // The old form (the code in bits 16-31 of the pattern) still reads.
    const uint64_t old = uint64_t(0xFFF7) << 16;
    double stored;
    std::memcpy(&stored, &old, sizeof stored);
    EXPECT_EQ(DWORD(0xFFF7), UnpackCodeFromDouble(stored));
}

TEST_F(Panner, PlainPannerDrawsTheDotAtItsPosition) {
    Source s(k51);
    auto* p = new CNWSurroundCtrl(&host, 37, 5, &s);
    host.AddControl(p, FALSE, FALSE);
    p->Show(TRUE);
    p->Enable(TRUE);
    p->MoveTo(POINT{10, 10}, FALSE);
    p->SetSize(SIZE{60, 60}, FALSE);
    p->GetPart(kPanAngle)->SetValue(0.25, FALSE);
    p->GetPart(kPanDistance)->SetValue(0.5, FALSE);
    p->GetPart(kPanWidth)->SetValue(0.0, FALSE);
    // rect (10, 10, 70, 70): centre 40; circle trunc(40 - 18.5) = 21, + (1, 1): 22 .. 59, centre 40.5
    EXPECT_EQ(22, p->GetCircleRect().left);
    Canvas canvas(100, 100, RGB(0, 0, 0));
    p->Draw(&canvas.dc);
    // position (40.5 + (18.5 - 1.5) x 0.5, 40.5) = (49, 40.5): dot rows 39..42, columns 47..50
    EXPECT_EQ(COLORREF(0x006EFF6E), canvas.At(48, 40));
    EXPECT_EQ(COLORREF(0x006EFF6E), canvas.At(50, 41));
    EXPECT_NE(COLORREF(0x006EFF6E), canvas.At(47, 39));  // a corner left out
    EXPECT_EQ(COLORREF(0x00716717), canvas.At(30, 40));  // the room
}

TEST_F(Panner, SkinnedPannerDrawsSpeakersMutedAndSoloed) {
    Source s(k51);
    CNWBitmapSurroundCtrl* p = Large(&s);
    UINT id = 0;
    int mirror = 0;
    CNWBitmapSurroundCtrl::PictureFor(90, FALSE, &id, &mirror);
    EXPECT_EQ(16041u, id);
    EXPECT_EQ(0, mirror);
    CNWBitmapSurroundCtrl::PictureFor(270, TRUE, &id, &mirror);
    EXPECT_EQ(16040u, id);
    EXPECT_EQ(1, mirror);
    p->SetMaskCode(0x2);
    Canvas canvas(300, 300);
    p->Draw(&canvas.dc);
    // 330 degrees is 16037 mirrored and plays; 30 degrees is 16036, muted: its red cross shows.
    const auto reds = [&](int channel) {
        const RECT& r = p->GetSpeakers()[channel].icon;
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                const COLORREF v = canvas.At(x, y);
                n += GetRValue(v) > 0xc0 && GetGValue(v) < 0x70 && GetBValue(v) < 0x70;
            }
        return n;
    };
    EXPECT_EQ(0, reds(0));
    EXPECT_GT(reds(1), 6);
    // The position marker centred on the top of the circle.
    EXPECT_EQ(RGB(0xf2, 0xd0, 0x40), canvas.At(149, 39));
}

// 5.1 speaker angles: FL 330, FR 30, FC 0, BL 240, BR 120; as panner angles 0.5 - s / 360 with s
// taken into -180 .. 180.
constexpr double kAtFL = 0.5 + 30.0 / 360.0, kAtFR = 0.5 - 30.0 / 360.0, kAtBL = 0.5 + 120.0 / 360.0,
                 kAtBR = 0.5 - 120.0 / 360.0;

TEST_F(Panner, DragMovesThePuckThroughTheParts) {
    Source s(k51);
    CNWBitmapSurroundCtrl* p = Large(&s);
    // One pointer pixel moves the puck 1.1 / 270 x 223 = 0.90852 pixels. The puck starts at the
    // right on half the radius, (205.25, 150.5); the press at (205, 150) is off every speaker.
    struct Case {
        const char* what;
        double angle, distance;  // start
        int mx, my;              // pointer offset from the press
        UINT flags;
        bool alt, snap;
        double wantAngle, wantDistance, tolerance;
    };
    const Case cases[] = {
        // (205.25 + 9.085, 150.5) read at (214, 150): dx 64.5, dy -0.5
        {"right", 0.25, 0.5, 10, 0, 0, false, true, 0.5 - std::atan(129.0) / (2 * 3.14159265358979), 64.502 / 111.5, 1e-4},
        // 30 pointer pixels up: (205.25, 150.5 - 27.26) read at (205, 123): dx 55.5, dy -27.5
        {"up", 0.25, 0.5, 0, -30, 0, false, true, 0.5 - std::atan(55.5 / 27.5) / (2 * 3.14159265358979),
         std::sqrt(55.5 * 55.5 + 27.5 * 27.5) / 111.5, 1e-4},
        // Past the edge the distance stops at 1.
        {"out", 0.25, 0.5, 100, 0, 0, false, true, 0.25, 1.0, 0.01},
        // Ctrl and Shift: the distance alone.
        {"ctrl+shift", 0.25, 0.5, 0, -30, MK_CONTROL | MK_SHIFT, false, true, 0.25, std::sqrt(55.5 * 55.5 + 27.5 * 27.5) / 111.5, 1e-4},
        // Alt: the angle alone.
        {"alt", 0.25, 0.5, 0, -30, 0, true, true, 0.5 - std::atan(55.5 / 27.5) / (2 * 3.14159265358979), 0.5, 1e-4},
        // Alt and Shift: the angle, and the distance to the edge.
        {"alt+shift", 0.25, 0.5, 0, -30, MK_SHIFT, true, true, 0.5 - std::atan(55.5 / 27.5) / (2 * 3.14159265358979), 1.0, 1e-4},
    };
    for (const Case& c : cases) {
        p->GetPart(kPanAngle)->SetValue(c.angle, FALSE);
        p->GetPart(kPanDistance)->SetValue(c.distance, FALSE);
        p->GetPart(kPanWidth)->SetValue(0.2, FALSE);  // pan mode 1: no spread, and left alone
        p->SetSnapToSpeakers(c.snap);
        host.events.clear();
        POINT down{205, 150}, move{205 + c.mx, 150 + c.my};
        int hit = -1;
        ASSERT_FALSE(p->HitTestSpeaker(down.x, down.y, &hit)) << c.what;
        p->OnLButtonDown(0, &down);
        if (c.alt) DisplayKeyDown(VK_MENU);
        p->OnMouseMove(c.flags, &move);
        if (c.alt) DisplayKeyUp(VK_MENU);
        EXPECT_NEAR(c.wantAngle, p->PartValue(kPanAngle), c.tolerance) << c.what;
        EXPECT_NEAR(c.wantDistance, p->PartValue(kPanDistance), c.tolerance) << c.what;
        EXPECT_EQ(0.2, p->PartValue(kPanWidth)) << c.what;
        // The binding hears of it, and the pointer goes back to where the press was.
        EXPECT_GT(host.Count("value"), 0) << c.what;
        POINT cursor{};
        GetCursorPos(&cursor);
        EXPECT_EQ(host.Screen(205, 150).x, cursor.x) << c.what;
        EXPECT_EQ(host.Screen(205, 150).y, cursor.y) << c.what;
        p->OnLButtonUp(0, &move);
        EXPECT_GT(host.Count("end"), 0) << c.what;
    }

    // Snapping: from the front on the circle, 70 pointer pixels right reads (213, 39): 29.66
    // degrees, within 1 of the front right speaker, so exactly 30.
    for (BOOL snap : {TRUE, FALSE}) {
        p->GetPart(kPanAngle)->SetValue(0.5, FALSE);
        p->GetPart(kPanDistance)->SetValue(1.0, FALSE);
        p->SetSnapToSpeakers(snap);
        POINT down{150, 60}, move{220, 60};
        p->OnLButtonDown(0, &down);
        p->OnMouseMove(0, &move);
        p->OnLButtonUp(0, &move);
        const double free = 0.5 - std::atan(63.5 / 111.5) / (2 * 3.14159265358979);
        if (snap) EXPECT_EQ(kAtFR, p->PartValue(kPanAngle));
        else EXPECT_NEAR(free, p->PartValue(kPanAngle), 1e-9);
        EXPECT_DOUBLE_EQ(1.0, p->PartValue(kPanDistance));
    }

    // In the LFE-only mode a drag moves nothing; without a press neither does a move.
    p->SetSnapToSpeakers(TRUE);
    p->GetPart(kPanAngle)->SetValue(0.25, FALSE);
    p->GetPart(kPanDistance)->SetValue(0.5, FALSE);
    p->SetLfeOnly(TRUE);
    POINT down{205, 150}, move{235, 120};
    p->OnLButtonDown(0, &down);
    p->OnMouseMove(0, &move);
    p->OnLButtonUp(0, &move);
    p->SetLfeOnly(FALSE);
    p->OnMouseMove(0, &move);
    EXPECT_EQ(0.25, p->PartValue(kPanAngle));
    EXPECT_EQ(0.5, p->PartValue(kPanDistance));
}

TEST_F(Panner, SpeakerMenuItemsAndCommands) {
    Source s(k51);
    CNWBitmapSurroundCtrl* p = Large(&s);
    const struct {
        UINT id;
        const char16_t* text;
    } items[] = {{16092, u"Speaker FL"}, {16093, u"Speaker FR"}, {16094, u"Speaker FC"},
                 {16095, u"Speaker LFE"}, {16096, u"Speaker BL"}, {16097, u"Speaker BR"}};
    auto check = [&](CMenu& menu, int first, int count, DWORD code, bool grey) {
        ASSERT_EQ(count, menu.GetMenuItemCount());
        EXPECT_TRUE(menu.GetMenuState(first, MF_BYPOSITION) & MF_SEPARATOR);
        const DWORD bits[] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x20};
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(items[i].id, menu.GetMenuItemID(first + 1 + i));
            CString text;
            menu.GetMenuString(items[i].id, text, MF_BYCOMMAND);
            EXPECT_EQ(CString(items[i].text), text);
            const UINT state = menu.GetMenuState(items[i].id, MF_BYCOMMAND);
            EXPECT_EQ((code & bits[i]) != 0, (state & MF_CHECKED) != 0) << i << " code " << code;
            EXPECT_EQ(grey, (state & MF_GRAYED) != 0) << i << " code " << code;
        }
    };
    const struct {
        DWORD code;
        bool grey;
    } masks[] = {{0x0, false}, {0x12, false}, {0xFFF7, true}, {(~0x10u & 0x7FFF) | 0x8000, true}};
    for (const auto& m : masks) {
        p->SetMaskCode(m.code);
        CMenu menu;
        ASSERT_TRUE(menu.CreatePopupMenu());
        p->AddSpeakerMenuItems(-1, &menu);
        check(menu, 0, 7, m.code, m.grey);
    }
    // Inserted from a position on, ahead of what follows it.
    p->SetMaskCode(0x4);
    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    menu.AppendMenu(MF_STRING, 1, u"one");
    menu.AppendMenu(MF_STRING, 2, u"two");
    p->AddSpeakerMenuItems(1, &menu);
    check(menu, 1, 9, 0x4, false);
    EXPECT_EQ(1u, menu.GetMenuItemID(0));
    EXPECT_EQ(2u, menu.GetMenuItemID(8));

    // Commands flip the channel's bit; out of range or in the LFE-only mode they do nothing.
    const struct {
        UINT id;
        DWORD before, after;
    } commands[] = {{16096, 0x0, 0x10}, {16096, 0x10, 0x0}, {16092, 0x22, 0x23}, {16095, 0x0, 0x8},
                    {16091, 0x2, 0x2},  {16108, 0x2, 0x2},  {16100, 0x2, 0x2},  {16093, 0xFFF7, 0xFFF7}};
    for (const auto& c : commands) {
        p->SetMaskCode(c.before);
        p->OnSpeakerMenuCommand(c.id);
        EXPECT_EQ(c.after, p->GetMaskCode()) << c.id << " from " << c.before;
    }
}

TEST_F(Panner, PanToSpeakerButtons) {
    Source s(k51);
    CNWBitmapSurroundCtrl* p = Large(&s);
    const double kStay = -5.0;  // the start values left alone
    const struct {
        int button;
        double angle, distance;
    } cases[] = {
        {0, kStay, kStay},   {1, kAtBL, 1.0},       {2, 1.0, 1.0},        // no back centre in 5.1: still the rear
        {3, kAtBR, 1.0},     {4, kStay, kStay},     {5, 0.0, 0.0},        // side left absent; the centre
        {6, kStay, kStay},   {7, kAtFL, 1.0},       {8, 0.5, 1.0},  {9, kAtFR, 1.0},
        {10, kStay, kStay},  {11, kStay, kStay},    {12, kStay, kStay}, {-1, kStay, kStay},
    };
    for (const auto& c : cases) {
        p->GetPart(kPanAngle)->SetValue(0.3, FALSE);
        p->GetPart(kPanDistance)->SetValue(0.4, FALSE);
        p->SetMaskCode(0x0);
        p->PanToSpeaker(c.button, FALSE);
        EXPECT_DOUBLE_EQ(c.angle == kStay ? 0.3 : c.angle, p->PartValue(kPanAngle)) << c.button;
        EXPECT_DOUBLE_EQ(c.distance == kStay ? 0.4 : c.distance, p->PartValue(kPanDistance)) << c.button;
        EXPECT_EQ(DWORD(0), p->GetMaskCode()) << c.button;
    }
    // With toggle a present speaker's mute bit flips and the position stays; absent speakers, the
    // LFE-only mode and a solo leave the mask.
    const struct {
        int button;
        DWORD before, after;
    } toggles[] = {{7, 0x0, 0x1},       {7, 0x1, 0x0},   {1, 0x2, 0x12}, {9, 0x0, 0x2}, {2, 0x0, 0x0},
                   {4, 0x0, 0x0},       {7, 0xFFF7, 0xFFF7},             {7, 0xFFEF, 0xFFEF}};
    for (const auto& t : toggles) {
        p->GetPart(kPanAngle)->SetValue(0.3, FALSE);
        p->GetPart(kPanDistance)->SetValue(0.4, FALSE);
        p->SetMaskCode(t.before);
        p->PanToSpeaker(t.button, TRUE);
        EXPECT_EQ(t.after, p->GetMaskCode()) << t.button << " from " << t.before;
        EXPECT_EQ(0.3, p->PartValue(kPanAngle)) << t.button;
        EXPECT_EQ(0.4, p->PartValue(kPanDistance)) << t.button;
    }
}

TEST_F(Panner, TooltipNamesThePartsTexts) {
    Source s(k51);
    CNWBitmapSurroundCtrl* p = Large(&s);
    p->SetName(CString(u"Pan"));
    const struct {
        int key;
        const char16_t* text;
    } texts[] = {{kPanAngle, u"90 R"}, {kPanDistance, u"100%"}, {kPanWidth, u"30"}, {kPanBalance, u"F50"}};
    for (const auto& t : texts) p->GetPart(t.key)->SetValueText(CString(t.text));
    CString tip;
    p->GetTooltipText(&tip);
    EXPECT_EQ(CString(u"Pan: angle 90 R, distance 100%, width 30, front/rear F50"), tip);
    // A panner built without parts still answers.
    auto* bare = new CNWSurroundCtrl(&host, 14, 0, &s);
    host.AddControl(bare, FALSE, FALSE);
    bare->SetName(CString(u"Strip"));
    bare->GetTooltipText(&tip);
    EXPECT_EQ(CString(u"Strip: angle , distance , width , front/rear "), tip);
}

// The large panner as the floating window sizes it (a face of 280 x 232, a circle of 172), in
// every speaker layout: each speaker's picture, name and level read-out lie inside the face, and
// none is drawn over another (the low-frequency speaker, which has no angle, and the front
// centre-left and centre-right speakers, which stand closer than a picture's width, among them).
TEST_F(Panner, EveryLayoutsSpeakersNamesAndReadoutsStandApartInsideTheFace) {
    int layouts = 0;
    for (DWORD preset = 0; preset < kSurroundPresetCount; ++preset) {
        Source s(k51);
        if (FAILED(s.config.SelectPreset(preset)) || s.config.m_channelCount < 2) continue;
        ++layouts;
        auto* p = new CNWBitmapSurroundCtrl(&host, &s, 2316, 172, 0);
        host.AddControl(p, FALSE, FALSE);
        p->Show(TRUE);
        p->Enable(TRUE);
        p->SetSize(SIZE{280, 232}, FALSE);
        p->OnLayout();
        for (auto [key, v] : {std::pair{kPanDistance, 0.5}, {kPanWidth, 0.0}, {kPanMask, 0.0}, {kPanBalance, 0.5}})
            p->GetPart(key)->SetValue(v, FALSE);
        p->GetPart(kPanAngle)->SetValue(0.5, TRUE);
        Canvas canvas(300, 300);
        std::u16string log = u"cell 0 0 280 232 display\n";
        canvas.dc.SetTextLog(&log);
        p->Draw(&canvas.dc);
        canvas.dc.SetTextLog(nullptr);
        const std::vector<talvotest::Cell> cells = talvotest::ParseCells(std::string(log.begin(), log.end()));
        ASSERT_EQ(cells.size(), 1u);
        struct Box {
            std::string what;
            talvotest::CellBox box;
        };
        std::vector<Box> boxes;
        for (const NWSpeaker& sp : p->GetSpeakers()) {
            const RECT& r = sp.icon;
            boxes.push_back(Box{"picture " + std::string(sp.name.GetString(), sp.name.GetString() + sp.name.GetLength()),
                                talvotest::CellBox{r.left, r.top, r.right, r.bottom}});
        }
        for (const talvotest::CellText& t : cells[0].texts) boxes.push_back(Box{"text " + t.text, talvotest::InkOf(t)});
        // A name and a read-out for each speaker.
        EXPECT_EQ(boxes.size(), 3 * p->GetSpeakers().size()) << "layout " << preset << ": " << std::string(log.begin(), log.end());
        const talvotest::CellBox face{0, 0, 280, 232};
        for (size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_TRUE(boxes[i].box.Inside(face)) << "layout " << preset << ": " << boxes[i].what << " " << boxes[i].box.Str();
            for (size_t j = i + 1; j < boxes.size(); ++j)
                EXPECT_FALSE(boxes[i].box.Overlaps(boxes[j].box))
                    << "layout " << preset << ": " << boxes[i].what << " " << boxes[i].box.Str() << " over "
                    << boxes[j].what << " " << boxes[j].box.Str();
        }
        host.RemoveAllControls();
    }
    EXPECT_GT(layouts, 4);
}

}  // namespace
