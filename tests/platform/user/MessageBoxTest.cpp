/*
 * Runs MessageBoxW with no owner through a table of button sets, with and without a scripted
 * answer, then checks that the log holds one entry for each box in the order shown.
 */
#include <gtest/gtest.h>

#include "tests/support/MessageBoxScript.h"

TEST(MessageBox, HeadlessAnswersAndLog) {
    MessageBoxClearScript();
    MessageBoxClearLog();
    struct Case {
        UINT type;
        int scripted;  // 0: none
        int expected;
    } cases[] = {
        {MB_OK, 0, IDOK},
        {MB_YESNO, 0, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, 0, IDNO},
        {MB_RETRYCANCEL | MB_ICONEXCLAMATION, IDCANCEL, IDCANCEL},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, 0, IDCANCEL},
        {MB_OKCANCEL | MB_DEFBUTTON4, 0, IDOK},      // no fourth button: the first
        {MB_YESNO, IDRETRY, IDYES},                   // not one of its buttons: the default
        {MB_ABORTRETRYIGNORE, IDIGNORE, IDIGNORE},
    };
    for (const Case& c : cases) {
        if (c.scripted) MessageBoxScriptAnswer(c.scripted);
        EXPECT_EQ(MessageBoxW(nullptr, u"Question?", u"Caption", c.type), c.expected) << c.type;
    }
    // The type 0x0F names no button set, so the call returns 0 and must add no log entry; the size
    // check below counts only the table's rows.
    EXPECT_EQ(MessageBoxW(nullptr, u"bad", nullptr, 0x0F), 0);
    auto log = MessageBoxLog();
    ASSERT_EQ(log.size(), sizeof cases / sizeof cases[0]);
    EXPECT_EQ(log[3].text, u"Question?");
    EXPECT_EQ(log[3].caption, u"Caption");
    EXPECT_EQ(log[3].type, MB_RETRYCANCEL | MB_ICONEXCLAMATION);
    EXPECT_EQ(log[3].answer, IDCANCEL);
    MessageBoxClearLog();
    EXPECT_TRUE(MessageBoxLog().empty());
}
