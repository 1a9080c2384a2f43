// The tempo change option pages in a sheet, driven by clicks: which controls each method and
// choice leaves enabled, refused tempo texts shown back as the stored value, Cancel leaving the
// record as it was, and the curve combo reopening with its two entries and the stored choice.
// The X11 case clicks the advanced page through the server (only under scripts/xvfb-test).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/FenwirthApp.h"
#include "app/MainFrame.h"
#include "app/StartupTrace.h"
#include "app/views/tempo/TempoChangePages.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Text.h"
#include "tests/app/SheetPageControls.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/support/ModalScript.h"
#include "tests/support/TempDir.h"
#include "tests/support/X11Probe.h"
#include "ui/framework/dialogs/GenPropertySheet.h"

namespace tempo_change_pages_test {

using namespace talvotest::pagecontrols;
using P = CTempoChangeDlg;

// Every control an enabling rule reaches.
const int kRuled[] = {P::kBeginTempo,   P::kEndTempo,      P::kStepTempo,  P::kStepCount,     P::kKeepBegin,
                      P::kKeepEnd,      P::kCurve,         P::kConstantTempo, P::kScaleByStart, P::kScaleByEnd,
                      P::kFitStart,     P::kFitEnd,        P::kScale,      P::kOffset,        P::kRandomByPercent,
                      P::kRandomByAmount, P::kRandomPercent, P::kRandomAmount, P::kRandomBias};

// Runs the page tests inside a real application and main frame, with its settings file in a
// temporary directory. Run puts one page in a modal sheet and plays scripted steps on it, and the
// static helpers click, pick and read inside those steps. Nothing of a sheet outlasts its Run, so
// what a test carries from one opening to the next is only the record it passes in.
class TempoChangePages : public talvotest::ResourceFrameworkTest {
protected:
    void SetUp() override {
        talvotest::ResourceFrameworkTest::SetUp();
        program = std::make_unique<CFenwirthApp>(nullptr, &trace);
        // Set before the frame is loaded, so what the application reads or writes through its
        // profile from here on stays in the temporary directory.
        program->SetProfileName(Utf8ToUtf16(dir.file("talvo.ini")).c_str());
        frame = new CMainFrame;
        program->m_pMainWnd = frame;
        // A failure here returns from SetUp with window still null; TearDown then finds no window
        // to destroy and still releases the program.
        ASSERT_TRUE(frame->LoadFrame(156, 0x00CF8000));
        window = frame->m_hWnd;
    }
    // Undoes SetUp in reverse: the frame's window goes while the program still exists, then the
    // program, then the base fixture. The frame is reached through its saved handle, so the
    // pointer is not touched here.
    void TearDown() override {
        if (::IsWindow(window)) ::DestroyWindow(window);
        program.reset();
        talvotest::ResourceFrameworkTest::TearDown();
    }
    // Opens the page on the record in a sheet and runs the steps on it in turn; the sheet's answer.
    BOOL Run(CCmdTempoChangeProps* props, BOOL advanced, std::vector<std::function<void(HWND sheet, HWND page)>> steps) {
        // Both pages are built on the same record but only one is added to the sheet. They are
        // locals declared before the sheet, so they outlive it and stay valid until DoModal has
        // returned.
        CTempoChangeDlg basic(props);
        CTempoChangeDlgAdv all(props);
        CGenPropertySheet sheet(nullptr);
        // The cast gives both branches of the conditional a common type; the other branch then
        // converts to the base pointer by itself.
        sheet.AddPage(advanced ? static_cast<CPropertyPage*>(&all) : &basic);
        talvotest::ModalScript script;
        for (auto& step : steps)
            script.steps.push_back([step] {
                // Looked up when the step runs, not when it is queued: the sheet has no window
                // until DoModal creates it.
                HWND sheetWindow = GetActiveWindow();
                // The curve combo serves to find the page because the basic and the advanced page
                // both have it.
                HWND page = talvotest::SheetPageHolding(sheetWindow, P::kCurve);
                ASSERT_NE(page, nullptr);
                step(sheetWindow, page);
            });
        // TRUE only for a sheet closed by an accepted OK, so a test that expects FALSE is checking
        // that the sheet was cancelled.
        return script.Run([&] { return sheet.DoModal() == IDOK; });
    }
    // For the sheet's own buttons, such as OK and Cancel, not the page's. The message is sent, not
    // posted, so the button's handler has finished when this returns.
    static void Press(HWND sheet, int button) { SendMessageW(GetDlgItem(sheet, button), BM_CLICK, 0, 0); }
    // The user picks a curve entry: the selection, then the combo's notice to its page.
    static void PickCurve(HWND page, int index) {
        HWND combo = GetDlgItem(page, P::kCurve);
        // CB_SETCURSEL does not notify the parent, so without the WM_COMMAND that follows the page
        // would not learn of the new selection and its rules would not run.
        SendMessageW(combo, CB_SETCURSEL, WPARAM(index), 0);
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(P::kCurve, CBN_SELCHANGE), LPARAM(combo));
    }
    static CString Text(HWND page, int id) {
        // Room for 80 characters and the terminator; a longer text is cut.
        WCHAR text[81] = {};
        GetWindowTextW(GetDlgItem(page, id), text, 81);
        return CString(text);
    }
    // Compares with a freshly built record instead of written-out values, so it holds only for a
    // record the test itself has not changed. The defaults themselves are pinned by
    // KindsDefaultsAndRanges.
    static void ExpectAsMade(const CCmdTempoChangeProps& p) {
        const CCmdTempoChangeProps made;
        EXPECT_EQ(p.beginTempo.GetValue(), made.beginTempo.GetValue());
        EXPECT_EQ(p.endTempo.GetValue(), made.endTempo.GetValue());
        EXPECT_EQ(p.keepBegin.GetValue(), made.keepBegin.GetValue());
        EXPECT_EQ(p.keepEnd.GetValue(), made.keepEnd.GetValue());
        EXPECT_EQ(p.curve.GetValue(), made.curve.GetValue());
        EXPECT_EQ(p.scaleMethod.GetValue(), made.scaleMethod.GetValue());
        EXPECT_EQ(p.randomize.GetValue(), made.randomize.GetValue());
        EXPECT_EQ(p.randomizeMethod.GetValue(), made.randomizeMethod.GetValue());
        EXPECT_EQ(p.method.GetValue(), made.method.GetValue());
    }

    // Members are destroyed in reverse order, so the directory outlives the program that keeps its
    // profile there, and trace outlives the program that was given its address. Keep both above
    // program.
    talvotest::TempDir dir;
    CStartupTrace trace;
    std::unique_ptr<CFenwirthApp> program;
    CMainFrame* frame = nullptr;
    HWND window = nullptr;
};

// Tempos are stored in hundredths: the limits 800 and 100000 are the 8.00 and 1000.00 that the
// pages accept as text.
TEST(TempoChangeProps, KindsDefaultsAndRanges) {
    CCmdTempoChangeProps p;
    struct Range {
        const char* name;
        const CPropIntRange* prop;
        int32_t value, low, high;
    } ranges[] = {
        {"begin", &p.beginTempo, 10000, 800, 100000},       {"end", &p.endTempo, 10000, 800, 100000},
        {"step", &p.stepTempo, 100, 1, 100},                {"count", &p.stepCount, 0, 0, 1000},
        {"curve", &p.curve, 0, 0, 1},                       {"constant", &p.constantTempo, 10000, 800, 100000},
        {"scale", &p.scale, 10000, -100000, 100000},        {"offset", &p.offset, 0, -2000, 2000},
        {"percent", &p.randomPercent, 10, 0, 100},          {"amount", &p.randomAmount, 10, 0, 1000},
        {"bias", &p.randomBias, -5, -10, 10},
    };
    for (const Range& r : ranges) {
        EXPECT_EQ(r.prop->GetValue(), r.value) << r.name;
        // No row has an upper limit of 0, so a call that wrote nothing would fail the check on
        // high.
        int32_t low = 0, high = 0;
        r.prop->GetLimitValues(&low, &high);
        EXPECT_EQ(low, r.low) << r.name;
        EXPECT_EQ(high, r.high) << r.name;
    }
    EXPECT_FALSE(p.keepBegin.GetValue() || p.keepEnd.GetValue() || p.randomize.GetValue() || p.keepMarkers.GetValue() ||
                 p.keepClips.GetValue());
    EXPECT_EQ(p.scaleMethod.GetValue(), CCmdTempoChangeProps::kScaleByStart);
    // This default is why the page cases expect the amount field, not the percent field, to come
    // on when randomizing is first switched on.
    EXPECT_EQ(p.randomizeMethod.GetValue(), CCmdTempoChangeProps::kRandomizeByAmount);
    EXPECT_EQ(p.method.GetValue(), CCmdTempoChangeProps::kMethodRamp);
    EXPECT_EQ(p.fitStart.GetValue(), 0);
    EXPECT_EQ(p.fitEnd.GetValue(), 0);
}

// Each case gets a new record and a new sheet, plays its clicks in order, then compares every
// ruled control with the expected set. The state is cumulative: in "keep end, second curve" the
// first click turns off the end tempo and the curve turns off both step fields, which leaves the
// begin tempo, the two keep boxes and the combo.
TEST_F(TempoChangePages, EnablingByClicksAndCancel) {
    // The click loop tests for this value before it treats an entry as a control id.
    const int curve2 = -2;  // in a click list: pick the second curve entry
    struct Case {
        const char* name;
        BOOL advanced;
        std::vector<int> clicks;
        // The complete set of ruled controls that must be enabled; one that is enabled but not
        // listed fails just as one that is listed but disabled.
        std::set<int> on;
    } cases[] = {
        {"opened", FALSE, {}, {P::kBeginTempo, P::kEndTempo, P::kStepTempo, P::kStepCount, P::kKeepBegin, P::kKeepEnd, P::kCurve}},
        {"keep begin", FALSE, {P::kKeepBegin}, {P::kEndTempo, P::kStepTempo, P::kStepCount, P::kKeepBegin, P::kKeepEnd, P::kCurve}},
        {"keep end, second curve", FALSE, {P::kKeepEnd, curve2}, {P::kBeginTempo, P::kKeepBegin, P::kKeepEnd, P::kCurve}},
        {"constant", FALSE, {P::kMethodConstant}, {P::kConstantTempo}},
        {"constant and back", FALSE, {P::kMethodConstant, P::kMethodRamp},
         {P::kBeginTempo, P::kEndTempo, P::kStepTempo, P::kStepCount, P::kKeepBegin, P::kKeepEnd, P::kCurve}},
        {"randomize", FALSE, {P::kMethodConstant, P::kRandomize},
         {P::kConstantTempo, P::kRandomByPercent, P::kRandomByAmount, P::kRandomAmount, P::kRandomBias}},
        {"randomize by percent", FALSE, {P::kMethodConstant, P::kRandomize, P::kRandomByPercent},
         {P::kConstantTempo, P::kRandomByPercent, P::kRandomByAmount, P::kRandomPercent, P::kRandomBias}},
        {"randomize off again", FALSE, {P::kMethodConstant, P::kRandomize, P::kRandomByPercent, P::kRandomize},
         {P::kConstantTempo}},
        {"advanced opened", TRUE, {}, {P::kBeginTempo, P::kEndTempo, P::kStepTempo, P::kStepCount, P::kKeepBegin, P::kKeepEnd, P::kCurve}},
        {"fit from start", TRUE, {P::kMethodFit}, {P::kScaleByStart, P::kScaleByEnd, P::kFitStart}},
        {"fit from end", TRUE, {P::kMethodFit, P::kScaleByEnd}, {P::kScaleByStart, P::kScaleByEnd, P::kFitEnd}},
        {"fit from end and back", TRUE, {P::kMethodFit, P::kScaleByEnd, P::kScaleByStart},
         {P::kScaleByStart, P::kScaleByEnd, P::kFitStart}},
        {"scale", TRUE, {P::kMethodScale}, {P::kScale}},
        {"offset", TRUE, {P::kMethodOffset}, {P::kOffset}},
        {"offset, randomize", TRUE, {P::kMethodOffset, P::kRandomize},
         {P::kOffset, P::kRandomByPercent, P::kRandomByAmount, P::kRandomAmount, P::kRandomBias}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCmdTempoChangeProps props;
        // The braces make a list of one step. Capturing by reference works because Run does not
        // return before the sheet has closed.
        EXPECT_FALSE(Run(&props, c.advanced, {[&](HWND sheet, HWND page) {
                             for (int id : c.clicks) {
                                 if (id == curve2)
                                     PickCurve(page, 1);
                                 else
                                     Click(page, id);
                             }
                             for (int id : kRuled) {
                                 // The basic page does not hold every ruled control, so a missing
                                 // one is passed over there; the advanced page must have them all.
                                 if (!GetDlgItem(page, id)) {
                                     EXPECT_FALSE(c.advanced) << id << " missing";
                                     continue;
                                 }
                                 EXPECT_EQ(Enabled(page, id) != FALSE, c.on.count(id) == 1) << id;
                             }
                             Press(sheet, IDCANCEL);
                         }}));
        // Clicks can reach the record before OK, as the X11 case below shows, so this checks that
        // Cancel puts the old values back, not merely that nothing was saved.
        ExpectAsMade(props);
    }
}

TEST_F(TempoChangePages, RefusedTemposOkAndReopen) {
    CCmdTempoChangeProps props;
    // Different from the default of 10000, so the 120.00 expected below can only come from the
    // stored value and not from a reset to the default.
    props.beginTempo.SetValue(12000);
    // Texts that are no tempo, or one out of range, are refused and the stored value shown again;
    // Cancel then leaves the record.
    EXPECT_FALSE(Run(&props, FALSE, {[](HWND sheet, HWND page) {
                                         // Changed only so that Cancel has something to take back:
                                         // the curve must read 0 again afterwards.
                                         PickCurve(page, 1);
                                         // The last two miss the limits by one hundredth: 7.99
                                         // would be 799 against 800, and 1000.01 would be 100001
                                         // against 100000. The words nan and inf are there because
                                         // C number parsing accepts them.
                                         for (const char16_t* bad : {u"abc", u"nan", u"inf", u"7.99", u"1000.01"}) {
                                             SetDlgItemTextW(page, P::kBeginTempo, bad);
                                             Press(sheet, IDOK);
                                             // A refused OK must leave the sheet open; the next
                                             // text is typed into the same sheet.
                                             EXPECT_TRUE(IsWindow(sheet)) << Utf16ToUtf8(bad);
                                             EXPECT_EQ(Text(page, P::kBeginTempo), CString(u"120.00")) << Utf16ToUtf8(bad);
                                         }
                                         Press(sheet, IDCANCEL);
                                     }}));
    EXPECT_EQ(props.beginTempo.GetValue(), 12000);
    EXPECT_EQ(props.curve.GetValue(), 0);

    // The limits themselves are taken, with the second curve entry.
    EXPECT_TRUE(Run(&props, FALSE, {[](HWND sheet, HWND page) {
                                        SetDlgItemTextW(page, P::kBeginTempo, u"8.00");
                                        SetDlgItemTextW(page, P::kEndTempo, u"1000.00");
                                        PickCurve(page, 1);
                                        Press(sheet, IDOK);
                                    }}));
    // Both ends of the range are inclusive: 8.00 is stored as 800 and 1000.00 as 100000.
    EXPECT_EQ(props.beginTempo.GetValue(), 800);
    EXPECT_EQ(props.endTempo.GetValue(), 100000);
    EXPECT_EQ(props.curve.GetValue(), 1);

    // Reopened, on either page: two entries, the stored one selected, its rule applied.
    for (BOOL advanced : {FALSE, TRUE})
        EXPECT_FALSE(Run(&props, advanced, {[](HWND sheet, HWND page) {
                                                HWND combo = GetDlgItem(page, P::kCurve);
                                                // Still two on a later opening, so filling the combo
                                                // must not add its entries again.
                                                EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 2);
                                                EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
                                                // The second curve turns the step fields off as soon
                                                // as the page opens, with no selection notice sent.
                                                EXPECT_FALSE(Enabled(page, P::kStepCount));
                                                EXPECT_FALSE(Enabled(page, P::kStepTempo));
                                                EXPECT_EQ(Text(page, P::kBeginTempo), CString(u"8.00"));
                                                Press(sheet, IDCANCEL);
                                            }}));
    // Cancel goes back to the value the sheet was opened with, here 1, not to the default 0.
    EXPECT_EQ(props.curve.GetValue(), 1);
}

// Each control of either page has an access letter of its own (a letter shared by two reaches only
// the first), and the method buttons answer theirs through the dialog keys.
TEST_F(TempoChangePages, EveryControlHasALetterOfItsOwn) {
    for (const BOOL advanced : {FALSE, TRUE}) {
        SCOPED_TRACE(advanced ? "advanced page" : "basic page");
        CCmdTempoChangeProps props;
        std::vector<std::string> clashes;
        // Counts the controls that have a letter, since a control that lost its letter would cause
        // no clash and go unnoticed.
        size_t lettered = 0;
        Run(&props, advanced, {[&](HWND sheet, HWND page) {
                std::map<WCHAR, std::string> seen;
                for (HWND c = GetWindow(page, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
                    WCHAR text[81] = {};
                    const int n = GetWindowTextW(c, text, 81);
                    // Stops one short of the end, because an ampersand in last place has no letter
                    // after it.
                    for (int i = 0; i + 1 < n; ++i) {
                        if (text[i] != u'&') continue;
                        // A doubled ampersand is a literal one. Both are skipped, so in "A&&B &C"
                        // the letter is C and not B.
                        if (text[i + 1] == u'&') {
                            ++i;
                            continue;
                        }
                        // Folds a to z to capitals, because access letters ignore case: &f and &F
                        // would clash.
                        const WCHAR letter = text[i + 1] >= u'a' && text[i + 1] <= u'z' ? WCHAR(text[i + 1] - 32) : text[i + 1];
                        const std::string name = Utf16ToUtf8(text);
                        // emplace keeps the first holder of a letter, so a clash names that
                        // control and the later one.
                        const auto [at, fresh] = seen.emplace(letter, name);
                        if (!fresh) clashes.push_back(at->second + " / " + name);
                        ++lettered;
                        break;
                    }
                }
                Press(sheet, IDCANCEL);
            }});
        EXPECT_EQ(clashes, std::vector<std::string>{});
        // Adding or removing a lettered control on a page means changing its count here.
        EXPECT_EQ(lettered, advanced ? 21u : 14u) << "a control lost its letter";
    }
    // Alt and a method's letter checks that method, Fit to time's letter no longer reaching the
    // first of its scale buttons nor Offset's the step label.
    const struct {
        // The order matters, as all keys go to one open sheet. The first selects the fit method,
        // which enables the two scale buttons; the next two keys need that, since a disabled
        // control does not answer its letter. The fourth key then moves on to another method.
        WCHAR key;
        int checked;
    } keys[] = {{u'f', 1842}, {u'a', P::kScaleByStart}, {u'n', P::kScaleByEnd}, {u'l', 1847}, {u'e', 1849}, {u'r', 1930}};
    CCmdTempoChangeProps props;
    Run(&props, TRUE, {[&](HWND sheet, HWND page) {
            for (const auto& k : keys) {
                // The message has to come from a window inside the sheet, so the page stands in
                // when the focus is nowhere or elsewhere.
                HWND from = GetFocus();
                if (!from || !IsChild(sheet, from)) from = page;
                // Handed straight to the dialog key handling, so no message loop is needed; TRUE
                // means the key was taken as a dialog key.
                MSG m{from, WM_SYSCHAR, k.key, 0, 0, {}};
                EXPECT_TRUE(IsDialogMessageW(sheet, &m)) << char(k.key);
                EXPECT_EQ(SendMessageW(GetDlgItem(page, k.checked), BM_GETCHECK, 0, 0), BST_CHECKED) << char(k.key);
                EXPECT_EQ(GetFocus(), GetDlgItem(page, k.checked)) << char(k.key);
            }
            Press(sheet, IDCANCEL);
        }});
}

// The advanced page in a modeless sheet on a real X server: button clicks made by the server's
// test extension reach the page and its rules follow them.
class TempoChangePagesX11 : public TempoChangePages {
protected:
    void SetUp() override {
        std::string skip;
        // The server comes first, ahead of the base fixture's windows. On a skip the base SetUp
        // does not run.
        if (!talvotest::StartX11(&probe, &skip)) GTEST_SKIP() << skip;
        TempoChangePages::SetUp();
    }
    void TearDown() override {
        // GoogleTest calls TearDown even after a skip in SetUp. A null probe tells that the base
        // fixture was not set up and must not be torn down; otherwise the windows go before the
        // connection closes.
        if (!probe) return;
        TempoChangePages::TearDown();
        talvotest::StopX11(probe);
    }
    XDisplay* probe = nullptr;
};

TEST_F(TempoChangePagesX11, ClicksThroughTheServerFollowTheRules) {
    CCmdTempoChangeProps props;
    CTempoChangeDlgAdv page(&props);
    CGenPropertySheet sheet(nullptr);
    sheet.AddPage(&page);
    ASSERT_TRUE(sheet.Create(nullptr));
    const HWND sheetWindow = sheet.m_hWnd;
    ::SetWindowPos(sheetWindow, nullptr, 40, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ::ShowWindow(sheetWindow, SW_SHOW);
    ::UpdateWindow(sheetWindow);
    const unsigned long xid = DisplayX11Window(sheetWindow);
    ASSERT_NE(xid, 0u);
    // Clicks made by the server arrive later as events, unlike the sent messages of the other
    // tests, so each result has to be waited for while messages are pumped.
    const auto until = [&](const std::function<bool()>& done) {
        return talvotest::PumpUntilX(probe, done, 20000, sheetWindow);
    };
    // A click can only land on a window the server already shows.
    ASSERT_TRUE(until([&] { return talvotest::XIsViewable(probe, xid); }));
    const HWND hp = talvotest::SheetPageHolding(sheetWindow, P::kCurve);
    ASSERT_NE(hp, nullptr);
    const auto click = [&](int id) { talvotest::XClick(probe, GetDlgItem(hp, id), 5, 5); };

    // Each step starts from the state the last one left. In every row at least one of the two
    // controls changes with the click, so the wait cannot succeed on the old state: for the
    // keep-begin click the end tempo is already on, but the begin tempo must go off.
    struct Step {
        int click;
        int nowOn, nowOff;
    } steps[] = {
        {P::kMethodFit, P::kFitStart, P::kBeginTempo},  {P::kScaleByEnd, P::kFitEnd, P::kFitStart},
        {P::kRandomize, P::kRandomAmount, P::kRandomPercent}, {P::kRandomByPercent, P::kRandomPercent, P::kRandomAmount},
        {P::kMethodOffset, P::kOffset, P::kFitEnd},     {P::kMethodRamp, P::kBeginTempo, P::kOffset},
        {P::kKeepBegin, P::kEndTempo, P::kBeginTempo},  {P::kRandomize, P::kStepCount, P::kRandomBias},
    };
    for (const Step& s : steps) {
        click(s.click);
        EXPECT_TRUE(until([&] { return Enabled(hp, s.nowOn) && !Enabled(hp, s.nowOff); })) << "after " << s.click;
    }
    // No OK was pressed, so these values show that clicks write to the record at once. The scale
    // and randomize choices stay stored after their controls are disabled, while the second click
    // on randomize has cleared its flag.
    EXPECT_TRUE(props.keepBegin.GetValue());
    EXPECT_EQ(props.scaleMethod.GetValue(), CCmdTempoChangeProps::kScaleByEnd);
    EXPECT_EQ(props.randomizeMethod.GetValue(), CCmdTempoChangeProps::kRandomizeByPercent);
    EXPECT_FALSE(props.randomize.GetValue());
    // The picture is taken only when the variable is set, and its result is not checked.
    if (const char* keep = std::getenv("TALVO_SCREENSHOT_DIR"))
        talvotest::XWindowToPng(probe, xid, (std::filesystem::path(keep) / "tempo-change-advanced.png").string());
    ::DestroyWindow(sheetWindow);
}

}  // namespace tempo_change_pages_test
