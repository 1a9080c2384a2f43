// The quick-start dialog at start-up: "ShowQuickStart" (default 1, under the user's key) decides
// whether it runs, and the state of its box is what is stored afterwards.
#include "app/StartupDialogs.h"

#include <gtest/gtest.h>

#include "app/AppRegKey.h"
#include "platform/user/Dialog.h"
#include "platform/win/Registry.h"
#include "ui/framework/dialogs/QuickStartDlg.h"

namespace {

TEST(StartupQuickStart, TheStoredValueDecidesAndTheBoxIsStoredBack) {
    CAppRegKey user(u"StartupQuickStartTest", TRUE);
    struct Case {
        bool present;
        DWORD stored;
        bool userClears;  // the user unticks the box
        bool ran;
        DWORD after;
    } cases[] = {
        {false, 0, false, true, 1},  // missing: shown, the box ticked and stored as 1
        {true, 1, true, true, 0},    // the user turns it off
        {true, 0, false, false, 0},  // off: not shown, nothing written
        {true, 7, false, true, 1},   // any value but 0 is on
    };
    for (const Case& c : cases) {
        if (c.present)
            user.WriteDWord(u"ShowQuickStart", c.stored);
        else
            RegDeleteValueW(user.GetKey(), u"ShowQuickStart");
        int runs = 0;
        BOOL boxAtStart = FALSE;
        const BOOL ran = ShowQuickStartAtStartup(user, nullptr, [&](CQuickStartDlg& dlg) {
            ++runs;
            boxAtStart = dlg.m_showAtStartUp;
            if (c.userClears) dlg.m_showAtStartUp = FALSE;
            return INT_PTR(IDCANCEL);
        });
        EXPECT_EQ(ran != FALSE, c.ran) << c.stored;
        EXPECT_EQ(runs, c.ran ? 1 : 0);
        if (c.ran) {
            EXPECT_TRUE(boxAtStart);
        }
        EXPECT_EQ(user.ReadDWord(u"ShowQuickStart", 99), c.after) << c.stored;
    }
}

}  // namespace
