// Picking a folder into a path or a text property: the title comes from the string table, the
// browser starts in the initial folder, and only a chosen folder replaces what was there.
#include "ui/framework/shell/PickFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "foundation/props/PropText.h"
#include "platform/user/CommDlg.h"
#include "platform/win/Text.h"
#include "tests/support/CommonDialogScript.h"
#include "tests/support/TempDir.h"
#include "tests/ui/framework/UiTestSupport.h"

namespace {

constexpr UINT kTitle = 27729;  // "Folder"

class PickFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Script and log outlive a single test, so both are emptied before and after; the count of
        // two log entries below relies on that.
        CommonDialogClearScript();
        CommonDialogClearLog();
        takes = Utf8ToUtf16(dir.file("takes"));
        start = Utf8ToUtf16(dir.path());
        // The folder to be chosen really exists, inside the temporary directory that serves as the
        // initial folder.
        ASSERT_EQ(0, mkdir(dir.file("takes").c_str(), 0700));
    }
    void TearDown() override {
        CommonDialogClearScript();
        CommonDialogClearLog();
    }
    uitest::ResourceLibrary resources;
    talvotest::TempDir dir;
    std::u16string takes, start;
};

TEST_F(PickFolderTest, AChosenFolderReplacesThePathAndNothingElseDoes) {
    CString path(u"/old/place");
    // The cancel comes first, while path still holds its old value, so a write on cancel would
    // show.
    CommonDialogScriptCancel(CommonDialogKind::Folder);
    EXPECT_FALSE(PickFolderById(nullptr, kTitle, path, start.c_str(), TRUE));
    EXPECT_EQ(CString(u"/old/place"), path);

    CommonDialogScriptPath(CommonDialogKind::Folder, takes);
    EXPECT_TRUE(PickFolderById(nullptr, kTitle, path, start.c_str(), TRUE));
    EXPECT_EQ(CString(takes.c_str()), path);
    const auto log = CommonDialogLog();
    // The cancelled dialog is logged as well, so entry 1 belongs to the second call.
    ASSERT_EQ(2u, log.size());
    // Only the id was passed in; the text was looked up in the string table.
    EXPECT_EQ(u"Folder", log[1].title);
    EXPECT_TRUE(log[1].confirmed);
}

TEST_F(PickFolderTest, ATextPropertyTakesTheChosenFolder) {
    CPropText text(CString(u"/old/place"), 260);
    CommonDialogScriptCancel(CommonDialogKind::Folder);
    // Here no initial folder is given: null must work for both the cancelled and the confirmed
    // dialog.
    EXPECT_FALSE(PickFolderIntoTextProperty(nullptr, kTitle, text, nullptr, FALSE));
    EXPECT_EQ(CString(u"/old/place"), text.GetText());
    CommonDialogScriptPath(CommonDialogKind::Folder, takes);
    EXPECT_TRUE(PickFolderIntoTextProperty(nullptr, kTitle, text, nullptr, FALSE));
    EXPECT_EQ(CString(takes.c_str()), text.GetText());
}

}  // namespace
