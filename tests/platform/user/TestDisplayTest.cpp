// The test display stands in front of the headless display: the requests it records are the ones
// the display in place was given, and a display the program puts in place gets them instead.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/user/Display.h"
#include "platform/user/Menu.h"
#include "platform/user/Window.h"
#include "tests/support/DisplayLogs.h"
#include "tests/support/MenuScript.h"
#include "tests/support/MessageBoxScript.h"
#include "tests/support/TestDisplay.h"

namespace {

// A display of its own that keeps the beeps and flashes it is given.
class KeepingDisplay : public talvotest::TestDisplay {
public:
    explicit KeepingDisplay(std::vector<UINT>* beeps, std::vector<DWORD>* flashes) : m_beeps(beeps), m_flashes(flashes) {}
    const char* Name() const override { return "keeping"; }
    void Beep(UINT type) override { m_beeps->push_back(type); }
    void Flash(HWND, DWORD flags, UINT, DWORD) override { m_flashes->push_back(flags); }
    // Its user says no to everything.
    int AskMessageBox(HWND, LPCWSTR, LPCWSTR, UINT) override { return IDNO; }
    // ... and picks the second item of every menu.
    UINT RunMenu(const talvo::user::MenuRequest& request) override { return GetMenuItemID(request.menu, 1); }

private:
    std::vector<UINT>* m_beeps;
    std::vector<DWORD>* m_flashes;
};

TEST(TestDisplay, RecordsWhatTheDisplayInPlaceIsGiven) {
    // The tests run on the test display, which the program takes for the headless one.
    EXPECT_NE(dynamic_cast<talvotest::TestDisplay*>(&Display()), nullptr);
    EXPECT_STREQ(Display().Name(), "headless");
    HWND w = CreateWindowExW(0, u"STATIC", u"flash", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(w);
    FLASHWINFO info = {sizeof(FLASHWINFO), w, FLASHW_ALL, 3, 0};

    DisplayClearBeepLog();
    DisplayClearFlashLog();
    MessageBeep(MB_ICONHAND);
    FlashWindowEx(&info);
    EXPECT_EQ(DisplayBeepLog(), std::vector<UINT>{MB_ICONHAND});
    ASSERT_EQ(DisplayFlashLog().size(), 1u);
    EXPECT_EQ(DisplayFlashLog()[0].window, w);
    EXPECT_EQ(DisplayFlashLog()[0].count, 3u);

    // Another display in place: it is the one asked, and the test display records nothing.
    std::vector<UINT> beeps;
    std::vector<DWORD> flashes;
    DisplayClearBeepLog();
    DisplayClearFlashLog();
    DisplaySetBackend(std::make_unique<KeepingDisplay>(&beeps, &flashes));
    MessageBeep(MB_ICONQUESTION);
    FlashWindowEx(&info);
    DisplaySetBackend(nullptr);
    talvotest::UseTestDisplay();
    EXPECT_EQ(beeps, std::vector<UINT>{MB_ICONQUESTION});
    EXPECT_EQ(flashes, std::vector<DWORD>{FLASHW_ALL});
    EXPECT_TRUE(DisplayBeepLog().empty());
    EXPECT_TRUE(DisplayFlashLog().empty());

    // Back on the test display.
    MessageBeep(MB_OK);
    EXPECT_EQ(DisplayBeepLog(), std::vector<UINT>{MB_OK});
    DestroyWindow(w);
}

TEST(TestDisplay, AnswersBoxesFromTheScriptOnlyWhileInPlace) {
    MessageBoxClearLog();
    MessageBoxClearScript();
    // Unscripted: the default button, as the headless display gives it.
    EXPECT_EQ(MessageBoxW(nullptr, u"one", u"T", MB_YESNOCANCEL | MB_DEFBUTTON2), IDNO);
    // Scripted: the script's answer when it is a button, else the default.
    MessageBoxScriptAnswer(IDYES);
    MessageBoxScriptAnswer(IDRETRY);
    EXPECT_EQ(MessageBoxW(nullptr, u"two", u"T", MB_YESNO), IDYES);
    EXPECT_EQ(MessageBoxW(nullptr, u"three", u"T", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
    ASSERT_EQ(MessageBoxLog().size(), 3u);
    EXPECT_EQ(MessageBoxLog()[1].text, u"two");
    EXPECT_EQ(MessageBoxLog()[1].answer, IDYES);

    // Another display in place answers its boxes itself: the script is neither asked nor used up.
    std::vector<UINT> beeps;
    std::vector<DWORD> flashes;
    MessageBoxClearLog();
    MessageBoxScriptAnswer(IDYES);
    DisplaySetBackend(std::make_unique<KeepingDisplay>(&beeps, &flashes));
    const int elsewhere = MessageBoxW(nullptr, u"four", u"T", MB_YESNO);
    DisplaySetBackend(nullptr);
    talvotest::UseTestDisplay();
    EXPECT_EQ(elsewhere, IDNO);
    EXPECT_TRUE(MessageBoxLog().empty());
    EXPECT_EQ(MessageBoxW(nullptr, u"five", u"T", MB_YESNO), IDYES);
    MessageBoxClearScript();
    MessageBoxClearLog();
}

TEST(TestDisplay, WorksMenusByTheScriptOnlyWhileInPlace) {
    HWND owner = CreateWindowExW(0, u"STATIC", u"owner", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(owner);
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 41, u"One");
    AppendMenuW(menu, MF_STRING, 42, u"Two");
    AppendMenuW(menu, MF_STRING, 43, u"Three");
    const UINT flags = TPM_RETURNCMD | TPM_NONOTIFY;
    MenuScriptClear();
    // Unscripted: dismissed, as on the headless display.
    EXPECT_EQ(TrackPopupMenu(menu, flags, 5, 5, 0, owner, nullptr), 0);
    MenuScriptPick(43);
    EXPECT_EQ(TrackPopupMenu(menu, flags, 7, 9, 0, owner, nullptr), 43);
    EXPECT_EQ(MenuLastTrack().pt.x, 7);
    EXPECT_EQ(MenuLastTrack().pt.y, 9);

    // Another display in place works the menu itself: the scripted pick waits for the test display.
    std::vector<UINT> beeps;
    std::vector<DWORD> flashes;
    MenuScriptPick(41);
    DisplaySetBackend(std::make_unique<KeepingDisplay>(&beeps, &flashes));
    const BOOL elsewhere = TrackPopupMenu(menu, flags, 5, 5, 0, owner, nullptr);
    DisplaySetBackend(nullptr);
    talvotest::UseTestDisplay();
    EXPECT_EQ(elsewhere, 42);
    EXPECT_EQ(MenuScriptPending(), 1u);
    EXPECT_EQ(TrackPopupMenu(menu, flags, 5, 5, 0, owner, nullptr), 41);
    MenuScriptClear();
    DestroyMenu(menu);
    DestroyWindow(owner);
}

}  // namespace
