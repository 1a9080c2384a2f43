// The file dialog with bound controls, in the headless display: its own template's values are
// loaded when it opens, stored when the name is accepted, refused out of range (the dialog stays
// open), given back on cancel; a double-click on a radio button of its own accepts the name.
#include "ui/framework/dialogs/GenFileDialog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "foundation/props/PropBool.h"
#include "foundation/props/PropInt.h"
#include "platform/user/CommDlg.h"
#include "platform/user/Controls.h"
#include "tests/support/CommonDialogScript.h"
#include "tests/support/MessageBoxScript.h"
#include "platform/win/Resource.h"
#include "resources/Resources.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/support/TempDir.h"

namespace {

enum : WORD { kFileLevelEdit = 100, kFileLoudBox, kFileModeA, kFileModeB };
constexpr WORD kBoundFileTemplate = 9301;

void RegisterBoundFilePanel() {
    talvotest::DlgTemplate t;
    t.header(WS_CHILD | DS_CONTROL, 4, 200, 40, u"");
    t.item(u"EDIT", u"", WS_TABSTOP | WS_BORDER, 10, 4, 60, 12, kFileLevelEdit);
    t.item(u"BUTTON", u"Loud", WS_TABSTOP | BS_AUTOCHECKBOX, 80, 4, 60, 12, kFileLoudBox);
    t.item(u"BUTTON", u"A", WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 10, 20, 30, 12, kFileModeA);
    t.item(u"BUTTON", u"B", BS_AUTORADIOBUTTON, 45, 20, 30, 12, kFileModeB);
    ResourceRegisterData(AfxGetResourceHandle(), RT_DIALOG, MAKEINTRESOURCEW(kBoundFileTemplate), t.b.data(), DWORD(t.b.size()));
}

// Runs the test's step while the dialog is up, before the script answers it.
class BoundFileDialog : public CGenFileDialog {
public:
    BoundFileDialog() : CGenFileDialog(TRUE, nullptr, u"a.wav", OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, u"Wave|*.wav||") {
        m_bHiddenOwner = FALSE;
        m_ofn.Flags |= OFN_ENABLETEMPLATE;
        m_ofn.hInstance = AfxGetResourceHandle();
        m_ofn.lpTemplateName = MAKEINTRESOURCEW(kBoundFileTemplate);
        m_ofn.lpstrInitialDir = u"T:\\";
    }
    std::function<void(BoundFileDialog&)> whileUp;
    std::u16string shownLevel;

protected:
    void OnInitDone() override {
        CString text;
        GetDlgItemText(kFileLevelEdit, text);
        shownLevel = text.GetString();
        if (whileUp) whileUp(*this);
    }
};

class GenFileDialogTest : public talvotest::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        std::error_code ec;
        cwd = std::filesystem::current_path(ec);
        if (ec) cwd = std::filesystem::temp_directory_path();  // an earlier test's folder, gone
        TalvoRegisterResources();
        RegisterBoundFilePanel();
        setenv("TALVO_DRIVE_T", dir.path().c_str(), 1);
        if (FILE* f = std::fopen(dir.file("a.wav").c_str(), "wb")) std::fclose(f);
        CommonDialogClearScript();
        MessageBoxClearLog();
    }
    void TearDown() override {
        CommonDialogClearScript();
        unsetenv("TALVO_DRIVE_T");
        // A confirmed dialog moves the process into its folder, which goes with the test.
        std::error_code ec;
        std::filesystem::current_path(cwd, ec);
        FrameworkTest::TearDown();
    }
    std::filesystem::path cwd;
    talvotest::TempDir dir;
    CPropInt level{5, 0, 100};
    CPropBool loud{FALSE};
};

TEST_F(GenFileDialogTest, AcceptedNamesStoreTheValuesRefusedOnesKeepTheOldOnes) {
    struct Case {
        const char16_t* typed;
        bool cancel;
        INT_PTR result;
        int level;
        BOOL loud;
        size_t boxes;
    } cases[] = {
        {u"42", false, IDOK, 42, TRUE, 0},
        // Out of range: the value is refused, the name with it; the script's name then fails and
        // the dialog is cancelled, so nothing was stored.
        {u"150", false, IDCANCEL, 5, FALSE, 1},
        {u"42", true, IDCANCEL, 5, FALSE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed, c.typed + std::char_traits<char16_t>::length(c.typed)) + (c.cancel ? " cancel" : ""));
        level.SetValue(5);
        loud.SetValue(FALSE);
        MessageBoxClearLog();
        BoundFileDialog dlg;
        dlg.BindProperty(kFileLevelEdit, &level);
        dlg.BindProperty(kFileLoudBox, &loud);
        dlg.whileUp = [&](BoundFileDialog& d) {
            d.SetDlgItemText(kFileLevelEdit, c.typed);
            d.CheckDlgButton(kFileLoudBox, BST_CHECKED);
            // Stored before the cancel, as an Apply would: the cancel takes it back.
            if (c.cancel) d.UpdateData(TRUE);
        };
        if (c.cancel) CommonDialogScriptCancel(CommonDialogKind::Open);
        else CommonDialogScriptPath(CommonDialogKind::Open, u"a.wav");
        EXPECT_EQ(dlg.DoModal(), c.result);
        EXPECT_EQ(dlg.shownLevel, u"5");
        EXPECT_EQ(level.GetValue(), c.level);
        EXPECT_EQ(loud.GetValue(), c.loud);
        EXPECT_EQ(MessageBoxLog().size(), c.boxes);
    }
}

TEST_F(GenFileDialogTest, ADoubleClickOnItsOwnRadioButtonAcceptsTheName) {
    BoundFileDialog dlg;
    dlg.BindProperty(kFileLevelEdit, &level);
    dlg.whileUp = [](BoundFileDialog& d) {
        d.SetDlgItemText(kFileLevelEdit, u"9");
        HWND radio = ::GetDlgItem(d.m_hWnd, kFileModeA);
        d.SendMessage(WM_COMMAND, MAKEWPARAM(kFileModeA, BN_DOUBLECLICKED), reinterpret_cast<LPARAM>(radio));
    };
    // Left alone the script would cancel: the double-click's OK comes first.
    CommonDialogScriptCancel(CommonDialogKind::Open);
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(std::u16string(dlg.GetPathName().GetString()), u"T:\\a.wav");
    EXPECT_EQ(level.GetValue(), 9);

    // The same notice from a check box does not.
    BoundFileDialog other;
    other.whileUp = [](BoundFileDialog& d) {
        HWND box = ::GetDlgItem(d.m_hWnd, kFileLoudBox);
        d.SendMessage(WM_COMMAND, MAKEWPARAM(kFileLoudBox, BN_DOUBLECLICKED), reinterpret_cast<LPARAM>(box));
    };
    CommonDialogScriptCancel(CommonDialogKind::Open);
    EXPECT_EQ(other.DoModal(), IDCANCEL);
}

}  // namespace
